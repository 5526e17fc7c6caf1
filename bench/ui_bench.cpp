// The window's timings under the offscreen platform:
//   start-up, from the program's main routine to the window shown, over the
//   dictionaries of $LEXORA_BENCH_DIR (default: the demo folder, else a
//   generated dictionary), and one keystroke (EN_CHANGE until the article and
//   the headword are set) with and without a page load, on a generated
//   single-byte set and, with a page load, on a generated UTF-8 set of Greek
//   words, plain and with its articles compressed.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "engine/fileset_writer.h"
#include "pm/pm.h"
#include "ui/app_state.h"
#include "ui/lifecycle.h"

namespace {

using namespace lexora::ui;

// A folder with "lexora.cfg" over a generated dictionary of 100,000 words.
std::string generatedFolder() {
  const std::string dir = (std::filesystem::temp_directory_path() / "lexora-bench-ui/").string();
  if (!std::filesystem::exists(dir + "lexora.cfg")) {
    std::filesystem::create_directories(dir);
    std::vector<lexora::FileSetEntry> entries;
    char word[16];
    for (int i = 0; i < 100000; ++i) {
      std::snprintf(word, sizeof word, "w%06d", i);
      entries.push_back({word, std::string("article of ") + word + std::string(200, '.')});
    }
    lexora::FileSetOptions o;
    o.alphabet = "abcdefghijklmnopqrstuvwxyz0123456789";
    lexora::writeFileSet(dir + "words", std::move(entries), o);
    std::FILE* cfg = std::fopen((dir + "lexora.cfg").c_str(), "w");
    std::fprintf(cfg, "%s,words,Words,0,0\n", dir.c_str());
    std::fclose(cfg);
  }
  return dir;
}

// The generated UTF-8 set: 100,000 Greek headwords "λέξη" + four letters
// counting in base 24 (α to ω), so that they sort in numeric order.
std::string greekWord(int i) {
  static const char* const kLetters[] = {"α", "β", "γ", "δ", "ε", "ζ", "η", "θ", "ι", "κ", "λ", "μ",
                                         "ν", "ξ", "ο", "π", "ρ", "σ", "τ", "υ", "φ", "χ", "ψ", "ω"};
  std::string word = "λέξη";
  for (int d = 24 * 24 * 24; d > 0; d /= 24) word += kLetters[(i / d) % 24];
  return word;
}

// compressed: the same set with its articles in compressed blocks.
std::string generatedUtf8Folder(bool compressed = false) {
  const std::string dir =
      (std::filesystem::temp_directory_path() / (compressed ? "lexora-bench-ui-utf8-compressed/" : "lexora-bench-ui-utf8/"))
          .string();
  if (!std::filesystem::exists(dir + "lexora.cfg")) {
    std::filesystem::create_directories(dir);
    std::vector<lexora::FileSetEntry> entries;
    for (int i = 0; i < 100000; ++i) {
      const std::string word = greekWord(i);
      entries.push_back({word, "άρθρο της λέξης " + word + std::string(200, '.')});
    }
    lexora::FileSetOptions o;
    o.encoding = lexora::SetEncoding::kUtf8;
    o.compressArticles = compressed;
    const lexora::WriteResult written = lexora::writeFileSet(dir + "greek", std::move(entries), o);
    if (!written.ok) {
      std::fprintf(stderr, "ui_bench: %s\n", written.error.c_str());
      std::abort();
    }
    std::FILE* cfg = std::fopen((dir + "lexora.cfg").c_str(), "w");
    std::fprintf(cfg, "%s,greek,Λέξεις,0,0\n", dir.c_str());
    std::fclose(cfg);
  }
  return dir;
}

std::string startUpFolder() {
  if (const char* dir = std::getenv("LEXORA_BENCH_DIR")) return dir;
  if (std::filesystem::exists("demo/lexora.cfg")) return std::filesystem::absolute("demo").string();
  return generatedFolder();
}

class Session {
 public:
  explicit Session(const std::string& dir) {
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd)) old_ = cwd;
    if (chdir(dir.c_str()) != 0) std::abort();
    resetApplication();
    if (startUp(hmq_) != -1) std::abort();
  }
  ~Session() {
    WinDestroyWindow(appState.hwndFrame);
    WinDestroyMsgQueue(hmq_);
    WinTerminate(appState.hab);
    resetApplication();
    if (!old_.empty() && chdir(old_.c_str()) != 0) std::abort();
  }

 private:
  HMQ hmq_ = 0;
  std::string old_;
};

void BM_StartUp(benchmark::State& state) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  const std::string dir = startUpFolder();
  for (auto _ : state) {
    std::optional<Session> session;
    session.emplace(dir);
    state.PauseTiming();
    session.reset();  // tearing down is not part of the start-up
    state.ResumeTiming();
  }
}

void keystrokes(benchmark::State& state, const std::vector<std::string>& words,
                const std::string& folder = generatedFolder()) {
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  Session s(folder);
  std::size_t n = 0;
  for (auto _ : state) WinSetWindowText(appState.hwndEntry, words[n++ % words.size()].c_str());
  char headword[128];
  WinQueryWindowText(appState.hwndHeadword, sizeof headword, headword);
  if (std::string(headword) != words[(n - 1) % words.size()]) state.SkipWithError("wrong headword shown");
}

void BM_KeystrokeOnLoadedPage(benchmark::State& state) {
  std::vector<std::string> words;
  char word[16];
  for (int i = 30010; i < 30290; i += 13) {
    std::snprintf(word, sizeof word, "w%06d", i);
    words.push_back(word);
  }
  keystrokes(state, words);
}

void BM_KeystrokeLoadingAPage(benchmark::State& state) {
  std::vector<std::string> words;
  char word[16];
  for (int i = 0; i < 97; ++i) {
    std::snprintf(word, sizeof word, "w%06d", (i * 7919 * 300 + 17) % 100000);
    words.push_back(word);
  }
  keystrokes(state, words);
}

// The same walk over a UTF-8 set: every word typed lands on another page.
void BM_KeystrokeLoadingAPageUtf8(benchmark::State& state) {
  std::vector<std::string> words;
  for (int i = 0; i < 97; ++i) words.push_back(greekWord((i * 7919 * 300 + 17) % 100000));
  keystrokes(state, words, generatedUtf8Folder());
}

// ... with the articles compressed: each page shown decompresses a block.
void BM_KeystrokeLoadingAPageCompressed(benchmark::State& state) {
  std::vector<std::string> words;
  for (int i = 0; i < 97; ++i) words.push_back(greekWord((i * 7919 * 300 + 17) % 100000));
  keystrokes(state, words, generatedUtf8Folder(true));
}

}  // namespace

BENCHMARK(BM_StartUp)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_KeystrokeOnLoadedPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeLoadingAPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeLoadingAPageUtf8)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_KeystrokeLoadingAPageCompressed)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
