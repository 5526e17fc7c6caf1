// Full-text search over the articles of UTF-8 and single-byte sets, checked
// against the folded or mapped articles compared directly, with chunk sizes
// small enough that every match and every non-ASCII run straddles a chunk end.
#include "engine/full_text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"
#include "engine/unicode.h"

namespace lexora {
namespace {

using test::TempDir;

std::vector<std::int32_t> search(const Dictionary& d, std::string_view query, std::size_t chunk = kFullTextChunkBytes,
                                 FullTextQueryForm form = FullTextQueryForm::kText) {
  const FullTextResult r = searchFullText(d, query, form, chunk);
  EXPECT_EQ(r.status, FullTextStatus::kOk) << r.message;
  return r.indexes;
}

// Already in index order: the writer sorts on the folded form's bytes, so
// Latin comes before Greek, Greek before Devanagari.
const std::vector<FileSetEntry> kUtf8Entries = {
    {"abeille", "bee; see also ruche"},
    {"école", "/e.kɔl/ an ÉCOLE, a school"},
    {"glace", "ice cream, or ice-cream"},
    {"zèbre", "a striped animal"},
    {"αγάπη", "love: Αγάπη μου"},
    {"किताब", "book (किताबें plural)"},
};

// Each test runs on a plain set and on one with compressed articles, in
// blocks so small (about two articles each) that chunks straddle blocks.
class Utf8FullText : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    FileSetOptions o;
    o.encoding = SetEncoding::kUtf8;
    o.compressArticles = GetParam();
    o.articleBlockBytes = 40;
    test::writeSet(dir_, "fr", kUtf8Entries, o);
    dictionary_ = std::make_unique<Dictionary>("fr", dir_.prefix().c_str());
    ASSERT_EQ(dictionary_->status(), 0);
  }
  TempDir dir_;
  std::unique_ptr<Dictionary> dictionary_;
};

TEST_P(Utf8FullText, FoldedQueryInFoldedArticles) {
  const struct {
    const char* query;
    std::vector<std::int32_t> expected;
  } cases[] = {
      {"ECOLE", {1}},           // accents and case folded on both sides
      {"école", {1}},
      {"ice cream", {2}},       // spaces and punctuation dropped
      {"icecream", {2}},
      {"ΑΓΑΠΗ", {4}},           // Greek tonos dropped
      {"किताब", {5}},          // Devanagari vowel signs kept
      {"कताब", {}},            // ... so without one it is another word
      {"e", {0, 1, 2, 3, 4}},      // every article holding one, in index order
      {"bee see", {0}},
      {"ruche zebre", {}},      // never across two articles
      {"school!", {1}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(search(*dictionary_, c.query), c.expected) << c.query;
  }
}

TEST_P(Utf8FullText, EveryChunkSizeGivesWhatTheWholeArticlesGive) {
  // Chunks of 1 byte upward cut every multi-byte character, every accent
  // run and every match; the answer must not change, and it must be what
  // folding each article whole gives.
  const char* queries[] = {"ECOLE", "ice cream", "ΑΓΑΠΗ", "किताब", "किताबें", "kɔl", "animal", "stripedanimal",
                           "μου", "ruche"};
  for (const char* query : queries) {
    std::vector<std::int32_t> expected;
    const std::string needle = unicode::foldText(query);
    for (std::size_t i = 0; i < kUtf8Entries.size(); ++i) {
      if (unicode::foldText(kUtf8Entries[i].article).find(needle) != std::string::npos) {
        expected.push_back(static_cast<std::int32_t>(i));
      }
    }
    ASSERT_FALSE(expected.empty()) << query;
    for (std::size_t chunk : {1, 2, 3, 4, 5, 7, 11, 16, 64}) {
      EXPECT_EQ(search(*dictionary_, query, chunk), expected) << query << " in chunks of " << chunk;
    }
  }
}

TEST_P(Utf8FullText, QueriesThatFindNothingOrAreRefused) {
  EXPECT_TRUE(search(*dictionary_, "").empty());
  EXPECT_TRUE(search(*dictionary_, " ,;-").empty());            // folds to nothing
  EXPECT_TRUE(search(*dictionary_, std::string("\0\xFF\xC3", 3)).empty());  // NUL, malformed bytes

  const std::string atLimit(kFullTextQueryMaxBytes, 'e');
  EXPECT_EQ(searchFullText(*dictionary_, atLimit).status, FullTextStatus::kOk);
  const FullTextResult refused = searchFullText(*dictionary_, std::string(2048, 'e'));
  EXPECT_EQ(refused.status, FullTextStatus::kQueryTooLong);
  EXPECT_NE(refused.message.find("1024"), std::string::npos) << refused.message;
  EXPECT_TRUE(refused.indexes.empty());
}

TEST_P(Utf8FullText, LeavesTheLoadedPageAlone) {
  dictionary_->lookupText("glace");
  const std::int32_t selected = dictionary_->selection();
  EXPECT_EQ(search(*dictionary_, "zebre"), std::vector<std::int32_t>{});  // a headword, not in an article
  EXPECT_EQ(search(*dictionary_, "striped"), std::vector<std::int32_t>{3});
  EXPECT_EQ(dictionary_->selection(), selected);
  EXPECT_EQ(dictionary_->selectedHeadwordText(), "glace");
}

INSTANTIATE_TEST_SUITE_P(PlainAndCompressed, Utf8FullText, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

TEST(FullText, ASharedArticleReportsEveryHeadword) {
  TempDir dir;
  test::writeSet(dir, "en", {{"apple", "a red fruit"}, {"banana", "a yellow fruit"}, {"cherry", "a small red fruit"}});
  // Point cherry's record at apple's article, as a set that shares articles does.
  std::string bdx = test::readFile(dir.path("en.bdx"));
  const auto* bytes = reinterpret_cast<const unsigned char*>(bdx.data());
  const std::int32_t table = decodeInt32(bytes + 8);
  const IndexRecord apple = decodeIndexRecord(bytes + table);
  test::patchInt32(bdx, static_cast<std::size_t>(table + 2 * INDEX_RECORD_SIZE + 8), apple.articleOffset);
  test::patchInt32(bdx, static_cast<std::size_t>(table + 2 * INDEX_RECORD_SIZE + 12), apple.articleLength);
  test::writeFile(dir.path("en.bdx"), bdx);

  Dictionary d("en", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(search(d, "RED"), (std::vector<std::int32_t>{0, 2}));
  EXPECT_EQ(search(d, "small"), std::vector<std::int32_t>{});  // no record points at it any more
  EXPECT_EQ(search(d, "fruit"), (std::vector<std::int32_t>{0, 1, 2}));
}

TEST(FullText, SingleByteSetsCompareThroughTheCharacterMap) {
  TempDir dir;
  // Latin-1 bytes (how an unrecorded set reads without a codec): É maps to é.
  FileSetOptions o = test::latinOptions();
  o.alphabet += "\xE9";
  o.mapFrom += "\xC9";
  o.mapTo += "\xE9";
  test::writeSet(dir, "fr", {{"cafe", "CAF\xC9 au lait"}, {"ecole", "\xE9" "cole, school"}, {"the", "tea"}}, o);
  Dictionary d("fr", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);

  using namespace std::string_literals;
  const struct {
    std::string query;
    FullTextQueryForm form;
    std::vector<std::int32_t> expected;
  } cases[] = {
      {"café", FullTextQueryForm::kText, {0}},                 // UTF-8 in, converted, mapped
      {"ÉCOLE", FullTextQueryForm::kText, {1}},
      {"\xC9" "COLE", FullTextQueryForm::kSetBytes, {1}},      // the set's own bytes
      {"au lait", FullTextQueryForm::kText, {0}},              // spaces are bytes like any other
      {"aulait", FullTextQueryForm::kText, {}},
      {"ecole", FullTextQueryForm::kText, {}},                 // the map does not drop accents
      {"A", FullTextQueryForm::kText, {0, 2}},
      {"", FullTextQueryForm::kText, {}},
      {"a\0u"s, FullTextQueryForm::kSetBytes, {}},             // a NUL never matches
  };
  for (const auto& c : cases) {
    for (std::size_t chunk : {std::size_t{1}, std::size_t{3}, kFullTextChunkBytes}) {
      EXPECT_EQ(search(d, c.query, chunk, c.form), c.expected) << c.query << " in chunks of " << chunk;
    }
  }
}

TEST(FullText, MissingDataFileIsAnError) {
  TempDir dir;
  test::writeSet(dir, "en", test::entriesFor({"apple", "banana"}));
  Dictionary d("en", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  std::remove(dir.path("en.dat").c_str());
  const FullTextResult r = searchFullText(d, "apple");
  EXPECT_EQ(r.status, FullTextStatus::kOpenFailed);
  EXPECT_TRUE(r.indexes.empty());
}

}  // namespace
}  // namespace lexora
