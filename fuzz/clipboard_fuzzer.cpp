// Fuzz target: clipboard tracing. The input is the clipboard's text (up to
// its first NUL, as the clipboard hands it over); its first word is taken as
// the window takes it and looked up in a list of two seed dictionaries with
// the automatic choice between them, as the entry field's change would.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "collection/dictionary_list.h"
#include "fuzz/fuzz_support.h"
#include "fuzz/seed_sets.h"
#include "ui/clipboard_word.h"

namespace {

using lexora::fuzz::check;
using lexora::ui::CLIPBOARD_BYTES;

constexpr const char kDelimiters[] = " ,.[]{}\"=+/\\!@#$%^&*()|\r\n";


void checkWord(const char* text, const char* word, bool found) {
  const std::size_t length = std::strlen(word);
  check(length <= static_cast<std::size_t>(CLIPBOARD_BYTES), "word longer than 29 bytes");
  check(found == (length > 0), "result and word disagree");
  for (std::size_t i = 0; i < length; ++i) check(!std::strchr(kDelimiters, word[i]), "delimiter inside the word");
  if (!found) return;
  // The word is a piece of the first 29 bytes with only delimiters before it.
  const std::string head(text, strnlen(text, CLIPBOARD_BYTES));
  const std::size_t at = head.find(word);
  check(at != std::string::npos, "word not taken from the text");
  for (std::size_t i = 0; i < at; ++i) check(std::strchr(kDelimiters, head[i]) != nullptr, "a word was skipped");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  lexora::fuzz::writeSeedFileSets(lexora::fuzz::scratchDirectory());
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);  // a NUL ends it, as in C
  // The word buffer has room for the first 29 bytes and a NUL; a guard
  // byte behind it shows a write past that room.
  char word[CLIPBOARD_BYTES + 2];
  std::memset(word, 0x5a, sizeof word);
  const bool found = lexora::ui::firstClipboardWord(text.c_str(), word);
  check(word[CLIPBOARD_BYTES + 1] == 0x5a, "word buffer overrun");
  checkWord(text.c_str(), word, found);
  if (!found) return 0;

  // A fresh list for each input keeps a finding reproducible on its own.
  const std::string& dir = lexora::fuzz::scratchDirectory();
  lexora::DictionaryList list;
  list.add("small", dir.c_str(), "Latin", 1, 1, 1);
  list.add("upper", dir.c_str(), "Upper", 1, 1, 1);
  list.add("escapes", dir.c_str(), "Escapes", 1, 1, 1);
  check(list.count() == 3, "seed dictionaries do not open");
  list.select(1);
  list.lookup(word);
  lexora::Dictionary* d = list.currentDictionary();
  d->article(d->selection());
  std::unique_ptr<char[]> headword = d->selectedHeadword();
  check(std::strlen(headword.get()) <= lexora::HEADWORD_SLOT_SIZE, "selected headword too long");
  return 0;
}
