// The configured dictionaries in their order, the current one, and the
// automatic choice of a dictionary for a typed word.
//
// Positions count from 1. The list is a singly linked chain: every access by
// position walks it from the first entry, which is fine for the handful of
// dictionaries a configuration names. Operations report a rejected argument
// with 1 (0 for success) or with a null pointer; nothing throws.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/dictionary.h"

namespace lexora {

class WordForms;

// A block that a user of the list attaches to an entry. The entry owns it and
// destroys it when the entry goes; derive from this to attach your own data.
struct UserBlock {
  virtual ~UserBlock() = default;
};

// One configured dictionary. Owned by the DictionaryList, which also owns the
// chain through `next`; read the fields, but change the chain only through the
// list's operations.
struct DictionaryEntry {
  DictionaryEntry() = default;
  ~DictionaryEntry();
  DictionaryEntry(const DictionaryEntry&) = delete;
  DictionaryEntry& operator=(const DictionaryEntry&) = delete;

  std::string directory;  // directory prefix, with its own trailing separator
  std::string baseName;   // file set name without extension
  std::string title;      // menu label and window title text
  // Opened from directory + baseName; always ready (status 0) while the
  // entry is in the list.
  std::unique_ptr<Dictionary> dictionary;
  std::int32_t autoSwitch = 0;  // not 0: may hand a word on to another entry
  std::int32_t autoTarget = 0;  // not 0: may be picked by the automatic choice
  std::int32_t enabled = 0;     // not 0: may be picked by the automatic choice
  std::unique_ptr<DictionaryEntry> next;
  std::unique_ptr<UserBlock> userData;
};

// A configured dictionary that could not be added, and why ("too many open
// files", "not found", ...), in the words a message to the user needs.
struct LeftOutDictionary {
  std::string directory;
  std::string baseName;
  std::string title;
  std::string reason;
};

// Why the last add() failed: the dictionary's status (1 a file did not
// open, 2 malformed) with the errno and file extension of a failed open, or
// a reason of the list's own.
struct AddFailure {
  std::int32_t status = 0;
  int error = 0;
  std::string file;    // ".bdx", ".wrd" or ".dat"
  std::string reason;  // when neither status says it
};

// Raises the soft limit of open files toward the hard one, so that many
// dictionaries (three files each) can be open at once. Safe to call again.
void raiseOpenFileLimit();

class DictionaryList {
 public:
  // The escape character every dictionary of the list gets.
  static constexpr char kEscapeChar = '\\';

  DictionaryList() = default;
  // Destroys the entries from the last position down to the first.
  ~DictionaryList();
  DictionaryList(const DictionaryList&) = delete;
  DictionaryList& operator=(const DictionaryList&) = delete;

  // Opens directory + baseName; when it opens, appends an entry for it and
  // makes it current (0). A file set that does not open leaves the list
  // exactly as it was (1).
  std::int32_t add(const char* baseName, const char* directory, const char* title,
                   std::int32_t autoSwitch, std::int32_t autoTarget, std::int32_t enabled);
  std::int32_t setFlags(std::int32_t position, std::int32_t autoSwitch, std::int32_t autoTarget,
                        std::int32_t enabled);
  // Makes `position` current; never touches changed().
  std::int32_t select(std::int32_t position);
  // Destroys the entry. Removing the current entry makes position 1 current
  // and sets changed(); a current position left beyond the end becomes the
  // last position (0 once the list is empty).
  std::int32_t remove(std::int32_t position);
  DictionaryEntry* entryAt(std::int32_t position);
  const DictionaryEntry* entryAt(std::int32_t position) const;
  // The entry takes the block over, releasing any block it held before. For a
  // position outside the list nothing changes and the block is released.
  void setUserData(std::int32_t position, std::unique_ptr<UserBlock> block);
  UserBlock* userData(std::int32_t position) const;
  // Exchanges the entries at a and b; current() keeps its number.
  std::int32_t swap(std::int32_t a, std::int32_t b);

  // Runs the automatic choice when the current entry allows it, then looks the
  // word up, as typed, in the current dictionary. Does nothing on an empty list.
  // The word's bytes go to every dictionary unchanged (the tools' --raw).
  void lookup(const char* word);
  // The same for a word in UTF-8: each dictionary judges and looks up the
  // word converted into its own encoding, so dictionaries in UTF-8 and in
  // different code pages work side by side. The window uses this one.
  void lookupText(const char* utf8Word);

  // Positions of the other dictionaries (in list order) in which `utf8Word`
  // is a headword exactly, as Dictionary::exactMatch() judges. Each of them
  // is looked up for it: its loaded page and selection then show the word.
  std::vector<std::int32_t> alsoIn(const char* utf8Word);

  // Word forms: a word that is not a headword of the dictionary it is looked
  // up in, but whose dictionary form is ("elephants", "elephant"), selects
  // that form's headword; only sets that record their language take part.
  // Off until forms are given (null turns it off again); the list does not
  // own them.
  void setWordForms(WordForms* forms) { forms_ = forms; }
  WordForms* wordForms() const { return forms_; }
  // The dictionary form through which the last lookupText() or
  // lookupTextIn() found its headword; "" when the word itself was found, or
  // nothing.
  const std::string& matchedForm() const { return matchedForm_; }
  // lookupText() in the entry at `position` alone: no automatic choice, the
  // current entry unchanged. Does nothing for a position outside the list.
  void lookupTextIn(std::int32_t position, const char* utf8Word);

  // The entry's title in UTF-8: titles of a configuration file that is valid
  // UTF-8 are UTF-8, those of any other file are in the system code page
  // (LEXORA_CODEPAGE) and converted. "" for a position outside the list.
  std::string titleText(std::int32_t position) const;
  // Set by the configuration reader: whether the file's titles are UTF-8.
  // Until it is set, each title counts as UTF-8 when it is valid UTF-8.
  void setTitlesUtf8(bool utf8) { titlesUtf8_ = utf8 ? 1 : 0; }
  // The system code page's text (directory, base name, title of a file that
  // is not UTF-8) in UTF-8.
  std::string systemText(std::string_view bytes) const;

  std::int32_t count() const { return count_; }
  std::int32_t current() const { return current_; }
  // The entry's title, owned by the entry; the empty text for a position
  // outside the list.
  const char* title(std::int32_t position) const;
  // The current entry's dictionary; null only while the list is empty.
  Dictionary* currentDictionary();
  // Dictionaries that add() could not open for a reason of this system
  // rather than of the file set (too many open files, no memory), in the
  // order they were met: the window and the tools name them.
  const std::vector<LeftOutDictionary>& leftOut() const { return leftOut_; }
  const AddFailure& lastAddFailure() const { return lastAddFailure_; }

  std::int32_t changed() const { return changed_; }
  void setChanged(std::int32_t value) { changed_ = value; }

 private:
  // The automatic choice: when the current entry allows it and the word's
  // letter position there is not 1, the candidate with the smallest
  // position (the first of equals) becomes current and changed() is set.
  // Gives the entry to look the word up in; null on an empty list.
  DictionaryEntry* chooseEntry(const std::function<std::int32_t(const Dictionary&)>& letterPositionOf);
  // Letter position of `word` for `dictionary`, judged on a decoded copy made
  // in `scratch` (room for the word, its NUL and more).
  static std::int32_t letterPosition(const Dictionary& dictionary, const char* word,
                                     std::size_t length, char* scratch);
  // The link that holds the entry at `position` (first_ for 1); position must
  // lie in 1 .. count_ + 1.
  std::unique_ptr<DictionaryEntry>& linkTo(std::int32_t position);

  // Looks the word up in `dictionary`, then, on a miss, its forms.
  void lookupWithForms(Dictionary& dictionary, const char* utf8Word);
  WordForms* forms_ = nullptr;
  std::string matchedForm_;

  std::int32_t count_ = 0;
  std::unique_ptr<DictionaryEntry> first_;
  std::int32_t current_ = 0;
  char escapeChar_ = kEscapeChar;
  std::int32_t changed_ = 0;
  // Files of many dictionaries: no more than the open-file limit allows
  // stay open; the others are released and reopen when read.
  static bool isResourceError(int error);
  std::int32_t releaseFiles(const Dictionary* keep);
  void keepOpenFilesInBudget();
  void updateOpenFileBudget();
  std::int32_t openBudget_ = 1 << 20;  // dictionaries whose files may stay open
  std::vector<LeftOutDictionary> leftOut_;
  AddFailure lastAddFailure_;
  std::int32_t titlesUtf8_ = -1;  // -1 not known: judged title by title
  // One codec per code page name ("" for the system code page), shared by
  // the single-byte dictionaries that use it.
  std::shared_ptr<const ByteCodec> codecFor(const std::string& codePage);
  std::vector<std::pair<std::string, std::shared_ptr<const ByteCodec>>> codecs_;
};

}  // namespace lexora
