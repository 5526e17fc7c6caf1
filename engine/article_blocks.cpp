#include "engine/article_blocks.h"

// For ZSTD_createDDict_byReference, which Debian's libzstd exports; its
// experimental section is otherwise unused.
#define ZSTD_STATIC_LINKING_ONLY
#include <zstd.h>

#include <algorithm>
#include <bit>
#include <cstring>

namespace lexora {

namespace {
void say(std::string* why, std::string text) {
  if (why) *why = std::move(text);
}
}  // namespace

// Room after the dictionary for a block of the size the compiler writes
// (4 KiB) and the articles longer than one; a larger block makes more.
constexpr std::int64_t kBlockRoom = 16 * 1024;

// The decompression context, created once per reader: it is reused for
// every block (its workspace is fixed; a one-shot decompression of a frame
// whose size is known allocates no window).
struct ArticleBlocks::Decompressor {
  ZSTD_DCtx* context = ZSTD_createDCtx();
  ~Decompressor() { ZSTD_freeDCtx(context); }
};

// A set's dictionary, digested once for every block. The digest refers to
// the bytes read rather than copying them (192 KiB for a set the compiler
// makes), so they live as long as it does. Blocks are decompressed into the
// room after them: zstd then finds the dictionary's text and the block's
// one run of memory and copies a match from the dictionary as it copies any
// other, where into a separate buffer each such match was a call to
// memmove (a seventh of a lookup's time on GCIDE).
struct ArticleBlocks::Dictionary {
  std::unique_ptr<char[]> bytes;  // the dictionary, then `room` bytes for a block
  std::int64_t length = 0;
  std::int64_t room = 0;
  ZSTD_DDict* digested = nullptr;
  ~Dictionary() { ZSTD_freeDDict(digested); }

  // Reads and digests the dictionary of `dictionaryLength` bytes at
  // `offset`, with `blockRoom` bytes after it; false when it cannot be read
  // or zstd refuses it.
  bool make(const ReadAt& read, std::int64_t offset, std::int64_t dictionaryLength, std::int64_t blockRoom,
            std::string* why) {
    bytes.reset(new char[static_cast<std::size_t>(dictionaryLength + blockRoom)]);
    length = dictionaryLength;
    room = blockRoom;
    if (read(offset, bytes.get(), length) != length) {
      say(why, "cannot read the dictionary");
      return false;
    }
    return digest(why);
  }
  bool digest(std::string* why) {
    digested = ZSTD_createDDict_byReference(bytes.get(), static_cast<std::size_t>(length));
    if (digested == nullptr) say(why, "the dictionary is not one zstd can use");
    return digested != nullptr;
  }
  // At least `blockBytes` of room after the dictionary (moving it, and
  // digesting it again, when there is less); false when zstd refuses it.
  bool makeRoom(std::int64_t blockBytes) {
    if (blockBytes <= room) return true;
    std::unique_ptr<char[]> larger(new char[static_cast<std::size_t>(length + blockBytes)]);
    std::memcpy(larger.get(), bytes.get(), static_cast<std::size_t>(length));
    ZSTD_freeDDict(digested);
    digested = nullptr;
    bytes = std::move(larger);
    room = blockBytes;
    return digest(nullptr);
  }
  char* block() { return bytes.get() + length; }
};

ArticleBlocks::ArticleBlocks() = default;
ArticleBlocks::~ArticleBlocks() = default;

bool ArticleBlocks::load(const ReadAt& read, std::int64_t fileSize, std::string* why) {
  if (!loadTrailer(read, fileSize, why) || !loadTable(read, why)) return false;
  for (std::int64_t chunk = 0; chunk * kChunkEntries < blockCount_; ++chunk) {
    if (!readChunk(chunk, read)) {
      say(why, "cannot read the block table");
      tableLoaded_ = false;
      dictionary_.reset();
      return false;
    }
  }
  return true;
}

bool ArticleBlocks::loadTrailer(const ReadAt& read, std::int64_t fileSize, std::string* why) {
  entryBytes_.reset();
  chunkRead_.clear();
  tableLoaded_ = false;
  kept_ = -1;
  dictionary_.reset();
  dictionaryLength_ = 0;
  // The larger trailer's bytes, of which the shorter one is the last 16.
  unsigned char trailer[ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE];
  const std::int64_t got = std::min<std::int64_t>(fileSize, ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE);
  if (fileSize < ARTICLE_BLOCK_TRAILER_SIZE || read(fileSize - got, trailer, got) != got) {
    say(why, "no block table trailer");
    return false;
  }
  const unsigned char* last = trailer + got - ARTICLE_BLOCK_TRAILER_SIZE;  // the last 16 bytes
  std::int64_t table = 0, count = 0, dictionary = 0, dictionaryLength = 0, trailerSize = 0;
  if (std::memcmp(last + 8, ARTICLE_BLOCK_MAGIC, sizeof ARTICLE_BLOCK_MAGIC) == 0) {
    table = decodeInt32(last);
    count = decodeInt32(last + 4);
    trailerSize = ARTICLE_BLOCK_TRAILER_SIZE;
  } else if (got == ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE &&
             std::memcmp(trailer + 24, ARTICLE_BLOCK_DICTIONARY_MAGIC, sizeof ARTICLE_BLOCK_DICTIONARY_MAGIC) == 0) {
    table = decodeInt32(trailer);
    count = decodeInt32(trailer + 4);
    dictionary = decodeInt32(trailer + 8);
    dictionaryLength = decodeInt32(trailer + 12);
    trailerSize = ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE;
    if (dictionaryLength < 1 || dictionaryLength > ARTICLE_DICTIONARY_MAX_BYTES || dictionary < 0 ||
        dictionary + dictionaryLength != table) {
      say(why, "the dictionary does not end where the block table starts, or its size is out of bounds");
      return false;
    }
  } else {
    say(why, "the block table trailer's magic is wrong");
    return false;
  }
  // The table's size is checked against the file's before it sizes anything.
  if (table < 0 || count < 0 || table + count * ARTICLE_BLOCK_ENTRY_SIZE + trailerSize != fileSize) {
    say(why, "the block table does not end where the file does");
    return false;
  }
  tableOffset_ = table;
  blockCount_ = count;
  dictionaryLength_ = dictionaryLength;
  framesEnd_ = dictionaryLength > 0 ? dictionary : table;
  return true;
}

bool ArticleBlocks::loadTable(const ReadAt& read, std::string* why) {
  if (tableLoaded_) return true;
  if (dictionaryLength_ > 0) {
    // Room for a block of the size the compiler writes; a larger one makes
    // more when it comes.
    auto digested = std::make_unique<Dictionary>();
    if (!digested->make(read, framesEnd_, dictionaryLength_, kBlockRoom, why)) return false;
    dictionary_ = std::move(digested);
  }
  // Sized by the trailer, checked against the file's size (loadTrailer).
  // Not zeroed: a page of it is touched only when a chunk is read into it.
  entryBytes_ = std::make_unique_for_overwrite<unsigned char[]>(static_cast<std::size_t>(blockCount_) * sizeof(ArticleBlock));
  chunkRead_.assign(static_cast<std::size_t>((blockCount_ + kChunkEntries - 1) / kChunkEntries), false);
  tableLoaded_ = true;
  return true;
}

bool ArticleBlocks::readChunk(std::int64_t chunk, const ReadAt& read) {
  if (chunkRead_[static_cast<std::size_t>(chunk)]) return true;
  const std::int64_t first = chunk * kChunkEntries;
  const std::int64_t n = std::min<std::int64_t>(kChunkEntries, blockCount_ - first);
  const std::int64_t bytes = n * ARTICLE_BLOCK_ENTRY_SIZE;
  const std::int64_t at = tableOffset_ + first * ARTICLE_BLOCK_ENTRY_SIZE;
  auto* into = reinterpret_cast<ArticleBlock*>(entryBytes_.get()) + first;
  if constexpr (std::endian::native == std::endian::little && sizeof(ArticleBlock) == ARTICLE_BLOCK_ENTRY_SIZE) {
    // The entry struct has exactly the file's layout on such a host: the
    // chunk is read in place, with no second copy.
    if (read(at, into, bytes) != bytes) return false;
  } else {
    unsigned char raw[kChunkEntries * ARTICLE_BLOCK_ENTRY_SIZE];
    if (read(at, raw, bytes) != bytes) return false;
    for (std::int64_t e = 0; e < n; ++e) into[e] = decodeArticleBlock(raw + e * ARTICLE_BLOCK_ENTRY_SIZE);
  }
  chunkRead_[static_cast<std::size_t>(chunk)] = true;
  return true;
}

const ArticleBlock* ArticleBlocks::entry(std::int64_t b, const ReadAt& read) {
  return readChunk(b / kChunkEntries, read) ? entries() + b : nullptr;
}

std::int64_t ArticleBlocks::streamSize() const {
  if (count() == 0) return 0;
  if (!chunkRead_.back()) return -1;
  const ArticleBlock& last = entries()[blockCount_ - 1];
  return static_cast<std::int64_t>(last.streamOffset) + last.rawLength;
}

std::int32_t ArticleBlocks::find(std::int64_t offset, std::int64_t length, const ReadAt& read) {
  if (offset < 0 || length < 0) return -1;
  // The last block starting at or before `offset`: std::upper_bound's own
  // halving, each entry it looks at read with its chunk when first needed.
  // In a malformed (unsorted) table this may be the wrong block, which the
  // range check then refuses, exactly as upper_bound over the whole table
  // would have.
  std::int64_t first = 0, left = count();
  while (left > 0) {
    const std::int64_t half = left >> 1;
    const ArticleBlock* middle = entry(first + half, read);
    if (middle == nullptr) return -1;
    if (offset < middle->streamOffset) {
      left = half;
    } else {
      first += half + 1;
      left -= half + 1;
    }
  }
  if (first == 0) return -1;
  const ArticleBlock& b = entries()[first - 1];  // read by the search
  if (b.streamOffset < 0 || b.rawLength < 1 ||
      offset + length > static_cast<std::int64_t>(b.streamOffset) + b.rawLength)
    return -1;
  return static_cast<std::int32_t>(first - 1);
}

const char* ArticleBlocks::decompress(std::int32_t index, const ReadAt& read, std::string* why) {
  if (index < 0 || index >= count()) {
    say(why, "no such block");
    return nullptr;
  }
  if (index == kept_) return dictionary_ ? dictionary_->block() : raw_.get();
  kept_ = -1;
  const ArticleBlock* entryB = entry(index, read);
  // The entry before it, which the chain check below needs.
  const ArticleBlock* previous = index > 0 ? entry(index - 1, read) : nullptr;
  if (entryB == nullptr || (index > 0 && previous == nullptr)) {
    say(why, "cannot read the block table");
    return nullptr;
  }
  const ArticleBlock& b = *entryB;
  if (b.rawLength < 1 || b.rawLength > ARTICLE_BLOCK_MAX_BYTES) {
    say(why, "a decompressed size of " + std::to_string(b.rawLength) + " bytes is out of bounds");
    return nullptr;
  }
  if (b.frameOffset < 0 || b.frameLength < 1 ||
      static_cast<std::uint64_t>(b.frameLength) > ZSTD_compressBound(static_cast<std::size_t>(b.rawLength)) ||
      static_cast<std::int64_t>(b.frameOffset) + b.frameLength > framesEnd_) {
    say(why, "its frame lies outside the frames");
    return nullptr;
  }
  // Blocks follow one another: an entry that does not start where the one
  // before it ends (in the stream and in the file) is damaged, or the one
  // before it is; either way its bytes would not be the articles'.
  const std::int64_t streamStart =
      previous ? static_cast<std::int64_t>(previous->streamOffset) + previous->rawLength : 0;
  const std::int64_t frameStart =
      previous ? static_cast<std::int64_t>(previous->frameOffset) + previous->frameLength : 0;
  const bool last = index == count() - 1;
  if (b.streamOffset != streamStart || b.frameOffset != frameStart ||
      (last && static_cast<std::int64_t>(b.frameOffset) + b.frameLength != framesEnd_)) {
    say(why, "it does not start where the block before it ends");
    return nullptr;
  }
  if (!zstd_) zstd_ = std::make_unique<Decompressor>();  // made when first needed: opening a set costs none
  if (b.frameLength > frameCapacity_) {
    frame_.reset(new char[static_cast<std::size_t>(b.frameLength)]);
    frameCapacity_ = b.frameLength;
  }
  if (read(b.frameOffset, frame_.get(), b.frameLength) != b.frameLength) {
    say(why, "cannot read its frame");
    return nullptr;
  }
  const std::size_t frameLength = static_cast<std::size_t>(b.frameLength);
  const unsigned long long content = ZSTD_getFrameContentSize(frame_.get(), frameLength);
  if (content != static_cast<unsigned long long>(b.rawLength)) {
    say(why, content == ZSTD_CONTENTSIZE_ERROR ? "its frame is not a zstd frame"
                                                : "its frame does not record the block's size");
    return nullptr;
  }
  if (ZSTD_findFrameCompressedSize(frame_.get(), frameLength) != frameLength) {
    say(why, "its frame is not exactly one whole frame");
    return nullptr;
  }
  char* out = nullptr;
  if (dictionary_) {
    if (!dictionary_->makeRoom(b.rawLength)) {
      dictionary_.reset();  // every later article reads as unreadable, as when it could not be read
      say(why, "the dictionary is not one zstd can use");
      return nullptr;
    }
    out = dictionary_->block();
  } else {
    if (b.rawLength > rawCapacity_) {
      raw_.reset();
      rawCapacity_ = 0;
      raw_.reset(new char[static_cast<std::size_t>(b.rawLength)]);
      rawCapacity_ = b.rawLength;
    }
    out = raw_.get();
  }
  const std::size_t got =
      dictionary_ ? ZSTD_decompress_usingDDict(zstd_->context, out, static_cast<std::size_t>(b.rawLength),
                                               frame_.get(), frameLength, dictionary_->digested)
                  : ZSTD_decompressDCtx(zstd_->context, out, static_cast<std::size_t>(b.rawLength), frame_.get(),
                                        frameLength);
  if (ZSTD_isError(got) || got != static_cast<std::size_t>(b.rawLength)) {
    say(why, ZSTD_isError(got) ? std::string("its frame does not decompress: ") + ZSTD_getErrorName(got)
                               : "it decompresses to the wrong size");
    return nullptr;
  }
  kept_ = index;
  return out;
}

}  // namespace lexora
