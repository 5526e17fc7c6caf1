/*
 * Wraps the Presentation Manager messages and drawing calls the window needs for its menu check
 * marks, menu items, word list, title bar and slider box. Most helpers return the result of the
 * last message they send. checkDictionaryItem keeps the single dictionary check mark in step with
 * AppState::checkedMenuId, so it should be the only path that moves that mark.
 */
#include "ui/control_ops.h"

#include <string>

#include "engine/unicode.h"
#include "ui/app_state.h"

namespace lexora::ui {

namespace {

constexpr std::size_t kTitleChars = 99;

// Builds a text item placed at the end of its menu, with no submenu and no attributes.
MENUITEM textItem(USHORT id) {
  MENUITEM item{};
  item.iPosition = MIT_END;
  item.afStyle = MIS_TEXT;
  item.afAttribute = 0;
  item.id = id;
  item.hwndSubMenu = 0;
  item.hItem = 0;
  return item;
}

}  // namespace

MRESULT checkMenuItem(HWND menu, USHORT id) {
  return WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
}

MRESULT uncheckMenuItem(HWND menu, USHORT id) {
  return WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(id, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
}

void checkDictionaryItem(HWND menu, USHORT id) {
  // A stored ID of 0 means no mark has been set yet, so nothing is unchecked.
  if (appState.checkedMenuId != 0) uncheckMenuItem(menu, appState.checkedMenuId);
  checkMenuItem(menu, id);
  appState.checkedMenuId = id;
}

MRESULT appendSubmenuItem(HWND menu, USHORT submenuId, USHORT id, const char* text) {
  MENUITEM holder{};
  // Returns 0 without inserting when the query fails or the item holds no submenu.
  if (!WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(submenuId, TRUE), MPFROMP(&holder)) ||
      holder.hwndSubMenu == 0)
    return 0;
  MENUITEM item = textItem(id);
  return WinSendMsg(holder.hwndSubMenu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text));
}

MRESULT insertMenuItem(HWND menu, USHORT id, const char* text) {
  MENUITEM item = textItem(id);
  return WinSendMsg(menu, MM_INSERTITEM, MPFROMP(&item), MPFROMP(text));
}

MRESULT fillWordList(HWND list, const HeadwordPage& page) {
  return fillWordListWith(list, page.slots, static_cast<ULONG>(page.count));
}

MRESULT fillWordListWith(HWND list, const char* const* items, ULONG count) {
  // The list is emptied first, so inserting at index 0 replaces the items instead of adding to
  // them.
  WinSendMsg(list, LM_DELETEALL, 0, 0);
  LBOXINFO info{};
  info.lItemIndex = 0;
  info.ulItemCount = count;
  return WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(items));
}

MRESULT showListItem(HWND list, SHORT index) {
  // For index 12 the top index becomes 7.
  WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(index - 5), 0);
  return WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(index), MPFROMSHORT(TRUE));
}

BOOL setTitle(HWND frame, const char* title) {
  std::string text = std::string("Lexora  [") + title + "]";
  // The string is cut to the byte length that bytesOfChars gives for the first 99 characters.
  text.resize(unicode::bytesOfChars(text, kTitleChars));
  return WinSetWindowText(frame, text.c_str());
}

RECTL& drawSliderBox(HPS ps, RECTL& rect) {
  rect.xLeft -= 5;
  rect.xRight += 5;
  rect.yTop += 4;
  rect.yBottom -= 4;
  // The window's own background, light or dark as the desktop's scheme.
  WinFillRect(ps, &rect, CLR_BACKGROUND);
  WinDrawBorder(ps, &rect, 3, 3, CLR_BLUE, CLR_BACKGROUND, DB_PATCOPY);
  return rect;
}

LONG drawLine(HPS ps, LONG x1, LONG y1, LONG x2, LONG y2) {
  POINTL from{x1, y1};
  POINTL to{x2, y2};
  GpiMove(ps, &from);
  // Only the line's result sets the return value: 1 on GPI_OK, otherwise 0.
  return GpiLine(ps, &to) == GPI_OK ? 1 : 0;
}

}  // namespace lexora::ui
