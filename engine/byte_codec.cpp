/*
 * Turns single-byte text into UTF-8 and back through tables that build() derives from a 256-entry
 * code-point array, which both constructors fill before calling it. Each byte gets its UTF-8
 * bytes, their length, and a flag for ASCII bytes that stand for themselves. A list of (character,
 * byte) pairs, sorted by character, serves the way back: ASCII that maps to itself is copied, and
 * any other character is found by binary search.
 */
#include "engine/byte_codec.h"

#include <algorithm>

#include "engine/unicode.h"

namespace lexora {

ByteCodec::ByteCodec() {
  for (int b = 0; b < 256; ++b) codePoints_[b] = static_cast<char32_t>(b);
  build();
}

ByteCodec::ByteCodec(const std::array<char32_t, 256>& codePoints) : codePoints_(codePoints) {
  build();
}

void ByteCodec::build() {
  reverse_.clear();
  for (int b = 0; b < 256; ++b) {
    char32_t c = codePoints_[b];
    // The table itself keeps the replacement, so codePointOf() also gives '?' for a byte with an
    // undefined or invalid code point.
    if (c == unicode::kNoChar || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) c = codePoints_[b] = '?';
    std::string bytes;
    unicode::append(bytes, c);
    std::copy(bytes.begin(), bytes.end(), utf8_[b].begin());
    utf8Length_[b] = static_cast<unsigned char>(bytes.size());
    plain_[b] = b < 0x80 && c == static_cast<char32_t>(b);
    reverse_.emplace_back(c, static_cast<unsigned char>(b));
  }
  // The sort is stable, so among bytes with the same character the lowest stays first and
  // lower_bound() returns it.
  std::stable_sort(reverse_.begin(), reverse_.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
}

void ByteCodec::appendUtf8(std::string& out, std::string_view bytes) const {
  // Bytes that read as themselves (ASCII, in most code pages) go in a run at
  // a time: a page of headwords is mostly such runs, and a byte at a time
  // cost as much as the rest of its conversion.
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t end = i;
    while (end < bytes.size() && plain_[static_cast<unsigned char>(bytes[end])]) ++end;
    out.append(bytes.data() + i, end - i);
    if (end == bytes.size()) break;
    const auto b = static_cast<unsigned char>(bytes[end]);
    out.append(utf8_[b].data(), utf8Length_[b]);
    i = end + 1;
  }
}

std::string ByteCodec::toUtf8(std::string_view bytes) const {
  std::string out;
  // Room for a quarter of the bytes to grow; longer output still appends correctly.
  out.reserve(bytes.size() + bytes.size() / 4);
  appendUtf8(out, bytes);
  return out;
}

unsigned char ByteCodec::byteOf(char32_t c) const {
  // Checking c < 0x80 first keeps the index inside codePoints_.
  if (c < 0x80 && codePoints_[c] == c) return static_cast<unsigned char>(c);
  auto it = std::lower_bound(reverse_.begin(), reverse_.end(), c,
                             [](const auto& entry, char32_t value) { return entry.first < value; });
  return it != reverse_.end() && it->first == c ? it->second : static_cast<unsigned char>('?');
}

std::string ByteCodec::fromUtf8(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t at = 0; at < utf8.size();) {
    const auto b = static_cast<unsigned char>(utf8[at]);
    if (b < 0x80 && codePoints_[b] == b) {
      out.push_back(static_cast<char>(b));
      ++at;
      continue;
    }
    char32_t c;
    // at moves on by the count decode() reports; a kNoChar result is written as '?'.
    at += static_cast<std::size_t>(unicode::decode(utf8, at, c));
    out.push_back(static_cast<char>(c == unicode::kNoChar ? '?' : byteOf(c)));
  }
  return out;
}

}  // namespace lexora
