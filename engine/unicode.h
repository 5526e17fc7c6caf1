// UTF-8 text and the folded form that UTF-8 dictionaries sort and match on.
//
// The character data (decomposition, case folding, general categories,
// scripts) comes from ICU; nothing here is a hand-made Unicode table. The
// writer of a file set and its reader both fold through foldText(), so a set
// is sorted exactly as the lookup compares.
//
// Folding a text:
//   - every character is decomposed (compatibility decomposition: "ﬁ" -> "fi",
//     full-width letters -> plain ones), then case folded in full ("ß" ->
//     "ss", final sigma -> sigma);
//   - combining marks are removed after letters of the scripts that write
//     accents with them (Latin, Greek, Cyrillic, Hebrew, Arabic, ...), so
//     "école" -> "ecole", "αγάπη" -> "αγαπη"; marks that are part of the
//     spelling in other scripts (Indic vowel signs, kana voicing marks) stay;
//   - letters and decimal digits of every script are kept; spaces,
//     punctuation, symbols and everything else are dropped;
//   - Hangul syllables and CJK ideographs stay as they are.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lexora::unicode {

inline constexpr char32_t kReplacementChar = 0xFFFD;
inline constexpr char32_t kNoChar = 0xFFFFFFFF;

// Decodes the character at text[at]. Returns the number of bytes it takes
// (1 to 4) and sets `c`; malformed or truncated UTF-8 (overlong forms,
// surrogates, values past U+10FFFF included) takes one byte and gives kNoChar.
int decode(std::string_view text, std::size_t at, char32_t& c);
void append(std::string& out, char32_t c);

bool isValid(std::string_view text);
// `text` with each malformed byte replaced by U+FFFD.
std::string sanitize(std::string_view text);
// The longest prefix of at most `maxBytes` bytes that ends on a character
// boundary (malformed bytes count as one-byte characters).
std::size_t cutAtBoundary(std::string_view text, std::size_t maxBytes);
// Bytes taken by the first `chars` characters.
std::size_t bytesOfChars(std::string_view text, std::size_t chars);
std::size_t countChars(std::string_view text);

// The folded form of `text` (see above). Malformed bytes are dropped.
std::string foldText(std::string_view text);
// The folded form of one character, empty when it folds to nothing.
std::string foldChar(char32_t c);

// True for the letters of any script (general category L).
bool isLetter(char32_t c);
// True for letters and decimal digits (general categories L and Nd).
bool isLetterOrDigit(char32_t c);
// The ISO 15924 code of the character's script ("Latn", "Grek", "Cyrl",
// "Hani", ...); "Zyyy" for common characters, "Zinh" for inherited ones.
std::string scriptCode(char32_t c);
// The letter without its accents: the first character of its canonical
// decomposition when everything after it is a combining mark ("é" -> "e",
// "Ά" -> "Α"); the character itself otherwise.
char32_t withoutAccents(char32_t c);

}  // namespace lexora::unicode
