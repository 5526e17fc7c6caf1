#include "engine/read_only_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace lexora {

bool ReadOnlyFile::open(const std::string& path) {
  close();
  fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  return fd_ >= 0;
}

void ReadOnlyFile::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

std::int64_t ReadOnlyFile::size() const {
  struct stat st {};
  if (fd_ < 0 || ::fstat(fd_, &st) != 0 || st.st_size < 0) return 0;
  return static_cast<std::int64_t>(st.st_size);
}

std::int64_t readAt(const ReadOnlyFile& file, std::int64_t offset, void* buffer, std::int64_t n) {
  if (offset < 0 || !file.isOpen()) return -1;
  std::int64_t got = 0;
  auto* into = static_cast<char*>(buffer);
  // pread may return fewer bytes than asked for before the end (a signal):
  // the rest is asked for again; 0 is the end of the file.
  while (got < n) {
    const ssize_t r = ::pread(file.descriptor(), into + got, static_cast<std::size_t>(n - got),
                              static_cast<off_t>(offset + got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += r;
  }
  return got;
}

}  // namespace lexora
