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

// Default options switched to UTF-8. Every set in this file except the code-page one is written
// with them.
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
  // Each reference is start, length and target, counted in bytes of the article text. "Kitten"
  // starts at byte 19 because "ä" takes two bytes. "Felis catus" runs 11 bytes from 29, ending at
  // 40, inside the 41-byte text. The first target is left empty, and the test expects it back
  // empty.
  cat.references = {{19, 6, ""}, {29, 11, "felis"}};
  entries.push_back(cat);
  for (int i = 0; i < 400; ++i) {
    char word[16];
    // Names "zz000" to "zz399" sort after "cat", so "cat" stays the first headword and 401 entries
    // are written.
    std::snprintf(word, sizeof word, "zz%03d", i);
    entries.push_back({word, std::string("see ") + word});
  }
  // The last entry is "zz399" with text "see zz399". Start 4 and length 5 cover exactly "zz399".
  entries.back().references = {{4, 5, ""}};
  return entries;
}

// Selects `word` and gives the index of its slot on the loaded page.
std::int32_t select(Dictionary& d, const char* word) {
  // The result is a slot index on the page that the lookup loaded, not a headword number. So it is
  // only good for calls made before the next lookup.
  d.lookupText(word);
  return d.selection();
}

TEST(References, RoundTripAcrossPagesAndPlainTextForOtherReaders) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  // The writer makes the ".ref" file because at least one entry carries references.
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
  // Ranges are applied to articleText, the text without the references.
  EXPECT_EQ(text.substr(refs[0].start, refs[0].length), "Kitten");
  EXPECT_EQ(refs[0].target, "");
  EXPECT_EQ(text.substr(refs[1].start, refs[1].length), "Felis catus");
  EXPECT_EQ(refs[1].target, "felis");

  i = select(d, "zz399");
  // A page number above zero shows that references are found for a slot that is not on the first
  // page.
  ASSERT_GT(d.pageNumber(), 0);
  refs = d.articleReferences(i);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(std::string(d.articleText(i)).substr(refs[0].start, refs[0].length), "zz399");
  // An entry written without references gives an empty list, not an error.
  EXPECT_TRUE(d.articleReferences(select(d, "zz100")).empty());
}

TEST(References, SetWithoutReferencesHasNoFileAndNoFlag) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  // Rebuilt without references: the earlier ".ref" goes with the old set.
  std::vector<FileSetEntry> plain = entriesWithReferences();
  // Rewriting the same name "d" checks that the writer removes the ".ref" left by the first set,
  // since no entry needs one now.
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
  // The range is counted in the set's single bytes, where "Winter" starts at byte 9. The target is
  // stored in those bytes too: "\xEE" is "î" in ISO-8859-1 and must come back as UTF-8.
  e.references = {{9, 6, "w\xEEnter"}};
  test::writeSet(dir, "d", {e}, o);
  Dictionary d("d", dir.prefix().c_str());
  // With a single entry, its slot is 0.
  std::string text = d.articleText(0);
  std::vector<ArticleReference> refs = d.articleReferences(0);
  ASSERT_EQ(refs.size(), 1u);
  EXPECT_EQ(text.substr(refs[0].start, refs[0].length), "Winter");
  EXPECT_EQ(refs[0].target, "w\u00EEnter");
}

// Both layouts are checked against a text of 10 bytes. A range may end at 10 ({6, 4}) but not at
// 11 ({7, 4}). Ranges may touch but not overlap, and none may be empty.
TEST(References, ListRulesAreCheckedInBothLayouts) {
  struct Case {
    const char* what;
    std::vector<ArticleReference> references;  // encoded by each layout
    bool ok;
  };
  const Case cases[] = {
      {"empty", {}, true},
      {"one inside", {{0, 4, ""}}, true},
      {"ends at the text's end", {{6, 4, "x"}}, true},
      {"adjacent", {{0, 4, ""}, {4, 2, "y"}}, true},
      {"past the end", {{7, 4, ""}}, false},
      {"zero length", {{2, 0, ""}}, false},
      {"overlapping", {{0, 4, ""}, {3, 2, ""}}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(referencesFit(c.references, 10), c.ok) << c.what;
    // The list starts with a stale entry. Success must replace it and failure must leave it empty,
    // so a decode never keeps old data.
    std::vector<ArticleReference> out{{1, 1, "stale"}};
    EXPECT_EQ(decodeReferenceList(encodeReferenceList(c.references), 10, out), c.ok) << c.what;
    EXPECT_EQ(out, c.ok ? c.references : std::vector<ArticleReference>{}) << c.what;
    if (!c.ok) continue;  // the second layout cannot encode the others
    out = {{1, 1, "stale"}};
    // The second layout is checked only on lists the rules accept, and must give back the same
    // list.
    EXPECT_TRUE(decodeTextReferences(encodeTextReferences(c.references), 10, out)) << c.what;
    EXPECT_EQ(out, c.references) << c.what;
  }

  // Bytes no writer makes.
  struct Bytes {
    const char* what;
    std::string bytes;
    bool first;  // the layout: first (fixed fields) or second (varints)
  };
  auto first = [](std::vector<ArticleReference> r) { return encodeReferenceList(r); };
  auto second = [](std::vector<ArticleReference> r) { return encodeTextReferences(r); };
  // Cases for the first layout are made by the encoder and then changed. The encoder cannot make
  // the second-layout cases, so they are written as raw bytes. Every case must fail to decode.
  const Bytes bad[] = {
      {"negative start", first({{-1, 2, ""}}), true},
      {"out of order", first({{5, 2, ""}, {0, 2, ""}}), true},
      {"cut in the fixed part", first({{0, 4, ""}}).substr(0, 7), true},
      {"cut in the target", first({{0, 4, "abc"}}).substr(0, 12), true},
      {"target over 255", first({{0, 4, ""}}).replace(8, 2, std::string("\x00\x01", 2)) + std::string(256, 'a'), true},
      {"cut in a varint", std::string("\x81", 1), false},
      {"cut after the gap", std::string("\x01", 1), false},
      {"cut in the target", second({{0, 4, "abc"}}).substr(0, 4), false},
      {"zero length", std::string("\x00\x00\x00", 3), false},
      {"gap past the end", std::string("\x08\x04\x00", 3), false},
      {"gap of 2^32 - 1", std::string("\xFF\xFF\xFF\xFF\x0F\x01\x00", 7), false},
      {"varint of six bytes", std::string("\x80\x80\x80\x80\x80\x00\x01\x00", 8), false},
      {"target over 255", std::string("\x00\x04\x80\x02", 4) + std::string(256, 'a'), false},
  };
  for (const Bytes& c : bad) {
    std::vector<ArticleReference> out{{1, 1, "stale"}};
    EXPECT_FALSE(c.first ? decodeReferenceList(c.bytes, 10, out) : decodeTextReferences(c.bytes, 10, out)) << c.what;
    // A refused list leaves the output empty, with no stale entry and no partial decode.
    EXPECT_TRUE(out.empty()) << c.what;
  }
}

// Writes `bytes` as the set's ".ref" and expects "cat" to show as plain text.
void expectPlainText(const TempDir& dir, const std::string& bytes, const char* what) {
  test::writeFile(dir.path("d.ref"), bytes);
  Dictionary d("d", dir.prefix().c_str());
  const std::int32_t i = select(d, "cat");
  EXPECT_TRUE(d.articleReferences(i).empty()) << what;
  // The article text must stay whole whatever happens to the references.
  EXPECT_STREQ(d.articleText(i), "Ein Kätzchen: see Kitten or Felis catus.") << what;
}

// A labelled change to a copy of a good ".ref", so one loop can run many kinds of damage.
struct Damage {
  const char* what;
  std::function<void(std::string&)> apply;
};

TEST(References, DamagedFileShowsPlainTextNeverCrashes) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  const std::string good = test::readFile(dir.path("d.ref"));
  // Two texts with references ("cat"'s, at stream offset 0, and zz399's):
  // one group key, then the table, then the lists.
  const std::size_t table = TEXT_REFERENCE_HEADER_SIZE + 4, lists = table + 2 * TEXT_REFERENCE_ENTRY_SIZE;
  // These assertions pin the layout that the offsets below assume. If the writer changes it, the
  // test stops here instead of patching the wrong bytes.
  ASSERT_EQ(good.substr(0, 8), std::string(TEXT_REFERENCE_MAGIC, 8));
  ASSERT_EQ(decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + 20), static_cast<int>(lists));
  // Lambdas capturing by reference use the table and lists offsets computed above.
  const Damage damages[] = {
      {"bad magic", [](std::string& b) { b[0] = 'X'; }},
      {"wrong count", [](std::string& b) { test::patchInt32(b, 8, 200); }},
      {"negative count", [](std::string& b) { test::patchInt32(b, 8, -2); }},
      {"wrong group count", [](std::string& b) { test::patchInt32(b, 12, 2); }},
      {"table offset off", [](std::string& b) { test::patchInt32(b, 16, 20); }},
      {"lists offset off", [](std::string& b) { test::patchInt32(b, 20, 1 << 30); }},
      {"group key past the text", [](std::string& b) { test::patchInt32(b, TEXT_REFERENCE_HEADER_SIZE, 1); }},
      {"entry for another text", [&](std::string& b) { test::patchInt32(b, table, 3); }},
      {"list past the file", [&](std::string& b) { test::patchInt32(b, table + 4, 1 << 30); }},
      {"negative list offset", [&](std::string& b) { test::patchInt32(b, table + 4, -4); }},
      {"next list before this one", [&](std::string& b) { test::patchInt32(b, table + 12, 0); }},
      {"list longer than the file", [&](std::string& b) { test::patchInt32(b, table + 12, 1 << 30); }},
      {"start past the text", [&](std::string& b) { b[lists] = 0x7F; }},
      {"huge length", [&](std::string& b) { b[lists + 1] = 0x7F; }},
      {"truncated", [&](std::string& b) { b.resize(lists + 2); }},
      {"only the header", [](std::string& b) { b.resize(TEXT_REFERENCE_HEADER_SIZE); }},
      {"only the magic", [](std::string& b) { b.resize(8); }},
      {"empty", [](std::string& b) { b.clear(); }},
  };
  for (const Damage& damage : damages) {
    // Each damage starts from the good bytes, so no two changes add up.
    std::string bytes = good;
    damage.apply(bytes);
    expectPlainText(dir, bytes, damage.what);
  }
  // Cut at every length: never a crash, and either the whole list or none.
  for (std::size_t n = 0; n < good.size(); ++n) {
    test::writeFile(dir.path("d.ref"), good.substr(0, n));
    Dictionary d("d", dir.prefix().c_str());
    const std::size_t got = d.articleReferences(select(d, "cat")).size();
    // Two is the full list of "cat". Any other count means a list was read in part.
    EXPECT_TRUE(got == 0 || got == 2) << n;
  }
  // With no ".ref" at all, the set still opens and gives no references.
  std::filesystem::remove(dir.path("d.ref"));
  Dictionary d("d", dir.prefix().c_str());
  EXPECT_TRUE(d.articleReferences(select(d, "cat")).empty());
}

// Sets made before keep one list a headword; they read as they did.
TEST(References, FirstLayoutReadsAsBefore) {
  TempDir dir;
  test::writeSet(dir, "d", entriesWithReferences(), utf8Set());
  // 401 headwords: "cat" at index 0 and "zz000" to "zz399" after it. The table of the first layout
  // has one entry for each.
  const int n = 401;
  // Lists are keyed by headword index. 0 is "cat" and 400 is "zz399", with the same ranges the
  // writer was given.
  const std::string good = test::firstLayoutReferences(n, {{0, {{19, 6, ""}, {29, 11, "felis"}}}, {400, {{4, 5, ""}}}});
  test::writeFile(dir.path("d.ref"), good);
  {
    Dictionary d("d", dir.prefix().c_str());
    std::int32_t i = select(d, "cat");
    // The text pointer is taken before articleReferences and checked after it, so reading
    // references must leave the text it points at unchanged.
    const char* shown = d.articleText(i);
    EXPECT_EQ(d.articleReferences(i), (std::vector<ArticleReference>{{19, 6, ""}, {29, 11, "felis"}}));
    EXPECT_STREQ(shown, "Ein Kätzchen: see Kitten or Felis catus.");
    i = select(d, "zz399");
    EXPECT_EQ(d.articleReferences(i), (std::vector<ArticleReference>{{4, 5, ""}}));
    EXPECT_TRUE(d.articleReferences(select(d, "zz100")).empty());
  }
  // "cat"'s list starts right after the header and the n table entries. Its first field is the
  // start of the first range.
  const std::size_t lists = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * n;  // "cat"'s list first
  // The value 1000 is far past the 41-byte text. 0x7FFFFFFF as a length cannot fit any text.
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
  };
  for (const Damage& damage : damages) {
    // Each damage again starts from the good bytes.
    std::string bytes = good;
    damage.apply(bytes);
    expectPlainText(dir, bytes, damage.what);
  }
}

}  // namespace
}  // namespace lexora
