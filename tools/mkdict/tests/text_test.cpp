/*
 * Tests the text helpers: UTF-8 decoding and validation; conversion from UTF-8 into a single-byte
 * code page, with look-alikes and letter and case queries; HTML, Pango and XDXF markup reduced to
 * plain text; wrapped source lines joined into paragraphs; link marking for dictd braces, XDXF
 * kref and StarDict bword anchors; and the eight-bytes-at-a-time mark search, checked against a
 * byte-by-byte one. Expected outputs are written literally, and link marks are made printable
 * through shown() before comparing.
 */
#include "tools/mkdict/text.h"

#include <gtest/gtest.h>

namespace lexora::mkdict {
namespace {

// Each case is decoded from position 0.
TEST(Utf8, DecodesWellFormedAndRefusesTheRest) {
  struct Case {
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"a", true},
      {"\xC3\xA9", true},              // é
      {"\xE2\x82\xAC", true},          // euro sign
      {"\xF0\x9F\x98\x80", true},      // outside the BMP
      {"\xC0\x80", false},             // overlong NUL
      {"\xE0\x80\xAF", false},         // overlong slash
      {"\xED\xA0\x80", false},         // surrogate
      {"\xF4\x90\x80\x80", false},     // above U+10FFFF
      {"\xE2\x82", false},             // cut short
      {"\x80", false},                 // stray continuation byte
      {"\xFF", false},
  };
  for (const Case& c : cases) {
    std::size_t pos = 0;
    // A well-formed sequence must move pos past all its bytes. A refused one must leave pos where
    // it started, at 0, so callers can report the offset of the bad byte.
    EXPECT_EQ(decodeUtf8(c.bytes, pos).has_value(), c.valid) << c.bytes;
    EXPECT_EQ(pos, c.valid ? c.bytes.size() : 0u);
  }
  // "ok " is 3 bytes, é 2 and " then " 6, which puts the next \xC3 at offset 11; the '(' after it
  // is no continuation byte, so 11 is reported. Text with no bad sequence gives npos.
  EXPECT_EQ(findInvalidUtf8("ok \xC3\xA9 then \xC3("), 11u);
  EXPECT_EQ(findInvalidUtf8("all \xCE\xB1 fine"), std::string_view::npos);
}

// Opens the named code page and moves it into a converter.
CodePageConverter converterFor(const char* name) {
  CodePageResult r = CodePage::open(name);
  EXPECT_TRUE(r) << r.error;
  return CodePageConverter(std::move(*r.codePage));
}

// The fourth argument picks what happens to invalid UTF-8: false makes it an error with its offset
// in bad, true replaces it with '?'.
TEST(CodePageConversion, ExactLookAlikeAndUnheldCharacters) {
  CodePageConverter cp850 = converterFor("850");
  std::string out;
  ConversionCounts counts;
  std::size_t bad = 0;
  // é is 0x82 in 850; œ has the look-alike "oe"; a CJK character has none.
  ASSERT_TRUE(cp850.convert("caf\xC3\xA9 \xC5\x93uvre \xE6\xBC\xA2", out, counts, false, bad));
  // é has its own byte, œ is written as its look-alike "oe", and the CJK character has none and
  // becomes '?'. The counts record one look-alike and one unheld character.
  EXPECT_EQ(out, "caf\x82 oeuvre ?");
  EXPECT_EQ(counts.transliterated, 1u);
  EXPECT_EQ(counts.unheld, 1u);

  out.clear();
  // \xFF at offset 2 is no valid UTF-8, so convert fails and reports offset 2.
  EXPECT_FALSE(cp850.convert("ab\xFFz", out, counts, false, bad));
  EXPECT_EQ(bad, 2u);
  out.clear();
  // The same input, with replacing allowed, gives '?' for the bad byte and one invalidReplaced.
  ASSERT_TRUE(cp850.convert("ab\xFFz", out, counts, true, bad));
  EXPECT_EQ(out, "ab?z");
  EXPECT_EQ(counts.invalidReplaced, 1u);
}

// The code page bytes for α and Α are learned by converting them, not written by hand.
TEST(CodePageConversion, LettersAndCaseOfAGreekCodePage) {
  CodePageConverter greek = converterFor("ISO-8859-7");
  std::string alpha, capitalAlpha;
  ConversionCounts counts;
  std::size_t bad = 0;
  greek.convert("\xCE\xB1", alpha, counts, false, bad);         // α
  greek.convert("\xCE\x91", capitalAlpha, counts, false, bad);  // Α
  auto a = static_cast<unsigned char>(alpha[0]);
  auto capitalA = static_cast<unsigned char>(capitalAlpha[0]);
  // isLetter takes code page bytes; ASCII letters keep their usual meaning in this page.
  EXPECT_TRUE(greek.isLetter(a));
  EXPECT_TRUE(greek.isLetter('q'));
  EXPECT_FALSE(greek.isLetter('-'));
  EXPECT_FALSE(greek.isLetter('7'));
  // A capital maps to its small letter's byte; a small letter has no smaller form and gives
  // nullopt.
  ASSERT_TRUE(greek.smallLetterOf(capitalA).has_value());
  EXPECT_EQ(*greek.smallLetterOf(capitalA), a);
  EXPECT_EQ(*greek.smallLetterOf('Q'), 'q');
  EXPECT_FALSE(greek.smallLetterOf(a).has_value());
}

// HTML folds each run of white space to one blank and breaks lines only at <br> and block tags. It
// decodes named, decimal and hex entities, and keeps an unknown entity and a '<' with no name as
// text. Script contents and comments are dropped. Pango keeps its newlines. XDXF starts a line at
// k, def and ex. With no markup the text passes through unchanged.
TEST(Markup, BecomesPlainTextWithLineBreaksKept) {
  struct Case {
    Markup markup;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {Markup::kHtml, "<b>bold</b> and <i>it</i><br>next&amp;last", "bold and it\nnext&last"},
      {Markup::kHtml, "<p>one\n   two</p><p>three</p>", "one two\nthree"},
      {Markup::kHtml, "caf&eacute; &#233;&#xE9; &unknown; a < b", "caf\xC3\xA9 \xC3\xA9\xC3\xA9 &unknown; a < b"},
      {Markup::kHtml, "x<script>var a = '<b>';</script>y<!-- note -->z", "xyz"},
      {Markup::kPango, "<span foreground=\"blue\">word</span>\n<i>noun</i> thing", "word\nnoun thing"},
      {Markup::kXdxf, "<k>key</k><def>first<ex>an example</ex></def>", "key\nfirst\nan example"},
      {Markup::kXdxf, "line one\nline two &lt;x&gt;", "line one\nline two <x>"},
      {Markup::kNone, "<b>kept</b>", "<b>kept</b>"},
  };
  for (const Case& c : cases) EXPECT_EQ(markupToText(c.in, c.markup), c.out) << c.in;
}

// Source snippets as dictd and GCIDE wrap them, and what the compiler keeps.
// The width is the longest line of the snippet (at least 60 characters).
TEST(Paragraphs, JoinLinesWrappedForWidthKeepBreaksThatMeanSomething) {
  struct Case {
    const char* what;
    std::string source;
    std::string joined;
  };
  // In the first case the width is 66, the first line's length. That line plus a blank plus
  // "dictus," (7) comes to 74, more than 66, so the next line joins. The 35-character line after
  // it leaves room for "A", so "A short line." stays on its own line.
  const Case cases[] = {
      {"prose with a hanging first line",
       "Dictum \\Dic\"tum\\, n.; pl. L. {Dicta}, E. {Dictums}. [L., neuter of\n"
       "   dictus, p. p. of dicere to say.]\n"
       "   A short line.\n",
       "Dictum \\Dic\"tum\\, n.; pl. L. {Dicta}, E. {Dictums}. [L., neuter of dictus, p. p. of "
       "dicere to say.]\n"
       "   A short line.\n"},
      {"numbered senses, each continued under its text",
       "   1. A book containing the words of a language, arranged in a row\n"
       "      alphabetically, with explanations of their meanings.\n"
       "      [1913 Webster]\n"
       "   2. Hence, a book containing the words belonging to any system\n"
       "      or province of knowledge.",
       "   1. A book containing the words of a language, arranged in a row alphabetically, with "
       "explanations of their meanings.\n"
       "      [1913 Webster]\n"
       "   2. Hence, a book containing the words belonging to any system or province of "
       "knowledge."},
      {"lettered items and a note label",
       "      (a) A judicial opinion expressed by judges on points that do not\n"
       "          necessarily arise in the case.\n"
       "      (b) An arbitrament.\n"
       "   Note: The makers of this instrument spell it dictograph; it is often\n"
       "         used in offices.",
       "      (a) A judicial opinion expressed by judges on points that do not necessarily arise in "
       "the case.\n"
       "      (b) An arbitrament.\n"
       "   Note: The makers of this instrument spell it dictograph; it is often used in offices."},
      {"verse: short lines stay",
       "            The curfew tolls the knell of parting day,\n"
       "            The lowing herd wind slowly o'er the lea.\n"
       "                                                  --Gray.",
       "            The curfew tolls the knell of parting day,\n"
       "            The lowing herd wind slowly o'er the lea.\n"
       "                                                  --Gray."},
      {"an indented quotation is its own paragraph, joined within",
       "   Anything more than a truth which is long enough to wrap here and\n"
       "            I applied myself to the perusal of our writers; and\n"
       "            noting whatever might be of use to ascertain it.\n"
       "\n"
       "   After a blank line, a new paragraph begins and it wraps too for\n"
       "   its width.",
       "   Anything more than a truth which is long enough to wrap here and\n"
       "            I applied myself to the perusal of our writers; and noting whatever might be "
       "of use to ascertain it.\n"
       "\n"
       "   After a blank line, a new paragraph begins and it wraps too for its width."},
      {"a bullet list and attributions stay apart",
       "   - the first item of a list which is long enough to fill a line\n"
       "   - the second item\n"
       "   a line long enough to be full by the width of the text here ok\n"
       "   --Shak.",
       "   - the first item of a list which is long enough to fill a line\n"
       "   - the second item\n"
       "   a line long enough to be full by the width of the text here ok\n"
       "   --Shak."},
      {"short text is never joined", "hello /h\xC9\x99\xCB\x88lo\xCA\x8A/\n greeting",
       "hello /h\xC9\x99\xCB\x88lo\xCA\x8A/\n greeting"},
      {"empty", "", ""},
  };
  // joinParagraphs returns the whole text with its lines joined or kept; the case name is printed
  // on failure.
  for (const Case& c : cases) EXPECT_EQ(joinParagraphs(c.source), c.joined) << c.what;
}

// Replaces the three link mark bytes with <, | and >, so the expected strings stay readable.
std::string shown(const std::string& marked) {
  std::string out;
  for (char c : marked) {
    out += c == kLinkStart ? '<' : c == kLinkTarget ? '|' : c == kLinkEnd ? '>' : c;
  }
  return out;
}

TEST(References, MarkedPerSourceFormat) {
  struct Case {
    const char* what;
    Markup markup;  // kNone: dictd braces
    std::string source;
    std::string marked;  // <text> or <text|target>
  };
  const Case cases[] = {
      {"dictd braces", Markup::kNone, "See {Diction}, and cf. {Ditto}.", "See <Diction>, and cf. <Ditto>."},
      {"dictd over a line break", Markup::kNone, "{cat-o'-nine-\n   tails} x",
       "<cat-o'-nine-\n   tails|cat-o'-nine- tails> x"},
      {"dictd unclosed and empty stay text", Markup::kNone, "a { b {} c {d", "a { b {} c {d"},
      {"dictd stray marks dropped", Markup::kNone, "a\x01" "b{c}", "ab<c>"},
      {"XDXF kref", Markup::kXdxf, "<k>cat</k> see <kref>kitten</kref>", "cat\nsee <kitten>"},
      {"StarDict bword link", Markup::kHtml, "see <a href=\"bword://young%20cat\">kitten</a>.",
       "see <kitten|young cat>."},
      {"other links are text", Markup::kHtml, "<a href=\"http://x\">site</a>", "site"},
      {"unclosed kref ends with the text", Markup::kXdxf, "<kref>cat", "<cat>"},
  };
  for (const Case& c : cases) {
    std::string out;
    // Dictd text is plain, so its braces go through markDictdLinks; the other formats go through
    // the markup converter with links on.
    if (c.markup == Markup::kNone) {
      out = markDictdLinks(c.source);
    } else {
      ASSERT_TRUE(markupToLinkedText(c.source, c.markup, out, {}));
    }
    EXPECT_EQ(shown(out), c.marked) << c.what;
  }
  // Without links asked for, the markup's text alone, as before.
  EXPECT_EQ(markupToText("see <kref>kitten</kref>", Markup::kXdxf), "see kitten");
}

}  // namespace
}  // namespace lexora::mkdict

namespace lexora::mkdict {
namespace {

// findMarkOr looks at eight bytes at a time: against a byte-by-byte search,
// on texts of every length up to a few words, with the byte sought at every
// place, among bytes of every kind (NUL, marks, ASCII, high bytes).
TEST(FindMarkOr, FindsWhatAByteByByteSearchFinds) {
  // A fixed-seed linear congruential generator, so every run tests the same texts; the high bits
  // are returned because the low bits of such a generator repeat quickly.
  std::uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return seed >> 16;
  };
  // The fillers are bytes of 4 and above of every kind; the sought bytes are NUL and 1–3, the
  // bytes findMarkOr stops at.
  const char fillers[] = {'a', ' ', '{', '}', '\x04', '\x7f', '\x80', '\xfc', '\xff', '\x3b'};
  const char sought[] = {'\0', '\x01', '\x02', '\x03'};
  for (int round = 0; round < 2000; ++round) {
    std::string text(next() % 40, 'x');
    for (char& c : text) c = fillers[next() % sizeof fillers];
    // Two rounds in three plant one sought byte at a random place.
    if (!text.empty() && next() % 3 != 0) text[next() % text.size()] = sought[next() % 4];
    // also is '{' half the time. Otherwise it is NUL, which adds nothing, since bytes below 4 stop
    // the search anyway.
    const char also = next() % 2 == 0 ? '{' : '\0';
    // from runs up to and including the text's size, so a search that starts at the end must
    // return the size.
    for (std::size_t from = 0; from <= text.size(); ++from) {
      // The reference answer is the first position from `from` holding a byte below 4 or equal to
      // also, or the size when there is none.
      std::size_t expected = from;
      while (expected < text.size() && static_cast<unsigned char>(text[expected]) >= 4 &&
             !(also != 0 && text[expected] == also))
        ++expected;
      ASSERT_EQ(findMarkOr(text, from, also), expected) << round << " from " << from;
    }
  }
}

}  // namespace
}  // namespace lexora::mkdict
