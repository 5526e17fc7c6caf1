// The control windows: entry field, list box, scroll bar, multi-line edit
// and static. Each procedure unpacks a message and calls one small function;
// notifications go to the owner through sendNotification, synchronously.

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMouseEvent>
#include <QMimeData>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "pm/internal.h"
#include "pm/pmtest.h"

namespace pmlayer {

namespace {

// Copies a text into the record of WM_QUERYWINDOWPARAMS.
MRESULT answerTextQuery(const std::string& text, MPARAM mp1) {
  auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
  if (!wp) return MRFROMSHORT(FALSE);
  if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(text.size());
  if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0)
    wp->cchText = static_cast<ULONG>(copyText(text, wp->pszText, wp->cchText));
  return MRFROMSHORT(TRUE);
}

std::string textOfSetParams(MPARAM mp1, bool* ok) {
  auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
  *ok = wp && (wp->fsStatus & WPM_TEXT);
  if (!*ok || !wp->pszText) return {};
  return std::string(wp->pszText, wp->cchText);
}

// Copies text into a caller's buffer of cchMax bytes; returns the length copied.
LONG copyOut(std::string_view text, LONG cchMax, PSZ buffer) {
  if (cchMax <= 0) return 0;
  return static_cast<LONG>(copyText(text, buffer, static_cast<std::size_t>(cchMax)));
}

// The program counts positions in the entry field in bytes of UTF-8, the
// toolkit in UTF-16 units; an offset inside a character means its start.
int unitsOfBytes(const QString& text, int bytes) {
  int units = 0, done = 0;
  while (units < text.size()) {
    const int step = text.at(units).isHighSurrogate() && units + 1 < text.size() ? 2 : 1;
    const int size = static_cast<int>(text.mid(units, step).toUtf8().size());
    if (done + size > bytes) break;
    done += size;
    units += step;
  }
  return units;
}

int bytesOfUnits(const QString& text, int units) { return static_cast<int>(text.left(units).toUtf8().size()); }

// ---------------------------------------------------------------------------
// Entry field

struct EntryState : KindState {
  bool changed = false;  // since EM_QUERYCHANGED last asked
};

QLineEdit* lineEdit(Window& w) { return static_cast<QLineEdit*>(w.widget.data()); }

void entryChanged(HWND hwnd) {
  if (Window* w = find(hwnd)) w->as<EntryState>()->changed = true;
  sendNotification(hwnd, EN_CHANGE, MPFROMHWND(hwnd));
}

MRESULT entrySetText(Window& w, MPARAM mp1) {
  bool ok;
  const std::string text = textOfSetParams(mp1, &ok);
  if (!ok) return MRFROMSHORT(FALSE);
  {
    Updating busy(w);
    lineEdit(w)->setText(toQt(text));
  }
  // Every new text is a change, the same text included.
  entryChanged(w.hwnd);
  return MRFROMSHORT(TRUE);
}

MRESULT entrySetSel(Window& w, USHORT first, USHORT last) {
  QLineEdit* e = lineEdit(w);
  const QString text = e->text();
  const int a = unitsOfBytes(text, first), b = unitsOfBytes(text, last);
  Updating busy(w);
  if (a == b) {
    e->deselect();
    e->setCursorPosition(a);
  } else {
    e->setSelection(std::min(a, b), std::abs(b - a));
  }
  return MRFROMSHORT(TRUE);
}

MRESULT entryQuerySel(Window& w) {
  QLineEdit* e = lineEdit(w);
  const QString text = e->text();
  if (!e->hasSelectedText()) {
    const int cursor = bytesOfUnits(text, e->cursorPosition());
    return MRFROM2SHORT(cursor, cursor);
  }
  const int start = e->selectionStart();
  return MRFROM2SHORT(bytesOfUnits(text, start), bytesOfUnits(text, start + static_cast<int>(e->selectedText().size())));
}

MRESULT entryEdit(Window& w, ULONG msg) {
  const HWND hwnd = w.hwnd;
  QLineEdit* e = lineEdit(w);
  const QString before = e->text();
  {
    Updating busy(w);
    switch (msg) {
      case EM_CUT: e->cut(); break;
      case EM_COPY: e->copy(); break;
      case EM_CLEAR: e->del(); break;
      case EM_PASTE: e->paste(); break;
    }
  }
  if (e->text() != before) entryChanged(hwnd);
  return MRFROMSHORT(TRUE);
}

}  // namespace

MRESULT EXPENTRY entryFieldProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETWINDOWPARAMS: return entrySetText(*w, mp1);
    case WM_QUERYWINDOWPARAMS: return answerTextQuery(fromQt(lineEdit(*w)->text()), mp1);
    case EM_SETSEL: return entrySetSel(*w, SHORT1FROMMP(mp1), SHORT2FROMMP(mp1));
    case EM_QUERYSEL: return entryQuerySel(*w);
    case EM_SETTEXTLIMIT:  // in characters: a byte limit would cut a word mid-character
      lineEdit(*w)->setMaxLength(std::max<int>(SHORT1FROMMP(mp1), 0));
      return MRFROMSHORT(TRUE);
    case EM_QUERYCHANGED: {
      const bool changed = w->as<EntryState>()->changed;
      w->as<EntryState>()->changed = false;
      return MRFROMSHORT(changed);
    }
    case EM_SETREADONLY: {
      const bool was = lineEdit(*w)->isReadOnly();
      lineEdit(*w)->setReadOnly(SHORT1FROMMP(mp1) != 0);
      return MRFROMSHORT(was);
    }
    case EM_QUERYREADONLY: return MRFROMSHORT(lineEdit(*w)->isReadOnly());
    case EM_CUT:
    case EM_COPY:
    case EM_CLEAR:
    case EM_PASTE: return entryEdit(*w, msg);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------------------
// List box

namespace {

// The items of a list box, the view's model. Their texts are kept as UTF-8
// in one buffer, in the form the list gives them back (store), and
// become QStrings only for the rows the view draws or measures: filling a
// page of 300 headwords copies bytes into buffers that keep their capacity,
// with no object, string or variant per item to make and free again.
class ListItems : public QAbstractListModel {
 public:
  using QAbstractListModel::QAbstractListModel;

  int count() const { return static_cast<int>(items_.size()); }
  std::string_view text(int row) const {
    const Item& i = items_[static_cast<std::size_t>(row)];
    return std::string_view(bytes_).substr(i.start, i.size);
  }
  ULONG handle(int row) const { return items_[static_cast<std::size_t>(row)].handle; }
  void setHandle(int row, ULONG handle) { items_[static_cast<std::size_t>(row)].handle = handle; }

  // Inserts n texts (null ones empty) before `row`; their handles are 0.
  void insert(int row, const PCSZ* texts, std::size_t n) {
    if (n == 0) return;
    beginInsertRows(QModelIndex(), row, row + static_cast<int>(n) - 1);
    const auto added = items_.insert(items_.begin() + row, n, Item{});
    for (std::size_t k = 0; k < n; ++k) added[static_cast<std::ptrdiff_t>(k)] = store(texts ? texts[k] : nullptr);
    endInsertRows();
  }

  void setText(int row, PCSZ text) {
    Item& i = items_[static_cast<std::size_t>(row)];
    garbage_ += i.size;
    const Item stored = store(text);
    i.start = stored.start;
    i.size = stored.size;
    compactWhenWasteful();
    const QModelIndex at = index(row);
    emit dataChanged(at, at, {Qt::DisplayRole, Qt::EditRole});
  }

  void remove(int row) {
    beginRemoveRows(QModelIndex(), row, row);
    garbage_ += items_[static_cast<std::size_t>(row)].size;
    items_.erase(items_.begin() + row);
    endRemoveRows();
    compactWhenWasteful();
  }

  void clear() {
    if (items_.empty()) return;
    beginResetModel();
    items_.clear();  // both keep their capacity for the next page
    bytes_.clear();
    garbage_ = 0;
    endResetModel();
  }

  int rowCount(const QModelIndex& parent = QModelIndex()) const override { return parent.isValid() ? 0 : count(); }

  // The view's layout asks for every row's index: answered without the
  // virtual row and column counts that the base class asks.
  QModelIndex index(int row, int column = 0, const QModelIndex& parent = QModelIndex()) const override {
    if (parent.isValid() || column != 0 || row < 0 || row >= count()) return {};
    return createIndex(row, 0);
  }

  QVariant data(const QModelIndex& at, int role) const override {
    if (!at.isValid() || at.row() >= count()) return {};
    if (role == Qt::DisplayRole || role == Qt::EditRole) return shownText(text(at.row()));
    return {};
  }

 private:
  struct Item {
    std::size_t start;  // in bytes_
    std::size_t size;   // bytes
    ULONG handle;
  };

  // The toolkit drops a leading byte-order mark when it converts; a stored
  // text begins with one only when the given text began with two, and the
  // second is part of what the item shows.
  static QString shownText(std::string_view text) {
    constexpr std::string_view kBom = "\xEF\xBB\xBF";
    if (text.substr(0, kBom.size()) == kBom) return QChar(0xFEFF) + shownText(text.substr(kBom.size()));
    return toQt(text);
  }

  // Appends what the list keeps of `text`: the UTF-8 of what it shows, so
  // that malformed bytes read back as U+FFFD and a leading byte-order mark
  // is dropped. Well-formed text is kept as it came, without a conversion.
  Item store(PCSZ text) {
    const std::string_view given = text ? std::string_view(text) : std::string_view();
    const std::size_t start = bytes_.size();
    if (isUtf8(given) && given.substr(0, 3) != "\xEF\xBB\xBF")
      bytes_.append(given);
    else
      bytes_ += fromQt(toQt(given));
    return {start, bytes_.size() - start, 0};
  }

  // Texts replaced or removed one at a time leave their bytes behind; once
  // they are most of the buffer, the live texts are copied together.
  void compactWhenWasteful() {
    if (garbage_ < 4096 || garbage_ < bytes_.size() / 2) return;
    std::string packed;
    packed.reserve(bytes_.size() - garbage_);
    for (Item& i : items_) {
      const std::size_t start = packed.size();
      packed.append(bytes_, i.start, i.size);
      i.start = start;
    }
    bytes_ = std::move(packed);
    garbage_ = 0;
  }

  std::string bytes_;
  std::vector<Item> items_;
  std::size_t garbage_ = 0;  // bytes of bytes_ no item uses
};

QListView* listView(Window& w) { return static_cast<QListView*>(w.widget.data()); }
ListItems& listItems(QListView* list) { return *static_cast<ListItems*>(list->model()); }
ListItems& listItems(Window& w) { return listItems(listView(w)); }

struct ListState : KindState {
  // The item whose LN_SELECT is being delivered, or LIT_NONE.
  LONG reporting = LIT_NONE;
  // What the items were last laid out for (layOutItems): a change of the
  // items, the list's size or its font makes the layout stale.
  bool itemsChanged = true;
  QSize laidOutSize;
  QFont laidOutFont;
  // Wheel turned on past the top (> 0) or the bottom (< 0), in the toolkit's
  // eighths of a degree, until it makes a notch (120) to report.
  int edgeWheel = 0;
};

// Sends LN_SELECT for `index`. While the owner handles it, a request to
// select that same item again (after a refill, say) selects it without a
// second report: the owner is still handling the first, and reporting again
// would only recurse.
void reportSelection(HWND hwnd, LONG index) {
  Window* w = find(hwnd);
  if (!w) return;
  auto* s = w->as<ListState>();
  const LONG outer = s->reporting;
  s->reporting = index;
  sendNotification(hwnd, LN_SELECT, MPFROMHWND(hwnd));
  if ((w = find(hwnd))) w->as<ListState>()->reporting = outer;
}

LONG selectedIndex(QListView* list) {
  const QModelIndexList rows = list->selectionModel()->selectedRows();
  if (rows.isEmpty()) return LIT_NONE;
  int best = rows.front().row();
  for (const QModelIndex& i : rows) best = std::min(best, i.row());
  return best;
}

// Where a text goes for LIT_SORTASCENDING / LIT_SORTDESCENDING, by its bytes.
int sortedPlace(const ListItems& items, std::string_view text, bool ascending) {
  int i = 0;
  for (const int n = items.count(); i < n; ++i) {
    const int c = items.text(i).compare(text);
    if (ascending ? c > 0 : c < 0) break;
  }
  return i;
}

// Lays the items out now when they, the list's size or its font changed
// since the last time: the scroll range and the items' places must be
// current before a selection or the top index is set. Laying 300 items out
// costs as much as the rest of a keystroke, so a keystroke that only moves
// the selection does not pay for it again.
void layOutItems(Window& w, QListView* list) {
  auto* s = w.as<ListState>();
  const QSize size = list->viewport()->size();
  if (!s->itemsChanged && size == s->laidOutSize && list->font() == s->laidOutFont) return;
  list->doItemsLayout();
  s->itemsChanged = false;
  s->laidOutSize = size;
  s->laidOutFont = list->font();
}

void itemsChanged(Window& w) { w.as<ListState>()->itemsChanged = true; }

MRESULT listInsertItem(Window& w, SHORT where, PCSZ text) {
  ListItems& items = listItems(w);
  int row;
  if (where == LIT_SORTASCENDING || where == LIT_SORTDESCENDING)
    row = sortedPlace(items, text ? std::string_view(text) : std::string_view(), where == LIT_SORTASCENDING);
  else if (where < 0 || where > items.count())
    row = items.count();
  else
    row = where;
  Updating busy(w);
  items.insert(row, &text, 1);
  itemsChanged(w);
  return MRFROMSHORT(row);
}

MRESULT listInsertMulti(Window& w, const LBOXINFO* info, PSZ* texts) {
  if (!info) return 0;
  ListItems& items = listItems(w);
  int row = info->lItemIndex;
  if (row < 0 || row > items.count()) row = items.count();
  Updating busy(w);
  items.insert(row, texts, info->ulItemCount);
  itemsChanged(w);
  return MRFROMLONG(info->ulItemCount);
}

MRESULT listSelectItem(Window& w, SHORT index, bool select) {
  const HWND hwnd = w.hwnd;
  QListView* list = listView(w);
  const LONG before = selectedIndex(list);
  if (index == LIT_NONE && !select) {
    if (before == LIT_NONE) return MRFROMSHORT(TRUE);
    {
      Updating busy(w);
      list->clearSelection();
    }
    reportSelection(hwnd, LIT_NONE);
    return MRFROMSHORT(TRUE);
  }
  if (index < 0 || index >= listItems(list).count()) return MRFROMSHORT(FALSE);
  const QModelIndex item = listItems(list).index(index);
  // Asking for what already is changes nothing and reports nothing.
  if (list->selectionModel()->isSelected(item) == select) return MRFROMSHORT(TRUE);
  {
    Updating busy(w);
    layOutItems(w, list);
    if (select)
      list->selectionModel()->setCurrentIndex(item, QItemSelectionModel::ClearAndSelect);
    else
      list->selectionModel()->select(item, QItemSelectionModel::Deselect);
  }
  if (select && w.as<ListState>()->reporting == index) return MRFROMSHORT(TRUE);
  reportSelection(hwnd, select ? index : LIT_NONE);
  return MRFROMSHORT(TRUE);
}

MRESULT listSetTopIndex(Window& w, SHORT index) {
  QListView* list = listView(w);
  const int count = listItems(list).count();
  if (count == 0) return MRFROMSHORT(FALSE);
  Updating busy(w);
  layOutItems(w, list);  // the scroll range must know the items inserted just before
  // A negative index shows the first item on top.
  list->verticalScrollBar()->setValue(std::clamp<int>(index, 0, count - 1));
  return MRFROMSHORT(TRUE);
}

MRESULT listQueryTopIndex(Window& w) {
  QListView* list = listView(w);
  const int count = listItems(list).count();
  if (count == 0) return MRFROMSHORT(LIT_NONE);
  layOutItems(w, list);
  return MRFROMSHORT(std::clamp(list->verticalScrollBar()->value(), 0, count - 1));
}

MRESULT listDeleteItem(Window& w, SHORT index) {
  ListItems& items = listItems(w);
  if (index >= 0 && index < items.count()) {
    Updating busy(w);
    items.remove(index);
    itemsChanged(w);
  }
  return MRFROMSHORT(items.count());
}

MRESULT listDeleteAll(Window& w) {
  Updating busy(w);
  listItems(w).clear();
  itemsChanged(w);
  return MRFROMSHORT(TRUE);
}

MRESULT listQueryItemText(Window& w, SHORT index, SHORT cchMax, PSZ buffer) {
  const ListItems& items = listItems(w);
  if (index < 0 || index >= items.count()) {
    if (buffer && cchMax > 0) buffer[0] = '\0';
    return 0;
  }
  return MRFROMSHORT(copyOut(items.text(index), cchMax, buffer));
}

MRESULT listQueryItemTextLength(Window& w, SHORT index) {
  const ListItems& items = listItems(w);
  if (index < 0 || index >= items.count()) return MRFROMSHORT(LIT_ERROR);
  return MRFROMSHORT(items.text(index).size());
}

MRESULT listSetItemText(Window& w, SHORT index, PCSZ text) {
  ListItems& items = listItems(w);
  if (index < 0 || index >= items.count()) return MRFROMSHORT(FALSE);
  Updating busy(w);
  items.setText(index, text);
  itemsChanged(w);
  return MRFROMSHORT(TRUE);
}

MRESULT listItemHandle(Window& w, SHORT index, bool set, ULONG handle) {
  ListItems& items = listItems(w);
  if (index < 0 || index >= items.count()) return 0;
  if (set) {
    items.setHandle(index, handle);
    return MRFROMSHORT(TRUE);
  }
  return MRFROMLONG(items.handle(index));
}

// Rows the list shows whole: what a page key moves by. At least 1.
SHORT visibleRows(QListView* list) {
  if (listItems(list).count() == 0) return 1;
  list->doItemsLayout();
  const int row = list->sizeHintForRow(0);
  const int rows = row > 0 ? list->viewport()->height() / row : 1;
  return static_cast<SHORT>(std::clamp(rows, 1, 0x7FFF));
}

void reportEdge(HWND hwnd, USHORT how, SHORT rows) {
  sendNotification(hwnd, LN_EDGE, MPFROM2SHORT(how, rows));
}

// A key typed in a list box: true when it was reported to the owner instead
// of moving the selection or searching the items.
bool listKey(HWND hwnd, Window& w, const QKeyEvent& key) {
  QListView* list = listView(w);
  const Qt::KeyboardModifiers mods =
      key.modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
  if (mods == Qt::ControlModifier && (key.key() == Qt::Key_Home || key.key() == Qt::Key_End)) {
    reportEdge(hwnd, key.key() == Qt::Key_Home ? LE_FIRST : LE_LAST, visibleRows(list));
    return true;
  }
  if (mods == Qt::NoModifier) {
    // Only a move from the selected first or last item goes past the items;
    // with nothing selected the key selects as usual.
    const LONG selected = selectedIndex(list);
    const bool atFirst = selected == 0;
    const bool atLast = selected != LIT_NONE && selected == listItems(list).count() - 1;
    USHORT how = 0;
    switch (key.key()) {
      case Qt::Key_Up: how = atFirst ? LE_LINEUP : 0; break;
      case Qt::Key_PageUp: how = atFirst ? LE_PAGEUP : 0; break;
      case Qt::Key_Down: how = atLast ? LE_LINEDOWN : 0; break;
      case Qt::Key_PageDown: how = atLast ? LE_PAGEDOWN : 0; break;
      default: break;
    }
    if (how != 0) {
      reportEdge(hwnd, how, visibleRows(list));
      return true;
    }
  }
  // Printable text (Shift allowed) goes to the owner.
  const QString text = key.text();
  if ((mods & ~Qt::ShiftModifier) != Qt::NoModifier || text.isEmpty()) return false;
  for (QChar c : text)
    if (!c.isPrint() && !c.isSurrogate()) return false;
  const std::string typed = fromQt(text);
  sendNotification(hwnd, LN_CHAR, MPFROMP(const_cast<char*>(typed.c_str())));
  return true;
}

// The wheel over a list box: past the top or the bottom it is reported a
// notch at a time; elsewhere the list scrolls as usual.
bool listWheel(HWND hwnd, Window& w, const QWheelEvent& wheel) {
  QListView* list = listView(w);
  auto* s = w.as<ListState>();
  const int delta = wheel.angleDelta().y();
  const QScrollBar* bar = list->verticalScrollBar();
  const bool pastTop = delta > 0 && bar->value() <= bar->minimum();
  const bool pastBottom = delta < 0 && bar->value() >= bar->maximum();
  if (!pastTop && !pastBottom) {
    s->edgeWheel = 0;
    return false;
  }
  if ((s->edgeWheel > 0) != (delta > 0)) s->edgeWheel = 0;  // turned the other way
  s->edgeWheel += delta;
  if (std::abs(s->edgeWheel) < 120) return true;
  s->edgeWheel = 0;
  reportEdge(hwnd, pastTop ? LE_WHEELUP : LE_WHEELDOWN, visibleRows(list));
  return true;
}

}  // namespace

MRESULT EXPENTRY listBoxProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case LM_QUERYITEMCOUNT: return MRFROMSHORT(listItems(*w).count());
    case LM_INSERTITEM: return listInsertItem(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<PCSZ>(mp2));
    case LM_INSERTMULTITEMS:
      return listInsertMulti(*w, static_cast<const LBOXINFO*>(PVOIDFROMMP(mp1)), static_cast<PSZ*>(PVOIDFROMMP(mp2)));
    case LM_SETTOPINDEX: return listSetTopIndex(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)));
    case LM_QUERYTOPINDEX: return listQueryTopIndex(*w);
    case LM_DELETEITEM: return listDeleteItem(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)));
    case LM_DELETEALL: return listDeleteAll(*w);
    case LM_SELECTITEM:
      return listSelectItem(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), SHORT1FROMMP(mp2) != 0);
    case LM_QUERYSELECTION:
      // Single selection: the selected item, whichever item the search starts from.
      return MRFROMSHORT(selectedIndex(listView(*w)));
    case LM_QUERYITEMTEXTLENGTH: return listQueryItemTextLength(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)));
    case LM_QUERYITEMTEXT:
      return listQueryItemText(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT2FROMMP(mp1)),
                               static_cast<PSZ>(mp2));
    case LM_SETITEMTEXT: return listSetItemText(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<PCSZ>(mp2));
    case LM_SETITEMHANDLE: return listItemHandle(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), true, LONGFROMMP(mp2));
    case LM_QUERYITEMHANDLE: return listItemHandle(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), false, 0);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------------------
// Scroll bar. The slider stands where the program puts it; the user's clicks
// and keys only report, except that the slider follows a drag.

namespace {

struct ScrollState : KindState {
  SHORT pos = 0, first = 0, last = 0;
  bool endPending = false;  // a line or page command waits for its SB_ENDSCROLL
  int wheel = 0;            // wheel turned short of a notch (120), eighths of a degree
};

QScrollBar* scrollBar(Window& w) { return static_cast<QScrollBar*>(w.widget.data()); }

void showScrollState(Window& w) {
  auto* s = w.as<ScrollState>();
  Updating busy(w);
  scrollBar(w)->setRange(s->first, s->last);
  scrollBar(w)->setValue(s->pos);
}

MRESULT scrollSetScrollBar(Window& w, SHORT pos, SHORT first, SHORT last) {
  auto* s = w.as<ScrollState>();
  s->first = std::min(first, last);
  s->last = std::max(first, last);
  s->pos = std::clamp(pos, s->first, s->last);
  showScrollState(w);
  return MRFROMSHORT(TRUE);
}

MRESULT scrollSetPos(Window& w, SHORT pos) {
  auto* s = w.as<ScrollState>();
  if (pos < s->first || pos > s->last) return MRFROMSHORT(FALSE);
  s->pos = pos;
  showScrollState(w);
  return MRFROMSHORT(TRUE);
}

void notifyScroll(HWND hwnd, SHORT pos, USHORT command) {
  Window* w = find(hwnd);
  if (!w || !w->owner) return;
  const ULONG msg = (w->style & SBS_VERT) ? WM_VSCROLL : WM_HSCROLL;
  WinSendMsg(w->owner, msg, MPFROMSHORT(w->id), MPFROM2SHORT(pos, command));
}

void scrollAction(HWND hwnd, int action) {
  Window* w = find(hwnd);
  if (!w || w->updating) return;
  auto* s = w->as<ScrollState>();
  QScrollBar* bar = scrollBar(*w);
  USHORT command = 0;
  switch (action) {
    case QAbstractSlider::SliderSingleStepSub: command = SB_LINEUP; break;
    case QAbstractSlider::SliderSingleStepAdd: command = SB_LINEDOWN; break;
    case QAbstractSlider::SliderPageStepSub: command = SB_PAGEUP; break;
    case QAbstractSlider::SliderPageStepAdd: command = SB_PAGEDOWN; break;
    case QAbstractSlider::SliderMove: return;  // a drag: reported by sliderMoved / sliderReleased
    default: break;
  }
  // Put the slider back before the owner hears of it, so that an SBM_SETPOS
  // from the owner is what counts.
  {
    Updating busy(*w);
    bar->setSliderPosition(s->pos);
  }
  if (command == 0) return;
  s->endPending = true;
  notifyScroll(hwnd, s->pos, command);
}

void scrollDragged(HWND hwnd, int position) {
  Window* w = find(hwnd);
  if (!w || w->updating) return;
  notifyScroll(hwnd, static_cast<SHORT>(position), SB_SLIDERTRACK);
}

// The wheel over a scroll bar acts as its arrows: a line up or down per
// notch, then the end. The slider stays where the owner puts it.
void scrollWheel(HWND hwnd, const QWheelEvent& wheel) {
  Window* w = find(hwnd);
  if (!w) return;
  const QPoint angle = wheel.angleDelta();
  const int delta = angle.y() != 0 ? angle.y() : angle.x();
  auto* s = w->as<ScrollState>();
  if (delta == 0) return;
  if ((s->wheel > 0) != (delta > 0)) s->wheel = 0;  // turned the other way
  s->wheel += delta;
  int notches = s->wheel / 120;
  s->wheel %= 120;
  if (notches == 0) return;
  const USHORT command = notches > 0 ? SB_LINEUP : SB_LINEDOWN;
  for (notches = std::abs(notches); notches > 0; --notches) {
    if (!(w = find(hwnd))) return;  // the owner destroyed it
    notifyScroll(hwnd, w->as<ScrollState>()->pos, command);
  }
  if ((w = find(hwnd))) notifyScroll(hwnd, w->as<ScrollState>()->pos, SB_ENDSCROLL);
}

void scrollReleased(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w || w->updating) return;
  auto* s = w->as<ScrollState>();
  // The slider stays where it was let go.
  s->pos = static_cast<SHORT>(scrollBar(*w)->sliderPosition());
  const SHORT pos = s->pos;
  notifyScroll(hwnd, pos, SB_SLIDERPOSITION);
  notifyScroll(hwnd, pos, SB_ENDSCROLL);
}

}  // namespace

void scrollInputEnded(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w || w->kind != Kind::ScrollBar) return;
  auto* s = w->as<ScrollState>();
  if (!s->endPending) return;
  s->endPending = false;
  notifyScroll(hwnd, s->pos, SB_ENDSCROLL);
}

MRESULT EXPENTRY scrollBarProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  auto* s = w->as<ScrollState>();
  switch (msg) {
    case SBM_SETSCROLLBAR:
      return scrollSetScrollBar(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)), static_cast<SHORT>(SHORT1FROMMP(mp2)),
                                static_cast<SHORT>(SHORT2FROMMP(mp2)));
    case SBM_SETPOS: return scrollSetPos(*w, static_cast<SHORT>(SHORT1FROMMP(mp1)));
    case SBM_QUERYPOS: return MRFROMSHORT(s->pos);
    case SBM_QUERYRANGE: return MRFROM2SHORT(s->first, s->last);
    case SBM_SETTHUMBSIZE: {
      Updating busy(*w);
      scrollBar(*w)->setPageStep(std::max<int>(SHORT1FROMMP(mp1), 1));
      return MRFROMSHORT(TRUE);
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------------------
// Multi-line edit

namespace {

QPlainTextEdit* textEdit(Window& w) { return static_cast<QPlainTextEdit*>(w.widget.data()); }

// A multi-line edit's links, as positions in its document, and the word
// last double-clicked.
struct MleState : KindState {
  std::string text;  // the window text as last set, UTF-8
  // Text set but not yet in the edit (flushMle), and the links set for it:
  // the layout of a new text waits for the event loop, so keystrokes that
  // replace the text faster than it is shown lay out only the last one.
  bool pending = false;
  bool flushPosted = false;
  std::vector<MLELINK> pendingLinks;
  struct Link {
    int start, end;  // document positions, end exclusive
    LONG number;     // its index in the MLM_SETLINKS array
  };
  std::vector<Link> links;
  std::string pickedWord;
};

MleState* mleState(Window& w) { return w.as<MleState>(); }

LONG setLinks(Window& w, const MLELINK* links, LONG count);

// Puts a pending text (and its links) into the edit. Everything that reads
// the edit's document calls this first.
void flushMle(Window& w) {
  MleState* state = mleState(w);
  if (!state->pending) return;
  state->pending = false;
  QString q = toQt(state->text);
  q.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  {
    Updating busy(w);
    textEdit(w)->setPlainText(q);
  }
  std::vector<MLELINK> links;
  links.swap(state->pendingLinks);
  if (!links.empty()) setLinks(w, links.data(), static_cast<LONG>(links.size()));
}

// A new text for the edit: kept, and put in when the event loop next runs
// (or sooner, when something reads the edit).
void setMleText(Window& w, const std::string& text) {
  MleState* state = mleState(w);
  state->text = text;
  state->links.clear();
  state->pendingLinks.clear();
  state->pending = true;
  if (state->flushPosted) return;
  state->flushPosted = true;
  const HWND hwnd = w.hwnd;
  QMetaObject::invokeMethod(
      textEdit(w),
      [hwnd] {
        if (Window* target = find(hwnd); target && target->state) {
          mleState(*target)->flushPosted = false;
          flushMle(*target);
        }
      },
      Qt::QueuedConnection);
}

// The document positions of ascending byte offsets of `text`: the document
// counts UTF-16 units and holds "\r\n" as one line break. Offsets inside a
// character move to its end.
std::vector<int> documentPositions(const std::string& text, const std::vector<std::size_t>& offsets) {
  std::vector<int> out;
  out.reserve(offsets.size());
  std::size_t byte = 0;
  int position = 0;
  for (std::size_t offset : offsets) {
    while (byte < offset && byte < text.size()) {
      const auto c = static_cast<unsigned char>(text[byte]);
      if (c == '\r' && byte + 1 < text.size() && text[byte + 1] == '\n') {
        ++byte;
        continue;
      }
      const std::size_t length = c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
      byte += length;
      position += length == 4 ? 2 : 1;
    }
    out.push_back(position);
  }
  return out;
}

void colourLink(QPlainTextEdit* edit, const MleState::Link& l, QTextCharFormat& format);

LONG setLinks(Window& w, const MLELINK* links, LONG count) {
  MleState* state = mleState(w);
  QPlainTextEdit* edit = textEdit(w);
  Updating busy(w);
  // Whatever links there were go; the text's own format comes back.
  QTextCursor all(edit->document());
  all.select(QTextCursor::Document);
  all.setCharFormat(QTextCharFormat());
  state->links.clear();
  if (!links || count <= 0) return 0;
  std::vector<std::size_t> offsets;
  std::vector<LONG> numbers;
  std::size_t previousEnd = 0;
  for (LONG i = 0; i < count; ++i) {
    const MLELINK& l = links[i];
    if (l.start < 0 || l.length <= 0 || static_cast<std::size_t>(l.start) < previousEnd ||
        static_cast<std::size_t>(l.start) + static_cast<std::size_t>(l.length) > state->text.size())
      continue;
    previousEnd = static_cast<std::size_t>(l.start) + static_cast<std::size_t>(l.length);
    offsets.push_back(static_cast<std::size_t>(l.start));
    offsets.push_back(previousEnd);
    numbers.push_back(i);
  }
  const std::vector<int> positions = documentPositions(state->text, offsets);
  const int last = edit->document()->characterCount() - 1;
  QTextCharFormat link;
  link.setAnchor(true);
  link.setFontUnderline(true);
  link.setForeground(edit->palette().brush(QPalette::Link));
  for (std::size_t i = 0; i + 1 < positions.size(); i += 2) {
    const int start = std::min(positions[i], last), end = std::min(positions[i + 1], last);
    if (end <= start) continue;
    state->links.push_back({start, end, numbers[i / 2]});
    colourLink(edit, state->links.back(), link);
  }
  return static_cast<LONG>(state->links.size());
}

// The link that holds document position `p` (its end included, where the
// cursor stands after the link's last character); -1 for none.
LONG linkAt(const MleState& state, int p) {
  for (const MleState::Link& l : state.links)
    if (p >= l.start && p <= l.end) return l.number;
  return -1;
}

bool isLinkNumber(const MleState& state, LONG n) {
  return std::any_of(state.links.begin(), state.links.end(), [n](const MleState::Link& l) { return l.number == n; });
}

void colourLink(QPlainTextEdit* edit, const MleState::Link& l, QTextCharFormat& format) {
  format.setAnchorHref(QString::number(l.number));
  QTextCursor c(edit->document());
  c.setPosition(l.start);
  c.setPosition(l.end, QTextCursor::KeepAnchor);
  c.mergeCharFormat(format);
}

// The mouse over an MLE's text, and Enter on a link, as notifications. It
// filters the viewport (the mouse) and the edit (keys).
class MleEvents : public QObject {
 public:
  MleEvents(HWND hwnd, QPlainTextEdit* edit) : QObject(edit), hwnd_(hwnd), edit_(edit) {
    edit->viewport()->installEventFilter(this);
    edit->viewport()->setMouseTracking(true);
    edit->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    Window* w = find(hwnd_);
    if (!w || !w->state) return false;
    // The user acts on the text shown: a text set since is put in first.
    // (Never while painting: a new text relays the document out.)
    switch (event->type()) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress: flushMle(*w); break;
      default: break;
    }
    MleState& state = *mleState(*w);
    if (watched == edit_) {
      // A new scheme (or colours set on the edit): the links take its link colour.
      if (event->type() == QEvent::PaletteChange) {
        recolourLinks(state);
        return false;
      }
      if (event->type() != QEvent::KeyPress) return false;
      const int key = static_cast<QKeyEvent*>(event)->key();
      if (key != Qt::Key_Return && key != Qt::Key_Enter) return false;
      const LONG n = linkAt(state, edit_->textCursor().position());
      if (n < 0) return false;
      postNotification(hwnd_, MLN_LINK, MPFROMLONG(n));
      return true;
    }
    switch (event->type()) {
      case QEvent::MouseMove: {
        const bool over = !edit_->anchorAt(static_cast<QMouseEvent*>(event)->position().toPoint()).isEmpty();
        edit_->viewport()->setCursor(over ? Qt::PointingHandCursor : Qt::IBeamCursor);
        return false;
      }
      case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        // A drag that selected text is a selection, not a click.
        if (e->button() != Qt::LeftButton || edit_->textCursor().hasSelection()) return false;
        bool ok = false;
        const LONG n = edit_->anchorAt(e->position().toPoint()).toInt(&ok);
        if (ok && isLinkNumber(state, n))
          postNotification(hwnd_, MLN_LINK, MPFROMLONG(n));
        return false;
      }
      case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton) return false;
        QTextCursor c = edit_->cursorForPosition(e->position().toPoint());
        c.select(QTextCursor::WordUnderCursor);
        const QString word = c.selectedText();
        if (std::none_of(word.begin(), word.end(), [](QChar ch) { return ch.isLetterOrNumber(); })) return false;
        state.pickedWord = fromQt(word);
        postNotification(hwnd_, MLN_WORDPICKED, 0);
        return false;
      }
      default: return false;
    }
  }

  void recolourLinks(const MleState& state) {
    QTextCharFormat link;
    link.setForeground(edit_->palette().brush(QPalette::Link));
    for (const MleState::Link& l : state.links) colourLink(edit_, l, link);
  }

 private:
  HWND hwnd_;
  QPlainTextEdit* edit_;
};

}  // namespace

MRESULT EXPENTRY mleProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETWINDOWPARAMS: {
      bool ok;
      const std::string text = textOfSetParams(mp1, &ok);
      if (!ok) return MRFROMSHORT(FALSE);
      setMleText(*w, text);
      return MRFROMSHORT(TRUE);
    }
    case WM_QUERYWINDOWPARAMS:
      flushMle(*w);
      return answerTextQuery(fromQt(textEdit(*w)->toPlainText()), mp1);
    case MLM_SETREADONLY: {
      const bool was = textEdit(*w)->isReadOnly();
      textEdit(*w)->setReadOnly(SHORT1FROMMP(mp1) != 0);
      return MRFROMSHORT(was);
    }
    case MLM_QUERYREADONLY: return MRFROMSHORT(textEdit(*w)->isReadOnly());
    case MLM_QUERYTEXTLENGTH:
      flushMle(*w);
      return MRFROMLONG(fromQt(textEdit(*w)->toPlainText()).size());
    case MLM_SETLINKS: {
      const auto* links = static_cast<const MLELINK*>(PVOIDFROMMP(mp1));
      const LONG count = LONGFROMMP(mp2);
      MleState* state = mleState(*w);
      if (!state->pending) return MRFROMLONG(setLinks(*w, links, count));
      // With the text: counted as setLinks will keep them.
      state->pendingLinks.assign(links, links + std::max<LONG>(links ? count : 0, 0));
      LONG kept = 0;
      std::size_t previousEnd = 0;
      for (const MLELINK& l : state->pendingLinks) {
        if (l.start < 0 || l.length <= 0 || static_cast<std::size_t>(l.start) < previousEnd ||
            static_cast<std::size_t>(l.start) + static_cast<std::size_t>(l.length) > state->text.size())
          continue;
        previousEnd = static_cast<std::size_t>(l.start) + static_cast<std::size_t>(l.length);
        ++kept;
      }
      return MRFROMLONG(kept);
    }
    case MLM_QUERYPICKEDWORD: {
      const std::string& word = mleState(*w)->pickedWord;
      const LONG size = LONGFROMMP(mp1);
      char* buffer = static_cast<char*>(PVOIDFROMMP(mp2));
      if (!buffer || size <= 0) return MRFROMLONG(0);
      std::size_t n = std::min(word.size(), static_cast<std::size_t>(size - 1));
      while (n > 0 && n < word.size() && (static_cast<unsigned char>(word[n]) & 0xC0) == 0x80) --n;
      std::memcpy(buffer, word.data(), n);
      buffer[n] = '\0';
      return MRFROMLONG(static_cast<LONG>(n));
    }
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------------------
// Static

namespace {

// A frame or a filled rectangle in the foreground or background colour. A
// frame's inside is transparent, so that what lies under it shows.
class ShapeStatic : public QWidget {
 public:
  ShapeStatic(bool filled, bool foreground) : filled_(filled), foreground_(foreground) {
    setAttribute(Qt::WA_TransparentForMouseEvents, !filled);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    const QColor c = palette().color(foreground_ ? QPalette::WindowText : QPalette::Window);
    if (filled_) {
      p.fillRect(rect(), c);
    } else {
      p.setPen(c);
      p.drawRect(rect().adjusted(0, 0, -1, -1));
    }
  }

 private:
  bool filled_, foreground_;
};

// A text static's label. Slanted, it paints its text itself in the italic of
// its font: the font stays as set (by the user too) and comes back upright.
class TextStatic : public QLabel {
 public:
  void setItalic(bool on) {
    if (italic_ == on) return;
    italic_ = on;
    update();
  }

 protected:
  void paintEvent(QPaintEvent* event) override {
    if (!italic_ || textFormat() != Qt::PlainText) {
      QLabel::paintEvent(event);
      return;
    }
    QPainter p(this);
    QFont slanted = font();
    slanted.setItalic(true);
    p.setFont(slanted);
    const int flags = static_cast<int>(alignment()) | (wordWrap() ? Qt::TextWordWrap : 0);
    style()->drawItemText(&p, contentsRect(), flags, palette(), isEnabled(), text(), foregroundRole());
  }

 private:
  bool italic_ = false;
};

// "lead\tfirst\tsecond" as the lead and links numbered from 1.
QString linksMarkup(const std::string& text) {
  const QStringList parts = toQt(text).split(QLatin1Char('\t'));
  QString markup = parts.value(0).toHtmlEscaped();
  for (qsizetype i = 1; i < parts.size(); ++i) {
    markup += i == 1 ? QStringLiteral(" ") : QStringLiteral(", ");
    markup += QStringLiteral("<a href=\"%1\">%2</a>").arg(i).arg(parts[i].toHtmlEscaped());
  }
  return markup;
}

Qt::Alignment alignmentFor(ULONG style) {
  Qt::Alignment a;
  if (style & DT_CENTER) a |= Qt::AlignHCenter;
  else if (style & DT_RIGHT) a |= Qt::AlignRight;
  else a |= Qt::AlignLeft;
  if (style & DT_VCENTER) a |= Qt::AlignVCenter;
  else if (style & DT_BOTTOM) a |= Qt::AlignBottom;
  else a |= Qt::AlignTop;
  return a;
}

}  // namespace

MRESULT EXPENTRY staticProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_SETWINDOWPARAMS: {
      bool ok;
      const std::string text = textOfSetParams(mp1, &ok);
      if (!ok) return MRFROMSHORT(FALSE);
      w->text = text;  // kept as given: the label shows it, the program reads it back
      if (auto* label = qobject_cast<QLabel*>(w->widget.data())) {
        Updating busy(*w);
        label->setText((w->style & DT_LINKS) ? linksMarkup(text) : toQt(text));
      }
      return MRFROMSHORT(TRUE);
    }
    case SM_SETITALIC: {
      const bool on = SHORT1FROMMP(mp1) != 0;
      w->style = on ? (w->style | DT_ITALIC) : (w->style & ~DT_ITALIC);
      if (auto* label = dynamic_cast<TextStatic*>(w->widget.data())) label->setItalic(on);
      return MRFROMSHORT(TRUE);
    }
    case WM_QUERYWINDOWPARAMS: return answerTextQuery(w->text, mp1);
    default: return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

// ---------------------------------------------------------------------------
// The input focus. The layer keeps its own record of the focus window, so
// that WinSetFocus takes effect (and notifies) at once even while the frame
// is not the active window; the toolkit's focus events then only confirm it.

namespace {

HWND focusHwnd = NULLHANDLE;

void notifyFocus(HWND hwnd, bool in) {
  Window* w = find(hwnd);
  if (!w) return;
  if (w->kind == Kind::EntryField) sendNotification(hwnd, in ? EN_SETFOCUS : EN_KILLFOCUS, MPFROMHWND(hwnd));
  if (w->kind == Kind::ListBox) sendNotification(hwnd, in ? LN_SETFOCUS : LN_KILLFOCUS, MPFROMHWND(hwnd));
}

}  // namespace

void takeFocus(HWND hwnd) {
  if (focusHwnd == hwnd) return;
  const HWND old = focusHwnd;
  focusHwnd = hwnd;
  if (old) notifyFocus(old, false);
  notifyFocus(hwnd, true);
}

void loseFocus(HWND hwnd) {
  if (focusHwnd != hwnd) return;
  focusHwnd = NULLHANDLE;
  notifyFocus(hwnd, false);
}

HWND focusWindow() { return find(focusHwnd) ? focusHwnd : NULLHANDLE; }

// ---------------------------------------------------------------------------
// Creation and the user's input

namespace {

// Watches the controls' widgets for what the user does to them.
class ControlFilter : public QObject {
 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    const HWND hwnd = hwndOfWidget(object);
    Window* w = find(hwnd);
    if (!w) return false;
    const bool self = object == w->widget.data();
    switch (event->type()) {
      case QEvent::FocusIn:
      case QEvent::FocusOut: {
        if (!self || static_cast<QFocusEvent*>(event)->reason() == Qt::PopupFocusReason) return false;
        if (event->type() == QEvent::FocusIn) takeFocus(hwnd);
        else loseFocus(hwnd);
        return false;
      }
      case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (w->kind != Kind::ListBox || !self) return false;
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
          sendNotification(hwnd, LN_ENTER, MPFROMHWND(hwnd));
          return true;
        }
        return listKey(hwnd, *w, *key);
      }
      case QEvent::Wheel: {
        auto* wheel = static_cast<QWheelEvent*>(event);
        if (w->kind == Kind::ScrollBar) {
          scrollWheel(hwnd, *wheel);
          return true;  // never moves the slider itself
        }
        if (w->kind == Kind::ListBox && !self) return listWheel(hwnd, *w, *wheel);  // the viewport's
        return false;
      }
      case QEvent::MouseButtonDblClick: {
        // A double click on an item of a list box.
        auto* view = qobject_cast<QListView*>(w->widget.data());
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (view && object == view->viewport() && view->indexAt(mouse->position().toPoint()).isValid())
          sendNotification(hwnd, LN_ENTER, MPFROMHWND(hwnd));
        return false;
      }
      case QEvent::KeyRelease:
        if (w->kind == Kind::ScrollBar && !static_cast<QKeyEvent*>(event)->isAutoRepeat()) scrollInputEnded(hwnd);
        return false;
      case QEvent::MouseButtonRelease:
        if (w->kind == Kind::ScrollBar) scrollInputEnded(hwnd);
        return false;
      case QEvent::ContextMenu: {
        auto* e = static_cast<QContextMenuEvent*>(event);
        QMenu* menu = buildContextMenu(hwnd, w->widget);
        if (!menu) return false;
        menu->exec(e->globalPos());
        delete menu;
        return true;
      }
      case QEvent::DragEnter:
      case QEvent::DragMove: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasColor()) return false;
        e->acceptProposedAction();
        return true;
      }
      case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        if (!e->mimeData()->hasColor()) return false;
        // A colour dropped with Ctrl held colours the text, otherwise the background.
        const bool foreground = e->modifiers() & Qt::ControlModifier;
        dropColor(hwnd, qvariant_cast<QColor>(e->mimeData()->colorData()), foreground);
        e->acceptProposedAction();
        return true;
      }
      default: return false;
    }
  }
};

ControlFilter* controlFilter() {
  static ControlFilter* filter = new ControlFilter;  // lives as long as the program
  return filter;
}

}  // namespace

void installControlFilter(QWidget* widget) {
  widget->installEventFilter(controlFilter());
  widget->setAcceptDrops(true);
  if (auto* area = qobject_cast<QAbstractScrollArea*>(widget)) {
    area->viewport()->installEventFilter(controlFilter());
    area->viewport()->setAcceptDrops(true);
  }
}

std::unique_ptr<Window> createControl(PCSZ className, ULONG style) {
  const std::string name = className;
  auto w = std::make_unique<Window>();
  w->style = style;
  w->className = name;
  if (name == WC_ENTRYFIELD) {
    w->kind = Kind::EntryField;
    w->proc = entryFieldProc;
    w->state = std::make_unique<EntryState>();
    auto* e = new QLineEdit;
    e->setFrame(style & ES_MARGIN);
    e->setReadOnly(style & ES_READONLY);
    if (style & ES_UNREADABLE) e->setEchoMode(QLineEdit::Password);
    e->setAlignment((style & ES_CENTER) ? Qt::AlignHCenter : (style & ES_RIGHT) ? Qt::AlignRight : Qt::AlignLeft);
    w->widget = e;
  } else if (name == WC_LISTBOX) {
    w->kind = Kind::ListBox;
    w->proc = listBoxProc;
    w->state = std::make_unique<ListState>();
    auto* l = new QListView;
    l->setModel(new ListItems(l));  // owned by the view
    l->setSelectionMode((style & LS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                 : QAbstractItemView::SingleSelection);
    l->setUniformItemSizes(true);
    l->setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    l->setHorizontalScrollBarPolicy((style & LS_HORZSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    w->widget = l;
  } else if (name == WC_SCROLLBAR) {
    w->kind = Kind::ScrollBar;
    w->proc = scrollBarProc;
    w->state = std::make_unique<ScrollState>();
    auto* s = new QScrollBar((style & SBS_VERT) ? Qt::Vertical : Qt::Horizontal);
    s->setRange(0, 0);
    s->setTracking(false);
    s->setFocusPolicy((style & WS_TABSTOP) ? Qt::StrongFocus : Qt::NoFocus);
    w->widget = s;
  } else if (name == WC_MLE) {
    w->kind = Kind::Mle;
    w->proc = mleProc;
    w->state = std::make_unique<MleState>();
    auto* m = new QPlainTextEdit;
    m->setReadOnly(style & MLS_READONLY);
    m->setLineWrapMode((style & MLS_WORDWRAP) ? QPlainTextEdit::WidgetWidth : QPlainTextEdit::NoWrap);
    m->setVerticalScrollBarPolicy((style & MLS_VSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    m->setHorizontalScrollBarPolicy((style & MLS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
    m->setFrameShape((style & MLS_BORDER) ? QFrame::StyledPanel : QFrame::NoFrame);
    m->setTabChangesFocus(style & MLS_IGNORETAB);
    if (style & MLS_READONLY) m->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    w->widget = m;
  } else if (name == WC_STATIC) {
    w->kind = Kind::Static;
    w->proc = staticProc;
    switch (style & 0x7F) {
      case SS_FGNDFRAME: w->widget = new ShapeStatic(false, true); break;
      case SS_BKGNDFRAME: w->widget = new ShapeStatic(false, false); break;
      case SS_FGNDRECT: w->widget = new ShapeStatic(true, true); break;
      case SS_BKGNDRECT: w->widget = new ShapeStatic(true, false); break;
      default: {
        auto* label = new TextStatic;
        if (style & DT_LINKS) {
          label->setTextFormat(Qt::RichText);
          label->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
          label->setOpenExternalLinks(false);
        } else {
          label->setTextFormat(Qt::PlainText);
        }
        label->setItalic(style & DT_ITALIC);
        label->setAlignment(alignmentFor(style));
        label->setWordWrap(style & DT_WORDBREAK);
        label->setAutoFillBackground(true);
        w->widget = label;
      }
    }
  } else {
    return nullptr;
  }
  return w;
}

// Connects a control's widget signals once the window has its handle.
void connectControl(HWND hwnd) {
  Window* w = find(hwnd);
  if (!w || !w->widget) return;
  QWidget* widget = w->widget;
  switch (w->kind) {
    case Kind::EntryField:
      QObject::connect(static_cast<QLineEdit*>(widget), &QLineEdit::textEdited, widget, [hwnd] {
        if (Window* win = find(hwnd); win && !win->updating) entryChanged(hwnd);
      });
      break;
    case Kind::ListBox: {
      auto* list = static_cast<QListView*>(widget);
      QObject::connect(list->selectionModel(), &QItemSelectionModel::selectionChanged, widget, [hwnd] {
        Window* win = find(hwnd);
        if (!win || win->updating) return;
        reportSelection(hwnd, selectedIndex(static_cast<QListView*>(win->widget.data())));
      });
      break;
    }
    case Kind::ScrollBar: {
      auto* bar = static_cast<QScrollBar*>(widget);
      QObject::connect(bar, &QAbstractSlider::actionTriggered, widget, [hwnd](int a) { scrollAction(hwnd, a); });
      QObject::connect(bar, &QAbstractSlider::sliderMoved, widget, [hwnd](int p) { scrollDragged(hwnd, p); });
      QObject::connect(bar, &QAbstractSlider::sliderReleased, widget, [hwnd] { scrollReleased(hwnd); });
      break;
    }
    case Kind::Mle:
      new MleEvents(hwnd, static_cast<QPlainTextEdit*>(widget));
      break;
    case Kind::Static:
      if (auto* label = qobject_cast<QLabel*>(widget); label && (w->style & DT_LINKS))
        QObject::connect(label, &QLabel::linkActivated, widget, [hwnd](const QString& link) {
          bool ok = false;
          const int n = link.toInt(&ok);
          if (ok && n > 0) sendNotification(hwnd, SN_LINK, MPFROMLONG(n));
        });
      break;
    default: break;
  }
}

}  // namespace pmlayer

using namespace pmlayer;

namespace {

void sendMouse(QWidget* target, QEvent::Type type, Qt::MouseButton button, QPoint at) {
  const Qt::MouseButtons held = type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::MouseButtons(button);
  QMouseEvent event(type, QPointF(at), target->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &event);
}

}  // namespace

BOOL PmClickText(HWND hwnd, LONG offset, ULONG clicks) {
  Window* w = find(hwnd);
  if (!w || w->kind != Kind::Mle || offset < 0 || clicks < 1 || clicks > 2) return FALSE;
  MleState* state = mleState(*w);
  if (static_cast<std::size_t>(offset) >= state->text.size()) return FALSE;
  flushMle(*w);
  QPlainTextEdit* edit = textEdit(*w);
  const std::vector<int> p = documentPositions(state->text, {static_cast<std::size_t>(offset)});
  QTextCursor c(edit->document());
  c.setPosition(std::min(p[0], edit->document()->characterCount() - 1));
  const QRect left = edit->cursorRect(c);
  c.movePosition(QTextCursor::NextCharacter);
  const QRect right = edit->cursorRect(c);
  // The middle of the character, or just inside it when it ends its line.
  const int x = right.y() == left.y() ? (left.x() + right.x()) / 2 : left.x() + 2;
  const QPoint at(x, left.center().y());
  QWidget* viewport = edit->viewport();
  sendMouse(viewport, QEvent::MouseButtonPress, Qt::LeftButton, at);
  sendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, at);
  if (clicks == 2) {
    sendMouse(viewport, QEvent::MouseButtonDblClick, Qt::LeftButton, at);
    sendMouse(viewport, QEvent::MouseButtonRelease, Qt::LeftButton, at);
  }
  return TRUE;
}

BOOL PmPressSideButton(HWND hwnd, ULONG button) {
  Window* w = find(hwnd);
  if (!w || !w->widget || (button != PMBUTTON_BACK && button != PMBUTTON_FORWARD)) return FALSE;
  QWidget* target = w->widget;
  if (auto* area = qobject_cast<QAbstractScrollArea*>(target)) target = area->viewport();
  const Qt::MouseButton b = button == PMBUTTON_BACK ? Qt::BackButton : Qt::ForwardButton;
  sendMouse(target, QEvent::MouseButtonPress, b, QPoint(2, 2));
  sendMouse(target, QEvent::MouseButtonRelease, b, QPoint(2, 2));
  return TRUE;
}

