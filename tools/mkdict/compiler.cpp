#include "tools/mkdict/compiler.h"

#include <array>
#include <chrono>
#include <cstdio>
#include <limits>
#include <map>
#include <unordered_map>

#include "codepage/codepage.h"
#include "engine/fileset_writer.h"
#include "engine/format.h"

namespace lexora::mkdict {

namespace {

constexpr std::uint32_t kNoPart = std::numeric_limits<std::uint32_t>::max();
constexpr std::size_t kMaxHeadwordBytes = HEADWORD_SLOT_SIZE - 1;
constexpr std::size_t kMaxTitleBytes = 51;

std::string fileName(const std::string& path) {
  std::size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void trimBlanks(std::string& s) {
  std::size_t b = 0;
  while (b < s.size() && s[b] == ' ') ++b;
  std::size_t e = s.size();
  while (e > b && s[e - 1] == ' ') --e;
  s = s.substr(b, e - b);
}

// Converts a text given on the command line or in a side file; malformed
// UTF-8 there is always an error.
bool convertStrict(CodePageConverter& converter, const std::string& utf8, std::string& out,
                   ConversionCounts& counts, const std::string& what, std::string& error) {
  std::size_t bad = 0;
  if (!converter.convert(utf8, out, counts, false, bad)) {
    error = what + ": invalid UTF-8 at byte " + std::to_string(bad);
    return false;
  }
  return true;
}

bool readEscapes(CodePageConverter& converter, const std::string& path,
                 std::vector<std::string>& escapes, ConversionCounts& counts, std::string& error) {
  std::string data;
  if (!readWholeFile(path, data, error)) return false;
  std::size_t pos = 0;
  int line = 0;
  while (pos < data.size()) {
    ++line;
    std::size_t end = data.find('\n', pos);
    if (end == std::string::npos) end = data.size();
    std::string text = data.substr(pos, end - pos);
    pos = end + 1;
    if (!text.empty() && text.back() == '\r') text.pop_back();
    const std::string where = path + ": line " + std::to_string(line);
    std::string converted;
    if (!convertStrict(converter, text, converted, counts, where, error)) return false;
    if (converted.find('\0') != std::string::npos) {
      error = where + ": NUL byte";
      return false;
    }
    if (converted.size() >= ESCAPE_PIECE_SIZE) {
      error = where + ": longer than 254 bytes in the code page";
      return false;
    }
    escapes.push_back(std::move(converted));
  }
  return true;
}

std::string cfgLineFor(const std::string& basePath, std::string title, int autoSwitch,
                       int autoTarget) {
  std::size_t slash = basePath.rfind('/');
  std::string directory = slash == std::string::npos ? "./" : basePath.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? basePath : basePath.substr(slash + 1);
  // The configuration has no quoting: a comma would end the title.
  for (char& c : title) {
    if (c == ',') c = ';';
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  }
  if (title.size() > kMaxTitleBytes) title.resize(kMaxTitleBytes);
  return directory + "," + name + "," + title + "," + std::to_string(autoSwitch) + "," +
         std::to_string(autoTarget);
}

}  // namespace

CompileResult compileDictionary(const std::string& sourcePath, const std::string& basePath,
                                const CompileOptions& options, const CompileProgress& progress) {
  const auto started = std::chrono::steady_clock::now();
  CompileResult result;
  CompileReport& report = result.report;
  auto interrupted = [&](const char* phase) {
    if (progress && !progress(phase, 0, 0)) {
      result.error = "interrupted";
      return true;
    }
    return false;
  };

  if (basePath.empty() || basePath.back() == '/') {
    result.error = "output base path \"" + basePath + "\" names no file";
    return result;
  }
  if (basePath.size() > static_cast<std::size_t>(MAX_BASE_PATH_LENGTH)) {
    result.error = "output base path longer than " + std::to_string(MAX_BASE_PATH_LENGTH) + " bytes";
    return result;
  }

  CodePageResult opened = options.codePage.empty() ? systemCodePage() : CodePage::open(options.codePage);
  if (!opened) {
    result.error = "code page " + opened.error;
    return result;
  }
  CodePageConverter converter(std::move(*opened.codePage));
  report.codePage = converter.name();

  if (interrupted("reading")) return result;
  LoadResult loaded = loadSource(sourcePath, options.from);
  if (!loaded.source) {
    result.error = loaded.error;
    return result;
  }
  const Source& source = *loaded.source;
  report.format = formatName(source.format);
  report.sourceEntries = source.entries.size();
  report.metadata = source.skipped.metadata;
  if (source.entries.empty()) {
    result.error = source.file + ": no entries (empty source)";
    return result;
  }
  if (source.entries.size() >= kNoPart) {
    result.error = source.file + ": too many entries";
    return result;
  }
  const CodePageConverter::Invalid invalid =
      options.replaceInvalid  ? CodePageConverter::Invalid::kReplace
      : source.declaredUtf8   ? CodePageConverter::Invalid::kError
                              : CodePageConverter::Invalid::kLatin1;
  auto describe = [&](const SourceEntry& e) {
    return source.file + ": " + source.placeName + " " + std::to_string(e.place) + " (\"" +
           e.headword.substr(0, 40) + "\")";
  };

  // The character map: capitals to small letters, then the explicit pairs.
  std::array<unsigned char, 256> charMap{};
  for (int b = 0; b < 256; ++b) charMap[b] = static_cast<unsigned char>(b);
  if (options.foldCase) {
    for (int b = 1; b < 256; ++b) {
      if (auto small = converter.smallLetterOf(static_cast<unsigned char>(b))) charMap[b] = *small;
    }
  }
  for (const auto& [fromUtf8, toUtf8] : options.maps) {
    std::string from, to;
    if (!convertStrict(converter, fromUtf8, from, report.conversion, "--map FROM", result.error) ||
        !convertStrict(converter, toUtf8, to, report.conversion, "--map TO", result.error))
      return result;
    if (from.size() != to.size() || from.find('\0') != std::string::npos ||
        to.find('\0') != std::string::npos) {
      result.error = "--map \"" + fromUtf8 + "\" \"" + toUtf8 +
                     "\": FROM and TO must have as many characters in the code page";
      return result;
    }
    for (std::size_t j = 0; j < from.size(); ++j)
      charMap[static_cast<unsigned char>(from[j])] = static_cast<unsigned char>(to[j]);
  }
  FileSetOptions setOptions;
  for (int b = 1; b < 256; ++b) {
    if (charMap[b] != b) {
      setOptions.mapFrom += static_cast<char>(b);
      setOptions.mapTo += static_cast<char>(charMap[b]);
    }
  }

  // Headwords: convert, keep " -- " out, cut at 29 bytes, merge equal ones.
  // Each written headword has a chain of source entries whose articles it joins.
  if (interrupted("headwords")) return result;
  std::vector<std::string> headwords;
  std::vector<std::uint32_t> firstPart, lastPart;
  std::vector<std::uint32_t> nextPart(source.entries.size(), kNoPart);
  std::unordered_map<std::uint32_t, std::string> fullHeadwords;  // of the cut ones
  {
    std::unordered_map<std::string, std::uint32_t> seen;
    seen.reserve(source.entries.size());
    std::string hw;
    for (std::uint32_t i = 0; i < source.entries.size(); ++i) {
      const SourceEntry& e = source.entries[i];
      hw.clear();
      std::size_t bad = 0;
      if (!converter.convert(e.headword, hw, report.conversion, invalid, bad)) {
        result.error = describe(e) + ": headword: invalid UTF-8 at byte " + std::to_string(bad);
        return result;
      }
      for (char& c : hw) {
        auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) c = ' ';
      }
      trimBlanks(hw);
      if (hw.empty()) {
        ++report.emptyHeadwords;
        continue;
      }
      if (hw.find(PAGE_KEY_SEPARATOR) != std::string::npos) {
        ++report.separatorsReplaced;
        for (std::size_t at; (at = hw.find(PAGE_KEY_SEPARATOR)) != std::string::npos;)
          hw.replace(at, 4, " - ");
      }
      if (hw.size() > kMaxHeadwordBytes) {
        ++report.cut;
        fullHeadwords.emplace(i, hw);
        hw.resize(kMaxHeadwordBytes);
        trimBlanks(hw);
      }
      auto [it, added] = seen.emplace(hw, static_cast<std::uint32_t>(headwords.size()));
      if (added) {
        headwords.push_back(hw);
        firstPart.push_back(i);
        lastPart.push_back(i);
      } else {
        ++report.merged;
        nextPart[lastPart[it->second]] = i;
        lastPart[it->second] = i;
      }
    }
  }
  std::vector<std::uint32_t>().swap(lastPart);

  // dictd indexes often point several headwords at one article: a headword
  // made of one uncut entry shares its stored article with every other such
  // headword whose entry points at the same place in the source.
  std::vector<std::uint64_t> sharedArticles(headwords.size(), 0);
  {
    std::unordered_map<std::uint64_t, std::uint64_t> byPlace;  // (offset, length) -> key
    for (std::size_t k = 0; k < headwords.size(); ++k) {
      std::uint32_t p = firstPart[k];
      if (nextPart[p] != kNoPart || fullHeadwords.count(p)) continue;
      const ArticleRef& ref = source.entries[p].article;
      if (ref.offset >= (std::uint64_t{1} << 40)) continue;
      std::uint64_t place = ref.offset << 24 ^ ref.length;
      if (ref.length >= (1u << 24)) continue;
      sharedArticles[k] = byPlace.emplace(place, byPlace.size() + 1).first->second;
    }
  }
  if (headwords.empty()) {
    result.error = source.file + ": no entry has a headword (empty source)";
    return result;
  }

  // The alphabet, in mapped form.
  std::array<bool, 256> letters{};
  if (options.alphabet == "auto") {
    for (const std::string& hw : headwords) {
      for (char c : hw) {
        auto u = static_cast<unsigned char>(c);
        if (converter.isLetter(u)) letters[charMap[u]] = true;
      }
    }
  } else {
    std::string list;
    if (!convertStrict(converter, options.alphabet, list, report.conversion, "--alphabet",
                       result.error))
      return result;
    for (char c : list) letters[charMap[static_cast<unsigned char>(c)]] = true;
  }
  for (int b = 1; b < 256; ++b) {
    if (letters[b]) setOptions.alphabet += static_cast<char>(b);
  }
  report.alphabet = setOptions.alphabet;
  if (setOptions.alphabet.empty()) {
    result.error = "the alphabet is empty (no letters in the headwords); give one with --alphabet";
    return result;
  }
  if (setOptions.alphabet.size() >= ALPHABET_FIELD_SIZE) {
    result.error = "the alphabet has " + std::to_string(setOptions.alphabet.size()) +
                   " letters, more than 199; give a shorter one with --alphabet or fold letters "
                   "together with --map";
    return result;
  }

  if (!options.escapesFile.empty()) {
    std::vector<std::string> escapes;
    if (!readEscapes(converter, options.escapesFile, escapes, report.conversion, result.error))
      return result;
    setOptions.escapes = std::move(escapes);
  }

  report.title = options.title.empty() ? source.title : options.title;
  setOptions.note = "Compiled by lexora-mkdict from " + std::string(formatName(source.format)) +
                    " source \"" + fileName(source.file) + "\"; code page " + converter.name() + ".";

  // Articles are made one at a time, as the writer asks for them in order.
  std::string raw;
  ArticleSource articles = [&](std::size_t k, std::string& article, std::string& error) {
    bool first = true;
    for (std::uint32_t p = firstPart[k]; p != kNoPart; p = nextPart[p]) {
      const SourceEntry& e = source.entries[p];
      if (!first) article += "\n\n";
      first = false;
      if (auto full = fullHeadwords.find(p); full != fullHeadwords.end())
        article += full->second + "\n";
      raw.clear();
      if (!source.article(e.article, raw, error)) return false;
      std::size_t bad = 0;
      if (!converter.convert(raw, article, report.conversion, invalid, bad)) {
        error = describe(e) + ": article: invalid UTF-8 at byte " + std::to_string(bad) +
                " of its text";
        return false;
      }
    }
    if (article.find('\0') != std::string::npos) {
      error = describe(source.entries[firstPart[k]]) + ": article: NUL byte";
      return false;
    }
    return true;
  };
  WriteProgress writeProgress = [&](std::size_t done, std::size_t total) {
    return !progress || progress("writing", done, total);
  };
  if (interrupted("writing")) return result;
  WriteResult written = writeFileSet(basePath, std::move(headwords), articles, setOptions,
                                     writeProgress, sharedArticles);
  if (!written.ok) {
    result.error = written.error;
    return result;
  }
  report.binaryFields = source.skipped.binaryFields;
  report.headwords = static_cast<std::uint64_t>(written.summary.headwords);
  report.pages = static_cast<std::uint64_t>(written.summary.pages);
  report.indexBytes = written.summary.indexBytes;
  report.headwordBytes = written.summary.headwordBytes;
  report.articleBytes = written.summary.articleBytes;

  std::string title;
  ConversionCounts ignored;
  std::size_t bad = 0;
  converter.convert(report.title, title, ignored, true, bad);
  result.cfgLine = cfgLineFor(basePath, title, options.autoSwitch, options.autoTarget);
  report.seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  result.ok = true;
  return result;
}

void printReport(const CompileReport& r, const std::string& basePath, std::ostream& out) {
  char seconds[32];
  std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
  out << "lexora-mkdict: " << basePath << ": " << r.headwords << " headwords on " << r.pages
      << " pages from " << r.sourceEntries << " " << r.format << " entries, code page "
      << r.codePage << ", " << seconds << " s\n";
  out << "  files: .bdx " << r.indexBytes << " bytes, .wrd " << r.headwordBytes << " bytes, .dat "
      << r.articleBytes << " bytes\n";
  out << "  alphabet: " << r.alphabet.size() << " letters\n";
  out << "  headwords cut at 29 bytes (article begins with the full headword): " << r.cut << "\n";
  out << "  headwords with \" -- \" written \" - \": " << r.separatorsReplaced << "\n";
  out << "  entries merged into an equal headword (articles joined): " << r.merged << "\n";
  out << "  skipped: " << r.emptyHeadwords << " entries with an empty headword, " << r.metadata
      << " metadata entries, " << r.binaryFields << " non-text article fields\n";
  out << "  characters transliterated: " << r.conversion.transliterated
      << "; not in the code page, written \"?\": " << r.conversion.unheld;
  if (r.conversion.invalidReplaced) out << "; bytes of invalid UTF-8 written \"?\": " << r.conversion.invalidReplaced;
  if (r.conversion.readAsLatin1)
    out << "; bytes not UTF-8 in a source not marked UTF-8, read as ISO-8859-1: "
        << r.conversion.readAsLatin1;
  out << "\n";
}

}  // namespace lexora::mkdict
