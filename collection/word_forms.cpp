/*
 * Finds a language's Hunspell affix and dictionary pair in a list of directories, and returns the
 * stems Hunspell gives for a single UTF-8 word. Hunspell's functions are resolved from a shared
 * library once, on first use. stems() asks spellerFor, which builds one Speller per language and
 * caches it, caching a null entry when no dictionary or library can be used. Each language is
 * therefore searched for and complained about at most once. Words go in and stems come out as
 * UTF-8, converted through the dictionary's code page when its encoding is not UTF-8.
 */
#include "collection/word_forms.h"

#include <dirent.h>
#include <hunspell.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <optional>

#include "codepage/codepage.h"
#include "engine/shared_library.h"
#include "engine/unicode.h"

namespace lexora {

namespace {

// Hunspell knows single words: a phrase, or anything longer than any word,
// never loads a language's dictionary (tens of milliseconds) for nothing.
constexpr std::size_t kWordMaxBytes = 100;

bool readable(const std::string& path) { return ::access(path.c_str(), R_OK) == 0; }

std::string upper(std::string text) {
  // The cast to unsigned char keeps bytes above 127 from reaching toupper as negative values.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// A script subtag: four letters, the first a capital (Latn, Cyrl).
bool namesScript(const std::string& base) {
  std::size_t at = 0;
  while ((at = base.find('_', at)) != std::string::npos) {
    ++at;
    // When no further '_' follows, the length npos - at is clipped to the end of the string.
    // "sr_Latn_RS" yields "Latn" (true); "sr_RS" yields only "RS" (false).
    const std::string part = base.substr(at, base.find('_', at) - at);
    if (part.size() == 4 && std::isupper(static_cast<unsigned char>(part[0])) &&
        std::all_of(part.begin() + 1, part.end(), [](char c) { return std::islower(static_cast<unsigned char>(c)); }))
      return true;
  }
  return false;
}

// Hunspell's C functions, from the library opened by the first language
// whose dictionary is loaded (see engine/shared_library.h): most runs stem
// no word. `create` is nullptr when the library cannot be used.
struct HunspellLibrary {
  decltype(&::Hunspell_create) create;
  decltype(&::Hunspell_destroy) destroy;
  decltype(&::Hunspell_get_dic_encoding) dicEncoding;
  decltype(&::Hunspell_stem) stem;
  decltype(&::Hunspell_free_list) freeList;
  std::string error;  // why the library cannot be used
};

const HunspellLibrary& hunspell() {
  static const HunspellLibrary table = [] {
    // Both statics are initialised once; the library object stays loaded for as long as the
    // process runs.
    static SharedLibrary library(LEXORA_HUNSPELL_SONAME);
    HunspellLibrary t{};
    const bool complete = library.take(t.create, "Hunspell_create") && library.take(t.destroy, "Hunspell_destroy") &&
                          library.take(t.dicEncoding, "Hunspell_get_dic_encoding") &&
                          library.take(t.stem, "Hunspell_stem") && library.take(t.freeList, "Hunspell_free_list");
    if (!complete) {
      t.error = library.error();
      // Clearing create when any symbol is missing makes create == nullptr the one check callers
      // need.
      t.create = nullptr;
    }
    return t;
  }();
  return table;
}

}  // namespace

// One language's Hunspell handle, and the code page of its dictionary when
// that is not UTF-8 (Greek's is ISO 8859-7).
struct WordForms::Speller {
  Hunhandle* handle = nullptr;
  std::optional<CodePage> codePage;
  ~Speller() {
    if (handle != nullptr) hunspell().destroy(handle);
  }
};

std::vector<std::string> WordForms::defaultDirectories() {
  std::vector<std::string> dirs;
  const char* path = std::getenv("LEXORA_HUNSPELL_PATH");
  // An unset variable gives the single default, while a set but empty one gives no directories.
  if (path == nullptr) return {"/usr/share/hunspell"};
  std::string list = path;
  // Pieces are split on ':' and empty pieces are skipped. "a::b:" gives {"a", "b"}; `at <= size`
  // lets the last piece be reached.
  for (std::size_t at = 0; at <= list.size();) {
    const std::size_t end = std::min(list.find(':', at), list.size());
    if (end > at) dirs.push_back(list.substr(at, end - at));
    at = end + 1;
  }
  return dirs;
}

WordForms::WordForms(std::vector<std::string> directories, std::ostream* complaints)
    : directories_(std::move(directories)), complaints_(complaints) {}

WordForms::~WordForms() = default;

std::string WordForms::findAffix(const std::vector<std::string>& directories, const std::string& language) {
  // This rejects a language that could name a path outside the directories, such as "../en_US" or
  // ".".
  if (language.empty() || language.find('/') != std::string::npos || language[0] == '.') return {};
  const auto usable = [](const std::string& dir, const std::string& base) {
    return readable(dir + "/" + base + ".aff") && readable(dir + "/" + base + ".dic");
  };
  const std::string primary = language.substr(0, language.find('_'));
  for (const std::string& dir : directories) {
    // Both the name itself and language_PRIMARY are tried: "ru" tries "ru" then "ru_RU", and
    // "en_US" is found as given.
    for (const std::string& base : {language, language + "_" + upper(primary)})
      if (usable(dir, base)) return dir + "/" + base + ".aff";
    std::vector<std::string> names;
    if (DIR* d = ::opendir(dir.c_str())) {
      while (const dirent* e = ::readdir(d)) {
        const std::string name = e->d_name;
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".aff") == 0 &&
            name.rfind(language + "_", 0) == 0)
          names.push_back(name.substr(0, name.size() - 4));
      }
      ::closedir(d);
    }
    // Sorting makes the choice independent of readdir order, so "en" picks en_GB before en_US.
    std::sort(names.begin(), names.end());
    for (const std::string& base : names)
      if ((namesScript(language) || !namesScript(base)) && usable(dir, base)) return dir + "/" + base + ".aff";
  }
  return {};
}

WordForms::Speller* WordForms::spellerFor(const std::string& language) {
  for (auto& [name, speller] : spellers_)
    if (name == language) return speller.get();
  std::unique_ptr<Speller> speller;
  const std::string aff = findAffix(directories_, language);
  if (aff.empty()) {
    if (complaints_)
      *complaints_ << "lexora: no Hunspell dictionary for language \"" << language
                   << "\": words of it are matched without their forms\n";
  } else if (hunspell().create == nullptr) {
    if (complaints_)
      *complaints_ << "lexora: Hunspell cannot be used (" << hunspell().error << "): words of \"" << language
                   << "\" are matched without their forms\n";
  } else {
    // The .dic file is expected beside the .aff file, with the same base name.
    const std::string dic = aff.substr(0, aff.size() - 4) + ".dic";
    speller = std::make_unique<Speller>();
    speller->handle = hunspell().create(aff.c_str(), dic.c_str());
    const char* encoding = speller->handle ? hunspell().dicEncoding(speller->handle) : nullptr;
    const std::string name = encoding ? encoding : "";
    // If the non-UTF-8 encoding has no code page here, the speller is dropped, and its destructor
    // frees the handle.
    if (speller->handle != nullptr && !name.empty() && upper(name) != "UTF-8") {
      CodePageResult opened = CodePage::open(name);
      if (opened) speller->codePage = std::move(opened.codePage);
      else speller.reset();
    }
    if (!speller || speller->handle == nullptr) {
      speller.reset();
      if (complaints_)
        *complaints_ << "lexora: the Hunspell dictionary " << aff << " could not be read (encoding \"" << name
                     << "\"): words of \"" << language << "\" are matched without their forms\n";
    }
  }
  // A null speller is cached as well, so a language without forms is not searched for again.
  spellers_.emplace_back(language, std::move(speller));
  return spellers_.back().second.get();
}

std::vector<std::string> WordForms::stems(const std::string& language, const std::string& utf8Word) {
  std::vector<std::string> forms;
  // These checks come before spellerFor, so a phrase or an overlong word never loads a dictionary.
  if (utf8Word.empty() || utf8Word.size() > kWordMaxBytes || utf8Word.find(' ') != std::string::npos ||
      !unicode::isValid(utf8Word))
    return forms;
  Speller* speller = spellerFor(language);
  if (speller == nullptr) return forms;
  std::string word = utf8Word;
  if (speller->codePage) {
    word = speller->codePage->fromUtf8(utf8Word);
    // A character the dictionary's code page lacks: no form of it there.
    if (std::count(word.begin(), word.end(), '?') != std::count(utf8Word.begin(), utf8Word.end(), '?'))
      return forms;
  }
  char** list = nullptr;
  // Hunspell allocates the list; it is freed below with the same handle and count.
  const int n = hunspell().stem(speller->handle, &list, word.c_str());
  for (int i = 0; i < n; ++i) {
    std::string stem = speller->codePage ? speller->codePage->toUtf8(list[i]) : std::string(list[i]);
    // The word itself, empty stems and stems that are not valid UTF-8 after conversion are
    // dropped. Duplicates are dropped next, keeping Hunspell's order.
    if (stem.empty() || stem == utf8Word || !unicode::isValid(stem)) continue;
    if (std::find(forms.begin(), forms.end(), stem) == forms.end()) forms.push_back(std::move(stem));
  }
  if (list != nullptr) hunspell().freeList(speller->handle, &list, n);
  return forms;
}

}  // namespace lexora
