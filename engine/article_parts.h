// The reading side of article parts (layout in format.h, "Article parts"):
// which headwords' articles are made of several stored texts, and where
// those texts are in the article stream.
//
// The entries are read once, checked as a whole (ascending headword
// indexes inside the set, the file's size as the header says) before they
// size anything; an entry's parts are read and checked each time they are
// asked for, so a damaged entry only makes its own article unreadable.
//
// Second-layout entries stay as the file stores them (a few bytes each),
// with every 16th entry's place noted: a lookup decodes at most 16 of them,
// and opening a set's parts writes no table of every entry (GCIDE: 60 KB of
// entries, where decoded they took 320 KB).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/format.h"

namespace lexora {

// One stored text of the article stream: its offset and its length with its
// NUL.
struct StreamText {
  std::int32_t offset = 0;
  std::int32_t length = 0;
};

class ArticleParts {
 public:
  // Reads `n` bytes at `offset` of ".prt" into `into`; gives the bytes
  // obtained, -1 when the read failed.
  using ReadAt = std::function<std::int64_t(std::int64_t offset, void* into, std::int64_t n)>;

  struct Entry {
    std::int32_t index = 0;  // the headword's
    // Its first part: a number of the part table (first layout), or where
    // its parts start, counted from the first entry's (second layout).
    std::int32_t first = 0;
    std::int32_t count = 0;  // its parts
    std::int32_t bytes = 0;  // second layout: the bytes of its parts
  };

  enum class Found {
    kNone,     // the headword's article is its record's text alone
    kParts,    // made of the parts given
    kDamaged,  // its entry breaks the layout: the article is unreadable
  };

  // Reads the header and the entries of a ".prt" of `fileSize` bytes (either
  // layout) for a set of `headwordCount` headwords. False, with the reason in `why`, when
  // the file is not one, belongs to another set, or does not fit its size.
  bool load(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount, std::string* why = nullptr);

  // Every entry, in order. Of the second layout, decoded on the first call
  // (for tools that go through them all; a lookup does not need them).
  const std::vector<Entry>& entries() const;
  std::int64_t partCount() const { return partCount_; }

  // The parts of headword `index` into `out` (cleared first).
  Found find(std::int32_t index, const ReadAt& read, std::vector<StreamText>& out, std::string* why = nullptr) const;
  // The parts of entries()[e] into `out`: false, with the reason, when the
  // entry breaks the layout (parts outside the table, too many, a text's
  // length out of bounds, or more than ARTICLE_MAX_LENGTH joined).
  bool partsOf(std::size_t e, const ReadAt& read, std::vector<StreamText>& out, std::string* why = nullptr) const;

 private:
  bool loadFirst(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount, const unsigned char* head,
                 std::string* why);
  // `head` holds the first 16 bytes of the header; the rest is read into it.
  bool loadSecond(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount, unsigned char* head,
                  std::string* why);
  bool partsOfSecond(const Entry& entry, const ReadAt& read, std::vector<StreamText>& out, std::string* why) const;
  // Each text's length in bounds and all of them joined within an
  // article's; `out` is emptied when not.
  static bool textsFit(std::vector<StreamText>& out, std::string* why);

  // Second layout: the entries from group g * kGroupEntries on, decoded
  // from groups_[g].position of entryBytes_.
  static constexpr std::int64_t kGroupEntries = 16;
  struct Group {
    std::int32_t index = 0;      // its first entry's headword
    std::int32_t first = 0;      // its first entry's parts, from the first entry's
    std::uint32_t position = 0;  // its first entry's bytes, in entryBytes_
  };
  // Calls visit(entry) for the entries of group g in order (at most
  // kGroupEntries) while it gives true.
  template <typename Visit>
  void visitGroup(std::size_t g, Visit&& visit) const;

  // First layout: all entries, read at load(); second layout: filled by
  // entries() when first called.
  mutable std::vector<Entry> entries_;
  mutable bool entriesDecoded_ = false;
  std::unique_ptr<unsigned char[]> entryBytes_;
  std::int64_t entryBytesSize_ = 0;
  std::int64_t entryCount_ = 0;
  std::vector<Group> groups_;
  int version_ = 0;
  std::int64_t tableOffset_ = 0;  // the part table (first layout) or the parts (second)
  std::int64_t partCount_ = 0;
};

}  // namespace lexora
