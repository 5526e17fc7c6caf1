// Fuzz target: the configuration reader over a directory of dictionaries.
//
// At start the seed dictionaries (seed_sets.h; well-formed and malformed
// ones) are written to the scratch directory, which becomes the current
// directory, so a line such as "./,small,Small,1,1" names one of them.
//
// Input: byte 0 gives the length k of a script at the end; the bytes between
// are the configuration file. The script drives the list the way the window
// does (typed words, dictionary choice, removal, swaps, flags).
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>

#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "engine/unicode.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_sets.h"

namespace {

using lexora::fuzz::ByteReader;
using lexora::fuzz::check;

constexpr int kMaxScriptSteps = 32;

void checkList(lexora::DictionaryList& list) {
  check(list.count() >= 0, "negative count");
  check(list.current() >= 0 && list.current() <= list.count(), "current out of range");
  check((list.count() == 0) == (list.currentDictionary() == nullptr), "current dictionary missing");
  for (std::int32_t p = 1; p <= list.count(); ++p) {
    const lexora::DictionaryEntry* entry = list.entryAt(p);
    check(entry && entry->dictionary, "entry without a dictionary");
    check(entry->title.size() <= lexora::TITLE_FIELD_ROOM, "title longer than its room");
    check(std::strlen(list.title(p)) == entry->title.size(), "title differs");
  }
  if (lexora::Dictionary* d = list.currentDictionary()) {
    d->article(d->selection());
    std::unique_ptr<char[]> word = d->selectedHeadword();
    const std::size_t limit = d->isUtf8() ? lexora::UTF8_WORD_MAX_LENGTH : lexora::HEADWORD_SLOT_SIZE;
    check(std::strlen(word.get()) <= limit, "selected headword too long");
    check(lexora::unicode::isValid(d->selectedHeadwordText()), "headword text not UTF-8");
    check(lexora::unicode::isValid(d->articleText(d->selection())), "article text not UTF-8");
  }
  for (std::int32_t p = 1; p <= list.count(); ++p)
    check(lexora::unicode::isValid(list.titleText(p)), "title text not UTF-8");
}

// The reader's own pieces: lines and fields stay within their rooms.
void checkLines(const std::string& text) {
  std::istringstream in(text);
  lexora::ConfigurationLineReader reader(in);
  std::string line;
  while (reader.next(line)) {
    check(line.size() <= static_cast<std::size_t>(lexora::CONFIGURATION_LINE_MAX_CHARS), "line too long");
    lexora::ConfigurationLine parsed = lexora::parseConfigurationLine(line);
    check(parsed.directory.size() <= lexora::DIRECTORY_FIELD_ROOM, "directory too long");
    check(parsed.baseName.size() <= lexora::BASE_NAME_FIELD_ROOM, "base name too long");
    check(parsed.title.size() <= lexora::TITLE_FIELD_ROOM, "title too long");
    check(parsed.directory.find('\0') == std::string::npos, "NUL inside a field");
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const std::string& dir = lexora::fuzz::scratchDirectory();
  lexora::fuzz::writeSeedFileSets(dir);
  if (chdir(dir.c_str()) != 0) lexora::fuzz::fail("cannot enter the scratch directory");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t scriptLength = std::min<std::size_t>(data[0], size - 1);
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1 - scriptLength);
  ByteReader script(data + size - scriptLength, scriptLength);

  checkLines(text);
  lexora::DictionaryList list;
  std::istringstream in(text);
  lexora::readConfiguration(list, in);
  checkList(list);

  for (const char* word : {"apple", "w0305", "caf\\e'", "\xa1\xa2", "\x80", "zzz"}) {
    list.lookup(word);
    checkList(list);
  }
  // Words in UTF-8, judged by each dictionary in its own encoding.
  for (const char* word : {"école", "γάτα", "Москва", "字", "\xce", "w0305"}) {
    list.lookupText(word);
    checkList(list);
  }
  for (int step = 0; step < kMaxScriptSteps && !script.empty(); ++step) {
    const std::int32_t position = static_cast<std::int8_t>(script.u8());
    switch (script.u8() % 7) {
      case 6: {
        std::string word(script.shortText());
        list.lookupText(word.c_str());
        break;
      }
      case 0:
      case 1: {
        std::string word(script.shortText());
        list.lookup(word.c_str());
        break;
      }
      case 2:
        list.select(position);
        break;
      case 3:
        list.swap(position, static_cast<std::int8_t>(script.u8()));
        break;
      case 4:
        list.remove(position);
        break;
      default:
        list.setFlags(position, script.u8() % 3, script.u8() % 3, script.u8() % 3);
        break;
    }
    checkList(list);
  }
  return 0;
}
