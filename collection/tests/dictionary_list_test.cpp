#include "collection/dictionary_list.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/tests/fixture.h"

namespace lexora {
namespace {

using test::TempDir;

// Four small file sets with different alphabets:
//   latin   a-z (capitals mapped down): apple banana cherry mango
//   digits  0-9: 100 200 300
//   digits2 0-9: 111 222 333
//   caps    A B C, escape table "Aa" (\a stands for A): AB B CA
//   zed     z: z zz
class ListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::writeSet(dir_, "latin", test::entriesFor({"apple", "banana", "cherry", "mango"}),
                   test::latinOptions());
    test::writeSet(dir_, "digits", test::entriesFor({"100", "200", "300"}),
                   test::alphabetOptions("0123456789"));
    test::writeSet(dir_, "digits2", test::entriesFor({"111", "222", "333"}),
                   test::alphabetOptions("0123456789"));
    FileSetOptions caps = test::alphabetOptions("ABC");
    caps.escapes = std::vector<std::string>{"Aa"};
    test::writeSet(dir_, "caps", test::entriesFor({"AB", "B", "CA"}), caps);
    test::writeSet(dir_, "zed", test::entriesFor({"z", "zz"}), test::alphabetOptions("z"));
  }

  std::int32_t add(const std::string& name, const std::string& title, std::int32_t autoSwitch = 0,
                   std::int32_t autoTarget = 0, std::int32_t enabled = 1) {
    return list_.add(name.c_str(), dir_.prefix().c_str(), title.c_str(), autoSwitch, autoTarget,
                     enabled);
  }

  // Titles in position order, as one string ("ABC").
  std::string order() const {
    std::string titles;
    for (std::int32_t p = 1; p <= list_.count(); ++p) {
      titles += list_.title(p);
    }
    return titles;
  }

  std::string selectedHeadword() {
    return list_.currentDictionary()->selectedHeadword().get();
  }

  TempDir dir_;
  // Ids of released user blocks; outlives list_, which may still hold some.
  std::vector<int> released_;
  DictionaryList list_;
};

TEST_F(ListTest, EmptyListIsSafe) {
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(list_.current(), 0);
  EXPECT_EQ(list_.changed(), 0);
  EXPECT_EQ(list_.currentDictionary(), nullptr);
  EXPECT_STREQ(list_.title(1), "");
  EXPECT_EQ(list_.entryAt(1), nullptr);
  list_.lookup("apple");  // nothing to look in; must not crash
  EXPECT_EQ(list_.count(), 0);
}

TEST_F(ListTest, AddAppendsMakesCurrentAndKeepsCopies) {
  ASSERT_EQ(add("latin", "Latin", 1, 2, 3), 0);
  ASSERT_EQ(add("digits", "Digits"), 0);
  std::string title = "Zed";
  ASSERT_EQ(list_.add("zed", dir_.prefix().c_str(), title.c_str(), 0, 5, 1), 0);
  title = "changed by the caller";  // the entry holds its own copy

  EXPECT_EQ(list_.count(), 3);
  EXPECT_EQ(list_.current(), 3);
  EXPECT_EQ(list_.changed(), 0);
  EXPECT_EQ(order(), "LatinDigitsZed");

  const DictionaryEntry* first = list_.entryAt(1);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first->directory, dir_.prefix());
  EXPECT_EQ(first->baseName, "latin");
  EXPECT_EQ(first->autoSwitch, 1);
  EXPECT_EQ(first->autoTarget, 2);
  EXPECT_EQ(first->enabled, 3);
  ASSERT_NE(first->dictionary, nullptr);
  EXPECT_EQ(first->dictionary->status(), 0);
  EXPECT_EQ(first->next.get(), list_.entryAt(2));
  EXPECT_EQ(list_.entryAt(3)->next, nullptr);
  EXPECT_EQ(list_.entryAt(0), nullptr);
  EXPECT_EQ(list_.entryAt(4), nullptr);
  EXPECT_EQ(list_.currentDictionary(), list_.entryAt(3)->dictionary.get());
}

TEST_F(ListTest, AddOfAFileSetThatDoesNotOpenLeavesTheListAlone) {
  ASSERT_EQ(add("latin", "Latin"), 0);
  ASSERT_EQ(add("digits", "Digits"), 0);
  ASSERT_EQ(list_.select(1), 0);

  EXPECT_EQ(add("missing", "Missing"), 1);
  // A ".bdx" cut short inside its header is refused as well.
  std::string bdx = test::readFile(dir_.path("zed.bdx"));
  test::writeFile(dir_.path("zed.bdx"), bdx.substr(0, 100));
  EXPECT_EQ(add("zed", "Zed"), 1);

  EXPECT_EQ(list_.count(), 2);
  EXPECT_EQ(list_.current(), 1);
  EXPECT_EQ(order(), "LatinDigits");
}

TEST_F(ListTest, SelectAcceptsOnlyPositionsInTheList) {
  for (int i = 0; i < 3; ++i) ASSERT_EQ(add("latin", std::string(1, 'A' + i)), 0);
  list_.setChanged(1);
  struct Case {
    std::int32_t position;
    std::int32_t result;
    std::int32_t current;
  };
  for (const Case& c : {Case{2, 0, 2}, Case{0, 1, 2}, Case{4, 1, 2}, Case{-1, 1, 2},
                        Case{1, 0, 1}, Case{3, 0, 3}}) {
    EXPECT_EQ(list_.select(c.position), c.result) << c.position;
    EXPECT_EQ(list_.current(), c.current) << c.position;
  }
  EXPECT_EQ(list_.changed(), 1);  // select never touches it
  list_.setChanged(0);
  list_.select(2);
  EXPECT_EQ(list_.changed(), 0);
}

TEST_F(ListTest, SetFlagsReplacesTheThreeFlags) {
  ASSERT_EQ(add("latin", "A", 1, 1, 1), 0);
  ASSERT_EQ(add("latin", "B"), 0);
  EXPECT_EQ(list_.setFlags(2, 7, 0, -1), 0);
  EXPECT_EQ(list_.entryAt(2)->autoSwitch, 7);
  EXPECT_EQ(list_.entryAt(2)->autoTarget, 0);
  EXPECT_EQ(list_.entryAt(2)->enabled, -1);
  EXPECT_EQ(list_.setFlags(0, 0, 0, 0), 1);
  EXPECT_EQ(list_.setFlags(3, 0, 0, 0), 1);
  EXPECT_EQ(list_.entryAt(1)->autoSwitch, 1);
}

// The automatic choice, over the entries 1 latin, 2 digits, 3 digits2.
struct ChoiceCase {
  const char* name;
  std::int32_t flags[3][3];  // autoSwitch, autoTarget, enabled per entry
  std::int32_t start;        // current position before the lookup
  const char* word;
  std::int32_t current;      // afterwards
  std::int32_t changed;
  const char* headword;      // selected in the current dictionary afterwards
};

class AutomaticChoiceTest : public ListTest, public ::testing::WithParamInterface<ChoiceCase> {};

TEST_P(AutomaticChoiceTest, MovesToTheBestCandidate) {
  const ChoiceCase& c = GetParam();
  const char* names[3] = {"latin", "digits", "digits2"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(add(names[i], names[i], c.flags[i][0], c.flags[i][1], c.flags[i][2]), 0);
  }
  ASSERT_EQ(list_.select(c.start), 0);

  list_.lookup(c.word);

  EXPECT_EQ(list_.current(), c.current);
  EXPECT_EQ(list_.changed(), c.changed);
  EXPECT_EQ(selectedHeadword(), c.headword);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AutomaticChoiceTest,
    ::testing::Values(
        // Letter position 3 in latin, 1 in both candidates: the first wins.
        ChoiceCase{"FirstOfEqualCandidates", {{1, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "12ab", 2, 1,
                   "100"},
        ChoiceCase{"NoLetterAtAllInCurrent", {{1, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "23", 2, 1,
                   "200"},
        // The word begins with a letter of the current dictionary: no walk.
        ChoiceCase{"BeginsWithOwnLetter", {{1, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "ba12", 1, 0,
                   "banana"},
        // autoSwitch 0: the current entry keeps the word, whose letters are
        // none of its own, so nothing is looked up and apple stays selected.
        ChoiceCase{"AutoSwitchOff", {{0, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "23", 1, 0, "apple"},
        // Nobody does better: current stays, but the walk ran.
        ChoiceCase{"NoCandidateBetter", {{1, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "%%", 1, 1,
                   "apple"},
        ChoiceCase{"SkipsNonTarget", {{1, 0, 1}, {0, 0, 1}, {0, 1, 1}}, 1, "23", 3, 1, "222"},
        ChoiceCase{"SkipsDisabled", {{1, 0, 1}, {0, 1, 0}, {0, 1, 1}}, 1, "23", 3, 1, "222"},
        ChoiceCase{"AllCandidatesExcluded", {{1, 1, 1}, {0, 0, 1}, {0, 1, 0}}, 1, "23", 1, 1,
                   "apple"},
        // A better position that is not 1 still wins ("--1a": latin 4, digits 3).
        ChoiceCase{"StrictlySmallerButNotFirst", {{1, 0, 1}, {0, 1, 1}, {0, 1, 1}}, 1, "--1a",
                   2, 1, "100"},
        // From digits ("c3": position 2), latin gives 1.
        ChoiceCase{"FromDigitsToLatin", {{0, 1, 1}, {1, 1, 1}, {0, 1, 1}}, 2, "c3", 1, 1,
                   "cherry"},
        // digits2 ties with the current digits (2 each): no move.
        ChoiceCase{"EqualPositionDoesNotMove", {{0, 0, 1}, {1, 1, 1}, {0, 1, 1}}, 2, "-3", 2, 1,
                   "300"}),
    [](const ::testing::TestParamInfo<ChoiceCase>& info) { return info.param.name; });

TEST_F(ListTest, ChoiceDecodesEscapesButLooksUpTheWordAsTyped) {
  // digits (current, autoSwitch) has no letter in the word. Undecoded, zed
  // would win ("z" at 3, against "B" at 4 in caps); decoded with caps' table
  // "\a" becomes A, at position 1. The escape character must have come from
  // the list for this to work.
  ASSERT_EQ(add("digits", "Digits", 1, 0, 1), 0);
  ASSERT_EQ(add("caps", "Caps", 0, 1, 1), 0);
  ASSERT_EQ(add("zed", "Zed", 0, 1, 1), 0);
  ASSERT_EQ(list_.select(1), 0);

  list_.lookup("\\azB");

  EXPECT_EQ(list_.current(), 2);
  EXPECT_EQ(list_.changed(), 1);
  // Looked up as typed: the letters of "\azB" in caps are just "B". The decoded
  // "AzB" would have selected "AB".
  EXPECT_EQ(selectedHeadword(), "B");
}

TEST_F(ListTest, ChangedStaysWhenNoWalkRuns) {
  ASSERT_EQ(add("latin", "Latin", 1, 0, 1), 0);
  ASSERT_EQ(add("digits", "Digits", 0, 1, 1), 0);
  ASSERT_EQ(list_.select(1), 0);
  list_.setChanged(1);
  list_.lookup("mango");
  EXPECT_EQ(list_.changed(), 1);
  EXPECT_EQ(list_.current(), 1);
  EXPECT_EQ(selectedHeadword(), "mango");
}

struct SwapCase {
  std::int32_t a;
  std::int32_t b;
  std::int32_t result;
  const char* order;
};

TEST_F(ListTest, SwapExchangesTwoPositions) {
  const SwapCase cases[] = {
      {1, 2, 0, "BACD"}, {3, 1, 0, "CBAD"}, {2, 3, 0, "ACBD"}, {1, 4, 0, "DBCA"},
      {4, 3, 0, "ABDC"}, {2, 4, 0, "ADCB"}, {2, 2, 1, "ABCD"}, {0, 1, 1, "ABCD"},
      {1, 5, 1, "ABCD"}, {-1, 2, 1, "ABCD"},
  };
  for (const SwapCase& c : cases) {
    DictionaryList list;
    for (char t : std::string("ABCD")) {
      const std::string title(1, t);
      ASSERT_EQ(list.add("latin", dir_.prefix().c_str(), title.c_str(), 0, 0, 1), 0);
    }
    list.select(2);
    list.setChanged(1);
    EXPECT_EQ(list.swap(c.a, c.b), c.result) << c.a << "," << c.b;
    std::string titles;
    for (std::int32_t p = 1; p <= list.count(); ++p) titles += list.title(p);
    EXPECT_EQ(titles, c.order) << c.a << "," << c.b;
    EXPECT_EQ(list.count(), 4);
    EXPECT_EQ(list.current(), 2);  // the number stays, whatever it now names
    EXPECT_EQ(list.changed(), 1);
    EXPECT_EQ(list.entryAt(4)->next, nullptr);
  }
}

struct RemoveCase {
  std::int32_t current;
  std::int32_t position;
  std::int32_t result;
  const char* order;
  std::int32_t currentAfter;
  std::int32_t changed;
};

TEST_F(ListTest, RemoveUnlinksAndKeepsCurrentInside) {
  const RemoveCase cases[] = {
      {2, 2, 0, "ACD", 1, 1},   // the current one goes: position 1
      {4, 4, 0, "ABC", 1, 1},
      {3, 1, 0, "BCD", 3, 0},   // before the current: the number stays
      {4, 1, 0, "BCD", 3, 0},   // ... unless it now lies beyond the end
      {2, 3, 0, "ABD", 2, 0},
      {2, 0, 1, "ABCD", 2, 0},
      {2, 5, 1, "ABCD", 2, 0},
  };
  for (const RemoveCase& c : cases) {
    DictionaryList list;
    for (char t : std::string("ABCD")) {
      const std::string title(1, t);
      ASSERT_EQ(list.add("latin", dir_.prefix().c_str(), title.c_str(), 0, 0, 1), 0);
    }
    list.select(c.current);
    EXPECT_EQ(list.remove(c.position), c.result) << c.current << "," << c.position;
    std::string titles;
    for (std::int32_t p = 1; p <= list.count(); ++p) titles += list.title(p);
    EXPECT_EQ(titles, c.order) << c.current << "," << c.position;
    EXPECT_EQ(list.current(), c.currentAfter) << c.current << "," << c.position;
    EXPECT_EQ(list.changed(), c.changed) << c.current << "," << c.position;
  }
}

TEST_F(ListTest, RemovingEveryEntryLeavesAnEmptyList) {
  ASSERT_EQ(add("latin", "A"), 0);
  ASSERT_EQ(add("digits", "B"), 0);
  EXPECT_EQ(list_.remove(2), 0);
  EXPECT_EQ(list_.current(), 1);
  EXPECT_EQ(list_.remove(1), 0);
  EXPECT_EQ(list_.count(), 0);
  EXPECT_EQ(list_.current(), 0);
  EXPECT_EQ(list_.currentDictionary(), nullptr);
  list_.lookup("apple");
  // The list works again after being emptied.
  ASSERT_EQ(add("zed", "Z"), 0);
  EXPECT_EQ(list_.current(), 1);
  EXPECT_EQ(order(), "Z");
}

// Records its id in a shared log when destroyed.
struct LoggingBlock : UserBlock {
  LoggingBlock(std::vector<int>* log, int id) : log(log), id(id) {}
  ~LoggingBlock() override { log->push_back(id); }
  std::vector<int>* log;
  int id;
};

TEST_F(ListTest, UserDataIsOwnedByTheEntry) {
  std::vector<int>& released = released_;
  ASSERT_EQ(add("latin", "A"), 0);
  ASSERT_EQ(add("latin", "B"), 0);

  auto block = std::make_unique<LoggingBlock>(&released, 2);
  UserBlock* raw = block.get();
  list_.setUserData(2, std::move(block));
  EXPECT_EQ(list_.userData(2), raw);
  EXPECT_EQ(list_.userData(1), nullptr);
  EXPECT_EQ(list_.userData(3), nullptr);
  EXPECT_EQ(list_.userData(0), nullptr);

  // A position outside the list attaches nothing; the block is released.
  list_.setUserData(3, std::make_unique<LoggingBlock>(&released, 3));
  EXPECT_EQ(released, std::vector<int>{3});

  // A new block replaces and releases the old one.
  list_.setUserData(2, std::make_unique<LoggingBlock>(&released, 22));
  EXPECT_EQ((released), (std::vector<int>{3, 2}));

  // Removing the entry releases its block; swapping carries blocks along.
  list_.setUserData(1, std::make_unique<LoggingBlock>(&released, 1));
  ASSERT_EQ(list_.swap(1, 2), 0);
  EXPECT_EQ(static_cast<LoggingBlock*>(list_.userData(1))->id, 22);
  ASSERT_EQ(list_.remove(1), 0);
  EXPECT_EQ((released), (std::vector<int>{3, 2, 22}));
  EXPECT_EQ(static_cast<LoggingBlock*>(list_.userData(1))->id, 1);
}

TEST_F(ListTest, DestructionGoesFromTheLastPositionToTheFirst) {
  std::vector<int> released;
  {
    DictionaryList list;
    for (int i = 1; i <= 5; ++i) {
      ASSERT_EQ(list.add("latin", dir_.prefix().c_str(), "T", 0, 0, 1), 0);
      list.setUserData(i, std::make_unique<LoggingBlock>(&released, i));
    }
    list.swap(1, 5);
  }
  EXPECT_EQ(released, (std::vector<int>{1, 4, 3, 2, 5}));
}

}  // namespace
}  // namespace lexora
