// Each source format read from small fixtures made here, and its bad inputs.
#include "tools/mkdict/source.h"

#include <gtest/gtest.h>

#include "tools/mkdict/tests/helpers.h"

namespace lexora::mkdict {
namespace {

using test::TempDir;
using test::writeFile;

// Pairs a headword with its decoded article text so whole entry lists compare in one EXPECT_EQ;
// the defaulted == compares both fields.
struct Read {
  std::string headword;
  std::string article;
  bool operator==(const Read&) const = default;
};

// Lets gtest print a failing Read as {"headword", "article"} rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Read& r) {
  return out << "{\"" << r.headword << "\", \"" << r.article << "\"}";
}

// Fetches each entry's article through source.article in entry order. A failed fetch fails the
// test with its error but still pushes the pair, so the list keeps one element per entry.
std::vector<Read> readAll(const Source& source) {
  std::vector<Read> out;
  for (const SourceEntry& e : source.entries) {
    std::string text, error;
    EXPECT_TRUE(source.article(e.article, text, error)) << error;
    out.push_back({e.headword, text});
  }
  return out;
}

// The fixture packs every line rule into one file: a leading UTF-8 byte order mark, a CRLF ending,
// a blank line, the escapes \n, \t and \\, and a lone trailing backslash with no final newline.
// The expected lines show the mark left out of the first headword, the \r dropped, "\\\\n" read as
// an escaped backslash followed by a plain n, and the final backslash kept.
TEST(TabSeparated, EntriesEscapesAndLineEnds) {
  TempDir dir;
  writeFile(dir.path("words.txt"),
            "\xEF\xBB\xBF" "cat\ta pet\\nsays miaow\r\n"
            "\n"
            "tab\tone\\ttwo \\\\n stays\n"
            "odd\tback\\slash kept\\");
  LoadResult r = loadSource(dir.path("words.txt"), SourceFormat::kAuto);
  ASSERT_TRUE(r.source) << r.error;
  EXPECT_EQ(r.source->format, SourceFormat::kTabSeparated);
  // The title comes from the file name without its extension: "words.txt" gives "words".
  EXPECT_EQ(r.source->title, "words");
  EXPECT_EQ(readAll(*r.source), (std::vector<Read>{{"cat", "a pet\nsays miaow"},
                                                   {"tab", "one\ttwo \\n stays"},
                                                   {"odd", "back\\slash kept\\"}}));
  EXPECT_EQ(r.source->entries[2].place, 4u);  // line numbers count the blank line
}

TEST(Dictd, PlainAndCompressedDataWithMetadata) {
  // The same entries are written once as plain data and once compressed, and both must read back
  // alike.
  for (bool compress : {false, true}) {
    TempDir dir;
    test::writeDictd(dir.path("d"),
                     {{"00-database-short", "00-database-short\n   My Short Title\n"},
                      {"00-database-url", "http://example\n"},
                      {"apple", "apple\n  a fruit\n\n"},
                      {"pear", "pear\n  another fruit\n"}},
                     compress);
    LoadResult r = loadSource(dir.path("d.index"), SourceFormat::kAuto);
    ASSERT_TRUE(r.source) << r.error;
    EXPECT_EQ(r.source->format, SourceFormat::kDictd);
    // The title is the body of the 00-database-short entry, without its headword line and
    // indentation.
    EXPECT_EQ(r.source->title, "My Short Title");
    // Both 00-database- entries are counted as metadata and give no entries.
    EXPECT_EQ(r.source->skipped.metadata, 2u);
    // The blank line ending apple's article is trimmed.
    EXPECT_EQ(readAll(*r.source),
              (std::vector<Read>{{"apple", "apple\n  a fruit"}, {"pear", "pear\n  another fruit"}}));
  }
}

TEST(Dictd, Base64Numbers) {
  // Digits run A–Z, a–z, 0–9, +, / for 0–63, most significant first: "BA" = 1*64+0 = 64, "Fz" =
  // 5*64+51 = 371, "+8" = 62*64+60 = 4028.
  const std::pair<const char*, std::uint64_t> good[] = {{"A", 0}, {"B", 1}, {"/", 63}, {"BA", 64}, {"Fz", 371}, {"+8", 4028}};
  for (auto [digits, value] : good) {
    // Preset to 99 so that a decoder which leaves the output untouched fails on "A".
    std::uint64_t got = 99;
    EXPECT_TRUE(decodeDictdNumber(digits, got)) << digits;
    EXPECT_EQ(got, value) << digits;
  }
  // Refused: no digits, a padding '=', a blank, a '-' outside the alphabet, and eleven digits (66
  // bits, more than a uint64_t holds).
  for (const char* bad : {"", "A=", "a b", "-1", "AAAAAAAAAAA"}) {
    std::uint64_t got;
    EXPECT_FALSE(decodeDictdNumber(bad, got)) << bad;
  }
}

// Synonyms point at words by their position in the index, so "large" and "little" read the
// articles of "big" and "small". Under type "h", <br/> becomes a line break and &quot; a quote.
TEST(StarDict, SameTypeSequenceSynonymsAndCompression) {
  for (bool compress : {false, true}) {
    TempDir dir;
    test::writeStarDict(dir.path("s"),
                        {{"big", "<b>large</b><br/>&quot;huge&quot;"}, {"small", "<i>tiny</i>"}}, "h",
                        {{"large", 0}, {"little", 1}}, compress);
    LoadResult r = loadSource(dir.path("s.ifo"), SourceFormat::kAuto);
    ASSERT_TRUE(r.source) << r.error;
    EXPECT_EQ(r.source->format, SourceFormat::kStarDict);
    EXPECT_EQ(r.source->title, "Test Book");
    EXPECT_EQ(readAll(*r.source), (std::vector<Read>{{"big", "large\n\"huge\""},
                                                     {"small", "tiny"},
                                                     {"large", "large\n\"huge\""},
                                                     {"little", "tiny"}}));
  }
}

// With no same-type sequence, each field carries its own type byte. The lowercase t, m and g
// fields end at a NUL. The uppercase W field has a 4-byte big-endian size and then its bytes; it
// is left out and counted in binaryFields. The t text is shown in brackets and the g field is read
// as Pango markup.
TEST(StarDict, FieldsWithTheirOwnTypes) {
  TempDir dir;
  std::string sound = "W" + test::bigEndian(3, 4) + std::string("\x01\x02\x03", 3);
  std::string article = "t" + std::string("ha-ha") + '\0' + sound + "m" + "plain text" + '\0' + "g" +
                        "<span>pango</span>\nline" + '\0';
  test::writeStarDict(dir.path("s"), {{"laugh", article}}, "");
  // The bare base name works when the format is given explicitly.
  LoadResult r = loadSource(dir.path("s"), SourceFormat::kStarDict);
  ASSERT_TRUE(r.source) << r.error;
  EXPECT_EQ(readAll(*r.source), (std::vector<Read>{{"laugh", "[ha-ha]\nplain text\npango\nline"}}));
  EXPECT_EQ(r.source->skipped.binaryFields, 1u);

  // Two fields under a same-type sequence: only the last lacks its NUL.
  TempDir dir2;
  // Under "tm" the types come from the .ifo, so the fields carry no type byte.
  test::writeStarDict(dir2.path("s"), {{"w", std::string("fon") + '\0' + "meaning"}}, "tm");
  r = loadSource(dir2.path("s.idx"), SourceFormat::kAuto);
  ASSERT_TRUE(r.source) << r.error;
  EXPECT_EQ(readAll(*r.source), (std::vector<Read>{{"w", "[fon]\nmeaning"}}));
}

// With idxoffsetbits=64, each index entry is the word, a NUL, an 8-byte big-endian offset and a
// 4-byte size. Offsets 0 and 3, each with size 3, split "unodos" into "uno" and "dos".
TEST(StarDict, SixtyFourBitOffsets) {
  TempDir dir;
  std::string idx = std::string("one") + '\0' + test::bigEndian(0, 8) + test::bigEndian(3, 4) +
                    std::string("two") + '\0' + test::bigEndian(3, 8) + test::bigEndian(3, 4);
  writeFile(dir.path("s.ifo"), "StarDict's dict ifo file\nwordcount=2\nidxoffsetbits=64\nsametypesequence=m\nidxfilesize=" +
                                   std::to_string(idx.size()) + "\n");
  writeFile(dir.path("s.idx"), idx);
  writeFile(dir.path("s.dict"), "unodos");
  LoadResult r = loadSource(dir.path("s.ifo"), SourceFormat::kAuto);
  ASSERT_TRUE(r.source) << r.error;
  EXPECT_EQ(readAll(*r.source), (std::vector<Read>{{"one", "uno"}, {"two", "dos"}}));
}

// Cut short anywhere, a source gives an error or fewer entries, never a
// read outside its data (the sanitizers watch).
TEST(Sources, CutAtEveryLength) {
  std::string sound = "W" + test::bigEndian(3, 4) + std::string("\x01\x02\x03", 3);
  const std::string article = "t" + std::string("ha") + '\0' + sound + "h" + "<b>x</b>&amp;" + '\0';
  TempDir dir;
  // Every prefix of the article is tried, from empty to whole. The index stays intact, so loading
  // must succeed. The article read's result is not checked: only reads outside the data count as
  // failures.
  for (std::size_t cut = 0; cut <= article.size(); ++cut) {
    test::writeStarDict(dir.path("s"), {{"w", article.substr(0, cut)}}, "");
    LoadResult r = loadSource(dir.path("s.ifo"), SourceFormat::kAuto);
    ASSERT_TRUE(r.source) << cut << ": " << r.error;
    std::string text, error;
    r.source->article(r.source->entries[0].article, text, error);
  }
  // A second book, with a .syn file. Each of its .idx, .syn and .ifo files is cut in turn at every
  // length, and restored before the next one is cut.
  test::writeStarDict(dir.path("f"), {{"one", "a"}, {"two", "bc"}}, "m", {{"uno", 0}});
  for (const char* ext : {".idx", ".syn", ".ifo"}) {
    const std::string whole = test::readFile(dir.path("f") + ext);
    for (std::size_t cut = 0; cut < whole.size(); ++cut) {
      test::writeFile(dir.path("f") + ext, whole.substr(0, cut));
      LoadResult r = loadSource(dir.path("f.ifo"), SourceFormat::kStarDict);
      // Only a cut index must make loading fail; a cut .syn or .ifo may load or fail.
      if (std::string(ext) == ".idx") {
        EXPECT_FALSE(r.source) << ext << " cut at " << cut;
      }
    }
    test::writeFile(dir.path("f") + ext, whole);
  }
  // A cut dictd index may fail to load, but if it loads it holds no more than the two entries
  // written.
  test::writeDictd(dir.path("d"), {{"a", "xy"}, {"b", "z"}}, false);
  const std::string index = test::readFile(dir.path("d.index"));
  for (std::size_t cut = 0; cut < index.size(); ++cut) {
    test::writeFile(dir.path("d.index"), index.substr(0, cut));
    LoadResult r = loadSource(dir.path("d.index"), SourceFormat::kDictd);
    if (r.source) {
      EXPECT_LE(r.source->entries.size(), 2u);
    }
  }
}

}  // namespace
}  // namespace lexora::mkdict
