#include "engine/fileset_writer.h"
#include "engine/suggestion_index.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <cstdio>
#include <cstring>
#include <limits>
#include <map>
#include <numeric>
#include <random>
#include <set>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#define ZDICT_STATIC_LINKING_ONLY  // the fast trainer with fixed parameters
#include <zdict.h>
#include <zstd.h>

#include "engine/format.h"
#include "engine/unicode.h"

namespace lexora {

namespace {

constexpr int kMaxHeadwordLength = HEADWORD_SLOT_SIZE - 1;

CharacterTables tablesFor(const FileSetOptions& options) {
  CharacterTables tables;
  tables.build(options.alphabet.c_str(), options.mapFrom.c_str(), options.mapTo.c_str());
  return tables;
}

std::string normalise(const std::string& word, const CharacterTables& tables) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    auto u = static_cast<unsigned char>(c);
    if (tables.isLetter(u)) out.push_back(static_cast<char>(tables.charMap[u]));
  }
  return out;
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

}  // namespace

std::string checkArticleFits(std::int64_t datBytes, std::uint64_t articleBytes) {
  constexpr std::int64_t kMax = std::numeric_limits<std::int32_t>::max();
  if (articleBytes >= static_cast<std::uint64_t>(kMax))
    return "article of " + std::to_string(articleBytes) + " bytes; a set holds articles of at most " +
           std::to_string(kMax - 1);
  if (datBytes + static_cast<std::int64_t>(articleBytes) + 1 > kMax)
    return "the articles would exceed the " + std::to_string(kMax) + " bytes a set's .dat holds";
  return {};
}

namespace {

bool isUtf8Set(const FileSetOptions& o) { return o.encoding == SetEncoding::kUtf8; }

std::string checkOptions(const FileSetOptions& o) {
  if (isUtf8Set(o) && (!o.alphabet.empty() || !o.mapFrom.empty() || !o.mapTo.empty()))
    return "a UTF-8 set has no single-byte alphabet or character map";
  if (o.encoding == SetEncoding::kCodePage &&
      (o.codePage.empty() || o.codePage.size() >= SET_RECORD_CODEPAGE_SIZE || hasNul(o.codePage)))
    return "code page name must be 1 to 23 bytes";
  if (isUtf8Set(o) && !unicode::isValid(o.utf8Letters)) return "alphabet is not valid UTF-8";
  if (hasNul(o.alphabet) || o.alphabet.size() >= ALPHABET_FIELD_SIZE)
    return "alphabet must be at most 199 bytes without NUL";
  if (hasNul(o.mapFrom) || hasNul(o.mapTo) || o.mapFrom.size() >= MAP_FIELD_SIZE)
    return "character map must be at most 255 pairs without NUL";
  if (o.mapFrom.size() != o.mapTo.size()) return "character map: FROM and TO differ in length";
  if (o.compressArticles && o.encoding == SetEncoding::kUnrecorded)
    return "compressed articles need a set that records its encoding";
  if (o.compressArticles && (o.articleBlockBytes < 1 || o.articleBlockBytes > ARTICLE_BLOCK_MAX_BYTES))
    return "article block size must be 1 to " + std::to_string(ARTICLE_BLOCK_MAX_BYTES) + " bytes";
  if (o.compressArticles && (o.compressionLevel < 1 || o.compressionLevel > ZSTD_maxCLevel()))
    return "compression level must be 1 to " + std::to_string(ZSTD_maxCLevel());
  if (o.escapes) {
    for (const auto& e : *o.escapes) {
      if (hasNul(e) || e.find('\n') != std::string::npos || e.size() >= ESCAPE_PIECE_SIZE)
        return "escape entries must be single lines of at most 254 bytes";
    }
  }
  return {};
}

std::string describeEntry(const std::string& headword, std::size_t i) {
  return "entry " + std::to_string(i + 1) + " (\"" + headword.substr(0, 40) + "\")";
}

std::string checkHeadword(const std::string& headword, std::size_t i, bool utf8) {
  // The entry is described only for a message (most headwords need none).
  auto where = [&] { return describeEntry(headword, i); };
  if (headword.empty()) return where() + ": empty headword";
  if (utf8) {
    if (!unicode::isValid(headword)) return where() + ": headword is not valid UTF-8";
    if (headword.size() > static_cast<std::size_t>(UTF8_HEADWORD_MAX_BYTES) ||
        unicode::countChars(headword) > static_cast<std::size_t>(UTF8_HEADWORD_MAX_CHARS))
      return where() + ": headword longer than 60 characters or 240 bytes";
  } else if (headword.size() > static_cast<std::size_t>(kMaxHeadwordLength)) {
    return where() + ": headword longer than 29 bytes";
  }
  if (hasNul(headword)) return where() + ": headword contains NUL";
  if (headword.find(PAGE_KEY_SEPARATOR) != std::string::npos)
    return where() + ": headword contains \" -- \"";
  return {};
}

std::string errnoText(int error) { return std::strerror(error); }

// A file written under a temporary name of its own, removed unless committed.
// The name is unique ("BASE.bdx.tmp-XXXXXXXX") and created exclusively without
// following a symlink, so a file or link planted there, or another writer's
// temporary file, is never written through. Writes are buffered here; the
// first failure is kept and reported by finish().
class PendingFile {
 public:
  explicit PendingFile(std::string finalPath) : finalPath_(std::move(finalPath)) {
    std::random_device random;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      char suffix[16];
      std::snprintf(suffix, sizeof suffix, ".tmp-%08x", static_cast<unsigned>(random()));
      tempPath_ = finalPath_ + suffix;
      // 0644 less the umask, as the kernel applies it.
      fd_ = ::open(tempPath_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd_ < 0 && errno != EEXIST) break;
    }
    if (fd_ < 0) {
      error_ = "cannot create " + tempPath_ + ": " + errnoText(errno);
      tempPath_.clear();
      return;
    }
    struct stat st;
    if (::fstat(fd_, &st) == 0) {
      device_ = st.st_dev;
      inode_ = st.st_ino;
    }
    buffer_.reserve(kBufferBytes);
  }
  ~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (!committed_ && !tempPath_.empty()) ::unlink(tempPath_.c_str());
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  bool created() const { return fd_ >= 0; }
  const std::string& error() const { return error_; }
  const std::string& path() const { return finalPath_; }
  std::int64_t written() const { return written_; }

  void write(const char* data, std::size_t n) {
    written_ += static_cast<std::int64_t>(n);
    if (!error_.empty()) return;
    if (buffer_.size() + n > kBufferBytes) flushBuffer();
    if (n >= kBufferBytes) {
      writeOut(data, n);
    } else {
      buffer_.insert(buffer_.end(), data, data + n);
    }
  }
  void write(const std::string& text) { write(text.data(), text.size()); }
  // Replaces bytes already written (the header, once the records showed
  // what it must say); the file's length stays.
  void rewriteAt(std::int64_t offset, const char* data, std::size_t n) {
    flushBuffer();
    while (n > 0 && error_.empty()) {
      const ssize_t done = ::pwrite(fd_, data, n, static_cast<off_t>(offset));
      if (done < 0 && errno == EINTR) continue;
      if (done <= 0) {
        error_ = "cannot write " + tempPath_ + ": " + errnoText(errno);
        return;
      }
      data += done;
      n -= static_cast<std::size_t>(done);
      offset += done;
    }
  }

  // Flushes, syncs and closes the file; false with error() set on any failure
  // (a full disk shows here at the latest).
  bool finish() {
    flushBuffer();
    if (error_.empty() && ::fsync(fd_) != 0) error_ = "cannot write " + tempPath_ + ": " + errnoText(errno);
    if (::close(fd_) != 0 && error_.empty()) error_ = "cannot write " + tempPath_ + ": " + errnoText(errno);
    fd_ = -1;
    return error_.empty();
  }
  bool commit() {
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) {
      error_ = "cannot rename " + tempPath_ + " into " + finalPath_ + ": " + errnoText(errno);
      return false;
    }
    committed_ = true;
    return true;
  }
  // True when the file now under the final name is the one written here,
  // whole: same file (device and inode) and size.
  bool inPlace() {
    struct stat st;
    if (::lstat(finalPath_.c_str(), &st) != 0) {
      error_ = "cannot read back " + finalPath_ + ": " + errnoText(errno);
      return false;
    }
    if (st.st_dev != device_ || st.st_ino != inode_ || st.st_size != written_) {
      error_ = finalPath_ + " was replaced while the set was written (another build?)";
      return false;
    }
    return true;
  }

 private:
  static constexpr std::size_t kBufferBytes = std::size_t{256} << 10;

  void flushBuffer() {
    if (!buffer_.empty() && error_.empty()) writeOut(buffer_.data(), buffer_.size());
    buffer_.clear();
  }
  void writeOut(const char* data, std::size_t n) {
    while (n > 0 && error_.empty()) {
      ssize_t put = ::write(fd_, data, n);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        error_ = "cannot write " + tempPath_ + ": " + errnoText(put < 0 ? errno : EIO);
        return;
      }
      data += put;
      n -= static_cast<std::size_t>(put);
    }
  }

  std::string finalPath_;
  std::string tempPath_;
  int fd_ = -1;
  dev_t device_ = 0;
  ino_t inode_ = 0;
  std::vector<char> buffer_;
  std::int64_t written_ = 0;
  std::string error_;
  bool committed_ = false;
};

// A map from non-zero 64-bit keys to a pair of 32-bit numbers, open
// addressing in one array: the writer looks a key up for every part of every
// article (hundreds of thousands in a large set), where a node-based map
// spent most of that time on cache misses, and freeing it node by node.
class FlatKeyMap {
 public:
  using Value = std::pair<std::int32_t, std::int32_t>;
  // The value of `key`, or null.
  const Value* find(std::uint64_t key) const {
    if (slots_.empty()) return nullptr;
    for (std::size_t at = hash(key) & mask_;; at = (at + 1) & mask_) {
      if (slots_[at].key == key) return &slots_[at].value;
      if (slots_[at].key == 0) return nullptr;
    }
  }
  // Adds `key` (not yet in the map, never 0).
  void insert(std::uint64_t key, Value value) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    std::size_t at = hash(key) & mask_;
    while (slots_[at].key != 0) at = (at + 1) & mask_;
    slots_[at] = {key, value};
    ++count_;
  }

 private:
  struct Slot {
    std::uint64_t key = 0;  // 0: empty
    Value value{};
  };
  static std::size_t hash(std::uint64_t key) {
    key ^= key >> 33;
    key *= 0xff51afd7ed558ccdULL;
    key ^= key >> 33;
    return static_cast<std::size_t>(key);
  }
  void grow() {
    std::vector<Slot> old;
    old.swap(slots_);
    slots_.resize(std::max<std::size_t>(64, old.size() * 2));
    mask_ = slots_.size() - 1;
    count_ = 0;
    for (const Slot& s : old) {
      if (s.key != 0) insert(s.key, s.value);
    }
  }
  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  std::size_t count_ = 0;
};

// Where the article stream goes: straight to ".dat" (plain sets), or cut
// into blocks, each compressed alone, followed by the block table and its
// trailer (compressed sets; layout in format.h). Callers give whole articles
// with their NUL; the stream offsets they record are the same either way.
//
// Blocks are compressed by a few threads of their own (one a core, at most
// kMostWorkers), each block alone, while the caller goes on producing
// articles and records; each frame is written to ".dat" in the order its
// block was closed, whichever thread compressed it. Closed blocks wait only
// while they hold less than kQueuedBytes (or while there is just one), so
// memory stays bounded. Only the workers touch ".dat" until finish() has
// joined them.
//
// With a dictionary to train, the caller keeps the first blocks (up to
// kDictionarySamples bytes) and then queues a job that trains on them ahead
// of the blocks themselves; no block is compressed before the training is
// over, so every frame uses the same dictionary (or, when training fails,
// none).
class ArticleOutput {
 public:
  ArticleOutput(PendingFile& dat, const FileSetOptions& options)
      : dat_(dat),
        compress_(options.compressArticles),
        target_(options.articleBlockBytes),
        level_(options.compressionLevel),
        holding_(options.articleDictionary),
        trained_(!options.articleDictionary) {
    if (!compress_) return;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const unsigned workers = std::min(cores, kMostWorkers);
    for (unsigned i = 0; i < workers; ++i) workers_.emplace_back([this] { compressBlocks(); });
  }
  ~ArticleOutput() {
    stopWorkers();
    ZSTD_freeCDict(dictionary_);
  }
  ArticleOutput(const ArticleOutput&) = delete;
  ArticleOutput& operator=(const ArticleOutput&) = delete;

  bool add(const char* article, std::size_t length, std::string& error) {
    if (!compress_) {
      dat_.write(article, length);
      return true;
    }
    // The block is closed before an article that would take it past the
    // target, so an article never straddles two blocks.
    if (!block_.empty() && block_.size() + length > static_cast<std::size_t>(target_) && !submit(error))
      return false;
    block_.append(article, length);
    return true;
  }

  // Closes the last block, waits for every block to be written, then writes
  // the table and its trailer.
  bool finish(std::string& error) {
    if (!compress_) return true;
    if (!block_.empty() && !submit(error)) return false;
    if (holding_ && !releaseHeld(error)) return false;
    if (!pending_.sizes.empty() && !queue(takePending(), error)) return false;
    stopWorkers();
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    // The dictionary, when there is one, follows the frames.
    const std::int64_t dictionaryOffset = dat_.written();
    const std::int64_t tableOffset = dictionaryOffset + static_cast<std::int64_t>(dictionaryBytes_.size());
    const bool withDictionary = !dictionaryBytes_.empty();
    const int trailerSize = withDictionary ? ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE : ARTICLE_BLOCK_TRAILER_SIZE;
    const std::int64_t end =
        tableOffset + static_cast<std::int64_t>(table_.size()) * ARTICLE_BLOCK_ENTRY_SIZE + trailerSize;
    if (end > std::numeric_limits<std::int32_t>::max()) {
      error = tooLarge();
      return false;
    }
    dat_.write(dictionaryBytes_.data(), dictionaryBytes_.size());
    unsigned char entry[ARTICLE_BLOCK_ENTRY_SIZE];
    for (const ArticleBlock& b : table_) {
      encodeArticleBlock(b, entry);
      dat_.write(reinterpret_cast<const char*>(entry), sizeof entry);
    }
    unsigned char trailer[ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE] = {};
    encodeInt32(trailer, static_cast<std::int32_t>(tableOffset));
    encodeInt32(trailer + 4, static_cast<std::int32_t>(table_.size()));
    if (withDictionary) {
      encodeInt32(trailer + 8, static_cast<std::int32_t>(dictionaryOffset));
      encodeInt32(trailer + 12, static_cast<std::int32_t>(dictionaryBytes_.size()));
      std::memcpy(trailer + 24, ARTICLE_BLOCK_DICTIONARY_MAGIC, sizeof ARTICLE_BLOCK_DICTIONARY_MAGIC);
    } else {
      std::memcpy(trailer + 8, ARTICLE_BLOCK_MAGIC, sizeof ARTICLE_BLOCK_MAGIC);
    }
    dat_.write(reinterpret_cast<const char*>(trailer), static_cast<std::size_t>(trailerSize));
    return true;
  }

  // The dictionary's size in ".dat" (0 without one); read after finish().
  std::int64_t dictionaryBytes() const { return static_cast<std::int64_t>(dictionaryBytes_.size()); }

  // Blocks written; read after finish().
  std::int32_t blocks() const { return static_cast<std::int32_t>(table_.size()); }

 private:
  static constexpr std::size_t kQueuedBytes = std::size_t{1} << 20;
  // Blocks go to the workers in jobs of about this many bytes: one hand-over
  // (and one turn to write) for many small blocks.
  static constexpr std::size_t kJobBytes = std::size_t{64} << 10;
  static constexpr unsigned kMostWorkers = 4;
  // A dictionary learns from the first kDictionarySamples bytes of blocks
  // (or all of them, when there are fewer but at least
  // kDictionaryMinSamples); it is at most kDictionaryBytes, and at most a
  // sixteenth of what it learnt from. Measured on a large English
  // dictionary (GCIDE, 4 KiB blocks, level 5): 110 KiB learnt from 2 MiB
  // makes the frames 13.1 MB, 192 KiB from 4 MiB 12.6 MB, more no smaller.
  static constexpr std::size_t kDictionarySamples = std::size_t{4} << 20;
  static constexpr std::size_t kDictionaryMinSamples = std::size_t{256} << 10;
  static constexpr std::size_t kDictionaryBytes = std::size_t{192} << 10;

  // Blocks to compress, back to back in `bytes` (`sequence` the job's place
  // among the jobs, counted from 0, which is the order their frames are
  // written in), or, with `train` set, the samples to learn the dictionary
  // from.
  struct Job {
    std::uint64_t sequence = 0;
    std::string bytes;
    std::vector<std::size_t> sizes;  // of the blocks (or samples) in `bytes`
    bool train = false;
  };

  static std::string tooLarge() {
    return "the compressed articles would exceed the " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
           " bytes a set's .dat holds";
  }

  // Hands the current block on: kept as a sample while the dictionary is
  // still to learn, otherwise queued for a worker.
  bool submit(std::string& error) {
    std::string block;
    block.swap(block_);
    block_.reserve(static_cast<std::size_t>(target_));
    if (holding_) {
      heldBytes_ += block.size();
      held_.push_back(std::move(block));
      return heldBytes_ < kDictionarySamples || releaseHeld(error);
    }
    return add(block, error);
  }

  // Adds a closed block to the job being gathered, queued once it is large
  // enough.
  bool add(const std::string& block, std::string& error) {
    pending_.bytes += block;
    pending_.sizes.push_back(block.size());
    if (pending_.bytes.size() < kJobBytes) return true;
    return queue(takePending(), error);
  }

  Job takePending() {
    Job job = std::move(pending_);
    pending_ = Job{};
    return job;
  }

  // Queues the training job, then the blocks held for it.
  bool releaseHeld(std::string& error) {
    holding_ = false;
    Job train;
    train.train = true;
    if (heldBytes_ >= kDictionaryMinSamples && held_.size() >= 8) {
      train.bytes.reserve(heldBytes_);
      for (const std::string& b : held_) {
        train.bytes += b;
        train.sizes.push_back(b.size());
      }
    }
    if (!queue(std::move(train), error)) return false;
    for (const std::string& b : held_) {
      if (!add(b, error)) return false;
    }
    std::vector<std::string>().swap(held_);
    return true;
  }

  // Queues `job` (waiting while the queue is full); a job of blocks takes
  // the next sequence number.
  bool queue(Job job, std::string& error) {
    if (!job.train) job.sequence = sequence_++;
    std::unique_lock<std::mutex> lock(mutex_);
    room_.wait(lock, [this] { return queue_.empty() || queuedBytes_ < kQueuedBytes || !error_.empty(); });
    if (!error_.empty()) {
      error = error_;
      return false;
    }
    queuedBytes_ += job.bytes.size();
    queue_.push_back(std::move(job));
    ready_.notify_one();
    return true;
  }

  void stopWorkers() {
    if (workers_.empty()) return;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    ready_.notify_all();
    for (std::thread& w : workers_) w.join();
    workers_.clear();
  }

  void fail(const std::string& problem) {
    std::lock_guard<std::mutex> lock(mutex_);
    if (error_.empty()) error_ = problem;
    ready_.notify_all();
    room_.notify_all();
    turn_.notify_all();
  }

  // A worker: takes jobs until the caller is done and none is left. A block
  // waits for the training job (taken first, as it was queued first) to be
  // over; a compressed frame waits for its turn to be written.
  void compressBlocks() {
    ZSTD_CCtx* context = ZSTD_createCCtx();
    if (context == nullptr) {
      fail("cannot compress the articles: out of memory");
      return;
    }
    bool configured = false;
    std::vector<char> frames;  // a job's frames back to back
    std::vector<std::size_t> frameSizes;
    for (;;) {
      Job job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        // A block is taken once the training is over, or at once when the
        // build has failed (it is only drained then).
        auto takeable = [this] {
          return !queue_.empty() && (trained_ || queue_.front().train || !error_.empty());
        };
        ready_.wait(lock, [&] { return takeable() || (done_ && queue_.empty()); });
        if (!takeable()) break;  // done, and nothing left
        job = std::move(queue_.front());
        queue_.pop_front();
        queuedBytes_ -= job.bytes.size();
        room_.notify_one();
        if (!error_.empty()) continue;  // a failed build: drain, write nothing
      }
      if (job.train) {
        trainDictionary(job.bytes, job.sizes);
        std::lock_guard<std::mutex> lock(mutex_);
        trained_ = true;
        ready_.notify_all();
        continue;
      }
      if (!configured) {
        // Parameters are set on the first block, after the training: the
        // dictionary (read-only once made) is shared by every worker.
        ZSTD_CCtx_setParameter(context, ZSTD_c_compressionLevel, level_);
        // A checksum per frame (4 bytes) makes a damaged frame fail to
        // decompress instead of giving other text of the right length.
        ZSTD_CCtx_setParameter(context, ZSTD_c_checksumFlag, 1);
        if (dictionary_ != nullptr && ZSTD_isError(ZSTD_CCtx_refCDict(context, dictionary_))) {
          fail("cannot compress the articles with their dictionary");
          continue;
        }
        configured = true;
      }
      // Each block its own frame, all of them written in the job's turn.
      frames.clear();
      frameSizes.clear();
      std::size_t at = 0;
      bool ok = true;
      for (std::size_t size : job.sizes) {
        const std::size_t from = frames.size();
        frames.resize(from + ZSTD_compressBound(size));
        // The frame records its content size (the one-shot call always
        // does), which readers check against the table.
        const std::size_t n =
            ZSTD_compress2(context, frames.data() + from, frames.size() - from, job.bytes.data() + at, size);
        if (ZSTD_isError(n)) {
          fail(std::string("cannot compress the articles: ") + ZSTD_getErrorName(n));
          ok = false;
          break;
        }
        frames.resize(from + n);
        frameSizes.push_back(n);
        at += size;
      }
      if (!ok) continue;
      std::unique_lock<std::mutex> lock(mutex_);
      turn_.wait(lock, [&] { return written_ == job.sequence || !error_.empty(); });
      if (!error_.empty()) continue;
      std::string problem;
      for (std::size_t k = 0, from = 0; k < frameSizes.size() && problem.empty(); from += frameSizes[k], ++k)
        problem = writeFrame(frames.data() + from, frameSizes[k], job.sizes[k]);
      ++written_;
      turn_.notify_all();
      if (!problem.empty()) {
        lock.unlock();
        fail(problem);
      }
    }
    ZSTD_freeCCtx(context);
  }

  // A dictionary from `samples` (the blocks back to back, their sizes in
  // `sizes`), for every worker's frames; none when there is too little text
  // to learn from or the training fails (the blocks are then compressed
  // without).
  void trainDictionary(const std::string& samples, const std::vector<std::size_t>& sizes) {
    if (sizes.empty()) return;
    std::string dictionary(std::min(kDictionaryBytes, samples.size() / 16), '\0');
    // Fixed parameters (no search over them): about 40 ms on 4 MiB.
    ZDICT_fastCover_params_t params{};
    params.k = 200;
    params.d = 6;
    params.f = 20;
    params.accel = 5;
    params.zParams.compressionLevel = level_;
    const std::size_t n = ZDICT_trainFromBuffer_fastCover(dictionary.data(), dictionary.size(), samples.data(),
                                                          sizes.data(), static_cast<unsigned>(sizes.size()), params);
    if (ZDICT_isError(n) || n == 0) return;
    dictionary.resize(n);
    ZSTD_CDict* digested = ZSTD_createCDict(dictionary.data(), dictionary.size(), level_);
    if (digested == nullptr) return;
    dictionary_ = digested;
    dictionaryBytes_ = std::move(dictionary);
  }

  // Writes the frame of the next block (its turn, under mutex_).
  std::string writeFrame(const char* frame, std::size_t n, std::size_t rawLength) {
    const std::int64_t at = dat_.written();
    if (at + static_cast<std::int64_t>(n) > std::numeric_limits<std::int32_t>::max()) return tooLarge();
    ArticleBlock b;
    b.frameOffset = static_cast<std::int32_t>(at);
    b.frameLength = static_cast<std::int32_t>(n);
    b.streamOffset = static_cast<std::int32_t>(streamAt_);  // the stream fits 32 bits (checkArticleFits)
    b.rawLength = static_cast<std::int32_t>(rawLength);
    table_.push_back(b);
    dat_.write(frame, n);
    streamAt_ += static_cast<std::int64_t>(rawLength);
    return {};
  }

  PendingFile& dat_;
  bool compress_;
  std::int32_t target_;
  int level_;

  // The caller's.
  std::string block_;  // the block being filled
  bool holding_;       // blocks are kept for the dictionary to learn from
  std::vector<std::string> held_;
  std::size_t heldBytes_ = 0;
  Job pending_;                 // blocks gathered for the next job
  std::uint64_t sequence_ = 0;  // of the next job of blocks queued

  // Made by the worker that trains, before trained_ is set; read-only after.
  ZSTD_CDict* dictionary_ = nullptr;  // null without one
  std::string dictionaryBytes_;

  std::vector<std::thread> workers_;
  std::mutex mutex_;
  std::condition_variable ready_;  // a job was queued, the training is over, or done_
  std::condition_variable room_;   // a job was taken, or error_ set
  std::condition_variable turn_;   // a frame was written, or error_ set
  // Under mutex_:
  std::deque<Job> queue_;
  std::size_t queuedBytes_ = 0;
  bool trained_;
  bool done_ = false;
  std::string error_;  // the first failure
  std::uint64_t written_ = 0;  // frames written: the sequence whose turn it is
  std::vector<ArticleBlock> table_;
  std::int64_t streamAt_ = 0;
};

// The files a build is replacing, kept under unique hard links until every
// rename is done: restore() puts them back, undoing the renames so far (a
// file that had no predecessor is removed). The links go in any case.
class Replaced {
 public:
  Replaced() = default;
  ~Replaced() {
    for (const Entry& e : entries_) {
      if (!e.backup.empty()) ::unlink(e.backup.c_str());
    }
  }
  Replaced(const Replaced&) = delete;
  Replaced& operator=(const Replaced&) = delete;

  // Called before `finalPath` is renamed over.
  void keep(const std::string& finalPath) {
    Entry e{finalPath, {}};
    struct stat st;
    if (::lstat(finalPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      std::random_device random;
      for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof suffix, ".old-%08x", static_cast<unsigned>(random()));
        if (::link(finalPath.c_str(), (finalPath + suffix).c_str()) == 0) {
          e.backup = finalPath + suffix;
          break;
        }
        if (errno != EEXIST) break;  // no hard links here: nothing to put back
      }
    }
    entries_.push_back(std::move(e));
  }
  // Undoes the renames: every entry but the last (whose rename failed).
  void restore() {
    if (entries_.empty()) return;
    // The last one's rename failed: its file is still in place, the link
    // to it goes with the destructor.
    if (!entries_.back().backup.empty()) ::unlink(entries_.back().backup.c_str());
    entries_.pop_back();
    for (Entry& e : entries_) {
      if (e.backup.empty()) {
        ::unlink(e.finalPath.c_str());
      } else if (::rename(e.backup.c_str(), e.finalPath.c_str()) == 0) {
        e.backup.clear();
      }
    }
  }

 private:
  struct Entry {
    std::string finalPath;
    std::string backup;  // empty: nothing was there (or it could not be linked)
  };
  std::vector<Entry> entries_;
};

// One build at a time per output: an exclusive flock on BASE.lock, held
// through the renames. A second build refuses at once instead of waiting
// (it could not know how long the first takes, and a script that starts two
// builds of one output has a bug worth seeing). The lock file is removed by
// its holder; a builder that locked a file already removed sees that its
// inode is no longer under the name, and tries again.
class OutputLock {
 public:
  explicit OutputLock(std::string basePath) : path_(std::move(basePath) + ".lock") {}
  ~OutputLock() {
    if (fd_ < 0) return;
    ::unlink(path_.c_str());
    ::close(fd_);
  }
  OutputLock(const OutputLock&) = delete;
  OutputLock& operator=(const OutputLock&) = delete;

  bool acquire(std::string& error) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);
      if (fd < 0) {
        error = "cannot create " + path_ + ": " + errnoText(errno);
        return false;
      }
      if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const int e = errno;
        ::close(fd);
        error = e == EWOULDBLOCK ? "another build is writing this set (" + path_ + " is locked)"
                                 : "cannot lock " + path_ + ": " + errnoText(e);
        return false;
      }
      struct stat held, named;
      if (::fstat(fd, &held) == 0 && ::stat(path_.c_str(), &named) == 0 &&
          held.st_dev == named.st_dev && held.st_ino == named.st_ino) {
        fd_ = fd;
        return true;
      }
      ::close(fd);  // locked a file its holder had just removed
    }
    error = "cannot lock " + path_ + ": it keeps being replaced";
    return false;
  }

 private:
  std::string path_;
  int fd_ = -1;
};

template <std::size_t N>
void setField(char (&field)[N], const std::string& text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
}

// The ISO 15924 codes of scripts whose letters a dictionary cannot list.
bool claimedWhole(const std::string& script) {
  return script == "Hani" || script == "Hira" || script == "Kana" || script == "Hang" ||
         script == "Yiii" || script == "Hrkt";
}

void appendScripts(std::string& scripts, const std::set<std::string>& whole) {
  for (const std::string& s : whole) {
    if (!scripts.empty()) scripts.push_back(' ');
    scripts += s;
  }
}

}  // namespace

std::string foldedKey(std::string_view word) {
  std::string folded = unicode::foldText(word);
  folded.resize(unicode::cutAtBoundary(folded, FOLDED_MAX_BYTES));
  return folded;
}

Utf8Alphabet deriveUtf8Alphabet(const std::vector<std::string>& folded) {
  // Headwords per script of their first letter.
  std::map<std::string, std::size_t> firstLetters;
  for (const std::string& word : folded) {
    for (std::size_t at = 0; at < word.size();) {
      char32_t c;
      at += static_cast<std::size_t>(unicode::decode(word, at, c));
      if (c != unicode::kNoChar && unicode::isLetter(c)) {
        ++firstLetters[unicode::scriptCode(c)];
        break;
      }
    }
  }
  std::set<std::string> scripts;
  for (const auto& [script, count] : firstLetters) {
    if (script != "Zyyy" && script != "Zinh" && count * 20 >= folded.size()) scripts.insert(script);
  }
  std::set<char32_t> letters;
  std::map<std::string, std::size_t> distinct;
  for (const std::string& word : folded) {
    for (std::size_t at = 0; at < word.size();) {
      char32_t c;
      at += static_cast<std::size_t>(unicode::decode(word, at, c));
      if (c == unicode::kNoChar || !unicode::isLetter(c) || letters.count(c)) continue;
      std::string script = unicode::scriptCode(c);
      if (!scripts.count(script)) continue;
      letters.insert(c);
      ++distinct[script];
    }
  }
  Utf8Alphabet alphabet;
  for (char32_t c : letters) unicode::append(alphabet.letters, c);
  std::set<std::string> whole;
  for (const auto& [script, count] : distinct) {
    if (claimedWhole(script) || count >= 100) whole.insert(script);
  }
  appendScripts(alphabet.scripts, whole);
  return alphabet;
}

Utf8Alphabet utf8AlphabetOf(const std::string& given) {
  std::set<char32_t> letters;
  std::set<std::string> whole;
  const std::string folded = unicode::foldText(given);
  for (std::size_t at = 0; at < folded.size();) {
    char32_t c;
    at += static_cast<std::size_t>(unicode::decode(folded, at, c));
    if (c == unicode::kNoChar) continue;
    letters.insert(c);
    if (claimedWhole(unicode::scriptCode(c))) whole.insert(unicode::scriptCode(c));
  }
  Utf8Alphabet alphabet;
  for (char32_t c : letters) unicode::append(alphabet.letters, c);
  appendScripts(alphabet.scripts, whole);
  return alphabet;
}

std::string normaliseHeadword(const std::string& word, const FileSetOptions& options) {
  return normalise(word, tablesFor(options));
}

namespace {

// Both public forms: articles of one part each (keyed by `shared`), or of
// parts recorded in ".prt" when `recordParts`.
WriteResult writeSet(const std::string& basePath, std::vector<std::string> headwords,
                     const ArticlePartsSource& source, const FileSetOptions& options,
                     const WriteProgress& progress, bool recordParts) {
  WriteResult result;
  if (std::string problem = checkOptions(options); !problem.empty()) {
    result.error = problem;
    return result;
  }
  if (recordParts && options.encoding == SetEncoding::kUnrecorded) {
    result.error = "articles made of parts need a set that records its encoding";
    return result;
  }
  const bool utf8 = isUtf8Set(options);
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    if (std::string problem = checkHeadword(headwords[i], i, utf8); !problem.empty()) {
      result.error = problem;
      return result;
    }
  }
  if (headwords.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / INDEX_RECORD_SIZE)) {
    result.error = "too many entries";
    return result;
  }

  // Order by normalised headword, ties by the raw bytes, equal ones as given.
  const CharacterTables tables = tablesFor(options);
  std::vector<std::string> keys(headwords.size());
  for (std::size_t i = 0; i < headwords.size(); ++i)
    keys[i] = utf8 ? foldedKey(headwords[i]) : normalise(headwords[i], tables);
  std::vector<std::size_t> order(headwords.size());
  std::iota(order.begin(), order.end(), 0);
  auto byUnsignedBytes = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return byUnsignedBytes(keys[a], keys[b]);
    return byUnsignedBytes(headwords[a], headwords[b]);
  });

  // UTF-8 sets store the sort keys, and the suggestion index holds them;
  // otherwise single-byte sets need them no more.
  if (!utf8 && !options.suggestionIndex) std::vector<std::string>().swap(keys);
  const auto n = static_cast<std::int32_t>(headwords.size());
  const std::int32_t pages = n / PAGE_SIZE_WORDS + 1;
  std::int32_t maxWordLength = 0;
  if (utf8) {
    for (std::size_t i = 0; i < headwords.size(); ++i)
      maxWordLength = std::max<std::int32_t>(
          maxWordLength, static_cast<std::int32_t>(headwords[i].size() + keys[i].size() + 2));
  }

  // Page keys: first and last headword of each page; the empty last page of
  // a count that is a multiple of 300 gets the bare separator.
  std::string keyBlock;
  for (std::int32_t p = 0; p < pages; ++p) {
    std::int32_t first = p * PAGE_SIZE_WORDS;
    if (first < n) {
      std::int32_t last = std::min(first + PAGE_SIZE_WORDS, n) - 1;
      keyBlock += headwords[order[first]];
      keyBlock += PAGE_KEY_SEPARATOR;
      keyBlock += headwords[order[last]];
    } else {
      keyBlock += PAGE_KEY_SEPARATOR;
    }
    keyBlock.push_back('\0');
  }
  // UTF-8 sets: the extension block follows the keys (layout in format.h).
  SetRecord setRecord;
  if (utf8) {
    setRecord.extensionOffset = HEADER_SIZE + static_cast<std::int32_t>(keyBlock.size());
    const std::size_t extensionStart = keyBlock.size();
    for (std::int32_t p = 0; p < pages; ++p) {
      std::int32_t first = p * PAGE_SIZE_WORDS;
      if (first < n) {
        std::int32_t last = std::min(first + PAGE_SIZE_WORDS, n) - 1;
        keyBlock += keys[order[first]];
        keyBlock.push_back('\0');
        keyBlock += keys[order[last]];
        keyBlock.push_back('\0');
      } else {
        keyBlock.append(2, '\0');
      }
    }
    const Utf8Alphabet alphabet =
        options.utf8Letters.empty() ? deriveUtf8Alphabet(keys) : utf8AlphabetOf(options.utf8Letters);
    keyBlock += alphabet.letters;
    keyBlock.push_back('\0');
    keyBlock += alphabet.scripts;
    keyBlock.push_back('\0');
    if (keyBlock.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
      result.error = "index too large";
      return result;
    }
    setRecord.extensionLength = static_cast<std::int32_t>(keyBlock.size() - extensionStart);
    setRecord.maxWordLength = maxWordLength;
  }

  DictionaryHeader header;
  header.headwordCount = n;
  header.keyBlockOffset = HEADER_SIZE;
  std::int64_t indexOffset = HEADER_SIZE + static_cast<std::int64_t>(keyBlock.size());
  std::int64_t bdxSize = indexOffset + static_cast<std::int64_t>(INDEX_RECORD_SIZE) * n;
  if (bdxSize > std::numeric_limits<std::int32_t>::max()) {
    result.error = "index too large";
    return result;
  }
  header.indexOffset = static_cast<std::int32_t>(indexOffset);
  setField(header.alphabet, options.alphabet);
  setField(header.mapFrom, options.mapFrom);
  setField(header.mapTo, options.mapTo);
  if (options.encoding == SetEncoding::kUnrecorded) {
    setField(header.reserved, options.note);
  } else {
    // The note keeps the bytes before the set record.
    std::string note = options.note.substr(0, NOTE_FIELD_SIZE - 1);
    if (utf8) note.resize(unicode::cutAtBoundary(note, NOTE_FIELD_SIZE - 1));
    setField(header.reserved, note);
    setRecord.encoding = utf8 ? ENCODING_UTF8 : ENCODING_CODEPAGE;
    if (options.compressArticles) setRecord.features |= FEATURE_COMPRESSED_ARTICLES;
    if (!utf8) std::memcpy(setRecord.codePage, options.codePage.data(), options.codePage.size());
    if (options.suggestionIndex) setRecord.features |= FEATURE_SUGGESTION_INDEX;
    std::memcpy(setRecord.language, options.language.data(),
                std::min<std::size_t>(options.language.size(), SET_RECORD_LANGUAGE_SIZE - 1));
    encodeSetRecord(setRecord, header);
  }

  OutputLock lock(basePath);
  if (!lock.acquire(result.error)) return result;
  PendingFile bdx(basePath + ".bdx");
  PendingFile wrd(basePath + ".wrd");
  PendingFile dat(basePath + ".dat");
  std::optional<PendingFile> chr;
  if (options.escapes) chr.emplace(basePath + ".chr");
  std::optional<PendingFile> sug;
  const bool withSuggestions = options.suggestionIndex && options.encoding != SetEncoding::kUnrecorded;
  if (withSuggestions) sug.emplace(basePath + ".sug");
  for (PendingFile* f : {&bdx, &wrd, &dat, chr ? &*chr : nullptr, sug ? &*sug : nullptr}) {
    if (f && !f->created()) {
      result.error = f->error();
      return result;
    }
  }

  unsigned char headerBytes[HEADER_SIZE];
  encodeHeader(header, headerBytes);
  bdx.write(reinterpret_cast<const char*>(headerBytes), HEADER_SIZE);
  bdx.write(keyBlock);

  ArticleOutput articleOut(dat, options);
  std::int64_t wordAt = 0;
  std::int64_t articleAt = 0;
  unsigned char record[INDEX_RECORD_SIZE];
  std::size_t done = 0;
  // References, when the caller gives them: the second ".ref" layout
  // (format.h), one list per stored text, kept in memory until the records
  // are all written. Texts are stored in stream order, so the table is
  // sorted as it grows.
  const bool keepsReferences = options.encoding != SetEncoding::kUnrecorded;
  std::string referenceTable, referenceLists;
  std::vector<std::int32_t> referenceGroups;
  std::int64_t referenceTexts = 0;
  auto addReferences = [&](std::size_t i, std::pair<std::int32_t, std::int32_t> at,
                           const std::vector<ArticleReference>& references) -> bool {
    if (!keepsReferences || references.empty()) return true;
    if (!referencesFit(references, at.second - 1)) {
      result.error = describeEntry(headwords[i], i) + ": references out of order or outside their text";
      return false;
    }
    const std::string list = encodeTextReferences(references);
    if (list.size() > static_cast<std::size_t>(REFERENCE_LIST_MAX_BYTES) ||
        referenceLists.size() + list.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2) ||
        referenceTable.size() >= static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 4)) {
      result.error = "references too large";
      return false;
    }
    if (referenceTexts % TEXT_REFERENCE_GROUP == 0) referenceGroups.push_back(at.first);
    unsigned char entry[TEXT_REFERENCE_ENTRY_SIZE];
    encodeInt32(entry, at.first);
    encodeInt32(entry + 4, static_cast<std::int32_t>(referenceLists.size()));
    referenceTable.append(reinterpret_cast<const char*>(entry), sizeof entry);
    referenceLists += list;
    ++referenceTexts;
    return true;
  };
  // Where each keyed text was stored: key -> (offset, length with its NUL).
  FlatKeyMap stored;
  // ".prt" (format.h): the entries and the part table, kept in memory until
  // the records are all written.
  std::string partEntries, partTable;
  std::int32_t partArticles = 0;
  std::int64_t lastPartEntry = -1;  // the headword of the last entry written
  std::vector<ArticlePart> parts;
  std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
  // Writes headword i to ".wrd" (UTF-8 sets: with its folded form, the
  // record's reserved field holding the first part's length); gives wordLength.
  auto writeHeadword = [&](std::size_t i, IndexRecord& r) {
    const std::string& headword = headwords[i];
    wrd.write(headword.c_str(), headword.size() + 1);
    auto length = static_cast<std::int32_t>(headword.size() + 1);
    if (utf8) {
      r.reserved = length;
      wrd.write(keys[i].c_str(), keys[i].size() + 1);
      length += static_cast<std::int32_t>(keys[i].size() + 1);
    }
    return length;
  };
  // Appends a text and its NUL to the article stream; false (result.error
  // set) when it holds a NUL or would not fit.
  auto storeText = [&](std::size_t i, const std::string& text, std::pair<std::int32_t, std::int32_t>& at) {
    if (hasNul(text)) {
      result.error = describeEntry(headwords[i], i) + ": article contains NUL";
      return false;
    }
    // Lengths and offsets are stored as 32-bit signed numbers: one that does
    // not fit is refused, never stored cut.
    if (std::string problem = checkArticleFits(articleAt, text.size()); !problem.empty()) {
      result.error = describeEntry(headwords[i], i) + ": " + problem;
      return false;
    }
    const std::int64_t length = static_cast<std::int64_t>(text.size()) + 1;
    if (!articleOut.add(text.c_str(), static_cast<std::size_t>(length), result.error)) return false;
    at = {static_cast<std::int32_t>(articleAt), static_cast<std::int32_t>(length)};
    articleAt += length;
    return true;
  };
  if (options.articleOrder) options.articleOrder(order);
  for (std::size_t i : order) {
    std::string problem;
    if (!source(i, parts, problem)) {
      result.error = problem.empty() ? describeEntry(headwords[i], i) + ": no article" : problem;
      return result;
    }
    if (parts.empty()) parts.emplace_back();  // an empty article
    if (parts.size() > static_cast<std::size_t>(ARTICLE_PARTS_MAX)) {
      result.error = describeEntry(headwords[i], i) + ": an article of " + std::to_string(parts.size()) +
                     " parts; at most " + std::to_string(ARTICLE_PARTS_MAX);
      return result;
    }
    ranges.clear();
    std::int64_t joined = 0;
    for (const ArticlePart& part : parts) {
      std::pair<std::int32_t, std::int32_t> at;
      if (const FlatKeyMap::Value* known = part.key != 0 ? stored.find(part.key) : nullptr) {
        at = *known;
      } else {
        if (!storeText(i, part.text, at) || !addReferences(i, at, part.references)) return result;
        if (part.key != 0) stored.insert(part.key, at);
      }
      ranges.push_back(at);
      joined += at.second - 1;
    }
    IndexRecord r;
    r.wordOffset = static_cast<std::int32_t>(wordAt);
    r.articleOffset = ranges.front().first;
    r.articleLength = ranges.front().second;
    r.wordLength = writeHeadword(i, r);
    encodeIndexRecord(r, record);
    bdx.write(reinterpret_cast<const char*>(record), INDEX_RECORD_SIZE);
    if (ranges.size() > 1) {
      if (joined + 1 > ARTICLE_MAX_LENGTH) {
        result.error = describeEntry(headwords[i], i) + ": its parts make an article of " + std::to_string(joined) +
                       " bytes; at most " + std::to_string(ARTICLE_MAX_LENGTH - 1);
        return result;
      }
      // The entry and its parts as format.h lays them out ("second layout").
      const std::size_t partsAt = partTable.size();
      std::int64_t previousEnd = 0;
      for (std::size_t k = 0; k < ranges.size(); ++k) {
        const auto [offset, length] = ranges[k];
        const std::int64_t d = std::int64_t{offset} - previousEnd;
        putVarint(partTable, static_cast<std::uint32_t>(k == 0 ? offset : d >= 0 ? 2 * d : -2 * d - 1));
        putVarint(partTable, static_cast<std::uint32_t>(length));
        previousEnd = std::int64_t{offset} + length;
      }
      putVarint(partEntries, static_cast<std::uint32_t>(static_cast<std::int64_t>(done) - lastPartEntry - 1));
      putVarint(partEntries, static_cast<std::uint32_t>(ranges.size()));
      putVarint(partEntries, static_cast<std::uint32_t>(partTable.size() - partsAt));
      lastPartEntry = static_cast<std::int64_t>(done);
      if (PARTS_V2_HEADER_SIZE + partEntries.size() + partTable.size() >
          static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max())) {
        result.error = "too many article parts";
        return result;
      }
      ++partArticles;
    }
    wordAt += r.wordLength;
    ++done;
    if (progress && done % 4096 == 0 && !progress(done, order.size())) {
      result.error = "interrupted";
      return result;
    }
  }
  if (chr) {
    for (const auto& line : *options.escapes) {
      chr->write(line);
      chr->write("\n", 1);
    }
  }

  if (!articleOut.finish(result.error)) return result;

  if (sug) {
    std::vector<std::string> sortedKeys;
    sortedKeys.reserve(order.size());
    for (std::size_t i : order) sortedKeys.push_back(std::move(keys[i]));
    sug->write(buildSuggestionIndex(sortedKeys, utf8));
  }

  std::optional<PendingFile> ref;
  if (!referenceLists.empty()) {
    ref.emplace(basePath + ".ref");
    if (!ref->created()) {
      result.error = ref->error();
      return result;
    }
    const auto groups = static_cast<std::int64_t>(referenceGroups.size());
    std::string head(TEXT_REFERENCE_MAGIC, sizeof TEXT_REFERENCE_MAGIC);
    head.resize(TEXT_REFERENCE_HEADER_SIZE + 4 * groups);
    auto* p = reinterpret_cast<unsigned char*>(head.data());
    const std::int64_t tableOffset = TEXT_REFERENCE_HEADER_SIZE + 4 * groups;
    encodeInt32(p + 8, static_cast<std::int32_t>(referenceTexts));
    encodeInt32(p + 12, static_cast<std::int32_t>(groups));
    encodeInt32(p + 16, static_cast<std::int32_t>(tableOffset));
    encodeInt32(p + 20, static_cast<std::int32_t>(tableOffset + static_cast<std::int64_t>(referenceTable.size())));
    for (std::int64_t g = 0; g < groups; ++g) encodeInt32(p + TEXT_REFERENCE_HEADER_SIZE + 4 * g, referenceGroups[g]);
    ref->write(head);
    ref->write(referenceTable);
    ref->write(referenceLists);
    setRecord.features |= FEATURE_REFERENCES;
  }

  std::optional<PendingFile> prt;
  if (partArticles > 0) {
    prt.emplace(basePath + ".prt");
    if (!prt->created()) {
      result.error = prt->error();
      return result;
    }
    unsigned char head[PARTS_V2_HEADER_SIZE] = {};
    std::memcpy(head, PARTS_V2_MAGIC, sizeof PARTS_V2_MAGIC);
    encodeInt32(head + 8, n);
    encodeInt32(head + 12, partArticles);
    encodeInt32(head + 16, static_cast<std::int32_t>(partEntries.size()));
    prt->write(reinterpret_cast<const char*>(head), sizeof head);
    prt->write(partEntries);
    prt->write(partTable);
    setRecord.features |= FEATURE_ARTICLE_PARTS;
  }
  if (ref || prt) {
    // The header was written before the records showed what else the set
    // carries.
    encodeSetRecord(setRecord, header);
    encodeHeader(header, headerBytes);
    bdx.rewriteAt(0, reinterpret_cast<const char*>(headerBytes), HEADER_SIZE);
  }

  PendingFile* const files[] = {&bdx, &wrd, &dat, chr ? &*chr : nullptr, sug ? &*sug : nullptr,
                                ref ? &*ref : nullptr, prt ? &*prt : nullptr};
  for (PendingFile* f : files) {
    if (f && !f->finish()) {
      result.error = f->error();
      return result;
    }
  }
  // The files are renamed one at a time; if one rename fails, those already
  // renamed are put back (from hard links to the files they replaced), so a
  // failed build leaves the set that was there before.
  Replaced replaced;
  for (PendingFile* f : files) {
    if (!f) continue;
    replaced.keep(f->path());
    if (!f->commit()) {
      result.error = f->error();
      replaced.restore();
      return result;
    }
  }
  if (!chr) {
    // An escape table left by an earlier build would otherwise join this set.
    // (unlink, not remove: a directory of that name is not ours to remove.)
    ::unlink((basePath + ".chr").c_str());
  }
  // Likewise a suggestion index that no longer matches the headwords.
  if (!sug) ::unlink((basePath + ".sug").c_str());
  if (!ref) ::unlink((basePath + ".ref").c_str());
  if (!prt) ::unlink((basePath + ".prt").c_str());
  // Success only for the files that are in place now: the lock keeps other
  // builds out, and this catches anything else that renamed over them.
  for (PendingFile* f : files) {
    if (f && !f->inPlace()) {
      result.error = f->error();
      return result;
    }
  }

  result.ok = true;
  result.summary.headwords = n;
  result.summary.pages = pages;
  result.summary.indexBytes = bdxSize;
  result.summary.headwordBytes = wordAt;
  result.summary.articleBytes = articleAt;
  result.summary.referenceBytes = ref ? ref->written() : 0;
  result.summary.storedArticleBytes = dat.written();
  result.summary.articleBlocks = articleOut.blocks();
  result.summary.partBytes = prt ? prt->written() : 0;
  result.summary.partArticles = partArticles;
  return result;
}

}  // namespace

WriteResult writeFileSet(const std::string& basePath, std::vector<std::string> headwords,
                         const ArticleSource& articles, const FileSetOptions& options,
                         const WriteProgress& progress, const std::vector<std::uint64_t>& shared) {
  if (!shared.empty() && shared.size() != headwords.size()) {
    WriteResult result;
    result.error = "one article key per headword expected";
    return result;
  }
  // One part an article; a key met before is stored already, so its article
  // is not asked for again.
  std::unordered_set<std::uint64_t> given;
  const ArticlePartsSource oneEach = [&](std::size_t i, std::vector<ArticlePart>& parts, std::string& error) {
    parts.resize(1);
    parts[0].key = shared.empty() ? 0 : shared[i];
    parts[0].text.clear();
    parts[0].references.clear();
    if (parts[0].key != 0 && !given.insert(parts[0].key).second) return true;
    if (!articles(i, parts[0].text, error)) return false;
    if (options.references) parts[0].references = options.references(i);
    return true;
  };
  return writeSet(basePath, std::move(headwords), oneEach, options, progress, false);
}

WriteResult writeFileSetFromParts(const std::string& basePath, std::vector<std::string> headwords,
                                  const ArticlePartsSource& parts, const FileSetOptions& options,
                                  const WriteProgress& progress) {
  return writeSet(basePath, std::move(headwords), parts, options, progress, true);
}

WriteResult writeFileSet(const std::string& basePath, std::vector<FileSetEntry> entries,
                         const FileSetOptions& options) {
  std::vector<std::string> headwords;
  headwords.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Checked here, entry by entry, so that the first bad entry is the one
    // reported, before any file is created.
    WriteResult result;
    result.error = checkHeadword(entries[i].headword, i, isUtf8Set(options));
    if (result.error.empty() && hasNul(entries[i].article))
      result.error = describeEntry(entries[i].headword, i) + ": article contains NUL";
    if (!result.error.empty()) return result;
    headwords.push_back(entries[i].headword);
  }
  FileSetOptions withReferences = options;
  for (const FileSetEntry& e : entries) {
    if (!e.references.empty()) {
      withReferences.references = [&entries](std::size_t i) { return entries[i].references; };
      break;
    }
  }
  ArticleSource fromEntries = [&entries](std::size_t i, std::string& article, std::string&) {
    article.swap(entries[i].article);
    return true;
  };
  return writeFileSet(basePath, std::move(headwords), fromEntries, withReferences);
}

}  // namespace lexora
