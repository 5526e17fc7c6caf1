/*
 * Text helpers for building dictionaries: UTF-8 checking and repair; conversion of UTF-8 into a
 * single-byte code page, with cached look-alikes and letter and case queries; a one-pass reduction
 * of HTML, Pango and XDXF markup to plain text, optionally with link mark bytes around references;
 * the joining of lines wrapped for width into paragraphs; and the marking of dictd brace
 * references. Unicode letter and case classes come from one process-wide C.UTF-8 locale, made on
 * first use. CodePageConverter fills its byte tables once in its constructor, while convert and
 * putUnmapped add to the look-alike cache as characters come up. markupToText and
 * markupToLinkedText share one converter that differs only in whether links are marked.
 */
#include "tools/mkdict/text.h"

#include "engine/unicode.h"

#include <locale.h>
#include <wctype.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <vector>

namespace lexora::mkdict {

namespace {

// Unicode classes come from the C library's C.UTF-8 locale (built into the C
// library, so always there); without it only ASCII letters are known.
class UnicodeClasses {
 public:
  // newlocale returns null when the locale cannot be made; every method then falls back to ASCII.
  UnicodeClasses() : locale_(newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0))) {}
  ~UnicodeClasses() {
    if (locale_) freelocale(locale_);
  }
  UnicodeClasses(const UnicodeClasses&) = delete;
  UnicodeClasses& operator=(const UnicodeClasses&) = delete;

  // Asks the locale when there is one; otherwise only a–z and A–Z count as letters.
  bool isLetter(char32_t c) const {
    if (locale_) return iswalpha_l(static_cast<wint_t>(c), locale_) != 0;
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  }
  bool isCapital(char32_t c) const {
    if (locale_) return iswupper_l(static_cast<wint_t>(c), locale_) != 0;
    return c >= 'A' && c <= 'Z';
  }
  // Without the locale, adding 32 maps A–Z to a–z and leaves every other character as it is.
  char32_t small(char32_t c) const {
    if (locale_) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), locale_));
    return c >= 'A' && c <= 'Z' ? c + 32 : c;
  }

 private:
  locale_t locale_;
};

// A function-local static, so the locale is made once on the first call, even when threads race to
// it, and is shared by all callers.
const UnicodeClasses& unicodeClasses() {
  static const UnicodeClasses classes;
  return classes;
}

}  // namespace

// unicode::decode reports failure by setting c to kNoChar. pos moves past the sequence only on
// success, so on failure it still points at the bad byte.
std::optional<char32_t> decodeUtf8(std::string_view text, std::size_t& pos) {
  char32_t c;
  const int length = unicode::decode(text, pos, c);
  if (c == unicode::kNoChar) return std::nullopt;
  pos += static_cast<std::size_t>(length);
  return c;
}

// ASCII bytes are stepped over one at a time, and every other byte is decoded as a sequence. The
// result is the offset of the first byte that starts a bad sequence, or npos.
std::size_t findInvalidUtf8(std::string_view text) {
  std::size_t pos = 0;
  while (pos < text.size()) {
    if (static_cast<unsigned char>(text[pos]) < 0x80) {
      ++pos;
      continue;
    }
    if (!decodeUtf8(text, pos)) return pos;
  }
  return std::string_view::npos;
}

void appendUtf8(std::string& out, char32_t c) { unicode::append(out, c); }

// Valid runs are appended whole. At an invalid byte, kError stores its offset, returns false and
// keeps the valid prefix already appended. kReplace writes U+FFFD. The remaining mode reads the
// byte as Latin-1. Only one byte is handled per invalid spot, so a cut sequence \xE2\x82 before
// 'x' gives two replacements: one for \xE2, then one for the stray \x82.
bool appendCheckedUtf8(std::string_view text, std::string& out, ConversionCounts& counts,
                       InvalidUtf8 invalid, std::size_t& badOffset) {
  out.reserve(out.size() + text.size());
  std::size_t pos = 0;
  const std::size_t n = text.size();
  while (pos < n) {
    // Copy the longest well-formed run in one append; most text is one run.
    std::size_t end = pos;
    while (end < n) {
      // Eight ASCII bytes at a time, then one character.
      std::uint64_t word;
      while (end + 8 <= n && (std::memcpy(&word, text.data() + end, 8), (word & 0x8080808080808080ULL) == 0)) end += 8;
      if (end == n) break;
      if (static_cast<unsigned char>(text[end]) < 0x80) {
        ++end;
      } else if (!decodeUtf8(text, end)) {
        break;
      }
    }
    out.append(text.data() + pos, end - pos);
    pos = end;
    // The valid run reached the end, so nothing invalid is left to handle.
    if (pos == n) break;
    if (invalid == InvalidUtf8::kError) {
      badOffset = pos;
      return false;
    }
    if (invalid == InvalidUtf8::kReplace) {
      appendUtf8(out, 0xFFFD);
      ++counts.invalidReplaced;
    } else {
      // In Latin-1 the byte is the code point, so 0xE9 is written as U+00E9 in two UTF-8 bytes.
      appendUtf8(out, static_cast<unsigned char>(text[pos]));
      ++counts.readAsLatin1;
    }
    ++pos;
  }
  return true;
}

// Each of the 256 bytes is converted alone through the code page. Only a byte that gives exactly
// one character is mapped. unicode_ holds byte to code point (-1 for none), letter_ whether that
// character is a letter, bytes_ character to byte, and lowTable_ the same for code points small
// enough to index it directly. Byte 0 is taken to be NUL without asking the code page.
CodePageConverter::CodePageConverter(lexora::CodePage codePage) : codePage_(std::move(codePage)) {
  lowTable_.fill(-1);
  const UnicodeClasses& classes = unicodeClasses();
  for (int b = 0; b < 256; ++b) {
    unicode_[b] = -1;
    std::string one(1, static_cast<char>(b));
    std::string utf8 = b == 0 ? std::string(1, '\0') : codePage_.toUtf8(one);
    std::size_t pos = 0;
    std::optional<char32_t> c = utf8.empty() ? std::nullopt : decodeUtf8(utf8, pos);
    // The module writes "?" for an undefined byte; only '?' itself means '?'.
    if (!c || pos != utf8.size() || (*c == '?' && b != '?')) continue;
    unicode_[b] = static_cast<std::int32_t>(*c);
    letter_[b] = classes.isLetter(*c);
    // The first byte for a character wins, so a code page's own spelling of
    // a character is stable.
    if (bytes_.emplace(*c, static_cast<unsigned char>(b)).second && *c < lowTable_.size())
      lowTable_[*c] = static_cast<std::int16_t>(b);
  }
  // True only when each of 0–0x7F maps to the same byte value. This lets convert copy ASCII runs
  // without looking anything up.
  asciiIdentity_ = true;
  for (int c = 0; c < 0x80; ++c) asciiIdentity_ = asciiIdentity_ && lowTable_[c] == c;
}

// bytes_ holds the first byte found for each character.
std::optional<unsigned char> CodePageConverter::byteOf(char32_t c) const {
  auto it = bytes_.find(c);
  if (it == bytes_.end()) return std::nullopt;
  return it->second;
}

// Byte, then code point, then (only for a capital) its lowercase from the locale, then the byte
// holding that lowercase. The result is nullopt when the byte is unmapped, is no capital, has no
// separate small form, or the page lacks the small form.
std::optional<unsigned char> CodePageConverter::smallLetterOf(unsigned char byte) const {
  if (unicode_[byte] < 0) return std::nullopt;
  const UnicodeClasses& classes = unicodeClasses();
  auto c = static_cast<char32_t>(unicode_[byte]);
  if (!classes.isCapital(c)) return std::nullopt;
  char32_t small = classes.small(c);
  if (small == c) return std::nullopt;
  return byteOf(small);
}

// Each character is transliterated only on its first use and then served from alikes_. A
// look-alike counts as exact only when nothing went unheld and its text is not empty; anything
// else is written as '?'. In the test, œ becomes "oe" and counts as transliterated.
void CodePageConverter::putUnmapped(char32_t c, std::string& out, ConversionCounts& counts) {
  auto it = alikes_.find(c);
  if (it == alikes_.end()) {
    std::string utf8;
    appendUtf8(utf8, c);
    TransliterationResult t = codePage_.fromUtf8Transliterated(utf8);
    Alike alike{t.text, t.unheld == 0 && !t.text.empty()};
    if (!alike.exact) alike.text.assign(1, '?');  // not = "?": GCC 12 warns falsely (-Wrestrict)
    it = alikes_.emplace(c, std::move(alike)).first;
  }
  out += it->second.text;
  if (it->second.exact)
    ++counts.transliterated;
  else
    ++counts.unheld;
}

// Per step: copy an ASCII run when ASCII maps to itself; otherwise map one ASCII byte through
// lowTable_. Otherwise decode one character, handling invalid input as asked, then look it up in
// lowTable_, then bytes_, and fall back to putUnmapped. Only kError makes the result false.
bool CodePageConverter::convert(std::string_view utf8, std::string& out, ConversionCounts& counts,
                                Invalid invalid, std::size_t& badOffset) {
  out.reserve(out.size() + utf8.size());
  std::size_t pos = 0;
  const std::size_t n = utf8.size();
  while (pos < n) {
    auto b = static_cast<unsigned char>(utf8[pos]);
    if (b < 0x80 && asciiIdentity_) {
      // Most text is ASCII, which these code pages keep as it is: copy runs.
      std::size_t end = pos + 1;
      while (end < n && static_cast<unsigned char>(utf8[end]) < 0x80) ++end;
      out.append(utf8.data() + pos, end - pos);
      pos = end;
      continue;
    }
    if (b < 0x80) {
      std::int16_t mapped = lowTable_[b];
      if (mapped >= 0) {
        out += static_cast<char>(mapped);
      } else {
        putUnmapped(b, out, counts);
      }
      ++pos;
      continue;
    }
    std::size_t at = pos;
    std::optional<char32_t> c = decodeUtf8(utf8, pos);
    if (!c) {
      // The bad sequence's start is kept in at, because the failed decode does not move pos.
      if (invalid == Invalid::kError) {
        badOffset = at;
        return false;
      }
      if (invalid == Invalid::kReplace) {
        out += '?';
        ++counts.invalidReplaced;
        ++pos;
        continue;
      }
      // The byte is read as a Latin-1 code point and then mapped like any other character.
      ++counts.readAsLatin1;
      c = static_cast<unsigned char>(utf8[pos++]);
    }
    // For code points below lowTable_'s size, lowTable_ and bytes_ hold the same entries, so
    // bytes_ is searched only above that range.
    if (*c < lowTable_.size() && lowTable_[*c] >= 0) {
      out += static_cast<char>(lowTable_[*c]);
      continue;
    }
    if (*c >= lowTable_.size()) {
      if (auto it = bytes_.find(*c); it != bytes_.end()) {
        out += static_cast<char>(it->second);
        continue;
      }
    }
    putUnmapped(*c, out, counts);
  }
  return true;
}

// ---------------------------------------------------------------------------
// Markup

namespace {

// One named entity: its name without '&' and ';', and its code point.
struct NamedEntity {
  const char* name;
  char32_t value;
};

// The XML five, and the HTML names that dictionaries commonly use.
constexpr NamedEntity kEntities[] = {
    {"amp", '&'},       {"lt", '<'},          {"gt", '>'},        {"quot", '"'},
    {"apos", '\''},     {"nbsp", 0xA0},       {"shy", 0xAD},      {"copy", 0xA9},
    {"reg", 0xAE},      {"deg", 0xB0},        {"plusmn", 0xB1},   {"middot", 0xB7},
    {"laquo", 0xAB},    {"raquo", 0xBB},      {"para", 0xB6},     {"sect", 0xA7},
    {"frac12", 0xBD},   {"frac14", 0xBC},     {"frac34", 0xBE},   {"times", 0xD7},
    {"divide", 0xF7},   {"Agrave", 0xC0},     {"Aacute", 0xC1},   {"Acirc", 0xC2},
    {"Atilde", 0xC3},   {"Auml", 0xC4},       {"Aring", 0xC5},    {"AElig", 0xC6},
    {"Ccedil", 0xC7},   {"Egrave", 0xC8},     {"Eacute", 0xC9},   {"Ecirc", 0xCA},
    {"Euml", 0xCB},     {"Igrave", 0xCC},     {"Iacute", 0xCD},   {"Icirc", 0xCE},
    {"Iuml", 0xCF},     {"Ntilde", 0xD1},     {"Ograve", 0xD2},   {"Oacute", 0xD3},
    {"Ocirc", 0xD4},    {"Otilde", 0xD5},     {"Ouml", 0xD6},     {"Oslash", 0xD8},
    {"Ugrave", 0xD9},   {"Uacute", 0xDA},     {"Ucirc", 0xDB},    {"Uuml", 0xDC},
    {"Yacute", 0xDD},   {"szlig", 0xDF},      {"agrave", 0xE0},   {"aacute", 0xE1},
    {"acirc", 0xE2},    {"atilde", 0xE3},     {"auml", 0xE4},     {"aring", 0xE5},
    {"aelig", 0xE6},    {"ccedil", 0xE7},     {"egrave", 0xE8},   {"eacute", 0xE9},
    {"ecirc", 0xEA},    {"euml", 0xEB},       {"igrave", 0xEC},   {"iacute", 0xED},
    {"icirc", 0xEE},    {"iuml", 0xEF},       {"ntilde", 0xF1},   {"ograve", 0xF2},
    {"oacute", 0xF3},   {"ocirc", 0xF4},      {"otilde", 0xF5},   {"ouml", 0xF6},
    {"oslash", 0xF8},   {"ugrave", 0xF9},     {"uacute", 0xFA},   {"ucirc", 0xFB},
    {"uuml", 0xFC},     {"yacute", 0xFD},     {"yuml", 0xFF},     {"OElig", 0x152},
    {"oelig", 0x153},   {"ndash", 0x2013},    {"mdash", 0x2014},  {"lsquo", 0x2018},
    {"rsquo", 0x2019},  {"ldquo", 0x201C},    {"rdquo", 0x201D},  {"hellip", 0x2026},
    {"bull", 0x2022},   {"euro", 0x20AC},     {"trade", 0x2122},  {"larr", 0x2190},
    {"rarr", 0x2192},   {"alpha", 0x3B1},     {"beta", 0x3B2},    {"gamma", 0x3B3},
    {"delta", 0x3B4},   {"epsilon", 0x3B5},   {"lambda", 0x3BB},  {"mu", 0x3BC},
    {"pi", 0x3C0},      {"sigma", 0x3C3},     {"omega", 0x3C9},
};

// The characters accepted between '&' and ';'; '#' lets numeric references through.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#';
}

// Lower-case name of the tag at text[pos] == '<' (without '/'), and whether it closes.
struct Tag {
  std::string name;
  bool closing = false;
  std::size_t end = 0;  // one past '>'
};

// `nextClose` caches where the next '>' lies at or after some earlier
// position, so that a run of "<" without ">" is searched once, not once per
// "<" (which made such text quadratic).
std::optional<Tag> readTag(std::string_view text, std::size_t pos, std::size_t& nextClose) {
  // The cached '>' is reused while it still lies after pos; a new search is made only when it is
  // behind. npos stays npos, because once no '>' follows some position, none follows any later one
  // either. Passing 0 at the start forces the first search.
  if (nextClose != std::string_view::npos && nextClose <= pos) nextClose = text.find('>', pos + 1);
  const std::size_t close = nextClose;
  if (close == std::string_view::npos) return std::nullopt;
  Tag tag;
  tag.end = close + 1;
  std::size_t p = pos + 1;
  // A '/' right after '<' marks a closing tag; the name begins after it.
  if (p < close && text[p] == '/') {
    tag.closing = true;
    ++p;
  }
  // Names are lowercased, so <BR> and <br> are alike.
  while (p < close && (std::isalnum(static_cast<unsigned char>(text[p])) || text[p] == '-' ||
                       text[p] == ':' || text[p] == '_')) {
    char c = text[p++];
    tag.name += static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
  }
  // "<" followed by no name ("a < b") is text, not a tag; comments and
  // declarations ("<!--", "<?xml") are tags without a name.
  if (tag.name.empty() && !tag.closing && p < close && text[p] != '!' && text[p] != '?')
    return std::nullopt;
  // A tag may have an empty name: a closing "</>", "<!…" and "<?…", or "<>".
  return tag;
}

bool isBreakTag(const std::string& name) { return name == "br"; }

// Besides the HTML blocks, the XDXF tags def, ar, k and ex also start a new line.
bool isBlockTag(const std::string& name) {
  static const char* const kBlocks[] = {"p",  "div", "li", "tr", "h1", "h2",         "h3",  "h4",
                                        "h5", "h6",  "ul", "ol", "dd", "dt",         "blockquote",
                                        "table", "hr", "def", "ar", "k", "ex"};
  for (const char* b : kBlocks) {
    if (name == b) return true;
  }
  return false;
}

// Trailing blanks go first, and a newline is added only when the output is not empty and does not
// already end in one. Back-to-back blocks therefore give one line break, whereas <br> always adds
// one.
void newLine(std::string& out) {
  while (!out.empty() && out.back() == ' ') out.pop_back();
  if (!out.empty() && out.back() != '\n') out += '\n';
}

}  // namespace

// Numeric references take '#' followed by decimal digits, or by 'x' or 'X' and hex digits, at most
// eight of them. Zero, values above 0x10FFFF and surrogates are refused. Named ones must match a
// kEntities name exactly, case included. Example: "#xE9" gives 0xE9, appended as the two bytes of
// é. On false, out is left as it was.
bool decodeEntity(std::string_view name, std::string& out) {
  if (name.size() >= 2 && name[0] == '#') {
    char32_t value = 0;
    bool hex = name[1] == 'x' || name[1] == 'X';
    std::size_t i = hex ? 2 : 1;
    // "#" or "#x" with no digits is refused, as is a ninth digit.
    if (i >= name.size() || name.size() - i > 8) return false;
    for (; i < name.size(); ++i) {
      char c = name[i];
      int digit;
      if (c >= '0' && c <= '9') {
        digit = c - '0';
      } else if (hex && c >= 'a' && c <= 'f') {
        digit = c - 'a' + 10;
      } else if (hex && c >= 'A' && c <= 'F') {
        digit = c - 'A' + 10;
      } else {
        return false;
      }
      value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    }
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
    appendUtf8(out, value);
    return true;
  }
  // A linear search is enough for about a hundred names.
  for (const NamedEntity& e : kEntities) {
    if (name == e.name) {
      appendUtf8(out, e.value);
      return true;
    }
  }
  return false;
}

// The interrupt callback is empty, so the conversion cannot stop early and the result is always
// filled.
std::string markupToText(std::string_view text, Markup markup) {
  std::string out;
  markupToText(text, markup, out, {});
  return out;
}

namespace {

bool isLinkMark(char c) { return c == kLinkStart || c == kLinkTarget || c == kLinkEnd; }

void appendWithoutLinkMarks(std::string_view text, std::string& out) {
  for (char c : text) {
    if (!isLinkMark(c)) out += c;
  }
}

// The word an HTML link's "bword://" address names ("" when the tag has
// none), its %XX escapes decoded.
std::string bwordTarget(std::string_view tag) {
  const std::size_t at = tag.find("bword://");
  if (at == std::string_view::npos) return {};
  std::string target;
  for (std::size_t i = at + 8; i < tag.size(); ++i) {
    const char c = tag[i];
    if (c == '"' || c == '\'' || c == '>' || c == ' ') break;
    auto hex = [](char h) {
      return h >= '0' && h <= '9' ? h - '0' : h >= 'a' && h <= 'f' ? h - 'a' + 10
                                         : h >= 'A' && h <= 'F' ? h - 'A' + 10 : -1;
    };
    // "%20" becomes a space. A '%' without two hex digits after it is kept as it is.
    if (c == '%' && i + 2 < tag.size() && hex(tag[i + 1]) >= 0 && hex(tag[i + 2]) >= 0) {
      target += static_cast<char>(hex(tag[i + 1]) * 16 + hex(tag[i + 2]));
      i += 2;
    } else {
      target += c;
    }
  }
  std::string clean;
  // Mark bytes are taken out, so a decoded address cannot put marks into the output.
  appendWithoutLinkMarks(target, clean);
  return clean;
}

// One pass over the text. A '<' that reads as a tag updates the link, script and line-break state
// and writes no text of its own. A '<' that does not read as a tag is written as text. Any other
// byte is dropped, decoded as an entity, folded as HTML white space, or copied. The result is
// trimmed at both ends.
bool convertMarkup(std::string_view text, Markup markup, std::string& result,
                   const std::function<bool()>& interrupted, bool links) {
  result.clear();
  // Without markup the text is copied; with links asked for, its mark bytes are left out so that
  // none pass through as links.
  if (markup == Markup::kNone) {
    if (links) {
      appendWithoutLinkMarks(text, result);
    } else {
      result.assign(text);
    }
    return true;
  }
  std::string out;
  out.reserve(text.size());
  const bool html = markup == Markup::kHtml;
  std::size_t pos = 0;
  // 0 makes readTag search at the first '<'.
  std::size_t nextClose = 0;  // see readTag; 0 makes the first "<" search
  // interrupted is asked once per 2^20 bytes of input; stopping returns false with result left
  // empty.
  std::size_t nextPoll = std::size_t{1} << 20;
  std::string skipUntil;  // contents of <script>/<style> are not text
  // Set after a line break so that blanks indenting the next markup line are dropped.
  bool afterBreak = false;
  // The open link, when `links`: the tag that opened it ("kref" or "a") and
  // the word it looks up ("" for the linked text itself).
  std::string linkTag;
  std::string linkTarget;
  // The target is written only for an <a> link. A kref link's target is its own text, so it gets
  // just start and end marks.
  auto closeLink = [&] {
    if (!linkTarget.empty()) {
      out += kLinkTarget;
      out += linkTarget;
    }
    out += kLinkEnd;
    linkTag.clear();
    linkTarget.clear();
  };
  while (pos < text.size()) {
    if (pos >= nextPoll) {
      if (interrupted && interrupted()) return false;
      nextPoll = pos + (std::size_t{1} << 20);
    }
    char c = text[pos];
    if (c == '<') {
      // A '<' that is no tag falls through and is written as text, as in "a < b".
      if (std::optional<Tag> tag = readTag(text, pos, nextClose)) {
        // A comment runs to "-->", which may lie past the '>' readTag found; an unclosed one takes
        // the rest of the text.
        if (text.substr(pos, 4) == "<!--") {
          std::size_t end = text.find("-->", pos + 4);
          pos = end == std::string_view::npos ? text.size() : end + 3;
          continue;
        }
        const std::string_view tagText = text.substr(pos, tag->end - pos);
        pos = tag->end;
        // Links inside script or style are ignored. A second opening tag while a link is open is
        // ignored too, and only the closing tag with the open link's name ends it.
        if (links && skipUntil.empty()) {
          if (!tag->closing && linkTag.empty() && tag->name == "kref") {
            out += kLinkStart;
            linkTag = "kref";
          } else if (!tag->closing && linkTag.empty() && tag->name == "a") {
            // An <a> with no bword address is no link; its text stays plain.
            if (std::string target = bwordTarget(tagText); !target.empty()) {
              out += kLinkStart;
              linkTag = "a";
              linkTarget = std::move(target);
            }
          } else if (tag->closing && !linkTag.empty() && tag->name == linkTag) {
            closeLink();
          }
        }
        // Inside script or style, every tag but the matching closing one is passed over.
        if (!skipUntil.empty()) {
          if (tag->closing && tag->name == skipUntil) skipUntil.clear();
          continue;
        }
        if (!tag->closing && (tag->name == "script" || tag->name == "style")) {
          skipUntil = tag->name;
        } else if (isBreakTag(tag->name)) {
          out += '\n';
          afterBreak = true;
        } else if (isBlockTag(tag->name)) {
          newLine(out);
          afterBreak = true;
        }
        continue;
      }
    }
    // Text inside script or style is dropped, and so are blanks right after a line break.
    if (!skipUntil.empty() || (afterBreak && (c == ' ' || c == '\t'))) {
      // Blanks that only indented the markup after a line break are not text.
      ++pos;
      continue;
    }
    afterBreak = false;
    // Mark bytes from the source are dropped, so only this code writes marks.
    if (links && isLinkMark(c)) {
      ++pos;
      continue;
    }
    // The name may be up to ten characters long and must end in ';'. Otherwise, or when
    // decodeEntity refuses it, the '&' is written as text, so "&unknown;" stays as it is.
    if (c == '&') {
      std::size_t end = pos + 1;
      while (end < text.size() && end - pos <= 10 && isNameChar(text[end])) ++end;
      if (end < text.size() && text[end] == ';' &&
          decodeEntity(text.substr(pos + 1, end - pos - 1), out)) {
        pos = end + 1;
        continue;
      }
    }
    // A blank is written only after text, never at the start of a line or after another blank.
    if (html && (c == '\n' || c == '\r' || c == '\t' || c == ' ')) {
      // In HTML a run of white space is one blank; only tags break lines.
      if (!out.empty() && out.back() != ' ' && out.back() != '\n') out += ' ';
      ++pos;
      continue;
    }
    out += c;
    ++pos;
  }
  // An unclosed link is closed at the end, so every start mark has its end mark.
  if (!linkTag.empty()) closeLink();
  while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
  // Blanks and newlines are trimmed from both ends.
  std::size_t start = 0;
  while (start < out.size() && (out[start] == '\n' || out[start] == ' ')) ++start;
  result.assign(out, start);
  return true;
}

}  // namespace

bool markupToText(std::string_view text, Markup markup, std::string& result,
                  const std::function<bool()>& interrupted) {
  return convertMarkup(text, markup, result, interrupted, false);
}

bool markupToLinkedText(std::string_view text, Markup markup, std::string& result,
                        const std::function<bool()>& interrupted) {
  return convertMarkup(text, markup, result, interrupted, true);
}

// ---------------------------------------------------------------------------
// Paragraphs and dictd references

namespace {

// '\r' counts as a blank, so the CR of a CRLF line is trimmed with the trailing blanks.
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The width of the marker that starts a list item or a label ("1. ", "(a) ",
// "- ", "n 1: ", "Note: ", "Syn. "), blanks after it included; 0 for none.
std::size_t markerWidth(std::string_view content) {
  // blanksAfter returns the index just past the blanks after a marker, which is the whole width
  // from the start of the content. It returns 0 when no blank follows, so "1.5" is no marker.
  // Example: "12) x" has ')' at index 2 and the blank ends at 4, so the width is 4.
  std::size_t i = 0;
  auto blanksAfter = [&](std::size_t at) -> std::size_t {
    if (at >= content.size() || content[at] != ' ') return 0;
    std::size_t end = at;
    while (end < content.size() && content[end] == ' ') ++end;
    return end;
  };
  // 1. 12) 3:
  while (i < content.size() && i < 3 && isDigit(content[i])) ++i;
  // One to three digits, then '.', ')' or ':'.
  if (i > 0 && i < content.size() && (content[i] == '.' || content[i] == ')' || content[i] == ':'))
    return blanksAfter(i + 1);
  // (a) (iv) (12)
  if (!content.empty() && content[0] == '(') {
    // One to four letters or digits in parentheses: (a), (iv), (12).
    i = 1;
    while (i < content.size() && i <= 4 && (isAsciiLetter(content[i]) || isDigit(content[i]))) ++i;
    if (i > 1 && i < content.size() && content[i] == ')') return blanksAfter(i + 1);
  }
  // - item, * item, the bullet U+2022
  if (content.size() > 1 && (content[0] == '-' || content[0] == '*') && content[1] == ' ')
    return blanksAfter(1);
  // The bullet U+2022 in its three UTF-8 bytes, followed by a blank.
  if (content.substr(0, 3) == "\xE2\x80\xA2") return blanksAfter(3);
  // Note: Syn. n 1: v 2:
  i = 0;
  while (i < content.size() && i < 12 && isAsciiLetter(content[i])) ++i;
  // A word of up to twelve letters followed by ':' ("Note:"), or "Syn.", or a word of up to four
  // letters, a blank, one to three digits and ':' ("n 1:").
  if (i > 0 && i < content.size()) {
    if (content[i] == ':' || content.substr(0, i + 1) == "Syn.") return blanksAfter(i + 1);
    if (i <= 4 && content[i] == ' ') {
      std::size_t j = i + 1;
      while (j < content.size() && j < i + 4 && isDigit(content[j])) ++j;
      if (j > i + 1 && j < content.size() && content[j] == ':') return blanksAfter(j + 1);
    }
  }
  return 0;
}

// Lines that are never part of a paragraph: a bracketed note of source
// ("[1913 Webster]") and an attribution ("--Pope.").
bool standsApart(std::string_view content) {
  // Callers pass content that is not empty, since front and back need a character.
  return (content.front() == '[' && content.back() == ']') || content.substr(0, 2) == "--";
}

}  // namespace

// The first pass records each line's start, length, length without trailing blanks, and number of
// characters. The width is the longest line's character count, but never less than
// kWrapWidthFloor. The second pass either appends a line to the paragraph before it or starts a
// new output line, copied raw.
void joinParagraphs(std::string_view text, std::string& out) {
  // One sweep over the bytes finds the lines, their widths and their ends
  // without trailing blanks; the decisions then look at each line once.
  struct Line {
    std::size_t start, length, trimmed, width;  // bytes, bytes, bytes, characters (trimmed)
  };
  // Reused across calls, one per thread, so its storage is not allocated again each time.
  static thread_local std::vector<Line> lines;
  lines.clear();
  std::size_t width = kWrapWidthFloor;
  // The condition is <=, so a text ending in '\n' gives a last empty line and the newline
  // survives, and empty text gives one empty line, which comes out as "".
  for (std::size_t start = 0; start <= text.size();) {
    const void* nl = std::memchr(text.data() + start, '\n', text.size() - start);
    const std::size_t end = nl ? static_cast<std::size_t>(static_cast<const char*>(nl) - text.data()) : text.size();
    std::size_t trimmed = end - start;
    while (trimmed > 0 && isBlank(text[start + trimmed - 1])) --trimmed;
    // Counts the bytes that are not UTF-8 continuation bytes (10xxxxxx), that is, the characters
    // of valid UTF-8.
    std::size_t chars = 0;  // a branch-free count the compiler vectorises
    for (std::size_t k = start; k < start + trimmed; ++k)
      chars += (static_cast<unsigned char>(text[k]) & 0xC0) != 0x80;
    lines.push_back({start, end - start, trimmed, chars});
    width = std::max(width, chars);
    start = end + 1;
  }

  out.clear();
  out.reserve(text.size());
  bool open = false;          // the line before belongs to a paragraph
  bool itemParagraph = false; // the paragraph began with a list item or a label
  bool continuationKnown = false;
  std::size_t firstIndent = 0, continuationIndent = 0;
  std::size_t previousWidth = 0;  // characters of the line before, its indentation included
  bool first = true;
  for (const Line& l : lines) {
    const std::string_view raw = text.substr(l.start, l.length);
    const std::string_view line = raw.substr(0, l.trimmed);
    std::size_t indent = 0;
    while (indent < line.size() && line[indent] == ' ') ++indent;
    const std::string_view content = line.substr(indent);
    // A blank line is copied as it is and ends any paragraph.
    if (content.empty()) {
      if (!first) out += '\n';
      out.append(raw);
      first = false;
      open = false;
      continue;
    }
    // A line that starts with a list marker or label always begins a new paragraph.
    const std::size_t marker = markerWidth(content);
    bool join = false;
    // A line joins only an open paragraph, and only when it has no marker and does not stand
    // apart.
    if (open && marker == 0 && !standsApart(content)) {
      std::size_t firstWord = 0;
      for (std::size_t k = 0; k < content.size() && content[k] != ' '; ++k)
        firstWord += (static_cast<unsigned char>(content[k]) & 0xC0) != 0x80;
      // The previous line was full if its next word would not have fit after it. Its width
      // includes its indentation. A line that ended with room to spare was broken on purpose, so
      // it is kept.
      if (previousWidth + 1 + firstWord > width) {
        if (continuationKnown) {
          // Once the continuation indent is known, only lines at that indent join; in an item
          // paragraph, lines back at the first line's indent join too.
          join = indent == continuationIndent || (itemParagraph && indent == firstIndent);
        } else {
          // Before that, the indent may differ from the first line's by at most four.
          join = indent + 4 >= firstIndent && indent <= firstIndent + 4;
        }
      }
    }
    // The previous line was appended raw, so its trailing blanks are removed before the single
    // joining blank.
    if (join) {
      while (!out.empty() && isBlank(out.back())) out.pop_back();
      out += ' ';
      out.append(content);
      // The first joined line fixes where continuation lines are indented.
      if (!continuationKnown) {
        continuationKnown = true;
        continuationIndent = indent;
      }
    } else {
      if (!first) out += '\n';
      out.append(raw);
      // For an item, continuation text lines up after the marker: "   1. A book" has indent 3 and
      // marker width 3, which gives 6, as in "      alphabetically".
      firstIndent = indent;
      itemParagraph = marker != 0;
      continuationKnown = itemParagraph;
      continuationIndent = indent + marker;
    }
    first = false;
    // A line of its own ("[1913 Webster]") takes nothing after it either.
    open = !standsApart(content);
    // Kept for the next line's fullness check.
    previousWidth = l.width;
  }
}

std::string joinParagraphs(std::string_view text) {
  std::string out;
  joinParagraphs(text, out);
  return out;
}

std::string markDictdLinks(std::string_view text) {
  std::string out;
  markDictdLinks(text, out);
  return out;
}

void markDictdLinks(std::string_view text, std::string& out) {
  // A '{' with no '}' within 200 bytes stays text.
  constexpr std::size_t kLongest = 200;
  out.clear();
  out.reserve(text.size());
  std::size_t pos = 0;
  while (pos < text.size()) {
    // Text up to the next brace or mark goes over in one piece (a NUL is
    // text here: the search stops at it and goes on).
    std::size_t run = pos;
    // findMarkOr stops at a byte below 4 or at '{'. A NUL is copied as text and the search goes on
    // past it; the other marks are dropped below.
    for (;;) {
      run = findMarkOr(text, run, '{');
      if (run == text.size() || text[run] != '\0') break;
      ++run;
    }
    out.append(text, pos, run - pos);
    pos = run;
    if (pos == text.size()) break;
    const char c = text[pos];
    if (isLinkMark(c)) {
      ++pos;
      continue;
    }
    // The link ends at the first "}", unless another "{" or a blank line
    // comes first or it runs too long.
    std::size_t close = std::string_view::npos;
    // The search stops at another '{' or at a blank line (two newlines in a row); in either case
    // the brace is not a link.
    for (std::size_t i = pos + 1; i < text.size() && i - pos <= kLongest; ++i) {
      if (text[i] == '}') {
        close = i;
        break;
      }
      if (text[i] == '{' || (text[i] == '\n' && i + 1 < text.size() && text[i + 1] == '\n')) break;
    }
    // With no '}', inner is empty, so the target is empty and the '{' is written as text.
    const std::string_view inner =
        close == std::string_view::npos ? std::string_view() : text.substr(pos + 1, close - pos - 1);
    std::string target;
    bool blank = false;
    // The target is the inner text with marks removed, and each run of white space turned into one
    // blank, none at either end. Example: "cat-o'-nine-\n   tails" gives "cat-o'-nine- tails".
    for (char ch : inner) {
      if (isLinkMark(ch)) continue;
      if (ch == ' ' || ch == '\t' || ch == '\n' || ch == '\r') {
        blank = !target.empty();
        continue;
      }
      if (blank) target += ' ';
      blank = false;
      target += ch;
    }
    // An unclosed, empty or blank-only brace keeps its '{' as text, and scanning resumes just
    // after it. This is why "a { b {} c {d" comes out unchanged.
    if (target.empty()) {
      out += c;
      ++pos;
      continue;
    }
    out += kLinkStart;
    appendWithoutLinkMarks(inner, out);
    // The target is written only when it differs from the text shown, for example when a line
    // break inside the braces was folded to a blank.
    if (target != inner) {
      out += kLinkTarget;
      out += target;
    }
    out += kLinkEnd;
    pos = close + 1;
  }
}

}  // namespace lexora::mkdict
