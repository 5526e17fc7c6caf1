/*
 * Splits the fuzzer's input into fixed-width little-endian numbers and byte runs, and turns a
 * dictionary file set into one byte string and back. `FileSetImage::decode` reads from the same
 * `ByteReader` the target's script then continues with, so the image must be taken first and the
 * script reads whatever follows it. `writeTo` and `readFrom` move an image between disk and
 * memory. All written sets go under one per-process scratch directory, made on first use. `fail`
 * ends the run so that a broken invariant counts as a crash.
 */
#include "fuzz/fuzz_support.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <system_error>

namespace lexora::fuzz {

// Past the end it returns 0 without advancing, so `pos_` never exceeds `size_`.
std::uint8_t ByteReader::u8() { return pos_ < size_ ? data_[pos_++] : 0; }

std::uint16_t ByteReader::u16() {
  // The low byte is read into its own variable first because the order in which the two operands
  // of `|` are evaluated is unspecified, and both calls advance the reader. Bytes 0x34 0x12 give
  // 0x1234.
  std::uint16_t low = u8();
  return static_cast<std::uint16_t>(low | u8() << 8);
}

std::uint32_t ByteReader::u32() {
  // Same ordering reason as in `u16`: the low half must be read before the high half.
  std::uint32_t low = u16();
  return low | static_cast<std::uint32_t>(u16()) << 16;
}

std::string_view ByteReader::take(std::size_t n) {
  // The length is clamped to what is left, so a length field that claims more yields only the
  // remaining bytes. The view points into the fuzzer's buffer and lives no longer than it.
  n = std::min(n, remaining());
  std::string_view piece(reinterpret_cast<const char*>(data_ + pos_), n);
  pos_ += n;
  return piece;
}

namespace {

// Writes the low 32 bits, least significant byte first, matching `ByteReader::u32`. For example,
// 0x0102 becomes 02 01 00 00.
void appendU32(std::string& out, std::size_t value) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>(value >> shift & 0xFF));
}

class ScratchDirectory {
 public:
  ScratchDirectory() {
    // TMPDIR when set (scripts/fuzz points it at a directory it removes
    // afterwards, even when a crash skips this destructor), else memory.
    std::error_code ec;
    // Memory-backed /dev/shm is used only when `TMPDIR` is unset and it is a writable directory.
    std::filesystem::path parent = "/dev/shm";
    if (std::getenv("TMPDIR") || !std::filesystem::is_directory(parent, ec) ||
        access(parent.c_str(), W_OK) != 0)
      parent = std::filesystem::temp_directory_path();
    std::string pattern = (parent / "lexora-fuzz-XXXXXX").string();
    // `mkdtemp` replaces the XXXXXX in the buffer itself, which is why `pattern` is passed
    // writable and then reused as the path.
    if (!mkdtemp(pattern.data())) fail("cannot make a scratch directory");
    // The trailing slash lets callers append a file name directly, as in `scratchDirectory() +
    // "set"`.
    path_ = pattern + "/";
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    // The `error_code` overload keeps the destructor from throwing during static destruction.
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }

 private:
  std::string path_;
};

}  // namespace

std::string FileSetImage::encode() const {
  std::string out;
  // All four lengths come first as a 16-byte header, then the contents in the same order, which is
  // the layout `decode` expects.
  for (const std::string* part : {&bdx, &wrd, &dat, &chr}) appendU32(out, part->size());
  out += bdx;
  out += wrd;
  out += dat;
  out += chr;
  return out;
}

FileSetImage FileSetImage::decode(ByteReader& in) {
  std::size_t lengths[4];
  // Every length is read before any content. On an input shorter than 16 bytes the missing lengths
  // read as zero.
  for (std::size_t& n : lengths) n = in.u32();
  FileSetImage image;
  // Each `take` clamps to the bytes left, so a too-large `.bdx` length swallows the rest and
  // leaves the later parts empty.
  image.bdx = in.take(lengths[0]);
  image.wrd = in.take(lengths[1]);
  image.dat = in.take(lengths[2]);
  image.chr = in.take(lengths[3]);
  return image;
}

bool FileSetImage::writeTo(const std::string& base) const {
  bool ok = writeFileBytes(base + ".bdx", bdx) && writeFileBytes(base + ".wrd", wrd) &&
            writeFileBytes(base + ".dat", dat);
  // The scratch directory is reused across runs, so a `.chr` left by an earlier input would
  // otherwise be read with this set.
  if (chr.empty()) {
    std::remove((base + ".chr").c_str());
    return ok;
  }
  return ok && writeFileBytes(base + ".chr", chr);
}

FileSetImage FileSetImage::readFrom(const std::string& base) {
  FileSetImage image;
  image.bdx = readFileBytes(base + ".bdx");
  image.wrd = readFileBytes(base + ".wrd");
  image.dat = readFileBytes(base + ".dat");
  image.chr = readFileBytes(base + ".chr");
  return image;
}

const std::string& scratchDirectory() {
  // A function-local static is built on the first call and destroyed at normal exit. After a crash
  // the directory remains.
  static ScratchDirectory directory;  // removed by its destructor at exit
  return directory.path();
}

std::string readFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing or unreadable file leaves the stream failed, and the iterators then yield an empty
  // string.
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool writeFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Flushing makes a failed open or write show as false here rather than being lost when the
  // stream closes.
  return static_cast<bool>(out.flush());
}

void fail(const char* what) {
  std::fprintf(stderr, "invariant broken: %s\n", what);
  std::fflush(stderr);
  // Abort, not exit, so the fuzzer records the input as a crash.
  std::abort();
}

}  // namespace lexora::fuzz
