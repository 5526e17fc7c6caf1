// The headwords of the generated benchmark sets, shared by the benchmarks
// that make them: random words of 5 to 14 letters, lower-case Latin for a
// single-byte set; for a UTF-8 set seven in ten Latin with accents, the rest
// Greek or Cyrillic. The same seed gives the same words in every benchmark.
#pragma once

#include <random>
#include <set>
#include <string>
#include <vector>

namespace lexora::bench {

// Letters of the UTF-8 sets: Latin with and without accents, Greek, Cyrillic.
inline const std::vector<std::vector<std::string>>& utf8Alphabets() {
  static const std::vector<std::vector<std::string>> alphabets = {
      {"a", "b", "c", "d", "e", "é", "è", "f", "g", "h", "i", "j", "k", "l", "m", "n", "ñ", "o", "ö", "p",
       "q", "r", "s", "ß", "t", "u", "ü", "v", "w", "x", "y", "z"},
      {"α", "ά", "β", "γ", "δ", "ε", "έ", "ζ", "η", "θ", "ι", "ί", "κ", "λ", "μ", "ν", "ξ", "ο", "ό", "π",
       "ρ", "σ", "τ", "υ", "φ", "χ", "ψ", "ω"},
      {"а", "б", "в", "г", "д", "е", "ё", "ж", "з", "и", "й", "к", "л", "м", "н", "о", "п", "р", "с", "т",
       "у", "ф", "х", "ц", "ч", "ш", "щ", "ы", "э", "ю", "я"},
  };
  return alphabets;
}

// `count` distinct words, sorted.
inline std::vector<std::string> generatedWords(bool utf8, std::size_t count) {
  std::mt19937 rng(2026);
  std::set<std::string> unique;
  while (unique.size() < count) {
    const int length = 5 + static_cast<int>(rng() % 10);
    std::string w;
    if (!utf8) {
      for (int i = 0; i < length; ++i) w.push_back(static_cast<char>('a' + rng() % 26));
    } else {
      const unsigned pick = rng() % 10;
      const auto& letters = utf8Alphabets()[pick < 7 ? 0 : pick < 9 ? 1 : 2];
      for (int i = 0; i < length; ++i) w += letters[rng() % letters.size()];
    }
    unique.insert(w);
  }
  return {unique.begin(), unique.end()};
}

}  // namespace lexora::bench
