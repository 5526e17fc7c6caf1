#include "tools/lookup/lookup_tool.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <istream>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <nlohmann/json.hpp>
#include <ostream>
#include <set>
#include <span>
#include <sstream>
#include <string_view>
#include <thread>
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
// Words answered as one batch: the arguments go in batches of this many, and
// so do lines of standard input that are already there. Bounds the answers
// held back by the second thread.
constexpr std::size_t kBatchWords = 4096;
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

// What of a lane's state the next words' answers depend on: the current
// dictionary, the form that found the last headword, whose title the text
// output showed last, and each dictionary's page, selection, exactness and
// status (an empty word, or one with no letters, is not looked up and is
// answered from them). Two lanes equal in this answer the next words alike.
struct SessionState {
  std::int32_t current = 0;
  std::string form;
  std::int32_t shownPosition = 0;
  std::vector<std::array<std::int32_t, 4>> dictionaries;
  bool operator==(const SessionState&) const = default;
};

// Looks words up one after another in one list and appends each answer to a
// buffer of the caller's.
class LookupSession {
 public:
  LookupSession(DictionaryList& list, const TextBridge& text, LookupOutput output)
      : list_(list), text_(text), output_(output) {}

  // Appends the word's answer; true when the word found a headword of its
  // own (for --exact).
  bool word(std::string_view input, std::string& out) {
    const std::string word = entryWord(input);
    exact_ = false;
    if (!word.empty()) {
      if (text_.raw()) list_.lookup(word.c_str());
      else list_.lookupText(word.c_str());
      exact_ = dictionary().exactMatch() && list_.matchedForm().empty();
    }
    writeAnswer(word, out);
    return exact_;
  }

  // --all: the word in every dictionary that has it exactly or by one of its
  // forms, each under its title, in list order; the current dictionary stays
  // as it was. True when some dictionary had it.
  bool everyDictionary(std::string_view input, std::string& out) {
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
      writeAnswer(word, out);
    }
    list_.select(current);
    return found;
  }

  SessionState state() const {
    SessionState s;
    s.current = list_.current();
    s.form = list_.matchedForm();
    s.shownPosition = shownPosition_;
    for (std::int32_t p = 1; p <= list_.count(); ++p) {
      const Dictionary& d = *list_.entryAt(p)->dictionary;
      s.dictionaries.push_back({d.pageNumber(), d.selection(), d.exactMatch() ? 1 : 0, d.status()});
    }
    return s;
  }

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

  void writeAnswer(const std::string& word, std::string& out) {
    switch (output_) {
      case LookupOutput::Text: writeText(out); break;
      case LookupOutput::Tsv: writeTsv(out); break;
      case LookupOutput::Json: writeJson(word, out); break;
    }
  }

  static void line(std::string& out, std::string_view text) {
    out.append(text);
    out.push_back('\n');
  }

  Dictionary& dictionary() { return *list_.currentDictionary(); }
  std::string headword() {
    Dictionary& d = dictionary();
    return text_.fromDictionary(d, d.selectedHeadword().get());
  }
  // The selected headword's article for the terminal; valid until the next
  // article is read (the set's own text when it needs no conversion: no
  // copy an answer).
  std::string_view article() {
    Dictionary& d = dictionary();
    return text_.raw() ? d.article(d.selection()) : d.articleText(d.selection());
  }

  void writeTsv(std::string& out) {
    const Dictionary& d = dictionary();
    line(out, std::to_string(list_.current()) + '\t' + std::to_string(d.pageNumber()) + '\t' +
                  std::to_string(d.selection()) + '\t' + headword());
  }

  void writeJson(const std::string& word, std::string& out) {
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
    record["article"] = std::string(article());
    // On a miss: headwords within two edits of the word, closest first.
    nlohmann::ordered_json suggestions = nlohmann::ordered_json::array();
    if (!word.empty() && !text_.raw() && !d.exactMatch())
      for (const std::string& s : list_.currentDictionary()->suggestionsText(word.c_str())) suggestions.push_back(s);
    record["suggestions"] = std::move(suggestions);
    // With --raw the bytes need not be UTF-8; invalid ones become U+FFFD so
    // the line stays valid JSON.
    line(out, record.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  }

  // For people: the title in brackets when the current dictionary changes,
  // then the headword and its article indented below it.
  void writeText(std::string& out) {
    const std::int32_t position = list_.current();
    if (position != shownPosition_) {
      out.push_back('[');
      out.append(text_.title(position));
      out.append("]\n");
      shownPosition_ = position;
    }
    line(out, headword());
    std::string_view rest = article();
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      std::string_view articleLine = rest.substr(0, end);
      if (!articleLine.empty() && articleLine.back() == '\r') articleLine.remove_suffix(1);
      out.append(4, ' ');
      line(out, articleLine);
      rest.remove_prefix(std::min(end + 1, rest.size()));
    }
  }

  DictionaryList& list_;
  const TextBridge& text_;
  LookupOutput output_;
  std::int32_t shownPosition_ = 0;  // whose title the text output showed last
  bool exact_ = false;
};

// A dictionary list read from the configuration with what looks words up in
// it: its own word forms (Hunspell is not shared between threads) and a
// session. The words of a run go through one lane; a second lane on a
// thread of its own answers the second half of a batch (see Answerer).
struct Lane {
  Lane(const LookupOptions& options, const std::string& configurationFile)
      : report(readConfigurationFile(list, configurationFile)),
        forms(WordForms::defaultDirectories(), &complaints),
        text(list, options.raw),
        session(list, text, options.output) {
    if (list.count() > 0 && options.select) list.select(*options.select);  // refused positions change nothing
    if (options.forms && !options.raw) list.setWordForms(&forms);
  }
  Lane(const Lane&) = delete;
  Lane& operator=(const Lane&) = delete;

  DictionaryList list;
  ConfigurationReport report;
  // The word forms' complaints (a missing Hunspell dictionary), passed on to
  // standard error by the Answerer.
  std::ostringstream complaints;
  WordForms forms;
  TextBridge text;
  LookupSession session;
};

// Answers batches of words in input order and writes the answers, buffered:
// the output is written when 64 KiB have gathered and when flush() is asked
// (before the run waits for more input, and at its end).
//
// A batch of many words is answered on two threads. The words depend on one
// another only through the lane's state (SessionState), so: this thread
// answers words from the start of the batch; a second lane, on a worker
// thread, once its dictionaries are open, takes word k about halfway
// through the words still left and answers k, k+1, ... to the end into a
// buffer of its own. This thread answers up to and including k, then
// compares the two lanes' states after k: equal, the worker's answers from
// k+1 on are exactly those this lane would give, and the worker's lane, now
// in the state after the batch, becomes the lane that goes on. Unequal (the
// automatic choice had moved elsewhere, say), they are dropped and this
// thread answers the rest.
class Answerer {
 public:
  Answerer(const LookupOptions& options, std::string configurationFile, std::unique_ptr<Lane> lane,
           std::ostream& out, std::ostream& err)
      : options_(options),
        configurationFile_(std::move(configurationFile)),
        lane_(std::move(lane)),
        out_(out),
        err_(err),
        threads_(useThreads()),
        evenSplit_(threadsAsked() == "2") {}
  Answerer(const Answerer&) = delete;
  Answerer& operator=(const Answerer&) = delete;

  // False when the output could not be written.
  bool answer(std::span<const std::string> words) {
    if (threads_ && words.size() >= kThreadedBatchWords && lane_->list.count() <= kThreadedMostDictionaries)
      return answerOnTwoThreads(words);
    return answerHere(words, 0, words.size());
  }

  // Writes what is buffered and flushes the output; false when it could not
  // be written.
  bool flush() {
    if (!write()) return false;
    out_.flush();
    return static_cast<bool>(out_);
  }

  // Words that found no headword of their own (for --exact).
  std::int64_t inexact() const { return inexact_; }

 private:
  // Batches shorter than this are answered on this thread alone: a second
  // lane costs the opening of the dictionaries again.
  static constexpr std::size_t kThreadedBatchWords = 64;
  // A worker's share shorter than this is not worth the hand-over.
  static constexpr std::size_t kWorkerLeastWords = 16;
  // Two lanes hold every dictionary's files open twice: only for lists
  // small enough that the open-file limit cannot be reached.
  static constexpr std::int32_t kThreadedMostDictionaries = 32;
  static constexpr std::size_t kWriteBytes = 64 * 1024;

  // Two threads when two processors are there. LEXORA_LOOKUP_THREADS=1
  // asks for one; =2 for two whatever the processors, this thread waiting
  // for the worker's lane before the first word, so that the worker always
  // takes its share of the whole batch (for the tests: the same split on
  // any machine).
  static std::string_view threadsAsked() {
    const char* wanted = std::getenv("LEXORA_LOOKUP_THREADS");
    return wanted != nullptr ? wanted : "";
  }
  static bool useThreads() {
    if (threadsAsked() == "1") return false;
    return threadsAsked() == "2" || std::thread::hardware_concurrency() >= 2;
  }

  // On the worker thread: opens the spare lane when there is none, then
  // takes a word about halfway through those this thread has not started,
  // and leaves this thread the words up to it. None when the lane is unlike
  // this one or too few words are left.
  std::optional<std::size_t> takeShare(std::mutex& mutex, const std::size_t& mainNext, std::size_t& last,
                                       std::size_t n) {
    if (!spare_) spare_ = std::make_unique<Lane>(options_, configurationFile_);
    if (spare_->list.count() != lane_->list.count() || !spare_->list.leftOut().empty()) return std::nullopt;
    const std::lock_guard<std::mutex> lock(mutex);
    // A little less than half: this thread's caches are warm, the worker's
    // lane reads every page afresh and its answers are in new memory.
    const std::size_t start = mainNext + (n - mainNext) * 11 / 20;
    if (n - start < kWorkerLeastWords) return std::nullopt;
    last = start;
    return start;
  }

  bool answerOne(Lane& lane, const std::string& word, std::string& out) {
    return options_.all ? lane.session.everyDictionary(word, out) : lane.session.word(word, out);
  }

  bool answerHere(std::span<const std::string> words, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (!answerOne(*lane_, words[i], pending_)) ++inexact_;
      if (pending_.size() >= kWriteBytes && !write()) return false;
    }
    return true;
  }

  // What the worker hands back: the word it started at (none when it took
  // no share), its lane's state after that word, and its answers after it.
  struct WorkerShare {
    std::optional<std::size_t> start;
    SessionState stateAfterStart;
    // In pieces of about kWriteBytes: no piece is copied as the answers grow.
    std::vector<std::string> answers;
    std::int64_t inexact = 0;
    bool failed = false;  // out of memory while answering
  };

  bool answerOnTwoThreads(std::span<const std::string> words) {
    const std::size_t n = words.size();
    std::mutex mutex;
    std::condition_variable shareTaken;
    bool decided = false;      // the worker has taken its share, or none (under mutex)
    std::size_t mainNext = 0;  // the next word this thread starts (under mutex)
    std::size_t last = n;      // this thread answers words up to and including `last`
    WorkerShare share;
    {
      std::jthread worker([&](std::stop_token stop) {
        std::optional<std::size_t> start;
        try {
          start = takeShare(mutex, mainNext, last, n);
        } catch (const std::bad_alloc&) {
          spare_.reset();
        }
        {
          const std::lock_guard<std::mutex> lock(mutex);
          share.start = start;
          decided = true;
        }
        shareTaken.notify_one();
        if (!start) return;
        try {
          // Word `start` is answered here only for the state after it.
          std::string discarded;
          answerOne(*spare_, words[*start], discarded);
          share.stateAfterStart = spare_->session.state();
          share.answers.emplace_back();
          for (std::size_t i = *start + 1; i < n && !stop.stop_requested(); ++i) {
            if (share.answers.back().size() >= kWriteBytes) share.answers.emplace_back();
            if (!answerOne(*spare_, words[i], share.answers.back())) ++share.inexact;
          }
        } catch (const std::bad_alloc&) {
          share.failed = true;
        }
      });
      if (evenSplit_) {
        std::unique_lock<std::mutex> lock(mutex);
        shareTaken.wait(lock, [&] { return decided; });
      }
      for (std::size_t i = 0; i < n; ++i) {
        {
          const std::lock_guard<std::mutex> lock(mutex);
          if (i > last) break;
          mainNext = i + 1;
        }
        if (!answerOne(*lane_, words[i], pending_)) ++inexact_;
        // (On a failed write the worker is asked to stop, and joined.)
        if (pending_.size() >= kWriteBytes && !write()) return false;
      }
      worker.join();  // to the end: a jthread left to its destructor is asked to stop
    }
    if (!share.start) return true;  // this thread answered every word
    const std::size_t start = *share.start;
    if (!share.failed && share.stateAfterStart == lane_->session.state()) {
      inexact_ += share.inexact;
      std::swap(lane_, spare_);
      // The last piece stays pending: the next answers go on after it.
      for (std::string& piece : share.answers) {
        if (!write()) return false;
        pending_.swap(piece);
      }
      return true;
    }
    // The worker guessed wrong: its lane starts afresh next time, so that
    // no complaint of its word forms is lost.
    spare_.reset();
    return answerHere(words, start + 1, n);
  }

  // Writes the answers gathered, and passes the word forms' complaints on.
  bool write() {
    passComplaints(*lane_);
    if (pending_.empty()) return true;
    out_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    pending_.clear();
    return static_cast<bool>(out_);
  }

  // Each complaint line once, whichever lane made it.
  void passComplaints(Lane& lane) {
    if (lane.complaints.tellp() <= 0) return;
    const std::string text = lane.complaints.str();
    lane.complaints.str(std::string());
    std::string_view rest = text;
    while (!rest.empty()) {
      const std::size_t end = std::min(rest.find('\n'), rest.size());
      const std::string complaint(rest.substr(0, end));
      rest.remove_prefix(std::min(end + 1, rest.size()));
      if (complained_.insert(complaint).second) err_ << complaint << '\n';
    }
    err_.flush();
  }

  const LookupOptions& options_;
  const std::string configurationFile_;
  std::unique_ptr<Lane> lane_;   // the lane in the state after the last word answered
  std::unique_ptr<Lane> spare_;  // the worker's lane, opened on the first threaded batch
  std::ostream& out_;
  std::ostream& err_;
  const bool threads_;
  const bool evenSplit_;
  std::string pending_;  // answers not written yet
  std::int64_t inexact_ = 0;
  std::set<std::string> complained_;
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

// Lines of standard input without their line ends, each kept to its first
// `keep` bytes: only a word's first bytes are ever used, so a line without
// end (/dev/zero) costs no memory. A line can be asked for only when its
// bytes are already there: a line cut short by the wait is kept and goes on
// at the next call.
class LineReader {
 public:
  enum Result { kLine, kWouldWait, kEnd };
  LineReader(std::istream& in, std::size_t keep) : buffer_(in.rdbuf()), keep_(keep) {}

  // With mayWait false, kWouldWait instead of waiting for input.
  Result next(std::string& line, bool mayWait) {
    if (buffer_ == nullptr) return kEnd;
    for (;;) {
      // in_avail(): 0 when reading would wait (-1 at a known end).
      if (!mayWait && buffer_->in_avail() == 0) return kWouldWait;
      const int c = buffer_->sbumpc();
      if (c == std::char_traits<char>::eof()) {
        if (!started_) return kEnd;
        return take(line);
      }
      started_ = true;
      if (c == '\n') return take(line);
      if (partial_.size() < keep_) partial_.push_back(static_cast<char>(c));
    }
  }

 private:
  Result take(std::string& line) {
    line = std::move(partial_);
    partial_.clear();
    started_ = false;
    return kLine;
  }

  std::streambuf* buffer_;  // not owned
  std::size_t keep_;
  std::string partial_;
  bool started_ = false;  // some byte of the next line was read
};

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
  return LineReader(in, keep).next(line, true) == LineReader::kLine;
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
unconverted.

The answers are written out whenever the tool would wait for more input, and
at its end, so the tool can serve as a co-process. Many words at once (64 or
more arguments, or lines of standard input already there) are answered on
two threads when there are two processors, with the same output in the same
order; LEXORA_LOOKUP_THREADS=1 keeps the tool to one thread.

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
  const std::string configurationFile = location.fileName.empty() ? CONFIGURATION_FILE_NAME : location.fileName;
  auto lane = std::make_unique<Lane>(options, configurationFile);
  DictionaryList& list = lane->list;
  for (const LeftOutDictionary& left : list.leftOut()) {
    err << kProgram << ": left out " << left.directory << left.baseName << " (" << left.title
        << "): " << left.reason << '\n';
  }
  if (list.count() == 0) {
    err << kNoDictionariesMessage << '\n' << describeConfigurationProblems(location, lane->report) << '\n';
    err.flush();
    return kLookupNoDictionaries;
  }

  errno = 0;
  if (options.list) {
    return listEntries(list, lane->text, out) ? kLookupOk : outputFailed(err, errno);
  }

  if (options.fullText) return runFullText(list, lane->text, options, out, err);

  // Word forms: a language's Hunspell dictionary is loaded on its first miss.
  Answerer answerer(options, configurationFile, std::move(lane), out, err);
  if (!options.words.empty()) {
    for (std::size_t from = 0; from < options.words.size(); from += kBatchWords) {
      const std::span<const std::string> batch(options.words.data() + from,
                                               std::min(kBatchWords, options.words.size() - from));
      if (!answerer.answer(batch)) return outputFailed(err, errno);
    }
  } else {
    // The lines already there make a batch; before waiting for more, the
    // answers so far are written out, so a co-process gets each answer.
    LineReader reader(in, kStdinLineKeepBytes);
    std::vector<std::string> batch;
    std::string line;
    for (;;) {
      if (!answerer.flush()) return outputFailed(err, errno);
      if (reader.next(line, true) != LineReader::kLine) break;
      batch.clear();
      do {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        batch.push_back(std::move(line));
      } while (batch.size() < kBatchWords && reader.next(line, false) == LineReader::kLine);
      if (!answerer.answer(batch)) return outputFailed(err, errno);
    }
  }
  if (!answerer.flush()) return outputFailed(err, errno);
  return options.exact && answerer.inexact() > 0 ? kLookupNoDictionaries : kLookupOk;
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
