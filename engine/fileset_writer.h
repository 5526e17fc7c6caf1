// Writes a well-formed dictionary file set (layout in format.h) from
// (headword, article) pairs. Kept apart from the reader: it shares only the
// layout and the character tables with it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace lexora {

struct FileSetEntry {
  std::string headword;  // 1 to 29 bytes, no NUL, no " -- "
  std::string article;   // no NUL
};

struct FileSetOptions {
  std::string alphabet;  // letters in mapped form, at most 199 bytes
  std::string mapFrom;   // at most 255 bytes
  std::string mapTo;     // same length as mapFrom
  // Written to ".chr", one entry a line, when present.
  std::optional<std::vector<std::string>> escapes;
  // Stored in the header's reserved field (at most 499 bytes are kept).
  std::string note;
};

struct FileSetSummary {
  std::int32_t headwords = 0;
  std::int32_t pages = 0;
  std::int64_t indexBytes = 0;
  std::int64_t headwordBytes = 0;
  std::int64_t articleBytes = 0;
};

struct WriteResult {
  bool ok = false;
  std::string error;  // what went wrong, naming the file, when !ok
  FileSetSummary summary;
};

// Orders the entries by their normalised headword (stable; ties broken by
// the raw bytes) and writes basePath + ".bdx", ".wrd", ".dat" (and ".chr" when
// options.escapes is set). Each file is written under a temporary name and
// renamed into place only after all of them were written, so a failure never
// leaves a half-written set under basePath. Entries that break the headword
// limits make the whole write fail; no entry is dropped silently.
WriteResult writeFileSet(const std::string& basePath, std::vector<FileSetEntry> entries,
                         const FileSetOptions& options);

// The normalised form the lookup compares: the letters of `word` (a character
// is a letter when its mapped image is in the alphabet), each mapped.
std::string normaliseHeadword(const std::string& word, const FileSetOptions& options);

}  // namespace lexora
