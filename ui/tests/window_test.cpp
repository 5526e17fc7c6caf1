// The real main window, driven through the window layer's messages under
// the offscreen platform: start-up, typing, list selection, clipboard
// tracing, commands, scrolling, closing and the settings kept between runs.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pm/pmtest.h"
#include "ui/clipboard_word.h"
#include "ui/controller.h"
#include "ui/layout.h"
#include "ui/page_scroll.h"
#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

using test::TempDir;

// Two dictionaries that record no encoding, read in code page 850: "English"
// of 700 numbered headwords (three pages) and "Greek", a stand-in for
// another alphabet, of a few words in upper-half bytes (0xe1 is "ß", 0xe4 is
// "õ"); each hands words that do not begin with one of its letters to the
// other. The window shows and takes them in UTF-8.
std::vector<FileSetEntry> greekEntries() {
  return {{"\xe1\xe2\xe3", "greek one"}, {"\xe1\xe4", "greek two"}, {"\xe5\xe6", "greek three"}};
}

FileSetOptions greekOptions() {
  FileSetOptions o;
  for (int c = 0xe0; c <= 0xfe; ++c) o.alphabet.push_back(static_cast<char>(c));
  return o;
}

class Window : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // Sets that record no encoding are read in the code page named here.
    setenv("LEXORA_CODEPAGE", "850", 1);
    test::writeSet(dir_, "eng", test::numberedEntries(700), test::numberedOptions());
    test::writeSet(dir_, "grk", greekEntries(), greekOptions());
    writeConfiguration(dir_.prefix() + ",eng,English,1,1\n" + dir_.prefix() + ",grk,Greek,1,1\n");
  }
};

TEST_F(Window, FirstDisplayWithAFreshProfile) {
  start();
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);  // centred: startup_test.cpp
  EXPECT_EQ(pos.cx, 400);
  EXPECT_EQ(pos.cy, 250);
  EXPECT_EQ(dictionaryList().current(), 2);  // the last one added
  EXPECT_EQ(text(appState.hwndFrame), "Lexora  [Greek]");
  EXPECT_TRUE(checked(IDM_DICTIONARY_BASE + 2));
  EXPECT_FALSE(checked(IDM_DICTIONARY_BASE + 1));
  EXPECT_FALSE(checked(IDM_TRACECLIP));
  EXPECT_FALSE(checked(IDM_MINIMIZE));
  EXPECT_EQ(itemCount(), 3);
  EXPECT_EQ(selection(), LIT_NONE);
  EXPECT_EQ(text(appState.hwndArticle), "");
  EXPECT_EQ(sliderPos(), 0);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), appState.hwndEntry);
  MENUITEM holder{};
  WinSendMsg(appState.hwndMenu, MM_QUERYITEM, MPFROM2SHORT(IDM_DICTIONARY, TRUE), MPFROMP(&holder));
  ASSERT_NE(holder.hwndSubMenu, 0u);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(holder.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0)), 2);
  char title[64] = {};
  WinSendMsg(holder.hwndSubMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(IDM_DICTIONARY_BASE + 1, sizeof title), MPFROMP(title));
  EXPECT_STREQ(title, "English");
}

TEST_F(Window, ControlsFollowTheLayout) {
  start();
  RECTL rect{};
  WinQueryWindowRect(appState.hwndFrame, &rect);
  LayoutInput in{rect.xRight - rect.xLeft,
                 rect.yTop - rect.yBottom,
                 WinQuerySysValue(HWND_DESKTOP, SV_CYMENU),
                 WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR),
                 WinQuerySysValue(HWND_DESKTOP, SV_CYVSCROLLARROW),
                 WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER),
                 WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER)};
  Layout expected = computeLayout(in);
  const HWND controls[] = {appState.hwndWordList,     appState.hwndEntry,    appState.hwndPageScroll,
                           appState.hwndHeadwordFrame, appState.hwndHeadword, appState.hwndArticle,
                           appState.hwndBackground};
  for (int i = 0; i < 7; ++i) {
    SWP swp{};
    WinQueryWindowPos(controls[i], &swp);
    EXPECT_EQ((Placement{swp.x, swp.y, swp.cx, swp.cy}), expected[i]) << "control " << i;
  }
}

TEST_F(Window, TypingSelectsTheHeadwordAndShowsItsArticle) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00450");
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(selection(), 150);
  EXPECT_EQ(item(150), "w00450");
  EXPECT_EQ(topIndex(), 145);  // five lines above the selection
  EXPECT_EQ(text(appState.hwndArticle), "article 450");
  EXPECT_EQ(text(appState.hwndHeadword), "w00450");
  EXPECT_EQ(sliderPos(), 1);

  type("W-00-460");  // on the same page: no new page, same handling
  EXPECT_EQ(selection(), 160);
  EXPECT_EQ(text(appState.hwndArticle), "article 460");

  type("");  // an empty entry looks nothing up
  EXPECT_EQ(selection(), 160);
  EXPECT_EQ(text(appState.hwndHeadword), "w00460");
}

TEST_F(Window, AWordOfTheOtherAlphabetSwitchesDictionary) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00005");
  type("\xc3\x9f\xc3\xb5");  // "ßõ": bytes e1 e4 of the set
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndFrame), "Lexora  [Greek]");
  EXPECT_TRUE(checked(IDM_DICTIONARY_BASE + 2));
  EXPECT_FALSE(checked(IDM_DICTIONARY_BASE + 1));
  EXPECT_EQ(itemCount(), 3);  // the list shows the Greek page
  EXPECT_EQ(text(appState.hwndArticle), "greek two");
  EXPECT_EQ(item(selection()), "\xc3\x9f\xc3\xb5");
  EXPECT_EQ(text(appState.hwndHeadword), "\xc3\x9f\xc3\xb5");
  EXPECT_EQ(dictionaryList().changed(), 0);

  // Back to English, whose loaded page already covers the word: no page is
  // loaded, yet the list must show English's page, not the Greek one.
  type("w00006");
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(itemCount(), 300);
  EXPECT_EQ(item(selection()), "w00006");
  EXPECT_EQ(text(appState.hwndArticle), "article 6");

  type("\xc3\x95\xc2\xb5");  // "Õµ"
  type("w00690");
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(item(selection()), "w00690");
  EXPECT_EQ(sliderPos(), 2);
}

TEST_F(Window, LosingTheActivationMinimisesWhenAsked) {
  start();
  activate(false);
  QMSG message{};
  while (WinPeekMsg(appState.hab, &message, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(appState.hab, &message);
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);
  EXPECT_EQ(pos.fl & SWP_MINIMIZE, 0u);

  command(IDM_MINIMIZE);
  activate(false);
  while (WinPeekMsg(appState.hab, &message, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(appState.hab, &message);
  WinQueryWindowPos(appState.hwndFrame, &pos);
  EXPECT_NE(pos.fl & SWP_MINIMIZE, 0u);
}

TEST_F(Window, SelectingInTheFocusedListCopiesTheHeadwordWithoutALookup) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00450");
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  EXPECT_EQ(appState.listFocus, 1);
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(170), MPFROMSHORT(TRUE));
  EXPECT_EQ(text(appState.hwndEntry), "w00470");
  EXPECT_EQ(text(appState.hwndArticle), "article 470");
  EXPECT_EQ(text(appState.hwndHeadword), "w00470");
  EXPECT_EQ(dictionaryList().currentDictionary()->selection(), 170);

  type("w00010");  // with the list focused, no lookup
  EXPECT_EQ(selection(), 170);
  EXPECT_EQ(dictionaryList().currentDictionary()->pageNumber(), 1);

  // Enter on an item shows its article again and leaves the entry alone.
  WinSetWindowText(appState.hwndArticle, "");
  WinSendMsg(client(), WM_CONTROL, MPFROM2SHORT(ID_WORDLIST, LN_ENTER), MPFROMHWND(appState.hwndWordList));
  EXPECT_EQ(text(appState.hwndArticle), "article 470");
  EXPECT_EQ(text(appState.hwndEntry), "w00010");
}

TEST_F(Window, ClipboardIsTracedOnActivation) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  setClipboard("  (w00123), and more");
  activate(true);  // option off: nothing read
  EXPECT_EQ(text(appState.hwndEntry), "");

  command(IDM_TRACECLIP);
  EXPECT_TRUE(checked(IDM_TRACECLIP));
  activate(false);  // a deactivation never reads it
  EXPECT_EQ(text(appState.hwndEntry), "");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00123");
  EXPECT_EQ(selection(), 123);
  EXPECT_EQ(text(appState.hwndArticle), "article 123");

  setClipboard("..,,!!");  // no word: the entry stays as it is
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00123");

  setClipboard(std::string(27, ' ') + "w00555");  // only 29 bytes count
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w0");

  // With the list focused the clipboard word is still looked up, and the
  // selection's copy into the entry ends the chain.
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  setClipboard("w00640");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00640");
  EXPECT_EQ(item(selection()), "w00640");
  EXPECT_EQ(appState.fromClipboard, 0);
}

// The first 29 bytes count, cut on a character boundary: a character that
// would end past byte 29 is left out whole.
TEST(ClipboardWord, FirstWordOfTheFirst29Bytes) {
  const std::string greek = "\xce\xb3\xce\xac\xcf\x84\xce\xb1";  // "γάτα"
  const std::string alpha = "\xce\xb1";                          // 2 bytes
  const std::string euro = "\xe2\x82\xac";                       // 3 bytes
  const std::string book = "\xf0\x9f\x93\x96";                   // 4 bytes
  std::string fourteenAlphas;
  for (int i = 0; i < 14; ++i) fourteenAlphas += alpha;
  struct Case {
    std::string clip;
    std::string word;
  } cases[] = {
      {"hello world", "hello"},
      {" ,.[]{}\"=+/\\!@#$%^&*()|\r\nword", "word"},
      {"it's-a:test;ok? next", "it's-a:test;ok?"},
      {"tab\there", "tab\there"},
      {"\xe1\xe2 x", "\xe1\xe2"},  // bytes that are not UTF-8 still make a word
      {std::string(30, 'a'), std::string(29, 'a')},
      {std::string(29, ' ') + "late", ""},
      {"", ""},
      {"(((", ""},
      {"\"" + greek + "\", \xd0\xba\xd0\xbe\xd1\x82", greek},
      {std::string(27, 'a') + alpha + "b", std::string(27, 'a') + alpha},  // ends on byte 29
      {std::string(28, 'a') + alpha, std::string(28, 'a')},
      {std::string(26, 'a') + euro, std::string(26, 'a') + euro},
      {std::string(27, 'a') + euro, std::string(27, 'a')},
      {std::string(28, 'a') + euro, std::string(28, 'a')},
      {std::string(25, 'a') + book, std::string(25, 'a') + book},
      {std::string(26, 'a') + book, std::string(26, 'a')},
      {fourteenAlphas + alpha + alpha, fourteenAlphas},  // 28 bytes: the 15th does not fit
      {std::string(28, ' ') + alpha, ""},
  };
  for (const Case& c : cases) {
    char word[30];
    bool found = firstClipboardWord(c.clip.c_str(), word);
    EXPECT_EQ(std::string(word), c.word) << c.clip;
    EXPECT_EQ(found, !c.word.empty());
  }
}

TEST_F(Window, DictionaryCommands) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00450");
  type("");  // an empty entry: the switch looks nothing up
  const std::string article = text(appState.hwndArticle);

  command(IDM_NEXTDICTIONARY);  // 1 -> 2
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndFrame), "Lexora  [Greek]");
  EXPECT_TRUE(checked(IDM_DICTIONARY_BASE + 2));
  EXPECT_FALSE(checked(IDM_DICTIONARY_BASE + 1));
  EXPECT_EQ(itemCount(), 3);
  EXPECT_EQ(selection(), LIT_NONE);
  EXPECT_EQ(text(appState.hwndArticle), article);  // until the next selection

  command(IDM_NEXTDICTIONARY);  // 2 wraps to 1, whose page 1 is still loaded
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(sliderPos(), 1);
  EXPECT_EQ(item(0), "w00300");

  command(IDM_DICTIONARY_BASE);      // names no dictionary
  command(IDM_DICTIONARY_BASE + 3);  // one past the last
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_TRUE(checked(IDM_DICTIONARY_BASE + 1));
}

TEST_F(Window, OptionsWithOddProfileValues) {
  HINI hini = PrfOpenProfile(0, PROFILE_NAME);
  ASSERT_NE(hini, 0u);
  LONG two = 2;
  PrfWriteProfileData(hini, "Lexora", "Clip", &two, 4);
  PrfWriteProfileData(hini, "Lexora", "Minimize", &two, 4);
  PrfCloseProfile(hini);

  start();
  EXPECT_FALSE(checked(IDM_TRACECLIP));
  EXPECT_FALSE(checked(IDM_MINIMIZE));
  command(IDM_TRACECLIP);
  EXPECT_EQ(appState.traceClipboard, 2);  // neither 0 nor 1: left alone
  EXPECT_FALSE(checked(IDM_TRACECLIP));
  command(IDM_MINIMIZE);
  EXPECT_EQ(appState.minimizeOnDeactivate, 0);
  EXPECT_FALSE(checked(IDM_MINIMIZE));
  command(IDM_MINIMIZE);
  EXPECT_EQ(appState.minimizeOnDeactivate, 1);
  EXPECT_TRUE(checked(IDM_MINIMIZE));
}

TEST_F(Window, ScrollingPagesThroughTheDictionary) {
  start();
  command(IDM_DICTIONARY_BASE + 1);  // page 0 of 3
  scroll(SB_LINEUP);                 // asks for 65535: refused
  EXPECT_EQ(sliderPos(), 0);
  EXPECT_EQ(item(0), "w00000");
  scroll(SB_LINEDOWN);
  EXPECT_EQ(sliderPos(), 1);
  EXPECT_EQ(item(0), "w00300");
  EXPECT_EQ(selection(), LIT_NONE);
  scroll(SB_PAGEDOWN);  // a step of 5 lands on the last page
  EXPECT_EQ(sliderPos(), 2);
  EXPECT_EQ(item(0), "w00600");
  scroll(SB_PAGEUP);
  EXPECT_EQ(sliderPos(), 0);
  EXPECT_EQ(dictionaryList().currentDictionary()->pageNumber(), 0);  // showing pages keeps it

  // Dragging: the box is laid out 10 right of and 8 above the pointer (its
  // top 9 higher), fitted to the text from its upper left corner, then
  // widened by 5 and 4; releasing shows the page.
  POINTL pointer{};
  WinQueryPointerPos(HWND_DESKTOP, &pointer);
  SWP frame{};
  WinQueryWindowPos(appState.hwndFrame, &frame);
  scroll(SB_SLIDERTRACK, 1);
  EXPECT_EQ(appState.sliderBox.xLeft, pointer.x - frame.x + 10 - 5);
  EXPECT_EQ(appState.sliderBox.yTop, pointer.y - frame.y + 8 + 9 + 4);
  EXPECT_GT(appState.sliderBox.xRight - appState.sliderBox.xLeft, 20);
  EXPECT_EQ(item(0), "w00000");  // nothing read while dragging
  scroll(SB_SLIDERPOSITION, 1);
  EXPECT_EQ(item(0), "w00300");
}

TEST(PageStep, Ranges) {
  EXPECT_EQ(pageStep(0, 99), 5);
  EXPECT_EQ(pageStep(0, 119), 5);
  EXPECT_EQ(pageStep(0, 139), 6);
  EXPECT_EQ(pageStep(0, 1999), 99);
}

TEST_F(Window, SettingsComeBackAtTheNextStart) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  command(IDM_TRACECLIP);
  command(IDM_MINIMIZE);
  WinSetWindowPos(appState.hwndFrame, 0, 50, 60, 500, 300, SWP_MOVE | SWP_SIZE);
  const char font[] = "14.Courier";
  WinSetPresParam(appState.hwndEntry, PP_FONTNAMESIZE, sizeof font, const_cast<char*>(font));
  EXPECT_EQ(stop(), 0);

  start();
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(appState.traceClipboard, 1);
  EXPECT_EQ(appState.minimizeOnDeactivate, 1);
  EXPECT_EQ(appState.traceSelection, 0);  // stored as off
  EXPECT_TRUE(checked(IDM_TRACECLIP));
  EXPECT_TRUE(checked(IDM_MINIMIZE));
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);
  EXPECT_EQ(pos.x, 50);
  EXPECT_EQ(pos.y, 60);
  EXPECT_EQ(pos.cx, 500);
  EXPECT_EQ(pos.cy, 300);
  char value[64] = {};
  ULONG found = 0;
  WinQueryPresParam(appState.hwndEntry, PP_FONTNAMESIZE, 0, &found, sizeof value, value, QPF_NOINHERIT);
  EXPECT_EQ(found, static_cast<ULONG>(PP_FONTNAMESIZE));
  EXPECT_STREQ(value, font);
}

// A word in the entry field is looked up again in the dictionary the user
// picks, there and nowhere else, and the entry keeps it as typed.
TEST_F(Window, SwitchingDictionariesLooksTheWordUpAgain) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00450");
  command(IDM_DICTIONARY_BASE + 2);  // the automatic choice would pick English again
  EXPECT_EQ(dictionaryList().current(), 2);
  EXPECT_EQ(text(appState.hwndEntry), "w00450");
  ASSERT_NE(selection(), LIT_NONE);
  // Greek lacks the word: its nearest headword, marked.
  EXPECT_EQ(text(appState.hwndHeadword), "nearest: " + item(selection()));
  EXPECT_EQ(text(appState.hwndArticle).rfind("greek", 0), 0u);

  // Back with Ctrl+Space, the list focused: still the typed word.
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  command(IDM_NEXTDICTIONARY);
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(item(selection()), "w00450");
  EXPECT_EQ(text(appState.hwndHeadword), "w00450");
  EXPECT_EQ(text(appState.hwndArticle), "article 450");
  EXPECT_EQ(text(appState.hwndEntry), "w00450");
  EXPECT_EQ(sliderPos(), 1);
}

// A word that begins with no letter runs the automatic choice, which keeps
// English: the page browsed to stays, and so does the slider.
TEST_F(Window, AutomaticChoiceThatKeepsTheDictionaryLeavesTheBrowsedPage) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  type("w00005");
  scroll(SB_LINEDOWN);
  scroll(SB_LINEDOWN);
  ASSERT_EQ(sliderPos(), 2);
  type("-w00650");
  EXPECT_EQ(dictionaryList().current(), 1);
  EXPECT_EQ(dictionaryList().changed(), 0);
  EXPECT_EQ(item(selection()), "w00650");
  EXPECT_EQ(sliderPos(), 2);
  EXPECT_EQ(appState.shownPage, 2);
}

// The list's reports of moves past its items walk the whole dictionary.
TEST_F(Window, BrowsingPastThePageEdges) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  const auto edge = [](USHORT how, SHORT rows = 10) {
    WinSendMsg(client(), WM_CONTROL, MPFROM2SHORT(ID_WORDLIST, LN_EDGE), MPFROM2SHORT(how, rows));
  };
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(299), MPFROMSHORT(TRUE));
  struct Step {
    USHORT how;
    SHORT slider;
    const char* selected;  // nullptr: no selection
  } steps[] = {
      {LE_LINEDOWN, 1, "w00300"}, {LE_LINEUP, 0, "w00299"},   {LE_PAGEDOWN, 1, "w00309"},
      {LE_PAGEUP, 0, "w00290"},   {LE_LAST, 2, "w00699"},     {LE_LINEDOWN, 2, "w00699"},  // the last page: stays
      {LE_PAGEDOWN, 2, "w00699"}, {LE_FIRST, 0, "w00000"},    {LE_LINEUP, 0, "w00000"},
      {LE_PAGEUP, 0, "w00000"},   {LE_WHEELDOWN, 1, nullptr}, {LE_WHEELUP, 0, nullptr},
  };
  for (const Step& step : steps) {
    edge(step.how);
    EXPECT_EQ(sliderPos(), step.slider) << "LE_ " << step.how;
    if (step.selected) {
      EXPECT_EQ(item(selection()), step.selected) << "LE_ " << step.how;
      EXPECT_EQ(text(appState.hwndHeadword), step.selected);
      EXPECT_EQ(text(appState.hwndArticle), "article " + std::to_string(std::stoi(step.selected + 1)));
    } else {
      EXPECT_EQ(selection(), LIT_NONE) << "LE_ " << step.how;
    }
  }
  EXPECT_EQ(item(0), "w00000");
  EXPECT_GT(topIndex(), 200) << "the wheel up shows the page from its bottom";

  // Beyond the scroll bar's positions several pages share one: the slider
  // still follows the page shown.
  appState.sliderPositionsMax = 2;
  command(IDM_DICTIONARY_BASE + 1);
  edge(LE_LAST);
  EXPECT_EQ(sliderPos(), 1);
  EXPECT_EQ(item(selection()), "w00699");
  edge(LE_LINEUP);  // page 1 stands at position 1 as well
  EXPECT_EQ(sliderPos(), 1);
  EXPECT_EQ(item(selection()), "w00599");
  edge(LE_FIRST);
  EXPECT_EQ(sliderPos(), 0);
}

// Each activation traces a text once: the word typed since stays until the
// clipboard holds something else.
TEST_F(Window, TracingKeepsATypedWordUntilTheClipboardChanges) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  command(IDM_TRACECLIP);
  setClipboard("w00123 and more");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00123");
  type("w00400");
  activate(false);
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00400");
  EXPECT_EQ(item(selection()), "w00400");
  setClipboard("w00124 and more");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00124");
  // Texts that differ only past the word's bytes still differ.
  type("w00400");
  setClipboard("w00124 and more, and more");
  activate(true);
  EXPECT_EQ(text(appState.hwndEntry), "w00124");
}

TEST_F(Window, TraceSelectionIsAnOptionKeptInTheProfile) {
  start();
  EXPECT_FALSE(checked(IDM_TRACESELECTION));  // a fresh profile: off
  command(IDM_DICTIONARY_BASE + 1);
  command(IDM_TRACESELECTION);
  EXPECT_TRUE(checked(IDM_TRACESELECTION));
  EXPECT_EQ(appState.traceSelection, 1);
  if (PmQuerySelectionSupported(appState.hab)) {
    ASSERT_TRUE(WinOpenClipbrd(appState.hab));
    const char word[] = "w00222";
    WinSetClipbrdData(appState.hab, reinterpret_cast<ULONG_PTR>(word), CF_SELECTIONTEXT, CFI_POINTER);
    WinCloseClipbrd(appState.hab);
    activate(true);
    EXPECT_EQ(text(appState.hwndEntry), "w00222");
  } else {
    activate(true);  // nothing to read: the entry stays
    EXPECT_EQ(text(appState.hwndEntry), "");
  }
  EXPECT_EQ(stop(), 0);

  HINI hini = PrfOpenProfile(0, PROFILE_NAME);
  ASSERT_NE(hini, 0u);
  LONG stored = 0;
  ULONG length = sizeof stored;
  EXPECT_TRUE(PrfQueryProfileData(hini, "Lexora", "Selection", &stored, &length));
  EXPECT_EQ(stored, 1);
  PrfCloseProfile(hini);
  start();
  EXPECT_TRUE(checked(IDM_TRACESELECTION));
}

TEST_F(Window, KeyboardAndFocus) {
  start();
  command(IDM_DICTIONARY_BASE + 1);
  // An activation starts in the entry field.
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  activate(true);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), appState.hwndEntry);

  // Tab and Shift+Tab go round entry, list and article.
  const HWND ring[] = {appState.hwndEntry, appState.hwndWordList, appState.hwndArticle};
  for (int i = 1; i <= 3; ++i) {
    command(IDM_NEXTCONTROL);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ring[i % 3]) << "Tab " << i;
  }
  for (int i = 2; i >= 0; --i) {
    command(IDM_PREVIOUSCONTROL);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), ring[(i + 3) % 3]) << "Shift+Tab";
  }
  WinSetFocus(HWND_DESKTOP, appState.hwndPageScroll);
  command(IDM_NEXTCONTROL);
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), appState.hwndEntry);

  // Keys typed in the list go on the end of the entry's text, which is
  // looked up.
  type("w004");
  WinSetFocus(HWND_DESKTOP, appState.hwndWordList);
  char typed[] = "5";
  WinSendMsg(client(), WM_CONTROL, MPFROM2SHORT(ID_WORDLIST, LN_CHAR), MPFROMP(typed));
  EXPECT_EQ(text(appState.hwndEntry), "w0045");
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), appState.hwndEntry);
  EXPECT_EQ(item(selection()), "w00450");
  EXPECT_EQ(text(appState.hwndArticle), "article 450");
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(appState.hwndEntry, EM_QUERYSEL, 0, 0)), 5) << "the cursor at the end";
}

// Ctrl+Q closes as the title bar's close does: the settings are saved.
TEST_F(Window, CtrlQClosesAndSaves) {
  const PMRESOURCES* res = PmFindResources(0, ID_RESOURCES);
  ASSERT_NE(res, nullptr);
  bool found = false;
  for (ULONG i = 0; i < res->accelCount; ++i) {
    const ACCEL& a = res->accel[i];
    if (a.key == 'q' && a.fs == (AF_CHAR | AF_CONTROL | AF_SYSCOMMAND)) found = a.cmd == SC_CLOSE;
  }
  EXPECT_TRUE(found);

  start();
  command(IDM_DICTIONARY_BASE + 2);
  running_ = false;
  WinPostMsg(appState.hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_CLOSE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
  runMessageLoop();
  EXPECT_EQ(shutDown(hmq_), 0);
  resetApplication();
  start();
  EXPECT_EQ(dictionaryList().current(), 2);
}

struct ShownBox {
  std::string text, caption;
  ULONG id = 0, style = 0;
  int count = 0;
};
ShownBox shownBox;

ULONG recordBox(PCSZ text, PCSZ caption, ULONG id, ULONG style) {
  shownBox.text = text;
  shownBox.caption = caption;
  shownBox.id = id;
  shownBox.style = style;
  ++shownBox.count;
  return MBID_OK;
}

TEST_F(Window, NoUsableDictionaryShowsTheBoxAndLeavesTheProfile) {
  writeConfiguration("# nothing here opens\n" + dir_.prefix() + ",missing,Gone,0,0\n");
  HINI hini = PrfOpenProfile(0, PROFILE_NAME);
  LONG one = 1;
  PrfWriteProfileData(hini, "Lexora", "Dictionary", &one, 4);
  PrfCloseProfile(hini);
  const std::string before = test::readFile(dir_.path(PROFILE_NAME));

  shownBox = ShownBox{};
  PmSetMessageBoxAnswerer(recordBox);
  HMQ hmq = 0;
  const int exitCode = startUp(hmq);
  PmSetMessageBoxAnswerer(nullptr);
  EXPECT_EQ(exitCode, 1);
  EXPECT_EQ(shownBox.count, 1);
  EXPECT_EQ(shownBox.caption, "Dictionaries not found");
  EXPECT_EQ(shownBox.text, "Dictionaries not found. Please check Lexora.cfg\n\nRead ./lexora.cfg.\nLine 2: " +
                               shownBox.text.substr(shownBox.text.find("Line 2: ") + 8));
  EXPECT_EQ(shownBox.id, 256u);
  EXPECT_EQ(shownBox.style, 0x1040u);
  EXPECT_EQ(appState.hwndFrame, 0u);
  EXPECT_EQ(test::readFile(dir_.path(PROFILE_NAME)), before);
}

TEST_F(Window, AnUnusableCodePageEndsTheRunWithFailure) {
  setenv("LEXORA_CODEPAGE", "no-such-code-page", 1);
  HMQ hmq = 0;
  EXPECT_EQ(startUp(hmq), 1);
  setenv("LEXORA_CODEPAGE", "850", 1);
}

TEST_F(Window, SavedPositionBeyondTheListLeavesTheLastDictionary) {
  HINI hini = PrfOpenProfile(0, PROFILE_NAME);
  LONG five = 5;
  PrfWriteProfileData(hini, "Lexora", "Dictionary", &five, 4);
  PrfCloseProfile(hini);
  start();
  EXPECT_EQ(dictionaryList().current(), 2);
}

}  // namespace
}  // namespace lexora::ui
