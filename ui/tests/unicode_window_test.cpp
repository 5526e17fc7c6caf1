// The window with dictionaries in different encodings and no LEXORA_CODEPAGE:
// UTF-8 sets in Latin, Greek and Cyrillic, a single-byte set that records
// code page 869, UTF-8 titles. Whatever a set holds, the window shows and
// takes UTF-8, and a word is never cut inside a character.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engine/unicode.h"
#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

using test::utf8Options;

// Greek text of the single-byte set in code page 869.
FileSetOptions greek869Options() {
  FileSetOptions o;
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "869";
  // Small letters: accented ones, then alpha to omega with final sigma.
  o.alphabet = "\x9b\x9d\x9e\x9f\xa2\xa3\xfd";
  for (unsigned char c : {0xd6, 0xd7, 0xd8, 0xdd, 0xde, 0xe0, 0xe1, 0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9,
                          0xea, 0xeb, 0xec, 0xed, 0xee, 0xf2, 0xf3, 0xf4, 0xf6, 0xfa})
    o.alphabet.push_back(static_cast<char>(c));
  return o;
}

// Words (UTF-8) with their articles.
const std::vector<FileSetEntry> kEnglish = {
    {"cat", "a small animal"}, {"dog", "a loyal animal"}, {"house", "a building"}, {"love", "a feeling"}};
const std::vector<FileSetEntry> kGreek = {{"\xce\xb3\xce\xac\xcf\x84\xce\xb1", "cat"},                  // γάτα
                                          {"\xcf\x83\xce\xba\xcf\x8d\xce\xbb\xce\xbf\xcf\x82", "dog"},  // σκύλος
                                          {"\xcf\x83\xcf\x80\xce\xaf\xcf\x84\xce\xb9", "house"},        // σπίτι
                                          {"\xce\xb1\xce\xb3\xce\xac\xcf\x80\xce\xb7", "love"}};        // αγάπη
const std::vector<FileSetEntry> kRussian = {{"\xd0\xba\xd0\xbe\xd1\x88\xd0\xba\xd0\xb0", "cat"},  // кошка
                                            {"\xd1\x81\xd0\xbe\xd0\xb1\xd0\xb0\xd0\xba\xd0\xb0", "dog"},  // собака
                                            {"\xd0\xb4\xd0\xbe\xd0\xbc", "house"},  // дом
                                            {"\xd0\xbb\xd1\x8e\xd0\xb1\xd0\xbe\xd0\xb2\xd1\x8c", "love"}};  // любовь
// The same Greek words in code page 869, their articles in Greek too.
const std::vector<FileSetEntry> kGreek869 = {{"\xd8\x9b\xee\xd6", "\xe1 \xd8\x9b\xee\xd6"},  // γάτα: "η γάτα"
                                             {"\xec\xe4\xa3\xe5\xe9\xed", "dog"},          // σκύλος
                                             {"\xec\xea\x9f\xee\xe3", "house"}};            // σπίτι

const std::string kGata = "\xce\xb3\xce\xac\xcf\x84\xce\xb1";
const std::string kSkylos = "\xcf\x83\xce\xba\xcf\x8d\xce\xbb\xce\xbf\xcf\x82";
const std::string kSobaka = "\xd1\x81\xd0\xbe\xd0\xb1\xd0\xb0\xd0\xba\xd0\xb0";
const std::string kGreekTitle = "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac";  // Ελληνικά
const std::string kRussianTitle = "\xd0\xa0\xd1\x83\xd1\x81\xd1\x81\xd0\xba\xd0\xb8\xd0\xb9";     // Русский

class UnicodeWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    unsetenv("LEXORA_CODEPAGE");
  }
  void TearDown() override {
    WindowFixture::TearDown();
    unsetenv("LEXORA_CODEPAGE");
  }
  // English, Greek and Russian UTF-8 sets, all switching automatically.
  void writeUtf8Dictionaries() {
    test::writeSet(dir_, "eng", kEnglish, utf8Options());
    test::writeSet(dir_, "ell", kGreek, utf8Options());
    test::writeSet(dir_, "rus", kRussian, utf8Options());
    writeConfiguration(dir_.prefix() + ",eng,English,1,1\n" + dir_.prefix() + ",ell," + kGreekTitle + ",1,1\n" +
                       dir_.prefix() + ",rus," + kRussianTitle + ",1,1\n");
  }
};

TEST_F(UnicodeWindow, GreekAndCyrillicWordsSwitchBetweenUtf8Dictionaries) {
  writeUtf8Dictionaries();
  start();
  EXPECT_EQ(dictionaryItemText(2), kGreekTitle);
  EXPECT_EQ(dictionaryItemText(3), kRussianTitle);
  command(IDM_DICTIONARY_BASE + 1);
  type("dog");
  EXPECT_EQ(text(appState.hwndArticle), "a loyal animal");

  struct Step {
    std::string typed;
    std::int32_t dictionary;
    std::string title, headword, article;
  } steps[] = {
      {kSkylos, 2, kGreekTitle, kSkylos, "dog"},
      {kSobaka, 3, kRussianTitle, kSobaka, "dog"},
      // Capitals without accents fold to the same word.
      {"\xce\xa3\xce\x9a\xce\xa5\xce\x9b\xce\x9f\xce\xa3", 2, kGreekTitle, kSkylos, "dog"},  // ΣΚΥΛΟΣ
      {"\xd0\x9a\xd0\x9e\xd0\xa8\xd0\x9a\xd0\x90", 3, kRussianTitle, "\xd0\xba\xd0\xbe\xd1\x88\xd0\xba\xd0\xb0",
       "cat"},  // КОШКА
      {"house", 1, "English", "house", "a building"},
  };
  for (const Step& s : steps) {
    type(s.typed);
    EXPECT_EQ(dictionaryList().current(), s.dictionary) << s.typed;
    EXPECT_EQ(text(appState.hwndFrame), "Lexora  [" + s.title + "]") << s.typed;
    EXPECT_TRUE(checked(static_cast<USHORT>(IDM_DICTIONARY_BASE + s.dictionary))) << s.typed;
    EXPECT_EQ(item(selection()), s.headword) << s.typed;
    EXPECT_EQ(text(appState.hwndHeadword), s.headword) << s.typed;
    EXPECT_EQ(text(appState.hwndArticle), s.article) << s.typed;
    EXPECT_EQ(itemCount(), 4) << s.typed;
  }
}

// A headword chosen in the list reaches the entry field whole, and typed
// back it selects itself.
TEST_F(UnicodeWindow, NonLatinHeadwordRoundTripsThroughListAndEntry) {
  writeUtf8Dictionaries();
  start();
  command(IDM_DICTIONARY_BASE + 3);
  type("\xd0\xb4");  // "д" selects the first item, "дом"
  ASSERT_EQ(selection(), 0);
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  const char* const kSortedRussianArticles[] = {"house", "cat", "love", "dog"};
  for (SHORT i = 3; i >= 0; --i) {
    WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE));
    const std::string headword = item(i);
    EXPECT_EQ(text(appState.hwndEntry), headword);
    EXPECT_EQ(text(appState.hwndHeadword), headword);
    EXPECT_EQ(text(appState.hwndArticle), kSortedRussianArticles[i]);
  }
  const std::string lastWord = item(3);
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  type(lastWord);
  EXPECT_EQ(selection(), 3);
  EXPECT_EQ(text(appState.hwndHeadword), lastWord);
  EXPECT_EQ(dictionaryList().current(), 3);
}

TEST_F(UnicodeWindow, SetInCodePage869ShowsGreekBesideAUtf8Set) {
  test::writeSet(dir_, "eng", kEnglish, utf8Options());
  test::writeSet(dir_, "ell869", kGreek869, greek869Options());
  writeConfiguration(dir_.prefix() + ",eng,English,1,1\n" + dir_.prefix() + ",ell869," + kGreekTitle + ",1,1\n");
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("cat");
  type(kGata);
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndFrame), "Lexora  [" + kGreekTitle + "]");
  EXPECT_EQ(text(appState.hwndHeadword), kGata);
  EXPECT_EQ(text(appState.hwndArticle), "\xce\xb7 " + kGata);
  std::vector<std::string> items;
  for (SHORT i = 0; i < itemCount(); ++i) items.push_back(item(i));
  EXPECT_EQ(items, (std::vector<std::string>{kGata, "\xcf\x83\xce\xba\xcf\x8d\xce\xbb\xce\xbf\xcf\x82",
                                             "\xcf\x83\xcf\x80\xce\xaf\xcf\x84\xce\xb9"}));
  type("dog");
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(text(appState.hwndArticle), "a loyal animal");
}

TEST_F(UnicodeWindow, ClipboardWordIsCutOnACharacterBoundary) {
  writeUtf8Dictionaries();
  start();
  command(IDM_TRACECLIP);
  // 14 blanks and eight Greek letters: the eighth would take bytes 29 and 30.
  setClipboard(std::string(14, ' ') + "\xce\xb3\xce\xac\xcf\x84\xce\xb1\xce\xb3\xce\xac\xcf\x84\xce\xb1");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "\xce\xb3\xce\xac\xcf\x84\xce\xb1\xce\xb3\xce\xac\xcf\x84");
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndHeadword), "nearest: " + kGata);  // the word cut short is no headword

  setClipboard("\xc2\xab" + kSobaka + "\xc2\xbb!");  // «собака»: the guillemets belong to the word
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "\xc2\xab" + kSobaka + "\xc2\xbb");
  EXPECT_EQ(dictionaryList().current(), 3);
  EXPECT_EQ(text(appState.hwndHeadword), kSobaka);
}

// The entry buffer holds 199 bytes: a longer word is looked up cut before
// the character that does not fit.
TEST_F(UnicodeWindow, LongTypedWordIsCutOnACharacterBoundary) {
  writeUtf8Dictionaries();
  start();
  std::string word;
  for (int i = 0; i < 150; ++i) word += "\xce\xb1";
  type(word);
  const std::string looked = appState.entryText;
  EXPECT_EQ(looked.size(), 198u);
  EXPECT_TRUE(unicode::isValid(looked));
  EXPECT_EQ(dictionaryList().current(), 2);
}

}  // namespace
}  // namespace lexora::ui
