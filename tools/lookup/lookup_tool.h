// lexora-lookup: looks words up in the configured dictionaries from the
// command line, through the same DictionaryList and configuration reader as
// the window, so a sequence of words moves through the list exactly as the
// same words typed in turn would.
//
//   lexora-lookup [-C DIR] [--select N] [--list] [--tsv | --json] [--raw] [WORD...]
//
// The executable's main only hands its arguments and standard streams to
// lookupToolMain; everything else lives here, testable in-process.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

namespace lexora {

enum class LookupOutput { Text, Tsv, Json };

struct LookupOptions {
  std::vector<std::string> directories;  // -C, each changed to in turn
  std::optional<std::int32_t> select;    // --select
  bool list = false;                     // --list
  bool exact = false;                    // --exact: status 1 for a word not found exactly
  bool all = false;                      // --all: every dictionary that has the word
  bool forms = true;                     // --no-forms turns word forms off
  LookupOutput output = LookupOutput::Text;
  bool raw = false;                      // --raw: no code-page conversion
  bool help = false;                     // --help
  std::optional<std::string> fullText;   // --full-text: search the articles instead
  std::vector<std::string> words;        // none: read standard input
};

struct ParsedLookupArguments {
  LookupOptions options;
  std::string error;  // empty when the arguments were good
};

// Reads one line of `in` (without its LF), keeping at most `keep` bytes of
// it; false at the end of the input. How standard input is read.
bool readBoundedLineForTest(std::istream& in, std::string& line, std::size_t keep);

// Exit statuses.
inline constexpr int kLookupOk = 0;
inline constexpr int kLookupNoDictionaries = 1;
inline constexpr int kLookupUsage = 2;
inline constexpr int kLookupFailure = 3;  // output not written, or out of memory
// Bytes kept of a line of standard input (the rest is read and dropped).
inline constexpr std::size_t kStdinLineKeepBytes = 4096;

// The window's entry field holds at most this many bytes of a word.
inline constexpr std::size_t kLookupWordMaxBytes = 199;

inline constexpr const char* kNoDictionariesMessage =
    "Dictionaries not found. Please check Lexora.cfg";

// Parses the arguments that follow the program name.
ParsedLookupArguments parseLookupArguments(const std::vector<std::string>& args);

// Runs the tool with parsed options: reads the configuration, selects, then
// lists or looks the words up. The answers are written and flushed before
// the tool waits for more input, and at its end.
int runLookup(const LookupOptions& options, std::istream& in, std::ostream& out,
              std::ostream& err);

// The whole program: parses, answers --help, reports usage errors, runs.
int lookupToolMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err);

// The --help text.
const char* lookupHelpText();

}  // namespace lexora
