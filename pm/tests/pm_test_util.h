// Shared by the window layer's tests: a recording window procedure and a
// frame with the program's kind of controls.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "pm/pm.h"

namespace pmtest {

struct Message {
  HWND hwnd;
  ULONG msg;
  ULONG mp1;
  ULONG mp2;
  bool operator==(const Message& o) const {
    return hwnd == o.hwnd && msg == o.msg && mp1 == o.mp1 && mp2 == o.mp2;
  }
};
std::ostream& operator<<(std::ostream& os, const Message& m);

// What the recording procedure received, in order.
extern std::vector<Message> received;
// Called by the recording procedure for every message after it is recorded;
// a test sets it to act like the program (for example, to answer a
// notification by sending another message).
extern std::function<MRESULT(HWND, ULONG, MPARAM, MPARAM)> reaction;

MRESULT EXPENTRY recordingProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// The messages of the given kinds among those received.
std::vector<Message> only(std::initializer_list<ULONG> kinds);
Message control(HWND hwnd, USHORT id, USHORT code, HWND from);
Message vscroll(HWND hwnd, USHORT id, SHORT pos, USHORT cmd);

extern HAB hab;

// A hidden frame with a recording client and no resources.
class PmTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  HWND makeFrame(ULONG fcf = FCF_TITLEBAR | FCF_SYSMENU | FCF_SIZEBORDER | FCF_MINMAX);
  HWND makeControl(PCSZ cls, ULONG id, ULONG style, LONG x = 10, LONG y = 10, LONG cx = 100, LONG cy = 80);
  // Shows the frame at (10, 10), 400 x 250, and waits until it is active.
  void showFrame();

  HWND frame = NULLHANDLE;
  HWND client = NULLHANDLE;
};

}  // namespace pmtest
