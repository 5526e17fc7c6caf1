// The on-disk layout of a dictionary file set, shared by its reader
// (dictionary.cpp) and its writer (fileset_writer.cpp).
//
// A dictionary is up to five files with one base path (directory prefix
// followed directly by the base name, no separator added):
//
//   BASE.bdx  index: header, page-key block, index table
//   BASE.wrd  headwords, each with its NUL
//   BASE.dat  articles, each a text followed by its NUL
//   BASE.chr  optional escape table, a text file (one entry a line)
//   BASE.ref  optional references of the articles (see "References" below)
//   BASE.prt  optional parts of articles stored once (see "Article parts")
//
// All integers in ".bdx" are 32 bits, little-endian. Counts and offsets are
// signed and never negative; lengths are unsigned.
//
// ".bdx":
//   offset 0     1224 bytes   DictionaryHeader
//   offset 1224  indexOffset - keyBlockOffset bytes: the page-key block
//   indexOffset  20 * headwordCount bytes: one IndexRecord per headword;
//                the file ends after the last record.
//
// DictionaryHeader (1224 bytes):
//   0    4    headwordCount   N
//   4    4    keyBlockOffset  always 1224; only used for the block's length
//   8    4    indexOffset     start of the index table (>= 1224)
//   12   200  alphabet        the letters, in mapped form, NUL-terminated
//   212  256  mapFrom         characters replaced by the character map
//   468  256  mapTo           their replacements: mapTo[j] replaces mapFrom[j]
//   724  500  reserved        not read (writers put a provenance note here)
//
// Pages: page p holds headwords 300p .. 300p+299; there are N / 300 + 1
// pages, so when N is a multiple of 300 the last page is empty but still has
// a key. The page-key block holds exactly that many keys back to back, each
// "first -- last" followed by a NUL.
//
// IndexRecord (20 bytes), record i at indexOffset + 20 * i:
//   0   4  wordOffset      offset of headword i in ".wrd"
//   4   4  wordLength      bytes of the headword with its NUL: 1 to 30
//   8   4  articleOffset   offset of the article in ".dat"
//   12  4  articleLength   bytes of the article with its NUL: 1 to 64 MiB
//   16  4  reserved
//
// Records are in ascending order of the normalised headword (non-letters
// removed, then the character map applied; bytes compared unsigned). The
// headwords of one page are stored back to back in ".wrd", in index order,
// because a page's headwords are read in one sweep.
//
// Set record (every set lexora-mkdict writes; sets without it are read in
// the code page the environment names): the last 64 bytes of the header's
// reserved field, header offset 1160. Readers that know nothing of it never
// read the reserved field.
//   0   8   magic "LXSET1" padded with NULs
//   8   4   encoding        1 single-byte code page, 2 UTF-8
//   12  24  codePage        single-byte sets: the code page's name as the
//                           compiler took it ("850", "869", "KOI8-R"),
//                           NUL-terminated; empty for UTF-8
//   36  4   extensionOffset UTF-8 sets: offset in ".bdx" of the extension
//   40  4   extensionLength   block; both 0 for single-byte sets
//   44  4   maxWordLength   UTF-8 sets: the longest wordLength in the set
//   48  4   features        what else the set carries (FEATURE_* bits; each
//                           described in its own section below); readers
//                           ignore bits they do not know
//   52  12  language        the headwords' language as the compiler was told
//                           or found it ("en", "el", "sr_Latn"), NUL-
//                           terminated; empty when unknown
//
// UTF-8 sets (encoding 2) differ from single-byte ones in three places:
// - Headwords sort on their folded form (unicode.h), compared byte by byte;
//   the alphabet, mapFrom and mapTo fields are empty.
// - A ".wrd" entry is the headword as shown (1 to 240 bytes, at most 60
//   characters, valid UTF-8), its NUL, its folded form (at most 240 bytes,
//   cut on a character boundary) and its NUL. wordLength counts both, up to
//   482; the record's reserved field holds the length of the first part with
//   its NUL.
// - The page-key block holds, after the page keys (which show the headwords
//   as stored), the extension block, which runs to indexOffset:
//     K folded keys, each the folded first and last headword of the page,
//       each with its NUL ("first\0last\0"); an empty last page gives two
//       empty strings;
//     the alphabet: the folded letters of the scripts the headwords are
//       written in, in code-point order, UTF-8, NUL-terminated;
//     the scripts claimed whole (every letter of the script counts as a
//       letter of the dictionary): ISO 15924 codes separated by blanks,
//       NUL-terminated.
//   Readers that know nothing of it split the first K keys and stop there.
// Articles of UTF-8 sets are UTF-8; a malformed byte shows as U+FFFD.
//
// Compressed articles (FEATURE_COMPRESSED_ARTICLES): ".dat" holds the
// article stream (the bytes a plain ".dat" would hold: each article followed
// by its NUL) cut into blocks, each block compressed alone as one zstd frame,
// so an article is read by decompressing only the block that holds it.
// A record's articleOffset and articleLength keep their meaning in that
// uncompressed stream (same limits as in a plain set); an article never
// straddles two blocks. Writers close a block before the article that would
// take it past their target size, so a block holds whole articles and only a
// block of one article can exceed the target.
//   ".dat" of a compressed set:
//     offset 0          the frames, back to back
//     dictionaryOffset  (sets with a dictionary) the zstd dictionary every
//                       frame was compressed with, dictionaryLength bytes
//     tableOffset       blockCount ArticleBlock entries, 16 bytes each
//     the trailer, one of two kinds told apart by its last 8 bytes:
//     without a dictionary, the last 16 bytes:
//       0  4  tableOffset
//       4  4  blockCount
//       8  8  magic "LXBLKS1" and a NUL
//     with a dictionary, the last 32 bytes:
//       0   4  tableOffset
//       4   4  blockCount
//       8   4  dictionaryOffset
//       12  4  dictionaryLength   1 to ARTICLE_DICTIONARY_MAX_BYTES
//       16  8  reserved, zero
//       24  8  magic "LXBLKS2" and a NUL
//   The file ends exactly after the trailer: tableOffset + 16 * blockCount
//   + the trailer's size is its size, and the dictionary ends where the
//   table starts. A dictionary (trained by the writer on the first blocks)
//   lets small blocks compress nearly as well as large ones. A reader
//   checks the trailer when it opens the set, and reads the dictionary and
//   the table when the first article is asked for; when they cannot be read
//   or zstd does not take the dictionary, every article reads as
//   unreadable.
//   ArticleBlock (16 bytes), block b at tableOffset + 16 * b:
//     0   4  frameOffset   where the block's frame starts in ".dat"
//     4   4  frameLength   bytes of the frame
//     8   4  streamOffset  where the block starts in the article stream
//     12  4  rawLength     bytes of the block once decompressed:
//                          1 to ARTICLE_BLOCK_MAX_BYTES
//   Blocks are in stream order, back to back both in the stream (block 0 at
//   0, each next one where the previous one ends) and in the file (frame 0
//   at 0, the table or the dictionary right after the last frame). Each
//   frame records its
//   content size, which equals rawLength, and a checksum of its content.
//   A reader trusts none of it: it allocates at most rawLength bytes
//   (bounded by ARTICLE_BLOCK_MAX_BYTES) for a block and the frame's length
//   (at most zstd's bound for rawLength, and inside the file) to read it,
//   and a block that fails any of these rules gives its articles as
//   unreadable; the set's other articles read as usual.
//
// Article parts (FEATURE_ARTICLE_PARTS): an article may be made of several
// texts of the article stream, each stored once however many articles hold
// it (a dictd source points many headwords at the same entries, and a
// headword of several entries joins them). A part is a stored text like any
// other: its bytes and its NUL, at an offset of the stream. An article made
// of parts is their texts (without their NULs) one after another; its
// record points at its first part, so a reader that knows nothing of parts
// shows that part alone. Articles of one text have no entry here.
//
// ".prt" (integers 32 bits little-endian) has two layouts, told apart by
// their magic. Writers now write the second; readers read both.
//
// Second layout, the parts as varints (as ".ref" stores them):
//   0   8        magic "LXPRT2" padded with NULs
//   8   4        headwordCount  N, the same as the ".bdx" header's
//   12  4        entryCount     M, the articles made of parts
//   16  4        entriesBytes   E, the bytes of the entries
//   20  4        zero
//   24  E        M entries, in ascending order of headword index, each
//                three varints:
//                  indexGap    the headword's index minus the entry
//                              before's, minus 1 (its index, first entry)
//                  count       its parts: 2 to ARTICLE_PARTS_MAX
//                  partsBytes  the bytes of its parts below, at least 2
//   24 + E       the parts, entry after entry to the end of the file (the
//                entries' partsBytes add up to exactly that), each two
//                varints:
//                  offset      where the text starts in the stream: the
//                              first part's as it is; each later part's as
//                              its distance d from the end of the part
//                              before, stored as 2d (d >= 0) or -2d - 1
//                  length      its bytes with its NUL, 1 or more
//                An entry's parts are the count parts in its partsBytes,
//                no byte more or less.
//
// First layout (sets made before):
//   0   8        magic "LXPRT1" padded with NULs
//   8   4        headwordCount  N, the same as the ".bdx" header's
//   12  4        entryCount     M, the articles made of parts
//   16  12M      entries, in ascending order of headword index, each
//                  0  4  index      the headword's index
//                  4  4  first      its first part: a number of the part
//                                   table
//                  8  4  count      its parts: 2 to ARTICLE_PARTS_MAX
//   16 + 12M     the part table to the end of the file, 8 bytes a part:
//                  0  4  articleOffset  where the text starts in the stream
//                  4  4  articleLength  its bytes with its NUL, 1 or more
// An entry's parts are the table's parts first .. first + count - 1. The
// joined text is at most ARTICLE_MAX_LENGTH bytes with one NUL at its end.
// A reader checks every entry it uses (parts inside the table, each text
// inside the stream and, in a compressed set, inside one block, the total
// within bounds); an article whose entry breaks a rule reads as unreadable
// (empty, status 2), and so does one of a set that says it has parts when
// ".prt" is missing or its header is wrong.
//
// ".chr": each line is one escape entry, its first character the replacement
// and the rest (without the line end, LF or CR LF) the escape sequence in
// mapped form. Lines longer than 254 characters are taken in 255-character
// pieces, each piece an entry.
//
// References (FEATURE_REFERENCES): words in an article that point at another
// headword, as a source's cross-reference markup marked them. The article
// text holds the linked words as plain text; which bytes are links, and the
// word each one looks up, is kept apart in BASE.ref, so readers that know
// nothing of it show the articles unchanged. A set sets the bit only when
// ".ref" exists and records at least one reference.
//
// ".ref" (integers 32 bits little-endian, as in ".bdx") has two layouts,
// told apart by their magic. Writers now write the second; readers read
// both.
//
// Second layout, one list per stored text (a text shared by several
// articles, whole or as a part, carries its list once):
//   0   8        magic "LXREF2" padded with NULs
//   8   4        textCount    T, the stored texts with references
//   12  4        groupCount   G = (T + 127) / 128
//   16  4        tableOffset  24 + 4 * G
//   20  4        listsOffset  tableOffset + 8 * T
//   24  4G       group keys: key g is the streamOffset of table entry 128g,
//                so a reader finds a text's group in memory and reads only
//                that group's entries
//   tableOffset  T entries of 8 bytes, in strictly ascending streamOffset:
//                  0  4  streamOffset  where the text starts in the article
//                                      stream (a record's articleOffset, or
//                                      a part's)
//                  4  4  listOffset    where its list starts, counted from
//                                      listsOffset; the list ends where the
//                                      next entry's starts (the last one at
//                                      the end of the file): 1 to
//                                      REFERENCE_LIST_MAX_BYTES bytes
//   listsOffset  the lists, in table order, back to back.
// A list holds the references of one stored text, offsets counted in that
// text (which ends at its NUL), each reference three varints (7 bits a
// byte, low bits first, high bit set on all but the last byte; at most 5
// bytes) and its target:
//   gap           bytes from the end of the reference before (the text's
//                 start for the first) to this one's start
//   length        bytes of the linked text, at least 1
//   targetLength  0 to 255; 0 when the word looked up is the linked text
//   targetLength bytes  the word looked up, in the set's encoding, no NUL
// An article's references are those of its texts, each moved by the bytes
// of the texts before it in the article. A list that breaks these rules, or
// reaches past its text, makes the whole article show as plain text; so
// does a header or a table entry that breaks them.
//
// First layout (sets made before), one list per headword:
//   0   8        magic "LXREF1" padded with NULs
//   8   4        headwordCount  N, the same as the ".bdx" header's
//   12  4        listsOffset    16 + 8 * N
//   16  8N       list table: entry i, for headword i, is the offset of its
//                reference list counted from listsOffset (4 bytes) and the
//                list's length in bytes (4 bytes; 0: no references).
//                Headwords that share an article share one list.
//   listsOffset  the lists.
// One list holds the references of one headword's article, each
//   0   4  start         byte offset in the article's text (which ends at the
//                        article's NUL), in the set's encoding
//   4   4  length        bytes of the linked text, at least 1
//   8   2  targetLength  0 to 255; 0 when the word looked up is the linked
//                        text itself
//   10  targetLength     the word looked up, in the set's encoding, no NUL
// in ascending order of start, never overlapping, each inside the text.
// A table entry that reaches outside the file, or a list that breaks any
// of these rules, or runs past REFERENCE_LIST_MAX_BYTES, is ignored whole:
// the article shows as plain text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace lexora {

inline constexpr int PAGE_SIZE_WORDS = 300;
inline constexpr int HEADWORD_SLOT_SIZE = 30;
inline constexpr int HEADER_SIZE = 1224;
inline constexpr int INDEX_RECORD_SIZE = 20;
inline constexpr int ALPHABET_FIELD_SIZE = 200;
inline constexpr int MAP_FIELD_SIZE = 256;
inline constexpr int RESERVED_FIELD_SIZE = 500;
inline constexpr int BASE_PATH_SIZE = 256;  // base path + extension + NUL
inline constexpr int MAX_BASE_PATH_LENGTH = BASE_PATH_SIZE - 5;
inline constexpr int ESCAPE_PIECE_SIZE = 255;  // longest ".chr" piece
inline constexpr const char* PAGE_KEY_SEPARATOR = " -- ";

inline constexpr int SET_RECORD_OFFSET = 1160;  // within the header
inline constexpr int SET_RECORD_SIZE = 64;
inline constexpr int SET_RECORD_CODEPAGE_SIZE = 24;
inline constexpr int NOTE_FIELD_SIZE = SET_RECORD_OFFSET - 724;  // what stays for a note
inline constexpr char SET_RECORD_MAGIC[8] = {'L', 'X', 'S', 'E', 'T', '1', 0, 0};
inline constexpr int ENCODING_CODEPAGE = 1;
inline constexpr int ENCODING_UTF8 = 2;
inline constexpr int SET_RECORD_LANGUAGE_SIZE = 12;
// Bits of the set record's `features`.
inline constexpr std::int32_t FEATURE_COMPRESSED_ARTICLES = 1;
inline constexpr std::int32_t FEATURE_REFERENCES = 2;
inline constexpr std::int32_t FEATURE_SUGGESTION_INDEX = 4;
inline constexpr std::int32_t FEATURE_ARTICLE_PARTS = 8;
inline constexpr char PARTS_MAGIC[8] = {'L', 'X', 'P', 'R', 'T', '1', 0, 0};
inline constexpr int PARTS_HEADER_SIZE = 16;
inline constexpr char PARTS_V2_MAGIC[8] = {'L', 'X', 'P', 'R', 'T', '2', 0, 0};
inline constexpr int PARTS_V2_HEADER_SIZE = 24;
inline constexpr int PARTS_ENTRY_SIZE = 12;
inline constexpr int PARTS_PART_SIZE = 8;
// The most parts one article may have.
inline constexpr std::int32_t ARTICLE_PARTS_MAX = 1 << 16;
inline constexpr char REFERENCE_MAGIC[8] = {'L', 'X', 'R', 'E', 'F', '1', 0, 0};
inline constexpr char TEXT_REFERENCE_MAGIC[8] = {'L', 'X', 'R', 'E', 'F', '2', 0, 0};
inline constexpr int TEXT_REFERENCE_HEADER_SIZE = 24;
inline constexpr int TEXT_REFERENCE_ENTRY_SIZE = 8;
inline constexpr int TEXT_REFERENCE_GROUP = 128;  // table entries a group key covers
inline constexpr int REFERENCE_HEADER_SIZE = 16;
inline constexpr int REFERENCE_FIXED_SIZE = 10;  // one reference without its target
inline constexpr int REFERENCE_TABLE_ENTRY_SIZE = 8;
inline constexpr int REFERENCE_TARGET_MAX_BYTES = 255;
// The longest reference list a reader takes (about 100,000 references).
inline constexpr std::int32_t REFERENCE_LIST_MAX_BYTES = 1 << 20;
// The longest article a set may hold, its NUL included: readers allocate
// no more than this for one article whatever a record claims.
inline constexpr std::int32_t ARTICLE_MAX_LENGTH = 64 << 20;
// Compressed articles (see above): the trailer and table entry sizes, and
// the most a block may hold once decompressed (a block over the writer's
// target holds one article, so an article's bound is a block's bound).
inline constexpr int ARTICLE_BLOCK_ENTRY_SIZE = 16;
inline constexpr int ARTICLE_BLOCK_TRAILER_SIZE = 16;
inline constexpr char ARTICLE_BLOCK_MAGIC[8] = {'L', 'X', 'B', 'L', 'K', 'S', '1', 0};
inline constexpr std::int32_t ARTICLE_BLOCK_MAX_BYTES = ARTICLE_MAX_LENGTH;
inline constexpr int ARTICLE_BLOCK_DICTIONARY_TRAILER_SIZE = 32;
inline constexpr char ARTICLE_BLOCK_DICTIONARY_MAGIC[8] = {'L', 'X', 'B', 'L', 'K', 'S', '2', 0};
inline constexpr std::int32_t ARTICLE_DICTIONARY_MAX_BYTES = 1 << 20;
inline constexpr int UTF8_HEADWORD_MAX_CHARS = 60;
inline constexpr int UTF8_HEADWORD_MAX_BYTES = 240;
inline constexpr int FOLDED_MAX_BYTES = 240;
inline constexpr int UTF8_WORD_MAX_LENGTH = UTF8_HEADWORD_MAX_BYTES + 1 + FOLDED_MAX_BYTES + 1;

struct DictionaryHeader {
  std::int32_t headwordCount = 0;
  std::int32_t keyBlockOffset = 0;
  std::int32_t indexOffset = 0;
  char alphabet[ALPHABET_FIELD_SIZE] = {};
  char mapFrom[MAP_FIELD_SIZE] = {};
  char mapTo[MAP_FIELD_SIZE] = {};
  char reserved[RESERVED_FIELD_SIZE] = {};
};
static_assert(sizeof(DictionaryHeader) == HEADER_SIZE);

struct IndexRecord {
  std::int32_t wordOffset = 0;
  std::int32_t wordLength = 0;
  std::int32_t articleOffset = 0;
  std::int32_t articleLength = 0;
  std::int32_t reserved = 0;
};
static_assert(sizeof(IndexRecord) == INDEX_RECORD_SIZE);

// What the set record says; `present` false for sets that record nothing.
struct SetRecord {
  bool present = false;
  std::int32_t encoding = 0;
  char codePage[SET_RECORD_CODEPAGE_SIZE] = {};
  std::int32_t extensionOffset = 0;
  std::int32_t extensionLength = 0;
  std::int32_t maxWordLength = 0;
  std::int32_t features = 0;
  char language[SET_RECORD_LANGUAGE_SIZE] = {};
};

// One reference of an article: `length` bytes from `start` of its text are a
// link to `target` (empty: the linked text itself).
struct ArticleReference {
  std::int32_t start = 0;
  std::int32_t length = 0;
  std::string target;
  bool operator==(const ArticleReference&) const = default;
};

// One entry of a compressed set's block table.
struct ArticleBlock {
  std::int32_t frameOffset = 0;
  std::int32_t frameLength = 0;
  std::int32_t streamOffset = 0;
  std::int32_t rawLength = 0;
};

inline std::int32_t decodeInt32(const unsigned char* p) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) |
                                   static_cast<std::uint32_t>(p[1]) << 8 |
                                   static_cast<std::uint32_t>(p[2]) << 16 |
                                   static_cast<std::uint32_t>(p[3]) << 24);
}

inline void encodeInt32(unsigned char* p, std::int32_t value) {
  auto v = static_cast<std::uint32_t>(value);
  p[0] = static_cast<unsigned char>(v);
  p[1] = static_cast<unsigned char>(v >> 8);
  p[2] = static_cast<unsigned char>(v >> 16);
  p[3] = static_cast<unsigned char>(v >> 24);
}

// Byte images of the two fixed-size structures. The reader decodes from bytes
// rather than reading into the structs, so the files mean the same on any host.
DictionaryHeader decodeHeader(const unsigned char (&bytes)[HEADER_SIZE]);
void encodeHeader(const DictionaryHeader& header, unsigned char (&bytes)[HEADER_SIZE]);
IndexRecord decodeIndexRecord(const unsigned char* bytes);
void encodeIndexRecord(const IndexRecord& record, unsigned char* bytes);

ArticleBlock decodeArticleBlock(const unsigned char* bytes);
void encodeArticleBlock(const ArticleBlock& block, unsigned char* bytes);

// The set record in the header's reserved field (present only when its
// magic is there), and the writer's side of it.
SetRecord decodeSetRecord(const DictionaryHeader& header);
void encodeSetRecord(const SetRecord& record, DictionaryHeader& header);

// Varints as ".ref" and ".sug" store them (7 bits a byte, low bits
// first). getVarint is false at `end` or after 5 bytes without an end.
void putVarint(std::string& out, std::uint32_t v);
// Inline: a set's parts are decoded entry by entry when it is opened.
inline bool getVarint(const unsigned char*& p, const unsigned char* end, std::uint32_t& v) {
  v = 0;
  for (int shift = 0; shift < 35; shift += 7) {
    if (p == end) return false;
    const unsigned char b = *p++;
    v |= static_cast<std::uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return true;
  }
  return false;
}

// One list of the second ".ref" layout from references in ascending,
// non-overlapping order (targets longer than 255 bytes are cut), and back.
// decodeTextReferences is false, leaving `out` empty, for a list that
// breaks the rules for a text of `textLength` bytes.
std::string encodeTextReferences(const std::vector<ArticleReference>& references);
bool decodeTextReferences(std::string_view bytes, std::int64_t textLength, std::vector<ArticleReference>& out);
// True when `references` may be stored for a text of `textLength` bytes:
// ascending, not overlapping, each at least one byte and inside the text.
bool referencesFit(const std::vector<ArticleReference>& references, std::int64_t textLength);

// One list of the first ".ref" layout from references in ascending, non-overlapping order
// (targets longer than 255 bytes are cut), and back. decodeReferenceList is
// false, leaving `out` empty, for a list that breaks the rules above for an
// article text of `textLength` bytes.
std::string encodeReferenceList(const std::vector<ArticleReference>& references);
bool decodeReferenceList(std::string_view bytes, std::int64_t textLength,
                         std::vector<ArticleReference>& out);

// True when the field holds a NUL, so the string ends inside it.
template <std::size_t N>
bool fieldTerminated(const char (&field)[N]) {
  return std::memchr(field, 0, N) != nullptr;
}

// The letter flags and the character map that a header describes. The
// dictionary and the writer build them the same way, so the writer sorts
// headwords exactly as the lookup compares them.
struct CharacterTables {
  std::array<unsigned char, 256> letterFlags{};
  std::array<unsigned char, 256> charMap{};

  // alphabet, mapFrom and mapTo are NUL-terminated; the map runs over the
  // length of mapTo, so a later pair for the same character wins. A mapTo
  // longer than mapFrom is malformed: callers refuse it before this.
  void build(const char* alphabet, const char* mapFrom, const char* mapTo);

  bool isLetter(unsigned char c) const { return letterFlags[charMap[c]] != 0; }
};

}  // namespace lexora
