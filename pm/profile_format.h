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
// with LF (CRs before it are ignored).
//
// A line that does not follow this grammar (a cut-off last line, a raw tab
// typed into a value by hand) is skipped, not the end of the file: it is
// kept verbatim and written back, so that a profile shared with other
// programs loses nothing it did not change. Where it is written keeps its
// meaning to the reader: a bad line before the first header stays before it,
// a bad line in a section stays in that section (after its keys), and a bad
// section header stays together with every line under it, at the end of
// the file (their keys belong to no section this reader knows).
// A key that appears twice keeps its last value; sections with the same name
// are merged.
//
// Lookups go through ordered indexes, so reading n keys costs O(n log n).
#pragma once

#include <cstddef>
#include <functional>
#include <map>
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
  // Lines under this section's header that the reader could not parse,
  // verbatim (without their line end).
  std::vector<std::string> unparsed;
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

  // Unparsable lines, verbatim: those before the first section header, and
  // each bad section header followed by the lines under it.
  const std::vector<std::string>& leadingLines() const { return leading_; }
  const std::vector<std::string>& orphanLines() const { return orphans_; }
  void addLeadingLine(std::string_view line) { leading_.emplace_back(line); }
  void addOrphanLine(std::string_view line) { orphans_.emplace_back(line); }
  void addUnparsedLine(std::string_view app, std::string_view line);

 private:
  using Index = std::map<std::string, std::size_t, std::less<>>;  // name -> position
  Section* sectionFor(std::string_view app);
  void reindexSections();
  std::vector<Section> sections_;
  Index sectionIndex_;           // app -> position in sections_
  std::vector<Index> keyIndex_;  // per section (same positions): key -> position in entries
  std::vector<std::string> leading_;
  std::vector<std::string> orphans_;
};

std::string formatProfile(const ProfileData& data);

struct ParseResult {
  ProfileData data;
  bool complete = true;          // false: some line could not be parsed (it is kept verbatim)
  std::size_t firstBadLine = 0;  // 1-based number of the first such line
};
ParseResult parseProfile(std::string_view text);

}  // namespace pmlayer::profile
