#include "engine/suggestion_index.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "engine/format.h"
#include "engine/unicode.h"

namespace lexora {
namespace {

constexpr int kMaxUnits = SUGGESTION_KEY_MAX_BYTES;  // a key has at most this many characters
constexpr int kNoPrune = std::numeric_limits<int>::max();

// The characters of `key` into `out` (room for kMaxUnits); -1 when the key
// is malformed UTF-8 or longer than that.
int toUnits(std::string_view key, bool utf8, char32_t* out) {
  int n = 0;
  for (std::size_t at = 0; at < key.size();) {
    if (n == kMaxUnits) return -1;
    char32_t c = static_cast<unsigned char>(key[at]);
    at += utf8 ? static_cast<std::size_t>(unicode::decode(key, at, c)) : 1;
    if (c == unicode::kNoChar) return -1;
    out[n++] = c;
  }
  return n;
}

// Reads the entries of one run, checking the layout as it goes.
class RunReader {
 public:
  RunReader(const unsigned char* begin, const unsigned char* end) : p_(begin), end_(end) {}

  bool atEnd() const { return p_ == end_; }

  // The next entry of the run: `shared`, the rest of its key and its record;
  // false when the bytes break the layout.
  bool next(int& shared, std::string_view& rest, std::int64_t& record) {
    if (end_ - p_ < 2) return false;
    shared = p_[0];
    const int restBytes = p_[1];
    p_ += 2;
    const bool runStart = first_;
    first_ = false;
    if (runStart != (shared < SUGGESTION_RUN_DEPTH)) return false;
    if (runStart) {
      if (end_ - p_ < 4) return false;
      record = decodeInt32(p_);
      p_ += 4;
      if (record < 0) return false;
    }
    if (restBytes == 0 || restBytes > SUGGESTION_KEY_MAX_BYTES || end_ - p_ < restBytes) return false;
    rest = std::string_view(reinterpret_cast<const char*>(p_), static_cast<std::size_t>(restBytes));
    p_ += restBytes;
    if (!runStart) {
      std::uint32_t delta = 0;
      if (!getVarint(p_, end_, delta) || delta == 0) return false;
      record += delta;
    }
    return true;
  }

 private:
  const unsigned char* p_;
  const unsigned char* end_;
  bool first_ = true;
};

struct IndexHeader {
  std::int32_t count = 0;
  bool utf8 = false;
  std::int32_t runCount = 0;
  std::int32_t runTable = 0;
};

// The header, checked against the file's size; false when it is not one.
bool readHeader(std::string_view index, IndexHeader& h) {
  const auto* p = reinterpret_cast<const unsigned char*>(index.data());
  if (index.size() < static_cast<std::size_t>(SUGGESTION_HEADER_SIZE) ||
      std::memcmp(p, SUGGESTION_MAGIC, sizeof SUGGESTION_MAGIC) != 0)
    return false;
  h.count = decodeInt32(p + 8);
  const std::int32_t unit = decodeInt32(p + 12);
  h.runCount = decodeInt32(p + 16);
  h.runTable = decodeInt32(p + 20);
  if (h.count < 0 || h.runCount < 0 || h.runCount > h.count || h.runTable < SUGGESTION_HEADER_SIZE ||
      (unit != SUGGESTION_UNIT_BYTE && unit != SUGGESTION_UNIT_UTF8))
    return false;
  h.utf8 = unit == SUGGESTION_UNIT_UTF8;
  return static_cast<std::uint64_t>(h.runTable) + static_cast<std::uint64_t>(h.runCount) * SUGGESTION_RUN_SIZE ==
         index.size();
}

struct Ranked {
  SuggestionHit hit;
  bool otherStart = false;
  int unshared = 0;  // characters of the query the key lacks, counted with repeats
  int lengthDifference = 0;

  bool operator<(const Ranked& o) const {
    if (hit.distance != o.hit.distance) return hit.distance < o.hit.distance;
    if (otherStart != o.otherStart) return !otherStart;
    if (unshared != o.unshared) return unshared < o.unshared;
    if (lengthDifference != o.lengthDifference) return lengthDifference < o.lengthDifference;
    return hit.record < o.hit.record;
  }
};

// How many characters of the query the key lacks: a swap of neighbours
// ("teh") lacks none, so it ranks before a replaced letter ("tea").
int unsharedCharacters(const char32_t* query, int m, const char32_t* key, int n) {
  bool used[kMaxUnits] = {};
  int missing = 0;
  for (int i = 0; i < m; ++i) {
    int j = 0;
    while (j < n && (used[j] || key[j] != query[i])) ++j;
    if (j < n) used[j] = true;
    else ++missing;
  }
  return missing;
}

}  // namespace

MappedFile::MappedFile(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
      st.st_size <= std::numeric_limits<std::int32_t>::max()) {
    void* p = ::mmap(nullptr, static_cast<std::size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    if (p != MAP_FAILED) {
      data_ = p;
      size_ = static_cast<std::size_t>(st.st_size);
    }
  }
  ::close(fd);  // the mapping stays valid without the descriptor
}

MappedFile::~MappedFile() {
  if (data_ != nullptr) ::munmap(data_, size_);
}

std::string buildSuggestionIndex(const std::vector<std::string>& keys, bool utf8) {
  std::string out(SUGGESTION_HEADER_SIZE, '\0');
  std::memcpy(out.data(), SUGGESTION_MAGIC, sizeof SUGGESTION_MAGIC);
  std::string runs;
  std::int32_t count = 0;
  std::int32_t runCount = 0;
  std::vector<char32_t> previous(kMaxUnits), units(kMaxUnits);
  int previousLength = 0;
  std::string previousKey;
  std::size_t previousRecord = 0;
  unsigned char bytes[4];
  for (std::size_t i = 0; i < keys.size(); ++i) {
    std::string_view key = keys[i];
    key = key.substr(0, utf8 ? unicode::cutAtBoundary(key, SUGGESTION_KEY_MAX_BYTES)
                             : std::min<std::size_t>(key.size(), SUGGESTION_KEY_MAX_BYTES));
    if (key.empty() || (count > 0 && key <= std::string_view(previousKey))) continue;
    // The writer's keys are valid and hold no NUL (the run table ends a
    // short key with 0); anything else has no entry.
    if (key.find('\0') != std::string_view::npos) continue;
    const int length = toUnits(key, utf8, units.data());
    if (length <= 0) continue;
    int shared = 0;
    while (shared < length && shared < previousLength && units[shared] == previous[shared]) ++shared;
    const std::size_t restAt = utf8 ? unicode::bytesOfChars(key, static_cast<std::size_t>(shared))
                                    : static_cast<std::size_t>(shared);
    const bool runStart = shared < SUGGESTION_RUN_DEPTH;
    if (runStart) {
      encodeInt32(bytes, static_cast<std::int32_t>(out.size()));
      runs.append(reinterpret_cast<const char*>(bytes), 4);
      for (int k = 0; k < SUGGESTION_RUN_DEPTH; ++k) {
        encodeInt32(bytes, k < length ? static_cast<std::int32_t>(units[k]) : 0);
        runs.append(reinterpret_cast<const char*>(bytes), 4);
      }
      ++runCount;
    }
    out.push_back(static_cast<char>(shared));
    out.push_back(static_cast<char>(key.size() - restAt));
    if (runStart) {
      encodeInt32(bytes, static_cast<std::int32_t>(i));
      out.append(reinterpret_cast<const char*>(bytes), 4);
    }
    out.append(key.substr(restAt));
    if (!runStart) putVarint(out, static_cast<std::uint32_t>(i - previousRecord));
    previousRecord = i;
    previous.swap(units);
    previousLength = length;
    previousKey.assign(key);
    ++count;
  }
  auto* header = reinterpret_cast<unsigned char*>(out.data());
  encodeInt32(header + 8, count);
  encodeInt32(header + 12, utf8 ? SUGGESTION_UNIT_UTF8 : SUGGESTION_UNIT_BYTE);
  encodeInt32(header + 16, runCount);
  encodeInt32(header + 20, static_cast<std::int32_t>(out.size()));
  out += runs;
  return out;
}

SuggestionStatus findSuggestions(std::string_view index, std::string_view query, std::int32_t recordCount,
                                 std::size_t most, std::vector<SuggestionHit>& hits, int maxDistance,
                                 bool* exact) {
  hits.clear();
  if (exact != nullptr) *exact = false;
  IndexHeader h;
  if (!readHeader(index, h)) return SuggestionStatus::kDamaged;
  const bool utf8 = h.utf8;
  char32_t q[kMaxUnits];
  const int m = toUnits(query, utf8, q);
  if (m <= 0 || most == 0) return SuggestionStatus::kOk;
  maxDistance = std::clamp(maxDistance, 0, 8);
  const auto big = static_cast<unsigned char>(maxDistance + 1);

  // rows[d] holds the distances between the first d characters of the key
  // and every prefix of the query. Only the band |d - j| <= maxDistance is
  // computed: cells beyond it are at least maxDistance + 1 anyway, and the
  // cell just outside each side is set to that so neighbours read it.
  const int width = m + 1;
  std::vector<unsigned char> rows(static_cast<std::size_t>(kMaxUnits + 1) * width);
  for (int j = 0; j <= m; ++j) rows[j] = static_cast<unsigned char>(std::min(j, static_cast<int>(big)));
  char32_t key[kMaxUnits];
  // Row d from row d - 1 (and d - 2, for a swap) once key[d - 1] is set;
  // gives the row's smallest distance.
  auto computeRow = [&](int d) {
    unsigned char* row = &rows[static_cast<std::size_t>(d) * width];
    const unsigned char* up = row - width;
    const int from = std::max(0, d - maxDistance);
    const int to = std::min(m, d + maxDistance);
    if (from > 0) row[from - 1] = big;
    if (to < m) row[to + 1] = big;
    unsigned char rowMin = big;
    for (int j = from; j <= to; ++j) {
      int v;
      if (j == 0) {
        v = std::min(d, static_cast<int>(big));
      } else {
        const int cost = key[d - 1] == q[j - 1] ? 0 : 1;
        v = std::min({up[j] + 1, row[j - 1] + 1, up[j - 1] + cost});
        if (d > 1 && j > 1 && key[d - 1] == q[j - 2] && key[d - 2] == q[j - 1]) v = std::min(v, up[j - width - 2] + 1);
        v = std::min(v, static_cast<int>(big));
      }
      row[j] = static_cast<unsigned char>(v);
      rowMin = std::min(rowMin, row[j]);
    }
    return static_cast<int>(rowMin);
  };

  const auto* base = reinterpret_cast<const unsigned char*>(index.data());
  const unsigned char* table = base + h.runTable;
  std::vector<Ranked> best;
  // The run table first: a run whose first characters are already too far
  // from the query is given up without touching its entries, so the sweep
  // reads the small table and only the runs that may hold an answer.
  char32_t prefix[SUGGESTION_RUN_DEPTH] = {};
  int prefixLength = 0;
  int runPrune = kNoPrune;
  std::int32_t previousOffset = 0;
  for (std::int32_t r = 0; r < h.runCount; ++r) {
    const unsigned char* t = table + static_cast<std::size_t>(r) * SUGGESTION_RUN_SIZE;
    const std::int32_t offset = decodeInt32(t);
    const std::int32_t runEnd = r + 1 < h.runCount ? decodeInt32(t + SUGGESTION_RUN_SIZE) : h.runTable;
    if ((r == 0 ? offset != SUGGESTION_HEADER_SIZE : offset <= previousOffset) || runEnd <= offset ||
        runEnd > h.runTable)
      return hits.clear(), SuggestionStatus::kDamaged;
    previousOffset = offset;
    char32_t c[SUGGESTION_RUN_DEPTH];
    int length = 0;
    for (int k = 0; k < SUGGESTION_RUN_DEPTH; ++k) {
      c[k] = static_cast<char32_t>(decodeInt32(t + 4 + 4 * k));
      if (c[k] > 0x10FFFF || (c[k] != 0 && length < k)) return hits.clear(), SuggestionStatus::kDamaged;
      if (c[k] != 0) length = k + 1;
    }
    if (length == 0) return hits.clear(), SuggestionStatus::kDamaged;
    int shared = 0;
    while (shared < length && shared < prefixLength && c[shared] == prefix[shared]) ++shared;
    std::copy(c, c + SUGGESTION_RUN_DEPTH, prefix);
    prefixLength = length;
    if (shared >= runPrune) continue;
    runPrune = kNoPrune;
    for (int d = shared + 1; d <= length; ++d) {
      key[d - 1] = c[d - 1];
      if (computeRow(d) > maxDistance) {
        runPrune = d;
        break;
      }
    }
    if (runPrune != kNoPrune) continue;

    // The run's entries. Its first entry's key begins with the run's
    // characters, so the rows computed so far hold for it.
    RunReader run(base + offset, base + runEnd);
    int keyLength = length;
    int prune = kNoPrune;  // as runPrune, within the run
    std::int64_t record = 0;
    std::int64_t previousRecord = -1;
    while (!run.atEnd()) {
      int entryShared = 0;
      std::string_view rest;
      if (!run.next(entryShared, rest, record) || record >= recordCount || record <= previousRecord)
        return hits.clear(), SuggestionStatus::kDamaged;
      previousRecord = record;
      if (entryShared >= prune) continue;
      if (entryShared > keyLength) return hits.clear(), SuggestionStatus::kDamaged;
      // The rest is decoded a character at a time as the rows need it: most
      // keys are given up after a character or two. Entries that follow
      // share fewer characters than `prune`, all of them decoded.
      prune = kNoPrune;
      int d = entryShared;
      for (std::size_t at = 0; at < rest.size();) {
        if (d == kMaxUnits) return hits.clear(), SuggestionStatus::kDamaged;
        char32_t ch = static_cast<unsigned char>(rest[at]);
        if (utf8 && ch >= 0x80) {
          at += static_cast<std::size_t>(unicode::decode(rest, at, ch));
          if (ch == unicode::kNoChar) return hits.clear(), SuggestionStatus::kDamaged;
        } else {
          ++at;
        }
        key[d++] = ch;
        if (computeRow(d) > maxDistance) {
          prune = d;
          break;
        }
      }
      keyLength = d;
      if (prune != kNoPrune) continue;
      const int distance = keyLength - m > maxDistance || m - keyLength > maxDistance
                               ? maxDistance + 1
                               : rows[static_cast<std::size_t>(keyLength) * width + m];
      if (distance == 0) {
        if (exact != nullptr) *exact = true;
        return SuggestionStatus::kOk;
      }
      if (distance > maxDistance) continue;
      Ranked ranked{{static_cast<std::int32_t>(record), distance}, key[0] != q[0],
                    unsharedCharacters(q, m, key, keyLength), std::abs(keyLength - m)};
      if (best.size() == most && !(ranked < best.back())) continue;
      best.insert(std::upper_bound(best.begin(), best.end(), ranked), ranked);
      if (best.size() > most) best.pop_back();
    }
    // The run's first characters are back in key[] for the next run (an
    // entry of the run may have left others there only past them).
  }
  for (const Ranked& r : best) hits.push_back(r.hit);
  return SuggestionStatus::kOk;
}

std::string checkSuggestionIndex(std::string_view index, const std::vector<std::string>& keys, bool utf8) {
  const std::string expected = buildSuggestionIndex(keys, utf8);
  if (index == expected) return {};
  IndexHeader h;
  if (!readHeader(index, h)) return "no suggestion index header, or its run table does not end the file";
  const bool indexUtf8 = h.utf8;
  if (indexUtf8 != utf8) return "key unit " + std::string(indexUtf8 ? "UTF-8" : "byte") + " in a " +
                                (utf8 ? "UTF-8" : "single-byte") + " set";
  const std::size_t at = static_cast<std::size_t>(
      std::mismatch(index.begin(), index.end(), expected.begin(), expected.end()).first - index.begin());
  return "differs from the headwords' keys at byte " + std::to_string(at) + " (" + std::to_string(index.size()) +
         " bytes, " + std::to_string(expected.size()) + " expected)";
}

}  // namespace lexora
