// The reading side of compressed articles (layout in format.h): a compressed
// set's block table, and its blocks decompressed one at a time, the last one
// kept so that neighbouring articles cost no second decompression.
//
// Nothing here trusts the file: the trailer is checked against the file's
// size before the table or the dictionary sizes an allocation, and a block is checked (frame
// inside the file, sizes within bounds, one whole frame that decompresses to
// exactly its recorded size) before any of it is used. A damaged block only
// makes its own articles unreadable.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/format.h"

namespace lexora {

class ArticleBlocks {
 public:
  // Reads `n` bytes at `offset` of ".dat" into `into`; gives the bytes
  // obtained (fewer at the end of the file), -1 when the read failed.
  using ReadAt = std::function<std::int64_t(std::int64_t offset, void* into, std::int64_t n)>;

  ArticleBlocks();
  ~ArticleBlocks();
  ArticleBlocks(const ArticleBlocks&) = delete;
  ArticleBlocks& operator=(const ArticleBlocks&) = delete;

  // Reads the trailer and the table of a ".dat" of `fileSize` bytes. False,
  // with the reason in `why`, when the trailer is not there or does not fit
  // the file; the entries themselves are checked only when used.
  bool load(const ReadAt& read, std::int64_t fileSize, std::string* why = nullptr);
  // load() in two steps, so that opening a set reads only its trailer:
  // loadTrailer() checks the trailer against the file's size; loadTable()
  // then reads the dictionary (false, with the reason, when it cannot be
  // read or zstd refuses it) and leaves the table's entries to be read a
  // chunk of kChunkEntries at a time, when find() or decompress() first
  // needs one: a lookup reads a few of GCIDE's 40 chunks where the whole
  // table is 160 KB. load() reads every chunk. Until loadTable() succeeded
  // the set has no blocks.
  bool loadTrailer(const ReadAt& read, std::int64_t fileSize, std::string* why = nullptr);
  bool loadTable(const ReadAt& read, std::string* why = nullptr);
  bool tableLoaded() const { return tableLoaded_; }
  static constexpr std::int32_t kChunkEntries = 256;  // 4 KiB of the table

  std::int32_t count() const { return tableLoaded_ ? static_cast<std::int32_t>(blockCount_) : 0; }
  // Entry b: its chunk must have been read (by load(), or by the find() or
  // decompress() that gave or took b).
  const ArticleBlock& block(std::int32_t b) const { return entries()[b]; }
  std::int64_t tableOffset() const { return tableOffset_; }
  // Where the frames end: the dictionary's offset, or the table's.
  std::int64_t framesEnd() const { return framesEnd_; }
  // The dictionary's bytes in the file (0 for a set without one).
  std::int64_t dictionaryLength() const { return dictionaryLength_; }
  // Where the last block ends in the article stream (0 with no blocks); -1
  // while the last entry's chunk has not been read (load() reads it).
  std::int64_t streamSize() const;

  // The block whose stream range holds [offset, offset + length) whole; -1
  // when there is none (an article outside the stream, or one that a
  // malformed table leaves without a block) or when a chunk of the table it
  // needs cannot be read (`read` reads them).
  std::int32_t find(std::int64_t offset, std::int64_t length, const ReadAt& read);

  // Block b decompressed (rawLength bytes), or nullptr with the reason in
  // `why` when it is damaged. Valid until the next decompress() or forget().
  const char* decompress(std::int32_t b, const ReadAt& read, std::string* why = nullptr);
  // Drops the kept block: the next decompress() decompresses again (into
  // the same buffers, which stay allocated).
  void forget() { kept_ = -1; }
  // The block kept decompressed, -1 for none.
  std::int32_t keptBlock() const { return kept_; }

 private:
  struct Decompressor;
  struct Dictionary;
  const ArticleBlock* entries() const { return reinterpret_cast<const ArticleBlock*>(entryBytes_.get()); }
  // Entry b, its chunk read first when it has not been; nullptr when that
  // read fails.
  const ArticleBlock* entry(std::int64_t b, const ReadAt& read);
  bool readChunk(std::int64_t chunk, const ReadAt& read);

  // Room for every entry (blockCount_ of them), of which only the chunks
  // read are set: memory no chunk was read into is never touched.
  std::unique_ptr<unsigned char[]> entryBytes_;
  std::vector<bool> chunkRead_;
  std::int64_t tableOffset_ = 0;
  std::int64_t framesEnd_ = 0;
  std::int64_t blockCount_ = 0;  // as the trailer says
  bool tableLoaded_ = false;
  std::int64_t dictionaryLength_ = 0;
  std::unique_ptr<Dictionary> dictionary_;  // null without one
  std::unique_ptr<Decompressor> zstd_;  // made on the first decompress()
  std::unique_ptr<char[]> raw_;
  std::int64_t rawCapacity_ = 0;
  std::unique_ptr<char[]> frame_;
  std::int64_t frameCapacity_ = 0;
  std::int32_t kept_ = -1;
};

}  // namespace lexora
