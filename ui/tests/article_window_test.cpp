// Following an article: its references shown as links, a click or a double
// click looking a word up, and the history of words looked up, stepped
// through and kept in the profile. Two UTF-8 sets that never switch by
// themselves, "English" (with references) current.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/format.h"
#include "pm/pmtest.h"
#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

using test::utf8Options;

const std::string kCat = "A young cat is a kitten; see Kitten or Felis catus.";

std::vector<FileSetEntry> english() {
  std::vector<FileSetEntry> entries = {{"cat", kCat}, {"dog", "a loyal animal"}, {"felis", "the cat genus"},
                                       {"kitten", "a young cat"}, {"young", "not old"}};
  entries[0].references = {{static_cast<std::int32_t>(kCat.find("Kitten")), 6, ""},
                            {static_cast<std::int32_t>(kCat.find("Felis")), 11, "felis"}};
  entries[3].references = {{8, 3, ""}};  // "cat"
  return entries;
}

// The layer posts the article's notifications: they arrive here.
void dispatchPosted() {
  QMSG m;
  while (WinPeekMsg(appState.hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(appState.hab, &m);
}

class ArticleWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test::writeSet(dir_, "thes", {{"cat", "feline"}, {"kitten", "kit"}}, utf8Options());
    test::writeSet(dir_, "eng", english(), utf8Options());
    writeConfiguration(dir_.prefix() + ",thes,Thesaurus,0,0\n" + dir_.prefix() + ",eng,English,0,0\n");
    start();
    ASSERT_EQ(dictionaryList().current(), 2);
  }
  static void click(const std::string& inArticle, ULONG clicks = 1) {
    const std::string article = text(appState.hwndArticle);
    const std::size_t at = article.find(inArticle);
    ASSERT_NE(at, std::string::npos) << inArticle << " in " << article;
    ASSERT_TRUE(PmClickText(appState.hwndArticle, static_cast<LONG>(at + 1), clicks));
    dispatchPosted();
  }
  // What the window shows: dictionary, entry, headword, selected item.
  static std::string state() {
    return std::to_string(dictionaryList().current()) + " " + text(appState.hwndEntry) + " | " +
           text(appState.hwndHeadword) + " | " + item(selection());
  }
};

TEST_F(ArticleWindow, ALinkClickedLooksItsWordUpAsIfTyped) {
  type("cat");
  EXPECT_EQ(text(appState.hwndArticle), kCat);  // the references' words, no markup
  click("Kitten");
  EXPECT_EQ(state(), "2 Kitten | kitten | kitten");
  EXPECT_EQ(text(appState.hwndArticle), "a young cat");
  click("cat");  // the link of "kitten"'s article
  EXPECT_EQ(state(), "2 cat | cat | cat");
  click("Felis catus");  // a link whose word is not its text
  EXPECT_EQ(state(), "2 felis | felis | felis");
  // Text that is no link looks nothing up.
  click("genus");
  EXPECT_EQ(state(), "2 felis | felis | felis");
}

TEST_F(ArticleWindow, ADoubleClickedWordIsLookedUpAsIfTyped) {
  type("cat");
  click("young", 2);
  EXPECT_EQ(state(), "2 young | young | young");
  // In a set without references the text is plain, and double clicks work.
  command(IDM_DICTIONARY_BASE + 1);
  type("kitten");
  EXPECT_EQ(text(appState.hwndArticle), "kit");
  click("kit");
  EXPECT_EQ(state(), "1 kitten | kitten | kitten");
  click("kit", 2);
  EXPECT_EQ(state(), "1 kit | nearest: kitten | kitten");
}

TEST_F(ArticleWindow, HistoryStepsBackAndForwardThroughEveryWayOfLookingUp) {
  // Typed letter by letter: one word. Then a link, another dictionary, a
  // double click.
  for (const char* typed : {"d", "do", "dog"}) type(typed);
  type("cat");
  click("Kitten");
  command(IDM_DICTIONARY_BASE + 1);
  EXPECT_EQ(state(), "1 Kitten | kitten | kitten");
  command(IDM_DICTIONARY_BASE + 2);
  click("young", 2);
  // The user picks another headword while "young" shows: going back to it
  // restores that choice.
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(1), MPFROMSHORT(TRUE));  // "dog"
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);

  const std::vector<std::string> back = {"2 Kitten | kitten | kitten", "1 Kitten | kitten | kitten",
                                         "2 Kitten | kitten | kitten", "2 cat | cat | cat", "2 dog | dog | dog"};
  // The last "Kitten" in English is the entry after the Thesaurus one.
  std::vector<std::string> seen;
  for (std::size_t i = 0; i < back.size(); ++i) {
    command(IDM_HISTORYBACK);
    seen.push_back(state());
  }
  EXPECT_EQ(seen, back);
  command(IDM_HISTORYBACK);  // at the oldest: nothing changes
  EXPECT_EQ(state(), "2 dog | dog | dog");

  // Forward, by the mouse's forward button over the article, to the end.
  for (int i = 0; i < 4; ++i) ASSERT_TRUE(PmPressSideButton(appState.hwndArticle, PMBUTTON_FORWARD));
  EXPECT_EQ(state(), "2 Kitten | kitten | kitten");
  command(IDM_HISTORYFORWARD);
  EXPECT_EQ(state(), "2 young | dog | dog");
  ASSERT_TRUE(PmPressSideButton(appState.hwndWordList, PMBUTTON_BACK));
  EXPECT_EQ(state(), "2 Kitten | kitten | kitten");

  // A new word after going back drops the entries forward of it.
  type("felis");
  command(IDM_HISTORYFORWARD);
  EXPECT_EQ(state(), "2 felis | felis | felis");
  command(IDM_HISTORYBACK);
  EXPECT_EQ(state(), "2 Kitten | kitten | kitten");
}

TEST_F(ArticleWindow, HistoryIsKeptInTheProfile) {
  type("dog");
  type("cat");
  type("young");
  stop();
  start();
  command(IDM_HISTORYBACK);
  EXPECT_EQ(state(), "2 cat | cat | cat");
  command(IDM_HISTORYBACK);
  EXPECT_EQ(state(), "2 dog | dog | dog");
}

TEST(HistoryEntries, TypingBackspacingAndOtherLookups) {
  struct Step {
    const char* word;
    bool typed;
  };
  struct Case {
    const char* what;
    std::vector<Step> steps;
    std::vector<std::string> kept;
  };
  const Case cases[] = {
      {"typing one word", {{"c", true}, {"ca", true}, {"cat", true}}, {"cat"}},
      {"backspacing keeps the longer word", {{"cat", true}, {"ca", true}, {"c", true}}, {"cat"}},
      {"backspace then another word", {{"cat", true}, {"ca", true}, {"car", true}}, {"cat", "car"}},
      {"a given word is never extended", {{"cat", false}, {"cats", true}}, {"cat", "cats"}},
      {"typing after a given word", {{"cat", true}, {"dog", false}, {"dogs", true}}, {"cat", "dog", "dogs"}},
      {"the same word twice is one entry", {{"cat", false}, {"cat", false}}, {"cat"}},
      {"empty words are not kept", {{"", false}, {"a", true}}, {"a"}},
  };
  for (const Case& c : cases) {
    History h;
    for (const Step& s : c.steps) h.record({1, s.word, 0}, s.typed);
    std::vector<std::string> kept;
    for (const HistoryEntry& e : h.entries()) kept.push_back(e.word);
    EXPECT_EQ(kept, c.kept) << c.what;
  }
}

TEST(HistoryEntries, KeepsTheLastHundredAndReadsBackWhatItWrote) {
  History h;
  for (int i = 0; i < 130; ++i) h.record({1 + i % 3, "w" + std::to_string(i), i}, false);
  ASSERT_EQ(h.entries().size(), History::kMostEntries);
  EXPECT_EQ(h.entries().front().word, "w30");
  h.record({1, "tab\tinside", 0}, false);  // not written: it would split its line
  const History read = History::parse(h.serialize());
  EXPECT_EQ(read.entries().size(), 99u);
  EXPECT_EQ(read.entries().back(), (HistoryEntry{1 + 129 % 3, "w129", 129}));
  EXPECT_EQ(read.current(), 98u);
  // Damaged lines are skipped; an empty or missing history is none.
  const History damaged = History::parse("2\t5\tgood\nx\t1\tbad\n0\t1\tzero\n1\t-3\tneg\n3\t4\n\n1\t2\tlast");
  ASSERT_EQ(damaged.entries().size(), 2u);
  EXPECT_EQ(damaged.entries()[1], (HistoryEntry{1, "last", 2}));
  EXPECT_TRUE(History::parse("").entries().empty());
}

}  // namespace
}  // namespace lexora::ui
