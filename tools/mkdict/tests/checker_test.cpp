// --check on valid sets (single-byte and UTF-8) and on one small broken set
// per constraint.
#include "tools/mkdict/checker.h"

#include <gtest/gtest.h>

#include <functional>

#include "engine/fileset_writer.h"
#include "tools/mkdict/tests/helpers.h"

namespace lexora::mkdict {
namespace {

using lexora::test::numberedEntries;
using lexora::test::numberedOptions;
using lexora::test::patchInt32;
using test::readFile;
using test::TempDir;
using test::writeFile;

// Gives "" when there are no violations, so a failure message can always show the first one
// without indexing an empty vector.
std::string firstViolation(const CheckResult& r) { return r.violations.empty() ? "" : r.violations[0]; }

using lexora::test::utf8Options;

// The numbered options changed to a single-byte set whose set record names code page "850".
FileSetOptions codePageOptions() {
  FileSetOptions o = numberedOptions();
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "850";
  return o;
}

// Takes the options by value and returns the changed copy; 100-byte article blocks make even a few
// short articles span several blocks, so block boundaries get checked.
FileSetOptions compressedOptions(FileSetOptions o) {
  o.compressArticles = true;
  o.articleBlockBytes = 100;
  return o;
}

// Each of five option sets is written at six sizes, and every result must check with no violation
// and no warning. The sizes sit around the page boundary that the expected count n / 300 + 1
// gives: 0 and 299 headwords make 1 page, 300 and 301 make 2, and 601 makes 3. printCheck must
// return 0 for each.
TEST(Checker, WrittenSetsAreValid) {
  for (const FileSetOptions& options : {numberedOptions(), codePageOptions(), utf8Options(),
                                        compressedOptions(codePageOptions()), compressedOptions(utf8Options())}) {
    for (int n : {0, 1, 299, 300, 301, 601}) {
      TempDir dir;
      lexora::test::writeSet(dir, "d", numberedEntries(n), options);
      CheckResult r = checkFileSet(dir.path("d"));
      EXPECT_TRUE(r.valid()) << n << ": " << firstViolation(r);
      EXPECT_TRUE(r.warnings.empty()) << n;
      EXPECT_EQ(r.headwords, n);
      EXPECT_EQ(r.pages, n / 300 + 1);
      std::ostringstream out;
      EXPECT_EQ(printCheck(r, "d", out), 0);
    }
  }
}

// The three files of a set as bytes, with helpers that read and patch 32-bit numbers in .bdx,
// which holds the header, the page keys and the index table.
struct Files {
  std::string bdx, wrd, dat;
  // The index table starts where the 32-bit number at byte 8 of .bdx (the header's indexOffset)
  // says.
  std::int32_t indexOffset() const { return decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + 8); }
  // Byte position of one 4-byte field of index record i, with records 20 bytes apart; in the
  // 301-headword numbered set the index starts at 1258, so record(3, 1) is 1258 + 60 + 4 = 1322,
  // inside record 3 at the "offset 1318" the messages quote.
  std::size_t record(int i, int field) const { return static_cast<std::size_t>(indexOffset() + 20 * i + 4 * field); }
  std::int32_t get(std::size_t at) const { return decodeInt32(reinterpret_cast<const unsigned char*>(bdx.data()) + at); }
  void set(std::size_t at, std::int32_t v) { patchInt32(bdx, at, v); }
};

// A 301-headword numbered set is written once. Each case damages a fresh copy of its files and
// writes them as the set "bad". The case's text must then appear in some violation, not
// necessarily the first, and printCheck must return 1.
TEST(Checker, EachBrokenConstraintIsReportedWithItsPlace) {
  // Field order inside an index record, passed as the `field` argument of Files::record.
  enum Field { kWordOffset, kWordLength, kArticleOffset, kArticleLength };
  struct Case {
    const char* name;
    std::function<void(Files&)> breakIt;
    const char* expected;
  };
  // Header offsets these cases touch: headwordCount 0, keyBlockOffset 4, indexOffset 8, alphabet
  // 12 (200 bytes), mapFrom 212 (256 bytes), mapTo 468, key block from 1224. Page 0's key "w00000
  // -- w00299" and its NUL take 17 bytes, and page 1's key the next 17, so the index starts at
  // 1258. In .wrd headword i is "w0000i" plus its NUL at 7 * i. In .dat each article takes 10
  // bytes, with its NUL at byte 9.
  const Case cases[] = {
      {"short header", [](Files& f) { f.bdx.resize(1000); }, "shorter than its 1224-byte header"},
      {"alphabet unterminated", [](Files& f) { f.bdx.replace(12, 200, std::string(200, 'a')); }, "offset 12 (alphabet): no NUL"},
      {"mapFrom unterminated", [](Files& f) { f.bdx.replace(212, 256, std::string(256, 'A')); }, "offset 212 (mapFrom): no NUL"},
      {"mapTo longer than mapFrom", [](Files& f) { f.bdx[468 + 26] = 'x'; }, "(mapTo): 27 characters, but mapFrom has 26"},
      {"negative count", [](Files& f) { f.set(0, -1); }, "(headwordCount): negative"},
      {"key block offset", [](Files& f) { f.set(4, 1000); }, "(keyBlockOffset): 1000, not 1224"},
      {"no key block", [](Files& f) { f.set(8, 1224); }, "(indexOffset): 1224 leaves no room"},
      {"data after the index", [](Files& f) { f.bdx += "xx"; }, "2 bytes after the index table"},
      {"records missing", [](Files& f) { f.bdx.resize(f.bdx.size() - 20); }, "index table: 6000 bytes, but 301 records need 6020"},
      {"keys run together", [](Files& f) { f.bdx[1224 + 16] = 'x'; }, "1 terminated keys, but 301 headwords need 2"},
      {"key without separator", [](Files& f) { f.bdx[1224 + 6 + 2] = '+'; }, "(key of page 0): no \" -- \""},
      {"key unlike its page", [](Files& f) { f.bdx[1224 + 1] = '9'; }, "but the page runs from \"w00000\" to \"w00299\""},
      {"order", [](Files& f) { f.wrd[7 * 5 + 5] = '9'; }, "record 6 (offset 1378): headword \"w00006\" sorts before"},
      {"contiguity", [](Files& f) {
         // Swapping the word offsets of records 1 and 2 keeps both in range. Only the rule that a
         // page's headwords follow each other in .wrd breaks: record 1 then points at 14 where 7
         // is expected.
         std::int32_t a = f.get(f.record(1, kWordOffset)), b = f.get(f.record(2, kWordOffset));
         f.set(f.record(1, kWordOffset), b); f.set(f.record(2, kWordOffset), a); },
       "record 1 (offset 1278): wordOffset 14, but the page's headwords must follow each other (expected 7)"},
      {"word length 0", [](Files& f) { f.set(f.record(3, kWordLength), 0); }, "record 3 (offset 1318): wordLength 0 outside 1..30"},
      {"word length 31", [](Files& f) { f.set(f.record(3, kWordLength), 31); }, "wordLength 31 outside 1..30"},
      {"word past the end", [](Files& f) { f.set(f.record(300, kWordOffset), static_cast<std::int32_t>(f.wrd.size())); },
       "record 300 (offset 7258): headword at offset 2107 runs past the end of .wrd"},
      {"NUL inside a headword", [](Files& f) { f.wrd[7 * 3 + 2] = '\0'; }, ".wrd: offset 21 (headword 3): NUL at byte 2 of 7"},
      {"headword without its NUL", [](Files& f) { f.wrd[7 * 3 + 6] = 'x'; }, "(headword 3): no NUL at its end"},
      {"article past the end", [](Files& f) { f.set(f.record(4, kArticleOffset), 1 << 20); }, "runs past the end of .dat"},
      {"article length 0", [](Files& f) { f.set(f.record(4, kArticleLength), 0); }, "record 4 (offset 1338): articleLength 0 below 1"},
      {"article without its NUL", [](Files& f) { f.dat[9] = 'x'; }, ".dat: offset 0 (article of headword 0): no NUL at its end"},
      {"NUL inside an article", [](Files& f) { f.dat[3] = '\0'; }, "(article of headword 0): NUL at byte 3 of 10"},
  };
  // The good set is written once; every case starts from a copy of its bytes, so damages never add
  // up.
  TempDir dir;
  lexora::test::writeSet(dir, "good", numberedEntries(301), numberedOptions());
  const Files good{readFile(dir.path("good.bdx")), readFile(dir.path("good.wrd")), readFile(dir.path("good.dat"))};
  for (const Case& c : cases) {
    Files f = good;
    c.breakIt(f);
    writeFile(dir.path("bad.bdx"), f.bdx);
    writeFile(dir.path("bad.wrd"), f.wrd);
    writeFile(dir.path("bad.dat"), f.dat);
    // The base path, without an extension, names the three files just written.
    CheckResult r = checkFileSet(dir.path("bad"));
    // Stops at the first case the checker accepts, before the message below reads r.violations[0].
    ASSERT_FALSE(r.valid()) << c.name;
    bool found = false;
    // One damage can set off several violations, so any of them may carry the expected text.
    for (const std::string& v : r.violations) found = found || v.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": first of " << r.violations.size() << ": " << r.violations[0];
    std::ostringstream out;
    // A refused set makes printCheck return 1.
    EXPECT_EQ(printCheck(r, "bad", out), 1);
  }
}

// Same shape as the first test's local Case, at namespace scope so that expectEachReported can
// take a vector of them.
struct BrokenCase {
  const char* name;
  std::function<void(Files&)> breakIt;
  const char* expected;
};

// Breaks a copy of `good` (base name in `dir`) by each case and looks for
// the expected text among the violations.
void expectEachReported(const TempDir& dir, const std::string& good, const std::vector<BrokenCase>& cases) {
  // Read once; each case below damages its own copy. Unlike the first test, printCheck is not
  // called here.
  const Files original{readFile(dir.path(good + ".bdx")), readFile(dir.path(good + ".wrd")),
                       readFile(dir.path(good + ".dat"))};
  for (const BrokenCase& c : cases) {
    Files f = original;
    c.breakIt(f);
    writeFile(dir.path("bad.bdx"), f.bdx);
    writeFile(dir.path("bad.wrd"), f.wrd);
    writeFile(dir.path("bad.dat"), f.dat);
    // Each round overwrites the same three "bad" files, so a case sees only its own damage.
    CheckResult r = checkFileSet(dir.path("bad"));
    ASSERT_FALSE(r.valid()) << c.name;
    bool found = false;
    for (const std::string& v : r.violations) found = found || v.find(c.expected) != std::string::npos;
    EXPECT_TRUE(found) << c.name << ": first of " << r.violations.size() << ": " << r.violations[0];
  }
}

// A compressed set of 30 numbered articles in blocks of about 100 bytes:
// the block table's rules, and each article inside one block.
TEST(Checker, BrokenCompressedArticles) {
  TempDir dir;
  lexora::test::writeSet(dir, "good", numberedEntries(30), compressedOptions(utf8Options()));
  const std::string dat = readFile(dir.path("good.dat"));
  // The trailer is the file's last ARTICLE_BLOCK_TRAILER_SIZE bytes. Its first number is the block
  // table's offset, its number at 4 is compared with where the frames end, and its magic lies at
  // byte 8.
  const std::size_t trailer = dat.size() - ARTICLE_BLOCK_TRAILER_SIZE;
  const std::int32_t table = decodeInt32(reinterpret_cast<const unsigned char*>(dat.data()) + trailer);
  // Block table entries are 16 bytes and `field` is a byte offset inside one, so entry(1, 12) is
  // the fourth number of block 1's entry.
  auto entry = [table](int b, int field) { return static_cast<std::size_t>(table + 16 * b + field); };
  auto get = [](const std::string& bytes, std::size_t at) {
    return decodeInt32(reinterpret_cast<const unsigned char*>(bytes.data()) + at);
  };
  // The first number of block 1's entry is where its frame lies in .dat; the "a bad frame" case
  // flips a bit at that byte.
  const std::int32_t frame1 = get(dat, entry(1, 0));
  // Each case breaks one rule: the trailer, the table's place, a frame's bytes, a block's size or
  // its place in the article stream, or an index record. A record's article can be made to cross a
  // 100-byte block (150 bytes longer) or to start past the stream.
  expectEachReported(dir, "good", {
      {"no trailer", [](Files& f) { f.dat.resize(f.dat.size() - 1); }, "compressed articles: "},
      {"trailer's magic", [trailer](Files& f) { f.dat[trailer + 8] = 'x'; }, "trailer's magic is wrong"},
      {"table past the file", [trailer, table](Files& f) { patchInt32(f.dat, trailer, table + 16); },
       "the block table does not end where the file does"},
      {"a bad frame", [frame1](Files& f) { f.dat[static_cast<std::size_t>(frame1)] ^= 0x40; },
       "block 1 (table offset"},
      {"size not the frame's", [&](Files& f) { patchInt32(f.dat, entry(1, 12), get(f.dat, entry(1, 12)) + 1); },
       "block 1 (table offset"},
      {"a block out of its place in the stream",
       [&](Files& f) { patchInt32(f.dat, entry(2, 8), get(f.dat, entry(2, 8)) + 1); },
       "block 2 (table offset"},
      {"a block larger than a block may be",
       [&](Files& f) { patchInt32(f.dat, entry(0, 12), ARTICLE_BLOCK_MAX_BYTES + 1); }, "out of bounds"},
      {"frames ending before the table",
       [&](Files& f) { patchInt32(f.dat, trailer, table + 16); patchInt32(f.dat, trailer + 4, get(f.dat, trailer + 4) - 1); },
       "not where the block table starts"},
      {"an article across two blocks",
       [](Files& f) { f.set(f.record(4, 3), f.get(f.record(4, 3)) + 150); }, "straddles two blocks"},
      {"an article past the stream", [](Files& f) { f.set(f.record(29, 2), 100000); },
       "runs past the end of the article stream"},
  });
}

// A 3-headword code-page set. Its set record holds the encoding at 1168 (1 for a code page) and
// the code page name at 1172, in 24 bytes that must hold a NUL. The extension's offset and length
// sit at 1196 and 1200 and are both 0 in a single-byte set.
TEST(Checker, BrokenCodePageRecord) {
  TempDir dir;
  lexora::test::writeSet(dir, "good", numberedEntries(3), codePageOptions());
  expectEachReported(dir, "good", {
      {"empty name", [](Files& f) { f.bdx[1172] = '\0'; }, "header offset 1172 (set record codePage): empty"},
      {"name without NUL", [](Files& f) { f.bdx.replace(1172, 24, std::string(24, '8')); },
       "header offset 1172 (set record codePage): no NUL inside its 24 bytes"},
      {"extension in a single-byte set", [](Files& f) { f.set(1196, 1300); },
       "(set record extension): offset 1300, length 0; both are 0 in a single-byte set"},
      {"unknown encoding", [](Files& f) { f.set(1168, 0); }, "header offset 1168 (set record encoding): 0, not 1"},
  });
}

// A UTF-8 set of 301 numbered headwords: each ".wrd" entry is "w00003\0w00003\0"
// (14 bytes, the display part 7), record 300 alone on page 1.
TEST(Checker, BrokenUtf8Set) {
  // UTF-8 index records use a fifth field, reserved, to hold the display part's length.
  enum Field { kWordOffset, kWordLength, kArticleOffset, kArticleLength, kReserved };
  // Headword i's display part starts at 14 * i and its folded part at 14 * i + 7.
  constexpr int kEntry = 14;
  // Record 300 pointed at a headword of its own, put at the end of ".wrd".
  auto replaceLast = [](Files& f, const std::string& shown, const std::string& folded) {
    // Cutting .wrd at record 300's word offset drops only the last entry, since that record's
    // headword lies at the end.
    f.wrd.resize(static_cast<std::size_t>(f.get(f.record(300, kWordOffset))));
    f.wrd += shown + '\0' + folded + '\0';
    f.set(f.record(300, kWordLength), static_cast<std::int32_t>(shown.size() + folded.size() + 2));
    // The display length counts the shown part and its NUL, as 7 does for "w00003", where 2..13 is
    // allowed in a 14-byte entry.
    f.set(f.record(300, kReserved), static_cast<std::int32_t>(shown.size() + 1));
    // maxWordLength at 1204 is raised to UTF8_WORD_MAX_LENGTH so that only the headword's own
    // character and byte limits can fail.
    f.set(1204, UTF8_WORD_MAX_LENGTH);
  };
  auto repeat = [](const std::string& s, int n) {
    std::string out;
    while (n-- > 0) out += s;
    return out;
  };
  TempDir dir;
  lexora::test::writeSet(dir, "good", numberedEntries(301), utf8Options());
  // "ж" takes two bytes in UTF-8 and the other character four. So 61 of each give 122 and 244
  // bytes: both are one character over the 60-character limit, and the second is also over 240
  // bytes.
  const std::string cyrillic61 = repeat("ж", 61), smileys61 = repeat("\xF0\x9F\x99\x82", 61);
  // The extension block runs from 1258 to the index at 1289. It holds two folded keys per page,
  // each six characters and a NUL (14 bytes a page, page 1's second key at 1258 + 21), then the
  // alphabet at 1286 with its NUL at 1287, then the empty scripts string at 1288. maxWordLength
  // must lie in 2..482 and be no smaller than any record's word length, 14 here.
  expectEachReported(dir, "good", {
      {"unknown encoding", [](Files& f) { f.set(1168, 3); }, "(set record encoding): 3, not 1 (code page) or 2 (UTF-8)"},
      {"header alphabet in a UTF-8 set", [](Files& f) { f.bdx[12] = 'a'; }, "header offset 12 (alphabet): not empty in a UTF-8 set"},
      {"extension offset", [](Files& f) { f.set(1196, f.get(1196) + 1); },
       "(set record extension): offset 1259, length 31, but the page keys end at 1258 and the index begins at 1289"},
      {"extension length", [](Files& f) { f.set(1200, f.get(1200) - 1); }, "offset 1258, length 30, but the page keys end at 1258"},
      {"folded keys without NULs", [](Files& f) { f.bdx.replace(1258, 31, std::string(31, 'w')); },
       "extension block offset 1258 (folded key of page 0): not terminated inside the block"},
      {"alphabet without NUL", [](Files& f) { f.bdx[1287] = 'x'; f.bdx[1288] = 'y'; },
       "extension block offset 1286 (alphabet): not terminated inside the block"},
      {"scripts without NUL", [](Files& f) { f.bdx[1288] = 'x'; },
       "extension block offset 1288 (scripts): not terminated inside the block"},
      {"bytes after the scripts", [](Files& f) {
         // Two NULs are inserted after the scripts string, and indexOffset and the extension
         // length move by 2 to match, so the extra bytes are the only fault.
         f.bdx.insert(1289, 2, '\0'); f.set(8, 1291); f.set(1200, 33); }, "extension block offset 1289: 2 bytes after the scripts string"},
      {"folded page key", [](Files& f) { f.bdx[1258 + 7] = 'v'; },
       "(folded key of page 0): \"w00000\" / \"v00299\", but the page's folded headwords run from \"w00000\" to \"w00299\""},
      {"folded key of the last page", [](Files& f) { f.bdx[1258 + 21] = 'v'; },
       "(folded key of page 1): \"w00300\" / \"v00300\""},
      {"display page key", [](Files& f) { f.bdx[1224 + 1] = '9'; }, "but the page runs from \"w00000\" to \"w00299\""},
      {"maxWordLength too large", [](Files& f) { f.set(1204, 483); }, "(set record maxWordLength): 483 outside 2..482"},
      {"maxWordLength too small", [](Files& f) { f.set(1204, 1); }, "(set record maxWordLength): 1 outside 2..482"},
      {"maxWordLength below a record's", [](Files& f) { f.set(1204, 13); },
       "(set record maxWordLength): 13, but record 0 has wordLength 14"},
      {"wordLength past 482", [](Files& f) { f.set(f.record(3, kWordLength), 483); }, "record 3 (offset 1349): wordLength 483 outside 1..482"},
      {"display length 1", [](Files& f) { f.set(f.record(3, kReserved), 1); }, "record 3 (offset 1349): reserved (display length) 1 outside 2..13"},
      {"display length past the entry", [](Files& f) { f.set(f.record(3, kReserved), 14); }, "reserved (display length) 14 outside 2..13"},
      {"display part without NUL", [](Files& f) { f.wrd[kEntry * 3 + 6] = 'x'; }, ".wrd: offset 42 (headword 3): display part: no NUL at its end"},
      {"NUL inside the display part", [](Files& f) { f.wrd[kEntry * 3 + 2] = '\0'; }, "(headword 3): display part: NUL at byte 2 of 7"},
      {"folded part without NUL", [](Files& f) { f.wrd[kEntry * 3 + 13] = 'x'; }, "(headword 3): folded part: no NUL at its end"},
      {"display not UTF-8", [](Files& f) { f.wrd[kEntry * 3 + 1] = '\xFF'; }, "(headword 3): not valid UTF-8 at byte 1"},
      {"61 characters", [&](Files& f) { replaceLast(f, cyrillic61, foldedKey(cyrillic61)); },
       "(headword 300): 61 characters, 122 bytes; a headword has at most 60 characters and 240 bytes"},
      {"244 bytes", [&](Files& f) { replaceLast(f, smileys61, ""); }, "(headword 300): 61 characters, 244 bytes"},
      {"folded part unlike the headword", [](Files& f) { f.wrd[kEntry * 3 + 8] = 'x'; },
       "(headword 3): folded part \"wx0003\", but \"w00003\" folds to \"w00003\""},
      {"order", [](Files& f) { f.wrd[kEntry * 6 + 5] = '1'; f.wrd[kEntry * 6 + 12] = '1'; },
       "record 6 (offset 1409): headword \"w00001\" (folded \"w00001\") sorts before the one before it (\"w00005\")"},
  });
}

// Bad UTF-8 in an article of a UTF-8 set is not refused. The lone byte at 4 of the second article
// gives a warning. That article starts at offset 3 because "ok" and its NUL come first.
TEST(Checker, ArticleOfAUtf8SetThatIsNotUtf8IsAWarning) {
  TempDir dir;
  lexora::test::writeSet(dir, "d", {{"caf\xC3\xA9", "ok"}, {"tea", "bad \xE9 byte"}}, utf8Options());
  CheckResult r = checkFileSet(dir.path("d"));
  EXPECT_TRUE(r.valid()) << firstViolation(r);
  ASSERT_EQ(r.warnings.size(), 1u);
  EXPECT_NE(r.warnings[0].find("d.dat: offset 3 (article of headword 1): not valid UTF-8 at byte 4 (shown as U+FFFD)"),
            std::string::npos) << r.warnings[0];
  // Through the command line the warning is printed and counted in the summary, and the status
  // stays 0.
  test::Run run = test::mkdict({"--check", dir.path("d")});
  EXPECT_EQ(run.status, 0);
  EXPECT_NE(run.out.find("warning: "), std::string::npos);
  EXPECT_NE(run.out.find(": valid (2 headwords, 1 pages, 1 warnings)"), std::string::npos) << run.out;
}

// A damage done to a good file, and what --check then says first.
struct Damage {
  const char* what;
  // Changes the bytes in place; the damaged copy is what gets written.
  std::function<void(std::string&)> damage;
  const char* expected;  // in the first violation
};

// Each damaged copy of `good` written as the set's `extension` file: the
// set at `base` is refused, its first violation naming what was expected.
void expectViolationsIn(const std::string& base, const std::string& extension, const std::string& good,
                        const std::vector<Damage>& cases) {
  // Unlike expectEachReported, the expected text must be in the first violation, and only the one
  // file is replaced. Each round starts from `good` again. The last damaged copy stays on disk, so
  // callers write the next file themselves.
  for (const Damage& c : cases) {
    std::string bytes = good;
    c.damage(bytes);
    writeFile(base + extension, bytes);
    CheckResult r = checkFileSet(base);
    EXPECT_FALSE(r.valid()) << c.what;
    EXPECT_NE(firstViolation(r).find(c.expected), std::string::npos) << c.what << ": " << firstViolation(r);
  }
}

// Headwords 1 and 2 carry references, so the UTF-8 set gets a .ref file and flags it. Damages to
// that file must be refused in the current layout and in the first one. A target that is not UTF-8
// only warns, and a missing .ref is refused.
TEST(Checker, References) {
  TempDir dir;
  std::vector<FileSetEntry> entries = numberedEntries(3);  // "article 0" ... "article 2"
  entries[1].references = {{8, 1, ""}};
  entries[2].references = {{0, 7, "w00000"}};
  lexora::test::writeSet(dir, "d", entries, utf8Options());
  ASSERT_TRUE(checkFileSet(dir.path("d")).valid()) << firstViolation(checkFileSet(dir.path("d")));
  auto expectViolations = [&](const std::string& good, const std::vector<Damage>& cases) {
    expectViolationsIn(dir.path("d"), ".ref", good, cases);
  };
  // As written: one list a text, two texts (at stream offsets 10 and 20).
  const std::string good = readFile(dir.path("d.ref"));
  // `table` starts 4 bytes after the header and holds the two texts' entries; the lists follow
  // them, and the case offsets below are taken from these.
  const std::size_t table = TEXT_REFERENCE_HEADER_SIZE + 4, lists = table + 2 * TEXT_REFERENCE_ENTRY_SIZE;
  expectViolations(good, {
      {"range past the text", [&](std::string& b) { b[lists] = 9; },
       "(references of the text at 10): not a valid list for its 9-byte text"},
      {"list past the file", [&](std::string& b) { patchInt32(b, table + 12, 1000); },
       "(table entry 0): list from 0 to 1000"},
      {"texts out of order", [&](std::string& b) { patchInt32(b, table + 8, 10); },
       "(table entry 1): text at 10, not after the entry before"},
      {"no text there", [&](std::string& b) { patchInt32(b, table + 8, 11); },
       "references of a text at 11, where no article or part begins"},
      {"group key", [](std::string& b) { patchInt32(b, TEXT_REFERENCE_HEADER_SIZE, 0); },
       "(group key 0): not the text offset of table entry 0"},
      {"count", [](std::string& b) { patchInt32(b, 8, 3); }, "offsets 16 and 20"},
      {"group count", [](std::string& b) { patchInt32(b, 12, 0); }, "offset 12 (groupCount): 0, not 1"},
      {"magic", [](std::string& b) { b[1] = 'Y'; }, "no LXREF1 or LXREF2 magic"},
      {"short", [](std::string& b) { b.resize(10); }, "shorter than its 24-byte header"},
  });
  // Sets made before: one list a headword.
  const std::string first = lexora::test::firstLayoutReferences(3, {{1, {{8, 1, ""}}}, {2, {{0, 7, "w00000"}}}});
  // The first layout, built by the helper with the same references for headwords 1 and 2, must
  // check clean as well.
  writeFile(dir.path("d.ref"), first);
  ASSERT_TRUE(checkFileSet(dir.path("d")).valid()) << firstViolation(checkFileSet(dir.path("d")));
  // In the first layout the lists follow the header and one table entry per headword, three here.
  const std::size_t firstLists = REFERENCE_HEADER_SIZE + REFERENCE_TABLE_ENTRY_SIZE * 3;
  expectViolations(first, {
      {"range past the article", [&](std::string& b) { patchInt32(b, firstLists, 9); },
       "(references of headword 1): not a valid list for its 9-byte article"},
      {"list outside the file", [](std::string& b) { patchInt32(b, REFERENCE_HEADER_SIZE + 8, 1000); },
       "(list table entry 1): list at 1000"},
      {"count", [](std::string& b) { patchInt32(b, 8, 4); }, "offset 8 (headwordCount): 4"},
      {"short", [](std::string& b) { b.resize(10); }, "shorter than its 16-byte header"},
  });
  // A target that is not UTF-8 is looked up as U+FFFD: a warning, in either
  // layout.
  auto expectTargetWarning = [&](std::string bytes, std::size_t targetAt, const char* expected) {
    // Pins "w00000" at the given offset, so a layout change fails here instead of damaging some
    // other byte.
    ASSERT_EQ(bytes.substr(targetAt, 6), "w00000");
    bytes[targetAt] = '\xff';
    writeFile(dir.path("d.ref"), bytes);
    CheckResult r = checkFileSet(dir.path("d"));
    // The bad target does not make the set invalid; it raises exactly one warning.
    EXPECT_TRUE(r.valid()) << firstViolation(r);
    ASSERT_EQ(r.warnings.size(), 1u);
    EXPECT_NE(r.warnings[0].find(expected), std::string::npos) << r.warnings[0];
  };
  expectTargetWarning(good, lists + 6, "(references of the text at 20): a target is not valid UTF-8");
  expectTargetWarning(first, firstLists + 20, "(references of headword 2): a target is not valid UTF-8");
  // The set still flags references, so without its .ref it is refused.
  std::filesystem::remove(dir.path("d.ref"));
  EXPECT_NE(firstViolation(checkFileSet(dir.path("d"))).find("flags references"), std::string::npos);

  // A ".ref" the set does not flag is ignored by readers: a warning.
  lexora::test::writeSet(dir, "plain", numberedEntries(3), utf8Options());
  // The current-layout bytes placed beside a set written without references.
  writeFile(dir.path("plain.ref"), good);
  CheckResult r = checkFileSet(dir.path("plain"));
  EXPECT_TRUE(r.valid());
  ASSERT_EQ(r.warnings.size(), 1u);
}

// Headwords 1 and 2 share a stored "article " part, so the set gets a .prt file. Its damages are
// checked in the current layout and again after firstLayoutParts turns it into the first layout. A
// missing .prt is refused.
TEST(Checker, ArticleParts) {
  // Headword 1's article is "article " (stored once, shared with headword 2)
  // joined with "1"; headword 2's is the shared text and "2".
  TempDir dir;
  std::vector<std::string> words{"w0", "w1", "w2"};
  // Headword 0 gets one whole part; headwords 1 and 2 get two parts each, with the shared text
  // given for headword 1 and empty for headword 2.
  const ArticlePartsSource source = [](std::size_t i, std::vector<ArticlePart>& parts, std::string&) {
    if (i == 0) parts = {{0, "article 0"}};
    else parts = {{7, i == 1 ? "article " : ""}, {0, std::to_string(i)}};
    return true;
  };
  ASSERT_TRUE(writeFileSetFromParts(dir.path("d"), words, source, utf8Options()).ok);
  ASSERT_TRUE(checkFileSet(dir.path("d")).valid()) << firstViolation(checkFileSet(dir.path("d")));
  const std::string second = readFile(dir.path("d.prt"));
  auto expectViolations = [&](const std::string& good, const std::vector<Damage>& cases) {
    expectViolationsIn(dir.path("d"), ".prt", good, cases);
  };
  // As written: entries (gap, count, bytes) 1 2 4 and 0 2 4; parts (offset,
  // length) 10 9, 0 2 ("article ", then "1" right after it) and 10 9, 4 2
  // ("2", two bytes further).
  ASSERT_EQ(second.substr(PARTS_V2_HEADER_SIZE), std::string("\x01\x02\x04\x00\x02\x04\x0a\x09\x00\x02\x0a\x09\x04\x02", 14));
  // Parts start 6 bytes after the header, past two 3-byte entries. parts + 1 is the first part's
  // length and parts + 2 the second part's offset.
  const std::size_t parts = PARTS_V2_HEADER_SIZE + 6;
  expectViolations(second, {
      {"part past the stream", [&](std::string& b) { b[parts] = 0x7f; }, "runs past the end"},
      {"part without its NUL", [&](std::string& b) { b[parts + 1] = 4; }, "no NUL at its end"},
      {"first part not the record's",
       [&](std::string& b) {
         b[parts] = 0, b[parts + 1] = 10;  // "article 0", a text of the stream, but not the record's
         b[parts + 2] = 18;                // "1" still, now 9 bytes after the part before
       },
       "but its first part in .prt"},
      {"more parts than the bytes hold", [](std::string& b) { b[PARTS_V2_HEADER_SIZE + 1] = 3; },
       "entry 0 (headword 1): its 3 parts cannot be 4 bytes"},
      {"parts past the file", [](std::string& b) { b[PARTS_V2_HEADER_SIZE + 5] = 5; },
       "entry 1 names headword 2 and 5 bytes of parts from 4"},
      {"entries' size", [](std::string& b) { patchInt32(b, 16, 7); }, "outside the set or the file"},
      {"a byte more", [](std::string& b) { b += '\x01'; }, "do not end where the file says"},
      {"reserved", [](std::string& b) { patchInt32(b, 20, 1); }, "do not fit its size"},
      {"magic", [](std::string& b) { b[5] = '9'; }, "the magic is wrong"},
      {"short", [](std::string& b) { b.resize(20); }, "no header"},
  });
  // Sets made before: the first layout.
  const std::string good = lexora::test::firstLayoutParts(second, 3);
  // The first layout of the same parts replaces .prt and must check clean.
  writeFile(dir.path("d.prt"), good);
  ASSERT_TRUE(checkFileSet(dir.path("d")).valid()) << firstViolation(checkFileSet(dir.path("d")));
  const std::size_t table = PARTS_HEADER_SIZE + 2 * PARTS_ENTRY_SIZE;  // parts: "article ", "1", "article ", "2"
  expectViolations(good, {
      {"part past the stream", [&](std::string& b) { patchInt32(b, table + 8, 5000); }, "runs past the end"},
      {"part without its NUL", [&](std::string& b) { patchInt32(b, table + 4, 4); }, "no NUL at its end"},
      {"parts outside the table", [](std::string& b) { patchInt32(b, PARTS_HEADER_SIZE + 4, 3); },
       "entry 0 (headword 1): its 2 parts from part 3"},
      {"first part not the record's",
       [&](std::string& b) {
         patchInt32(b, table, 0);  // "article 0", a text of the stream, but not the record's
         patchInt32(b, table + 4, 10);
       },
       "but its first part in .prt"},
      {"count", [](std::string& b) { patchInt32(b, 8, 4); }, "it counts 4 headwords"},
      {"out of order", [](std::string& b) { patchInt32(b, PARTS_HEADER_SIZE + PARTS_ENTRY_SIZE, 1); }, "out of order"},
      {"magic", [](std::string& b) { b[1] = 'Y'; }, "the magic is wrong"},
      {"short", [](std::string& b) { b.resize(10); }, "no header"},
  });
  // As with references, the set still flags article parts, so removing .prt is a violation.
  std::filesystem::remove(dir.path("d.prt"));
  EXPECT_NE(firstViolation(checkFileSet(dir.path("d"))).find("flags article parts"), std::string::npos);
}

// A valid set's summary line is checked exactly and carries no warnings count. Deleting .dat makes
// the same command exit with status 1 and print "cannot open".
TEST(Checker, MissingFileAndCommandLine) {
  TempDir dir;
  lexora::test::writeSet(dir, "d", numberedEntries(3), numberedOptions());
  test::Run ok = test::mkdict({"--check", dir.path("d")});
  EXPECT_EQ(ok.status, 0);
  EXPECT_EQ(ok.out, dir.path("d") + ": valid (3 headwords, 1 pages)\n");
  std::remove(dir.path("d.dat").c_str());
  test::Run missing = test::mkdict({"--check", dir.path("d")});
  EXPECT_EQ(missing.status, 1);
  EXPECT_NE(missing.out.find("d.dat: cannot open"), std::string::npos) << missing.out;
}

}  // namespace
}  // namespace lexora::mkdict
