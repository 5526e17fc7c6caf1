// Start-up: the command line and the requests handed between processes,
// where the configuration and the window are found, and the window's first
// moments.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <unistd.h>

#include "pm/pmproc.h"
#include "pm/pmres.h"
#include "pm/pmtest.h"
#include "ui/layout.h"
#include "ui/placement.h"
#include "ui/settings.h"
#include "ui/tests/window_fixture.h"

namespace lexora::ui {
namespace {

using Kind = StartRequest::Kind;

// Each case is a command line without the program name. A rejected line must give nullopt and fill
// the error. A parsed one must match the expected request exactly and leave the error empty.
TEST(Arguments, CommandLines) {
  struct Case {
    std::vector<const char*> args;
    std::optional<StartRequest> expected;
  } cases[] = {
      {{}, StartRequest{}},
      {{"--lookup", "word"}, StartRequest{Kind::kWord, "word"}},
      {{"--lookup", "  два слова "}, StartRequest{Kind::kWord, "два слова"}},
      {{"--lookup-selection"}, StartRequest{Kind::kSelection, ""}},
      {{"--lookup-clipboard"}, StartRequest{Kind::kClipboard, ""}},
      {{"--lookup"}, std::nullopt},
      {{"--lookup", "   "}, std::nullopt},
      {{"--lookup", "two\nlines"}, std::nullopt},
      {{"--lookup", "a", "b"}, std::nullopt},
      {{"--lookup-selection", "word"}, std::nullopt},
      {{"--other"}, std::nullopt},
  };
  for (const Case& c : cases) {
    // parseArguments takes a full argv, so "lexora" goes in as argv[0] and the case's arguments
    // follow it.
    std::vector<const char*> argv{"lexora"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string error;
    const auto got = parseArguments(static_cast<int>(argv.size()), argv.data(), error);
    // The last argument is streamed so a failure shows which case broke.
    EXPECT_EQ(got, c.expected) << (c.args.empty() ? "" : c.args.back());
    EXPECT_EQ(error.empty(), got.has_value());
  }
}

// Every kind of request written by requestMessage must read back equal. The texts after it must
// all be refused, including an empty lookup word, a tab or second line in the word, extra text
// after "show" or "clipboard", and a kind in capitals.
TEST(RequestMessage, WhatTheWriterMakesTheReaderTakesBackAndNothingElse) {
  for (const StartRequest& r : {StartRequest{}, StartRequest{Kind::kWord, "слово"}, StartRequest{Kind::kSelection, ""},
                                StartRequest{Kind::kClipboard, ""}})
    EXPECT_EQ(parseRequestMessage(requestMessage(r)), r) << requestMessage(r);
  for (const char* bad : {"", "show", "lookup\n", "lookup\na\tb", "lookup\na\nb", "show\nextra", "clipboard\nx",
                          "quit\n", "LOOKUP\nword"})
    EXPECT_EQ(parseRequestMessage(bad), std::nullopt) << bad;
}

// The same directory must give one name however it is written: with a trailing slash, through
// "..", through a symlink, or as "" or "." resolved against the current directory. Another uid or
// another directory must give another name.
TEST(InstanceName, OneNameForEverySpellingOfTheDirectory) {
  test::TempDir dir;
  std::filesystem::create_directory(dir.path("cfg"));
  std::filesystem::create_directory_symlink(dir.path("cfg"), dir.path("link"));
  const std::string name = instanceName(1000, dir.path("cfg"));
  EXPECT_EQ(instanceName(1000, dir.path("cfg/")), name);
  EXPECT_EQ(instanceName(1000, dir.path("cfg/../cfg")), name);
  EXPECT_EQ(instanceName(1000, dir.path("link/")), name);
  {
    // The current directory changes only inside this block. It is restored at the closing brace,
    // so the later checks use absolute paths again.
    test::ScopedCurrentDirectory cwd(dir.path("cfg"));
    EXPECT_EQ(instanceName(1000, ""), name);
    EXPECT_EQ(instanceName(1000, "."), name);
  }
  EXPECT_NE(instanceName(1001, dir.path("cfg")), name);
  // dir.prefix() is the parent of cfg, so it is a different directory.
  EXPECT_NE(instanceName(1000, dir.prefix()), name);
  // A server name, whatever the directory is called.
  EXPECT_EQ(name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string::npos) << name;
}

// The rectangles read as left, bottom, right, top, and the frame is centred in the first one. For
// bottom 40 and top 1080, y = (40 + 1080 - DEFAULT_FRAME_CY) / 2. An area starting at x = -1920
// shifts x by -1920. With no area at all, the default size is placed at 10,10.
TEST(FirstPosition, CentredInThePrimaryArea) {
  EXPECT_EQ(firstPosition({{0, 40, 1920, 1080}, {1920, 0, 3840, 1080}}).x, (1920 - DEFAULT_FRAME_CX) / 2);
  EXPECT_EQ(firstPosition({{0, 40, 1920, 1080}}).y, (40 + 1080 - DEFAULT_FRAME_CY) / 2);
  EXPECT_EQ(firstPosition({{-1920, 0, 0, 1200}}).x, -1920 + (1920 - DEFAULT_FRAME_CX) / 2);
  const SWP none = firstPosition({});
  EXPECT_EQ((std::array{none.x, none.y, none.cx, none.cy}), (std::array<LONG, 4>{10, 10, DEFAULT_FRAME_CX, DEFAULT_FRAME_CY}));
}

// Once installed as the message box answerer, recordBox keeps the last box's text, caption and
// style and counts the boxes. It answers OK, so start-up goes on as if the user had closed the
// box.
struct ShownBox {
  std::string text, caption;
  ULONG style = 0;
  int count = 0;
};
// This is a global because recordBox is a plain function pointer with no context. SetUp resets it
// for each test.
ShownBox shown;
ULONG recordBox(PCSZ text, PCSZ caption, ULONG, ULONG style) {
  shown = ShownBox{text, caption, style, shown.count + 1};
  return MBID_OK;
}

class StartUp : public WindowFixture {
 protected:
  void SetUp() override {
    WindowFixture::SetUp();
    setenv("LEXORA_CODEPAGE", "850", 1);
    shown = ShownBox{};
  }
  void TearDown() override {
    // The answerer is cleared so a test that installed recordBox does not pass it on to the next
    // test.
    PmSetMessageBoxAnswerer(nullptr);
    WindowFixture::TearDown();
  }
  void writeEnglish(const test::TempDir& dir) {
    test::writeSet(dir, "eng", test::numberedEntries(700), test::numberedOptions());
  }
  // The SWP is written under "Size" before start(), so startUp finds it as the saved frame
  // position and size.
  static void saveSize(LONG x, LONG y, LONG cx, LONG cy) {
    SWP s{};
    s.x = x, s.y = y, s.cx = cx, s.cy = cy;
    HINI hini = PrfOpenProfile(0, PROFILE_NAME);
    PrfWriteProfileData(hini, SETTINGS_APP, "Size", &s, sizeof s);
    PrfCloseProfile(hini);
  }
  // Runs the queue until the entry field shows `word` or the time is up.
  static bool waitForEntry(const std::string& word) {
    // The handed-over request only arrives through the message queue, so the wait is bounded by
    // three seconds.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (text(appState.hwndEntry) != word && std::chrono::steady_clock::now() < until) {
      QMSG m{};
      // WinPeekMsg does not block, so the loop keeps polling and checks the deadline between
      // messages.
      if (WinPeekMsg(appState.hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(appState.hab, &m);
    }
    return text(appState.hwndEntry) == word;
  }
  static bool handOver(const std::string& message) {
    // The fixture made the temporary directory current, and instanceName resolves "." to it. This
    // gives the name for the same uid and directory the started window runs in.
    const std::string name = instanceName(static_cast<unsigned>(::getuid()), ".");
    return PmSendToInstance(name.c_str(), message.data(), static_cast<ULONG>(message.size()));
  }
};

TEST_F(StartUp, NoDictionaryNamesTheFileReadAndTheLinesThatFailed) {
  writeConfiguration("# comment\n" + dir_.prefix() + ",missing,Gone\n");
  PmSetMessageBoxAnswerer(recordBox);
  HMQ hmq = 0;
  EXPECT_EQ(startUp(hmq), 1);
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(shown.caption, NO_DICTIONARIES_CAPTION);
  EXPECT_EQ(shown.style, static_cast<ULONG>(MB_OK | MB_ERROR | MB_SYSTEMMODAL));
  const std::string intro = std::string(NO_DICTIONARIES_TEXT) + "\n\nRead ./lexora.cfg.\nLine 2: ";
  EXPECT_EQ(shown.text.substr(0, intro.size()), intro) << shown.text;
  EXPECT_NE(shown.text.find("missing"), std::string::npos) << shown.text;
}

TEST_F(StartUp, NoConfigurationNamesTheDirectoriesSearched) {
  test::TempDir config;
  // prefix() ends in a separator, and dropping it gives the directory path that XDG_CONFIG_HOME is
  // set to.
  const std::string home = config.prefix().substr(0, config.prefix().size() - 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  PmSetMessageBoxAnswerer(recordBox);
  HMQ hmq = 0;
  EXPECT_EQ(startUp(hmq), 1);
  // It is unset straight after startUp so later tests search the default places again.
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(shown.text, std::string(NO_DICTIONARIES_TEXT) + "\n\nNo lexora.cfg in the current directory, " +
                            config.prefix() + "lexora/.");
}

// The set files are moved into <XDG_CONFIG_HOME>/lexora beside a lexora.cfg that names "./". dir_
// holds no lexora.cfg, so start-up uses this one. It makes that directory current so "./"
// resolves, and stop() writes Lexora.ini there and not in dir_.
TEST_F(StartUp, AConfigurationElsewhereBecomesTheWorkingDirectory) {
  test::TempDir config;
  std::filesystem::create_directory(config.path("lexora"));
  test::TempDir dictionaries;
  writeEnglish(dictionaries);
  for (const auto& file : std::filesystem::directory_iterator(dictionaries.prefix()))
    std::filesystem::rename(file.path(), config.path("lexora/" + file.path().filename().string()));
  test::writeFile(config.path("lexora/lexora.cfg"), "./,eng,English\n");
  const std::string home = config.prefix().substr(0, config.prefix().size() - 1);
  setenv("XDG_CONFIG_HOME", home.c_str(), 1);
  PmSetMessageBoxAnswerer(recordBox);
  start();
  unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(dictionaryList().count(), 1);
  EXPECT_EQ(std::filesystem::current_path(), std::filesystem::path(config.path("lexora")));
  EXPECT_EQ(stop(), 0);
  EXPECT_TRUE(std::filesystem::exists(config.path("lexora/Lexora.ini")));
  EXPECT_FALSE(std::filesystem::exists(dir_.path("Lexora.ini")));
}

// A fresh profile has no saved size, so the frame must sit where firstPosition puts it in the
// platform's first work area.
TEST_F(StartUp, TheFirstStartOpensCentredInThePrimaryArea) {
  writeEnglish(dir_);
  writeConfiguration("./,eng,English\n");
  start();
  RECTL area{};
  // PmQueryWorkAreas fills at most one rectangle and returns how many there are. At least one is
  // needed for the checks below.
  ASSERT_GE(PmQueryWorkAreas(&area, 1), 1u);
  SWP pos{};
  WinQueryWindowPos(appState.hwndFrame, &pos);
  EXPECT_EQ(pos.x, area.xLeft + (area.xRight - area.xLeft - DEFAULT_FRAME_CX) / 2);
  EXPECT_EQ(pos.y, area.yBottom + (area.yTop - area.yBottom - DEFAULT_FRAME_CY) / 2);
}

TEST_F(StartUp, TheControlsAreLaidOutWhenTheSavedSizeIsTheFramesFirstSize) {
  writeEnglish(dir_);
  writeConfiguration("./,eng,English\n");
  saveSize(20, 20, 480, 360);  // what the layer makes a frame with: no WM_SIZE
  start();
  RECTL rect{};
  WinQueryWindowRect(appState.hwndFrame, &rect);
  // The window rectangle starts at 0, so xRight is the width. It must be 480 for the layout
  // comparison to test the saved size.
  ASSERT_EQ(rect.xRight, 480);
  const Layout expected = computeLayout({rect.xRight - rect.xLeft, rect.yTop - rect.yBottom,
                                         WinQuerySysValue(HWND_DESKTOP, SV_CYMENU),
                                         WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR),
                                         WinQuerySysValue(HWND_DESKTOP, SV_CYVSCROLLARROW),
                                         WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER),
                                         WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER)});
  SWP entry{}, article{};
  WinQueryWindowPos(appState.hwndEntry, &entry);
  WinQueryWindowPos(appState.hwndArticle, &article);
  EXPECT_EQ((Placement{entry.x, entry.y, entry.cx, entry.cy}), expected[kEntry]);
  EXPECT_EQ((Placement{article.x, article.y, article.cx, article.cy}), expected[kArticle]);
}

// This registers a copy of the real resources with menuCount set to 0 under the same ID. startUp
// must then end with 1 and one box whose caption is NO_WINDOW_CAPTION and whose text starts with
// NO_WINDOW_TEXT.
TEST_F(StartUp, AFrameThatCannotBeMadeEndsTheRunWithAMessage) {
  writeEnglish(dir_);
  writeConfiguration("./,eng,English\n");
  // The program's resources without their menu: the frame asks for one.
  const PMRESOURCES* real = PmFindResources(NULLHANDLE, ID_RESOURCES);
  ASSERT_NE(real, nullptr);
  static PMRESOURCES noMenu;
  noMenu = *real;
  noMenu.menuCount = 0;
  PmRegisterResources(NULLHANDLE, &noMenu);
  PmSetMessageBoxAnswerer(recordBox);
  HMQ hmq = 0;
  const int result = startUp(hmq);
  // The real resources are registered again before any expectation runs, so later tests get the
  // full set back.
  PmRegisterResources(NULLHANDLE, real);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(shown.count, 1);
  EXPECT_EQ(shown.caption, NO_WINDOW_CAPTION);
  // rfind(text, 0) == 0 means the text starts with NO_WINDOW_TEXT.
  EXPECT_EQ(shown.text.rfind(NO_WINDOW_TEXT, 0), 0u) << shown.text;
}

// The frame is minimised first. A handed-over lookup must put the word in the entry, look it up,
// focus the entry, and restore and show the frame.
TEST_F(StartUp, AHandedOverWordIsLookedUpAsIfTyped) {
  writeEnglish(dir_);
  writeConfiguration("./,eng,English\n");
  start();
  WinSetWindowPos(appState.hwndFrame, 0, 0, 0, 0, 0, SWP_MINIMIZE);
  ASSERT_TRUE(handOver("lookup\nw00321"));
  ASSERT_TRUE(waitForEntry("w00321"));
  EXPECT_EQ(text(appState.hwndHeadword), "w00321");
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), appState.hwndEntry);
  EXPECT_FALSE(PmIsWindowMinimized(appState.hwndFrame));
  EXPECT_TRUE(WinIsWindowVisible(appState.hwndFrame));
  // Something that is no request changes nothing.
  ASSERT_TRUE(handOver("lookup\nw00001\nw00002"));
  ASSERT_TRUE(handOver("clipboard\n"));
  setClipboard("w00555, and more");
  // The clipboard word stops at the comma, so "w00555" is what gets looked up.
  EXPECT_TRUE(waitForEntry("w00555"));
  EXPECT_EQ(text(appState.hwndHeadword), "w00555");
}

}  // namespace
}  // namespace lexora::ui
