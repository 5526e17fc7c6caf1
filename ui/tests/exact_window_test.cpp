// Whether the window shows the word itself or only its nearest neighbour,
// and the line naming the other dictionaries that have the word: three UTF-8
// sets that never switch by themselves, "English" current.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

using test::utf8Options;

const std::string kResume = "r\xc3\xa9sum\xc3\xa9";  // résumé

const std::vector<FileSetEntry> kEnglish = {{"cat", "a small animal"}, {"dog", "a loyal animal"},
                                            {"house", "a building"},   {kResume, "a summary"},
                                            {"serenade", "a song"},    {"zebra", "a striped animal"}};
const std::vector<FileSetEntry> kThesaurus = {{"cat", "feline"}, {"house", "home, dwelling"}, {"tree", "plant"}};
const std::vector<FileSetEntry> kFrench = {{"chat", "cat"}, {"house", "maison (anglais)"}, {"maison", "house"}};

bool italic(HWND hwnd) { return (WinQueryWindowULong(hwnd, QWL_STYLE) & DT_ITALIC) != 0; }
bool shown(HWND hwnd) { return (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_VISIBLE) != 0; }

class ExactWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test::writeSet(dir_, "thes", kThesaurus, utf8Options());
    test::writeSet(dir_, "fra", kFrench, utf8Options());
    test::writeSet(dir_, "eng", kEnglish, utf8Options());
    // Positions 1, 2, 3; the last one added is current.
    writeConfiguration(dir_.prefix() + ",thes,Thesaurus,0,0\n" + dir_.prefix() + ",fra,French,0,0\n" +
                       dir_.prefix() + ",eng,English,0,0\n");
    start();
    ASSERT_EQ(dictionaryList().current(), 3);
  }
  static void alsoInClicked(LONG n) {
    WinSendMsg(client(), WM_CONTROL, MPFROM2SHORT(ID_ALSOIN, SN_LINK), MPFROMLONG(n));
  }
};

TEST_F(ExactWindow, NearestHeadwordIsMarkedAndSlantedExactOneIsPlain) {
  struct Case {
    const char* typed;
    std::string headword;  // as the field shows it
    bool nearest;
  };
  const Case cases[] = {
      {"serenade", "serenade", false},
      {"SERENADE", "serenade", false},            // case only
      {"resume", kResume, false},                 // accents only
      {"R\xc3\x89SUM\xc3\x89", kResume, false},   // RÉSUMÉ
      {"serenad", "nearest: serenade", true},     // a prefix
      {"serenades", "nearest: serenade", true},   // longer than a headword
      {"dogs", "nearest: dog", true},
  };
  for (const Case& c : cases) {
    type(c.typed);
    EXPECT_EQ(text(appState.hwndHeadword), c.headword) << c.typed;
    EXPECT_EQ(italic(appState.hwndHeadword), c.nearest) << c.typed;
    EXPECT_EQ(text(appState.hwndEntry), c.typed) << "the entry keeps the word as typed";
  }
}

// The same item stays selected from one keystroke to the next (the list then
// reports nothing): the mark follows the word all the same.
TEST_F(ExactWindow, MarkFollowsTheWordWhileTheSelectionStays) {
  type("serenad");
  ASSERT_EQ(text(appState.hwndHeadword), "nearest: serenade");
  type("serenade");
  EXPECT_EQ(text(appState.hwndHeadword), "serenade");
  EXPECT_FALSE(italic(appState.hwndHeadword));
  type("serenad");
  EXPECT_EQ(text(appState.hwndHeadword), "nearest: serenade");
  EXPECT_TRUE(italic(appState.hwndHeadword));
}

TEST_F(ExactWindow, ChoosingAListItemTakesTheMarkAway) {
  type("serenad");
  ASSERT_TRUE(italic(appState.hwndHeadword));
  const SHORT chosen = static_cast<SHORT>(selection() - 1);
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(chosen), MPFROMSHORT(TRUE));
  EXPECT_EQ(text(appState.hwndHeadword), item(chosen));
  EXPECT_FALSE(italic(appState.hwndHeadword));

  // Choosing the very item the lookup found is a choice too.
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  type("serenad");
  ASSERT_TRUE(italic(appState.hwndHeadword));
  const SHORT found = selection();
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(found - 1), MPFROMSHORT(TRUE));
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(found), MPFROMSHORT(TRUE));
  EXPECT_EQ(text(appState.hwndHeadword), "serenade");
  EXPECT_FALSE(italic(appState.hwndHeadword));
}

TEST_F(ExactWindow, AlsoInNamesTheOtherDictionariesThatHaveTheWordExactly) {
  struct Case {
    const char* typed;
    const char* line;  // "" while hidden
  };
  const Case cases[] = {
      {"house", "also in:\tThesaurus\tFrench"},
      {"HOUSE", "also in:\tThesaurus\tFrench"},
      {"cat", "also in:\tThesaurus"},  // French has "chat" only
      {"dog", ""},                     // in English alone
      {"hous", ""},                    // not exact here: nothing, though others are near
      {"tree", ""},                    // exact in the Thesaurus only, not here
  };
  for (const Case& c : cases) {
    type(c.typed);
    EXPECT_EQ(text(appState.hwndAlsoIn), c.line) << c.typed;
    EXPECT_EQ(shown(appState.hwndAlsoIn), c.line[0] != '\0') << c.typed;
    EXPECT_EQ(dictionaryList().current(), 3) << c.typed;
  }
  type("");
  EXPECT_FALSE(shown(appState.hwndAlsoIn));
}

TEST_F(ExactWindow, AlsoInLineTakesItsRoomFromTheArticleOnlyWhileShown) {
  SWP before{};
  WinQueryWindowPos(appState.hwndArticle, &before);
  type("house");
  SWP article{}, line{};
  WinQueryWindowPos(appState.hwndArticle, &article);
  WinQueryWindowPos(appState.hwndAlsoIn, &line);
  EXPECT_GT(line.cy, 0);
  EXPECT_EQ(article.cy + line.cy, before.cy);
  EXPECT_EQ(line.y, article.y + article.cy);
  EXPECT_EQ(line.x, article.x);
  type("dog");
  WinQueryWindowPos(appState.hwndArticle, &article);
  EXPECT_EQ(article.cy, before.cy);
}

TEST_F(ExactWindow, ClickingANameSwitchesThereAndShowsTheWord) {
  type("house");
  ASSERT_EQ(text(appState.hwndAlsoIn), "also in:\tThesaurus\tFrench");
  alsoInClicked(2);
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndFrame), "Lexora  [French]");
  EXPECT_TRUE(checked(IDM_DICTIONARY_BASE + 2));
  EXPECT_FALSE(checked(IDM_DICTIONARY_BASE + 3));
  EXPECT_EQ(item(selection()), "house");
  EXPECT_EQ(text(appState.hwndHeadword), "house");
  EXPECT_EQ(text(appState.hwndArticle), "maison (anglais)");
  EXPECT_EQ(text(appState.hwndEntry), "house");
  // Named now from French: the dictionary left and the other one.
  EXPECT_EQ(text(appState.hwndAlsoIn), "also in:\tThesaurus\tEnglish");
  alsoInClicked(1);
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(text(appState.hwndArticle), "home, dwelling");
  EXPECT_EQ(text(appState.hwndAlsoIn), "also in:\tFrench\tEnglish");
}

TEST_F(ExactWindow, LinksOutsideTheLineChangeNothing) {
  type("cat");
  ASSERT_EQ(text(appState.hwndAlsoIn), "also in:\tThesaurus");
  for (LONG n : {0L, 2L, -1L, 99L}) {
    alsoInClicked(n);
    EXPECT_EQ(dictionaryList().current(), 3) << n;
  }
  // A link left from an earlier word is gone with the line.
  type("dog");
  alsoInClicked(1);
  EXPECT_EQ(dictionaryList().current(), 3);
}

// A nearest word in the dictionary switched to keeps its mark there.
TEST_F(ExactWindow, MenuSwitchMarksANearestWordThere) {
  type("cat");
  command(IDM_DICTIONARY_BASE + 2);  // French: "chat" is the nearest
  EXPECT_EQ(text(appState.hwndHeadword), "nearest: chat");
  EXPECT_TRUE(italic(appState.hwndHeadword));
  EXPECT_FALSE(shown(appState.hwndAlsoIn));
  command(IDM_DICTIONARY_BASE + 1);
  EXPECT_EQ(text(appState.hwndHeadword), "cat");
  EXPECT_FALSE(italic(appState.hwndHeadword));
  EXPECT_EQ(text(appState.hwndAlsoIn), "also in:\tEnglish");
}

}  // namespace
}  // namespace lexora::ui
