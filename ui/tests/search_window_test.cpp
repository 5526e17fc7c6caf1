// Ctrl+F in the window: the list shows the headwords whose articles hold the
// entry's text in place of the page, a match picked shows its article, and
// typing, Esc or scrolling return to the page. One UTF-8 set of 700
// headwords (three pages), three of whose articles hold "needle".
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

bool hasNeedle(int i) { return i == 5 || i == 350 || i == 651; }

std::vector<FileSetEntry> entries() {
  std::vector<FileSetEntry> result;
  for (int i = 0; i < 700; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05d", i);
    result.push_back({word, "article " + std::to_string(i) + (hasNeedle(i) ? " with a Needle" : "")});
  }
  return result;
}

class SearchWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    FileSetOptions o;
    o.encoding = SetEncoding::kUtf8;
    test::writeSet(dir_, "eng", entries(), o);
    writeConfiguration(dir_.prefix() + ",eng,English,0,0\n");
    start();
  }
  static std::vector<std::string> items() {
    std::vector<std::string> result;
    for (SHORT i = 0; i < itemCount(); ++i) result.push_back(item(i));
    return result;
  }
  static void pick(SHORT i) { WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(i), MPFROMSHORT(TRUE)); }
  static bool minimised() {
    QMSG message{};
    while (WinPeekMsg(appState.hab, &message, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(appState.hab, &message);
    SWP pos{};
    WinQueryWindowPos(appState.hwndFrame, &pos);
    return (pos.fl & SWP_MINIMIZE) != 0;
  }
  // Looks up "w00010" (page 0) and types `query`, which selects its nearest
  // headword (kept in selectedBefore_), then searches for `query`.
  void search(const std::string& query) {
    type("w00010");
    type(query);
    selectedBefore_ = item(selection());
    command(IDM_SEARCHTEXT);
  }
  std::string selectedBefore_;
};

TEST_F(SearchWindow, ListShowsExactlyTheMatchingHeadwordsAndTheSliderStays) {
  search("NEEDLE");  // folded: case does not count
  EXPECT_EQ(items(), (std::vector<std::string>{"w00005", "w00350", "w00651"}));
  EXPECT_EQ(sliderPos(), 0);
  EXPECT_EQ(text(appState.hwndEntry), "NEEDLE");
}

TEST_F(SearchWindow, AtMostTheFirstMatchesInDictionaryOrderAreShown) {
  search("article");  // every article holds it
  ASSERT_EQ(itemCount(), SEARCH_MATCHES_MOST);
  EXPECT_EQ(item(0), "w00000");
  EXPECT_EQ(item(SEARCH_MATCHES_MOST - 1), "w00299");
}

TEST_F(SearchWindow, AnEmptyEntryDoesNothing) {
  type("w00410");
  type("");
  command(IDM_SEARCHTEXT);
  EXPECT_EQ(appState.showingMatches, 0);
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(0), "w00300");
  EXPECT_EQ(item(selection()), "w00410");
}

TEST_F(SearchWindow, PickingAMatchShowsItsArticleAndKeepsTheMatches) {
  search("needle");
  pick(1);
  EXPECT_EQ(text(appState.hwndArticle), "article 350 with a Needle");
  EXPECT_EQ(text(appState.hwndHeadword), "w00350");
  EXPECT_EQ(itemCount(), 3);
  EXPECT_EQ(text(appState.hwndEntry), "needle");
  EXPECT_EQ(sliderPos(), 0);
  pick(2);  // on another page again
  EXPECT_EQ(text(appState.hwndArticle), "article 651 with a Needle");
  EXPECT_EQ(text(appState.hwndHeadword), "w00651");
  EXPECT_EQ(itemCount(), 3);
}

TEST_F(SearchWindow, TypingLooksUpAndShowsThePageAgain) {
  struct Case {
    SHORT picked;  // match picked before typing; -1: none
    const char* typed;
    LONG slider;   // the page shown
  };
  const Case cases[] = {
      {-1, "w00020", 0},  // the page loaded before the search covers it
      {-1, "w00690", 2},
      {1, "w00360", 1},   // the picked match's page covers it
      {1, "w00040", 0},
      {2, "w00100", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    search("needle");
    if (c.picked >= 0) pick(c.picked);
    type(c.typed);
    EXPECT_EQ(appState.showingMatches, 0);
    EXPECT_EQ(itemCount(), c.slider == 2 ? 100 : 300);  // the last page holds 100
    EXPECT_EQ(item(selection()), c.typed);
    EXPECT_EQ(sliderPos(), c.slider);
    EXPECT_EQ(text(appState.hwndArticle), "article " + std::to_string(std::stoi(c.typed + 1)));
  }
}

TEST_F(SearchWindow, EscReturnsToThePageWithoutMinimising) {
  search("needle");
  command(IDM_ESCAPE);
  EXPECT_FALSE(minimised());
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(selection()), selectedBefore_);  // the page and headword of before
  EXPECT_EQ(sliderPos(), 0);
  EXPECT_EQ(text(appState.hwndEntry), "needle");

  search("needle");
  pick(1);
  command(IDM_ESCAPE);
  EXPECT_FALSE(minimised());
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(selection()), "w00350");  // the picked match on its page
  EXPECT_EQ(sliderPos(), 1);
  EXPECT_EQ(text(appState.hwndArticle), "article 350 with a Needle");

  command(IDM_ESCAPE);  // browsing: Esc minimises as ever
  EXPECT_TRUE(minimised());
}

TEST_F(SearchWindow, ClearingTheEntryOrScrollingReturnsToThePage) {
  search("needle");
  type("");
  EXPECT_EQ(appState.showingMatches, 0);
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(selection()), selectedBefore_);

  search("needle");
  scroll(SB_LINEDOWN);
  EXPECT_EQ(appState.showingMatches, 0);
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(0), "w00300");
}

}  // namespace
}  // namespace lexora::ui
