// Text handling for the dictionary compiler: UTF-8 decoding, conversion into
// one single-byte code page (fast, table-driven, with counted losses), the
// letters and case pairs of that code page, and markup to plain text.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "codepage/codepage.h"

namespace lexora::mkdict {

// Decodes the UTF-8 sequence at text[pos]. Returns the code point and moves
// pos past it, or returns nullopt and leaves pos alone when the bytes there
// are not well-formed UTF-8 (overlongs, surrogates and values above U+10FFFF
// included).
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos);

// Offset of the first byte that is not well-formed UTF-8, or npos.
std::size_t findInvalidUtf8(std::string_view text);

void appendUtf8(std::string& out, char32_t c);

// What conversions into the code page lost, summed over a whole build.
struct ConversionCounts {
  std::uint64_t transliterated = 0;  // written as a look-alike
  std::uint64_t unheld = 0;          // written as "?"
  std::uint64_t invalidReplaced = 0; // bytes of malformed UTF-8 written as "?" or U+FFFD
  std::uint64_t readAsLatin1 = 0;    // bytes of malformed UTF-8 taken as ISO-8859-1
};

// What becomes of a byte of source text that is not part of well-formed UTF-8.
enum class InvalidUtf8 {
  kError,    // the conversion fails, with the byte's offset
  kReplace,  // written as "?" (single-byte output) or U+FFFD (UTF-8 output), counted
  kLatin1,   // taken as the ISO-8859-1 character of that value, counted
};

// Appends `text` to `out` as well-formed UTF-8 (the text of UTF-8 sets needs
// no conversion, only this check); malformed bytes are handled as `invalid`
// says. False, with the offset of the first malformed byte in badOffset, when
// `invalid` is kError.
bool appendCheckedUtf8(std::string_view text, std::string& out, ConversionCounts& counts,
                       InvalidUtf8 invalid, std::size_t& badOffset);

// UTF-8 into one single-byte code page. The exact characters of the code page
// go through a table; the others through iconv's transliteration, once per
// distinct character (cached).
class CodePageConverter {
 public:
  explicit CodePageConverter(lexora::CodePage codePage);

  const std::string& name() const { return codePage_.name(); }

  using Invalid = InvalidUtf8;

  // Appends the conversion of `utf8` to `out`.
  bool convert(std::string_view utf8, std::string& out, ConversionCounts& counts,
               Invalid invalid, std::size_t& badOffset);
  bool convert(std::string_view utf8, std::string& out, ConversionCounts& counts,
               bool replaceInvalid, std::size_t& badOffset) {
    return convert(utf8, out, counts, replaceInvalid ? Invalid::kReplace : Invalid::kError,
                   badOffset);
  }

  // The Unicode character of a code-page byte, or nullopt when the code page
  // leaves the byte undefined.
  std::optional<char32_t> unicodeOf(unsigned char byte) const {
    return unicode_[byte] < 0 ? std::nullopt : std::optional<char32_t>(unicode_[byte]);
  }
  // The code-page byte of a Unicode character it holds exactly.
  std::optional<unsigned char> byteOf(char32_t c) const;

  // True when the byte stands for a letter (of any script).
  bool isLetter(unsigned char byte) const { return letter_[byte]; }
  // The byte of the small letter of a capital one, when the code page has both.
  std::optional<unsigned char> smallLetterOf(unsigned char byte) const;

 private:
  void putUnmapped(char32_t c, std::string& out, ConversionCounts& counts);

  lexora::CodePage codePage_;
  std::array<std::int32_t, 256> unicode_{};
  std::array<bool, 256> letter_{};
  std::unordered_map<char32_t, unsigned char> bytes_;
  std::array<std::int16_t, 0x800> lowTable_{};  // bytes for U+0000..U+07FF, -1 none
  bool asciiIdentity_ = false;                  // U+0000..U+007F are the bytes 0..127
  struct Alike {
    std::string text;
    bool exact;  // false when only "?" could be written
  };
  std::unordered_map<char32_t, Alike> alikes_;
};

// Markup kinds found in articles.
enum class Markup { kNone, kHtml, kXdxf, kPango };

// Link marks: how a source hands the compiler the cross-references it found
// in an article's UTF-8 text. A link is kLinkStart, the linked text, then
// kLinkEnd (the word looked up is the linked text) or kLinkTarget, the word
// looked up and kLinkEnd. The marks are control characters no article text
// keeps: a source that marks links drops them from its text first.
inline constexpr char kLinkStart = '\x01';
inline constexpr char kLinkTarget = '\x02';
inline constexpr char kLinkEnd = '\x03';

// The first position from `pos` of a byte below 4 (a link mark, or a NUL)
// or, when `also` is not 0, of the byte `also`; text.size() when none.
// Looks at eight bytes at a time: text is long and marks are rare.
inline std::size_t findMarkOr(std::string_view text, std::size_t pos, char also = 0) {
  constexpr std::uint64_t kOnes = 0x0101010101010101ULL, kHighs = 0x8080808080808080ULL;
  const std::uint64_t alsoWord = kOnes * static_cast<unsigned char>(also);
  for (; pos + 8 <= text.size(); pos += 8) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + pos, 8);
    const std::uint64_t low = word & (kOnes * 0xFC);  // a zero byte where the byte was 0 to 3
    std::uint64_t hits = (low - kOnes) & ~low & kHighs;
    if (also != 0) {
      const std::uint64_t same = word ^ alsoWord;  // a zero byte where the byte was `also`
      hits |= (same - kOnes) & ~same & kHighs;
    }
    if (hits != 0) break;  // (may be a false alarm past a real hit: looked at byte by byte)
  }
  for (; pos < text.size(); ++pos) {
    const auto c = static_cast<unsigned char>(text[pos]);
    if (c < 4 || (also != 0 && text[pos] == also)) return pos;
  }
  return text.size();
}

// Joins the lines of a text hard-wrapped for width into paragraphs, one line
// each, and keeps every line break that means something. A line continues
// the one before it when that one was full (the next line's first word would
// not have fitted in it; the width is the longest line of the text, at
// least kWrapWidthFloor characters), and it is indented as that paragraph's
// continuation lines are (a first line may hang, up to four columns either
// way; a numbered or lettered item or a "Note:" label continues under its
// text or at its own indentation). Blank lines, list items, labels,
// bracketed lines ("[1913 Webster]"), attributions ("--Pope.") and lines of
// verse (short lines) start anew. Joined lines lose their indentation and
// meet with one blank. Linear in the text's length.
inline constexpr std::size_t kWrapWidthFloor = 60;
std::string joinParagraphs(std::string_view text);
// The same into `out` (replaced), whose storage a caller may reuse.
void joinParagraphs(std::string_view text, std::string& out);

// Marks the cross-references of dictd text, "{word}", as links (kLinkStart
// ...), the braces dropped. A link that runs over a line looks up its words
// with each run of blanks and line ends made one blank. A "{" without its
// "}" before the next "{", a line break after a blank line, or 200 bytes
// stays text; so does "{}". Link marks already in the text are dropped.
std::string markDictdLinks(std::string_view text);
void markDictdLinks(std::string_view text, std::string& out);

// Turns an article with markup into plain text: tags dropped, line breaks
// kept (a <br>, the end of a paragraph, and, except in HTML, newlines of the
// text), character references and the common named entities decoded.
// Linear in the length of `text`, whatever its markup (unclosed "<" included).
std::string markupToText(std::string_view text, Markup markup);
// The same into `out`, polling `interrupted` every megabyte of `text`: false,
// with `out` incomplete, when it returned true.
bool markupToText(std::string_view text, Markup markup, std::string& out,
                  const std::function<bool()>& interrupted);
// The same, with the cross-references of the markup marked as links (link
// marks above): XDXF <kref>word</kref> and HTML <a href="bword://word">;
// link marks found in the text itself are dropped.
bool markupToLinkedText(std::string_view text, Markup markup, std::string& out,
                        const std::function<bool()>& interrupted);

// Decodes one entity ("amp", "#233", "#xE9") into UTF-8; false if unknown.
bool decodeEntity(std::string_view name, std::string& out);

}  // namespace lexora::mkdict
