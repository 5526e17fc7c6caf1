// The configuration file "lexora.cfg": one dictionary a line, read once at
// start-up from the current directory and never written.
//
// Format (plain text in the system code page):
//
//   directory,baseName[,title[,autoSwitch[,autoTarget[,ignored...]]]]
//
// - Lines end in LF or CR LF; the line end is removed before the line is split.
// - A line is read into a 500-byte buffer with a read limit of 499, so at most
//   498 characters come at a time: a longer line is taken in pieces of 498
//   characters, each piece read as a line of its own.
// - Fields are separated by commas only; nothing is trimmed and there is no
//   quoting. Consecutive commas are one separator and leading commas are
//   skipped, so an empty field cannot be written (the following fields move
//   one place forward).
// - A line whose first field begins with "#" is a comment.
// - directory (room 399 bytes) is the prefix of the file set's base path and
//   carries its own trailing separator: the base path is directory followed
//   directly by baseName (room 99 bytes). title (room 51 bytes) defaults to
//   "Unknown". A field longer than its room is cut to it.
// - autoSwitch and autoTarget are decimal integers, 0 when absent: leading
//   white space, an optional sign, then digits up to the first other
//   character. A field without digits there gives 0; a value beyond the 32-bit
//   range is clamped to it.
// - A line adds a dictionary only when it has a non-empty directory and
//   baseName; a file set that does not open is passed over silently.
#pragma once

#include <cstdint>
#include <istream>
#include <string>
#include <string_view>
#include <vector>

namespace lexora {

class DictionaryList;

inline constexpr const char* CONFIGURATION_FILE_NAME = "lexora.cfg";
inline constexpr int CONFIGURATION_LINE_BUFFER_SIZE = 500;
// The read limit is one less than the buffer; one more byte goes to the NUL.
inline constexpr int CONFIGURATION_LINE_MAX_CHARS = CONFIGURATION_LINE_BUFFER_SIZE - 2;
inline constexpr int DIRECTORY_FIELD_ROOM = 399;
inline constexpr int BASE_NAME_FIELD_ROOM = 99;
inline constexpr int TITLE_FIELD_ROOM = 51;
inline constexpr const char* DEFAULT_TITLE = "Unknown";

// What one configuration line says.
struct ConfigurationLine {
  std::string directory;
  std::string baseName;
  std::string title = DEFAULT_TITLE;
  std::int32_t autoSwitch = 0;
  std::int32_t autoTarget = 0;
  bool comment = false;

  // True when the line names a file set to add.
  bool addsDictionary() const { return !comment && !directory.empty() && !baseName.empty(); }
};

// Splits one line, its line end already removed, into its fields. The text
// ends at its first NUL byte, if it holds one.
ConfigurationLine parseConfigurationLine(std::string_view line);

// The decimal conversion of autoSwitch and autoTarget.
std::int32_t parseConfigurationNumber(std::string_view field);

// Takes a configuration file apart into lines as the reader sees them: a CR
// directly before an LF is dropped (as a text-mode read does), a line of more
// than 498 characters comes in pieces, and each line is given without its LF.
class ConfigurationLineReader {
 public:
  explicit ConfigurationLineReader(std::istream& in) : in_(in) {}

  // False once the end of the input is reached (or a read fails) with
  // nothing read.
  bool next(std::string& line);

 private:
  std::istream& in_;
};

// Adds one entry to `list` for each line of `in` that names a file set that
// opens, in order, each with enabled = 1.
void readConfiguration(DictionaryList& list, std::istream& in);

// Reads "lexora.cfg" from the current directory into `list`. A missing or
// unreadable file adds nothing; the caller learns the outcome from
// DictionaryList::count().
void readConfiguration(DictionaryList& list);

// A line that names a dictionary and added none, and why, in a user's words
// ("file not found: dict/main.bdx; the directory prefix "dict" has no
// trailing '/'").
struct ConfigurationProblem {
  int line = 0;  // from 1
  std::string text;
  std::string reason;
};

struct ConfigurationReport {
  std::string path;
  bool opened = false;
  std::vector<ConfigurationProblem> problems;
};

// readConfiguration from `fileName` (relative to the current directory),
// with a directory prefix "~/..." read as the home directory's, telling what
// went wrong with each line that added nothing. Only a regular file is read.
ConfigurationReport readConfigurationFile(DictionaryList& list, const std::string& fileName);

inline constexpr const char* CONFIGURATION_FILE_NAME_CAPITALISED = "Lexora.cfg";

// Where the configuration lives: "lexora.cfg" (or "Lexora.cfg") in the
// current directory, else in $XDG_CONFIG_HOME/lexora/ (~/.config/lexora/
// when that is unset). The program works in the directory found, so the
// configuration's relative prefixes and the profile live there.
struct ConfigurationLocation {
  std::string directory;  // ends in '/'; "" for the current directory
  std::string fileName;   // "" when none was found
  std::string searched;   // the directories looked in, for a message
};
ConfigurationLocation locateConfiguration();

// What to add to "Dictionaries not found": the file read (or the
// directories searched) and, line by line, why each failed.
std::string describeConfigurationProblems(const ConfigurationLocation& location,
                                          const ConfigurationReport& report);

}  // namespace lexora
