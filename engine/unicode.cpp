/*
 * Folds UTF-8 text into the key form that dictionaries sort and match on, and supplies the UTF-8
 * decoding, encoding, validation and counting helpers that folding and its callers share. ICU is
 * opened only when a character outside ASCII first needs it, and its functions are kept in one
 * table for the life of the process. Folder walks a text one character at a time: it decomposes,
 * case folds, decomposes again, then keeps or drops each result by its category and by whether the
 * last letter's script writes accents with marks. A per-thread memo remembers each character's
 * folding for each state, so repeated letters ask ICU nothing.
 */
#include "engine/unicode.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/uscript.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include "engine/shared_library.h"

namespace lexora::unicode {

namespace {

// ICU's functions, from the library opened by the first character outside
// ASCII that needs them (ASCII folds without ICU; see shared_library.h). The
// names are the versioned ones ICU's headers rename every function to
// ("u_charType_72"), so the library is the one the headers describe.
#define LEXORA_STRINGIFY2(name) #name
// Two levels are needed so the argument is macro-expanded first: ICU's headers rename u_charType
// to its versioned name, and only then is that versioned name turned into a string to look up.
#define LEXORA_STRINGIFY(name) LEXORA_STRINGIFY2(name)
// Each member takes its exact pointer type from the ICU declaration through decltype, so take()
// fills it with a correctly typed function.
struct Icu {
  decltype(&::unorm2_getNFKDInstance) getNFKDInstance;
  decltype(&::unorm2_getNFDInstance) getNFDInstance;
  decltype(&::unorm2_getDecomposition) getDecomposition;
  decltype(&::u_strFoldCase) strFoldCase;
  decltype(&::u_charType) charType;
  decltype(&::uscript_getScript) getScript;
  decltype(&::uscript_getShortName) getShortName;
};

// Without ICU no text outside ASCII can be folded as the sets were sorted:
// the program stops, as it did when the dynamic loader opened ICU at start.
[[noreturn]] void icuMissing(const std::string& why) {
  std::fprintf(stderr, "lexora: cannot use ICU (%s)\n", why.c_str());
  std::abort();
}

const Icu& icu() {
  static const Icu table = [] {
    // The library object is a static of its own so it stays open, and the pointers stay valid,
    // after the lambda returns; the table is built once, on the first call from any thread.
    static SharedLibrary library(LEXORA_ICUUC_SONAME);
    if (!library.loaded()) icuMissing(library.error());
    Icu t{};
    // The && chain stops at the first symbol that cannot be taken, and any gap aborts, so callers
    // never see a table with a null member.
    const bool complete = library.take(t.getNFKDInstance, LEXORA_STRINGIFY(unorm2_getNFKDInstance)) &&
                          library.take(t.getNFDInstance, LEXORA_STRINGIFY(unorm2_getNFDInstance)) &&
                          library.take(t.getDecomposition, LEXORA_STRINGIFY(unorm2_getDecomposition)) &&
                          library.take(t.strFoldCase, LEXORA_STRINGIFY(u_strFoldCase)) &&
                          library.take(t.charType, LEXORA_STRINGIFY(u_charType)) &&
                          library.take(t.getScript, LEXORA_STRINGIFY(uscript_getScript)) &&
                          library.take(t.getShortName, LEXORA_STRINGIFY(uscript_getShortName));
    if (!complete) icuMissing(library.error());
    return t;
  }();
  return table;
}
#undef LEXORA_STRINGIFY
#undef LEXORA_STRINGIFY2

// U_MASK turns the single category value into one bit, so callers can test whole groups such as
// U_GC_M_MASK or U_GC_L_MASK with one AND.
std::uint32_t categoryMask(char32_t c) { return U_MASK(icu().charType(static_cast<UChar32>(c))); }

const UNormalizer2* compatibilityDecomposition() {
  static const UNormalizer2* nfkd = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* n = icu().getNFKDInstance(&error);
    // A failed lookup gives nullptr, which decomposition() treats as "no decomposition" and so
    // returns the character unchanged.
    return U_SUCCESS(error) ? n : nullptr;
  }();
  return nfkd;
}

const UNormalizer2* canonicalDecomposition() {
  static const UNormalizer2* nfd = [] {
    UErrorCode error = U_ZERO_ERROR;
    const UNormalizer2* n = icu().getNFDInstance(&error);
    return U_SUCCESS(error) ? n : nullptr;
  }();
  return nfd;
}

// Up to 32 UTF-16 units: the longest decomposition or full case folding of
// one character is 18 units.
struct Units {
  UChar data[32];
  int32_t length = 0;
};

// Decomposition of `c`; `c` itself when it has none.
Units decomposition(const UNormalizer2* n, char32_t c) {
  Units u;
  UErrorCode error = U_ZERO_ERROR;
  // ICU returns a negative length when the character has no decomposition; that case, a failure
  // and a null normalizer all fall back to the character itself, as one or two UTF-16 units.
  if (n != nullptr) u.length = icu().getDecomposition(n, static_cast<UChar32>(c), u.data, 32, &error);
  if (n == nullptr || U_FAILURE(error) || u.length < 0) {
    u.length = 0;
    U16_APPEND_UNSAFE(u.data, u.length, static_cast<UChar32>(c));
  }
  return u;
}

Units caseFolded(char32_t c) {
  Units in;
  U16_APPEND_UNSAFE(in.data, in.length, static_cast<UChar32>(c));
  Units out;
  UErrorCode error = U_ZERO_ERROR;
  out.length = icu().strFoldCase(out.data, 32, in.data, in.length, U_FOLD_CASE_DEFAULT, &error);
  // A failure or a result longer than the buffer leaves the character unfolded rather than cut
  // short.
  if (U_FAILURE(error) || out.length < 0 || out.length > 32) return in;
  return out;
}

// Scripts whose combining marks are accents, dropped by the folding.
bool marksAreAccents(UScriptCode script) {
  switch (script) {
    // Common and Inherited are included, so marks after digits and after other marks are dropped
    // as well.
    case USCRIPT_COMMON:
    case USCRIPT_INHERITED:
    case USCRIPT_LATIN:
    case USCRIPT_GREEK:
    case USCRIPT_CYRILLIC:
    case USCRIPT_ARMENIAN:
    case USCRIPT_GEORGIAN:
    case USCRIPT_HEBREW:
    case USCRIPT_ARABIC:
    case USCRIPT_SYRIAC:
    case USCRIPT_THAANA:
    case USCRIPT_COPTIC:
      return true;
    default:
      return false;
  }
}

// The precomposed Hangul syllables, U+AC00 to U+D7A3, are kept whole instead of being decomposed
// into jamo.
bool isHangulSyllable(char32_t c) { return c >= 0xAC00 && c <= 0xD7A3; }

// One character's folding, remembered: the key is the character times two
// plus the state before it (the empty key is never a character's).
struct FoldMemo {
  // UINT32_MAX never matches a real key: the largest is 0x10FFFF * 2 + 1. Four bytes of key, one
  // of length, one flag and 18 of text give 24 bytes, and 512 entries give 12 KiB.
  std::uint32_t key = UINT32_MAX;
  std::uint8_t length = 0;
  bool dropMarksAfter = true;
  char bytes[18] = {};
};
constexpr std::uint32_t kFoldMemoSize = 512;  // 12 KiB a thread
thread_local FoldMemo foldMemo[kFoldMemoSize];

// Folding state across the characters of one text: whether a mark that
// follows belongs to a script that writes accents with marks.
struct Folder {
  std::string& out;
  bool dropMarks = true;

  // Marks are kept only while the last kept letter or digit belongs to a script outside
  // marksAreAccents(). Anything that is neither a mark nor a letter or decimal digit is dropped
  // without changing the state. Each kept letter or digit sets the state from its own script, and
  // an unknown script counts as one that drops marks.
  void keep(char32_t c) {
    const std::uint32_t mask = categoryMask(c);
    if (mask & U_GC_M_MASK) {
      if (!dropMarks) append(out, c);
      return;
    }
    if ((mask & (U_GC_L_MASK | U_GC_ND_MASK)) == 0) return;
    UErrorCode error = U_ZERO_ERROR;
    const UScriptCode script = icu().getScript(static_cast<UChar32>(c), &error);
    dropMarks = U_FAILURE(error) || marksAreAccents(script);
    append(out, c);
  }

  void add(char32_t c) {
    // The ASCII path matches what the ICU path would give, without calling ICU: small letters and
    // digits stay, capitals become small, and other ASCII is dropped. Every ASCII character resets
    // the state, so a mark after a space is dropped.
    if (c < 0x80) {
      if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) out.push_back(static_cast<char>(c));
      else if (c >= 'A' && c <= 'Z') out.push_back(static_cast<char>(c - 'A' + 'a'));
      dropMarks = true;
      return;
    }
    if (isHangulSyllable(c)) {
      append(out, c);
      // Marks after a Hangul syllable are kept.
      dropMarks = false;
      return;
    }
    // What a character folds to (and the state it leaves) depends only on
    // it and the state before it: remembered, a text of the same letters
    // asks ICU nothing again (a lookup folds every word typed).
    const std::uint32_t key = static_cast<std::uint32_t>(c) * 2 + dropMarks;
    FoldMemo& memo = foldMemo[key % kFoldMemoSize];
    if (memo.key == key) {
      out.append(memo.bytes, memo.length);
      dropMarks = memo.dropMarksAfter;
      return;
    }
    const std::size_t before = out.size();
    foldUncached(c);
    const std::size_t added = out.size() - before;
    // Foldings longer than 18 bytes are not remembered and are worked out again each time.
    if (added <= sizeof memo.bytes) {
      memo.key = key;
      memo.length = static_cast<std::uint8_t>(added);
      memo.dropMarksAfter = dropMarks;
      std::memcpy(memo.bytes, out.data() + before, added);
    }
  }

  // Example: "İ" decomposes to "I" and U+0307. "I" folds to "i", which differs from the part, so
  // "i" is decomposed again and kept as a Latin letter. The unchanged U+0307 then reaches keep()
  // after Latin and is dropped, leaving "i". "ß" folds to "ss", and each "s" passes through the
  // second decomposition.
  void foldUncached(char32_t c) {
    const Units parts = decomposition(compatibilityDecomposition(), c);
    for (int32_t i = 0; i < parts.length;) {
      UChar32 part;
      U16_NEXT_UNSAFE(parts.data, i, part);
      const Units folded = caseFolded(static_cast<char32_t>(part));
      for (int32_t j = 0; j < folded.length;) {
        UChar32 f;
        U16_NEXT_UNSAFE(folded.data, j, f);
        if (f == part) {
          keep(static_cast<char32_t>(f));
          continue;
        }
        // Folding can give a character that decomposes further ("İ").
        const Units again = decomposition(compatibilityDecomposition(), static_cast<char32_t>(f));
        for (int32_t k = 0; k < again.length;) {
          UChar32 g;
          U16_NEXT_UNSAFE(again.data, k, g);
          keep(static_cast<char32_t>(g));
        }
      }
    }
  }
};

}  // namespace

// The caller must give at < text.size(). Lead bytes C0, C1 and F5 to FF are rejected at once. The
// `least` bound catches overlong three- and four-byte forms. Example: C3 A9 gives value 0x03, then
// (0x03 << 6) | 0x29 = 0xE9, "é", with a length of 2.
int decode(std::string_view text, std::size_t at, char32_t& c) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data()) + at;
  const std::size_t left = text.size() - at;
  const unsigned char b = p[0];
  c = kNoChar;
  if (b < 0x80) {
    c = b;
    return 1;
  }
  int length;
  char32_t value;
  char32_t least;
  if (b >= 0xC2 && b <= 0xDF) {
    length = 2, value = b & 0x1F, least = 0x80;
  } else if (b >= 0xE0 && b <= 0xEF) {
    length = 3, value = b & 0x0F, least = 0x800;
  } else if (b >= 0xF0 && b <= 0xF4) {
    length = 4, value = b & 0x07, least = 0x10000;
  } else {
    return 1;
  }
  if (left < static_cast<std::size_t>(length)) return 1;
  for (int i = 1; i < length; ++i) {
    if ((p[i] & 0xC0) != 0x80) return 1;
    value = value << 6 | (p[i] & 0x3F);
  }
  if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 1;
  c = value;
  return length;
}

void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | c >> 6));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | c >> 12));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | c >> 18));
    out.push_back(static_cast<char>(0x80 | (c >> 12 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Reaching the end returns true, so empty text is valid.
bool isValid(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const unsigned char* const end = p + text.size();
  auto continuation = [](unsigned char b) { return (b & 0xC0) == 0x80; };
  while (p < end) {
    // ASCII bytes 32 and then 8 at a time: much dictionary text is mostly
    // ASCII.
    while (end - p >= 32) {
      std::uint64_t w[4];
      // The copy reads unaligned bytes into words; if any byte has its top bit set, the block
      // holds non-ASCII and the byte loop below takes over at its start.
      __builtin_memcpy(w, p, 32);
      if ((w[0] | w[1] | w[2] | w[3]) & 0x8080808080808080ULL) break;
      p += 32;
    }
    while (end - p >= 8) {
      std::uint64_t word;
      __builtin_memcpy(&word, p, 8);
      if (word & 0x8080808080808080ULL) break;
      p += 8;
    }
    if (p >= end) break;
    const unsigned char b = *p;
    if (b < 0x80) {
      ++p;
    } else if (b < 0xC2) {
      return false;  // a continuation byte, or an overlong two-byte form
    } else if (b < 0xE0) {
      if (end - p < 2 || !continuation(p[1])) return false;
      p += 2;
    } else if (b < 0xF0) {
      if (end - p < 3 || !continuation(p[1]) || !continuation(p[2])) return false;
      // After E0 a second byte below A0 would encode a value below U+0800, and after ED one above
      // 9F would encode a surrogate, D800 to DFFF.
      if ((b == 0xE0 && p[1] < 0xA0) || (b == 0xED && p[1] > 0x9F)) return false;  // overlong, surrogate
      p += 3;
    } else if (b < 0xF5) {
      if (end - p < 4 || !continuation(p[1]) || !continuation(p[2]) || !continuation(p[3])) return false;
      // After F0 a second byte below 90 is overlong, and after F4 one above 8F would go past
      // U+10FFFF.
      if ((b == 0xF0 && p[1] < 0x90) || (b == 0xF4 && p[1] > 0x8F)) return false;  // overlong, > U+10FFFF
      p += 4;
    } else {
      return false;
    }
  }
  return true;
}

std::string sanitize(std::string_view text) {
  // Valid text is copied unchanged without decoding. Otherwise each malformed byte becomes the
  // three bytes of U+FFFD, and the 16 reserved bytes leave room for a few of them: "a\xFFb"
  // becomes "a", EF BF BD, "b".
  if (isValid(text)) return std::string(text);
  std::string out;
  out.reserve(text.size() + 16);
  for (std::size_t at = 0; at < text.size();) {
    char32_t c;
    const int n = decode(text, at, c);
    if (c == kNoChar) append(out, kReplacementChar);
    else out.append(text.data() + at, static_cast<std::size_t>(n));
    at += static_cast<std::size_t>(n);
  }
  return out;
}

// Example: "aé" is 3 bytes; with maxBytes 2, "a" moves to 1, then "é" would end at 3 > 2, so the
// cut is at 1.
std::size_t cutAtBoundary(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t at = 0;
  while (at < text.size()) {
    char32_t c;
    const std::size_t n = static_cast<std::size_t>(decode(text, at, c));
    if (at + n > maxBytes) break;
    at += n;
  }
  return at;
}

std::size_t bytesOfChars(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  // Stops at the end of the text when it holds fewer than `chars` characters.
  for (std::size_t i = 0; i < chars && at < text.size(); ++i) {
    char32_t c;
    at += static_cast<std::size_t>(decode(text, at, c));
  }
  return at;
}

std::size_t countChars(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size(); ++count) {
    char32_t c;
    // Each malformed byte counts as one character.
    at += static_cast<std::size_t>(decode(text, at, c));
  }
  return count;
}

// One Folder carries the mark state across the whole text. ASCII bytes skip decode(), and
// malformed bytes are skipped entirely, so they add nothing to the key.
std::string foldText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  Folder folder{out};
  for (std::size_t at = 0; at < text.size();) {
    const auto b = static_cast<unsigned char>(text[at]);
    if (b < 0x80) {
      folder.add(b);
      ++at;
      continue;
    }
    char32_t c;
    at += static_cast<std::size_t>(decode(text, at, c));
    if (c != kNoChar) folder.add(c);
  }
  return out;
}

std::string foldChar(char32_t c) {
  std::string out;
  // A fresh Folder starts with dropMarks true, so a lone combining mark folds to an empty string.
  Folder folder{out};
  folder.add(c);
  return out;
}

bool isLetter(char32_t c) { return (categoryMask(c) & U_GC_L_MASK) != 0; }

bool isLetterOrDigit(char32_t c) { return (categoryMask(c) & (U_GC_L_MASK | U_GC_ND_MASK)) != 0; }

std::string scriptCode(char32_t c) {
  UErrorCode error = U_ZERO_ERROR;
  const UScriptCode script = icu().getScript(static_cast<UChar32>(c), &error);
  // "Zzzz" is also returned when ICU has no short name for the script.
  if (U_FAILURE(error)) return "Zzzz";
  const char* name = icu().getShortName(script);
  return name != nullptr ? name : "Zzzz";
}

// Example: "é" decomposes canonically to "e" and U+0301, a mark, so the result is "e". A character
// with no decomposition gives itself as `base` and returns unchanged. Any non-mark after the first
// part also returns `c`.
char32_t withoutAccents(char32_t c) {
  const Units parts = decomposition(canonicalDecomposition(), c);
  int32_t i = 0;
  UChar32 base;
  U16_NEXT_UNSAFE(parts.data, i, base);
  while (i < parts.length) {
    UChar32 next;
    U16_NEXT_UNSAFE(parts.data, i, next);
    if ((categoryMask(static_cast<char32_t>(next)) & U_GC_M_MASK) == 0) return c;
  }
  return static_cast<char32_t>(base);
}

}  // namespace lexora::unicode
