// What the main window's pieces share: the one AppState record, the window,
// menu and command identifiers, the private message, and the one
// DictionaryList of the run.
#pragma once

#include <string>
#include <vector>

#include "engine/dictionary.h"
#include "pm/pm.h"
#include "ui/history.h"

namespace lexora {
class DictionaryList;
}

namespace lexora::ui {

// Resources (menu, accelerator table, icon) of the program's own module.
inline constexpr ULONG ID_RESOURCES = 100;

// Menu items and commands.
inline constexpr USHORT IDM_DICTIONARY = 101;  // the "Dictionary" submenu
inline constexpr USHORT IDM_OPTIONS = 102;     // the "Options" submenu
inline constexpr USHORT IDM_TRACECLIP = 4098;
inline constexpr USHORT IDM_MINIMIZE = 4099;
inline constexpr USHORT IDM_NEXTDICTIONARY = 4100;
inline constexpr USHORT IDM_TRACESELECTION = 4101;
// Tab and Shift+Tab: the focus to the next or previous of entry field, list
// and article.
inline constexpr USHORT IDM_NEXTCONTROL = 4102;
inline constexpr USHORT IDM_PREVIOUSCONTROL = 4103;
// Ctrl+F: the list shows the headwords whose articles hold the entry's text.
inline constexpr USHORT IDM_SEARCHTEXT = 4104;
// Esc: back from those matches to the page; otherwise the window minimises.
inline constexpr USHORT IDM_ESCAPE = 4105;
// "Match word forms": a word that is no headword finds its dictionary form's.
inline constexpr USHORT IDM_MATCHFORMS = 4110;
// Alt+Left and Alt+Right (and the mouse's back and forward buttons): the
// word looked up before, and after.
inline constexpr USHORT IDM_HISTORYBACK = 4106;
inline constexpr USHORT IDM_HISTORYFORWARD = 4107;
// The dictionary at 1-based position n has the menu id IDM_DICTIONARY_BASE + n.
inline constexpr USHORT IDM_DICTIONARY_BASE = 4196;

// Window ids of the frame's controls.
inline constexpr USHORT ID_HEADWORDFRAME = 105;
inline constexpr USHORT ID_HEADWORD = 106;
inline constexpr USHORT ID_ARTICLE = 107;
inline constexpr USHORT ID_PAGESCROLL = 108;
inline constexpr USHORT ID_WORDLIST = 109;
inline constexpr USHORT ID_ENTRY = 110;
inline constexpr USHORT ID_BACKGROUND = 112;
// The line under the headword naming the other dictionaries that have the
// typed word; hidden while there are none.
inline constexpr USHORT ID_ALSOIN = 113;

// After a miss, suggestions wait until typing pauses this long (ms): a
// keystroke never pays for them.
inline constexpr ULONG TID_SUGGESTIONS = 1;
inline constexpr ULONG SUGGESTION_DELAY_MS = 300;
inline constexpr int SUGGESTIONS_MOST = 8;

// Sent once by start-up when every window exists, before the frame is shown.
inline constexpr ULONG UM_INIT = WM_USER + 1;

inline constexpr const char* PROFILE_NAME = "Lexora.ini";
inline constexpr int ENTRY_TEXT_SIZE = 200;
// With more dictionaries than this the "also in" line is left out: each
// lookup would look the word up in every one of them.
inline constexpr int ALSO_IN_MOST_DICTIONARIES = 16;
// Most headwords a text search shows (the first ones in dictionary order).
inline constexpr int SEARCH_MATCHES_MOST = 300;

// What clipboard tracing last took from a source (the clipboard or the
// selection): the length and a hash of the text's first TRACE_MARK_BYTES
// bytes. Only a text that differs is looked up, so a word typed since is not
// overwritten by the same old text at the next activation.
inline constexpr ULONG TRACE_MARK_BYTES = 256;
struct TraceMark {
  ULONG length;
  ULONG hash;
  BOOL taken;  // FALSE until the source was first read
};

// The one record of the main window's state; zero (and empty) at start. Everything runs
// on the thread that owns the message queue, so nothing is locked.
struct AppState {
  HAB hab;
  HWND hwndFrame;
  HWND hwndEntry;
  HWND hwndWordList;
  HWND hwndPageScroll;
  HWND hwndHeadword;
  HWND hwndArticle;
  HWND hwndHeadwordFrame;
  HWND hwndMenu;
  HWND hwndBackground;
  HWND hwndAlsoIn;
  HINI hini;                 // the profile while a step has it open
  Dictionary* dictionary;    // the current dictionary as last fetched
  HeadwordPage* page;        // the page the list box shows
  PageKeys* pageKeys;        // the page keys of `dictionary`
  LONG shownPage;            // the page the list box shows (0-based)
  LONG sliderPositionsMax;   // most positions of the page scroll bar; 0: SLIDER_POSITIONS_MAX (tests set fewer)
  LONG traceClipboard;       // "Trace clipboard", 0 or 1 (as stored)
  LONG minimizeOnDeactivate; // "Minimize when lost focus", 0 or 1 (as stored)
  LONG traceSelection;       // "Trace selection", 0 or 1 (as stored)
  LONG matchForms;           // "Match word forms", 0 or 1 (as stored; on when not stored)
  LONG lineShowsSuggestions; // 1 while the "also in" line offers suggestions instead
  TraceMark clipboardMark;   // the clipboard text last traced
  TraceMark selectionMark;   // the selection text last traced
  LONG keepEntry;            // 1 while a selection must not be copied into the entry
  LONG listFocus;            // 1 while the list box has the focus
  LONG fromClipboard;        // 1 while the entry text comes from the clipboard
  USHORT checkedMenuId;      // dictionary item with the check mark; 0: none
  LONG lookingUp;            // 1 while a lookup (not the user) selects the list item
  LONG alsoInCount;          // dictionaries the "also in" line names
  LONG alsoIn[ALSO_IN_MOST_DICTIONARIES];  // their positions, in the order named
  LONG showingMatches;        // 1 while the list shows a text search's matches, not a page
  LONG loadedPage;            // while it does: the page the dictionary has loaded
  LONG matchCount;            // the matches the list shows
  LONG matches[SEARCH_MATCHES_MOST];  // their global headword indexes, ascending
  LONG wordGiven;             // 1 while the entry's text is a word handed over, clicked or picked
  LONG restoring;             // 1 while a step through the history restores an entry
  History history;            // the words looked up
  std::vector<std::string> linkTargets;  // the words the article's links look up, in link order
  char entryText[ENTRY_TEXT_SIZE];
  RECTL sliderBox;           // slider box last drawn, frame coordinates
  SWP windowPos;             // frame position: loaded, queried at the end, saved
};

extern AppState appState;

// The program's one dictionary list, of static storage duration.
DictionaryList& dictionaryList();

}  // namespace lexora::ui
