// --check on valid sets and on one small broken set per constraint.
#include "tools/mkdict/checker.h"

#include <gtest/gtest.h>

#include <functional>

#include "tools/mkdict/tests/helpers.h"

namespace lexora::mkdict {
namespace {

using lexora::test::numberedEntries;
using lexora::test::numberedOptions;
using lexora::test::patchInt32;
using test::readFile;
using test::TempDir;
using test::writeFile;

std::string firstViolation(const CheckResult& r) { return r.violations.empty() ? "" : r.violations[0]; }

TEST(Checker, WrittenSetsAreValid) {
  for (int n : {0, 1, 299, 300, 301, 601}) {
    TempDir dir;
    lexora::test::writeSet(dir, "d", numberedEntries(n), numberedOptions());
    CheckResult r = checkFileSet(dir.path("d"));
    EXPECT_TRUE(r.valid()) << n << ": " << firstViolation(r);
    EXPECT_EQ(r.headwords, n);
    EXPECT_EQ(r.pages, n / 300 + 1);
    std::ostringstream out;
    EXPECT_EQ(printCheck(r, "d", out), 0);
  }
}

struct Files {
  std::string bdx, wrd, dat;
  std::int32_t indexOffset() const { return decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + 8); }
  std::size_t record(int i, int field) const { return static_cast<std::size_t>(indexOffset() + 20 * i + 4 * field); }
  std::int32_t get(std::size_t at) const { return decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + at); }
  void set(std::size_t at, std::int32_t v) { patchInt32(bdx, at, v); }
};

TEST(Checker, EachBrokenConstraintIsReportedWithItsPlace) {
  enum Field { kWordOffset, kWordLength, kArticleOffset, kArticleLength };
  struct Case {
    const char* name;
    std::function<void(Files&)> breakIt;
    const char* expected;
  };
  const Case cases[] = {
      {"short header", [](Files& f) { f.bdx.resize(1000); }, "shorter than its 1224-byte header"},
      {"alphabet unterminated", [](Files& f) { f.bdx.replace(12, 200, std::string(200, 'a')); }, "offset 12 (alphabet): no NUL"},
      {"mapFrom unterminated", [](Files& f) { f.bdx.replace(212, 256, std::string(256, 'A')); }, "offset 212 (mapFrom): no NUL"},
      {"mapTo longer than mapFrom", [](Files& f) { f.bdx[468 + 26] = 'x'; }, "(mapTo): 27 characters, but mapFrom has 26"},
      {"negative count", [](Files& f) { f.set(0, -1); }, "(headwordCount): negative"},
      {"key block offset", [](Files& f) { f.set(4, 1000); }, "(keyBlockOffset): 1000, not 1224"},
      {"no key block", [](Files& f) { f.set(8, 1224); }, "(indexOffset): 1224 leaves no room"},
      {"data after the index", [](Files& f) { f.bdx += "xx"; }, "2 bytes after the index table"},
      {"records missing", [](Files& f) { f.bdx.resize(f.bdx.size() - 20); }, "index table: 6000 bytes, but 301 records need 6020"},
      {"keys run together", [](Files& f) { f.bdx[1224 + 16] = 'x'; }, "1 terminated keys, but 301 headwords need 2"},
      {"key without separator", [](Files& f) { f.bdx[1224 + 6 + 2] = '+'; }, "(key of page 0): no \" -- \""},
      {"key unlike its page", [](Files& f) { f.bdx[1224 + 1] = '9'; }, "but the page runs from \"w00000\" to \"w00299\""},
      {"order", [](Files& f) { f.wrd[7 * 5 + 5] = '9'; }, "record 6 (offset 1378): headword \"w00006\" sorts before"},
      {"contiguity", [](Files& f) {
         std::int32_t a = f.get(f.record(1, kWordOffset)), b = f.get(f.record(2, kWordOffset));
         f.set(f.record(1, kWordOffset), b); f.set(f.record(2, kWordOffset), a); },
       "record 1 (offset 1278): wordOffset 14, but the page's headwords must follow each other (expected 7)"},
      {"word length 0", [](Files& f) { f.set(f.record(3, kWordLength), 0); }, "record 3 (offset 1318): wordLength 0 outside 1..30"},
      {"word length 31", [](Files& f) { f.set(f.record(3, kWordLength), 31); }, "wordLength 31 outside 1..30"},
      {"word past the end", [](Files& f) { f.set(f.record(300, kWordOffset), static_cast<std::int32_t>(f.wrd.size())); },
       "record 300 (offset 7258): headword at offset 2107 runs past the end of .wrd"},
      {"NUL inside a headword", [](Files& f) { f.wrd[7 * 3 + 2] = '\0'; }, ".wrd: offset 21 (headword 3): NUL at byte 2 of 7"},
      {"headword without its NUL", [](Files& f) { f.wrd[7 * 3 + 6] = 'x'; }, "(headword 3): no NUL at its end"},
      {"article past the end", [](Files& f) { f.set(f.record(4, kArticleOffset), 1 << 20); }, "runs past the end of .dat"},
      {"article length 0", [](Files& f) { f.set(f.record(4, kArticleLength), 0); }, "record 4 (offset 1338): articleLength 0 below 1"},
      {"article without its NUL", [](Files& f) { f.dat[9] = 'x'; }, ".dat: offset 0 (article of headword 0): no NUL at its end"},
      {"NUL inside an article", [](Files& f) { f.dat[3] = '\0'; }, "(article of headword 0): NUL at byte 3 of 10"},
  };
  TempDir dir;
  lexora::test::writeSet(dir, "good", numberedEntries(301), numberedOptions());
  const Files good{readFile(dir.path("good.bdx")), readFile(dir.path("good.wrd")), readFile(dir.path("good.dat"))};
  for (const Case& c : cases) {
    Files f = good;
    c.breakIt(f);
    writeFile(dir.path("bad.bdx"), f.bdx);
    writeFile(dir.path("bad.wrd"), f.wrd);
    writeFile(dir.path("bad.dat"), f.dat);
    CheckResult r = checkFileSet(dir.path("bad"));
    ASSERT_FALSE(r.valid()) << c.name;
    bool found = false;
    for (const std::string& v : r.violations) found = found || v.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": first of " << r.violations.size() << ": " << r.violations[0];
    std::ostringstream out;
    EXPECT_EQ(printCheck(r, "bad", out), 1);
  }
}

TEST(Checker, MissingFileAndCommandLine) {
  TempDir dir;
  lexora::test::writeSet(dir, "d", numberedEntries(3), numberedOptions());
  test::Run ok = test::mkdict({"--check", dir.path("d")});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, dir.path("d") + ": valid (3 headwords, 1 pages)\n");
  std::remove(dir.path("d.dat").c_str());
  test::Run missing = test::mkdict({"--check", dir.path("d")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("d.dat: cannot open"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace lexora::mkdict
