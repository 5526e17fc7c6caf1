// Menus: the frame's menu bar and its submenus, each a window that answers
// the MM_ messages. Choosing an item sends WM_COMMAND to the menu's owner.

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <cstring>

#include "pm/internal.h"

namespace pmlayer {

namespace {

// One item as the program described it. Its index in MenuState::items is its position, and style,
// attr and hItem are kept so that MM_QUERYITEM hands back exactly what was inserted or set.
struct MenuItem {
  USHORT id = 0;
  USHORT style = 0;
  USHORT attr = 0;
  HWND sub = NULLHANDLE;
  ULONG hItem = 0;
  std::string text;  // system code page, as the program reads it back
  QAction* action = nullptr;  // owned by the menu widget
};

// Per-window state of a menu window. The order of items always matches the order of the actions in
// the widget, because insertItem and deleteItem change both at the same index.
struct MenuState : KindState {
  bool bar = false;
  std::vector<MenuItem> items;
};

// Null for an unknown handle or a window of another kind, so callers that index the result must
// have found the handle first.
MenuState* menuState(HWND hwnd) {
  Window* w = find(hwnd);
  return w && w->kind == Kind::Menu ? w->as<MenuState>() : nullptr;
}

// "~" marks the mnemonic letter; a literal "&" must not become one.
QString displayText(const QString& text) {
  // For example "~Save & Exit" becomes "&Save && Exit": the tilde turns into Qt's mnemonic mark,
  // and the ampersand is doubled so Qt shows it literally.
  QString out;
  for (QChar c : text) {
    if (c == u'&') out += QStringLiteral("&&");
    else if (c == u'~') out += u'&';
    else out += c;
  }
  return out;
}

// attr is the source of truth and the Qt action only mirrors it. An item is made checkable only
// while MIA_CHECKED is set, so unchecked items show no check box.
void showAttributes(const MenuItem& item) {
  if (!item.action) return;
  const bool checked = item.attr & MIA_CHECKED;
  item.action->setCheckable(checked);
  item.action->setChecked(checked);
  item.action->setEnabled(!(item.attr & MIA_DISABLED));
}

// Finds the item with `id` in `menu`, or in its submenus when asked.
bool findItem(HWND menu, USHORT id, bool deep, HWND* holder, std::size_t* index) {
  // Searches this menu's own items first, then each submenu depth-first in item order. With
  // duplicate ids the first match wins. holder and index are left untouched when the result is
  // false.
  MenuState* s = menuState(menu);
  if (!s) return false;
  for (std::size_t i = 0; i < s->items.size(); ++i) {
    if (s->items[i].id == id) {
      *holder = menu;
      *index = i;
      return true;
    }
  }
  if (deep)
    for (const MenuItem& item : s->items)
      if (item.sub && findItem(item.sub, id, true, holder, index)) return true;
  return false;
}

// Runs from an action's triggered signal. The search is shallow because each action is connected
// with the handle of the menu that holds it.
void itemChosen(HWND menu, USHORT id) {
  HWND holder;
  std::size_t index;
  // The item may have been deleted, or its id changed, since the action was connected; then
  // nothing is sent.
  if (!findItem(menu, id, false, &holder, &index)) return;
  // The program, not the click, decides the check mark.
  showAttributes(menuState(holder)->items[index]);
  Window* w = find(menu);
  // WM_COMMAND carries the id in mp1, and CMDSRC_MENU in the low word of mp2 with FALSE in the
  // high word. Submenus get their parent's owner on insertion, so deep items report to the same
  // owner.
  if (w && w->owner) WinSendMsg(w->owner, WM_COMMAND, MPFROMSHORT(id), MPFROM2SHORT(CMDSRC_MENU, FALSE));
}

// Inserts an item; returns its position or MIT_ERROR.
SHORT insertItem(HWND menu, const MENUITEM& mi, const QString& text) {
  Window* w = find(menu);
  MenuState* s = menuState(menu);
  if (!w || !s || !w->widget) return MIT_ERROR;
  MenuItem item;
  item.id = mi.id;
  item.style = mi.afStyle;
  item.attr = mi.afAttribute;
  item.hItem = mi.hItem;
  item.text = fromQt(text);
  // A negative position (MIT_END) or one past the end appends. For example, with 3 items an
  // iPosition of 7 gives pos 3.
  std::size_t pos = (mi.iPosition < 0 || static_cast<std::size_t>(mi.iPosition) > s->items.size())
                        ? s->items.size()
                        : static_cast<std::size_t>(mi.iPosition);
  // The action now at pos, taken before the vector changes. insertAction puts the new action ahead
  // of it, or appends when it is null.
  QAction* before = pos < s->items.size() ? s->items[pos].action : nullptr;
  if (mi.afStyle & MIS_SUBMENU) {
    // Without a given submenu handle, an empty popup is created, parented to the top-level window
    // of this menu's widget.
    item.sub = mi.hwndSubMenu ? mi.hwndSubMenu : createMenuWindow(w->owner, false, w->widget->window());
    Window* sub = find(item.sub);
    // A handle that is not a menu fails the insert before items or the widget are touched.
    if (!sub || sub->kind != Kind::Menu) return MIT_ERROR;
    sub->owner = w->owner;
    auto* qmenu = static_cast<QMenu*>(sub->widget.data());
    qmenu->setTitle(displayText(text));
    // The submenu's own menuAction stands for it in the parent. That action belongs to the QMenu,
    // so deleteItem never deletes it.
    item.action = qmenu->menuAction();
  } else if (mi.afStyle & MIS_SEPARATOR) {
    // Separators and plain items are parented to the menu widget.
    item.action = new QAction(w->widget);
    item.action->setSeparator(true);
  } else {
    item.action = new QAction(displayText(text), w->widget);
    // The id is captured by value and the item is found again by id when triggered, so later
    // inserts that shift its position do not matter.
    const USHORT id = mi.id;
    QObject::connect(item.action, &QAction::triggered, w->widget, [menu, id] { itemChosen(menu, id); });
  }
  w->widget->insertAction(before, item.action);
  s->items.insert(s->items.begin() + static_cast<std::ptrdiff_t>(pos), item);
  // Applied only after the item is in the vector, so the widget shows the inserted attributes from
  // the start.
  showAttributes(s->items[pos]);
  return static_cast<SHORT>(pos);
}

// Returns the remaining item count of `menu`, even when the item was found deeper in a submenu.
// The same count comes back when nothing matches. destroySubmenu separates MM_DELETEITEM from
// MM_REMOVEITEM.
SHORT deleteItem(HWND menu, USHORT id, bool deep, bool destroySubmenu) {
  HWND holder;
  std::size_t index;
  if (!findItem(menu, id, deep, &holder, &index)) return static_cast<SHORT>(menuState(menu)->items.size());
  MenuState* s = menuState(holder);
  // Copied before erase, because erase invalidates the reference.
  MenuItem item = s->items[index];
  s->items.erase(s->items.begin() + static_cast<std::ptrdiff_t>(index));
  if (Window* w = find(holder); w && w->widget && item.action) w->widget->removeAction(item.action);
  // MM_REMOVEITEM keeps the submenu window alive, so it can be inserted again through hwndSubMenu.
  if (item.sub) {
    if (destroySubmenu) WinDestroyWindow(item.sub);
  } else {
    delete item.action;
  }
  return static_cast<SHORT>(menuState(menu)->items.size());
}

// pos is the index within the menu that holds the item, which for a deep match is the submenu, not
// the menu queried.
void fillMenuItem(const MenuItem& item, std::size_t pos, PMENUITEM out) {
  out->iPosition = static_cast<SHORT>(pos);
  out->afStyle = item.style;
  out->afAttribute = item.attr;
  out->id = item.id;
  out->hwndSubMenu = item.sub;
  out->hItem = item.hItem;
}

// Opens the first submenu of a menu bar, its first item active, for the
// keyboard (F10). False for a submenu or a bar without a submenu.
bool startMenuMode(Window& w, const MenuState& s) {
  // The cast fails for a QMenu, so popups return false here as well.
  auto* bar = qobject_cast<QMenuBar*>(w.widget.data());
  if (!s.bar || !bar) return false;
  // Plain items, separators and disabled submenus are skipped; the first enabled submenu is
  // opened.
  for (const MenuItem& item : s.items) {
    if (!item.sub || !item.action || !item.action->isEnabled()) continue;
    bar->setFocus(Qt::MenuBarFocusReason);
    bar->setActiveAction(item.action);  // shows its popup
    return true;
  }
  return false;
}

}  // namespace

// The menu window is parented to HWND_OBJECT, so it is not a child in the window tree. Its owner
// alone receives WM_COMMAND.
HWND createMenuWindow(HWND owner, bool bar, QWidget* parentWidget) {
  auto w = std::make_unique<Window>();
  w->hwnd = newHandle();
  w->parent = HWND_OBJECT;
  w->owner = owner;
  w->kind = Kind::Menu;
  w->proc = menuProc;
  auto state = std::make_unique<MenuState>();
  state->bar = bar;
  w->state = std::move(state);
  if (bar) {
    auto* menuBar = new QMenuBar(parentWidget);
    menuBar->setNativeMenuBar(false);  // the frame's layout counts on it being inside
    w->widget = menuBar;
  } else {
    w->widget = new QMenu(parentWidget);
  }
  tagWidget(w->widget, w->hwnd);
  // Copied before the move, because w is empty after addWindow takes it.
  const HWND hwnd = w->hwnd;
  addWindow(std::move(w));
  return hwnd;
}

// Resource entries come flattened, each with its depth. stack holds one open menu per depth,
// starting with `menu` at depth 0.
bool loadMenu(HWND menu, const PMRESOURCES& res) {
  // stack[d] is the menu that takes the items of depth d.
  std::vector<HWND> stack{menu};
  for (ULONG i = 0; i < res.menuCount; ++i) {
    const PMMENUENTRY& e = res.menu[i];
    // An entry deeper than any open submenu is skipped. For example, a depth-2 entry right after a
    // depth-0 plain item has no menu to go into.
    if (e.depth + 1u > stack.size()) continue;  // no submenu opened for this depth
    // Shrinking closes deeper submenus. For example, a depth-0 entry after depth-1 entries goes
    // back to the top menu.
    stack.resize(e.depth + 1u);
    // MIT_END appends, and a null submenu handle makes insertItem create an empty popup for an
    // MIS_SUBMENU entry.
    MENUITEM mi{MIT_END, e.afStyle, e.afAttribute, e.id, NULLHANDLE, 0};
    const SHORT pos = insertItem(stack.back(), mi, toQtWithCodePage(fromCString(e.text), res.codePage));
    if (pos == MIT_ERROR) return false;
    // The submenu just created becomes the menu for depth e.depth + 1.
    if (e.afStyle & MIS_SUBMENU) stack.push_back(menuState(stack.back())->items[static_cast<std::size_t>(pos)].sub);
  }
  return true;
}

MRESULT EXPENTRY menuProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  MenuState* s = menuState(hwnd);
  if (!s) return 0;
  // id and deep are read from mp1 for every message. For MM_INSERTITEM, MM_ITEMIDFROMPOSITION and
  // the text queries, mp1 holds other data and these values go unused.
  const USHORT id = SHORT1FROMMP(mp1);
  const bool deep = SHORT2FROMMP(mp1) != 0;
  HWND holder;
  std::size_t index;
  switch (msg) {
    case MM_INSERTITEM: {
      auto* mi = static_cast<PMENUITEM>(PVOIDFROMMP(mp1));
      if (!mi) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(insertItem(hwnd, *mi, toQt(fromCString(static_cast<PCSZ>(mp2)))));
    }
    case MM_DELETEITEM: return MRFROMSHORT(deleteItem(hwnd, id, deep, true));
    case MM_REMOVEITEM: return MRFROMSHORT(deleteItem(hwnd, id, deep, false));
    case MM_QUERYITEM: {
      auto* out = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      if (!out || !findItem(hwnd, id, deep, &holder, &index)) return MRFROMSHORT(FALSE);
      fillMenuItem(menuState(holder)->items[index], index, out);
      return MRFROMSHORT(TRUE);
    }
    case MM_SETITEM: {
      auto* in = static_cast<PMENUITEM>(PVOIDFROMMP(mp2));
      // The id is taken from the record, not from mp1. Only attr and hItem change; style, text and
      // submenu stay as they were.
      if (!in || !findItem(hwnd, in->id, deep, &holder, &index)) return MRFROMSHORT(FALSE);
      MenuItem& item = menuState(holder)->items[index];
      item.attr = in->afAttribute;
      item.hItem = in->hItem;
      showAttributes(item);
      return MRFROMSHORT(TRUE);
    }
    // Counts only this menu's own items, not those of its submenus.
    case MM_QUERYITEMCOUNT: return MRFROMSHORT(s->items.size());
    case MM_SETITEMATTR: {
      if (!findItem(hwnd, id, deep, &holder, &index)) return MRFROMSHORT(FALSE);
      MenuItem& item = menuState(holder)->items[index];
      const USHORT mask = SHORT1FROMMP(mp2), value = SHORT2FROMMP(mp2);
      // Bits in mask take value's bits and the others are kept. For example, attr 0110, mask 0011
      // and value 0001 give 0100 | 0001 = 0101.
      item.attr = static_cast<USHORT>((item.attr & ~mask) | (value & mask));
      showAttributes(item);
      return MRFROMSHORT(TRUE);
    }
    case MM_QUERYITEMATTR: {
      if (!findItem(hwnd, id, deep, &holder, &index)) return 0;
      // Reports only the asked bits, and 0 when the item is missing.
      return MRFROMSHORT(menuState(holder)->items[index].attr & SHORT1FROMMP(mp2));
    }
    case MM_SETITEMTEXT: {
      // Text messages search only this menu, whatever the high word of mp1 says.
      if (!findItem(hwnd, id, false, &holder, &index)) return MRFROMSHORT(FALSE);
      MenuItem& item = menuState(holder)->items[index];
      const QString text = toQt(fromCString(static_cast<PCSZ>(mp2)));
      item.text = fromQt(text);
      if (item.sub) {
        if (Window* sub = find(item.sub)) static_cast<QMenu*>(sub->widget.data())->setTitle(displayText(text));
      } else if (item.action) {
        item.action->setText(displayText(text));
      }
      return MRFROMSHORT(TRUE);
    }
    case MM_QUERYITEMTEXT:
    case MM_QUERYITEMTEXTLENGTH: {
      if (!findItem(hwnd, id, false, &holder, &index)) return 0;
      const std::string& text = menuState(holder)->items[index].text;
      // The length in bytes of the stored system-code-page text, not counting a NUL.
      if (msg == MM_QUERYITEMTEXTLENGTH) return MRFROMSHORT(text.size());
      // For MM_QUERYITEMTEXT the high word of mp1 is the buffer size, so the deep flag read above
      // means nothing here.
      const SHORT cchMax = static_cast<SHORT>(SHORT2FROMMP(mp1));
      auto* buffer = static_cast<PSZ>(mp2);
      if (cchMax <= 0) return 0;
      return MRFROMSHORT(copyText(text, buffer, static_cast<std::size_t>(cchMax)));
    }
    case MM_ITEMPOSITIONFROMID:
      return findItem(hwnd, id, false, &holder, &index) ? MRFROMSHORT(index) : MRFROMSHORT(MIT_NONE);
    case MM_ITEMIDFROMPOSITION: {
      const SHORT pos = static_cast<SHORT>(SHORT1FROMMP(mp1));
      // Out-of-range positions, including negative ones, give MIT_ERROR.
      if (pos < 0 || static_cast<std::size_t>(pos) >= s->items.size()) return MRFROMSHORT(MIT_ERROR);
      return MRFROMSHORT(s->items[static_cast<std::size_t>(pos)].id);
    }
    case MM_STARTMENUMODE: {
      Window* w = find(hwnd);
      return MRFROMSHORT(w && startMenuMode(*w, *s));
    }
    case MM_ISITEMVALID: {
      if (!findItem(hwnd, id, deep, &holder, &index)) return MRFROMSHORT(FALSE);
      // An item is valid only when it exists and is not disabled.
      return MRFROMSHORT(!(menuState(holder)->items[index].attr & MIA_DISABLED));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace pmlayer
