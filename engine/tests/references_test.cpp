// References kept beside the articles in ".ref": written by the writer, read
// back by Dictionary::articleReferences, ignored (plain text) when damaged
// and invisible to a reader that knows nothing of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

FileSetOptions utf8Set() {
  FileSetOptions o;
  o.encoding = SetEncoding::kUtf8;
  return o;
}

// "cat": "A young cat is a kitten; see Kitten." with two references, and
// 400 more headwords so that a referring article lies on a later page.
std::vector<FileSetEntry> entriesWithReferences() {
  std::vector<FileSetEntry> entries;
  FileSetEntry cat{"cat", "Ein Kätzchen: see Kitten or Felis catus."};
  cat.references = encodeReferenceList({{19, 6, ""}, {29, 11, "felis"}});
  entries.push_back(cat);
  for (int i = 0; i < 400; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "zz%03d", i);
    entries.push_back({word, std::string("see ") + word});
  }
  entries.back().references = encodeReferenceList({{4, 5, ""}});
  return entries;
}

// Selects `word` and gives the index of its slot on the loaded page.
std::int32_t select(Dictionary& d, const char* word) {
  d.lookupText(word);
  return d.selection();
}

TEST(References, RoundTripAcrossPagesAndPlainTextForOtherReaders) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  ASSERT_TRUE(std::filesystem::exists(dir.path("d.ref")));
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_TRUE(d.setRecord().features & FEATURE_REFERENCES);

  std::int32_t i = select(d, "cat");
  // A reader that ignores references sees the text alone, NUL-terminated.
  EXPECT_STREQ(d.article(i), "Ein Kätzchen: see Kitten or Felis catus.");
  std::string text = d.articleText(i);
  std::vector<ArticleReference> refs = d.articleReferences(i);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(text.substr(refs[0].start, refs[0].length), "Kitten");
  EXPECT_EQ(refs[0].target, "");
  EXPECT_EQ(text.substr(refs[1].start, refs[1].length), "Felis catus");
  EXPECT_EQ(refs[1].target, "felis");

  i = select(d, "zz399");
  ASSERT_GT(d.pageNumber(), 0);
  refs = d.articleReferences(i);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(std::string(d.articleText(i)).substr(refs[0].start, refs[0].length), "zz399");
  EXPECT_TRUE(d.articleReferences(select(d, "zz100")).empty());
}

TEST(References, SetWithoutReferencesHasNoFileAndNoFlag) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  // Rebuilt without references: the earlier ".ref" goes with the old set.
  std::vector<FileSetEntry> plain = entriesWithReferences();
  for (FileSetEntry& e : plain) e.references.clear();
  test::writeSet(dir, "d", plain, utf8Set());
  EXPECT_FALSE(std::filesystem::exists(dir.path("d.ref")));
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_FALSE(d.setRecord().features & FEATURE_REFERENCES);
  EXPECT_TRUE(d.articleReferences(select(d, "cat")).empty());
}

TEST(References, SingleByteSetRangesMoveToTheUtf8Text) {
  TempDir dir;
  FileSetOptions o = test::latinOptions();
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "ISO-8859-1";
  // "été" is five bytes in UTF-8 but three in the set: the link moves by two.
  FileSetEntry e{"summer", "\xE9t\xE9, see Winter"};
  e.references = encodeReferenceList({{9, 6, "w\xEEnter"}});
  test::writeSet(dir, "d", {e}, o);
  Dictionary d("d", dir.prefix().c_str());
  std::string text = d.articleText(0);
  std::vector<ArticleReference> refs = d.articleReferences(0);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(text.substr(refs[0].start, refs[0].length), "Winter");
  EXPECT_EQ(refs[0].target, "w\u00EEnter");
}

TEST(References, ListRulesAreChecked) {
  struct Case {
    const char* what;
    std::string bytes;
    bool ok;
  };
  auto list = [](std::vector<ArticleReference> r) { return encodeReferenceList(r); };
  const Case cases[] = {
      {"empty", "", true},
      {"one inside", list({{0, 4, ""}}), true},
      {"ends at the text's end", list({{6, 4, "x"}}), true},
      {"past the end", list({{7, 4, ""}}), false},
      {"zero length", list({{2, 0, ""}}), false},
      {"negative start", list({{-1, 2, ""}}), false},
      {"overlapping", list({{0, 4, ""}, {3, 2, ""}}), false},
      {"out of order", list({{5, 2, ""}, {0, 2, ""}}), false},
      {"cut in the fixed part", list({{0, 4, ""}}).substr(0, 7), false},
      {"cut in the target", list({{0, 4, "abc"}}).substr(0, 12), false},
      {"target over 255", list({{0, 4, ""}}).replace(8, 2, std::string("\x00\x01", 2)) +
                              std::string(256, 'a'),
       false},
  };
  for (const Case& c : cases) {
    std::vector<ArticleReference> out{{1, 1, "stale"}};
    EXPECT_EQ(decodeReferenceList(c.bytes, 10, out), c.ok) << c.what;
    if (!c.ok) {
      EXPECT_TRUE(out.empty()) << c.what;
    }
  }
}

TEST(References, DamagedFileShowsPlainTextNeverCrashes) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  const std::string good = test::readFile(dir.path("d.ref"));
  const int n = 401;
  const std::size_t lists = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * n;  // "cat"'s list first
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  };
  const Damage damages[] = {
      {"bad magic", [](std::string& b) { b[0] = 'X'; }},
      {"wrong count", [](std::string& b) { test::patchInt32(b, 8, 5); }},
      {"lists offset off", [](std::string& b) { test::patchInt32(b, 12, 20); }},
      {"list past the file", [](std::string& b) { test::patchInt32(b, REFERENCE_HEADER_SIZE, 1 << 30); }},
      {"list longer than the file",
       [](std::string& b) { test::patchInt32(b, REFERENCE_HEADER_SIZE + 4, 1 << 30); }},
      {"negative list offset", [](std::string& b) { test::patchInt32(b, REFERENCE_HEADER_SIZE, -4); }},
      {"negative list length", [](std::string& b) { test::patchInt32(b, REFERENCE_HEADER_SIZE + 4, -4); }},
      {"start past the text", [&](std::string& b) { test::patchInt32(b, lists, 1000); }},
      {"huge length", [&](std::string& b) { test::patchInt32(b, lists + 4, 0x7FFFFFFF); }},
      {"truncated", [&](std::string& b) { b.resize(lists + 5); }},
      {"only the header", [](std::string& b) { b.resize(REFERENCE_HEADER_SIZE); }},
      {"empty", [](std::string& b) { b.clear(); }},
  };
  for (const Damage& damage : damages) {
    std::string bytes = good;
    damage.apply(bytes);
    test::writeFile(dir.path("d.ref"), bytes);
    Dictionary d("d", dir.prefix().c_str());
    const std::int32_t i = select(d, "cat");
    EXPECT_TRUE(d.articleReferences(i).empty()) << damage.what;
    EXPECT_STREQ(d.articleText(i), "Ein Kätzchen: see Kitten or Felis catus.") << damage.what;
  }
  std::filesystem::remove(dir.path("d.ref"));
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_TRUE(d.articleReferences(select(d, "cat")).empty());
}

}  // namespace
}  // namespace lexora
