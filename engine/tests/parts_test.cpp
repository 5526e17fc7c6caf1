// Articles made of parts stored once: written from parts and read back
// joined (plain and compressed, single-byte and UTF-8), shared texts stored
// once, references stored once per text and joined with the texts, full-text
// hits in a shared text, and a damaged ".prt" read safely.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/full_text.h"
#include "engine/tests/every_article.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

constexpr int kWords = 700;
constexpr int kShared = 40;

std::string sharedText(int k) {
  // Some far larger than a block of the compressed sets below.
  return "shared" + std::to_string(k) + " " + std::string(k % 7 == 0 ? 1500 : 20 + k, static_cast<char>('a' + k % 26));
}

// Headword i's article as parts; the article is their texts joined.
std::vector<ArticlePart> partsOf(int i) {
  const std::uint64_t a = 1 + static_cast<std::uint64_t>(i % kShared), b = 1 + static_cast<std::uint64_t>((i * 7) % kShared);
  const std::uint64_t separator = 1000;
  switch (i % 6) {
    case 0: return {};                                                    // an empty article
    case 1: return {{a, sharedText(static_cast<int>(a - 1))}};            // one shared text
    case 2: return {{0, "own " + std::to_string(i)}};                     // a text of its own
    case 3: return {{a, sharedText(static_cast<int>(a - 1))}, {separator, "\n\n"}, {0, "own " + std::to_string(i)}};
    case 4: return {{a, sharedText(static_cast<int>(a - 1))}, {b, sharedText(static_cast<int>(b - 1))}};
    default: return {{0, "first " + std::to_string(i)}, {a, sharedText(static_cast<int>(a - 1))}};
  }
}

std::string joined(const std::vector<ArticlePart>& parts) {
  std::string text;
  for (const ArticlePart& p : parts) text += p.text;
  return text;
}

std::vector<std::string> headwords() {
  std::vector<std::string> words;
  for (const FileSetEntry& e : test::numberedEntries(kWords)) words.push_back(e.headword);
  return words;
}

FileSetOptions optionsFor(SetEncoding encoding, bool compress) {
  FileSetOptions o = encoding == SetEncoding::kUtf8 ? test::utf8Options() : test::numberedOptions();
  o.encoding = encoding;
  if (encoding == SetEncoding::kCodePage) o.codePage = "850";
  o.compressArticles = compress;
  o.articleBlockBytes = 512;
  return o;
}

// Writes the parts set; a keyed text comes with its text only the first
// time, as the writer allows.
WriteResult writeParts(const TempDir& dir, const std::string& name, const FileSetOptions& options,
                       const std::function<std::vector<ArticlePart>(int)>& make = partsOf) {
  std::map<std::uint64_t, bool> given;
  const ArticlePartsSource source = [&](std::size_t i, std::vector<ArticlePart>& parts, std::string&) {
    parts = make(static_cast<int>(i));
    for (ArticlePart& p : parts) {
      if (p.key != 0 && !given.emplace(p.key, true).second) p.text.clear();
    }
    return true;
  };
  return writeFileSetFromParts(dir.path(name), headwords(), source, options);
}

TEST(ArticleParts, RoundTripJoinsThePartsAndStoresEachSharedTextOnce) {
  for (SetEncoding encoding : {SetEncoding::kUtf8, SetEncoding::kCodePage}) {
    for (bool compress : {false, true}) {
      SCOPED_TRACE(std::string(encoding == SetEncoding::kUtf8 ? "UTF-8" : "850") + (compress ? " compressed" : " plain"));
      TempDir dir;
      const WriteResult written = writeParts(dir, "d", optionsFor(encoding, compress));
      ASSERT_TRUE(written.ok) << written.error;
      EXPECT_EQ(written.summary.partArticles, kWords / 6 * 3 + 1);  // cases 3, 4 and 5
      Dictionary d("d", dir.prefix().c_str());
      ASSERT_EQ(d.status(), 0);
      EXPECT_TRUE(d.setRecord().features & FEATURE_ARTICLE_PARTS);
      const std::vector<std::string> articles = test::everyArticle(d);
      ASSERT_EQ(articles.size(), static_cast<std::size_t>(kWords));
      for (int i = 0; i < kWords; ++i) EXPECT_EQ(articles[static_cast<std::size_t>(i)], joined(partsOf(i))) << i;
      EXPECT_EQ(d.status(), 0);

      // The stream: every shared text and the separator once, and each
      // text of its own, each with its NUL.
      std::int64_t expected = 3;  // "\n\n"
      for (int k = 0; k < kShared; ++k) expected += static_cast<std::int64_t>(sharedText(k).size()) + 1;
      for (int i = 0; i < kWords; ++i) {
        for (const ArticlePart& p : partsOf(i)) {
          if (p.key == 0) expected += static_cast<std::int64_t>(p.text.size()) + 1;
        }
        if (partsOf(i).empty()) expected += 1;
      }
      EXPECT_EQ(written.summary.articleBytes, expected);
    }
  }
}

// Entries whose numbers take more than a byte (a gap of over 127 headwords
// between joined articles; an article of so many parts that their
// description takes over 127 bytes) among runs of entries of one-byte
// numbers: every article reads back as written.
TEST(ArticleParts, EntriesOfLongNumbersAmongShortOnes) {
  const auto make = [](int i) -> std::vector<ArticlePart> {
    const std::string own = "own " + std::to_string(i);
    if (i == 650) {
      std::vector<ArticlePart> many;
      for (int k = 0; k < 60; ++k) many.push_back({static_cast<std::uint64_t>(1 + k % kShared), sharedText(k % kShared)});
      return many;
    }
    if (i < 400 && i % 140 != 3) return {{0, own}};
    return {{0, own}, {1 + static_cast<std::uint64_t>(i % kShared), sharedText(i % kShared)}};
  };
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    TempDir dir;
    const WriteResult written = writeParts(dir, "d", optionsFor(SetEncoding::kUtf8, compress), make);
    ASSERT_TRUE(written.ok) << written.error;
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    const std::vector<std::string> articles = test::everyArticle(d);
    ASSERT_EQ(articles.size(), static_cast<std::size_t>(kWords));
    for (int i = 0; i < kWords; ++i) EXPECT_EQ(articles[static_cast<std::size_t>(i)], joined(make(i))) << i;
    EXPECT_EQ(d.status(), 0);
  }
}

// partsOf() with references: each shared text links its first word (some
// to another word), each text of an article's own links its first three
// bytes, the separator nothing.
std::vector<ArticlePart> linkedPartsOf(int i) {
  std::vector<ArticlePart> parts = partsOf(i);
  for (ArticlePart& p : parts) {
    if (p.key == 1000) continue;
    if (p.key == 0) {
      p.references = {{0, 3, "w00001"}};
    } else {
      const std::string word = p.text.substr(0, p.text.find(' '));
      p.references = {{0, static_cast<std::int32_t>(word.size()), p.key % 3 == 0 ? "w00002" : ""}};
    }
  }
  return parts;
}

TEST(ArticleParts, EachTextCarriesItsReferencesOnceAndArticlesJoinThem) {
  for (bool compress : {false, true}) {
    SCOPED_TRACE(compress ? "compressed" : "plain");
    TempDir dir;
    const WriteResult written = writeParts(dir, "d", optionsFor(SetEncoding::kUtf8, compress), linkedPartsOf);
    ASSERT_TRUE(written.ok) << written.error;
    // One list a stored text: the shared texts once each, and every text
    // of an article's own.
    int ownTexts = 0;
    for (int i = 0; i < kWords; ++i) {
      for (const ArticlePart& p : partsOf(i)) ownTexts += p.key == 0 ? 1 : 0;
    }
    const std::string ref = test::readFile(dir.path("d.ref"));
    ASSERT_GE(ref.size(), static_cast<std::size_t>(TEXT_REFERENCE_HEADER_SIZE));
    EXPECT_EQ(ref.substr(0, 8), std::string(TEXT_REFERENCE_MAGIC, 8));
    EXPECT_EQ(decodeInt32(reinterpret_cast<const unsigned char*>(ref.data()) + 8), kShared + ownTexts);

    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    for (std::int32_t first = 0; first < kWords; first += PAGE_SIZE_WORDS) {
      d.showPage(first);
      for (std::int32_t k = 0; k < std::min(PAGE_SIZE_WORDS, kWords - first); ++k) {
        // Each text's references, moved by the texts before it.
        std::vector<ArticleReference> expected;
        std::int32_t at = 0;
        for (const ArticlePart& p : linkedPartsOf(first + k)) {
          for (ArticleReference r : p.references) {
            r.start += at;
            expected.push_back(r);
          }
          at += static_cast<std::int32_t>(p.text.size());
        }
        const char* shown = d.articleText(k);
        EXPECT_EQ(d.articleReferences(k), expected) << first + k;
        EXPECT_EQ(std::string(shown), joined(partsOf(first + k))) << "the text stays valid";
      }
    }
  }
}

TEST(ArticleParts, ASetWithoutJoinedArticlesHasNoPartsFile) {
  TempDir dir;
  ASSERT_TRUE(writeParts(dir, "d", optionsFor(SetEncoding::kUtf8, true)).ok);
  ASSERT_TRUE(std::filesystem::exists(dir.path("d.prt")));
  // Rebuilt with one part an article: the old ".prt" must not join the set.
  const WriteResult written = writeParts(dir, "d", optionsFor(SetEncoding::kUtf8, true), [](int i) {
    return std::vector<ArticlePart>{{1 + static_cast<std::uint64_t>(i % 3), "text " + std::to_string(i % 3)}};
  });
  ASSERT_TRUE(written.ok) << written.error;
  EXPECT_FALSE(std::filesystem::exists(dir.path("d.prt")));
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_FALSE(d.setRecord().features & FEATURE_ARTICLE_PARTS);
  d.showPage(0);
  EXPECT_STREQ(d.article(4), "text 1");
  EXPECT_EQ(written.summary.articleBytes, 3 * 7);  // three texts stored once

  FileSetOptions unrecorded = test::numberedOptions();
  EXPECT_FALSE(writeParts(dir, "u", unrecorded).ok);
}

TEST(ArticleParts, FullTextFindsEveryArticleHoldingASharedText) {
  TempDir dir;
  ASSERT_TRUE(writeParts(dir, "d", optionsFor(SetEncoding::kUtf8, true)).ok);
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  const FullTextResult found = searchFullText(d, "shared12 ");
  ASSERT_EQ(found.status, FullTextStatus::kOk) << found.message;
  std::vector<std::int32_t> expected;
  for (int i = 0; i < kWords; ++i) {
    if (joined(partsOf(i)).find("shared12 ") != std::string::npos) expected.push_back(i);
  }
  ASSERT_GT(expected.size(), 10u);
  EXPECT_EQ(found.indexes, expected);
  // A text of one article only, in a joined article's second part.
  EXPECT_EQ(searchFullText(d, "own british").indexes, std::vector<std::int32_t>{});
  EXPECT_EQ(searchFullText(d, "own 687").indexes, std::vector<std::int32_t>{687});
}

// A damaged ".prt": the articles it breaks read as unreadable (empty,
// status 2); the rest read as written; nothing crashes.
class DamagedParts : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(writeParts(dir_, "d", optionsFor(SetEncoding::kUtf8, compressed_)).ok);
    second_ = test::readFile(dir_.path("d.prt"));
    ASSERT_EQ(second_.substr(0, 6), "LXPRT2");
    // The tests with prt_ damage the first layout, as sets made before hold it.
    prt_ = test::firstLayoutParts(second_, kWords);
    ASSERT_FALSE(prt_.empty());
    test::writeFile(dir_.path("d.prt"), prt_);
    EXPECT_TRUE(unreadable().empty());
    entries_ = decodeInt32(reinterpret_cast<const unsigned char*>(prt_.data()) + 12);
  }
  // The second layout: entry e's three varints (each one byte in this set)
  // and the first byte of its parts.
  std::size_t secondEntryAt(int e) const { return PARTS_V2_HEADER_SIZE + 3 * static_cast<std::size_t>(e); }
  std::size_t secondPartsAt(int e) const {
    std::size_t at = PARTS_V2_HEADER_SIZE + static_cast<std::size_t>(decodeInt32(
                         reinterpret_cast<const unsigned char*>(second_.data()) + 16));
    for (int k = 0; k < e; ++k) at += static_cast<unsigned char>(second_[secondEntryAt(k) + 2]);
    return at;
  }
  std::size_t entryAt(int e) const { return PARTS_HEADER_SIZE + static_cast<std::size_t>(e) * PARTS_ENTRY_SIZE; }
  std::size_t partAt(int p) const {
    return PARTS_HEADER_SIZE + static_cast<std::size_t>(entries_) * PARTS_ENTRY_SIZE + static_cast<std::size_t>(p) * PARTS_PART_SIZE;
  }
  std::int32_t field(std::size_t at) const { return decodeInt32(reinterpret_cast<const unsigned char*>(prt_.data()) + at); }
  // Reads every article; gives those read as unreadable.
  std::vector<int> unreadable() {
    Dictionary d("d", dir_.prefix().c_str());
    EXPECT_EQ(d.status(), 0);
    std::vector<int> bad;
    for (int first = 0; first < kWords; first += PAGE_SIZE_WORDS) {
      d.showPage(first);
      for (int i = 0; i < std::min(PAGE_SIZE_WORDS, kWords - first); ++i) {
        const std::string text = d.article(i);
        const std::string expected = joined(partsOf(first + i));
        if (text != expected) {
          EXPECT_EQ(text, "") << first + i;
          EXPECT_EQ(d.status(), 2) << first + i;
          bad.push_back(first + i);
        }
      }
    }
    return bad;
  }
  bool compressed_ = true;
  TempDir dir_;
  std::string second_;  // as written
  std::string prt_;     // the same in the first layout
  std::int32_t entries_ = 0;
};

TEST_F(DamagedParts, ADamagedEntryMakesOnlyItsArticleUnreadable) {
  // Entry 1 is headword 4's (entries: 3, 4, 5, 9, ...); its first part is
  // part 3 of the table.
  ASSERT_EQ(field(entryAt(1)), 4);
  const std::int32_t first = field(entryAt(1) + 4);
  const std::int32_t partCount = static_cast<std::int32_t>((prt_.size() - partAt(0)) / PARTS_PART_SIZE);
  const std::int32_t streamEnd = 1 << 20;  // beyond any offset of this set
  const struct {
    const char* name;
    std::size_t at;
    std::int32_t value;
  } cases[] = {
      {"one part", entryAt(1) + 8, 1},
      {"no parts", entryAt(1) + 8, 0},
      {"parts past the table", entryAt(1) + 4, partCount - 1},
      {"a negative first part", entryAt(1) + 4, -1},
      {"more parts than an article may have", entryAt(1) + 8, ARTICLE_PARTS_MAX + 1},
      {"a part of length 0", partAt(first) + 4, 0},
      {"a part longer than any article", partAt(first) + 4, ARTICLE_MAX_LENGTH + 1},
      {"a part past the stream", partAt(first), streamEnd},
      {"a negative part offset", partAt(first), -3},
      {"parts joining past an article's bound", partAt(first + 1) + 4, ARTICLE_MAX_LENGTH},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prt = prt_;
    test::patchInt32(prt, c.at, c.value);
    test::writeFile(dir_.path("d.prt"), prt);
    EXPECT_EQ(unreadable(), std::vector<int>{4});
  }
}

TEST_F(DamagedParts, ABrokenFileMakesEveryArticleUnreadable) {
  const struct {
    const char* name;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"missing", nullptr},
      {"bad magic", [](std::string& prt) { prt[2] = 'Q'; }},
      {"another set's headword count", [](std::string& prt) { test::patchInt32(prt, 8, kWords + 1); }},
      {"more entries than the file holds", [](std::string& prt) { test::patchInt32(prt, 12, 0x7fffffff); }},
      {"a byte more", [](std::string& prt) { prt += 'x'; }},
      {"entries out of order", [this](std::string& prt) { test::patchInt32(prt, entryAt(1), 2); }},
      {"an entry outside the set", [this](std::string& prt) { test::patchInt32(prt, entryAt(entries_ - 1), kWords); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prt = prt_;
    if (c.spoil) {
      c.spoil(prt);
      test::writeFile(dir_.path("d.prt"), prt);
    } else {
      std::filesystem::remove(dir_.path("d.prt"));
    }
    EXPECT_EQ(unreadable().size(), static_cast<std::size_t>(kWords - kWords / 6 - 1));  // all but the empty ones
    Dictionary d("d", dir_.prefix().c_str());
    EXPECT_EQ(searchFullText(d, "shared").status, FullTextStatus::kMalformed);
  }
}

TEST_F(DamagedParts, SecondLayoutADamagedEntryMakesOnlyItsArticleUnreadable) {
  // Entries of one byte a varint; entry 1 is headword 4's, its parts two
  // shared texts, the first of 33 bytes.
  ASSERT_EQ(decodeInt32(reinterpret_cast<const unsigned char*>(second_.data()) + 16), 3 * entries_);
  ASSERT_EQ(second_[secondEntryAt(1)], 0);  // headword 3, then 4
  ASSERT_EQ(second_[secondEntryAt(1) + 1], 2);
  std::size_t firstLength = secondPartsAt(1);  // after the first part's offset
  while (second_[firstLength] & 0x80) ++firstLength;
  ++firstLength;
  ASSERT_EQ(second_[firstLength], 33);
  const struct {
    const char* name;
    std::size_t at;
    unsigned char value;
  } cases[] = {
      {"one part", secondEntryAt(1) + 1, 1},
      {"no parts", secondEntryAt(1) + 1, 0},
      {"more parts than its bytes hold", secondEntryAt(1) + 1, 3},
      {"far more parts than its bytes hold", secondEntryAt(1) + 1, 0x7f},
      {"a part of length 0", firstLength, 0},
      {"a varint that runs past its bytes", firstLength, 0x85},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prt = second_;
    prt[c.at] = static_cast<char>(c.value);
    test::writeFile(dir_.path("d.prt"), prt);
    EXPECT_EQ(unreadable(), std::vector<int>{4});
  }
}

TEST_F(DamagedParts, SecondLayoutABrokenFileMakesEveryArticleUnreadable) {
  const struct {
    const char* name;
    std::function<void(std::string&)> spoil;
  } cases[] = {
      {"bad magic", [](std::string& prt) { prt[5] = '3'; }},
      {"another set's headword count", [](std::string& prt) { test::patchInt32(prt, 8, kWords - 1); }},
      {"entries past the file", [](std::string& prt) { test::patchInt32(prt, 16, 0x7fffffff); }},
      {"entries a byte longer", [this](std::string& prt) { test::patchInt32(prt, 16, 3 * entries_ + 1); }},
      {"the reserved field", [](std::string& prt) { test::patchInt32(prt, 20, 1); }},
      {"a byte more", [](std::string& prt) { prt += 'x'; }},
      {"an entry's parts a byte longer", [this](std::string& prt) { ++prt[secondEntryAt(2) + 2]; }},
      {"an entry outside the set", [this](std::string& prt) { prt[secondEntryAt(entries_ - 1)] = 0x7f; }},
      {"an entry's varint running on", [this](std::string& prt) { prt[secondEntryAt(entries_ - 1) + 2] |= 0x80; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string prt = second_;
    c.spoil(prt);
    test::writeFile(dir_.path("d.prt"), prt);
    EXPECT_EQ(unreadable().size(), static_cast<std::size_t>(kWords - kWords / 6 - 1));  // all but the empty ones
  }
}

TEST_F(DamagedParts, CutAtEveryLength) {
  // Every length through the header, the entries and the first parts; then
  // a sample of the rest (each length of the part table is alike).
  for (const std::string* whole : {&prt_, &second_}) {
    const std::size_t dense = whole == &prt_ ? partAt(8) : secondPartsAt(8);
    for (std::size_t length = 0; length < whole->size(); length += length < dense ? 1 : 29) {
      test::writeFile(dir_.path("d.prt"), whole->substr(0, length));
      Dictionary d("d", dir_.prefix().c_str());
      ASSERT_EQ(d.status(), 0);
      d.showPage(0);
      for (int i = 0; i < 12; ++i) d.article(i);
      if (length % 64 == 0) searchFullText(d, "shared1");
    }
  }
}

}  // namespace
}  // namespace lexora
