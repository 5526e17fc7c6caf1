// Dictionaries in different encodings in one list: UTF-8 sets and
// single-byte sets that record their code page, chosen automatically by the
// script of the word, with titles read as the configuration file allows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "codepage/codepage.h"
#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// A single-byte set in `codePage`, recorded in the set; words and letters
// are given in UTF-8 and converted.
void writeCodePageSet(const TempDir& dir, const std::string& name, const std::string& codePage,
                      const std::vector<std::string>& words, const std::string& letters) {
  // A failed open stops this helper before anything is written, and the test then fails on the
  // missing set.
  CodePageResult cp = CodePage::open(codePage);
  ASSERT_TRUE(cp) << cp.error;
  std::vector<FileSetEntry> entries;
  // The article is the word plus " = article", converted like the word, so the lookup test can
  // compare it in UTF-8.
  for (const std::string& w : words) entries.push_back({cp.codePage->fromUtf8(w), cp.codePage->fromUtf8(w + " = article")});
  // The alphabet is passed as code-page bytes, like the entries, and the set records which code
  // page that is.
  FileSetOptions o = test::alphabetOptions(cp.codePage->fromUtf8(letters));
  o.encoding = SetEncoding::kCodePage;
  o.codePage = codePage;
  test::writeSet(dir, name, entries, o);
}

class MixedEncodings : public ::testing::Test {
 protected:
  void SetUp() override {
    FileSetOptions utf8;
    utf8.encoding = SetEncoding::kUtf8;
    test::writeSet(dir_, "en", {{"cat", "cat = article"}, {"dog", "dog = article"}, {"house", "house = article"}}, utf8);
    writeCodePageSet(dir_, "el", "869", {"γάτα", "σκύλος", "σπίτι"}, "αβγδεζηθικλμνξοπρστυφχψωάέήίόύώ");
    writeCodePageSet(dir_, "ru", "866", {"кошка", "собака", "дом"}, "абвгдежзийклмнопрстуфхцчшщъыьэюя");
    // Every title here is valid UTF-8 and so is the whole file, so the titles are read as UTF-8.
    test::writeFile(dir_.path("lexora.cfg"),
                    "./,en,English,1,1\n./,el,Ελληνικά (869),1,1\n./,ru,Русский (866),1,1\n");
  }

  TempDir dir_;
};

TEST_F(MixedEncodings, AutomaticChoiceRunsBetweenScriptsAndEncodings) {
  // The "./" directory field and the configuration file name resolve against the working
  // directory, which is restored when `here` goes out of scope.
  test::ScopedCurrentDirectory here(dir_.prefix());
  DictionaryList list;
  readConfiguration(list);
  ASSERT_EQ(list.count(), 3);
  EXPECT_EQ(list.titleText(2), "Ελληνικά (869)");
  EXPECT_EQ(list.titleText(3), "Русский (866)");
  // Each step starts from wherever the previous one left the list. For example, "γάτα" moves it
  // from 1 to 2, and "house" later brings it back to 1.
  list.select(1);
  struct Step {
    const char* word;
    std::int32_t position;
    const char* headword;
  } steps[] = {
      {"dog", 1, "dog"},       {"γάτα", 2, "γάτα"},     {"σπιτι", 2, "σπίτι"}, {"собака", 3, "собака"},
      {"γατα", 2, "γάτα"},     {"house", 1, "house"},   {"дом", 3, "дом"},     {"«кошка»", 3, "кошка"},
  };
  for (const Step& s : steps) {
    list.lookupText(s.word);
    EXPECT_EQ(list.current(), s.position) << s.word;
    Dictionary* d = list.currentDictionary();
    EXPECT_EQ(d->selectedHeadwordText(), s.headword) << s.word;
    // The code-page sets must give their articles back converted too, since every comparison is in
    // UTF-8.
    EXPECT_EQ(std::string(d->articleText(d->selection())), std::string(s.headword) + " = article");
  }
}

TEST_F(MixedEncodings, RecordedCodePageUnknownHereIsNotAdded) {
  FileSetOptions o = test::latinOptions();
  o.encoding = SetEncoding::kCodePage;
  o.codePage = "NO-SUCH-CODEPAGE";
  test::writeSet(dir_, "odd", test::entriesFor({"a"}), o);
  DictionaryList list;
  // A code page the set records but that cannot be opened makes add return 1 and leaves the list
  // empty.
  EXPECT_EQ(list.add("odd", dir_.prefix().c_str(), "Odd", 0, 0, 1), 1);
  EXPECT_EQ(list.count(), 0);
}

TEST(ConfigurationTitles, Utf8OnlyWhenTheWholeFileIsUtf8) {
  TempDir dir;
  test::writeSet(dir, "en", test::entriesFor({"cat"}));
  struct Case {
    std::string file;
    std::string title;
  } cases[] = {
      {"./,en,été\n", "été"},                           // valid UTF-8
      {"./,en,\x82t\x82\n", "été"},                      // not UTF-8: code page 850
      {"./,en,ab\n# caf\x82\n", "ab"},                   // a comment decides too
      {"./,en," + std::string(25, 'x') + "αααααααααααααα\n", std::string(25, 'x') + "ααααααααααααα"},  // cut to 51 bytes inside a character
  };
  // Each case rewrites lexora.cfg and builds a fresh list. In the last case the title is 25 + 14×2
  // = 53 bytes, and the expected one keeps 25 + 13×2 = 51, whole characters only.
  for (const Case& c : cases) {
    test::writeFile(dir.path("lexora.cfg"), c.file);
    test::ScopedCurrentDirectory here(dir.prefix());
    DictionaryList list;
    readConfiguration(list);
    ASSERT_EQ(list.count(), 1);
    EXPECT_EQ(list.titleText(1), c.title) << c.file;
  }
}

}  // namespace
}  // namespace lexora
