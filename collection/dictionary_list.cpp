#include "collection/dictionary_list.h"
#include "collection/word_forms.h"

#include "codepage/codepage.h"
#include "engine/unicode.h"

#include <sys/resource.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <optional>
#include <utility>

namespace lexora {

namespace {

const char* orEmpty(const char* text) { return text != nullptr ? text : ""; }

}  // namespace

void raiseOpenFileLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    setrlimit(RLIMIT_NOFILE, &limit);
  }
}

DictionaryEntry::~DictionaryEntry() {
  // The block first, then the dictionary with its open files.
  userData.reset();
  dictionary.reset();
  // An entry still holding a tail (the list never destroys one that way)
  // releases it link by link, not by recursion.
  std::unique_ptr<DictionaryEntry> tail = std::move(next);
  while (tail) {
    tail = std::move(tail->next);
  }
}

DictionaryList::~DictionaryList() {
  // Reverse the chain so the entry at position `count` comes first, then
  // release one entry at a time: the last position goes first, and no
  // destructor ever recurses down the chain.
  std::unique_ptr<DictionaryEntry> reversed;
  while (first_) {
    std::unique_ptr<DictionaryEntry> rest = std::move(first_->next);
    first_->next = std::move(reversed);
    reversed = std::move(first_);
    first_ = std::move(rest);
  }
  while (reversed) {
    std::unique_ptr<DictionaryEntry> rest = std::move(reversed->next);
    reversed.reset();
    reversed = std::move(rest);
  }
}

std::int32_t DictionaryList::add(const char* baseName, const char* directory, const char* title,
                                 std::int32_t autoSwitch, std::int32_t autoTarget,
                                 std::int32_t enabled) {
  auto dictionary = std::make_unique<Dictionary>(orEmpty(baseName), orEmpty(directory));
  if (dictionary->status() != 0 && isResourceError(dictionary->openError()) && releaseFiles(nullptr) > 0) {
    // Out of descriptors: the others give theirs back and it tries again.
    dictionary = std::make_unique<Dictionary>(orEmpty(baseName), orEmpty(directory));
  }
  lastAddFailure_ = {dictionary->status(), dictionary->openError(), dictionary->openErrorFile(), {}};
  if (dictionary->status() != 0) {
    if (isResourceError(dictionary->openError())) {
      // Not the file set's fault: say so rather than pass it over silently.
      leftOut_.push_back({orEmpty(directory), orEmpty(baseName), orEmpty(title),
                          std::strerror(dictionary->openError())});
    }
    return 1;  // destroyed here; the list is untouched
  }

  if (!dictionary->isUtf8()) {
    // Single-byte text reads in the code page the set records, else in the
    // system code page. A recorded code page this system does not know
    // cannot be read right: such a set is not added.
    std::shared_ptr<const ByteCodec> codec = codecFor(dictionary->recordedCodePage());
    if (!codec) {
      lastAddFailure_.reason = "its code page " + dictionary->recordedCodePage() + " is not known here";
      return 1;
    }
    dictionary->setByteCodec(std::move(codec));
  }

  auto entry = std::make_unique<DictionaryEntry>();
  entry->dictionary = std::move(dictionary);
  entry->directory = orEmpty(directory);
  entry->baseName = orEmpty(baseName);
  entry->title = orEmpty(title);
  entry->autoSwitch = autoSwitch;
  entry->autoTarget = autoTarget;
  entry->enabled = enabled;
  entry->dictionary->setEscapeChar(escapeChar_);

  linkTo(count_ + 1) = std::move(entry);
  ++count_;
  current_ = count_;
  updateOpenFileBudget();  // the limit is read as dictionaries are added, not per lookup
  keepOpenFilesInBudget();
  return 0;
}

bool DictionaryList::isResourceError(int error) {
  return error == EMFILE || error == ENFILE || error == ENOMEM;
}

std::int32_t DictionaryList::releaseFiles(const Dictionary* keep) {
  std::int32_t released = 0;
  for (DictionaryEntry* e = first_.get(); e != nullptr; e = e->next.get()) {
    if (e->dictionary.get() != keep && e->dictionary->filesOpen()) {
      e->dictionary->releaseFiles();
      ++released;
    }
  }
  return released;
}

void DictionaryList::updateOpenFileBudget() {
  // Three descriptors a dictionary; leave room for everything else the
  // program opens (profile, configuration, the window system's own).
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    const auto usable = static_cast<std::int64_t>(limit.rlim_cur) - 64;
    openBudget_ = static_cast<std::int32_t>(std::max<std::int64_t>(1, std::min<std::int64_t>(usable / 3, 1 << 20)));
  } else {
    openBudget_ = 1 << 20;
  }
}

void DictionaryList::keepOpenFilesInBudget() {
  // Called after every lookup: with no more dictionaries than the budget
  // (the usual case) there is nothing to count.
  if (count_ <= openBudget_) return;
  std::int32_t open = 0;
  for (DictionaryEntry* e = first_.get(); e != nullptr; e = e->next.get()) open += e->dictionary->filesOpen() ? 1 : 0;
  if (open > openBudget_) {
    // The current dictionary keeps its files; the others open theirs again
    // when they are next read.
    const DictionaryEntry* current = entryAt(current_);
    releaseFiles(current != nullptr ? current->dictionary.get() : nullptr);
  }
}

std::int32_t DictionaryList::setFlags(std::int32_t position, std::int32_t autoSwitch,
                                      std::int32_t autoTarget, std::int32_t enabled) {
  DictionaryEntry* entry = entryAt(position);
  if (entry == nullptr) {
    return 1;
  }
  entry->autoSwitch = autoSwitch;
  entry->autoTarget = autoTarget;
  entry->enabled = enabled;
  return 0;
}

std::int32_t DictionaryList::select(std::int32_t position) {
  if (position < 1 || position > count_) {
    return 1;
  }
  current_ = position;
  return 0;
}

std::int32_t DictionaryList::remove(std::int32_t position) {
  if (position < 1 || position > count_) {
    return 1;
  }
  if (position == current_) {
    current_ = 1;
    changed_ = 1;
  }
  std::unique_ptr<DictionaryEntry>& link = linkTo(position);
  std::unique_ptr<DictionaryEntry> removed = std::move(link);
  link = std::move(removed->next);
  --count_;
  removed.reset();  // block, strings, dictionary
  // Keep `current` inside the list: the last position, 0 once it is empty.
  if (current_ > count_) {
    current_ = count_;
  }
  return 0;
}

DictionaryEntry* DictionaryList::entryAt(std::int32_t position) {
  if (position < 1 || position > count_) {
    return nullptr;
  }
  DictionaryEntry* entry = first_.get();
  for (std::int32_t i = 1; i < position; ++i) {
    entry = entry->next.get();
  }
  return entry;
}

const DictionaryEntry* DictionaryList::entryAt(std::int32_t position) const {
  return const_cast<DictionaryList*>(this)->entryAt(position);
}

void DictionaryList::setUserData(std::int32_t position, std::unique_ptr<UserBlock> block) {
  if (DictionaryEntry* entry = entryAt(position)) {
    entry->userData = std::move(block);
  }
}

UserBlock* DictionaryList::userData(std::int32_t position) const {
  const DictionaryEntry* entry = entryAt(position);
  return entry != nullptr ? entry->userData.get() : nullptr;
}

std::int32_t DictionaryList::swap(std::int32_t a, std::int32_t b) {
  if (a == b || a < 1 || b < 1 || a > count_ || b > count_) {
    return 1;
  }
  if (a > b) {
    std::swap(a, b);
  }
  std::unique_ptr<DictionaryEntry>& toA = linkTo(a);
  if (b == a + 1) {
    // B's predecessor is A itself: A, B, rest becomes B, A, rest.
    std::unique_ptr<DictionaryEntry> entryA = std::move(toA);
    std::unique_ptr<DictionaryEntry> entryB = std::move(entryA->next);
    entryA->next = std::move(entryB->next);
    entryB->next = std::move(entryA);
    toA = std::move(entryB);
    return 0;
  }
  // Both links are taken from the chain as it stands before the exchange; the
  // entry holding toB lies between A and B and does not move in memory.
  std::unique_ptr<DictionaryEntry>& toB = linkTo(b);
  std::unique_ptr<DictionaryEntry> entryA = std::move(toA);
  std::unique_ptr<DictionaryEntry> entryB = std::move(toB);
  std::swap(entryA->next, entryB->next);
  toA = std::move(entryB);
  toB = std::move(entryA);
  return 0;
}

std::int32_t DictionaryList::letterPosition(const Dictionary& dictionary, const char* word,
                                            std::size_t length, char* scratch) {
  std::memcpy(scratch, word, length + 1);
  dictionary.decodeEscapes(scratch);
  // firstLetterPosition decodes (and maps) its own copy once more: the score
  // is taken on the twice-decoded word.
  return dictionary.firstLetterPosition(scratch);
}

DictionaryEntry* DictionaryList::chooseEntry(const std::function<std::int32_t(const Dictionary&)>& letterPositionOf) {
  DictionaryEntry* entry = entryAt(current_);
  if (entry == nullptr || entry->autoSwitch == 0) {
    return entry;
  }
  std::int32_t best = letterPositionOf(*entry->dictionary);
  if (best == 1) {
    return entry;
  }
  std::int32_t position = 1;
  for (DictionaryEntry* candidate = first_.get(); candidate != nullptr;
       candidate = candidate->next.get(), ++position) {
    if (candidate->autoTarget == 0 || candidate->enabled == 0) {
      continue;
    }
    const std::int32_t score = letterPositionOf(*candidate->dictionary);
    if (score < best) {
      best = score;
      current_ = position;
    }
  }
  changed_ = 1;  // the walk ran, whether or not it moved
  return entryAt(current_);
}

void DictionaryList::lookup(const char* word) {
  word = orEmpty(word);
  // One scratch buffer for every candidate, made only when the walk runs.
  std::unique_ptr<char[]> scratch;
  const std::size_t length = std::strlen(word);
  DictionaryEntry* entry = chooseEntry([&](const Dictionary& dictionary) {
    if (!scratch) scratch.reset(new char[length + 5]);
    return letterPosition(dictionary, word, length, scratch.get());
  });
  if (entry == nullptr) {
    return;
  }
  // The word as typed, escape sequences and all.
  entry->dictionary->lookup(word);
  keepOpenFilesInBudget();
}

void DictionaryList::lookupText(const char* word) {
  word = orEmpty(word);
  matchedForm_.clear();
  // Each dictionary judges the word in its own encoding; positions count
  // characters, so scores of different encodings compare.
  DictionaryEntry* entry =
      chooseEntry([word](const Dictionary& dictionary) { return dictionary.firstLetterPositionText(word); });
  if (entry == nullptr) {
    return;
  }
  lookupWithForms(*entry->dictionary, word);
  keepOpenFilesInBudget();
}

void DictionaryList::lookupTextIn(std::int32_t position, const char* word) {
  DictionaryEntry* entry = entryAt(position);
  matchedForm_.clear();
  if (entry == nullptr) return;
  lookupWithForms(*entry->dictionary, orEmpty(word));
  keepOpenFilesInBudget();
}

void DictionaryList::lookupWithForms(Dictionary& dictionary, const char* word) {
  matchedForm_.clear();
  dictionary.lookupText(word);
  const SetRecord& set = dictionary.setRecord();
  if (dictionary.exactMatch() || forms_ == nullptr || !set.present || set.language[0] == '\0') return;
  const std::vector<std::string> stems = forms_->stems(set.language, word);
  if (stems.empty()) return;
  for (const std::string& stem : stems) {
    dictionary.lookupText(stem.c_str());
    if (dictionary.exactMatch()) {
      matchedForm_ = stem;
      return;
    }
  }
  dictionary.lookupText(word);  // no form is a headword: back to the word's own place
}

std::vector<std::int32_t> DictionaryList::alsoIn(const char* word) {
  std::vector<std::int32_t> positions;
  std::int32_t position = 1;
  for (DictionaryEntry* e = first_.get(); e != nullptr; e = e->next.get(), ++position) {
    if (position == current_) {
      continue;
    }
    e->dictionary->lookupText(orEmpty(word));
    if (e->dictionary->exactMatch()) {
      positions.push_back(position);
    }
  }
  keepOpenFilesInBudget();
  return positions;
}

namespace {

// A UTF-8 title cut to its room may end inside a character: that piece goes.
std::string wholeCharacters(const std::string& text) {
  if (unicode::isValid(text)) return text;
  for (std::size_t cut = 1; cut <= 3 && cut <= text.size(); ++cut) {
    std::string shorter = text.substr(0, text.size() - cut);
    if (unicode::isValid(shorter)) return shorter;
  }
  return unicode::sanitize(text);
}

const std::optional<CodePage>& systemCodePageOnce() {
  static const std::optional<CodePage> codePage = [] {
    CodePageResult opened = systemCodePage();
    return opened ? std::move(opened.codePage) : std::optional<CodePage>();
  }();
  return codePage;
}

}  // namespace

std::string DictionaryList::systemText(std::string_view bytes) const {
  const std::optional<CodePage>& codePage = systemCodePageOnce();
  return codePage ? codePage->toUtf8(bytes) : ByteCodec().toUtf8(bytes);
}

std::string DictionaryList::titleText(std::int32_t position) const {
  const DictionaryEntry* entry = entryAt(position);
  if (entry == nullptr) {
    return {};
  }
  const bool utf8 = titlesUtf8_ == 1 || (titlesUtf8_ == -1 && unicode::isValid(entry->title));
  return utf8 ? wholeCharacters(entry->title) : systemText(entry->title);
}

std::shared_ptr<const ByteCodec> DictionaryList::codecFor(const std::string& codePage) {
  for (const auto& [name, codec] : codecs_) {
    if (name == codePage) {
      return codec;
    }
  }
  std::optional<CodePage> own;
  const CodePage* opened = nullptr;
  if (codePage.empty()) {
    opened = systemCodePageOnce() ? &*systemCodePageOnce() : nullptr;
    if (opened == nullptr) {
      // A bad LEXORA_CODEPAGE is reported by whoever starts the program;
      // here bytes then read as ISO-8859-1.
      auto latin1 = std::make_shared<const ByteCodec>();
      codecs_.emplace_back(codePage, latin1);
      return latin1;
    }
  } else {
    CodePageResult result = CodePage::open(codePage);
    if (!result) {
      return nullptr;
    }
    own = std::move(result.codePage);
    opened = &*own;
  }
  std::array<char32_t, 256> codePoints{};
  for (int b = 0; b < 256; ++b) {
    const char byte = static_cast<char>(b);
    const std::string utf8 = opened->toUtf8(std::string_view(&byte, 1));
    char32_t c = '?';
    if (!utf8.empty() && unicode::decode(utf8, 0, c) != static_cast<int>(utf8.size())) c = '?';
    codePoints[b] = c == unicode::kNoChar ? U'?' : c;
  }
  auto codec = std::make_shared<const ByteCodec>(codePoints);
  codecs_.emplace_back(codePage, codec);
  return codec;
}

const char* DictionaryList::title(std::int32_t position) const {
  const DictionaryEntry* entry = entryAt(position);
  return entry != nullptr ? entry->title.c_str() : "";
}

Dictionary* DictionaryList::currentDictionary() {
  DictionaryEntry* entry = entryAt(current_);
  return entry != nullptr ? entry->dictionary.get() : nullptr;
}

std::unique_ptr<DictionaryEntry>& DictionaryList::linkTo(std::int32_t position) {
  return position == 1 ? first_ : entryAt(position - 1)->next;
}

}  // namespace lexora
