// One opened dictionary file set: its three data files, its character tables,
// page keys and escape table, and the one loaded page of up to 300 headwords
// with its selection. The layout of the files is described in format.h.
//
// Failures are reported through status(), examined once right after
// construction: 0 ready, 1 a file of the set failed to open, 2 a seek or a
// read failed (or the set is malformed). Operations that cannot read what
// they should give the empty text and set the status to 2; out-of-range
// indexes are ignored. Nothing throws.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "engine/article_blocks.h"
#include "engine/article_parts.h"
#include "engine/byte_codec.h"
#include "engine/format.h"
#include "engine/read_only_file.h"
#include "engine/suggestion_index.h"

namespace lexora {

// The loaded page. `slots` is an array of 300 text pointers that a list box
// can take unchanged; slot i holds headword i of the page. Slots from `count`
// on keep whatever an earlier page left in them (empty until first written).
struct HeadwordPage {
  std::int32_t count = 0;
  char* slots[PAGE_SIZE_WORDS] = {};
};

// The page keys, "first -- last" for every page. All keys live in one block
// read from ".bdx"; keys[0] is the start of that block.
struct PageKeys {
  std::int32_t count = 0;
  char** keys = nullptr;
};

// An escape table: each line's first character is the replacement, the rest
// its escape sequence. As an argument of writeEscapeTable the caller owns the
// lines; inside a Dictionary the Dictionary owns them.
struct EscapeTable {
  std::int32_t count = 0;
  char** lines = nullptr;
};

class Dictionary {
 public:
  // Opens directory + name + ".bdx"/".wrd"/".dat" and reads the header, the
  // page keys and the ".chr" escape table, then loads page 0.
  Dictionary(const char* name, const char* directory);
  ~Dictionary();
  Dictionary(const Dictionary&) = delete;
  Dictionary& operator=(const Dictionary&) = delete;

  std::int32_t status() const { return statusCode_; }
  // Why a file of the set did not open (an errno value: ENOENT, EMFILE,
  // EISDIR for a directory, EINVAL for another non-regular file); 0 once
  // the files are open.
  int openError() const { return openError_; }
  // The extension of the file that did not open (".bdx", ".wrd", ".dat").
  const char* openErrorFile() const { return openErrorFile_; }

  // Closes the three data files, keeping everything read from them (header,
  // keys, escape table, loaded page): a list of many dictionaries keeps only
  // a few open at a time. Any later read opens them again first; when that
  // fails, the read fails as a read does (status 2, the empty text).
  void releaseFiles();
  bool filesOpen() const { return filesOpen_; }

  // Loads the page whose first headword has global index `first`
  // (first == headwordCount gives an empty page; beyond that, nothing).
  void loadPage(std::int32_t first);
  // loadPage, then selection 0; the page number is left alone.
  void showPage(std::int32_t first);

  // The article of headword `index` of the loaded page. Owned by the
  // Dictionary, valid until the next article() call. In a set with
  // compressed articles only the block holding the article is read and
  // decompressed, and kept: the next article from the same block costs a
  // copy. A damaged block gives the empty text and status 2 for its articles.
  const char* article(std::int32_t index);
  // Drops the block kept decompressed: the next article decompresses its
  // block again, as the first article of a page far away does.
  void forgetArticleBlock();
  bool compressedArticles() const { return blocks_ != nullptr; }
  // One headword by global index, read straight from the files. Valid until
  // the next wordAt() call.
  const char* wordAt(std::int32_t globalIndex);
  // A copy of the selected slot, owned by the caller.
  std::unique_ptr<char[]> selectedHeadword() const;

  void select(std::int32_t index);
  std::int32_t selection() const { return selected_; }
  std::int32_t pageNumber() const { return currentPage_; }
  std::int32_t pageChanged() const { return pageIsNew_; }
  // The loaded page; clears pageChanged().
  HeadwordPage& takePage();
  PageKeys& pageKeys() { return keyTable_; }
  const DictionaryHeader& header() const { return header_; }
  // directory + name, the files' path without their extension ("" when
  // the name was too long to open).
  const char* basePath() const { return basePath_; }

  void setEscapeChar(char c) { escapeChar_ = static_cast<unsigned char>(c); }
  // Replaces the escape table with copies of `table`'s lines and rewrites the
  // ".chr" file, one entry a line. An empty table clears the table in memory
  // and leaves the file alone.
  void writeEscapeTable(const EscapeTable& table);
  const EscapeTable& escapeTable() const { return escapes_; }

  // Maps the text and replaces escape sequences, in place; returns text.
  char* decodeEscapes(char* text) const;
  // 1-based position of the first letter of the decoded word; 65535 if none.
  std::int32_t firstLetterPosition(const char* word) const;
  std::int32_t isLetter(unsigned char c) const { return tables_.isLetter(c) ? 1 : 0; }
  unsigned char mapChar(unsigned char c) const { return tables_.charMap[c]; }
  // Copies the letters of source (unmapped) into destination, which has room
  // for the source and its NUL.
  char* keepLetters(const char* source, char* destination) const;
  char* keepLettersInPlace(char* text) const;
  char* mapInPlace(char* text) const;

  // Finds the page for `word` (its first 31 bytes), loads it when the loaded
  // page does not cover it, and selects the best-matching headword. In a
  // UTF-8 set the word is UTF-8 and compared folded (unicode.h).
  void lookup(const char* word);
  // Whether the last lookup's headword is the word itself, compared as the
  // lookup compares (folded in UTF-8 sets; letters only and mapped in
  // single-byte ones). False after a word with nothing to compare.
  bool exactMatch() const { return exact_; }

  // ---- The set's encoding, and its text in UTF-8 -------------------------
  // The operations above work on the set's own bytes (single-byte text in a
  // code page, or UTF-8). Those below take and give UTF-8 whatever the set
  // holds; the window and the tools' normal output use them.

  bool isUtf8() const { return utf8_; }
  // What the set records about itself; `present` false for sets made before
  // sets recorded their encoding.
  const SetRecord& setRecord() const { return setRecord_; }
  // The code page a single-byte set records ("" when it records none).
  std::string recordedCodePage() const;
  // How a single-byte set's bytes read as UTF-8; until one is given they
  // read as ISO-8859-1. Ignored by UTF-8 sets.
  void setByteCodec(std::shared_ptr<const ByteCodec> codec);

  // The set's bytes as UTF-8 (malformed UTF-8 shows as U+FFFD), and UTF-8 as
  // the set's bytes (a character a code page lacks becomes "?").
  std::string toText(std::string_view bytes) const;
  std::string fromText(std::string_view utf8) const;

  // lookup() of a UTF-8 word.
  void lookupText(const char* utf8Word);
  // firstLetterPosition() of a UTF-8 word, counted in characters.
  std::int32_t firstLetterPositionText(const char* utf8Word) const;
  // The loaded page with its headwords in UTF-8 (the same page as takePage()
  // for UTF-8 sets); clears pageChanged(). Valid until the next page load.
  HeadwordPage& takeTextPage();
  // article() in UTF-8; valid until the next articleText() or article().
  const char* articleText(std::int32_t index);
  std::string selectedHeadwordText() const;
  // The references of the article of headword `index` of the loaded page
  // (format.h): byte ranges in articleText(index) and the UTF-8 words they
  // look up (an empty target: the linked text itself). Empty for sets
  // without references and for a damaged ".ref" (the article is then plain
  // text). Reads ".ref" each time (it is opened and closed here, so it
  // counts against no open-file budget) and the article only when it was
  // not the last one read, so called right after articleText(index) it
  // leaves that text valid.
  std::vector<ArticleReference> articleReferences(std::int32_t index);
  // Page key p ("first -- last") in UTF-8; "" outside the keys.
  std::string pageKeyText(std::int32_t page) const;
  // The letters of the dictionary in UTF-8 (the folded alphabet of a UTF-8
  // set, the header's alphabet of a single-byte one).
  std::string alphabetText() const;

  // ---- Suggestions for a missed word (suggestions.cpp) --------------------
  // Up to `most` headwords within two edits of `utf8Word`, compared as the
  // lookup compares (folded, or letters only and mapped), closest first, in
  // UTF-8, each once. None when the set carries no suggestion index, when
  // the word is a headword itself, or when the index is damaged (then
  // suggestionIndexDamaged() is true and the index is not read again). The
  // index is opened on first use; the loaded page is left alone.
  std::vector<std::string> suggestionsText(const char* utf8Word, std::size_t most = 8);
  bool suggestionIndexDamaged() const { return suggestionIndexDamaged_; }

 private:
  std::unique_ptr<MappedFile> suggestionFile_;
  bool suggestionIndexTried_ = false;
  bool suggestionIndexDamaged_ = false;

  const char* compressedArticle(const IndexRecord& record);
  // Compressed sets: the block table (and dictionary) read on first need.
  bool loadBlockTable();
  // Sets with article parts: the parts of headword `index` of the page
  // joined into the article storage; null when it has none (its record's text is
  // its article), kEmptyText with status 2 when it cannot be read.
  const char* joinedArticle(std::int32_t index);
  // Copies a stored text without its NUL (length - 1 bytes) to `into`.
  bool readStreamText(const StreamText& text, char* into);
  // Compressed sets: the `length` bytes at `offset` of the article stream,
  // in the block that holds them (decompressed unless it is the one kept);
  // null when no block holds them whole or it cannot be read.
  const char* blockBytes(std::int64_t offset, std::int64_t length);
  // Chooses the headword of the loaded page that matches `query` best.
  void bestMatchInPage(char* query);
  void open(const char* name, const char* directory);
  bool openFiles();
  bool ensureFiles();
  bool readKeyBlock(std::int64_t bdxSize);
  void readEscapeFile();
  void setEscapes(std::vector<std::unique_ptr<char[]>> lines);
  // Normalises `text` into `out` (32 bytes): letters only, then mapped.
  void normalise(const char* text, char* out) const;
  // What compare(query, normalised) and commonPrefixLength(query,
  // normalised) give for `text` normalised, without writing that form out:
  // it is made only as far as it matches the query, and a page's headwords
  // differ from the query within a few letters.
  struct NormalisedOrder {
    int order;
    std::int32_t shared;
  };
  NormalisedOrder compareNormalised(const char* query, const char* text) const;
  int lastSearchablePage() const;
  template <typename Halves>
  int findPage(const char* query, Halves halvesOf) const;

  ReadOnlyFile indexFile_;
  ReadOnlyFile wordFile_;
  ReadOnlyFile articleFile_;
  std::int64_t articleFileSize_ = 0;
  // Compressed sets: the block table and the block kept decompressed; null
  // for plain sets.
  std::unique_ptr<ArticleBlocks> blocks_;
  ArticleBlocks::ReadAt readArticleFile_;
  // Sets whose articles have parts: ".prt", opened and its entries read on
  // the first article, closed with the other files; null until then or when
  // it cannot be read (every article then reads as unreadable).
  std::unique_ptr<ArticleParts> parts_;
  ReadOnlyFile partsFile_;
  ArticleParts::ReadAt readPartsFile_;
  bool partsTried_ = false;
  std::vector<StreamText> partTexts_;  // scratch of joinedArticle()
  // articleReferences() for each ".ref" layout (format.h).
  bool headwordReferenceList(const ReadOnlyFile& file, std::int32_t index, std::string& list);
  bool textReferences(const ReadOnlyFile& file, std::int32_t index, std::vector<ArticleReference>& out);
  bool filesOpen_ = false;
  int openError_ = 0;
  const char* openErrorFile_ = "";
  DictionaryHeader header_{};
  // The page's records: one of the two arrays; the next page's records are
  // read into the other, which becomes the page's when the read brought a
  // whole page (no copy), else its whole records are copied over these.
  IndexRecord recordArrays_[2][PAGE_SIZE_WORDS] = {};
  IndexRecord* pageRecords_ = recordArrays_[0];
  CharacterTables tables_{};
  char basePath_[BASE_PATH_SIZE] = {};
  HeadwordPage page_{};
  // Slot storage: 300 slots on a 32-byte stride. Only the first 30 bytes of a
  // slot are ever written, so every slot stays NUL-terminated even when a
  // malformed file stores a headword without its NUL.
  std::unique_ptr<char[]> slotStorage_;
  PageKeys keyTable_{};
  // Single-byte sets: each page key's halves normalised (32 bytes each),
  // filled in as lookups first meet them.
  std::vector<char> normalisedKeys_;
  std::vector<unsigned char> keyNormalised_;
  std::unique_ptr<char[]> keyBlock_;
  std::vector<char*> keyPointers_;
  EscapeTable escapes_{};
  std::vector<std::unique_ptr<char[]>> escapeLines_;
  std::vector<char*> escapePointers_;
  unsigned char escapeChar_ = 0;
  // The article storage: the stored article plus one guard NUL (see
  // article()), in a buffer of articleCapacity_ bytes kept between articles;
  // articleHeld_ when it holds a whole article.
  std::unique_ptr<char[]> articleBuffer_;
  std::int64_t articleCapacity_ = 0;
  bool articleHeld_ = false;
  // A buffer of at least `bytes` for the next article's text.
  char* articleStorage(std::int64_t bytes);
  // Which article the storage holds: its index and the page load it
  // belongs to.
  std::int32_t articleIndex_ = -1;
  std::uint64_t articlePageLoad_ = 0;
  std::int32_t pageFirst_ = 0;  // global index of the loaded page's first headword
  char wordBuffer_[32] = {};
  // Scratch for one page read: 300 raw index records, then the page's
  // headwords (at most 300 x 30 bytes), read with one call each.
  std::unique_ptr<unsigned char[]> readBuffer_;
  // UTF-8 sets (see format.h): the folded halves of every page key, the
  // alphabet and the scripts claimed whole, and the loaded page's folded
  // headwords. Slots of a UTF-8 page point into readBuffer_.
  bool openUtf8Extension(const char* extension, std::int64_t length);
  void loadUtf8Page(std::int32_t first, std::int32_t count);
  // Checks the loaded page's headwords once per load; a malformed one empties
  // the page and sets status 2.
  bool checkUtf8Page();
  void lookupUtf8(const char* word);
  // A UTF-8 word in the form a UTF-8 set's headwords are compared in (the
  // lookup's query, and the suggestion index's key).
  static std::string foldedQuery(const char* word);
  void bestMatchInUtf8Page(const char* query);
  bool isUtf8Letter(char32_t c) const;
  std::string decodeUtf8Escapes(std::string_view text) const;
  bool utf8_ = false;
  SetRecord setRecord_{};
  std::vector<const char*> foldedFirst_;
  std::vector<const char*> foldedLast_;
  std::vector<char32_t> alphabetLetters_;  // sorted
  std::vector<std::string> wholeScripts_;
  const char* foldedSlots_[PAGE_SIZE_WORDS] = {};
  // The slots from this one on hold kEmptyText (and their folded forms):
  // a page load empties only those the page before filled and this one
  // does not.
  std::int32_t utf8SlotsFilled_ = 0;
  void emptyUtf8Slots(std::int32_t from, std::int32_t to);
  std::int64_t pageWordBytes_ = 0;
  std::string utf8WordBuffer_;

  // Text in UTF-8 for single-byte sets: the page converted when asked for.
  std::shared_ptr<const ByteCodec> codec_;
  HeadwordPage textPage_{};
  std::unique_ptr<char[]> textSlotStorage_;
  std::uint64_t pageLoads_ = 0;
  std::uint64_t textPageLoads_ = ~0ULL;
  std::string articleText_;

  bool exact_ = false;
  std::int32_t recordCount_ = 0;
  std::int32_t selected_ = 0;
  std::int32_t currentPage_ = 0;
  std::int32_t statusCode_ = 0;
  std::int32_t pageIsNew_ = 0;
};

// Number of equal leading characters of a and b; 0 if either is empty.
std::int32_t commonPrefixLength(const char* a, const char* b);

// Splits a page key at its first " -- " into first and last (32-byte buffers,
// each half taken by its first 31 bytes). A key without the separator gives
// the whole key as both halves.
void splitPageKey(const char* key, char* first, char* last);

}  // namespace lexora
