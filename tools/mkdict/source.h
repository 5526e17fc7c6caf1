// Dictionary sources the compiler reads: tab-separated text, the dictd format
// and the StarDict format. A loaded source holds its data files in memory
// (decompressed) and a list of entries that point into them; an article is
// turned into plain UTF-8 text only when the writer asks for it, so that a
// build holds one copy of the articles, not two.
#pragma once

#include <cstdint>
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

  // The article of `ref` as UTF-8 text without markup (not yet checked for
  // well-formed UTF-8). False, with a message naming the file and the place,
  // when the source data is bad.
  virtual bool article(const ArticleRef& ref, std::string& text, std::string& error) const = 0;
};

struct LoadResult {
  std::unique_ptr<Source> source;
  std::string error;  // names the file and the place when source is null
};

// Reads the source at `path`: a ".index", ".ifo", ".dict"/".dict.dz" file or
// their common base path for dictd and StarDict, any other file as
// tab-separated text. `format` overrides the detection.
LoadResult loadSource(const std::string& path, SourceFormat format);

// Reads a whole file, gunzipping it when its name ends in ".gz" or ".dz".
// False with a message naming the file on any failure (missing, truncated,
// corrupt compressed data).
bool readWholeFile(const std::string& path, std::string& data, std::string& error);

// dictd's base64 number ("A" = 0 ... "/" = 63, most significant first).
bool decodeDictdNumber(std::string_view digits, std::uint64_t& value);

}  // namespace lexora::mkdict
