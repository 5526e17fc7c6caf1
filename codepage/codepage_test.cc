/*
 * Tests CodePage against the C library's iconv: opening by number or name, converting known text
 * both ways, turning what a code page cannot hold into "?", and counting look-alikes and losses
 * when transliterating. It also checks the number-to-name mapping and how a LEXORA_CODEPAGE value
 * becomes a code page or an error naming it. Every test opens its own CodePage, so no descriptor
 * state carries from one test to the next.
 */
#include "codepage/codepage.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace lexora {
namespace {

// Records a test failure carrying the open error, then moves the code page out of the result.
CodePage openOrDie(const char* spec) {
  CodePageResult r = CodePage::open(spec);
  EXPECT_TRUE(r) << r.error;
  return std::move(*r.codePage);
}

struct KnownText {
  const char* spec;
  const char* iconvName;
  const char* utf8;
  const char* bytes;  // the same text in the code page
};

// Each KnownText case runs both tests below: exact text both ways, and the whole byte range
// through UTF-8.
class RoundTrip : public testing::TestWithParam<KnownText> {};

TEST_P(RoundTrip, KnownTextBothWays) {
  const KnownText& k = GetParam();
  CodePage cp = openOrDie(k.spec);
  EXPECT_EQ(cp.name(), k.iconvName);
  EXPECT_EQ(cp.fromUtf8(k.utf8), k.bytes);
  EXPECT_EQ(cp.toUtf8(k.bytes), k.utf8);
}

// Every byte the code page defines comes back unchanged through UTF-8; every
// byte it leaves undefined reads as "?".
TEST_P(RoundTrip, EveryByteSurvivesUtf8) {
  CodePage cp = openOrDie(GetParam().spec);
  for (int b = 1; b < 256; ++b) {
    const std::string byte(1, static_cast<char>(b));
    const std::string utf8 = cp.toUtf8(byte);
    // A byte that reads back as "?" counts as undefined, except the "?" byte itself, which must
    // still come back unchanged.
    if (utf8 == "?" && b != '?') continue;  // undefined in this code page
    EXPECT_EQ(cp.fromUtf8(utf8), byte) << "byte " << b;
  }
}

// The test name is the spec with every non-alphanumeric character made '_', because gtest names
// allow only letters, digits and '_'; "KOI8-R" becomes "KOI8_R".
INSTANTIATE_TEST_SUITE_P(
    CodePages, RoundTrip,
    testing::Values(KnownText{"850", "CP850", "caf\xC3\xA9 \xC3\x9F", "caf\x82 \xE1"},
                    KnownText{"866", "CP866", "\xD0\x96\xD1\x8F", "\x86\xEF"},
                    KnownText{"869", "CP869", "\xCE\xB1\xCE\xA9", "\xD6\xD5"},
                    KnownText{"1252", "CP1252", "\xE2\x82\xAC\xC3\xA9", "\x80\xE9"},
                    KnownText{"813", "ISO-8859-7", "\xCE\xB1", "\xE1"},
                    KnownText{"915", "ISO-8859-5", "\xD0\x96", "\xB6"},
                    KnownText{"KOI8-R", "KOI8-R", "\xD0\x96", "\xF6"}),
    [](const testing::TestParamInfo<KnownText>& info) {
      std::string name = info.param.spec;
      for (char& c : name)
        if (!isalnum(static_cast<unsigned char>(c))) c = '_';
      return name;
    });

struct Replacement {
  const char* name;
  const char* spec;
  std::string utf8;
  std::string expected;
};

// Malformed input is replaced byte by byte because utf8SequenceLength gives 1 for anything it
// rejects. For the encoded surrogate, lead 0xED allows a second byte only up to 0x9F; 0xA0 fails,
// so each of the three bytes becomes its own "?".
TEST(CodePage, WhatCannotBeHeldBecomesQuestionMark) {
  const Replacement cases[] = {
      {"cyrillic into 850", "850", "a\xD0\x96" "b", "a?b"},
      {"euro into 866", "866", "\xE2\x82\xAC" "1", "?1"},
      {"four-byte char", "1252", "x\xF0\x9F\x98\x80y", "x?y"},
      {"stray continuation byte", "850", "a\x80" "b", "a?b"},
      {"cut-short sequence, each byte", "850", "a\xE2\x82", "a??"},
      {"overlong slash", "850", "\xC0\xAF", "??"},
      {"encoded surrogate", "850", "\xED\xA0\x80", "???"},
      {"invalid lead byte", "1252", "\xFF" "a", "?a"},
      {"embedded NUL kept", "850", std::string("a\0b", 3), std::string("a\0b", 3)},
  };
  for (const Replacement& c : cases) {
    CodePage cp = openOrDie(c.spec);
    EXPECT_EQ(cp.fromUtf8(c.utf8), c.expected) << c.name;
  }
}

TEST(CodePage, UndefinedByteReadsAsQuestionMark) {
  CodePage cp = openOrDie("1252");
  EXPECT_EQ(cp.toUtf8("a\x81z"), "a?z");  // 0x81 has no character in 1252
}

// convert works through a 512-byte buffer, and 2000 pairs give 4000 output bytes. Several iconv
// calls and mid-stream refusals are needed, and each must resume at the right input byte.
TEST(CodePage, LongTextCrossesTheBufferBoundary) {
  CodePage cp = openOrDie("850");
  std::string utf8, bytes;
  for (int i = 0; i < 2000; ++i) {
    utf8 += "\xC3\xA9\xD0\x96";  // é, then Ж which 850 lacks
    bytes += "\x82?";
  }
  EXPECT_EQ(cp.fromUtf8(utf8), bytes);
  // Each 0x82 maps through the table to a 2-byte UTF-8 character, so 3000 bytes give 6000.
  EXPECT_EQ(cp.toUtf8(std::string(3000, '\x82')).size(), 6000u);
}

// A character the code page holds converts exactly and counts as neither; only refused characters
// reach the transliterating descriptor, giving 2 approximated and 1 unheld here.
TEST(CodePage, TransliterationCountsLookAlikesAndLosses) {
  CodePage cp = openOrDie("866");
  // Euro sign and guillemet have look-alikes in 866; a CJK ideograph has none.
  const TransliterationResult r =
      cp.fromUtf8Transliterated("\xD0\x96 \xE2\x82\xAC \xE4\xB8\xAD \xC2\xAB");
  EXPECT_EQ(r.text, "\x86 EUR ? <<");
  EXPECT_EQ(r.approximated, 2u);
  EXPECT_EQ(r.unheld, 1u);
}

// The lone 0xFF has sequence length 1, so the size > 1 check keeps it from the transliterating
// descriptor and it counts as unheld.
TEST(CodePage, TransliterationOfMalformedInputIsALoss) {
  CodePage cp = openOrDie("850");
  const TransliterationResult r = cp.fromUtf8Transliterated("a\xFF" "b");
  EXPECT_EQ(r.text, "a?b");
  EXPECT_EQ(r.approximated, 0u);
  EXPECT_EQ(r.unheld, 1u);
}

// Only plain digit strings are mapped; "850x" fails isPlainNumber and passes through unchanged.
TEST(CodePage, IconvNames) {
  EXPECT_EQ(iconvNameFor("850"), "CP850");
  EXPECT_EQ(iconvNameFor("1252"), "CP1252");
  EXPECT_EQ(iconvNameFor("813"), "ISO-8859-7");
  EXPECT_EQ(iconvNameFor("819"), "ISO-8859-1");
  EXPECT_EQ(iconvNameFor("915"), "ISO-8859-5");
  EXPECT_EQ(iconvNameFor("IBM850"), "IBM850");
  EXPECT_EQ(iconvNameFor("850x"), "850x");
}

struct BadValue {
  const char* value;
  const char* expectedError;
};

// The "(tried ...)" suffix appears only when the iconv name differs from the value, so "xyz" has
// none. The "/" check runs before any descriptor is opened.
TEST(SystemCodePage, BadValueIsAnErrorNamingIt) {
  const BadValue cases[] = {
      {"xyz", "LEXORA_CODEPAGE=\"xyz\": iconv does not know this code page"},
      {"9999", "LEXORA_CODEPAGE=\"9999\": iconv does not know this code page (tried CP9999)"},
      {"UTF-8", "LEXORA_CODEPAGE=\"UTF-8\": not a single-byte code page"},
      {"UTF-16", "LEXORA_CODEPAGE=\"UTF-16\": not a single-byte code page"},
      {"932", "LEXORA_CODEPAGE=\"932\": not a single-byte code page (tried CP932)"},
      {"CP850//IGNORE", "LEXORA_CODEPAGE=\"CP850//IGNORE\": a code page name has no \"/\""},
  };
  for (const BadValue& c : cases) {
    const CodePageResult r = codePageFromEnvironmentValue(c.value);
    EXPECT_FALSE(r) << c.value;
    EXPECT_EQ(r.error, c.expectedError);
  }
}

TEST(SystemCodePage, UnsetOrEmptyMeans850) {
  for (const char* value : {static_cast<const char*>(nullptr), ""}) {
    const CodePageResult r = codePageFromEnvironmentValue(value);
    ASSERT_TRUE(r) << r.error;
    EXPECT_EQ(r.codePage->name(), "CP850");
    EXPECT_TRUE(r.error.empty());
  }
}

// setenv changes the whole process's environment; the test's last step unsets the variable so the
// default applies again.
TEST(SystemCodePage, ReadsTheEnvironment) {
  ASSERT_EQ(setenv("LEXORA_CODEPAGE", "866", 1), 0);
  CodePageResult r = systemCodePage();
  ASSERT_TRUE(r) << r.error;
  EXPECT_EQ(r.codePage->name(), "CP866");
  ASSERT_EQ(setenv("LEXORA_CODEPAGE", "nonsense", 1), 0);
  r = systemCodePage();
  EXPECT_FALSE(r);
  EXPECT_NE(r.error.find("nonsense"), std::string::npos);
  unsetenv("LEXORA_CODEPAGE");
  r = systemCodePage();
  ASSERT_TRUE(r);
  EXPECT_EQ(r.codePage->name(), "CP850");
}

}  // namespace
}  // namespace lexora
