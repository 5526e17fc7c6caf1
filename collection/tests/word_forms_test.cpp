// Word forms: choosing a language's Hunspell dictionary, stems through it
// (UTF-8 and 8-bit dictionaries), and the list selecting a form's headword.
#include "collection/word_forms.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "collection/dictionary_list.h"
#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// A small English affix file: plural -s, and -ning after a final n
// ("run", "running"); three words.
void writeEnglish(const TempDir& dir, const std::string& name = "en_US") {
  test::writeFile(dir.path(name + ".aff"),
                  "SET UTF-8\n"
                  "SFX S Y 1\n"
                  "SFX S 0 s .\n"
                  "SFX G Y 1\n"
                  "SFX G 0 ning n\n");
  test::writeFile(dir.path(name + ".dic"), "3\nelephant/S\nrun/G\nmouse\n");
}

TEST(WordForms, StemsThroughTheLanguagesDictionary) {
  TempDir dir;
  writeEnglish(dir);
  WordForms forms({dir.path("")});
  EXPECT_EQ(forms.stems("en", "elephants"), (std::vector<std::string>{"elephant"}));
  EXPECT_EQ(forms.stems("en", "running"), (std::vector<std::string>{"run"}));
  EXPECT_TRUE(forms.stems("en", "elephant").empty());  // the word itself is no other form
  EXPECT_TRUE(forms.stems("en", "giraffes").empty());
  EXPECT_TRUE(forms.stems("en", "").empty());
  EXPECT_TRUE(forms.stems("en", "\xff\xfe").empty());  // not UTF-8
  EXPECT_TRUE(forms.stems("en", "white elephants").empty());  // a phrase
}

// Hunspell dictionaries in a code page (Greek's is ISO 8859-7): words go in
// and stems come out as UTF-8.
TEST(WordForms, EightBitDictionariesAreConverted) {
  TempDir dir;
  test::writeFile(dir.path("el_GR.aff"),
                  "SET ISO8859-7\n"
                  "SFX A Y 1\n"
                  "SFX A \xe1 \xe5\xf2 \xe1\n");          // -α -> -ες
  test::writeFile(dir.path("el_GR.dic"), "1\n\xe3\xdc\xf4\xe1/A\n");  // γάτα
  WordForms forms({dir.path("")});
  EXPECT_EQ(forms.stems("el", "γάτες"), (std::vector<std::string>{"γάτα"}));
  EXPECT_TRUE(forms.stems("el", "γάτες中").empty());  // not in the code page
}

TEST(WordForms, MissingDictionariesAreSaidOnceAndGiveNoForms) {
  TempDir dir;
  test::writeFile(dir.path("de_DE.aff"), "SET UTF-8\n");  // no .dic beside it
  std::ostringstream complaints;
  WordForms forms({dir.path("")}, &complaints);
  EXPECT_TRUE(forms.stems("de", "Häuser").empty());
  EXPECT_TRUE(forms.stems("de", "Mäuse").empty());
  EXPECT_TRUE(forms.stems("xx", "word").empty());
  const std::string said = complaints.str();
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << said;
  EXPECT_NE(said.find("\"de\""), std::string::npos);
}

TEST(WordForms, ChoosesTheFileForALanguage) {
  TempDir dir;
  for (const char* name : {"en_GB", "en_US", "ru_RU", "ru_UA", "sr_Latn_RS", "sr_RS", "pt_BR"}) {
    test::writeFile(dir.path(std::string(name) + ".aff"), "SET UTF-8\n");
    test::writeFile(dir.path(std::string(name) + ".dic"), "0\n");
  }
  test::writeFile(dir.path("el_GR.aff"), "SET UTF-8\n");  // without its .dic
  const std::vector<std::string> dirs = {dir.path("missing"), dir.path("")};
  const struct {
    const char* language;
    const char* file;  // "" for none
  } cases[] = {
      {"en", "en_GB"},       {"en_US", "en_US"}, {"ru", "ru_RU"}, {"sr", "sr_RS"},
      {"sr_Latn", "sr_Latn_RS"}, {"pt", "pt_BR"}, {"el", ""},   {"de", ""},
      {"", ""},              {"../en_US", ""},   {".", ""},
  };
  for (const auto& c : cases) {
    const std::string expected = c.file[0] ? dir.path("") + "/" + c.file + ".aff" : "";
    EXPECT_EQ(WordForms::findAffix(dirs, c.language), expected) << c.language;
  }
}

// The list: a miss whose form is a headword selects it, in sets that record
// their language; the option off, or no language, keeps the nearest.
class FormsInListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    writeEnglish(dir_);
    FileSetOptions o;
    o.encoding = SetEncoding::kUtf8;
    o.language = "en";
    test::writeSet(dir_, "english", test::entriesFor({"elephant", "elephantine", "run", "rung", "runt"}), o);
    o.language.clear();
    test::writeSet(dir_, "unknown", test::entriesFor({"elephant", "elephantine"}), o);
    ASSERT_EQ(list_.add("english", dir_.prefix().c_str(), "English", 0, 0, 1), 0);
    ASSERT_EQ(list_.add("unknown", dir_.prefix().c_str(), "Unknown", 0, 0, 1), 0);
    list_.select(1);
  }

  std::string lookUp(const char* word) {
    list_.lookupText(word);
    return list_.currentDictionary()->selectedHeadwordText();
  }

  TempDir dir_;
  WordForms forms_{{dir_.path("")}};
  DictionaryList list_;
};

TEST_F(FormsInListTest, AFormFindsItsHeadword) {
  list_.setWordForms(&forms_);
  const struct {
    const char* word;
    const char* headword;
    const char* form;
  } cases[] = {
      {"elephants", "elephant", "elephant"},
      {"Running", "run", "run"},  // case as the lookup folds it
      {"elephant", "elephant", ""},
      {"elephantin", "elephantine", ""},  // no form: the nearest, as before
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lookUp(c.word), c.headword) << c.word;
    EXPECT_EQ(list_.matchedForm(), c.form) << c.word;
    EXPECT_TRUE(list_.currentDictionary()->exactMatch() || c.form[0] == '\0') << c.word;
  }
}

TEST_F(FormsInListTest, WithoutFormsOrLanguageTheNearestStays) {
  EXPECT_NE(lookUp("elephants"), "elephant");
  EXPECT_EQ(list_.matchedForm(), "");
  list_.setWordForms(&forms_);
  list_.lookupTextIn(2, "elephants");
  EXPECT_EQ(list_.matchedForm(), "");
  EXPECT_FALSE(list_.entryAt(2)->dictionary->exactMatch());
  EXPECT_EQ(list_.current(), 1);
  list_.lookupTextIn(1, "elephants");
  EXPECT_EQ(list_.matchedForm(), "elephant");
}

}  // namespace
}  // namespace lexora
