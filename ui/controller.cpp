#include "ui/controller.h"

#include <cstring>
#include <memory>
#include <string>

#include "collection/dictionary_list.h"
#include "ui/app_state.h"
#include "ui/clipboard_word.h"
#include "ui/control_ops.h"
#include "ui/layout.h"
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

// ---------------------------------------------------------------------------
// Messages

void onInit() {
  DictionaryList& list = dictionaryList();
  setOptionMark(IDM_TRACECLIP, appState.traceClipboard);
  setOptionMark(IDM_MINIMIZE, appState.minimizeOnDeactivate);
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

void traceClipboard() {
  if (!WinOpenClipbrd(appState.hab)) return;
  // Only the beginning counts (CLIPBOARD_BYTES, cut on a character boundary
  // seen whole): the rest of what may be megabytes is never converted.
  char text[CLIPBOARD_BYTES * 2 + 1];
  char word[CLIPBOARD_BYTES + 1];
  // Text without a word leaves the entry field as it is.
  if (PmQueryClipbrdTextStart(appState.hab, text, sizeof text) > 0 && firstClipboardWord(text, word)) {
    appState.fromClipboard = 1;
    WinSetWindowText(appState.hwndEntry, word);  // the lookup runs inside
    appState.fromClipboard = 0;
  }
  WinCloseClipbrd(appState.hab);
}

void requestMinimize() {
  WinPostMsg(appState.hwndFrame, WM_SYSCOMMAND, MPFROMSHORT(SC_MINIMIZE), MPFROM2SHORT(CMDSRC_MENU, TRUE));
}

void savePresParamsOnClose() {
  appState.hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (appState.hini) {
    savePresParams(appState.hini, appState.hwndFrame);
    PrfCloseProfile(appState.hini);
  }
}

void lookUpEntryText() {
  // Text copied from a list selection is not looked up; clipboard text is.
  if (appState.listFocus != 0 && appState.fromClipboard != 1) return;
  WinQueryWindowText(appState.hwndEntry, ENTRY_TEXT_SIZE, appState.entryText);
  if (appState.entryText[0] == '\0') return;

  DictionaryList& list = dictionaryList();
  list.lookupText(appState.entryText);
  const bool switched = list.changed() == 1;
  if (switched) showCurrentTitle();
  appState.dictionary = list.currentDictionary();
  // After an automatic switch the list must show the new dictionary's page
  // even when that dictionary loaded none.
  if (appState.dictionary->pageChanged() == 1 || switched) {
    showCurrentPage(appState.dictionary->pageNumber());
    list.setChanged(0);
  }
  showListItem(appState.hwndWordList, static_cast<SHORT>(appState.dictionary->selection()));
}

void showSelection(bool updateEntry) {
  Dictionary* d = appState.dictionary;
  if (!d) return;
  const USHORT i = SHORT1FROMMR(WinSendMsg(appState.hwndWordList, LM_QUERYSELECTION, 0, 0));
  d->select(i);
  const std::string headword = d->selectedHeadwordText();
  if (updateEntry && appState.listFocus != 0) {
    WinSetWindowText(appState.hwndEntry, headword.c_str());
    WinSendMsg(appState.hwndEntry, EM_SETSEL, MPFROM2SHORT(0, kEntrySelectionEnd), 0);
  }
  WinSetWindowText(appState.hwndArticle, d->articleText(i));
  WinSetWindowText(appState.hwndHeadword, headword.c_str());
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
        showSelection(true);
        return 0;
      case LN_ENTER:
        showSelection(false);
        break;
    }
  }
  return defaultProcessing(hwnd, msg, mp1, mp2);
}

void selectDictionary(std::int32_t n) {
  DictionaryList& list = dictionaryList();
  checkDictionaryItem(appState.hwndMenu, static_cast<USHORT>(IDM_DICTIONARY_BASE + n));
  setTitle(appState.hwndFrame, list.titleText(n).c_str());
  list.select(n);
  refreshView(list.currentDictionary()->pageNumber());
}

void toggleTraceClipboard() {
  if (appState.traceClipboard == 1) {
    uncheckMenuItem(appState.hwndMenu, IDM_TRACECLIP);
    appState.traceClipboard = 0;
  } else if (appState.traceClipboard == 0) {
    checkMenuItem(appState.hwndMenu, IDM_TRACECLIP);
    appState.traceClipboard = 1;
  }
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
    toggleTraceClipboard();
  } else if (id == IDM_MINIMIZE) {
    toggleMinimize();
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
  if (appState.traceClipboard == 1 && msg == WM_ACTIVATE && SHORT1FROMMP(mp1) == 1) {
    traceClipboard();
    return defaultProcessing(hwnd, msg, mp1, mp2);
  }
  if (msg == WM_ACTIVATE && SHORT1FROMMP(mp1) == 0 && appState.minimizeOnDeactivate == 1) requestMinimize();
  if (msg == WM_CLOSE) savePresParamsOnClose();
  switch (msg) {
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
