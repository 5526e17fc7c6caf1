// UTF-8 file sets: the folding, the set record, reading and looking up, and
// what a malformed UTF-8 set does.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"
#include "engine/tests/fixture.h"
#include "engine/unicode.h"

namespace lexora {
namespace {

using test::TempDir;

using test::utf8Options;

TEST(Folding, Table) {
  struct Case {
    const char* text;
    const char* folded;
  } cases[] = {
      {"Ecole", "ecole"},            // case
      {"école", "ecole"},            // accent, precomposed
      {"e\xCC\x81"
       "cole",
       "ecole"},                     // accent, combining
      {"ÉCOLE", "ecole"},
      {"Straße", "strasse"},         // full case folding
      {"STRASSE", "strasse"},
      {"αγάπη", "αγαπη"},            // Greek tonos
      {"ΆΓΆΠΗ", "αγαπη"},
      {"λόγος", "λογοσ"},            // final sigma
      {"Ёлка", "елка"},              // Cyrillic diaeresis goes like any accent
      {"ﬁn", "fin"},                 // compatibility ligature
      {"Ｗｏｒｄ", "word"},            // full-width letters
      {"e-mail", "email"},           // punctuation ignored
      {"New York", "newyork"},       // spaces ignored
      {"C++ 2.0", "c20"},            // symbols ignored, digits kept
      {"٣", "٣"},                    // digits of other scripts kept
      {"漢字", "漢字"},               // ideographs untouched
      {"한국어", "한국어"},             // Hangul syllables untouched
      {"が", "か\xE3\x82\x99"},        // kana voicing mark kept (canonical order)
      {"हिंदी", "हिंदी"},                // Indic vowel signs kept
      {"שָׁלוֹם", "שלום"},              // Hebrew points dropped
      {"كَتَبَ", "كتب"},                // Arabic vowel marks dropped
      {"", ""},
      {"!!!", ""},
      {"a\xFF" "b", "ab"},           // malformed bytes dropped
  };
  for (const Case& c : cases) {
    EXPECT_EQ(unicode::foldText(c.text), std::string(c.folded)) << c.text;
  }
}

TEST(Utf8Text, DecodeRefusesMalformedForms) {
  const char* bad[] = {"\x80", "\xC0\xAF", "\xE0\x80\xAF", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xC3", "\xE2\x82"};
  for (const char* b : bad) {
    EXPECT_FALSE(unicode::isValid(b)) << b;
    EXPECT_EQ(unicode::sanitize(b).substr(0, 3), "\xEF\xBF\xBD");
  }
  EXPECT_TRUE(unicode::isValid("plain ascii, long enough for the fast path"));
  EXPECT_TRUE(unicode::isValid("κόσμε 漢字 😀"));
  // Whatever run of ASCII comes before or after it (the ASCII is checked
  // many bytes at a time), a malformed form is found and a sound one kept.
  for (std::size_t before = 0; before < 72; ++before) {
    for (std::size_t after : {0, 5, 40}) {
      const std::string pad(before, 'a'), tail(after, 'z');
      for (const char* b : bad) EXPECT_FALSE(unicode::isValid(pad + b + tail)) << before << " " << b;
      EXPECT_TRUE(unicode::isValid(pad + "\xF0\x9F\x98\x80" + tail)) << before;
    }
  }
  // A cut never ends inside a character.
  EXPECT_EQ(unicode::cutAtBoundary("αβγ", 3), 2u);
  EXPECT_EQ(unicode::cutAtBoundary("漢字", 5), 3u);
  EXPECT_EQ(unicode::cutAtBoundary("ab", 5), 2u);
}

std::vector<FileSetEntry> frenchEntries() {
  return test::entriesFor({"école", "écolier", "ecu", "été", "etc", "zèbre", "abbé", "Straße", "strass",
                           "élève", "Élan", "eau"});
}

TEST(Utf8Set, RecordsItsEncodingAndSortsFolded) {
  TempDir dir;
  test::writeSet(dir, "fr", frenchEntries(), utf8Options());
  Dictionary d("fr", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_TRUE(d.isUtf8());
  EXPECT_TRUE(d.setRecord().present);
  EXPECT_EQ(d.setRecord().encoding, ENCODING_UTF8);
  EXPECT_EQ(d.recordedCodePage(), "");
  std::vector<std::string> words;
  for (int g = 0; g < d.header().headwordCount; ++g) words.emplace_back(d.wordAt(g));
  const std::vector<std::string> expected = {"abbé",   "eau",  "école", "écolier", "ecu",    "Élan",
                                             "élève",  "etc",  "été",   "strass",  "Straße", "zèbre"};
  EXPECT_EQ(words, expected);
}

std::string lookUp(Dictionary& d, const char* word) {
  d.lookup(word);
  return d.selectedHeadword().get();
}

TEST(Utf8Set, LookupIgnoresCaseAndAccents) {
  TempDir dir;
  std::vector<FileSetEntry> entries = frenchEntries();
  for (const char* w : {"αγάπη", "αγαθός", "λόγος", "Москва", "ёлка"}) entries.push_back({w, "x"});
  test::writeSet(dir, "fr", entries, utf8Options());
  Dictionary d("fr", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  struct Case {
    const char* typed;
    const char* found;
  } cases[] = {
      {"ecole", "école"}, {"Ecole", "école"}, {"ÉCOLE", "école"},  {"ete", "été"},
      {"etc", "etc"},     {"αγαπη", "αγάπη"}, {"ΑΓΑΠΗ", "αγάπη"},  {"λογος", "λόγος"},
      {"strasse", "Straße"}, {"STRASSE", "Straße"}, {"strass", "strass"}, {"москва", "Москва"}, {"елка", "ёлка"},
      {"zebre", "zèbre"}, {"e-c-o-l-e", "école"},
  };
  for (const Case& c : cases) EXPECT_EQ(lookUp(d, c.typed), c.found) << c.typed;
  // Words of no letter change nothing.
  const std::int32_t selection = d.selection();
  d.lookup("!?");
  EXPECT_EQ(d.selection(), selection);
}

TEST(Utf8Set, StraßeAndStrasseMeet) {
  TempDir dir;
  test::writeSet(dir, "de", test::entriesFor({"Stock", "Straße", "Strauch"}), utf8Options());
  Dictionary d("de", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(lookUp(d, "strasse"), "Straße");
  EXPECT_EQ(lookUp(d, "STRASSE"), "Straße");
}

TEST(Utf8Set, SixtyCharacterCyrillicHeadwordWhole) {
  TempDir dir;
  std::string longWord;
  for (int i = 0; i < 60; ++i) longWord += i % 2 ? "ж" : "щ";  // 2 bytes each
  ASSERT_EQ(longWord.size(), 120u);
  test::writeSet(dir, "ru", test::entriesFor({"абак", longWord, "юг"}), utf8Options());
  Dictionary d("ru", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_EQ(lookUp(d, longWord.c_str()), longWord);
  EXPECT_EQ(d.takeTextPage().slots[d.selection()], longWord);
  EXPECT_STREQ(d.articleText(d.selection()), (longWord + " article").c_str());
}

TEST(Utf8Set, WriterRefusesWhatTheFormatCannotHold) {
  TempDir dir;
  std::string sixtyOne;
  for (int i = 0; i < 61; ++i) sixtyOne += "я";
  std::string tooManyBytes;
  for (int i = 0; i < 61; ++i) tooManyBytes += "😀";  // 61 × 4 bytes
  for (const std::string& bad : {sixtyOne, tooManyBytes, std::string("a\xFF"), std::string("a -- b")}) {
    WriteResult r = writeFileSet(dir.path("x"), {FileSetEntry{bad, "a"}}, utf8Options());
    EXPECT_FALSE(r.ok) << bad;
  }
  FileSetOptions withMap = utf8Options();
  withMap.mapFrom = "A";
  withMap.mapTo = "a";
  EXPECT_FALSE(writeFileSet(dir.path("y"), {FileSetEntry{"a", "a"}}, withMap).ok);
}

TEST(Utf8Set, EveryHeadwordFindsItselfAcrossPages) {
  TempDir dir;
  std::mt19937 random(7);
  const std::vector<std::string> pieces = {"a", "é", "ß", "o", "Ω", "ж", "字", "n", "ü", "-", " ", "Z"};
  std::vector<std::string> words;
  for (int i = 0; i < 1500; ++i) {
    std::string w = pieces[random() % 5];  // never begins with a blank or a dash
    for (int k = 0; k < 5; ++k) w += pieces[random() % pieces.size()];
    words.push_back(w + std::to_string(i));
  }
  test::writeSet(dir, "mix", test::entriesFor(words), utf8Options());
  Dictionary d("mix", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  for (const std::string& w : words) {
    d.lookup(w.c_str());
    const std::string found = d.selectedHeadword().get();
    EXPECT_EQ(foldedKey(found), foldedKey(w)) << w;
  }
  EXPECT_EQ(d.status(), 0);
}

TEST(Utf8Set, AlphabetIgnoresAHandfulOfForeignHeadwords) {
  std::vector<std::string> folded;
  for (int i = 0; i < 100; ++i) folded.push_back(foldedKey("слово" + std::to_string(i)));
  for (const char* w : {"web", "ok", "φ"}) folded.push_back(foldedKey(w));
  Utf8Alphabet a = deriveUtf8Alphabet(folded);
  EXPECT_EQ(a.letters, "влос");
  EXPECT_EQ(a.scripts, "");
  Utf8Alphabet cjk = deriveUtf8Alphabet({foldedKey("漢字"), foldedKey("かな"), foldedKey("字")});
  EXPECT_EQ(cjk.scripts, "Hani Hira");
}

TEST(Utf8Set, FirstLetterPositionCountsCharacters) {
  TempDir dir;
  test::writeSet(dir, "el", test::entriesFor({"αγάπη", "βιβλίο", "γάτα"}), utf8Options());
  test::writeSet(dir, "ja", test::entriesFor({"漢字", "日本"}), utf8Options());
  Dictionary el("el", dir.prefix().c_str());
  Dictionary ja("ja", dir.prefix().c_str());
  ASSERT_EQ(el.status(), 0);
  ASSERT_EQ(ja.status(), 0);
  EXPECT_EQ(el.firstLetterPositionText("γάτα"), 1);
  EXPECT_EQ(el.firstLetterPositionText("ΓΆΤΑ"), 1);  // capitals and accents fold
  EXPECT_EQ(el.firstLetterPositionText("«βιβλίο»"), 2);
  EXPECT_EQ(el.firstLetterPositionText("cat"), 65535);
  // A Greek letter that no headword holds is no letter of this dictionary.
  EXPECT_EQ(el.firstLetterPositionText("ω"), 65535);
  // Ideographs are claimed whole: a character no headword has still fits.
  EXPECT_EQ(ja.firstLetterPositionText("語"), 1);
  EXPECT_EQ(ja.firstLetterPositionText("γάτα"), 65535);
}

TEST(Utf8Set, MalformedHeadwordGivesStatus2AndBadArticleShowsReplacement) {
  TempDir dir;
  test::writeSet(dir, "u", test::entriesFor({"alpha", "beta", "gamma"}), utf8Options());
  // An article byte made malformed: shown with U+FFFD, status stays 0.
  std::string dat = test::readFile(dir.path("u.dat"));
  dat[1] = '\xFF';
  test::writeFile(dir.path("u.dat"), dat);
  {
    Dictionary d("u", dir.prefix().c_str());
    ASSERT_EQ(d.status(), 0);
    EXPECT_EQ(std::string(d.articleText(0)), "a\xEF\xBF\xBDpha article");
    EXPECT_EQ(d.status(), 0);
  }
  // A headword byte made malformed: the page cannot load.
  std::string wrd = test::readFile(dir.path("u.wrd"));
  wrd[1] = '\xC3';
  test::writeFile(dir.path("u.wrd"), wrd);
  Dictionary d("u", dir.prefix().c_str());
  EXPECT_EQ(d.status(), 2);
  EXPECT_EQ(d.takeTextPage().count, 0);
}

// A page load fills only the slots of its headwords: a short page after a
// full one leaves the rest empty, not showing the page before; a page with an
// unterminated entry shows nothing, and the next sound page shows whole.
TEST(Utf8Set, PageLoadsLeaveNoStaleSlots) {
  TempDir dir;
  std::vector<std::string> words;
  for (int i = 0; i < 700; ++i) {
    const std::string number = std::to_string(10000 + i).substr(1);
    words.push_back("w\xC3\xB6rd" + number);  // "wörd0000": display and folded forms differ
  }
  test::writeSet(dir, "u", test::entriesFor(words), utf8Options());
  std::string wrd = test::readFile(dir.path("u.wrd"));
  const std::size_t damaged = wrd.find(words[450] + std::string(1, '\0'));
  ASSERT_NE(damaged, std::string::npos);
  wrd[damaged + words[450].size()] = 'x';  // page 1's entry 150 loses its display NUL
  test::writeFile(dir.path("u.wrd"), wrd);

  Dictionary d("u", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  ASSERT_EQ(d.takePage().count, 300);
  d.loadPage(600);
  HeadwordPage& last = d.takePage();
  ASSERT_EQ(last.count, 100);
  EXPECT_EQ(std::string(last.slots[99]), words[699]);
  for (int i = 100; i < PAGE_SIZE_WORDS; ++i) EXPECT_STREQ(last.slots[i], "") << i;
  EXPECT_EQ(d.status(), 0);

  d.loadPage(300);
  EXPECT_EQ(d.status(), 2);
  EXPECT_EQ(d.takePage().count, 0);
  EXPECT_EQ(std::string(d.article(0)), "");

  d.loadPage(0);
  HeadwordPage& first = d.takePage();
  ASSERT_EQ(first.count, 300);
  for (int i = 0; i < PAGE_SIZE_WORDS; ++i) EXPECT_EQ(std::string(first.slots[i]), words[static_cast<std::size_t>(i)]) << i;
  d.lookup("word0299");
  EXPECT_EQ(d.selection(), 299);
  EXPECT_TRUE(d.exactMatch());
}

TEST(Utf8Set, BrokenRecordOrExtensionIsRefused) {
  TempDir dir;
  test::writeSet(dir, "u", test::entriesFor({"alpha", "beta"}), utf8Options());
  const std::string good = test::readFile(dir.path("u.bdx"));
  const int record = SET_RECORD_OFFSET;
  struct Patch {
    const char* what;
    std::size_t offset;
    int value;
  } patches[] = {
      {"unknown encoding", record + 8, 3},
      {"extension offset off by one", record + 36, decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + record + 36) + 1},
      {"extension length too short", record + 40, 3},
      {"max word length zero", record + 44, 0},
      {"max word length too large", record + 44, UTF8_WORD_MAX_LENGTH + 1},
  };
  for (const Patch& p : patches) {
    std::string bad = good;
    test::patchInt32(bad, p.offset, p.value);
    test::writeFile(dir.path("u.bdx"), bad);
    Dictionary d("u", dir.prefix().c_str());
    EXPECT_EQ(d.status(), 2) << p.what;
  }
  // The extension's last NUL removed: the scripts string is not terminated.
  std::string bad = good;
  const auto indexOffset = static_cast<std::size_t>(decodeInt32(reinterpret_cast<const unsigned char*>(good.data()) + 8));
  bad[indexOffset - 1] = 'x';
  test::writeFile(dir.path("u.bdx"), bad);
  EXPECT_EQ(Dictionary("u", dir.prefix().c_str()).status(), 2);
}

TEST(Utf8Set, CutAtEveryLengthNeverBreaks) {
  TempDir dir;
  test::writeSet(dir, "u", test::entriesFor({"ἀρχή", "λόγος", "слово", "字", "zèbre"}), utf8Options());
  for (const char* ext : {".bdx", ".wrd", ".dat"}) {
    const std::string whole = test::readFile(dir.path(std::string("u") + ext));
    for (std::size_t n = 0; n < whole.size(); ++n) {
      test::writeFile(dir.path(std::string("u") + ext), whole.substr(0, n));
      Dictionary d("u", dir.prefix().c_str());
      d.lookupText("λογος");
      d.articleText(d.selection());
      d.takeTextPage();
      d.pageKeyText(0);
    }
    test::writeFile(dir.path(std::string("u") + ext), whole);
  }
}

TEST(CodePageSet, RecordsItsCodePage) {
  TempDir dir;
  FileSetOptions o = test::latinOptions();
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "869";
  test::writeSet(dir, "cp", test::entriesFor({"alpha", "beta"}), o);
  Dictionary d("cp", dir.prefix().c_str());
  ASSERT_EQ(d.status(), 0);
  EXPECT_FALSE(d.isUtf8());
  EXPECT_EQ(d.recordedCodePage(), "869");
  // The same entries without a record give the same index apart from the
  // header's reserved field.
  test::writeSet(dir, "plain", test::entriesFor({"alpha", "beta"}), test::latinOptions());
  Dictionary plain("plain", dir.prefix().c_str());
  EXPECT_FALSE(plain.setRecord().present);
  EXPECT_EQ(plain.recordedCodePage(), "");
  EXPECT_EQ(test::readFile(dir.path("cp.wrd")), test::readFile(dir.path("plain.wrd")));
  EXPECT_EQ(test::readFile(dir.path("cp.dat")), test::readFile(dir.path("plain.dat")));
}

TEST(ByteCodecTest, TableBothWays) {
  std::array<char32_t, 256> points{};
  for (int b = 0; b < 256; ++b) points[b] = static_cast<char32_t>(b);
  points[0xE1] = U'α';
  points[0x80] = unicode::kNoChar;  // undefined: reads as "?"
  ByteCodec codec(points);
  EXPECT_EQ(codec.toUtf8("a\xE1\x80"), "aα?");
  EXPECT_EQ(codec.fromUtf8("aαж\xFF"), "a\xE1??");
}

// Runs of bytes that read as themselves, and the bytes between them, in
// every place; an ASCII byte the code page gives another character is
// converted like any other.
TEST(ByteCodecTest, RunsOfPlainBytesAndTheBytesBetween) {
  std::array<char32_t, 256> points{};
  for (int b = 0; b < 256; ++b) points[b] = static_cast<char32_t>(b);
  points[0xE1] = U'α';
  points['#'] = U'£';
  const ByteCodec codec(points);
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"\xE1", "α"},
      {"\xE1word", "αword"},
      {"word\xE1", "wordα"},
      {"wo\xE1\xE1rd", "woααrd"},
      {"#5 and #6", "£5 and £6"},
      {"\xE9t\xE9", "\u00e9t\u00e9"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(codec.toUtf8(c.bytes), c.utf8) << c.bytes;
    std::string out = "kept ";
    codec.appendUtf8(out, c.bytes);
    EXPECT_EQ(out, std::string("kept ") + c.utf8) << c.bytes;
  }
}

}  // namespace
}  // namespace lexora

namespace lexora {
namespace {

TEST(Exactness, Table) {
  test::TempDir dir;
  FileSetOptions utf8;
  utf8.encoding = SetEncoding::kUtf8;
  test::writeSet(dir, "u", test::entriesFor({"école", "elephant", "elephantine", "Straße", "serenade"}), utf8);
  test::writeSet(dir, "b", test::entriesFor({"apple", "elephant", "elephantine", "serenade"}), test::latinOptions());
  Dictionary u("u", dir.prefix().c_str());
  Dictionary b("b", dir.prefix().c_str());
  ASSERT_EQ(u.status(), 0);
  ASSERT_EQ(b.status(), 0);
  struct Case {
    Dictionary* d;
    const char* word;
    bool exact;
  } cases[] = {
      {&u, "école", true},        {&u, "ECOLE", true},       {&u, "ecole", true},   // case, accents
      {&u, "strasse", true},      {&u, "elephants", false},  {&u, "serendipity", false},
      {&u, "e-le-phant", true},   {&u, "!!", false},
      {&b, "elephant", true},     {&b, "ELEPHANT", true},    {&b, "elephants", false},
      {&b, "serendipity", false}, {&b, "apple", true},       {&b, "1234", false},
  };
  for (const Case& c : cases) {
    c.d->lookup(c.word);
    EXPECT_EQ(c.d->exactMatch(), c.exact) << c.word;
  }
}

}  // namespace
}  // namespace lexora
