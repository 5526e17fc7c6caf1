// How the bytes of a single-byte dictionary read as UTF-8, and back. The
// engine knows no code pages: whoever opens a dictionary (the collection)
// fills one of these from the code page the set records, or the one the
// environment names. Converting is then a table walk both ways.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace lexora {

class ByteCodec {
 public:
  // ISO-8859-1: byte b is U+00b.
  ByteCodec();
  // `codePoints[b]` is the character of byte b; a byte the code page leaves
  // undefined reads as "?" (give '?').
  explicit ByteCodec(const std::array<char32_t, 256>& codePoints);

  char32_t codePointOf(unsigned char b) const { return codePoints_[b]; }
  // Bytes to UTF-8.
  std::string toUtf8(std::string_view bytes) const;
  void appendUtf8(std::string& out, std::string_view bytes) const;
  // UTF-8 to bytes, one byte a character: a character the code page lacks,
  // and each malformed byte, becomes "?".
  std::string fromUtf8(std::string_view utf8) const;
  // The byte of one character; '?' when the code page lacks it.
  unsigned char byteOf(char32_t c) const;

 private:
  void build();

  std::array<char32_t, 256> codePoints_{};
  std::array<std::array<char, 4>, 256> utf8_{};
  std::array<unsigned char, 256> utf8Length_{};
  std::array<bool, 256> plain_{};  // byte b is its own UTF-8
  // (character, byte), sorted by character; the lowest byte wins a tie.
  std::vector<std::pair<char32_t, unsigned char>> reverse_;
};

}  // namespace lexora
