// The words looked up, in order, for stepping back and forward through them
// (Alt+Left, Alt+Right, the mouse's back and forward buttons). Each entry
// keeps what going back to it restores: the dictionary, the entry's word and
// the headword selected. Nothing here touches a window; the controller
// records and restores.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace lexora::ui {

struct HistoryEntry {
  std::int32_t dictionary = 0;  // 1-based position in the dictionary list
  std::string word;             // the entry field's text, UTF-8
  std::int32_t selection = 0;   // global index of the selected headword
  bool operator==(const HistoryEntry&) const = default;
};

class History {
 public:
  static constexpr std::size_t kMostEntries = 100;

  // A word looked up. `typed` for text the user is typing: while the text
  // only grows from the word of the current entry, itself typed, it is
  // still the same word being typed and replaces it; text that is a prefix
  // of it (backspacing) leaves it alone. Anything else becomes a new entry
  // after the current one (entries forward of it are dropped), unless it
  // names the current entry's dictionary and word again. Empty words are
  // not kept. The oldest entries go past kMostEntries.
  void record(const HistoryEntry& entry, bool typed);
  // The user selected another headword of the current entry's word.
  void noteSelection(std::int32_t dictionary, std::int32_t selection);
  // Steps back or forward; null (and no step) at either end.
  const HistoryEntry* back();
  const HistoryEntry* forward();
  // A step was restored: typing goes on from it as a new word.
  void endTyping() { typing_ = false; }

  const std::vector<HistoryEntry>& entries() const { return entries_; }
  std::size_t current() const { return current_; }

  // The profile's form: one line per entry, oldest first,
  // "dictionary TAB selection TAB word"; parse() takes the last kMostEntries
  // well-formed lines (others are skipped), the current entry the newest.
  std::string serialize() const;
  static History parse(std::string_view text);

 private:
  std::vector<HistoryEntry> entries_;
  std::size_t current_ = 0;  // index of the current entry; entries_ empty: 0
  bool typing_ = false;      // the current entry was typed and typing goes on
};

}  // namespace lexora::ui
