/*
 * Checks a dictionary file set on disk against its format and gathers violations and warnings: the
 * ".bdx" header, set record, page keys and index records, the ".wrd" headwords, the ".dat"
 * articles (plain or in compressed blocks), and the optional ".sug", ".ref", ".prt" and ".chr"
 * files. Every file is read through a PagedFile window, so sets of any size are checked in little
 * memory. Checker::run fixes the order of the passes, because they share state. checkParts fills
 * joined_ before checkRecords reads it. checkRecords fills pageEnds_, suggestionKeys_,
 * textLengths_ and storedTexts_ for the later key, suggestion and reference passes. The long loops
 * poll the interrupt callback, and once it has fired, no further passes run.
 */
#include "tools/mkdict/checker.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "engine/article_blocks.h"
#include "engine/article_parts.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/suggestion_index.h"
#include "engine/unicode.h"
#include "tools/mkdict/source.h"
#include "tools/mkdict/text.h"

namespace lexora::mkdict {

namespace {

// The most violations, and separately the most warnings, kept in the result; those past it are
// only counted in dropped_ or droppedWarnings_ and summed up at the end of run().
constexpr std::size_t kKeptViolations = 10000;
// Bytes read at once when what is asked for is not in the window already.
constexpr std::size_t kWindowBytes = std::size_t{16} << 10;
// Pieces in which an article is scanned, and how often the loops poll.
constexpr std::size_t kChunkBytes = std::size_t{1} << 20;
// Loops over records, keys, entries or lists call stop() once every this many iterations, so the
// callback costs little on large sets.
constexpr std::int64_t kPollRecords = 4096;
// The longest string of a block kept for messages and comparisons; a longer
// one (a key without its NUL, in a broken set) is kept cut.
constexpr std::size_t kKeptStringBytes = std::size_t{64} << 10;

// A file read through a small window: views of a few bytes at a time, for
// sets of any size. The first read error is kept.
class PagedFile {
 public:
  // The window starts empty (start_ 0, no bytes), so the first view() always reads from the file.
  bool open(const std::string& path, std::string& error) { return file_.open(path, error); }
  // Signed, so offsets and differences computed from header fields can go negative without
  // wrapping.
  std::int64_t size() const { return static_cast<std::int64_t>(file_.size()); }
  const std::string& error() const { return error_; }

  // The bytes [offset, offset + n), n at most kChunkBytes, inside the file;
  // false (error() set) when they cannot be read.
  bool view(std::int64_t offset, std::size_t n, std::string_view& out) {
    // A hit only when the whole range lies inside the current window. Example: window at 0 holding
    // 16384 bytes; view(16380, 8) ends at 16388, so it misses and the window is reread from 16380.
    if (offset < start_ || offset + static_cast<std::int64_t>(n) > start_ + static_cast<std::int64_t>(window_.size())) {
      // At least a full window, or n when larger, but never past the end of the file. Example: a
      // 10000-byte file, offset 9990, n 4: want = min(16384, 10) = 10.
      const std::size_t want = static_cast<std::size_t>(
          std::min<std::int64_t>(std::max(n, kWindowBytes), size() - offset));
      // want < n means the range runs past the end of the file; a negative offset is refused
      // before any read.
      if (want < n || offset < 0) {
        // Only the first error is kept, so the message points at the earliest failure.
        if (error_.empty()) error_ = "read past the end at offset " + std::to_string(offset);
        return false;
      }
      window_.resize(want);
      start_ = offset;
      std::string problem;
      if (!file_.readAt(static_cast<std::uint64_t>(offset), window_.data(), want, problem)) {
        // The window is emptied so that a later view never serves the bytes of a failed read.
        window_.clear();
        if (error_.empty()) error_ = problem;
        return false;
      }
    }
    // The view points into window_: it stays valid only until the next call that misses and
    // rereads the window.
    out = std::string_view(window_.data() + (offset - start_), n);
    return true;
  }

  // Copies n bytes at `offset` to `into`, a window at a time: the bytes
  // copied (fewer when the file ends or a read fails). The shape of the
  // readers' ReadAt, for the block table and the part table.
  std::int64_t readAt(std::int64_t offset, void* into, std::int64_t n) {
    std::string_view piece;
    for (std::int64_t done = 0; done < n;) {
      // The copy goes in chunks of at most kChunkBytes, so the window never grows larger than one
      // chunk here.
      const auto take = static_cast<std::size_t>(std::min<std::int64_t>(n - done, kChunkBytes));
      // On a failed read the count copied so far is returned; error() holds the reason.
      if (!view(offset + done, take, piece)) return done;
      std::memcpy(static_cast<char*>(into) + done, piece.data(), take);
      done += static_cast<std::int64_t>(take);
    }
    return n;
  }

  // The string at `offset` up to its NUL, not past `end`: false when no NUL
  // comes first. `out` keeps at most kKeptStringBytes; `length` is the whole.
  bool string(std::int64_t offset, std::int64_t end, std::string& out, std::int64_t& length) {
    out.clear();
    length = 0;
    while (offset < end) {
      std::string_view piece;
      // The scan goes in chunks of at most 1 MiB, clipped to `end`.
      const auto n = static_cast<std::size_t>(std::min<std::int64_t>(end - offset, kChunkBytes));
      if (!view(offset, n, piece)) return false;
      const std::size_t nul = piece.find('\0');
      const std::size_t take = nul == std::string_view::npos ? piece.size() : nul;
      // Only the first kKeptStringBytes are kept, but `length` goes on counting, so the caller can
      // still step over the whole string.
      if (out.size() < kKeptStringBytes)
        out.append(piece.substr(0, std::min(take, kKeptStringBytes - out.size())));
      length += static_cast<std::int64_t>(take);
      // `length` excludes the NUL: for "ab\0" at offset 100, length is 2 and the next string
      // starts at 103 (offset + length + 1).
      if (nul != std::string_view::npos) return true;
      offset += static_cast<std::int64_t>(n);
    }
    // No NUL before `end`. Callers tell this from a failed read by whether error() is empty.
    return false;
  }

 private:
  InputFile file_;
  // Bytes of the file from start_ onward, refilled on each miss.
  std::string window_;
  // File offset of window_[0].
  std::int64_t start_ = 0;
  std::string error_;
};

// Header offsets of the set record's fields, for messages.
constexpr int kEncodingAt = SET_RECORD_OFFSET + 8;
constexpr int kCodePageAt = SET_RECORD_OFFSET + 12;
constexpr int kExtensionAt = SET_RECORD_OFFSET + 36;
constexpr int kMaxWordLengthAt = SET_RECORD_OFFSET + 44;

// Byte order with each char taken as unsigned, so bytes 0x80..0xFF sort after ASCII; used for the
// folded keys of UTF-8 sets.
bool lessBytes(const std::string& a, const std::string& b) {
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

// Where the first NUL of `part` lies, for messages about a part that should
// end with its only NUL: "" when it does.
std::string nulProblem(std::string_view part) {
  // Example: "ab\0" has its NUL at 2 == size − 1, so "". "a\0b" gives "NUL at byte 1 of 3".
  std::size_t nul = part.find('\0');
  if (nul == part.size() - 1) return {};
  if (nul == std::string_view::npos) return "no NUL at its end";
  return "NUL at byte " + std::to_string(nul) + " of " + std::to_string(part.size());
}

// Holds the state that the passes of one check share. run() calls the passes in an order where
// each finds the fields it reads already filled.
class Checker {
 public:
  // Only a reference to `interrupted` is kept, so the caller's function must outlive run().
  Checker(const std::string& base, const std::function<bool()>& interrupted)
      : base_(base), interrupted_(interrupted) {}

  CheckResult run();

 private:
  // Messages are prefixed with the base path and the file extension, e.g. "BASE.bdx: …".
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
  // Names record i with its byte offset in ".bdx": indexOffset + INDEX_RECORD_SIZE × i.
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
  void checkSuggestionIndex();
  // The sort key of a single-byte set: bytes that the character tables do not count as letters are
  // dropped, and each letter is mapped through charMap.
  std::string normalised(const std::string& word) const {
    std::string out;
    for (char c : word) {
      auto u = static_cast<unsigned char>(c);
      if (tables_.isLetter(u)) out += static_cast<char>(tables_.charMap[u]);
    }
    return out;
  }

  // Sticky: once the callback has said yes, it is not called again, and every later stop() returns
  // true.
  bool stop() {
    if (!result_.interrupted && interrupted_ && interrupted_()) result_.interrupted = true;
    return result_.interrupted;
  }
  void checkArticle(std::int64_t i, const IndexRecord& r);
  void checkReferences();
  void checkHeadwordReferences(PagedFile& ref);
  void checkTextReferences(PagedFile& ref);
  bool readList(PagedFile& ref, std::int64_t at, std::int64_t length, std::string& list);
  // Warns (UTF-8 sets) about the first target of a list that is not UTF-8.
  void checkTargets(const std::vector<ArticleReference>& references, const std::string& place);
  void checkBlocks();
  void checkParts();
  bool openFlagged(const char* extension, std::int32_t feature, const char* what, PagedFile& file);
  // The article's bytes [at, at + n) (n at most kChunkBytes): from ".dat",
  // or from the decompressed block holding the article in a compressed set.
  bool articleView(const IndexRecord& r, std::int64_t at, std::size_t n, std::string_view& piece);

  // The first and last headword of a page, all the page keys need.
  struct PageEnds {
    std::string first, last;              // as shown
    std::string firstFolded, lastFolded;  // UTF-8 sets
    bool firstValid = false, lastValid = false;
  };
  // Records whose headwords a page key needs: the first and last of each page, and the very last
  // record, which ends a short final page.
  bool pageEnd(std::int64_t i) const {
    return i % PAGE_SIZE_WORDS == 0 || i % PAGE_SIZE_WORDS == PAGE_SIZE_WORDS - 1 ||
           i == header_.headwordCount - 1;
  }

  std::string base_;
  // Held by reference; see the constructor.
  const std::function<bool()>& interrupted_;
  // The three files every set has, opened by run() before any pass.
  PagedFile bdx_, wrd_, dat_;
  // Compressed sets: the block table, once it was found well-formed; the
  // size of the article stream stands in for the size of ".dat".
  std::unique_ptr<ArticleBlocks> blocks_;
  // Reads ".dat" through dat_; passed to ArticleBlocks for its table and frames.
  ArticleBlocks::ReadAt readDat_;
  // True only when checkBlocks() finished without adding a violation; articles and parts are
  // checked only then.
  bool blocksValid_ = false;
  // The bytes that article offsets address: the size of ".dat", or of the decompressed stream in a
  // compressed set.
  std::int64_t streamSize_ = 0;
  DictionaryHeader header_;
  CharacterTables tables_;
  // Set by checkHeader() when the tables were built; single-byte sort order is checked only then.
  bool tablesValid_ = false;
  // Records that actually fit in the index table, at most headwordCount; every per-record vector
  // is sized by it.
  std::int64_t recordsPresent_ = 0;
  std::vector<PageEnds> pageEnds_;  // per page of the records present
  // The record being checked and the one before it: the headword as shown,
  // its folded part (UTF-8 sets), and whether both were read.
  std::string word_, previousWord_, key_, previousFolded_;
  // wordValid_ guards word_ and key_: after the swap in checkRecords they hold a stale headword
  // until it is read again.
  bool wordValid_ = false, previousWordValid_ = false;
  SetRecord set_;
  bool utf8_ = false;
  // The search key of every record, for the suggestion index (when the set
  // announces one).
  bool suggestions_ = false;
  // One entry per record, in record order, and an empty string where the headword could not be
  // read.
  std::vector<std::string> suggestionKeys_;
  // Sets with references: the length of each record's article text, which
  // its reference list must stay inside.
  std::vector<std::int32_t> textLengths_;
  // ... and every stored text (a record's or a part's), which the lists of
  // the second ".ref" layout belong to.
  std::vector<StreamText> storedTexts_;
  // Sets with article parts: per headword made of parts, its first part
  // (which its record must point at) and its joined length.
  struct Joined {
    StreamText first;
    std::int64_t length = 0;
  };
  // Keyed by headword index; filled by checkParts() and read by checkRecords().
  std::unordered_map<std::int64_t, Joined> joined_;
  // The longest wordLength among records with a length in range, and the first record having it,
  // for the maxWordLength check.
  std::int64_t longestWord_ = 0, longestWordRecord_ = -1;
  CheckResult result_;
  std::size_t dropped_ = 0, droppedWarnings_ = 0;
};

void Checker::checkHeader() {
  // fieldTerminated checks that the fixed-size field holds a NUL, so strlen below cannot run past
  // it.
  if (!fieldTerminated(header_.alphabet))
    report(".bdx", "header offset 12 (alphabet): no NUL inside its 200 bytes");
  if (!fieldTerminated(header_.mapFrom))
    report(".bdx", "header offset 212 (mapFrom): no NUL inside its 256 bytes");
  if (!fieldTerminated(header_.mapTo))
    report(".bdx", "header offset 468 (mapTo): no NUL inside its 256 bytes");
  if (fieldTerminated(header_.alphabet) && fieldTerminated(header_.mapFrom) &&
      fieldTerminated(header_.mapTo)) {
    // Both maps need to be terminated before they can be measured or used.
    std::size_t from = std::strlen(header_.mapFrom), to = std::strlen(header_.mapTo);
    if (from != to) {
      report(".bdx", "header offset 468 (mapTo): " + std::to_string(to) +
                         " characters, but mapFrom has " + std::to_string(from));
    }
    // The tables are built even when the lengths differ (already reported), so long as mapTo is
    // not longer; sort order is then still checked.
    if (to <= from) {
      tables_.build(header_.alphabet, header_.mapFrom, header_.mapTo);
      tablesValid_ = true;
    }
  }
  if (header_.headwordCount < 0)
    report(".bdx", "header offset 0 (headwordCount): negative (" +
                       std::to_string(header_.headwordCount) + ")");
  // The page-key block must follow the header directly.
  if (header_.keyBlockOffset != HEADER_SIZE)
    report(".bdx", "header offset 4 (keyBlockOffset): " + std::to_string(header_.keyBlockOffset) +
                       ", not 1224");
  if (header_.indexOffset <= HEADER_SIZE)
    report(".bdx", "header offset 8 (indexOffset): " + std::to_string(header_.indexOffset) +
                       " leaves no room for the page-key block (must exceed 1224)");
}

void Checker::checkSetRecord() {
  // Decodes the set record from the header; when the header carries none, none of the set-record
  // checks below apply.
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
    // Only a UTF-8 set has an extension block (checked in checkExtension).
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
  // Walks the NUL-terminated page keys from the end of the header up to the index, and compares
  // each with the first and last headwords that checkRecords stored for its page.
  const std::int64_t n = header_.headwordCount;
  // Always one more page than the full pages: n = 0 gives 1 page, and when n is a multiple of
  // PAGE_SIZE_WORDS the last page has no headwords.
  const std::int64_t pages = n / PAGE_SIZE_WORDS + 1;
  result_.pages = static_cast<std::int32_t>(pages);
  // Keys are read only up to the end of the file, even when indexOffset points past it.
  const std::int64_t blockEnd = std::min<std::int64_t>(header_.indexOffset, bdx_.size());
  if (header_.indexOffset > bdx_.size())
    report(".bdx", "page-key block: runs to offset " + std::to_string(header_.indexOffset) +
                       ", past the end of the file (" + std::to_string(bdx_.size()) + " bytes)");
  // Each key is checked as it is read; only their count is kept.
  std::int64_t keyCount = 0;
  std::int64_t pos = HEADER_SIZE;
  std::string key;
  while (pos < blockEnd) {
    if (keyCount % kPollRecords == 0 && stop()) return;
    std::int64_t length = 0;
    // A failed read ends the pass; a key with no NUL before the block ends only ends the loop, so
    // the key count is still compared below.
    if (!bdx_.string(pos, blockEnd, key, length)) {
      if (!bdx_.error().empty()) {
        report(".bdx", bdx_.error());
        return;
      }
      report(".bdx", "page-key block offset " + std::to_string(pos) + " (key " +
                         std::to_string(keyCount) + "): not terminated inside the block");
      break;
    }
    const std::int64_t p = keyCount++;
    const std::string where = "page-key block offset " + std::to_string(pos) + " (key of page " +
                              std::to_string(p) + ")";
    // Steps past the key and its NUL.
    pos += length + 1;
    if (key.find(PAGE_KEY_SEPARATOR) == std::string::npos) {
      report(".bdx", where + ": no \" -- \" in \"" + key + "\"");
    } else if (p < pages && p * PAGE_SIZE_WORDS < n) {
      const std::int64_t first = p * PAGE_SIZE_WORDS;
      const std::int64_t last = std::min<std::int64_t>(first + PAGE_SIZE_WORDS, n) - 1;
      if (last < recordsPresent_ && pageEnds_[p].firstValid && pageEnds_[p].lastValid) {
        const PageEnds& ends = pageEnds_[p];
        // A headword containing the separator would make its page key ambiguous.
        for (auto [i, word] : {std::pair{first, &ends.first}, std::pair{last, &ends.last}}) {
          if (word->find(PAGE_KEY_SEPARATOR) != std::string::npos)
            report(".wrd", "headword " + std::to_string(i) + " (\"" + *word +
                               "\"), which stands in a page key, contains \" -- \"");
        }
        // The expected key: first headword, separator, last headword, as shown.
        std::string expected = ends.first + PAGE_KEY_SEPARATOR + ends.last;
        if (key != expected)
          report(".bdx", where + ": \"" + key + "\", but the page runs from \"" + ends.first + "\" to \"" +
                             ends.last + "\"");
      }
    }
    // In a UTF-8 set the extension block follows the keys in the same region, so the bytes after
    // the last key belong to it.
    if (keyCount == pages && utf8_) break;  // the extension follows
    if (keyCount == pages && pos < blockEnd) {
      report(".bdx", "page-key block offset " + std::to_string(pos) + ": " +
                         std::to_string(blockEnd - pos) + " bytes after the last of the " +
                         std::to_string(pages) + " keys");
      break;
    }
  }
  // The extension block starts where the keys end, so it is checked only when every expected key
  // was found.
  if (keyCount != pages)
    report(".bdx", "page-key block: " + std::to_string(keyCount) + " terminated keys, but " +
                       std::to_string(n) + " headwords need " + std::to_string(pages));
  else if (utf8_)
    checkExtension(pos, pages);
}

void Checker::checkExtension(std::int64_t keysEnd, std::int64_t pages) {
  const std::int64_t blockEnd = std::min<std::int64_t>(header_.indexOffset, bdx_.size());
  // The set record must place the extension exactly between the last page key and the index table.
  // Example: keys ending at 5000 and indexOffset 9000 expect offset 5000, length 4000.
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
  // Reads the next NUL-terminated string at pos and steps past it; reports and returns false when
  // it has no NUL inside the block or a read fails.
  auto next = [&](std::string& out, const std::string& what) {
    std::int64_t length = 0;
    if (!bdx_.string(pos, blockEnd, out, length)) {
      report(".bdx", bdx_.error().empty() ? "extension block offset " + std::to_string(pos) + " (" +
                                                what + "): not terminated inside the block"
                                          : bdx_.error());
      return false;
    }
    pos += length + 1;
    return true;
  };
  const std::int64_t n = header_.headwordCount;
  for (std::int64_t p = 0; p < pages; ++p) {
    if (p % kPollRecords == 0 && stop()) return;
    const std::int64_t keyAt = pos;
    const std::string what = "folded key of page " + std::to_string(p);
    std::string first, last;
    // Each page has two folded strings in a row: its first and last headword's folded parts.
    if (!next(first, what) || !next(last, what)) return;
    std::int64_t a = p * PAGE_SIZE_WORDS;
    std::string expectedFirst, expectedLast;
    // A page with no headwords (the extra page when n is a multiple, or n = 0) expects two empty
    // strings.
    if (a < n) {
      std::int64_t b = std::min<std::int64_t>(a + PAGE_SIZE_WORDS, n) - 1;
      // When an end record is missing or invalid there is nothing to compare, but pos has already
      // stepped past both strings.
      if (b >= recordsPresent_ || !pageEnds_[p].firstValid || !pageEnds_[p].lastValid) continue;
      expectedFirst = pageEnds_[p].firstFolded;
      expectedLast = pageEnds_[p].lastFolded;
    }
    if (first != expectedFirst || last != expectedLast)
      report(".bdx", "extension block offset " + std::to_string(keyAt) + " (" + what + "): \"" + first +
                         "\" / \"" + last + "\", but the page's folded headwords run from \"" +
                         expectedFirst + "\" to \"" + expectedLast + "\"");
  }
  // After the page strings come the alphabet and the scripts string, and then nothing more.
  std::string alphabet, scripts;
  const std::int64_t alphabetAt = pos;
  if (!next(alphabet, "alphabet") || !next(scripts, "scripts")) return;
  // The reader decodes the alphabet letter by letter: it must be UTF-8.
  if (!unicode::isValid(alphabet))
    report(".bdx", "extension block offset " + std::to_string(alphabetAt) + " (alphabet): not valid UTF-8");
  if (pos < blockEnd)
    report(".bdx", "extension block offset " + std::to_string(pos) + ": " +
                       std::to_string(blockEnd - pos) + " bytes after the scripts string");
}

bool Checker::checkUtf8Headword(std::int64_t i, const IndexRecord& r, std::string_view stored) {
  const std::string where = "offset " + std::to_string(r.wordOffset) + " (headword " + std::to_string(i) + ")";
  // reserved is the length of the display part, NUL included; the folded part fills the rest. It
  // must leave at least one byte plus NUL to show and one byte (the NUL) for the folded part.
  // Example: wordLength 8, "Abc\0abc\0": reserved 4, display "Abc\0", folded "abc\0".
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
  // Both parts are checked and reported before the function gives up, so a record gets one message
  // per bad part.
  if (!ok) return false;
  // The NUL is stripped from both parts; nulProblem has put it at the end.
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
  // The stored folded part must equal what foldedKey makes of the display part. A mismatch is
  // reported, but the headword still counts as read.
  if (std::string expected = foldedKey(word); key != expected)
    report(".wrd", where + ": folded part \"" + key + "\", but \"" + word + "\" folds to \"" + expected + "\"");
  // Kept for the sort check against the next record and for the page ends.
  word_ = std::move(word);
  key_ = std::move(key);
  return true;
}

// The article of record i: inside .dat, ending with its only NUL; in a UTF-8
// set, valid UTF-8 (a warning otherwise). Read in pieces: an article may be
// as long as the whole .dat.
void Checker::checkArticle(std::int64_t i, const IndexRecord& r) {
  const std::string where = recordWhere(i);
  if (r.articleLength < 1) {
    report(".bdx", where + ": articleLength " + std::to_string(r.articleLength) + " below 1");
    return;
  }
  // A compressed set whose block table failed has no reliable stream, so its articles are not
  // checked.
  if (blocks_ && !blocksValid_) return;  // the block table was reported
  // The end is computed in 64 bits, so a huge offset or length cannot wrap.
  if (r.articleOffset < 0 ||
      static_cast<std::int64_t>(r.articleOffset) + r.articleLength > streamSize_) {
    report(".bdx", where + ": article at offset " + std::to_string(r.articleOffset) + ", length " +
                       std::to_string(r.articleLength) + " runs past the end of " +
                       (blocks_ ? "the article stream (" : ".dat (") + std::to_string(streamSize_) + " bytes)");
    return;
  }
  // The whole article must lie inside one block, since articleView decompresses only that one.
  if (blocks_ && blocks_->find(r.articleOffset, r.articleLength, readDat_) < 0) {
    report(".bdx", where + ": article at offset " + std::to_string(r.articleOffset) + ", length " +
                       std::to_string(r.articleLength) + " straddles two blocks");
    return;
  }
  const std::int64_t length = r.articleLength;
  std::int64_t nul = -1;
  std::int64_t badUtf8 = -1;
  std::string carry;  // a character cut by the end of the previous piece
  std::int64_t carryAt = 0;
  // Pieces of at most kChunkBytes, stopping at the first NUL, so an article as long as the stream
  // never sits in memory whole.
  for (std::int64_t at = 0; at < length && nul < 0;) {
    // Polls only between pieces, so a short article costs no callback.
    if (at > 0 && stop()) return;
    const auto n = static_cast<std::size_t>(std::min<std::int64_t>(length - at, kChunkBytes));
    std::string_view piece;
    if (!articleView(r, at, n, piece)) {
      report(".dat", dat_.error());
      return;
    }
    // The UTF-8 check covers only the bytes before the first NUL.
    const std::size_t found = piece.find('\0');
    if (found != std::string_view::npos) {
      nul = at + static_cast<std::int64_t>(found);
      piece = piece.substr(0, found);
    }
    if (utf8_ && badUtf8 < 0) {
      std::string text = carry;
      text.append(piece);
      const std::int64_t textAt = carry.empty() ? at : carryAt;
      carry.clear();
      std::size_t bad = findInvalidUtf8(text);
      // Up to three bytes at the end of a piece may begin a character that
      // the next piece completes.
      if (bad != std::string::npos && nul < 0 && at + static_cast<std::int64_t>(n) < length &&
          text.size() - bad < 4) {
        carry = text.substr(bad);
        carryAt = textAt + static_cast<std::int64_t>(bad);
      } else if (bad != std::string::npos) {
        // Only the first invalid position is kept; once found, UTF-8 checking stops for this
        // article.
        badUtf8 = textAt + static_cast<std::int64_t>(bad);
      }
    }
    at += static_cast<std::int64_t>(n);
  }
  // The only NUL must be the last byte of the article.
  if (nul != length - 1) {
    report(".dat", "offset " + std::to_string(r.articleOffset) + " (article of headword " +
                       std::to_string(i) + "): " +
                       (nul < 0 ? std::string("no NUL at its end")
                                : "NUL at byte " + std::to_string(nul) + " of " +
                                      std::to_string(r.articleLength)));
  } else if (badUtf8 < 0 && !carry.empty()) {
    badUtf8 = carryAt;
  }
  // The reader shows such bytes as U+FFFD: the set still works.
  if (nul == length - 1 && badUtf8 >= 0)
    warn(".dat", "offset " + std::to_string(r.articleOffset) + " (article of headword " +
                     std::to_string(i) + "): not valid UTF-8 at byte " + std::to_string(badUtf8) +
                     " (shown as U+FFFD)");
}

bool Checker::articleView(const IndexRecord& r, std::int64_t at, std::size_t n, std::string_view& piece) {
  // A plain set reads straight from ".dat" at the article's offset plus `at`.
  if (!blocks_) return dat_.view(r.articleOffset + at, n, piece);
  // Every block decompressed in checkBlocks(): this one does again.
  const std::int32_t b = blocks_->find(r.articleOffset, r.articleLength, readDat_);
  const char* raw = blocks_->decompress(b, readDat_);
  if (raw == nullptr) return false;
  // The article's place inside the decompressed block is its stream offset minus the block's, plus
  // `at`.
  piece = std::string_view(raw + (r.articleOffset - blocks_->block(b).streamOffset) + at, n);
  return true;
}

// A compressed set's ".dat": the trailer fits the file; the blocks follow one
// another in the stream and in the file, the frames end where the table
// starts; each block decompresses to its recorded size, within bounds.
void Checker::checkBlocks() {
  // blocks_ is set even when loading fails, so checkArticle and checkParts see a compressed set
  // whose table is not valid and skip their reads.
  blocks_ = std::make_unique<ArticleBlocks>();
  // Captures `this`: readDat_ reads through dat_ for as long as the Checker lives.
  readDat_ = [this](std::int64_t offset, void* into, std::int64_t n) { return dat_.readAt(offset, into, n); };
  std::string why;
  if (!blocks_->load(readDat_, dat_.size(), &why)) {
    report(".dat", "compressed articles: " + why);
    return;
  }
  // Violations before the loop, dropped ones included, so blocksValid_ can tell whether the loop
  // added any.
  const std::size_t before = result_.violations.size() + dropped_;
  // Where the next block must start in the stream and where its frame must start in the file; both
  // begin at 0.
  std::int64_t stream = 0, frame = 0;
  for (std::int32_t b = 0; b < blocks_->count(); ++b) {
    // Polls every 64 blocks, since each one is decompressed.
    if (b % 64 == 0 && stop()) return;
    const ArticleBlock& block = blocks_->block(b);
    const std::string where = "block " + std::to_string(b) + " (table offset " +
                              std::to_string(blocks_->tableOffset() + std::int64_t{ARTICLE_BLOCK_ENTRY_SIZE} * b) + ")";
    if (block.streamOffset != stream)
      report(".dat", where + ": starts at stream offset " + std::to_string(block.streamOffset) + ", not " +
                         std::to_string(stream) + " where the block before it ends");
    if (block.frameOffset != frame)
      report(".dat", where + ": frame at offset " + std::to_string(block.frameOffset) + ", not " +
                         std::to_string(frame) + " where the frame before it ends");
    // Decompressing each block checks that it yields its recorded size.
    if (!blocks_->decompress(b, readDat_, &why)) report(".dat", where + ": " + why);
    // Next expected starts; a negative length counts as 0, so one bad entry does not push the
    // expected offsets backwards.
    stream = static_cast<std::int64_t>(block.streamOffset) + std::max(block.rawLength, 0);
    frame = static_cast<std::int64_t>(block.frameOffset) + std::max(block.frameLength, 0);
  }
  // The last frame must end exactly where the dictionary, or else the block table, begins.
  if (frame != blocks_->framesEnd())
    report(".dat", "the frames end at offset " + std::to_string(frame) + ", not where the " +
                       (blocks_->dictionaryLength() > 0 ? "dictionary" : "block table") + " starts (" +
                       std::to_string(blocks_->framesEnd()) + ")");
  blocksValid_ = result_.violations.size() + dropped_ == before;
  // Taken from the table even when it failed; articles are not checked then.
  streamSize_ = blocks_->streamSize();
}

void Checker::checkRecords() {
  const std::int64_t n = header_.headwordCount;
  // May be negative when indexOffset lies past the end of the file.
  const std::int64_t tableBytes = bdx_.size() - header_.indexOffset;
  const std::int64_t expected = static_cast<std::int64_t>(INDEX_RECORD_SIZE) * n;
  // Records that fit, clamped to 0..n. Example: n = 10 with room for 5 records and 3 bytes left
  // over gives 5 present; the shortfall is reported.
  recordsPresent_ = std::max<std::int64_t>(0, std::min<std::int64_t>(n, tableBytes / INDEX_RECORD_SIZE));
  if (tableBytes < expected) {
    report(".bdx", "index table: " + std::to_string(std::max<std::int64_t>(tableBytes, 0)) +
                       " bytes, but " + std::to_string(n) + " records need " + std::to_string(expected));
  } else if (tableBytes > expected) {
    report(".bdx", "offset " + std::to_string(header_.indexOffset + expected) + ": " +
                       std::to_string(tableBytes - expected) + " bytes after the index table");
  }
  // One PageEnds per page of the records present, plus one for a short final page.
  pageEnds_.assign(static_cast<std::size_t>(recordsPresent_ / PAGE_SIZE_WORDS + 1), {});
  const std::int32_t maxWordLength = utf8_ ? UTF8_WORD_MAX_LENGTH : HEADWORD_SLOT_SIZE;
  IndexRecord previous;
  bool previousValid = false;
  std::string previousKey;
  bool previousKeyValid = false;
  // Text lengths are needed only for checking ".ref" lists.
  if (set_.present && (set_.features & FEATURE_REFERENCES))
    textLengths_.assign(static_cast<std::size_t>(recordsPresent_), 0);
  for (std::int64_t i = 0; i < recordsPresent_; ++i) {
    if (i % kPollRecords == 0 && stop()) return;
    std::string_view recordBytes;
    if (!bdx_.view(header_.indexOffset + INDEX_RECORD_SIZE * i, INDEX_RECORD_SIZE, recordBytes)) {
      report(".bdx", bdx_.error());
      return;
    }
    IndexRecord r = decodeIndexRecord(reinterpret_cast<const unsigned char*>(recordBytes.data()));
    // The current headword becomes the previous one before this record is read; wordValid_ is
    // reset so a failed read leaves no stale word marked valid.
    previousWord_.swap(word_);
    previousFolded_.swap(key_);
    previousWordValid_ = wordValid_;
    wordValid_ = false;
    const std::string where = recordWhere(i);
    bool wordOk = true;
    // The upper bound is larger for UTF-8 sets, whose stored headword holds two parts.
    if (r.wordLength < 1 || r.wordLength > maxWordLength) {
      report(".bdx", where + ": wordLength " + std::to_string(r.wordLength) + " outside 1.." +
                         std::to_string(maxWordLength));
      wordOk = false;
    } else if (r.wordLength > longestWord_) {
      longestWord_ = r.wordLength;
      longestWordRecord_ = i;
    }
    // The end of the headword is checked only when its length is in range.
    if (r.wordOffset < 0 ||
        (wordOk && static_cast<std::int64_t>(r.wordOffset) + r.wordLength >
                       wrd_.size())) {
      report(".bdx", where + ": headword at offset " + std::to_string(r.wordOffset) +
                         " runs past the end of .wrd (" + std::to_string(wrd_.size()) + " bytes)");
      wordOk = false;
    }
    // In 64 bits: a damaged record before this one may hold any offset.
    const std::int64_t previousEnd = static_cast<std::int64_t>(previous.wordOffset) + previous.wordLength;
    // Inside a page the headwords follow each other in ".wrd"; only the first of a page may start
    // anywhere.
    if (i % PAGE_SIZE_WORDS != 0 && previousValid && wordOk && r.wordOffset != previousEnd) {
      report(".bdx", where + ": wordOffset " + std::to_string(r.wordOffset) +
                         ", but the page's headwords must follow each other (expected " +
                         std::to_string(previousEnd) + ")");
    }
    std::string_view stored;
    if (wordOk && !wrd_.view(r.wordOffset, static_cast<std::size_t>(r.wordLength), stored)) {
      report(".wrd", wrd_.error());
      return;
    }
    if (wordOk && utf8_) {
      wordOk = checkUtf8Headword(i, r, stored);
      wordValid_ = wordOk;
    } else if (wordOk) {
      // A single-byte headword is one string whose only NUL is its last byte.
      std::size_t nul = stored.find('\0');
      if (nul != stored.size() - 1) {
        report(".wrd", "offset " + std::to_string(r.wordOffset) + " (headword " + std::to_string(i) +
                           "): " + (nul == std::string_view::npos
                                        ? std::string("no NUL at its end")
                                        : "NUL at byte " + std::to_string(nul) + " of " +
                                              std::to_string(r.wordLength)));
        wordOk = false;
      } else {
        word_.assign(stored.substr(0, nul));
        wordValid_ = true;
      }
    }
    // A page end is stored even when unreadable, as an empty string with its flag false, so
    // checkKeys and checkExtension skip that page.
    if (pageEnd(i)) {
      PageEnds& ends = pageEnds_[static_cast<std::size_t>(i / PAGE_SIZE_WORDS)];
      const bool first = i % PAGE_SIZE_WORDS == 0;
      (first ? ends.first : ends.last) = wordValid_ ? word_ : std::string();
      (first ? ends.firstFolded : ends.lastFolded) = wordValid_ && utf8_ ? key_ : std::string();
      (first ? ends.firstValid : ends.lastValid) = wordValid_;
      // A page of one headword: it is both ends.
      if (first && i == header_.headwordCount - 1) {
        ends.last = ends.first;
        ends.lastFolded = ends.firstFolded;
        ends.lastValid = ends.firstValid;
      }
    }
    // Every record adds one key, an empty one when its headword failed, so the keys stay aligned
    // with record numbers.
    if (suggestions_) suggestionKeys_.push_back(!wordOk ? std::string() : utf8_ ? key_ : normalised(word_));
    if (!textLengths_.empty()) {
      // The text a list may point into excludes the article's NUL; a length of 0 or less counts as
      // 0.
      textLengths_[static_cast<std::size_t>(i)] = r.articleLength > 0 ? r.articleLength - 1 : 0;  // a damaged length may be INT32_MIN
      // Every record's article is a stored text that a list of the second ".ref" layout may name.
      storedTexts_.push_back({r.articleOffset, r.articleLength});
    }
    // A headword made of parts: its text length is the joined length, and its record must point at
    // the first part.
    if (auto j = joined_.find(i); j != joined_.end()) {
      if (!textLengths_.empty()) textLengths_[static_cast<std::size_t>(i)] = static_cast<std::int32_t>(j->second.length);
      if (j->second.first.offset != r.articleOffset || j->second.first.length != r.articleLength)
        report(".bdx", where + ": article at offset " + std::to_string(r.articleOffset) + ", length " +
                           std::to_string(r.articleLength) + ", but its first part in .prt is at " +
                           std::to_string(j->second.first.offset) + ", length " +
                           std::to_string(j->second.first.length));
    }
    // Runs even when the headword failed, since the article is checked on its own.
    checkArticle(i, r);
    if (result_.interrupted) return;
    // UTF-8 sets sort by the folded parts compared as bytes.
    if (wordOk && utf8_) {
      if (i > 0 && previousWordValid_ && lessBytes(key_, previousFolded_))
        report(".bdx", where + ": headword \"" + word_ + "\" (folded \"" + key_ +
                           "\") sorts before the one before it (\"" + previousWord_ + "\")");
    } else if (wordOk && tablesValid_) {
      std::string key = normalised(word_);
      if (previousKeyValid &&
          std::lexicographical_compare(key.begin(), key.end(), previousKey.begin(), previousKey.end(),
                                       [](char x, char y) {
                                         return static_cast<unsigned char>(x) <
                                                static_cast<unsigned char>(y);
                                       })) {
        report(".bdx", where + ": headword \"" + word_ + "\" sorts before the one before it (\"" +
                           previousWord_ + "\")");
      }
      previousKey = std::move(key);
      previousKeyValid = true;
    } else {
      previousKeyValid = false;
    }
    // The previous record counts for offset continuity whenever its length and offset are in
    // range, even if its bytes were bad.
    previous = r;
    previousValid = wordOk || (r.wordLength >= 1 && r.wordLength <= maxWordLength && r.wordOffset >= 0);
  }
  if (utf8_) {
    const std::int32_t m = set_.maxWordLength;
    const std::string at = "header offset " + std::to_string(kMaxWordLengthAt) +
                           " (set record maxWordLength): " + std::to_string(m);
    // maxWordLength must be in range (0 is allowed only for a set of no headwords) and at least
    // the longest wordLength seen.
    if ((m < 2 || m > UTF8_WORD_MAX_LENGTH) && !(m == 0 && n == 0))
      report(".bdx", at + " outside 2.." + std::to_string(UTF8_WORD_MAX_LENGTH));
    else if (m < longestWord_)
      report(".bdx", at + ", but record " + std::to_string(longestWordRecord_) + " has wordLength " +
                         std::to_string(longestWord_));
  }
}

// The suggestion index must be exactly the one the headwords make: a reader
// trusts its record numbers and skips runs by its table.
void Checker::checkSuggestionIndex() {
  const std::string path = base_ + ".sug";
  struct stat st;
  // Only the file's existence decides here; whether it is read depends on the set record.
  const bool present = ::stat(path.c_str(), &st) == 0;
  if (!suggestions_) {
    if (present) warn(".sug", "the set does not announce a suggestion index: this one is never read");
    return;
  }
  std::string error;
  PagedFile sug;
  if (!sug.open(path, error)) {
    report(".sug", "announced by the set record, but: " + error);
    return;
  }
  std::string_view bytes;
  // The whole index is read in one view, up to 1 GiB, so the window grows to the file's size.
  if (sug.size() > (std::int64_t{1} << 30) || !sug.view(0, static_cast<std::size_t>(sug.size()), bytes)) {
    report(".sug", std::to_string(sug.size()) + " bytes: cannot be read whole");
    return;
  }
  // The index must match the one that the keys collected by checkRecords would make; any problem
  // makes readers ignore it.
  if (std::string problem = lexora::checkSuggestionIndex(bytes, suggestionKeys_, utf8_); !problem.empty())
    report(".sug", problem + "; the index is ignored");
}

// Opens BASE + `extension`, a file the set record announces with `feature`
// (`what` names it in messages): false when there is nothing to check — the
// record does not announce it (a file there anyway is ignored by readers: a
// warning), or it cannot be opened (a violation).
bool Checker::openFlagged(const char* extension, std::int32_t feature, const char* what, PagedFile& file) {
  struct stat st;
  // Existence is tested first, so a file there that is not announced gets a warning.
  const bool present = ::stat((base_ + extension).c_str(), &st) == 0;
  if (!set_.present || (set_.features & feature) == 0) {
    if (present) warn(extension, std::string("present, but the set record does not flag ") + what + ": ignored");
    return false;
  }
  std::string error;
  if (!file.open(base_ + extension, error)) {
    report(extension, std::string("the set record flags ") + what + ", but " + error);
    return false;
  }
  return true;
}

// ".ref" (format.h): present exactly when the set record says so, in
// either layout, every table entry inside the file, and every list valid
// for its text. Readers ignore a bad list (plain text), so each is a
// violation of the format, not a failure to read the set.
void Checker::checkReferences() {
  PagedFile ref;
  if (!openFlagged(".ref", FEATURE_REFERENCES, "references", ref)) return;
  std::string_view magic;
  // Eight bytes are enough to tell the two layouts apart by their magic.
  if (ref.size() < 8 || !ref.view(0, 8, magic)) {
    report(".ref", std::to_string(ref.size()) + " bytes, shorter than its header");
    return;
  }
  // The second layout (lists per stored text) is tried first, then the first (lists per headword).
  if (std::memcmp(magic.data(), TEXT_REFERENCE_MAGIC, sizeof TEXT_REFERENCE_MAGIC) == 0) {
    checkTextReferences(ref);
  } else if (std::memcmp(magic.data(), REFERENCE_MAGIC, sizeof REFERENCE_MAGIC) == 0) {
    checkHeadwordReferences(ref);
  } else {
    report(".ref", "offset 0: no LXREF1 or LXREF2 magic");
  }
}

// `length` bytes at `at` of ".ref", read in pieces the paged file allows.
void Checker::checkTargets(const std::vector<ArticleReference>& references, const std::string& place) {
  // Only UTF-8 sets; at most one warning per list, at the first bad target.
  if (!utf8_) return;
  for (const ArticleReference& r : references) {
    if (findInvalidUtf8(r.target) != std::string::npos) {
      warn(".ref", place + ": a target is not valid UTF-8");
      return;
    }
  }
}

bool Checker::readList(PagedFile& ref, std::int64_t at, std::int64_t length, std::string& list) {
  list.clear();
  // Appends the list piece by piece; callers have already bounded `length` by
  // REFERENCE_LIST_MAX_BYTES.
  for (const std::int64_t end = at + length; at < end;) {
    std::string_view piece;
    const auto take = static_cast<std::size_t>(std::min<std::int64_t>(end - at, kChunkBytes));
    if (!ref.view(at, take, piece)) {
      report(".ref", ref.error());
      return false;
    }
    list.append(piece);
    at += static_cast<std::int64_t>(take);
  }
  return true;
}

// The second layout: the header's figures, the group keys, the table in
// ascending text order with ascending lists, and each list valid for the
// stored text it names.
void Checker::checkTextReferences(PagedFile& ref) {
  std::string_view head;
  if (ref.size() < TEXT_REFERENCE_HEADER_SIZE || !ref.view(0, TEXT_REFERENCE_HEADER_SIZE, head)) {
    report(".ref", std::to_string(ref.size()) + " bytes, shorter than its 24-byte header");
    return;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  // Header fields after the magic: text count, group count, table offset and lists offset, each a
  // 32-bit integer.
  const std::int64_t count = decodeInt32(h + 8), groups = decodeInt32(h + 12);
  const std::int64_t tableOffset = decodeInt32(h + 16), listsOffset = decodeInt32(h + 20);
  if (count < 0) {
    report(".ref", "offset 8 (textCount): negative (" + std::to_string(count) + ")");
    return;
  }
  // One group key per TEXT_REFERENCE_GROUP entries, rounded up: 0 texts give 0 groups, and GROUP +
  // 1 texts give 2.
  const std::int64_t expectedGroups = (count + TEXT_REFERENCE_GROUP - 1) / TEXT_REFERENCE_GROUP;
  if (groups != expectedGroups) {
    report(".ref", "offset 12 (groupCount): " + std::to_string(groups) + ", not " + std::to_string(expectedGroups) +
                       " for " + std::to_string(count) + " texts");
    return;
  }
  // The layout is header, then the group keys (4 bytes each), then the table, then the lists,
  // which run to the end of the file.
  if (tableOffset != TEXT_REFERENCE_HEADER_SIZE + 4 * groups ||
      listsOffset != tableOffset + TEXT_REFERENCE_ENTRY_SIZE * count || listsOffset > ref.size()) {
    report(".ref", "offsets 16 and 20 (tableOffset " + std::to_string(tableOffset) + ", listsOffset " +
                       std::to_string(listsOffset) + "): not where " + std::to_string(count) +
                       " texts put them inside the file's " + std::to_string(ref.size()) + " bytes");
    return;
  }
  // The texts a list may belong to, by offset; where several records point
  // at one offset with different lengths, the shortest bounds the list.
  std::sort(storedTexts_.begin(), storedTexts_.end(), [](const StreamText& a, const StreamText& b) {
    return a.offset != b.offset ? a.offset < b.offset : a.length < b.length;
  });
  const std::int64_t listBytes = ref.size() - listsOffset;
  // previousText starts at −1 so that a text at offset 0 is accepted; lists start at 0.
  std::int64_t previousText = -1, previousList = 0;
  std::vector<ArticleReference> references;
  std::string list;
  for (std::int64_t k = 0; k < count; ++k) {
    if (k % kPollRecords == 0 && stop()) return;
    const std::int64_t entryAt = tableOffset + TEXT_REFERENCE_ENTRY_SIZE * k;
    std::string_view entry, next;
    if (!ref.view(entryAt, TEXT_REFERENCE_ENTRY_SIZE, entry)) {
      report(".ref", ref.error());
      return;
    }
    const auto* e = reinterpret_cast<const unsigned char*>(entry.data());
    const std::int64_t text = decodeInt32(e), from = decodeInt32(e + 4);
    // A list ends where the next entry's list starts; the last one ends with the file.
    std::int64_t to = listBytes;
    if (k + 1 < count) {
      if (!ref.view(entryAt + TEXT_REFERENCE_ENTRY_SIZE, TEXT_REFERENCE_ENTRY_SIZE, next)) {
        report(".ref", ref.error());
        return;
      }
      to = decodeInt32(reinterpret_cast<const unsigned char*>(next.data()) + 4);
    }
    const std::string where = "offset " + std::to_string(entryAt) + " (table entry " + std::to_string(k) + "): ";
    // Each group's key must equal the text offset of the group's first entry.
    if (k % TEXT_REFERENCE_GROUP == 0) {
      std::string_view key;
      const std::int64_t keyAt = TEXT_REFERENCE_HEADER_SIZE + 4 * (k / TEXT_REFERENCE_GROUP);
      if (!ref.view(keyAt, 4, key)) {
        report(".ref", ref.error());
        return;
      }
      if (decodeInt32(reinterpret_cast<const unsigned char*>(key.data())) != text)
        report(".ref", "offset " + std::to_string(keyAt) + " (group key " + std::to_string(k / TEXT_REFERENCE_GROUP) +
                           "): not the text offset of table entry " + std::to_string(k));
    }
    // Text offsets must rise strictly; an entry out of order is not checked further.
    if (text <= previousText) {
      report(".ref", where + "text at " + std::to_string(text) + ", not after the entry before (" +
                         std::to_string(previousText) + ")");
      continue;
    }
    previousText = text;
    // Lists must be contiguous, non-empty and inside the lists area.
    if (from != previousList || to <= from || to > listBytes) {
      report(".ref", where + "list from " + std::to_string(from) + " to " + std::to_string(to) +
                         ": not a list of at least one byte after the one before, inside the " +
                         std::to_string(listBytes) + " bytes of lists");
      // After a bad list, continuity is picked up again from its end when that end is plausible,
      // so a single bad entry is reported once.
      if (to > from && to <= listBytes) previousList = to;
      continue;
    }
    previousList = to;
    if (to - from > REFERENCE_LIST_MAX_BYTES) {
      report(".ref", where + "a list of " + std::to_string(to - from) + " bytes, past the readers' limit");
      continue;
    }
    // Finds the first stored text at `text`, which is the shortest there after the sort.
    const auto stored = std::lower_bound(storedTexts_.begin(), storedTexts_.end(), text,
                                         [](const StreamText& t, std::int64_t offset) { return t.offset < offset; });
    if (stored == storedTexts_.end() || stored->offset != text) {
      report(".ref", where + "references of a text at " + std::to_string(text) +
                         ", where no article or part begins");
      continue;
    }
    if (!readList(ref, listsOffset + from, to - from, list)) return;
    // As for a record: the text excludes its NUL.
    const std::int64_t textLength = stored->length > 0 ? stored->length - 1 : 0;  // as for a record (checkRecords)
    const std::string place =
        "offset " + std::to_string(listsOffset + from) + " (references of the text at " + std::to_string(text) + ")";
    if (!decodeTextReferences(list, textLength, references)) {
      report(".ref", place + ": not a valid list for its " + std::to_string(textLength) +
                         "-byte text (its articles show as plain text)");
    } else {
      checkTargets(references, place);
    }
  }
}

// The first layout (sets made before): one list a headword.
void Checker::checkHeadwordReferences(PagedFile& ref) {
  const std::int64_t n = header_.headwordCount;
  // The first layout puts one table entry per headword after the header, and the lists directly
  // after the table.
  const std::int64_t listsOffset = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * n;
  std::string_view head;
  if (ref.size() < REFERENCE_HEADER_SIZE || !ref.view(0, REFERENCE_HEADER_SIZE, head)) {
    report(".ref", std::to_string(ref.size()) + " bytes, shorter than its 16-byte header");
    return;
  }
  const auto* h = reinterpret_cast<const unsigned char*>(head.data());
  if (decodeInt32(h + 8) != n) {
    report(".ref", "offset 8 (headwordCount): " + std::to_string(decodeInt32(h + 8)) +
                       ", but the index has " + std::to_string(n));
    return;
  }
  if (decodeInt32(h + 12) != listsOffset || listsOffset > ref.size()) {
    report(".ref", "offset 12 (listsOffset): " + std::to_string(decodeInt32(h + 12)) + ", not " +
                       std::to_string(listsOffset) + " inside the file's " +
                       std::to_string(ref.size()) + " bytes");
    return;
  }
  const std::int64_t listBytes = ref.size() - listsOffset;
  std::vector<ArticleReference> references;
  for (std::int64_t i = 0; i < n; ++i) {
    if (i % kPollRecords == 0 && stop()) return;
    std::string_view entry;
    const std::int64_t entryAt = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * i;
    if (!ref.view(entryAt, REFERENCE_TABLE_ENTRY_SIZE, entry)) {
      report(".ref", ref.error());
      return;
    }
    const auto* e = reinterpret_cast<const unsigned char*>(entry.data());
    const std::int64_t from = decodeInt32(e), length = decodeInt32(e + 4);
    // A length of 0 means the headword has no list.
    if (length == 0) continue;
    const std::string where = "offset " + std::to_string(entryAt) + " (list table entry " + std::to_string(i) + "): ";
    // The sum is in 64 bits, from 32-bit fields, so it cannot wrap.
    if (from < 0 || length < 0 || from + length > listBytes) {
      report(".ref", where + "list at " + std::to_string(from) + ", length " + std::to_string(length) +
                         ", outside the " + std::to_string(listBytes) + " bytes of lists");
      continue;
    }
    if (length > REFERENCE_LIST_MAX_BYTES) {
      report(".ref", where + "a list of " + std::to_string(length) + " bytes, past the readers' limit");
      continue;
    }
    std::string list;
    if (!readList(ref, listsOffset + from, length, list)) return;
    // Headwords past the records present have no known text, so their lists are checked against a
    // length of 0.
    const std::int64_t textLength =
        i < static_cast<std::int64_t>(textLengths_.size()) ? textLengths_[static_cast<std::size_t>(i)] : 0;
    const std::string place =
        "offset " + std::to_string(listsOffset + from) + " (references of headword " + std::to_string(i) + ")";
    if (!decodeReferenceList(list, textLength, references)) {
      report(".ref", place + ": not a valid list for its " + std::to_string(textLength) +
                         "-byte article (shown as plain text)");
    } else {
      checkTargets(references, place);
    }
  }
}

// ".prt" (format.h, "Article parts"): the header and the entries as the
// reader takes them, every entry's parts inside the part table, and each
// part a stored text of its own (inside the stream, one block, ending with
// its only NUL), checked once however many articles hold it.
void Checker::checkParts() {
  PagedFile prt;
  if (!openFlagged(".prt", FEATURE_ARTICLE_PARTS, "article parts", prt)) return;
  std::string error;
  // Captures prt by reference; used only while checkParts runs.
  const ArticleParts::ReadAt read = [&prt](std::int64_t offset, void* into, std::int64_t n) {
    return prt.readAt(offset, into, n);
  };
  ArticleParts parts;
  if (!parts.load(read, prt.size(), header_.headwordCount, &error)) {
    report(".prt", error + " (every article reads as unreadable)");
    return;
  }
  // Comes after load(), so a broken ".prt" is still reported in a set whose block table failed.
  if (blocks_ && !blocksValid_) return;  // the block table was reported
  // Part offsets already checked; a part shared by several headwords is checked once.
  std::unordered_set<std::int32_t> checked;  // offsets of the parts checked
  std::vector<StreamText> texts;
  for (std::size_t e = 0; e < parts.entries().size(); ++e) {
    if (e % kPollRecords == 0 && stop()) return;
    const ArticleParts::Entry& entry = parts.entries()[e];
    const std::string where = "entry " + std::to_string(e) + " (headword " + std::to_string(entry.index) + "): ";
    if (!parts.partsOf(e, read, texts, &error)) {
      report(".prt", where + error);
      continue;
    }
    std::int64_t length = 0;
    for (const StreamText& t : texts) {
      // The joined length counts each part without its NUL. Example: parts of lengths 5 and 7 join
      // to 4 + 6 = 10.
      length += t.length - 1;
      if (!checked.insert(t.offset).second) continue;
      // With references, each part is a stored text that a list of the second layout may name.
      if (set_.features & FEATURE_REFERENCES) storedTexts_.push_back(t);
      IndexRecord r;
      r.articleOffset = t.offset;
      r.articleLength = t.length;
      // Checked like an article; messages name the headword that holds the part.
      checkArticle(entry.index, r);
    }
    // What checkRecords compares the headword's record with, and the text length its list is
    // checked against.
    joined_[entry.index] = Joined{texts.front(), length};
  }
}

CheckResult Checker::run() {
  std::string error;
  bool readable = true;
  // All three files are opened, so every missing one is reported before giving up.
  for (auto [ext, file] : {std::pair{".bdx", &bdx_}, std::pair{".wrd", &wrd_}, std::pair{".dat", &dat_}}) {
    if (!file->open(base_ + ext, error)) {
      // Pushed as it stands, without the base prefix that report() adds.
      result_.violations.push_back(error);
      readable = false;
    }
  }
  // The escape table is optional, but one that is there must be a file.
  struct stat st;
  // A ".chr" that exists but is not a regular file: opening it gives the message to report.
  if (::stat((base_ + ".chr").c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
    InputFile chr;
    if (!chr.open(base_ + ".chr", error)) result_.violations.push_back(error);
  }
  if (!readable) return result_;
  if (bdx_.size() < HEADER_SIZE) {
    report(".bdx", std::to_string(bdx_.size()) + " bytes, shorter than its 1224-byte header");
    return result_;
  }
  std::string_view headerBytes;
  if (!bdx_.view(0, HEADER_SIZE, headerBytes)) {
    report(".bdx", bdx_.error());
    return result_;
  }
  unsigned char bytes[HEADER_SIZE];
  // The header is copied out of the window, since later views may reread it.
  std::memcpy(bytes, headerBytes.data(), HEADER_SIZE);
  header_ = decodeHeader(bytes);
  result_.headwords = header_.headwordCount;
  checkHeader();
  checkSetRecord();
  // Plain sets address ".dat" itself; checkBlocks replaces this for a compressed set.
  streamSize_ = dat_.size();
  if (set_.present && (set_.features & FEATURE_COMPRESSED_ARTICLES) != 0) checkBlocks();
  if (result_.interrupted) return result_;
  // Without a headword count or an index position, none of the later passes can place anything.
  if (header_.headwordCount < 0 || header_.indexOffset <= HEADER_SIZE) return result_;
  suggestions_ = set_.present && (set_.features & FEATURE_SUGGESTION_INDEX) != 0;
  // Parts go before records: checkRecords reads joined_, and storedTexts_ gets the parts' texts.
  checkParts();
  if (result_.interrupted) return result_;
  // Records go before keys, suggestions and references, which read what checkRecords stored.
  checkRecords();
  if (!result_.interrupted) checkKeys();
  if (!result_.interrupted) checkSuggestionIndex();
  if (!result_.interrupted) checkReferences();
  // Adds the counts past kKeptViolations as one closing line each.
  if (dropped_)
    result_.violations.push_back("... and " + std::to_string(dropped_) + " more violations");
  if (droppedWarnings_)
    result_.warnings.push_back("... and " + std::to_string(droppedWarnings_) + " more warnings");
  return result_;
}

}  // namespace

// Runs one check of the set at basePath (without extension); the callback may cut it short, which
// the result marks as interrupted.
CheckResult checkFileSet(const std::string& basePath, const std::function<bool()>& interrupted) {
  return Checker(basePath, interrupted).run();
}

// Prints up to `limit` warnings, then either a "valid" summary (returning 0) or up to `limit`
// violations and a "not valid" summary (returning 1); the exit status follows result.valid().
int printCheck(const CheckResult& result, const std::string& basePath, std::ostream& out,
               std::size_t limit) {
  std::size_t shownWarnings = std::min(limit, result.warnings.size());
  for (std::size_t i = 0; i < shownWarnings; ++i) out << "warning: " << result.warnings[i] << "\n";
  // The count left out of the printed list, counted from what the result holds.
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
  // As for warnings: what is past `limit` is summed up in one line.
  if (shown < result.violations.size())
    out << "... and " << result.violations.size() - shown << " more\n";
  out << basePath << ": not valid (" << result.violations.size() << " violations)\n";
  return 1;
}

}  // namespace lexora::mkdict
