/*
 * Tests the configuration reading at three levels: parseConfigurationLine and
 * parseConfigurationNumber on single lines and fields, ConfigurationLineReader on splitting a byte
 * stream into lines, and readConfiguration on filling a DictionaryList. The fixture writes two
 * small file sets, "main" and "other", into a fresh temporary directory before each test, so
 * configuration lines naming them open while any other base name does not. Results are checked
 * through the list's titles in position order, 1 to count(), and through its entries' fields.
 */
#include "collection/configuration.h"

#include <gtest/gtest.h>

#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "collection/dictionary_list.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using namespace std::string_literals;

// Expected outcome of parsing one line; `comment` and `adds` are the line's flags, and for comment
// lines only directory and the flags are compared.
struct LineCase {
  std::string line;  // without its line end
  std::string directory;
  std::string baseName;
  std::string title;
  std::int32_t autoSwitch;
  std::int32_t autoTarget;
  bool comment;
  bool adds;
};

TEST(ConfigurationLineTest, FieldsOfOneLine) {
  // Each field is longer than its room, so the case below checks that they come back cut to 399,
  // 99 and 51 characters.
  const std::string longDir(450, 'd');
  const std::string longBase(150, 'b');
  const std::string longTitle(80, 't');
  const LineCase cases[] = {
      {"", "", "", "Unknown", 0, 0, false, false},
      {",,,", "", "", "Unknown", 0, 0, false, false},
      {"dict/", "dict/", "", "Unknown", 0, 0, false, false},
      {"dict/,main", "dict/", "main", "Unknown", 0, 0, false, true},
      {"dict/,main,Main", "dict/", "main", "Main", 0, 0, false, true},
      {"dict/,main,Main,1,2", "dict/", "main", "Main", 1, 2, false, true},
      {"dict/,main,Main,1,2,extra,more", "dict/", "main", "Main", 1, 2, false, true},
      // Runs of commas are one separator; leading ones are skipped.
      {"dict/,,main,Main", "dict/", "main", "Main", 0, 0, false, true},
      {",dict/,main,,,Main,,1", "dict/", "main", "Main", 1, 0, false, true},
      // Comments: the first character of the first field.
      {"#dict/,main,Main", "#dict/", "", "Unknown", 0, 0, true, false},
      {",,#dict/,main", "#dict/", "", "Unknown", 0, 0, true, false},
      {"#", "#", "", "Unknown", 0, 0, true, false},
      {" #dict/,main", " #dict/", "main", "Unknown", 0, 0, false, true},
      {"dict/,#main", "dict/", "#main", "Unknown", 0, 0, false, true},
      // Nothing is trimmed.
      {" dict/ , main ,\tMain title\t, 1 ,\t-1",
       " dict/ ", " main ", "\tMain title\t", 1, -1, false, true},
      // Numbers: a leading number counts, anything else is 0.
      {"d/,b,T,12abc,x1", "d/", "b", "T", 12, 0, false, true},
      {"d/,b,T,+7,-0", "d/", "b", "T", 7, 0, false, true},
      // Fields beyond their room are cut to it.
      {longDir + "," + longBase + "," + longTitle, std::string(399, 'd'), std::string(99, 'b'),
       std::string(51, 't'), 0, 0, false, true},
      // A NUL byte ends the line.
      {"d/,b\0,Title"s, "d/", "b", "Unknown", 0, 0, false, true},
      // Spaces and a lone CR inside a line are ordinary characters.
      {"d/,b\r,T", "d/", "b\r", "T", 0, 0, false, true},
  };
  for (const LineCase& c : cases) {
    // Names the failing line in the test output; lines holding NUL or CR print escaped.
    SCOPED_TRACE(testing::PrintToString(c.line));
    const ConfigurationLine line = parseConfigurationLine(c.line);
    EXPECT_EQ(line.directory, c.directory);
    EXPECT_EQ(line.comment, c.comment);
    EXPECT_EQ(line.addsDictionary(), c.adds);
    // A comment line's other fields are not compared, so the cases leave them at their defaults
    // without asserting anything about them.
    if (!c.comment) {
      EXPECT_EQ(line.baseName, c.baseName);
      EXPECT_EQ(line.title, c.title);
      EXPECT_EQ(line.autoSwitch, c.autoSwitch);
      EXPECT_EQ(line.autoTarget, c.autoTarget);
    }
  }
}

TEST(ConfigurationLineTest, Numbers) {
  constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
  constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();
  // Covers signs, leading whitespace, trailing junk and values beyond the 32-bit range, which are
  // clamped rather than wrapped.
  const std::pair<std::string, std::int32_t> cases[] = {
      {"0", 0},
      {"42", 42},
      {"-42", -42},
      {"+42", 42},
      {" \t\v\f\r\n42", 42},
      {"42 7", 42},
      {"007", 7},
      {"", 0},
      {"x", 0},
      {"- 4", 0},
      {"+-4", 0},
      {"4-2", 4},
      {"2147483647", kMax},
      {"-2147483648", kMin},
      // Out of range: held at the nearest 32-bit value, never wrapped.
      {"2147483648", kMax},
      {"4294967296", kMax},
      {"-2147483649", kMin},
      {"99999999999999999999999999", kMax},
      {"-99999999999999999999999999", kMin},
  };
  for (const auto& [field, value] : cases) {
    EXPECT_EQ(parseConfigurationNumber(field), value) << testing::PrintToString(field);
  }
}

// Drains a reader over the given bytes and returns every line it yields, in order, until next()
// reports there are no more.
std::vector<std::string> linesOf(const std::string& bytes) {
  std::istringstream in(bytes);
  ConfigurationLineReader reader(in);
  std::vector<std::string> lines;
  std::string line;
  while (reader.next(line)) {
    lines.push_back(line);
  }
  return lines;
}

TEST(ConfigurationLineReaderTest, SplitsIntoLines) {
  using Lines = std::vector<std::string>;
  const std::string c497(497, 'x');
  const std::string c498(498, 'y');
  // The c497 and c498 cases pin the 498-character piece size: 497 characters plus a line end is
  // one line, but 498 characters fill a piece, so the line end that follows is read as an empty
  // line of its own.
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\n", {""}},
      {"a\nb\n", {"a", "b"}},
      {"a\nb", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\n\n\nb\n", {"a", "", "", "b"}},
      {"a\rb\r\r\n", {"a\rb\r"}},  // only a CR before the LF goes
      {"a\r", {"a\r"}},
      // At most 498 characters come at a time.
      {c497 + "\n" + "z", {c497, "z"}},
      {c497 + "\r\n" + "z", {c497, "z"}},
      {c498 + "\n" + "z", {c498, "", "z"}},
      {c498 + "\r\nz", {c498, "", "z"}},
      {c498 + c498 + "abc\n", {c498, c498, "abc"}},
      {c498, {c498}},
      {"a\0b\n"s, {"a\0b"s}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(linesOf(c.bytes), c.lines) << testing::PrintToString(c.bytes);
  }
}

// Each test starts with an empty list_ and the two file sets in dir_, which goes away when the
// test ends.
class ReadConfigurationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "main", test::entriesFor({"apple", "banana"}), test::latinOptions());
    test::writeSet(dir_, "other", test::entriesFor({"cherry"}), test::latinOptions());
  }

  // Parses text from a string stream into list_, appending to whatever entries it already has.
  void read(const std::string& text) {
    std::istringstream in(text);
    readConfiguration(list_, in);
  }

  std::vector<std::string> titles() const {
    std::vector<std::string> result;
    for (std::int32_t p = 1; p <= list_.count(); ++p) result.push_back(list_.title(p));
    return result;
  }

  test::TempDir dir_;
  DictionaryList list_;
};

// Of the seven lines, the comment, the blank one and "missing" add nothing; "other" with two
// fields takes the title "Unknown", and the leading-comma line still reads as directory, main,
// Again.
TEST_F(ReadConfigurationTest, AddsEachValidLineInOrder) {
  const std::string d = dir_.prefix();
  read("# dictionaries\n"
       "\n" +
       d + ",main,Main,1,0\r\n" +   // CR LF
       d + ",missing,Missing\n" +   // does not open: passed over
       d + ",other\n" +             // two fields: the line end must not stay in the name
       "," + d + ",,main,,Again,0,1\n" +
       d + ",other,Last,-5,7");     // no final line end
  EXPECT_EQ(titles(), (std::vector<std::string>{"Main", "Unknown", "Again", "Last"}));
  // add() makes each new entry current, so the last of four is current, and adding never sets
  // changed().
  EXPECT_EQ(list_.current(), 4);
  EXPECT_EQ(list_.changed(), 0);

  const DictionaryEntry* first = list_.entryAt(1);
  EXPECT_EQ(first->directory, d);
  EXPECT_EQ(first->baseName, "main");
  EXPECT_EQ(first->autoSwitch, 1);
  EXPECT_EQ(first->autoTarget, 0);
  // Every line's entry is added enabled, although the configuration line has no field for it.
  EXPECT_EQ(first->enabled, 1);
  EXPECT_EQ(list_.entryAt(2)->baseName, "other");
  EXPECT_EQ(list_.entryAt(3)->autoTarget, 1);
  EXPECT_EQ(list_.entryAt(4)->autoSwitch, -5);
  EXPECT_EQ(list_.entryAt(4)->autoTarget, 7);
  EXPECT_EQ(list_.entryAt(4)->enabled, 1);
}

// A CR left on the last field would end up in the title and make the comparison fail.
TEST_F(ReadConfigurationTest, ThreeFieldLineEndsDoNotReachTheTitle) {
  read(dir_.prefix() + ",main,Main\r\n" + dir_.prefix() + ",other,Other\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Main", "Other"}));
}

// All texts run against the same list_, so a count of 0 after each one shows that none added
// anything; the last has directory and base name swapped and so opens nothing.
TEST_F(ReadConfigurationTest, FilesThatAddNothing) {
  for (const std::string& text :
       {""s, "\n\n"s, "# only a comment\n#" + dir_.prefix() + ",main\n"s,
        dir_.prefix() + "\n"s, "main,"s + dir_.prefix() + "\n"s}) {
    read(text);
    EXPECT_EQ(list_.count(), 0) << text;
  }
}

TEST_F(ReadConfigurationTest, TheSameLineTwiceAddsTwoEntries) {
  const std::string line = dir_.prefix() + ",main,Main\n";
  read(line + line);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Main", "Main"}));
}

// The "#" and 497 dashes fill the first 498-character piece, a comment; the rest arrives as its
// own line and adds "Tail".
TEST_F(ReadConfigurationTest, ALongLineIsReadInPieces) {
  // The first 498 characters are a comment; the rest is a line of its own.
  const std::string rest = dir_.prefix() + ",main,Tail";
  read("#" + std::string(497, '-') + rest + "\n");
  EXPECT_EQ(titles(), (std::vector<std::string>{"Tail"}));
}

// Switches the current directory to an empty temporary one: the first call finds no lexora.cfg and
// leaves the list empty.
TEST_F(ReadConfigurationTest, ReadsLexoraCfgFromTheCurrentDirectory) {
  test::TempDir work;
  test::ScopedCurrentDirectory cwd(work.prefix());
  readConfiguration(list_);  // no file: nothing
  EXPECT_EQ(list_.count(), 0);

  test::writeFile(work.path("lexora.cfg"), dir_.prefix() + ",main,Main\n");
  readConfiguration(list_);
  EXPECT_EQ(titles(), (std::vector<std::string>{"Main"}));
}

}  // namespace
}  // namespace lexora
