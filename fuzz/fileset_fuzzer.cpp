// Fuzz target: a dictionary file set made of the fuzzer's bytes.
//
// Input: a FileSetImage (fuzz_support.h) giving ".bdx", ".wrd", ".dat" and
// ".chr", then a script of operations on the opened dictionary, one byte of
// operation code each followed by its arguments. Every set that opens also
// goes through a fixed series (lookups of each page key's halves, the first,
// last and one-past-the-end page, articles, headwords), so that plain file
// mutations reach the reads without a script.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "engine/unicode.h"
#include "fuzz/fuzz_support.h"

namespace {

using lexora::Dictionary;
using lexora::fuzz::ByteReader;
using lexora::fuzz::check;

constexpr int kMaxScriptSteps = 64;

// What the rest of the program may rely on after any operation.
void checkInvariants(Dictionary& d) {
  const lexora::HeadwordPage& page = d.takePage();
  check(page.count >= 0 && page.count <= lexora::PAGE_SIZE_WORDS, "page count out of range");
  const std::size_t slotLimit = d.isUtf8() ? lexora::UTF8_WORD_MAX_LENGTH : lexora::HEADWORD_SLOT_SIZE;
  for (int i = 0; i < lexora::PAGE_SIZE_WORDS; ++i)
    check(page.slots[i] && strnlen(page.slots[i], slotLimit + 2) <= slotLimit, "slot not terminated");
  check(d.selection() >= 0 && d.selection() < lexora::PAGE_SIZE_WORDS, "selection out of range");
  std::unique_ptr<char[]> selected = d.selectedHeadword();
  check(std::strlen(selected.get()) <= slotLimit, "selected headword too long");
  check(d.status() >= 0 && d.status() <= 2, "unknown status");
}

// The UTF-8 side: whatever the set holds, what it gives is valid UTF-8.
void checkText(Dictionary& d) {
  lexora::HeadwordPage& page = d.takeTextPage();
  check(page.count >= 0 && page.count <= lexora::PAGE_SIZE_WORDS, "text page count out of range");
  for (int i = 0; i < page.count; ++i) check(lexora::unicode::isValid(page.slots[i]), "text slot not UTF-8");
  const std::string article = d.articleText(d.selection());
  check(lexora::unicode::isValid(article), "article text not UTF-8");
  // References, when the set claims any, stay inside the text shown.
  for (const lexora::ArticleReference& r : d.articleReferences(d.selection())) {
    check(r.start >= 0 && r.length > 0 && static_cast<std::size_t>(r.start) + r.length <= article.size(),
          "reference outside the article text");
    check(lexora::unicode::isValid(r.target), "reference target not UTF-8");
  }
  check(lexora::unicode::isValid(d.selectedHeadwordText()), "headword text not UTF-8");
  check(lexora::unicode::isValid(d.pageKeyText(d.pageNumber())), "page key text not UTF-8");
  check(lexora::unicode::isValid(d.alphabetText()), "alphabet text not UTF-8");
}

void lookUpText(Dictionary& d, const std::string& word) {
  d.lookupText(word.c_str());
  const std::int32_t position = d.firstLetterPositionText(word.c_str());
  check(position >= 1 && position <= 65535, "letter position out of range");
  checkInvariants(d);
  checkText(d);
}

void lookUp(Dictionary& d, const char* word) {
  d.lookup(word);
  checkInvariants(d);
  const char* text = d.article(d.selection());
  check(text != nullptr, "article is null");
  // Decoding works in place and never lengthens the text.
  std::string copy(text);
  std::vector<char> buffer(copy.begin(), copy.end());
  buffer.push_back('\0');
  d.decodeEscapes(buffer.data());
  check(std::strlen(buffer.data()) <= copy.size(), "decoding lengthened the text");
}

void fixedSeries(Dictionary& d) {
  checkInvariants(d);
  const std::int32_t count = d.header().headwordCount;
  const lexora::PageKeys& keys = d.pageKeys();
  char first[32];
  char last[32];
  for (std::int32_t p = 0; p < keys.count && p < 8; ++p) {
    lexora::splitPageKey(keys.keys[p], first, last);
    lookUp(d, first);
    lookUp(d, last);
  }
  for (std::int32_t index : {0, 1, count / 2, count - 1, count, count + 1}) {
    const char* word = d.wordAt(index);
    check(std::strlen(word) <= lexora::HEADWORD_SLOT_SIZE, "wordAt too long");
    lookUp(d, word);
  }
  for (std::int32_t first300 : {0, 300, count - count % 300, count}) {
    d.showPage(first300);
    checkInvariants(d);
    for (std::int32_t i : {0, 1, 150, 299}) d.article(i);
  }
  for (const char* word : {"a", "zzzzzzzz", "\xff", "0", "\\a\\"}) lookUp(d, word);
  for (const char* word : {"ecole", "ΑΓΑΠΗ", "москва", "字", "\xc3", "λεξη150", "\\ass"}) lookUpText(d, word);
}

void script(Dictionary& d, ByteReader& in) {
  for (int step = 0; step < kMaxScriptSteps && !in.empty(); ++step) {
    switch (in.u8() % 12) {
      case 11:
        lookUpText(d, std::string(in.shortText()));
        break;
      case 0: {
        std::string word(in.shortText());
        lookUp(d, word.c_str());
        break;
      }
      case 1:
        d.loadPage(static_cast<std::int16_t>(in.u16()));
        break;
      case 2:
        d.showPage(in.u16());
        break;
      case 3:
        d.article(static_cast<std::int16_t>(in.u16()));
        break;
      case 4:
        d.wordAt(static_cast<std::int16_t>(in.u16()));
        break;
      case 5:
        d.select(static_cast<std::int16_t>(in.u16()));
        break;
      case 6: {
        std::string text(in.shortText());
        d.decodeEscapes(text.data());
        d.firstLetterPosition(text.c_str());
        break;
      }
      case 7:
        d.setEscapeChar(static_cast<char>(in.u8()));
        break;
      case 8: {
        // A table of up to 4 entries; the ".chr" written is read by nothing
        // else, but the write path and the in-memory table are exercised.
        std::vector<std::string> lines;
        for (int n = in.u8() % 5; n > 0; --n) lines.emplace_back(in.shortText());
        std::vector<char*> pointers;
        for (auto& line : lines) pointers.push_back(line.data());
        lexora::EscapeTable table{static_cast<std::int32_t>(pointers.size()), pointers.data()};
        d.writeEscapeTable(table);
        break;
      }
      case 9: {
        std::string text(in.shortText());
        std::vector<char> out(text.size() + 1);
        d.keepLetters(text.c_str(), out.data());
        d.mapInPlace(out.data());
        break;
      }
      default: {
        std::unique_ptr<char[]> copy = d.selectedHeadword();
        lookUp(d, copy.get());
        break;
      }
    }
    checkInvariants(d);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  ByteReader in(data, size);
  lexora::fuzz::FileSetImage image = lexora::fuzz::FileSetImage::decode(in);
  const std::string& dir = lexora::fuzz::scratchDirectory();
  if (!image.writeTo(dir + "set")) return 0;

  Dictionary d("set", dir.c_str());
  if (d.status() != 0) return 0;  // the program passes such a set over
  d.setEscapeChar('\\');           // as the dictionary list does
  fixedSeries(d);
  script(d, in);
  return 0;
}
