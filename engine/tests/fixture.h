// Helpers for tests that need dictionary file sets on disk.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/fileset_writer.h"

namespace lexora::test {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  // The path with a trailing '/', ready to serve as a directory prefix.
  const std::string& prefix() const { return prefix_; }
  std::string path(const std::string& name) const { return prefix_ + name; }

 private:
  std::string prefix_;
};

// Options with the given alphabet and no character map.
FileSetOptions alphabetOptions(const std::string& alphabet);
// Lower-case Latin letters, with capitals mapped to them.
FileSetOptions latinOptions();
// A UTF-8 set: sorted and matched folded, its alphabet derived.
FileSetOptions utf8Options();

// Writes a set named `name` into `dir`; fails the current test on error.
void writeSet(const TempDir& dir, const std::string& name, const std::vector<FileSetEntry>& entries,
              const FileSetOptions& options = latinOptions());

// Headwords "w00000", "w00001", ... (normalised with digits as letters, so
// they sort in numeric order), each with the article "article N".
std::vector<FileSetEntry> numberedEntries(int count);
FileSetOptions numberedOptions();

// Headwords whose article is "<headword> article".
std::vector<FileSetEntry> entriesFor(const std::vector<std::string>& headwords);

std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
void patchInt32(std::string& bytes, std::size_t offset, int value);

// A ".ref" in the first layout, as sets made before wrote it (format.h):
// one list a headword, `lists` by headword index, for a set of `headwords`.
std::string firstLayoutReferences(int headwords, const std::map<int, std::vector<ArticleReference>>& lists);

// Reads from `bytes` (which must outlive it) as a file is read: the bytes
// at `offset` (fewer at the end), -1 for an offset outside.
std::function<std::int64_t(std::int64_t offset, void* into, std::int64_t n)> readerOf(const std::string& bytes);

// The same ".prt" in the first layout, as sets made before wrote it
// (format.h): `prt` is a whole ".prt" of either layout for a set of
// `headwords`; empty when it does not read.
std::string firstLayoutParts(const std::string& prt, int headwords);

// Makes a directory the current one for the object's lifetime.
class ScopedCurrentDirectory {
 public:
  explicit ScopedCurrentDirectory(const std::string& dir);
  ~ScopedCurrentDirectory();
  ScopedCurrentDirectory(const ScopedCurrentDirectory&) = delete;
  ScopedCurrentDirectory& operator=(const ScopedCurrentDirectory&) = delete;

 private:
  std::string previous_;
};

}  // namespace lexora::test
