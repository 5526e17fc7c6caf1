// The suggestion index: found words agree with a plain edit distance over
// every key, ranking, the writer and reader together, and damaged indexes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/suggestion_index.h"
#include "engine/tests/fixture.h"
#include "engine/unicode.h"

namespace lexora {
namespace {

std::u32string units(const std::string& key) {
  std::u32string out;
  for (std::size_t at = 0; at < key.size();) {
    char32_t c = 0;
    at += static_cast<std::size_t>(unicode::decode(key, at, c));
    out.push_back(c);
  }
  return out;
}

// Edits with swaps of neighbours (optimal string alignment), the slow way.
int editDistance(const std::u32string& a, const std::u32string& b) {
  std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  return d[a.size()][b.size()];
}

// Sorted, distinct keys of 1 to 7 letters from a small alphabet (so that
// many lie within two edits of each other), Latin and Greek mixed.
std::vector<std::string> randomKeys(std::mt19937& rng, int count) {
  const std::vector<std::string> letters = {"a", "b", "c", "d", "é", "α", "β"};
  std::vector<std::string> keys;
  for (int i = 0; i < count; ++i) {
    std::string k;
    const int length = 1 + static_cast<int>(rng() % 7);
    for (int j = 0; j < length; ++j) k += letters[rng() % letters.size()];
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  return keys;
}

TEST(SuggestionIndex, FindsExactlyTheKeysWithinTwoEditsOfTheQuery) {
  std::mt19937 rng(5);
  for (int round = 0; round < 20; ++round) {
    // Records repeat keys now and then: the index names the first of each.
    std::vector<std::string> records;
    for (const std::string& k : randomKeys(rng, 400)) {
      records.push_back(k);
      if (rng() % 5 == 0) records.push_back(k);
    }
    const std::string index = buildSuggestionIndex(records, true);
    for (int probe = 0; probe < 30; ++probe) {
      const std::string query = randomKeys(rng, 1).front();
      std::map<std::int32_t, int> expected;
      for (std::size_t i = 0; i < records.size(); ++i) {
        if (i > 0 && records[i] == records[i - 1]) continue;
        const int d = editDistance(units(records[i]), units(query));
        if (d >= 1 && d <= 2) expected[static_cast<std::int32_t>(i)] = d;
      }
      // A query that is a key was no miss: nothing is suggested.
      if (std::find(records.begin(), records.end(), query) != records.end()) expected.clear();
      std::vector<SuggestionHit> hits;
      ASSERT_EQ(findSuggestions(index, query, static_cast<std::int32_t>(records.size()), 100000, hits),
                SuggestionStatus::kOk);
      std::map<std::int32_t, int> found;
      for (const SuggestionHit& h : hits) found[h.record] = h.distance;
      ASSERT_EQ(found, expected) << "query " << query;
      ASSERT_TRUE(std::is_sorted(hits.begin(), hits.end(),
                                 [](const SuggestionHit& a, const SuggestionHit& b) { return a.distance < b.distance; }));
    }
  }
}

TEST(SuggestionIndex, RanksSwapsAndSameBeginningFirstAndKeepsTheBest) {
  const std::vector<std::string> keys = {"bat", "eat", "he", "tea", "ted", "ten", "the", "thee", "then", "tho"};
  const std::string index = buildSuggestionIndex(keys, true);
  std::vector<SuggestionHit> hits;
  ASSERT_EQ(findSuggestions(index, "teh", static_cast<std::int32_t>(keys.size()), 4, hits), SuggestionStatus::kOk);
  std::vector<std::string> words;
  for (const SuggestionHit& h : hits) words.push_back(keys[static_cast<std::size_t>(h.record)]);
  // "the" is one swap and keeps every letter; "tea", "ted", "ten" replace
  // one; "he", "eat" ... begin otherwise or lie two edits away.
  EXPECT_EQ(words, (std::vector<std::string>{"the", "tea", "ted", "ten"}));
  EXPECT_EQ(hits[0].distance, 1);

  // A query that is a key gets nothing (it was no miss); nothing three
  // edits off is found.
  bool exact = false;
  ASSERT_EQ(findSuggestions(index, "the", static_cast<std::int32_t>(keys.size()), 20, hits, 2, &exact),
            SuggestionStatus::kOk);
  EXPECT_TRUE(exact);
  EXPECT_TRUE(hits.empty());
  ASSERT_EQ(findSuggestions(index, "xyzzy", static_cast<std::int32_t>(keys.size()), 8, hits), SuggestionStatus::kOk);
  EXPECT_TRUE(hits.empty());
}

TEST(SuggestionIndex, ByteKeysCountBytes) {
  const std::vector<std::string> keys = {"cat", "cot", "\x82t\xe9"};  // code-page bytes
  const std::string index = buildSuggestionIndex(keys, false);
  std::vector<SuggestionHit> hits;
  ASSERT_EQ(findSuggestions(index, "c\xe9t", 3, 8, hits), SuggestionStatus::kOk);
  ASSERT_EQ(hits.size(), 3u);
  EXPECT_EQ(hits[0].distance, 1);  // cat and cot, one byte each
  EXPECT_EQ(hits[2].record, 2);
  EXPECT_EQ(hits[2].distance, 2);
  EXPECT_TRUE(checkSuggestionIndex(index, keys, false).empty());
  EXPECT_FALSE(checkSuggestionIndex(index, keys, true).empty());
}

// Every cut and a table of broken fields: never a crash, never a record
// outside the set, and a broken layout says so.
TEST(SuggestionIndex, DamagedIndexesAreRefusedSafely) {
  std::mt19937 rng(9);
  const std::vector<std::string> keys = randomKeys(rng, 300);
  const std::string good = buildSuggestionIndex(keys, true);
  const auto n = static_cast<std::int32_t>(keys.size());
  std::vector<SuggestionHit> hits;
  for (std::size_t cut = 0; cut < good.size(); ++cut) {
    EXPECT_EQ(findSuggestions(good.substr(0, cut), "abc", n, 8, hits), SuggestionStatus::kDamaged) << cut;
    EXPECT_TRUE(hits.empty());
  }
  const std::int32_t runTable = decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + 20);
  struct Case {
    const char* what;
    std::size_t offset;
    int value;  // written as a 32-bit number, or as one byte when below 0 (-byte - 1)
  };
  const Case cases[] = {
      {"magic", 0, 0},
      {"unit", 12, 7},
      {"run count past the entries", 16, 1 << 20},
      {"run table offset", 20, runTable - 16},
      {"first run's offset", static_cast<std::size_t>(runTable), 40},
      {"run offsets going back", static_cast<std::size_t>(runTable) + 16, 32},
      {"a run character past Unicode", static_cast<std::size_t>(runTable) + 4, 0x110000},
      {"first entry's shared count", 32, -(3 + 1)},
      {"first entry's rest length 0", 33, -(0 + 1)},
      {"first record past the set", 34, 1 << 30},
  };
  for (const Case& c : cases) {
    std::string bad = good;
    if (c.value < 0) bad[c.offset] = static_cast<char>(-c.value - 1);
    else encodeInt32(reinterpret_cast<unsigned char*>(bad.data()) + c.offset, c.value);
    // The first run begins with "a": a query that reaches into it.
    EXPECT_EQ(findSuggestions(bad, "aab", n, 8, hits), SuggestionStatus::kDamaged) << c.what;
    EXPECT_FALSE(checkSuggestionIndex(bad, keys, true).empty()) << c.what;
  }
  // Flipped bytes anywhere: whatever comes back names records of the set.
  for (std::size_t at = 32; at < good.size(); at += 7) {
    std::string bad = good;
    bad[at] = static_cast<char>(bad[at] ^ 0x5A);
    if (findSuggestions(bad, "abé", n, 8, hits) == SuggestionStatus::kOk) {
      for (const SuggestionHit& h : hits) EXPECT_LT(h.record, n);
    }
  }
}

// ---- Through the writer and Dictionary ------------------------------------

FileSetOptions utf8Options(bool index) {
  FileSetOptions o = test::utf8Options();
  o.suggestionIndex = index;
  return o;
}

TEST(Suggestions, DictionaryGivesHeadwordsAsShownForAMissOnly) {
  test::TempDir dir;
  test::writeSet(dir, "d",
                 test::entriesFor({"Café", "Cage", "Cane", "Dog", "Receive", "Relieve", "Δέντρο", "The"}),
                 utf8Options(true));
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(d.suggestionsText("recieve"), (std::vector<std::string>{"Receive", "Relieve"}));
  EXPECT_EQ(d.suggestionsText("CAFES"), (std::vector<std::string>{"Café", "Cage", "Cane"}));
  EXPECT_EQ(d.suggestionsText("δεντρα"), (std::vector<std::string>{"Δέντρο"}));
  EXPECT_TRUE(d.suggestionsText("cafe").empty());  // a headword (folded): no suggestions
  EXPECT_EQ(d.suggestionsText("teh", 1), (std::vector<std::string>{"The"}));
  EXPECT_EQ(d.status(), 0);
}

TEST(Suggestions, SingleByteSetsCompareNormalisedWords) {
  test::TempDir dir;
  FileSetOptions o = test::latinOptions();
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "850";
  o.suggestionIndex = true;
  test::writeSet(dir, "d", test::entriesFor({"apple", "apply", "maple"}), o);
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(d.suggestionsText("Aple"), (std::vector<std::string>{"apple", "maple", "apply"}));
}

TEST(Suggestions, WithoutAGoodIndexThereAreNoneAndTheSetStillWorks) {
  test::TempDir dir;
  test::writeSet(dir, "plain", test::entriesFor({"cat", "cot"}), utf8Options(false));
  test::writeSet(dir, "damaged", test::entriesFor({"cat", "cot"}), utf8Options(true));
  std::string sug = test::readFile(dir.path("damaged.sug"));
  sug[32] = 9;  // the first entry's shared count: a run cannot start so
  test::writeFile(dir.path("damaged.sug"), sug);
  test::writeSet(dir, "missing", test::entriesFor({"cat", "cot"}), utf8Options(true));
  std::remove(dir.path("missing.sug").c_str());

  EXPECT_FALSE(std::ifstream(dir.path("plain.sug")).good());
  for (const char* name : {"plain", "damaged", "missing"}) {
    Dictionary d(name, dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0) << name;
    EXPECT_TRUE(d.suggestionsText("cut").empty()) << name;
    EXPECT_EQ(d.suggestionIndexDamaged(), std::string(name) != "plain") << name;
    d.lookupText("cot");
    EXPECT_TRUE(d.exactMatch()) << name;
    EXPECT_EQ(d.status(), 0) << name;
  }
}

TEST(Suggestions, ARebuildWithoutTheIndexRemovesTheOldOne) {
  test::TempDir dir;
  test::writeSet(dir, "d", test::entriesFor({"cat"}), utf8Options(true));
  EXPECT_TRUE(std::ifstream(dir.path("d.sug")).good());
  test::writeSet(dir, "d", test::entriesFor({"cat", "dog"}), utf8Options(false));
  EXPECT_FALSE(std::ifstream(dir.path("d.sug")).good());
}

}  // namespace
}  // namespace lexora
