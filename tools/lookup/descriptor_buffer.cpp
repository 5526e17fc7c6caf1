/*
 * Wraps a raw file descriptor in a std::streambuf for one direction, chosen at construction. Input
 * refills the whole buffer with read() in underflow; output gathers bytes in the put area and
 * hands them to writeAll on sync, overflow, large xsputn calls and destruction. Calls meant for
 * the other direction return eof or 0.
 */
#include "tools/lookup/descriptor_buffer.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace lexora {

// A size of 0 becomes 1 so there is always room; output starts with the whole buffer as put area,
// input with an empty get area so the first read goes to underflow.
DescriptorBuffer::DescriptorBuffer(int fd, Direction direction, std::size_t bufferBytes)
    : fd_(fd), direction_(direction), size_(bufferBytes > 0 ? bufferBytes : 1), buffer_(new char[size_]) {
  if (direction_ == Direction::kOut) setp(buffer_.get(), buffer_.get() + size_);
  else setg(buffer_.get(), buffer_.get(), buffer_.get());
}

DescriptorBuffer::~DescriptorBuffer() {
  // Held output is written on destruction; a failed write is not reported.
  if (direction_ == Direction::kOut) sync();
}

DescriptorBuffer::int_type DescriptorBuffer::underflow() {
  if (direction_ != Direction::kIn) return traits_type::eof();
  // Bytes still in the get area are returned without reading.
  if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
  ssize_t got;
  do {
    // Retried when a signal interrupts; end of file (0) and errors both give eof.
    got = ::read(fd_, buffer_.get(), size_);
  } while (got < 0 && errno == EINTR);
  if (got <= 0) return traits_type::eof();
  setg(buffer_.get(), buffer_.get(), buffer_.get() + got);
  return traits_type::to_int_type(*gptr());
}

std::streamsize DescriptorBuffer::showmanyc() {
  if (direction_ != Direction::kIn) return 0;
  int ready = 0;
  // FIONREAD gives the bytes waiting on the descriptor; a failed call or a negative count gives 0.
  if (::ioctl(fd_, FIONREAD, &ready) != 0 || ready < 0) return 0;
  return ready;
}

// Keeps writing from where a partial write stopped and retries on EINTR; a write of 0 bytes counts
// as a failure and sets errno to EIO.
bool DescriptorBuffer::writeAll(const char* p, std::size_t n) {
  while (n > 0) {
    const ssize_t wrote = ::write(fd_, p, n);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (wrote == 0) {
      errno = EIO;
      return false;
    }
    p += wrote;
    n -= static_cast<std::size_t>(wrote);
  }
  return true;
}

int DescriptorBuffer::sync() {
  if (direction_ != Direction::kOut) return 0;
  const std::size_t held = static_cast<std::size_t>(pptr() - pbase());
  // Emptied even when the write fails: a later flush must not write these
  // bytes again after ones written since.
  setp(buffer_.get(), buffer_.get() + size_);
  return held == 0 || writeAll(buffer_.get(), held) ? 0 : -1;
}

// A full put area is flushed first and c stored at its start; an eof argument only flushes and
// returns not_eof.
DescriptorBuffer::int_type DescriptorBuffer::overflow(int_type c) {
  if (direction_ != Direction::kOut || sync() != 0) return traits_type::eof();
  if (traits_type::eq_int_type(c, traits_type::eof())) return traits_type::not_eof(c);
  *pptr() = traits_type::to_char_type(c);
  pbump(1);
  return c;
}

std::streamsize DescriptorBuffer::xsputn(const char* s, std::streamsize n) {
  if (direction_ != Direction::kOut || n <= 0) return 0;
  const std::size_t bytes = static_cast<std::size_t>(n);
  // Bytes that fit are copied: with 8 bytes of room and 5 held, 3 are copied, while 4 would flush
  // the 5 and then write the 4 directly.
  if (bytes <= static_cast<std::size_t>(epptr() - pptr())) {
    std::memcpy(pptr(), s, bytes);
    pbump(static_cast<int>(n));
    return n;
  }
  // More than the room left: what is held, then these bytes straight.
  if (sync() != 0 || !writeAll(s, bytes)) return 0;
  return n;
}

}  // namespace lexora
