// The settings profile ("Lexora.ini") as other programs and people leave it:
// lines the reader cannot parse, a symbolic link in its place, something that
// is not a file at all, and a profile of a hundred thousand keys.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>

#include "engine/tests/fixture.h"
#include "pm/pmprf.h"
#include "pm/profile_format.h"

namespace {

namespace fs = std::filesystem;
using lexora::test::readFile;
using lexora::test::TempDir;
using lexora::test::writeFile;

std::string queryValue(HINI hini, const char* app, const char* key) {
  ULONG size = 0;
  if (!PrfQueryProfileSize(hini, app, key, &size)) return "<missing>";
  std::string value(size, '\0');
  PrfQueryProfileData(hini, app, key, value.data(), &size);
  return value;
}

// What the window does at its end: opens the profile, stores its own keys,
// closes it.
bool saveLexoraKey(const std::string& path, const std::string& value) {
  HINI hini = PrfOpenProfile(0, path.c_str());
  if (!hini) return false;
  const bool saved = PrfWriteProfileData(hini, "Lexora", "Size", const_cast<char*>(value.data()),
                                         static_cast<ULONG>(value.size())) == TRUE;
  PrfCloseProfile(hini);
  return saved;
}

// ---------------------------------------------------------------------------
// Lines the reader cannot parse, between the window's section and another
// program's: a save keeps every other section and key, and the bad line
// itself.

TEST(ProfileBadLines, ASaveKeepsWhatItDidNotChange) {
  struct Case {
    const char* name;
    std::string badLine;
  };
  const Case cases[] = {
      {"raw tab inside a value", "\"Font\" = \"10\tHelv\""},
      {"unknown escape", "\"Font\" = \"\\q\""},
      {"no closing quote", "\"Font\" = \"10.Helv"},
      {"no equals sign", "\"Font\" \"10.Helv\""},
      {"unquoted key", "Font = \"10.Helv\""},
      {"NUL byte", std::string("\"Font\" = \"a\0b\"", 14)},
      {"text after the value", "\"Font\" = \"x\" ; note"},
      {"a bad section header", "[\"Third\tapp\"]"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.path("Lexora.ini");
    const std::string original = "[\"Lexora\"]\n\"Clip\" = \"\\x01\\x00\\x00\\x00\"\n" + c.badLine +
                                 "\n\"Late\" = \"kept\"\n[\"Other\"]\n\"Colour\" = \"red\"\n\"Width\" = \"7\"\n";
    writeFile(path, original);
    ASSERT_TRUE(saveLexoraKey(path, "new size")) << c.name;

    HINI hini = PrfOpenProfile(0, path.c_str());
    ASSERT_NE(hini, NULLHANDLE) << c.name;
    EXPECT_EQ(queryValue(hini, "Lexora", "Size"), "new size") << c.name;
    EXPECT_EQ(queryValue(hini, "Lexora", "Clip"), std::string("\x01\0\0\0", 4)) << c.name;
    EXPECT_EQ(queryValue(hini, "Other", "Colour"), "red") << c.name;
    EXPECT_EQ(queryValue(hini, "Other", "Width"), "7") << c.name;
    // After a bad header "Late" is no key of "Lexora", but it is not lost either.
    if (c.badLine[0] != '[') {
      EXPECT_EQ(queryValue(hini, "Lexora", "Late"), "kept") << c.name;
    }
    PrfCloseProfile(hini);
    const std::string saved = readFile(path);
    EXPECT_NE(saved.find(c.badLine + "\n"), std::string::npos) << c.name << ": the bad line is kept verbatim";
    EXPECT_NE(saved.find("\"Late\" = \"kept\""), std::string::npos) << c.name;

    // A second save changes nothing else.
    ASSERT_TRUE(saveLexoraKey(path, "new size")) << c.name;
    EXPECT_EQ(readFile(path), saved) << c.name;
  }
}

// ---------------------------------------------------------------------------
// A profile that is a symbolic link: written through to its target, which
// is replaced atomically in its own directory; the link stays a link.

TEST(ProfileSymlink, ASaveWritesThroughToTheTarget) {
  struct Case {
    const char* name;
    bool relative;     // the link names its target relative to itself
    bool chain;        // a link to a link to the file
    bool targetExists; // false: a dangling link, whose file the save makes
  };
  const Case cases[] = {
      {"absolute link", false, false, true},
      {"relative link", true, false, true},
      {"link to a link", true, true, true},
      {"dangling link", false, false, false},
  };
  for (const Case& c : cases) {
    TempDir home, store;
    const std::string target = store.path("settings.ini");
    if (c.targetExists) writeFile(target, "[\"Other\"]\n\"Colour\" = \"red\"\n");
    ::chmod(target.c_str(), 0640);
    std::string firstTarget = c.relative ? fs::relative(target, home.prefix()).string() : target;
    if (c.chain) {
      fs::create_symlink(target, store.path("middle.ini"));
      firstTarget = c.relative ? fs::relative(store.path("middle.ini"), home.prefix()).string()
                               : store.path("middle.ini");
    }
    const std::string link = home.path("Lexora.ini");
    fs::create_symlink(firstTarget, link);

    ASSERT_TRUE(saveLexoraKey(link, "size")) << c.name;
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link))) << c.name << ": the link was replaced";
    EXPECT_EQ(fs::read_symlink(link).string(), firstTarget) << c.name;
    if (c.chain) {
      EXPECT_TRUE(fs::is_symlink(fs::symlink_status(store.path("middle.ini")))) << c.name;
    }
    ASSERT_TRUE(fs::is_regular_file(fs::symlink_status(target))) << c.name;
    const std::string saved = readFile(target);
    EXPECT_NE(saved.find("\"Size\" = \"size\""), std::string::npos) << c.name;
    if (c.targetExists) {
      EXPECT_NE(saved.find("\"Colour\" = \"red\""), std::string::npos) << c.name;
      EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
                fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read)
          << c.name << ": the target's mode is kept";
    }
    // No temporary file is left beside the link or the target.
    std::size_t inHome = 0, inStore = 0;
    for (const auto& e : fs::directory_iterator(home.prefix())) inHome += e.path().filename() != "Lexora.ini";
    for (const auto& e : fs::directory_iterator(store.prefix()))
      inStore += e.path().filename() != "settings.ini" && e.path().filename() != "middle.ini";
    EXPECT_EQ(inHome + inStore, 0u) << c.name;

    HINI hini = PrfOpenProfile(0, link.c_str());
    ASSERT_NE(hini, NULLHANDLE) << c.name;
    EXPECT_EQ(queryValue(hini, "Lexora", "Size"), "size") << c.name;
    PrfCloseProfile(hini);
  }
}

// ---------------------------------------------------------------------------
// Something that is not a regular file where the profile should be: refused
// at once, like an unreadable profile; never read forever, never waited on.
// Each case runs in a child process that an alarm ends, so that a reader
// that blocks fails the test instead of hanging it.

TEST(ProfileNotAFile, RefusedAtOnce) {
  struct Case {
    const char* name;
    std::function<void(const std::string& path)> make;
  };
  const Case cases[] = {
      {"directory", [](const std::string& p) { fs::create_directory(p); }},
      {"FIFO without a writer", [](const std::string& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }},
      {"link to /dev/zero", [](const std::string& p) { fs::create_symlink("/dev/zero", p); }},
      {"link to /dev/urandom", [](const std::string& p) { fs::create_symlink("/dev/urandom", p); }},
      {"link to /dev/null", [](const std::string& p) { fs::create_symlink("/dev/null", p); }},
      {"link to a FIFO", [](const std::string& p) {
         ASSERT_EQ(::mkfifo((p + ".fifo").c_str(), 0600), 0);
         fs::create_symlink(p + ".fifo", p);
       }},
  };
  for (const Case& c : cases) {
    TempDir dir;
    const std::string path = dir.path("Lexora.ini");
    c.make(path);
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child == 0) {
      ::alarm(5);
      HINI hini = PrfOpenProfile(0, path.c_str());
      // Refused, and nothing written in its place.
      const bool refused = hini == NULLHANDLE && !saveLexoraKey(path, "x");
      ::_exit(refused ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status)) << c.name << ": blocked or crashed";
    EXPECT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0) << c.name << ": not refused";
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << c.name;
    const auto kind = fs::symlink_status(path).type();
    EXPECT_NE(kind, fs::file_type::regular) << c.name << ": replaced by a file";
  }
  // /dev/zero itself, named directly.
  EXPECT_EQ(PrfOpenProfile(0, "/dev/zero"), NULLHANDLE);
}

// ---------------------------------------------------------------------------
// A hundred thousand keys: read and written in well under a second (the
// reader once took time quadratic in the number of keys).

TEST(ProfileManyKeys, LoadAndSaveAreFast) {
  TempDir dir;
  const std::string path = dir.path("Lexora.ini");
  constexpr int kKeys = 100000;
  std::string text = "[\"Lexora\"]\n\"Clip\" = \"\\x01\\x00\\x00\\x00\"\n";
  for (int app = 0; app < 2; ++app) {
    text += "[\"bulk" + std::to_string(app) + "\"]\n";
    for (int k = 0; k < kKeys / 2; ++k) text += "\"key" + std::to_string(k) + "\" = \"value" + std::to_string(k) + "\"\n";
  }
  writeFile(path, text);

  const auto started = std::chrono::steady_clock::now();
  HINI hini = PrfOpenProfile(0, path.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  EXPECT_EQ(queryValue(hini, "bulk1", "key49999"), "value49999");
  EXPECT_EQ(queryValue(hini, "bulk0", "key0"), "value0");
  std::int32_t one = 1;
  ASSERT_TRUE(PrfWriteProfileData(hini, "Lexora", "Dictionary", &one, sizeof one));
  ASSERT_TRUE(PrfWriteProfileData(hini, "bulk0", "key25000", nullptr, 0));  // a deletion in the middle
  PrfCloseProfile(hini);
  hini = PrfOpenProfile(0, path.c_str());
  ASSERT_NE(hini, NULLHANDLE);
  EXPECT_EQ(queryValue(hini, "bulk0", "key25000"), "<missing>");
  EXPECT_EQ(queryValue(hini, "bulk0", "key25001"), "value25001");
  EXPECT_EQ(queryValue(hini, "Lexora", "Dictionary"), std::string("\x01\0\0\0", 4));
  PrfCloseProfile(hini);
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1000));
}

}  // namespace
