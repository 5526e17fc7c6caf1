// lexora-mkdict under hostile conditions: two builds of one output, links
// planted where temporary files go, inputs that are not regular files,
// decompression bombs, huge sparse sets, pathological markup, interrupts,
// full disks and closed pipes, lengths past the format's 32-bit fields, and
// paths the configuration cannot hold.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <optional>

#include "engine/fileset_writer.h"
#include "tools/mkdict/checker.h"
#include "tools/mkdict/compiler.h"
#include "tools/mkdict/source.h"
#include "tools/mkdict/tests/helpers.h"
#include "tools/mkdict/text.h"

extern char** environ;

namespace lexora::mkdict {
namespace {

using test::filesIn;
using test::mkdict;
using test::readFile;
using test::readSet;
using test::TempDir;
using test::writeFile;

// A tab-separated source of `count` entries whose articles carry `tag`.
std::string numberedSource(int count, const std::string& tag) {
  std::string text;
  for (int i = 0; i < count; ++i) text += "w" + std::to_string(i) + "\t" + tag + " " + std::to_string(i) + "\n";
  return text;
}

// Fails the test (by ending the binary) instead of hanging when an open or a
// read blocks, as reading a FIFO did.
class HangGuard {
 public:
  explicit HangGuard(unsigned seconds) { alarm(seconds); }
  ~HangGuard() { alarm(0); }
};

// A second build of the same output starts while the first is writing its
// records. Only a build that reports success may own the set on disk, and
// that set must be whole and valid.
TEST(ConcurrentBuilds, ABuildStartedDuringAnotherOfTheSameOutputCannotCorruptIt) {
  TempDir dir;
  writeFile(dir.path("a.txt"), numberedSource(10000, "from a"));
  writeFile(dir.path("b.txt"), numberedSource(10000, "from b"));
  std::optional<CompileResult> second;
  CompileResult first = compileDictionary(
      dir.path("a.txt"), dir.path("out"), {}, [&](const char* phase, std::uint64_t done, std::uint64_t) {
        if (!second && std::string(phase) == "writing" && done > 0)
          second = compileDictionary(dir.path("b.txt"), dir.path("out"), {});
        return true;
      });
  ASSERT_TRUE(second.has_value());
  // Exactly one of them wins; the other says why it did not.
  EXPECT_NE(first.ok, second->ok) << first.error << " / " << second->error;
  const CompileResult& loser = first.ok ? *second : first;
  EXPECT_NE(loser.error.find("another build"), std::string::npos) << loser.error;
  CheckResult check = checkFileSet(dir.path("out"));
  EXPECT_TRUE(check.valid()) << (check.violations.empty() ? "" : check.violations[0]);
  std::vector<test::CompiledEntry> set = readSet(dir.path("out"));
  ASSERT_EQ(set.size(), 10000u);
  const std::string winner = first.ok ? "from a" : "from b";
  for (const auto& e : set) ASSERT_EQ(e.article.substr(0, 6), winner) << e.headword;
  EXPECT_EQ(filesIn(dir.prefix()),
            (std::set<std::string>{"a.txt", "b.txt", "out.bdx", "out.wrd", "out.dat", "out.sug"}));
}

// Links planted at the names temporary files used to have are never
// written through, and never become part of the set.
TEST(ConcurrentBuilds, LinksAtTemporaryNamesAreLeftAlone) {
  TempDir dir;
  writeFile(dir.path("s.txt"), "a\tb\n");
  writeFile(dir.path("victim"), "precious");
  for (const char* ext : {".bdx", ".wrd", ".dat", ".chr"})
    ASSERT_EQ(symlink(dir.path("victim").c_str(), dir.path(std::string("out") + ext + ".tmp").c_str()), 0);
  writeFile(dir.path("esc"), "x\n");
  test::Run run = mkdict({"-q", "--escapes", dir.path("esc"), dir.path("s.txt"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(readFile(dir.path("victim")), "precious");
  for (const char* ext : {".bdx", ".wrd", ".dat", ".chr"}) {
    struct stat st;
    ASSERT_EQ(lstat(dir.path(std::string("out") + ext).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << ext;
  }
  EXPECT_TRUE(checkFileSet(dir.path("out")).valid());
}

// A rename that fails after others succeeded puts the old set back: here
// the escape table, renamed last, cannot replace a directory in its way.
TEST(ConcurrentBuilds, ARenameThatFailsLeavesTheOldSet) {
  TempDir dir;
  writeFile(dir.path("old.txt"), "a\told\n");
  writeFile(dir.path("new.txt"), "a\tnew\nb\tnew\n");
  writeFile(dir.path("esc"), "x\n");
  ASSERT_EQ(mkdict({"-q", dir.path("old.txt"), dir.path("out")}).status, 0);
  std::map<std::string, std::string> before;
  for (const char* ext : {".bdx", ".wrd", ".dat", ".sug"}) before[ext] = readFile(dir.path(std::string("out") + ext));
  ASSERT_EQ(mkdir(dir.path("out.chr").c_str(), 0755), 0);
  writeFile(dir.path("out.chr/keep"), "");
  test::Run run = mkdict({"-q", "--escapes", dir.path("esc"), dir.path("new.txt"), dir.path("out")});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("out.chr"), std::string::npos) << run.err;
  for (const char* ext : {".bdx", ".wrd", ".dat", ".sug"})
    EXPECT_EQ(readFile(dir.path(std::string("out") + ext)), before[ext]) << ext;
  EXPECT_EQ(filesIn(dir.prefix()), (std::set<std::string>{"old.txt", "new.txt", "esc", "out.bdx", "out.wrd",
                                                           "out.dat", "out.chr", "out.sug"}));
}

// Every place a regular file is read refuses a directory, a FIFO and a
// character device (/dev/zero, and /dev/null too: empty is not the same as
// a file) with a message naming it, without blocking or reading forever.
TEST(NonRegularInputs, AreRefusedWhereverAFileIsRead) {
  HangGuard guard(60);
  enum Kind { kDirectory, kFifo, kZero, kNull };
  auto plant = [](const std::string& path, Kind kind) {
    std::remove(path.c_str());
    switch (kind) {
      case kDirectory: ASSERT_EQ(mkdir(path.c_str(), 0755), 0); break;
      case kFifo: ASSERT_EQ(mkfifo(path.c_str(), 0644), 0); break;
      case kZero: ASSERT_EQ(symlink("/dev/zero", path.c_str()), 0); break;
      case kNull: ASSERT_EQ(symlink("/dev/null", path.c_str()), 0); break;
    }
  };
  struct Position {
    const char* name;
    // Writes a good source into the directory; returns the arguments.
    std::function<std::vector<std::string>(const TempDir&)> make;
    const char* planted;  // the file replaced by a non-regular one
  };
  auto dictd = [](const TempDir& d, bool dz) {
    test::writeDictd(d.path("d"), {{"a", "b"}}, dz);
    return std::vector<std::string>{d.path("d.index"), d.path("out")};
  };
  auto stardict = [](const TempDir& d, bool gz) {
    test::writeStarDict(d.path("s"), {{"a", "b"}}, "m", {{"c", 0}}, gz);
    return std::vector<std::string>{d.path("s.ifo"), d.path("out")};
  };
  auto check = [](const TempDir& d) {
    lexora::test::writeSet(d, "set", lexora::test::numberedEntries(3), lexora::test::numberedOptions());
    return std::vector<std::string>{"--check", d.path("set")};
  };
  const Position positions[] = {
      {"tsv source", [](const TempDir& d) { return std::vector<std::string>{d.path("s.txt"), d.path("out")}; }, "s.txt"},
      {"dictd .index", [&](const TempDir& d) { return dictd(d, false); }, "d.index"},
      {"dictd .dict", [&](const TempDir& d) { return dictd(d, false); }, "d.dict"},
      {"dictd .dict.dz", [&](const TempDir& d) { return dictd(d, true); }, "d.dict.dz"},
      {"stardict .ifo", [&](const TempDir& d) { return stardict(d, false); }, "s.ifo"},
      {"stardict .idx", [&](const TempDir& d) { return stardict(d, false); }, "s.idx"},
      {"stardict .idx.gz", [&](const TempDir& d) { return stardict(d, true); }, "s.idx.gz"},
      {"stardict .dict", [&](const TempDir& d) { return stardict(d, false); }, "s.dict"},
      {"stardict .dict.dz", [&](const TempDir& d) { return stardict(d, true); }, "s.dict.dz"},
      {"stardict .syn", [&](const TempDir& d) { return stardict(d, false); }, "s.syn"},
      {"--escapes", [](const TempDir& d) {
         writeFile(d.path("s.txt"), "a\tb\n");
         return std::vector<std::string>{"--escapes", d.path("esc"), d.path("s.txt"), d.path("out")}; }, "esc"},
      {"--check .bdx", check, "set.bdx"},
      {"--check .wrd", check, "set.wrd"},
      {"--check .dat", check, "set.dat"},
      {"--check .chr", check, "set.chr"},
  };
  const std::pair<Kind, const char*> kinds[] = {{kDirectory, "a directory"},
                                                {kFifo, "a FIFO"},
                                                {kZero, "a character device"},
                                                {kNull, "a character device"}};
  for (const Position& p : positions) {
    for (const auto& [kind, what] : kinds) {
      TempDir d;
      std::vector<std::string> args = p.make(d);
      plant(d.path(p.planted), kind);
      test::Run run = mkdict(args);
      const std::string text = run.err + run.out;
      EXPECT_EQ(run.status, 1) << p.name << ", " << what << ": " << text;
      EXPECT_NE(text.find(d.path(p.planted) + ": not a regular file (" + what + ")"), std::string::npos)
          << p.name << ", " << what << ": " << text;
      EXPECT_EQ(filesIn(d.prefix()).count("out.bdx"), 0u) << p.name;
    }
  }
}

TEST(OutOfMemory, IsAMessageAndStatusOneWithNoFilesLeft) {
  TempDir dir;
  writeFile(dir.path("s.txt"), numberedSource(5000, "x"));
  CliEnvironment environment;
  int polls = 0;
  // The failing allocation comes in the middle of writing the set.
  environment.interrupted = [&] {
    if (++polls == 3) throw std::bad_alloc();
    return false;
  };
  std::ostringstream out, err;
  int status = runMkdict({dir.path("s.txt"), dir.path("out")}, out, err, environment);
  EXPECT_EQ(status, 1);
  EXPECT_EQ(err.str(), "lexora-mkdict: out of memory\n");
  EXPECT_EQ(filesIn(dir.prefix()), (std::set<std::string>{"s.txt"}));
}

// A small gzip file that decompresses far beyond its size stops at the limit
// (lowered here so that the test stays small), as does any file past the
// size limit.
TEST(ReadLimitsTest, DecompressionStopsPastTheRatioOrTheSize) {
  struct Case {
    const char* name;
    std::string data;  // the .dict's uncompressed bytes
    bool compress;
    ReadLimits limits;
    const char* message;  // empty: the build succeeds
  };
  auto limits = [](std::uint64_t maxBytes, std::uint64_t maxRatio, std::uint64_t free) {
    ReadLimits l;
    l.maxBytes = maxBytes;
    l.maxRatio = maxRatio;
    l.ratioFreeBytes = free;
    return l;
  };
  const std::string zeros(8 << 20, '0');
  std::string text;
  for (int i = 0; text.size() < (1 << 20); ++i) text += std::to_string(i * 7919) + " ";
  const Case cases[] = {
      {"bomb over the ratio", zeros, true, limits(1ull << 32, 100, 1 << 20), "decompresses to more than"},
      {"bomb under the default limits", zeros, true, ReadLimits{}, ""},
      {"text over the size", text, true, limits(1 << 19, 1000, 0), "the most a source may hold"},
      {"plain file over the size", text, false, limits(1 << 19, 1000, 0), "a source may hold"},
      {"text within both", text, true, limits(1 << 21, 100, 0), ""},
  };
  for (const Case& c : cases) {
    TempDir dir;
    test::writeDictd(dir.path("d"), {{"a", c.data.substr(0, 10)}, {"b", c.data}}, c.compress);
    CompileOptions options;
    options.limits = c.limits;
    CompileResult r = compileDictionary(dir.path("d.index"), dir.path("out"), options);
    if (*c.message == '\0') {
      EXPECT_TRUE(r.ok) << c.name << ": " << r.error;
    } else {
      EXPECT_FALSE(r.ok) << c.name;
      EXPECT_NE(r.error.find(c.message), std::string::npos) << c.name << ": " << r.error;
      EXPECT_NE(r.error.find(c.compress ? "d.dict.dz" : "d.dict"), std::string::npos) << r.error;
    }
  }
}

// The peak resident memory of `work` run in a child process, in KiB, or -1.
long peakMemoryOf(const std::function<int()>& work) {
  pid_t pid = fork();
  if (pid == 0) _exit(work());
  int status = 0;
  struct rusage usage {};
  if (pid < 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return -1;
  return usage.ru_maxrss;
}

// Files of gigabytes (sparse: they take no disk) are checked piece by piece.
TEST(CheckerMemory, HugeFilesAreCheckedWithBoundedMemory) {
  TempDir dir;
  lexora::test::writeSet(dir, "set", lexora::test::numberedEntries(700), lexora::test::numberedOptions());
  constexpr off_t kSize = off_t{3} << 30;
  for (const char* ext : {".bdx", ".wrd", ".dat"})
    ASSERT_EQ(truncate(dir.path(std::string("set") + ext).c_str(), kSize), 0);
  struct rusage self {};
  getrusage(RUSAGE_SELF, &self);
  const auto started = std::chrono::steady_clock::now();
  long peak = peakMemoryOf([&] {
    CheckResult r = checkFileSet(dir.path("set"));
    // Only the bytes past the index table are wrong.
    return r.violations.size() == 1 && r.violations[0].find("bytes after the index table") != std::string::npos
               ? 0
               : 1;
  });
  ASSERT_GT(peak, 0) << "the check failed or crashed";
  EXPECT_LT(peak - self.ru_maxrss, 64 * 1024) << "KiB above the test's own";
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

TEST(MarkupTime, RunsOfUnmatchedAnglesAreLinear) {
  const std::string angles(1 << 20, '<');
  const std::string cases[] = {angles, angles + ">", "a" + angles + "b", std::string(1 << 19, '<') + "<b>" + std::string(1 << 19, '<')};
  for (Markup markup : {Markup::kHtml, Markup::kXdxf, Markup::kPango}) {
    for (const std::string& text : cases) {
      const auto started = std::chrono::steady_clock::now();
      std::string out = markupToText(text, markup);
      EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(500));
      EXPECT_GE(out.size(), (1u << 19) - 4);  // the angles are text, kept
    }
  }
}

// An interrupt ends every long loop: reading a source, converting one huge
// article, and --check.
TEST(Interrupts, EndTheBuildInsideOneHugeArticleAndLeaveNoFiles) {
  std::string html;
  while (html.size() < (6 << 20)) html += "<p>a line of <b>text</b></p>\n";
  std::string tsv = "a\t";
  while (tsv.size() < (6 << 20)) tsv += "text\\nmore ";
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;
  };
  const Case cases[] = {
      {"StarDict HTML article", [&](const TempDir& d) {
         test::writeStarDict(d.path("s"), {{"a", html}}, "h");
         return d.path("s.ifo"); }},
      {"tab-separated article", [&](const TempDir& d) {
         writeFile(d.path("s.txt"), tsv + "\n");
         return d.path("s.txt"); }},
  };
  for (const Case& c : cases) {
    TempDir src, out;
    const std::string source = c.make(src);
    // The first "writing" poll comes before the writer starts; the second
    // can only come from inside the one article.
    int writing = 0;
    CompileResult r = compileDictionary(source, out.path("o"), {},
                                        [&](const char* phase, std::uint64_t, std::uint64_t) {
                                          return std::string(phase) != "writing" || ++writing < 2;
                                        });
    EXPECT_FALSE(r.ok) << c.name;
    EXPECT_EQ(r.error, "interrupted") << c.name;
    EXPECT_TRUE(filesIn(out.prefix()).empty()) << c.name;
  }
}

TEST(Interrupts, EndReadingASourceAndChecking) {
  TempDir dir;
  writeFile(dir.path("s.txt"), numberedSource(200000, "x"));
  int reading = 0;
  CompileResult r = compileDictionary(dir.path("s.txt"), dir.path("o"), {},
                                      [&](const char* phase, std::uint64_t, std::uint64_t) {
                                        return std::string(phase) != "reading" || ++reading < 2;
                                      });
  EXPECT_EQ(r.error, "interrupted");
  EXPECT_EQ(filesIn(dir.prefix()), (std::set<std::string>{"s.txt"}));

  lexora::test::writeSet(dir, "set", lexora::test::numberedEntries(20000), lexora::test::numberedOptions());
  int polls = 0;
  CheckResult checked = checkFileSet(dir.path("set"), [&] { return ++polls > 2; });
  EXPECT_TRUE(checked.interrupted);
  EXPECT_FALSE(checked.valid());
  CliEnvironment environment;
  environment.interrupted = [] { return true; };
  std::ostringstream out, err;
  EXPECT_EQ(runMkdict({"--check", dir.path("set")}, out, err, environment), 1);
  EXPECT_EQ(out.str(), "");
  EXPECT_NE(err.str().find("interrupted"), std::string::npos);
  EXPECT_EQ(filesIn(dir.prefix()), (std::set<std::string>{"s.txt", "set.bdx", "set.wrd", "set.dat"}));
}

struct Spawned {
  int status = -1;  // as from waitpid
  std::string err;
};

// Runs lexora-mkdict with standard output on `stdoutPath` (or on a pipe whose
// reader is already gone when empty); standard error is collected.
Spawned spawnMkdict(std::vector<std::string> args, const std::string& stdoutPath, const TempDir& dir) {
  const std::string errPath = dir.path("stderr");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  int pipeFds[2] = {-1, -1};
  if (stdoutPath.empty()) {
    if (pipe(pipeFds) != 0) return {};
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    close(pipeFds[0]);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, stdoutPath.c_str(), O_WRONLY | O_APPEND, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  args.insert(args.begin(), LEXORA_MKDICT_PATH);
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  Spawned result;
  if (posix_spawn(&pid, LEXORA_MKDICT_PATH, &actions, nullptr, argv.data(), environ) == 0)
    waitpid(pid, &result.status, 0);
  posix_spawn_file_actions_destroy(&actions);
  if (pipeFds[1] >= 0) close(pipeFds[1]);
  result.err = readFile(errPath);
  return result;
}

// Every kind of standard output checks its writes: a full disk is an error
// with a message, a reader that went away ends the run quietly; neither is
// success.
TEST(WriteErrors, FullDiskAndClosedPipeAreNeverSuccess) {
  TempDir dir;
  writeFile(dir.path("s.txt"), "a\tb\n");
  lexora::test::writeSet(dir, "set", lexora::test::numberedEntries(3), lexora::test::numberedOptions());
  const std::vector<std::string> outputs[] = {
      {"--help"},
      {"--check", dir.path("set")},
      {"-q", "--cfg-line", dir.path("s.txt"), dir.path("out")},
  };
  for (const auto& args : outputs) {
    Spawned full = spawnMkdict(args, "/dev/full", dir);
    ASSERT_TRUE(WIFEXITED(full.status)) << args[0];
    EXPECT_EQ(WEXITSTATUS(full.status), 1) << args[0];
    EXPECT_NE(full.err.find("cannot write standard output: No space left on device"), std::string::npos)
        << args[0] << ": " << full.err;

    Spawned closed = spawnMkdict(args, "", dir);
    const bool quietSignal = WIFSIGNALED(closed.status) && WTERMSIG(closed.status) == SIGPIPE;
    const bool quietStatus = WIFEXITED(closed.status) && WEXITSTATUS(closed.status) != 0;
    EXPECT_TRUE(quietSignal || quietStatus) << args[0];
    EXPECT_EQ(closed.err, "") << args[0];
  }
}

TEST(FormatLimits, ArticleLengthsPastThirtyTwoBitsAreRefusedNotCut) {
  constexpr std::uint64_t kInt32Max = 0x7FFFFFFF;
  struct RefCase {
    std::uint64_t length;
    bool fits;
  };
  for (const RefCase& c : {RefCase{0, true}, RefCase{kInt32Max - 1, true}, RefCase{kInt32Max, false},
                           RefCase{(std::uint64_t{1} << 32) + 5, false}}) {
    ArticleRef ref;
    EXPECT_EQ(makeArticleRef(7, c.length, ref), c.fits) << c.length;
    if (c.fits) {
      EXPECT_EQ(ref.length, c.length);
    }
  }
  struct FitCase {
    std::int64_t dat;
    std::uint64_t article;
    bool fits;
  };
  for (const FitCase& c : {FitCase{0, kInt32Max - 1, true}, FitCase{0, kInt32Max, false},
                           FitCase{0, (std::uint64_t{1} << 32) + 5, false},
                           FitCase{kInt32Max - 11, 10, true}, FitCase{kInt32Max - 10, 10, false}}) {
    EXPECT_EQ(checkArticleFits(c.dat, c.article).empty(), c.fits) << c.dat << " + " << c.article;
  }
}

// Lines the configuration reader would cut, split or skip are refused before
// anything is written.
TEST(ConfigurationLine, PathsTheReaderCannotUseAreRefused) {
  TempDir dir;
  writeFile(dir.path("s.txt"), "a\tb\n");
  struct Case {
    std::string base;
    const char* message;  // empty: accepted
  };
  const Case cases[] = {
      {dir.path(std::string(99, 'n')), ""},
      {dir.path(std::string(100, 'n')), "base name has 100 bytes"},
      {dir.path("a\nb"), "comma or a line end"},
      {dir.path("a\rb"), "comma or a line end"},
      {"#d/x", "comment"},
  };
  for (const Case& c : cases) {
    test::Run run = mkdict({"-q", "--cfg-line", dir.path("s.txt"), c.base});
    if (*c.message == '\0') {
      EXPECT_EQ(run.status, 0) << run.err;
      continue;
    }
    EXPECT_EQ(run.status, 1) << c.base;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    struct stat st;
    EXPECT_NE(stat((c.base + ".bdx").c_str(), &st), 0) << c.base;
  }
  EXPECT_EQ(filesIn(dir.prefix()).size(), 5u);  // s.txt and the one accepted set (four files)
}

}  // namespace
}  // namespace lexora::mkdict
