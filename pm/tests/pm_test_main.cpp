/*
 * Holds the shared test harness: one recording window procedure with its `received` list and
 * optional `reaction`, helpers that build expected messages, and a fixture that registers the
 * class, makes frames and controls and clears up after itself. A global environment sets up a
 * single anchor block and queue for the whole run.
 */
#include <QApplication>
#include <QTest>

#include <sstream>

#include "pm/tests/pm_test_util.h"

namespace pmtest {

std::vector<Message> received;
// When this is set, its result replaces default processing in recordingProc.
std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> reaction;
HAB hab = NULLHANDLE;

// Printed by the test framework when a comparison fails; switches back to decimal afterwards.
std::ostream& operator<<(std::ostream& os, const Message& m) {
  return os << "{hwnd " << m.hwnd << ", msg 0x" << std::hex << m.msg << ", mp1 0x" << m.mp1 << ", mp2 0x" << m.mp2
            << std::dec << "}";
}

MRESULT EXPENTRY recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  received.push_back(Message{hwnd, msg, LONGFROMMP(mp1), LONGFROMMP(mp2)});
  if (reaction) return reaction(hwnd, msg, mp1, mp2);
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Keeps the order of arrival.
std::vector<Message> only(std::initializer_list<ULONG> kinds) {
  std::vector<Message> out;
  for (const Message& m : received)
    for (ULONG k : kinds)
      if (m.msg == k) out.push_back(m);
  return out;
}

// mp1 packs the id low and the notification code high, and mp2 is the sender.
Message control(HWND hwnd, USHORT id, USHORT code, HWND from) {
  return Message{hwnd, WM_CONTROL, LONGFROMMP(MPFROM2SHORT(id, code)), from};
}

Message vscroll(HWND hwnd, USHORT id, SHORT pos, USHORT cmd) {
  return Message{hwnd, WM_VSCROLL, id, LONGFROMMP(MPFROM2SHORT(pos, cmd))};
}

void PmTest::SetUp() {
  received.clear();
  reaction = nullptr;
  // Registered for each test, so windows of this class always use recordingProc.
  ASSERT_TRUE(WinRegisterClass(hab, "TestClient", recordingProc, CS_SIZEREDRAW, 0));
}

void PmTest::TearDown() {
  reaction = nullptr;
  if (frame) WinDestroyWindow(frame);
  // Whatever is still queued belongs to this test.
  QMSG m;
  // Drained so that posted leftovers never reach the next test.
  while (WinPeekMsg(hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) {
  }
  // Deletes widgets scheduled with deleteLater during the test.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

HWND PmTest::makeFrame(ULONG fcf) {
  frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "Test", 0, NULLHANDLE, 0, &client);
  EXPECT_NE(frame, NULLHANDLE);
  EXPECT_NE(client, NULLHANDLE);
  return frame;
}

HWND PmTest::makeControl(PCSZ cls, ULONG id, ULONG style, LONG x, LONG y, LONG cx, LONG cy) {
  const HWND h = WinCreateWindow(frame, cls, "", style, x, y, cx, cy, frame, HWND_TOP, id, nullptr, nullptr);
  EXPECT_NE(h, NULLHANDLE);
  return h;
}

void PmTest::showFrame() {
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 400, 250, SWP_SHOW | SWP_MOVE | SWP_SIZE | SWP_ACTIVATE);
  QWidget* top = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible() && w->windowTitle() == QLatin1String("Test")) top = w;
  ASSERT_NE(top, nullptr);
  top->activateWindow();
  // Waits until the frame is active so that simulated keys and clicks reach it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(top));
}

}  // namespace pmtest

namespace {
class LayerEnvironment : public ::testing::Environment {
 public:
  void SetUp() override {
    pmtest::hab = WinInitialize(0);
    ASSERT_NE(pmtest::hab, NULLHANDLE);
    ASSERT_NE(WinCreateMsgQueue(pmtest::hab, 0), NULLHANDLE);
  }
  void TearDown() override { WinTerminate(pmtest::hab); }
};
}  // namespace

int main(int argc, char** argv) {
  // The tests need no display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::testing::InitGoogleTest(&argc, argv);
  ::testing::AddGlobalTestEnvironment(new LayerEnvironment);
  return RUN_ALL_TESTS();
}
