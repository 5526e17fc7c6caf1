#include "engine/full_text.h"

#include "engine/article_parts.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "engine/article_blocks.h"
#include "engine/dictionary.h"
#include "engine/format.h"
#include "engine/unicode.h"

namespace lexora {

namespace {

// An open file descriptor, closed with the object.
class InputFile {
 public:
  explicit InputFile(const std::string& path) {
    do fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    while (fd_ < 0 && errno == EINTR);
  }
  ~InputFile() {
    if (fd_ >= 0) ::close(fd_);
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  bool isOpen() const { return fd_ >= 0; }
  // Size in bytes; -1 when it cannot be told or the file is not regular.
  std::int64_t size() const {
    struct stat s {};
    if (::fstat(fd_, &s) != 0 || !S_ISREG(s.st_mode)) return -1;
    return static_cast<std::int64_t>(s.st_size);
  }
  // Reads up to `length` bytes at `offset` (fewer only at the end of the
  // file); -1 on an error.
  std::int64_t readAt(std::int64_t offset, char* into, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
      const ssize_t n = ::pread(fd_, into + done, length - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  int fd_ = -1;
};

// The query in the form articles are compared in, and how article bytes get
// there: folded (UTF-8 sets) or mapped byte for byte (single-byte sets).
struct Pattern {
  bool fold = false;
  std::string needle;
  std::array<unsigned char, 256> map{};  // single-byte sets only
};

// ASCII folds without ICU: letters lowered, digits kept, everything else
// (the NUL that ends an article apart) dropped. foldText does the same.
struct AsciiTables {
  std::array<char, 128> lower{};
  std::array<unsigned char, 128> keep{};
  AsciiTables() {
    for (int c = 0; c < 128; ++c) {
      const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      const bool digit = c >= '0' && c <= '9';
      lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      keep[c] = letter || digit || c == 0;
    }
  }
};
const AsciiTables kAscii;

// Folds runs of non-ASCII bytes. The folding's only state (whether a mark
// drops) is reset by every ASCII character, so a run folds alone exactly as
// inside its article. Short runs (most are one accented letter) are cached.
class RunFolder {
 public:
  // The folded run; valid until the next call.
  const std::string& fold(const char* run, std::size_t length) {
    if (length > 8) {
      long_ = unicode::foldText(std::string_view(run, length));
      return long_;
    }
    std::uint64_t key = 0;  // every byte is >= 0x80, so the length is implied
    std::memcpy(&key, run, length);
    const auto found = cache_.find(key);
    if (found != cache_.end()) return found->second;
    if (cache_.size() >= kCacheEntries) {
      long_ = unicode::foldText(std::string_view(run, length));
      return long_;
    }
    return cache_.emplace(key, unicode::foldText(std::string_view(run, length))).first->second;
  }

 private:
  std::string long_;
  static constexpr std::size_t kCacheEntries = 1 << 16;  // bounds the cache
  std::unordered_map<std::uint64_t, std::string> cache_;
};

// Where in raw[from, total) a trailing non-ASCII run may be cut so that what
// follows is carried to the next chunk. Returns the cut (from when the whole
// run is carried).
std::size_t cutTrailingRun(const char* raw, std::size_t from, std::size_t total, std::size_t holdMax) {
  const std::string_view text(raw, total);
  std::size_t cut = from;
  for (std::size_t at = from; at < total;) {
    char32_t c;
    const int n = unicode::decode(text, at, c);
    // Only a whole character counts: one cut by the chunk's end decodes as
    // malformed here.
    if (at > from && c != unicode::kNoChar && unicode::isLetterOrDigit(c)) cut = at;
    at += static_cast<std::size_t>(n);
  }
  if (total - cut <= holdMax) return cut;
  // No letter or digit near the end: cut before the last lead byte among
  // the last four, so no character is split; at most four bytes are carried.
  std::size_t lead = total - 1;
  while (lead > from && lead > total - 4 && (static_cast<unsigned char>(raw[lead]) & 0xC0) == 0x80) --lead;
  return lead;
}

// The article stream of a compressed set, read as a file is: each read is
// served from the block holding it, decompressed once and kept until the
// reads move past it, so memory stays at one block and one frame.
class BlockStream {
 public:
  explicit BlockStream(const InputFile& dat)
      : read_([&dat](std::int64_t offset, void* into, std::int64_t n) {
          return dat.readAt(offset, static_cast<char*>(into), static_cast<std::size_t>(n));
        }) {}

  bool load(std::int64_t fileSize, std::string& why) { return blocks_.load(read_, fileSize, &why); }
  std::int64_t size() const { return blocks_.streamSize(); }
  const std::string& problem() const { return problem_; }

  // Up to `length` bytes of the stream at `offset`; -1 when a block on the
  // way is damaged (or the table leaves a gap).
  std::int64_t readAt(std::int64_t offset, char* into, std::size_t length) const {
    std::size_t done = 0;
    while (done < length) {
      const std::int64_t at = offset + static_cast<std::int64_t>(done);
      if (at >= size()) break;
      const std::int32_t b = blocks_.find(at, 1, read_);
      const char* raw = b < 0 ? nullptr : blocks_.decompress(b, read_, &problem_);
      if (raw == nullptr) {
        if (b < 0) problem_ = "no block holds stream offset " + std::to_string(at);
        return -1;
      }
      const ArticleBlock& block = blocks_.block(b);
      const std::int64_t from = at - block.streamOffset;
      const std::size_t n = std::min<std::size_t>(length - done, static_cast<std::size_t>(block.rawLength - from));
      std::memcpy(into + done, raw + from, n);
      done += n;
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  ArticleBlocks::ReadAt read_;
  // The kept block is a cache, not a state the search can see.
  mutable ArticleBlocks blocks_;
  mutable std::string problem_;
};

// The stream of a compressed set read front to back, with the next chunk
// decompressed on a thread of its own while the search folds and scans this
// one: the two take about as long, so the search takes about as long as on
// a plain set. Memory: two chunks. readAt must be called with consecutive
// offsets from 0 (the scanner's order).
class PipelinedStream {
 public:
  PipelinedStream(const BlockStream& stream, std::size_t chunk)
      : stream_(stream), chunk_(chunk), worker_([this] { produce(); }) {}
  ~PipelinedStream() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    changed_.notify_all();
    worker_.join();
  }
  PipelinedStream(const PipelinedStream&) = delete;
  PipelinedStream& operator=(const PipelinedStream&) = delete;

  std::int64_t readAt(std::int64_t offset, char* into, std::size_t length) const {
    std::size_t done = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (done < length) {
      changed_.wait(lock, [this] { return ready_ > 0 || finished_; });
      if (failed_) return -1;
      if (ready_ == 0) break;  // the stream's end
      const Chunk& c = chunks_[front_];
      // Only the next bytes can be read: the scanner asks in order.
      if (c.offset + static_cast<std::int64_t>(used_) != offset + static_cast<std::int64_t>(done)) return -1;
      const std::size_t n = std::min(length - done, c.bytes.size() - used_);
      std::memcpy(into + done, c.bytes.data() + used_, n);
      used_ += n;
      done += n;
      if (used_ == c.bytes.size()) {
        front_ ^= 1;
        used_ = 0;
        --ready_;
        changed_.notify_all();
      }
    }
    return static_cast<std::int64_t>(done);
  }

 private:
  struct Chunk {
    std::int64_t offset = 0;  // in the stream
    std::string bytes;
  };

  void produce() {
    std::int64_t offset = 0;
    int slot = 0;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [this] { return ready_ < 2 || stop_; });
        if (stop_) break;
      }
      // This slot is free: the reader has moved past it.
      Chunk& c = chunks_[slot];
      const std::int64_t want = std::clamp<std::int64_t>(stream_.size() - offset, 0, static_cast<std::int64_t>(chunk_));
      c.bytes.resize(static_cast<std::size_t>(want));
      const std::int64_t got = want == 0 ? 0 : stream_.readAt(offset, c.bytes.data(), static_cast<std::size_t>(want));
      c.offset = offset;
      std::lock_guard<std::mutex> lock(mutex_);
      if (got < 0) {
        failed_ = true;
        break;
      }
      c.bytes.resize(static_cast<std::size_t>(got));
      offset += got;
      if (got > 0) ++ready_;
      changed_.notify_all();
      if (got < want || got == 0 || offset >= stream_.size()) break;
      slot ^= 1;
    }
    std::lock_guard<std::mutex> lock(mutex_);
    finished_ = true;
    changed_.notify_all();
  }

  const BlockStream& stream_;
  const std::size_t chunk_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  Chunk chunks_[2];
  mutable int ready_ = 0;        // chunks produced and not yet read through
  mutable int front_ = 0;        // the chunk the reader is in
  mutable std::size_t used_ = 0; // bytes of it read
  bool stop_ = false;      // the reader is gone
  bool failed_ = false;    // a block on the way is damaged
  bool finished_ = false;  // nothing more comes
  std::thread worker_;  // last: starts once everything above is ready
};

class Scanner {
 public:
  // Non-ASCII bytes carried from one chunk to the next are cut before a
  // letter, so a letter's marks stay with it; this much is carried at least,
  // whatever the chunk size (far more than any real run of marks).
  static constexpr std::size_t kMinHold = 4096;

  Scanner(const Pattern& pattern, const std::vector<std::int32_t>& starts, std::vector<unsigned char>& matched,
          std::size_t chunkBytes)
      : pattern_(pattern), starts_(starts), matched_(matched), chunk_(std::max<std::size_t>(chunkBytes, 1)),
        holdMax_(std::max(chunk_, kMinHold)) {}

  // Reads the whole article stream; false on a read error. `Source` has
  // readAt(offset, into, length) as InputFile has.
  template <typename Source>
  bool run(const Source& file, std::int64_t size) {
    std::unique_ptr<char[]> raw(new char[chunk_ + holdMax_]);
    std::size_t held = 0;
    std::int64_t base = 0;  // file offset of raw[0]
    std::int64_t openStart = 0;
    std::string folded;
    std::vector<std::size_t> foldedEnds;
    std::vector<std::int64_t> rawEnds;
    for (;;) {
      const std::int64_t readFrom = base + static_cast<std::int64_t>(held);
      const std::size_t want =
          static_cast<std::size_t>(std::clamp<std::int64_t>(size - readFrom, 0, static_cast<std::int64_t>(chunk_)));
      const std::int64_t got = want == 0 ? 0 : file.readAt(readFrom, raw.get() + held, want);
      if (got < 0) return false;
      const std::size_t total = held + static_cast<std::size_t>(got);
      // A file that shrank while being read ends where the reads end.
      const bool last = static_cast<std::size_t>(got) < want || readFrom + got >= size;
      if (total == 0) break;

      const std::size_t carry = folded.size();
      const std::size_t consumed = transform(raw.get(), total, last, folded);

      rawEnds.clear();
      for (const char* p = raw.get(); (p = static_cast<const char*>(std::memchr(p, 0, raw.get() + consumed - p))) != nullptr; ++p) {
        rawEnds.push_back(base + (p - raw.get()));
      }
      foldedEnds.clear();
      for (std::size_t at = carry; (at = folded.find('\0', at)) != std::string::npos; ++at) foldedEnds.push_back(at);
      if (foldedEnds.size() != rawEnds.size()) return false;  // cannot happen: NULs are kept one for one

      search(folded, foldedEnds, rawEnds, openStart);
      if (!rawEnds.empty()) openStart = rawEnds.back() + 1;

      // Keep what a match may still start in: the open article's last
      // needle-length-minus-one folded bytes.
      const std::size_t openFrom = foldedEnds.empty() ? 0 : foldedEnds.back() + 1;
      const std::size_t keep = std::min(folded.size() - openFrom, pattern_.needle.size() - 1);
      folded.erase(0, folded.size() - keep);

      held = total - consumed;
      std::memmove(raw.get(), raw.get() + consumed, held);
      base += static_cast<std::int64_t>(consumed);
      if (last) break;  // the last chunk is taken whole
    }
    return true;
  }

 private:
  // Appends raw[0, consumed) in compared form to `out`; returns consumed.
  std::size_t transform(const char* raw, std::size_t total, bool last, std::string& out) {
    const std::size_t from = out.size();
    if (!pattern_.fold) {
      out.resize(from + total);
      char* o = out.data() + from;
      for (std::size_t i = 0; i < total; ++i) o[i] = static_cast<char>(pattern_.map[static_cast<unsigned char>(raw[i])]);
      return total;
    }
    out.resize(from + total);  // enough for ASCII, which never grows
    std::size_t j = from;
    std::size_t i = 0;
    const auto* in = reinterpret_cast<const unsigned char*>(raw);
    while (i < total) {
      // Eight ASCII bytes at a time, branch-free: most articles are ASCII.
      char* o = out.data();
      while (total - i >= 8) {
        std::uint64_t word;
        std::memcpy(&word, in + i, 8);
        if (word & 0x8080808080808080ULL) break;
        for (int k = 0; k < 8; ++k) {
          const unsigned char b = in[i + k];
          o[j] = kAscii.lower[b];
          j += kAscii.keep[b];
        }
        i += 8;
      }
      if (i == total) break;
      const unsigned char b = in[i];
      if (b < 0x80) {
        o[j] = kAscii.lower[b];
        j += kAscii.keep[b];
        ++i;
        continue;
      }
      std::size_t r = i + 1;
      while (r < total && static_cast<unsigned char>(raw[r]) >= 0x80) ++r;
      std::size_t end = r;
      bool stop = false;
      if (r == total && !last) {
        end = cutTrailingRun(raw, i, total, holdMax_);
        stop = true;
      }
      if (end > i) {
        const std::string& folded = folder_.fold(raw + i, end - i);
        // Room for the fold and for the rest as ASCII; grown only, never
        // shrunk, as resizing back and forth would clear it every time.
        const std::size_t need = j + folded.size() + (total - end);
        if (need > out.size()) out.resize(need);
        std::memcpy(out.data() + j, folded.data(), folded.size());
        j += folded.size();
      }
      i = end;
      if (stop) break;
    }
    out.resize(j);
    return i;
  }

  void search(const std::string& folded, const std::vector<std::size_t>& foldedEnds,
              const std::vector<std::int64_t>& rawEnds, std::int64_t openStart) {
    const std::string& needle = pattern_.needle;
    std::size_t at = 0;
    while (at + needle.size() <= folded.size()) {
      const void* hit = ::memmem(folded.data() + at, folded.size() - at, needle.data(), needle.size());
      if (hit == nullptr) return;
      const auto h = static_cast<std::size_t>(static_cast<const char*>(hit) - folded.data());
      const std::size_t k = static_cast<std::size_t>(std::upper_bound(foldedEnds.begin(), foldedEnds.end(), h) - foldedEnds.begin());
      mark(k == 0 ? openStart : rawEnds[k - 1] + 1);
      if (k == foldedEnds.size()) return;  // the open article matched
      at = foldedEnds[k] + 1;              // the rest of this article need not be searched
    }
  }

  void mark(std::int64_t start) {
    const auto found = std::lower_bound(starts_.begin(), starts_.end(), start);
    if (found != starts_.end() && *found == start) matched_[static_cast<std::size_t>(found - starts_.begin())] = 1;
  }

  const Pattern& pattern_;
  const std::vector<std::int32_t>& starts_;
  std::vector<unsigned char>& matched_;
  std::size_t chunk_;
  std::size_t holdMax_;
  RunFolder folder_;
};

FullTextResult failure(FullTextStatus status, std::string message) {
  FullTextResult r;
  r.status = status;
  r.message = std::move(message);
  return r;
}

// Every record's article offset, in index order (-1 for a negative one).
bool readArticleOffsets(const InputFile& bdx, const DictionaryHeader& header, std::vector<std::int32_t>& offsets) {
  const std::int64_t size = bdx.size();
  const std::int64_t count = header.headwordCount;
  const std::int64_t table = header.indexOffset;
  if (size < 0 || count < 0 || table < HEADER_SIZE || table + count * INDEX_RECORD_SIZE > size) return false;
  offsets.resize(static_cast<std::size_t>(count));  // checked against the file's size above
  constexpr std::int64_t kRecordsPerRead = 4096;
  std::unique_ptr<unsigned char[]> buffer(new unsigned char[kRecordsPerRead * INDEX_RECORD_SIZE]);
  for (std::int64_t first = 0; first < count; first += kRecordsPerRead) {
    const std::int64_t n = std::min(kRecordsPerRead, count - first);
    const std::size_t bytes = static_cast<std::size_t>(n * INDEX_RECORD_SIZE);
    if (bdx.readAt(table + first * INDEX_RECORD_SIZE, reinterpret_cast<char*>(buffer.get()), bytes) !=
        static_cast<std::int64_t>(bytes)) {
      return false;
    }
    for (std::int64_t i = 0; i < n; ++i) {
      const IndexRecord record = decodeIndexRecord(buffer.get() + i * INDEX_RECORD_SIZE);
      offsets[static_cast<std::size_t>(first + i)] = record.articleOffset >= 0 ? record.articleOffset : -1;
    }
  }
  return true;
}

}  // namespace

FullTextResult searchFullText(const Dictionary& dictionary, std::string_view query, FullTextQueryForm form,
                              std::size_t chunkBytes) {
  if (query.size() > kFullTextQueryMaxBytes) {
    return failure(FullTextStatus::kQueryTooLong,
                   "the text to search for is longer than " + std::to_string(kFullTextQueryMaxBytes) + " bytes");
  }
  Pattern pattern;
  if (dictionary.isUtf8()) {
    pattern.fold = true;
    pattern.needle = unicode::foldText(query);
  } else {
    pattern.needle = form == FullTextQueryForm::kText ? dictionary.fromText(query) : std::string(query);
    if (pattern.needle.find('\0') != std::string::npos) return {};
    for (int b = 0; b < 256; ++b) {
      const unsigned char m = dictionary.mapChar(static_cast<unsigned char>(b));
      // Only the NUL that ends an article may compare as NUL.
      pattern.map[static_cast<std::size_t>(b)] = b != 0 && m == 0 ? static_cast<unsigned char>(b) : m;
    }
    pattern.map[0] = 0;
    for (char& c : pattern.needle) c = static_cast<char>(pattern.map[static_cast<unsigned char>(c)]);
  }
  if (pattern.needle.empty()) return {};

  const std::string base = dictionary.basePath();
  const InputFile bdx(base + ".bdx");
  const InputFile dat(base + ".dat");
  if (!bdx.isOpen() || !dat.isOpen()) return failure(FullTextStatus::kOpenFailed, "cannot open " + base);

  std::vector<std::int32_t> offsets;
  if (!readArticleOffsets(bdx, dictionary.header(), offsets)) {
    return failure(FullTextStatus::kMalformed, base + ".bdx: the index table does not fit in the file");
  }
  // Articles made of parts (format.h) match when any of their texts does;
  // each text is an article of the stream like any other.
  ArticleParts parts;
  std::vector<std::vector<StreamText>> partsOf;  // by entry of `parts`
  if (dictionary.setRecord().features & FEATURE_ARTICLE_PARTS) {
    const InputFile prt(base + ".prt");
    const ArticleParts::ReadAt read = [&prt](std::int64_t offset, void* into, std::int64_t n) {
      return prt.readAt(offset, static_cast<char*>(into), static_cast<std::size_t>(n));
    };
    std::string why;
    if (!prt.isOpen() || !parts.load(read, prt.size(), dictionary.header().headwordCount, &why))
      return failure(FullTextStatus::kMalformed, base + ".prt: " + (why.empty() ? "cannot read" : why));
    partsOf.resize(parts.entries().size());
    for (std::size_t e = 0; e < partsOf.size(); ++e) {
      // A damaged entry leaves its article to its record's text.
      if (!parts.partsOf(e, read, partsOf[e])) partsOf[e].clear();
    }
  }
  std::vector<std::int32_t> starts;
  starts.reserve(offsets.size());
  for (std::int32_t o : offsets) {
    if (o >= 0) starts.push_back(o);
  }
  for (const std::vector<StreamText>& texts : partsOf) {
    for (const StreamText& t : texts) starts.push_back(t.offset);
  }
  // Writers store articles in index order, so this is usually sorted already.
  if (!std::is_sorted(starts.begin(), starts.end())) std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  std::vector<unsigned char> matched(starts.size());

  const std::int64_t size = dat.size();
  Scanner scanner(pattern, starts, matched, chunkBytes);
  if (dictionary.compressedArticles()) {
    // Block by block: one block decompressed at a time.
    BlockStream stream(dat);
    std::string why;
    if (size < 0 || !stream.load(size, why))
      return failure(FullTextStatus::kMalformed, base + ".dat: " + (why.empty() ? "cannot read" : why));
    PipelinedStream pipelined(stream, chunkBytes);
    if (!scanner.run(pipelined, stream.size()))
      return failure(FullTextStatus::kReadFailed, base + ".dat: a damaged block: " + stream.problem());
  } else if (size < 0 || !scanner.run(dat, size)) {
    return failure(FullTextStatus::kReadFailed, "cannot read " + base + ".dat");
  }

  FullTextResult result;
  std::size_t next = 0;  // where the previous record's article was, plus one
  std::size_t entry = 0;  // the first entry of `parts` for this record or a later one
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    if (offsets[i] < 0) continue;
    // Articles in index order: the next start is the one, no search needed.
    std::size_t at = next;
    if (at >= starts.size() || starts[at] != offsets[i]) {
      at = static_cast<std::size_t>(std::lower_bound(starts.begin(), starts.end(), offsets[i]) - starts.begin());
    }
    next = at + 1;
    bool found = matched[at] != 0;
    while (entry < parts.entries().size() && parts.entries()[entry].index < static_cast<std::int32_t>(i)) ++entry;
    if (!found && entry < parts.entries().size() && parts.entries()[entry].index == static_cast<std::int32_t>(i)) {
      for (const StreamText& t : partsOf[entry]) {
        const auto s = std::lower_bound(starts.begin(), starts.end(), t.offset);
        if (s != starts.end() && *s == t.offset && matched[static_cast<std::size_t>(s - starts.begin())] != 0) {
          found = true;
          break;
        }
      }
    }
    if (found) result.indexes.push_back(static_cast<std::int32_t>(i));
  }
  return result;
}

}  // namespace lexora
