// The program as its users run it: two lexora processes handing a word over,
// and the signals that end a session, under the offscreen platform.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>
#include <thread>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

#include "engine/tests/fixture.h"
#include "pm/pm.h"
#include "ui/app_state.h"
#include "ui/placement.h"
#include "ui/settings.h"

namespace lexora::ui {
namespace {

using namespace std::chrono_literals;

class Program : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "eng", test::numberedEntries(700), test::numberedOptions());
    // A relative prefix: it works only where the configuration is.
    test::writeFile(dir_.path("lexora.cfg"), "./,eng,English,0,0\n");
  }
  void TearDown() override {
    for (pid_t pid : running_) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, nullptr, 0);
    }
  }

  // Starts lexora with `args` in the directory, without waiting.
  pid_t spawn(const std::vector<std::string>& args) {
    const pid_t pid = ::fork();
    if (pid == 0) {
      if (::chdir(dir_.prefix().c_str()) != 0) ::_exit(127);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("LEXORA_CODEPAGE", "850", 1);
      ::setenv("LEXORA_HANDOVER_LOG", log().c_str(), 1);
      std::vector<char*> argv{const_cast<char*>(LEXORA_PROGRAM)};
      for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
      argv.push_back(nullptr);
      ::execv(LEXORA_PROGRAM, argv.data());
      ::_exit(127);
    }
    running_.push_back(pid);
    return pid;
  }

  // Waits for a process to end; its exit status, or -signal, or -1000 after
  // the time is up.
  int finish(pid_t pid, std::chrono::milliseconds most = 20s) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(pid, &status, WNOHANG) == pid) {
        std::erase(running_, pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -WTERMSIG(status);
      }
      std::this_thread::sleep_for(10ms);
    }
    return -1000;
  }

  std::string log() const { return dir_.path("handover.log"); }
  std::string logText() const {
    std::FILE* f = std::fopen(log().c_str(), "r");
    if (!f) return "";
    std::string text;
    char buffer[512];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) text.append(buffer, n);
    std::fclose(f);
    return text;
  }
  // Waits until the log holds `line` (a whole line).
  bool logged(const std::string& line, std::chrono::milliseconds most = 20s) {
    const auto until = std::chrono::steady_clock::now() + most;
    while (std::chrono::steady_clock::now() < until) {
      if (("\n" + logText()).find("\n" + line + "\n") != std::string::npos) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

  // The "Size" the profile holds; cx 0 when it holds none.
  SWP savedSize() const {
    SWP s{};
    HINI hini = PrfOpenProfile(0, dir_.path(PROFILE_NAME).c_str());
    ULONG length = sizeof s;
    if (hini) {
      PrfQueryProfileData(hini, SETTINGS_APP, "Size", &s, &length);
      PrfCloseProfile(hini);
    }
    return s;
  }

  test::TempDir dir_;
  std::vector<pid_t> running_;
};

TEST_F(Program, ALaterStartHandsItsWordToTheRunningWindowAndEnds) {
  const pid_t first = spawn({});
  ASSERT_TRUE(logged("shown")) << logText();
  EXPECT_EQ(finish(spawn({"--lookup", "w00042"})), 0);
  EXPECT_TRUE(logged("lookup w00042\tw00042")) << logText();
  // A plain start only brings the window forward.
  EXPECT_EQ(finish(spawn({})), 0);
  EXPECT_TRUE(logged("show")) << logText();
  // A word the dictionary lacks still goes into the entry field.
  EXPECT_EQ(finish(spawn({"--lookup", " w00099x "})), 0);
  EXPECT_TRUE(logged("lookup w00099x\tnearest: w00099")) << logText();
  ::kill(first, SIGTERM);
  EXPECT_EQ(finish(first), 0);
  // One window all along.
  const std::string text = logText();
  EXPECT_EQ(text.find("shown"), text.rfind("shown")) << text;
}

TEST_F(Program, WithNoWindowRunningTheLookupStartsOneAndLooksTheWordUp) {
  const pid_t first = spawn({"--lookup", "w00007"});
  EXPECT_TRUE(logged("lookup w00007\tw00007")) << logText();
  EXPECT_EQ(logText().find("shown"), 0u) << "looked up before the window was shown";
  ::kill(first, SIGTERM);
  EXPECT_EQ(finish(first), 0);
}

TEST_F(Program, ANameLeftByAKilledWindowDoesNotStopTheNextStart) {
  const pid_t first = spawn({});
  ASSERT_TRUE(logged("shown"));
  ::kill(first, SIGKILL);  // leaves its socket behind
  EXPECT_EQ(finish(first), -SIGKILL);
  std::remove(log().c_str());
  const pid_t second = spawn({"--lookup", "w00100"});
  EXPECT_TRUE(logged("lookup w00100\tw00100")) << logText();
  ::kill(second, SIGTERM);
  EXPECT_EQ(finish(second), 0);
}

class Signal : public Program, public ::testing::WithParamInterface<int> {};

TEST_P(Signal, EndsTheRunWithItsSettingsSaved) {
  ASSERT_EQ(savedSize().cx, 0);  // a first start: nothing saved yet
  const pid_t pid = spawn({});
  ASSERT_TRUE(logged("shown"));
  ::kill(pid, GetParam());
  EXPECT_EQ(finish(pid), 0);
  const SWP saved = savedSize();
  EXPECT_EQ(saved.cx, DEFAULT_FRAME_CX);
  EXPECT_EQ(saved.cy, DEFAULT_FRAME_CY);
}

INSTANTIATE_TEST_SUITE_P(Program, Signal, ::testing::Values(SIGTERM, SIGINT, SIGHUP));

}  // namespace
}  // namespace lexora::ui
