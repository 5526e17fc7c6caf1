// A dictionary's files changed under it while it is open, and many random
// corruptions of a set before it is opened: reads that fail give status 2 and
// the empty text, and the program goes on looking words up.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

constexpr int kHeadwords = 700;  // three pages

// What every caller may rely on, whatever the files hold.
void expectSound(Dictionary& d) {
  HeadwordPage& page = d.takePage();
  ASSERT_GE(page.count, 0);
  ASSERT_LE(page.count, PAGE_SIZE_WORDS);
  for (char* slot : page.slots) ASSERT_LE(strnlen(slot, 32), static_cast<std::size_t>(HEADWORD_SLOT_SIZE));
  ASSERT_LE(std::strlen(d.wordAt(d.selection())), static_cast<std::size_t>(HEADWORD_SLOT_SIZE));
  std::unique_ptr<char[]> selected = d.selectedHeadword();
  ASSERT_LE(std::strlen(selected.get()), static_cast<std::size_t>(HEADWORD_SLOT_SIZE));
}

// Lookups and reads all over the dictionary.
void exercise(Dictionary& d) {
  for (const char* word : {"w00000", "w00350", "w00699", "zzz", "a"}) {
    d.lookup(word);
    d.article(d.selection());
    expectSound(d);
  }
  for (std::int32_t first : {0, 300, 600, 700}) {
    d.showPage(first);
    d.article(0);
    d.article(299);
    expectSound(d);
  }
}

class OpenFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "d", test::numberedEntries(kHeadwords), test::numberedOptions());
    dict_ = std::make_unique<Dictionary>("d", dir_.prefix().c_str());
    ASSERT_EQ(dict_->status(), 0);
    dict_->takePage();
  }
  std::string path(const char* ext) const { return dir_.path(std::string("d") + ext); }
  // Rewrites the file in place: the open stream sees the new contents.
  void rewrite(const char* ext, const std::string& bytes) { test::writeFile(path(ext), bytes); }

  TempDir dir_;
  std::unique_ptr<Dictionary> dict_;
};

TEST_F(OpenFiles, TruncatedHeadwordsFailThePageAndTheHeadword) {
  for (std::size_t length : {std::size_t{0}, std::size_t{1}, std::size_t{7 * 300 + 3}}) {
    SCOPED_TRACE(length);
    rewrite(".wrd", test::readFile(path(".wrd")).substr(0, length));
    dict_->loadPage(600);
    EXPECT_EQ(dict_->status(), 2);
    EXPECT_STREQ(dict_->wordAt(650), "");
    exercise(*dict_);
  }
}

TEST_F(OpenFiles, TruncatedArticlesGiveTheEmptyText) {
  rewrite(".dat", "");
  EXPECT_STREQ(dict_->article(3), "");
  EXPECT_EQ(dict_->status(), 2);
  exercise(*dict_);
}

TEST_F(OpenFiles, TruncatedIndexFailsTheHeadwordAndShortensThePage) {
  const std::string bdx = test::readFile(path(".bdx"));
  const int indexOffset = decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + 8);
  rewrite(".bdx", bdx.substr(0, indexOffset + 310 * INDEX_RECORD_SIZE));
  EXPECT_STREQ(dict_->wordAt(500), "");
  EXPECT_EQ(dict_->status(), 2);
  // Records past the end of the index are not there: the page holds the
  // ones that are, as a short index table is read everywhere.
  dict_->loadPage(300);
  EXPECT_EQ(dict_->takePage().count, 10);
  EXPECT_STREQ(dict_->article(20), "");
  exercise(*dict_);
}

TEST_F(OpenFiles, FilesOverwrittenWithOtherBytes) {
  std::mt19937 random(7);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    for (const char* ext : {".bdx", ".wrd", ".dat"}) {
      std::string bytes = test::readFile(path(ext));
      for (int n = 0; n < 40; ++n) bytes[random() % bytes.size()] = static_cast<char>(random());
      rewrite(ext, bytes);
    }
    exercise(*dict_);
  }
}

TEST_F(OpenFiles, ReplacedOrRemovedFilesKeepTheOpenOnes) {
  // A set renamed over the old names, or the old names removed, leaves the
  // open files as they were: the dictionary reads on from them.
  TempDir other;
  test::writeSet(other, "d", {{"other", "another set"}}, test::numberedOptions());
  ASSERT_EQ(std::rename(other.path("d.bdx").c_str(), path(".bdx").c_str()), 0);
  ASSERT_EQ(std::rename(other.path("d.wrd").c_str(), path(".wrd").c_str()), 0);
  ASSERT_EQ(::unlink(path(".dat").c_str()), 0);
  dict_->loadPage(300);
  EXPECT_EQ(dict_->status(), 0);
  EXPECT_STREQ(dict_->wordAt(650), "w00650");
  EXPECT_STREQ(dict_->article(5), "article 305");
  exercise(*dict_);
  EXPECT_EQ(dict_->status(), 0);
}

// Random corruptions of a valid set, each opened afresh: refused or read
// soundly, never outside a buffer (the sanitizers watch).
TEST(RandomCorruption, ManySetsOpenedAndRead) {
  TempDir dir;
  test::writeSet(dir, "d", test::numberedEntries(kHeadwords), test::numberedOptions());
  const char* exts[] = {".bdx", ".wrd", ".dat"};
  std::string original[3];
  for (int f = 0; f < 3; ++f) original[f] = test::readFile(dir.path(std::string("d") + exts[f]));
  const int indexOffset = decodeInt32(reinterpret_cast<const unsigned char*>(original[0].data()) + 8);

  std::mt19937 random(12345);
  int opened = 0;
  for (int round = 0; round < 400; ++round) {
    std::string bytes[3] = {original[0], original[1], original[2]};
    for (int n = 1 + random() % 6; n > 0; --n) {
      int f = random() % 3;
      if (bytes[f].empty()) continue;
      std::size_t at;
      if (f == 0 && random() % 2) {
        // Aim at the header's numbers and the index records, where a bad
        // value does the most harm.
        at = random() % 2 ? random() % 12 : indexOffset + random() % (kHeadwords * INDEX_RECORD_SIZE);
        if (at >= bytes[f].size()) continue;
      } else {
        at = random() % bytes[f].size();
      }
      switch (random() % 4) {
        case 0: bytes[f][at] = static_cast<char>(random()); break;
        case 1: bytes[f][at] = static_cast<char>(0xFF); break;
        case 2: bytes[f][at] = 0; break;
        default: bytes[f].resize(at); break;
      }
    }
    for (int f = 0; f < 3; ++f) test::writeFile(dir.path(std::string("d") + exts[f]), bytes[f]);
    Dictionary d("d", dir.prefix().c_str());
    if (d.status() != 0) continue;
    ++opened;
    d.setEscapeChar('\\');
    exercise(d);
    for (std::int32_t i = 0; i <= kHeadwords; i += 50) d.wordAt(i);
  }
  EXPECT_GT(opened, 0);  // the loop reached the reads, not only the refusals
}

}  // namespace
}  // namespace lexora
