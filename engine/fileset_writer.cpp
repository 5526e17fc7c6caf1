#include "engine/fileset_writer.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <map>
#include <numeric>
#include <set>
#include <unordered_map>
#include <utility>

#include "engine/format.h"
#include "engine/unicode.h"

namespace lexora {

namespace {

constexpr int kMaxHeadwordLength = HEADWORD_SLOT_SIZE - 1;

CharacterTables tablesFor(const FileSetOptions& options) {
  CharacterTables tables;
  tables.build(options.alphabet.c_str(), options.mapFrom.c_str(), options.mapTo.c_str());
  return tables;
}

std::string normalise(const std::string& word, const CharacterTables& tables) {
  std::string out;
  out.reserve(word.size());
  for (char c : word) {
    auto u = static_cast<unsigned char>(c);
    if (tables.isLetter(u)) out.push_back(static_cast<char>(tables.charMap[u]));
  }
  return out;
}

bool hasNul(const std::string& s) { return s.find('\0') != std::string::npos; }

bool isUtf8Set(const FileSetOptions& o) { return o.encoding == SetEncoding::kUtf8; }

std::string checkOptions(const FileSetOptions& o) {
  if (isUtf8Set(o) && (!o.alphabet.empty() || !o.mapFrom.empty() || !o.mapTo.empty()))
    return "a UTF-8 set has no single-byte alphabet or character map";
  if (o.encoding == SetEncoding::kCodePage &&
      (o.codePage.empty() || o.codePage.size() >= SET_RECORD_CODEPAGE_SIZE || hasNul(o.codePage)))
    return "code page name must be 1 to 23 bytes";
  if (isUtf8Set(o) && !unicode::isValid(o.utf8Letters)) return "alphabet is not valid UTF-8";
  if (hasNul(o.alphabet) || o.alphabet.size() >= ALPHABET_FIELD_SIZE)
    return "alphabet must be at most 199 bytes without NUL";
  if (hasNul(o.mapFrom) || hasNul(o.mapTo) || o.mapFrom.size() >= MAP_FIELD_SIZE)
    return "character map must be at most 255 pairs without NUL";
  if (o.mapFrom.size() != o.mapTo.size()) return "character map: FROM and TO differ in length";
  if (o.escapes) {
    for (const auto& e : *o.escapes) {
      if (hasNul(e) || e.find('\n') != std::string::npos || e.size() >= ESCAPE_PIECE_SIZE)
        return "escape entries must be single lines of at most 254 bytes";
    }
  }
  return {};
}

std::string describeEntry(const std::string& headword, std::size_t i) {
  return "entry " + std::to_string(i + 1) + " (\"" + headword.substr(0, 40) + "\")";
}

std::string checkHeadword(const std::string& headword, std::size_t i, bool utf8) {
  std::string where = describeEntry(headword, i);
  if (headword.empty()) return where + ": empty headword";
  if (utf8) {
    if (!unicode::isValid(headword)) return where + ": headword is not valid UTF-8";
    if (headword.size() > static_cast<std::size_t>(UTF8_HEADWORD_MAX_BYTES) ||
        unicode::countChars(headword) > static_cast<std::size_t>(UTF8_HEADWORD_MAX_CHARS))
      return where + ": headword longer than 60 characters or 240 bytes";
  } else if (headword.size() > static_cast<std::size_t>(kMaxHeadwordLength)) {
    return where + ": headword longer than 29 bytes";
  }
  if (hasNul(headword)) return where + ": headword contains NUL";
  if (headword.find(PAGE_KEY_SEPARATOR) != std::string::npos)
    return where + ": headword contains \" -- \"";
  return {};
}

// A file written under a temporary name; removed unless committed.
class PendingFile {
 public:
  explicit PendingFile(std::string finalPath)
      : finalPath_(std::move(finalPath)), tempPath_(finalPath_ + ".tmp") {
    out_.open(tempPath_, std::ios::out | std::ios::binary | std::ios::trunc);
  }
  ~PendingFile() {
    if (!committed_) {
      out_.close();
      std::remove(tempPath_.c_str());
    }
  }
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  std::ofstream& out() { return out_; }
  const std::string& path() const { return finalPath_; }
  bool finish() {
    out_.flush();
    bool good = out_.good();
    out_.close();
    return good && !out_.fail();
  }
  bool commit() {
    if (std::rename(tempPath_.c_str(), finalPath_.c_str()) != 0) return false;
    committed_ = true;
    return true;
  }

 private:
  std::string finalPath_;
  std::string tempPath_;
  std::ofstream out_;
  bool committed_ = false;
};

template <std::size_t N>
void setField(char (&field)[N], const std::string& text) {
  std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(field, text.data(), n);
}

// The ISO 15924 codes of scripts whose letters a dictionary cannot list.
bool claimedWhole(const std::string& script) {
  return script == "Hani" || script == "Hira" || script == "Kana" || script == "Hang" ||
         script == "Yiii" || script == "Hrkt";
}

void appendScripts(std::string& scripts, const std::set<std::string>& whole) {
  for (const std::string& s : whole) {
    if (!scripts.empty()) scripts.push_back(' ');
    scripts += s;
  }
}

}  // namespace

std::string foldedKey(std::string_view word) {
  std::string folded = unicode::foldText(word);
  folded.resize(unicode::cutAtBoundary(folded, FOLDED_MAX_BYTES));
  return folded;
}

Utf8Alphabet deriveUtf8Alphabet(const std::vector<std::string>& folded) {
  // Headwords per script of their first letter.
  std::map<std::string, std::size_t> firstLetters;
  for (const std::string& word : folded) {
    for (std::size_t at = 0; at < word.size();) {
      char32_t c;
      at += static_cast<std::size_t>(unicode::decode(word, at, c));
      if (c != unicode::kNoChar && unicode::isLetter(c)) {
        ++firstLetters[unicode::scriptCode(c)];
        break;
      }
    }
  }
  std::set<std::string> scripts;
  for (const auto& [script, count] : firstLetters) {
    if (script != "Zyyy" && script != "Zinh" && count * 20 >= folded.size()) scripts.insert(script);
  }
  std::set<char32_t> letters;
  std::map<std::string, std::size_t> distinct;
  for (const std::string& word : folded) {
    for (std::size_t at = 0; at < word.size();) {
      char32_t c;
      at += static_cast<std::size_t>(unicode::decode(word, at, c));
      if (c == unicode::kNoChar || !unicode::isLetter(c) || letters.count(c)) continue;
      std::string script = unicode::scriptCode(c);
      if (!scripts.count(script)) continue;
      letters.insert(c);
      ++distinct[script];
    }
  }
  Utf8Alphabet alphabet;
  for (char32_t c : letters) unicode::append(alphabet.letters, c);
  std::set<std::string> whole;
  for (const auto& [script, count] : distinct) {
    if (claimedWhole(script) || count >= 100) whole.insert(script);
  }
  appendScripts(alphabet.scripts, whole);
  return alphabet;
}

Utf8Alphabet utf8AlphabetOf(const std::string& given) {
  std::set<char32_t> letters;
  std::set<std::string> whole;
  const std::string folded = unicode::foldText(given);
  for (std::size_t at = 0; at < folded.size();) {
    char32_t c;
    at += static_cast<std::size_t>(unicode::decode(folded, at, c));
    if (c == unicode::kNoChar) continue;
    letters.insert(c);
    if (claimedWhole(unicode::scriptCode(c))) whole.insert(unicode::scriptCode(c));
  }
  Utf8Alphabet alphabet;
  for (char32_t c : letters) unicode::append(alphabet.letters, c);
  appendScripts(alphabet.scripts, whole);
  return alphabet;
}

std::string normaliseHeadword(const std::string& word, const FileSetOptions& options) {
  return normalise(word, tablesFor(options));
}

WriteResult writeFileSet(const std::string& basePath, std::vector<std::string> headwords,
                         const ArticleSource& articles, const FileSetOptions& options,
                         const WriteProgress& progress, const std::vector<std::uint64_t>& shared) {
  WriteResult result;
  if (std::string problem = checkOptions(options); !problem.empty()) {
    result.error = problem;
    return result;
  }
  const bool utf8 = isUtf8Set(options);
  for (std::size_t i = 0; i < headwords.size(); ++i) {
    if (std::string problem = checkHeadword(headwords[i], i, utf8); !problem.empty()) {
      result.error = problem;
      return result;
    }
  }
  if (!shared.empty() && shared.size() != headwords.size()) {
    result.error = "one article key per headword expected";
    return result;
  }
  if (headwords.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / INDEX_RECORD_SIZE)) {
    result.error = "too many entries";
    return result;
  }

  // Order by normalised headword, ties by the raw bytes, equal ones as given.
  const CharacterTables tables = tablesFor(options);
  std::vector<std::string> keys(headwords.size());
  for (std::size_t i = 0; i < headwords.size(); ++i)
    keys[i] = utf8 ? foldedKey(headwords[i]) : normalise(headwords[i], tables);
  std::vector<std::size_t> order(headwords.size());
  std::iota(order.begin(), order.end(), 0);
  auto byUnsignedBytes = [](const std::string& a, const std::string& b) {
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
      return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
    });
  };
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (keys[a] != keys[b]) return byUnsignedBytes(keys[a], keys[b]);
    return byUnsignedBytes(headwords[a], headwords[b]);
  });

  // UTF-8 sets store the sort keys; single-byte sets need them no more.
  if (!utf8) std::vector<std::string>().swap(keys);
  const auto n = static_cast<std::int32_t>(headwords.size());
  const std::int32_t pages = n / PAGE_SIZE_WORDS + 1;
  std::int32_t maxWordLength = 0;
  if (utf8) {
    for (std::size_t i = 0; i < headwords.size(); ++i)
      maxWordLength = std::max<std::int32_t>(
          maxWordLength, static_cast<std::int32_t>(headwords[i].size() + keys[i].size() + 2));
  }

  // Page keys: first and last headword of each page; the empty last page of
  // a count that is a multiple of 300 gets the bare separator.
  std::string keyBlock;
  for (std::int32_t p = 0; p < pages; ++p) {
    std::int32_t first = p * PAGE_SIZE_WORDS;
    if (first < n) {
      std::int32_t last = std::min(first + PAGE_SIZE_WORDS, n) - 1;
      keyBlock += headwords[order[first]];
      keyBlock += PAGE_KEY_SEPARATOR;
      keyBlock += headwords[order[last]];
    } else {
      keyBlock += PAGE_KEY_SEPARATOR;
    }
    keyBlock.push_back('\0');
  }
  // UTF-8 sets: the extension block follows the keys (layout in format.h).
  SetRecord setRecord;
  if (utf8) {
    setRecord.extensionOffset = HEADER_SIZE + static_cast<std::int32_t>(keyBlock.size());
    const std::size_t extensionStart = keyBlock.size();
    for (std::int32_t p = 0; p < pages; ++p) {
      std::int32_t first = p * PAGE_SIZE_WORDS;
      if (first < n) {
        std::int32_t last = std::min(first + PAGE_SIZE_WORDS, n) - 1;
        keyBlock += keys[order[first]];
        keyBlock.push_back('\0');
        keyBlock += keys[order[last]];
        keyBlock.push_back('\0');
      } else {
        keyBlock.append(2, '\0');
      }
    }
    const Utf8Alphabet alphabet =
        options.utf8Letters.empty() ? deriveUtf8Alphabet(keys) : utf8AlphabetOf(options.utf8Letters);
    keyBlock += alphabet.letters;
    keyBlock.push_back('\0');
    keyBlock += alphabet.scripts;
    keyBlock.push_back('\0');
    if (keyBlock.size() > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max() / 2)) {
      result.error = "index too large";
      return result;
    }
    setRecord.extensionLength = static_cast<std::int32_t>(keyBlock.size() - extensionStart);
    setRecord.maxWordLength = maxWordLength;
  }

  DictionaryHeader header;
  header.headwordCount = n;
  header.keyBlockOffset = HEADER_SIZE;
  std::int64_t indexOffset = HEADER_SIZE + static_cast<std::int64_t>(keyBlock.size());
  std::int64_t bdxSize = indexOffset + static_cast<std::int64_t>(INDEX_RECORD_SIZE) * n;
  if (bdxSize > std::numeric_limits<std::int32_t>::max()) {
    result.error = "index too large";
    return result;
  }
  header.indexOffset = static_cast<std::int32_t>(indexOffset);
  setField(header.alphabet, options.alphabet);
  setField(header.mapFrom, options.mapFrom);
  setField(header.mapTo, options.mapTo);
  if (options.encoding == SetEncoding::kUnrecorded) {
    setField(header.reserved, options.note);
  } else {
    // The note keeps the bytes before the set record.
    std::string note = options.note.substr(0, NOTE_FIELD_SIZE - 1);
    if (utf8) note.resize(unicode::cutAtBoundary(note, NOTE_FIELD_SIZE - 1));
    setField(header.reserved, note);
    setRecord.encoding = utf8 ? ENCODING_UTF8 : ENCODING_CODEPAGE;
    if (!utf8) std::memcpy(setRecord.codePage, options.codePage.data(), options.codePage.size());
    encodeSetRecord(setRecord, header);
  }

  PendingFile bdx(basePath + ".bdx");
  PendingFile wrd(basePath + ".wrd");
  PendingFile dat(basePath + ".dat");
  std::optional<PendingFile> chr;
  if (options.escapes) chr.emplace(basePath + ".chr");
  for (PendingFile* f : {&bdx, &wrd, &dat}) {
    if (!f->out().is_open()) {
      result.error = "cannot create " + f->path() + ".tmp";
      return result;
    }
  }
  if (chr && !chr->out().is_open()) {
    result.error = "cannot create " + chr->path() + ".tmp";
    return result;
  }

  unsigned char headerBytes[HEADER_SIZE];
  encodeHeader(header, headerBytes);
  bdx.out().write(reinterpret_cast<const char*>(headerBytes), HEADER_SIZE);
  bdx.out().write(keyBlock.data(), static_cast<std::streamsize>(keyBlock.size()));

  std::int64_t wordAt = 0;
  std::int64_t articleAt = 0;
  unsigned char record[INDEX_RECORD_SIZE];
  std::string article;
  std::size_t done = 0;
  // Where each shared article was stored: key -> (offset, length).
  std::unordered_map<std::uint64_t, std::pair<std::int32_t, std::int32_t>> stored;
  // Writes headword i to ".wrd" (UTF-8 sets: with its folded form, the
  // record's reserved field holding the first part's length); gives wordLength.
  auto writeHeadword = [&](std::size_t i, IndexRecord& r) {
    const std::string& headword = headwords[i];
    wrd.out().write(headword.c_str(), static_cast<std::streamsize>(headword.size() + 1));
    auto length = static_cast<std::int32_t>(headword.size() + 1);
    if (utf8) {
      r.reserved = length;
      wrd.out().write(keys[i].c_str(), static_cast<std::streamsize>(keys[i].size() + 1));
      length += static_cast<std::int32_t>(keys[i].size() + 1);
    }
    return length;
  };
  for (std::size_t i : order) {
    const std::uint64_t key = shared.empty() ? 0 : shared[i];
    if (key != 0) {
      if (auto it = stored.find(key); it != stored.end()) {
        IndexRecord r;
        r.wordOffset = static_cast<std::int32_t>(wordAt);
        r.articleOffset = it->second.first;
        r.articleLength = it->second.second;
        r.wordLength = writeHeadword(i, r);
        encodeIndexRecord(r, record);
        bdx.out().write(reinterpret_cast<const char*>(record), INDEX_RECORD_SIZE);
        wordAt += r.wordLength;
        ++done;
        if (progress && done % 4096 == 0 && !progress(done, order.size())) {
          result.error = "interrupted";
          return result;
        }
        continue;
      }
    }
    article.clear();
    std::string problem;
    if (!articles(i, article, problem)) {
      result.error = problem.empty() ? describeEntry(headwords[i], i) + ": no article" : problem;
      return result;
    }
    if (hasNul(article)) {
      result.error = describeEntry(headwords[i], i) + ": article contains NUL";
      return result;
    }
    std::int64_t articleLength = static_cast<std::int64_t>(article.size()) + 1;
    if (articleAt + articleLength > std::numeric_limits<std::int32_t>::max()) {
      result.error = "articles exceed 2 GiB";
      return result;
    }
    IndexRecord r;
    r.wordOffset = static_cast<std::int32_t>(wordAt);
    r.articleOffset = static_cast<std::int32_t>(articleAt);
    r.articleLength = static_cast<std::int32_t>(articleLength);
    r.wordLength = writeHeadword(i, r);
    encodeIndexRecord(r, record);
    bdx.out().write(reinterpret_cast<const char*>(record), INDEX_RECORD_SIZE);
    dat.out().write(article.c_str(), articleLength);
    if (key != 0) stored.emplace(key, std::pair{r.articleOffset, r.articleLength});
    wordAt += r.wordLength;
    articleAt += articleLength;
    ++done;
    if (progress && done % 4096 == 0 && !progress(done, order.size())) {
      result.error = "interrupted";
      return result;
    }
  }
  if (chr) {
    for (const auto& line : *options.escapes) chr->out() << line << '\n';
  }

  for (PendingFile* f : {&bdx, &wrd, &dat}) {
    if (!f->finish()) {
      result.error = "cannot write " + f->path() + ".tmp";
      return result;
    }
  }
  if (chr && !chr->finish()) {
    result.error = "cannot write " + chr->path() + ".tmp";
    return result;
  }
  for (PendingFile* f : {&bdx, &wrd, &dat}) {
    if (!f->commit()) {
      result.error = "cannot rename into " + f->path();
      return result;
    }
  }
  if (chr) {
    if (!chr->commit()) {
      result.error = "cannot rename into " + chr->path();
      return result;
    }
  } else {
    // An escape table left by an earlier build would otherwise join this set.
    std::remove((basePath + ".chr").c_str());
  }

  result.ok = true;
  result.summary.headwords = n;
  result.summary.pages = pages;
  result.summary.indexBytes = bdxSize;
  result.summary.headwordBytes = wordAt;
  result.summary.articleBytes = articleAt;
  return result;
}

WriteResult writeFileSet(const std::string& basePath, std::vector<FileSetEntry> entries,
                         const FileSetOptions& options) {
  std::vector<std::string> headwords;
  headwords.reserve(entries.size());
  for (std::size_t i = 0; i < entries.size(); ++i) {
    // Checked here, entry by entry, so that the first bad entry is the one
    // reported, before any file is created.
    WriteResult result;
    result.error = checkHeadword(entries[i].headword, i, isUtf8Set(options));
    if (result.error.empty() && hasNul(entries[i].article))
      result.error = describeEntry(entries[i].headword, i) + ": article contains NUL";
    if (!result.error.empty()) return result;
    headwords.push_back(entries[i].headword);
  }
  ArticleSource fromEntries = [&entries](std::size_t i, std::string& article, std::string&) {
    article.swap(entries[i].article);
    return true;
  };
  return writeFileSet(basePath, std::move(headwords), fromEntries, options);
}

}  // namespace lexora
