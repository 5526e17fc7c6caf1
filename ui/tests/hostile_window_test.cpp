// The main window under hostile conditions: a saved position of extreme
// values, megabytes on the clipboard, more pages than a 16-bit scroll bar
// counts, dictionaries the system will not let it open, and running out of
// memory.

#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "pm/pmtest.h"
#include "ui/page_scroll.h"
#include "ui/placement.h"
#include "ui/settings.h"
#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

SWP swp(LONG x, LONG y, LONG cx, LONG cy) {
  SWP s{};
  s.x = x;
  s.y = y;
  s.cx = cx;
  s.cy = cy;
  return s;
}

bool within(const SWP& s, const RECTL& a) {
  return s.cx > 0 && s.cy > 0 && s.x >= a.xLeft && std::int64_t{s.x} + s.cx <= a.xRight && s.y >= a.yBottom &&
         std::int64_t{s.y} + s.cy <= a.yTop;
}

// ---------------------------------------------------------------------------
// The saved position fitted to the screens.

const RECTL kLeft{0, 0, 1024, 738};        // 1024 x 768 with a 30-pixel panel along the top
const RECTL kRight{1024, 100, 2944, 1180};  // 1920 x 1080 to its right, 100 higher

TEST(FitToWorkAreas, ExtremeValues) {
  struct Case {
    const char* name;
    SWP saved;
    SWP expected;  // x, y, cx, cy
  };
  const std::vector<RECTL> areas{kLeft, kRight};
  const Case cases[] = {
      {"normal: kept exactly", swp(10, 10, 400, 250), swp(10, 10, 400, 250)},
      {"touching every edge: kept exactly", swp(0, 0, 1024, 738), swp(0, 0, 1024, 738)},
      {"on the second screen: kept exactly", swp(2000, 500, 900, 600), swp(2000, 500, 900, 600)},
      {"largest size: onto the screen it covers most", swp(0, 0, INT_MAX, INT_MAX), swp(1024, 100, 1920, 1080 - 32)},
      {"lowest y", swp(10, INT_MIN, 400, 250), swp(10, 0, 400, 250)},
      // Overlapping no screen: onto the primary (the first area).
      {"highest x and y", swp(INT_MAX, INT_MAX, 400, 250), swp(1024 - 400, 738 - 32 - 250, 400, 250)},
      {"off to the lower left", swp(INT_MIN, INT_MIN, INT_MAX, INT_MAX), swp(0, 0, 1024, 738 - 32)},
      {"beyond both screens", swp(5000, 5000, 400, 250), swp(1024 - 400, 738 - 32 - 250, 400, 250)},
      {"zero size", swp(10, 10, 0, 0), swp(10, 10, DEFAULT_FRAME_CX, DEFAULT_FRAME_CY)},
      {"negative size", swp(10, 10, INT_MIN, -5), swp(10, 10, DEFAULT_FRAME_CX, DEFAULT_FRAME_CY)},
      {"across both screens: onto the one it covers most", swp(900, 200, 400, 250), swp(1024, 200, 400, 250)},
      {"top edge above the panel", swp(100, 600, 400, 250), swp(100, 738 - 32 - 250, 400, 250)},
  };
  for (const Case& c : cases) {
    const SWP got = fitToWorkAreas(c.saved, areas);
    EXPECT_EQ((std::vector<LONG>{got.x, got.y, got.cx, got.cy}),
              (std::vector<LONG>{c.expected.x, c.expected.y, c.expected.cx, c.expected.cy}))
        << c.name;
    EXPECT_TRUE(within(got, kLeft) || within(got, kRight)) << c.name;
  }
  // Without screens only the size is made usable.
  const SWP got = fitToWorkAreas(swp(5000, 5000, -1, 250), {});
  EXPECT_EQ((std::vector<LONG>{got.x, got.y, got.cx, got.cy}),
            (std::vector<LONG>{5000, 5000, DEFAULT_FRAME_CX, DEFAULT_FRAME_CY}));
}

// Through the window's start: the saved extremes open the frame wholly on
// the screen (the offscreen platform's), at no more than the screen's size,
// and what is saved at the end is the fitted position.
class SavedPosition : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test::writeSet(dir_, "eng", test::numberedEntries(30), test::numberedOptions());
    writeConfiguration(dir_.prefix() + ",eng,English,1,1\n");
  }
  static void saveSize(const SWP& s) {
    HINI hini = PrfOpenProfile(0, PROFILE_NAME);
    ASSERT_NE(hini, NULLHANDLE);
    PrfWriteProfileData(hini, SETTINGS_APP, "Size", const_cast<SWP*>(&s), sizeof s);
    PrfCloseProfile(hini);
  }
  static SWP savedSize() {
    SWP s{};
    HINI hini = PrfOpenProfile(0, PROFILE_NAME);
    ULONG length = sizeof s;
    PrfQueryProfileData(hini, SETTINGS_APP, "Size", &s, &length);
    PrfCloseProfile(hini);
    return s;
  }
};

TEST_F(SavedPosition, ExtremesOpenOnTheScreen) {
  const SWP cases[] = {
      swp(0, 0, INT_MAX, INT_MAX),  swp(10, INT_MIN, 400, 250),       swp(5000, 5000, 400, 250),
      swp(INT_MIN, INT_MAX, 400, 250), swp(INT_MAX, INT_MIN, INT_MIN, INT_MIN), swp(-1, -1, 1, INT_MAX),
      swp(INT_MAX - 10, 0, 100, 100),
  };
  for (const SWP& saved : cases) {
    const std::string name = std::to_string(saved.x) + "," + std::to_string(saved.y) + " " +
                             std::to_string(saved.cx) + "x" + std::to_string(saved.cy);
    saveSize(saved);
    const auto started = std::chrono::steady_clock::now();
    start();
    RECTL areas[8];
    const ULONG n = PmQueryWorkAreas(areas, 8);
    ASSERT_GE(n, 1u);
    SWP pos{};
    WinQueryWindowPos(appState.hwndFrame, &pos);
    bool onOne = false;
    for (ULONG i = 0; i < n; ++i) onOne = onOne || within(pos, areas[i]);
    EXPECT_TRUE(onOne) << name << " opened at " << pos.x << "," << pos.y << " " << pos.cx << "x" << pos.cy;
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5)) << name;
    EXPECT_EQ(stop(), 0);
    const SWP kept = savedSize();
    EXPECT_EQ((std::vector<LONG>{kept.x, kept.y, kept.cx, kept.cy}),
              (std::vector<LONG>{pos.x, pos.y, pos.cx, pos.cy}))
        << name << ": the bad value was saved again";
  }
}

// The layer itself never makes a frame larger than the desktop, nor
// overflows flipping a position.
TEST_F(SavedPosition, TheLayerBoundsAFrame) {
  start();
  WinSetWindowPos(appState.hwndFrame, 0, INT_MIN, INT_MIN, INT_MAX, INT_MAX, SWP_MOVE | SWP_SIZE);
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);
  EXPECT_LE(pos.cx, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN));
  EXPECT_LE(pos.cy, WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN));
  WinSetWindowPos(appState.hwndFrame, 0, INT_MAX, INT_MAX, 400, 250, SWP_MOVE | SWP_SIZE);
  WinSetWindowPos(appState.hwndFrame, 0, 10, 10, 400, 250, SWP_MOVE | SWP_SIZE);
  EXPECT_EQ(stop(), 0);
}

// ---------------------------------------------------------------------------
// Ten megabytes on the clipboard: only the beginning is converted.

class BigClipboard : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test::writeSet(dir_, "eng", test::numberedEntries(700), test::numberedOptions());
    writeConfiguration(dir_.prefix() + ",eng,English,1,1\n");
  }
};

TEST_F(BigClipboard, TenMegabytesOnEachActivation) {
  start();
  command(IDM_TRACECLIP);
  struct Case {
    std::string text;
    std::string entry;
  };
  const Case cases[] = {
      {"w00123 " + std::string(10 << 20, 'x'), "w00123"},
      {std::string(10 << 20, 'z'), std::string(29, 'z')},
  };
  for (const Case& c : cases) {
    setClipboard(c.text);
    for (int round = 0; round < 3; ++round) {
      const auto started = std::chrono::steady_clock::now();
      activate(true);
      const auto took = std::chrono::steady_clock::now() - started;
      EXPECT_EQ(text(appState.hwndEntry), c.entry);
      EXPECT_LT(took, std::chrono::milliseconds(5)) << "an activation converted the whole clipboard";
    }
  }
  // Two-byte characters: a character that would end past byte 29 is left out whole.
  std::string greek;
  while (greek.size() < (4u << 20)) greek += "\xCE\xB1";
  setClipboard(greek);
  activate(true);
  std::string fourteen;
  for (int i = 0; i < 14; ++i) fourteen += "\xCE\xB1";
  EXPECT_EQ(text(appState.hwndEntry), fourteen);
  EXPECT_EQ(stop(), 0);
}

// ---------------------------------------------------------------------------
// More pages than the 16-bit scroll bar has positions.

TEST(PageSliderMapping, ScaledOnlyBeyondTheLimit) {
  // Up to the limit a position is a page.
  for (LONG pages : {1, 2, 3, 32766, 32767})
    for (LONG page : {LONG{0}, pages / 2, pages - 1}) {
      EXPECT_EQ(sliderOfPage(page, pages), page);
      EXPECT_EQ(pageOfSlider(page, pages), page);
      EXPECT_EQ(sliderPositions(pages), pages);
    }
  // 10,000,001 headwords make 33,334 pages: 32,767 positions reach all of them.
  for (LONG pages : {32768, 33334, 100000, 2000000000}) {
    EXPECT_EQ(sliderPositions(pages), SLIDER_POSITIONS_MAX);
    EXPECT_EQ(pageOfSlider(0, pages), 0);
    EXPECT_EQ(pageOfSlider(SLIDER_POSITIONS_MAX - 1, pages), pages - 1) << pages;
    EXPECT_EQ(sliderOfPage(pages - 1, pages), SLIDER_POSITIONS_MAX - 1) << pages;
    LONG previous = -1;
    for (LONG s = 0; s < SLIDER_POSITIONS_MAX; s += (s < 40 || s > SLIDER_POSITIONS_MAX - 40) ? 1 : 97) {
      const LONG page = pageOfSlider(s, pages);
      EXPECT_GT(page, previous) << "positions " << s << " of " << pages << " pages";
      EXPECT_EQ(sliderOfPage(page, pages), s) << "a position's page shows at that position";
      previous = page;
    }
  }
  // Every page of the 33,334 is shown at the first position whose page is
  // it or a later one, in order.
  LONG previous = 0;
  for (LONG page = 0; page < 33334; ++page) {
    const LONG s = sliderOfPage(page, 33334);
    ASSERT_GE(s, previous);
    ASSERT_LE(s, SLIDER_POSITIONS_MAX - 1);
    ASSERT_GE(pageOfSlider(s, 33334), page) << page;
    if (s > 0) {
      ASSERT_LT(pageOfSlider(s - 1, 33334), page) << page;
    }
    previous = s;
  }
}

// A dictionary of 10 pages (2,900 headwords) on a scroll bar of 4 positions stands for one of
// 33,334 pages on 32,767: lines and page steps still move by pages, and the
// slider's ends reach the first and last pages.
class ScaledScroll : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    test::writeSet(dir_, "eng", test::numberedEntries(2900), test::numberedOptions());
    writeConfiguration(dir_.prefix() + ",eng,English,1,1\n");
  }
  static std::string firstOfPage(LONG page) {
    char word[16];
    std::snprintf(word, sizeof word, "w%05ld", static_cast<long>(page) * 300);
    return word;
  }
  // A drag let go at `position`: the scroll bar keeps the slider there, then reports it.
  static void release(SHORT position) {
    WinSendMsg(appState.hwndPageScroll, SBM_SETPOS, MPFROMSHORT(position), 0);
    scroll(SB_SLIDERPOSITION, position);
  }
  static LONG rangeLast() { return SHORT2FROMMR(WinSendMsg(appState.hwndPageScroll, SBM_QUERYRANGE, 0, 0)); }
};

TEST_F(ScaledScroll, EveryPageIsReached) {
  start();
  appState.sliderPositionsMax = 4;
  type("w00000");
  command(IDM_DICTIONARY_BASE + 1);  // the scroll bar set again, with 4 positions
  EXPECT_EQ(rangeLast(), 3);
  for (LONG page = 1; page < 10; ++page) {
    scroll(SB_LINEDOWN);
    EXPECT_EQ(item(0), firstOfPage(page)) << page;
    EXPECT_EQ(sliderPos(), sliderOfPage(page, 10, 4)) << page;
  }
  scroll(SB_LINEDOWN);  // past the last page: refused
  EXPECT_EQ(item(0), firstOfPage(9));
  scroll(SB_PAGEUP);  // a step of 5 pages
  EXPECT_EQ(item(0), firstOfPage(4));
  scroll(SB_LINEUP);
  EXPECT_EQ(item(0), firstOfPage(3));
  release(3);  // the slider's end is the last page
  EXPECT_EQ(item(0), firstOfPage(9));
  release(0);
  EXPECT_EQ(item(0), firstOfPage(0));
  scroll(SB_LINEUP);  // before the first page: refused
  EXPECT_EQ(item(0), firstOfPage(0));
  release(1);
  EXPECT_EQ(item(0), firstOfPage(3));
  scroll(SB_LINEDOWN);  // from the page shown, not from the position's first
  EXPECT_EQ(item(0), firstOfPage(4));
  // Typing a word far in jumps there, the slider with it.
  type("w02850");
  EXPECT_EQ(sliderPos(), sliderOfPage(9, 10, 4));
  EXPECT_EQ(stop(), 0);
}

// ---------------------------------------------------------------------------
// Dictionaries the system would not let the list open.

TEST(LeftOutBox, OneLineEach) {
  const std::vector<LeftOutDictionary> leftOut{{"/dicts/", "eng", "English", "Too many open files"},
                                               {"rel/", "grk", "Greek", "Cannot allocate memory"}};
  EXPECT_EQ(leftOutText(leftOut), std::string(LEFT_OUT_INTRO) +
                                      "\nEnglish (/dicts/eng): Too many open files"
                                      "\nGreek (rel/grk): Cannot allocate memory");
}

std::string lastBoxText;
ULONG recordBoxText(PCSZ text, PCSZ, ULONG, ULONG) {
  lastBoxText = text;
  return MBID_OK;
}

// With no descriptor to spare the one dictionary cannot open: the box says
// which and why instead of only that none was found. Runs in a child
// process whose open-file limit (hard too, which raiseOpenFileLimit cannot
// undo) leaves two descriptors free.
TEST_F(SavedPosition, ADictionaryLeftOutForWantOfFilesIsNamed) {
  ASSERT_NE(WinInitialize(0), NULLHANDLE);  // the window system's own files first
  int pipeFds[2];
  ASSERT_EQ(::pipe(pipeFds), 0);
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(pipeFds[0]);
    std::vector<int> held;
    rlimit limit{};
    ::getrlimit(RLIMIT_NOFILE, &limit);
    limit.rlim_cur = limit.rlim_max = 256;
    ::setrlimit(RLIMIT_NOFILE, &limit);
    for (int fd; (fd = ::dup(0)) >= 0;) held.push_back(fd);
    for (int i = 0; i < 2 && !held.empty(); ++i) {
      ::close(held.back());
      held.pop_back();
    }
    PmSetMessageBoxAnswerer(recordBoxText);
    HMQ hmq = 0;
    const int result = startUp(hmq);
    const std::string report = std::to_string(result) + "\n" + lastBoxText;
    (void)!::write(pipeFds[1], report.data(), report.size());
    ::_exit(0);
  }
  ::close(pipeFds[1]);
  std::string report;
  char buffer[512];
  for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) report.append(buffer, n);
  ::close(pipeFds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(report.substr(0, 2), "1\n");
  EXPECT_NE(report.find(std::string("English (") + dir_.prefix() + "eng): "), std::string::npos) << report;
  EXPECT_NE(report.find("open files"), std::string::npos) << report;
  // The window system this process started for the child ends here, not in
  // the exit handlers, where tearing Qt down finds its pieces already gone.
  WinTerminate(1);
}

// ---------------------------------------------------------------------------
// Out of memory at the top: a message and status 1, not an abort.

int throwsBadAlloc() { throw std::bad_alloc(); }
[[gnu::noinline]] void throwIt() { throw std::bad_alloc(); }
void throwsThroughNoexcept() noexcept { throwIt(); }
int throwsWhereItCannotUnwind() {
  throwsThroughNoexcept();
  return 0;
}
int endsNormally() { return 0; }

TEST(OutOfMemory, EndsWithAMessageAndStatusOne) {
  struct Case {
    const char* name;
    int (*body)();
    int status;
    bool message;
  };
  const Case cases[] = {
      {"bad_alloc reaching the top", throwsBadAlloc, 1, true},
      {"bad_alloc through a noexcept function", throwsWhereItCannotUnwind, 1, true},
      {"a normal run", endsNormally, 0, false},
  };
  for (const Case& c : cases) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    if (child == 0) {
      ::dup2(pipeFds[1], 2);
      ::close(pipeFds[0]);
      ::_exit(runReportingOutOfMemory(c.body));
    }
    ::close(pipeFds[1]);
    std::string err;
    char buffer[512];
    for (ssize_t n; (n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0;) err.append(buffer, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << c.name << ": ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << c.name;
    EXPECT_EQ(err.find("out of memory") != std::string::npos, c.message) << c.name << ": " << err;
  }
}

}  // namespace
}  // namespace lexora::ui
