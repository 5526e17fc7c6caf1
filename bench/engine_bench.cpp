// Dictionary engine timings on a generated dictionary of 1,000,000
// headwords, with the page cache warm:
//   opening the dictionary, a lookup that stays on the loaded page, a lookup
//   that loads another page, and fetching a 1 KB article;
// each on a single-byte set (/0), on a UTF-8 set of words with accents,
// Greek and Cyrillic letters (/1, the article as UTF-8 text), and on the same
// UTF-8 set with its articles compressed (/2, the writer's default block
// size and level). BM_Article1KCompressed fetches the compressed set's
// articles from a block that is not kept (kept:0, the block is read and
// decompressed) and from the block kept (kept:1).
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/unicode.h"
#include "bench/bench_words.h"

namespace {

constexpr int kHeadwords = 1000000;

struct BenchSet {
  std::string dir;
  std::string name;
  std::vector<std::string> words;  // every headword, in no particular order
};

// Random words of 5 to 14 letters (lower-case Latin for the single-byte set;
// for the UTF-8 set seven in ten Latin with accents, the rest Greek or
// Cyrillic); every tenth article is 1 KB, the others short. Generated once
// into $TMPDIR/lexora-bench-1m and reused.
const BenchSet& benchSet(bool utf8, bool compressed = false) {
  static BenchSet sets[3];
  BenchSet& s = sets[compressed ? 2 : utf8 ? 1 : 0];
  if (!s.words.empty()) return s;
  s.dir = (std::filesystem::temp_directory_path() / "lexora-bench-1m/").string();
  s.name = compressed ? "bench-utf8-compressed" : utf8 ? "bench-utf8" : "bench";
  s.words = lexora::bench::generatedWords(utf8, kHeadwords);
  if (!std::filesystem::exists(s.dir + s.name + ".bdx")) {
    std::filesystem::create_directories(s.dir);
    std::vector<lexora::FileSetEntry> entries;
    entries.reserve(s.words.size());
    for (std::size_t i = 0; i < s.words.size(); ++i) {
      std::string article = s.words[i] + ": ";
      article.resize(i % 10 == 0 ? 1023 : 40, 'x');
      entries.push_back({s.words[i], std::move(article)});
    }
    lexora::FileSetOptions o;
    if (utf8) {
      o.encoding = lexora::SetEncoding::kUtf8;
      o.compressArticles = compressed;
    } else {
      o.alphabet = "abcdefghijklmnopqrstuvwxyz";
      o.mapFrom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
      o.mapTo = "abcdefghijklmnopqrstuvwxyz";
    }
    lexora::WriteResult r = lexora::writeFileSet(s.dir + s.name, std::move(entries), o);
    if (!r.ok) {
      std::fprintf(stderr, "cannot write the benchmark dictionary: %s\n", r.error.c_str());
      std::exit(1);
    }
  }
  return s;
}

// Benchmarks take the set as their argument: 0 single-byte, 1 UTF-8, 2 UTF-8
// with compressed articles.
const BenchSet& setOf(const benchmark::State& state) {
  return benchSet(state.range(0) != 0, state.range(0) == 2);
}

void BM_Open(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  for (auto _ : state) {
    lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
    benchmark::DoNotOptimize(d.status());
  }
}
BENCHMARK(BM_Open)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);

void BM_LookupOnLoadedPage(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
  // Words inside page 1000, so the loaded page covers every one of them.
  std::vector<std::string> words;
  for (int i = 10; i < 290; i += 7) words.emplace_back(d.wordAt(1000 * 300 + i));
  d.lookup(words[0].c_str());
  std::size_t n = 0;
  for (auto _ : state) {
    d.lookup(words[n++ % words.size()].c_str());
    benchmark::DoNotOptimize(d.selection());
  }
  if (d.pageNumber() != 1000) state.SkipWithError("left the page");
}
BENCHMARK(BM_LookupOnLoadedPage)->Arg(0)->Arg(1)->Arg(2);

void BM_LookupLoadingAPage(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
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
BENCHMARK(BM_LookupLoadingAPage)->Arg(0)->Arg(1)->Arg(2);

void BM_Article1K(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
  d.loadPage(500 * 300);
  // The 1 KB articles of the page (every tenth generated word has one).
  std::vector<int> large;
  for (int i = 0; i < 300; ++i)
    if (std::string(d.article(i)).size() > 500) large.push_back(i);
  if (large.empty()) {
    state.SkipWithError("no 1 KB article on the page");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const char* text = state.range(0) ? d.articleText(large[n++ % large.size()])
                                      : d.article(large[n++ % large.size()]);
    benchmark::DoNotOptimize(text);
  }
  if (d.status() != 0) state.SkipWithError("read failed");
}
BENCHMARK(BM_Article1K)->Arg(0)->Arg(1)->Arg(2);

// The compressed set's 1 KB articles of one page, each from a block that is
// not kept (the worst case: every fetch reads and decompresses a block), or
// each from the block kept (a neighbour on the page). Run with
// --benchmark_repetitions to see the median.
void BM_Article1KCompressed(benchmark::State& state) {
  const BenchSet& s = benchSet(true, true);
  lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
  d.loadPage(500 * 300);
  std::vector<int> large;
  for (int i = 0; i < 300; ++i)
    if (std::string(d.article(i)).size() > 500) large.push_back(i);
  if (large.empty() || !d.compressedArticles()) {
    state.SkipWithError("no 1 KB article on the page, or not compressed");
    return;
  }
  std::size_t n = 0;
  const bool cold = state.range(0) == 0;
  for (auto _ : state) {
    if (cold) d.forgetArticleBlock();
    const char* text = d.article(large[cold ? n++ % large.size() : 0]);
    benchmark::DoNotOptimize(text);
  }
  if (d.status() != 0) state.SkipWithError("read failed");
}
BENCHMARK(BM_Article1KCompressed)->ArgName("kept")->Arg(0)->Arg(1);

// ---- Floors ----------------------------------------------------------------
// What any reader of these files must at least do, written as plainly as it
// goes, for the lookups above to be measured against:
//   loading a page: a binary search of the page keys' first halves, already
//   in memory in comparison form; one pread of the page's 300 records; one
//   pread of their headwords' span; a binary search among them. The query
//   comes in comparison form (folded, or normalised), as the keys are.
//   an article: one pread of its bytes.
class Floor {
 public:
  explicit Floor(const BenchSet& s) : utf8_(s.name == "bench-utf8") {
    const std::string base = s.dir + s.name;
    bdx_ = ::open((base + ".bdx").c_str(), O_RDONLY);
    wrd_ = ::open((base + ".wrd").c_str(), O_RDONLY);
    dat_ = ::open((base + ".dat").c_str(), O_RDONLY);
    unsigned char header[lexora::HEADER_SIZE];
    if (::pread(bdx_, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header)) return;
    const lexora::DictionaryHeader h = lexora::decodeHeader(header);
    count_ = h.headwordCount;
    indexOffset_ = h.indexOffset;
    lexora::Dictionary d(s.name.c_str(), s.dir.c_str());
    const lexora::PageKeys& keys = d.pageKeys();
    for (int p = 0; p < keys.count; ++p) {
      const std::string key = keys.keys[p];
      firsts_.push_back(compareForm(key.substr(0, key.find(lexora::PAGE_KEY_SEPARATOR))));
    }
  }
  ~Floor() {
    for (int fd : {bdx_, wrd_, dat_})
      if (fd >= 0) ::close(fd);
  }

  std::string compareForm(const std::string& word) const {
    if (utf8_) return lexora::unicode::foldText(word);
    std::string out;
    for (char c : word) out.push_back(static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c));
    return out;
  }

  // The global index of the headword the query selects.
  std::int32_t lookup(const std::string& query) {
    const auto it = std::upper_bound(firsts_.begin(), firsts_.end(), query);
    const std::int32_t page = it == firsts_.begin() ? 0 : static_cast<std::int32_t>(it - firsts_.begin()) - 1;
    const std::int32_t first = page * lexora::PAGE_SIZE_WORDS;
    const std::int32_t n = std::min(lexora::PAGE_SIZE_WORDS, count_ - first);
    if (n <= 0) return first;
    ::pread(bdx_, records_, static_cast<std::size_t>(n) * lexora::INDEX_RECORD_SIZE,
            indexOffset_ + static_cast<std::int64_t>(first) * lexora::INDEX_RECORD_SIZE);
    const std::int32_t from = lexora::decodeInt32(records_);
    const unsigned char* last = records_ + (n - 1) * lexora::INDEX_RECORD_SIZE;
    const std::int32_t span = lexora::decodeInt32(last) + lexora::decodeInt32(last + 4) - from;
    if (span <= 0 || span > static_cast<std::int32_t>(sizeof words_)) return first;
    ::pread(wrd_, words_, static_cast<std::size_t>(span), from);
    // Headword i in comparison form: the folded part of a UTF-8 entry.
    auto key = [&](int i) {
      const unsigned char* r = records_ + i * lexora::INDEX_RECORD_SIZE;
      return words_ + (lexora::decodeInt32(r) - from) + (utf8_ ? lexora::decodeInt32(r + 16) : 0);
    };
    int lo = 0, hi = n - 1;
    while (lo < hi) {
      const int mid = (lo + hi + 1) / 2;
      if (std::strcmp(key(mid), query.c_str()) <= 0) lo = mid;
      else hi = mid - 1;
    }
    return first + lo;
  }

  // The article of global headword `index`, read with one pread.
  std::int64_t article(std::int32_t offset, std::int32_t length) {
    if (static_cast<std::size_t>(length) > article_.size()) article_.resize(static_cast<std::size_t>(length));
    return ::pread(dat_, article_.data(), static_cast<std::size_t>(length), offset);
  }

  int indexFd() const { return bdx_; }
  std::int32_t indexOffset() const { return indexOffset_; }

 private:
  bool utf8_;
  int bdx_ = -1, wrd_ = -1, dat_ = -1;
  std::int32_t count_ = 0, indexOffset_ = 0;
  std::vector<std::string> firsts_;
  unsigned char records_[lexora::PAGE_SIZE_WORDS * lexora::INDEX_RECORD_SIZE];
  char words_[lexora::PAGE_SIZE_WORDS * lexora::UTF8_WORD_MAX_LENGTH + 1];
  std::string article_;
};

void BM_FloorLoadingAPage(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  Floor floor(s);
  // The same words as BM_LookupLoadingAPage, in comparison form.
  std::vector<std::string> words;
  std::mt19937 rng(7);
  for (int i = 0; i < 4096; ++i) words.push_back(floor.compareForm(s.words[rng() % s.words.size()]));
  std::size_t n = 0;
  for (auto _ : state) benchmark::DoNotOptimize(floor.lookup(words[n++ % words.size()]));
}
BENCHMARK(BM_FloorLoadingAPage)->Arg(0)->Arg(1);

void BM_FloorArticle1K(benchmark::State& state) {
  const BenchSet& s = setOf(state);
  Floor floor(s);
  // The 1 KB articles of page 500, as BM_Article1K reads them.
  std::vector<std::pair<std::int32_t, std::int32_t>> large;
  for (int i = 0; i < 300; ++i) {
    unsigned char r[lexora::INDEX_RECORD_SIZE];
    ::pread(floor.indexFd(), r, sizeof r,
            floor.indexOffset() + static_cast<std::int64_t>(500 * 300 + i) * lexora::INDEX_RECORD_SIZE);
    const lexora::IndexRecord record = lexora::decodeIndexRecord(r);
    if (record.articleLength > 500) large.emplace_back(record.articleOffset, record.articleLength);
  }
  if (large.empty()) {
    state.SkipWithError("no 1 KB article on the page");
    return;
  }
  std::size_t n = 0;
  for (auto _ : state) {
    const auto& [offset, length] = large[n++ % large.size()];
    benchmark::DoNotOptimize(floor.article(offset, length));
  }
}
BENCHMARK(BM_FloorArticle1K)->Arg(0)->Arg(1);

}  // namespace

BENCHMARK_MAIN();
