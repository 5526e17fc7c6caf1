#include "fuzz/seed_sets.h"

#include <algorithm>

#include <cstdio>
#include <cstdlib>

#include "engine/fileset_writer.h"
#include "engine/format.h"

namespace lexora::fuzz {

namespace {

FileSetOptions latin() {
  FileSetOptions o;
  o.alphabet = "abcdefghijklmnopqrstuvwxyz";
  o.mapFrom = "ABCDEFGHIJKLMNOPQRSTUVWXYZ";
  o.mapTo = "abcdefghijklmnopqrstuvwxyz";
  return o;
}

std::vector<FileSetEntry> numbered(int count) {
  std::vector<FileSetEntry> entries;
  char word[16];
  for (int i = 0; i < count; ++i) {
    std::snprintf(word, sizeof word, "w%04d", i);
    entries.push_back({word, "n" + std::to_string(i)});
  }
  return entries;
}

FileSetImage build(const std::string& name, const std::vector<FileSetEntry>& entries,
                   const FileSetOptions& options) {
  const std::string base = scratchDirectory() + "seed-" + name;
  WriteResult r = writeFileSet(base, entries, options);
  if (!r.ok) fail(("seed set " + name + ": " + r.error).c_str());
  FileSetImage image = FileSetImage::readFrom(base);
  for (const char* ext : {".bdx", ".wrd", ".dat", ".chr"}) std::remove((base + ext).c_str());
  return image;
}

}  // namespace

std::vector<SeedSet> seedFileSets() {
  std::vector<SeedSet> sets;

  sets.push_back({"small",
                  build("small",
                        {{"apple", "a fruit"}, {"Bee", "an insect"}, {"cat", "a pet"},
                         {"cat-fish", "a fish\nwith whiskers"}, {"dog", "barks"}},
                        latin())});

  FileSetOptions digits = latin();
  digits.alphabet += "0123456789";
  sets.push_back({"pages", build("pages", numbered(310), digits)});
  // 300 headwords: two pages, the second one empty.
  sets.push_back({"full", build("full", numbered(300), digits)});
  sets.push_back({"empty", build("empty", {}, latin())});

  // Escapes: "\e'" stands for 0xE9, "\ss" for 0xDF; the escape character is
  // the one the dictionary list sets.
  FileSetOptions escaped = latin();
  escaped.alphabet += "\xe9\xdf";
  escaped.escapes = std::vector<std::string>{"\xe9" "e'", "\xdf" "ss", "x"};
  sets.push_back({"escapes",
                  build("escapes",
                        {{"caf\\e'", "coffee \\e' \\ss"}, {"stra\\sse", "street"}, {"zebra", "stripes"}},
                        escaped)});

  // An upper-half alphabet with its own capitals mapped, as a Greek code
  // page has; headwords at the 29-byte limit.
  FileSetOptions upper;
  upper.alphabet = "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7";
  upper.mapFrom = "\x80\x81\x82\x83\x84\x85\x86\x87";
  upper.mapTo = "\xa0\xa1\xa2\xa3\xa4\xa5\xa6\xa7";
  sets.push_back({"upper",
                  build("upper",
                        {{"\xa0\xa1", "first"},
                         {"\x82\xa3\xa4", "second"},
                         {std::string(29, '\xa5'), "long"},
                         {"\xa7-\xa6", "last"}},
                        upper)});

  // UTF-8 sets: accents, Greek, Cyrillic, ideographs, a 60-character
  // headword, an escape table, and two pages; and a set in code page 869.
  FileSetOptions utf8;
  utf8.encoding = SetEncoding::kUtf8;
  utf8.escapes = std::vector<std::string>{"αa", "ßss"};
  sets.push_back({"utf8",
                  build("utf8",
                        {{"école", "/e.kɔl/ school"}, {"Straße", "street"}, {"αγάπη", "love"},
                         {"Москва", "Moscow"}, {"漢字", "kanji"}, {std::string(60, 'x'), "long"},
                         {"щ" + std::string(59, 'y'), "long too"}, {"e-mail", "mail"}},
                        utf8)});
  FileSetOptions utf8Pages;
  utf8Pages.encoding = SetEncoding::kUtf8;
  std::vector<FileSetEntry> greek;
  for (int i = 0; i < 320; ++i) greek.push_back({"λέξη" + std::to_string(i), "ά" + std::to_string(i)});
  sets.push_back({"utf8pages", build("utf8pages", greek, utf8Pages)});
  FileSetOptions cp869 = latin();
  cp869.encoding = SetEncoding::kCodePage;
  cp869.codePage = "869";
  cp869.alphabet += "\xd6\xd7\xd8\xee\x9b";
  sets.push_back({"cp869", build("cp869", {{"\xd8\x9b\xee\xd6", "cat"}, {"dog", "\xd8\x9b\xee\xd6"}}, cp869)});

  // Compressed articles, in blocks of about two articles (so pages span
  // many blocks), single-byte and UTF-8.
  FileSetOptions packedUtf8 = utf8Pages;
  packedUtf8.compressArticles = true;
  packedUtf8.articleBlockBytes = 24;
  sets.push_back({"packed", build("packed", greek, packedUtf8)});
  FileSetOptions packedCp = cp869;
  packedCp.compressArticles = true;
  packedCp.articleBlockBytes = 1;  // one article a block
  packedCp.alphabet += "0123456789";
  sets.push_back({"packedcp", build("packedcp", numbered(310), packedCp)});

  // Malformed variants that still open: reads met later fail (a cut
  // index, headwords and articles; records pointing outside the files).
  auto patch = [](std::string& bdx, std::int32_t record, int field, std::int32_t value) {
    auto* bytes = reinterpret_cast<unsigned char*>(bdx.data());
    encodeInt32(bytes + decodeInt32(bytes + 8) + record * INDEX_RECORD_SIZE + field, value);
  };
  SeedSet cut = sets[1];
  cut.name = "cut";
  cut.image.bdx.resize(cut.image.bdx.size() - 100);           // the last 5 records
  cut.image.wrd.resize(300 * 6 + 12);                          // page 1's headwords
  cut.image.dat.resize(cut.image.dat.size() / 2);              // half the articles
  cut.wellFormed = false;
  sets.push_back(cut);

  SeedSet badRecord = sets[0];
  badRecord.name = "badrecord";
  patch(badRecord.image.bdx, 1, 12, 100000);  // article 1 runs past the file
  patch(badRecord.image.bdx, 2, 8, -4);       // article 2 before its start
  badRecord.wellFormed = false;
  sets.push_back(badRecord);

  SeedSet badPage = sets[1];
  badPage.name = "badpage";
  patch(badPage.image.bdx, 305, 4, 31);        // headword too long: page 1 fails
  patch(badPage.image.bdx, 301, 0, 1 << 30);   // headword far past the file
  badPage.wellFormed = false;
  sets.push_back(badPage);

  // A UTF-8 set with a malformed article byte (shown as U+FFFD) and a page
  // whose headword bytes are not UTF-8.
  SeedSet badUtf8 = sets[static_cast<std::size_t>(
      std::find_if(sets.begin(), sets.end(), [](const SeedSet& s) { return s.name == "utf8pages"; }) - sets.begin())];
  badUtf8.name = "badutf8";
  badUtf8.image.dat[0] = '\xff';
  badUtf8.image.wrd[badUtf8.image.wrd.size() - 20] = '\xc3';
  badUtf8.wellFormed = false;
  sets.push_back(badUtf8);

  // Damaged blocks of the compressed set: a frame's byte changed, a block
  // recorded at the wrong size, one claiming 2 GB, one whose frame lies
  // past the frames.
  SeedSet badBlocks = sets[static_cast<std::size_t>(
      std::find_if(sets.begin(), sets.end(), [](const SeedSet& s) { return s.name == "packed"; }) - sets.begin())];
  badBlocks.name = "badblocks";
  std::string& dat = badBlocks.image.dat;
  auto* bytes = reinterpret_cast<unsigned char*>(dat.data());
  const std::int32_t table = decodeInt32(bytes + dat.size() - ARTICLE_BLOCK_TRAILER_SIZE);
  auto entry = [&](int b, int field) { return bytes + table + ARTICLE_BLOCK_ENTRY_SIZE * b + field; };
  bytes[decodeInt32(entry(1, 0)) + 5] ^= 0x20;
  encodeInt32(entry(3, 12), decodeInt32(entry(3, 12)) + 1);
  encodeInt32(entry(6, 12), 0x7fffffff);
  encodeInt32(entry(9, 0), table);
  badBlocks.wellFormed = false;
  sets.push_back(badBlocks);
  return sets;
}

void writeSeedFileSets(const std::string& directory) {
  for (const SeedSet& set : seedFileSets())
    if (!set.image.writeTo(directory + set.name)) fail("cannot write a seed set");
}

std::string writePartsSet(const std::string& base, bool compressed) {
  std::vector<std::string> headwords;
  for (int i = 0; i < 40; ++i) headwords.push_back("word" + std::to_string(100 + i));
  FileSetOptions options;
  options.encoding = SetEncoding::kUtf8;
  options.compressArticles = compressed;
  options.articleBlockBytes = 64;  // several blocks
  // Headword i: shared text i % 5, then (every other one) "\n\n" and a
  // text of its own.
  const ArticlePartsSource parts = [](std::size_t i, std::vector<ArticlePart>& out, std::string&) {
    out.clear();
    out.push_back({1 + i % 5, "shared text " + std::to_string(i % 5) + " \xce\xb3\xce\xac\xcf\x84\xce\xb1"});
    if (i % 2 == 1) {
      out.push_back({100, "\n\n"});
      out.push_back({0, "own " + std::to_string(i)});
    }
    return true;
  };
  if (!writeFileSetFromParts(base, headwords, parts, options).ok) return {};
  return readFileBytes(base + ".prt");
}

}  // namespace lexora::fuzz
