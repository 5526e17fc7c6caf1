// Full-text search: which headwords' articles contain a text.
//
// The search reads the set's own files (directory + name, as the Dictionary
// opened them) with handles of its own, so it neither needs nor disturbs the
// Dictionary's loaded page, and it keeps no index: ".dat" is read from start
// to end in large chunks, then ".bdx" record by record. A set with
// compressed articles is read the same way through its blocks, one block
// decompressed at a time (with a block and its frame added to the memory
// below).
//
// Comparison:
//   - UTF-8 sets: the folded query (unicode::foldText) is looked for in the
//     folded article. Folding drops spaces and punctuation, so "ice cream"
//     also finds "icecream" and "ice-cream".
//   - Single-byte sets: the query in the set's code page, then both sides
//     through the set's character map (Dictionary::mapChar), bytes compared;
//     with the usual map this ignores case.
//
// Memory stays bounded whatever the files hold: two chunks of raw text, the
// folded chunk (folding grows a character at most a bounded number of times)
// and one 32-bit offset and a flag per headword.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexora {

class Dictionary;

// Longest query accepted, in bytes as given.
inline constexpr std::size_t kFullTextQueryMaxBytes = 1024;
// Bytes of ".dat" read at a time.
inline constexpr std::size_t kFullTextChunkBytes = 1 << 20;

enum class FullTextStatus {
  kOk,
  kQueryTooLong,  // more than kFullTextQueryMaxBytes bytes
  kOpenFailed,    // a file of the set did not open
  kReadFailed,    // a read failed, or a compressed block is damaged
  kMalformed,     // the index table does not fit in ".bdx", or a compressed
                  // set's block table does not fit in ".dat"
};

// How the query is given.
enum class FullTextQueryForm {
  kText,     // UTF-8, converted to a single-byte set's code page
  kSetBytes  // the set's own bytes (UTF-8 sets: UTF-8 either way)
};

struct FullTextResult {
  FullTextStatus status = FullTextStatus::kOk;
  std::string message;                // what went wrong, when status != kOk
  std::vector<std::int32_t> indexes;  // global headword indexes, ascending
};

// The headwords of `dictionary` whose articles contain `query`, in index
// order; every headword of an article shared by several is reported. An
// empty query, or one that folds or maps to nothing, matches nothing; so
// does a single-byte query holding a NUL (no article holds one). A record
// is matched through its article offset, which must be where an article
// starts (just after the previous one's NUL, or 0).
//
// `chunkBytes` (at least 1) is how much of ".dat" is read at a time; tests
// make it small so matches straddle chunk ends. A run of non-ASCII text that
// reaches a chunk's end is carried into the next chunk and is only ever cut
// before a letter or digit, so the folding is the same as the whole
// article's; only a run of more than max(chunkBytes, 4 KiB) bytes without
// one (marks and symbols only) is cut elsewhere, on a character boundary.
FullTextResult searchFullText(const Dictionary& dictionary, std::string_view query,
                              FullTextQueryForm form = FullTextQueryForm::kText,
                              std::size_t chunkBytes = kFullTextChunkBytes);

}  // namespace lexora
