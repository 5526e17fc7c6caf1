// The real main window under the offscreen platform, driven through the
// window layer's messages: start and stop, and the controls' state read back.
// Each test class writes its dictionaries and "lexora.cfg" into dir_ before
// start().
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "collection/dictionary_list.h"
#include "engine/tests/fixture.h"
#include "pm/pm.h"
#include "ui/app_state.h"
#include "ui/lifecycle.h"

namespace lexora::ui {

class WindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    cwd_.emplace(dir_.prefix());  // "lexora.cfg" and "Lexora.ini" are found here
    resetApplication();
  }

  void TearDown() override {
    if (running_) stop();
    resetApplication();
    cwd_.reset();
  }

  void writeConfiguration(const std::string& text) { test::writeFile(dir_.path("lexora.cfg"), text); }

  void start() {
    ASSERT_EQ(startUp(hmq_), -1);
    running_ = true;
  }

  // Closes the window as the user would and runs the rest of the program.
  int stop() {
    running_ = false;
    HWND client = WinWindowFromID(appState.hwndFrame, FID_CLIENT);
    WinPostMsg(client, WM_CLOSE, 0, 0);
    runMessageLoop();
    int exitCode = shutDown(hmq_);
    resetApplication();
    return exitCode;
  }

  static HWND client() { return WinWindowFromID(appState.hwndFrame, FID_CLIENT); }
  static std::string text(HWND hwnd) {
    char buffer[1024] = {};
    WinQueryWindowText(hwnd, sizeof buffer, buffer);
    return buffer;
  }
  static void type(const std::string& word) { WinSetWindowText(appState.hwndEntry, word.c_str()); }
  static SHORT selection() {
    return static_cast<SHORT>(
        SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYSELECTION, MPFROMSHORT(LIT_FIRST), 0)));
  }
  static LONG itemCount() { return SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYITEMCOUNT, 0, 0)); }
  static std::string item(SHORT i) {
    char buffer[256] = {};
    WinSendMsg(appState.hwndWordList, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buffer), MPFROMP(buffer));
    return buffer;
  }
  static SHORT topIndex() {
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYTOPINDEX, 0, 0)));
  }
  static SHORT sliderPos() {
    return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(appState.hwndPageScroll, SBM_QUERYPOS, 0, 0)));
  }
  static bool checked(USHORT id) {
    MRESULT r = WinSendMsg(appState.hwndMenu, MM_QUERYITEMATTR, MPFROM2SHORT(id, TRUE), MPFROMSHORT(MIA_CHECKED));
    return (SHORT1FROMMR(r) & MIA_CHECKED) != 0;
  }
  // The text of the "Dictionary" submenu's item for the dictionary at position n.
  static std::string dictionaryItemText(std::int32_t n) {
    MENUITEM holder{};
    WinSendMsg(appState.hwndMenu, MM_QUERYITEM, MPFROM2SHORT(IDM_DICTIONARY, TRUE), MPFROMP(&holder));
    char title[128] = {};
    WinSendMsg(holder.hwndSubMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(IDM_DICTIONARY_BASE + n, sizeof title),
               MPFROMP(title));
    return title;
  }
  static void command(USHORT id) {
    WinSendMsg(client(), WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
  }
  static void scroll(USHORT commandCode, USHORT position = 0) {
    WinSendMsg(client(), WM_VSCROLL, MPFROMSHORT(ID_PAGESCROLL), MPFROM2SHORT(position, commandCode));
  }
  static void setClipboard(const std::string& value) {
    ASSERT_TRUE(WinOpenClipbrd(appState.hab));
    WinEmptyClipbrd(appState.hab);
    WinSetClipbrdData(appState.hab, reinterpret_cast<ULONG_PTR>(value.c_str()), CF_TEXT, CFI_POINTER);
    WinCloseClipbrd(appState.hab);
  }
  static void activate(bool on) { WinSendMsg(client(), WM_ACTIVATE, MPFROMSHORT(on ? 1 : 0), 0); }

  test::TempDir dir_;
  std::optional<test::ScopedCurrentDirectory> cwd_;
  HMQ hmq_ = 0;
  bool running_ = false;
};

}  // namespace lexora::ui
