/*
 * Reads the table that maps a headword to the several stream texts its article is joined from, in
 * one of two layouts chosen by the header's magic. load() checks the header's headword count
 * against the index's, then hands off to loadFirst(), which decodes fixed-size entries into
 * entries_ at once, or to loadSecond(), which checks packed varint entries and keeps only their
 * bytes plus a Group record every kGroupEntries entries. find() searches entries_ or the groups
 * for a headword and reads that entry's parts with partsOf() or partsOfSecond(). Every part list
 * passes textsFit() before it is handed back, and load() must succeed before any lookup.
 */
#include "engine/article_parts.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace lexora {

namespace {
void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}
}  // namespace

// Every member is reset first, so a failed load leaves a set with no entries rather than the
// previous file's.
bool ArticleParts::load(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount, std::string* why) {
  entries_.clear();
  entriesDecoded_ = false;
  entryBytes_.reset();
  entryBytesSize_ = 0;
  entryCount_ = 0;
  groups_.clear();
  partCount_ = 0;
  // Sized for the longer header; only its first PARTS_HEADER_SIZE bytes are read here, and
  // loadSecond() reads the rest into the same buffer.
  unsigned char head[PARTS_V2_HEADER_SIZE];
  if (fileSize < PARTS_HEADER_SIZE || read(0, head, PARTS_HEADER_SIZE) != PARTS_HEADER_SIZE) {
    say(why, "no header");
    return false;
  }
  if (std::memcmp(head, PARTS_V2_MAGIC, sizeof PARTS_V2_MAGIC) == 0) {
    version_ = 2;
  } else if (std::memcmp(head, PARTS_MAGIC, sizeof PARTS_MAGIC) == 0) {
    version_ = 1;
  } else {
    say(why, "the magic is wrong");
    return false;
  }
  if (decodeInt32(head + 8) != headwordCount) {
    say(why, "it counts " + std::to_string(decodeInt32(head + 8)) + " headwords, the index " +
                 std::to_string(headwordCount));
    return false;
  }
  return version_ == 2 ? loadSecond(read, fileSize, headwordCount, head, why)
                       : loadFirst(read, fileSize, headwordCount, head, why);
}

bool ArticleParts::loadFirst(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount,
                             const unsigned char* head, std::string* why) {
  // Computed in 64 bits: a count near INT32_MAX times the entry size cannot overflow before the
  // check below refuses it.
  const std::int64_t count = decodeInt32(head + 12);
  const std::int64_t table = PARTS_HEADER_SIZE + count * PARTS_ENTRY_SIZE;
  // The entries' size is checked against the file's before it sizes anything.
  if (count < 0 || count > headwordCount || table > fileSize || (fileSize - table) % PARTS_PART_SIZE != 0) {
    say(why, "its entries and part table do not fit its size");
    return false;
  }
  std::unique_ptr<unsigned char[]> raw(new unsigned char[static_cast<std::size_t>(count * PARTS_ENTRY_SIZE) + 1]);
  if (count > 0 && read(PARTS_HEADER_SIZE, raw.get(), count * PARTS_ENTRY_SIZE) != count * PARTS_ENTRY_SIZE) {
    say(why, "cannot read its entries");
    return false;
  }
  // Each entry is decoded and checked against the one before it; on a bad one entries_ is cleared
  // so nothing partial remains.
  entries_.resize(static_cast<std::size_t>(count));
  for (std::int64_t e = 0; e < count; ++e) {
    const unsigned char* p = raw.get() + e * PARTS_ENTRY_SIZE;
    Entry& entry = entries_[static_cast<std::size_t>(e)];
    // The fourth field, the parts' byte size, has no use in this layout and stays 0.
    entry = {decodeInt32(p), decodeInt32(p + 4), decodeInt32(p + 8), 0};
    // Ascending and inside the set, or a search could miss an entry.
    if (entry.index < 0 || entry.index >= headwordCount || (e > 0 && entry.index <= entries_[e - 1].index)) {
      entries_.clear();
      say(why, "entry " + std::to_string(e) + " names headword " + std::to_string(entry.index) +
                   " out of order or outside the set");
      return false;
    }
  }
  tableOffset_ = table;
  partCount_ = (fileSize - table) / PARTS_PART_SIZE;
  entryCount_ = count;
  entriesDecoded_ = true;
  return true;
}

bool ArticleParts::loadSecond(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount,
                              unsigned char* head, std::string* why) {
  // `head` already holds the first PARTS_HEADER_SIZE bytes from load(); the rest of the longer
  // header lands right after them.
  if (fileSize < PARTS_V2_HEADER_SIZE ||
      read(PARTS_HEADER_SIZE, head + PARTS_HEADER_SIZE, PARTS_V2_HEADER_SIZE - PARTS_HEADER_SIZE) !=
          PARTS_V2_HEADER_SIZE - PARTS_HEADER_SIZE) {
    say(why, "no header");
    return false;
  }
  const std::int64_t count = decodeInt32(head + 12);
  // Each entry takes 3 to 15 bytes, so 100 entries must take 300 to 1500. Refusing files over
  // INT32_MAX keeps every offset and group position within the 32-bit fields it is stored in.
  const std::int64_t entriesBytes = decodeInt32(head + 16);
  // An entry is three varints of 1 to 5 bytes; both sizes are checked
  // against the file's before they size anything.
  if (count < 0 || count > headwordCount || entriesBytes < 3 * count || entriesBytes > 15 * count ||
      PARTS_V2_HEADER_SIZE + entriesBytes > fileSize || fileSize > INT32_MAX || decodeInt32(head + 20) != 0) {
    say(why, "its entries and parts do not fit its size");
    return false;
  }
  std::unique_ptr<unsigned char[]> raw(new unsigned char[static_cast<std::size_t>(entriesBytes) + 1]);
  if (entriesBytes > 0 && read(PARTS_V2_HEADER_SIZE, raw.get(), entriesBytes) != entriesBytes) {
    say(why, "cannot read its entries");
    return false;
  }
  // Everything after the entries is the parts' varints; the entries' sizes must cover this region
  // exactly, which is checked after the loop.
  const std::int64_t partsBytes = fileSize - PARTS_V2_HEADER_SIZE - entriesBytes;
  groups_.reserve(static_cast<std::size_t>((count + kGroupEntries - 1) / kGroupEntries));
  const unsigned char* p = raw.get();
  const unsigned char* const end = p + entriesBytes;
  // index starts at -1 so that a first gap of 0 names headword 0; first is the offset of the next
  // entry's parts within the parts region.
  std::int64_t index = -1, first = 0, parts = 0;
  // A group whose varints are all one byte long (nearly every group: gaps,
  // part counts and sizes under 128) is summed without a branch an entry.
  // The rules need checking only at its end: the headword and the parts'
  // end only grow, and the smallest size tells whether every one is at
  // least 2. A group that is not so, or breaks a rule, goes entry by entry
  // below, which says which entry broke it.
  constexpr std::int64_t kGroupBytes = 3 * kGroupEntries;
  const auto wholeGroup = [&](std::int64_t e) {
    // Only a full group lying wholly inside the buffer takes this path; a final short group always
    // goes entry by entry.
    if (count - e < kGroupEntries || end - p < kGroupBytes) return false;
    std::uint64_t high = 0;
    for (std::int64_t w = 0; w < kGroupBytes; w += 8) {
      std::uint64_t word;
      std::memcpy(&word, p + w, 8);
      high |= word;
    }
    // A byte with its top bit set starts a varint longer than one byte.
    if (high & 0x8080808080808080ULL) return false;
    std::int64_t i = index, f = first, n = parts;
    // Every byte here is below 128, so 0xFF starts above any size and the minimum comes out exact.
    unsigned smallest = 0xFF;
    for (std::int64_t k = 0; k < kGroupBytes; k += 3) {
      i += std::int64_t{p[k]} + 1;
      n += p[k + 1];
      f += p[k + 2];
      smallest = std::min<unsigned>(smallest, p[k + 2]);
    }
    // Checking the group's final values covers every entry in it, because the headword and the
    // parts' end only grow; one size of 1 anywhere makes smallest 1 and sends the group to the
    // loop below, which names that entry.
    if (i >= headwordCount || smallest < 2 || f > partsBytes) return false;
    // The record describes the group's first entry: its headword (index before the group plus its
    // gap plus 1), where its parts start, and where its varints start in raw.
    groups_.push_back({static_cast<std::int32_t>(index + p[0] + 1), static_cast<std::int32_t>(first),
                       static_cast<std::uint32_t>(p - raw.get())});
    index = i, first = f, parts = n;
    p += kGroupBytes;
    return true;
  };
  for (std::int64_t e = 0; e < count; ++e) {
    // The fast path is tried only at a group's start; when it succeeds the loop skips that group's
    // remaining entries.
    if (e % kGroupEntries == 0 && wholeGroup(e)) {
      e += kGroupEntries - 1;
      continue;
    }
    // Kept so the group record points at this entry's first varint rather than past its three.
    const unsigned char* const at = p;
    std::uint32_t gap, partCount, bytes;
    if (!getVarint(p, end, gap) || !getVarint(p, end, partCount) || !getVarint(p, end, bytes)) {
      groups_.clear();
      say(why, "entry " + std::to_string(e) + " is cut short");
      return false;
    }
    // Ascending and inside the set, or a search could miss an entry; its
    // parts inside the file, back to back with the entry before's.
    index += std::int64_t{gap} + 1;
    // Fewer than 2 bytes cannot hold a part's two varints; the sum keeps the parts inside the
    // parts region.
    if (index >= headwordCount || bytes < 2 || first + bytes > partsBytes) {
      groups_.clear();
      say(why, "entry " + std::to_string(e) + " names headword " + std::to_string(index) + " and " +
                   std::to_string(bytes) + " bytes of parts from " + std::to_string(first) +
                   ": outside the set or the file");
      return false;
    }
    // Groups read entry by entry get a record too, so every group has one for find() and
    // visitGroup().
    if (e % kGroupEntries == 0)
      groups_.push_back({static_cast<std::int32_t>(index), static_cast<std::int32_t>(first),
                         static_cast<std::uint32_t>(at - raw.get())});
    first += bytes;
    parts += partCount;
  }
  // Entry bytes left over, or parts bytes no entry claims, mean the header's sizes do not match
  // the entries.
  if (p != end || first != partsBytes) {
    groups_.clear();
    say(why, "its entries or its parts do not end where the file says");
    return false;
  }
  tableOffset_ = PARTS_V2_HEADER_SIZE + entriesBytes;
  // Only the raw entry bytes are kept; each lookup decodes its group from them again.
  entryBytes_ = std::move(raw);
  entryBytesSize_ = entriesBytes;
  entryCount_ = count;
  partCount_ = parts;
  return true;
}

// Decodes group g's entries from the kept bytes, giving each to `visit` until it returns false;
// the group record supplies the start position and headword, so no other group is read.
template <typename Visit>
void ArticleParts::visitGroup(std::size_t g, Visit&& visit) const {
  const Group& group = groups_[g];
  const unsigned char* p = entryBytes_.get() + group.position;
  const unsigned char* const end = entryBytes_.get() + entryBytesSize_;
  std::int64_t index = group.index, first = group.first;
  // The last group may be short: with 600 entries and a group size of 256, group 2 holds 88.
  const std::int64_t n =
      std::min<std::int64_t>(kGroupEntries, entryCount_ - static_cast<std::int64_t>(g) * kGroupEntries);
  for (std::int64_t k = 0; k < n; ++k) {
    std::uint32_t gap = 0, parts = 0, bytes = 0;
    // load() decoded every entry: none is cut short or out of bounds.
    getVarint(p, end, gap);
    getVarint(p, end, parts);
    getVarint(p, end, bytes);
    // The first entry's gap is already counted in group.index.
    if (k > 0) index += std::int64_t{gap} + 1;
    // The part count is capped so the int32 cannot turn negative; partsOfSecond() then refuses it
    // as too many.
    const Entry entry{static_cast<std::int32_t>(index), static_cast<std::int32_t>(first),
                      static_cast<std::int32_t>(std::min<std::uint32_t>(parts, INT32_MAX)),
                      static_cast<std::int32_t>(bytes)};
    if (!visit(entry)) return;
    first += bytes;
  }
}

// For the second layout, fills entries_ from every group on the first call, through members that a
// const method may change; the first layout filled it in load().
const std::vector<ArticleParts::Entry>& ArticleParts::entries() const {
  if (!entriesDecoded_) {
    entries_.reserve(static_cast<std::size_t>(entryCount_));
    for (std::size_t g = 0; g < groups_.size(); ++g) visitGroup(g, [this](const Entry& e) {
        entries_.push_back(e);
        return true;
      });
    entriesDecoded_ = true;
  }
  return entries_;
}

ArticleParts::Found ArticleParts::find(std::int32_t index, const ReadAt& read, std::vector<StreamText>& out,
                                       std::string* why) const {
  out.clear();
  if (version_ == 2) {
    // The last group starting at or before `index`, then its entries.
    auto after = std::upper_bound(groups_.begin(), groups_.end(), index,
                                  [](std::int32_t i, const Group& g) { return i < g.index; });
    if (after == groups_.begin()) return Found::kNone;
    Entry found;
    found.index = -1;
    // Entries ascend, so the walk stops at the first headword not below `index`; found keeps index
    // -1 when none equals it.
    visitGroup(static_cast<std::size_t>(after - 1 - groups_.begin()), [&](const Entry& e) {
      if (e.index == index) found = e;
      return e.index < index;
    });
    if (found.index != index) return Found::kNone;
    return partsOfSecond(found, read, out, why) ? Found::kParts : Found::kDamaged;
  }
  // loadFirst() left entries_ sorted by headword, so a binary search finds the headword or shows
  // it absent.
  auto at = std::lower_bound(entries_.begin(), entries_.end(), index,
                             [](const Entry& e, std::int32_t i) { return e.index < i; });
  if (at == entries_.end() || at->index != index) return Found::kNone;
  return partsOf(static_cast<std::size_t>(at - entries_.begin()), read, out, why) ? Found::kParts
                                                                                   : Found::kDamaged;
}

// Indexing goes through entries() so that a second-layout set has entries_ decoded before
// entries_[e] is read.
bool ArticleParts::partsOf(std::size_t e, const ReadAt& read, std::vector<StreamText>& out, std::string* why) const {
  out.clear();
  if (e >= entries().size()) {
    say(why, "no such entry");
    return false;
  }
  const Entry& entry = entries_[e];
  if (version_ == 2) return partsOfSecond(entry, read, out, why);
  // The parts first to first + count - 1 must lie within the part table, summed in 64 bits.
  if (entry.count < 2 || entry.count > ARTICLE_PARTS_MAX || entry.first < 0 ||
      std::int64_t{entry.first} + entry.count > partCount_) {
    say(why, "its " + std::to_string(entry.count) + " parts from part " + std::to_string(entry.first) +
                 " are not inside the part table of " + std::to_string(partCount_));
    return false;
  }
  const std::int64_t bytes = std::int64_t{entry.count} * PARTS_PART_SIZE;
  std::unique_ptr<unsigned char[]> raw(new unsigned char[static_cast<std::size_t>(bytes)]);
  if (read(tableOffset_ + std::int64_t{entry.first} * PARTS_PART_SIZE, raw.get(), bytes) != bytes) {
    say(why, "cannot read its parts");
    return false;
  }
  out.resize(static_cast<std::size_t>(entry.count));
  for (std::int32_t k = 0; k < entry.count; ++k) {
    out[static_cast<std::size_t>(k)] = {decodeInt32(raw.get() + k * PARTS_PART_SIZE),
                                        decodeInt32(raw.get() + k * PARTS_PART_SIZE + 4)};
  }
  return textsFit(out, why);
}

bool ArticleParts::partsOfSecond(const Entry& entry, const ReadAt& read, std::vector<StreamText>& out,
                                 std::string* why) const {
  // Two varints a part of at most 5 bytes each: a count the bytes cannot
  // hold is refused before anything is sized by it.
  if (entry.count < 2 || entry.count > ARTICLE_PARTS_MAX || entry.bytes < 2 * std::int64_t{entry.count} ||
      entry.bytes > 10 * std::int64_t{entry.count}) {
    say(why, "its " + std::to_string(entry.count) + " parts cannot be " + std::to_string(entry.bytes) + " bytes");
    return false;
  }
  // entry.bytes is at most ten times a count already capped by ARTICLE_PARTS_MAX, so this
  // allocation is bounded.
  std::unique_ptr<unsigned char[]> raw(new unsigned char[static_cast<std::size_t>(entry.bytes)]);
  if (read(tableOffset_ + entry.first, raw.get(), entry.bytes) != entry.bytes) {
    say(why, "cannot read its parts");
    return false;
  }
  const unsigned char* p = raw.get();
  const unsigned char* const end = p + entry.bytes;
  out.resize(static_cast<std::size_t>(entry.count));
  std::int64_t previousEnd = 0;
  for (std::int32_t k = 0; k < entry.count; ++k) {
    std::uint32_t offset, length;
    if (!getVarint(p, end, offset) || !getVarint(p, end, length)) {
      out.clear();
      say(why, "part " + std::to_string(k) + " is cut short");
      return false;
    }
    std::int64_t at = offset;
    // The first part's offset is absolute; each later one is a signed distance from where the part
    // before it ended, even for forward and odd for back: after an end of 100, a varint of 6 gives
    // 103 and one of 5 gives 100 - 2 - 1 = 97.
    if (k > 0) at = previousEnd + (offset % 2 == 0 ? std::int64_t{offset / 2} : -std::int64_t{offset / 2} - 1);
    // The offset is checked in 64 bits, so a step back past zero or past INT32_MAX is caught
    // before it is narrowed.
    if (at < 0 || at > INT32_MAX || length > static_cast<std::uint32_t>(ARTICLE_MAX_LENGTH)) {
      out.clear();
      say(why, "part " + std::to_string(k) + " has offset " + std::to_string(at) + " and length " +
                   std::to_string(length));
      return false;
    }
    out[static_cast<std::size_t>(k)] = {static_cast<std::int32_t>(at), static_cast<std::int32_t>(length)};
    previousEnd = at + length;
  }
  // Bytes left unread mean the entry's size does not match its parts.
  if (p != end) {
    out.clear();
    say(why, "its parts end " + std::to_string(end - p) + " bytes before its last byte");
    return false;
  }
  return textsFit(out, why);
}

// Each part must be non-empty and no longer than an article may be; the joined size counts each
// length less one, plus one overall, so parts of 10 and 20 bytes count as 29.
bool ArticleParts::textsFit(std::vector<StreamText>& out, std::string* why) {
  std::int64_t joined = 0;
  for (std::size_t k = 0; k < out.size(); ++k) {
    const StreamText& text = out[k];
    if (text.offset < 0 || text.length < 1 || text.length > ARTICLE_MAX_LENGTH) {
      say(why, "part " + std::to_string(k) + " has offset " + std::to_string(text.offset) + " and length " +
                   std::to_string(text.length));
      out.clear();
      return false;
    }
    joined += text.length - 1;
  }
  if (joined + 1 > ARTICLE_MAX_LENGTH) {
    out.clear();
    say(why, "its parts join to " + std::to_string(joined) + " bytes, more than an article may hold");
    return false;
  }
  return true;
}

}  // namespace lexora
