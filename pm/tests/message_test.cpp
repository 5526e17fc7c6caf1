/*
 * Exercises the message layer through windows of the "TestClient" class, whose procedure records
 * every call into the shared `received` list. The checks cover the MPARAM packing macros, sent
 * messages running at once and posted ones waiting in order until the loop dispatches them,
 * WM_QUIT ending that loop, filtered fetching, and window text kept and cut as UTF-8. The
 * fixture's object windows are destroyed in TearDown before the base TearDown drains the queue.
 */
#include <QLabel>
#include <QTimer>

#include <cstring>

#include "pm/internal.h"

#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

class Messages : public PmTest {
 protected:
  HWND object() {
    // An object window of the recording class, so each message it gets lands in `received`.
    const HWND h = WinCreateWindow(HWND_OBJECT, "TestClient", nullptr, 0, 0, 0, 0, 0, NULLHANDLE, HWND_TOP, 7,
                                   nullptr, nullptr);
    EXPECT_NE(h, NULLHANDLE);
    // Kept so TearDown can destroy it.
    objects.push_back(h);
    return h;
  }
  void TearDown() override {
    for (HWND h : objects) WinDestroyWindow(h);
    PmTest::TearDown();
  }
  std::vector<HWND> objects;
};

TEST_F(Messages, PackingMacros) {
  // -1 packed as a short fills the low half with 0xFFFF; the second short goes in the high half.
  EXPECT_EQ(SHORT1FROMMP(MPFROM2SHORT(-1, 5)), 0xFFFF);
  EXPECT_EQ(SHORT2FROMMP(MPFROM2SHORT(-1, 5)), 5);
  EXPECT_EQ(LONGFROMMP(MPFROMSHORT(SC_MINIMIZE)), 0x8002u);
  // With CMDSRC_MENU in the low half and TRUE in the high half, the result is 0x00010002.
  EXPECT_EQ(LONGFROMMP(MPFROM2SHORT(CMDSRC_MENU, TRUE)), 0x00010002u);
  EXPECT_EQ(SHORT1FROMMR(MRFROMSHORT(-1)), 0xFFFF);
  // 65535 comes back as -1 once read as a signed SHORT.
  EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMP(MPFROMSHORT(65535))), -1);
  EXPECT_EQ(sizeof(SWP), 36u);
}

TEST_F(Messages, SendCallsTheProcedureAtOnce) {
  const HWND h = object();
  received.clear();
  reaction = [](HWND, ULONG msg, MPARAM mp1, MPARAM) -> MRESULT {
    // Replaces default processing; for 21 this returns 42.
    return msg == WM_USER + 5 ? MRFROMLONG(LONGFROMMP(mp1) * 2) : 0;
  };
  EXPECT_EQ(LONGFROMMR(WinSendMsg(h, WM_USER + 5, MPFROMLONG(21), 0)), 42u);
  ASSERT_EQ(received.size(), 1u);
  EXPECT_EQ(received[0], (Message{h, WM_USER + 5, 21, 0}));
  EXPECT_EQ(WinSendMsg(0x7777777, WM_USER, 0, 0), nullptr);  // no such window
}

TEST_F(Messages, PostedMessagesComeInOrderAndWmQuitEndsTheLoop) {
  const HWND h = object();
  received.clear();
  ASSERT_TRUE(WinPostMsg(h, WM_USER + 1, MPFROMLONG(1), 0));
  ASSERT_TRUE(WinPostMsg(h, WM_USER + 2, MPFROMLONG(2), 0));
  // There is no reaction here, so WinDefWindowProc handles WM_CLOSE.
  ASSERT_TRUE(WinPostMsg(h, WM_CLOSE, 0, 0));  // default processing posts WM_QUIT
  EXPECT_TRUE(received.empty()) << "posting calls nothing";
  QMSG m;
  int loops = 0;
  // WinGetMsg returns false on WM_QUIT, so the loop runs once for each of the three posted
  // messages.
  while (WinGetMsg(hab, &m, NULLHANDLE, 0, 0)) {
    WinDispatchMsg(hab, &m);
    ASSERT_LT(++loops, 10);
  }
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_EQ(loops, 3);
  EXPECT_EQ(received, (std::vector<Message>{{h, WM_USER + 1, 1, 0}, {h, WM_USER + 2, 2, 0}, {h, WM_CLOSE, 0, 0}}));
}

TEST_F(Messages, GetMsgWaitsForInputThatPostsLater) {
  const HWND h = object();
  // The post comes only from the timer, so WinGetMsg has to keep Qt's events running while it
  // waits.
  QTimer::singleShot(20, [h] { WinPostMsg(h, WM_USER + 9, 0, 0); });
  QMSG m;
  ASSERT_TRUE(WinGetMsg(hab, &m, NULLHANDLE, 0, 0));
  EXPECT_EQ(m.hwnd, h);
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_USER + 9));
}

TEST_F(Messages, FilteredGetMsgLeavesOtherMessagesQueued) {
  const HWND a = object(), b = object();
  WinPostMsg(a, WM_USER + 1, 0, 0);
  WinPostMsg(b, WM_USER + 2, 0, 0);
  QMSG m;
  // b's message is taken even though a's was posted first.
  ASSERT_TRUE(WinGetMsg(hab, &m, b, 0, 0));
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_USER + 2));
  ASSERT_TRUE(WinPeekMsg(hab, &m, NULLHANDLE, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_USER + 1));
}

TEST_F(Messages, WindowTextIsCopiedAndShownAsUtf8) {
  makeFrame();
  const HWND st = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT);
  char text[] = "caf\xc3\xa9";  // "café"
  ASSERT_TRUE(WinSetWindowText(st, text));
  text[0] = 'X';  // the window keeps its own copy
  char back[16];
  // The count leaves out the NUL: "café" is 5 bytes.
  EXPECT_EQ(WinQueryWindowText(st, sizeof back, back), 5);
  EXPECT_STREQ(back, "caf\xc3\xa9");
  EXPECT_EQ(WinQueryWindowTextLength(st), 5);
  // A buffer of 3 holds 2 bytes and the NUL.
  EXPECT_EQ(WinQueryWindowText(st, 3, back), 2);  // cut to the buffer, NUL included
  EXPECT_STREQ(back, "ca");
  // Room for 4 bytes, but the 4th would be the first byte of "é", so only 3 are kept.
  EXPECT_EQ(WinQueryWindowText(st, 5, back), 3);  // never half of the "é"
  EXPECT_STREQ(back, "caf");

  EXPECT_EQ(static_cast<QLabel*>(pmlayer::find(st)->widget.data())->text(), QString::fromUtf8("caf\u00e9"));

  // The title, with Greek and Cyrillic, and with a byte that is not UTF-8.
  ASSERT_TRUE(WinSetWindowText(frame, "Lexora  [\xce\x95\xce\xbb / \xd0\xa0\xd1\x83]"));
  char title[32];
  // 9 ASCII bytes, then 2 for each of the four letters, then " / " and "]", gives 21.
  EXPECT_EQ(WinQueryWindowText(frame, sizeof title, title), 21);
  EXPECT_STREQ(title, "Lexora  [\xce\x95\xce\xbb / \xd0\xa0\xd1\x83]");
  EXPECT_EQ(pmlayer::find(frame)->widget->windowTitle(), QString::fromUtf8("Lexora  [\u0395\u03bb / \u0420\u0443]"));
  // 11 bytes is exactly "Lexora  [" plus "Ε"; "λ" would need 13.
  EXPECT_EQ(WinQueryWindowText(frame, 12, title), 11);
  EXPECT_STREQ(title, "Lexora  [\xce\x95");
  // 0x82 cannot start a UTF-8 character, so the title shows U+FFFD in its place.
  ASSERT_TRUE(WinSetWindowText(frame, "Lexora  [caf\x82]"));
  EXPECT_EQ(pmlayer::find(frame)->widget->windowTitle(), QString::fromUtf8("Lexora  [caf\ufffd]"));
}

}  // namespace
}  // namespace pmtest
