// Sets with compressed articles: written and read back, blocks cut where the
// layout says, the last block kept, and every kind of damaged block read as
// the empty text with status 2 for its own articles only.
#include <gtest/gtest.h>
#include <zstd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/article_blocks.h"
#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/full_text.h"
#include "engine/tests/every_article.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

FileSetOptions compressed(std::int32_t blockBytes, SetEncoding encoding = SetEncoding::kUtf8) {
  FileSetOptions o;
  if (encoding == SetEncoding::kCodePage) {
    o = test::numberedOptions();
    o.codePage = "850";
  }
  o.encoding = encoding;
  o.compressArticles = true;
  o.articleBlockBytes = blockBytes;
  o.compressionLevel = 3;
  return o;
}

// The block table of a written ".dat", read as a reader reads it.
struct Table {
  explicit Table(const std::string& datPath) : dat(test::readFile(datPath)) {
    read = test::readerOf(dat);
    loaded = blocks.load(read, static_cast<std::int64_t>(dat.size()));
  }
  std::string dat;
  ArticleBlocks::ReadAt read;
  ArticleBlocks blocks;
  bool loaded = false;
};

// Every article of the set, page by page, with the status after each.
TEST(Compressed, RoundTripOfEveryArticleAndTheSameStreamAsAPlainSet) {
  // Articles of many sizes, some far larger than a block, in a set of three
  // pages; single-byte and UTF-8 sets alike.
  for (SetEncoding encoding : {SetEncoding::kUtf8, SetEncoding::kCodePage}) {
    TempDir dir;
    std::vector<FileSetEntry> entries = test::numberedEntries(700);
    for (std::size_t i = 0; i < entries.size(); ++i)
      entries[i].article += std::string((i * 37) % (i % 50 == 0 ? 3000 : 200), static_cast<char>('a' + i % 26));
    FileSetOptions plainOptions = compressed(512, encoding);
    plainOptions.compressArticles = false;
    test::writeSet(dir, "plain", entries, plainOptions);
    test::writeSet(dir, "packed", entries, compressed(512, encoding));

    Dictionary d("packed", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_TRUE(d.compressedArticles());
    EXPECT_EQ(d.setRecord().features, FEATURE_COMPRESSED_ARTICLES);
    const std::vector<std::string> articles = test::everyArticle(d);
    ASSERT_EQ(articles.size(), entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) ASSERT_EQ(articles[i], entries[i].article) << i;
    EXPECT_EQ(d.status(), 0);

    // The plain set is today's: no feature bit, and its ".dat" is the
    // compressed one's stream, block after block; the records are the same.
    Dictionary plain("plain", dir.prefix().c_str());
    EXPECT_FALSE(plain.compressedArticles());
    EXPECT_EQ(plain.setRecord().features, 0);
    Table table(dir.path("packed.dat"));
    ASSERT_TRUE(table.loaded);
    EXPECT_GT(table.blocks.count(), 10);
    std::string stream;
    for (std::int32_t b = 0; b < table.blocks.count(); ++b) {
      const char* raw = table.blocks.decompress(b, table.read);
      ASSERT_NE(raw, nullptr);
      stream.append(raw, static_cast<std::size_t>(table.blocks.block(b).rawLength));
    }
    EXPECT_EQ(stream, test::readFile(dir.path("plain.dat")));
    std::string plainIndex = test::readFile(dir.path("plain.bdx"));
    std::string packedIndex = test::readFile(dir.path("packed.bdx"));
    EXPECT_EQ(packedIndex.substr(HEADER_SIZE), plainIndex.substr(HEADER_SIZE));
    EXPECT_EQ(test::readFile(dir.path("packed.wrd")), test::readFile(dir.path("plain.wrd")));
  }
}

TEST(Compressed, BlocksHoldWholeArticlesAndALargerArticleAlone) {
  // Blocks of 100 bytes: articles of 50 bytes with their NUL fill a block
  // exactly two at a time; the 250-byte one gets a block of its own.
  TempDir dir;
  const std::string a50(49, 'a'), b250(249, 'b'), c10(9, 'c');
  std::vector<FileSetEntry> entries = {{"e1", a50}, {"e2", a50}, {"e3", b250}, {"e4", c10},
                                       {"e5", a50}, {"e6", a50}, {"e7", c10}};
  test::writeSet(dir, "d", entries, compressed(100));
  Table table(dir.path("d.dat"));
  ASSERT_TRUE(table.loaded);
  const std::vector<std::pair<std::int32_t, std::int32_t>> expected = {
      {0, 100}, {100, 250}, {350, 60}, {410, 60}};  // (streamOffset, rawLength)
  ASSERT_EQ(table.blocks.count(), static_cast<std::int32_t>(expected.size()));
  std::int64_t frames = 0;
  for (std::int32_t b = 0; b < table.blocks.count(); ++b) {
    const ArticleBlock& block = table.blocks.block(b);
    EXPECT_EQ(block.streamOffset, expected[b].first) << b;
    EXPECT_EQ(block.rawLength, expected[b].second) << b;
    EXPECT_EQ(block.frameOffset, frames) << b;
    frames += block.frameLength;
  }
  EXPECT_EQ(table.blocks.tableOffset(), frames);

  // An article at a block's start, at its end, and one larger than a block.
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  for (std::int32_t i = 0; i < 7; ++i) EXPECT_EQ(std::string(d.article(i)), entries[i].article) << i;
  EXPECT_EQ(d.status(), 0);
  // The lookup still finds one not found in a block: nothing else changed.
  d.lookup("e6");
  EXPECT_EQ(std::string(d.article(d.selection())), a50);
}

// A table of several chunks, read a chunk at a time as articles need them:
// every article reads back in any order, and a chunk that can no longer be
// read (the file cut short after the set was opened) makes only the
// articles whose search needs it unreadable.
TEST(Compressed, ATableOfManyChunksIsReadAsArticlesNeedIt) {
  constexpr int kCount = 4000;
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(kCount), compressed(40));
  const Table table(dir.path("d.dat"));
  ASSERT_TRUE(table.loaded);
  const std::int32_t blocks = table.blocks.count();
  ASSERT_GT(blocks, 3 * ArticleBlocks::kChunkEntries);
  const auto article = [](Dictionary& d, int i) {
    d.showPage(i / PAGE_SIZE_WORDS * PAGE_SIZE_WORDS);
    return std::string(d.article(i % PAGE_SIZE_WORDS));
  };
  {
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    std::vector<int> order(kCount);
    for (int i = 0; i < kCount; ++i) order[static_cast<std::size_t>(i)] = (i * 1237) % kCount;  // 1237 is prime to 4000
    for (int i : order) ASSERT_EQ(article(d, i), "article " + std::to_string(i)) << i;
    EXPECT_EQ(d.status(), 0);
  }
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(article(d, 0), "article 0");
  EXPECT_EQ(article(d, 600), "article 600");
  // Cut inside the table's last chunk, which no search so far has needed.
  std::filesystem::resize_file(dir.path("d.dat"),
                               static_cast<std::uintmax_t>(table.blocks.tableOffset() + (blocks - 3) * ARTICLE_BLOCK_ENTRY_SIZE));
  EXPECT_EQ(article(d, kCount - 1), "");
  EXPECT_EQ(d.status(), 2);
  EXPECT_EQ(article(d, 300), "article 300");
}

TEST(Compressed, TheLastBlockIsKeptForItsNeighbours) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(200), compressed(400));
  Dictionary d("d", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(std::string(d.article(0)), "article 0");
  // With the files gone, article 1 (same block) still reads from the kept
  // block; article 150 (another block) cannot.
  d.releaseFiles();
  for (const char* ext : {".bdx", ".wrd", ".dat"}) std::remove(dir.path(std::string("d") + ext).c_str());
  EXPECT_EQ(std::string(d.article(1)), "article 1");
  EXPECT_EQ(d.status(), 0);
  EXPECT_EQ(std::string(d.article(150)), "");
  EXPECT_EQ(d.status(), 2);
}

// Damaged blocks: each case spoils one thing in a set of three blocks of
// the numbered articles; the articles of the spoiled block read as "" with
// status 2, those of the other blocks as written, and nothing crashes or
// allocates what a damaged entry claims (the sanitizer build watches).
class DamagedBlock : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "d", test::numberedEntries(30), compressed(130));
    dat_ = test::readFile(dir_.path("d.dat"));
    bdx_ = test::readFile(dir_.path("d.bdx"));
    Table table(dir_.path("d.dat"));
    ASSERT_TRUE(table.loaded);
    ASSERT_GE(table.blocks.count(), 3);
    tableOffset_ = table.blocks.tableOffset();
    for (std::int32_t b = 0; b < table.blocks.count(); ++b) blocks_.push_back(table.blocks.block(b));
  }
  // Field `field` (0 frameOffset, 4 frameLength, 8 streamOffset, 12 rawLength) of block b.
  void patchBlock(std::string& dat, int b, int field, std::int32_t value) const {
    test::patchInt32(dat, static_cast<std::size_t>(tableOffset_ + ARTICLE_BLOCK_ENTRY_SIZE * b + field), value);
  }
  // The headwords whose articles lie in block b.
  std::vector<std::int32_t> articlesOf(int b) const {
    std::vector<std::int32_t> in;
    std::int64_t at = 0;
    for (std::int32_t i = 0; i < 30; ++i) {
      const std::int64_t length = static_cast<std::int64_t>(("article " + std::to_string(i)).size()) + 1;
      if (at >= blocks_[b].streamOffset && at < blocks_[b].streamOffset + blocks_[b].rawLength) in.push_back(i);
      at += length;
    }
    return in;
  }
  TempDir dir_;
  std::string dat_, bdx_;
  std::int64_t tableOffset_ = 0;
  std::vector<ArticleBlock> blocks_;
};

TEST_F(DamagedBlock, GivesTheEmptyTextAndStatusTwoForItsArticlesOnly) {
  const ArticleBlock b1 = blocks_[1];
  // Another valid frame, of other content and size, to put in block 1's place.
  const std::string other = "something else entirely";
  std::string otherFrame(ZSTD_compressBound(other.size() + 40), '\0');
  otherFrame.resize(ZSTD_compress(otherFrame.data(), otherFrame.size(), other.data(), other.size(), 3));
  ASSERT_LT(otherFrame.size(), static_cast<std::size_t>(b1.frameLength));
  // Short text is stored as literals: its letters are there in the frame.
  const std::size_t literal = dat_.find("rticle", static_cast<std::size_t>(b1.frameOffset));
  ASSERT_LT(literal, static_cast<std::size_t>(b1.frameOffset + b1.frameLength));
  // Most cases break the chain of entries too, so block 2, which no longer
  // starts where block 1 ends, is refused with it.
  const std::vector<int> one = {1}, two = {1, 2};
  const struct {
    const char* name;
    std::function<void(std::string& dat)> spoil;
    const std::vector<int>& spoils;
  } cases[] = {
      {"bad frame magic", [&](std::string& dat) { dat[b1.frameOffset] ^= 0x55; }, one},
      // A literal byte of the text changed: the frame still decodes, to
      // other text of the right size, which only its checksum tells.
      {"a changed literal (checksum)", [&](std::string& dat) { dat[literal] ^= 0x01; }, one},
      {"a frame of other content",
       [&](std::string& dat) { dat.replace(static_cast<std::size_t>(b1.frameOffset), otherFrame.size(), otherFrame); },
       one},
      {"frame cut short", [&](std::string& dat) { patchBlock(dat, 1, 4, b1.frameLength - 3); }, two},
      {"frame running into the next", [&](std::string& dat) { patchBlock(dat, 1, 4, b1.frameLength + 3); }, two},
      {"frame past the frames", [&](std::string& dat) { patchBlock(dat, 1, 0, static_cast<std::int32_t>(tableOffset_)); }, two},
      {"negative frame offset", [&](std::string& dat) { patchBlock(dat, 1, 0, -5); }, two},
      {"negative frame length", [&](std::string& dat) { patchBlock(dat, 1, 4, -1); }, two},
      {"size recorded smaller", [&](std::string& dat) { patchBlock(dat, 1, 12, b1.rawLength - 1); }, two},
      {"size recorded larger", [&](std::string& dat) { patchBlock(dat, 1, 12, b1.rawLength + 1); }, two},
      {"a block claiming 2 GB", [&](std::string& dat) { patchBlock(dat, 1, 12, 0x7fffffff); }, two},
      {"a block claiming the most it may hold", [&](std::string& dat) { patchBlock(dat, 1, 12, ARTICLE_BLOCK_MAX_BYTES); }, two},
      {"a block of size 0", [&](std::string& dat) { patchBlock(dat, 1, 12, 0); }, two},
      {"stream offset moved", [&](std::string& dat) { patchBlock(dat, 1, 8, b1.streamOffset + 10); }, two},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::int32_t> spoiled;
    for (int b : c.spoils) {
      const std::vector<std::int32_t> in = articlesOf(b);
      ASSERT_FALSE(in.empty());
      spoiled.insert(spoiled.end(), in.begin(), in.end());
    }
    std::string dat = dat_;
    c.spoil(dat);
    test::writeFile(dir_.path("d.dat"), dat);
    Dictionary d("d", dir_.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    for (std::int32_t i = 0; i < 30; ++i) {
      const bool bad = std::find(spoiled.begin(), spoiled.end(), i) != spoiled.end();
      const std::string text = d.article(i);
      EXPECT_EQ(text, bad ? "" : "article " + std::to_string(i)) << i;
      if (bad) {
        EXPECT_EQ(d.status(), 2) << i;
      }
    }
    const FullTextResult found = searchFullText(d, "article");
    EXPECT_EQ(found.status, FullTextStatus::kReadFailed) << found.message;
  }
}

TEST_F(DamagedBlock, RecordsOutsideTheStreamOrAcrossBlocks) {
  // Record fields: 8 articleOffset, 12 articleLength.
  auto patchRecord = [&](std::string& bdx, std::int32_t record, int field, std::int32_t value) {
    const std::int32_t indexOffset = decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + 8);
    test::patchInt32(bdx, static_cast<std::size_t>(indexOffset + record * INDEX_RECORD_SIZE + field), value);
  };
  const std::int32_t streamEnd = blocks_.back().streamOffset + blocks_.back().rawLength;
  const struct {
    const char* name;
    std::int32_t field, value;
  } cases[] = {
      {"past the stream", 8, streamEnd},
      {"running past the stream", 12, streamEnd},
      {"before the stream", 8, -1},
      {"across two blocks", 12, blocks_[1].rawLength + 5},
      {"longer than any article", 12, ARTICLE_MAX_LENGTH + 1},
      {"length 0", 12, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string bdx = bdx_;
    patchRecord(bdx, 3, c.field, c.value);
    test::writeFile(dir_.path("d.bdx"), bdx);
    Dictionary d("d", dir_.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_EQ(std::string(d.article(2)), "article 2");
    EXPECT_EQ(std::string(d.article(3)), "");
    EXPECT_EQ(d.status(), 2);
  }
}

TEST_F(DamagedBlock, ABadTrailerRefusesTheSet) {
  const std::size_t trailer = dat_.size() - ARTICLE_BLOCK_TRAILER_SIZE;
  const struct {
    const char* name;
    std::function<void(std::string& dat)> spoil;
  } cases[] = {
      {"bad magic", [&](std::string& dat) { dat[trailer + 9] = 'Y'; }},
      {"table offset off by one", [&](std::string& dat) { test::patchInt32(dat, trailer, static_cast<int>(tableOffset_ + 1)); }},
      {"negative table offset", [&](std::string& dat) { test::patchInt32(dat, trailer, -16); }},
      {"count of 2^31 - 1", [&](std::string& dat) { test::patchInt32(dat, trailer + 4, 0x7fffffff); }},
      {"a byte after the trailer", [&](std::string& dat) { dat += 'x'; }},
      {"no trailer", [&](std::string& dat) { dat.resize(trailer); }},
      {"a plain .dat", [&](std::string& dat) { dat = "article 0"; dat.push_back('\0'); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dat = dat_;
    c.spoil(dat);
    test::writeFile(dir_.path("d.dat"), dat);
    Dictionary d("d", dir_.prefix().c_str());
    EXPECT_EQ(d.status(), 2);
    EXPECT_EQ(std::string(d.article(0)), "");
  }
}

// Articles of made-up prose: phrases drawn from a pool larger than a block,
// as a dictionary's stock phrases and boilerplate are, so what a block
// cannot learn from itself a dictionary learnt from other blocks holds.
// About `bytes` in all.
std::vector<FileSetEntry> proseEntries(std::size_t bytes) {
  static const char* const words[] = {"the", "of", "a", "noun", "verb", "which", "is", "used", "in", "sense",
                                      "obsolete", "see", "also", "from", "Latin", "Greek", "plant", "animal",
                                      "to", "make", "any", "kind", "especially", "formerly", "[1913 Webster]"};
  std::uint32_t seed = 12345;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  std::vector<std::string> phrases{"especially formerly obsolete"};
  while (phrases.size() < 1500) {
    std::string phrase;
    for (std::uint32_t w = 0, n = 3 + next(5); w < n; ++w) {
      if (!phrase.empty()) phrase += ' ';
      if (next(3) == 0) {
        for (std::uint32_t c = 0, letters = 4 + next(7); c < letters; ++c) phrase += static_cast<char>('a' + next(26));
      } else {
        phrase += words[next(sizeof words / sizeof *words)];
      }
    }
    phrases.push_back(std::move(phrase));
  }
  std::vector<FileSetEntry> entries;
  std::size_t total = 0;
  for (int i = 0; total < bytes; ++i) {
    FileSetEntry e;
    e.headword = "word" + std::to_string(i);
    for (std::uint32_t p = 0, n = 4 + next(30); p < n; ++p) {
      e.article += phrases[next(static_cast<std::uint32_t>(phrases.size()))];
      e.article += p % 5 == 4 ? ".\n" : ", ";
    }
    total += e.article.size() + 1;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::string trailerMagic(const std::string& dat) { return dat.substr(dat.size() - 8, 7); }

TEST(Compressed, ADictionaryLearntFromTheFirstBlocksCompressesEveryBlock) {
  TempDir dir;
  // More than the writer learns from: blocks after the samples are
  // compressed as they come, the samples' own once it has learnt.
  std::vector<FileSetEntry> entries = proseEntries(std::size_t{5} << 20);
  // Two articles far larger than a block, each in a block of its own: a
  // reader decompresses blocks after the dictionary's text, and makes more
  // room there for these (the blocks read after them are read as well).
  for (std::size_t n : {std::size_t{40} << 10, std::size_t{100} << 10}) {
    FileSetEntry large{"large" + std::to_string(n), ""};
    for (std::size_t i = 0; large.article.size() < n; ++i) large.article += entries[i % 50].article;
    entries.push_back(std::move(large));
  }
  FileSetOptions options = test::utf8Options();
  options.compressArticles = true;  // the default block size, level and dictionary
  test::writeSet(dir, "with", entries, options);
  // Blocks are compressed on several threads, but the set is the same
  // whichever finishes first.
  test::writeSet(dir, "again", entries, options);
  EXPECT_EQ(test::readFile(dir.path("again.dat")), test::readFile(dir.path("with.dat")));
  FileSetOptions without = options;
  without.articleDictionary = false;
  test::writeSet(dir, "without", entries, without);
  const std::string dat = test::readFile(dir.path("with.dat"));
  EXPECT_EQ(trailerMagic(dat), "LXBLKS2");
  EXPECT_EQ(trailerMagic(test::readFile(dir.path("without.dat"))), "LXBLKS1");
  EXPECT_LT(dat.size() * 20, test::readFile(dir.path("without.dat")).size() * 19)
      << dat.size() << " with, " << test::readFile(dir.path("without.dat")).size() << " without";  // a twentieth smaller at least

  Dictionary d("with", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  Table table(dir.path("with.dat"));
  ASSERT_TRUE(table.loaded);
  EXPECT_GT(table.blocks.dictionaryLength(), 1000);
  // Headwords "word0", "word1", ... sort as text: compared by headword.
  std::map<std::string, std::string> byWord;
  for (const FileSetEntry& e : entries) byWord[e.headword] = e.article;
  for (std::int32_t first = 0; first < static_cast<std::int32_t>(entries.size()); first += PAGE_SIZE_WORDS) {
    d.showPage(first);
    for (std::int32_t i = 0; i < d.takePage().count; ++i)
      ASSERT_EQ(std::string(d.article(i)), byWord[d.takePage().slots[i]]) << first + i;
  }
  EXPECT_EQ(d.status(), 0);
  const FullTextResult found = searchFullText(d, "especially formerly obsolete");
  EXPECT_EQ(found.status, FullTextStatus::kOk);

  // A small set learns nothing: no dictionary.
  test::writeSet(dir, "small", proseEntries(100 << 10), options);
  EXPECT_EQ(trailerMagic(test::readFile(dir.path("small.dat"))), "LXBLKS1");
}

TEST(Compressed, ADamagedDictionaryNeverGivesOtherText) {
  TempDir dir;
  const std::vector<FileSetEntry> entries = proseEntries(std::size_t{1} << 20);
  FileSetOptions options = test::utf8Options();
  options.compressArticles = true;
  test::writeSet(dir, "d", entries, options);
  const std::string good = test::readFile(dir.path("d.dat"));
  ASSERT_EQ(trailerMagic(good), "LXBLKS2");
  std::map<std::string, std::string> byWord;
  for (const FileSetEntry& e : entries) byWord[e.headword] = e.article;
  const std::size_t trailer = good.size() - ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE;
  const std::int32_t dictionary = decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + trailer + 8);
  const std::int32_t length = decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + trailer + 12);
  const struct {
    const char* name;
    std::function<void(std::string&)> spoil;
    bool refused;  // the set does not open; otherwise its articles read as written or as unreadable
  } cases[] = {
      {"length 0", [&](std::string& b) { test::patchInt32(b, trailer + 12, 0); }, true},
      {"length past the bound", [&](std::string& b) { test::patchInt32(b, trailer + 12, ARTICLE_DICTIONARY_MAX_BYTES + 1); }, true},
      {"offset moved", [&](std::string& b) { test::patchInt32(b, trailer + 8, dictionary + 1); }, true},
      {"negative offset", [&](std::string& b) { test::patchInt32(b, trailer + 8, -length); }, true},
      {"its magic changed", [&](std::string& b) { b[static_cast<std::size_t>(dictionary)] ^= 0x40; }, false},
      {"a byte of its tables changed", [&](std::string& b) { b[static_cast<std::size_t>(dictionary) + 12] ^= 0x5A; }, false},
      {"a byte of its content changed", [&](std::string& b) { b[static_cast<std::size_t>(dictionary + length - 100)] ^= 0x21; }, false},
      {"the old trailer's magic", [&](std::string& b) { b[b.size() - 2] = '1'; }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dat = good;
    c.spoil(dat);
    test::writeFile(dir.path("d.dat"), dat);
    Dictionary d("d", dir.prefix().c_str());
    if (c.refused) {
      EXPECT_EQ(d.status(), 2);
      continue;
    }
    if (d.status() != 0) continue;  // zstd may refuse the dictionary outright
    for (std::int32_t first = 0; first < static_cast<std::int32_t>(entries.size()); first += PAGE_SIZE_WORDS) {
      d.showPage(first);
      for (std::int32_t i = 0; i < d.takePage().count; ++i) {
        const std::string text = d.article(i);
        if (text != byWord[d.takePage().slots[i]]) {
          ASSERT_EQ(text, "") << first + i;
        }
      }
    }
  }
  // Cut anywhere, the set is refused (a sample of the lengths: the file is
  // large, and every cut loses the trailer).
  for (std::size_t cut = 0; cut < good.size(); cut += cut + 1 < good.size() - 64 ? 4093 : 1) {
    test::writeFile(dir.path("d.dat"), good.substr(0, cut));
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 2) << cut;
  }
}

TEST_F(DamagedBlock, ArticlesCutAtEveryLength) {
  // Cut anywhere, the trailer is gone (or is not where the file ends): the
  // set is refused, never misread.
  for (std::size_t length = 0; length < dat_.size(); ++length) {
    test::writeFile(dir_.path("d.dat"), dat_.substr(0, length));
    Dictionary d("d", dir_.prefix().c_str());
    ASSERT_EQ(d.status(), 2) << length;
    d.article(0);
    d.lookup("w00020");
    d.article(d.selection());
  }
}

}  // namespace
}  // namespace lexora
