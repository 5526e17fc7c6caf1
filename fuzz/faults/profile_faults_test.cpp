// The settings profile ("Lexora.ini") when saving goes wrong: a directory the
// program may not write to, and a process killed in the middle of a write.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>

#include "engine/tests/fixture.h"
#include "pm/pmprf.h"
#include "pm/profile_format.h"

namespace {

using lexora::test::TempDir;

std::string queryValue(HINI hini, const char* app, const char* key) {
  ULONG size = 0;
  if (!PrfQueryProfileSize(hini, app, key, &size)) return "<missing>";
  std::string value(size, '\0');
  PrfQueryProfileData(hini, app, key, value.data(), &size);
  return value;
}

// Runs `body` where the directory cannot be written: as root (who may write
// anywhere) in a child process that has given up root, otherwise with the
// directory made read-only. Returns the child's or the body's verdict.
bool inUnwritableDirectory(const std::string& dir, bool (*body)(const std::string&)) {
  if (::geteuid() != 0) {
    ::chmod(dir.c_str(), 0555);
    bool ok = body(dir);
    ::chmod(dir.c_str(), 0755);
    return ok;
  }
  pid_t child = ::fork();
  if (child == 0) {
    // nobody: may read the directory and the profile, not write them.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    ::_exit(body(dir) ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool saveFailsAndKeepsTheOld(const std::string& dir) {
  const std::string path = dir + "Lexora.ini";
  HINI hini = PrfOpenProfile(0, path.c_str());
  if (!hini) return false;
  if (queryValue(hini, "Lexora", "Clip") != std::string("\x01\0\0\0", 4)) return false;
  std::int32_t zero = 0;
  const bool saved = PrfWriteProfileData(hini, "Lexora", "Clip", &zero, sizeof zero);
  PrfCloseProfile(hini);
  return !saved;  // reported as not saved, not as success
}

TEST(ProfileFaults, UnwritableDirectoryKeepsTheOldSettings) {
  TempDir dir;
  ::chmod(dir.prefix().c_str(), 0755);
  const std::string path = dir.path("Lexora.ini");
  HINI hini = PrfOpenProfile(0, path.c_str());
  ASSERT_NE(hini, 0u);
  std::int32_t one = 1;
  ASSERT_TRUE(PrfWriteProfileData(hini, "Lexora", "Clip", &one, sizeof one));
  ASSERT_TRUE(PrfWriteProfileData(hini, "Lexora", "Minimize", &one, sizeof one));
  PrfCloseProfile(hini);
  ::chmod(path.c_str(), 0644);
  const std::string before = lexora::test::readFile(path);

  EXPECT_TRUE(inUnwritableDirectory(dir.prefix(), saveFailsAndKeepsTheOld));

  EXPECT_EQ(lexora::test::readFile(path), before);
  hini = PrfOpenProfile(0, path.c_str());
  EXPECT_EQ(queryValue(hini, "Lexora", "Clip"), std::string("\x01\0\0\0", 4));
  EXPECT_EQ(queryValue(hini, "Lexora", "Minimize"), std::string("\x01\0\0\0", 4));
  PrfCloseProfile(hini);
}

// A child saves the profile over and over, each time a value of 64 KB made
// of one byte, the generation; it is killed at a random moment. The file is
// then always one whole profile: it reads to its end, and its value is one
// generation's, never a mix.
TEST(ProfileFaults, KilledDuringAWriteLeavesAWholeProfile) {
  TempDir dir;
  const std::string path = dir.path("Lexora.ini");
  std::mt19937 random(3);
  int whole = 0;
  for (int round = 0; round < 12; ++round) {
    SCOPED_TRACE(round);
    pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      HINI hini = PrfOpenProfile(0, path.c_str());
      for (unsigned generation = 0;; ++generation) {
        std::string value(64 * 1024, static_cast<char>(generation));
        PrfWriteProfileData(hini, "Lexora", "Blob", value.data(), static_cast<ULONG>(value.size()));
        std::string count = std::to_string(generation);
        PrfWriteProfileData(hini, "Lexora", "Count", count.data(), static_cast<ULONG>(count.size()));
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(2000 + random() % 20000));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));

    const std::string text = lexora::test::readFile(path);
    if (text.empty()) continue;  // killed before the first save
    pmlayer::profile::ParseResult parsed = pmlayer::profile::parseProfile(text);
    EXPECT_TRUE(parsed.complete);
    const std::string* blob = parsed.data.find("Lexora", "Blob");
    ASSERT_NE(blob, nullptr);
    ASSERT_EQ(blob->size(), 64u * 1024);
    EXPECT_EQ(blob->find_first_not_of((*blob)[0]), std::string::npos) << "a mix of two saves";
    ++whole;
  }
  EXPECT_GT(whole, 0);  // the kills came after saves, not only before the first
}

}  // namespace
