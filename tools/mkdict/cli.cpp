/*
 * Parses the argument list of lexora-mkdict, then either validates a file set through checkFileSet
 * and printCheck or builds one through compileDictionary, with CompileOptions filled from the
 * options. runMkdict wraps run: it turns allocation failures into exit status 1, then checks that
 * everything written to `err` and `out` arrived, so a lost write turns success into 1. Usage
 * errors go through usage() and return 2; failed builds and checks return 1. During a build, one
 * ProgressLine is drawn from the compile progress callback, which also polls
 * environment.interrupted; returning false from that callback stops the build.
 */
#include "tools/mkdict/cli.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <stdexcept>

#include "engine/format.h"
#include "tools/mkdict/checker.h"
#include "tools/mkdict/compiler.h"

namespace lexora::mkdict {

namespace {

// Printed after every usage error and at the head of --help.
constexpr const char* kUsage =
    "usage: lexora-mkdict [options] SOURCE OUTPUT_BASE_PATH\n"
    "       lexora-mkdict --check BASE_PATH\n";

constexpr const char* kHelp =
    "Compiles a dictionary into a Lexora file set (OUTPUT_BASE_PATH.bdx, .wrd, .dat,\n"
    ".sug, and with --escapes .chr), or checks a file set.\n"
    "\n"
    "SOURCE is one of:\n"
    "  tab-separated UTF-8 text: headword<TAB>article, one entry a line; the\n"
    "    article may use \\n (line break), \\t (tab) and \\\\ (backslash);\n"
    "  a dictd dictionary: NAME.index with NAME.dict or NAME.dict.dz (give NAME,\n"
    "    NAME.index or the .dict file);\n"
    "  a StarDict dictionary: NAME.ifo, NAME.idx[.gz], NAME.dict[.dz], optional\n"
    "    NAME.syn (give NAME or any of its files).\n"
    "\n"
    "Output is a UTF-8 set unless --codepage asks for a single-byte one. A UTF-8\n"
    "set keeps every character of the source; it sorts and matches its headwords\n"
    "without case and accents, by itself.\n"
    "\n"
    "Options:\n"
    "  --from tsv|dictd|stardict  the source format (default: from the files)\n"
    "  --codepage CP          write a single-byte set in this code page: a number\n"
    "                         (850, 869, 866, 813, ...) or an iconv name (KOI8-R),\n"
    "                         recorded in the set as given. Characters it lacks are\n"
    "                         transliterated or written \"?\"\n"
    "  --alphabet auto|LETTERS  the letters of the dictionary (default auto: UTF-8\n"
    "                         sets, the letters of the scripts most headwords begin\n"
    "                         with; single-byte sets, every letter in the headwords,\n"
    "                         after the character map)\n"
    "  --escapes FILE         copy an escape table (UTF-8 text, one entry a line)\n"
    "  --title TEXT           the title (default: from the source)\n"
    "  --language LANG        the headwords' language (en, el, ru, sr_Latn...), for\n"
    "                         matching word forms (\"elephants\" finds \"elephant\")\n"
    "                         with the Hunspell dictionary of that language; default:\n"
    "                         from a FreeDict name (eng-ell is en), else none.\n"
    "                         \"none\" records none\n"
    "  --no-suggestions       no suggestion index (OUTPUT_BASE_PATH.sug): a missed\n"
    "                         word then gets no suggestions\n"
    "  --keep-lines           dictd sources: keep the source's lines (default: lines\n"
    "                         wrapped for width are joined into paragraphs)\n"
    "  --compress             store the articles in compressed blocks (the default\n"
    "                         for UTF-8 sets): an article is read by decompressing\n"
    "                         only its block\n"
    "  --no-compress          store the articles as they are (the default for\n"
    "                         single-byte sets)\n"
    "  --block-size KIB       compressed blocks of about KIB KiB of articles (default\n"
    "                         4; 1 to 65536): larger compresses better, smaller\n"
    "                         reads one article sooner\n"
    "  --level N              zstd level, 1 to 19 (default 5): higher is a little\n"
    "                         smaller and much slower to build\n"
    "  --no-dictionary        compress each block alone (by default a dictionary\n"
    "                         learnt from the first 4 MiB of articles helps every\n"
    "                         block; sets of less than 256 KiB have none)\n"
    "  --cfg-line             print the matching lexora.cfg line on standard output\n"
    "                         (autoSwitch and autoTarget 1: the automatic choice\n"
    "                         of dictionary works both ways)\n"
    "  --no-auto-switch       ... with autoSwitch 0: words stay in this dictionary\n"
    "  --no-auto-target       ... with autoTarget 0: never chosen automatically\n"
    "  --replace-invalid      write bytes of invalid UTF-8 as U+FFFD (single-byte\n"
    "                         sets: \"?\"); default: error. A dictd database without\n"
    "                         00-database-utf8 is 8-bit text, whose bytes that are\n"
    "                         not UTF-8 read as ISO-8859-1\n"
    "  -q, --quiet            no report\n"
    "  --check BASE_PATH      validate a file set; exit 0 when valid (warnings, such\n"
    "                         as articles of a UTF-8 set that are not UTF-8, allowed),\n"
    "                         1 otherwise\n"
    "  -h, --help             this text\n"
    "\n"
    "Single-byte sets only (refused without --codepage, except --fold-case, which\n"
    "a UTF-8 set always does):\n"
    "  --fold-case            map capital letters to small ones (default)\n"
    "  --no-fold-case         keep capital and small letters apart\n"
    "  --keep-accents         keep accented letters apart from their base letters\n"
    "                         (default: \"é\" is sorted and matched as \"e\", from the\n"
    "                         Unicode decomposition of each letter of the code page)\n"
    "  --map FROM TO          map each character of FROM to the one of TO (wins over\n"
    "                         the default map for these characters)\n"
    "\n"
    "Headwords longer than 60 characters or 240 bytes (single-byte sets: 29 bytes)\n"
    "are cut on a character boundary, and the article then begins with the full\n"
    "headword; \" -- \" in a headword is written \" - \", and entries with the same\n"
    "headword (byte for byte) are merged. The report on standard error counts all\n"
    "of it.\n"
    "The files are written under temporary names and renamed into place at the end;\n"
    "a second build of the same OUTPUT_BASE_PATH while one runs is refused\n"
    "(OUTPUT_BASE_PATH.lock is held). Sources must be regular files of at most\n"
    "4 GiB, compressed ones too once expanded (and, past 64 MiB, to at most 1000\n"
    "times their compressed size).\n"
    "Exit status: 0 done, 1 bad input, a failed build or check, or a failed write\n"
    "(no files are left, and a set already there stays as it was), 2 bad usage.\n";

// Always returns 2, the bad-usage status, so each caller can return its result directly.
int usage(std::ostream& err, const std::string& problem) {
  err << "lexora-mkdict: " << problem << "\n" << kUsage << "Try 'lexora-mkdict --help'.\n";
  return 2;
}

// One line, rewritten in place, for builds long enough to watch.
class ProgressLine {
 public:
  ProgressLine(std::ostream& err, bool enabled) : err_(err), enabled_(enabled) {}
  ~ProgressLine() { clear(); }
  // The leading "\r" puts the cursor back at the start of the line so each call overwrites the
  // last; the trailing blanks cover what a longer earlier line left. Example: done 250 of total
  // 1000 gives 100 * 250 / 1000 = 25%. A total of 0, as the interrupt probes pass, shows only the
  // phase and "...", with no division. snprintf cuts anything past the 96-byte buffer.
  void show(const char* phase, std::uint64_t done, std::uint64_t total) {
    if (!enabled_) return;
    char line[96];
    if (total > 0) {
      std::snprintf(line, sizeof line, "\r%s: %llu of %llu entries (%d%%)   ", phase,
                    static_cast<unsigned long long>(done), static_cast<unsigned long long>(total),
                    static_cast<int>(100 * done / total));
    } else {
      std::snprintf(line, sizeof line, "\r%s ...%-30s", phase, "");
    }
    err_ << line << std::flush;
    shown_ = true;
  }
  // Blanks 60 columns and returns the cursor, only when something was shown, so a run with
  // progress off writes nothing here. The destructor calls it too, so a build unwinding with
  // bad_alloc leaves no progress line in front of the out-of-memory message.
  void clear() {
    if (shown_) err_ << "\r" << std::string(60, ' ') << "\r" << std::flush;
    shown_ = false;
  }

 private:
  std::ostream& err_;
  bool enabled_;
  // Set by show(), reset by clear(): whether a line is on screen to erase.
  bool shown_ = false;
};

// Flushes `out` and says whether everything written to it arrived. A closed
// pipe ends the run quietly (the reader went away, as with `| head`); any
// other failure (a full disk, /dev/full) is reported: output lost silently,
// such as a configuration line appended to lexora.cfg, would look like success.
int finishOutput(std::ostream& out, std::ostream& err, const char* what, int status) {
  // errno is that of the last failed write when one failed: the output comes
  // last, after every file of the run was opened and read.
  out.flush();
  // Nothing failed: the status passes through unchanged.
  if (!out.fail()) return status;
  // Copied before anything is written to `err`, since that write may change errno.
  const int e = errno;
  if (e != EPIPE) {
    err << "lexora-mkdict: cannot write " << what;
    // errno 0 means the stream failed without a system error, so there is nothing to add after the
    // message.
    if (e != 0) err << ": " << std::strerror(e);
    err << "\n";
  }
  // A nonzero status such as 2 is kept; success becomes 1, also for a closed pipe, which prints
  // nothing.
  return status == 0 ? 1 : status;
}

// Declared here because runMkdict, outside the anonymous namespace, calls it before its definition
// below.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const CliEnvironment& environment);

}  // namespace

int runMkdict(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
              const CliEnvironment& environment) {
  int status;
  // Cleared so that the errno finishOutput reads comes from a write of this run, not a value left
  // over from before.
  errno = 0;
  try {
    status = run(args, out, err, environment);
  } catch (const std::bad_alloc&) {
    // The build unwound (its temporary files are gone); say why plainly.
    err << "lexora-mkdict: out of memory\n";
    return 1;
  } catch (const std::length_error&) {
    // Caught like bad_alloc: a size beyond what a string or container allows ends the run with
    // status 1 rather than escaping the tool.
    err << "lexora-mkdict: out of memory (a string or table too large)\n";
    return 1;
  }
  // The report and the warnings went to `err`: check it too, though there is
  // nowhere left to say that it failed.
  err.flush();
  // A failure on `err` only turns success into 1; a status that is already an error stays as it
  // is.
  if (err.fail() && status == 0) status = 1;
  return finishOutput(out, err, "standard output", status);
}

namespace {

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
        const CliEnvironment& environment) {
  CompileOptions options;
  std::vector<std::string> operands;
  std::string checkPath;
  bool check = false;
  bool quiet = false;
  bool keepAccents = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // Takes the next argument as the option's value and moves `i` past it, so the value is never
    // parsed as an option ("--title -q" makes "-q" the title). False when the option is the last
    // argument.
    auto value = [&](std::string& into) {
      if (i + 1 >= args.size()) return false;
      into = args[++i];
      return true;
    };
    // Returns at once: arguments after it are not looked at, and errors in them are not reported.
    if (a == "-h" || a == "--help") {
      out << kUsage << "\n" << kHelp;
      return 0;
    } else if (a == "--check") {
      if (!value(checkPath)) return usage(err, "--check needs a base path");
      check = true;
    } else if (a == "--from") {
      std::string name;
      if (!value(name)) return usage(err, "--from needs a format");
      // A name that maps to kAuto is refused, so the automatic choice of format comes only from
      // leaving --from out.
      options.from = formatFromName(name);
      if (options.from == SourceFormat::kAuto)
        return usage(err, "--from: unknown format \"" + name + "\" (tsv, dictd or stardict)");
    } else if (a == "--codepage") {
      if (!value(options.codePage) || options.codePage.empty())
        return usage(err, "--codepage needs a code page");
    } else if (a == "--alphabet") {
      if (!value(options.alphabet) || options.alphabet.empty())
        return usage(err, "--alphabet needs \"auto\" or the letters");
    } else if (a == "--fold-case") {
      options.foldCase = true;
    } else if (a == "--no-fold-case") {
      options.foldCase = false;
    } else if (a == "--keep-accents") {
      options.foldAccents = false;
      // Recorded apart from foldAccents so that the check for single-byte-only options below can
      // name this option.
      keepAccents = true;
    } else if (a == "--map") {
      std::string from, to;
      if (!value(from) || !value(to)) return usage(err, "--map needs FROM and TO");
      // Pairs accumulate in the order given; --map may be repeated.
      options.maps.emplace_back(from, to);
    } else if (a == "--escapes") {
      if (!value(options.escapesFile)) return usage(err, "--escapes needs a file");
    } else if (a == "--keep-lines") {
      options.keepLines = true;
    } else if (a == "--title") {
      if (!value(options.title)) return usage(err, "--title needs a text");
    } else if (a == "--compress") {
      // compress is three-way: 1 and 0 from these two options; otherwise the default stays, and
      // compileDictionary then compresses only UTF-8 sets.
      options.compress = 1;
    } else if (a == "--no-dictionary") {
      options.articleDictionary = false;
    } else if (a == "--no-compress") {
      options.compress = 0;
    } else if (a == "--block-size" || a == "--level") {
      std::string text;
      if (!value(text)) return usage(err, a + " needs a number");
      char* end = nullptr;
      errno = 0;
      const long n = std::strtol(text.c_str(), &end, 10);
      // --block-size is given in KiB, so its ceiling is the block maximum in bytes shifted down by
      // 10. Example: "--block-size 8" passes and becomes 8 << 10 = 8192 bytes; "--level 20" is
      // refused. The errno test catches strtol overflow, `end == text` catches an empty value, and
      // `*end != 0` refuses trailing text such as "8k".
      const long most = a == "--level" ? 19 : (ARTICLE_BLOCK_MAX_BYTES >> 10);
      if (errno != 0 || end == text.c_str() || *end != 0 || n < 1 || n > most)
        return usage(err, a + " needs a number from 1 to " + std::to_string(most));
      if (a == "--level") options.compressionLevel = static_cast<int>(n);
      else options.blockBytes = static_cast<std::int32_t>(n << 10);
    } else if (a == "--cfg-line") {
      options.cfgLine = true;
    } else if (a == "--language") {
      // "none" is accepted before validLanguage is asked; compileDictionary then records no
      // language for the set.
      if (!value(options.language) || (options.language != "none" && !validLanguage(options.language)))
        return usage(err, "--language needs a language code (en, el, sr_Latn; 1 to 11 letters, digits, _ "
                          "or -) or \"none\"");
    } else if (a == "--no-suggestions") {
      options.suggestionIndex = false;
    } else if (a == "--auto-switch") {  // the default; kept for older scripts
      options.autoSwitch = 1;
    } else if (a == "--auto-target") {
      options.autoTarget = 1;
    } else if (a == "--no-auto-switch") {
      options.autoSwitch = 0;
    } else if (a == "--no-auto-target") {
      options.autoTarget = 0;
    } else if (a == "--replace-invalid") {
      options.replaceInvalid = true;
    } else if (a == "-q" || a == "--quiet") {
      quiet = true;
    } else if (a.size() > 1 && a[0] == '-') {
      return usage(err, "unknown option " + a);
    } else {
      operands.push_back(a);
    }
  }

  if (check) {
    // Build options parsed above are ignored in check mode; only extra operands are refused.
    if (!operands.empty()) return usage(err, "--check takes only the base path");
    CheckResult checked = checkFileSet(checkPath, environment.interrupted);
    // An interrupted check proves nothing, so printCheck is not called and the status is 1,
    // whatever violations were found so far.
    if (checked.interrupted) {
      err << "lexora-mkdict: --check " << checkPath << ": interrupted\n";
      return 1;
    }
    return printCheck(checked, checkPath, out);
  }
  // Exactly SOURCE and OUTPUT_BASE_PATH; one or three operands are bad usage.
  if (operands.size() != 2) return usage(err, "expected SOURCE and OUTPUT_BASE_PATH");
  if (options.codePage.empty()) {
    // Without --codepage the set is UTF-8, so these options are refused; when several are given,
    // the first in this chain is named (--map before --no-fold-case before --keep-accents).
    // compileDictionary refuses the same combinations again.
    const char* singleByteOnly = !options.maps.empty() ? "--map"
                                 : !options.foldCase   ? "--no-fold-case"
                                 : keepAccents         ? "--keep-accents"
                                                       : nullptr;
    if (singleByteOnly)
      return usage(err, std::string(singleByteOnly) +
                            " is for single-byte sets (with --codepage); a UTF-8 set folds case "
                            "and accents by itself");
  }
  // The configuration has no quoting, so a comma there would split a field.
  if (options.cfgLine && operands[1].find(',') != std::string::npos)
    return usage(err, "--cfg-line: the output base path must not contain a comma");

  // The line is drawn only on a terminal and without --quiet, but interrupts are polled by the
  // callback either way.
  ProgressLine line(err, environment.progress && !quiet);
  // Returning false from this callback ends the build; compileDictionary also calls it with 0 of 0
  // to probe for an interrupt, which show() draws without a count.
  CompileProgress progress = [&](const char* phase, std::uint64_t done, std::uint64_t total) {
    if (environment.interrupted && environment.interrupted()) return false;
    line.show(phase, done, total);
    return true;
  };
  CompileResult result = compileDictionary(operands[0], operands[1], options, progress);
  // Erased before the error or the report is printed, so they start on a clean line.
  line.clear();
  if (!result.ok) {
    err << "lexora-mkdict: " << result.error << "\n";
    return 1;
  }
  // The report goes to `err`, leaving `out` with only the configuration line, so that output can
  // be appended to lexora.cfg as it is.
  if (!quiet) printReport(result.report, operands[1], err);
  if (options.cfgLine) out << result.cfgLine << "\n";
  return 0;
}

}  // namespace

}  // namespace lexora::mkdict
