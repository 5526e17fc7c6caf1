// A word that is no headword: its dictionary form's headword, marked with
// the word typed; the option that turns that off; and the suggestions line
// that appears when typing pauses, whose links look a headword up.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

bool shown(HWND hwnd) { return (WinQueryWindowULong(hwnd, QWL_STYLE) & WS_VISIBLE) != 0; }
bool italic(HWND hwnd) { return (WinQueryWindowULong(hwnd, QWL_STYLE) & DT_ITALIC) != 0; }

class SuggestionsWindow : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    // A small English Hunspell dictionary: plural -s.
    test::writeFile(dir_.path("en_US.aff"), "SET UTF-8\nSFX S Y 1\nSFX S 0 s .\n");
    test::writeFile(dir_.path("en_US.dic"), "2\nelephant/S\nreceive\n");
    ::setenv("LEXORA_HUNSPELL_PATH", dir_.path("").c_str(), 1);
    FileSetOptions o;
    o.encoding = SetEncoding::kUtf8;
    o.language = "en";
    o.suggestionIndex = true;
    test::writeSet(dir_, "eng",
                   test::entriesFor({"elephant", "elephantine", "receive", "relieve", "retrieve", "zebra"}), o);
    writeConfiguration(dir_.prefix() + ",eng,English,0,0\n");
    start();
  }
  void TearDown() override {
    WindowFixture::TearDown();
    ::unsetenv("LEXORA_HUNSPELL_PATH");
  }
  // What the timer would post once typing pauses.
  static void pause() { WinSendMsg(client(), WM_TIMER, MPFROMSHORT(TID_SUGGESTIONS), 0); }
  static void linkClicked(LONG n) {
    WinSendMsg(client(), WM_CONTROL, MPFROM2SHORT(ID_ALSOIN, SN_LINK), MPFROMLONG(n));
  }
};

TEST_F(SuggestionsWindow, AFormShowsItsHeadwordWithTheWordTyped) {
  EXPECT_TRUE(checked(IDM_MATCHFORMS));  // on in a fresh profile
  type("elephants");
  EXPECT_EQ(text(appState.hwndHeadword), "elephant  \u2190 elephants");
  EXPECT_FALSE(italic(appState.hwndHeadword));
  pause();
  EXPECT_FALSE(shown(appState.hwndAlsoIn));  // found, so nothing to suggest

  command(IDM_MATCHFORMS);  // off: the word is looked up again as typed
  EXPECT_FALSE(checked(IDM_MATCHFORMS));
  EXPECT_EQ(text(appState.hwndHeadword), "nearest: elephantine");
  EXPECT_EQ(appState.matchForms, 0);
  EXPECT_EQ(stop(), 0);
  start();  // kept in the profile
  EXPECT_FALSE(checked(IDM_MATCHFORMS));
}

TEST_F(SuggestionsWindow, AMissOffersSuggestionsOnceTypingPausesAndALinkLooksItUp) {
  type("recieve");
  EXPECT_EQ(text(appState.hwndHeadword).rfind("nearest: ", 0), 0u);
  EXPECT_FALSE(shown(appState.hwndAlsoIn));  // not on the keystroke itself
  pause();
  ASSERT_TRUE(shown(appState.hwndAlsoIn));
  EXPECT_EQ(text(appState.hwndAlsoIn), "did you mean:\treceive\trelieve\tretrieve");

  linkClicked(2);
  EXPECT_EQ(text(appState.hwndEntry), "relieve");
  EXPECT_EQ(text(appState.hwndHeadword), "relieve");
  EXPECT_FALSE(shown(appState.hwndAlsoIn));  // an exact match: the line goes

  type("recieve");
  type("receive");  // typed on before the pause: nothing is offered late
  pause();
  EXPECT_FALSE(shown(appState.hwndAlsoIn));
}

}  // namespace
}  // namespace lexora::ui
