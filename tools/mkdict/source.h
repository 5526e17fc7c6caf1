// Dictionary sources the compiler reads: tab-separated text, the dictd format
// and the StarDict format. A loaded source holds its data files in memory
// (decompressed) and a list of entries that point into them; an article is
// turned into plain UTF-8 text only when the writer asks for it, so that a
// build holds one copy of the articles, not two.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lexora::mkdict {

enum class SourceFormat { kAuto, kTabSeparated, kDictd, kStarDict };

const char* formatName(SourceFormat format);
// "tsv", "dictd", "stardict"; kAuto for anything else.
SourceFormat formatFromName(const std::string& name);

// Where an entry's article lies in the source's data; the meaning of the
// fields is the source's own.
struct ArticleRef {
  std::uint64_t offset = 0;
  std::uint32_t length = 0;
};

// The longest article a set holds: its length with the NUL is stored as a
// 32-bit signed number.
constexpr std::uint64_t kMaxArticleBytes = 0x7FFFFFFF - 1;

// Fills `ref` with an article's place; false when `length` is over
// kMaxArticleBytes (a 32-bit length field would store it cut).
bool makeArticleRef(std::uint64_t offset, std::uint64_t length, ArticleRef& ref);

struct SourceEntry {
  std::string headword;  // UTF-8 as found; checked when converted
  ArticleRef article;
  std::uint64_t place = 0;  // line number or byte offset, for messages
};

// Counts of what a source left out while it was read, by reason.
struct SkipCounts {
  std::uint64_t metadata = 0;      // dictd 00-database-* entries
  std::uint64_t binaryFields = 0;  // StarDict sound, picture and resource fields
};

class Source {
 public:
  virtual ~Source() = default;

  SourceFormat format = SourceFormat::kAuto;
  std::string file;         // the file named in messages about entries
  std::string title;        // from the source's metadata, or its file name
  std::string placeName;    // what SourceEntry::place counts: "line" or "byte offset"
  std::vector<SourceEntry> entries;
  mutable SkipCounts skipped;  // binary fields are met while articles are read
  std::uint64_t dataBytes = 0;  // uncompressed size of what was read
  // False for a dictd database without the 00-database-utf8 mark: its text
  // is 8-bit, and bytes that are not UTF-8 are read as ISO-8859-1.
  bool declaredUtf8 = true;

  // Polled while one article's markup is converted (an article may be
  // megabytes long); true ends the conversion with the error "interrupted".
  std::function<bool()> interrupted;

  // The article of `ref` as UTF-8 text without markup (not yet checked for
  // well-formed UTF-8). False, with a message naming the file and the place,
  // when the source data is bad or the conversion was interrupted.
  virtual bool article(const ArticleRef& ref, std::string& text, std::string& error) const = 0;

  // Waits for the data a source still reads in the background (see
  // loadSource); false, with the message, when reading it failed. Until it
  // returned true, article() must not be called and `title` may still be
  // the file name. Sources read whole at once are always ready.
  virtual bool ready(std::string& error) {
    (void)error;
    return true;
  }
};

// How much a source may hold once decompressed, and what ends a long read.
struct ReadLimits {
  // Any file's bytes in memory (after decompression): the articles of a set
  // take at most 2 GiB, so a source twice that size (markup, duplicates)
  // is already far past anything that compiles.
  std::uint64_t maxBytes = std::uint64_t{4} << 30;
  // Decompressed bytes per compressed byte. Deflate cannot exceed about
  // 1032:1, and real text reaches 10:1 at most; only a stream made of long
  // runs (a "bomb") comes near the limit.
  std::uint64_t maxRatio = 1000;
  // Below this many decompressed bytes the ratio is not checked: a small
  // file of repeated text is harmless whatever its ratio.
  std::uint64_t ratioFreeBytes = std::uint64_t{64} << 20;
  // Polled between chunks and entries; true ends the read ("interrupted").
  std::function<bool()> interrupted;
};

// A regular file opened for reading. Directories, FIFOs, devices and sockets
// are refused before anything is read from them (a FIFO is opened without
// blocking, and the type is taken from the opened descriptor, not the name).
class InputFile {
 public:
  InputFile() = default;
  ~InputFile();
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  // False with "PATH: why" in `error`.
  bool open(const std::string& path, std::string& error);
  int fd() const { return fd_; }
  std::uint64_t size() const { return size_; }
  // Reads exactly `n` bytes at `offset`; false with a message when the file
  // ends first (it shrank) or the read fails.
  bool readAt(std::uint64_t offset, char* into, std::size_t n, std::string& error) const;
  // Gives up ownership of the descriptor (to a gzFile).
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::uint64_t size_ = 0;
  std::string path_;
};

struct LoadResult {
  std::unique_ptr<Source> source;
  std::string error;  // names the file and the place when source is null
};

// Reads the source at `path`: a ".index", ".ifo", ".dict"/".dict.dz" file or
// their common base path for dictd and StarDict, any other file as
// tab-separated text. `format` overrides the detection.
// With `dataInBackground`, a dictd database's data file is read (and
// decompressed) on a thread of its own while the caller goes on with the
// entries; Source::ready() waits for it. `backgroundInterrupted`, polled by
// that thread, must be safe to call from it (limits.interrupted is polled
// by the caller's thread only).
LoadResult loadSource(const std::string& path, SourceFormat format, const ReadLimits& limits = {},
                      bool dataInBackground = false, std::function<bool()> backgroundInterrupted = {});

// Reads a whole regular file, gunzipping it when its name ends in ".gz" or
// ".dz". False with a message naming the file on any failure (missing, not a
// regular file, over the limits, truncated, corrupt compressed data).
bool readWholeFile(const std::string& path, std::string& data, std::string& error,
                   const ReadLimits& limits = {});

// dictd's base64 number ("A" = 0 ... "/" = 63, most significant first).
bool decodeDictdNumber(std::string_view digits, std::uint64_t& value);

}  // namespace lexora::mkdict
