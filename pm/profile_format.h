// The profile file's format, its writer and its reader.
//
// A profile is text, one item per line:
//
//   # comment lines and blank lines are ignored
//   ["Lexora"]                         an application (section) header
//   "Dictionary" = "\x02\x00\x00\x00"  a key and its value, in the section above
//
// Names and values are written in double quotes. Inside the quotes a byte
// stands for itself if it is printable ASCII (0x20 to 0x7E) other than '"'
// and '\'; those two are written \" and \\, and every other byte \xHH (two
// hex digits). The reader also takes bytes 0x80 to 0xFF as they stand, so
// that hand-edited files in an 8-bit or UTF-8 editor still read. Lines end
// with LF (a CR before it is ignored).
//
// The reader stops at the first line that does not follow this grammar
// (as a cut-off file's last line does not) and keeps what came before.
// A key that appears twice keeps its last value; sections with the same name
// are merged.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace pmlayer::profile {

struct Entry {
  std::string key;
  std::string value;  // any bytes
};

struct Section {
  std::string app;
  std::vector<Entry> entries;  // in the order they were first written
};

// Applications and keys in the order they were first written.
class ProfileData {
 public:
  const std::string* find(std::string_view app, std::string_view key) const;
  const Section* section(std::string_view app) const;
  const std::vector<Section>& sections() const { return sections_; }
  void set(std::string_view app, std::string_view key, std::string_view value);
  bool erase(std::string_view app, std::string_view key);
  bool eraseSection(std::string_view app);

 private:
  Section* sectionFor(std::string_view app);
  std::vector<Section> sections_;
};

std::string formatProfile(const ProfileData& data);

struct ParseResult {
  ProfileData data;
  bool complete = true;         // false: stopped at a malformed line
  std::size_t lineStopped = 0;  // 1-based number of that line
};
ParseResult parseProfile(std::string_view text);

}  // namespace pmlayer::profile
