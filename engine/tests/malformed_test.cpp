// Malformed and truncated file sets: refused or read safely, never read or
// written outside a buffer (the sanitizer build watches every case).
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// Byte offsets of the index header fields these tests patch: the headword count, the key block
// start, the index records' start, then a 200-byte alphabet, a 256-byte mapFrom and a mapTo, each
// meant to hold a NUL.
constexpr int kCount = 0, kKeyBlock = 4, kIndex = 8, kAlphabet = 12, kMapFrom = 212, kMapTo = 468;

// Three headwords fit on one page, so every header and record check is met on the first page.
std::vector<FileSetEntry> threeWords() { return {{"apple", "a fruit"}, {"bee", "an insect"}, {"cat", "a pet"}}; }

// Gives where the index records begin; the key block ends there, so its length is this value minus
// the key block start.
int indexOffsetOf(const std::string& bdx) {
  return decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + kIndex);
}

TEST(Malformed, BadIndexFilesAreRefused) {
  // Each spoil edits the freshly written index bytes in place, damaging one field or string while
  // the rest stays valid.
  struct Case {
    const char* name;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"shorter than the header", [](std::string& b) { b.resize(1000); }},
      {"alphabet without NUL", [](std::string& b) { b.replace(kAlphabet, 200, 200, 'a'); }},
      {"mapFrom without NUL", [](std::string& b) { b.replace(kMapFrom, 256, 256, 'A'); }},
      {"mapTo without NUL", [](std::string& b) { b.replace(kMapTo, 256, 256, 'a'); }},
      {"mapTo longer than mapFrom", [](std::string& b) { b[kMapFrom + 5] = '\0'; }},
      {"key block of length zero", [](std::string& b) { test::patchInt32(b, kIndex, 1224); }},
      {"key block of negative length",
       [](std::string& b) { test::patchInt32(b, kKeyBlock, indexOffsetOf(b) + 10); }},
      {"key block larger than the file",
       [](std::string& b) { test::patchInt32(b, kIndex, static_cast<int>(b.size()) + 100); }},
      {"index offset below the header", [](std::string& b) { test::patchInt32(b, kIndex, 1000); }},
      {"negative headword count", [](std::string& b) { test::patchInt32(b, kCount, -1); }},
      {"too few keys for the count", [](std::string& b) { test::patchInt32(b, kCount, 300); }},
      {"huge count", [](std::string& b) { test::patchInt32(b, kCount, 2000000000); }},
      {"last key not terminated", [](std::string& b) { b[indexOffsetOf(b) - 1] = 'x'; }},
      {"key without separator", [](std::string& b) { b.replace(b.find(" -- "), 4, " xx "); }},
      {"first headword of length 0", [](std::string& b) { test::patchInt32(b, indexOffsetOf(b) + 4, 0); }},
      {"first headword of length 31", [](std::string& b) { test::patchInt32(b, indexOffsetOf(b) + 4, 31); }},
      {"negative headword offset", [](std::string& b) { test::patchInt32(b, indexOffsetOf(b), -5); }},
      {"headwords beyond the file", [](std::string& b) { test::patchInt32(b, indexOffsetOf(b), 1 << 30); }},
  };
  // Each case writes a new set, so no damage carries over into the next case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeSet(dir, "d", threeWords());
    std::string bdx = test::readFile(dir.path("d.bdx"));
    c.spoil(bdx);
    test::writeFile(dir.path("d.bdx"), bdx);
    Dictionary d("d", dir.prefix().c_str());
    EXPECT_EQ(d.status(), 2);
  }
}

// Damage in one record's article fields passes construction and shows only when that article is
// read: the article before still reads, the damaged one reads empty and status turns 2.
TEST(Malformed, BadRecordsMetLaterGiveEmptyTextAndStatusTwo) {
  struct Case {
    const char* name;
    int recordField;  // byte within record 1 (bee)
    int value;
  } cases[] = {
      {"article beyond the file", 12, 1000},
      {"article of length 0", 12, 0},
      {"negative article offset", 8, -1},
      {"article offset past the end", 8, 1 << 30},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeSet(dir, "d", threeWords());
    std::string bdx = test::readFile(dir.path("d.bdx"));
    // Record 1 starts one INDEX_RECORD_SIZE past the index offset; fields 8 and 12 are its article
    // offset and length, as the case names show.
    test::patchInt32(bdx, indexOffsetOf(bdx) + INDEX_RECORD_SIZE + c.recordField, c.value);
    test::writeFile(dir.path("d.bdx"), bdx);
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_STREQ(d.article(0), "a fruit");
    EXPECT_STREQ(d.article(1), "");
    EXPECT_EQ(d.status(), 2);
  }
}

// Record 305 sits on page 1 (300 a page); a headword length of 40 passes the constructor's page 0
// check but is refused when page 1 is loaded.
TEST(Malformed, BadHeadwordLengthOnALaterPageLeavesThePage) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(310), test::numberedOptions());
  std::string bdx = test::readFile(dir.path("d.bdx"));
  const int record305 = indexOffsetOf(bdx) + 305 * INDEX_RECORD_SIZE;
  test::patchInt32(bdx, record305 + 4, 40);
  test::writeFile(dir.path("d.bdx"), bdx);

  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  d.takePage();
  d.loadPage(300);
  EXPECT_EQ(d.status(), 2);
  HeadwordPage& page = d.takePage();
  // Loading stopped at record 305: slots 0 to 4 already hold page 1's words, slot 5 onward still
  // page 0's, and the count stays 300.
  EXPECT_EQ(page.count, 300);                // not updated
  EXPECT_STREQ(page.slots[4], "w00304");     // read before the bad record
  EXPECT_STREQ(page.slots[5], "w00005");     // still page 0's
  EXPECT_STREQ(d.wordAt(305), "");
  EXPECT_STREQ(d.wordAt(306), "w00306");
}

// The 29 'k' headword is stored as 30 bytes with its NUL; overwriting that NUL leaves 30 'k'
// bytes, and the reader must stop at the record's length instead of running into "zz".
TEST(Malformed, HeadwordWithoutItsNulStaysInsideItsSlot) {
  TempDir dir;
  std::string word(29, 'k');
  test::writeSet(dir, "d", {{word, "x"}, {"zz", "y"}});
  std::string wrd = test::readFile(dir.path("d.wrd"));
  wrd[29] = 'k';  // the stored NUL of the 30-byte headword is gone
  test::writeFile(dir.path("d.wrd"), wrd);
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(std::string(d.takePage().slots[0]), std::string(30, 'k'));
  EXPECT_EQ(std::string(d.wordAt(0)), std::string(30, 'k'));
  d.lookup("kkk");
  EXPECT_EQ(std::string(d.selectedHeadword().get()), std::string(30, 'k'));
}

// Cutting each file of a valid set at every length: construction never
// crashes; it is refused exactly when a region it needs is cut, and reads
// after it give what is still there.
class CutFile : public ::testing::Test {
 protected:
  // 320 headwords give a full page 0 and a short page 1; the bytes of all three files are kept so
  // each test can cut one and compare.
  void SetUp() override {
    test::writeSet(dir_, "d", test::numberedEntries(320), test::numberedOptions());
    for (const char* ext : {".bdx", ".wrd", ".dat"}) original_[ext] = test::readFile(dir_.path(std::string("d") + ext));
  }
  void cut(const std::string& ext, std::size_t length) {
    test::writeFile(dir_.path("d" + ext), original_[ext].substr(0, length));
  }
  void restore(const std::string& ext) { test::writeFile(dir_.path("d" + ext), original_[ext]); }
  TempDir dir_;
  std::map<std::string, std::string> original_;
};

// Every prefix of the index, including the empty file, is refused; the lookup and reads after
// refusal must return without touching memory outside the loaded data.
TEST_F(CutFile, IndexAtEveryLength) {
  const std::string& bdx = original_[".bdx"];
  const int indexOffset = indexOffsetOf(bdx);
  for (std::size_t length = 0; length < bdx.size(); ++length) {
    cut(".bdx", length);
    Dictionary d("d", dir_.prefix().c_str());
    // An index cut anywhere, even between records, is refused: its pages
    // would answer from records that are not there.
    ASSERT_EQ(d.status(), 2) << length;
    d.lookup("w00310");
    d.article(d.selection());
    d.wordAt(319);
  }
  (void)indexOffset;
}

TEST_F(CutFile, IndexCutAtTheEndOfPageZeroAnswersNothing) {
  // Cut right after page 0's records, a lookup beyond it would have found
  // page 1 empty and answered with page 0's first headword.
  const std::string& bdx = original_[".bdx"];
  // The cut falls exactly after the 300 records of page 0, so the header still claims 320
  // headwords while page 1's records are gone.
  cut(".bdx", static_cast<std::size_t>(indexOffsetOf(bdx)) + 300 * INDEX_RECORD_SIZE);
  Dictionary d("d", dir_.prefix().c_str());
  EXPECT_EQ(d.status(), 2);
}

// One stray byte after the records is enough for refusal: the index must end exactly where its
// records end.
TEST_F(CutFile, IndexWithBytesAfterItsRecordsIsRefused) {
  std::string bdx = original_[".bdx"] + "x";
  test::writeFile(dir_.path("d.bdx"), bdx);
  Dictionary d("d", dir_.prefix().c_str());
  EXPECT_EQ(d.status(), 2);
}

TEST_F(CutFile, HeadwordsAtEveryLength) {
  // 300 headwords of 6 letters plus a NUL are 2100 bytes; page 0 must be whole at construction,
  // while a cut past it only empties later words.
  const std::size_t firstPageBytes = 300 * 7;  // "w00000" and its NUL, 300 times
  for (std::size_t length = 0; length < original_[".wrd"].size(); ++length) {
    cut(".wrd", length);
    Dictionary d("d", dir_.prefix().c_str());
    ASSERT_EQ(d.status(), length < firstPageBytes ? 2 : 0) << length;
    d.lookup("w00315");
    d.wordAt(319);
  }
}

TEST_F(CutFile, ArticlesAtEveryLength) {
  // Lengths go in steps of 7 to keep the run short; "article 0" with its NUL is 10 bytes, so the
  // first article reads whole from length 10 and empty below, while construction never depends on
  // the article file.
  for (std::size_t length = 0; length < original_[".dat"].size(); length += 7) {
    cut(".dat", length);
    Dictionary d("d", dir_.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    std::string first = d.article(0);
    EXPECT_EQ(first, length >= 10 ? "article 0" : "") << length;
    d.article(299);
  }
}

// 700 headwords span three pages; after all files are emptied under the open dictionary, reads
// give empty strings and status 2, and the page never claims more than 300 words.
TEST(Malformed, FilesChangedWhileOpen) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(700), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  // Truncate all three files under the open dictionary.
  for (const char* ext : {".bdx", ".wrd", ".dat"}) test::writeFile(dir.path(std::string("d") + ext), "");
  EXPECT_STREQ(d.article(5), "");
  EXPECT_EQ(d.status(), 2);
  d.lookup("w00650");
  EXPECT_STREQ(d.wordAt(10), "");
  EXPECT_LE(d.takePage().count, 300);
}

}  // namespace
}  // namespace lexora
