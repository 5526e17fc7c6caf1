/*
 * Keeps a profile's applications and keys as a vector of sections searched linearly, writes them
 * out as quoted text and reads that text back. formatProfile emits a fixed comment header, then
 * each section as a quoted header followed by one quoted key = value line per entry. parseProfile
 * feeds each good key line to set under the last good header and stops at the first line it cannot
 * parse, so nothing after that line reaches the result.
 */
#include "pm/profile_format.h"

#include <algorithm>

namespace pmlayer::profile {

// ---------------------------------------------------------------------------
// ProfileData

const Section* ProfileData::section(std::string_view app) const {
  // The first section whose name matches wins; set goes through sectionFor, so each name is held
  // only once.
  for (const Section& s : sections_)
    if (s.app == app) return &s;
  return nullptr;
}

Section* ProfileData::sectionFor(std::string_view app) {
  for (Section& s : sections_)
    if (s.app == app) return &s;
  // An unknown app is appended, so sections keep the order in which they were first written; the
  // returned pointer may be invalidated by the next push_back.
  sections_.push_back(Section{std::string(app), {}});
  return &sections_.back();
}

const std::string* ProfileData::find(std::string_view app, std::string_view key) const {
  const Section* s = section(app);
  if (!s) return nullptr;
  for (const Entry& e : s->entries)
    if (e.key == key) return &e.value;
  return nullptr;
}

void ProfileData::set(std::string_view app, std::string_view key, std::string_view value) {
  Section* s = sectionFor(app);
  // An existing key is overwritten in place and keeps its position, so a key set twice leaves one
  // entry holding the second value.
  for (Entry& e : s->entries) {
    if (e.key == key) {
      e.value = std::string(value);
      return;
    }
  }
  s->entries.push_back(Entry{std::string(key), std::string(value)});
}

bool ProfileData::erase(std::string_view app, std::string_view key) {
  for (auto s = sections_.begin(); s != sections_.end(); ++s) {
    if (s->app != app) continue;
    // A key missing from the matching section returns false at once, without searching further.
    auto e = std::find_if(s->entries.begin(), s->entries.end(), [&](const Entry& x) { return x.key == key; });
    if (e == s->entries.end()) return false;
    s->entries.erase(e);
    // Returning right after this erase keeps the invalidated iterator s from being used again.
    if (s->entries.empty()) sections_.erase(s);  // an application without keys does not exist
    return true;
  }
  return false;
}

bool ProfileData::eraseSection(std::string_view app) {
  auto s = std::find_if(sections_.begin(), sections_.end(), [&](const Section& x) { return x.app == app; });
  if (s == sections_.end()) return false;
  sections_.erase(s);
  return true;
}

// ---------------------------------------------------------------------------
// Writer

namespace {

void appendQuoted(std::string& out, std::string_view bytes) {
  static const char kHex[] = "0123456789ABCDEF";
  out += '"';
  for (char ch : bytes) {
    const auto c = static_cast<unsigned char>(ch);
    // The two quoting bytes are escaped so the reader can find the closing quote: the bytes a, "
    // and b are written "a\"b".
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      // Every other byte, including NUL and 0x80 to 0xFF, becomes four characters, high nibble
      // first: byte 0x0A is written \x0A.
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out += '"';
}

}  // namespace

std::string formatProfile(const ProfileData& data) {
  // Both header lines start with '#', so the reader skips them.
  std::string out = "# Lexora profile: [\"application\"] sections of \"key\" = \"value\" lines;\n"
                    "# bytes other than printable ASCII are written \\xHH.\n";
  for (const Section& s : data.sections()) {
    out += '\n';
    out += '[';
    appendQuoted(out, s.app);
    out += "]\n";
    for (const Entry& e : s.entries) {
      appendQuoted(out, e.key);
      out += " = ";
      appendQuoted(out, e.value);
      out += '\n';
    }
  }
  return out;
}

// ---------------------------------------------------------------------------
// Reader

namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

void skipBlanks(std::string_view line, std::size_t& i) {
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
}

// Reads a quoted text at line[i]; false when it is not a well-formed one.
bool readQuoted(std::string_view line, std::size_t& i, std::string& out) {
  if (i >= line.size() || line[i] != '"') return false;
  ++i;
  out.clear();
  while (i < line.size()) {
    const auto c = static_cast<unsigned char>(line[i]);
    if (c == '"') {
      ++i;
      return true;
    }
    if (c == '\\') {
      if (i + 1 >= line.size()) return false;
      const char next = line[i + 1];
      if (next == '"' || next == '\\') {
        out += next;
        i += 2;
      } else if (next == 'x' && i + 3 < line.size() && hexValue(line[i + 2]) >= 0 && hexValue(line[i + 3]) >= 0) {
        out += static_cast<char>(hexValue(line[i + 2]) * 16 + hexValue(line[i + 3]));
        i += 4;
      } else {
        return false;
      }
    } else if (c < 0x20 || c == 0x7F) {
      return false;
    } else {
      out += static_cast<char>(c);
      ++i;
    }
  }
  return false;  // no closing quote: the line was cut
}

}  // namespace

ParseResult parseProfile(std::string_view text) {
  ParseResult result;
  std::string app, key, value;
  bool inSection = false;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  // Text without a final LF still yields its last line, because npos runs the line to the end of
  // the text.
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNumber;
    // Only one trailing CR is removed, so CRLF files read like LF files.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t i = 0;
    skipBlanks(line, i);
    bool ok = true;
    if (i == line.size() || line[i] == '#') {
      // blank or comment
    } else if (line[i] == '[') {
      ++i;
      ok = readQuoted(line, i, app) && i < line.size() && line[i] == ']';
      if (ok) {
        ++i;
        skipBlanks(line, i);
        ok = i == line.size();
      }
      inSection = ok;
    } else {
      // A key line before any good header fails, because inSection starts false.
      ok = inSection && readQuoted(line, i, key);
      if (ok) {
        skipBlanks(line, i);
        ok = i < line.size() && line[i] == '=';
        ++i;
      }
      if (ok) {
        skipBlanks(line, i);
        ok = readQuoted(line, i, value);
      }
      if (ok) {
        skipBlanks(line, i);
        ok = i == line.size();
      }
      // set makes the section on its first key, so a header with no keys leaves no section.
      if (ok) result.data.set(app, key, value);
    }
    // The first bad line ends parsing: complete turns false, lineStopped holds its 1-based number
    // and no later line is read.
    if (!ok) {
      result.complete = false;
      result.lineStopped = lineNumber;
      break;
    }
  }
  return result;
}

}  // namespace pmlayer::profile
