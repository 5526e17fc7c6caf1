// The word that clipboard tracing takes from the clipboard's text.
#pragma once

namespace lexora::ui {

// Bytes of the clipboard text that are searched for a word.
inline constexpr int CLIPBOARD_BYTES = 29;

// The clipboard's first word. `text` is UTF-8; at most its first 29 bytes
// count, cut on a character boundary (a character that would end past byte
// 29 is left out whole). Delimiters before the word are skipped and the next
// one ends it. The 25 delimiters are " ,.[]{}\"=+/\\!@#$%^&*()|\r\n"; every
// other character (letters of any script, digits, '-', '\'', ':', ';', '?',
// tab) belongs to words. `word` has room for 30 bytes. False when there is no
// word.
bool firstClipboardWord(const char* text, char* word);

}  // namespace lexora::ui
