/*
 * Keeps a profile's applications and keys in order-preserving vectors with ordered maps from names
 * to positions, writes them as quoted text and reads that text back without losing lines it cannot
 * parse. sectionIndex_ maps an app to its place in sections_, and keyIndex_ holds, at that same
 * place, a map from each key to its place in entries; every change must keep all three in step.
 * parseProfile sorts lines into good entries, a section's unparsed lines, leading lines and orphan
 * lines, and formatProfile writes each group back where the reader will put it again.
 */
#include "pm/profile_format.h"

#include <algorithm>

namespace pmlayer::profile {

// ---------------------------------------------------------------------------
// ProfileData

const Section* ProfileData::section(std::string_view app) const {
  // std::less<> lets the index be searched with a string_view without building a string.
  auto it = sectionIndex_.find(app);
  return it == sectionIndex_.end() ? nullptr : &sections_[it->second];
}

Section* ProfileData::sectionFor(std::string_view app) {
  auto it = sectionIndex_.find(app);
  if (it != sectionIndex_.end()) return &sections_[it->second];
  // The index gets sections_.size(), the place the section is about to take, and keyIndex_ grows
  // in the same step so both vectors keep equal length.
  sectionIndex_.emplace(std::string(app), sections_.size());
  sections_.push_back(Section{std::string(app), {}, {}});
  keyIndex_.emplace_back();
  return &sections_.back();
}

void ProfileData::reindexSections() {
  sectionIndex_.clear();
  // An erase moves every later section down one place, so the whole map is rebuilt rather than
  // patched.
  for (std::size_t i = 0; i < sections_.size(); ++i) sectionIndex_.emplace(sections_[i].app, i);
}

const std::string* ProfileData::find(std::string_view app, std::string_view key) const {
  auto s = sectionIndex_.find(app);
  if (s == sectionIndex_.end()) return nullptr;
  const Index& keys = keyIndex_[s->second];
  auto e = keys.find(key);
  return e == keys.end() ? nullptr : &sections_[s->second].entries[e->second].value;
}

void ProfileData::set(std::string_view app, std::string_view key, std::string_view value) {
  Section* s = sectionFor(app);
  // The section's place is its distance from the vector's start, the same place that holds its key
  // index.
  Index& keys = keyIndex_[static_cast<std::size_t>(s - sections_.data())];
  auto e = keys.find(key);
  if (e != keys.end()) {
    s->entries[e->second].value = std::string(value);
    return;
  }
  // A new key's position is entries.size() before the push: the third key of a section gets
  // position 2.
  keys.emplace(std::string(key), s->entries.size());
  s->entries.push_back(Entry{std::string(key), std::string(value)});
}

void ProfileData::addUnparsedLine(std::string_view app, std::string_view line) {
  // Making the section here lets a section exist with unparsed lines but no entries.
  sectionFor(app)->unparsed.emplace_back(line);
}

bool ProfileData::erase(std::string_view app, std::string_view key) {
  auto s = sectionIndex_.find(app);
  if (s == sectionIndex_.end()) return false;
  const std::size_t at = s->second;
  Index& keys = keyIndex_[at];
  auto e = keys.find(key);
  if (e == keys.end()) return false;
  Section& section = sections_[at];
  const std::size_t removed = e->second;
  section.entries.erase(section.entries.begin() + static_cast<std::ptrdiff_t>(removed));
  keys.erase(e);
  // Entries after the removed one moved down: with keys at 0, 1 and 2, removing 1 leaves the
  // former 2 pointing at 1.
  for (auto& [name, position] : keys)
    if (position > removed) --position;
  // An application without keys does not exist; one that still holds lines
  // the reader could not parse keeps its header for them.
  if (section.entries.empty() && section.unparsed.empty()) eraseSection(app);
  return true;
}

bool ProfileData::eraseSection(std::string_view app) {
  auto s = sectionIndex_.find(app);
  if (s == sectionIndex_.end()) return false;
  const auto at = static_cast<std::ptrdiff_t>(s->second);
  // sections_ and keyIndex_ lose the same place so they stay aligned; the name index is rebuilt
  // because later positions shifted.
  sections_.erase(sections_.begin() + at);
  keyIndex_.erase(keyIndex_.begin() + at);
  reindexSections();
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
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c >= 0x20 && c <= 0x7E) {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  out += '"';
}

}  // namespace

std::string formatProfile(const ProfileData& data) {
  std::string out = "# Lexora profile: [\"application\"] sections of \"key\" = \"value\" lines;\n"
                    "# bytes other than printable ASCII are written \\xHH.\n";
  // Lines kept from before the first header come ahead of every section, so they read back as
  // leading lines.
  for (const std::string& line : data.leadingLines()) {
    out += line;
    out += '\n';
  }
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
    // A section's unparsed lines follow its keys, so they read back under the same header.
    for (const std::string& line : s.unparsed) {
      out += line;
      out += '\n';
    }
  }
  // Orphans go last, each block starting with its bad header, so on the next read they land among
  // the orphans again.
  if (!data.orphanLines().empty()) out += '\n';
  for (const std::string& line : data.orphanLines()) {
    out += line;
    out += '\n';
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
  // Where the lines go: before any header, under a good header (app), or
  // under a bad one (kept with it, verbatim).
  enum class Place { Leading, InSection, Orphan } place = Place::Leading;
  std::size_t lineNumber = 0;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    ++lineNumber;
    // Every CR before the LF goes, so that a kept line reads back the same.
    while (!line.empty() && line.back() == '\r') line.remove_suffix(1);

    std::size_t i = 0;
    skipBlanks(line, i);
    if (i == line.size() || line[i] == '#') continue;  // blank or comment
    bool ok;
    if (line[i] == '[') {
      ++i;
      ok = readQuoted(line, i, app) && i < line.size() && line[i] == ']';
      if (ok) {
        ++i;
        skipBlanks(line, i);
        ok = i == line.size();
      }
      // A bad header sends every following line to the orphans until a good header appears, since
      // its keys belong to no known section.
      place = ok ? Place::InSection : Place::Orphan;
      if (!ok) result.data.addOrphanLine(line);
    } else {
      // A key line is parsed fully before its place is checked, so a well-formed key outside a
      // good section still fails.
      ok = readQuoted(line, i, key);
      if (ok) {
        skipBlanks(line, i);
        ok = i < line.size() && line[i] == '=';
        // i passes the '=' position even when ok is false; the later checks are then skipped.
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
      // A key outside any good section is as unusable as a bad line.
      if (place != Place::InSection) ok = false;
      // A failed line goes to the group for its place: a good section's unparsed lines, the
      // leading lines before any header, or the orphans after a bad header.
      if (ok) result.data.set(app, key, value);
      else if (place == Place::InSection) result.data.addUnparsedLine(app, line);
      else if (place == Place::Leading) result.data.addLeadingLine(line);
      else result.data.addOrphanLine(line);
    }
    // Only the first bad line sets firstBadLine; parsing goes on, so later bad lines leave the
    // number unchanged.
    if (!ok && result.complete) {
      result.complete = false;
      result.firstBadLine = lineNumber;
    }
  }
  return result;
}

}  // namespace pmlayer::profile
