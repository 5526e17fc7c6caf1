// Profiles: round trip of any bytes, the file format's reader and writer,
// damaged files, and the services over them.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#include "pm/pmprf.h"
#include "pm/profile_format.h"

namespace {

namespace fs = std::filesystem;
using pmlayer::profile::formatProfile;
using pmlayer::profile::parseProfile;
using pmlayer::profile::ProfileData;

// Gives each test an empty directory named by process id and test name, with path pointing at a
// Lexora.ini inside it that does not exist yet.
class ProfileFile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("pm_profile_" + std::to_string(::getpid()) + "_" +
           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir);
    fs::create_directories(dir);
    path = (dir / "Lexora.ini").string();
  }
  void TearDown() override { fs::remove_all(dir); }
  // Binary mode keeps CR LF and every byte as it is on disk.
  std::string readFile() {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  fs::path dir;
  std::string path;
};

// All 256 byte values in order, 0 to 255, to show every byte survives formatting and parsing.
std::string allBytes() {
  std::string s;
  for (int b = 0; b < 256; ++b) s += static_cast<char>(b);
  return s;
}

// Zeros, an empty value and an application name with quotes, backslash and brackets must come
// back, and formatting the parsed data must give the same text.
TEST(ProfileFormat, AnyBytesRoundTrip) {
  ProfileData data;
  data.set("Lexora", "Size", std::string(36, '\0'));
  data.set("Lexora", "Dictionary", std::string("\x02\x00\x00\x00", 4));
  // The explicit length 13 keeps the trailing zero that a plain char pointer would drop.
  data.set("wnd1", "15", std::string("10.Helvetica\0", 13));
  data.set("odd \"app\" \\ [x]", "all", allBytes());
  data.set("wnd1", "1", "");
  const std::string text = formatProfile(data);
  const auto parsed = parseProfile(text);
  ASSERT_TRUE(parsed.complete);
  EXPECT_EQ(formatProfile(parsed.data), text);
  EXPECT_EQ(*parsed.data.find("odd \"app\" \\ [x]", "all"), allBytes());
  EXPECT_EQ(*parsed.data.find("wnd1", "15"), std::string("10.Helvetica\0", 13));
  EXPECT_EQ(*parsed.data.find("wnd1", "1"), "");
  // Human-readable: names and printable values appear as they are.
  EXPECT_NE(text.find("[\"Lexora\"]"), std::string::npos);
  EXPECT_NE(text.find("\"15\" = \"10.Helvetica\\x00\""), std::string::npos);
}

// A bad line is skipped, not the end of the file: the keys after it are
// read, and the line itself is kept where it keeps its meaning.
TEST(ProfileFormat, SkipsBadLinesAndKeepsThem) {
  // leading holds lines kept before any section, unparsedOfA the bad lines kept in section "a",
  // orphans a bad header and the keys under it.
  struct Case {
    const char* name;
    std::string text;
    std::size_t keys;  // keys read
    std::size_t badLine;  // 1-based first bad line, 0 when every line is good
    std::vector<std::string> leading, unparsedOfA, orphans;
  };
  // For example "one hex digit" reads 0 keys because its only key line is bad, and "bad header"
  // reads 2: k, and k2 under the repeated header for "a", while x is kept with the bad header.
  const Case cases[] = {
      {"good, CR LF and comments", "# c\r\n[\"a\"]\r\n  \"k\" = \"v\"\r\n\n\"k2\"=\"\\x41\"", 2, 0, {}, {}, {}},
      {"key before any section", "\"k\" = \"v\"\n[\"a\"]\n\"x\" = \"y\"\n", 1, 1, {"\"k\" = \"v\""}, {}, {}},
      {"value cut short", "[\"a\"]\n\"k\" = \"v\"\n\"k2\" = \"\\x4", 1, 3, {}, {"\"k2\" = \"\\x4"}, {}},
      {"bad escape", "[\"a\"]\n\"k\" = \"\\q\"\n\"k2\" = \"v\"\n", 1, 2, {}, {"\"k\" = \"\\q\""}, {}},
      {"one hex digit", "[\"a\"]\n\"k\" = \"\\x4\"\n", 0, 2, {}, {"\"k\" = \"\\x4\""}, {}},
      {"raw control byte", "[\"a\"]\n\"k\" = \"a\tb\"\r\n\"k2\" = \"v\"\n", 1, 2, {}, {"\"k\" = \"a\tb\""}, {}},
      {"garbage after value", "[\"a\"]\n\"k\" = \"v\" x\n\"k2\" = \"v\"\n", 1, 2, {}, {"\"k\" = \"v\" x"}, {}},
      {"section cut", "[\"a\"]\n\"k\" = \"v\"\n[\"b", 1, 3, {}, {}, {"[\"b"}},
      {"missing equals", "[\"a\"]\n\"k\" \"v\"\n", 0, 2, {}, {"\"k\" \"v\""}, {}},
      {"raw high bytes taken", "[\"a\"]\n\"k\" = \"\xC3\xA9\"\n", 1, 0, {}, {}, {}},
      // The keys under a bad header belong to no section: kept with it.
      {"bad header", "[\"a\"]\n\"k\" = \"v\"\n[\"b\tc\"]\n\"x\" = \"y\"\n[\"a\"]\n\"k2\" = \"w\"\n", 2, 3, {}, {},
       {"[\"b\tc\"]", "\"x\" = \"y\""}},
  };
  for (const Case& c : cases) {
    const auto r = parseProfile(c.text);
    std::size_t keys = 0;
    // Counts entries across all sections.
    for (const auto& s : r.data.sections()) keys += s.entries.size();
    EXPECT_EQ(keys, c.keys) << c.name;
    // complete is true exactly when no bad line was met.
    EXPECT_EQ(r.complete, c.badLine == 0) << c.name;
    EXPECT_EQ(r.firstBadLine, c.badLine) << c.name;
    EXPECT_EQ(r.data.leadingLines(), c.leading) << c.name;
    EXPECT_EQ(r.data.orphanLines(), c.orphans) << c.name;
    const auto* a = r.data.section("a");
    // A missing section "a" compares as an empty list of unparsed lines.
    EXPECT_EQ(a ? a->unparsed : std::vector<std::string>{}, c.unparsedOfA) << c.name;
    // Written and read again, everything (the bad lines too) comes back the same.
    const std::string written = formatProfile(r.data);
    // Formatting the reparsed data must give the written text again, so kept bad lines are written
    // back where they are read into the same place.
    const auto again = parseProfile(written);
    EXPECT_EQ(formatProfile(again.data), written) << c.name;
    EXPECT_EQ(again.data.leadingLines(), c.leading) << c.name;
    EXPECT_EQ(again.data.orphanLines(), c.orphans) << c.name;
    std::size_t keysAgain = 0;
    for (const auto& s : again.data.sections()) keysAgain += s.entries.size();
    EXPECT_EQ(keysAgain, c.keys) << c.name;
  }
}

// A profile cut at any length never yields a wrong value: each value read is
// the one written, and only whole lines count.
TEST(ProfileFormat, CutAtEveryLength) {
  // Three applications of four keys with random values of 0 to 39 arbitrary bytes; seed 7 makes
  // the data the same on every run.
  ProfileData data;
  std::mt19937 random(7);
  for (int app = 0; app < 3; ++app)
    for (int key = 0; key < 4; ++key) {
      std::string value(random() % 40, '\0');
      for (char& c : value) c = static_cast<char>(random());
      data.set("wnd" + std::to_string(app), std::to_string(key), value);
    }
  const std::string text = formatProfile(data);
  // Every prefix is tried, from empty to the whole text.
  for (std::size_t cut = 0; cut <= text.size(); ++cut) {
    const auto r = parseProfile(std::string_view(text).substr(0, cut));
    // A prefix may lose entries, but each entry it yields must equal the value written under that
    // key.
    for (const auto& s : r.data.sections())
      for (const auto& e : s.entries) ASSERT_EQ(e.value, *data.find(s.app, e.key)) << "cut at " << cut;
  }
}

TEST_F(ProfileFile, WrittenValuesAreFoundAgainAfterReopening) {
  // The path does not exist yet; opening still gives a handle.
  HINI h = PrfOpenProfile(1, path.c_str());
  ASSERT_NE(h, NULLHANDLE);
  const int32_t dictionary = 3;
  unsigned char size[36];
  for (int i = 0; i < 36; ++i) size[i] = static_cast<unsigned char>(i * 7);
  // The 4 bytes of an int32.
  ASSERT_TRUE(PrfWriteProfileData(h, "Lexora", "Dictionary", const_cast<int32_t*>(&dictionary), 4));
  ASSERT_TRUE(PrfWriteProfileData(h, "Lexora", "Size", size, 36));
  // Only the first 2 bytes of the int32 are written, so the key's size is 2.
  ASSERT_TRUE(PrfWriteProfileData(h, "Lexora", "Clip", const_cast<int32_t*>(&dictionary), 2));
  ASSERT_TRUE(PrfCloseProfile(h));

  h = PrfOpenProfile(1, path.c_str());
  ULONG length = 0;
  ASSERT_TRUE(PrfQueryProfileSize(h, "Lexora", "Size", &length));
  EXPECT_EQ(length, 36u);
  unsigned char back[36] = {};
  ASSERT_TRUE(PrfQueryProfileData(h, "Lexora", "Size", back, &length));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back), 36), std::string(reinterpret_cast<char*>(size), 36));
  ASSERT_TRUE(PrfQueryProfileSize(h, "Lexora", "Clip", &length));
  EXPECT_EQ(length, 2u);
  // A missing key and a missing application both make the size query fail.
  EXPECT_FALSE(PrfQueryProfileSize(h, "Lexora", "Minimize", &length));
  EXPECT_FALSE(PrfQueryProfileSize(h, "Other", "Size", &length));

  // A buffer smaller than the value gets what fits, and is told how much.
  char small[3];
  // length goes in as the buffer's size and comes back as the number of bytes copied.
  length = sizeof small;
  ASSERT_TRUE(PrfQueryProfileData(h, "Lexora", "Size", small, &length));
  EXPECT_EQ(length, 3u);

  // The lists of keys and applications.
  ASSERT_TRUE(PrfQueryProfileSize(h, "Lexora", nullptr, &length));
  // A null key lists the application's keys in the order written, each ended by a zero, with one
  // more zero at the end: 10 + 1 + 4 + 1 + 4 + 1 + 1 = 22 bytes.
  std::string keys(length, 'x');
  PrfQueryProfileData(h, "Lexora", nullptr, keys.data(), &length);
  EXPECT_EQ(keys, std::string("Dictionary\0Size\0Clip\0\0", 22));

  // Replacing, deleting a key, deleting an application.
  const int32_t one = 1;
  PrfWriteProfileData(h, "Lexora", "Dictionary", const_cast<int32_t*>(&one), 4);
  // Null data with length 0 deletes the key.
  PrfWriteProfileData(h, "Lexora", "Clip", nullptr, 0);
  PrfWriteProfileString(h, "wnd1", "15", "10.Helvetica");
  // A null key deletes the whole application, so the key written just before it is gone too.
  PrfWriteProfileData(h, "wnd1", nullptr, nullptr, 0);
  PrfCloseProfile(h);
  h = PrfOpenProfile(1, path.c_str());
  int32_t value = 0;
  length = 4;
  PrfQueryProfileData(h, "Lexora", "Dictionary", &value, &length);
  EXPECT_EQ(value, 1);
  EXPECT_FALSE(PrfQueryProfileSize(h, "Lexora", "Clip", &length));
  EXPECT_FALSE(PrfQueryProfileSize(h, "wnd1", "15", &length));
  PrfCloseProfile(h);
}

// After each write the file on disk must parse completely with i + 1 entries, and at the end the
// directory must hold only the profile.
TEST_F(ProfileFile, WritesLeaveNoTemporaryFilesAndKeepTheFileWhole) {
  HINI h = PrfOpenProfile(1, path.c_str());
  for (int i = 0; i < 20; ++i) {
    const std::string key = std::to_string(i);
    PrfWriteProfileData(h, "wnd1", key.c_str(), const_cast<char*>(key.c_str()), static_cast<ULONG>(key.size()));
    // After every write the file on disk is a complete profile with all values so far.
    const auto parsed = parseProfile(readFile());
    ASSERT_TRUE(parsed.complete);
    ASSERT_EQ(parsed.data.section("wnd1")->entries.size(), static_cast<std::size_t>(i + 1));
  }
  PrfCloseProfile(h);
  std::size_t files = 0;
  for (const auto& entry : fs::directory_iterator(dir)) {
    (void)entry;
    ++files;
  }
  EXPECT_EQ(files, 1u);
}

// The file ends inside the value of Size: Clip is read, Size is not, and opening still succeeds.
TEST_F(ProfileFile, TruncatedFileIsReadAsFarAsItIsGood) {
  {
    std::ofstream out(path, std::ios::binary);
    out << "[\"Lexora\"]\n\"Clip\" = \"\\x01\\x00\\x00\\x00\"\n\"Size\" = \"\\x0A\\x00";
  }
  HINI h = PrfOpenProfile(1, path.c_str());
  ASSERT_NE(h, NULLHANDLE);
  ULONG length = 0;
  EXPECT_TRUE(PrfQueryProfileSize(h, "Lexora", "Clip", &length));
  EXPECT_FALSE(PrfQueryProfileSize(h, "Lexora", "Size", &length));
  // A key that is not there gives the default passed in.
  EXPECT_EQ(PrfQueryProfileInt(h, "Nothing", "x", 42), 42);
  PrfCloseProfile(h);
}

TEST_F(ProfileFile, ProfilesThatCannotBeOpened) {
  // A directory, a file under a missing directory and an empty name cannot be opened.
  EXPECT_EQ(PrfOpenProfile(1, dir.string().c_str()), NULLHANDLE) << "a directory";
  EXPECT_EQ(PrfOpenProfile(1, (dir / "missing" / "Lexora.ini").string().c_str()), NULLHANDLE);
  EXPECT_EQ(PrfOpenProfile(1, ""), NULLHANDLE);
  HINI h = PrfOpenProfile(1, path.c_str());
  EXPECT_NE(h, NULLHANDLE) << "a file that does not exist yet";
  EXPECT_FALSE(fs::exists(path)) << "opening alone writes nothing";
  PrfCloseProfile(h);
  // After closing, the handle no longer answers, even when no length pointer is given.
  EXPECT_FALSE(PrfQueryProfileSize(h, "a", "b", nullptr));
}

// A relative name is resolved when the profile is opened: the directory is changed back before
// writing, yet the file appears in the test's directory.
TEST_F(ProfileFile, RelativeNameIsTakenFromTheCurrentDirectory) {
  const fs::path old = fs::current_path();
  fs::current_path(dir);
  HINI h = PrfOpenProfile(1, "Lexora.ini");
  fs::current_path(old);  // the handle keeps the file it opened
  ASSERT_NE(h, NULLHANDLE);
  ASSERT_TRUE(PrfWriteProfileString(h, "Lexora", "k", "v"));
  PrfCloseProfile(h);
  EXPECT_TRUE(fs::exists(path));
}

}  // namespace
