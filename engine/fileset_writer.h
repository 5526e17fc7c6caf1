// Writes a well-formed dictionary file set (layout in format.h) from
// (headword, article) pairs. Kept apart from the reader: it shares only the
// layout and the character tables with it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "engine/format.h"

namespace lexora {

// The compressed-article defaults (FileSetOptions). An article from a block
// not yet decompressed costs about 1.5 microseconds per KiB of block, so
// small blocks answer sooner; the dictionary each set trains on its first
// blocks (articleDictionary) lets small blocks compress nearly as well as
// large ones. On GCIDE (38 MB of articles), with a dictionary: 4 KiB blocks
// at level 3 13.8 MB, at level 5 12.6 MB, at level 6 12.3 MB but 60% slower
// to compress; 8 KiB at level 5 12.2 MB but twice as long to read (level 5
// does about 90 MB/s a thread; the blocks are compressed on threads of their
// own beside the rest of a build).
inline constexpr std::int32_t kDefaultArticleBlockBytes = 4 << 10;
inline constexpr int kDefaultCompressionLevel = 5;

struct FileSetEntry {
  // 1 to 29 bytes (UTF-8 sets: 1 to 240 bytes, at most 60 characters, valid
  // UTF-8); no NUL, no " -- "
  std::string headword;
  std::string article;   // no NUL
  // The article's references (offsets in `article`), in ascending order,
  // not overlapping; empty for none.
  std::vector<ArticleReference> references = {};
};

enum class SetEncoding {
  kUnrecorded,  // no set record: read in the code page the environment names
  kCodePage,    // single-byte text in `codePage`, recorded in the set
  kUtf8,        // UTF-8, sorted on the folded form (see format.h)
};

struct FileSetOptions {
  SetEncoding encoding = SetEncoding::kUnrecorded;
  std::string codePage;  // kCodePage: the code page's name, at most 23 bytes
  // kUtf8: the letters of the alphabet in UTF-8 (folded when written);
  // empty derives it from the headwords (utf8Alphabet()).
  std::string utf8Letters;
  // Single-byte sets only (UTF-8 sets leave them empty):
  std::string alphabet;  // letters in mapped form, at most 199 bytes
  std::string mapFrom;   // at most 255 bytes
  std::string mapTo;     // same length as mapFrom
  // Written to ".chr", one entry a line, when present.
  std::optional<std::vector<std::string>> escapes;
  // The headwords' language ("en", "el", "sr_Latn"), recorded in the set
  // record (at most 11 bytes are kept); empty when unknown. Unrecorded sets
  // keep none.
  std::string language;
  // Also writes ".sug", the suggestion index (suggestion_index.h), and says
  // so in the set record. Sets without a set record never carry one.
  bool suggestionIndex = false;
  // The references of the article of headword `index` (the position in the
  // writer's input), in ascending order, not overlapping, each inside the
  // article (a list that is not makes the write fail); empty for none.
  // Asked right after that record's article was asked for, in the order the
  // records are written; a record whose article was found already stored
  // (see `shared`) shares that article's list and is not asked. When any
  // text has references the set gets BASE.ref and FEATURE_REFERENCES;
  // otherwise a ".ref" left by an earlier build is removed. Sets without a
  // set record (kUnrecorded) keep no references. (writeFileSetFromParts
  // takes them with each part instead.)
  std::function<std::vector<ArticleReference>(std::size_t index)> references;
  // Told once, before the first article is asked for, the order in which
  // the articles will be asked for (positions in the writer's input), so a
  // caller can make them ahead.
  std::function<void(const std::vector<std::size_t>& order)> articleOrder;
  // Stored in the header's reserved field (at most 499 bytes are kept, 435
  // when the set record follows it).
  std::string note;
  // Articles in independently compressed blocks (format.h); only for sets
  // with a set record (kCodePage, kUtf8), whose features word marks them.
  bool compressArticles = false;
  // The block size aimed at, in uncompressed bytes (a block is closed before
  // the article that would take it past this; a longer article gets a block
  // of its own): larger blocks compress better, smaller ones decompress
  // sooner when one article is read. 1 to ARTICLE_BLOCK_MAX_BYTES.
  std::int32_t articleBlockBytes = kDefaultArticleBlockBytes;
  // zstd's level, 1 to 19: higher is smaller and slower to write (reading
  // speed hardly changes).
  int compressionLevel = kDefaultCompressionLevel;
  // Compressed sets: a zstd dictionary trained on the first blocks (4 MiB)
  // and stored in ".dat" compresses every block (format.h); sets of fewer
  // than 256 KiB of articles get none.
  bool articleDictionary = true;
};

struct FileSetSummary {
  std::int32_t headwords = 0;
  std::int32_t pages = 0;
  std::int64_t indexBytes = 0;
  std::int64_t headwordBytes = 0;
  std::int64_t articleBytes = 0;  // the article stream, uncompressed
  std::int64_t storedArticleBytes = 0;  // ".dat" as written
  std::int32_t articleBlocks = 0;  // compressed sets: blocks written
  std::int64_t referenceBytes = 0;  // ".ref"; 0 when the set has none
  std::int64_t partBytes = 0;  // ".prt"; 0 when no article has parts
  std::int32_t partArticles = 0;  // articles made of several parts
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
// leaves a half-written set under basePath. The temporary names are unique
// and created exclusively (never through a symlink); BASE.lock keeps a second
// build of the same base path out (it fails at once, saying so). Success
// means the files under basePath are the ones written, at their full size. Entries that break the headword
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

// One part of an article given by an ArticlePartsSource (format.h, "Article
// parts"). Parts with the same non-zero key are one text, stored once: the
// first time the key comes, with its text; after that its text may be left
// empty (it is not looked at). Key 0: a text of this article alone.
struct ArticlePart {
  std::uint64_t key = 0;
  std::string text;  // no NUL
  // The text's references (offsets in `text`), given with the text; rules
  // as for FileSetOptions::references.
  std::vector<ArticleReference> references = {};
};

// Fills `parts` with the parts of the article of headword `index`, whose
// texts one after another make the article (no parts: an empty article).
// `parts` holds, when called, what the source gave for the article before
// (empty the first time): the source replaces it, and may keep or reuse
// those parts (a source whose articles are made on another thread frees
// them there). Returns false, with a message in `error`, to abort the write.
using ArticlePartsSource =
    std::function<bool(std::size_t index, std::vector<ArticlePart>& parts, std::string& error)>;

// The same file set with articles made of parts: a keyed part is stored
// once, and an article of several parts is recorded in BASE.prt (its record
// points at its first part). An article of one part is a plain record, so
// headwords whose article is the same one keyed part share it. A text's
// references (ArticlePart::references) are stored once, with the text;
// options.references is not asked. Needs a set record (kCodePage or kUtf8). Asked in the order the
// records are written, like the overload above.
WriteResult writeFileSetFromParts(const std::string& basePath, std::vector<std::string> headwords,
                                  const ArticlePartsSource& parts, const FileSetOptions& options,
                                  const WriteProgress& progress = {});

// Empty when an article of `articleBytes` (without its NUL) fits a set whose
// .dat already holds `datBytes`; otherwise why not. The format stores an
// article's length with its NUL, and every offset into .dat, as 32-bit
// signed numbers.
std::string checkArticleFits(std::int64_t datBytes, std::uint64_t articleBytes);

// The alphabet of a UTF-8 set, derived from its headwords' folded forms: a
// script is the dictionary's when at least one headword in twenty begins
// with one of its letters (a handful of foreign headwords claims nothing);
// the alphabet is every folded letter of those scripts found in the
// headwords. Scripts whose letters no dictionary can list (ideographs,
// kana, Hangul syllables) are claimed whole.
struct Utf8Alphabet {
  std::string letters;  // folded letters in code-point order, UTF-8
  std::string scripts;  // ISO 15924 codes claimed whole, blank-separated
};
Utf8Alphabet deriveUtf8Alphabet(const std::vector<std::string>& foldedHeadwords);
// The alphabet made from letters given by hand (folded, in code-point order).
Utf8Alphabet utf8AlphabetOf(const std::string& letters);

// The normalised form the lookup compares: the letters of `word` (a character
// is a letter when its mapped image is in the alphabet), each mapped.
std::string normaliseHeadword(const std::string& word, const FileSetOptions& options);

// The folded form a UTF-8 set sorts on and stores: unicode::foldText cut to
// FOLDED_MAX_BYTES on a character boundary.
std::string foldedKey(std::string_view word);

}  // namespace lexora
