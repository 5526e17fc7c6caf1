// A file of a set, opened read-only and read at explicit offsets (pread):
// one system call per read, no file position to keep or restore.
#pragma once

#include <cstdint>
#include <string>

namespace lexora {

class ReadOnlyFile {
 public:
  ReadOnlyFile() = default;
  ~ReadOnlyFile() { close(); }
  ReadOnlyFile(const ReadOnlyFile&) = delete;
  ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

  // False, with errno set by the system, when the file does not open.
  bool open(const std::string& path);
  void close();
  bool isOpen() const { return fd_ >= 0; }
  // The size now; 0 when it cannot be told.
  std::int64_t size() const;
  int descriptor() const { return fd_; }

 private:
  int fd_ = -1;
};

// Reads up to `n` bytes at `offset`. Returns the number obtained (fewer at
// the end of the file or on a read error), or -1 for a negative offset or a
// file that is not open.
std::int64_t readAt(const ReadOnlyFile& file, std::int64_t offset, void* buffer, std::int64_t n);

}  // namespace lexora
