// Writes a well-formed dictionary file set (layout in format.h) from
// (headword, article) pairs. Kept apart from the reader: it shares only the
// layout and the character tables with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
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

// Fills `article` with the article of headword `index` (the position in the
// vector given to writeFileSet). Returns false, with a message in `error`, to
// abort the write; nothing is then left under the base path.
using ArticleSource =
    std::function<bool(std::size_t index, std::string& article, std::string& error)>;

// Called now and then while records are written: `done` of `total`. Returns
// false to abort the write (an interrupted build).
using WriteProgress = std::function<bool(std::size_t done, std::size_t total)>;

// The same file set from headwords alone: each article is asked for once, in
// the order the records are written, so a caller can produce articles one at
// a time instead of holding them all. The headword rules and the failure
// behaviour are those of the overload above.
//
// `shared`, when not empty, holds one key per headword: headwords with the
// same non-zero key have the same article, which is then asked for and stored
// once, and their records point at that one copy (the layout allows it).
WriteResult writeFileSet(const std::string& basePath, std::vector<std::string> headwords,
                         const ArticleSource& articles, const FileSetOptions& options,
                         const WriteProgress& progress = {},
                         const std::vector<std::uint64_t>& shared = {});

// The normalised form the lookup compares: the letters of `word` (a character
// is a letter when its mapped image is in the alphabet), each mapped.
std::string normaliseHeadword(const std::string& word, const FileSetOptions& options);

}  // namespace lexora
