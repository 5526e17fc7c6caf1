/*
 * Keeps a bounded list of looked-up words with a cursor on the current one. record either rewrites
 * the current entry while the same word is being typed, or drops everything forward of the cursor
 * and appends. back, forward and noteSelection end the typing state. serialize and parse turn the
 * list into tab-separated lines and back.
 */
#include "ui/history.h"

#include <charconv>

namespace lexora::ui {

namespace {

bool startsWith(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && text.substr(0, prefix.size()) == prefix;
}

// Fails unless the whole text is a number: for "12x" parsing stops at 'x', so p != end; an empty
// text fails too.
bool parseNumber(std::string_view text, std::int32_t& value) {
  const char* end = text.data() + text.size();
  auto [p, error] = std::from_chars(text.data(), end, value);
  return error == std::errc() && p == end;
}

}  // namespace

void History::record(const HistoryEntry& entry, bool typed) {
  if (entry.word.empty()) return;
  if (!entries_.empty()) {
    HistoryEntry& now = entries_[current_];
    const bool sameWord = now.dictionary == entry.dictionary && now.word == entry.word;
    // Current typed "house", then "hous" typed: a prefix of it, so ignored and "house" stays.
    if (typed && typing_ && startsWith(now.word, entry.word) && !sameWord) return;  // backspacing
    // Typed "hou", then "hous": it extends "hou", so the entry is replaced rather than added.
    if (sameWord || (typed && typing_ && startsWith(entry.word, now.word))) {
      now = entry;
      typing_ = typed;
      return;
    }
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(current_) + 1, entries_.end());
  }
  entries_.push_back(entry);
  // At 101 entries the oldest goes; current_ is then set from the new size, so it stays on the
  // newest.
  if (entries_.size() > kMostEntries) entries_.erase(entries_.begin());
  current_ = entries_.size() - 1;
  typing_ = typed;
}

void History::noteSelection(std::int32_t dictionary, std::int32_t selection) {
  if (entries_.empty() || entries_[current_].dictionary != dictionary) return;
  entries_[current_].selection = selection;
  typing_ = false;
}

const HistoryEntry* History::back() {
  if (entries_.empty() || current_ == 0) return nullptr;
  typing_ = false;
  return &entries_[--current_];
}

const HistoryEntry* History::forward() {
  // Also covers the empty list: current_ is 0 and the size is 0, so it returns null.
  if (current_ + 1 >= entries_.size()) return nullptr;
  typing_ = false;
  return &entries_[++current_];
}

std::string History::serialize() const {
  std::string out;
  for (const HistoryEntry& e : entries_) {
    // A word with a line end or a tab in it would break the line apart.
    if (e.word.find_first_of("\t\r\n") != std::string::npos) continue;
    out += std::to_string(e.dictionary) + "\t" + std::to_string(e.selection) + "\t" + e.word + "\n";
  }
  return out;
}

History History::parse(std::string_view text) {
  History h;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    const std::size_t tab1 = line.find('\t');
    // tab2 stays npos when there is no first tab, so a line needs two tabs; any further tab stays
    // in the word.
    const std::size_t tab2 = tab1 == std::string_view::npos ? tab1 : line.find('\t', tab1 + 1);
    if (tab2 == std::string_view::npos) continue;
    HistoryEntry e;
    if (!parseNumber(line.substr(0, tab1), e.dictionary) || e.dictionary < 1 ||
        !parseNumber(line.substr(tab1 + 1, tab2 - tab1 - 1), e.selection) || e.selection < 0)
      continue;
    e.word.assign(line.substr(tab2 + 1));
    if (e.word.empty() || e.word.find('\r') != std::string::npos) continue;
    h.entries_.push_back(std::move(e));
    if (h.entries_.size() > kMostEntries) h.entries_.erase(h.entries_.begin());
  }
  // Without entries current_ is 0; typing_ stays false, so the first typed word after loading is a
  // new entry.
  h.current_ = h.entries_.empty() ? 0 : h.entries_.size() - 1;
  return h;
}

}  // namespace lexora::ui
