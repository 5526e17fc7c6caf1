/*
 * Turns the layout's fixed structures (header, index record, block entry, set record) into
 * little-endian bytes and back at the offsets format.h gives, encodes and checks both
 * reference-list layouts, and builds the character tables. Everything is decoded from raw bytes
 * rather than read into the structs, so reader and writer share one definition of each offset. The
 * set record lives inside the header's reserved field: a writer calls encodeSetRecord on the
 * header before encodeHeader copies that field out, and decodeSetRecord works on a header already
 * decoded.
 */
#include "engine/format.h"

#include <algorithm>

namespace lexora {

namespace {

// Copies the whole field, N bytes, without looking for a NUL; whether the string ends inside it is
// checked apart (fieldTerminated).
template <std::size_t N>
void copyField(char (&dst)[N], const unsigned char* src) {
  std::memcpy(dst, src, N);
}

}  // namespace

// The field offsets are running sums of the field sizes: 12 + 200 = 212, 212 + 256 = 468, 468 +
// 256 = 724, and 724 + 500 = 1224, the header's size.
DictionaryHeader decodeHeader(const unsigned char (&bytes)[HEADER_SIZE]) {
  DictionaryHeader h;
  h.headwordCount = decodeInt32(bytes + 0);
  h.keyBlockOffset = decodeInt32(bytes + 4);
  h.indexOffset = decodeInt32(bytes + 8);
  copyField(h.alphabet, bytes + 12);
  copyField(h.mapFrom, bytes + 212);
  copyField(h.mapTo, bytes + 468);
  copyField(h.reserved, bytes + 724);
  return h;
}

void encodeHeader(const DictionaryHeader& h, unsigned char (&bytes)[HEADER_SIZE]) {
  encodeInt32(bytes + 0, h.headwordCount);
  encodeInt32(bytes + 4, h.keyBlockOffset);
  encodeInt32(bytes + 8, h.indexOffset);
  std::memcpy(bytes + 12, h.alphabet, sizeof h.alphabet);
  std::memcpy(bytes + 212, h.mapFrom, sizeof h.mapFrom);
  std::memcpy(bytes + 468, h.mapTo, sizeof h.mapTo);
  std::memcpy(bytes + 724, h.reserved, sizeof h.reserved);
}

IndexRecord decodeIndexRecord(const unsigned char* bytes) {
  IndexRecord r;
  r.wordOffset = decodeInt32(bytes + 0);
  r.wordLength = decodeInt32(bytes + 4);
  r.articleOffset = decodeInt32(bytes + 8);
  r.articleLength = decodeInt32(bytes + 12);
  r.reserved = decodeInt32(bytes + 16);
  return r;
}

void encodeIndexRecord(const IndexRecord& r, unsigned char* bytes) {
  encodeInt32(bytes + 0, r.wordOffset);
  encodeInt32(bytes + 4, r.wordLength);
  encodeInt32(bytes + 8, r.articleOffset);
  encodeInt32(bytes + 12, r.articleLength);
  encodeInt32(bytes + 16, r.reserved);
}

ArticleBlock decodeArticleBlock(const unsigned char* bytes) {
  ArticleBlock b;
  b.frameOffset = decodeInt32(bytes + 0);
  b.frameLength = decodeInt32(bytes + 4);
  b.streamOffset = decodeInt32(bytes + 8);
  b.rawLength = decodeInt32(bytes + 12);
  return b;
}

void encodeArticleBlock(const ArticleBlock& b, unsigned char* bytes) {
  encodeInt32(bytes + 0, b.frameOffset);
  encodeInt32(bytes + 4, b.frameLength);
  encodeInt32(bytes + 8, b.streamOffset);
  encodeInt32(bytes + 12, b.rawLength);
}

SetRecord decodeSetRecord(const DictionaryHeader& header) {
  SetRecord r;
  // SET_RECORD_OFFSET - 724 is 436: the record takes the last 64 bytes of the 500-byte reserved
  // field.
  const auto* p = reinterpret_cast<const unsigned char*>(header.reserved) + (SET_RECORD_OFFSET - 724);
  // Without the magic the record stays at its defaults: present false and every field zero.
  if (std::memcmp(p, SET_RECORD_MAGIC, sizeof SET_RECORD_MAGIC) != 0) return r;
  r.present = true;
  r.encoding = decodeInt32(p + 8);
  std::memcpy(r.codePage, p + 12, SET_RECORD_CODEPAGE_SIZE);
  r.extensionOffset = decodeInt32(p + 36);
  r.extensionLength = decodeInt32(p + 40);
  r.maxWordLength = decodeInt32(p + 44);
  r.features = decodeInt32(p + 48);
  std::memcpy(r.language, p + 52, SET_RECORD_LANGUAGE_SIZE);
  // Forces a terminator, so a stored language of 12 non-NUL bytes reads as its first 11.
  r.language[SET_RECORD_LANGUAGE_SIZE - 1] = 0;
  return r;
}

void encodeSetRecord(const SetRecord& r, DictionaryHeader& header) {
  auto* p = reinterpret_cast<unsigned char*>(header.reserved) + (SET_RECORD_OFFSET - 724);
  // Only the record's 64 bytes are cleared; the note in the first 436 bytes of the reserved field
  // is left as it is.
  std::memset(p, 0, SET_RECORD_SIZE);
  std::memcpy(p, SET_RECORD_MAGIC, sizeof SET_RECORD_MAGIC);
  encodeInt32(p + 8, r.encoding);
  std::memcpy(p + 12, r.codePage, SET_RECORD_CODEPAGE_SIZE);
  encodeInt32(p + 36, r.extensionOffset);
  encodeInt32(p + 40, r.extensionLength);
  encodeInt32(p + 44, r.maxWordLength);
  encodeInt32(p + 48, r.features);
  std::memcpy(p + 52, r.language, SET_RECORD_LANGUAGE_SIZE);
}

// Seven bits a byte, low bits first, high bit set on every byte but the last. Example: 300 gives
// 0xAC (0x2C with the high bit) then 0x02; a 32-bit value takes at most 5 bytes.
void putVarint(std::string& out, std::uint32_t v) {
  while (v >= 0x80) {
    out.push_back(static_cast<char>((v & 0x7F) | 0x80));
    v >>= 7;
  }
  out.push_back(static_cast<char>(v));
}

bool referencesFit(const std::vector<ArticleReference>& references, std::int64_t textLength) {
  std::int64_t end = 0;
  for (const ArticleReference& r : references) {
    // start < end rejects both overlap and descending order; start > textLength - length tests the
    // end without adding, in 64 bits. Example: a 10-byte text and start 8, length 3: 8 > 7,
    // refused.
    if (r.start < end || r.length < 1 || r.start > textLength - r.length) return false;
    end = std::int64_t{r.start} + r.length;
  }
  return true;
}

std::string encodeTextReferences(const std::vector<ArticleReference>& references) {
  std::string out;
  std::int32_t end = 0;
  for (const ArticleReference& r : references) {
    // A target longer than 255 bytes is cut, and the cut length is what is stored.
    const std::size_t targetLength = std::min<std::size_t>(r.target.size(), REFERENCE_TARGET_MAX_BYTES);
    // The gap is counted from the end of the reference before. Example: (start 3, length 2) then
    // (start 9, length 4) store gaps 3 and 4.
    putVarint(out, static_cast<std::uint32_t>(r.start - end));
    putVarint(out, static_cast<std::uint32_t>(r.length));
    putVarint(out, static_cast<std::uint32_t>(targetLength));
    out.append(r.target, 0, targetLength);
    end = r.start + r.length;
  }
  return out;
}

bool decodeTextReferences(std::string_view bytes, std::int64_t textLength, std::vector<ArticleReference>& out) {
  out.clear();
  if (bytes.size() > static_cast<std::size_t>(REFERENCE_LIST_MAX_BYTES)) return false;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const unsigned char* const end = p + bytes.size();
  std::int64_t at = 0;  // where the previous reference ended
  while (p != end) {
    std::uint32_t gap, length, targetLength;
    // All sums are in 64 bits, so a gap near 2^32 cannot wrap; the last test makes sure the
    // target's bytes are all inside the list.
    if (!getVarint(p, end, gap) || !getVarint(p, end, length) || !getVarint(p, end, targetLength) ||
        length < 1 || at + gap > textLength - length || targetLength > REFERENCE_TARGET_MAX_BYTES ||
        static_cast<std::size_t>(end - p) < targetLength) {
      out.clear();
      return false;
    }
    ArticleReference& r = out.emplace_back();
    // The check above keeps at + gap at most textLength - length, so the start fits 32 bits.
    r.start = static_cast<std::int32_t>(at + gap);  // inside the text: fits
    r.length = static_cast<std::int32_t>(length);
    r.target.assign(reinterpret_cast<const char*>(p), targetLength);
    p += targetLength;
    at = std::int64_t{r.start} + r.length;
  }
  return true;
}

std::string encodeReferenceList(const std::vector<ArticleReference>& references) {
  std::string out;
  for (const ArticleReference& r : references) {
    unsigned char fixed[REFERENCE_FIXED_SIZE];
    const std::size_t targetLength =
        std::min<std::size_t>(r.target.size(), REFERENCE_TARGET_MAX_BYTES);
    encodeInt32(fixed, r.start);
    encodeInt32(fixed + 4, r.length);
    // The target length is stored as two bytes, low byte first; with targets cut to 255 the high
    // byte is always zero.
    fixed[8] = static_cast<unsigned char>(targetLength);
    fixed[9] = static_cast<unsigned char>(targetLength >> 8);
    out.append(reinterpret_cast<const char*>(fixed), sizeof fixed);
    out.append(r.target, 0, targetLength);
  }
  return out;
}

bool decodeReferenceList(std::string_view bytes, std::int64_t textLength,
                         std::vector<ArticleReference>& out) {
  out.clear();
  if (bytes.size() > static_cast<std::size_t>(REFERENCE_LIST_MAX_BYTES)) return false;
  std::size_t pos = 0;
  std::int64_t end = 0;  // where the previous reference ended
  bool bad = false;
  while (pos < bytes.size()) {
    // A tail shorter than the 10 fixed bytes makes the whole list bad.
    if (bytes.size() - pos < REFERENCE_FIXED_SIZE) {
      bad = true;
      break;
    }
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + pos);
    ArticleReference r;
    r.start = decodeInt32(p);
    r.length = decodeInt32(p + 4);
    const std::size_t targetLength = p[8] | static_cast<std::size_t>(p[9]) << 8;
    pos += REFERENCE_FIXED_SIZE;
    if (r.start < end || r.length < 1 || r.start > textLength - r.length ||
        targetLength > REFERENCE_TARGET_MAX_BYTES || bytes.size() - pos < targetLength) {
      bad = true;
      break;
    }
    r.target.assign(bytes.substr(pos, targetLength));
    pos += targetLength;
    end = static_cast<std::int64_t>(r.start) + r.length;
    out.push_back(std::move(r));
  }
  // One bad reference throws away the ones already decoded: the caller gets the whole list or
  // nothing.
  if (bad) {
    out.clear();
    return false;
  }
  return true;
}

void CharacterTables::build(const char* alphabet, const char* mapFrom, const char* mapTo) {
  // Starts from no letters and the identity map, so a character absent from mapFrom maps to
  // itself.
  for (int c = 0; c < 256; ++c) {
    letterFlags[c] = 0;
    charMap[c] = static_cast<unsigned char>(c);
  }
  for (const char* p = alphabet; *p; ++p) {
    auto c = static_cast<unsigned char>(*p);
    // The flag is the character's own value, never zero here because the loop stops at the NUL.
    letterFlags[c] = c;
  }
  // The NUL counts as a letter so that the letter filters copy the terminator.
  letterFlags[0] = 1;
  // The map runs over mapTo's length and reads mapFrom at the same positions. isLetter looks up
  // the flag of the mapped character, which is why the alphabet is held in mapped form.
  std::size_t n = std::strlen(mapTo);
  for (std::size_t j = 0; j < n; ++j) {
    charMap[static_cast<unsigned char>(mapFrom[j])] = static_cast<unsigned char>(mapTo[j]);
  }
}

}  // namespace lexora
