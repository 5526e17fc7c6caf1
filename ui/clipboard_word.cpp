#include "ui/clipboard_word.h"

#include <cstring>

namespace lexora::ui {

namespace {

constexpr const char kDelimiters[] = " ,.[]{}\"=+/\\!@#$%^&*()|\r\n";

bool isDelimiter(char c) { return c != '\0' && std::strchr(kDelimiters, c) != nullptr; }

}  // namespace

bool firstClipboardWord(const char* text, char* word) {
  char copy[CLIPBOARD_BYTES + 1];
  const std::size_t n = strnlen(text, CLIPBOARD_BYTES);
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
