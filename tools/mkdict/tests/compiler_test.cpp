// The compiler end to end, in-process: headword rules of UTF-8 and
// single-byte sets, code page, alphabet and map, side files, and every bad
// input (message, status 1, no files).
#include "tools/mkdict/compiler.h"

#include <gtest/gtest.h>

#include "codepage/codepage.h"
#include "engine/dictionary.h"
#include "tools/mkdict/checker.h"
#include "tools/mkdict/tests/helpers.h"

namespace lexora::mkdict {
namespace {

using test::CompiledEntry;
using test::mkdict;
using test::readSet;
using test::TempDir;
using test::writeFile;

// Concatenates s the given number of times; zero or a negative count gives an empty string.
// Headwords are built with it to an exact character count, e.g. repeat("щ", 60) is 60 characters
// but 120 bytes, since each Cyrillic letter takes two bytes in UTF-8.
std::string repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

// Keeps only the headwords, in the set's stored order, so an EXPECT_EQ on the result checks sort
// order without also comparing articles.
std::vector<std::string> headwordsOf(const std::vector<CompiledEntry>& set) {
  std::vector<std::string> out;
  for (const CompiledEntry& e : set) out.push_back(e.headword);
  return out;
}

// Fourteen source lines: mixed scripts, a repeated "Москва", a case pair, a doubled dash and a
// 61-character headword. The set must hold 13 entries, because only the two byte-equal "Москва"
// lines merge. The 61-letter "ю" headword is cut to 60 and sorts after the 60 "щ" because ю
// follows щ in code point order.
TEST(Compiler, Utf8SetKeepsEveryScriptAndSortsOnTheFoldedForm) {
  TempDir dir;
  const std::string cyrillic60 = repeat("щ", 60);
  const std::string cyrillic61 = repeat("ю", 61);
  writeFile(dir.path("src.txt"),
            "漢字\tkanji\n"
            "αγάπη\tlove\n"
            "Москва\tМосква, столица\n"
            "école\tschool\n"
            "日本\tJapan\n"
            "Été\tsummer\n"
            "polish\tto make shiny\n"
            "Polish\tof Poland\n"
            "rock -- and roll\tmusic\n"
            "ёлка\tfir tree\n"
            "Άλφα\tfirst letter\n"
            "Москва\tthe river\n" +
                cyrillic61 + "\ttoo long\n" + cyrillic60 + "\tjust fits\n");
  // No --codepage is given, so this builds a UTF-8 set; the report goes to run.err because -q is
  // not passed.
  test::Run run = mkdict({dir.path("src.txt"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  const std::vector<CompiledEntry> set = readSet(dir.path("out"));
  // Folded forms in byte order: Latin, Greek, Cyrillic, CJK; "Polish" and
  // "polish" fold equal but stay two headwords, the capital first.
  EXPECT_EQ(headwordsOf(set),
            (std::vector<std::string>{"école", "Été", "Polish", "polish", "rock - and roll", "αγάπη",
                                      "Άλφα", "ёлка", "Москва", cyrillic60, repeat("ю", 60), "日本",
                                      "漢字"}));
  // 14 source entries minus the one merged duplicate.
  ASSERT_EQ(set.size(), 13u);
  // Joined articles keep source order, separated by one blank line.
  EXPECT_EQ(set[8].article, "Москва, столица\n\nthe river");  // byte-equal headwords merged
  EXPECT_EQ(set[9].article, "just fits");
  // Cut on a character boundary; the article begins with the full headword.
  EXPECT_EQ(set[10].article, cyrillic61 + "\ntoo long");
  // The set record, read back from disk, must name the UTF-8 encoding.
  EXPECT_EQ(test::readSetRecord(dir.path("out")).encoding, ENCODING_UTF8);
  // The summary on stderr names the encoding between commas.
  EXPECT_NE(run.err.find(", UTF-8, "), std::string::npos) << run.err;
  // 240 bytes is 60 four-byte characters, so either limit can decide the cut; here 61 two-byte
  // letters are cut by the character limit.
  EXPECT_NE(run.err.find("cut at 60 characters or 240 bytes (article begins with the full headword): 1"),
            std::string::npos) << run.err;
  // One merge happened, the two "Москва" entries.
  EXPECT_NE(run.err.find("(articles joined): 1"), std::string::npos) << run.err;
  // The report must list Hani under this heading; the set has two CJK headwords.
  EXPECT_NE(run.err.find("scripts claimed whole: Hani"), std::string::npos) << run.err;
  EXPECT_EQ(run.err.find('?'), std::string::npos) << run.err;  // nothing lost, nothing to count
  // No headword may have had a character replaced by '?', which would show a lossy conversion.
  for (const CompiledEntry& e : set) EXPECT_EQ(e.headword.find('?'), std::string::npos) << e.headword;
  // checkFileSet reads the written files on its own, so the compiler's output is checked against
  // the format, not against the compiler. On failure the first violation is printed.
  CheckResult check = checkFileSet(dir.path("out"));
  EXPECT_TRUE(check.valid()) << (check.violations.empty() ? "" : check.violations[0]);
}

// Each case gives a source headword and the headword expected in the set. Together they test the
// 60-character rule against the 240-byte rule, combining marks and trailing blanks.
TEST(Compiler, Utf8HeadwordsAreCutOnACharacterBoundary) {
  // 60 characters are kept whatever their width; what lies past them goes.
  struct Case {
    std::string headword;
    std::string stored;
  };
  // Worked cases: "a" plus 60 four-byte characters is 61 characters and 241 bytes, so 60
  // characters remain: "a" and 59 more, 1 + 59×4 = 237 bytes. 31 pairs of "e" and a combining
  // accent are 62 code points, so 60 remain, which is 30 pairs. 59 "x" plus " yz" is 62
  // characters; the cut leaves 59 "x" and a blank, and the blank is then dropped.
  const Case cases[] = {
      {repeat("ж", 60), repeat("ж", 60)},
      {repeat("ж", 61), repeat("ж", 60)},
      {"a" + repeat("𠀀", 60), "a" + repeat("𠀀", 59)},  // 4-byte characters: 237 bytes kept
      {repeat("𠀀", 60), repeat("𠀀", 60)},              // exactly 240 bytes
      {repeat("e\xCC\x81", 31), repeat("e\xCC\x81", 30)},  // a combining mark is a character
      {repeat("x", 59) + " yz", repeat("x", 59)},         // blanks at the cut are trimmed
  };
  // Each case builds into a fresh directory, so no set from an earlier case can satisfy the
  // checks.
  for (const Case& c : cases) {
    TempDir dir;
    writeFile(dir.path("s.txt"), c.headword + "\tarticle\n");
    test::Run run = mkdict({"-q", dir.path("s.txt"), dir.path("o")});
    ASSERT_EQ(run.status, 0) << run.err;
    std::vector<CompiledEntry> set = readSet(dir.path("o"));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].headword, c.stored);
    // The full source headword and a newline are put before the article only when the headword was
    // cut. An uncut headword leaves the article as written.
    EXPECT_EQ(set[0].article, c.stored == c.headword ? "article" : c.headword + "\narticle");
    // The cut must still produce a set the checker accepts; the headword is printed if not.
    EXPECT_TRUE(checkFileSet(dir.path("o")).valid()) << c.headword;
  }
}

// A lone high byte in the headword and another in the article. By default these fail the UTF-8
// build.
TEST(Compiler, MalformedBytesInAUtf8Set) {
  TempDir dir;
  writeFile(dir.path("s.txt"), "caf\xE9\tb\xFFr\n");
  // Without --replace-invalid, malformed UTF-8 is an error with status 1.
  EXPECT_EQ(mkdict({"-q", dir.path("s.txt"), dir.path("o")}).status, 1);
  // With --replace-invalid, each malformed byte becomes U+FFFD. Two bytes are replaced, one per
  // field, and the report counts 2.
  test::Run replaced = mkdict({"--replace-invalid", dir.path("s.txt"), dir.path("o")});
  ASSERT_EQ(replaced.status, 0) << replaced.err;
  EXPECT_EQ(readSet(dir.path("o")), (std::vector<CompiledEntry>{{"caf\uFFFD", "b\uFFFDr"}}));
  EXPECT_NE(replaced.err.find("bytes of invalid UTF-8 written U+FFFD: 2"), std::string::npos) << replaced.err;
  // A dictd database not marked UTF-8 reads such bytes as ISO-8859-1.
  test::writeDictd(dir.path("d"), {{"caf\xE9", "fa\xE7" "ade"}}, false);
  // The dictd source has no UTF-8 mark, so its stray bytes are decoded as ISO-8859-1 rather than
  // rejected: one in the headword and one in the article, counted as 2.
  test::Run latin1 = mkdict({dir.path("d"), dir.path("d-out")});
  ASSERT_EQ(latin1.status, 0) << latin1.err;
  EXPECT_EQ(readSet(dir.path("d-out")), (std::vector<CompiledEntry>{{"café", "façade"}}));
  EXPECT_NE(latin1.err.find("read as ISO-8859-1: 2"), std::string::npos) << latin1.err;
}

// Options of a UTF-8 set that affect side output: the title, the configuration line printed on
// stdout, the escape table copied to ".chr" and a hand-given alphabet.
TEST(Compiler, Utf8TitleAlphabetAndEscapes) {
  TempDir dir;
  writeFile(dir.path("src.txt"), "καλημέρα\tgood morning\n");
  writeFile(dir.path("esc.txt"), "ά\\a'\n");
  // The title contains a comma, which would split the comma-separated configuration line. The
  // expected output shows it replaced with "; ". The trailing "1,1" come from --auto-switch and
  // --auto-target.
  test::Run run = mkdict({"--title", "Ελληνικά, Αγγλικά", "--cfg-line", "--auto-switch", "--auto-target",
                          "--escapes", dir.path("esc.txt"), "--alphabet", "ΑΒΓΔΕΖΗΘΙΚΛΜΝΞΟΠΡΣΤΥΦΧΨΩ",
                          dir.path("src.txt"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  // stdout is exactly one line: directory prefix, output name, title, then the two switch values.
  EXPECT_EQ(run.out, dir.prefix() + ",out,Ελληνικά; Αγγλικά,1,1\n");
  // In a UTF-8 set the escapes file is copied byte for byte to "out.chr".
  EXPECT_EQ(test::readFile(dir.path("out.chr")), "ά\\a'\n");
  // Letters given by hand are stored folded (small) after the page keys.
  EXPECT_NE(test::readFile(dir.path("out.bdx")).find(std::string("αβγδεζηθικλμνξοπρστυφχψω") + '\0'),
            std::string::npos);
  // The 24 capital letters passed to --alphabet are counted as letters, not as bytes (48).
  EXPECT_NE(run.err.find("alphabet: 24 letters"), std::string::npos) << run.err;

  // The title field holds 51 bytes: a Greek title is cut between letters.
  test::Run longTitle = mkdict({"-q", "--cfg-line", "--title", repeat("α", 30), dir.path("src.txt"),
                                dir.path("out")});
  ASSERT_EQ(longTitle.status, 0) << longTitle.err;
  EXPECT_EQ(longTitle.out, dir.prefix() + ",out," + repeat("α", 25) + ",1,1\n");
}

// The code page name is stored exactly as typed, a number or a name, and each resulting
// single-byte set must pass the checker.
TEST(Compiler, CodePageIsRecordedAsGiven) {
  TempDir dir;
  writeFile(dir.path("src.txt"), "Москва\tcapital\n");
  // Each code page rebuilds the same output name, so every iteration reads the set it just wrote.
  for (const char* codePage : {"850", "866", "KOI8-R"}) {
    test::Run run = mkdict({"-q", "--codepage", codePage, dir.path("src.txt"), dir.path("out")});
    ASSERT_EQ(run.status, 0) << run.err;
    SetRecord record = test::readSetRecord(dir.path("out"));
    EXPECT_TRUE(record.present);
    EXPECT_EQ(record.encoding, ENCODING_CODEPAGE);
    // The recorded name is compared byte for byte with the option value, so "KOI8-R" is not
    // rewritten.
    EXPECT_STREQ(record.codePage, codePage);
    EXPECT_EQ(record.extensionOffset, 0);
    CheckResult check = checkFileSet(dir.path("out"));
    EXPECT_TRUE(check.valid()) << codePage << ": " << (check.violations.empty() ? "" : check.violations[0]);
  }
}

// With a code page and no folding options, accented letters sort with their base letters.
// --keep-accents turns this off, and a --map pair overrides one letter.
TEST(Compiler, DefaultCodePageMapFoldsAccentsOntoBaseLetters) {
  TempDir dir;
  writeFile(dir.path("fr.txt"),
            "fable\tf\n"
            "école\tschool\n"
            "dame\tlady\n"
            "Été\tsummer\n"
            "eau\twater\n"
            "ezine\tmagazine\n");
  // Headwords are stored in the 850 bytes of their letters, but sorted by the folded form.
  test::Run run = mkdict({"-q", "--codepage", "850", dir.path("fr.txt"), dir.path("fr")});
  ASSERT_EQ(run.status, 0) << run.err;
  // "école" sorts as "ecole", among the e-words, and "Été" as "ete".
  std::vector<std::string> expected{"dame", "eau", "\x82" "cole", "\x90t\x82", "ezine", "fable"};
  EXPECT_EQ(headwordsOf(readSet(dir.path("fr"))), expected);
  EXPECT_TRUE(checkFileSet(dir.path("fr")).valid());

  // 869: every accented Greek letter, small or capital, maps to its plain
  // small letter; letters without accents keep today's case folding.
  writeFile(dir.path("el.txt"), "αγάπη\tlove\n");
  // In a second set, built for Greek code page 869, the header map is inspected directly rather
  // than through sort order.
  run = mkdict({"-q", "--codepage", "869", dir.path("el.txt"), dir.path("el")});
  ASSERT_EQ(run.status, 0) << run.err;
  // The code page is opened here only to convert UTF-8 letters to the same bytes the compiler
  // used.
  CodePageResult cp = CodePage::open("869");
  ASSERT_TRUE(cp);
  DictionaryHeader h = test::readHeader(dir.path("el"));
  // mapFrom and mapTo run in parallel: the byte at position i of mapFrom is replaced by the byte
  // at position i of mapTo.
  const std::string from = h.mapFrom, to = h.mapTo;
  // Converts one letter to its 869 byte and applies the header map. A byte missing from mapFrom
  // comes back unchanged, so "α" passes whether or not it is listed.
  auto mapped = [&](const char* utf8) {
    std::string b = cp.codePage->fromUtf8(utf8);
    std::size_t at = from.find(b);
    return at == std::string::npos ? b : std::string(1, to[at]);
  };
  // Small and capital, accented or not, all four forms must reach the plain small alpha.
  for (const char* letter : {"ά", "Ά", "α", "Α"}) EXPECT_EQ(mapped(letter), cp.codePage->fromUtf8("α")) << letter;
  // Letters with both an accent and a diaeresis, or only a diaeresis, also reach the plain letter.
  EXPECT_EQ(mapped("ΐ"), cp.codePage->fromUtf8("ι"));
  EXPECT_EQ(mapped("Ϊ"), cp.codePage->fromUtf8("ι"));
  EXPECT_EQ(mapped("ώ"), cp.codePage->fromUtf8("ω"));
  // The alphabet holds only the plain letters.
  EXPECT_EQ(std::string(h.alphabet), cp.codePage->fromUtf8("αγηπ"));

  // --keep-accents leaves them apart; a --map pair wins over the default.
  run = mkdict({"-q", "--codepage", "850", "--keep-accents", dir.path("fr.txt"), dir.path("fr2")});
  // With --keep-accents, the accented headwords sort by their raw 850 bytes. Both are above ASCII,
  // so they come after "fable", and 0x82 sorts before 0x90.
  ASSERT_EQ(run.status, 0) << run.err;
  // The 850 bytes are 0x82 for é and 0x90 for É.
  EXPECT_EQ(headwordsOf(readSet(dir.path("fr2"))),
            (std::vector<std::string>{"dame", "eau", "ezine", "fable", "\x82" "cole", "\x90t\x82"}));
  // --map é z replaces only the default entry for é; É keeps its default. "Été" folds to "etz",
  // which sorts before "ezine", and "école" folds to "zcole", which goes last.
  run = mkdict({"-q", "--codepage", "850", "--map", "é", "z", dir.path("fr.txt"), dir.path("fr3")});
  // The --map run must still succeed with exit status 0 before its sort order is checked.
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(headwordsOf(readSet(dir.path("fr3"))),
            (std::vector<std::string>{"dame", "eau", "\x90t\x82", "ezine", "fable", "\x82" "cole"}));
}

// Rules for single-byte headwords: a 29-byte cut, the doubled dash, case pairs, merging of
// byte-equal headwords and blank headwords.
TEST(Compiler, HeadwordRulesCutSeparatorMergeAndOrder) {
  TempDir dir;
  writeFile(dir.path("src.txt"),
            "zebra\tstriped\n"
            "an extraordinarily long headword indeed\tcut here\n"
            "rock -- and roll\tmusic\n"
            "Bank\tmoney\n"
            "bank\triver side\n"
            "bank\tof a plane: tilt\n"
            "   \tnothing left\n");
  // With --codepage 850 the headword limit is 29 bytes, not the 60 characters of a UTF-8 set.
  test::Run run = mkdict({"--codepage", "850", dir.path("src.txt"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  // This headword is 39 bytes long, so its stored headword is the first 29, and its article begins
  // with the whole 39-byte headword and a newline.
  const std::string longWord = "an extraordinarily long headword indeed";
  // Order is case-insensitive, with the capital first on a tie: "an…" < "Bank" < "bank" < "rock…"
  // < "zebra". The two "bank" entries merge but "Bank" stays apart, since merging needs byte-equal
  // headwords.
  EXPECT_EQ(readSet(dir.path("out")),
            (std::vector<CompiledEntry>{
                {longWord.substr(0, 29), longWord + "\ncut here"},
                {"Bank", "money"},
                {"bank", "river side\n\nof a plane: tilt"},
                {"rock - and roll", "music"},
                {"zebra", "striped"},
            }));
  // Nothing dropped without a word in the report.
  EXPECT_NE(run.err.find("cut at 29 bytes (article begins with the full headword): 1"), std::string::npos) << run.err;
  // "--" inside a headword is written as a single dash; the report counts one such headword.
  EXPECT_NE(run.err.find("written \" - \": 1"), std::string::npos);
  // Only the two "bank" entries are joined.
  EXPECT_NE(run.err.find("(articles joined): 1"), std::string::npos);
  // A headword of only blanks counts as empty; the entry is left out and counted, not treated as
  // an error.
  EXPECT_NE(run.err.find("skipped: 1 entries with an empty headword"), std::string::npos);
  EXPECT_TRUE(checkFileSet(dir.path("out")).valid());
}

// UTF-8 source text is converted to 850. The checks cover transliteration of characters with no
// byte, the automatic alphabet, the case-folding map and the reserved header text.
TEST(Compiler, CodePageAlphabetMapAndCaseFolding) {
  TempDir dir;
  writeFile(dir.path("src.txt"),
            "\xC3\x89t\xC3\xA9\tsummer \xE2\x80\x94 \xE6\xBC\xA2\n"  // Été, em dash, CJK
            "Zoo\tanimals\n"
            "x-ray\t1895\n");
  // The source is UTF-8 and is converted to 850 while compiling.
  test::Run run = mkdict({"--codepage", "850", dir.path("src.txt"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<CompiledEntry> set = readSet(dir.path("out"));
  // Three entries go in and three come out; conversion drops none.
  ASSERT_EQ(set.size(), 3u);
  // É is 0x90 and é 0x82 in 850, both sorted as "e"; the dash has a
  // look-alike, the CJK sign none.
  EXPECT_EQ(set[0], (CompiledEntry{"\x90t\x82", "summer -- ?"}));
  // "x-ray" comes before "Zoo" only because case is folded: in raw bytes 'Z' (0x5A) is below 'x'
  // (0x78).
  EXPECT_EQ(set[1], (CompiledEntry{"x-ray", "1895"}));
  EXPECT_EQ(set[2], (CompiledEntry{"Zoo", "animals"}));
  // The em dash has a look-alike and becomes "--"; the CJK character has none and becomes "?".
  // Each is counted once.
  EXPECT_NE(run.err.find("characters transliterated: 1; not in the code page, written \"?\": 1"),
            std::string::npos) << run.err;
  // The header is read back to inspect the alphabet, the map and the reserved text.
  DictionaryHeader h = test::readHeader(dir.path("out"));
  // Automatic alphabet: the letters of the headwords, small and plain (É
  // folded to e).
  EXPECT_STREQ(h.alphabet, "aeortxyz");
  // Case folding is stored as map entries, so the capital 'Z' of "Zoo" must appear among the map's
  // source bytes.
  EXPECT_NE(std::string(h.mapFrom).find('Z'), std::string::npos);
  // The reserved header text names the source format and the code page.
  EXPECT_NE(std::string(h.reserved).find("tsv"), std::string::npos);
  EXPECT_NE(std::string(h.reserved).find("CP850"), std::string::npos);

  // An explicit alphabet, no case or accent folding, and a map of é onto e.
  test::Run explicitRun = mkdict({"--codepage", "850", "--alphabet", "abcdefghijklmnopqrstuvwxyz",
                                  "--no-fold-case", "--keep-accents", "--map", "\xC3\xA9", "e", dir.path("src.txt"),
                                  dir.path("out2")});
  // The explicit run must succeed before its header is read back.
  ASSERT_EQ(explicitRun.status, 0) << explicitRun.err;
  h = test::readHeader(dir.path("out2"));
  // A hand-given alphabet is stored as given.
  EXPECT_STREQ(h.alphabet, "abcdefghijklmnopqrstuvwxyz");
  // With --no-fold-case and --keep-accents, the map holds only the one --map pair: é as its 850
  // byte 0x82, onto "e".
  EXPECT_STREQ(h.mapFrom, "\x82");
  EXPECT_STREQ(h.mapTo, "e");
}

// A code page named in the environment must not change the default; the set stays UTF-8.
TEST(Compiler, Utf8IsTheDefaultWhateverTheEnvironmentNames) {
  TempDir dir;
  writeFile(dir.path("src.txt"), "\xCE\xB1\xCE\xB2\tgreek\n");
  // setenv with overwrite 1 replaces any value the environment already held.
  setenv("LEXORA_CODEPAGE", "813", 1);
  test::Run run = mkdict({dir.path("src.txt"), dir.path("out")});
  // Unset right after the run, so no later test in the process sees the variable.
  unsetenv("LEXORA_CODEPAGE");
  ASSERT_EQ(run.status, 0) << run.err;
  // The headword comes back byte for byte, so no single-byte conversion happened.
  EXPECT_EQ(readSet(dir.path("out"))[0].headword, "\xCE\xB1\xCE\xB2");
  EXPECT_EQ(test::readSetRecord(dir.path("out")).encoding, ENCODING_UTF8);
  // A UTF-8 set built without --alphabet stores an empty alphabet, so its first byte is NUL.
  EXPECT_EQ(test::readHeader(dir.path("out")).alphabet[0], '\0');
}

// Article compression depends on the encoding and the options: UTF-8 sets compress unless told not
// to, single-byte sets only when asked, and when both flags are given the later one wins.
TEST(Compiler, ArticlesAreCompressedByDefaultInUtf8SetsOnly) {
  TempDir dir;
  std::string source;
  // 2000 nearly identical articles, so a compressed ".dat" must come out much smaller than the
  // plain article stream.
  for (int i = 0; i < 2000; ++i) source += "word" + std::to_string(i) + "\tthe article of word " + std::to_string(i) + "\n";
  writeFile(dir.path("src.txt"), source);
  const struct {
    std::vector<std::string> options;
    bool compressed;
  } cases[] = {
      {{}, true},
      {{"--compress"}, true},
      {{"--no-compress"}, false},
      {{"--codepage", "850"}, false},
      {{"--codepage", "850", "--compress"}, true},
      {{"--compress", "--no-compress"}, false},  // the last one given counts
      {{"--block-size", "1", "--level", "19"}, true},
  };
  // Holds the entries of the first UTF-8 run, against which the later UTF-8 runs are compared.
  std::vector<test::CompiledEntry> expected;
  for (const auto& c : cases) {
    std::vector<std::string> args = c.options;
    // -q and the two paths go after each case's options, so args[0] is the first option, or "-q"
    // when there is none.
    args.insert(args.end(), {"-q", dir.path("src.txt"), dir.path("out")});
    test::Run run = mkdict(args);
    ASSERT_EQ(run.status, 0) << run.err;
    // Whether articles are compressed is read from the feature bits in the set record, not
    // inferred from file sizes.
    const bool compressed = (test::readSetRecord(dir.path("out")).features & FEATURE_COMPRESSED_ARTICLES) != 0;
    EXPECT_EQ(compressed, c.compressed) << args[0];
    const std::size_t datBytes = test::readFile(dir.path("out.dat")).size();
    // Repetitive articles shrink to a fraction of the stream.
    if (compressed) {
      // Compressed data must be under half the size of the uncompressed article stream.
      EXPECT_LT(datBytes, test::articleStream(dir.path("out")).size() / 2) << args[0];
    }
    const std::vector<test::CompiledEntry> set = readSet(dir.path("out"));
    ASSERT_EQ(set.size(), 2000u);
    // Only runs without --codepage are compared. They must read back identical entries whatever
    // the compression, block size or level.
    if (c.options.empty() || c.options[0] != "--codepage") {
      if (expected.empty()) expected = set;
      EXPECT_EQ(set, expected) << args[0];
    }
    // The tool's own --check mode must also accept every variant.
    EXPECT_EQ(mkdict({"--check", dir.path("out")}).status, 0) << args[0];
  }
}

// In a single-byte set the escape table and the title are converted to the code page. A rebuild
// without --escapes must remove the old table.
TEST(Compiler, EscapesTitleAndConfigurationLine) {
  TempDir dir;
  writeFile(dir.path("src.txt"), "caf\xC3\xA9\tcoffee\n");
  writeFile(dir.path("esc.txt"), "\xC3\xA9" "e'\r\n\xC3\xA8" "e`\n");
  // The escapes file has a CRLF line end; the expected ".chr" has only LF.
  test::Run run = mkdict({"--codepage", "850", "--escapes", dir.path("esc.txt"), "--title",
                          "Caf\xC3\xA9, Bar", "--cfg-line", "--no-auto-target", "-q", dir.path("src.txt"),
                          dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  // é becomes 0x82 and è 0x8A in 850, and the CR is dropped.
  EXPECT_EQ(test::readFile(dir.path("out.chr")), "\x82" "e'\n\x8A" "e`\n");
  // The title is converted to 850 and its comma replaced. auto-switch is 1 by default and
  // --no-auto-target makes the last field 0.
  EXPECT_EQ(run.out, dir.prefix() + ",out,Caf\x82; Bar,1,0\n");
  // With -q nothing at all is written to stderr on success.
  EXPECT_EQ(run.err, "");

  // A rebuild without escapes leaves no stale table behind.
  ASSERT_EQ(mkdict({"-q", dir.path("src.txt"), dir.path("out")}).status, 0);
  // The rebuild used the same output name, and no stale ".chr" may remain from the earlier run.
  EXPECT_EQ(test::filesIn(dir.prefix()).count("out.chr"), 0u);
}

// A dictd database and a StarDict dictionary each compile. The dictd case also checks the title
// and the defaults of the two switches.
TEST(Compiler, EverySourceFormatCompilesToAValidSet) {
  TempDir dir;
  // The last argument true marks the dictd database UTF-8. "00-database-short" supplies the title
  // and is not a headword; "Hello" and "hello" differ in case and stay apart.
  test::writeDictd(dir.path("dd"), {{"00-database-short", "Dictd Title\n"}, {"Hello", "Hello\n greeting\n"}, {"hello", "second"}}, true);
  // One StarDict article, plus a synonym that points at entry 0.
  test::writeStarDict(dir.path("sd"), {{"word", "<k>word</k> meaning"}}, "x", {{"synonym", 0}});
  // No --title is given, so the configuration line takes its title from the dictd metadata.
  test::Run dictd = mkdict({"--cfg-line", "-q", dir.path("dd"), dir.path("dd-out")});
  ASSERT_EQ(dictd.status, 0) << dictd.err;
  // The automatic choice works both ways unless an option says otherwise.
  EXPECT_EQ(dictd.out, dir.prefix() + ",dd-out,Dictd Title,1,1\n");
  // Turning both switches off writes 0,0 in their fields.
  test::Run neither = mkdict({"--cfg-line", "--no-auto-switch", "--no-auto-target", "-q", dir.path("dd"), dir.path("dd-out")});
  EXPECT_EQ(neither.out, dir.prefix() + ",dd-out,Dictd Title,0,0\n");
  // The metadata entry is absent and each trailing newline is trimmed, but the indent after the
  // inner newline is kept.
  EXPECT_EQ(readSet(dir.path("dd-out")),
            (std::vector<CompiledEntry>{{"Hello", "Hello\n greeting"}, {"hello", "second"}}));
  // A StarDict source is named by its ".ifo" file.
  test::Run stardict = mkdict({"-q", dir.path("sd.ifo"), dir.path("sd-out")});
  ASSERT_EQ(stardict.status, 0) << stardict.err;
  // The synonym becomes its own headword with its target's article. The "<k>" headword markup is
  // dropped, and the headword's text stands on its own line.
  EXPECT_EQ(readSet(dir.path("sd-out")),
            (std::vector<CompiledEntry>{{"synonym", "word\nmeaning"}, {"word", "word\nmeaning"}}));
  for (const char* base : {"dd-out", "sd-out"}) {
    CheckResult check = checkFileSet(dir.path(base));
    EXPECT_TRUE(check.valid()) << base << ": " << (check.violations.empty() ? "" : check.violations[0]);
  }
}

// The references of each headword of a compiled set, as "text>target" (or
// "text" when the target is the text), read back through the reader.
std::vector<std::string> linksOf(const std::string& dir, const std::string& name, const char* word) {
  // Opens the compiled set through the engine's reader, which looks the name up in the given
  // directory.
  Dictionary d(name.c_str(), dir.c_str());
  // The lookup text is lower case, so it also finds capitalised headwords such as "Cat"; the
  // reader's selection then gives the article.
  d.lookupText(word);
  const std::string text = d.articleText(d.selection());
  std::vector<std::string> out;
  for (const ArticleReference& r : d.articleReferences(d.selection())) {
    // start and length are byte offsets into the article text, so they count UTF-8 or code page
    // bytes.
    std::string link = text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length));
    // An empty target means the reference looks up its own text.
    out.push_back(r.target.empty() ? link : link + ">" + r.target);
  }
  return out;
}

// In dictd, braces mark cross-references. One of them spans a wrapped line, and two headwords
// share one article.
TEST(Compiler, DictdParagraphsAndReferences) {
  TempDir dir;
  // The reference "{tom-\n   cat}" runs over a line break, and the "   1." line begins a numbered
  // sense.
  const std::string cat =
      "Cat \\Cat\\, n. [AS. cat; akin to {Kitten} and to the word {tom-\n"
      "   cat} of other tongues, which is long enough to wrap.]\n"
      "   1. A domestic animal.\n";
  // Two headwords point at one article: both get its references.
  std::string index = "Cat\tA\t" + test::base64Number(cat.size()) + "\n" + "Puss\tA\t" +
                      test::base64Number(cat.size()) + "\n";
  // Both index lines read offset "A" (0 in dictd base64) with the article's full length, so Cat
  // and Puss point at the same bytes.
  test::writeFile(dir.path("d.index"), index);
  test::writeFile(dir.path("d.dict"), cat);
  test::Run run = mkdict({"-q", dir.path("d"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  // By default the wrapped line is joined with a single blank and the braces removed. The "   1."
  // line keeps its own line and indent.
  EXPECT_EQ(readSet(dir.path("out"))[0].article,
            "Cat \\Cat\\, n. [AS. cat; akin to Kitten and to the word tom- cat of other tongues, "
            "which is long enough to wrap.]\n   1. A domestic animal.");
  // A reference was found, so the set record must carry the references feature.
  EXPECT_TRUE(test::readSetRecord(dir.path("out")).features & FEATURE_REFERENCES);
  const std::vector<std::string> links{"Kitten", "tom- cat"};
  // Both references look up their own text, so neither entry has a ">target" part.
  EXPECT_EQ(linksOf(dir.prefix(), "out", "cat"), links);
  // Puss shares Cat's article, so it must also carry both references.
  EXPECT_EQ(linksOf(dir.prefix(), "out", "puss"), links);
  EXPECT_TRUE(checkFileSet(dir.path("out")).valid());

  // --keep-lines keeps the source's lines; the reference over the line
  // break looks up its words with one blank between them.
  ASSERT_EQ(mkdict({"-q", "--keep-lines", dir.path("d"), dir.path("kept")}).status, 0);
  // With --keep-lines, the break and indent inside "tom-\n   cat" stay in the article.
  EXPECT_EQ(readSet(dir.path("kept"))[0].article,
            "Cat \\Cat\\, n. [AS. cat; akin to Kitten and to the word tom-\n"
            "   cat of other tongues, which is long enough to wrap.]\n   1. A domestic animal.");
  // The link text still contains the break, but its target is collapsed to "tom- cat", the same
  // word the joined article looks up.
  EXPECT_EQ(linksOf(dir.prefix(), "kept", "cat"), (std::vector<std::string>{"Kitten", "tom-\n   cat>tom- cat"}));

  // A single-byte set: the ranges count the code page's bytes.
  ASSERT_EQ(mkdict({"-q", "--codepage", "850", dir.path("d"), dir.path("cp")}).status, 0);
  // Converted to 850, the reference ranges still select the same words, here plain ASCII.
  EXPECT_EQ(linksOf(dir.prefix(), "cp", "cat"), links);
  EXPECT_TRUE(checkFileSet(dir.path("cp")).valid());
}

// Index: Course and the first Run point at the first text; the second Run, Running and run point
// at the second. Compressed or not, each text is stored once, and the Run article is assembled
// from parts.
TEST(Compiler, DictdEntriesSharedByHeadwordsAreStoredOnce) {
  // As in GCIDE: "Run" has two entries, the second also the only entry of
  // "Running" and of "run"; "Course" points at the first. Each entry's text
  // is stored once; articles of several entries are joined from it, and the
  // links of a later entry move with it.
  TempDir dir;
  // Both dictd texts end in a newline, which the stored article drops.
  const std::string first = "Run \\Run\\, v. i. To move {swiftly}.\n";
  const std::string second = "Run, n. A {course} of running.\n";
  const std::string dict = first + second;
  // Builds the tail of one index line: tab, base64 offset, tab, base64 length, newline.
  auto at = [](std::size_t offset, std::size_t length) {
    return "\t" + test::base64Number(offset) + "\t" + test::base64Number(length) + "\n";
  };
  const std::string index = "Course" + at(0, first.size()) + "Run" + at(0, first.size()) + "Run" +
                            at(first.size(), second.size()) + "Running" + at(first.size(), second.size()) + "run" +
                            at(first.size(), second.size());
  test::writeFile(dir.path("d.index"), index);
  test::writeFile(dir.path("d.dict"), dict);
  // The same layout must hold with and without compression; SCOPED_TRACE labels each failure with
  // the mode.
  for (const char* compress : {"--compress", "--no-compress"}) {
    SCOPED_TRACE(compress);
    test::Run run = mkdict({"-q", compress, dir.path("d"), dir.path("out")});
    ASSERT_EQ(run.status, 0) << run.err;
    // a is 33 bytes and b is 28. Stream: a and its NUL (34), "\n\n" and NUL (3), b and its NUL
    // (29), 66 bytes in all.
    const std::string a = "Run \\Run\\, v. i. To move swiftly.", b = "Run, n. A course of running.";
    // Order is case-insensitive with a capital first on a tie: Course, Run, run, Running.
    EXPECT_EQ(readSet(dir.path("out")), (std::vector<CompiledEntry>{
                                            {"Course", a}, {"Run", a + "\n\n" + b}, {"run", b}, {"Running", b}}));
    // The stream: each entry once, and the separator stored with the article
    // that needs it, beside its entry stored then (so that, compressed, the
    // joined article comes from one block where it can): "Course"'s a, then
    // "Run"'s separator and b.
    EXPECT_EQ(test::articleStream(dir.path("out")).size(), a.size() + 1 + 3 + b.size() + 1);
    using Parts = std::vector<std::pair<std::int32_t, std::int32_t>>;
    // Converts a length to the 32-bit type the parts table stores.
    const auto n = [](const std::string& text) { return static_cast<std::int32_t>(text.size()); };
    // Article 1 is "Run": three parts, {0,34} for a, {34,3} for the separator and {37,29} for b.
    // Each length counts the NUL terminator.
    EXPECT_EQ(test::readParts(dir.path("out"))[1], (Parts{{0, n(a) + 1}, {n(a) + 1, 3}, {n(a) + 4, n(b) + 1}}));
    // A set with articles built from parts must carry the article-parts feature.
    EXPECT_TRUE(test::readSetRecord(dir.path("out")).features & FEATURE_ARTICLE_PARTS);
    // The reader is opened directly to read articles by index. showPage(0) is called before
    // indices are used.
    Dictionary d("out", dir.prefix().c_str());
    d.showPage(0);
    // Expected links by index: Course has swiftly; Run has swiftly then course, so b's link moved
    // with its text behind a; run and Running have course.
    for (const auto& [index, expected] : std::vector<std::pair<int, std::vector<std::string>>>{
             {0, {"swiftly"}}, {1, {"swiftly", "course"}}, {2, {"course"}}, {3, {"course"}}}) {
      const std::string text = d.articleText(index);
      std::vector<std::string> links;
      for (const ArticleReference& r : d.articleReferences(index))
        links.push_back(text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length)));
      EXPECT_EQ(links, expected) << index;
    }
    // Each mode's set must pass the checker; the first violation is printed on failure.
    const CheckResult check = checkFileSet(dir.path("out"));
    EXPECT_TRUE(check.valid()) << (check.violations.empty() ? "" : check.violations[0]);
  }
}

// Two headwords each join two entries of their own, and each joined article's parts must lie next
// to each other in the stream.
TEST(Compiler, AJoinedArticleIsStoredInOnePlace) {
  // "Go" and "Walk" each join two entries of their own: each article's
  // texts, separator included, lie back to back in the stream, so that a
  // compressed one is read from one block where it fits.
  TempDir dir;
  // Source offsets: 0 and 5 for the Go texts, 10 and 16 for the Walk texts; the index gives each
  // text's own offset and length.
  const std::string texts[] = {"go 1\n", "go 2\n", "walk 1\n", "walk 2\n"};
  std::string dict, index;
  // Each index line is written before its text is appended, so dict.size() is that text's offset.
  for (int i = 0; i < 4; ++i) {
    index += std::string(i < 2 ? "Go" : "Walk") + "\t" + test::base64Number(dict.size()) + "\t" +
             test::base64Number(texts[i].size()) + "\n";
    dict += texts[i];
  }
  test::writeFile(dir.path("d.index"), index);
  test::writeFile(dir.path("d.dict"), dict);
  // Default options compress, as this is a UTF-8 set.
  ASSERT_EQ(mkdict({"-q", dir.path("d"), dir.path("out")}).status, 0);
  using Parts = std::vector<std::pair<std::int32_t, std::int32_t>>;
  // "go 1\0", "\n\n\0", "go 2\0", then the same for walk.
  EXPECT_EQ(test::readParts(dir.path("out")), (std::map<std::int32_t, Parts>{{0, {{0, 5}, {5, 3}, {8, 5}}},
                                                                                {1, {{13, 7}, {20, 3}, {23, 7}}}}));
  // Go takes stream bytes 0 to 12 and Walk 13 to 29: "go 1" with its NUL is 5, the separator 3,
  // "walk 1" with its NUL 7.
  EXPECT_EQ(readSet(dir.path("out")), (std::vector<CompiledEntry>{{"Go", "go 1\n\ngo 2"}, {"Walk", "walk 1\n\nwalk 2"}}));
}

// HTML links and "<kref>" both become references in StarDict articles. A source without any
// reference writes no ".ref" and sets no flag.
TEST(Compiler, StarDictLinksAndSetsWithoutReferences) {
  TempDir dir;
  // Article type "h": the href link shows "Katze" and targets "cat"; the kref targets its own
  // text.
  test::writeStarDict(dir.path("sd"),
                      {{"kitten", "a young <a href=\"bword://cat\">Katze</a>, see <kref>cub</kref>"}},
                      "h");
  // The StarDict source compiles quietly and must exit with status 0.
  ASSERT_EQ(mkdict({"-q", dir.path("sd.ifo"), dir.path("sd-out")}).status, 0);
  // The tags are removed and only their text stays in the article.
  EXPECT_EQ(readSet(dir.path("sd-out"))[0].article, "a young Katze, see cub");
  // Only the href link, whose target differs from its text, gets a ">target" suffix.
  EXPECT_EQ(linksOf(dir.prefix(), "sd-out", "kitten"), (std::vector<std::string>{"Katze>cat", "cub"}));

  // No reference anywhere: no ".ref", no flag, text as before.
  test::writeDictd(dir.path("plain"), {{"hello", "hello\n greeting\n"}}, false);
  // No --codepage is given, so this dictd source compiles to a UTF-8 set.
  ASSERT_EQ(mkdict({"-q", dir.path("plain"), dir.path("plain-out")}).status, 0);
  // With no reference in any article, no ".ref" file may be created.
  EXPECT_FALSE(std::filesystem::exists(dir.path("plain-out.ref")));
  // The references flag must stay off in the set record as well.
  EXPECT_FALSE(test::readSetRecord(dir.path("plain-out")).features & FEATURE_REFERENCES);
}

// An unmarked dictd article holds the same letter twice, once as a lone byte and once as a valid
// two-byte UTF-8 sequence.
TEST(Compiler, DictdWithoutUtf8MarkReadsStrayBytesAsLatin1) {
  TempDir dir;
  test::writeDictd(dir.path("d"), {{"facade", "fa\xE7" "ade, also fa\xC3\xA7" "ade"}}, false);
  // This set is single-byte, so the decoded letter must exist in 850.
  test::Run run = mkdict({"--codepage", "850", dir.path("d"), dir.path("out")});
  ASSERT_EQ(run.status, 0) << run.err;
  // Both forms end as 0x87 in 850, which shows the valid sequence is still read as UTF-8.
  EXPECT_EQ(readSet(dir.path("out"))[0].article, "fa\x87" "ade, also fa\x87" "ade");
  // Only the lone byte counts as read as ISO-8859-1.
  EXPECT_NE(run.err.find("read as ISO-8859-1: 1"), std::string::npos) << run.err;
}

// A build that fails must leave the set already at the output name untouched and leave no files
// behind.
TEST(Compiler, FailedBuildKeepsTheOldSet) {
  TempDir dir;
  writeFile(dir.path("good.txt"), "a\tb\n");
  ASSERT_EQ(mkdict({"-q", dir.path("good.txt"), dir.path("out")}).status, 0);
  // Snapshot of the good set's data, compared after the failed run.
  const std::string before = test::readFile(dir.path("out.dat"));
  // The 0xFF byte in the article is malformed UTF-8, so the build stops with status 1.
  writeFile(dir.path("bad.txt"), "a\tb\xFF\n");
  EXPECT_EQ(mkdict({"-q", dir.path("bad.txt"), dir.path("out")}).status, 1);
  EXPECT_EQ(test::readFile(dir.path("out.dat")), before);
  // Exactly the two sources and the four files of a plain set remain. Nothing temporary is left,
  // and the old set is not removed.
  EXPECT_EQ(test::filesIn(dir.prefix()),
            (std::set<std::string>{"good.txt", "bad.txt", "out.bdx", "out.wrd", "out.dat", "out.sug"}));
}

// Each bad source: a message naming the file and the place, status 1, and
// nothing written next to the source.
TEST(Compiler, BadInputsLeaveNoFiles) {
  // One bad input per case: make writes it and returns the path passed as SOURCE, and every string
  // in expected must appear on stderr.
  struct Case {
    const char* name;
    std::function<std::string(const TempDir&)> make;  // returns the SOURCE argument
    std::vector<std::string> expected;                // parts of the message
  };
  // Under idxfilesize set to its length, a StarDict ".idx" record holding a word, its NUL and the
  // 4-byte offset, but no size.
  const std::string cut = std::string("word") + '\0' + test::bigEndian(0, 4);  // size missing
  const Case cases[] = {
      {"empty tsv", [](const TempDir& d) { writeFile(d.path("s.txt"), "\n\n"); return d.path("s.txt"); },
       {"s.txt", "no entries"}},
      {"tsv without tab", [](const TempDir& d) { writeFile(d.path("s.txt"), "a\tb\nno tab here\n"); return d.path("s.txt"); },
       {"s.txt: line 2", "no tab"}},
      {"invalid UTF-8 in an article", [](const TempDir& d) { writeFile(d.path("s.txt"), "a\tb\nc\td\xC3\n"); return d.path("s.txt"); },
       {"s.txt: line 2", "invalid UTF-8"}},
      {"invalid UTF-8 in a headword", [](const TempDir& d) { writeFile(d.path("s.txt"), "\xE2\x82x\tb\n"); return d.path("s.txt"); },
       {"s.txt: line 1", "headword: invalid UTF-8"}},
      {"missing source", [](const TempDir& d) { return d.path("nothing.txt"); }, {"nothing.txt", "cannot open"}},
      {"dictd bad base64", [](const TempDir& d) {
         writeFile(d.path("d.index"), "a\tA\tB\nb\tB*\tB\n"); writeFile(d.path("d.dict"), "xy");
         return d.path("d.index"); }, {"d.index: line 2", "bad base64 offset \"B*\""}},
      {"dictd offset past the end", [](const TempDir& d) {
         // The second entry starts at offset 2, the end of the 2-byte ".dict", with length 1.
         writeFile(d.path("d.index"), "a\tA\tC\nb\tC\tB\n"); writeFile(d.path("d.dict"), "xy");
         return d.path("d.index"); }, {"d.index: line 2", "past the end of", "d.dict"}},
      {"dictd missing data", [](const TempDir& d) { writeFile(d.path("d.index"), "a\tA\tB\n"); return d.path("d"); },
       {"d.dict.dz", "not found"}},
      {"dictd corrupt .dz", [](const TempDir& d) {
         // 5000 identical bytes compress into a short ".dz" for the damage below.
         test::writeDictd(d.path("d"), {{"a", std::string(5000, 'x')}}, true);
         std::string dz = test::readFile(d.path("d.dict.dz"));
         // XOR with 0x5A changes every byte except the first 12 and the last 8, so the file still
         // starts as gzip but its data and trailer no longer agree.
         for (std::size_t i = 12; i < dz.size() - 8; ++i) dz[i] = static_cast<char>(dz[i] ^ 0x5A);
         writeFile(d.path("d.dict.dz"), dz);
         return d.path("d.index"); }, {"d.dict.dz", "corrupt"}},
      {"dictd truncated .dz", [](const TempDir& d) {
         std::string text;
         // Numbers that vary, so the compressed file is long enough that cutting it in half stops
         // in the middle of the data.
         for (int i = 0; i < 3000; ++i) text += std::to_string(i * 7919) + " ";
         test::writeDictd(d.path("d"), {{"a", text}}, true);
         std::string dz = test::readFile(d.path("d.dict.dz"));
         writeFile(d.path("d.dict.dz"), dz.substr(0, dz.size() / 2));
         return d.path("d.index"); }, {"d.dict.dz", "cut short or corrupt"}},
      {"dictd .dz that is not gzip", [](const TempDir& d) {
         // The ".dz" name is there, but its contents are plain text.
         writeFile(d.path("d.index"), "a\tA\tB\n"); writeFile(d.path("d.dict.dz"), "plain text");
         return d.path("d.index"); }, {"d.dict.dz", "not gzip"}},
      {"invalid UTF-8 in a dictd database marked UTF-8", [](const TempDir& d) {
         // The marker entry makes the whole database UTF-8, so the stray byte is an error rather
         // than ISO-8859-1 text. The message names the headword "a".
         test::writeDictd(d.path("d"), {{"00-database-utf8", ""}, {"a", "fa\xE7" "ade"}}, false);
         return d.path("d.index"); }, {"d.index: line 2 (\"a\")", "invalid UTF-8"}},
      {"dictd metadata only", [](const TempDir& d) {
         // A database with only metadata has no headword and is treated as empty.
         test::writeDictd(d.path("d"), {{"00-database-short", "x"}}, false); return d.path("d.index"); },
       {"d.index", "no entries"}},
      {"stardict truncated .idx", [&cut](const TempDir& d) {
         // wordcount is 1 and idxfilesize matches the ".idx" length, so the only fault is the
         // short record.
         writeFile(d.path("s.ifo"), "StarDict's dict ifo file\nwordcount=1\nidxfilesize=" + std::to_string(cut.size()) + "\n");
         writeFile(d.path("s.idx"), cut); writeFile(d.path("s.dict"), "abc");
         return d.path("s.ifo"); }, {"s.idx: entry 1 at byte offset 0", "cut short"}},
      {"stardict .idx shorter than the .ifo says", [](const TempDir& d) {
         test::writeStarDict(d.path("s"), {{"a", "x"}, {"b", "y"}}, "m");
         std::string idx = test::readFile(d.path("s.idx"));
         // Removing one byte makes the ".idx" shorter than idxfilesize states.
         writeFile(d.path("s.idx"), idx.substr(0, idx.size() - 1));
         return d.path("s.ifo"); }, {"s.idx", "idxfilesize", "truncated"}},
      {"stardict offset past the end", [](const TempDir& d) {
         test::writeStarDict(d.path("s"), {{"a", "x"}, {"b", "yz"}}, "m");
         // The ".dict" is replaced with two bytes, too short for the second article.
         writeFile(d.path("s.dict"), "xy");
         return d.path("s.ifo"); }, {"s.idx: entry 2", "past the end of", "s.dict"}},
      {"stardict synonym out of range", [](const TempDir& d) {
         // The only entry is 0, but the synonym points at entry 5.
         test::writeStarDict(d.path("s"), {{"a", "x"}}, "m", {{"b", 5}});
         return d.path("s.ifo"); }, {"s.syn: entry 1", "refers to entry 5"}},
      {"stardict field past the article", [](const TempDir& d) {
         // No type sequence, so the article carries its own type bytes. The upper-case 'W' field
         // is followed by a 4-byte big-endian size of 100, but only two bytes follow it.
         test::writeStarDict(d.path("s"), {{"a", "W" + test::bigEndian(100, 4) + "ab"}}, "");
         return d.path("s.ifo"); }, {"s.dict: article at byte offset 0", "runs past the end of the article"}},
      {"stardict corrupt .dict.dz", [](const TempDir& d) {
         // The fifth argument true writes the data compressed as ".dict.dz", which is then cut to
         // 15 bytes.
         test::writeStarDict(d.path("s"), {{"a", "x"}}, "m", {}, true);
         writeFile(d.path("s.dict.dz"), test::readFile(d.path("s.dict.dz")).substr(0, 15));
         return d.path("s.ifo"); }, {"s.dict.dz"}},
      {"stardict empty", [](const TempDir& d) { test::writeStarDict(d.path("s"), {}, "m"); return d.path("s.ifo"); },
       {"s.idx", "no entries"}},
  };
  // Source and output get separate directories: the output one must stay empty, and the source one
  // must hold exactly what make wrote.
  for (const Case& c : cases) {
    TempDir src, out;
    std::string source = c.make(src);
    std::set<std::string> before = test::filesIn(src.prefix());
    test::Run run = mkdict({source, out.path("dict")});
    // The case name and stderr are printed on failure.
    EXPECT_EQ(run.status, 1) << c.name << ": " << run.err;
    for (const std::string& part : c.expected)
      EXPECT_NE(run.err.find(part), std::string::npos) << c.name << ": " << run.err;
    EXPECT_TRUE(test::filesIn(out.prefix()).empty()) << c.name;
    EXPECT_EQ(test::filesIn(src.prefix()), before) << c.name;
  }
}

// Status 2 is expected for option and usage errors, such as unknown options, single-byte-only
// options in a UTF-8 set, bad numbers and missing arguments. Status 1 is expected for values
// rejected later: code page, map, alphabet, output path, escapes file.
TEST(Compiler, BadOptions) {
  TempDir dir;
  writeFile(dir.path("s.txt"), "a\tb\n");
  // An empty message matches any stderr, since find("") returns 0. Cases expected to succeed
  // therefore check only the status.
  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;
  };
  // "--fold-case" and an alphabet of digits are accepted in a UTF-8 set. The output "a,b" is
  // rejected only because --cfg-line would print it inside a comma-separated line.
  const Case cases[] = {
      {{"--codepage", "NOSUCH", dir.path("s.txt"), dir.path("o")}, 1, "NOSUCH"},
      {{"--codepage", "UTF-8", dir.path("s.txt"), dir.path("o")}, 1, "single-byte"},
      {{"--codepage", "850", "--map", "ab", "c", dir.path("s.txt"), dir.path("o")}, 1, "--map"},
      {{"--map", "a", "b", dir.path("s.txt"), dir.path("o")}, 2, "--map is for single-byte sets"},
      {{"--no-fold-case", dir.path("s.txt"), dir.path("o")}, 2, "--no-fold-case is for single-byte"},
      {{"--keep-accents", dir.path("s.txt"), dir.path("o")}, 2, "--keep-accents is for single-byte"},
      {{"--fold-case", dir.path("s.txt"), dir.path("o")}, 0, ""},
      {{"--codepage", "ISO-8859-7-and-a-long-tail", dir.path("s.txt"), dir.path("o")}, 1, "at most 23 bytes"},
      {{"--alphabet", "ab\xFF", dir.path("s.txt"), dir.path("o")}, 1, "--alphabet: invalid UTF-8"},
      {{"--alphabet", "0123", dir.path("s.txt"), dir.path("o")}, 0, ""},
      {{"--from", "xml", dir.path("s.txt"), dir.path("o")}, 2, "unknown format"},
      {{"--bogus", dir.path("s.txt"), dir.path("o")}, 2, "unknown option"},
      {{dir.path("s.txt")}, 2, "expected SOURCE"},
      {{dir.path("s.txt"), dir.prefix()}, 1, "names no file"},
      {{"--escapes", dir.path("none"), dir.path("s.txt"), dir.path("o")}, 1, "none"},
      {{"--cfg-line", dir.path("s.txt"), dir.path("a,b")}, 2, "comma"},
      {{"--block-size", "0", dir.path("s.txt"), dir.path("o")}, 2, "--block-size needs a number from 1 to 65536"},
      {{"--block-size", "65537", dir.path("s.txt"), dir.path("o")}, 2, "from 1 to 65536"},
      {{"--block-size", "8k", dir.path("s.txt"), dir.path("o")}, 2, "--block-size needs a number"},
      {{"--level", "20", dir.path("s.txt"), dir.path("o")}, 2, "--level needs a number from 1 to 19"},
      {{"--level"}, 2, "--level needs a number"},
      {{"--block-size", "1", "--level", "1", dir.path("s.txt"), dir.path("o")}, 0, ""},
  };
  // All cases share one source file and output name; c.args[0] labels a failure.
  for (const Case& c : cases) {
    test::Run run = mkdict(c.args);
    EXPECT_EQ(run.status, c.status) << c.args[0] << ": " << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// A progress callback that returns false stops the build; it must report "interrupted" and leave
// no files.
TEST(Compiler, InterruptedBuildLeavesNoFiles) {
  TempDir dir;
  std::string source;
  // 10000 entries, so the writing phase reports progress more than once.
  for (int i = 0; i < 10000; ++i) source += "w" + std::to_string(i) + "\tarticle\n";
  writeFile(dir.path("s.txt"), source);
  int calls = 0;
  // compileDictionary is called directly with default options, so its result struct can be
  // inspected instead of an exit status.
  CompileResult r = compileDictionary(dir.path("s.txt"), dir.path("o"), {},
                                      [&](const char* phase, std::uint64_t, std::uint64_t) {
                                        // Each phase except "writing" continues. In writing, the
                                        // first call makes calls 1 and continues; the second makes
                                        // it 2 and stops.
                                        return std::string(phase) != "writing" || ++calls < 2;
                                      });
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, "interrupted");
  // Only the source remains: every output file written before the stop was removed.
  EXPECT_EQ(test::filesIn(dir.prefix()), (std::set<std::string>{"s.txt"}));
}

// The bundled English sample with its escape table must compile in 850 into a valid set.
TEST(Compiler, TheSampleDictionaryCompilesToAValidSet) {
  TempDir dir;
  // LEXORA_SAMPLES_DIR is a compile-time macro giving the samples directory.
  const std::string samples = LEXORA_SAMPLES_DIR;
  test::Run run = mkdict({"--codepage", "850", "--escapes", samples + "/english.chr",
                          samples + "/english.txt", dir.path("english")});
  ASSERT_EQ(run.status, 0) << run.err;
  CheckResult check = checkFileSet(dir.path("english"));
  EXPECT_TRUE(check.valid());
  // The checker counts more than 300 headwords in the sample set.
  EXPECT_GT(check.headwords, 300);
  // The escape table's first line is converted from UTF-8 to 850: é becomes 0x82, and the line end
  // is LF.
  EXPECT_EQ(test::readFile(dir.path("english.chr")).substr(0, 4), "\x82" "e'\n");
}

}  // namespace
}  // namespace lexora::mkdict
