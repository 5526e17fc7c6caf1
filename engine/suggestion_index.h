// The suggestion index: every distinct search key of a set, front-coded, so
// that the headwords within two edits of a missed word are found by one
// sweep that skips whole runs of keys sharing a hopeless beginning.
//
// ".sug" (optional; the set record's FEATURE_SUGGESTION_INDEX says the
// compiler wrote one). Integers are little-endian.
//   0   8  magic "LXSUG1" padded with NULs
//   8   4  entryCount   distinct keys, at most the set's headword count
//   12  4  unit         1: keys are bytes (single-byte sets, the normalised
//                       headword); 2: keys are UTF-8 and compared by
//                       character (UTF-8 sets, the folded headword)
//   16  4  runCount     runs of entries (below)
//   20  4  runTable     offset of the run table; it ends the file
//   24  8  zero
//   32  ... entryCount entries, in the set's order (ascending key, each key
//           once), in runs: a run is a first entry and the entries after it
//           that share at least 3 characters with the entry before them.
//     1 byte   shared       characters the key shares with the previous
//                           entry's key (0 for the first entry); below 3
//                           exactly for a run's first entry
//     1 byte   restBytes    bytes of the rest of the key: 1 to 240
//     a run's first entry only:
//       4      record       index of the first headword with this key
//     restBytes             the rest of the key (whole characters)
//     the other entries only:
//       varint record       the first headword with this key, as the
//                           difference (at least 1) from the entry before;
//                           7 bits a byte, low bits first, high bit set on
//                           all but the last byte; at most 5 bytes
//   runTable  runCount records of 16 bytes, one a run, in order:
//       4      offset       where the run's first entry begins (the first
//                           run's at 32); the run ends where the next begins,
//                           the last at runTable
//       12     the first three characters of the run's first key, as code
//              points (bytes of a single-byte set), 0 past the key's end
//   Headwords whose key is empty have no entry. A key is at most 240 bytes,
//   so `shared` fits a byte. Within two edits no key is given up before its
//   third character: a sweep reads the run table and only the runs whose
//   first characters may still lead to an answer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexora {

inline constexpr char SUGGESTION_MAGIC[8] = {'L', 'X', 'S', 'U', 'G', '1', 0, 0};
inline constexpr int SUGGESTION_HEADER_SIZE = 32;
inline constexpr int SUGGESTION_RUN_SIZE = 16;
inline constexpr int SUGGESTION_UNIT_BYTE = 1;
inline constexpr int SUGGESTION_UNIT_UTF8 = 2;
inline constexpr int SUGGESTION_KEY_MAX_BYTES = 240;
inline constexpr int SUGGESTION_MAX_DISTANCE = 2;
inline constexpr int SUGGESTION_RUN_DEPTH = 3;

// A whole file mapped read-only; empty when it could not be (missing,
// unreadable, empty or larger than 2 GiB). Unmapped on destruction.
class MappedFile {
 public:
  explicit MappedFile(const std::string& path);
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  std::string_view bytes() const { return {static_cast<const char*>(data_), size_}; }
  bool empty() const { return size_ == 0; }

 private:
  void* data_ = nullptr;
  std::size_t size_ = 0;
};

// The writer's side: the index of `keys`, given in the set's record order
// (keys[i] the search key of headword i, ascending). Keys longer than
// SUGGESTION_KEY_MAX_BYTES are cut (on a character boundary for UTF-8).
std::string buildSuggestionIndex(const std::vector<std::string>& keys, bool utf8);

struct SuggestionHit {
  std::int32_t record = 0;  // the first headword with the key
  int distance = 0;         // edits from the query: 1 or 2
};

enum class SuggestionStatus {
  kOk,
  kDamaged,  // the index breaks its layout; what was found is dropped
};

// Up to `most` keys within `maxDistance` edits of `query` (insertions,
// deletions, substitutions and swaps of neighbours, counted by character),
// closest first; among equals, keys that begin as the query does, then those
// that lack fewer of the query's characters (a swap before a replacement),
// then those whose length is nearer the query's, then in the set's order. The query is
// a key as the index holds them (folded or normalised). `index` is the whole
// file; `recordCount` bounds the record numbers it may give. `exact`, when
// given, tells whether the query itself is a key (then no key is found).
SuggestionStatus findSuggestions(std::string_view index, std::string_view query, std::int32_t recordCount,
                                 std::size_t most, std::vector<SuggestionHit>& hits,
                                 int maxDistance = SUGGESTION_MAX_DISTANCE, bool* exact = nullptr);

// Empty when `index` is exactly the index of `keys`; otherwise where it
// first departs from it (for the compiler's --check).
std::string checkSuggestionIndex(std::string_view index, const std::vector<std::string>& keys, bool utf8);

}  // namespace lexora
