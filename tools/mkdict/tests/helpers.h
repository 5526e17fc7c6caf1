// Small helpers for the compiler's tests: source fixtures and reading back a
// compiled set without going through the lookup.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "engine/article_blocks.h"
#include "engine/article_parts.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"
#include "tools/mkdict/cli.h"

namespace lexora::mkdict::test {

using lexora::test::readFile;
using lexora::test::TempDir;
using lexora::test::writeFile;

inline void writeGzip(const std::string& path, const std::string& bytes) {
  gzFile f = gzopen(path.c_str(), "wb");
  gzwrite(f, bytes.data(), static_cast<unsigned>(bytes.size()));
  gzclose(f);
}

// Returns the low `bytes` bytes of value, most significant first; higher bits are dropped. For
// example, bigEndian(258, 4) gives the bytes 00 00 01 02.
inline std::string bigEndian(std::uint64_t value, int bytes) {
  std::string out;
  for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
  return out;
}

// Writes value in dictd's base-64 digits, most significant first. The do-while makes 0 come out as
// "A" rather than empty, and 65 (1*64+1) comes out as "BB".
inline std::string base64Number(std::uint64_t value) {
  static const char* digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  do {
    out.insert(out.begin(), digits[value % 64]);
    value /= 64;
  } while (value);
  return out;
}

// A dictd pair NAME.index + NAME.dict from (headword, article) pairs.
inline void writeDictd(const std::string& base, const std::vector<std::pair<std::string, std::string>>& entries,
                       bool compress) {
  std::string dict, index;
  for (const auto& [headword, article] : entries) {
    // Each index line takes its offset from the dict's length before the article is appended, so
    // offsets are positions in the concatenated article text.
    index += headword + "\t" + base64Number(dict.size()) + "\t" + base64Number(article.size()) + "\n";
    dict += article;
  }
  writeFile(base + ".index", index);
  // When compressed, only the gzip .dict.dz is written, and no plain .dict.
  if (compress)
    writeGzip(base + ".dict.dz", dict);
  else
    writeFile(base + ".dict", dict);
}

struct StarDictEntry {
  std::string word;
  std::string data;  // the article's bytes as stored in .dict
};

// A StarDict set NAME.ifo/.idx/.dict (and .syn when synonyms are given).
inline void writeStarDict(const std::string& base, const std::vector<StarDictEntry>& entries,
                          const std::string& sameTypeSequence,
                          const std::vector<std::pair<std::string, std::uint32_t>>& synonyms = {},
                          bool compress = false) {
  std::string dict, idx, syn;
  for (const auto& e : entries) {
    // Each .idx record is the word, a NUL, then the 4-byte big-endian offset and size of its bytes
    // in the growing .dict.
    idx += e.word + std::string(1, '\0') + bigEndian(dict.size(), 4) + bigEndian(e.data.size(), 4);
    dict += e.data;
  }
  // Each .syn record is the synonym, a NUL, and the 4-byte index of its target in `entries`.
  for (const auto& [word, target] : synonyms) syn += word + std::string(1, '\0') + bigEndian(target, 4);
  // idxfilesize is the size of the uncompressed .idx, even when that file is written gzipped.
  std::string ifo = "StarDict's dict ifo file\nversion=2.4.2\nbookname=Test Book\nwordcount=" +
                    std::to_string(entries.size()) + "\nidxfilesize=" + std::to_string(idx.size()) + "\n";
  // An empty sameTypeSequence leaves the key out of the .ifo altogether.
  if (!sameTypeSequence.empty()) ifo += "sametypesequence=" + sameTypeSequence + "\n";
  if (!synonyms.empty()) ifo += "synwordcount=" + std::to_string(synonyms.size()) + "\n";
  writeFile(base + ".ifo", ifo);
  if (compress) {
    writeGzip(base + ".idx.gz", idx);
    writeGzip(base + ".dict.dz", dict);
  } else {
    writeFile(base + ".idx", idx);
    writeFile(base + ".dict", dict);
  }
  if (!synonyms.empty()) writeFile(base + ".syn", syn);
}

struct CompiledEntry {
  std::string headword;
  std::string article;
  // The defaulted comparison checks both fields, so tests can compare whole vectors of entries.
  bool operator==(const CompiledEntry&) const = default;
};

// This lets gtest print a mismatching entry as {"headword", "article"}.
inline std::ostream& operator<<(std::ostream& out, const CompiledEntry& e) {
  return out << "{\"" << e.headword << "\", \"" << e.article << "\"}";
}

inline DictionaryHeader readHeader(const std::string& base) {
  std::string bdx = readFile(base + ".bdx");
  // A .bdx shorter than HEADER_SIZE is zero-padded rather than read past, so decodeHeader always
  // gets a full buffer.
  unsigned char bytes[HEADER_SIZE] = {};
  std::copy_n(bdx.begin(), std::min<std::size_t>(bdx.size(), HEADER_SIZE), bytes);
  return decodeHeader(bytes);
}

inline SetRecord readSetRecord(const std::string& base) { return decodeSetRecord(readHeader(base)); }

// The article stream of a set's ".dat": the file itself, or a compressed
// set's blocks decompressed one after the other ("" when one is damaged).
inline std::string articleStream(const std::string& base) {
  std::string dat = readFile(base + ".dat");
  // A set without compressed articles keeps its stream as the .dat itself.
  if ((readSetRecord(base).features & FEATURE_COMPRESSED_ARTICLES) == 0) return dat;
  ArticleBlocks blocks;
  ArticleBlocks::ReadAt read = lexora::test::readerOf(dat);
  std::string stream;
  if (!blocks.load(read, static_cast<std::int64_t>(dat.size()))) return {};
  // Blocks are decompressed in order and each contributes exactly its rawLength bytes; one failure
  // discards the whole stream.
  for (std::int32_t b = 0; b < blocks.count(); ++b) {
    const char* raw = blocks.decompress(b, read);
    if (raw == nullptr) return {};
    stream.append(raw, static_cast<std::size_t>(blocks.block(b).rawLength));
  }
  return stream;
}

// The articles made of parts of a set (".prt", when its record flags them),
// read as the reader reads either layout: headword index -> the (offset,
// length) of each part in the stream.
inline std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> readParts(const std::string& base) {
  std::map<std::int32_t, std::vector<std::pair<std::int32_t, std::int32_t>>> parts;
  if ((readSetRecord(base).features & FEATURE_ARTICLE_PARTS) == 0) return parts;
  const std::string prt = readFile(base + ".prt");
  const std::string bdx = readFile(base + ".bdx");
  // The first 4 bytes of .bdx hold the record count that readSet also loops over, and
  // ArticleParts::load needs it; a shorter .bdx yields no parts.
  if (bdx.size() < 4) return parts;
  ArticleParts::ReadAt read = lexora::test::readerOf(prt);
  ArticleParts reader;
  if (!reader.load(read, static_cast<std::int64_t>(prt.size()),
                   decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()))))
    return parts;
  std::vector<StreamText> texts;
  for (std::size_t e = 0; e < reader.entries().size(); ++e) {
    // The map entry is made before partsOf runs, so a headword whose parts fail to read still has
    // an empty list and reads back as an empty article.
    auto& list = parts[reader.entries()[e].index];
    if (!reader.partsOf(e, read, texts)) continue;
    for (const StreamText& t : texts) list.emplace_back(t.offset, t.length);
  }
  return parts;
}

// Every record of a compiled set, in index order: the headword as shown (a
// UTF-8 set's folded form left out) and the article (its parts joined).
inline std::vector<CompiledEntry> readSet(const std::string& base) {
  std::string bdx = readFile(base + ".bdx"), wrd = readFile(base + ".wrd"), dat = articleStream(base);
  const auto parts = readParts(base);
  std::vector<CompiledEntry> out;
  // Too short a .bdx to hold a header gives no entries at all.
  if (bdx.size() < HEADER_SIZE) return out;
  const bool utf8 = readSetRecord(base).encoding == ENCODING_UTF8;
  const auto* b = reinterpret_cast<const unsigned char*>(bdx.data());
  std::int32_t n = decodeInt32(b), indexOffset = decodeInt32(b + 8);
  for (std::int32_t i = 0; i < n; ++i) {
    IndexRecord r = decodeIndexRecord(b + indexOffset + INDEX_RECORD_SIZE * i);
    // In a UTF-8 set the shown form's length is taken from reserved, which cuts off the folded
    // form that wordLength also spans.
    const std::int32_t shown = utf8 ? r.reserved : r.wordLength;
    std::string article;
    if (auto it = parts.find(i); it != parts.end()) {
      // Every stored length counts one byte beyond the text, which the - 1 drops. For example, a
      // part of length 6 contributes 5 bytes.
      for (const auto& [offset, length] : it->second) article += dat.substr(offset, length - 1);
    } else {
      article = dat.substr(r.articleOffset, r.articleLength - 1);
    }
    out.push_back({wrd.substr(r.wordOffset, shown - 1), article});
  }
  return out;
}

// Only bare file names are collected, into a set, so comparisons ignore directory order.
inline std::set<std::string> filesIn(const std::string& dir) {
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

struct Run {
  int status;
  std::string out;
  std::string err;
};

// Runs the command-line entry point in process, capturing standard output and standard error as
// strings alongside the exit status.
inline Run mkdict(const std::vector<std::string>& args) {
  std::ostringstream out, err;
  int status = runMkdict(args, out, err);
  return {status, out.str(), err.str()};
}

}  // namespace lexora::mkdict::test
