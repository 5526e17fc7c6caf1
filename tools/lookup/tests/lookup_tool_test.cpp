// Runs the built lexora-lookup on small fixture directories and checks its
// output line by line, its exit status and its messages.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/tests/fixture.h"
#include "tools/lookup/lookup_tool.h"

namespace lexora {
namespace {

using namespace std::string_literals;

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs the program in `cwd` with `input` on standard input. LEXORA_CODEPAGE is
// unset unless `codePage` is given.
RunResult runTool(const std::string& cwd, const std::vector<std::string>& args,
                  const std::string& input = "",
                  const std::optional<std::string>& codePage = std::nullopt,
                  const std::string& stdoutPath = "") {
  test::TempDir io;
  test::writeFile(io.path("in"), input);
  const std::string outPath = stdoutPath.empty() ? io.path("out") : stdoutPath;
  const std::string errPath = io.path("err");

  std::vector<char*> argv;
  std::string program = LEXORA_LOOKUP_BINARY;
  argv.push_back(program.data());
  std::vector<std::string> copies = args;
  for (std::string& a : copies) argv.push_back(a.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid == 0) {
    const int in = open(io.path("in").c_str(), O_RDONLY);
    const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (in < 0 || out < 0 || err < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    // No configuration of the user's own takes part.
    setenv("XDG_CONFIG_HOME", "/nonexistent-lexora-test", 1);
    if (codePage) {
      setenv("LEXORA_CODEPAGE", codePage->c_str(), 1);
    } else {
      unsetenv("LEXORA_CODEPAGE");
    }
    execv(argv[0], argv.data());
    _exit(127);
  }
  RunResult result;
  int status = 0;
  if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status)) {
    result.status = WEXITSTATUS(status);
  }
  result.out = stdoutPath.empty() ? test::readFile(outPath) : "";
  result.err = test::readFile(errPath);
  return result;
}

// Two dictionaries in one directory, configured relative to it:
//   1 English  a-z (capitals mapped down), autoSwitch 1, autoTarget 1
//   2 Numbers  0-9, autoSwitch 0, autoTarget 1
// The last one added, Numbers, is current after start-up.
// lexora-lookup run as a co-process ("--raw --tsv --select 1") in `dir`:
// lines are sent to its standard input while it runs, and its answers read
// line by line (waiting at most 20 s for each).
class CoProcess {
 public:
  explicit CoProcess(const std::string& dir) {
    int toChild[2];
    int fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(toChild[0], 0);
      dup2(fromChild[1], 1);
      close(toChild[1]);
      close(fromChild[0]);
      if (chdir(dir.c_str()) != 0) _exit(126);
      unsetenv("LEXORA_CODEPAGE");
      execl(LEXORA_LOOKUP_BINARY, LEXORA_LOOKUP_BINARY, "--raw", "--tsv", "--select", "1",
            static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    in_ = toChild[1];
    out_ = fromChild[0];
  }
  bool started() const { return pid_ > 0; }
  void send(const std::string& text) {
    EXPECT_EQ(write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  }
  std::string receiveLine() {
    std::string answer;
    char c = 0;
    pollfd p{out_, POLLIN, 0};
    while (answer.empty() || answer.back() != '\n') {
      if (poll(&p, 1, 20000) != 1 || read(out_, &c, 1) != 1) break;
      answer += c;
    }
    return answer;
  }
  // Ends its input and gives its exit status (-1 when it did not exit).
  int finish() {
    close(in_);
    int status = 0;
    waitpid(pid_, &status, 0);
    close(out_);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

 private:
  pid_t pid_ = -1;
  int in_ = -1, out_ = -1;
};

class LookupToolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "en", test::entriesFor({"apple", "banana", "cherry", "mango"}),
                   test::latinOptions());
    test::writeSet(dir_, "num", test::entriesFor({"100", "200", "300"}),
                   test::alphabetOptions("0123456789"));
    test::writeFile(dir_.path("lexora.cfg"),
                    "# two dictionaries\n"
                    "./,en,English,1,1\n"
                    "./,num,Numbers,0,1\n");
  }

  RunResult run(std::vector<std::string> args, const std::string& input = "") {
    return runTool(dir_.prefix(), args, input);
  }

  test::TempDir dir_;
};

TEST_F(LookupToolTest, TsvCarriesStateFromWordToWord) {
  // banana in English; "12" has no English letter, so the automatic choice
  // moves to Numbers; the empty word is not looked up but gets its line;
  // cherry has no letter of Numbers, which does not switch, so nothing moves.
  const RunResult r = run({"--raw", "--tsv", "--select", "1", "banana", "12", "", "cherry"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\t0\t1\tbanana\n"
            "2\t0\t0\t100\n"
            "2\t0\t0\t100\n"
            "2\t0\t0\t100\n");
  EXPECT_EQ(r.err, "");
}

TEST_F(LookupToolTest, WordsFromStandardInput) {
  // Lines end in LF or CR LF; the last one may have none; an empty line is
  // an empty word.
  const RunResult r = run({"--raw", "--tsv", "--select=1"}, "mango\r\n\ncherry\n23");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\t0\t3\tmango\n"
            "1\t0\t3\tmango\n"
            "1\t0\t2\tcherry\n"
            "2\t0\t1\t200\n");
}

TEST_F(LookupToolTest, WithoutSelectTheLastDictionaryIsCurrent) {
  for (const auto& args : {std::vector<std::string>{"--tsv", "apple"},
                           std::vector<std::string>{"--tsv", "--select", "3", "apple"},
                           std::vector<std::string>{"--tsv", "--select", "0", "apple"},
                           std::vector<std::string>{"--tsv", "--select", "-1", "apple"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "2\t0\t0\t100\n");
  }
}

TEST_F(LookupToolTest, PagesOfALargerDictionary) {
  std::vector<std::string> words;
  for (int i = 0; i < 700; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "w%03d", i);
    words.push_back(word);
  }
  test::writeSet(dir_, "big", test::entriesFor(words),
                 test::alphabetOptions("abcdefghijklmnopqrstuvwxyz0123456789"));
  test::writeFile(dir_.path("lexora.cfg"), "./,big,Big\n");
  const RunResult r = run({"--raw", "--tsv", "w450", "w005", "w699", "w300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\t1\t150\tw450\n"
            "1\t0\t5\tw005\n"
            "1\t2\t99\tw699\n"
            "1\t1\t0\tw300\n");
}

TEST_F(LookupToolTest, WordsAreCutAt199Bytes) {
  // Only the automatic choice sees beyond the dictionary's 31 bytes: a digit
  // at byte 199 moves it to Numbers, one at byte 200 is cut away.
  const std::string at199 = std::string(198, '.') + "12";
  const std::string at200 = std::string(199, '.') + "12";
  EXPECT_EQ(run({"--raw", "--tsv", "--select", "1", at199}).out, "2\t0\t0\t100\n");
  EXPECT_EQ(run({"--raw", "--tsv", "--select", "1", at200}).out, "1\t0\t0\tapple\n");

  const RunResult r = run({"--raw", "--json", "--select", "1", at200});
  EXPECT_EQ(nlohmann::json::parse(r.out)["word"], std::string(199, '.'));
}

TEST_F(LookupToolTest, ListShowsEveryEntry) {
  test::writeFile(dir_.path("lexora.cfg"),
                  "./,en,English,1,1\n"
                  ",./,,num,Numbers,-3,99999999999,ignored\n"
                  "./,missing,Missing,1,1\n"
                  "./,en\n");
  const RunResult r = run({"--list", "ignored", "words"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "1\tEnglish\t./\ten\t1\t1\n"
            "2\tNumbers\t./\tnum\t-3\t2147483647\n"
            "3\tUnknown\t./\ten\t0\t0\n");
}

TEST_F(LookupToolTest, DefaultOutputShowsTitleHeadwordAndArticle) {
  test::writeSet(dir_, "en", {{"apple", "der Apfel\r\nthe fruit\n"}, {"banana", "die Banane"}},
                 test::latinOptions());
  const RunResult r = run({"--select", "1", "apple", "banana", "1", "%"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out,
            "[English]\n"
            "apple\n"
            "    der Apfel\n"
            "    the fruit\n"
            "banana\n"
            "    die Banane\n"
            "[Numbers]\n"
            "100\n"
            "    100 article\n"
            "100\n"
            "    100 article\n");
}

TEST_F(LookupToolTest, JsonOneObjectPerLine) {
  const RunResult r = run({"--json", "--select", "1", "Cherry", ""});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string first = r.out.substr(0, r.out.find('\n') + 1);
  EXPECT_EQ(first,
            R"({"word":"Cherry","position":1,"title":"English","page":0,"selection":2,)"
            R"("headword":"cherry","exact":true,"form":"","article":"cherry article","suggestions":[]})"
            "\n");
  const nlohmann::json second = nlohmann::json::parse(r.out.substr(first.size()));
  EXPECT_EQ(second["word"], "");
  EXPECT_EQ(second["selection"], 2);
  EXPECT_EQ(second["exact"], false);  // an empty word finds nothing of its own
}

TEST_F(LookupToolTest, ExactOrNearest) {
  // "cherries" shows its neighbour "cherry": not exact, and --exact says so.
  RunResult r = run({"--json", "--select", "1", "CHERRY", "cherries"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::size_t cut = r.out.find('\n') + 1;
  EXPECT_EQ(nlohmann::json::parse(r.out.substr(0, cut))["exact"], true);
  EXPECT_EQ(nlohmann::json::parse(r.out.substr(cut))["exact"], false);
  EXPECT_EQ(run({"--exact", "--tsv", "--select", "1", "apple", "mango"}).status, 0);
  r = run({"--exact", "--tsv", "--select", "1", "apple", "cherries"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "1\t0\t0\tapple\n1\t0\t2\tcherry\n");  // the four columns stay
}

TEST_F(LookupToolTest, AllAnswersFromEveryDictionaryThatHasTheWord) {
  test::writeSet(dir_, "fruit", test::entriesFor({"apple", "mango", "pear"}), test::latinOptions());
  test::writeSet(dir_, "tree", test::entriesFor({"apple", "oak"}), test::latinOptions());
  test::writeFile(dir_.path("lexora.cfg"), "./,en,English,1,1\n./,fruit,Fruit,1,1\n./,tree,Trees,1,1\n");
  RunResult r = run({"--all", "--tsv", "apple", "mango", "oak", "kiwi"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t0\t0\tapple\n2\t0\t0\tapple\n3\t0\t0\tapple\n"
                   "1\t0\t3\tmango\n2\t0\t1\tmango\n"
                   "3\t0\t1\toak\n");
  r = run({"--all", "--exact", "kiwi"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  r = run({"--all", "pear"});
  EXPECT_EQ(r.out, "[Fruit]\npear\n    pear article\n");
}

// Word forms and suggestions: a UTF-8 set that records its language and
// carries a suggestion index, and a small English Hunspell dictionary.
TEST_F(LookupToolTest, FormsAndSuggestions) {
  test::writeFile(dir_.path("en_US.aff"), "SET UTF-8\nSFX S Y 1\nSFX S 0 s .\n");
  test::writeFile(dir_.path("en_US.dic"), "1\nelephant/S\n");
  FileSetOptions o;
  o.encoding = SetEncoding::kUtf8;
  o.language = "en";
  o.suggestionIndex = true;
  test::writeSet(dir_, "zoo", test::entriesFor({"elephant", "elephantine", "receive", "relieve"}), o);
  test::writeSet(dir_, "zoo2", test::entriesFor({"elephant"}), o);
  test::writeFile(dir_.path("lexora.cfg"), "./,zoo,Zoo,0,0\n./,zoo2,Zoo 2,0,0\n");
  ::setenv("LEXORA_HUNSPELL_PATH", dir_.path("").c_str(), 1);
  RunResult r = run({"--json", "--select", "1", "elephants", "recieve", "receive"});
  RunResult plain = run({"--json", "--no-forms", "--select", "1", "elephants"});
  RunResult all = run({"--all", "--tsv", "elephants"});
  RunResult exact = run({"--exact", "--tsv", "--select", "1", "elephants"});
  ::setenv("LEXORA_HUNSPELL_PATH", dir_.path("none").c_str(), 1);
  RunResult missing = run({"--tsv", "--select", "1", "elephants"});
  ::unsetenv("LEXORA_HUNSPELL_PATH");

  ASSERT_EQ(r.status, 0) << r.err;
  std::vector<nlohmann::json> answers;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) answers.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0]["headword"], "elephant");
  EXPECT_EQ(answers[0]["exact"], false);  // found by its form, not as typed
  EXPECT_EQ(answers[0]["form"], "elephant");
  EXPECT_EQ(answers[0]["suggestions"], nlohmann::json::array());
  EXPECT_EQ(answers[1]["exact"], false);
  EXPECT_EQ(answers[1]["suggestions"], nlohmann::json({"receive", "relieve"}));
  EXPECT_EQ(answers[2]["exact"], true);
  EXPECT_EQ(answers[2]["suggestions"], nlohmann::json::array());

  EXPECT_EQ(nlohmann::json::parse(plain.out)["headword"], "elephantine");
  EXPECT_EQ(nlohmann::json::parse(plain.out)["form"], "");
  EXPECT_EQ(all.out, "1\t0\t0\telephant\n2\t0\t0\telephant\n");  // each by the form
  EXPECT_EQ(exact.status, 1);
  // No Hunspell dictionary for the language: the nearest, and one line.
  EXPECT_EQ(missing.status, 0);
  EXPECT_EQ(missing.out, "1\t0\t1\telephantine\n");
  EXPECT_NE(missing.err.find("no Hunspell dictionary for language \"en\""), std::string::npos) << missing.err;
  EXPECT_EQ(std::count(missing.err.begin(), missing.err.end(), '\n'), 1);
}

TEST_F(LookupToolTest, RawJsonStaysValid) {
  test::writeSet(dir_, "en", {{"apple", "bad \xff bytes"}}, test::latinOptions());
  const RunResult r = run({"--json", "--raw", "--select", "1", "apple"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(nlohmann::json::parse(r.out)["article"], "bad \xef\xbf\xbd bytes");
}

// A dictionary whose text is in code page 850: 0x84 is a-umlaut, 0x94
// o-umlaut.
class CodePageTest : public LookupToolTest {
 protected:
  void SetUp() override {
    LookupToolTest::SetUp();
    test::writeSet(dir_, "de", test::entriesFor({"apfel", "zug", "\x84pfel"}),
                   test::alphabetOptions("abcdefghijklmnopqrstuvwxyz\x84\x94"));
    test::writeFile(dir_.path("lexora.cfg"), "./,de,W\x94rter\n");
  }
};

TEST_F(CodePageTest, ConvertsBetweenUtf8AndTheCodePage) {
  RunResult r = run({"--tsv", "äpfel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t0\t2\täpfel\n");

  r = run({"--list"});
  EXPECT_EQ(r.out, "1\tWörter\t./\tde\t0\t0\n");

  // A character that code page 850 cannot hold becomes "?", not a letter.
  r = run({"--tsv", "\xe2\x82\xac" "zug"});
  EXPECT_EQ(r.out, "1\t0\t1\tzug\n");
}

TEST_F(CodePageTest, RawPassesBytes) {
  RunResult r = run({"--raw", "--tsv", "\x84pfel"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t0\t2\t\x84pfel\n");

  r = run({"--raw", "--list"});
  EXPECT_EQ(r.out, "1\tW\x94rter\t./\tde\t0\t0\n");
}

TEST_F(CodePageTest, OtherCodePagesAndBadValues) {
  // In code page 1252 a-umlaut is 0xE4, no letter here: only "pfel" remains.
  RunResult r = runTool(dir_.prefix(), {"--tsv", "äpfel"}, "", "1252");
  EXPECT_EQ(r.out, "1\t0\t0\tapfel\n");

  r = runTool(dir_.prefix(), {"--tsv", "apfel"}, "", "NO-SUCH-PAGE");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("NO-SUCH-PAGE"), std::string::npos) << r.err;

  // --raw needs no code page at all.
  r = runTool(dir_.prefix(), {"--raw", "--tsv", "apfel"}, "", "NO-SUCH-PAGE");
  EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(LookupToolTest, NoDictionaryExitsWithOne) {
  const std::string message = "Dictionaries not found. Please check Lexora.cfg\n";
  test::TempDir empty;
  // No lexora.cfg at all, in every mode.
  for (const auto& args :
       {std::vector<std::string>{"apple"}, std::vector<std::string>{"--list"},
        std::vector<std::string>{"--tsv", "--raw"}}) {
    const RunResult r = runTool(empty.prefix(), args);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, message + "No lexora.cfg in the current directory, /nonexistent-lexora-test/lexora/.\n");
  }
  // A configuration whose lines add nothing: each line's reason follows.
  test::writeFile(empty.path("lexora.cfg"), "# none\n./,missing,Missing\n" + dir_.prefix() + "\n" +
                                                "dict,en,No slash\n ./ , en ,Spaces\n");
  const RunResult r = runTool(empty.prefix(), {"--tsv", "apple"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.err, message + "Read ./lexora.cfg.\n"
                             "Line 2: file not found: ./missing.bdx\n"
                             "Line 3: a field is empty: a line needs a directory prefix and a base name\n"
                             "Line 4: file not found: dicten.bdx; the directory prefix \"dict\" has no trailing '/'\n"
                             "Line 5: file not found:  ./  en .bdx; the directory prefix \" ./ \" has no trailing '/'; "
                             "note the spaces around a field (they are part of it)\n");
}

TEST_F(LookupToolTest, ConfigurationFromTheUsersDirectoryWithHomePrefixes) {
  // No lexora.cfg here: the one in $XDG_CONFIG_HOME/lexora/ is read (spelt
  // Lexora.cfg), and "~/" in a prefix is the home directory.
  test::TempDir home;
  test::TempDir elsewhere;
  ASSERT_EQ(::mkdir(home.path("cfg").c_str(), 0700), 0);
  ASSERT_EQ(::mkdir(home.path("cfg/lexora").c_str(), 0700), 0);
  test::writeFile(home.path("cfg/lexora/Lexora.cfg"), "~/,en,English,1,1\n");
  test::writeSet(home, "en", test::entriesFor({"apple", "pear"}), test::latinOptions());
  const pid_t pid = fork();
  if (pid == 0) {
    setenv("HOME", home.prefix().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.path("cfg").c_str(), 1);
    const int out = open(elsewhere.path("out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (out < 0 || chdir(elsewhere.prefix().c_str()) != 0) _exit(126);
    dup2(out, 1);
    execl(LEXORA_LOOKUP_BINARY, LEXORA_LOOKUP_BINARY, "--tsv", "pear", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(test::readFile(elsewhere.path("out")), "1\t0\t1\tpear\n");
}

TEST_F(LookupToolTest, ChangesDirectoryFirst) {
  test::TempDir elsewhere;
  const RunResult r = runTool(elsewhere.prefix(), {"-C", dir_.prefix(), "--raw", "--tsv", "300"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "2\t0\t2\t300\n");
  EXPECT_EQ(runTool(elsewhere.prefix(), {"-C" + dir_.prefix(), "--tsv", "300"}).out,
            "2\t0\t2\t300\n");
}

TEST_F(LookupToolTest, UsageErrorsExitWithTwo) {
  const std::vector<std::vector<std::string>> cases = {
      {"--bogus"}, {"-x", "apple"}, {"--select"}, {"--select", "x"}, {"--select", "1x"},
      {"--select", ""}, {"--select", "99999999999"}, {"--select=+-1"}, {"--tsv", "--json"},
      {"-C"},
  };
  for (const auto& args : cases) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2) << testing::PrintToString(args);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Usage: lexora-lookup"), std::string::npos) << r.err;
  }
  const RunResult r = run({"-C", dir_.path("no-such-directory")});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("no-such-directory"), std::string::npos) << r.err;
}

TEST_F(LookupToolTest, HelpDocumentsTheOptions) {
  const RunResult r = run({"--help"});
  EXPECT_EQ(r.status, 0);
  for (const char* text : {"Usage: lexora-lookup", "-C DIR", "--select N", "--list", "--tsv",
                           "--json", "--raw", "LEXORA_CODEPAGE", "Exit status"}) {
    EXPECT_NE(r.out.find(text), std::string::npos) << text;
  }
}

TEST_F(LookupToolTest, DoubleDashEndsOptions) {
  const RunResult r = run({"--raw", "--tsv", "--select", "1", "--", "--list", "-m"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t0\t2\tcherry\n1\t0\t3\tmango\n");
}

TEST(LookupArgumentsTest, Parses) {
  const ParsedLookupArguments p = parseLookupArguments(
      {"-C", "a", "-Cb", "--select", "+3", "--json", "--raw", "--list", "w1", "-", "w2"});
  ASSERT_EQ(p.error, "");
  EXPECT_EQ(p.options.directories, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(p.options.select, 3);
  EXPECT_EQ(p.options.output, LookupOutput::Json);
  EXPECT_TRUE(p.options.raw);
  EXPECT_TRUE(p.options.list);
  EXPECT_EQ(p.options.words, (std::vector<std::string>{"w1", "-", "w2"}));
  EXPECT_EQ(parseLookupArguments({"--select", "-2147483648"}).options.select, INT32_MIN);
  EXPECT_EQ(parseLookupArguments({"--tsv", "--tsv"}).error, "");
}

// As a co-process: each answer arrives while standard input is still open.
TEST_F(LookupToolTest, FlushesEveryLine) {
  CoProcess tool(dir_.prefix());
  ASSERT_TRUE(tool.started());
  auto ask = [&](const std::string& word) {
    tool.send(word + "\n");
    return tool.receiveLine();
  };
  EXPECT_EQ(ask("banana"), "1\t0\t1\tbanana\n");
  EXPECT_EQ(ask("mango"), "1\t0\t3\tmango\n");
  EXPECT_EQ(tool.finish(), 0);
}

}  // namespace
}  // namespace lexora

namespace lexora {
namespace {

// A UTF-8 set next to a single-byte one recording code page 869, with no
// LEXORA_CODEPAGE: UTF-8 in and out for both; --raw gives each set's bytes.
class EncodedSetsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileSetOptions utf8;
    utf8.encoding = SetEncoding::kUtf8;
    test::writeSet(dir_, "fr", {{"école", "/e.kɔl/ school"}, {"été", "/e.te/ summer"}, {"zèbre", "zebra"}},
                   utf8);
    FileSetOptions greek = test::alphabetOptions("\xD6\xD7\xD8\xEE\x9B");  // αβγτά in 869
    greek.encoding = SetEncoding::kCodePage;
    greek.codePage = "869";
    // "γάτα" in code page 869.
    test::writeSet(dir_, "el", {{"\xD8\x9B\xEE\xD6", "\xD8\x9B\xEE\xD6 cat"}}, greek);
    test::writeFile(dir_.path("lexora.cfg"), "./,fr,Français,1,1\n./,el,Ελληνικά,1,1\n");
  }
  test::TempDir dir_;
};

TEST_F(EncodedSetsTest, Utf8InAndOutWithoutACodePageSet) {
  RunResult r = runTool(dir_.prefix(), {"--select", "1", "--tsv", "ecole", "ETE", "γάτα", "zebre"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "1\t0\t0\técole\n1\t0\t1\tété\n2\t0\t0\tγάτα\n1\t0\t2\tzèbre\n");
  r = runTool(dir_.prefix(), {"--select", "1", "--json", "ecole"});
  const nlohmann::json j = nlohmann::json::parse(r.out);
  EXPECT_EQ(j["title"], "Français");
  EXPECT_EQ(j["article"], "/e.kɔl/ school");
  r = runTool(dir_.prefix(), {"--list"});
  EXPECT_EQ(r.out, "1\tFrançais\t./\tfr\t1\t1\n2\tΕλληνικά\t./\tel\t1\t1\n");
}

TEST_F(EncodedSetsTest, RawPassesEachSetsOwnBytes) {
  RunResult r = runTool(dir_.prefix(), {"--raw", "--tsv", "--select", "2", "\xD8\x9B\xEE\xD6"});
  EXPECT_EQ(r.out, "2\t0\t0\t\xD8\x9B\xEE\xD6\n");
  r = runTool(dir_.prefix(), {"--raw", "--select", "1", "\xC3\xA9t\xC3\xA9"});
  EXPECT_EQ(r.out, "[Français]\nété\n    /e.te/ summer\n");
}

TEST_F(EncodedSetsTest, MalformedWordsAreLookedUpWithReplacement) {
  RunResult r = runTool(dir_.prefix(), {"--select", "1", "--json"}, "\xC3" "cole\n\xFF\n");
  EXPECT_EQ(r.status, 0);
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < r.out.size();) {
    std::size_t end = r.out.find('\n', at);
    lines.push_back(r.out.substr(at, end - at));
    at = end + 1;
  }
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(lines[0])["word"], "\xEF\xBF\xBD" "cole");
}

}  // namespace
}  // namespace lexora

namespace lexora {
namespace {

class HostileOutput : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "en", test::entriesFor({"apple", "banana"}), test::latinOptions());
    test::writeFile(dir_.path("lexora.cfg"), "./,en,English,1,1\n");
  }
  test::TempDir dir_;
};

TEST_F(HostileOutput, AFullDiskIsAnErrorForEveryKindOfOutput) {
  const std::vector<std::vector<std::string>> commands = {
      {"apple"}, {"--tsv", "apple"}, {"--json", "apple"}, {"--list"}, {"--help"}, {"--raw", "apple"}};
  for (const auto& args : commands) {
    RunResult r = runTool(dir_.prefix(), args, "", std::nullopt, "/dev/full");
    EXPECT_EQ(r.status, kLookupFailure) << args[0];
    EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << args[0] << ": " << r.err;
  }
}

TEST_F(HostileOutput, AnEndlessLineCostsOnlyItsFirstBytes) {
  // 20 MB without a line end, then a word: two answers, the first for the
  // first bytes of the endless line.
  std::string input(20 << 20, 'b');
  input += "\napple\n";
  RunResult r = runTool(dir_.prefix(), {"--tsv"}, input);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1\t0\t1\tbanana\n1\t0\t0\tapple\n");
}

TEST(BoundedLine, KeepsOnlyTheFirstBytes) {
  std::istringstream in(std::string(100000, 'x') + "\nshort\n");
  std::string line;
  ASSERT_TRUE(readBoundedLineForTest(in, line, 10));
  EXPECT_EQ(line, "xxxxxxxxxx");
  ASSERT_TRUE(readBoundedLineForTest(in, line, 10));
  EXPECT_EQ(line, "short");
  EXPECT_FALSE(readBoundedLineForTest(in, line, 10));
}

}  // namespace
}  // namespace lexora

namespace lexora {
namespace {

// --full-text on a UTF-8 set (current: the last configured) and a
// single-byte one in Latin-1 (an unrecorded set, LEXORA_CODEPAGE=1252) whose
// map folds capitals, É included.
class FullTextOption : public ::testing::Test {
 protected:
  void SetUp() override {
    FileSetOptions latin = test::latinOptions();
    latin.alphabet += "\xE9";
    latin.mapFrom += "\xC9";
    latin.mapTo += "\xE9";
    test::writeSet(dir_, "en", {{"cafe", "CAF\xC9 au lait"}, {"tea", "a drink"}}, latin);
    FileSetOptions utf8;
    utf8.encoding = SetEncoding::kUtf8;
    test::writeSet(dir_, "fr",
                   {{"école", "an école, a school"}, {"élève", "pupil of an École"}, {"été", "summer"}, {"Ω", "ohm"}}, utf8);
    test::writeFile(dir_.path("lexora.cfg"), "./,en,English,1,1\n./,fr,Français,1,1\n");
  }
  RunResult run(std::vector<std::string> args) { return runTool(dir_.prefix(), args, "", "1252"); }
  test::TempDir dir_;
};

TEST_F(FullTextOption, EachOutputFormat) {
  const struct {
    std::vector<std::string> args;
    std::string out;
  } cases[] = {
      {{"--full-text", "ECOLE"}, "école\nélève\n"},
      {{"--full-text=school", "ignored", "words"}, "école\n"},
      {{"--tsv", "--full-text", "ecole"}, "2\t0\técole\n2\t1\télève\n"},
      {{"--json", "--full-text", "ohm"}, "{\"headword\":\"Ω\",\"index\":3}\n"},
      {{"--select", "1", "--full-text", "café"}, "cafe\n"},          // converted to Latin-1, then mapped
      {{"--select", "1", "--tsv", "--full-text", "A"}, "1\t0\tcafe\n1\t1\ttea\n"},
      {{"--select", "1", "--raw", "--full-text", "\xC9 AU"}, "cafe\n"},  // the set's own bytes
      {{"--full-text", "winter"}, ""},
      {{"--full-text", ""}, ""},
      {{"--full-text", "?!"}, ""},  // folds to nothing
  };
  for (const auto& c : cases) {
    const RunResult r = run(c.args);
    EXPECT_EQ(r.status, 0) << c.args.back() << ": " << r.err;
    EXPECT_EQ(r.out, c.out) << c.args.back();
    EXPECT_EQ(r.err, "") << c.args.back();
  }
}

TEST_F(FullTextOption, ALongTextIsRefused) {
  EXPECT_EQ(run({"--full-text", std::string(1024, 'a')}).status, 0);
  for (const auto& args : {std::vector<std::string>{"--full-text", std::string(2048, 'a')},
                           std::vector<std::string>{"--full-text=" + std::string(1025, 'a')},
                           std::vector<std::string>{"--full-text"}}) {
    const RunResult r = run(args);
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("--full-text"), std::string::npos) << r.err;
  }
  EXPECT_NE(std::string(lookupHelpText()).find("--full-text TEXT"), std::string::npos);
}

}  // namespace
}  // namespace lexora

namespace lexora {
namespace {

// Sets LEXORA_LOOKUP_THREADS for the runs of one scope ("1": one thread;
// "2": two, whatever the processors).
class ScopedThreads {
 public:
  explicit ScopedThreads(const char* count) { ::setenv("LEXORA_LOOKUP_THREADS", count, 1); }
  ~ScopedThreads() { ::unsetenv("LEXORA_LOOKUP_THREADS"); }
  ScopedThreads(const ScopedThreads&) = delete;
  ScopedThreads& operator=(const ScopedThreads&) = delete;
};

// Many words answered on two threads must give, byte for byte, what one
// thread gives: the same output, messages and exit status, from arguments
// and from standard input.
//   1 English  UTF-8, 1,500 headwords (five pages), compressed articles of
//              several lines (one with CR LF), autoSwitch 1, autoTarget 1
//   2 Numbers  0-9, autoSwitch 1, autoTarget 1
// The words hop between the two (each title line in the text output), and
// take in headwords, misses, capitals, empty words and words with no letter
// (answered from the state the word before left).
class TwoThreads : public ::testing::Test {
 protected:
  void SetUp() override {
    std::vector<FileSetEntry> entries;
    for (int i = 0; i < 1500; ++i) {
      std::string headword = "word" + std::to_string(10000 + i * 7);
      entries.push_back({headword, headword + " first line\nsecond line " + std::to_string(i) +
                                       (i % 3 == 0 ? "\r\nthird line" : "")});
    }
    FileSetOptions english = test::utf8Options();
    english.compressArticles = true;
    english.articleBlockBytes = 1024;
    test::writeSet(dir_, "en", entries, english);
    test::writeSet(dir_, "num", test::entriesFor({"100", "200", "300"}), test::alphabetOptions("0123456789"));
    test::writeFile(dir_.path("lexora.cfg"), "./,en,English,1,1\n./,num,Numbers,1,1\n");
    for (int i = 0; i < 1200; ++i) {
      const int n = 10000 + (i * 37 % 1500) * 7;
      switch (i % 10) {
        case 0: words_.push_back("WORD" + std::to_string(n)); break;
        case 1: words_.push_back("word" + std::to_string(n + 3)); break;  // a miss: the nearest
        case 2: words_.push_back(""); break;
        case 3: words_.push_back(std::to_string(100 + i % 250)); break;  // to Numbers and back
        case 4: words_.push_back("!?"); break;                           // no letter
        case 5: words_.push_back(std::string(300, 'w')); break;          // cut at 199 bytes
        default: words_.push_back("word" + std::to_string(n)); break;
      }
    }
    for (const std::string& w : words_) input_ += w + "\n";
  }

  // Runs `options` with the words as arguments and on standard input, on
  // one thread and on two, and expects the same from both.
  void expectAlike(const std::vector<std::string>& options) {
    std::vector<std::string> withWords = options;
    withWords.push_back("--");
    withWords.insert(withWords.end(), words_.begin(), words_.end());
    for (const bool fromArguments : {true, false}) {
      const std::vector<std::string>& args = fromArguments ? withWords : options;
      const std::string input = fromArguments ? "" : input_;
      RunResult one;
      RunResult two;
      {
        ScopedThreads threads("1");
        one = runTool(dir_.prefix(), args, input);
      }
      {
        ScopedThreads threads("2");
        two = runTool(dir_.prefix(), args, input);
      }
      const std::string what = testing::PrintToString(options) + (fromArguments ? " as arguments" : " on stdin");
      EXPECT_FALSE(one.out.empty()) << what;
      EXPECT_EQ(two.out, one.out) << what;
      EXPECT_EQ(two.err, one.err) << what;
      EXPECT_EQ(two.status, one.status) << what;
    }
  }

  test::TempDir dir_;
  std::vector<std::string> words_;
  std::string input_;
};

TEST_F(TwoThreads, AnswerAsOneThreadDoes) {
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"--tsv"},
      {"--json"},
      {"--select", "1", "--exact"},
      {"--all"},
      {"--all", "--json"},
      {"--raw", "--tsv", "--select", "2"},
      {"--no-forms", "--select", "2"},
  };
  for (const auto& options : cases) expectAlike(options);
}

// Numbers never hands a word on: after "12" every word stays there. The
// second thread, starting from the state of start-up (English), answers its
// first word differently, so its answers are dropped and this thread answers
// the rest; the output is still every word in Numbers.
TEST_F(LookupToolTest, TwoThreadsThatDisagreeGiveWayToOne) {
  std::vector<std::string> args = {"--raw", "--tsv", "--select", "1", "12"};
  for (int i = 0; i < 1500; ++i) args.push_back(i % 2 ? "banana" : "cherry");
  std::string expected;
  for (std::size_t i = 0; i < 1501; ++i) expected += "2\t0\t0\t100\n";
  ScopedThreads threads("2");
  const RunResult r = run(args);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, expected);
  EXPECT_EQ(r.err, "");
}

// A missing Hunspell dictionary is named once, however many words miss on
// however many threads.
TEST_F(LookupToolTest, AComplaintOnceWithTwoThreads) {
  FileSetOptions o = test::utf8Options();
  o.language = "en";
  test::writeSet(dir_, "zoo", test::entriesFor({"elephant", "elephantine", "receive"}), o);
  test::writeFile(dir_.path("lexora.cfg"), "./,zoo,Zoo,0,0\n");
  std::vector<std::string> args = {"--tsv"};
  for (int i = 0; i < 1000; ++i) args.push_back(i % 2 ? "elephants" : "receives");
  ::setenv("LEXORA_HUNSPELL_PATH", dir_.path("none").c_str(), 1);
  ScopedThreads threads("2");
  const RunResult r = run(args);
  ::unsetenv("LEXORA_HUNSPELL_PATH");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1000);
  EXPECT_NE(r.err.find("no Hunspell dictionary for language \"en\""), std::string::npos) << r.err;
  EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
}

TEST_F(HostileOutput, AFullDiskIsAnErrorWithTwoThreads) {
  std::vector<std::string> args = {"--json"};
  for (int i = 0; i < 2000; ++i) args.push_back(i % 2 ? "apple" : "banana");
  ScopedThreads threads("2");
  const RunResult r = runTool(dir_.prefix(), args, "", std::nullopt, "/dev/full");
  EXPECT_EQ(r.status, kLookupFailure);
  EXPECT_NE(r.err.find("cannot write the output"), std::string::npos) << r.err;
}

// As a co-process the answers are written before the tool waits for more
// input: a word whose line has not ended yet holds back no answer before it.
TEST_F(LookupToolTest, AnswersWhatCameBeforeALineNotEndedYet) {
  CoProcess tool(dir_.prefix());
  ASSERT_TRUE(tool.started());
  tool.send("banana\ncherry\nman");
  EXPECT_EQ(tool.receiveLine(), "1\t0\t1\tbanana\n");
  EXPECT_EQ(tool.receiveLine(), "1\t0\t2\tcherry\n");
  tool.send("go\n");
  EXPECT_EQ(tool.receiveLine(), "1\t0\t3\tmango\n");
  EXPECT_EQ(tool.finish(), 0);
}

}  // namespace
}  // namespace lexora
