#include "engine/dictionary.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <bit>
#include <cstring>
#include <string>
#include <utility>

#include "engine/unicode.h"

namespace lexora {

namespace {

constexpr int kSlotStride = 32;  // 30 usable bytes, the rest stays NUL
constexpr int kWordBufferGuard = 30;
constexpr int kRecordBytes = PAGE_SIZE_WORDS * INDEX_RECORD_SIZE;
constexpr int kPageWordBytes = PAGE_SIZE_WORDS * HEADWORD_SLOT_SIZE;
constexpr int kQuerySize = 32;
constexpr int kMinKeyLength = 5;  // " -- " and its NUL
constexpr std::int32_t kNoLetter = 0xFFFF;
constexpr int kTextSlotStride = 128;  // a UTF-8 copy of a 30-byte slot
// The longest page key: two headwords of 29 bytes, " -- " and the NUL.
constexpr std::int64_t kMaxKeyBytes = 2 * (HEADWORD_SLOT_SIZE - 1) + 5;
// In a UTF-8 set, a key of two 240-byte headwords and its folded halves.
constexpr std::int64_t kMaxUtf8KeyBytes = 2 * UTF8_HEADWORD_MAX_BYTES + 5 + 2 * (FOLDED_MAX_BYTES + 1);
// Room for the alphabet and the scripts of a UTF-8 set's extension.
constexpr std::int64_t kMaxAlphabetBytes = 1 << 20;
constexpr std::size_t kMaxEscapeFileBytes = 1 << 20;
char kEmptyText[1] = {0};

// A file of the set must be a regular file: a directory reads as endless
// garbage, a FIFO blocks the open itself, a device never ends. Checked
// before opening (the window between the two is harmless: a file swapped in
// between is read like any other malformed file).
bool isRegularFile(const std::string& path, int& error) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = errno;
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    return false;
  }
  return true;
}

int compare(const char* a, const char* b) { return std::strcmp(a, b); }  // unsigned bytes

// Copies at most size - 1 bytes of src and terminates.
void copyBounded(char* dst, const char* src, std::size_t size) {
  std::size_t n = strnlen(src, size - 1);
  std::memcpy(dst, src, n);
  dst[n] = 0;
}

}  // namespace

std::int32_t commonPrefixLength(const char* a, const char* b) {
  if (!*a || !*b) return 0;
  std::int32_t n = 0;
  while (a[n] && b[n] && a[n] == b[n]) ++n;
  return n;
}

void splitPageKey(const char* key, char* first, char* last) {
  const char* sep = std::strstr(key, PAGE_KEY_SEPARATOR);
  if (!sep) {
    copyBounded(first, key, kQuerySize);
    copyBounded(last, key, kQuerySize);
    return;
  }
  std::size_t n = std::min<std::size_t>(sep - key, kQuerySize - 1);
  std::memcpy(first, key, n);
  first[n] = 0;
  copyBounded(last, sep + std::strlen(PAGE_KEY_SEPARATOR), kQuerySize);
}

// ---------------------------------------------------------------------------
// Construction and destruction

Dictionary::Dictionary(const char* name, const char* directory) { open(name, directory); }

Dictionary::~Dictionary() = default;  // every buffer and file is owned by a member

void Dictionary::open(const char* name, const char* directory) {
  std::string base = std::string(directory) + name;
  if (base.size() > static_cast<std::size_t>(MAX_BASE_PATH_LENGTH)) {
    statusCode_ = 1;  // the name would not fit: nothing can be opened by it
    return;
  }
  std::memcpy(basePath_, base.c_str(), base.size() + 1);

  if (!openFiles()) {
    statusCode_ = 1;
    return;
  }
  std::int64_t bdxSize = indexFile_.size();
  articleFileSize_ = articleFile_.size();

  unsigned char raw[HEADER_SIZE];
  if (readAt(indexFile_, 0, raw, HEADER_SIZE) != HEADER_SIZE) {
    statusCode_ = 2;
    return;
  }
  header_ = decodeHeader(raw);
  // Malformed headers are refused here, before any of their values sizes a
  // buffer or reaches the character tables.
  // The index ends exactly after its last record: a cut or padded index
  // would answer from records that are not there.
  if (header_.headwordCount < 0 || header_.indexOffset < HEADER_SIZE ||
      bdxSize != header_.indexOffset + static_cast<std::int64_t>(INDEX_RECORD_SIZE) * header_.headwordCount ||
      !fieldTerminated(header_.alphabet) || !fieldTerminated(header_.mapFrom) ||
      !fieldTerminated(header_.mapTo) || std::strlen(header_.mapTo) > std::strlen(header_.mapFrom)) {
    statusCode_ = 2;
    return;
  }
  setRecord_ = decodeSetRecord(header_);
  if (setRecord_.present) {
    // A kind of set this reader does not know is refused, not misread.
    if (setRecord_.encoding == ENCODING_UTF8) {
      utf8_ = true;
      if (setRecord_.maxWordLength < 2 || setRecord_.maxWordLength > UTF8_WORD_MAX_LENGTH) {
        statusCode_ = 2;
        return;
      }
    } else if (setRecord_.encoding != ENCODING_CODEPAGE || !fieldTerminated(setRecord_.codePage) ||
               setRecord_.codePage[0] == 0) {
      statusCode_ = 2;
      return;
    }
  }
  if (setRecord_.present && (setRecord_.features & FEATURE_COMPRESSED_ARTICLES) != 0) {
    // The block table is read once; a ".dat" without a well-formed trailer
    // is not a compressed set's, and refused like a malformed header.
    // The files are opened again first when they were given back (the
    // table's chunks and the blocks are read long after the set opened).
    readArticleFile_ = [this](std::int64_t offset, void* into, std::int64_t n) {
      return ensureFiles() ? readAt(articleFile_, offset, into, n) : std::int64_t{-1};
    };
    blocks_ = std::make_unique<ArticleBlocks>();
    if (!blocks_->loadTrailer(readArticleFile_, articleFileSize_)) {
      statusCode_ = 2;
      return;
    }
  }
  if (!readKeyBlock(bdxSize)) {
    statusCode_ = 2;
    return;
  }

  if (utf8_) {
    // The slots point into the span read, never into the slot storage,
    // which only marks the set as opened: left unwritten, it costs no
    // memory. Nor does the read buffer's part that a page never fills (a
    // page's span is read whole before any of it is used).
    slotStorage_ = std::make_unique_for_overwrite<char[]>(PAGE_SIZE_WORDS * kSlotStride);
    // A page's span: 300 entries of at most maxWordLength bytes each.
    pageWordBytes_ = static_cast<std::int64_t>(PAGE_SIZE_WORDS) * setRecord_.maxWordLength;
    readBuffer_ = std::make_unique_for_overwrite<unsigned char[]>(kRecordBytes + pageWordBytes_ + 8);
    emptyUtf8Slots(0, PAGE_SIZE_WORDS);
    utf8SlotsFilled_ = 0;
  } else {
    slotStorage_ = std::make_unique<char[]>(PAGE_SIZE_WORDS * kSlotStride);  // zero-filled
    for (int i = 0; i < PAGE_SIZE_WORDS; ++i) page_.slots[i] = slotStorage_.get() + i * kSlotStride;
    readBuffer_ = std::make_unique<unsigned char[]>(kRecordBytes + kPageWordBytes + HEADWORD_SLOT_SIZE);
  }

  // A UTF-8 set has no byte tables: its alphabet lives in the extension.
  if (utf8_) tables_.build("", "", "");
  else tables_.build(header_.alphabet, header_.mapFrom, header_.mapTo);
  readEscapeFile();
  escapeChar_ = 0;
  articleBuffer_.reset();
  articleCapacity_ = 0;
  articleHeld_ = false;

  loadPage(0);
  currentPage_ = 0;
  selected_ = 0;
  if (utf8_) checkUtf8Page();
  // A dictionary whose first page cannot be read is refused (status stays 2).
}

bool Dictionary::openFiles() {
  const std::string base(basePath_);
  for (auto [file, extension] : {std::pair{&indexFile_, ".bdx"}, std::pair{&wordFile_, ".wrd"},
                                 std::pair{&articleFile_, ".dat"}}) {
    const std::string path = base + extension;
    openErrorFile_ = extension;
    if (!isRegularFile(path, openError_)) return false;
    errno = 0;
    if (!file->open(path)) {
      openError_ = errno != 0 ? errno : EIO;
      return false;
    }
  }
  openError_ = 0;
  openErrorFile_ = "";
  filesOpen_ = true;
  return true;
}

void Dictionary::releaseFiles() {
  if (!filesOpen_) return;
  indexFile_.close();
  wordFile_.close();
  articleFile_.close();
  partsFile_.close();
  parts_.reset();
  partsTried_ = false;
  filesOpen_ = false;
}

bool Dictionary::ensureFiles() {
  if (filesOpen_) return true;
  if (statusCode_ == 1 || basePath_[0] == 0) return false;
  for (ReadOnlyFile* f : {&indexFile_, &wordFile_, &articleFile_}) f->close();
  return openFiles();
}

bool Dictionary::readKeyBlock(std::int64_t bdxSize) {
  std::int64_t length = static_cast<std::int64_t>(header_.indexOffset) - header_.keyBlockOffset;
  if (length <= 0 || length > bdxSize - HEADER_SIZE) return false;
  std::int64_t count = header_.headwordCount / PAGE_SIZE_WORDS + 1;
  if (count > length / kMinKeyLength) return false;  // cannot hold that many keys
  // Nor more than that many keys can take: the block is refused before it
  // sizes an allocation.
  if (length > count * (utf8_ ? kMaxUtf8KeyBytes : kMaxKeyBytes) + (utf8_ ? kMaxAlphabetBytes : 0)) return false;

  // One byte more than the block, always NUL, so no key scan can run off it.
  keyBlock_ = std::make_unique<char[]>(length + 1);
  // The block follows the header directly.
  if (readAt(indexFile_, HEADER_SIZE, keyBlock_.get(), length) != length) return false;

  keyPointers_.assign(count, nullptr);
  const char* end = keyBlock_.get() + length;
  char* key = keyBlock_.get();
  for (std::int64_t p = 0; p < count; ++p) {
    const char* nul = static_cast<const char*>(std::memchr(key, 0, end - key));
    if (!nul) return false;  // last key not terminated inside the block
    if (!std::strstr(key, PAGE_KEY_SEPARATOR)) return false;
    keyPointers_[p] = key;
    key = const_cast<char*>(nul) + 1;
  }
  keyTable_.count = static_cast<std::int32_t>(count);
  keyTable_.keys = keyPointers_.data();
  if (utf8_) {
    // The extension block runs from the end of the keys to indexOffset.
    const std::int64_t at = key - keyBlock_.get();
    if (setRecord_.extensionOffset != HEADER_SIZE + at ||
        static_cast<std::int64_t>(setRecord_.extensionLength) != length - at)
      return false;
    return openUtf8Extension(key, length - at);
  }
  return true;
}

bool Dictionary::openUtf8Extension(const char* extension, std::int64_t length) {
  const char* end = extension + length;
  // Takes the next NUL-terminated string of the block, or null.
  auto next = [&extension, end]() -> const char* {
    const char* nul = static_cast<const char*>(std::memchr(extension, 0, end - extension));
    if (!nul) return nullptr;
    const char* text = extension;
    extension = nul + 1;
    return text;
  };
  foldedFirst_.assign(keyTable_.count, nullptr);
  foldedLast_.assign(keyTable_.count, nullptr);
  for (std::int32_t p = 0; p < keyTable_.count; ++p) {
    foldedFirst_[p] = next();
    foldedLast_[p] = next();
    if (!foldedFirst_[p] || !foldedLast_[p]) return false;
  }
  const char* letters = next();
  const char* scripts = next();
  if (!letters || !scripts || extension != end || !unicode::isValid(letters)) return false;
  const std::string_view alphabet(letters);
  for (std::size_t at = 0; at < alphabet.size();) {
    char32_t c;
    at += static_cast<std::size_t>(unicode::decode(alphabet, at, c));
    alphabetLetters_.push_back(c);
  }
  std::sort(alphabetLetters_.begin(), alphabetLetters_.end());
  std::string_view rest(scripts);
  while (!rest.empty()) {
    const std::size_t blank = std::min(rest.find(' '), rest.size());
    if (blank > 0) wholeScripts_.emplace_back(rest.substr(0, blank));
    rest.remove_prefix(std::min(blank + 1, rest.size()));
  }
  return true;
}

void Dictionary::readEscapeFile() {
  const std::string path = std::string(basePath_) + ".chr";
  int error = 0;
  if (!isRegularFile(path, error)) return;  // missing, or nothing to read
  std::ifstream file(path);  // text mode
  if (!file.is_open()) return;
  // An escape table is a few lines; a file that runs on is read no further
  // than this (a malformed table, not a reason to stall).
  std::size_t budget = kMaxEscapeFileBytes;
  std::vector<std::unique_ptr<char[]>> lines;
  std::string piece;
  for (;;) {
    // A piece is the text up to and including the next line feed, but never
    // more than 255 characters; each piece is one entry.
    piece.clear();
    char c;
    while (piece.size() < static_cast<std::size_t>(ESCAPE_PIECE_SIZE) && budget > 0 && file.get(c)) {
      --budget;
      piece.push_back(c);
      if (c == '\n') break;
    }
    if (piece.empty()) break;
    if (piece.back() == '\n') {
      piece.pop_back();
      if (!piece.empty() && piece.back() == '\r') piece.pop_back();
    }
    std::size_t n = std::strlen(piece.c_str());  // an embedded NUL ends the entry
    auto line = std::make_unique<char[]>(n + 1);
    std::memcpy(line.get(), piece.c_str(), n);
    lines.push_back(std::move(line));
  }
  setEscapes(std::move(lines));
}

void Dictionary::setEscapes(std::vector<std::unique_ptr<char[]>> lines) {
  escapeLines_ = std::move(lines);
  escapePointers_.clear();
  for (auto& line : escapeLines_) escapePointers_.push_back(line.get());
  escapes_.count = static_cast<std::int32_t>(escapePointers_.size());
  escapes_.lines = escapePointers_.empty() ? nullptr : escapePointers_.data();
}

// ---------------------------------------------------------------------------
// Pages, articles, headwords

void Dictionary::loadPage(std::int32_t first) {
  if (!slotStorage_ || first < 0 || first > header_.headwordCount) return;
  if (!ensureFiles()) {
    statusCode_ = 2;
    return;
  }
  std::int32_t expected =
      first <= header_.headwordCount - PAGE_SIZE_WORDS ? PAGE_SIZE_WORDS : header_.headwordCount - first;
  recordCount_ = expected;

  std::int64_t recordsAt = header_.indexOffset + static_cast<std::int64_t>(INDEX_RECORD_SIZE) * first;
  // The record struct has exactly the file's layout on a little-endian host:
  // the records are read straight into the spare array.
  constexpr bool inPlace = std::endian::native == std::endian::little;
  IndexRecord* const spare = pageRecords_ == recordArrays_[0] ? recordArrays_[1] : recordArrays_[0];
  std::int64_t got = readAt(indexFile_, recordsAt, inPlace ? static_cast<void*>(spare) : readBuffer_.get(), kRecordBytes);
  if (got < 0) {
    statusCode_ = 2;
    return;
  }
  // Only whole records count, and never more than the header promises: bytes
  // after the index table are not headwords.
  std::int32_t whole = std::min<std::int32_t>(static_cast<std::int32_t>(got / INDEX_RECORD_SIZE), expected);
  if constexpr (inPlace) {
    // A whole page replaces every record; anything less replaces only the
    // whole records read, the rest keeping the page before's.
    if (whole == PAGE_SIZE_WORDS) pageRecords_ = spare;
    else std::memcpy(pageRecords_, spare, static_cast<std::size_t>(whole) * INDEX_RECORD_SIZE);
  } else {
    for (std::int32_t i = 0; i < whole; ++i)
      pageRecords_[i] = decodeIndexRecord(readBuffer_.get() + i * INDEX_RECORD_SIZE);
  }
  recordCount_ = whole;
  pageFirst_ = first;
  if (utf8_) {
    loadUtf8Page(first, whole);
    return;
  }

  // The page's headwords are contiguous in ".wrd": read their whole span at
  // once, then hand them out to the slots. A record with an impossible length
  // ends the page there, as a failed read would.
  std::int32_t usable = 0;
  std::int64_t span = 0;
  while (usable < recordCount_) {
    std::int32_t length = pageRecords_[usable].wordLength;
    if (length < 1 || length > HEADWORD_SLOT_SIZE) break;
    span += length;
    ++usable;
  }
  unsigned char* words = readBuffer_.get() + kRecordBytes;
  // With no record read, record 0 still holds what an earlier page left in
  // it; its offset is sought all the same, as a failed seek must show.
  if (pageRecords_[0].wordOffset < 0) {
    statusCode_ = 2;
    return;
  }
  got = span > 0 ? readAt(wordFile_, pageRecords_[0].wordOffset, words, span) : 0;
  if (got < 0) {
    statusCode_ = 2;
    return;
  }
  std::int64_t at = 0;
  for (std::int32_t i = 0; i < usable; ++i) {
    std::int32_t length = pageRecords_[i].wordLength;
    if (at + length > got) {
      statusCode_ = 2;
      return;
    }
    // A fixed-size copy is far cheaper than 300 calls of variable size; the
    // bytes after the headword's NUL are never read as text. The buffer has
    // slack behind the span, so the copy stays inside it.
    std::memcpy(page_.slots[i], words + at, HEADWORD_SLOT_SIZE);
    at += length;
  }
  if (usable < recordCount_) {
    statusCode_ = 2;
    return;
  }
  page_.count = recordCount_;
  pageIsNew_ = 1;
  ++pageLoads_;
}

void Dictionary::emptyUtf8Slots(std::int32_t from, std::int32_t to) {
  for (std::int32_t i = from; i < to; ++i) {
    page_.slots[i] = kEmptyText;
    foldedSlots_[i] = kEmptyText;
  }
}

void Dictionary::loadUtf8Page(std::int32_t, std::int32_t count) {
  // The slots point into the span read below; until the page is whole it
  // shows nothing, so a failed read never leaves slots into stale bytes.
  // Slots this load fills are overwritten, not emptied first. Each check
  // runs over the whole page without a branch a record, and only a page
  // that fails it looks for the record that did.
  page_.count = 0;
  const std::int32_t filled = utf8SlotsFilled_;
  const std::int32_t maxLength = setRecord_.maxWordLength;
  // Display part with its NUL, then the folded form with its NUL.
  // (In 64 bits: every condition is evaluated, a length of INT32_MIN too.)
  auto badLengths = [maxLength](const IndexRecord& r) {
    return (r.wordLength < 3) | (r.wordLength > maxLength) | (r.reserved < 2) |
           (r.reserved > std::int64_t{r.wordLength} - 1);
  };
  std::int64_t span = 0;
  bool bad = false;
  for (std::int32_t i = 0; i < count; ++i) {
    bad |= badLengths(pageRecords_[i]);
    span += pageRecords_[i].wordLength;
  }
  unsigned char* words = readBuffer_.get() + kRecordBytes;
  // The headwords' UTF-8 is checked when the page is first shown
  // (takeTextPage): the search compares folded forms byte by byte, which
  // no byte can upset.
  if (bad || (count > 0 && (pageRecords_[0].wordOffset < 0 ||
                            readAt(wordFile_, pageRecords_[0].wordOffset, words, span) != span))) {
    emptyUtf8Slots(0, filled);
    utf8SlotsFilled_ = 0;
    recordCount_ = 0;
    statusCode_ = 2;
    return;
  }
  std::int64_t at = 0;
  unsigned char ends = 0;  // the last byte of every part: all NULs in a sound page
  for (std::int32_t i = 0; i < count; ++i) {
    const IndexRecord& r = pageRecords_[i];
    char* entry = reinterpret_cast<char*>(words + at);
    page_.slots[i] = entry;
    foldedSlots_[i] = entry + r.reserved;
    ends |= static_cast<unsigned char>(entry[r.reserved - 1] | entry[r.wordLength - 1]);
    at += r.wordLength;
  }
  if (ends != 0) {
    // The slots before the first unterminated entry keep this page's
    // headwords (the page still shows none); the rest are emptied.
    std::int32_t first = 0;
    for (const char* entry = reinterpret_cast<const char*>(words);; ++first) {
      const IndexRecord& r = pageRecords_[first];
      if (entry[r.reserved - 1] != 0 || entry[r.wordLength - 1] != 0) break;
      entry += r.wordLength;
    }
    emptyUtf8Slots(first, std::max(filled, count));
    utf8SlotsFilled_ = first;
    recordCount_ = 0;
    statusCode_ = 2;
    return;
  }
  emptyUtf8Slots(count, filled);
  utf8SlotsFilled_ = count;
  page_.count = count;
  pageIsNew_ = 1;
  ++pageLoads_;
}

void Dictionary::showPage(std::int32_t first) {
  loadPage(first);
  selected_ = 0;
}

const char* Dictionary::article(std::int32_t index) {
  if (index < 0 || index >= recordCount_) return kEmptyText;
  articleHeld_ = false;
  if (setRecord_.features & FEATURE_ARTICLE_PARTS) {
    if (const char* text = joinedArticle(index)) {
      if (articleHeld_) {
        articleIndex_ = index;
        articlePageLoad_ = pageLoads_;
      }
      return text;
    }
  }
  const IndexRecord& record = pageRecords_[index];
  std::int64_t length = record.articleLength;
  if (blocks_) {
    const char* text = compressedArticle(record);
    if (articleHeld_) {
      articleIndex_ = index;
      articlePageLoad_ = pageLoads_;
    }
    return text;
  }
  if (length < 1 || length > ARTICLE_MAX_LENGTH || record.articleOffset < 0 ||
      record.articleOffset + length > articleFileSize_ || !ensureFiles()) {
    statusCode_ = 2;
    return kEmptyText;
  }
  // One guard byte beyond the stored length keeps the text terminated even
  // when a malformed file does not store the article's NUL.
  char* const text = articleStorage(length + 1);
  if (readAt(articleFile_, record.articleOffset, text, length) != length) {
    statusCode_ = 2;
    return kEmptyText;
  }
  text[length] = 0;
  articleHeld_ = true;
  articleIndex_ = index;
  articlePageLoad_ = pageLoads_;
  return text;
}

const char* Dictionary::compressedArticle(const IndexRecord& record) {
  const std::int64_t length = record.articleLength;
  const char* raw = length < 1 || length > ARTICLE_MAX_LENGTH ? nullptr : blockBytes(record.articleOffset, length);
  if (raw == nullptr) {
    statusCode_ = 2;
    return kEmptyText;
  }
  // As for plain sets, one guard NUL beyond the stored length.
  char* const text = articleStorage(length + 1);
  std::memcpy(text, raw, static_cast<std::size_t>(length));
  text[length] = 0;
  articleHeld_ = true;
  return text;
}

char* Dictionary::articleStorage(std::int64_t bytes) {
  // Kept from one article to the next (a lookup reads one a word); given
  // back when it grew for an article far larger than the one asked for now.
  constexpr std::int64_t kKeptBytes = 1 << 20;
  if (bytes > articleCapacity_ || (articleCapacity_ > kKeptBytes && bytes <= kKeptBytes)) {
    articleBuffer_.reset();  // the old one first: never both at once
    articleCapacity_ = 0;
    articleBuffer_ = std::make_unique_for_overwrite<char[]>(static_cast<std::size_t>(bytes));
    articleCapacity_ = bytes;
  }
  return articleBuffer_.get();
}

const char* Dictionary::blockBytes(std::int64_t offset, std::int64_t length) {
  if (!loadBlockTable()) return nullptr;
  const std::int32_t b = blocks_->find(offset, length, readArticleFile_);
  // The files are needed only when the block is not the one kept.
  if (b < 0 || (b != blocks_->keptBlock() && !ensureFiles())) return nullptr;
  const char* raw = blocks_->decompress(b, readArticleFile_);
  return raw == nullptr ? nullptr : raw + (offset - blocks_->block(b).streamOffset);
}

const char* Dictionary::joinedArticle(std::int32_t index) {
  // Tried once the set's files are open (a failure to open them is the
  // other files' failure, and tried again with them).
  if (!partsTried_ && ensureFiles()) {
    partsTried_ = true;
    if (partsFile_.open(std::string(basePath_) + ".prt")) {
      readPartsFile_ = [this](std::int64_t offset, void* into, std::int64_t n) {
        return readAt(partsFile_, offset, into, n);
      };
      auto parts = std::make_unique<ArticleParts>();
      if (parts->load(readPartsFile_, partsFile_.size(), header_.headwordCount)) parts_ = std::move(parts);
    }
    if (!parts_) partsFile_.close();
  }
  if (!parts_) {
    statusCode_ = 2;
    return kEmptyText;
  }
  switch (parts_->find(pageFirst_ + index, readPartsFile_, partTexts_)) {
    case ArticleParts::Found::kNone:
      return nullptr;
    case ArticleParts::Found::kDamaged:
      statusCode_ = 2;
      return kEmptyText;
    case ArticleParts::Found::kParts:
      break;
  }
  std::int64_t joined = 0;
  for (const StreamText& text : partTexts_) joined += text.length - 1;  // bounded by find()
  // The joined texts and one NUL; a text holding a NUL of its own (a
  // malformed set) ends the article there, as it would a single text.
  char* const buffer = articleStorage(joined + 1);
  std::int64_t at = 0;
  for (const StreamText& text : partTexts_) {
    if (!readStreamText(text, buffer + at)) {
      statusCode_ = 2;
      return kEmptyText;
    }
    at += text.length - 1;
  }
  buffer[joined] = 0;
  articleHeld_ = true;
  return buffer;
}

bool Dictionary::readStreamText(const StreamText& text, char* into) {
  const std::int64_t n = text.length - 1;
  if (blocks_) {
    const char* raw = blockBytes(text.offset, text.length);
    if (raw == nullptr) return false;
    std::memcpy(into, raw, static_cast<std::size_t>(n));
    return true;
  }
  if (static_cast<std::int64_t>(text.offset) + text.length > articleFileSize_ || !ensureFiles()) return false;
  return readAt(articleFile_, text.offset, into, n) == n;
}

bool Dictionary::loadBlockTable() {
  // Read when the first article is: opening a set reads only the trailer.
  return blocks_->tableLoaded() || blocks_->loadTable(readArticleFile_);
}

void Dictionary::forgetArticleBlock() {
  if (blocks_) blocks_->forget();
}

const char* Dictionary::wordAt(std::int32_t globalIndex) {
  if (globalIndex < 0 || globalIndex > header_.headwordCount || !slotStorage_) return kEmptyText;
  if (!ensureFiles()) {
    statusCode_ = 2;
    return kEmptyText;
  }
  unsigned char raw[INDEX_RECORD_SIZE];
  std::int64_t at = header_.indexOffset + static_cast<std::int64_t>(INDEX_RECORD_SIZE) * globalIndex;
  if (readAt(indexFile_, at, raw, INDEX_RECORD_SIZE) != INDEX_RECORD_SIZE) {
    statusCode_ = 2;
    return kEmptyText;
  }
  IndexRecord record = decodeIndexRecord(raw);
  if (utf8_) {
    if (record.wordLength < 3 || record.wordLength > setRecord_.maxWordLength || record.reserved < 2 ||
        record.reserved > record.wordLength - 1) {
      statusCode_ = 2;
      return kEmptyText;
    }
    utf8WordBuffer_.assign(static_cast<std::size_t>(record.reserved), '\0');
    if (readAt(wordFile_, record.wordOffset, utf8WordBuffer_.data(), record.reserved) != record.reserved ||
        utf8WordBuffer_.back() != 0 || !unicode::isValid(utf8WordBuffer_.c_str())) {
      statusCode_ = 2;
      return kEmptyText;
    }
    return utf8WordBuffer_.c_str();
  }
  if (record.wordLength < 1 || record.wordLength > HEADWORD_SLOT_SIZE ||
      readAt(wordFile_, record.wordOffset, wordBuffer_, record.wordLength) != record.wordLength) {
    statusCode_ = 2;
    return kEmptyText;
  }
  wordBuffer_[kWordBufferGuard] = 0;
  return wordBuffer_;
}

std::unique_ptr<char[]> Dictionary::selectedHeadword() const {
  const char* slot = slotStorage_ && page_.slots[selected_] ? page_.slots[selected_] : kEmptyText;
  std::size_t n = std::strlen(slot);
  auto copy = std::make_unique<char[]>(n + 1);
  std::memcpy(copy.get(), slot, n);
  return copy;
}

void Dictionary::select(std::int32_t index) {
  if (index >= 0 && index < recordCount_) selected_ = index;
}

HeadwordPage& Dictionary::takePage() {
  pageIsNew_ = 0;
  return page_;
}

void Dictionary::writeEscapeTable(const EscapeTable& table) {
  setEscapes({});
  if (table.count <= 0 || !table.lines) return;

  std::vector<std::unique_ptr<char[]>> lines;
  std::ofstream file(std::string(basePath_) + ".chr", std::ios::out | std::ios::trunc);
  for (std::int32_t i = 0; i < table.count; ++i) {
    const char* text = table.lines[i] ? table.lines[i] : kEmptyText;
    // Held in memory without a line end, written with one: what is written
    // reads back as the same table.
    std::size_t n = std::strlen(text);
    if (n > 0 && text[n - 1] == '\n') --n;
    if (n > 0 && text[n - 1] == '\r') --n;
    auto line = std::make_unique<char[]>(n + 1);
    std::memcpy(line.get(), text, n);
    if (file.is_open()) {
      file.write(line.get(), static_cast<std::streamsize>(n));
      file.put('\n');
    }
    lines.push_back(std::move(line));
  }
  setEscapes(std::move(lines));
}

// ---------------------------------------------------------------------------
// Character operations

char* Dictionary::mapInPlace(char* text) const {
  for (char* p = text; *p; ++p) *p = static_cast<char>(tables_.charMap[static_cast<unsigned char>(*p)]);
  return text;
}

char* Dictionary::keepLetters(const char* source, char* destination) const {
  std::size_t o = 0;
  for (std::size_t i = 0; source[i]; ++i) {
    if (tables_.isLetter(static_cast<unsigned char>(source[i]))) destination[o++] = source[i];
  }
  destination[o] = 0;
  return destination;
}

char* Dictionary::keepLettersInPlace(char* text) const { return keepLetters(text, text); }

char* Dictionary::decodeEscapes(char* text) const {
  if (escapes_.count == 0 || escapeChar_ == 0) return text;
  if (utf8_) {
    // Decoding never lengthens the text in place: a replacement longer than
    // its escape is cut on a character boundary at the original length.
    const std::size_t length = std::strlen(text);
    std::string decoded = decodeUtf8Escapes(text);
    decoded.resize(unicode::cutAtBoundary(decoded, length));
    std::memcpy(text, decoded.c_str(), decoded.size() + 1);
    return text;
  }
  mapInPlace(text);
  const std::string copy(text);
  std::size_t o = 0;
  for (std::size_t p = 0; p < copy.size(); ++p, ++o) {
    char c = copy[p];
    if (static_cast<unsigned char>(c) == escapeChar_) {
      const char* rest = copy.c_str() + p + 1;
      for (std::int32_t e = 0; e < escapes_.count; ++e) {
        const char* entry = escapes_.lines[e];
        if (!entry[0]) continue;  // an empty entry never matches
        std::int32_t sequenceLength = static_cast<std::int32_t>(std::strlen(entry + 1));
        if (commonPrefixLength(rest, entry + 1) == sequenceLength) {
          c = entry[0];
          p += sequenceLength;
          break;
        }
      }
    }
    text[o] = c;
  }
  text[o] = 0;
  return text;
}

std::int32_t Dictionary::firstLetterPosition(const char* word) const {
  if (utf8_) return firstLetterPositionText(word);
  std::string copy(word);
  decodeEscapes(copy.data());
  for (std::size_t i = 0; copy[i]; ++i) {
    if (isLetter(static_cast<unsigned char>(copy[i]))) return static_cast<std::int32_t>(i + 1);
  }
  return kNoLetter;
}

// ---------------------------------------------------------------------------
// Word lookup

void Dictionary::normalise(const char* text, char* out) const {
  keepLetters(text, out);
  mapInPlace(out);
}

Dictionary::NormalisedOrder Dictionary::compareNormalised(const char* query, const char* text) const {
  const auto* q = reinterpret_cast<const unsigned char*>(query);
  const auto* p = reinterpret_cast<const unsigned char*>(text);
  std::int32_t n = 0;
  for (;; ++p, ++n) {
    while (*p && !tables_.isLetter(*p)) ++p;
    // The normalised form's next byte; it ends at the text's end, or where
    // the map gives a NUL.
    const unsigned char c = *p ? tables_.charMap[*p] : 0;
    if (q[n] != c || c == 0) return {q[n] < c ? -1 : (q[n] > c ? 1 : 0), *q ? n : 0};
  }
}

int Dictionary::lastSearchablePage() const {
  // When the headword count is a positive multiple of 300 the last page is
  // empty and its key says nothing; the search ends on the page before it.
  std::int32_t n = header_.headwordCount;
  return (n > 0 && n % PAGE_SIZE_WORDS == 0) ? keyTable_.count - 2 : keyTable_.count - 1;
}

// The page search shared by both kinds of set: narrow the range of pages by
// the keys' first halves, then step down from its top to the page that
// holds the query, or follows the gap it falls in. `halvesOf(p, both)` gives
// page p's key halves in comparison form (the last one only when `both`).
template <typename Halves>
int Dictionary::findPage(const char* query, Halves halvesOf) const {
  const int lastPage = lastSearchablePage();
  int lo = 0;
  int hi = lastPage;
  while (hi - lo > 5) {
    int mid = lo + (hi - lo) / 2;
    if (compare(query, halvesOf(mid, false).first) < 0) hi = mid;
    else lo = mid;
  }
  for (int p = hi;; --p) {
    const auto [first, last] = halvesOf(p, true);
    if (compare(first, query) <= 0 && compare(query, last) <= 0) return p;
    if (compare(query, last) > 0 && compare(query, first) > 0) return p == lastPage ? p : p + 1;
    if (p == lo) return p;
  }
}

void Dictionary::lookup(const char* word) {
  exact_ = false;
  if (!slotStorage_ || keyTable_.count == 0) return;
  if (utf8_) {
    lookupUtf8(word);
    return;
  }
  char query[kQuerySize];
  copyBounded(query, word, kQuerySize);
  keepLettersInPlace(query);
  mapInPlace(query);
  if (!query[0]) return;

  bool covered = false;
  if (page_.count > 0) {  // a page with no headwords covers nothing
    covered = compareNormalised(query, page_.slots[PAGE_SIZE_WORDS - 1]).order <= 0 &&
              compareNormalised(query, page_.slots[0]).order >= 0;
  }

  if (!covered) {
    // The key halves, normalised into first and last; the last half only
    // when the step down asks for it.
    // Each key is split and normalised once, when a search first meets it.
    if (normalisedKeys_.empty()) {
      normalisedKeys_.assign(static_cast<std::size_t>(keyTable_.count) * 2 * kQuerySize, 0);
      keyNormalised_.assign(static_cast<std::size_t>(keyTable_.count), 0);
    }
    const int target = findPage(query, [&](int p, bool) {
      char* halves = normalisedKeys_.data() + static_cast<std::size_t>(p) * 2 * kQuerySize;
      if (!keyNormalised_[static_cast<std::size_t>(p)]) {
        splitPageKey(keyTable_.keys[p], halves, halves + kQuerySize);
        mapInPlace(keepLettersInPlace(halves));
        mapInPlace(keepLettersInPlace(halves + kQuerySize));
        keyNormalised_[static_cast<std::size_t>(p)] = 1;
      }
      return std::pair<const char*, const char*>(halves, halves + kQuerySize);
    });
    loadPage(target * PAGE_SIZE_WORDS);
    currentPage_ = target;
  }
  bestMatchInPage(query);
  // Exact when the headword chosen compares equal to the word: the same
  // letters, mapped (case, and whatever else the map folds).
  if (selected_ < recordCount_) exact_ = compareNormalised(query, page_.slots[selected_]).order == 0;
}

void Dictionary::bestMatchInPage(char* query) {
  mapInPlace(query);
  int lo = 0;
  int hi = recordCount_ - 1;
  while (hi - lo > 5) {
    int mid = lo + (hi - lo) / 2;
    if (compareNormalised(query, page_.slots[mid]).order < 0) hi = mid;
    else lo = mid;
  }
  std::int32_t shared[6] = {};
  int best = 0;
  for (int i = 0; i <= hi - lo; ++i) {
    const NormalisedOrder o = compareNormalised(query, page_.slots[lo + i]);
    shared[i] = o.shared;
    if (shared[i] > shared[best]) best = i;
    if (shared[i] == shared[best] && o.order >= 0) best = i;
  }
  selected_ = lo + best;
}

// ---------------------------------------------------------------------------
// UTF-8 sets: the lookup on folded forms

namespace {

constexpr std::size_t kQueryInputBytes = 1024;

}  // namespace

// The word's first kQueryInputBytes bytes (cut on a character boundary,
// which bounds the work for any input), folded, then cut to the stored
// folded forms' limit exactly as the writer cuts them.
std::string Dictionary::foldedQuery(const char* word) {
  std::string_view text(word, strnlen(word, kQueryInputBytes + 1));
  text = text.substr(0, unicode::cutAtBoundary(text, kQueryInputBytes));
  std::string folded = unicode::foldText(text);
  folded.resize(unicode::cutAtBoundary(folded, FOLDED_MAX_BYTES));
  return folded;
}

void Dictionary::lookupUtf8(const char* word) {
  const std::string folded = foldedQuery(word);
  if (folded.empty()) return;
  const char* query = folded.c_str();

  // The loaded page covers the query between its first and last headword.
  bool covered = page_.count > 0 && compare(query, foldedSlots_[0]) >= 0 &&
                 compare(query, foldedSlots_[page_.count - 1]) <= 0;
  if (!covered) {
    const int target = findPage(query, [this](int p, bool) {
      return std::pair<const char*, const char*>(foldedFirst_[p], foldedLast_[p]);
    });
    loadPage(target * PAGE_SIZE_WORDS);
    currentPage_ = target;
  }
  bestMatchInUtf8Page(query);
  exact_ = selected_ < recordCount_ && compare(query, foldedSlots_[selected_]) == 0;
}

void Dictionary::bestMatchInUtf8Page(const char* query) {
  int lo = 0;
  int hi = recordCount_ - 1;
  while (hi - lo > 5) {
    int mid = lo + (hi - lo) / 2;
    if (compare(query, foldedSlots_[mid]) < 0) hi = mid;
    else lo = mid;
  }
  std::int32_t shared[6] = {};
  int best = 0;
  for (int i = 0; i <= hi - lo; ++i) {
    const char* w = foldedSlots_[lo + i];
    shared[i] = commonPrefixLength(query, w);
    if (shared[i] > shared[best]) best = i;
    if (shared[i] == shared[best] && compare(query, w) >= 0) best = i;
  }
  selected_ = lo + best;
}

bool Dictionary::isUtf8Letter(char32_t c) const {
  if (c < 0x80) {
    if (c >= 'A' && c <= 'Z') c = c - 'A' + 'a';
    else if (c < 'a' || c > 'z') return false;
    return std::binary_search(alphabetLetters_.begin(), alphabetLetters_.end(), c);
  }
  if (!unicode::isLetter(c)) return false;
  if (!wholeScripts_.empty()) {
    const std::string script = unicode::scriptCode(c);
    for (const std::string& s : wholeScripts_)
      if (s == script) return true;
  }
  // Judged by its folded form's first letter: "É" is a letter where "e" is.
  const std::string folded = unicode::foldChar(c);
  if (folded.empty()) return false;
  char32_t first;
  unicode::decode(folded, 0, first);
  return std::binary_search(alphabetLetters_.begin(), alphabetLetters_.end(), first);
}

std::string Dictionary::decodeUtf8Escapes(std::string_view text) const {
  std::string out;
  out.reserve(text.size());
  for (std::size_t p = 0; p < text.size();) {
    if (static_cast<unsigned char>(text[p]) != escapeChar_ || escapeChar_ == 0) {
      out.push_back(text[p++]);
      continue;
    }
    const std::string_view rest = text.substr(p + 1);
    bool replaced = false;
    for (std::int32_t e = 0; e < escapes_.count && !replaced; ++e) {
      // The replacement is the line's first character, the rest its sequence.
      const std::string_view entry = escapes_.lines[e];
      if (entry.empty()) continue;
      char32_t c;
      const auto n = static_cast<std::size_t>(unicode::decode(entry, 0, c));
      const std::string_view sequence = entry.substr(n);
      if (rest.substr(0, sequence.size()) == sequence) {
        out.append(entry.substr(0, n));
        p += 1 + sequence.size();
        replaced = true;
      }
    }
    if (!replaced) out.push_back(text[p++]);
  }
  return out;
}

// ---------------------------------------------------------------------------
// Text in UTF-8

std::string Dictionary::recordedCodePage() const {
  return setRecord_.present && setRecord_.encoding == ENCODING_CODEPAGE ? std::string(setRecord_.codePage)
                                                                        : std::string();
}

void Dictionary::setByteCodec(std::shared_ptr<const ByteCodec> codec) {
  codec_ = std::move(codec);
  textPageLoads_ = ~0ULL;  // the shown page must be converted again
}

std::string Dictionary::toText(std::string_view bytes) const {
  if (utf8_) return unicode::sanitize(bytes);
  if (codec_) return codec_->toUtf8(bytes);
  static const ByteCodec latin1;
  return latin1.toUtf8(bytes);
}

std::string Dictionary::fromText(std::string_view utf8) const {
  if (utf8_) return unicode::sanitize(utf8);
  if (codec_) return codec_->fromUtf8(utf8);
  static const ByteCodec latin1;
  return latin1.fromUtf8(utf8);
}

void Dictionary::lookupText(const char* utf8Word) {
  if (utf8_) {
    lookup(utf8Word);
    return;
  }
  lookup(fromText(utf8Word).c_str());
}

std::int32_t Dictionary::firstLetterPositionText(const char* utf8Word) const {
  if (!utf8_) return firstLetterPosition(fromText(utf8Word).c_str());
  const std::string decoded =
      escapes_.count == 0 || escapeChar_ == 0 ? std::string(utf8Word) : decodeUtf8Escapes(utf8Word);
  std::int32_t position = 1;
  for (std::size_t at = 0; at < decoded.size(); ++position) {
    char32_t c;
    at += static_cast<std::size_t>(unicode::decode(decoded, at, c));
    if (c != unicode::kNoChar && isUtf8Letter(c)) return position;
    if (position >= kNoLetter - 1) break;
  }
  return kNoLetter;
}

bool Dictionary::checkUtf8Page() {
  if (textPageLoads_ == pageLoads_) return true;
  textPageLoads_ = pageLoads_;
  for (int i = 0; i < page_.count; ++i) {
    if (!unicode::isValid(page_.slots[i])) {
      // A malformed headword spoils its page, as other malformed records do.
      page_.count = 0;
      recordCount_ = 0;
      emptyUtf8Slots(0, utf8SlotsFilled_);
      utf8SlotsFilled_ = 0;
      statusCode_ = 2;
      return false;
    }
  }
  return true;
}

HeadwordPage& Dictionary::takeTextPage() {
  pageIsNew_ = 0;
  if (utf8_) {
    checkUtf8Page();
    return page_;
  }
  if (!textSlotStorage_) {
    // 29 code-page characters take at most 4 bytes each in UTF-8.
    textSlotStorage_ = std::make_unique<char[]>(PAGE_SIZE_WORDS * kTextSlotStride);
    for (int i = 0; i < PAGE_SIZE_WORDS; ++i) textPage_.slots[i] = textSlotStorage_.get() + i * kTextSlotStride;
  }
  if (textPageLoads_ != pageLoads_ && slotStorage_) {
    std::string text;
    for (int i = 0; i < page_.count; ++i) {
      text.clear();
      if (codec_) codec_->appendUtf8(text, page_.slots[i]);
      else text = toText(page_.slots[i]);
      const std::size_t n = std::min<std::size_t>(text.size(), kTextSlotStride - 1);
      std::memcpy(textPage_.slots[i], text.data(), n);
      textPage_.slots[i][n] = 0;
    }
    for (int i = page_.count; i < PAGE_SIZE_WORDS; ++i) textPage_.slots[i][0] = 0;
    textPage_.count = page_.count;
    textPageLoads_ = pageLoads_;
  }
  return textPage_;
}

const char* Dictionary::articleText(std::int32_t index) {
  const char* bytes = article(index);
  if (utf8_ && unicode::isValid(bytes)) return bytes;
  articleText_ = toText(bytes);
  return articleText_.c_str();
}

// The first ".ref" layout: the list of headword `index` of the loaded page.
bool Dictionary::headwordReferenceList(const ReadOnlyFile& file, std::int32_t index, std::string& list) {
  const std::int64_t size = file.size();
  unsigned char head[REFERENCE_HEADER_SIZE];
  if (readAt(file, 0, head, sizeof head) != REFERENCE_HEADER_SIZE || decodeInt32(head + 8) != header_.headwordCount)
    return false;
  const std::int64_t listsOffset = decodeInt32(head + 12);
  if (listsOffset != REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * std::int64_t{header_.headwordCount} ||
      listsOffset > size) {
    return false;
  }
  const std::int64_t global = std::int64_t{pageFirst_} + index;
  unsigned char entry[REFERENCE_TABLE_ENTRY_SIZE];
  if (readAt(file, REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * global, entry, sizeof entry) !=
      REFERENCE_TABLE_ENTRY_SIZE)
    return false;
  const std::int64_t from = decodeInt32(entry), length = decodeInt32(entry + 4);
  if (from < 0 || length <= 0 || length > REFERENCE_LIST_MAX_BYTES || listsOffset + from + length > size)
    return false;
  list.assign(static_cast<std::size_t>(length), '\0');
  return readAt(file, listsOffset + from, list.data(), length) == length;
}

// The second ".ref" layout: the lists of the texts of the article of
// headword `index` (read just now), moved to where each text lands in it.
bool Dictionary::textReferences(const ReadOnlyFile& file, std::int32_t index, std::vector<ArticleReference>& out) {
  std::vector<StreamText> texts;
  ArticleParts::Found found = ArticleParts::Found::kNone;
  if ((setRecord_.features & FEATURE_ARTICLE_PARTS) && parts_)
    found = parts_->find(pageFirst_ + index, readPartsFile_, texts);
  if (found == ArticleParts::Found::kDamaged) return false;
  if (found == ArticleParts::Found::kNone)
    texts.assign(1, StreamText{pageRecords_[index].articleOffset, pageRecords_[index].articleLength});

  const std::int64_t size = file.size();
  unsigned char head[TEXT_REFERENCE_HEADER_SIZE];
  if (readAt(file, 0, head, sizeof head) != TEXT_REFERENCE_HEADER_SIZE) return false;
  const std::int64_t count = decodeInt32(head + 8), groups = decodeInt32(head + 12);
  const std::int64_t tableOffset = decodeInt32(head + 16), listsOffset = decodeInt32(head + 20);
  if (count < 0 || groups != (count + TEXT_REFERENCE_GROUP - 1) / TEXT_REFERENCE_GROUP ||
      tableOffset != TEXT_REFERENCE_HEADER_SIZE + 4 * groups ||
      listsOffset != tableOffset + TEXT_REFERENCE_ENTRY_SIZE * count || listsOffset > size) {
    return false;
  }
  // The group keys, bounded by the file's size just checked.
  std::vector<unsigned char> keys(static_cast<std::size_t>(4 * groups));
  if (readAt(file, TEXT_REFERENCE_HEADER_SIZE, keys.data(), 4 * groups) != 4 * groups) return false;
  unsigned char entries[TEXT_REFERENCE_ENTRY_SIZE * (TEXT_REFERENCE_GROUP + 1)];
  std::vector<ArticleReference> own;
  std::string list;
  std::int64_t at = 0;  // where the text starts in the article
  for (const StreamText& text : texts) {
    // The last group whose key is at most the text's offset.
    std::int64_t lo = 0, hi = groups;
    while (lo < hi) {
      const std::int64_t mid = (lo + hi) / 2;
      if (decodeInt32(keys.data() + 4 * mid) <= text.offset) lo = mid + 1; else hi = mid;
    }
    const std::int64_t g = lo - 1;
    if (g >= 0) {
      // The group's entries and the one after them, whose list start ends
      // the group's last list.
      const std::int64_t first = g * TEXT_REFERENCE_GROUP;
      const std::int64_t n = std::min<std::int64_t>(TEXT_REFERENCE_GROUP + 1, count - first);
      const std::int64_t bytes = TEXT_REFERENCE_ENTRY_SIZE * n;
      if (readAt(file, tableOffset + TEXT_REFERENCE_ENTRY_SIZE * first, entries, bytes) != bytes) return false;
      for (std::int64_t k = 0; k < n && k < TEXT_REFERENCE_GROUP; ++k) {
        const unsigned char* e = entries + TEXT_REFERENCE_ENTRY_SIZE * k;
        if (decodeInt32(e) != text.offset) continue;
        const std::int64_t from = decodeInt32(e + 4);
        const std::int64_t to = k + 1 < n ? decodeInt32(e + TEXT_REFERENCE_ENTRY_SIZE + 4) : size - listsOffset;
        if (from < 0 || to <= from || to - from > REFERENCE_LIST_MAX_BYTES || listsOffset + to > size) return false;
        list.assign(static_cast<std::size_t>(to - from), '\0');
        if (readAt(file, listsOffset + from, list.data(), to - from) != to - from ||
            !decodeTextReferences(list, text.length - 1, own)) {
          return false;
        }
        for (ArticleReference& r : own) {
          r.start = static_cast<std::int32_t>(r.start + at);  // the joined text is within ARTICLE_MAX_LENGTH
          out.push_back(std::move(r));
        }
        break;
      }
    }
    at += text.length - 1;
  }
  // A text holding a NUL of its own (a malformed set) ends the article
  // early: references past the text shown make the whole list void.
  if (!referencesFit(out, static_cast<std::int64_t>(std::strlen(articleBuffer_.get())))) {
    out.clear();
    return false;
  }
  return true;
}

std::vector<ArticleReference> Dictionary::articleReferences(std::int32_t index) {
  std::vector<ArticleReference> references;
  if (!(setRecord_.features & FEATURE_REFERENCES) || index < 0 || index >= recordCount_ ||
      !basePath_[0]) {
    return references;
  }
  ReadOnlyFile file;
  if (!file.open(std::string(basePath_) + ".ref")) return references;
  char magic[8];
  if (readAt(file, 0, magic, sizeof magic) != sizeof magic) return references;
  std::vector<ArticleReference> stored;
  if (std::memcmp(magic, TEXT_REFERENCE_MAGIC, sizeof magic) == 0) {
    // The article first: its texts are what the lists belong to.
    if (!articleHeld_ || articleIndex_ != index || articlePageLoad_ != pageLoads_) article(index);
    if (!articleHeld_ || articleIndex_ != index || !textReferences(file, index, stored)) return references;
  } else if (std::memcmp(magic, REFERENCE_MAGIC, sizeof magic) == 0) {
    std::string list;
    if (!headwordReferenceList(file, index, list)) return references;
    if (!articleHeld_ || articleIndex_ != index || articlePageLoad_ != pageLoads_) article(index);
    if (!articleHeld_ || articleIndex_ != index) return references;
    const std::string_view text(articleBuffer_.get());
    if (!decodeReferenceList(list, static_cast<std::int64_t>(text.size()), stored)) return references;
  } else {
    return references;
  }
  const std::string_view text(articleBuffer_.get());
  if (utf8_ && unicode::isValid(text)) {
    for (ArticleReference& r : stored) {
      if (!unicode::isValid(r.target)) r.target = toText(r.target);
    }
    return stored;
  }
  // The text is converted (single-byte sets, or malformed UTF-8): each range
  // moves to where its bytes land in articleText().
  std::size_t converted = 0;  // bytes of articleText() before `done`
  std::size_t done = 0;       // bytes of the stored text accounted for
  for (ArticleReference& r : stored) {
    const auto start = static_cast<std::size_t>(r.start), length = static_cast<std::size_t>(r.length);
    converted += toText(text.substr(done, start - done)).size();
    const std::size_t linkBytes = toText(text.substr(start, length)).size();
    r.start = static_cast<std::int32_t>(std::min<std::size_t>(converted, INT32_MAX));
    r.length = static_cast<std::int32_t>(std::min<std::size_t>(linkBytes, INT32_MAX));
    converted += linkBytes;
    done = start + length;
    r.target = toText(r.target);
  }
  // Malformed UTF-8 cut by a range converts differently in pieces than
  // whole: a range that would run past the text shown is left out.
  const std::size_t shown = toText(text).size();
  std::erase_if(stored, [shown](const ArticleReference& r) {
    return static_cast<std::size_t>(r.start) + static_cast<std::size_t>(r.length) > shown;
  });
  return stored;
}

std::string Dictionary::selectedHeadwordText() const { return toText(selectedHeadword().get()); }


std::string Dictionary::pageKeyText(std::int32_t page) const {
  if (page < 0 || page >= keyTable_.count) return {};
  return toText(keyTable_.keys[page]);
}

std::string Dictionary::alphabetText() const {
  if (!utf8_) return toText(header_.alphabet);
  std::string letters;
  for (char32_t c : alphabetLetters_) unicode::append(letters, c);
  return letters;
}

}  // namespace lexora
