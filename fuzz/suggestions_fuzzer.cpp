// Fuzz target: the suggestion index (engine/suggestion_index.h).
//
// Input: one byte of mode, then
//   mode bit 0 clear: a query (one byte of length, its bytes), two bytes of
//     record count, and the rest as an index file, searched as the reader
//     would: whatever it says, every suggestion names a record of the set,
//     closest first, at most eight;
//   mode bit 0 set: keys, one a line, sorted and made distinct, built into an
//     index that must search without damage and check against its keys.
// Mode bit 1 makes the keys bytes rather than UTF-8.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "engine/suggestion_index.h"
#include "fuzz/fuzz_support.h"

namespace {

using lexora::SuggestionHit;
using lexora::SuggestionStatus;
using lexora::fuzz::check;

void searchIndex(std::string_view index, std::string_view query, std::int32_t records) {
  std::vector<SuggestionHit> hits;
  bool exact = false;
  const SuggestionStatus status = lexora::findSuggestions(index, query, records, 8, hits, 2, &exact);
  check(status == SuggestionStatus::kOk || hits.empty(), "a damaged index gave suggestions");
  check(hits.size() <= 8, "more suggestions than asked for");
  check(!exact || hits.empty(), "suggestions for a word that is a key");
  for (std::size_t i = 0; i < hits.size(); ++i) {
    check(hits[i].record >= 0 && hits[i].record < records, "a suggestion outside the set");
    check(hits[i].distance >= 1 && hits[i].distance <= 2, "a suggestion too far");
    check(i == 0 || hits[i - 1].distance <= hits[i].distance, "suggestions out of order");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  lexora::fuzz::ByteReader in(data, size);
  const unsigned mode = in.u8();
  const bool utf8 = (mode & 2) == 0;
  if ((mode & 1) == 0) {
    const std::string query(in.take(in.u8()));
    const auto records = static_cast<std::int32_t>(in.u8() | in.u8() << 8);
    const std::string index(in.rest());
    searchIndex(index, query, records);
    return 0;
  }
  const std::string text(in.rest());
  std::vector<std::string> keys;
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t end = std::min(text.find('\n', at), text.size());
    keys.push_back(text.substr(at, end - at));
    at = end + 1;
  }
  std::sort(keys.begin(), keys.end());
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  const std::string index = lexora::buildSuggestionIndex(keys, utf8);
  check(lexora::checkSuggestionIndex(index, keys, utf8).empty(), "a built index fails its check");
  for (const std::string& key : keys) {
    std::vector<SuggestionHit> hits;
    check(lexora::findSuggestions(index, key, static_cast<std::int32_t>(keys.size()), 8, hits) ==
              SuggestionStatus::kOk,
          "a built index reads as damaged");
    std::string near = key;
    if (!near.empty()) near.pop_back();
    searchIndex(index, near + "x", static_cast<std::int32_t>(keys.size()));
  }
  return 0;
}
