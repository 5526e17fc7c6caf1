#include "ui/controller.h"

#include <cstdint>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "collection/dictionary_list.h"
#include "collection/word_forms.h"
#include "engine/full_text.h"
#include "ui/app_state.h"
#include "ui/clipboard_word.h"
#include "ui/control_ops.h"
#include "pm/pmproc.h"
#include "ui/layout.h"
#include "ui/lifecycle.h"
#include "ui/page_scroll.h"
#include "ui/settings.h"

namespace lexora::ui {

namespace {

constexpr USHORT kEntrySelectionEnd = 30000;

MRESULT defaultProcessing(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  return WinDefWindowProc(hwnd, msg, mp1, mp2);
}

// Renews the list, the scroll bar and the page keys from the current
// dictionary's loaded page, the slider standing at the position of `page`.
void showCurrentPage(LONG page) {
  appState.showingMatches = 0;
  Dictionary* d = appState.dictionary;
  appState.page = &d->takeTextPage();
  appState.pageKeys = &d->pageKeys();
  setPageScroll(page);
  fillWordList(appState.hwndWordList, *appState.page);
}

void refreshView(LONG page) {
  appState.dictionary = dictionaryList().currentDictionary();
  showCurrentPage(page);
}

void showCurrentTitle() {
  DictionaryList& list = dictionaryList();
  checkDictionaryItem(appState.hwndMenu, static_cast<USHORT>(IDM_DICTIONARY_BASE + list.current()));
  setTitle(appState.hwndFrame, list.titleText(list.current()).c_str());
}

void setOptionMark(USHORT item, LONG value) {
  if (value == 1) checkMenuItem(appState.hwndMenu, item);
  else uncheckMenuItem(appState.hwndMenu, item);
}

// The headword above the article. A lookup that found only a neighbour of the
// word says so, slanted, until the user picks a headword of the list; one
// that found the word's dictionary form names the word it came from.
void showHeadword(const std::string& headword, bool nearest, const std::string& fromWord = {}) {
  std::string text = nearest ? "nearest: " + headword : headword;
  if (!nearest && !fromWord.empty()) text += "  \u2190 " + fromWord;
  WinSetWindowText(appState.hwndHeadword, text.c_str());
  WinSendMsg(appState.hwndHeadword, SM_SETITALIC, MPFROMSHORT(nearest ? TRUE : FALSE), 0);
}

void showLookupHeadword() {
  Dictionary* d = appState.dictionary;
  if (!d) return;
  const bool byForm = !dictionaryList().matchedForm().empty();
  showHeadword(d->selectedHeadwordText(), !d->exactMatch(), byForm ? std::string(appState.entryText) : "");
}

// The program's word forms (Hunspell dictionaries, loaded per language on
// first use); a missing one is said once on standard error. Made again when
// the directories to search change (a window started anew, as tests do).
WordForms& wordForms() {
  static std::unique_ptr<WordForms> forms;
  static std::vector<std::string> directories;
  std::vector<std::string> wanted = WordForms::defaultDirectories();
  if (!forms || wanted != directories) {
    forms = std::make_unique<WordForms>(wanted, &std::cerr);
    directories = std::move(wanted);
  }
  return *forms;
}

void applyWordForms() { dictionaryList().setWordForms(appState.matchForms == 1 ? &wordForms() : nullptr); }

// The headwords the "also in" line offers while it shows suggestions.
std::vector<std::string>& shownSuggestions() {
  static std::vector<std::string> words;
  return words;
}

// The article of headword `index` of d's loaded page, its references shown
// as links (sets without references show plain text).
void showArticle(Dictionary* d, std::int32_t index) {
  const std::string text = d->articleText(index);
  WinSetWindowText(appState.hwndArticle, text.c_str());
  appState.linkTargets.clear();
  std::vector<MLELINK> links;
  for (const ArticleReference& r : d->articleReferences(index)) {
    if (static_cast<std::size_t>(r.start) >= text.size()) break;  // never past the text shown
    links.push_back({r.start, r.length});
    appState.linkTargets.push_back(
        r.target.empty() ? text.substr(static_cast<std::size_t>(r.start), static_cast<std::size_t>(r.length))
                         : r.target);
  }
  if (!links.empty())
    WinSendMsg(appState.hwndArticle, MLM_SETLINKS, MPFROMP(links.data()), MPFROMLONG(static_cast<LONG>(links.size())));
}

// The global index of the headword the current dictionary has selected.
std::int32_t selectedIndex(Dictionary* d) {
  return d->pageNumber() * PAGE_SIZE_WORDS + d->selection();
}

// A word looked up goes into the history (not while a step of it is being
// restored): typed text is the same entry while the user goes on typing it.
void recordLookup(bool typed) {
  if (appState.restoring == 1 || !appState.dictionary) return;
  appState.history.record({dictionaryList().current(), appState.entryText, selectedIndex(appState.dictionary)},
                          typed);
}

// Names the other dictionaries that have the entry's word exactly, each a
// link that switches there; the line takes its room from the article only
// while it names any.
void showAlsoIn(bool exact) {
  DictionaryList& list = dictionaryList();
  appState.alsoInCount = 0;
  appState.lineShowsSuggestions = 0;
  shownSuggestions().clear();
  std::string text = "also in:";
  if (exact && appState.entryText[0] != '\0' && list.count() <= ALSO_IN_MOST_DICTIONARIES) {
    for (std::int32_t n : list.alsoIn(appState.entryText)) {
      if (appState.alsoInCount == ALSO_IN_MOST_DICTIONARIES) break;
      appState.alsoIn[appState.alsoInCount++] = n;
      std::string title = list.titleText(n);
      for (char& c : title)
        if (c == '\t') c = ' ';  // a tab would start another link
      text += "\t" + title;
    }
  }
  const bool show = appState.alsoInCount > 0;
  WinSetWindowText(appState.hwndAlsoIn, show ? text.c_str() : "");
  if (show == ((WinQueryWindowULong(appState.hwndAlsoIn, QWL_STYLE) & WS_VISIBLE) != 0)) return;
  WinShowWindow(appState.hwndAlsoIn, show ? TRUE : FALSE);
  layoutControls();
}

// After a miss: the line offers the headwords within two edits of the word,
// once typing has paused (the timer), each a link that looks it up. An exact
// match, or one by the word's form, keeps the line for "also in".
void afterLookup() {
  Dictionary* d = appState.dictionary;
  const bool exact = d != nullptr && d->exactMatch() && dictionaryList().matchedForm().empty();
  showAlsoIn(exact);
  const bool miss = d != nullptr && !d->exactMatch() && appState.entryText[0] != '\0';
  if (miss) WinStartTimer(appState.hab, WinWindowFromID(appState.hwndFrame, FID_CLIENT), TID_SUGGESTIONS, SUGGESTION_DELAY_MS);
  else WinStopTimer(appState.hab, WinWindowFromID(appState.hwndFrame, FID_CLIENT), TID_SUGGESTIONS);
}

void showSuggestions() {
  WinStopTimer(appState.hab, WinWindowFromID(appState.hwndFrame, FID_CLIENT), TID_SUGGESTIONS);
  Dictionary* d = appState.dictionary;
  if (d == nullptr || d->exactMatch() || appState.entryText[0] == '\0' || appState.showingMatches == 1) return;
  std::vector<std::string> words = d->suggestionsText(appState.entryText, SUGGESTIONS_MOST);
  if (words.empty()) return;
  std::string text = "did you mean:";
  for (std::string word : words) {
    for (char& c : word)
      if (c == '\t') c = ' ';  // a tab would start another link
    text += "\t" + word;
  }
  shownSuggestions() = std::move(words);
  appState.lineShowsSuggestions = 1;
  WinSetWindowText(appState.hwndAlsoIn, text.c_str());
  if ((WinQueryWindowULong(appState.hwndAlsoIn, QWL_STYLE) & WS_VISIBLE) != 0) return;
  WinShowWindow(appState.hwndAlsoIn, TRUE);
  layoutControls();
}

// Link n (1-based) of the suggestions: typed into the entry field, where it
// is looked up as any typed word.
void followSuggestion(LONG n) {
  const std::vector<std::string>& words = shownSuggestions();
  if (n < 1 || n > static_cast<LONG>(words.size())) return;
  const std::string word = words[static_cast<std::size_t>(n - 1)];
  WinSetWindowText(appState.hwndEntry, word.c_str());
  const auto end = static_cast<USHORT>(word.size());
  WinSendMsg(appState.hwndEntry, EM_SETSEL, MPFROM2SHORT(end, end), 0);
}

void createAlsoInLine() {
  appState.hwndAlsoIn =
      WinCreateWindow(appState.hwndFrame, WC_STATIC, "", SS_TEXT | DT_LINKS | DT_LEFT | DT_VCENTER, 0, 0, 0, 0,
                      appState.hwndFrame, HWND_TOP, ID_ALSOIN, nullptr, nullptr);
}

// ---------------------------------------------------------------------------
// Messages

void onInit() {
  DictionaryList& list = dictionaryList();
  createAlsoInLine();
  setOptionMark(IDM_TRACECLIP, appState.traceClipboard);
  setOptionMark(IDM_TRACESELECTION, appState.traceSelection);
  setOptionMark(IDM_MINIMIZE, appState.minimizeOnDeactivate);
  setOptionMark(IDM_MATCHFORMS, appState.matchForms);
  applyWordForms();
  for (std::int32_t n = 1; n <= list.count(); ++n)
    appendSubmenuItem(appState.hwndMenu, IDM_DICTIONARY, static_cast<USHORT>(IDM_DICTIONARY_BASE + n),
                      list.titleText(n).c_str());
  showCurrentTitle();
  refreshView(0);
  appState.hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (appState.hini) {
    restorePresParams(appState.hini, appState.hwndFrame);
    PrfCloseProfile(appState.hini);
  }
}

void requestMinimize() {
  WinPostMsg(appState.hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

// FNV-1a over the bytes: a cheap mark of a text, not a secure one.
ULONG textHash(const char* text, ULONG length) {
  std::uint32_t hash = 2166136261u;
  for (ULONG i = 0; i < length; ++i) {
    hash ^= static_cast<unsigned char>(text[i]);
    hash *= 16777619u;
  }
  return hash;
}

// Looks up the first word of a text read from the clipboard or the selection,
// unless it is the text traced from there last time: the user may have typed
// another word since, which the same old text must not replace.
void traceText(const char* text, ULONG length, TraceMark& mark) {
  const ULONG hash = textHash(text, length);
  if (mark.taken && mark.length == length && mark.hash == hash) return;
  mark = TraceMark{length, hash, TRUE};
  char word[CLIPBOARD_BYTES + 1];
  // Text without a word leaves the entry field as it is.
  if (length == 0 || !firstClipboardWord(text, word)) return;
  appState.fromClipboard = 1;
  WinSetWindowText(appState.hwndEntry, word);  // the lookup runs inside
  appState.fromClipboard = 0;
}

// The clipboard, then the selection (the text marked last wins), as the
// options ask.
void traceClipboard() {
  if (appState.traceClipboard != 1 && appState.traceSelection != 1) return;
  if (!WinOpenClipbrd(appState.hab)) return;
  // Only the beginning counts (the word from its first CLIPBOARD_BYTES, the
  // mark from TRACE_MARK_BYTES, cut on a character boundary): the rest of
  // what may be megabytes is never converted.
  char text[TRACE_MARK_BYTES + 1];
  if (appState.traceClipboard == 1)
    traceText(text, PmQueryClipbrdTextStart(appState.hab, text, sizeof text), appState.clipboardMark);
  if (appState.traceSelection == 1)
    traceText(text, PmQuerySelectionTextStart(appState.hab, text, sizeof text), appState.selectionMark);
  WinCloseClipbrd(appState.hab);
}

// Each activation starts in the entry field. The activation comes before the
// click that may have caused it, so a click on another control still takes
// the focus there afterwards.
void onActivate(bool active) {
  if (!active) {
    if (appState.minimizeOnDeactivate == 1) requestMinimize();
    return;
  }
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  traceClipboard();
}

void savePresParamsOnClose() {
  appState.hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (appState.hini) {
    savePresParams(appState.hini, appState.hwndFrame);
    PrfCloseProfile(appState.hini);
  }
}

void returnToPage();

void lookUpEntryText() {
  // A step through the history looks its word up itself, in its dictionary.
  if (appState.restoring == 1) return;
  // Text copied from a list selection is not looked up; clipboard text is.
  if (appState.listFocus != 0 && appState.fromClipboard != 1) return;
  WinQueryWindowText(appState.hwndEntry, ENTRY_TEXT_SIZE, appState.entryText);
  if (appState.entryText[0] == '\0') {
    if (appState.showingMatches == 1) returnToPage();
    afterLookup();
    return;
  }

  DictionaryList& list = dictionaryList();
  const bool leavingMatches = appState.showingMatches == 1;
  const std::int32_t before = list.current();
  list.lookupText(appState.entryText);
  // The automatic choice may run and keep the dictionary (a word that begins
  // with no letter): only a real change counts, or the slider would jump to
  // the page number of the last lookup while the list shows a browsed page.
  const bool switched = list.current() != before;
  list.setChanged(0);
  if (switched) showCurrentTitle();
  appState.dictionary = list.currentDictionary();
  // After an automatic switch the list must show the new dictionary's page
  // even when that dictionary loaded none.
  // Typing over a text search's matches shows the page again: the one the
  // lookup loaded, or the one it found loaded already.
  if (appState.dictionary->pageChanged() == 1 || switched) showCurrentPage(appState.dictionary->pageNumber());
  else if (leavingMatches) showCurrentPage(appState.loadedPage);
  appState.lookingUp = 1;
  showListItem(appState.hwndWordList, static_cast<SHORT>(appState.dictionary->selection()));
  appState.lookingUp = 0;
  // The list reports no selection when the item was selected already.
  showLookupHeadword();
  afterLookup();
  recordLookup(appState.fromClipboard != 1 && appState.wordGiven != 1);
}

// Back from a text search's matches to the page the dictionary has loaded
// (the one browsed before, or that of the match picked last), its selected
// headword selected; the entry field keeps its text.
void returnToPage() {
  Dictionary* d = appState.dictionary;
  showCurrentPage(appState.loadedPage);
  appState.keepEntry = 1;
  showListItem(appState.hwndWordList, static_cast<SHORT>(d->selection()));
  appState.keepEntry = 0;
}

// Ctrl+F: the list shows the current dictionary's headwords whose articles
// hold the entry's text, at most SEARCH_MATCHES_MOST, the first in
// dictionary order. An empty text, or one the search refuses, changes
// nothing; the scroll bar stays where it is.
void searchEntryText() {
  char query[ENTRY_TEXT_SIZE];
  WinQueryWindowText(appState.hwndEntry, sizeof query, query);
  if (query[0] == '\0') return;
  Dictionary* d = dictionaryList().currentDictionary();
  const FullTextResult found = searchFullText(*d, query);
  if (found.status != FullTextStatus::kOk) return;
  if (appState.showingMatches == 0) appState.loadedPage = appState.shownPage;
  appState.dictionary = d;
  appState.showingMatches = 1;
  appState.matchCount = 0;
  std::vector<std::string> headwords;
  for (std::int32_t index : found.indexes) {
    if (appState.matchCount == SEARCH_MATCHES_MOST) break;
    appState.matches[appState.matchCount++] = index;
    headwords.push_back(d->toText(d->wordAt(index)));
  }
  std::vector<const char*> items;
  for (const std::string& h : headwords) items.push_back(h.c_str());
  fillWordListWith(appState.hwndWordList, items.data(), static_cast<ULONG>(items.size()));
}

// A match picked in the list: the dictionary loads the page holding it and
// selects it there, and its headword and article show; the list keeps the
// matches and the entry field its text.
void showMatch() {
  Dictionary* d = appState.dictionary;
  const SHORT i = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYSELECTION, 0, 0)));
  if (!d || i < 0 || i >= appState.matchCount) return;
  const std::int32_t index = appState.matches[i];
  const std::int32_t page = index / PAGE_SIZE_WORDS;
  d->loadPage(page * PAGE_SIZE_WORDS);
  d->takeTextPage();  // read here, not by a later lookup's page check
  d->select(index - page * PAGE_SIZE_WORDS);
  appState.loadedPage = page;
  const std::string headword = d->selectedHeadwordText();
  showArticle(d, d->selection());
  showHeadword(headword, false);
}

// Esc: back from the matches, or the window minimises.
void escape() {
  if (appState.showingMatches == 1) {
    returnToPage();
    return;
  }
  WinSendMsg(appState.hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

void showSelection(bool updateEntry) {
  Dictionary* d = appState.dictionary;
  if (!d) return;
  const USHORT i = SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYSELECTION, 0, 0));
  d->select(i);
  const std::string headword = d->selectedHeadwordText();
  if (updateEntry && appState.listFocus != 0 && appState.keepEntry == 0) {
    WinSetWindowText(appState.hwndEntry, headword.c_str());
    WinSendMsg(appState.hwndEntry, EM_SETSEL, MPFROM2SHORT(0, kEntrySelectionEnd), 0);
  }
  showArticle(d, i);
  showHeadword(headword, appState.lookingUp == 1 && !d->exactMatch());
  // The user's own choice of headword is what going back to this word shows.
  if (appState.listFocus != 0 && appState.lookingUp == 0 && appState.restoring == 0)
    appState.history.noteSelection(dictionaryList().current(), selectedIndex(d));
}

// A key typed in the list goes on the end of the entry's text, which the
// focus moves to: the text is looked up as if typed there.
void typeFromList(const char* typed) {
  if (!typed) return;
  char text[ENTRY_TEXT_SIZE];
  WinQueryWindowText(appState.hwndEntry, sizeof text, text);
  std::string joined = std::string(text) + typed;
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  WinSetWindowText(appState.hwndEntry, joined.c_str());
  const auto end = static_cast<USHORT>(joined.size());
  WinSendMsg(appState.hwndEntry, EM_SETSEL, MPFROM2SHORT(end, end), 0);
}

void selectDictionary(std::int32_t n);

// A word of the article (a link's target, a double-clicked word) is looked
// up as if typed into the entry field, the focus staying where it is.
void lookUpGivenWord(const std::string& word) {
  if (word.empty()) return;
  appState.wordGiven = 1;
  WinSetWindowText(appState.hwndEntry, word.c_str());
  appState.wordGiven = 0;
}

void followLink(LONG n) {
  if (n >= 0 && static_cast<std::size_t>(n) < appState.linkTargets.size())
    lookUpGivenWord(std::string(appState.linkTargets[static_cast<std::size_t>(n)]));
}

void lookUpPickedWord() {
  char word[ENTRY_TEXT_SIZE];
  WinSendMsg(appState.hwndArticle, MLM_QUERYPICKEDWORD, MPFROMLONG(sizeof word), MPFROMP(word));
  lookUpGivenWord(word);
}

// Link n (1-based) of the "also in" line: as the Dictionary menu's item.
void followAlsoIn(LONG n) {
  if (n >= 1 && n <= appState.alsoInCount) selectDictionary(appState.alsoIn[n - 1]);
}

MRESULT onControl(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const USHORT id = SHORT1FROMMP(mp1);
  const USHORT code = SHORT2FROMMP(mp1);
  if (id == ID_ENTRY) {
    switch (code) {
      case EN_SETFOCUS:
      case EN_KILLFOCUS:
        return 0;
      case EN_CHANGE:
        lookUpEntryText();
        return 0;
    }
  } else if (id == ID_WORDLIST) {
    switch (code) {
      case LN_SETFOCUS:
        appState.listFocus = 1;
        return 0;
      case LN_KILLFOCUS:
        appState.listFocus = 0;
        return 0;
      case LN_SELECT:
        if (appState.showingMatches == 1) showMatch();
        else showSelection(true);
        return 0;
      case LN_ENTER:
        if (appState.showingMatches == 1) showMatch();
        else showSelection(false);
        break;
      case LN_EDGE:
        if (appState.showingMatches == 1) return 0;  // the matches are not a page
        browsePastEdge(SHORT1FROMMP(mp2), static_cast<SHORT>(SHORT2FROMMP(mp2)));
        return 0;
      case LN_CHAR:
        typeFromList(static_cast<const char*>(PVOIDFROMMP(mp2)));
        return 0;
    }
  } else if (id == ID_ALSOIN && code == SN_LINK) {
    if (appState.lineShowsSuggestions == 1) followSuggestion(static_cast<LONG>(LONGFROMMP(mp2)));
    else followAlsoIn(static_cast<LONG>(LONGFROMMP(mp2)));
    return 0;
  } else if (id == ID_ARTICLE && code == MLN_LINK) {
    followLink(static_cast<LONG>(LONGFROMMP(mp2)));
    return 0;
  } else if (id == ID_ARTICLE && code == MLN_WORDPICKED) {
    lookUpPickedWord();
    return 0;
  }
  return defaultProcessing(hwnd, msg, mp1, mp2);
}

// The user's choice of dictionary. A word in the entry field is looked up
// in that very dictionary, past the automatic choice, which would otherwise
// move straight back; the entry keeps the word as typed.
void selectDictionary(std::int32_t n) {
  DictionaryList& list = dictionaryList();
  checkDictionaryItem(appState.hwndMenu, static_cast<USHORT>(IDM_DICTIONARY_BASE + n));
  setTitle(appState.hwndFrame, list.titleText(n).c_str());
  list.select(n);
  WinQueryWindowText(appState.hwndEntry, ENTRY_TEXT_SIZE, appState.entryText);
  if (appState.entryText[0] == '\0') {
    refreshView(list.currentDictionary()->pageNumber());
    afterLookup();
    return;
  }
  Dictionary* d = list.currentDictionary();
  list.lookupTextIn(n, appState.entryText);
  appState.dictionary = d;
  showCurrentPage(d->pageNumber());
  appState.keepEntry = 1;
  appState.lookingUp = 1;
  showListItem(appState.hwndWordList, static_cast<SHORT>(d->selection()));
  appState.lookingUp = 0;
  appState.keepEntry = 0;
  showLookupHeadword();
  afterLookup();
  recordLookup(false);
}

// Alt+Left, Alt+Right: the dictionary, the word and the headword selected
// of the history's entry come back, through the user's own choice of
// dictionary (so the automatic choice does not move away from it). An entry
// whose dictionary is gone from the list is stepped over.
void stepHistory(bool forward) {
  DictionaryList& list = dictionaryList();
  const HistoryEntry* e = nullptr;
  do {
    e = forward ? appState.history.forward() : appState.history.back();
  } while (e && (e->dictionary < 1 || e->dictionary > list.count()));
  if (!e) return;
  const HistoryEntry entry = *e;
  appState.restoring = 1;
  WinSetWindowText(appState.hwndEntry, entry.word.c_str());
  const auto end = static_cast<USHORT>(entry.word.size());
  WinSendMsg(appState.hwndEntry, EM_SETSEL, MPFROM2SHORT(end, end), 0);
  selectDictionary(entry.dictionary);
  Dictionary* d = list.currentDictionary();
  if (entry.selection != selectedIndex(d) && entry.selection < d->header().headwordCount) {
    const std::int32_t page = entry.selection / PAGE_SIZE_WORDS;
    d->loadPage(page * PAGE_SIZE_WORDS);
    showCurrentPage(page);
    appState.keepEntry = 1;
    showListItem(appState.hwndWordList, static_cast<SHORT>(entry.selection - page * PAGE_SIZE_WORDS));
    appState.keepEntry = 0;
  }
  appState.restoring = 0;
}

// An option stored as 0 or 1 toggles; any other stored value is left alone.
void toggleOption(LONG& option, USHORT item) {
  if (option == 1) {
    uncheckMenuItem(appState.hwndMenu, item);
    option = 0;
  } else if (option == 0) {
    checkMenuItem(appState.hwndMenu, item);
    option = 1;
  }
}

// Tab and Shift+Tab go round the entry field, the list and the article;
// from anywhere else (the scroll bar) to the entry field.
void moveFocus(bool forward) {
  const HWND ring[] = {appState.hwndEntry, appState.hwndWordList, appState.hwndArticle};
  constexpr int kCount = 3;
  const HWND focus = WinQueryFocus(HWND_DESKTOP);
  int next = 0;
  for (int i = 0; i < kCount; ++i)
    if (ring[i] == focus) next = (i + (forward ? 1 : kCount - 1)) % kCount;
  WinSetFocus(HWND_DESKTOP, ring[next]);
}

void toggleMinimize() {
  if (appState.minimizeOnDeactivate == 0) {
    checkMenuItem(appState.hwndMenu, IDM_MINIMIZE);
    appState.minimizeOnDeactivate = 1;
  } else {
    uncheckMenuItem(appState.hwndMenu, IDM_MINIMIZE);
    appState.minimizeOnDeactivate = 0;
  }
}

MRESULT onCommand(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  const auto id = static_cast<SHORT>(SHORT1FROMMP(mp1));
  DictionaryList& list = dictionaryList();
  if (id == IDM_NEXTDICTIONARY) {
    selectDictionary(list.current() == list.count() ? 1 : list.current() + 1);
  } else if (id > IDM_DICTIONARY_BASE && id <= IDM_DICTIONARY_BASE + list.count()) {
    selectDictionary(id - IDM_DICTIONARY_BASE);
  } else if (id == IDM_TRACECLIP) {
    toggleOption(appState.traceClipboard, IDM_TRACECLIP);
  } else if (id == IDM_TRACESELECTION) {
    toggleOption(appState.traceSelection, IDM_TRACESELECTION);
  } else if (id == IDM_MATCHFORMS) {
    toggleOption(appState.matchForms, IDM_MATCHFORMS);
    applyWordForms();
    if (appState.entryText[0] != '\0' && appState.showingMatches != 1) lookUpEntryText();
  } else if (id == IDM_NEXTCONTROL || id == IDM_PREVIOUSCONTROL) {
    moveFocus(id == IDM_NEXTCONTROL);
  } else if (id == IDM_MINIMIZE) {
    toggleMinimize();
  } else if (id == IDM_SEARCHTEXT) {
    searchEntryText();
  } else if (id == IDM_ESCAPE) {
    escape();
  } else if (id == IDM_HISTORYBACK || id == IDM_HISTORYFORWARD) {
    stepHistory(id == IDM_HISTORYFORWARD);
  } else {
    return defaultProcessing(hwnd, msg, mp1, mp2);
  }
  return 0;
}

}  // namespace

MRESULT EXPENTRY mainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (msg == WM_ERASEBACKGROUND) return 0;
  if (msg == UM_INIT) {
    onInit();
    return 0;
  }
  if (msg == WM_SIZE) {
    layoutControls();
    return 0;
  }
  if (msg == WM_INSTANCEMESSAGE) {
    onInstanceMessage(LONGFROMMP(mp1));
    return 0;
  }
  if (msg == WM_TIMER && SHORT1FROMMP(mp1) == TID_SUGGESTIONS) {
    showSuggestions();
    return 0;
  }
  if (msg == WM_ACTIVATE && SHORT1FROMMP(mp1) == 1 && onActivatedAfterHandOver()) return 0;
  if (msg == WM_CLOSE) savePresParamsOnClose();
  switch (msg) {
    case WM_ACTIVATE:
      onActivate(SHORT1FROMMP(mp1) != 0);
      return defaultProcessing(hwnd, msg, mp1, mp2);
    case WM_CONTROL:
      return onControl(hwnd, msg, mp1, mp2);
    case WM_VSCROLL:
      return handlePageScroll(mp2) ? 0 : defaultProcessing(hwnd, msg, mp1, mp2);
    case WM_COMMAND:
      return onCommand(hwnd, msg, mp1, mp2);
    default:
      return defaultProcessing(hwnd, msg, mp1, mp2);
  }
}

}  // namespace lexora::ui
