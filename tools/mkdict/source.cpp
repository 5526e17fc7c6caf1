/*
 * Loads a dictionary source into memory in one of three layouts (tab-separated text, dictd,
 * StarDict) and lists its entries as a headword plus an offset and length into the loaded data;
 * each source's article() later turns such a reference into plain text. loadSource picks the
 * layout from which companion files exist and hands off to a loader. Every loader reads files
 * through readWholeFile, which decompresses .gz and .dz names through zlib and enforces the
 * ReadLimits sizes, then checks each entry's place against the data before keeping it. A dictd
 * source may read its data file on a thread of its own; its ready() joins that thread and finishes
 * the checks, so it must come before any article() on that source. The long loops poll the limits'
 * interrupt test every kPollEntries entries or every few MiB, and stop with the message
 * "interrupted".
 */
#include "tools/mkdict/source.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <algorithm>
#include <atomic>
#include <map>
#include <optional>
#include <thread>
#include <string_view>

#include "tools/mkdict/text.h"

namespace lexora::mkdict {

namespace {

bool endsWith(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

bool startsWith(std::string_view s, std::string_view head) {
  return s.size() >= head.size() && s.substr(0, head.size()) == head;
}

// True when something is at `path`, whatever its type: a directory or a FIFO
// named like a source's file is taken as that file, and then refused with a
// message saying what it is (instead of being passed over for another).
bool fileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0;
}

// Everything after the last slash, or the whole path when there is none; used to give a source a
// default title.
std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string trim(std::string_view s) {
  std::size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
    --e;
  return std::string(s.substr(b, e - b));
}

// White space runs, line breaks included, as single blanks.
std::string oneLine(std::string_view s) {
  // For example, a text of two blanks, "a", a line break, a tab, a blank, "b" and a blank is first
  // trimmed to start at "a" and end at "b", and the run between them becomes one blank, giving "a
  // b"; a blank is added only before the next visible character, so none can trail.
  std::string out;
  bool blank = false;
  for (char c : trim(s)) {
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
      blank = true;
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += c;
  }
  return out;
}

// Example: the bytes 00 00 01 02 give 1 * 256 + 2 = 258.
std::uint32_t bigEndian32(const unsigned char* p) {
  return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
         static_cast<std::uint32_t>(p[2]) << 8 | static_cast<std::uint32_t>(p[3]);
}

// The gzip trailer's uncompressed size (modulo 2^32), used only as a hint for
// the buffer; a value no deflate stream could reach is ignored.
std::uint64_t gzipSizeHint(const InputFile& file) {
  // A gzip member takes at least a 10-byte header and an 8-byte trailer, so a shorter file gives
  // no hint; 0 always means no hint.
  if (file.size() < 18) return 0;
  unsigned char tail[4];
  std::string ignored;
  if (!file.readAt(file.size() - 4, reinterpret_cast<char*>(tail), 4, ignored)) return 0;
  std::uint64_t hint = static_cast<std::uint64_t>(tail[0]) | static_cast<std::uint64_t>(tail[1]) << 8 |
                       static_cast<std::uint64_t>(tail[2]) << 16 |
                       static_cast<std::uint64_t>(tail[3]) << 24;
  // Example: for a 1,000-byte file, a trailer claiming more than 1,032,000 bytes is dropped and
  // the buffer is sized without it.
  if (hint > file.size() * 1032) return 0;
  return hint;
}

// Owns a gzFile (and through it the descriptor it was opened on).
class GzFile {
 public:
  // Takes over the handle; a null handle is allowed, and the destructor then closes nothing.
  explicit GzFile(gzFile f) : f_(f) {}
  ~GzFile() {
    if (f_) gzclose(f_);
  }
  GzFile(const GzFile&) = delete;
  GzFile& operator=(const GzFile&) = delete;
  gzFile get() const { return f_; }

 private:
  gzFile f_;
};

// How often the long loops poll for an interrupt: every this many bytes or
// entries.
constexpr std::size_t kPollBytes = std::size_t{1} << 20;
constexpr std::uint64_t kPollEntries = 1 << 16;

// An empty interrupt function means the read is never interrupted.
bool isInterrupted(const ReadLimits& limits) { return limits.interrupted && limits.interrupted(); }

// Decompresses the whole of `path` into `data`, stopping with a message when the output passes the
// size or ratio limit, the stream is corrupt or cut short, the file is not gzip, or an interrupt
// is seen between reads.
bool gunzipFile(const std::string& path, std::string& data, std::string& error,
                const ReadLimits& limits) {
  InputFile file;
  if (!file.open(path, error)) return false;
  const std::uint64_t hint = gzipSizeHint(file);
  // The most this file may give: the size limit, and the ratio limit once
  // past the bytes that are never checked.
  const std::uint64_t ratioBytes = limits.maxRatio != 0 && file.size() > UINT64_MAX / limits.maxRatio
                                       ? UINT64_MAX
                                       : file.size() * limits.maxRatio;
  // Example: a 10 MB file with maxRatio 100 may give 1 GB, or ratioFreeBytes if that is more, and
  // never more than maxBytes; the multiplication saturates at UINT64_MAX rather than wrapping.
  const std::uint64_t byRatio = std::max(limits.ratioFreeBytes, ratioBytes);
  const std::uint64_t most = std::min(limits.maxBytes, byRatio);
  // From here zlib owns the descriptor: InputFile no longer closes it, and the GzFile closes it
  // through gzclose.
  const int fd = file.release();
  GzFile f(gzdopen(fd, "rb"));
  if (!f.get()) {
    ::close(fd);
    error = path + ": cannot open: out of memory";
    return false;
  }
  // zlib requires gzbuffer before any read on the handle, and the gzdirect check below may already
  // read the header, so this order is needed.
  gzbuffer(f.get(), 1 << 17);
  // Without this check zlib would pass plain data through unchanged, and a file named .gz or .dz
  // that is not compressed would be loaded as if it were.
  if (gzdirect(f.get())) {
    error = path + ": not gzip-compressed data";
    return false;
  }
  data.clear();
  // With an accurate hint, the hint plus 64 KiB leaves the 64 KiB of room the loop asks for once
  // all the data is in, so the buffer is never grown.
  data.reserve(std::min(hint, most) + (1 << 16));
  std::size_t used = 0;
  for (;;) {
    if (isInterrupted(limits)) {
      error = "interrupted";
      return false;
    }
    // Keeps at least 64 KiB of room before each read, first using all the capacity already
    // reserved and only then growing past it.
    if (data.size() - used < (1 << 16)) data.resize(std::max<std::size_t>(data.capacity(), used + (1 << 16)));
    // At most 1 MiB a call: the limits and the interrupt are checked between calls.
    std::size_t room = std::min<std::size_t>(data.size() - used, 1u << 20);
    // The cast cannot overflow: room is at most 1 MiB.
    int got = gzread(f.get(), data.data() + used, static_cast<unsigned>(room));
    if (got < 0) {
      int code = 0;
      const char* message = gzerror(f.get(), &code);
      error = path + ": corrupt compressed data after " + std::to_string(used) +
              " uncompressed bytes (" + message + ")";
      return false;
    }
    // Zero means the end of the input; whether that end was a clean one is read from gzerror after
    // the loop.
    if (got == 0) break;
    used += static_cast<std::size_t>(got);
    // The check follows the read, so up to 1 MiB past the limit can be read before the file is
    // refused.
    if (used > most) {
      error = path + ": decompresses to more than " + std::to_string(most) + " bytes (" +
              std::to_string(file.size()) + " compressed; " +
              (most == limits.maxBytes ? "the most a source may hold"
                                       : "over " + std::to_string(limits.maxRatio) +
                                             " times its size, which only a crafted file reaches") +
              ")";
      // The buffer may be close to the limit in size, so its memory is given back at once rather
      // than kept until the caller drops it.
      data.clear();
      data.shrink_to_fit();
      return false;
    }
  }
  int code = 0;
  const char* message = gzerror(f.get(), &code);
  // A stream that ends early still makes gzread return 0, so only this error code tells a complete
  // stream from a cut one.
  if (code != Z_OK && code != Z_STREAM_END) {
    error = path + ": compressed data cut short or corrupt after " + std::to_string(used) +
            " uncompressed bytes (" + message + ")";
    return false;
  }
  // Drops the unused room past the last byte read, so data.size() is the decompressed size.
  data.resize(used);
  return true;
}

// ---------------------------------------------------------------------------
// Tab-separated text: headword TAB article, one entry a line.

class TabSeparatedSource : public Source {
 public:
  // The whole file as read; each entry's ArticleRef is an offset and length into it, pointing just
  // past the line's first tab.
  std::string data;

  // Unescapes backslash-n, backslash-t and a doubled backslash into a line break, a tab and one
  // backslash; any other backslash, and one at the very end, is copied as it is. Text is appended
  // to what `text` already holds.
  bool article(const ArticleRef& ref, std::string& text, std::string& error) const override {
    std::string_view raw(data.data() + ref.offset, ref.length);
    text.reserve(text.size() + raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (i > 0 && i % kPollBytes == 0 && interrupted && interrupted()) {
        error = "interrupted";
        return false;
      }
      char c = raw[i];
      if (c == '\\' && i + 1 < raw.size()) {
        char e = raw[i + 1];
        if (e == 'n' || e == 't' || e == '\\') {
          text += e == 'n' ? '\n' : e == 't' ? '\t' : '\\';
          ++i;
          continue;
        }
      }
      text += c;
    }
    return true;
  }
};

// Reads the whole file, then walks it line by line; each non-blank line becomes one entry, and the
// first bad line ends the load with a message naming its number.
LoadResult loadTabSeparated(const std::string& path, const ReadLimits& limits) {
  auto source = std::make_unique<TabSeparatedSource>();
  LoadResult result;
  if (!readWholeFile(path, source->data, result.error, limits)) return result;
  source->format = SourceFormat::kTabSeparated;
  source->file = path;
  source->placeName = "line";
  source->dataBytes = source->data.size();
  std::string name = fileName(path);
  std::size_t dot = name.find('.');
  // Example: "en-fr.tsv.gz" gives the title "en-fr"; a name starting with a dot, such as ".words",
  // keeps its whole name.
  source->title = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string& d = source->data;
  // A UTF-8 byte order mark at the start is skipped, so it does not become part of the first
  // headword.
  std::size_t pos = startsWith(d, "\xEF\xBB\xBF") ? 3 : 0;
  std::uint64_t line = 0;
  while (pos < d.size()) {
    ++line;
    if (line % kPollEntries == 0 && isInterrupted(limits)) {
      result.error = "interrupted";
      return result;
    }
    std::size_t end = d.find('\n', pos);
    if (end == std::string::npos) end = d.size();
    // A line ending in CR LF loses its CR, in the article as well as in the check for NUL bytes.
    std::size_t stop = end > pos && d[end - 1] == '\r' ? end - 1 : end;
    std::string_view text(d.data() + pos, stop - pos);
    if (text.find('\0') != std::string_view::npos) {
      result.error = path + ": line " + std::to_string(line) + ": NUL byte";
      return result;
    }
    // Lines of only white space are passed over but still counted, so later line numbers match the
    // file.
    if (!trim(text).empty()) {
      // Only the first tab separates; any later tabs are part of the article. The headword is kept
      // untrimmed.
      std::size_t tab = text.find('\t');
      if (tab == std::string_view::npos) {
        result.error = path + ": line " + std::to_string(line) +
                       ": no tab between the headword and the article";
        return result;
      }
      SourceEntry e;
      e.headword = std::string(text.substr(0, tab));
      // The article starts just past the tab and ends before the line break, or before the CR when
      // there is one.
      if (!makeArticleRef(pos + tab + 1, stop - (pos + tab + 1), e.article)) {
        result.error = path + ": line " + std::to_string(line) + " (\"" + e.headword.substr(0, 40) +
                       "\"): article of " + std::to_string(stop - (pos + tab + 1)) +
                       " bytes; a set holds articles of at most " + std::to_string(kMaxArticleBytes);
        return result;
      }
      // For this layout an entry's place is its line number, matching placeName "line".
      e.place = line;
      source->entries.push_back(std::move(e));
    }
    // After the last line, end + 1 lies past the data and ends the loop.
    pos = end + 1;
  }
  result.source = std::move(source);
  return result;
}

// ---------------------------------------------------------------------------
// dictd: NAME.index (headword TAB base64 offset TAB base64 length) and
// NAME.dict or NAME.dict.dz.

class DictdSource : public Source {
 public:
  // dictFile is the data file read (.dict.dz or .dict), dict its decompressed bytes, and indexFile
  // the .index path used in messages.
  std::string dictFile;
  std::string dict;
  std::string indexFile;

  // The reader thread writes into this object, so it must be joined before the members go away;
  // raising abandon_ first makes its interrupt test succeed, so the read stops at its next poll.
  ~DictdSource() override {
    abandon_ = true;  // a build that failed before ready() does not wait for the whole read
    if (reader_.joinable()) reader_.join();
  }

  // Returns the article with trailing line breaks, CRs and blanks removed; places were checked in
  // ready(), so nothing can fail here.
  bool article(const ArticleRef& ref, std::string& text, std::string&) const override {
    std::string_view raw(dict.data() + ref.offset, ref.length);
    while (!raw.empty() && (raw.back() == '\n' || raw.back() == '\r' || raw.back() == ' '))
      raw.remove_suffix(1);
    text.append(raw);
    return true;
  }

  // Reads the data file now (false, with the message, when that failed),
  // or starts reading it on a thread of its own.
  bool startReading(const ReadLimits& limits, bool background, std::function<bool()> interrupted,
                    std::string& error) {
    // Read at once: the exact size is known, so expectedSize lets the index loop check every entry
    // against it, and checkPlaces in ready() then has nothing left to do.
    if (!background) {
      readOk_ = readWholeFile(dictFile, dict, error, limits);
      expectedSize = dict.size();
      return readOk_;
    }
    // The thread's interrupt test is the caller's plus abandon_, so the destructor can stop a read
    // nobody will wait for.
    ReadLimits own = limits;
    own.interrupted = [this, interrupted = std::move(interrupted)] {
      return abandon_.load() || (interrupted && interrupted());
    };
    // The lambda holds `this`, so this object must outlive the thread; the destructor and ready()
    // both join it. readOk_ and readError_ are only read after a join.
    reader_ = std::thread([this, own] { readOk_ = readWholeFile(dictFile, dict, readError_, own); });
    return true;
  }

  // The data's size as known before it is read (the file's, or the gzip
  // trailer's), or unknown; entries are checked against it while the index
  // is read, and again in ready() when it turns out otherwise.
  std::optional<std::uint64_t> expectedSize;
  // The 00-database-short entry, whose article is the title.
  std::optional<SourceEntry> titleEntry;
  // Size of the .index text, added to the data size in ready() to give dataBytes.
  std::uint64_t indexBytes = 0;

  // Runs once: joins the reader, checks the entries' places and takes the title; later calls give
  // back the same result and message. dataBytes and the title are set only on success.
  bool ready(std::string& error) override {
    if (!readyDone_) {
      readyDone_ = true;
      if (reader_.joinable()) reader_.join();
      readyOk_ = readOk_ && checkPlaces();
      if (!readOk_) readyError_ = readError_;
      if (readyOk_) {
        dataBytes = indexBytes + dict.size();
        if (titleEntry) setTitle(titleEntry->article, titleEntry->headword);
      }
    }
    if (!readyOk_) error = readyError_;
    return readyOk_;
  }

  // Checks an entry's place in the data of `size` bytes; the message names
  // the index line.
  bool placeFits(std::uint64_t offset, std::uint64_t length, std::uint64_t size, std::uint64_t line,
                 std::string& error) const {
    // Written as length <= size - offset after checking offset <= size, so a huge offset plus
    // length cannot overflow and seem to fit.
    if (offset <= size && length <= size - offset) return true;
    error = indexFile + ": line " + std::to_string(line) + ": article at offset " + std::to_string(offset) +
            ", length " + std::to_string(length) + " runs past the end of " + dictFile + " (" +
            std::to_string(size) + " bytes uncompressed)";
    return false;
  }

 private:
  // The entries' places against the data read, unless they were checked
  // against its size already; the first that does not fit, in index order.
  bool checkPlaces() {
    // When the size used during the index walk was the real one, every entry was already checked
    // there. Otherwise, as with a gzip hint that was off, each entry is checked again against the
    // bytes actually read.
    if (expectedSize && *expectedSize == dict.size()) return true;
    const std::uint64_t size = dict.size();
    auto fits = [size](const SourceEntry& e) { return e.article.offset <= size && e.article.length <= size - e.article.offset; };
    const SourceEntry* first = nullptr;
    for (const SourceEntry& e : entries) {
      if (!fits(e)) {
        first = &e;
        break;
      }
    }
    // The title entry is not in entries, so it is checked apart and reported instead when its
    // index line comes before the first bad entry's.
    if (titleEntry && !fits(*titleEntry) && (!first || titleEntry->place < first->place)) first = &*titleEntry;
    return !first || placeFits(first->article.offset, first->article.length, size, first->place, readyError_);
  }

  // Example: a body of "00-database-short", a line break, then "  My Dictionary" and a line break
  // loses its first line, and what remains is folded into one line, "My Dictionary".
  void setTitle(const ArticleRef& ref, const std::string& headword) {
    std::string_view body(dict.data() + ref.offset, ref.length);
    // The article usually repeats its own name on its first line.
    if (startsWith(trim(body), headword)) {
      std::size_t nl = body.find('\n');
      body = nl == std::string_view::npos ? std::string_view() : body.substr(nl + 1);
    }
    std::string text = oneLine(body);
    // An empty result keeps the title already set, the base file name.
    if (!text.empty()) title = text;
  }

  std::thread reader_;
  // Set only by the destructor; read by the reader thread through its interrupt test.
  std::atomic<bool> abandon_{false};
  bool readOk_ = false;  // the reader's, read after it is joined
  std::string readError_;
  bool readyDone_ = false, readyOk_ = false;
  std::string readyError_;
};

// Matches both spellings of dictd's metadata headwords, with and without hyphens.
bool isDictdMetadata(std::string_view headword) {
  return startsWith(headword, "00-database-") || startsWith(headword, "00database");
}

// `base` is the path without extension. The index is always read here; the data file is read now,
// or on a thread when `background` is set, in which case the caller must call ready() before using
// the source.
LoadResult loadDictd(const std::string& base, const ReadLimits& limits, bool background,
                     std::function<bool()> backgroundInterrupted) {
  LoadResult result;
  auto source = std::make_unique<DictdSource>();
  const std::string indexFile = base + ".index";
  // The compressed data file is preferred when both exist.
  if (fileExists(base + ".dict.dz")) {
    source->dictFile = base + ".dict.dz";
  } else if (fileExists(base + ".dict")) {
    source->dictFile = base + ".dict";
  } else {
    result.error = base + ".dict.dz: not found (nor " + base + ".dict)";
    return result;
  }
  std::string index;
  // The index is read in full before the data read is started, so a bad index fails before any
  // thread exists.
  if (!readWholeFile(indexFile, index, result.error, limits)) return result;
  // Read in the background, the data's size is taken from the file (or the
  // gzip trailer) when it can be, so that the places of the entries are
  // checked as the index is read; ready() checks them against what was read.
  if (background) {
    // Any failure to open here only leaves the size unknown; the real read reports the error.
    InputFile data;
    std::string ignored;
    if (data.open(source->dictFile, ignored)) {
      if (!endsWith(source->dictFile, ".dz")) source->expectedSize = data.size();
      else if (const std::uint64_t hint = gzipSizeHint(data); hint != 0) source->expectedSize = hint;
    }
  }
  // On a foreground read this fails with the data file's own message; a background start always
  // succeeds.
  if (!source->startReading(limits, background, std::move(backgroundInterrupted), result.error)) return result;
  source->format = SourceFormat::kDictd;
  source->file = indexFile;
  source->indexFile = indexFile;
  source->placeName = "line";
  source->indexBytes = index.size();
  source->title = fileName(base);
  // Set when the index lists the dictd UTF-8 marker headword; stored as declaredUtf8 once the
  // index is walked.
  bool sawUtf8Mark = false;
  // One entry a line at most: reserved once rather than grown by doubling.
  source->entries.reserve(static_cast<std::size_t>(std::count(index.begin(), index.end(), '\n')) + 1);

  std::size_t pos = 0;
  std::uint64_t line = 0;
  std::vector<std::string_view> fields;
  // Each non-empty line is split on tabs; the first bad line ends the load with a message naming
  // its number.
  while (pos < index.size()) {
    ++line;
    if (line % kPollEntries == 0 && isInterrupted(limits)) {
      result.error = "interrupted";
      return result;
    }
    std::size_t end = index.find('\n', pos);
    if (end == std::string::npos) end = index.size();
    std::string_view text(index.data() + pos, end - pos);
    // A CR before the line break is dropped, so CR LF indexes give the same fields.
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    pos = end + 1;
    if (text.empty()) continue;
    auto where = [&] { return indexFile + ": line " + std::to_string(line) + ": "; };
    fields.clear();
    // Splits on every tab; the last field runs to the end of the line, so a line without tabs
    // gives one field.
    for (std::size_t start = 0;;) {
      std::size_t tab = text.find('\t', start);
      fields.push_back(text.substr(start, tab == std::string_view::npos ? tab : tab - start));
      if (tab == std::string_view::npos) break;
      start = tab + 1;
    }
    // More than four fields are allowed; past the fourth they are ignored.
    if (fields.size() < 3) {
      result.error = where() + "expected a headword, an offset and a length separated by tabs";
      return result;
    }
    std::uint64_t offset = 0, length = 0;
    if (!decodeDictdNumber(fields[1], offset)) {
      result.error = where() + "bad base64 offset \"" + std::string(fields[1]) + "\"";
      return result;
    }
    if (!decodeDictdNumber(fields[2], length)) {
      result.error = where() + "bad base64 length \"" + std::string(fields[2]) + "\"";
      return result;
    }
    // Only when the data size is already known; otherwise places are checked in ready().
    if (source->expectedSize && !source->placeFits(offset, length, *source->expectedSize, line, result.error))
      return result;
    ArticleRef ref;
    if (!makeArticleRef(offset, length, ref)) {
      result.error = where() + "article of " + std::to_string(length) +
                     " bytes; a set holds articles of at most " + std::to_string(kMaxArticleBytes);
      return result;
    }
    // A fourth field, when present, is the headword as written before dictd
    // normalised it for its index.
    std::string_view headword = fields.size() >= 4 && !fields[3].empty() ? fields[3] : fields[0];
    // Metadata lines are counted as skipped and never become entries; two of them are kept aside,
    // as the UTF-8 mark and as the title entry.
    if (isDictdMetadata(headword)) {
      ++source->skipped.metadata;
      if (headword == "00-database-utf8" || headword == "00databaseutf8") sawUtf8Mark = true;
      if (headword == "00-database-short" || headword == "00databaseshort") {
        // Its article is the title, taken once the data is read.
        source->titleEntry = SourceEntry{std::string(headword), ref, line};
      }
      continue;
    }
    SourceEntry e;
    e.headword = std::string(headword);
    e.article = ref;
    e.place = line;
    source->entries.push_back(std::move(e));
  }
  source->declaredUtf8 = sawUtf8Mark;
  // A foreground read finishes the checks at once, so the caller gets a source that is already
  // ready.
  if (!background && !source->ready(result.error)) return result;
  result.source = std::move(source);
  return result;
}

// ---------------------------------------------------------------------------
// StarDict: NAME.ifo, NAME.idx or NAME.idx.gz, NAME.dict or NAME.dict.dz,
// optional NAME.syn.

class StarDictSource : public Source {
 public:
  // dict holds the decompressed data file; sameTypeSequence, when not empty, gives the type
  // letters of every article's fields, which the articles then do not carry.
  std::string dictFile;
  std::string dict;
  std::string sameTypeSequence;

  // Walks the article's fields, each with a type letter from the data or from sameTypeSequence,
  // converts the text ones to plain text, and joins the non-empty results with line breaks. A
  // field that runs past the article fails with a message naming its number.
  bool article(const ArticleRef& ref, std::string& text, std::string& error) const override {
    std::string_view data(dict.data() + ref.offset, ref.length);
    const std::string where =
        dictFile + ": article at byte offset " + std::to_string(ref.offset) + ": ";
    std::size_t pos = 0;
    std::size_t field = 0;
    bool first = true;
    bool stopped = false;  // interrupted while converting markup
    // Lower-case text types map to a markup kind; every other letter, including all upper-case
    // ones, is counted as a binary field and left out of the text.
    auto put = [&](char type, std::string_view body) {
      Markup markup = Markup::kNone;
      switch (type) {
        case 'm': case 'l': case 't': case 'y': case 'w':
          break;
        case 'g':
          markup = Markup::kPango;
          break;
        case 'x': case 'k':
          markup = Markup::kXdxf;
          break;
        case 'h':
          markup = Markup::kHtml;
          break;
        default:  // resource lists, sound, pictures: no text
          ++skipped.binaryFields;
          return;
      }
      std::string plain;
      if (!markupToLinkedText(body, markup, plain, interrupted)) {
        stopped = true;
        return;
      }
      if (plain.empty()) return;
      // Fields are joined with line breaks; fields that convert to nothing add no blank line.
      if (!first) text += '\n';
      first = false;
      // Fields of type 't' are written inside square brackets.
      if (type == 't') {
        text += '[' + plain + ']';
      } else {
        text += plain;
      }
    };
    // With a sequence, the loop runs for every letter in it even once the data is used up; the
    // unsized fields then get empty bodies and add nothing.
    while (pos < data.size() || (!sameTypeSequence.empty() && field < sameTypeSequence.size())) {
      char type;
      bool last;
      if (!sameTypeSequence.empty()) {
        if (field >= sameTypeSequence.size()) break;
        type = sameTypeSequence[field];
        last = field + 1 == sameTypeSequence.size();
      } else {
        type = data[pos++];
        last = false;
      }
      ++field;
      // Upper-case types carry a 4-byte big-endian size before their body instead of ending in a
      // NUL.
      bool sized = type >= 'A' && type <= 'Z';
      std::string_view body;
      // The last field of a sequence takes the rest of the article, whether its type is sized or
      // not.
      if (last) {
        // The last field of a same-type sequence has neither NUL nor size.
        body = data.substr(std::min(pos, data.size()));
        pos = data.size();
      } else if (sized) {
        // The subtraction cannot wrap: pos never passes data.size().
        if (data.size() - pos < 4) {
          error = where + "field " + std::to_string(field) + " cut short";
          return false;
        }
        std::uint32_t size = bigEndian32(reinterpret_cast<const unsigned char*>(data.data() + pos));
        pos += 4;
        // Compared against what remains, so a large size cannot overflow pos.
        if (size > data.size() - pos) {
          error = where + "field " + std::to_string(field) + " runs past the end of the article";
          return false;
        }
        body = data.substr(pos, size);
        pos += size;
      } else {
        std::size_t nul = data.find('\0', pos);
        if (nul == std::string_view::npos) {
          // A text field ends with a NUL; accept the end of the article too.
          nul = data.size();
        }
        body = data.substr(pos, nul - pos);
        // Past the NUL, but never past the end: a same-type sequence may ask
        // for more fields than the article holds.
        pos = std::min(nul + 1, data.size());
      }
      put(type, body);
      if (stopped) {
        error = "interrupted";
        return false;
      }
    }
    return true;
  }
};

// Strips the first StarDict extension found, or returns the path unchanged.
std::string stardictBase(const std::string& path) {
  for (const char* ext : {".ifo", ".idx.gz", ".idx", ".dict.dz", ".dict", ".syn"}) {
    if (endsWith(path, ext)) return path.substr(0, path.size() - std::strlen(ext));
  }
  return path;
}

// At most 15 digits, so the value stays below 10^15 and cannot overflow; empty text and any
// non-digit fail.
bool parseCount(const std::string& text, std::uint64_t& value) {
  if (text.empty() || text.size() > 15) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

// Reads the .ifo, then the whole index and data files, turns each index record into an entry and
// adds synonyms from .syn when present; counts and sizes declared in the .ifo must match what was
// read.
LoadResult loadStarDict(const std::string& base, const ReadLimits& limits) {
  LoadResult result;
  auto source = std::make_unique<StarDictSource>();
  const std::string ifoFile = base + ".ifo";
  std::string ifo;
  if (!readWholeFile(ifoFile, ifo, result.error, limits)) return result;
  std::map<std::string, std::string> info;
  {
    std::size_t pos = 0;
    int line = 0;
    while (pos < ifo.size()) {
      ++line;
      std::size_t end = ifo.find('\n', pos);
      if (end == std::string::npos) end = ifo.size();
      std::string text = trim(std::string_view(ifo).substr(pos, end - pos));
      pos = end + 1;
      // The first line, trimmed, must be exactly the StarDict magic text or nothing else is read.
      if (line == 1) {
        if (text != "StarDict's dict ifo file") {
          result.error = ifoFile + ": line 1: not a StarDict .ifo file";
          return result;
        }
        continue;
      }
      std::size_t eq = text.find('=');
      // Each later line of the form key=value sets an entry; a repeated key keeps the last value,
      // and lines without '=' are ignored.
      if (eq != std::string::npos) info[text.substr(0, eq)] = text.substr(eq + 1);
    }
  }
  std::uint64_t wordCount = 0, idxFileSize = 0, synCount = 0;
  // A missing key reads as empty text here, which parseCount refuses.
  if (!parseCount(info["wordcount"], wordCount)) {
    result.error = ifoFile + ": wordcount missing or not a number";
    return result;
  }
  if (!parseCount(info["idxfilesize"], idxFileSize)) {
    result.error = ifoFile + ": idxfilesize missing or not a number";
    return result;
  }
  // Without idxoffsetbits, offsets are 32 bits.
  const std::string bits = info.count("idxoffsetbits") ? info["idxoffsetbits"] : "32";
  if (bits != "32" && bits != "64") {
    result.error = ifoFile + ": idxoffsetbits must be 32 or 64, not \"" + bits + "\"";
    return result;
  }
  const std::size_t offsetBytes = bits == "64" ? 8 : 4;
  source->sameTypeSequence = info["sametypesequence"];

  std::string idxFile = base + ".idx";
  // The plain index is preferred; the .idx.gz is taken only when there is none.
  if (!fileExists(idxFile) && fileExists(base + ".idx.gz")) idxFile = base + ".idx.gz";
  // The plain .dict is not checked for; when neither file exists, its read reports the error.
  if (fileExists(base + ".dict.dz")) {
    source->dictFile = base + ".dict.dz";
  } else {
    source->dictFile = base + ".dict";
  }
  std::string idx;
  if (!readWholeFile(idxFile, idx, result.error, limits)) return result;
  // Compared against the decompressed size, so a .idx.gz has to decompress to exactly idxfilesize
  // bytes.
  if (idx.size() != idxFileSize) {
    result.error = idxFile + ": " + std::to_string(idx.size()) + " bytes, but " + ifoFile +
                   " gives idxfilesize=" + std::to_string(idxFileSize) + " (truncated?)";
    return result;
  }
  if (!readWholeFile(source->dictFile, source->dict, result.error, limits)) return result;
  source->format = SourceFormat::kStarDict;
  source->file = idxFile;
  source->placeName = "byte offset";
  source->dataBytes = idx.size() + source->dict.size();
  source->title = info.count("bookname") && !trim(info["bookname"]).empty() ? trim(info["bookname"])
                                                                            : fileName(base);
  const std::string& dict = source->dict;

  std::vector<ArticleRef> refs;
  // The smallest record is an empty headword, its NUL, the offset and a 4-byte size, offsetBytes +
  // 5 bytes, so the reservation never exceeds what the index could hold, whatever wordcount
  // claims.
  refs.reserve(std::min<std::uint64_t>(wordCount, idx.size() / (offsetBytes + 5) + 1));
  std::size_t pos = 0;
  while (pos < idx.size()) {
    // Polls once every 65536 entries, starting at the 65535th.
    if (refs.size() % kPollEntries == kPollEntries - 1 && isInterrupted(limits)) {
      result.error = "interrupted";
      return result;
    }
    std::size_t nul = idx.find('\0', pos);
    const std::string where = idxFile + ": entry " + std::to_string(refs.size() + 1) +
                              " at byte offset " + std::to_string(pos) + ": ";
    // A record is the headword, a NUL, then offsetBytes of offset and 4 of size, all big-endian.
    if (nul == std::string::npos || idx.size() - nul - 1 < offsetBytes + 4) {
      result.error = where + "cut short";
      return result;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(idx.data() + nul + 1);
    std::uint64_t offset = bigEndian32(p);
    // With 64-bit offsets the first four bytes are the high half.
    if (offsetBytes == 8) offset = offset << 32 | bigEndian32(p + 4);
    std::uint32_t size = bigEndian32(p + offsetBytes);
    // Checked as size <= dict.size() - offset after offset <= dict.size(), so the sum cannot
    // overflow.
    if (offset > dict.size() || size > dict.size() - offset) {
      result.error = where + "article at offset " + std::to_string(offset) + ", size " +
                     std::to_string(size) + " runs past the end of " + source->dictFile + " (" +
                     std::to_string(dict.size()) + " bytes uncompressed)";
      return result;
    }
    SourceEntry e;
    e.headword = idx.substr(pos, nul - pos);
    if (!makeArticleRef(offset, size, e.article)) {
      result.error = where + "article of " + std::to_string(size) +
                     " bytes; a set holds articles of at most " + std::to_string(kMaxArticleBytes);
      return result;
    }
    // For this layout an entry's place is the byte offset of its record.
    e.place = pos;
    refs.push_back(e.article);
    source->entries.push_back(std::move(e));
    // Skips the NUL and both numbers to the next record.
    pos = nul + 1 + offsetBytes + 4;
  }
  // Counted before synonyms are added, so it compares index records only.
  if (refs.size() != wordCount) {
    result.error = idxFile + ": " + std::to_string(refs.size()) + " entries, but " + ifoFile +
                   " gives wordcount=" + std::to_string(wordCount);
    return result;
  }

  const std::string synFile = base + ".syn";
  // Synonyms become extra entries sharing the article of the index entry they name.
  if (fileExists(synFile)) {
    std::string syn;
    if (!readWholeFile(synFile, syn, result.error, limits)) return result;
    source->dataBytes += syn.size();
    std::uint64_t synonyms = 0;
    pos = 0;
    while (pos < syn.size()) {
      if (synonyms % kPollEntries == kPollEntries - 1 && isInterrupted(limits)) {
        result.error = "interrupted";
        return result;
      }
      std::size_t nul = syn.find('\0', pos);
      const std::string where = synFile + ": entry " + std::to_string(synonyms + 1) +
                                " at byte offset " + std::to_string(pos) + ": ";
      if (nul == std::string::npos || syn.size() - nul - 1 < 4) {
        result.error = where + "cut short";
        return result;
      }
      // Each synonym record is a headword, a NUL and a 4-byte big-endian entry number counted from
      // 0 in index order.
      std::uint32_t target = bigEndian32(reinterpret_cast<const unsigned char*>(syn.data() + nul + 1));
      // Example: with 3 index entries, targets 0 to 2 are accepted and 3 is refused.
      if (target >= refs.size()) {
        result.error = where + "refers to entry " + std::to_string(target) + " of " +
                       std::to_string(refs.size());
        return result;
      }
      SourceEntry e;
      e.headword = syn.substr(pos, nul - pos);
      e.article = refs[target];
      e.place = pos;
      source->entries.push_back(std::move(e));
      ++synonyms;
      // Skips the NUL and the 4-byte number.
      pos = nul + 5;
    }
    // synwordcount is optional; a value that is not a number is ignored rather than refused.
    if (info.count("synwordcount") && parseCount(info["synwordcount"], synCount) &&
        synCount != synonyms) {
      result.error = synFile + ": " + std::to_string(synonyms) + " entries, but " + ifoFile +
                     " gives synwordcount=" + std::to_string(synCount);
      return result;
    }
  }
  result.source = std::move(source);
  return result;
}

}  // namespace

// The names returned here are the ones formatFromName accepts.
const char* formatName(SourceFormat format) {
  switch (format) {
    case SourceFormat::kTabSeparated: return "tsv";
    case SourceFormat::kDictd: return "dictd";
    case SourceFormat::kStarDict: return "stardict";
    case SourceFormat::kAuto: break;
  }
  return "auto";
}

// Any other name, including "auto", gives kAuto.
SourceFormat formatFromName(const std::string& name) {
  if (name == "tsv") return SourceFormat::kTabSeparated;
  if (name == "dictd") return SourceFormat::kDictd;
  if (name == "stardict") return SourceFormat::kStarDict;
  return SourceFormat::kAuto;
}

// Reads dictd's base64 digits, most significant first: A to Z are 0 to 25, a to z 26 to 51, 0 to 9
// 52 to 61, '+' 62 and '/' 63. Example: "Bz" is 1 * 64 + 51 = 115. Ten digits make at most 2^60 -
// 1, so the value cannot overflow.
bool decodeDictdNumber(std::string_view digits, std::uint64_t& value) {
  if (digits.empty() || digits.size() > 10) return false;  // 64^10 > 2^59
  value = 0;
  for (char c : digits) {
    int d;
    if (c >= 'A' && c <= 'Z') {
      d = c - 'A';
    } else if (c >= 'a' && c <= 'z') {
      d = c - 'a' + 26;
    } else if (c >= '0' && c <= '9') {
      d = c - '0' + 52;
    } else if (c == '+') {
      d = 62;
    } else if (c == '/') {
      d = 63;
    } else {
      return false;
    }
    value = value * 64 + static_cast<std::uint64_t>(d);
  }
  return true;
}

// Only the length is limited here; the offset is checked against the data by each loader.
bool makeArticleRef(std::uint64_t offset, std::uint64_t length, ArticleRef& ref) {
  if (length > kMaxArticleBytes) return false;
  ref.offset = offset;
  ref.length = static_cast<std::uint32_t>(length);
  return true;
}

InputFile::~InputFile() {
  if (fd_ >= 0) ::close(fd_);
}

// Refuses anything but a regular file, naming what it is; on success any descriptor held before is
// closed and replaced. path_ is set even on failure.
bool InputFile::open(const std::string& path, std::string& error) {
  path_ = path;
  // O_NONBLOCK: opening a FIFO must not wait for a writer; the descriptor's
  // type is checked before any read.
  int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd < 0) {
    error = path + ": cannot open: " + std::strerror(errno);
    return false;
  }
  struct stat st;
  if (::fstat(fd, &st) != 0) {
    error = path + ": cannot read: " + std::strerror(errno);
    ::close(fd);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    const char* kind = S_ISDIR(st.st_mode)    ? "a directory"
                       : S_ISFIFO(st.st_mode) ? "a FIFO"
                       : S_ISCHR(st.st_mode)  ? "a character device"
                       : S_ISBLK(st.st_mode)  ? "a block device"
                       : S_ISSOCK(st.st_mode) ? "a socket"
                                              : "not a file";
    error = path + ": not a regular file (" + kind + ")";
    ::close(fd);
    return false;
  }
  if (fd_ >= 0) ::close(fd_);
  fd_ = fd;
  size_ = static_cast<std::uint64_t>(st.st_size);
  return true;
}

// Reads exactly n bytes from `offset`, looping over short reads and retrying a read broken by a
// signal; reaching the end early fails, as when the file shrank after open().
bool InputFile::readAt(std::uint64_t offset, char* into, std::size_t n, std::string& error) const {
  while (n > 0) {
    // At most 1 GiB a call: larger reads are cut by the kernel anyway.
    ssize_t got = ::pread(fd_, into, std::min<std::size_t>(n, std::size_t{1} << 30),
                          static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error = path_ + ": cannot read: " + std::strerror(errno);
      return false;
    }
    if (got == 0) {
      error = path_ + ": ends at byte " + std::to_string(offset) + " (cut while being read?)";
      return false;
    }
    into += got;
    offset += static_cast<std::uint64_t>(got);
    n -= static_cast<std::size_t>(got);
  }
  return true;
}

// Names ending in .gz or .dz are decompressed; other files are read whole, and refused up front
// when larger than maxBytes.
bool readWholeFile(const std::string& path, std::string& data, std::string& error,
                   const ReadLimits& limits) {
  if (endsWith(path, ".gz") || endsWith(path, ".dz")) return gunzipFile(path, data, error, limits);
  InputFile file;
  if (!file.open(path, error)) return false;
  if (file.size() > limits.maxBytes) {
    error = path + ": " + std::to_string(file.size()) + " bytes, more than the " +
            std::to_string(limits.maxBytes) + " a source may hold";
    return false;
  }
  // Sized to the file's length at open; a file that shrinks since then fails in readAt.
  data.resize(static_cast<std::size_t>(file.size()));
  // In chunks, so that an interrupt is seen while a large file is read.
  for (std::uint64_t at = 0; at < file.size(); at += kPollBytes * 16) {
    if (isInterrupted(limits)) {
      error = "interrupted";
      return false;
    }
    const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kPollBytes * 16, file.size() - at));
    if (!file.readAt(at, data.data() + at, n, error)) return false;
  }
  return true;
}

// With kAuto the layout is chosen from the files that exist; dictd and StarDict paths may name any
// of their files, and the loader is given the name without extension.
LoadResult loadSource(const std::string& path, SourceFormat format, const ReadLimits& limits,
                      bool dataInBackground, std::function<bool()> backgroundInterrupted) {
  if (format == SourceFormat::kAuto) {
    std::string dictdBase = path;
    for (const char* ext : {".index", ".dict.dz", ".dict"}) {
      if (endsWith(path, ext)) dictdBase = path.substr(0, path.size() - std::strlen(ext));
    }
    // Checked in this order: a dictd .index wins over a StarDict .ifo, and a path with neither is
    // read as tab-separated text.
    if (fileExists(dictdBase + ".index")) {
      format = SourceFormat::kDictd;
    } else if (fileExists(stardictBase(path) + ".ifo")) {
      format = SourceFormat::kStarDict;
    } else {
      format = SourceFormat::kTabSeparated;
    }
  }
  switch (format) {
    case SourceFormat::kDictd: {
      std::string base = path;
      for (const char* ext : {".index", ".dict.dz", ".dict"}) {
        if (endsWith(path, ext)) base = path.substr(0, path.size() - std::strlen(ext));
      }
      return loadDictd(base, limits, dataInBackground, std::move(backgroundInterrupted));
    }
    case SourceFormat::kStarDict:
      return loadStarDict(stardictBase(path), limits);
    default:
      return loadTabSeparated(path, limits);
  }
}

}  // namespace lexora::mkdict
