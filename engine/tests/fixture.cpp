/*
 * Builds and tears down what the dictionary tests run on: a private temporary directory, file sets
 * written into it through writeFileSet, and raw reads and writes that let a test patch single
 * int32 fields before reopening. readerOf wraps an in-memory file as the read callback that
 * ArticleParts takes; firstLayoutParts and firstLayoutReferences use it and patchInt32 to
 * re-encode a .prt or a .ref in the first layout. ScopedCurrentDirectory switches the working
 * directory and puts it back.
 */
#include "engine/tests/fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/article_parts.h"
#include "engine/format.h"

namespace lexora::test {

TempDir::TempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "lexora-test-XXXXXX").string();
  // mkdtemp fills in the XXXXXX within the buffer itself, hence data(). With no directory to work
  // in, the process stops.
  char* made = mkdtemp(pattern.data());
  if (!made) std::abort();
  prefix_ = std::string(made) + "/";
}

TempDir::~TempDir() {
  std::error_code ignored;
  // Errors are ignored so that the destructor never throws.
  std::filesystem::remove_all(prefix_, ignored);
}

FileSetOptions alphabetOptions(const std::string& alphabet) {
  FileSetOptions o;
  o.alphabet = alphabet;
  return o;
}

FileSetOptions latinOptions() {
  FileSetOptions o = alphabetOptions("abcdefghijklmnopqrstuvwxyz");
  o.mapFrom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  o.mapTo = "abcdefghijklmnopqrstuvwxyz";
  return o;
}

FileSetOptions utf8Options() {
  FileSetOptions o;
  o.encoding = SetEncoding::kUtf8;
  return o;
}

void writeSet(const TempDir& dir, const std::string& name, const std::vector<FileSetEntry>& entries,
              const FileSetOptions& options) {
  WriteResult r = writeFileSet(dir.path(name), entries, options);
  // ASSERT_TRUE returns only from this helper; the failure is recorded, but the caller carries on.
  ASSERT_TRUE(r.ok) << r.error;
}

std::vector<FileSetEntry> numberedEntries(int count) {
  std::vector<FileSetEntry> entries;
  entries.reserve(count);
  char word[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "w%05d", i);
    entries.push_back({word, "article " + std::to_string(i)});
  }
  return entries;
}

FileSetOptions numberedOptions() {
  FileSetOptions o = latinOptions();
  // Digits join the alphabet so that they count as letters, and "w00042" sorts by its number.
  o.alphabet += "0123456789";
  return o;
}

std::vector<FileSetEntry> entriesFor(const std::vector<std::string>& headwords) {
  std::vector<FileSetEntry> entries;
  for (const std::string& headword : headwords) entries.push_back({headword, headword + " article"});
  return entries;
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The int32 is written over bytes that must already exist at offset; the string is never grown.
void patchInt32(std::string& bytes, std::size_t offset, int value) {
  encodeInt32(reinterpret_cast<unsigned char*>(bytes.data() + offset), value);
}

std::function<std::int64_t(std::int64_t, void*, std::int64_t)> readerOf(const std::string& bytes) {
  return [&bytes](std::int64_t offset, void* into, std::int64_t n) -> std::int64_t {
    // An offset equal to the size is allowed and gives 0 bytes. Reads are clipped at the end: size
    // 10, offset 8, n 5 gives 2.
    if (offset < 0 || offset > static_cast<std::int64_t>(bytes.size())) return -1;
    const auto got = std::min<std::int64_t>(n, static_cast<std::int64_t>(bytes.size()) - offset);
    std::memcpy(into, bytes.data() + offset, static_cast<std::size_t>(got));
    return got;
  };
}

std::string firstLayoutParts(const std::string& prt, int headwords) {
  ArticleParts::ReadAt read = readerOf(prt);
  ArticleParts parts;
  if (!parts.load(read, static_cast<std::int64_t>(prt.size()), headwords)) return {};
  // The header is the magic padded with zeros to PARTS_HEADER_SIZE, then the headword count at 8
  // and the entry count at 12.
  std::string head(PARTS_MAGIC, sizeof PARTS_MAGIC), entries, table;
  head.resize(PARTS_HEADER_SIZE);
  patchInt32(head, 8, headwords);
  patchInt32(head, 12, static_cast<int>(parts.entries().size()));
  std::vector<StreamText> texts;
  int first = 0;
  for (std::size_t e = 0; e < parts.entries().size(); ++e) {
    if (!parts.partsOf(e, read, texts)) return {};
    std::string entry(PARTS_ENTRY_SIZE, '\0');
    patchInt32(entry, 0, parts.entries()[e].index);
    // first is the running total of parts: entries with 2 and 3 parts get firsts 0 and 2, and the
    // table after all entries holds 5 parts.
    patchInt32(entry, 4, first);
    patchInt32(entry, 8, static_cast<int>(texts.size()));
    entries += entry;
    for (const StreamText& t : texts) {
      std::string part(PARTS_PART_SIZE, '\0');
      patchInt32(part, 0, t.offset);
      patchInt32(part, 4, t.length);
      table += part;
    }
    first += static_cast<int>(texts.size());
  }
  return head + entries + table;
}

std::string firstLayoutReferences(int headwords, const std::map<int, std::vector<ArticleReference>>& lists) {
  std::string head(REFERENCE_MAGIC, sizeof REFERENCE_MAGIC);
  // One zeroed table slot per headword follows the header. Headwords missing from lists keep
  // offset 0 and length 0.
  head.resize(REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * static_cast<std::size_t>(headwords));
  patchInt32(head, 8, headwords);
  patchInt32(head, 12, static_cast<int>(head.size()));
  std::string bytes;
  for (const auto& [i, references] : lists) {
    const std::string list = encodeReferenceList(references);
    const std::size_t entry = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * static_cast<std::size_t>(i);
    // Offsets count from the start of the list bytes, and the field at 12 tells where those bytes
    // begin.
    patchInt32(head, entry, static_cast<int>(bytes.size()));
    patchInt32(head, entry + 4, static_cast<int>(list.size()));
    bytes += list;
  }
  return head + bytes;
}

ScopedCurrentDirectory::ScopedCurrentDirectory(const std::string& dir)
    : previous_(std::filesystem::current_path().string()) {
  std::filesystem::current_path(dir);
}

ScopedCurrentDirectory::~ScopedCurrentDirectory() {
  std::error_code ignored;
  std::filesystem::current_path(previous_, ignored);
}

}  // namespace lexora::test
