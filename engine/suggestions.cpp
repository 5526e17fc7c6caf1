// Dictionary's suggestions for a missed word, from the set's ".sug" index
// (layout in suggestion_index.h).
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/suggestion_index.h"

namespace lexora {

std::vector<std::string> Dictionary::suggestionsText(const char* utf8Word, std::size_t most) {
  std::vector<std::string> words;
  if (utf8Word == nullptr || most == 0 || suggestionIndexDamaged_) return words;
  if (!suggestionIndexTried_) {
    suggestionIndexTried_ = true;
    if ((setRecord_.features & FEATURE_SUGGESTION_INDEX) != 0 && basePath_[0] != '\0') {
      // Mapped, not read: the sweep touches every page of it anyway, and a
      // mapping costs nothing until the first miss. (The compiler replaces
      // a set's files by renaming, so a mapped file never shrinks under us.)
      auto file = std::make_unique<MappedFile>(std::string(basePath_) + ".sug");
      if (file->empty()) suggestionIndexDamaged_ = true;  // announced but missing
      else suggestionFile_ = std::move(file);
    }
  }
  if (!suggestionFile_) return words;

  // The key the index holds for the word, made as the lookup makes it.
  std::string key;
  if (utf8_) {
    key = foldedQuery(utf8Word);
  } else {
    char normalised[32];
    const std::string bytes = fromText(utf8Word).substr(0, sizeof normalised - 1);
    normalise(bytes.c_str(), normalised);
    key = normalised;
  }
  if (key.empty()) return words;

  std::vector<SuggestionHit> hits;
  if (findSuggestions(suggestionFile_->bytes(), key, header_.headwordCount, most, hits,
                      SUGGESTION_MAX_DISTANCE) != SuggestionStatus::kOk) {
    suggestionIndexDamaged_ = true;
    suggestionFile_.reset();
    return words;
  }
  for (const SuggestionHit& hit : hits) {
    std::string word = toText(wordAt(hit.record));
    if (word.empty()) continue;
    bool seen = false;
    for (const std::string& w : words) seen = seen || w == word;
    if (!seen) words.push_back(std::move(word));
  }
  return words;
}

}  // namespace lexora
