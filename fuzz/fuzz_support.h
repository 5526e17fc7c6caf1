// Helpers shared by the fuzz targets, their seed generator and the fault
// tests: taking a fuzzer's input apart, the byte image of a dictionary file
// set, and a scratch directory for the files a target writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace lexora::fuzz {

// Reads a fuzzer's bytes front to back. Past the end every read gives zeros
// (or empty text), so a target never has to check before it takes.
class ByteReader {
 public:
  ByteReader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  explicit ByteReader(std::string_view bytes)
      : ByteReader(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) {}

  std::size_t remaining() const { return size_ - pos_; }
  bool empty() const { return pos_ >= size_; }
  std::uint8_t u8();
  std::uint16_t u16();  // little-endian
  std::uint32_t u32();  // little-endian
  // Up to n bytes (fewer at the end).
  std::string_view take(std::size_t n);
  // A length byte, then that many bytes: short texts such as typed words.
  std::string_view shortText() { return take(u8()); }
  std::string_view rest() { return take(remaining()); }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

// The four files of a dictionary file set in one byte string:
//   u32 length of .bdx, .wrd, .dat and .chr (little-endian, in that order),
//   then the four contents back to back, then whatever a target appends.
// A length beyond the bytes left is cut to them. An empty ".chr" is not
// written at all (the set has no escape table).
struct FileSetImage {
  std::string bdx, wrd, dat, chr;

  std::string encode() const;
  // Takes the image from the front of `in`; the rest stays in `in`.
  static FileSetImage decode(ByteReader& in);
  // Writes base + ".bdx", ".wrd", ".dat" and, when not empty, ".chr"
  // (an empty one removes an old ".chr"). False when a file cannot be written.
  bool writeTo(const std::string& base) const;
  // Reads base + each extension; missing files read as empty.
  static FileSetImage readFrom(const std::string& base);
};

// A directory of the process's own under $TMPDIR when set, else under
// /dev/shm; made on first use and removed at exit. The path ends in '/'.
const std::string& scratchDirectory();

std::string readFileBytes(const std::string& path);
bool writeFileBytes(const std::string& path, std::string_view bytes);

// Aborts with a message: a broken invariant is a finding like any crash.
[[noreturn]] void fail(const char* what);
inline void check(bool ok, const char* what) {
  if (!ok) fail(what);
}

}  // namespace lexora::fuzz
