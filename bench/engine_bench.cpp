// Dictionary engine timings on a generated dictionary of 1,000,000
// headwords, with the page cache warm:
//   opening the dictionary, a lookup that stays on the loaded page, a lookup
//   that loads another page, and fetching a 1 KB article.
// The dictionary is generated once into $TMPDIR/lexora-bench-1m and reused.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"

namespace {

constexpr int kHeadwords = 1000000;

struct BenchSet {
  std::string dir;
  std::vector<std::string> words;  // sorted, as stored
};

// Random lower-case words of 5 to 14 letters; every tenth article is 1 KB,
// the others short.
const BenchSet& benchSet() {
  static BenchSet set = [] {
    BenchSet s;
    s.dir = (std::filesystem::temp_directory_path() / "lexora-bench-1m/").string();
    std::mt19937 rng(2026);
    std::set<std::string> unique;
    while (unique.size() < static_cast<std::size_t>(kHeadwords)) {
      std::string w(5 + rng() % 10, 'a');
      for (char& c : w) c = static_cast<char>('a' + rng() % 26);
      unique.insert(w);
    }
    s.words.assign(unique.begin(), unique.end());
    if (!std::filesystem::exists(s.dir + "bench.bdx")) {
      std::filesystem::create_directories(s.dir);
      std::vector<lexora::FileSetEntry> entries;
      entries.reserve(s.words.size());
      for (std::size_t i = 0; i < s.words.size(); ++i) {
        std::string article = s.words[i] + ": ";
        article.resize(i % 10 == 0 ? 1023 : 40, 'x');
        entries.push_back({s.words[i], std::move(article)});
      }
      lexora::FileSetOptions o;
      o.alphabet = "abcdefghijklmnopqrstuvwxyz";
      o.mapFrom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      o.mapTo = "abcdefghijklmnopqrstuvwxyz";
      lexora::WriteResult r = lexora::writeFileSet(s.dir + "bench", std::move(entries), o);
      if (!r.ok) {
        std::fprintf(stderr, "cannot write the benchmark dictionary: %s\n", r.error.c_str());
        std::exit(1);
      }
    }
    return s;
  }();
  return set;
}

void BM_Open(benchmark::State& state) {
  const BenchSet& s = benchSet();
  for (auto _ : state) {
    lexora::Dictionary d("bench", s.dir.c_str());
    benchmark::DoNotOptimize(d.status());
  }
}
BENCHMARK(BM_Open)->Unit(benchmark::kMicrosecond);

void BM_LookupOnLoadedPage(benchmark::State& state) {
  const BenchSet& s = benchSet();
  lexora::Dictionary d("bench", s.dir.c_str());
  // Words inside page 1000, so the loaded page covers every one of them.
  std::vector<std::string> words;
  for (int i = 10; i < 290; i += 7) words.push_back(s.words[1000 * 300 + i]);
  d.lookup(words[0].c_str());
  std::size_t n = 0;
  for (auto _ : state) {
    d.lookup(words[n++ % words.size()].c_str());
    benchmark::DoNotOptimize(d.selection());
  }
  if (d.pageNumber() != 1000) state.SkipWithError("left the page");
}
BENCHMARK(BM_LookupOnLoadedPage);

void BM_LookupLoadingAPage(benchmark::State& state) {
  const BenchSet& s = benchSet();
  lexora::Dictionary d("bench", s.dir.c_str());
  // Words spread over the whole dictionary: consecutive ones lie on
  // different pages, so every lookup loads one.
  std::vector<std::string> words;
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) words.push_back(s.words[rng() % s.words.size()]);
  std::size_t n = 0;
  for (auto _ : state) {
    d.lookup(words[n++ % words.size()].c_str());
    benchmark::DoNotOptimize(d.selection());
  }
  if (d.status() != 0) state.SkipWithError("read failed");
}
BENCHMARK(BM_LookupLoadingAPage);

void BM_Article1K(benchmark::State& state) {
  const BenchSet& s = benchSet();
  lexora::Dictionary d("bench", s.dir.c_str());
  d.loadPage(500 * 300);
  int i = 0;
  for (auto _ : state) {
    const char* text = d.article(i);
    benchmark::DoNotOptimize(text);
    i = (i + 10) % 300;  // every tenth article is the 1 KB one
  }
  if (d.status() != 0) state.SkipWithError("read failed");
}
BENCHMARK(BM_Article1K);

}  // namespace

BENCHMARK_MAIN();
