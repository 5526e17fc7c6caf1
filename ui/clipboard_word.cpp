#include "ui/clipboard_word.h"

#include <cstring>
#include <string_view>

#include "engine/unicode.h"

namespace lexora::ui {

namespace {

constexpr const char kDelimiters[] = " ,.[]{}\"=+/\\!@#$%^&*()|\r\n";

bool isDelimiter(char c) { return c != '\0' && std::strchr(kDelimiters, c) != nullptr; }

}  // namespace

bool firstClipboardWord(const char* text, char* word) {
  char copy[CLIPBOARD_BYTES + 1];
  // A character ending past the limit is seen whole, so that it can be left out.
  constexpr std::size_t kLongestCharacter = 4;
  const std::string_view head(text, strnlen(text, CLIPBOARD_BYTES + kLongestCharacter - 1));
  const std::size_t n = unicode::cutAtBoundary(head, CLIPBOARD_BYTES);
  std::memcpy(copy, text, n);
  copy[n] = '\0';
  const char* p = copy;
  while (isDelimiter(*p)) ++p;
  std::size_t length = 0;
  while (p[length] && !isDelimiter(p[length])) ++length;
  std::memcpy(word, p, length);
  word[length] = '\0';
  return length > 0;
}

}  // namespace lexora::ui
