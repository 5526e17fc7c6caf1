// Fuzz target: the window's start-up from a profile ("Lexora.ini").
//
// The input is the profile's bytes. The real main window starts (offscreen)
// from a directory holding that profile and a configuration of one small
// dictionary, then closes as the user would close it. Whatever the saved
// position, the frame must open wholly on one screen's available area, with
// a usable size, and the position saved at the end must be that one too.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/fileset_writer.h"
#include "fuzz/fuzz_support.h"
#include "pm/pm.h"
#include "ui/app_state.h"
#include "ui/lifecycle.h"
#include "ui/settings.h"

namespace {

using lexora::fuzz::check;

// The directory the window starts in, with its configuration and dictionary,
// made once.
const std::string& startDirectory() {
  static const std::string dir = [] {
    const std::string d = lexora::fuzz::scratchDirectory() + "window/";
    ::mkdir(d.c_str(), 0755);
    lexora::FileSetOptions options;
    options.alphabet = "abcdefghijklmnopqrstuvwxyz";
    lexora::writeFileSet(d + "eng", std::vector<lexora::FileSetEntry>{{"apple", "a fruit"}, {"zebra", "stripes"}},
                         options);
    lexora::fuzz::writeFileBytes(d + "lexora.cfg", d + ",eng,English,1,1\n");
    return d;
  }();
  return dir;
}

bool withinOneArea(const SWP& pos) {
  RECTL areas[16];
  const ULONG n = PmQueryWorkAreas(areas, 16);
  for (ULONG i = 0; i < n; ++i) {
    const RECTL& a = areas[i];
    if (pos.cx > 0 && pos.cy > 0 && pos.x >= a.xLeft && std::int64_t{pos.x} + pos.cx <= a.xRight &&
        pos.y >= a.yBottom && std::int64_t{pos.y} + pos.cy <= a.yTop)
      return true;
  }
  return n == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);  // the replayer has no initializer
  using namespace lexora::ui;
  const std::string& dir = startDirectory();
  const std::string profile = dir + PROFILE_NAME;
  if (!lexora::fuzz::writeFileBytes(profile, std::string_view(reinterpret_cast<const char*>(data), size))) return 0;
  if (::chdir(dir.c_str()) != 0) return 0;

  resetApplication();
  HMQ hmq = 0;
  check(startUp(hmq) == -1, "the window did not start");
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);
  check(withinOneArea(pos), "the frame opened off the screens' available areas");
  check(pos.cx <= WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN) && pos.cy <= WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN),
        "the frame is larger than the screen");

  WinPostMsg(WinWindowFromID(appState.hwndFrame, FID_CLIENT), WM_CLOSE, 0, 0);
  runMessageLoop();
  check(shutDown(hmq) == 0, "the run did not end normally");
  resetApplication();

  // What the next start reads is on the screen as well.
  HINI hini = PrfOpenProfile(0, profile.c_str());
  check(hini != NULLHANDLE, "the saved profile does not open");
  SWP saved{};
  ULONG length = sizeof saved;
  check(PrfQueryProfileData(hini, SETTINGS_APP, "Size", &saved, &length) && length == sizeof saved,
        "no position saved");
  PrfCloseProfile(hini);
  check(withinOneArea(saved), "the saved position lies off the screens");
  return 0;
}
