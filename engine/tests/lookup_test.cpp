// Finding the page and the headword for a typed word.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

std::string selected(Dictionary& d) { return d.selectedHeadword().get(); }

TEST(SplitPageKey, Cases) {
  struct Case {
    std::string key, first, last;
  } cases[] = {
      {"able -- bond", "able", "bond"},
      {" -- ", "", ""},
      {"a -- b -- c", "a", "b -- c"},
      {"no separator", "no separator", "no separator"},
      {std::string(40, 'x') + " -- " + std::string(35, 'y'), std::string(31, 'x'), std::string(31, 'y')},
  };
  for (const Case& c : cases) {
    char first[32], last[32];
    splitPageKey(c.key.c_str(), first, last);
    EXPECT_EQ(first, c.first) << c.key;
    EXPECT_EQ(last, c.last) << c.key;
  }
}

// Three pages of 300 numbered headwords (900 + a few more), so the page search
// has real work: "w00000" .. "w00904".
class NumberedLookup : public ::testing::Test {
 protected:
  void SetUp() override { test::writeSet(dir_, "d", test::numberedEntries(905), test::numberedOptions()); }
  TempDir dir_;
};

TEST_F(NumberedLookup, FindsPageAndHeadword) {
  Dictionary d("d", dir_.prefix().c_str());
  struct Case {
    const char* word;
    int page;
    int selection;
    const char* headword;
  } cases[] = {
      {"w00450", 1, 150, "w00450"},
      {"W00450", 1, 150, "w00450"},    // capitals map to small letters
      {"w-00-450", 1, 150, "w00450"},  // non-letters are ignored
      {"w00299", 0, 299, "w00299"},
      {"w00300", 1, 0, "w00300"},
      {"w00904", 3, 4, "w00904"},
      {"a", 0, 0, "w00000"},           // before the first headword
      {"zzz", 3, 4, "w00904"},         // after the last headword
      {"w002995", 1, 0, "w00300"},     // between page 0 and page 1
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.word);
    d.lookup(c.word);
    EXPECT_EQ(d.pageNumber(), c.page);
    EXPECT_EQ(d.selection(), c.selection);
    EXPECT_EQ(selected(d), c.headword);
    EXPECT_EQ(d.status(), 0);
  }
}

TEST_F(NumberedLookup, WordWithoutLettersChangesNothing) {
  Dictionary d("d", dir_.prefix().c_str());
  d.lookup("w00450");
  d.takePage();
  d.lookup("-- ");
  d.lookup("");
  EXPECT_EQ(d.pageChanged(), 0);
  EXPECT_EQ(d.pageNumber(), 1);
  EXPECT_EQ(d.selection(), 150);
}

TEST_F(NumberedLookup, WordOnTheLoadedFullPageLoadsNothing) {
  Dictionary d("d", dir_.prefix().c_str());
  d.lookup("w00450");
  d.takePage();
  d.lookup("w00599");
  EXPECT_EQ(d.pageChanged(), 0);
  EXPECT_EQ(d.selection(), 299);
  d.lookup("w00600");
  EXPECT_EQ(d.pageChanged(), 1);
  EXPECT_EQ(d.pageNumber(), 2);
}

TEST_F(NumberedLookup, ShortLastPageIsLoadedAgainForEveryWord) {
  Dictionary d("d", dir_.prefix().c_str());
  d.lookup("w00902");
  d.takePage();
  d.lookup("w00903");
  EXPECT_EQ(d.pageChanged(), 1);
  EXPECT_EQ(selected(d), "w00903");
}

TEST_F(NumberedLookup, LongWordIsTakenByItsFirst31Bytes) {
  Dictionary d("d", dir_.prefix().c_str());
  std::string word = "w00450" + std::string(25, '-') + "999";  // the digits are beyond byte 31
  d.lookup(word.c_str());
  EXPECT_EQ(selected(d), "w00450");
}

TEST(Lookup, SmallDictionaryReloadsPageZeroForEveryWord) {
  TempDir dir;
  test::writeSet(dir, "d", {{"bond", "1"}, {"able", "2"}, {"cane", "3"}});
  Dictionary d("d", dir.prefix().c_str());
  d.takePage();
  d.lookup("bo");
  EXPECT_EQ(d.pageChanged(), 1);
  EXPECT_EQ(selected(d), "bond");
}

TEST(Lookup, BestMatchInTheWindow) {
  TempDir dir;
  test::writeSet(dir, "d", {{"case", ""}, {"cast", ""}, {"cat", ""}, {"catch", ""}, {"cattle", ""}});
  Dictionary d("d", dir.prefix().c_str());
  struct Case {
    const char* word;
    const char* headword;
  } cases[] = {
      {"cat", "cat"},     {"catz", "cattle"}, {"cas", "case"}, {"catc", "catch"},
      {"ca", "case"},     {"b", "case"},      {"d", "cattle"}, {"CASTLE", "cast"},
  };
  for (const Case& c : cases) {
    d.lookup(c.word);
    EXPECT_EQ(selected(d), c.headword) << c.word;
  }
}

TEST(Lookup, OneHeadwordAndEmptyDictionary) {
  TempDir dir;
  test::writeSet(dir, "one", {{"only", "x"}});
  Dictionary one("one", dir.prefix().c_str());
  one.lookup("zebra");
  EXPECT_EQ(selected(one), "only");

  test::writeSet(dir, "none", {});
  Dictionary none("none", dir.prefix().c_str());
  ASSERT_EQ(none.status(), 0);
  none.lookup("zebra");
  EXPECT_EQ(none.selection(), 0);
  EXPECT_EQ(none.pageNumber(), 0);
  EXPECT_EQ(none.takePage().count, 0);
}

TEST(Lookup, EqualNormalFormsEndOnTheSameHeadword) {
  TempDir dir;
  test::writeSet(dir, "d", {{"email", "1"}, {"eleven", "2"}, {"end", "3"}});
  Dictionary d("d", dir.prefix().c_str());
  d.lookup("e-mail");
  std::string a = selected(d);
  d.lookup("EMAIL");
  EXPECT_EQ(selected(d), a);
  EXPECT_EQ(a, "email");
}

// A headword count that is a multiple of 300 leaves an empty last page whose
// key has empty halves; the search must never end there.
TEST(Lookup, EmptyLastPageIsNeverTheAnswer) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(600), test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  d.lookup("zzz");  // after the last headword: the last page with headwords
  EXPECT_EQ(d.pageNumber(), 1);
  EXPECT_EQ(selected(d), "w00599");
  EXPECT_EQ(d.takePage().count, 300);
  d.lookup("a");  // before the first: page 0, not the empty page
  EXPECT_EQ(d.pageNumber(), 0);
  EXPECT_EQ(selected(d), "w00000");
  d.loadPage(600);  // even with the empty page loaded, words are found
  d.lookup("w00123");
  EXPECT_EQ(d.pageNumber(), 0);
  EXPECT_EQ(selected(d), "w00123");
}

// Every headword, typed as it is, is found on its own page and selected,
// whatever page was loaded before: random dictionaries of many sizes.
TEST(Lookup, EveryHeadwordFindsItself) {
  std::mt19937 rng(12345);
  const std::string letters = "abcdefghijklmnopqrstuvwxyz";
  for (int size : {1, 5, 299, 300, 301, 599, 600, 1800, 2345}) {
    SCOPED_TRACE(size);
    std::set<std::string> words;
    while (static_cast<int>(words.size()) < size) {
      std::string w(1 + rng() % 12, 'a');
      for (char& c : w) c = letters[rng() % letters.size()];
      words.insert(w);
    }
    std::vector<FileSetEntry> entries;
    for (const auto& w : words) entries.push_back({w, "about " + w});
    TempDir dir;
    test::writeSet(dir, "d", entries);
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    std::vector<std::string> sorted(words.begin(), words.end());
    std::vector<std::size_t> queries(sorted.size());
    for (std::size_t i = 0; i < queries.size(); ++i) queries[i] = i;
    std::shuffle(queries.begin(), queries.end(), rng);
    for (std::size_t i : queries) {
      d.lookup(sorted[i].c_str());
      ASSERT_EQ(d.pageNumber(), static_cast<int>(i / 300)) << sorted[i];
      ASSERT_EQ(d.selection(), static_cast<int>(i % 300)) << sorted[i];
      ASSERT_EQ(std::string(d.article(d.selection())), "about " + sorted[i]);
    }
  }
}

}  // namespace
}  // namespace lexora
