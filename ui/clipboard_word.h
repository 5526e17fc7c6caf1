// The word that clipboard tracing takes from the clipboard's text.
#pragma once

namespace lexora::ui {

// Bytes of the clipboard text that are searched for a word.
inline constexpr int CLIPBOARD_BYTES = 29;

// The clipboard's first word: at most the first 29 bytes of `text` count;
// delimiters before the word are skipped and the next one ends it. The 25
// delimiters are " ,.[]{}\"=+/\\!@#$%^&*()|\r\n"; every other byte (letters,
// digits, '-', '\'', ':', ';', '?', tab, bytes above 127) belongs to words.
// `word` has room for 30 bytes. False when there is no word.
bool firstClipboardWord(const char* text, char* word);

}  // namespace lexora::ui
