#include "tools/lookup/lookup_tool.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <istream>
#include <memory>
#include <new>
#include <optional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string_view>
#include <utility>

#include "codepage/codepage.h"
#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "collection/word_forms.h"
#include "engine/dictionary.h"
#include "engine/full_text.h"
#include "engine/unicode.h"

namespace lexora {

namespace {

constexpr const char* kProgram = "lexora-lookup";
constexpr const char* kUsageLine =
    "Usage: lexora-lookup [-C DIR] [--select N] [--list] [--tsv | --json] [--exact] [--all] [--no-forms] [--full-text TEXT] [--raw] [WORD...]";

// A decimal 32-bit number, the whole text: optional sign, then digits.
bool parseNumber(const std::string& text, std::int32_t& value) {
  std::string_view digits = text;
  if (!digits.empty() && digits.front() == '+') {
    digits.remove_prefix(1);
    if (!digits.empty() && digits.front() == '-') return false;
  }
  const char* end = digits.data() + digits.size();
  const auto [stop, error] = std::from_chars(digits.data(), end, value);
  return error == std::errc() && stop == end && !digits.empty();
}

// Between the terminal (UTF-8) and the dictionaries, each in its own
// encoding; with --raw both directions pass the sets' bytes unchanged.
class TextBridge {
 public:
  TextBridge(const DictionaryList& list, bool raw) : list_(list), raw_(raw) {}

  bool raw() const { return raw_; }
  // A dictionary's bytes (headword, article) for the terminal.
  std::string fromDictionary(const Dictionary& d, std::string_view bytes) const {
    return raw_ ? std::string(bytes) : d.toText(bytes);
  }
  std::string title(std::int32_t position) const {
    return raw_ ? std::string(list_.title(position)) : list_.titleText(position);
  }
  // Directory and base name: bytes of the configuration file.
  std::string configurationText(const std::string& bytes) const {
    if (raw_ || unicode::isValid(bytes)) return bytes;
    return list_.systemText(bytes);
  }

 private:
  const DictionaryList& list_;
  bool raw_;
};

// Writes whole lines; flush() ends an answer, so a reader on the other end
// of a pipe sees each word's answer as soon as it is complete (one flush a
// word rather than one a line: an article can run to many lines).
class LineWriter {
 public:
  explicit LineWriter(std::ostream& out) : out_(out) {}
  ~LineWriter() { out_.flush(); }
  LineWriter(const LineWriter&) = delete;
  LineWriter& operator=(const LineWriter&) = delete;
  void line(std::string_view text) {
    out_.write(text.data(), static_cast<std::streamsize>(text.size()));
    out_.put('\n');
  }
  // False once the output could not be written (a full disk, a closed pipe).
  bool flush() {
    out_.flush();
    return static_cast<bool>(out_);
  }

 private:
  std::ostream& out_;
};

// Looks words up one after another in one list and reports each.
class LookupSession {
 public:
  LookupSession(DictionaryList& list, const TextBridge& text, LookupOutput output,
                std::ostream& out)
      : list_(list), text_(text), output_(output), writer_(out) {}

  // False when the answer could not be written.
  bool word(std::string_view input) {
    const std::string word = entryWord(input);
    exact_ = false;
    if (!word.empty()) {
      if (text_.raw()) list_.lookup(word.c_str());
      else list_.lookupText(word.c_str());
      exact_ = dictionary().exactMatch() && list_.matchedForm().empty();
    }
    if (!exact_) ++inexact_;
    writeAnswer(word);
    return writer_.flush();
  }

  // --all: the word in every dictionary that has it exactly or by one of its
  // forms, each under its title, in list order; the current dictionary stays
  // as it was.
  bool everyDictionary(std::string_view input) {
    const std::string word = entryWord(input);
    const std::int32_t current = list_.current();
    bool found = false;
    for (std::int32_t p = 1; !word.empty() && p <= list_.count(); ++p) {
      list_.select(p);
      Dictionary& d = dictionary();
      if (text_.raw()) d.lookup(word.c_str());
      else list_.lookupTextIn(p, word.c_str());
      if (!d.exactMatch()) continue;
      exact_ = text_.raw() || list_.matchedForm().empty();
      found = true;
      writeAnswer(word);
    }
    list_.select(current);
    if (!found) ++inexact_;
    return writer_.flush();
  }

  // Words that found no headword of their own (for --exact).
  std::int32_t inexact() const { return inexact_; }

 private:
  // The word as the window's entry field would hold it: a C string of at
  // most 199 bytes (in UTF-8 cut on a character boundary; malformed bytes
  // read as U+FFFD).
  std::string entryWord(std::string_view input) const {
    std::string word(input.substr(0, std::min(input.find('\0'), input.size())));
    if (text_.raw()) {
      word.resize(std::min(word.size(), kLookupWordMaxBytes));
    } else {
      word = unicode::sanitize(word);
      word.resize(unicode::cutAtBoundary(word, kLookupWordMaxBytes));
    }
    return word;
  }

  void writeAnswer(const std::string& word) {
    switch (output_) {
      case LookupOutput::Text: writeText(); break;
      case LookupOutput::Tsv: writeTsv(); break;
      case LookupOutput::Json: writeJson(word); break;
    }
  }

  Dictionary& dictionary() { return *list_.currentDictionary(); }
  std::string headword() {
    Dictionary& d = dictionary();
    return text_.fromDictionary(d, d.selectedHeadword().get());
  }
  std::string article() {
    Dictionary& d = dictionary();
    return text_.fromDictionary(d, d.article(d.selection()));
  }

  void writeTsv() {
    const Dictionary& d = dictionary();
    writer_.line(std::to_string(list_.current()) + '\t' + std::to_string(d.pageNumber()) + '\t' +
                 std::to_string(d.selection()) + '\t' + headword());
  }

  void writeJson(const std::string& word) {
    const Dictionary& d = dictionary();
    const std::int32_t position = list_.current();
    nlohmann::ordered_json record;
    record["word"] = word;
    record["position"] = position;
    record["title"] = text_.title(position);
    record["page"] = d.pageNumber();
    record["selection"] = d.selection();
    record["headword"] = headword();
    record["exact"] = exact_;
    // The dictionary form that found the headword ("" when the word itself
    // did, or nothing did).
    record["form"] = text_.raw() ? std::string() : list_.matchedForm();
    record["article"] = article();
    // On a miss: headwords within two edits of the word, closest first.
    nlohmann::ordered_json suggestions = nlohmann::ordered_json::array();
    if (!word.empty() && !text_.raw() && !d.exactMatch())
      for (const std::string& s : list_.currentDictionary()->suggestionsText(word.c_str())) suggestions.push_back(s);
    record["suggestions"] = std::move(suggestions);
    // With --raw the bytes need not be UTF-8; invalid ones become U+FFFD so
    // the line stays valid JSON.
    writer_.line(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // For people: the title in brackets when the current dictionary changes,
  // then the headword and its article indented below it.
  void writeText() {
    const std::int32_t position = list_.current();
    if (position != shownPosition_) {
      // Built by appending: GCC 12 warns falsely (-Wrestrict) on "..." + string.
      std::string title(1, '[');
      title.append(text_.title(position)).push_back(']');
      writer_.line(title);
      shownPosition_ = position;
    }
    writer_.line(headword());
    const std::string text = article();
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view line = rest.substr(0, end);
      if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
      indented_.assign(4, ' ');
      indented_.append(line);
      writer_.line(indented_);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }

  DictionaryList& list_;
  const TextBridge& text_;
  LookupOutput output_;
  LineWriter writer_;
  std::int32_t shownPosition_ = 0;  // whose title the text output showed last
  std::string indented_;
  bool exact_ = false;
  std::int32_t inexact_ = 0;
};

bool listEntries(const DictionaryList& list, const TextBridge& text, std::ostream& out) {
  LineWriter writer(out);
  for (std::int32_t p = 1; p <= list.count(); ++p) {
    const DictionaryEntry& e = *list.entryAt(p);
    writer.line(std::to_string(p) + '\t' + text.title(p) + '\t' +
                text.configurationText(e.directory) + '\t' + text.configurationText(e.baseName) + '\t' +
                std::to_string(e.autoSwitch) + '\t' + std::to_string(e.autoTarget));
  }
  return writer.flush();
}

// Reads one line of standard input without its line end, keeping at most
// `keep` bytes of it: only a word's first bytes are ever used, so a line
// without end (/dev/zero) costs no memory. False at the end of the input.
bool readBoundedLine(std::istream& in, std::string& line, std::size_t keep) {
  line.clear();
  std::streambuf* buffer = in.rdbuf();
  if (buffer == nullptr) return false;
  bool any = false;
  for (;;) {
    const int c = buffer->sbumpc();
    if (c == std::char_traits<char>::eof()) return any;
    any = true;
    if (c == '\n') return true;
    if (line.size() < keep) line.push_back(static_cast<char>(c));
  }
}

// What a write error looks like to the user; a closed pipe ends quietly.
int outputFailed(std::ostream& err, int error) {
  if (error != EPIPE) {
    err << kProgram << ": cannot write the output: " << std::strerror(error != 0 ? error : EIO) << '\n';
    err.flush();
  }
  return kLookupFailure;
}

// --full-text: the current dictionary's headwords whose articles hold the
// text, in index order, one line each.
int runFullText(DictionaryList& list, const TextBridge& text, const LookupOptions& options, std::ostream& out,
                std::ostream& err) {
  Dictionary& d = *list.currentDictionary();
  const FullTextResult found = searchFullText(
      d, *options.fullText, options.raw ? FullTextQueryForm::kSetBytes : FullTextQueryForm::kText);
  if (found.status != FullTextStatus::kOk) {
    err << kProgram << ": " << found.message << '\n';
    err.flush();
    return found.status == FullTextStatus::kQueryTooLong ? kLookupUsage : kLookupFailure;
  }
  const std::int32_t position = list.current();
  LineWriter writer(out);
  errno = 0;
  for (const std::int32_t index : found.indexes) {
    const std::string headword = text.fromDictionary(d, d.wordAt(index));
    switch (options.output) {
      case LookupOutput::Text: writer.line(headword); break;
      case LookupOutput::Tsv:
        writer.line(std::to_string(position) + '\t' + std::to_string(index) + '\t' + headword);
        break;
      case LookupOutput::Json: {
        nlohmann::ordered_json record;
        record["headword"] = headword;
        record["index"] = index;
        writer.line(record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
        break;
      }
    }
  }
  return writer.flush() ? kLookupOk : outputFailed(err, errno);
}

}  // namespace

bool readBoundedLineForTest(std::istream& in, std::string& line, std::size_t keep) {
  return readBoundedLine(in, line, keep);
}

const char* lookupHelpText() {
  return R"(Usage: lexora-lookup [-C DIR] [--select N] [--list] [--tsv | --json] [--exact] [--all] [--no-forms] [--full-text TEXT] [--raw] [WORD...]

Looks words up in the dictionaries listed in lexora.cfg, one after another,
as if they were typed in turn into the window's entry field.

  -C DIR       change to DIR first; lexora.cfg is read from the current
               directory (several -C are applied in turn)
  --select N   make dictionary N (counting from 1) current after reading the
               configuration, as start-up does with the saved position; a
               position outside the list changes nothing
  --list       print one line per configured dictionary and exit:
               position, title, directory, base name, autoSwitch, autoTarget,
               separated by tabs
  --tsv        one line per word: position, page, selection, headword,
               separated by tabs
  --json       one JSON object per line per word, in UTF-8, with the members
               word, position, title, page, selection, headword, exact,
               form, article, suggestions (exact: whether the headword is
               the word itself, compared as the lookup compares: folded in
               UTF-8 sets; form: the dictionary form of the word that found
               the headword, or ""; suggestions: on a miss, up to 8
               headwords within two edits of the word, closest first, from
               sets compiled with a suggestion index)
  --exact      exit with status 1 when some word found no headword of its
               own (only its alphabetical neighbour)
  --all        answer each word from every listed dictionary that has it as
               a headword, or one of its forms, each under its title (--tsv
               and --json: one line per dictionary); the current dictionary
               stays
  --no-forms   match words only as typed: without this, a word that is not
               a headword but whose dictionary form is ("elephants",
               "running") finds that form, in sets that record their
               language, with the Hunspell dictionaries installed for it
               (LEXORA_HUNSPELL_PATH, else /usr/share/hunspell)
  --raw        no conversion: words are taken and text is written as the
               dictionaries' own bytes
  --full-text TEXT
               list the current dictionary's headwords whose articles contain
               TEXT (at most 1024 bytes), in dictionary order, one per line;
               words are ignored. With --tsv: position, index (from 0 over
               the whole dictionary), headword; with --json one object per
               headword with the members headword and index. UTF-8
               dictionaries compare folded, as the lookup does (case and
               accents ignored; spaces and punctuation dropped, so "ice
               cream" also finds "icecream"); single-byte ones compare
               through their character map (usually ignoring case). Exit
               status 3 when the dictionary's files cannot be read
  -h, --help   show this help and exit
  --           end of options: every later argument is a word

Words come from the arguments or, when there are none, one per line from
standard input (without the line end). Each word is taken by its first 199
bytes (cut on a character boundary). An empty word is not looked up, but still gets its
output. The words go through the same dictionary list in order, so state
carries over: the automatic choice of dictionary may move to another
dictionary, and the next word starts there.

Output: position is the current dictionary's place in the list after the
word, page the page number (from 0) and selection the selected headword's
index on that page. Without --tsv or --json the dictionary's title is shown
in brackets whenever the current dictionary changes, followed by the
selected headword and its article, indented.

Words are taken and text is written in UTF-8. Each dictionary's text is
converted from and to its own encoding: sets written by lexora-mkdict
record theirs (UTF-8, or a code page); sets that record none are in the
code page LEXORA_CODEPAGE names (an OS/2 number such as 850, 866, 869 or
1252, or any name iconv knows; 850 when unset). A character a code page
cannot hold becomes "?". With --raw, words and text are the sets' own bytes,
unconverted. Each word's answer is flushed as soon as it is complete, so the
tool can serve as a co-process.

Exit status: 0 on success; 1 when the configuration yields no dictionary
("Dictionaries not found. Please check Lexora.cfg" on standard error), or
with --exact when some word found no headword of its own; 2 for
a bad option or number, a bad LEXORA_CODEPAGE or a directory that cannot be
entered; 3 when the output cannot be written (a full disk; a closed pipe ends
quietly) or memory runs out. A dictionary that cannot be opened for want of
open files or memory is named on standard error.
)";
}

ParsedLookupArguments parseLookupArguments(const std::vector<std::string>& args) {
  ParsedLookupArguments parsed;
  LookupOptions& o = parsed.options;
  bool formatGiven = false;
  auto fail = [&parsed](std::string message) {
    parsed.error = std::move(message);
    return parsed;
  };
  auto setOutput = [&](LookupOutput output) {
    if (formatGiven && o.output != output) return false;
    o.output = output;
    formatGiven = true;
    return true;
  };

  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& arg = args[i];
    if (arg == "--") {
      o.words.insert(o.words.end(), args.begin() + static_cast<std::ptrdiff_t>(i) + 1, args.end());
      break;
    }
    if (arg == "-h" || arg == "--help") {
      o.help = true;
      return parsed;
    }
    if (arg == "--list") {
      o.list = true;
    } else if (arg == "--exact") {
      o.exact = true;
    } else if (arg == "--all") {
      o.all = true;
    } else if (arg == "--no-forms") {
      o.forms = false;
    } else if (arg == "--raw") {
      o.raw = true;
    } else if (arg == "--tsv" || arg == "--json") {
      if (!setOutput(arg == "--tsv" ? LookupOutput::Tsv : LookupOutput::Json)) {
        return fail("--tsv and --json cannot be used together");
      }
    } else if (arg == "-C" || arg.rfind("-C", 0) == 0) {
      std::string dir = arg.substr(2);
      if (arg == "-C") {
        if (i + 1 == args.size()) return fail("option -C needs a directory");
        dir = args[++i];
      }
      if (dir.empty()) return fail("option -C needs a directory");
      o.directories.push_back(dir);
    } else if (arg == "--select" || arg.rfind("--select=", 0) == 0) {
      std::string number;
      if (arg == "--select") {
        if (i + 1 == args.size()) return fail("option --select needs a number");
        number = args[++i];
      } else {
        number = arg.substr(std::strlen("--select="));
      }
      std::int32_t value = 0;
      if (!parseNumber(number, value)) return fail("bad number for --select: '" + number + "'");
      o.select = value;
    } else if (arg == "--full-text" || arg.rfind("--full-text=", 0) == 0) {
      if (arg == "--full-text") {
        if (i + 1 == args.size()) return fail("option --full-text needs a text");
        o.fullText = args[++i];
      } else {
        o.fullText = arg.substr(std::strlen("--full-text="));
      }
      if (o.fullText->size() > kFullTextQueryMaxBytes) {
        return fail("the text for --full-text is longer than " + std::to_string(kFullTextQueryMaxBytes) + " bytes");
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return fail("unknown option '" + arg + "'");
    } else {
      o.words.push_back(arg);
    }
  }
  return parsed;
}

int runLookup(const LookupOptions& options, std::istream& in, std::ostream& out,
              std::ostream& err) {
  if (!options.raw) {
    // The code page of sets that record none: a bad name is refused at once.
    if (const std::string problem = checkSystemCodePage(); !problem.empty()) {
      err << kProgram << ": " << problem << '\n';
      return kLookupUsage;
    }
  }
  for (const std::string& dir : options.directories) {
    if (::chdir(dir.c_str()) != 0) {
      err << kProgram << ": cannot change to directory '" << dir << "': " << std::strerror(errno)
          << '\n';
      return kLookupUsage;
    }
  }

  // Start-up order: read the configuration, give up without a dictionary,
  // then apply the saved position.
  raiseOpenFileLimit();
  // lexora.cfg here, else in the user's configuration directory, which then
  // becomes the current one (its relative prefixes are relative to it).
  const ConfigurationLocation location = locateConfiguration();
  if (!location.directory.empty() && ::chdir(location.directory.c_str()) != 0) {
    err << kProgram << ": cannot change to directory '" << location.directory << "': " << std::strerror(errno)
        << '\n';
    return kLookupUsage;
  }
  DictionaryList list;
  const ConfigurationReport report =
      readConfigurationFile(list, location.fileName.empty() ? CONFIGURATION_FILE_NAME : location.fileName);
  for (const LeftOutDictionary& left : list.leftOut()) {
    err << kProgram << ": left out " << left.directory << left.baseName << " (" << left.title
        << "): " << left.reason << '\n';
  }
  if (list.count() == 0) {
    err << kNoDictionariesMessage << '\n' << describeConfigurationProblems(location, report) << '\n';
    err.flush();
    return kLookupNoDictionaries;
  }
  if (options.select) {
    list.select(*options.select);  // refused positions change nothing
  }

  const TextBridge text(list, options.raw);
  errno = 0;
  if (options.list) {
    return listEntries(list, text, out) ? kLookupOk : outputFailed(err, errno);
  }

  if (options.fullText) return runFullText(list, text, options, out, err);

  // Word forms: a language's Hunspell dictionary is loaded on its first miss.
  WordForms forms(WordForms::defaultDirectories(), &err);
  if (options.forms && !options.raw) list.setWordForms(&forms);
  LookupSession session(list, text, options.output, out);
  auto answer = [&](std::string_view word) {
    return options.all ? session.everyDictionary(word) : session.word(word);
  };
  if (!options.words.empty()) {
    for (const std::string& word : options.words) {
      if (!answer(word)) return outputFailed(err, errno);
    }
  } else {
    std::string line;
    while (readBoundedLine(in, line, kStdinLineKeepBytes)) {
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (!answer(line)) return outputFailed(err, errno);
    }
  }
  return options.exact && session.inexact() > 0 ? kLookupNoDictionaries : kLookupOk;
}

int lookupToolMain(const std::vector<std::string>& args, std::istream& in, std::ostream& out,
                   std::ostream& err) {
  const ParsedLookupArguments parsed = parseLookupArguments(args);
  if (!parsed.error.empty()) {
    err << kProgram << ": " << parsed.error << '\n'
        << kUsageLine << '\n'
        << "Try 'lexora-lookup --help' for more information.\n";
    return kLookupUsage;
  }
  if (parsed.options.help) {
    errno = 0;
    out << lookupHelpText();
    out.flush();
    return out ? kLookupOk : outputFailed(err, errno);
  }
  try {
    return runLookup(parsed.options, in, out, err);
  } catch (const std::bad_alloc&) {
    err << kProgram << ": out of memory\n";
    err.flush();
    return kLookupFailure;
  }
}

}  // namespace lexora
