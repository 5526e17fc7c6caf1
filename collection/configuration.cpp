#include "collection/configuration.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>
#include <sstream>

#include "collection/dictionary_list.h"
#include "engine/unicode.h"

namespace lexora {

namespace {
constexpr std::int64_t kMaxConfigurationBytes = 16 << 20;
}  // namespace

namespace {

// White space as the C library's number conversion skips it (C locale).
bool isConversionSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Field splitting: commas only, any run of them one separator, leading ones
// skipped, so a field is never empty.
class FieldSplitter {
 public:
  explicit FieldSplitter(std::string_view line) : line_(line) {}

  bool next(std::string_view& field) {
    while (pos_ < line_.size() && line_[pos_] == ',') {
      ++pos_;
    }
    if (pos_ >= line_.size()) {
      return false;
    }
    std::size_t end = line_.find(',', pos_);
    if (end == std::string_view::npos) {
      end = line_.size();
    }
    field = line_.substr(pos_, end - pos_);
    pos_ = end;
    return true;
  }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
};

std::string cutToRoom(std::string_view field, std::size_t room) {
  return std::string(field.substr(0, room));
}

}  // namespace

std::int32_t parseConfigurationNumber(std::string_view field) {
  std::size_t i = 0;
  while (i < field.size() && isConversionSpace(field[i])) {
    ++i;
  }
  bool negative = false;
  if (i < field.size() && (field[i] == '+' || field[i] == '-')) {
    negative = field[i] == '-';
    ++i;
  }
  // Accumulate the magnitude, held at one past the largest 32-bit magnitude so
  // a long run of digits cannot overflow; the result is clamped below.
  constexpr std::int64_t kCap = std::int64_t{std::numeric_limits<std::int32_t>::max()} + 1;
  std::int64_t magnitude = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (field[i] - '0');
    if (magnitude > kCap) {
      magnitude = kCap;
    }
  }
  const std::int64_t value = negative ? -magnitude : magnitude;
  if (value > std::numeric_limits<std::int32_t>::max()) {
    return std::numeric_limits<std::int32_t>::max();
  }
  return static_cast<std::int32_t>(value);  // -kCap is exactly the 32-bit minimum
}

ConfigurationLine parseConfigurationLine(std::string_view line) {
  // The line is a C string in the file's own terms: a NUL byte ends it.
  line = line.substr(0, line.find('\0'));

  ConfigurationLine result;
  FieldSplitter fields(line);
  std::string_view field;
  if (!fields.next(field)) {
    return result;
  }
  result.directory = cutToRoom(field, DIRECTORY_FIELD_ROOM);
  if (result.directory.front() == '#') {
    result.comment = true;
    return result;
  }
  if (!fields.next(field)) {
    return result;
  }
  result.baseName = cutToRoom(field, BASE_NAME_FIELD_ROOM);
  if (!fields.next(field)) {
    return result;
  }
  result.title = cutToRoom(field, TITLE_FIELD_ROOM);
  if (!fields.next(field)) {
    return result;
  }
  result.autoSwitch = parseConfigurationNumber(field);
  if (!fields.next(field)) {
    return result;
  }
  result.autoTarget = parseConfigurationNumber(field);
  return result;  // further fields are ignored
}

bool ConfigurationLineReader::next(std::string& line) {
  line.clear();
  bool readAny = false;
  while (line.size() < static_cast<std::size_t>(CONFIGURATION_LINE_MAX_CHARS)) {
    int c = in_.get();
    if (c == std::char_traits<char>::eof()) {
      break;
    }
    readAny = true;
    if (c == '\r' && in_.peek() == '\n') {
      c = in_.get();  // CR LF reads as LF
    }
    if (c == '\n') {
      return true;  // the line end is not part of the line
    }
    line.push_back(static_cast<char>(c));
  }
  return readAny;
}

namespace {

bool hasSpaceAround(const std::string& field) {
  auto space = [](char c) { return c == ' ' || c == '\t'; };
  return !field.empty() && (space(field.front()) || space(field.back()));
}

// Why a line that names a dictionary added none, in a user's words.
std::string whyNotAdded(const ConfigurationLine& line, const DictionaryList& list) {
  const AddFailure& failure = list.lastAddFailure();
  const std::string base = line.directory + line.baseName;
  std::string reason;
  if (failure.status == 1) {
    const int error = failure.error != 0 ? failure.error : ENOENT;
    if (error == ENOENT) reason = "file not found: " + base + failure.file;
    else reason = "cannot open " + base + failure.file + ": " + std::strerror(error);
  } else if (failure.status == 2) {
    reason = base + ": not a valid dictionary (lexora-mkdict --check tells more)";
  } else {
    reason = base + ": " + failure.reason;
  }
  if (!line.directory.empty() && line.directory.back() != '/') {
    reason += "; the directory prefix \"" + line.directory + "\" has no trailing '/'";
  }
  if (hasSpaceAround(line.directory) || hasSpaceAround(line.baseName)) {
    reason += "; note the spaces around a field (they are part of it)";
  }
  return reason;
}

// A directory prefix "~/..." names the home directory.
std::string expandHome(const std::string& directory) {
  if (directory.rfind("~/", 0) != 0) return directory;
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == 0) return directory;
  std::string expanded(home);
  if (expanded.back() != '/') expanded.push_back('/');
  return expanded + directory.substr(2);
}

ConfigurationReport readLines(DictionaryList& list, std::istream& in) {
  ConfigurationReport report;
  ConfigurationLineReader reader(in);
  std::string text;
  int number = 0;
  while (reader.next(text)) {
    ++number;
    ConfigurationLine line = parseConfigurationLine(text);
    if (line.comment) continue;
    if (!line.addsDictionary()) {
      // A blank line is no problem; a line with one field is.
      if (!text.empty() && text.find_first_not_of(" \t,") != std::string::npos)
        report.problems.push_back({number, text, "a field is empty: a line needs a directory prefix and a base name"});
      continue;
    }
    line.directory = expandHome(line.directory);
    // A file set that does not open is passed over; reading goes on.
    if (list.add(line.baseName.c_str(), line.directory.c_str(), line.title.c_str(), line.autoSwitch,
                 line.autoTarget, 1) != 0) {
      report.problems.push_back({number, text, whyNotAdded(line, list)});
    }
  }
  return report;
}

}  // namespace

void readConfiguration(DictionaryList& list, std::istream& in) { readLines(list, in); }

void readConfiguration(DictionaryList& list) { readConfigurationFile(list, CONFIGURATION_FILE_NAME); }

ConfigurationReport readConfigurationFile(DictionaryList& list, const std::string& fileName) {
  ConfigurationReport report;
  report.path = fileName;
  const char* path = fileName.c_str();
  // Only a regular file: a directory, a FIFO or a device (/dev/zero) would
  // block or never end. Such a file reads as a missing one.
  struct stat st {};
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    return report;
  }
  // Binary, so that the line reader alone decides what a line end is.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return report;
  }
  report.opened = true;
  // Read whole first: its titles are UTF-8 only when the whole file is. A
  // configuration is a few lines; what lies beyond the first 16 MiB of one
  // is not read.
  std::string content(static_cast<std::size_t>(std::min<std::int64_t>(st.st_size, kMaxConfigurationBytes)), '\0');
  in.read(content.data(), static_cast<std::streamsize>(content.size()));
  content.resize(static_cast<std::size_t>(std::max<std::streamsize>(in.gcount(), 0)));
  list.setTitlesUtf8(unicode::isValid(content));
  std::istringstream lines(std::move(content));
  ConfigurationReport read = readLines(list, lines);
  report.problems = std::move(read.problems);
  return report;
}

namespace {

bool isRegular(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

ConfigurationLocation locateConfiguration() {
  ConfigurationLocation location;
  std::vector<std::string> directories = {""};
  const char* xdg = std::getenv("XDG_CONFIG_HOME");
  const char* home = std::getenv("HOME");
  if (xdg != nullptr && *xdg == '/') {
    directories.push_back(std::string(xdg) + "/lexora/");
  } else if (home != nullptr && *home != 0) {
    directories.push_back(std::string(home) + "/.config/lexora/");
  }
  for (const std::string& directory : directories) {
    if (!location.searched.empty()) location.searched += ", ";
    location.searched += directory.empty() ? std::string("the current directory") : directory;
    for (const char* name : {CONFIGURATION_FILE_NAME, CONFIGURATION_FILE_NAME_CAPITALISED}) {
      if (isRegular(directory + name)) {
        location.directory = directory;
        location.fileName = name;
        return location;
      }
    }
  }
  return location;
}

std::string describeConfigurationProblems(const ConfigurationLocation& location,
                                          const ConfigurationReport& report) {
  std::string text;
  if (location.fileName.empty()) {
    text = "No lexora.cfg in " + location.searched + ".";
    return text;
  }
  text = "Read " + (location.directory.empty() ? std::string("./") : location.directory) + location.fileName + ".";
  if (report.problems.empty()) text += " It names no dictionary.";
  for (const ConfigurationProblem& p : report.problems)
    text += "\nLine " + std::to_string(p.line) + ": " + p.reason;
  return text;
}

}  // namespace lexora
