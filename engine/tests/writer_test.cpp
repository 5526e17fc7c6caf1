// The file-set writer, checked by reading its sets back with Dictionary.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

std::vector<std::string> allHeadwords(Dictionary& d) {
  std::vector<std::string> out;
  for (int g = 0; g < d.header().headwordCount; ++g) out.emplace_back(d.wordAt(g));
  return out;
}

TEST(Writer, RoundTripKeepsEveryEntry) {
  TempDir dir;
  std::vector<FileSetEntry> entries = test::numberedEntries(1000);
  std::reverse(entries.begin(), entries.end());
  entries.push_back({"w00500", "second entry for the same headword"});
  test::writeSet(dir, "d", entries, test::numberedOptions());
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(d.header().headwordCount, 1001);
  EXPECT_EQ(d.pageKeys().count, 4);
  std::vector<std::string> words = allHeadwords(d);
  EXPECT_TRUE(std::is_sorted(words.begin(), words.end()));
  for (int page = 0; page < 4; ++page) {
    d.loadPage(page * 300);
    HeadwordPage& p = d.takePage();
    for (int i = 0; i < p.count; ++i) {
      std::string w = p.slots[i];
      EXPECT_EQ(w, words[page * 300 + i]);
      std::string article = d.article(i);
      EXPECT_TRUE(article == "article " + std::to_string(std::stoi(w.substr(1))) ||
                  article == "second entry for the same headword")
          << w << ": " << article;
    }
  }
}

TEST(Writer, OrdersByNormalisedFormThenRawBytes) {
  TempDir dir;
  // Capitals map to small letters and '-' is no letter: "B-a" and "ba" tie
  // on "ba" and are ordered by their raw bytes; equal entries keep their order.
  test::writeSet(dir, "d", {{"ca", "1"}, {"ba", "2"}, {"B-a", "3"}, {"ab", "4"}, {"ba", "5"}, {"9", "6"}});
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(allHeadwords(d), (std::vector<std::string>{"9", "ab", "B-a", "ba", "ba", "ca"}));
  EXPECT_STREQ(d.article(3), "2");
  EXPECT_STREQ(d.article(4), "5");
}

TEST(Writer, HeaderCarriesAlphabetMapAndNote) {
  TempDir dir;
  FileSetOptions o = test::latinOptions();
  o.note = "made by a test";
  o.escapes = std::vector<std::string>{"Xa", "Z"};
  test::writeSet(dir, "d", {{"one", "1"}}, o);
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_STREQ(d.header().alphabet, o.alphabet.c_str());
  EXPECT_STREQ(d.header().mapFrom, o.mapFrom.c_str());
  EXPECT_STREQ(d.header().mapTo, o.mapTo.c_str());
  EXPECT_STREQ(d.header().reserved, "made by a test");
  EXPECT_EQ(d.escapeTable().count, 2);

  // Writing again without escapes drops the old table.
  o.escapes.reset();
  test::writeSet(dir, "d", {{"one", "1"}}, o);
  EXPECT_FALSE(std::filesystem::exists(dir.path("d.chr")));
}

TEST(Writer, RefusesWhatTheFormatCannotHold) {
  struct Case {
    const char* name;
    std::vector<FileSetEntry> entries;
    FileSetOptions options;
  } cases[] = {
      {"headword of 30 bytes", {{std::string(30, 'a'), "x"}}, test::latinOptions()},
      {"empty headword", {{"", "x"}}, test::latinOptions()},
      {"separator in headword", {{"a -- b", "x"}}, test::latinOptions()},
      {"NUL in headword", {{std::string("a\0b", 3), "x"}}, test::latinOptions()},
      {"NUL in article", {{"ab", std::string("x\0y", 3)}}, test::latinOptions()},
      {"map lengths differ", {{"ab", "x"}}, [] {
         FileSetOptions o = test::latinOptions();
         o.mapTo.pop_back();
         return o;
       }()},
      {"alphabet too long", {{"ab", "x"}}, [] {
         FileSetOptions o = test::latinOptions();
         o.alphabet = std::string(200, 'a');
         return o;
       }()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    WriteResult r = writeFileSet(dir.path("d"), c.entries, c.options);
    EXPECT_FALSE(r.ok);
    EXPECT_FALSE(r.error.empty());
    EXPECT_TRUE(std::filesystem::is_empty(dir.prefix())) << "files left behind";
  }
}

TEST(Writer, FailedWriteLeavesTheOldSetAlone) {
  TempDir dir;
  test::writeSet(dir, "d", {{"old", "old article"}});
  WriteResult r = writeFileSet(dir.path("d"), {{std::string(40, 'n'), "new"}}, test::latinOptions());
  ASSERT_FALSE(r.ok);
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_STREQ(d.article(0), "old article");
  WriteResult unwritable = writeFileSet("/nonexistent/dir/d", {{"a", "b"}}, test::latinOptions());
  EXPECT_FALSE(unwritable.ok);
  EXPECT_NE(unwritable.error.find("/nonexistent/dir/d"), std::string::npos);
}

}  // namespace
}  // namespace lexora
