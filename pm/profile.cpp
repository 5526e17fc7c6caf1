// Profile services over profile_format.h: values are held in memory while
// the profile is open, and every change rewrites the file through a
// temporary file renamed over it.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <algorithm>
#include <filesystem>
#include <map>
#include <utility>

#include "pm/file_descriptor.h"
#include "pm/pmprf.h"
#include "pm/profile_format.h"

namespace {

using pmlayer::FileDescriptor;
using pmlayer::profile::ProfileData;

// Larger files are read only this far: a profile holds a few hundred bytes.
constexpr std::size_t kMaxProfileBytes = 16u << 20;

struct OpenProfile {
  std::string path;  // absolute, so that a later change of directory does not matter
  ProfileData data;
};

std::map<HINI, OpenProfile>& profiles() {
  static std::map<HINI, OpenProfile> open;
  return open;
}
HINI nextHini = 1;

OpenProfile* findProfile(HINI hini) {
  auto it = profiles().find(hini);
  return it == profiles().end() ? nullptr : &it->second;
}

bool writeAll(int fd, const std::string& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

mode_t newFileMode(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) == 0) return st.st_mode & 07777;
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return 0666 & ~mask;
}

// The file a save replaces: the profile's path with every symbolic link
// followed (a relative link is taken from the link's own directory), so that
// a profile kept elsewhere through a link stays a link. The target need not
// exist yet (a dangling link gets its file). Gives up after 40 links, as the
// system does, and then writes over the path itself.
std::string saveTarget(const std::string& path) {
  namespace fs = std::filesystem;
  fs::path current = path;
  for (int links = 0; links < 40; ++links) {
    std::error_code ec;
    if (!fs::is_symlink(fs::symlink_status(current, ec))) return current.string();
    const fs::path target = fs::read_symlink(current, ec);
    if (ec) return current.string();
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return path;
}

// Writes the whole profile beside the file it replaces (in the symbolic
// link's target's directory, so that the rename stays on one file system),
// flushes it to the disk and renames it over that file: a crash leaves
// either file whole.
bool save(const OpenProfile& p) {
  const std::string text = pmlayer::profile::formatProfile(p.data);
  const std::string target = saveTarget(p.path);
  std::string temp = target + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temp.data()));
  if (fd.get() < 0) return false;
  bool ok = ::fchmod(fd.get(), newFileMode(target)) == 0 && writeAll(fd.get(), text) && ::fsync(fd.get()) == 0;
  ok = ::close(fd.release()) == 0 && ok;
  if (ok) ok = ::rename(temp.c_str(), target.c_str()) == 0;
  if (!ok) {
    ::unlink(temp.c_str());
    return false;
  }
  // The rename itself reaches the disk with the directory.
  const std::string dir = std::filesystem::path(target).parent_path().string();
  FileDescriptor dirFd(::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dirFd.get() >= 0) ::fsync(dirFd.get());
  return true;
}

// Reads a profile file that exists. Only a regular file is read: a
// directory, a FIFO, a device (/dev/zero would never end, a FIFO without a
// writer would block) is refused. The file is opened without blocking and
// judged by the descriptor it gave, so that nothing put in its place between
// a check and the open is read. At most kMaxProfileBytes are read.
enum class ReadResult { Read, Missing, Refused };
ReadResult readProfileFile(const std::string& path, std::string& text) {
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (fd.get() < 0) return errno == ENOENT ? ReadResult::Missing : ReadResult::Refused;
  struct stat st;
  if (::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return ReadResult::Refused;
  // Sized by the file, not by the limit: a profile is a few hundred bytes
  // and is opened at every step.
  text.assign(std::min<std::uintmax_t>(static_cast<std::uintmax_t>(st.st_size), kMaxProfileBytes), '\0');
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::read(fd.get(), text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return ReadResult::Refused;
    if (n == 0) break;  // shorter than it was: cut while being read
    done += static_cast<std::size_t>(n);
  }
  text.resize(done);
  return ReadResult::Read;
}

bool validName(PCSZ name) { return name != nullptr && *name != '\0'; }

// The names of a list, each with its NUL, and one NUL more.
std::string nameList(const std::vector<std::string>& names) {
  std::string out;
  for (const std::string& n : names) {
    out += n;
    out += '\0';
  }
  out += '\0';
  return out;
}

// What PrfQueryProfileSize / Data report for (app, key), with the lists for null names.
bool lookup(const OpenProfile& p, PCSZ app, PCSZ key, std::string& out) {
  if (!app) {
    std::vector<std::string> names;
    for (const auto& s : p.data.sections())
      if (!s.entries.empty()) names.push_back(s.app);  // a header kept only for unparsable lines is no application
    out = nameList(names);
    return true;
  }
  if (!key) {
    const auto* s = p.data.section(app);
    if (!s || s->entries.empty()) return false;
    std::vector<std::string> names;
    for (const auto& e : s->entries) names.push_back(e.key);
    out = nameList(names);
    return true;
  }
  const std::string* v = p.data.find(app, key);
  if (!v) return false;
  out = *v;
  return true;
}

}  // namespace

HINI PrfOpenProfile(HAB, PCSZ pszFileName) {
  if (!validName(pszFileName)) return NULLHANDLE;
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(pszFileName, ec);
  if (ec) return NULLHANDLE;
  OpenProfile p;
  p.path = path.string();
  std::string text;
  switch (readProfileFile(p.path, text)) {
    case ReadResult::Read:
      // Lines that cannot be parsed are skipped here and kept for the save.
      p.data = pmlayer::profile::parseProfile(text).data;
      break;
    case ReadResult::Refused: return NULLHANDLE;
    case ReadResult::Missing: {
      // A new profile, or a dangling link: its file is made at the first save.
      const auto dir = std::filesystem::path(saveTarget(p.path)).parent_path();
      if (!std::filesystem::is_directory(dir, ec)) return NULLHANDLE;
      break;
    }
  }
  const HINI h = nextHini++;
  profiles()[h] = std::move(p);
  return h;
}

BOOL PrfCloseProfile(HINI hini) { return profiles().erase(hini) ? TRUE : FALSE; }

BOOL PrfQueryProfileSize(HINI hini, PCSZ pszApp, PCSZ pszKey, PULONG pulReqLen) {
  const OpenProfile* p = findProfile(hini);
  std::string value;
  if (!p || !pulReqLen || !lookup(*p, pszApp, pszKey, value)) return FALSE;
  *pulReqLen = static_cast<ULONG>(value.size());
  return TRUE;
}

BOOL PrfQueryProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pBuffer, PULONG pulBufferMax) {
  const OpenProfile* p = findProfile(hini);
  std::string value;
  if (!p || !pulBufferMax || !lookup(*p, pszApp, pszKey, value)) return FALSE;
  const ULONG n = std::min<ULONG>(*pulBufferMax, static_cast<ULONG>(value.size()));
  if (n > 0) {
    if (!pBuffer) return FALSE;
    std::memcpy(pBuffer, value.data(), n);
  }
  *pulBufferMax = n;
  return TRUE;
}

BOOL PrfWriteProfileData(HINI hini, PCSZ pszApp, PCSZ pszKey, PVOID pData, ULONG cchDataLen) {
  OpenProfile* p = findProfile(hini);
  if (!p || !validName(pszApp) || (pszKey && !*pszKey)) return FALSE;
  if (!pszKey) {
    p->data.eraseSection(pszApp);
  } else if (!pData) {
    p->data.erase(pszApp, pszKey);
  } else {
    p->data.set(pszApp, pszKey, std::string_view(static_cast<const char*>(pData), cchDataLen));
  }
  return save(*p) ? TRUE : FALSE;
}

BOOL PrfWriteProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszData) {
  return PrfWriteProfileData(hini, pszApp, pszKey, const_cast<char*>(pszData),
                             pszData ? static_cast<ULONG>(std::strlen(pszData) + 1) : 0);
}

ULONG PrfQueryProfileString(HINI hini, PCSZ pszApp, PCSZ pszKey, PCSZ pszDefault, PVOID pBuffer,
                            ULONG cchBufferMax) {
  if (!pBuffer || cchBufferMax == 0) return 0;
  std::string value;
  const OpenProfile* p = findProfile(hini);
  if (p && lookup(*p, pszApp, pszKey, value)) {
    if (pszApp && pszKey) value = value.substr(0, value.find('\0'));
  } else if (pszDefault) {
    value = pszDefault;
  } else {
    return 0;
  }
  auto* out = static_cast<char*>(pBuffer);
  const ULONG n = std::min<ULONG>(cchBufferMax - 1, static_cast<ULONG>(value.size()));
  std::memcpy(out, value.data(), n);
  out[n] = '\0';
  return n + 1;
}

LONG PrfQueryProfileInt(HINI hini, PCSZ pszApp, PCSZ pszKey, LONG sDefault) {
  char buffer[32];
  if (!pszApp || !pszKey || PrfQueryProfileString(hini, pszApp, pszKey, nullptr, buffer, sizeof buffer) == 0)
    return sDefault;
  return static_cast<LONG>(std::strtol(buffer, nullptr, 10));
}
