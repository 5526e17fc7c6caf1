// Dictionary forms of inflected words ("elephants" -> "elephant", "running"
// -> "run"), from the Hunspell dictionary installed for a language (Debian's
// hunspell-* packages). Hunspell knows the affix rules of each language;
// nothing of them is written here.
#pragma once

#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace lexora {

class WordForms {
 public:
  // The directories searched for LANGUAGE.aff and .dic: $LEXORA_HUNSPELL_PATH
  // (colon-separated) when set, else Debian's /usr/share/hunspell.
  static std::vector<std::string> defaultDirectories();

  // `complaints` gets one line for each language whose Hunspell dictionary
  // is missing or unreadable, the first time it is asked for (null: none).
  explicit WordForms(std::vector<std::string> directories = defaultDirectories(),
                     std::ostream* complaints = nullptr);
  ~WordForms();
  WordForms(const WordForms&) = delete;
  WordForms& operator=(const WordForms&) = delete;

  // The dictionary forms of `utf8Word` in `language` ("en", "el", "sr_Latn";
  // matched to the files en_US.aff, el_GR.aff, sr_Latn_RS.aff...), most
  // likely first, without the word itself; none when the language has no
  // Hunspell dictionary here, the word is not a form Hunspell knows, or it
  // is no single word (a blank in it, or over 100 bytes). A
  // language's dictionary is loaded on first use and kept.
  std::vector<std::string> stems(const std::string& language, const std::string& utf8Word);

  // The .aff file chosen for `language` among `directories` ("" if none):
  // LANGUAGE.aff, else LANGUAGE_REGION.aff with the region the language's own
  // code in capitals (ru_RU), else the first LANGUAGE_*.aff in name order
  // that names no script unless the language does (sr gives sr_ME or
  // sr_RS, never sr_Latn_RS). A .dic must lie beside it.
  static std::string findAffix(const std::vector<std::string>& directories, const std::string& language);

 private:
  struct Speller;
  Speller* spellerFor(const std::string& language);

  std::vector<std::string> directories_;
  std::ostream* complaints_;
  // One per language asked for; a null speller remembers a missing one.
  std::vector<std::pair<std::string, std::unique_ptr<Speller>>> spellers_;
};

}  // namespace lexora
