#include "tools/mkdict/text.h"

#include <gtest/gtest.h>

namespace lexora::mkdict {
namespace {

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
    EXPECT_EQ(decodeUtf8(c.bytes, pos).has_value(), c.valid) << c.bytes;
    EXPECT_EQ(pos, c.valid ? c.bytes.size() : 0u);
  }
  EXPECT_EQ(findInvalidUtf8("ok \xC3\xA9 then \xC3("), 11u);
  EXPECT_EQ(findInvalidUtf8("all \xCE\xB1 fine"), std::string_view::npos);
}

CodePageConverter converterFor(const char* name) {
  CodePageResult r = CodePage::open(name);
  EXPECT_TRUE(r) << r.error;
  return CodePageConverter(std::move(*r.codePage));
}

TEST(CodePageConversion, ExactLookAlikeAndUnheldCharacters) {
  CodePageConverter cp850 = converterFor("850");
  std::string out;
  ConversionCounts counts;
  std::size_t bad = 0;
  // é is 0x82 in 850; œ has the look-alike "oe"; a CJK character has none.
  ASSERT_TRUE(cp850.convert("caf\xC3\xA9 \xC5\x93uvre \xE6\xBC\xA2", out, counts, false, bad));
  EXPECT_EQ(out, "caf\x82 oeuvre ?");
  EXPECT_EQ(counts.transliterated, 1u);
  EXPECT_EQ(counts.unheld, 1u);

  out.clear();
  EXPECT_FALSE(cp850.convert("ab\xFFz", out, counts, false, bad));
  EXPECT_EQ(bad, 2u);
  out.clear();
  ASSERT_TRUE(cp850.convert("ab\xFFz", out, counts, true, bad));
  EXPECT_EQ(out, "ab?z");
  EXPECT_EQ(counts.invalidReplaced, 1u);
}

TEST(CodePageConversion, LettersAndCaseOfAGreekCodePage) {
  CodePageConverter greek = converterFor("ISO-8859-7");
  std::string alpha, capitalAlpha;
  ConversionCounts counts;
  std::size_t bad = 0;
  greek.convert("\xCE\xB1", alpha, counts, false, bad);         // α
  greek.convert("\xCE\x91", capitalAlpha, counts, false, bad);  // Α
  auto a = static_cast<unsigned char>(alpha[0]);
  auto capitalA = static_cast<unsigned char>(capitalAlpha[0]);
  EXPECT_TRUE(greek.isLetter(a));
  EXPECT_TRUE(greek.isLetter('q'));
  EXPECT_FALSE(greek.isLetter('-'));
  EXPECT_FALSE(greek.isLetter('7'));
  ASSERT_TRUE(greek.smallLetterOf(capitalA).has_value());
  EXPECT_EQ(*greek.smallLetterOf(capitalA), a);
  EXPECT_EQ(*greek.smallLetterOf('Q'), 'q');
  EXPECT_FALSE(greek.smallLetterOf(a).has_value());
}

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

}  // namespace
}  // namespace lexora::mkdict
