// The system code page: the one single-byte character set in which the
// program keeps all of its text, and conversions between it and UTF-8.
//
// The code page is named by the environment variable LEXORA_CODEPAGE, either
// by an OS/2-style number (850, 866, 869, 1252, 813, 915, ...) or by any name
// the C library's iconv knows ("CP850", "ISO-8859-7", "KOI8-R"). Unset or
// empty means 850.
//
// Nothing here throws: opening a code page yields a CodePageResult that holds
// either the code page or a message naming the bad value; callers decide how
// to report it.
#pragma once

#include <cstddef>
#include <iconv.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace lexora {

// Owns one iconv conversion descriptor. Move-only; closes it on destruction.
class Iconv {
 public:
  Iconv() = default;
  // Opens a descriptor converting from `from` into `to`; valid() tells whether
  // iconv accepted the pair.
  Iconv(const char* to, const char* from);
  ~Iconv();
  Iconv(Iconv&& other) noexcept;
  Iconv& operator=(Iconv&& other) noexcept;
  Iconv(const Iconv&) = delete;
  Iconv& operator=(const Iconv&) = delete;

  bool valid() const { return cd_ != invalid(); }
  iconv_t get() const { return cd_; }
  // Returns the descriptor to its initial shift state.
  void reset() const;

 private:
  static iconv_t invalid() { return reinterpret_cast<iconv_t>(-1); }
  iconv_t cd_ = invalid();
};

// Result of a transliterating conversion into the code page.
struct TransliterationResult {
  std::string text;          // in the code page
  std::size_t approximated;  // characters written as a look-alike ("EUR" for the euro sign)
  std::size_t unheld;        // characters with no look-alike, written as "?"
};

struct CodePageResult;

// One single-byte code page and its conversions. Conversions keep their
// descriptors between calls, so one CodePage must not be used by two threads
// at once.
class CodePage {
 public:
  static constexpr int kDefaultNumber = 850;
  static constexpr const char* kEnvironmentVariable = "LEXORA_CODEPAGE";

  // Opens the code page that `spec` names (a number or an iconv name).
  static CodePageResult open(std::string_view spec);

  // The iconv name in use, e.g. "CP850".
  const std::string& name() const { return name_; }

  // Code-page bytes to UTF-8. A byte the code page leaves undefined becomes "?".
  std::string toUtf8(std::string_view text) const;
  // UTF-8 to code-page bytes. A character the code page cannot hold, and each
  // byte of malformed UTF-8, becomes "?".
  std::string fromUtf8(std::string_view utf8) const;
  // Like fromUtf8, but writes look-alikes where the C library knows one and
  // counts what it could not hold exactly.
  TransliterationResult fromUtf8Transliterated(std::string_view utf8) const;

 private:
  CodePage(std::string name, Iconv toUtf8, Iconv fromUtf8, Iconv translit);

  std::string name_;
  // Every code page here is single-byte, so each byte's UTF-8 is worked out
  // once: converting an article is then a table walk, not an iconv call.
  struct Utf8Char {
    char bytes[4];
    unsigned char length;
  };
  std::array<Utf8Char, 256> utf8OfByte_{};
  Iconv toUtf8_;
  Iconv fromUtf8_;
  Iconv translit_;
};

struct CodePageResult {
  std::optional<CodePage> codePage;
  std::string error;  // empty when codePage holds a value
  explicit operator bool() const { return codePage.has_value(); }
};

// Maps an OS/2-style code-page number to the iconv name ("850" -> "CP850",
// "813" -> "ISO-8859-7"); any text that is not a plain number is returned
// unchanged.
std::string iconvNameFor(std::string_view spec);

// Opens the code page LEXORA_CODEPAGE names (850 when unset or empty).
// On failure the error reads like
//   LEXORA_CODEPAGE="XYZ": iconv does not know this code page
CodePageResult systemCodePage();
// Empty when the system code page can be opened, else why not; cheap when
// LEXORA_CODEPAGE is unset (the default needs no check), so start-up checks
// with this and opens the code page only when a set needs it.
std::string checkSystemCodePage();

// The same for a given value of the variable; nullptr means unset.
CodePageResult codePageFromEnvironmentValue(const char* value);

}  // namespace lexora
