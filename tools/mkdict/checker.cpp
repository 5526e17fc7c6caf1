#include "tools/mkdict/checker.h"

#include <algorithm>
#include <cstring>
#include <tuple>

#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/unicode.h"
#include "tools/mkdict/source.h"
#include "tools/mkdict/text.h"

namespace lexora::mkdict {

namespace {

constexpr std::size_t kKeptViolations = 10000;

// Header offsets of the set record's fields, for messages.
constexpr int kEncodingAt = SET_RECORD_OFFSET + 8;
constexpr int kCodePageAt = SET_RECORD_OFFSET + 12;
constexpr int kExtensionAt = SET_RECORD_OFFSET + 36;
constexpr int kMaxWordLengthAt = SET_RECORD_OFFSET + 44;

bool lessBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Where the first NUL of `part` lies, for messages about a part that should
// end with its only NUL: "" when it does.
std::string nulProblem(std::string_view part) {
  std::size_t nul = part.find('\0');
  if (nul == part.size() - 1) return {};
  if (nul == std::string_view::npos) return "no NUL at its end";
  return "NUL at byte " + std::to_string(nul) + " of " + std::to_string(part.size());
}

class Checker {
 public:
  explicit Checker(const std::string& base) : base_(base) {}

  CheckResult run();

 private:
  void report(const std::string& file, const std::string& text) {
    if (result_.violations.size() < kKeptViolations)
      result_.violations.push_back(base_ + file + ": " + text);
    else
      ++dropped_;
  }
  void warn(const std::string& file, const std::string& text) {
    if (result_.warnings.size() < kKeptViolations)
      result_.warnings.push_back(base_ + file + ": " + text);
    else
      ++droppedWarnings_;
  }
  std::string recordWhere(std::int64_t i) const {
    return "record " + std::to_string(i) + " (offset " +
           std::to_string(header_.indexOffset + INDEX_RECORD_SIZE * i) + ")";
  }
  void checkHeader();
  void checkSetRecord();
  void checkRecords();
  bool checkUtf8Headword(std::int64_t i, const IndexRecord& r, std::string_view stored);
  void checkKeys();
  void checkExtension(std::int64_t keysEnd, std::int64_t pages);
  std::string normalised(const std::string& word) const {
    std::string out;
    for (char c : word) {
      auto u = static_cast<unsigned char>(c);
      if (tables_.isLetter(u)) out += static_cast<char>(tables_.charMap[u]);
    }
    return out;
  }

  std::string base_;
  std::string bdx_, wrd_, dat_;
  DictionaryHeader header_;
  CharacterTables tables_;
  bool tablesValid_ = false;
  std::int64_t recordsPresent_ = 0;
  std::vector<std::string> headwords_;  // per record; empty when unreadable
  std::vector<bool> headwordValid_;
  // UTF-8 sets: each record's stored folded part (valid when headwordValid_).
  SetRecord set_;
  bool utf8_ = false;
  std::vector<std::string> folded_;
  std::int64_t longestWord_ = 0, longestWordRecord_ = -1;
  CheckResult result_;
  std::size_t dropped_ = 0, droppedWarnings_ = 0;
};

void Checker::checkHeader() {
  if (!fieldTerminated(header_.alphabet))
    report(".bdx", "header offset 12 (alphabet): no NUL inside its 200 bytes");
  if (!fieldTerminated(header_.mapFrom))
    report(".bdx", "header offset 212 (mapFrom): no NUL inside its 256 bytes");
  if (!fieldTerminated(header_.mapTo))
    report(".bdx", "header offset 468 (mapTo): no NUL inside its 256 bytes");
  if (fieldTerminated(header_.alphabet) && fieldTerminated(header_.mapFrom) &&
      fieldTerminated(header_.mapTo)) {
    std::size_t from = std::strlen(header_.mapFrom), to = std::strlen(header_.mapTo);
    if (from != to) {
      report(".bdx", "header offset 468 (mapTo): " + std::to_string(to) +
                         " characters, but mapFrom has " + std::to_string(from));
    }
    if (to <= from) {
      tables_.build(header_.alphabet, header_.mapFrom, header_.mapTo);
      tablesValid_ = true;
    }
  }
  if (header_.headwordCount < 0)
    report(".bdx", "header offset 0 (headwordCount): negative (" +
                       std::to_string(header_.headwordCount) + ")");
  if (header_.keyBlockOffset != HEADER_SIZE)
    report(".bdx", "header offset 4 (keyBlockOffset): " + std::to_string(header_.keyBlockOffset) +
                       ", not 1224");
  if (header_.indexOffset <= HEADER_SIZE)
    report(".bdx", "header offset 8 (indexOffset): " + std::to_string(header_.indexOffset) +
                       " leaves no room for the page-key block (must exceed 1224)");
}

void Checker::checkSetRecord() {
  set_ = decodeSetRecord(header_);
  if (!set_.present) return;
  const std::string at = "header offset ";
  if (set_.encoding == ENCODING_UTF8) {
    utf8_ = true;
    // The single-byte fields say nothing in a UTF-8 set; a reader that
    // trusted them would sort differently from the writer.
    for (auto [offset, name, field] : {std::tuple{12, "alphabet", header_.alphabet},
                                       std::tuple{212, "mapFrom", header_.mapFrom},
                                       std::tuple{468, "mapTo", header_.mapTo}}) {
      if (field[0] != '\0')
        report(".bdx", at + std::to_string(offset) + " (" + name + "): not empty in a UTF-8 set");
    }
  } else if (set_.encoding == ENCODING_CODEPAGE) {
    if (!fieldTerminated(set_.codePage))
      report(".bdx", at + std::to_string(kCodePageAt) + " (set record codePage): no NUL inside its 24 bytes");
    else if (set_.codePage[0] == '\0')
      report(".bdx", at + std::to_string(kCodePageAt) + " (set record codePage): empty, but a single-byte set names its code page");
    if (set_.extensionOffset != 0 || set_.extensionLength != 0)
      report(".bdx", at + std::to_string(kExtensionAt) + " (set record extension): offset " +
                         std::to_string(set_.extensionOffset) + ", length " +
                         std::to_string(set_.extensionLength) + "; both are 0 in a single-byte set");
  } else {
    report(".bdx", at + std::to_string(kEncodingAt) + " (set record encoding): " +
                       std::to_string(set_.encoding) + ", not 1 (code page) or 2 (UTF-8)");
  }
}

void Checker::checkKeys() {
  const std::int64_t n = header_.headwordCount;
  const std::int64_t pages = n / PAGE_SIZE_WORDS + 1;
  result_.pages = static_cast<std::int32_t>(pages);
  const std::int64_t blockEnd = std::min<std::int64_t>(header_.indexOffset, bdx_.size());
  if (header_.indexOffset > static_cast<std::int64_t>(bdx_.size()))
    report(".bdx", "page-key block: runs to offset " + std::to_string(header_.indexOffset) +
                       ", past the end of the file (" + std::to_string(bdx_.size()) + " bytes)");
  std::vector<std::string> keys;
  std::int64_t pos = HEADER_SIZE;
  while (pos < blockEnd) {
    const char* start = bdx_.data() + pos;
    const void* nul = std::memchr(start, 0, static_cast<std::size_t>(blockEnd - pos));
    if (!nul) {
      report(".bdx", "page-key block offset " + std::to_string(pos) + " (key " +
                         std::to_string(keys.size()) + "): not terminated inside the block");
      break;
    }
    const char* end = static_cast<const char*>(nul);
    keys.emplace_back(start, end);
    pos += static_cast<std::int64_t>(end - start) + 1;
    if (static_cast<std::int64_t>(keys.size()) == pages && utf8_) break;  // the extension follows
    if (static_cast<std::int64_t>(keys.size()) == pages && pos < blockEnd) {
      report(".bdx", "page-key block offset " + std::to_string(pos) + ": " +
                         std::to_string(blockEnd - pos) + " bytes after the last of the " +
                         std::to_string(pages) + " keys");
      break;
    }
  }
  if (static_cast<std::int64_t>(keys.size()) != pages)
    report(".bdx", "page-key block: " + std::to_string(keys.size()) + " terminated keys, but " +
                       std::to_string(n) + " headwords need " + std::to_string(pages));
  else if (utf8_)
    checkExtension(pos, pages);
  std::int64_t keyOffset = HEADER_SIZE;
  for (std::int64_t p = 0; p < static_cast<std::int64_t>(keys.size()); ++p) {
    const std::string& key = keys[p];
    const std::string where = "page-key block offset " + std::to_string(keyOffset) + " (key of page " +
                              std::to_string(p) + ")";
    keyOffset += static_cast<std::int64_t>(key.size()) + 1;
    if (key.find(PAGE_KEY_SEPARATOR) == std::string::npos) {
      report(".bdx", where + ": no \" -- \" in \"" + key + "\"");
      continue;
    }
    std::int64_t first = p * PAGE_SIZE_WORDS;
    if (first >= n || p >= pages) continue;
    std::int64_t last = std::min<std::int64_t>(first + PAGE_SIZE_WORDS, n) - 1;
    if (last >= recordsPresent_ || !headwordValid_[first] || !headwordValid_[last]) continue;
    const std::string& a = headwords_[first];
    const std::string& b = headwords_[last];
    for (std::int64_t i : {first, last}) {
      if (headwords_[i].find(PAGE_KEY_SEPARATOR) != std::string::npos)
        report(".wrd", "headword " + std::to_string(i) + " (\"" + headwords_[i] +
                           "\"), which stands in a page key, contains \" -- \"");
    }
    std::string expected = a + PAGE_KEY_SEPARATOR + b;
    if (key != expected)
      report(".bdx", where + ": \"" + key + "\", but the page runs from \"" + a + "\" to \"" + b + "\"");
  }
}

void Checker::checkExtension(std::int64_t keysEnd, std::int64_t pages) {
  const std::int64_t blockEnd = std::min<std::int64_t>(header_.indexOffset, bdx_.size());
  if (set_.extensionOffset != keysEnd || set_.extensionLength != header_.indexOffset - keysEnd)
    report(".bdx", "header offset " + std::to_string(kExtensionAt) + " (set record extension): offset " +
                       std::to_string(set_.extensionOffset) + ", length " +
                       std::to_string(set_.extensionLength) + ", but the page keys end at " +
                       std::to_string(keysEnd) + " and the index begins at " +
                       std::to_string(header_.indexOffset) + " (expected offset " +
                       std::to_string(keysEnd) + ", length " +
                       std::to_string(header_.indexOffset - keysEnd) + ")");
  // The strings of the block, each up to its NUL; false when one runs out.
  std::int64_t pos = keysEnd;
  auto next = [&](std::string& out, const std::string& what) {
    const void* nul = pos < blockEnd ? std::memchr(bdx_.data() + pos, 0, static_cast<std::size_t>(blockEnd - pos))
                                     : nullptr;
    if (!nul) {
      report(".bdx", "extension block offset " + std::to_string(pos) + " (" + what +
                         "): not terminated inside the block");
      return false;
    }
    const char* end = static_cast<const char*>(nul);
    out.assign(bdx_.data() + pos, static_cast<std::size_t>(end - (bdx_.data() + pos)));
    pos = end - bdx_.data() + 1;
    return true;
  };
  const std::int64_t n = header_.headwordCount;
  for (std::int64_t p = 0; p < pages; ++p) {
    const std::int64_t keyAt = pos;
    const std::string what = "folded key of page " + std::to_string(p);
    std::string first, last;
    if (!next(first, what) || !next(last, what)) return;
    std::int64_t a = p * PAGE_SIZE_WORDS;
    std::string expectedFirst, expectedLast;
    if (a < n) {
      std::int64_t b = std::min<std::int64_t>(a + PAGE_SIZE_WORDS, n) - 1;
      if (b >= recordsPresent_ || !headwordValid_[a] || !headwordValid_[b]) continue;
      expectedFirst = folded_[a];
      expectedLast = folded_[b];
    }
    if (first != expectedFirst || last != expectedLast)
      report(".bdx", "extension block offset " + std::to_string(keyAt) + " (" + what + "): \"" + first +
                         "\" / \"" + last + "\", but the page's folded headwords run from \"" +
                         expectedFirst + "\" to \"" + expectedLast + "\"");
  }
  std::string alphabet, scripts;
  if (!next(alphabet, "alphabet") || !next(scripts, "scripts")) return;
  if (pos < blockEnd)
    report(".bdx", "extension block offset " + std::to_string(pos) + ": " +
                       std::to_string(blockEnd - pos) + " bytes after the scripts string");
}

bool Checker::checkUtf8Headword(std::int64_t i, const IndexRecord& r, std::string_view stored) {
  const std::string where = "offset " + std::to_string(r.wordOffset) + " (headword " + std::to_string(i) + ")";
  if (r.reserved < 2 || r.reserved > r.wordLength - 1) {
    report(".bdx", recordWhere(i) + ": reserved (display length) " + std::to_string(r.reserved) +
                       " outside 2.." + std::to_string(r.wordLength - 1));
    return false;
  }
  const std::string_view shown = stored.substr(0, static_cast<std::size_t>(r.reserved));
  const std::string_view folded = stored.substr(static_cast<std::size_t>(r.reserved));
  bool ok = true;
  if (std::string problem = nulProblem(shown); !problem.empty()) {
    report(".wrd", where + ": display part: " + problem);
    ok = false;
  }
  if (std::string problem = nulProblem(folded); !problem.empty()) {
    report(".wrd", where + ": folded part: " + problem);
    ok = false;
  }
  if (!ok) return false;
  std::string word(shown.substr(0, shown.size() - 1));
  std::string key(folded.substr(0, folded.size() - 1));
  if (std::size_t bad = findInvalidUtf8(word); bad != std::string::npos) {
    report(".wrd", where + ": not valid UTF-8 at byte " + std::to_string(bad));
  } else {
    const std::size_t chars = unicode::countChars(word);
    if (chars > static_cast<std::size_t>(UTF8_HEADWORD_MAX_CHARS) ||
        word.size() > static_cast<std::size_t>(UTF8_HEADWORD_MAX_BYTES))
      report(".wrd", where + ": " + std::to_string(chars) + " characters, " + std::to_string(word.size()) +
                         " bytes; a headword has at most 60 characters and 240 bytes");
  }
  if (std::string expected = foldedKey(word); key != expected)
    report(".wrd", where + ": folded part \"" + key + "\", but \"" + word + "\" folds to \"" + expected + "\"");
  headwords_[i] = std::move(word);
  folded_[i] = std::move(key);
  return true;
}

void Checker::checkRecords() {
  const std::int64_t n = header_.headwordCount;
  const std::int64_t tableBytes = static_cast<std::int64_t>(bdx_.size()) - header_.indexOffset;
  const std::int64_t expected = static_cast<std::int64_t>(INDEX_RECORD_SIZE) * n;
  recordsPresent_ = std::max<std::int64_t>(0, std::min<std::int64_t>(n, tableBytes / INDEX_RECORD_SIZE));
  if (tableBytes < expected) {
    report(".bdx", "index table: " + std::to_string(std::max<std::int64_t>(tableBytes, 0)) +
                       " bytes, but " + std::to_string(n) + " records need " + std::to_string(expected));
  } else if (tableBytes > expected) {
    report(".bdx", "offset " + std::to_string(header_.indexOffset + expected) + ": " +
                       std::to_string(tableBytes - expected) + " bytes after the index table");
  }
  headwords_.assign(static_cast<std::size_t>(recordsPresent_), {});
  headwordValid_.assign(static_cast<std::size_t>(recordsPresent_), false);
  if (utf8_) folded_.assign(static_cast<std::size_t>(recordsPresent_), {});
  const std::int32_t maxWordLength = utf8_ ? UTF8_WORD_MAX_LENGTH : HEADWORD_SLOT_SIZE;
  IndexRecord previous;
  bool previousValid = false;
  std::string previousKey;
  bool previousKeyValid = false;
  for (std::int64_t i = 0; i < recordsPresent_; ++i) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(bdx_.data()) + header_.indexOffset +
                        INDEX_RECORD_SIZE * i;
    IndexRecord r = decodeIndexRecord(bytes);
    const std::string where = recordWhere(i);
    bool wordOk = true;
    if (r.wordLength < 1 || r.wordLength > maxWordLength) {
      report(".bdx", where + ": wordLength " + std::to_string(r.wordLength) + " outside 1.." +
                         std::to_string(maxWordLength));
      wordOk = false;
    } else if (r.wordLength > longestWord_) {
      longestWord_ = r.wordLength;
      longestWordRecord_ = i;
    }
    if (r.wordOffset < 0 ||
        (wordOk && static_cast<std::int64_t>(r.wordOffset) + r.wordLength >
                       static_cast<std::int64_t>(wrd_.size()))) {
      report(".bdx", where + ": headword at offset " + std::to_string(r.wordOffset) +
                         " runs past the end of .wrd (" + std::to_string(wrd_.size()) + " bytes)");
      wordOk = false;
    }
    if (i % PAGE_SIZE_WORDS != 0 && previousValid && wordOk &&
        r.wordOffset != previous.wordOffset + previous.wordLength) {
      report(".bdx", where + ": wordOffset " + std::to_string(r.wordOffset) +
                         ", but the page's headwords must follow each other (expected " +
                         std::to_string(previous.wordOffset + previous.wordLength) + ")");
    }
    if (wordOk && utf8_) {
      std::string_view stored(wrd_.data() + r.wordOffset, static_cast<std::size_t>(r.wordLength));
      wordOk = checkUtf8Headword(i, r, stored);
      headwordValid_[i] = wordOk;
    } else if (wordOk) {
      std::string_view stored(wrd_.data() + r.wordOffset, static_cast<std::size_t>(r.wordLength));
      std::size_t nul = stored.find('\0');
      if (nul != stored.size() - 1) {
        report(".wrd", "offset " + std::to_string(r.wordOffset) + " (headword " + std::to_string(i) +
                           "): " + (nul == std::string_view::npos
                                        ? std::string("no NUL at its end")
                                        : "NUL at byte " + std::to_string(nul) + " of " +
                                              std::to_string(r.wordLength)));
        wordOk = false;
      } else {
        headwords_[i] = std::string(stored.substr(0, nul));
        headwordValid_[i] = true;
      }
    }
    if (r.articleLength < 1) {
      report(".bdx", where + ": articleLength " + std::to_string(r.articleLength) + " below 1");
    } else if (r.articleOffset < 0 || static_cast<std::int64_t>(r.articleOffset) + r.articleLength >
                                          static_cast<std::int64_t>(dat_.size())) {
      report(".bdx", where + ": article at offset " + std::to_string(r.articleOffset) + ", length " +
                         std::to_string(r.articleLength) + " runs past the end of .dat (" +
                         std::to_string(dat_.size()) + " bytes)");
    } else {
      std::string_view stored(dat_.data() + r.articleOffset, static_cast<std::size_t>(r.articleLength));
      std::size_t nul = stored.find('\0');
      if (nul != stored.size() - 1)
        report(".dat", "offset " + std::to_string(r.articleOffset) + " (article of headword " +
                           std::to_string(i) + "): " +
                           (nul == std::string_view::npos
                                ? std::string("no NUL at its end")
                                : "NUL at byte " + std::to_string(nul) + " of " +
                                      std::to_string(r.articleLength)));
      else if (utf8_)
        // The reader shows such bytes as U+FFFD: the set still works.
        if (std::size_t bad = findInvalidUtf8(stored.substr(0, nul)); bad != std::string::npos)
          warn(".dat", "offset " + std::to_string(r.articleOffset) + " (article of headword " +
                           std::to_string(i) + "): not valid UTF-8 at byte " + std::to_string(bad) +
                           " (shown as U+FFFD)");
    }
    if (wordOk && utf8_) {
      if (i > 0 && headwordValid_[i - 1] && lessBytes(folded_[i], folded_[i - 1]))
        report(".bdx", where + ": headword \"" + headwords_[i] + "\" (folded \"" + folded_[i] +
                           "\") sorts before the one before it (\"" + headwords_[i - 1] + "\")");
    } else if (wordOk && tablesValid_) {
      std::string key = normalised(headwords_[i]);
      if (previousKeyValid &&
          std::lexicographical_compare(key.begin(), key.end(), previousKey.begin(), previousKey.end(),
                                       [](char x, char y) {
                                         return static_cast<unsigned char>(x) <
                                                static_cast<unsigned char>(y);
                                       })) {
        report(".bdx", where + ": headword \"" + headwords_[i] + "\" sorts before the one before it (\"" +
                           headwords_[i - 1] + "\")");
      }
      previousKey = std::move(key);
      previousKeyValid = true;
    } else {
      previousKeyValid = false;
    }
    previous = r;
    previousValid = wordOk || (r.wordLength >= 1 && r.wordLength <= maxWordLength && r.wordOffset >= 0);
  }
  if (utf8_) {
    const std::int32_t m = set_.maxWordLength;
    const std::string at = "header offset " + std::to_string(kMaxWordLengthAt) +
                           " (set record maxWordLength): " + std::to_string(m);
    if ((m < 2 || m > UTF8_WORD_MAX_LENGTH) && !(m == 0 && n == 0))
      report(".bdx", at + " outside 2.." + std::to_string(UTF8_WORD_MAX_LENGTH));
    else if (m < longestWord_)
      report(".bdx", at + ", but record " + std::to_string(longestWordRecord_) + " has wordLength " +
                         std::to_string(longestWord_));
  }
}

CheckResult Checker::run() {
  std::string error;
  bool readable = true;
  for (auto [ext, data] : {std::pair{".bdx", &bdx_}, std::pair{".wrd", &wrd_}, std::pair{".dat", &dat_}}) {
    if (!readWholeFile(base_ + ext, *data, error)) {
      result_.violations.push_back(error);
      readable = false;
    }
  }
  if (!readable) return result_;
  if (bdx_.size() < static_cast<std::size_t>(HEADER_SIZE)) {
    report(".bdx", std::to_string(bdx_.size()) + " bytes, shorter than its 1224-byte header");
    return result_;
  }
  unsigned char bytes[HEADER_SIZE];
  std::memcpy(bytes, bdx_.data(), HEADER_SIZE);
  header_ = decodeHeader(bytes);
  result_.headwords = header_.headwordCount;
  checkHeader();
  checkSetRecord();
  if (header_.headwordCount < 0 || header_.indexOffset <= HEADER_SIZE) return result_;
  checkRecords();
  checkKeys();
  if (dropped_)
    result_.violations.push_back("... and " + std::to_string(dropped_) + " more violations");
  if (droppedWarnings_)
    result_.warnings.push_back("... and " + std::to_string(droppedWarnings_) + " more warnings");
  return result_;
}

}  // namespace

CheckResult checkFileSet(const std::string& basePath) { return Checker(basePath).run(); }

int printCheck(const CheckResult& result, const std::string& basePath, std::ostream& out,
               std::size_t limit) {
  std::size_t shownWarnings = std::min(limit, result.warnings.size());
  for (std::size_t i = 0; i < shownWarnings; ++i) out << "warning: " << result.warnings[i] << "\n";
  if (shownWarnings < result.warnings.size())
    out << "... and " << result.warnings.size() - shownWarnings << " more warnings\n";
  if (result.valid()) {
    out << basePath << ": valid (" << result.headwords << " headwords, " << result.pages << " pages";
    if (!result.warnings.empty()) out << ", " << result.warnings.size() << " warnings";
    out << ")\n";
    return 0;
  }
  std::size_t shown = std::min(limit, result.violations.size());
  for (std::size_t i = 0; i < shown; ++i) out << result.violations[i] << "\n";
  if (shown < result.violations.size())
    out << "... and " << result.violations.size() - shown << " more\n";
  out << basePath << ": not valid (" << result.violations.size() << " violations)\n";
  return 1;
}

}  // namespace lexora::mkdict
