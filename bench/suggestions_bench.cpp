// Suggestions for missed words, with the page cache warm: the headwords
// within two edits of a word that is no headword, from the set's suggestion
// index, nothing prepared at start.
//
//   BM_SuggestionsMiss/0  a generated UTF-8 set of 1,000,000 headwords
//                         (letters with accents, Greek and Cyrillic), made
//                         once into $TMPDIR/lexora-bench-1m-suggest
//   BM_SuggestionsMiss/1  a real dictionary: LEXORA_SUGGESTION_SET, the base
//                         path of a set compiled with its index (default
//                         build-release/demo/gcide)
//
// Each iteration is one miss: one of 200 headwords changed by one or two
// random edits (a letter replaced, dropped, added, or two neighbours
// swapped) that make no headword. The counter "found" is the mean number of
// suggestions a miss got.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"
#include "engine/unicode.h"
#include "bench/bench_words.h"

namespace {

constexpr int kHeadwords = 1000000;

std::unique_ptr<lexora::Dictionary> open(const std::string& base) {
  const std::size_t slash = base.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  auto d = std::make_unique<lexora::Dictionary>(name.c_str(), dir.c_str());
  return d->status() == 0 ? std::move(d) : nullptr;
}

std::u32string decoded(const std::string& word) {
  std::u32string out;
  for (std::size_t at = 0; at < word.size();) {
    char32_t c = 0;
    at += static_cast<std::size_t>(lexora::unicode::decode(word, at, c));
    out.push_back(c);
  }
  return out;
}

std::string encoded(const std::u32string& word) {
  std::string out;
  for (char32_t c : word) lexora::unicode::append(out, c);
  return out;
}

// One or two random edits of `word`, with letters taken from the word itself.
std::string misspelt(const std::string& word, std::mt19937& rng) {
  std::u32string w = decoded(word);
  const int edits = 1 + static_cast<int>(rng() % 2);
  for (int e = 0; e < edits && w.size() > 2; ++e) {
    const std::size_t at = rng() % w.size();
    const char32_t letter = w[rng() % w.size()];
    switch (rng() % 4) {
      case 0: w[at] = letter == w[at] ? U'x' : letter; break;
      case 1: w.erase(at, 1); break;
      case 2: w.insert(at, 1, letter); break;
      default:
        if (at + 1 < w.size()) std::swap(w[at], w[at + 1]);
        else w[at] = U'q';
    }
  }
  return encoded(w);
}

struct Subject {
  std::unique_ptr<lexora::Dictionary> dictionary;
  std::vector<std::string> misses;
};

Subject makeSubject(bool real) {
  Subject s;
  std::vector<std::string> words;
  if (real) {
    const char* env = std::getenv("LEXORA_SUGGESTION_SET");
    s.dictionary = open(env != nullptr ? env : "build-release/demo/gcide");
    if (!s.dictionary) return s;
    const std::int32_t n = s.dictionary->header().headwordCount;
    std::mt19937 pick(7);
    for (int i = 0; i < 2000 && n > 0; ++i) {
      std::string w = s.dictionary->wordAt(static_cast<std::int32_t>(pick() % static_cast<unsigned>(n)));
      if (lexora::unicode::countChars(w) >= 4 && w.find(' ') == std::string::npos) words.push_back(w);
    }
  } else {
    const std::string dir = (std::filesystem::temp_directory_path() / "lexora-bench-1m-suggest/").string();
    words = lexora::bench::generatedWords(true, kHeadwords);
    if (!std::filesystem::exists(dir + "bench.sug")) {
      std::filesystem::create_directories(dir);
      std::vector<lexora::FileSetEntry> entries;
      for (const std::string& w : words) entries.push_back({w, w + ": a short article"});
      lexora::FileSetOptions o;
      o.encoding = lexora::SetEncoding::kUtf8;
      o.suggestionIndex = true;
      if (!lexora::writeFileSet(dir + "bench", std::move(entries), o).ok) return s;
    }
    s.dictionary = open(dir + "bench");
  }
  if (!s.dictionary) return s;
  std::mt19937 rng(11);
  while (s.misses.size() < 200 && !words.empty()) {
    const std::string w = misspelt(words[rng() % words.size()], rng);
    s.dictionary->lookupText(w.c_str());
    if (!s.dictionary->exactMatch()) s.misses.push_back(w);
  }
  return s;
}

void BM_SuggestionsMiss(benchmark::State& state) {
  static Subject subjects[2] = {makeSubject(false), makeSubject(true)};
  Subject& s = subjects[state.range(0)];
  if (!s.dictionary || s.misses.empty()) {
    state.SkipWithError("no set with a suggestion index (LEXORA_SUGGESTION_SET)");
    return;
  }
  std::size_t i = 0, found = 0, runs = 0;
  for (auto _ : state) {
    const auto words = s.dictionary->suggestionsText(s.misses[i].c_str());
    found += words.size();
    ++runs;
    benchmark::DoNotOptimize(words.data());
    i = (i + 1) % s.misses.size();
  }
  state.counters["found"] = runs ? static_cast<double>(found) / static_cast<double>(runs) : 0.0;
}
BENCHMARK(BM_SuggestionsMiss)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
