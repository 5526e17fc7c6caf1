// Clipboard text the window may be handed: huge, binary, or without a word.
// The first word is taken from the first 29 bytes only, and its lookup runs
// like any other.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>

#include "collection/dictionary_list.h"
#include "engine/tests/fixture.h"
#include "ui/clipboard_word.h"

namespace lexora {
namespace {

using test::TempDir;
using ui::firstClipboardWord;

class ClipboardText : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "d", {{"apple", "a fruit"}, {"zebra", "stripes"}});
    ASSERT_EQ(list_.add("d", dir_.prefix().c_str(), "Latin", 0, 0, 1), 0);
  }
  // Takes the word as clipboard tracing does and looks it up.
  std::string trace(const std::string& text) {
    char word[ui::CLIPBOARD_BYTES + 2];
    std::memset(word, 0x5a, sizeof word);
    bool found = firstClipboardWord(text.c_str(), word);
    EXPECT_EQ(word[ui::CLIPBOARD_BYTES + 1], 0x5a) << "wrote past the word's room";
    EXPECT_LE(std::strlen(word), static_cast<std::size_t>(ui::CLIPBOARD_BYTES));
    if (!found) return {};
    list_.lookup(word);
    Dictionary* d = list_.currentDictionary();
    d->article(d->selection());
    return word;
  }

  TempDir dir_;
  DictionaryList list_;
};

TEST_F(ClipboardText, TenMegabytes) {
  std::string text(10 * 1024 * 1024, 'z');
  EXPECT_EQ(trace(text), std::string(29, 'z'));
  text.replace(0, 6, "apple ");
  EXPECT_EQ(trace(text), "apple");
  EXPECT_STREQ(list_.currentDictionary()->selectedHeadword().get(), "apple");
}

TEST_F(ClipboardText, BinaryBytes) {
  std::string all;
  for (int c = 255; c >= 1; --c) all.push_back(static_cast<char>(c));
  EXPECT_FALSE(trace(all).empty());  // bytes above 127 belong to words
  std::mt19937 random(99);
  for (int round = 0; round < 2000; ++round) {
    std::string text(random() % 64, '\0');
    for (char& c : text) c = static_cast<char>(random());
    trace(text);
  }
}

TEST_F(ClipboardText, NoWord) {
  for (const std::string& text : {std::string(), std::string(" ,.[]{}\"=+/\\!@#$%^&*()|\r\n"),
                                  std::string(29, ' ') + "apple", std::string("\0apple", 6)}) {
    char word[ui::CLIPBOARD_BYTES + 1] = "untouched";
    EXPECT_FALSE(firstClipboardWord(text.c_str(), word));
    EXPECT_STREQ(word, "");
  }
}

}  // namespace
}  // namespace lexora
