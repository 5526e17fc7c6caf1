// Full-text search over a real dictionary, with the page cache warm: every
// article of the set read and compared, nothing prepared in advance.
//
//   LEXORA_FULL_TEXT_SET=build-release/demo/gcide
//     build-ftr/bench/full_text_bench --benchmark_repetitions=15
//     --benchmark_report_aggregates_only=true
// (one command line)
//
// LEXORA_FULL_TEXT_SET is the set's base path (directory + name, no
// extension). Queries: a rare word, a frequent one, one with an accent and
// a long one; the label gives the number of headwords found.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "engine/dictionary.h"
#include "engine/full_text.h"

namespace {

const char* const kQueries[] = {"zymotic", "the", "café", "the quality of being"};

std::unique_ptr<lexora::Dictionary> openSet() {
  const char* env = std::getenv("LEXORA_FULL_TEXT_SET");
  const std::string base = env != nullptr ? env : "build-release/demo/gcide";
  const std::size_t slash = base.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : base.substr(0, slash + 1);
  const std::string name = slash == std::string::npos ? base : base.substr(slash + 1);
  auto d = std::make_unique<lexora::Dictionary>(name.c_str(), dir.c_str());
  return d->status() == 0 ? std::move(d) : nullptr;
}

void BM_FullText(benchmark::State& state) {
  static const std::unique_ptr<lexora::Dictionary> dictionary = openSet();
  if (!dictionary) {
    state.SkipWithError("set LEXORA_FULL_TEXT_SET to a dictionary's base path");
    return;
  }
  const char* query = kQueries[state.range(0)];
  std::size_t found = 0;
  for (auto _ : state) {
    const lexora::FullTextResult r = lexora::searchFullText(*dictionary, query);
    if (r.status != lexora::FullTextStatus::kOk) {
      state.SkipWithError(r.message.c_str());
      return;
    }
    found = r.indexes.size();
    benchmark::DoNotOptimize(found);
  }
  state.SetLabel(std::string(query) + ": " + std::to_string(found) + " headwords");
}
BENCHMARK(BM_FullText)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
