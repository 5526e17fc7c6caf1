/*
 * Helpers for the collection tests. TempDir makes a fresh directory under the system temp path and
 * removes it, with everything in it, when destroyed. The option builders and entriesFor describe
 * file sets, and writeSet writes them and fails the running test on error. readFile and writeFile
 * move whole files as raw bytes. ScopedCurrentDirectory switches the process's working directory
 * for one scope.
 */
#include "collection/tests/fixture.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace lexora::test {

TempDir::TempDir() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "lexora-collection-XXXXXX").string();
  // mkdtemp fills in the XXXXXX of the pattern buffer in place, so the pattern must be a writable
  // string; without a directory the tests cannot run, so the process aborts.
  const char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    std::abort();
  }
  // The trailing "/" lets callers append a file name directly.
  prefix_ = std::string(made) + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // The error_code overload keeps the destructor from throwing if removal fails.
  std::filesystem::remove_all(prefix_, ignored);
}

FileSetOptions alphabetOptions(const std::string& alphabet) {
  FileSetOptions options;
  options.alphabet = alphabet;
  return options;
}

FileSetOptions latinOptions() {
  FileSetOptions options = alphabetOptions("abcdefghijklmnopqrstuvwxyz");
  options.mapFrom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  options.mapTo = "abcdefghijklmnopqrstuvwxyz";
  return options;
}

void writeSet(const TempDir& dir, const std::string& name, const std::vector<FileSetEntry>& entries,
              const FileSetOptions& options) {
  const WriteResult result = writeFileSet(dir.path(name), entries, options);
  // An ASSERT here returns from writeSet only, not from the calling test or SetUp.
  ASSERT_TRUE(result.ok) << result.error;
}

std::vector<FileSetEntry> entriesFor(const std::vector<std::string>& headwords) {
  std::vector<FileSetEntry> entries;
  for (const std::string& headword : headwords) {
    entries.push_back({headword, headword + " article"});
  }
  return entries;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  // The non-throwing overload again, since this runs in a destructor.
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace lexora::test
