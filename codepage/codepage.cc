#include "codepage/codepage.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <utility>

namespace lexora {

// ---------------------------------------------------------------------------
// Iconv

Iconv::Iconv(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

Iconv::~Iconv() {
  if (valid()) iconv_close(cd_);
}

Iconv::Iconv(Iconv&& other) noexcept : cd_(std::exchange(other.cd_, invalid())) {}

Iconv& Iconv::operator=(Iconv&& other) noexcept {
  if (this != &other) {
    if (valid()) iconv_close(cd_);
    cd_ = std::exchange(other.cd_, invalid());
  }
  return *this;
}

void Iconv::reset() const {
  if (valid()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
}

namespace {

constexpr const char* kUtf8 = "UTF-8";

// Length of the well-formed UTF-8 sequence at the start of `s` (RFC 3629:
// no overlong forms, no surrogates, nothing above U+10FFFF), or 1 when the
// bytes there are not one, so that each malformed byte is replaced on its own.
std::size_t utf8SequenceLength(std::string_view s) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
  auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
    return i < s.size() && byte(i) >= lo && byte(i) <= hi;
  };
  const unsigned lead = byte(0);
  if (lead < 0x80) return 1;
  if (lead >= 0xC2 && lead <= 0xDF) return cont(1) ? 2 : 1;
  if (lead >= 0xE0 && lead <= 0xEF) {
    const unsigned lo = lead == 0xE0 ? 0xA0 : 0x80;
    const unsigned hi = lead == 0xED ? 0x9F : 0xBF;
    return cont(1, lo, hi) && cont(2) ? 3 : 1;
  }
  if (lead >= 0xF0 && lead <= 0xF4) {
    const unsigned lo = lead == 0xF0 ? 0x90 : 0x80;
    const unsigned hi = lead == 0xF4 ? 0x8F : 0xBF;
    return cont(1, lo, hi) && cont(2) && cont(3) ? 4 : 1;
  }
  return 1;
}

// How far one failed step of a conversion skips, given the input left.
using SkipFunction = std::size_t (*)(std::string_view rest);

std::size_t skipOneByte(std::string_view) { return 1; }

// Called for a character the descriptor refused; appends its replacement.
using RefusedFunction = void (*)(std::string_view character, std::string& out, void* context);

// Runs `cd` over `in`, appending to `out`. Where iconv stops on a character
// it cannot convert (or malformed input), `skip` says how many input bytes
// make up that character and `refused` writes what stands in for it.
void convert(const Iconv& cd, std::string_view in, std::string& out, SkipFunction skip,
             RefusedFunction refused, void* context) {
  cd.reset();
  char* inp = const_cast<char*>(in.data());  // iconv's prototype lacks const
  std::size_t inLeft = in.size();
  char buffer[512];
  while (inLeft > 0) {
    char* outp = buffer;
    std::size_t outLeft = sizeof buffer;
    const std::size_t r = iconv(cd.get(), &inp, &inLeft, &outp, &outLeft);
    const int err = errno;
    out.append(buffer, static_cast<std::size_t>(outp - buffer));
    if (r != static_cast<std::size_t>(-1) || err == E2BIG) continue;
    // EILSEQ (unconvertible or malformed) or EINVAL (cut short at the end).
    const std::size_t n = std::min(skip(std::string_view(inp, inLeft)), inLeft);
    refused(std::string_view(inp, n), out, context);
    inp += n;
    inLeft -= n;
    cd.reset();
  }
  char* outp = buffer;
  std::size_t outLeft = sizeof buffer;
  iconv(cd.get(), nullptr, nullptr, &outp, &outLeft);
  out.append(buffer, static_cast<std::size_t>(outp - buffer));
}

void putQuestionMark(std::string_view, std::string& out, void*) { out += '?'; }

bool isPlainNumber(std::string_view s) {
  if (s.empty() || s.size() > 6) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

// True when every byte converts on its own, i.e. no byte starts a longer
// sequence, and a letter takes one byte: the program counts characters as bytes.
bool isSingleByte(const Iconv& toUtf8, const Iconv& fromUtf8) {
  for (int b = 0; b < 256; ++b) {
    char in = static_cast<char>(b);
    char* inp = &in;
    std::size_t inLeft = 1;
    char buffer[16];
    char* outp = buffer;
    std::size_t outLeft = sizeof buffer;
    toUtf8.reset();
    if (iconv(toUtf8.get(), &inp, &inLeft, &outp, &outLeft) == static_cast<std::size_t>(-1) &&
        errno == EINVAL)
      return false;
  }
  std::string letter;
  convert(fromUtf8, "A", letter, utf8SequenceLength, putQuestionMark, nullptr);
  return letter.size() == 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// CodePage

std::string iconvNameFor(std::string_view spec) {
  if (!isPlainNumber(spec)) return std::string(spec);
  int number = 0;
  std::from_chars(spec.data(), spec.data() + spec.size(), number);
  // OS/2 numbers whose iconv names are not simply "CP" and the number.
  switch (number) {
    case 367: return "ASCII";
    case 819: return "ISO-8859-1";
    case 912: return "ISO-8859-2";
    case 913: return "ISO-8859-3";
    case 914: return "ISO-8859-4";
    case 915: return "ISO-8859-5";
    case 1089: return "ISO-8859-6";
    case 813: return "ISO-8859-7";
    case 916: return "ISO-8859-8";
    case 920: return "ISO-8859-9";
    case 923: return "ISO-8859-15";
    case 878: return "KOI8-R";
    case 1168: return "KOI8-U";
    default: return "CP" + std::to_string(number);
  }
}

CodePage::CodePage(std::string name, Iconv toUtf8, Iconv fromUtf8, Iconv translit)
    : name_(std::move(name)),
      toUtf8_(std::move(toUtf8)),
      fromUtf8_(std::move(fromUtf8)),
      translit_(std::move(translit)) {
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    std::string utf8;
    convert(toUtf8_, std::string_view(&byte, 1), utf8, skipOneByte, putQuestionMark, nullptr);
    if (utf8.size() > sizeof utf8OfByte_[b].bytes) utf8 = "?";  // one character is at most 4 bytes
    std::memcpy(utf8OfByte_[b].bytes, utf8.data(), utf8.size());
    utf8OfByte_[b].length = static_cast<unsigned char>(utf8.size());
  }
}

CodePageResult CodePage::open(std::string_view spec) {
  // Built by appending: GCC 12 warns falsely (-Wrestrict) on "..." + string.
  std::string quoted(1, '"');
  quoted.append(spec).push_back('"');
  if (spec.empty()) return {std::nullopt, quoted + ": no code page named"};
  // A suffix such as //IGNORE would change what conversions do.
  if (spec.find('/') != std::string_view::npos)
    return {std::nullopt, quoted + ": a code page name has no \"/\""};
  std::string name = iconvNameFor(spec);
  const std::string tried = name == spec ? "" : " (tried " + name + ")";
  Iconv toUtf8(kUtf8, name.c_str());
  Iconv fromUtf8(name.c_str(), kUtf8);
  Iconv translit((name + "//TRANSLIT").c_str(), kUtf8);
  if (!toUtf8.valid() || !fromUtf8.valid() || !translit.valid())
    return {std::nullopt, quoted + ": iconv does not know this code page" + tried};
  if (!isSingleByte(toUtf8, fromUtf8))
    return {std::nullopt, quoted + ": not a single-byte code page" + tried};
  return {CodePage(std::move(name), std::move(toUtf8), std::move(fromUtf8), std::move(translit)),
          {}};
}

std::string CodePage::toUtf8(std::string_view text) const {
  std::string out(text.size() * 4, '\0');
  char* o = out.data();
  for (char c : text) {
    const Utf8Char& u = utf8OfByte_[static_cast<unsigned char>(c)];
    std::memcpy(o, u.bytes, 4);  // fixed size: cheaper than a call of u.length bytes
    o += u.length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string CodePage::fromUtf8(std::string_view utf8) const {
  std::string out;
  out.reserve(utf8.size());
  convert(fromUtf8_, utf8, out, utf8SequenceLength, putQuestionMark, nullptr);
  return out;
}

TransliterationResult CodePage::fromUtf8Transliterated(std::string_view utf8) const {
  TransliterationResult result{{}, 0, 0};
  result.text.reserve(utf8.size());
  struct Context {
    const CodePage* self;
    TransliterationResult* result;
  } context{this, &result};
  // Exact conversion first; only a refused character goes through the
  // transliterating descriptor, so the counts tell look-alikes from losses.
  convert(
      fromUtf8_, utf8, result.text, utf8SequenceLength,
      [](std::string_view character, std::string& out, void* p) {
        auto& c = *static_cast<Context*>(p);
        std::string alike;
        if (utf8SequenceLength(character) == character.size() && character.size() > 1) {
          const Iconv& cd = c.self->translit_;
          cd.reset();
          char* inp = const_cast<char*>(character.data());
          std::size_t inLeft = character.size();
          char buffer[64];
          char* outp = buffer;
          std::size_t outLeft = sizeof buffer;
          if (iconv(cd.get(), &inp, &inLeft, &outp, &outLeft) != static_cast<std::size_t>(-1) &&
              inLeft == 0)
            alike.assign(buffer, static_cast<std::size_t>(outp - buffer));
        }
        if (alike.empty() || alike == "?") {
          out += '?';
          ++c.result->unheld;
        } else {
          out += alike;
          ++c.result->approximated;
        }
      },
      &context);
  return result;
}

CodePageResult codePageFromEnvironmentValue(const char* value) {
  if (value == nullptr || *value == '\0')
    return CodePage::open(std::to_string(CodePage::kDefaultNumber));
  CodePageResult result = CodePage::open(value);
  if (!result) result.error = std::string(CodePage::kEnvironmentVariable) + "=" + result.error;
  return result;
}

CodePageResult systemCodePage() {
  return codePageFromEnvironmentValue(std::getenv(CodePage::kEnvironmentVariable));
}

std::string checkSystemCodePage() {
  const char* value = std::getenv(CodePage::kEnvironmentVariable);
  if (value == nullptr || *value == '\0') return {};  // 850, which every iconv has
  CodePageResult opened = codePageFromEnvironmentValue(value);
  return opened ? std::string() : opened.error;
}

}  // namespace lexora
