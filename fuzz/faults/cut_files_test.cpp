// "lexora.cfg" and ".chr" cut at every length: no crash, and what lies
// before the cut is still read.
#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "engine/dictionary.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

TEST(CutConfiguration, AtEveryLength) {
  TempDir dir;
  for (const char* name : {"alpha", "beta", "gamma"})
    test::writeSet(dir, name, {{name, std::string("article of ") + name}});
  // Each line names a set; one does not exist, one is a comment. A line
  // adds its set once its base name is complete, whatever follows is cut.
  struct Line {
    std::string text;
    const char* baseName;  // null: adds nothing
    const char* title;
  };
  const std::vector<Line> lines = {
      {dir.prefix() + ",alpha,Alpha Title,1,1\r\n", "alpha", "Alpha Title"},
      {"# " + dir.prefix() + ",beta\n", nullptr, nullptr},
      {dir.prefix() + ",missing,Missing\n", nullptr, nullptr},
      {dir.prefix() + ",beta\n", "beta", "Unknown"},
      {dir.prefix() + ",gamma,Gamma,0,1", "gamma", "Gamma"},
  };
  std::string file;
  struct Expected {
    std::size_t addedFrom;  // cut lengths from this one on add the line's set
    const Line* line;
  };
  std::vector<Expected> expected;
  for (const Line& line : lines) {
    if (line.baseName) {
      std::size_t nameEnd = line.text.find(line.baseName) + std::strlen(line.baseName);
      // The base name is complete once the byte after it is read, or at the
      // end of the file.
      expected.push_back({file.size() + nameEnd, &line});
    }
    file += line.text;
  }

  for (std::size_t length = 0; length <= file.size(); ++length) {
    SCOPED_TRACE(length);
    std::istringstream in(file.substr(0, length));
    DictionaryList list;
    readConfiguration(list, in);
    std::int32_t position = 0;
    for (const Expected& e : expected) {
      if (length < e.addedFrom) break;
      ++position;
      ASSERT_GE(list.count(), position);
      const DictionaryEntry* entry = list.entryAt(position);
      ASSERT_EQ(entry->baseName, e.line->baseName);
      // The title may itself be cut; it is a piece of the one written.
      EXPECT_EQ(std::string(e.line->title).find(entry->title) == 0 || entry->title == "Unknown", true)
          << entry->title;
    }
    ASSERT_EQ(list.count(), position);
    if (position > 0) {
      list.lookup("beta");
      EXPECT_NE(list.currentDictionary(), nullptr);
    }
  }
}

TEST(CutEscapeTable, AtEveryLength) {
  TempDir dir;
  FileSetOptions options = test::latinOptions();
  options.alphabet += "\xe9\xdf";
  const std::vector<std::string> entries = {"\xe9" "e'", "\xdf" "ss", std::string(300, 'q'), "x"};
  test::writeSet(dir, "d", {{"cafe", "coffee"}}, options);
  // Written by hand: the writer refuses an entry longer than a line piece.
  std::string chr;
  for (const std::string& e : entries) chr += e + "\n";

  for (std::size_t length = 0; length <= chr.size(); ++length) {
    SCOPED_TRACE(length);
    test::writeFile(dir.path("d.chr"), chr.substr(0, length));
    Dictionary d("d", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    const EscapeTable& table = d.escapeTable();
    // Entries wholly before the cut read as written (the long one comes in
    // pieces of 255 characters); the cut one is a prefix of its own.
    std::size_t complete = 0;
    std::size_t at = 0;
    for (const std::string& e : entries) {
      if (at + e.size() + 1 > length) break;
      at += e.size() + 1;
      ++complete;
    }
    if (complete >= 1) {
      ASSERT_GE(table.count, 1);
      EXPECT_STREQ(table.lines[0], entries[0].c_str());
    }
    d.setEscapeChar('\\');
    char text[] = "caf\\e' \\ss";
    d.decodeEscapes(text);
    if (complete >= 2) {
      EXPECT_STREQ(text, "caf\xe9 \xdf");
    }
    if (length == chr.size()) {
      ASSERT_EQ(table.count, 5);  // the long entry in two pieces
      EXPECT_EQ(std::strlen(table.lines[2]), 255u);
      EXPECT_EQ(std::strlen(table.lines[3]), 45u);
    }
  }
}

}  // namespace
}  // namespace lexora
