#include "engine/article_parts.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace lexora {

namespace {
void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}
}  // namespace

bool ArticleParts::load(const ReadAt& read, std::int64_t fileSize, std::int32_t headwordCount, std::string* why) {
  entries_.clear();
  partCount_ = 0;
  unsigned char head[PARTS_HEADER_SIZE];
  if (fileSize < PARTS_HEADER_SIZE || read(0, head, PARTS_HEADER_SIZE) != PARTS_HEADER_SIZE) {
    say(why, "no header");
    return false;
  }
  if (std::memcmp(head, PARTS_MAGIC, sizeof PARTS_MAGIC) != 0) {
    say(why, "the magic is wrong");
    return false;
  }
  if (decodeInt32(head + 8) != headwordCount) {
    say(why, "it counts " + std::to_string(decodeInt32(head + 8)) + " headwords, the index " +
                 std::to_string(headwordCount));
    return false;
  }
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
  entries_.resize(static_cast<std::size_t>(count));
  for (std::int64_t e = 0; e < count; ++e) {
    const unsigned char* p = raw.get() + e * PARTS_ENTRY_SIZE;
    Entry& entry = entries_[static_cast<std::size_t>(e)];
    entry = {decodeInt32(p), decodeInt32(p + 4), decodeInt32(p + 8)};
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
  return true;
}

ArticleParts::Found ArticleParts::find(std::int32_t index, const ReadAt& read, std::vector<StreamText>& out,
                                       std::string* why) const {
  out.clear();
  auto at = std::lower_bound(entries_.begin(), entries_.end(), index,
                             [](const Entry& e, std::int32_t i) { return e.index < i; });
  if (at == entries_.end() || at->index != index) return Found::kNone;
  return partsOf(static_cast<std::size_t>(at - entries_.begin()), read, out, why) ? Found::kParts
                                                                                   : Found::kDamaged;
}

bool ArticleParts::partsOf(std::size_t e, const ReadAt& read, std::vector<StreamText>& out, std::string* why) const {
  out.clear();
  if (e >= entries_.size()) {
    say(why, "no such entry");
    return false;
  }
  const Entry& entry = entries_[e];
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
  std::int64_t joined = 0;
  out.resize(static_cast<std::size_t>(entry.count));
  for (std::int32_t k = 0; k < entry.count; ++k) {
    StreamText& text = out[static_cast<std::size_t>(k)];
    text = {decodeInt32(raw.get() + k * PARTS_PART_SIZE), decodeInt32(raw.get() + k * PARTS_PART_SIZE + 4)};
    if (text.offset < 0 || text.length < 1 || text.length > ARTICLE_MAX_LENGTH) {
      out.clear();
      say(why, "part " + std::to_string(k) + " has offset " + std::to_string(text.offset) + " and length " +
                   std::to_string(text.length));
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
