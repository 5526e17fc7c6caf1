// Small operations on the frame's menu, the list box, the title and the
// slider box, each wrapping the messages or drawing calls it needs.
#pragma once

#include "engine/dictionary.h"
#include "pm/pm.h"

namespace lexora::ui {

// Check marks; the high word TRUE makes the menu search its submenus too.
MRESULT checkMenuItem(HWND menu, USHORT id);
MRESULT uncheckMenuItem(HWND menu, USHORT id);
// Moves the one dictionary check mark to `id` (remembered in
// AppState::checkedMenuId).
void checkDictionaryItem(HWND menu, USHORT id);
// Appends a text item at the end of the submenu held by item `submenuId`.
MRESULT appendSubmenuItem(HWND menu, USHORT submenuId, USHORT id, const char* text);
MRESULT insertMenuItem(HWND menu, USHORT id, const char* text);

// Replaces the list's items by the page's headwords, in one insertion.
MRESULT fillWordList(HWND list, const HeadwordPage& page);
// Replaces the list's items by `count` texts, in one insertion.
MRESULT fillWordListWith(HWND list, const char* const* items, ULONG count);
// Selects item `index` with it standing five lines below the top where the
// list allows.
MRESULT showListItem(HWND list, SHORT index);

// "Lexora  [title]" (title in UTF-8), cut to 99 characters.
BOOL setTitle(HWND frame, const char* title);

// Widens the rectangle (5 left and right, 4 up and down), fills it white and
// draws a blue border; the caller keeps the widened rectangle.
RECTL& drawSliderBox(HPS ps, RECTL& rect);
LONG drawLine(HPS ps, LONG x1, LONG y1, LONG x2, LONG y2);

}  // namespace lexora::ui
