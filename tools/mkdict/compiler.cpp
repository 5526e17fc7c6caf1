#include "tools/mkdict/compiler.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <deque>
#include <memory>
#include <functional>
#include <thread>
#include <mutex>
#include <condition_variable>
#include <atomic>
#include <unordered_map>

#include "codepage/codepage.h"
#include "collection/configuration.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/unicode.h"

namespace lexora::mkdict {

namespace {

constexpr std::uint32_t kNoPart = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxHeadwordBytes = HEADWORD_SLOT_SIZE - 1;

// The text of the set being written: converted into the code page for a
// single-byte set, checked as UTF-8 for a UTF-8 set (no converter).
class TextOutput {
 public:
  explicit TextOutput(std::optional<CodePageConverter> converter)
      : converter_(std::move(converter)) {}
  bool utf8() const { return !converter_; }
  CodePageConverter* converter() { return converter_ ? &*converter_ : nullptr; }
  bool put(std::string_view text, std::string& out, ConversionCounts& counts, InvalidUtf8 invalid,
           std::size_t& badOffset) {
    if (converter_) return converter_->convert(text, out, counts, invalid, badOffset);
    return appendCheckedUtf8(text, out, counts, invalid, badOffset);
  }

 private:
  std::optional<CodePageConverter> converter_;
};

std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void trimBlanks(std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  s = s.substr(b, e - b);
}

// Converts a text given on the command line or in a side file; malformed
// UTF-8 there is always an error.
// Appends UTF-8 text with link marks (text.h) to `out` as the set's text,
// and each link to `references` as the range its text took in `out` and the
// word it looks up (empty: its text). Stray marks, and links with no text,
// leave only their text. False as TextOutput::put is, `bad` counting within
// the piece that failed.
bool putLinkedText(TextOutput& output, std::string_view text, std::string& out,
                   std::vector<ArticleReference>& references, ConversionCounts& counts,
                   InvalidUtf8 invalid, std::size_t& bad) {
  // A mark is one of the bytes 1 to 3: one unsigned comparison per byte.
  auto isMark = [](char c) { return static_cast<unsigned char>(c) - 1u < 3u; };
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t mark = pos;
    // A NUL is not a mark: it goes over with the text (and is refused later).
    while ((mark = findMarkOr(text, mark)) < text.size() && !isMark(text[mark])) ++mark;
    if (!output.put(text.substr(pos, mark - pos), out, counts, invalid, bad)) return false;
    if (mark == text.size()) break;
    if (text[mark] != kLinkStart) {  // a stray target or end mark is dropped
      pos = mark + 1;
      continue;
    }
    std::size_t end = text.find(kLinkEnd, mark + 1);
    if (end == std::string_view::npos) end = text.size();
    std::string_view link = text.substr(mark + 1, end - mark - 1);
    std::string_view target;
    if (const std::size_t t = link.find(kLinkTarget); t != std::string_view::npos) {
      target = link.substr(t + 1);
      link = link.substr(0, t);
    }
    // A link start inside the link is dropped like a stray mark.
    const std::size_t start = out.size();
    for (std::size_t from = 0; from <= link.size();) {
      std::size_t stray = link.find(kLinkStart, from);
      if (stray == std::string_view::npos) stray = link.size();
      if (!output.put(link.substr(from, stray - from), out, counts, invalid, bad)) return false;
      from = stray + 1;
    }
    std::string word;
    if (!target.empty() && !output.put(target, word, counts, invalid, bad)) return false;
    if (out.size() > start && out.size() - start <= static_cast<std::size_t>(INT32_MAX) &&
        start <= static_cast<std::size_t>(INT32_MAX)) {
      references.push_back({static_cast<std::int32_t>(start),
                            static_cast<std::int32_t>(out.size() - start),
                            word == std::string_view(out).substr(start) ? std::string() : word});
    }
    pos = end + 1;
  }
  return true;
}

bool convertStrict(TextOutput& output, const std::string& utf8, std::string& out,
                   ConversionCounts& counts, const std::string& what, std::string& error) {
  std::size_t bad = 0;
  if (!output.put(utf8, out, counts, InvalidUtf8::kError, bad)) {
    error = what + ": invalid UTF-8 at byte " + std::to_string(bad);
    return false;
  }
  return true;
}

bool readEscapes(TextOutput& output, const std::string& path,
                 std::vector<std::string>& escapes, ConversionCounts& counts,
                 const ReadLimits& limits, std::string& error) {
  std::string data;
  if (!readWholeFile(path, data, error, limits)) return false;
  std::size_t pos = 0;
  int line = 0;
  while (pos < data.size()) {
    ++line;
    std::size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string text = data.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string where = path + ": line " + std::to_string(line);
    std::string converted;
    if (!convertStrict(output, text, converted, counts, where, error)) return false;
    if (converted.find('\0') != std::string::npos) {
      error = where + ": NUL byte";
      return false;
    }
    if (converted.size() >= ESCAPE_PIECE_SIZE) {
      error = where + (output.utf8() ? ": longer than 254 bytes"
                                     : ": longer than 254 bytes in the code page");
      return false;
    }
    escapes.push_back(std::move(converted));
  }
  return true;
}

// The character map of a single-byte set, as byte -> byte: accented letters
// onto their base letters (the first character of the Unicode decomposition,
// when the code page holds it), capitals onto small letters, then the
// explicit pairs, which win for their characters.
bool buildCharMap(CodePageConverter& converter, TextOutput& output, const CompileOptions& options,
                  ConversionCounts& counts, std::array<unsigned char, 256>& charMap,
                  std::string& error) {
  auto small = [&](unsigned char b) {
    if (!options.foldCase) return b;
    auto s = converter.smallLetterOf(b);
    return s ? *s : b;
  };
  auto base = [&](unsigned char b) {
    if (!options.foldAccents || !converter.isLetter(b)) return b;
    std::optional<char32_t> c = converter.unicodeOf(b);
    if (!c) return b;
    char32_t plain = unicode::withoutAccents(*c);
    if (plain == *c) return b;
    auto byte = converter.byteOf(plain);
    return byte ? *byte : b;
  };
  charMap[0] = 0;
  for (int b = 1; b < 256; ++b) {
    // Small first, then the base letter, then small again: a capital whose
    // small form is missing still loses its accent, and "É" -> "E" -> "e".
    charMap[b] = small(base(small(static_cast<unsigned char>(b))));
  }
  for (const auto& [fromUtf8, toUtf8] : options.maps) {
    std::string from, to;
    if (!convertStrict(output, fromUtf8, from, counts, "--map FROM", error) ||
        !convertStrict(output, toUtf8, to, counts, "--map TO", error))
      return false;
    if (from.size() != to.size() || from.find('\0') != std::string::npos ||
        to.find('\0') != std::string::npos) {
      error = "--map \"" + fromUtf8 + "\" \"" + toUtf8 +
              "\": FROM and TO must have as many characters in the code page";
      return false;
    }
    for (std::size_t j = 0; j < from.size(); ++j)
      charMap[static_cast<unsigned char>(from[j])] = static_cast<unsigned char>(to[j]);
  }
  return true;
}

// The alphabet and the scripts a UTF-8 set's writer derived, read back from
// the set's extension block, for the report. Empty when they cannot be read.
void readUtf8Alphabet(const std::string& basePath, std::int32_t pages, std::string& letters,
                      std::string& scripts) {
  std::ifstream in(basePath + ".bdx", std::ios::binary);
  unsigned char bytes[HEADER_SIZE];
  if (!in.read(reinterpret_cast<char*>(bytes), HEADER_SIZE)) return;
  const SetRecord record = decodeSetRecord(decodeHeader(bytes));
  // The set was just written, but its lengths are still checked before they
  // size a buffer: at most the .bdx's own size.
  in.seekg(0, std::ios::end);
  const std::streamoff size = in.tellg();
  if (record.encoding != ENCODING_UTF8 || record.extensionOffset < HEADER_SIZE ||
      record.extensionLength <= 0 || record.extensionOffset + std::streamoff{record.extensionLength} > size)
    return;
  std::string block(static_cast<std::size_t>(record.extensionLength), '\0');
  in.seekg(record.extensionOffset);
  if (!in.read(block.data(), record.extensionLength)) return;
  std::size_t at = 0;
  for (std::int64_t skip = 2 * std::int64_t{pages}; skip > 0 && at < block.size(); --skip) {
    at = block.find('\0', at);
    if (at == std::string::npos) return;
    ++at;
  }
  std::size_t end = block.find('\0', at);
  if (end == std::string::npos) return;
  letters = block.substr(at, end - at);
  std::size_t scriptsEnd = block.find('\0', end + 1);
  if (scriptsEnd != std::string::npos) scripts = block.substr(end + 1, scriptsEnd - end - 1);
}

}  // namespace

bool configurationLine(const std::string& basePath, std::string title, bool utf8, int autoSwitch,
                       int autoTarget, std::string& line, std::string& error) {
  std::size_t slash = basePath.rfind('/');
  std::string directory = slash == std::string::npos ? "./" : basePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? basePath : basePath.substr(slash + 1);
  // The reader has no quoting and cuts each field to its room: a path it
  // would split or cut names another file set, so it is refused, not cut.
  const std::string what = "--cfg-line: the output base path \"" + basePath + "\"";
  if (basePath.find_first_of(",\n\r") != std::string::npos) {
    error = what + " holds a comma or a line end, which the configuration cannot hold";
    return false;
  }
  if (directory.size() > static_cast<std::size_t>(DIRECTORY_FIELD_ROOM)) {
    error = what + ": its directory part has " + std::to_string(directory.size()) +
            " bytes; the configuration holds " + std::to_string(DIRECTORY_FIELD_ROOM);
    return false;
  }
  if (name.size() > static_cast<std::size_t>(BASE_NAME_FIELD_ROOM)) {
    error = what + ": its base name has " + std::to_string(name.size()) +
            " bytes; the configuration holds " + std::to_string(BASE_NAME_FIELD_ROOM);
    return false;
  }
  if (directory[0] == '#') {
    error = what + " begins with \"#\", which makes the line a comment";
    return false;
  }
  // The configuration has no quoting: a comma would end the title.
  for (char& c : title) {
    if (c == ',') c = ';';
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  const auto room = static_cast<std::size_t>(TITLE_FIELD_ROOM);
  if (title.size() > room) title.resize(utf8 ? unicode::cutAtBoundary(title, room) : room);
  // An empty field vanishes (commas in a row are one separator), which would
  // move the flags into the title.
  if (title.empty()) title = DEFAULT_TITLE;
  line = directory + "," + name + "," + title + "," + std::to_string(autoSwitch) + "," +
         std::to_string(autoTarget);
  if (line.size() > static_cast<std::size_t>(CONFIGURATION_LINE_MAX_CHARS)) {
    error = what + ": the line would have " + std::to_string(line.size()) +
            " bytes; the configuration reads " + std::to_string(CONFIGURATION_LINE_MAX_CHARS);
    return false;
  }
  return true;
}

namespace {

// One article as made for the writer: its parts, each text given with its
// links the first time it is made.
struct MadeArticle {
  std::vector<ArticlePart> parts;
  std::size_t bytes = 0;  // of the texts made for it
  void clear() {
    parts.clear();
    bytes = 0;
  }
};

// Makes the articles on a thread of its own, in the order the writer asks
// for them (given by start()), handed over in batches of kBatchArticles or
// kBatchBytes of text (one wake-up a batch, not an article), at most
// kAheadBatches ahead of the writer, so text conversion runs beside the
// writing (and the writer's compression beside both). Without start(),
// next() makes each article when asked. `make` runs on one thread at a
// time.
class ArticleMaker {
 public:
  using Make = std::function<bool(std::size_t k, MadeArticle& article, std::string& error)>;
  explicit ArticleMaker(Make make) : make_(std::move(make)) {}
  ~ArticleMaker() { stop(); }
  ArticleMaker(const ArticleMaker&) = delete;
  ArticleMaker& operator=(const ArticleMaker&) = delete;

  void start(std::vector<std::size_t> order) {
    order_ = std::move(order);
    thread_ = std::thread([this] { run(); });
  }

  // The article of headword k, which must be the next of the order.
  // What `out` held before goes back to the maker's thread with the batch,
  // to be freed there.
  bool next(std::size_t k, MadeArticle& out, std::string& error) {
    if (!thread_.joinable()) {
      out.clear();
      return make_(k, out, error);
    }
    if (taken_ == batch_.size()) {
      taken_ = 0;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        if (!batch_.empty()) spent_.push_back(std::move(batch_));
        made_.wait(lock, [this] { return !queue_.empty(); });
        batch_ = std::move(queue_.front());
        queue_.pop_front();
      }
      room_.notify_one();
    }
    Item& item = batch_[taken_++];
    if (item.k != k) {
      error = "internal error: articles asked for out of order";
      return false;
    }
    if (!item.ok) {
      error = std::move(item.error);
      return false;
    }
    std::swap(out, item.article);
    return true;
  }

  void stop() {
    if (!thread_.joinable()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    room_.notify_one();
    thread_.join();
  }

 private:
  static constexpr std::size_t kBatchArticles = 512;
  static constexpr std::size_t kBatchBytes = std::size_t{256} << 10;
  static constexpr std::size_t kAheadBatches = 6;
  struct Item {
    std::size_t k = 0;
    bool ok = false;
    std::string error;
    MadeArticle article;
  };

  void run() {
    std::vector<Item> batch;
    batch.reserve(kBatchArticles);
    std::size_t bytes = 0;
    for (std::size_t at = 0; at < order_.size(); ++at) {
      Item& item = batch.emplace_back();
      item.k = order_[at];
      item.ok = make_(item.k, item.article, item.error);
      bytes += item.article.bytes;
      // The writer stops at a failure: nothing after it is made.
      const bool failed = !item.ok;
      if (!failed && at + 1 < order_.size() && batch.size() < kBatchArticles && bytes < kBatchBytes) continue;
      std::deque<std::vector<Item>> spent;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        room_.wait(lock, [this] { return stopping_ || queue_.size() < kAheadBatches; });
        if (stopping_) return;
        queue_.push_back(std::move(batch));
        spent.swap(spent_);
      }
      made_.notify_one();
      spent.clear();
      if (failed) return;
      batch = std::vector<Item>();
      batch.reserve(kBatchArticles);
      bytes = 0;
    }
  }

  Make make_;
  std::vector<std::size_t> order_;
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable made_;  // a batch was queued
  std::condition_variable room_;  // one was taken, or stopping_
  std::deque<std::vector<Item>> queue_;
  // Batches the writer is done with, holding the articles it gave back: freed
  // on the maker's thread, since memory freed on another thread than the one
  // that took it contends for the allocator's lock (a fifth of a build's time
  // was spent waiting on it).
  std::deque<std::vector<Item>> spent_;
  bool stopping_ = false;
  std::vector<Item> batch_;  // the writer's: the batch being handed out
  std::size_t taken_ = 0;
};

}  // namespace

CompileResult compileDictionary(const std::string& sourcePath, const std::string& basePath,
                                const CompileOptions& options, const CompileProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  CompileResult result;
  CompileReport& report = result.report;
  auto interrupted = [&](const char* phase) {
    if (progress && !progress(phase, 0, 0)) {
      result.error = "interrupted";
      return true;
    }
    return false;
  };

  if (basePath.empty() || basePath.back() == '/') {
    result.error = "output base path \"" + basePath + "\" names no file";
    return result;
  }
  if (basePath.size() > static_cast<std::size_t>(MAX_BASE_PATH_LENGTH)) {
    result.error = "output base path longer than " + std::to_string(MAX_BASE_PATH_LENGTH) + " bytes";
    return result;
  }

  const bool utf8 = options.codePage.empty();
  if (options.cfgLine) {
    // Refused before anything is written: the line is the point of the run.
    std::string line;
    if (!configurationLine(basePath, "t", utf8, options.autoSwitch, options.autoTarget, line,
                           result.error))
      return result;
  }
  if (utf8 && !options.maps.empty()) {
    result.error = "--map is for single-byte sets (--codepage); a UTF-8 set folds case and accents itself";
    return result;
  }
  if (utf8 && (!options.foldCase || !options.foldAccents)) {
    result.error = "keeping case or accents apart is for single-byte sets (--codepage); a UTF-8 "
                   "set always folds them";
    return result;
  }
  std::optional<CodePageConverter> opened;
  if (!utf8) {
    if (options.codePage.size() >= static_cast<std::size_t>(SET_RECORD_CODEPAGE_SIZE)) {
      result.error = "--codepage \"" + options.codePage + "\": a name of at most " +
                     std::to_string(SET_RECORD_CODEPAGE_SIZE - 1) + " bytes is recorded in the set";
      return result;
    }
    CodePageResult codePage = CodePage::open(options.codePage);
    if (!codePage) {
      result.error = "code page " + codePage.error;
      return result;
    }
    opened.emplace(std::move(*codePage.codePage));
  }
  TextOutput output(std::move(opened));
  report.utf8 = utf8;
  report.codePage = utf8 ? "UTF-8" : output.converter()->name();

  if (interrupted("reading")) return result;
  ReadLimits limits = options.limits;
  std::function<bool()> stop = [&progress] { return progress && !progress("reading", 0, 0); };
  if (!limits.interrupted) limits.interrupted = stop;
  // A dictd data file is decompressed on a second thread while the
  // headwords are made ready; the interrupt it polls is the signal's (the
  // progress callback belongs to this thread).
  LoadResult loaded = loadSource(sourcePath, options.from, limits, true, options.limits.interrupted);
  if (!loaded.source) {
    result.error = loaded.error;
    return result;
  }
  loaded.source->interrupted = [&progress] { return progress && !progress("writing", 0, 0); };
  const Source& source = *loaded.source;
  report.format = formatName(source.format);
  report.sourceEntries = source.entries.size();
  report.metadata = source.skipped.metadata;
  if (source.entries.empty()) {
    result.error = source.file + ": no entries (empty source)";
    return result;
  }
  if (source.entries.size() >= kNoPart) {
    result.error = source.file + ": too many entries";
    return result;
  }
  const InvalidUtf8 invalid = options.replaceInvalid ? InvalidUtf8::kReplace
                             : source.declaredUtf8  ? InvalidUtf8::kError
                                                    : InvalidUtf8::kLatin1;
  auto describe = [&](const SourceEntry& e) {
    return source.file + ": " + source.placeName + " " + std::to_string(e.place) + " (\"" +
           e.headword.substr(0, 40) + "\")";
  };

  FileSetOptions setOptions;
  setOptions.compressArticles = options.compress < 0 ? utf8 : options.compress > 0;
  if (options.blockBytes > 0) setOptions.articleBlockBytes = options.blockBytes;
  setOptions.articleDictionary = options.articleDictionary;
  if (options.compressionLevel > 0) setOptions.compressionLevel = options.compressionLevel;
  std::array<unsigned char, 256> charMap{};
  if (utf8) {
    setOptions.encoding = SetEncoding::kUtf8;
  } else {
    setOptions.encoding = SetEncoding::kCodePage;
    setOptions.codePage = options.codePage;
    if (!buildCharMap(*output.converter(), output, options, report.conversion, charMap, result.error))
      return result;
    for (int b = 1; b < 256; ++b) {
      if (charMap[b] != b) {
        setOptions.mapFrom += static_cast<char>(b);
        setOptions.mapTo += static_cast<char>(charMap[b]);
      }
    }
  }

  // Headwords: convert, keep " -- " out, cut (29 bytes; UTF-8 sets: 60
  // characters or 240 bytes, on a character boundary), merge byte-equal ones.
  // Each written headword has a chain of source entries whose articles it joins.
  if (interrupted("headwords")) return result;
  std::vector<std::string> headwords;
  std::vector<std::uint32_t> firstPart, lastPart;
  headwords.reserve(source.entries.size());
  firstPart.reserve(source.entries.size());
  lastPart.reserve(source.entries.size());
  std::vector<std::uint32_t> nextPart(source.entries.size(), kNoPart);
  std::unordered_map<std::uint32_t, std::string> fullHeadwords;  // of the cut ones
  std::vector<bool> isCut(source.entries.size());                  // entries in fullHeadwords
  {
    std::unordered_map<std::string, std::uint32_t> seen;
    seen.reserve(source.entries.size());
    std::string hw;
    for (std::uint32_t i = 0; i < source.entries.size(); ++i) {
      const SourceEntry& e = source.entries[i];
      hw.clear();
      std::size_t bad = 0;
      if (!output.put(e.headword, hw, report.conversion, invalid, bad)) {
        result.error = describe(e) + ": headword: invalid UTF-8 at byte " + std::to_string(bad);
        return result;
      }
      for (char& c : hw) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
      }
      trimBlanks(hw);
      if (hw.empty()) {
        ++report.emptyHeadwords;
        continue;
      }
      if (hw.find(PAGE_KEY_SEPARATOR) != std::string::npos) {
        ++report.separatorsReplaced;
        for (std::size_t at; (at = hw.find(PAGE_KEY_SEPARATOR)) != std::string::npos;)
          hw.replace(at, 4, " - ");
      }
      std::size_t keep = hw.size();
      if (!utf8) {
        keep = std::min(keep, kMaxHeadwordBytes);
      } else if (hw.size() > static_cast<std::size_t>(UTF8_HEADWORD_MAX_CHARS)) {
        keep = std::min(unicode::bytesOfChars(hw, UTF8_HEADWORD_MAX_CHARS),
                        unicode::cutAtBoundary(hw, UTF8_HEADWORD_MAX_BYTES));
      }
      if (keep < hw.size()) {
        ++report.cut;
        fullHeadwords.emplace(i, hw);
        isCut[i] = true;
        hw.resize(keep);
        trimBlanks(hw);
      }
      auto [it, added] = seen.emplace(hw, static_cast<std::uint32_t>(headwords.size()));
      if (added) {
        headwords.push_back(hw);
        firstPart.push_back(i);
        lastPart.push_back(i);
      } else {
        ++report.merged;
        nextPart[lastPart[it->second]] = i;
        lastPart[it->second] = i;
      }
    }
  }
  std::vector<std::uint32_t>().swap(lastPart);

  if (headwords.empty()) {
    result.error = source.file + ": no entry has a headword (empty source)";
    return result;
  }

  // The alphabet: UTF-8 sets take letters given by hand, or leave it to the
  // writer; single-byte sets list their letters in mapped form.
  std::array<bool, 256> letters{};
  if (utf8) {
    if (options.alphabet != "auto") {
      std::string given;
      if (!convertStrict(output, options.alphabet, given, report.conversion, "--alphabet",
                         result.error))
        return result;
      setOptions.utf8Letters = given;
    }
  } else if (options.alphabet == "auto") {
    for (const std::string& hw : headwords) {
      for (char c : hw) {
        auto u = static_cast<unsigned char>(c);
        if (output.converter()->isLetter(u)) letters[charMap[u]] = true;
      }
    }
  } else {
    std::string list;
    if (!convertStrict(output, options.alphabet, list, report.conversion, "--alphabet",
                       result.error))
      return result;
    for (char c : list) letters[charMap[static_cast<unsigned char>(c)]] = true;
  }
  for (int b = 1; b < 256; ++b) {
    if (letters[b]) setOptions.alphabet += static_cast<char>(b);
  }
  report.alphabet = setOptions.alphabet;
  if (!utf8 && setOptions.alphabet.empty()) {
    result.error = "the alphabet is empty (no letters in the headwords); give one with --alphabet";
    return result;
  }
  if (setOptions.alphabet.size() >= ALPHABET_FIELD_SIZE) {
    result.error = "the alphabet has " + std::to_string(setOptions.alphabet.size()) +
                   " letters, more than 199; give a shorter one with --alphabet or fold letters "
                   "together with --map";
    return result;
  }

  if (!options.escapesFile.empty()) {
    std::vector<std::string> escapes;
    if (!readEscapes(output, options.escapesFile, escapes, report.conversion, limits, result.error))
      return result;
    setOptions.escapes = std::move(escapes);
  }

  report.language = options.language == "none" ? std::string()
                    : options.language.empty() ? languageFromSourceName(source.file)
                                               : options.language;
  setOptions.language = report.language;
  setOptions.suggestionIndex = options.suggestionIndex;
  setOptions.note = "Compiled by lexora-mkdict from " + std::string(formatName(source.format)) +
                    " source \"" + fileName(source.file) + "\"; " +
                    (utf8 ? std::string("UTF-8") : "code page " + report.codePage) + ".";

  // Articles are made on a thread of their own (ArticleMaker), in the
  // order the writer asks for them, while the writer stores the ones made.
  // dictd text is wrapped for width and marks references with braces; a
  // StarDict source hands over its links already marked (text.h).
  const bool dictd = source.format == SourceFormat::kDictd;
  const bool linked = dictd || source.format == SourceFormat::kStarDict;
  std::string raw, joined;  // the maker's, reused from text to text
  // dictd indexes often point several headwords at one entry, and a headword
  // of several entries joins them: each entry's text is a part made and
  // stored once (format.h, "Article parts"), keyed by its place in the
  // source; what the article needs of it later is its length (its links
  // went to the writer with its text).
  std::unordered_map<std::uint64_t, std::size_t> made;
  made.reserve(source.entries.size());  // grown once, not rehashed as it fills
  auto placeKey = [](const ArticleRef& ref) -> std::uint64_t {
    if (ref.offset >= (std::uint64_t{1} << 39) || ref.length >= (1u << 24)) return 0;
    return (ref.offset << 24 | ref.length) + 1;
  };
  const ArticleMaker::Make make = [&](std::size_t k, MadeArticle& article, std::string& error) {
    std::vector<ArticlePart>& parts = article.parts;
    std::size_t at = 0;  // bytes of the article before the part being made
    // Entries joined into one article stay within what an article may hold
    // (the writer refuses more), so every link's offset stays in range.
    auto fits = [&](std::size_t length) {
      if (at == 0 || at + length < static_cast<std::size_t>(ARTICLE_MAX_LENGTH)) return true;
      error = describe(source.entries[firstPart[k]]) + ": its entries join to an article longer than " +
              std::to_string(ARTICLE_MAX_LENGTH - 1) + " bytes";
      return false;
    };
    for (std::uint32_t p = firstPart[k]; p != kNoPart; p = nextPart[p]) {
      const SourceEntry& e = source.entries[p];
      if (p != firstPart[k]) {
        // Stored with each article that joins entries (3 bytes), not once
        // for all: beside the entry stored next, a compressed article is
        // read from one block rather than two.
        parts.push_back({0, "\n\n"});
        at += 2;
      }
      // (Few headwords are cut: most entries need no look in the map.)
      const auto full = fullHeadwords.empty() || !isCut[p] ? fullHeadwords.end() : fullHeadwords.find(p);
      const std::uint64_t key = full == fullHeadwords.end() ? placeKey(e.article) : 0;
      if (auto known = key != 0 ? made.find(key) : made.end(); known != made.end()) {
        if (!fits(known->second)) return false;
        parts.push_back({key, {}});
        at += known->second;
        continue;
      }
      ArticlePart& part = parts.emplace_back();
      part.key = key;
      if (full != fullHeadwords.end()) part.text = full->second + "\n";
      raw.clear();
      if (!source.article(e.article, raw, error)) return false;
      if (dictd) {
        if (!options.keepLines) {
          joinParagraphs(raw, joined);
          raw.swap(joined);
        }
        markDictdLinks(raw, joined);
        raw.swap(joined);
      }
      std::size_t bad = 0;
      if (!(linked ? putLinkedText(output, raw, part.text, part.references, report.conversion, invalid, bad)
                   : output.put(raw, part.text, report.conversion, invalid, bad))) {
        error = describe(e) + ": article: invalid UTF-8 at byte " + std::to_string(bad) + " of its text";
        return false;
      }
      if (part.text.find('\0') != std::string::npos) {
        error = describe(source.entries[firstPart[k]]) + ": article: NUL byte";
        return false;
      }
      if (!fits(part.text.size())) return false;
      report.references += part.references.size();
      article.bytes += part.text.size();
      if (key != 0) made.emplace(key, part.text.size());
      at += part.text.size();
    }
    return true;
  };
  // The maker polls for an interrupt while it converts a long article, as
  // the writer does between records: the progress callback, called by one
  // thread at a time; once it said stop, both stop.
  std::mutex progressMutex;
  std::atomic<bool> writingStopped{false};
  auto stillWriting = [&](std::size_t done, std::size_t total) {
    if (writingStopped) return false;
    std::lock_guard<std::mutex> lock(progressMutex);
    if (!progress || progress("writing", done, total)) return true;
    writingStopped = true;
    return false;
  };
  loaded.source->interrupted = [&stillWriting] { return !stillWriting(0, 0); };
  ArticleMaker maker(make);
  // The source's data (which a dictd source decompresses on a thread of its
  // own) is waited for only once the writer has ordered the headwords and
  // asks for articles, so that its sorting runs beside the reading; a
  // failure to read it fails the first article.
  bool sourceReady = false;
  std::string sourceError;
  setOptions.articleOrder = [&](const std::vector<std::size_t>& order) {
    sourceReady = loaded.source->ready(sourceError);
    if (sourceReady) maker.start(order);
  };
  // The writer's parts of the article before, swapped for the next one's, go
  // back to the maker (ArticleMaker::next).
  MadeArticle current;
  ArticlePartsSource articles = [&](std::size_t k, std::vector<ArticlePart>& parts, std::string& error) {
    if (!sourceReady) {
      error = sourceError;
      return false;
    }
    if (!maker.next(k, current, error)) return false;
    parts.swap(current.parts);
    return true;
  };
  WriteProgress writeProgress = stillWriting;
  if (interrupted("writing")) return result;
  WriteResult written = writeFileSetFromParts(basePath, std::move(headwords), articles, setOptions,
                                              writeProgress);
  // Whatever the maker still does is not needed; the report's counts it
  // kept are read only after it stopped.
  maker.stop();
  if (!written.ok) {
    result.error = written.error;
    return result;
  }
  report.binaryFields = source.skipped.binaryFields;
  report.headwords = static_cast<std::uint64_t>(written.summary.headwords);
  report.pages = static_cast<std::uint64_t>(written.summary.pages);
  report.indexBytes = written.summary.indexBytes;
  report.headwordBytes = written.summary.headwordBytes;
  report.articleBytes = written.summary.articleBytes;
  report.referenceBytes = written.summary.referenceBytes;
  report.partArticles = written.summary.partArticles;
  report.partBytes = written.summary.partBytes;
  report.storedArticleBytes = written.summary.storedArticleBytes;
  report.articleBlocks = written.summary.articleBlocks;
  report.title = options.title.empty() ? source.title : options.title;  // the source's, known once it is ready

  if (utf8) {
    readUtf8Alphabet(basePath, written.summary.pages, report.alphabet, report.scripts);
  }

  std::string title;
  ConversionCounts ignored;
  std::size_t bad = 0;
  // The title is shown, never an error: malformed bytes are replaced (a
  // source not marked UTF-8 reads them as ISO-8859-1).
  output.put(report.title, title, ignored,
             invalid == InvalidUtf8::kLatin1 ? InvalidUtf8::kLatin1 : InvalidUtf8::kReplace, bad);
  // The set is in place by now; a line the configuration could not use was
  // refused before the build, so only the title's cut remains.
  std::string lineError;
  if (!configurationLine(basePath, title, utf8, options.autoSwitch, options.autoTarget,
                         result.cfgLine, lineError) &&
      options.cfgLine) {
    result.error = lineError;
    return result;
  }
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.ok = true;
  return result;
}

namespace {

// ISO 639-2/3 codes of the languages free dictionaries come in, and their
// two-letter forms (the names Hunspell dictionaries go by).
constexpr std::pair<const char*, const char*> kLanguageCodes[] = {
    {"afr", "af"}, {"ara", "ar"}, {"bel", "be"}, {"ben", "bn"}, {"bre", "br"}, {"bos", "bs"}, {"bul", "bg"},
    {"cat", "ca"}, {"ces", "cs"}, {"cym", "cy"}, {"dan", "da"}, {"deu", "de"}, {"ell", "el"}, {"eng", "en"},
    {"epo", "eo"}, {"est", "et"}, {"eus", "eu"}, {"fao", "fo"}, {"fas", "fa"}, {"fin", "fi"}, {"fra", "fr"},
    {"fry", "fy"}, {"gla", "gd"}, {"gle", "ga"}, {"glg", "gl"}, {"guj", "gu"}, {"heb", "he"}, {"hin", "hi"},
    {"hrv", "hr"}, {"hun", "hu"}, {"hye", "hy"}, {"ind", "id"}, {"isl", "is"}, {"ita", "it"}, {"jpn", "ja"},
    {"kat", "ka"}, {"kaz", "kk"}, {"kor", "ko"}, {"kur", "ku"}, {"lat", "la"}, {"lav", "lv"}, {"lit", "lt"},
    {"ltz", "lb"}, {"mal", "ml"}, {"mar", "mr"}, {"mkd", "mk"}, {"mlt", "mt"}, {"mon", "mn"}, {"msa", "ms"},
    {"nep", "ne"}, {"nld", "nl"}, {"nno", "nn"}, {"nob", "nb"}, {"nor", "no"}, {"oci", "oc"}, {"pan", "pa"},
    {"pes", "fa"}, {"pol", "pl"}, {"por", "pt"}, {"ron", "ro"}, {"rus", "ru"}, {"san", "sa"}, {"slk", "sk"},
    {"slv", "sl"}, {"spa", "es"}, {"sqi", "sq"}, {"srp", "sr"}, {"swa", "sw"}, {"swe", "sv"}, {"swh", "sw"},
    {"tam", "ta"}, {"tel", "te"}, {"tgl", "tl"}, {"tha", "th"}, {"tur", "tr"}, {"ukr", "uk"}, {"urd", "ur"},
    {"uzb", "uz"}, {"vie", "vi"}, {"wol", "wo"}, {"xho", "xh"}, {"yid", "yi"}, {"zho", "zh"}, {"zul", "zu"},
};

}  // namespace

std::string languageFromSourceName(const std::string& path) {
  std::string name = fileName(path);
  if (name.rfind("freedict-", 0) == 0) name.erase(0, 9);
  const auto isLower = [](char c) { return c >= 'a' && c <= 'z'; };
  if (name.size() < 7 || name[3] != '-' || !std::all_of(name.begin(), name.begin() + 3, isLower) ||
      !std::all_of(name.begin() + 4, name.begin() + 7, isLower) || (name.size() > 7 && name[7] != '.'))
    return {};
  const std::string code = name.substr(0, 3);
  for (const auto& [three, two] : kLanguageCodes)
    if (code == three) return two;
  return code;
}

bool validLanguage(const std::string& language) {
  if (language.empty() || language.size() >= SET_RECORD_LANGUAGE_SIZE) return false;
  const auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  if (!letter(language[0])) return false;
  return std::all_of(language.begin(), language.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9') || c == '_' || c == '-'; });
}

void printReport(const CompileReport& r, const std::string& basePath, std::ostream& out) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
  out << "lexora-mkdict: " << basePath << ": " << r.headwords << " headwords on " << r.pages
      << " pages from " << r.sourceEntries << " " << r.format << " entries, "
      << (r.utf8 ? "UTF-8" : "code page " + r.codePage) << ", " << seconds << " s\n";
  out << "  language: " << (r.language.empty() ? "none (no word forms)" : r.language) << "\n";
  out << "  files: .bdx " << r.indexBytes << " bytes, .wrd " << r.headwordBytes << " bytes, .dat "
      << r.storedArticleBytes << " bytes";
  if (r.articleBlocks > 0)
    out << " (" << r.articleBytes << " bytes of articles in " << r.articleBlocks << " compressed blocks)";
  out << "\n";
  if (r.partArticles)
    out << "  articles joined from entries stored once: " << r.partArticles << " (.prt " << r.partBytes
        << " bytes)\n";
  if (r.references)
    out << "  references kept as links: " << r.references << " (.ref " << r.referenceBytes << " bytes)\n";
  out << "  alphabet: " << (r.utf8 ? unicode::countChars(r.alphabet) : r.alphabet.size()) << " letters";
  if (!r.scripts.empty()) out << "; scripts claimed whole: " << r.scripts;
  out << "\n";
  out << "  headwords cut at " << (r.utf8 ? "60 characters or 240 bytes" : "29 bytes")
      << " (article begins with the full headword): " << r.cut << "\n";
  out << "  headwords with \" -- \" written \" - \": " << r.separatorsReplaced << "\n";
  out << "  entries merged into an equal headword (articles joined): " << r.merged << "\n";
  out << "  skipped: " << r.emptyHeadwords << " entries with an empty headword, " << r.metadata
      << " metadata entries, " << r.binaryFields << " non-text article fields\n";
  // A UTF-8 set holds every character: only malformed source bytes change.
  std::vector<std::string> losses;
  if (!r.utf8) {
    losses.push_back("characters transliterated: " + std::to_string(r.conversion.transliterated) +
                     "; not in the code page, written \"?\": " + std::to_string(r.conversion.unheld));
  }
  if (r.conversion.invalidReplaced)
    losses.push_back(std::string("bytes of invalid UTF-8 written ") + (r.utf8 ? "U+FFFD" : "\"?\"") +
                     ": " + std::to_string(r.conversion.invalidReplaced));
  if (r.conversion.readAsLatin1)
    losses.push_back("bytes not UTF-8 in a source not marked UTF-8, read as ISO-8859-1: " +
                     std::to_string(r.conversion.readAsLatin1));
  for (std::size_t i = 0; i < losses.size(); ++i) out << (i ? "; " : "  ") << losses[i];
  if (!losses.empty()) out << "\n";
}

}  // namespace lexora::mkdict
