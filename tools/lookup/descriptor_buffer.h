// A stream buffer over a file descriptor, read with read(2) or written with
// write(2): lexora-lookup's standard input, output and error.
//
// std::cin, std::cout and std::cerr cost a one-word lookup about 0.13 ms of
// its start: the library makes eight standard stream objects before main(),
// and, told to leave stdio alone, makes them again with buffers of their
// own. Three of these cost half as much and behave alike for the tool.
#pragma once

#include <cstddef>
#include <memory>
#include <streambuf>

namespace lexora {

class DescriptorBuffer : public std::streambuf {
 public:
  enum class Direction { kIn, kOut };
  // `fd` is not owned (nor closed). An output buffer writes what it holds
  // when full, on flush, and when destroyed.
  DescriptorBuffer(int fd, Direction direction, std::size_t bufferBytes = 16 * 1024);
  ~DescriptorBuffer() override;
  DescriptorBuffer(const DescriptorBuffer&) = delete;
  DescriptorBuffer& operator=(const DescriptorBuffer&) = delete;

 protected:
  int_type underflow() override;
  // Bytes that can be read without waiting (FIONREAD), 0 when a read would
  // wait or the descriptor cannot tell: what the tool asks before it
  // answers the words it has rather than wait for more.
  std::streamsize showmanyc() override;
  int_type overflow(int_type c) override;
  std::streamsize xsputn(const char* s, std::streamsize n) override;
  // -1, with errno as write(2) left it, when the bytes held cannot be
  // written (a full disk, a closed pipe).
  int sync() override;

 private:
  bool writeAll(const char* p, std::size_t n);

  int fd_;
  Direction direction_;
  std::size_t size_;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace lexora
