// Opening a file set, pages, articles, headwords, escape tables and the
// character operations of Dictionary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// Copies the first count lines of the escape table into strings, so a whole table compares with
// EXPECT_EQ and prints on failure.
std::vector<std::string> escapeLines(const Dictionary& d) {
  std::vector<std::string> out;
  for (int i = 0; i < d.escapeTable().count; ++i) out.emplace_back(d.escapeTable().lines[i]);
  return out;
}

// The cases give one page key for every 300 headwords plus one, so an exact multiple ends in an
// empty page: 900 headwords give 4 keys, and the page starting at 900 holds nothing. 0 headwords
// still give 1 key and an empty first page.
TEST(DictionaryOpen, PageCountsFollowTheHeadwordCount) {
  struct Case {
    int headwords;
    int keys;
    int page0;
    int lastPageCount;
  } cases[] = {{0, 1, 0, 0}, {1, 1, 1, 1}, {299, 1, 299, 299}, {300, 2, 300, 0}, {301, 2, 300, 1}, {900, 4, 300, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.headwords);
    TempDir dir;
    test::writeSet(dir, "d", test::numberedEntries(c.headwords), test::numberedOptions());
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_EQ(d.pageKeys().count, c.keys);
    // Opening loads page 0, so the changed flag is already set before anything is asked.
    EXPECT_EQ(d.pageChanged(), 1);
    EXPECT_EQ(d.takePage().count, c.page0);
    // (keys - 1) * 300 is the first headword of the last key. For 301 headwords that is 300, which
    // leaves 1 word; for 300 it is 300 itself, which leaves 0.
    d.loadPage((c.keys - 1) * 300);
    EXPECT_EQ(d.takePage().count, c.lastPageCount);
    EXPECT_EQ(d.status(), 0);
  }
}

// A key joins the first and the last headword of its page with " -- ". A one-word page, like the
// 301st here, names that word twice.
TEST(DictionaryOpen, KeysNameFirstAndLastHeadwordOfEachPage) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(301), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_STREQ(d.pageKeys().keys[0], "w00000 -- w00299");
  EXPECT_STREQ(d.pageKeys().keys[1], "w00300 -- w00300");
  EXPECT_EQ(d.selection(), 0);
  EXPECT_EQ(d.pageNumber(), 0);
}

// Each of the three files is required: with any one removed, or with a directory that does not
// exist, the status is 1.
TEST(DictionaryOpen, MissingFilesGiveStatusOne) {
  for (const char* missing : {".bdx", ".wrd", ".dat"}) {
    SCOPED_TRACE(missing);
    TempDir dir;
    test::writeSet(dir, "d", test::numberedEntries(5), test::numberedOptions());
    std::remove(dir.path(std::string("d") + missing).c_str());
    Dictionary d("d", dir.prefix().c_str());
    EXPECT_EQ(d.status(), 1);
  }
  Dictionary nowhere("none", "/nonexistent/");
  EXPECT_EQ(nowhere.status(), 1);
}

TEST(DictionaryOpen, BasePathIsDirectoryFollowedDirectlyByName) {
  TempDir dir;
  test::writeSet(dir, "sub-d", test::numberedEntries(3), test::numberedOptions());
  // The directory prefix carries its own separator; none is added.
  Dictionary d("d", (dir.prefix() + "sub-").c_str());
  EXPECT_EQ(d.status(), 0);
  // A 300-character name is expected to be refused with status 1, not opened.
  std::string tooLong(300, 'x');
  Dictionary refused(tooLong.c_str(), dir.prefix().c_str());
  EXPECT_EQ(refused.status(), 1);
}

TEST(DictionaryPages, LoadPageBoundaries) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(450), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  // Taking the opening page clears the changed flag, so the checks below see only what each
  // loadPage sets.
  d.takePage();

  d.loadPage(450);  // first == headwordCount: an empty page
  EXPECT_EQ(d.pageChanged(), 1);
  EXPECT_EQ(d.takePage().count, 0);

  // A first index past headwordCount is ignored: the page, the flag and the status all stay as
  // they were.
  d.loadPage(451);  // beyond: nothing happens
  EXPECT_EQ(d.pageChanged(), 0);
  EXPECT_EQ(d.status(), 0);

  d.loadPage(0);
  // Only the first count slots are overwritten, so slots 150..299 still hold what the load from 0
  // put there.
  d.loadPage(300);  // a short page of 150: the slots after it keep page 0's words
  HeadwordPage& page = d.takePage();
  EXPECT_EQ(page.count, 150);
  EXPECT_STREQ(page.slots[0], "w00300");
  EXPECT_STREQ(page.slots[149], "w00449");
  EXPECT_STREQ(page.slots[150], "w00150");
  EXPECT_STREQ(page.slots[299], "w00299");
  EXPECT_EQ(d.pageChanged(), 0);
  // takePage hands out the same page object each time, and a reference taken earlier sees later
  // loads.
  EXPECT_EQ(&d.takePage(), &page);

  d.loadPage(7);  // a page may start anywhere
  EXPECT_STREQ(d.takePage().slots[0], "w00007");
}

// 650 lies on page 650 / 300 = 2 at selection 650 - 600 = 50. showPage then zeroes the selection
// whether or not its load happens, and it never moves pageNumber.
TEST(DictionaryPages, ShowPageResetsSelectionButNotPageNumber) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(700), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  d.lookup("w00650");
  EXPECT_EQ(d.pageNumber(), 2);
  EXPECT_EQ(d.selection(), 50);
  d.showPage(300);
  EXPECT_EQ(d.selection(), 0);
  EXPECT_EQ(d.pageNumber(), 2);
  d.select(20);
  d.showPage(9999);  // refused load, selection 0 all the same
  EXPECT_EQ(d.selection(), 0);
}

// select ignores indexes outside 0..count-1. With 10 words, 10 and -1 both leave the selection at
// 9.
TEST(DictionaryPages, SelectStaysInsideThePage) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(10), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  d.select(9);
  EXPECT_EQ(d.selection(), 9);
  d.select(10);
  d.select(-1);
  EXPECT_EQ(d.selection(), 9);
  EXPECT_STREQ(d.selectedHeadword().get(), "w00009");
}

// The indexes of article and wordAt follow the sorted page order: apple, bee, then the q word, not
// the order the entries were written in.
TEST(DictionaryArticles, ArticleAndWordAt) {
  TempDir dir;
  std::string longWord(29, 'q');
  test::writeSet(dir, "d",
                 {{"apple", "a fruit"}, {longWord, "twenty-nine letters"}, {"bee", "an insect\nthat stings"}});
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_STREQ(d.takePage().slots[1], "bee");
  EXPECT_STREQ(d.takePage().slots[2], longWord.c_str());  // read whole
  EXPECT_STREQ(d.article(1), "an insect\nthat stings");
  EXPECT_STREQ(d.article(2), "twenty-nine letters");
  EXPECT_STREQ(d.wordAt(2), longWord.c_str());
  EXPECT_STREQ(d.wordAt(0), "apple");

  // Out of range: the empty text, and the previous article is kept.
  const char* previous = d.article(0);
  EXPECT_STREQ(d.article(3), "");
  EXPECT_STREQ(d.article(-1), "");
  EXPECT_STREQ(previous, "a fruit");
  EXPECT_STREQ(d.wordAt(-1), "");
  EXPECT_EQ(d.status(), 0);

  // wordAt(headwordCount) passes the range test and then fails to read.
  EXPECT_STREQ(d.wordAt(3), "");
  EXPECT_EQ(d.status(), 2);
}

// Articles share one buffer, kept between them and made again when one
// outgrows it or after one of over a megabyte: each reads whole, ended where
// it ends (one without its stored NUL too), whatever came before, plain and
// compressed.
TEST(DictionaryArticles, LongAndShortArticlesInTurn) {
  // huge is 3 << 20 = 3,145,728 bytes, over the megabyte after which the buffer is made again.
  // longer, at 5000 bytes, outgrows the buffer a short article leaves.
  const std::string huge(3 << 20, 'h'), longer(5000, 'l');
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    TempDir dir;
    FileSetOptions options = test::utf8Options();
    options.compressArticles = compress;
    test::writeSet(dir, "d", {{"a", "short"}, {"b", longer}, {"c", huge}, {"d", "x"}}, options);
    std::string shortText = "short";
    if (!compress) {
      // Its stored NUL made a letter: the guard NUL ends it, not what a
      // longer article left in the buffer.
      std::string dat = test::readFile(dir.path("d.dat"));
      // The plain .dat holds "short" followed by its NUL. Overwriting that NUL with 'S' leaves the
      // article with no terminator of its own.
      const std::size_t at = dat.find(std::string("short") + '\0');
      ASSERT_NE(at, std::string::npos);
      dat[at + 5] = 'S';
      test::writeFile(dir.path("d.dat"), dat);
      shortText = "shortS";
    }
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    // The order reads short after long, huge twice in a row and huge after short, so any leftover
    // from an earlier read would show in a later result.
    for (int index : {0, 1, 0, 2, 3, 1, 2, 2, 0}) {
      const std::string expected = index == 0 ? shortText : index == 1 ? longer : index == 2 ? huge : "x";
      EXPECT_EQ(std::string(d.article(index)), expected) << index;
    }
    EXPECT_EQ(d.status(), 0);
  }
}

TEST(DictionaryArticles, StoredNulEndsTheArticle) {
  TempDir dir;
  test::writeSet(dir, "d", {{"one", "first part-second part"}});
  std::string dat = test::readFile(dir.path("d.dat"));
  // "first part" is 10 characters and is expected back whole, so byte 10 is the '-' after it. A
  // NUL there ends the article early.
  dat[10] = '\0';
  test::writeFile(dir.path("d.dat"), dat);
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_STREQ(d.article(0), "first part");
}

// ---------------------------------------------------------------------------
// Escape table file

TEST(EscapeFile, ReadsOneEntryPerLine) {
  // Lines are cut at 255 characters: 254 stay one entry, 255 leave an empty entry after them, and
  // 300 split into 255 + 45. A trailing CR is dropped, and an empty line stays as an empty entry.
  struct Case {
    const char* name;
    std::string content;
    std::vector<std::string> entries;
  } cases[] = {
      {"final line feed", "Xa\nYab\n", {"Xa", "Yab"}},
      {"no final line feed", "Xa\nYab", {"Xa", "Yab"}},
      {"carriage returns", "Xa\r\nYab\r\n", {"Xa", "Yab"}},
      {"one character", "Z\n", {"Z"}},
      {"empty line", "Xa\n\nYb\n", {"Xa", "", "Yb"}},
      {"empty file", "", {}},
      {"254 characters", std::string(254, 'k') + "\n", {std::string(254, 'k')}},
      {"255 characters", std::string(255, 'k') + "\n", {std::string(255, 'k'), ""}},
      {"300 characters", std::string(300, 'k') + "\n", {std::string(255, 'k'), std::string(45, 'k')}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    test::writeSet(dir, "d", test::numberedEntries(2), test::numberedOptions());
    // The .chr is written after the set, so it replaces any the writer made.
    test::writeFile(dir.path("d.chr"), c.content);
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_EQ(escapeLines(d), c.entries);
  }
}

TEST(EscapeFile, MissingFileGivesEmptyTable) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(2), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_EQ(d.status(), 0);
  EXPECT_EQ(d.escapeTable().count, 0);
}

TEST(EscapeFile, WriteReplacesTableAndReadsBackTheSame) {
  TempDir dir;
  test::writeSet(dir, "d", {{"ab", "x"}});
  test::writeFile(dir.path("d.chr"), "Qq\n");
  Dictionary d("d", dir.prefix().c_str());
  d.setEscapeChar('\\');

  // An empty table clears the table in memory and leaves the file alone.
  EscapeTable none;
  // An empty table clears the one in memory but writes no file, so "Qq\n" stays on disk.
  d.writeEscapeTable(none);
  EXPECT_EQ(d.escapeTable().count, 0);
  EXPECT_EQ(test::readFile(dir.path("d.chr")), "Qq\n");

  // The '\n' ending b is not kept: the entry reads back as "Yb".
  char a[] = "Xa", b[] = "Yb\n", c[] = "Z";
  char* lines[] = {a, b, c};
  d.writeEscapeTable(EscapeTable{3, lines});
  a[0] = '!';  // the dictionary keeps copies
  EXPECT_EQ(escapeLines(d), (std::vector<std::string>{"Xa", "Yb", "Z"}));
  char text[] = "\\a\\b\\c";
  // An entry's first character replaces the escape plus the letters after it. The one-letter "Z"
  // entry replaces the escape alone, so "\c" turns into "Zc".
  EXPECT_STREQ(d.decodeEscapes(text), "XYZc");
  EXPECT_EQ(test::readFile(dir.path("d.chr")), "Xa\nYb\nZ\n");

  Dictionary reopened("d", dir.prefix().c_str());
  EXPECT_EQ(escapeLines(reopened), escapeLines(d));
}

// ---------------------------------------------------------------------------
// Character operations

class CharOps : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each test gets a one-word set in its own TempDir.
    test::writeSet(dir_, "d", {{"alpha", "x"}});
  }
  Dictionary open(const std::string& chr) {
    // An empty chr writes no file, so a .chr already on disk stays in use.
    if (!chr.empty()) test::writeFile(dir_.path("d.chr"), chr);
    return Dictionary("d", dir_.prefix().c_str());
  }
  std::string decode(Dictionary& d, std::string s) {
    s.push_back('\0');
    // Decoding in place can shorten the text. Building the result from c_str() stops at the first
    // NUL, which drops what is left after it.
    d.decodeEscapes(s.data());
    return s.c_str();
  }
  TempDir dir_;
};

// Entries are tried in table order and the first that matches wins, so a catch-all placed first
// shadows every later entry. An escape that matches nothing is kept as it is, and scanning resumes
// after it.
TEST_F(CharOps, DecodeEscapes) {
  struct Case {
    const char* name;
    std::string table;
    std::string in;
    std::string out;
  } cases[] = {
      {"first matching entry wins", "Xa\nYab\n", "\\ab", "Xb"},
      {"maps before decoding", "Xa\n", "\\A", "X"},
      {"catch-all first", "Z\nXa\n", "\\a\\b", "ZaZb"},
      {"catch-all last", "Xa\nZ\n", "\\a\\b", "XZb"},
      {"escape at the end stays", "Xa\n", "ab\\", "ab\\"},
      {"escape at the end, catch-all", "Xa\nZ\n", "ab\\", "abZ"},
      {"unmatched escape stays", "Xa\n", "\\bc", "\\bc"},
      {"escape after unmatched escape", "Xa\n", "\\\\a", "\\X"},
      {"empty entry never matches", "\nXa\n", "\\a", "X"},
      {"sequence longer than rest", "Xabc\n", "\\ab", "\\ab"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Dictionary d = open(c.table);
    d.setEscapeChar('\\');
    EXPECT_EQ(decode(d, c.in), c.out);
  }
}

// Without an escape character nothing is decoded, and the text is not mapped either: B stays
// capital.
TEST_F(CharOps, DecodingIsOffWithoutTableOrEscapeChar) {
  Dictionary noChar = open("Xa\n");
  EXPECT_EQ(decode(noChar, "\\aB"), "\\aB");  // not even mapped
  std::remove(dir_.path("d.chr").c_str());
  // The .chr was removed above and open("") writes none, so this dictionary has no table.
  Dictionary noTable = open("");
  noTable.setEscapeChar('\\');
  EXPECT_EQ(decode(noTable, "\\aB"), "\\aB");
}

// Positions count from 1 and give 65535 when there is no letter. "1\a" decodes to "1X", and X maps
// to a letter at position 2.
TEST_F(CharOps, FirstLetterPosition) {
  Dictionary d = open("Xa\n");
  d.setEscapeChar('\\');
  EXPECT_EQ(d.firstLetterPosition("abc"), 1);
  EXPECT_EQ(d.firstLetterPosition("12-x"), 4);
  EXPECT_EQ(d.firstLetterPosition("Abc"), 1);  // letter after mapping
  EXPECT_EQ(d.firstLetterPosition(""), 65535);
  EXPECT_EQ(d.firstLetterPosition("123"), 65535);
  EXPECT_EQ(d.firstLetterPosition("1\\a"), 2);  // counts the decoded copy
}

// NUL is expected to count as a letter. keepLetters keeps letters as they are, and mapInPlace then
// lowers them: "E-Mail" turns into "EMail", then "email".
TEST_F(CharOps, LetterFilters) {
  Dictionary d = open("");
  EXPECT_EQ(d.isLetter(0), 1);
  EXPECT_EQ(d.isLetter('a'), 1);
  EXPECT_EQ(d.isLetter('A'), 1);
  EXPECT_EQ(d.isLetter('-'), 0);
  EXPECT_EQ(d.mapChar('Q'), 'q');
  char out[16];
  memset(out, 'x', sizeof out);
  EXPECT_STREQ(d.keepLetters("12-!", out), "");
  EXPECT_STREQ(d.keepLetters("E-Mail 2", out), "EMail");  // letters kept unmapped
  char text[] = "E-Mail";
  EXPECT_STREQ(d.mapInPlace(d.keepLettersInPlace(text)), "email");
}

// The count is the number of equal leading characters; an empty string on either side gives 0.
TEST(CommonPrefixLength, Cases) {
  struct Case {
    const char* a;
    const char* b;
    int n;
  } cases[] = {{"", "abc", 0}, {"abc", "", 0}, {"", "", 0}, {"abc", "abd", 2},
                {"abc", "abc", 3}, {"ab", "abc", 2}, {"abc", "ab", 2}, {"x", "y", 0}};
  for (const Case& c : cases) EXPECT_EQ(commonPrefixLength(c.a, c.b), c.n) << c.a << " / " << c.b;
}

}  // namespace
}  // namespace lexora
