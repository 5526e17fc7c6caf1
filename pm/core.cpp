// Anchor block, message queue, window classes and the window table: the
// parts every window shares.

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>

#include "codepage/codepage.h"
#include "pm/internal.h"

namespace pmlayer {

namespace {

// A registered window class: the window procedure, the class style, and how many zeroed window
// words each window of the class gets (createRegistered assigns `windowData` zeros to `words`).
struct WindowClass {
  PFNWP proc = nullptr;
  ULONG style = 0;
  ULONG windowData = 0;
};

// A snapshot of one parent's child list, taken by WinBeginEnumWindows, with a cursor into it.
// Later changes to the real list do not affect it.
struct Enumeration {
  std::vector<HWND> list;
  std::size_t next = 0;
};

// Everything the layer holds, for the one thread that uses it.
struct Layer {
  bool initialized = false;
  // Holds the QApplication only when WinInitialize had to create one. An application that already
  // existed is left to its own owner.
  std::unique_ptr<QApplication> ownApplication;
  // Set by WinCreateMsgQueue. While it is false, WinPostMsg, WinGetMsg and WinPeekMsg all fail.
  bool queue = false;
  // Posted messages in FIFO order. takeMessage removes the first one that matches a filter, not
  // necessarily the front.
  std::deque<QMSG> messages;
  // Owns every window. A window stays here, flagged `destroying`, until destroyTree erases it, and
  // find hides flagged ones.
  std::unordered_map<HWND, std::unique_ptr<Window>> windows;
  std::map<std::string, WindowClass> classes;
  std::map<HENUM, Enumeration> enumerations;
  // Starts at 1 so that no enumeration gets the handle 0, which callers read as failure.
  HENUM nextEnum = 1;
  // Handles are handed out in increasing order from here and never reused, not even after
  // WinTerminate.
  HWND nextHandle = 0x10000;
  // WinGetLastError reads this and resets it to PMERR_OK.
  ERRORID lastError = PMERR_OK;
  // Started in WinInitialize. Its elapsed milliseconds stamp each posted message.
  QElapsedTimer clock;
  std::vector<HWND> topLevels;  // frames and other desktop children, top first
};

// A function-local static, so the layer is built on first use rather than at start-up.
Layer& layer() {
  static Layer instance;
  return instance;
}

// QApplication keeps references to these for its whole life.
int gArgc = 1;
// QApplication keeps argc by reference and argv by pointer, so both live at namespace scope, not
// on WinInitialize's stack.
char gArgv0[] = "lexora";
char* gArgv[] = {gArgv0, nullptr};

}  // namespace

// Looks the window up again by handle, so a window destroyed while the guard was alive is skipped
// instead of touched.
Updating::~Updating() {
  if (Window* w = find(hwnd_)) --w->updating;
}

// Returns null for unknown handles and for windows already marked `destroying`. Code running
// inside destroyTree therefore sees a dying window as gone.
Window* find(HWND hwnd) {
  auto& windows = layer().windows;
  auto it = windows.find(hwnd);
  return it == windows.end() || it->second->destroying ? nullptr : it->second.get();
}

bool initialized() { return layer().initialized; }
void setError(ERRORID e) { layer().lastError = e; }
HWND newHandle() { return layer().nextHandle++; }

// The reference is taken before the move, because `w` is empty afterwards. A handle already in the
// table would have its window replaced.
Window& addWindow(std::unique_ptr<Window> w) {
  Window& ref = *w;
  layer().windows[w->hwnd] = std::move(w);
  return ref;
}

// The property ties a widget back to its window handle. destroyTree clears it again.
void tagWidget(QWidget* widget, HWND hwnd) {
  widget->setProperty("pmhwnd", QVariant::fromValue<qulonglong>(hwnd));
}

// Walks up the Qt parent chain, so an inner child widget of a control reports the control's
// handle. Returns NULLHANDLE when no ancestor carries the tag.
HWND hwndOfWidget(const QObject* o) {
  for (; o != nullptr; o = o->parent()) {
    const QVariant v = o->property("pmhwnd");
    if (v.isValid()) return static_cast<HWND>(v.toULongLong());
  }
  return NULLHANDLE;
}

// This height is what y coordinates are flipped against for desktop children. It is 0 when there
// is no screen.
LONG screenHeight() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().height() : 0;
}

// Converts a bottom-up rectangle into Qt's top-down one. For example, with parentHeight 600, y 100
// and cy 50, the top is 600 - 100 - 50 = 450, so the bottom edge sits 100 pixels above the
// parent's bottom.
QRect toQtRect(LONG x, LONG y, LONG cx, LONG cy, LONG parentHeight) {
  // Any 32-bit position maps without overflow: the flip is computed in 64
  // bits, and what Qt is given stays within its own limit for widget sizes
  // (QWIDGETSIZE_MAX, 2^24 - 1), where its x + width cannot overflow either.
  constexpr std::int64_t kLimit = (1 << 24) - 1;
  // Negative sizes become 0 before the flip, so a negative cy cannot push the top below y.
  const std::int64_t width = std::clamp<std::int64_t>(cx, 0, kLimit);
  const std::int64_t height = std::clamp<std::int64_t>(cy, 0, kLimit);
  const std::int64_t top = std::int64_t{parentHeight} - y - height;
  return QRect(static_cast<int>(std::clamp<std::int64_t>(x, -kLimit, kLimit)),
               static_cast<int>(std::clamp<std::int64_t>(top, -kLimit, kLimit)), static_cast<int>(width),
               static_cast<int>(height));
}

QSize desktopSize() {
  QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->virtualGeometry().size() : QSize();
}

// Only direct children of the desktop count. Object windows (HWND_OBJECT) are not top-level.
static bool isTopLevel(const Window& w) { return w.parent == HWND_DESKTOP; }

// A null parent widget makes the new widget a window of its own; this is what HWND_DESKTOP and
// HWND_OBJECT produce.
QWidget* parentWidgetFor(HWND parent) {
  if (parent == HWND_DESKTOP || parent == HWND_OBJECT) return nullptr;
  Window* p = find(parent);
  return p ? p->widget.data() : nullptr;
}

// Climbs parents until it reaches the window whose parent is the desktop. It returns NULLHANDLE
// for object windows, or when the chain breaks at an unknown handle.
HWND frameOf(HWND hwnd) {
  for (Window* w = find(hwnd); w != nullptr; w = find(w->parent))
    if (isTopLevel(*w)) return w->hwnd;
  return NULLHANDLE;
}

// The Updating guard raises the window's `updating` count while the layer itself moves the widget.
// A child is flipped against its parent's `cy`, not against its own widget's parent.
void applyGeometry(Window& w) {
  if (!w.widget) return;
  Updating busy(w);
  if (isTopLevel(w)) {
    w.widget->setGeometry(toQtRect(w.x, w.y, w.cx, w.cy, screenHeight()));
  } else if (Window* p = find(w.parent)) {
    w.widget->setGeometry(toQtRect(w.x, w.y, w.cx, w.cy, p->cy));
  }
}

// Needed after a parent's height changes, because every child's Qt top depends on that height.
void applyChildrenGeometry(Window& w) {
  for (HWND c : w.children)
    if (Window* child = find(c)) applyGeometry(*child);
}

// Only the parts selected by move and size change. Children are re-placed only when the height
// changed: a width change leaves their flipped positions the same. WM_SIZE carries the old size in
// mp1 and the new one in mp2, and is sent only on a real change. For example, resizing 200x100 to
// 200x150 re-places the children and sends WM_SIZE.
void setRect(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, bool move, bool size) {
  Window* w = find(hwnd);
  if (!w) return;
  const LONG oldCx = w->cx, oldCy = w->cy;
  if (move) {
    w->x = x;
    w->y = y;
  }
  if (size) {
    w->cx = cx;
    w->cy = cy;
  }
  applyGeometry(*w);
  if (w->cy != oldCy) applyChildrenGeometry(*w);
  if (w->cx != oldCx || w->cy != oldCy)
    WinSendMsg(hwnd, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(w->cx, w->cy));
}

// The child is removed first, so it never appears twice. HWND_BOTTOM appends it. A handle found in
// the list puts it just after (below) that handle, and anything else, HWND_TOP included, puts it
// at the front. The front of the list is the top.
void insertChild(Window& parent, HWND child, HWND insertBehind) {
  auto& list = parent.children;
  list.erase(std::remove(list.begin(), list.end(), child), list.end());
  if (insertBehind == HWND_BOTTOM) {
    list.push_back(child);
  } else {
    auto it = std::find(list.begin(), list.end(), insertBehind);
    list.insert(it == list.end() ? list.begin() : it + 1, child);
  }
  restack(parent);
}

// Widgets that are windows of their own are skipped, since raising them would reorder desktop
// windows, not siblings. A frame is redrawn because its children changed order.
void restack(Window& parent) {
  // Raising from the bottom up leaves the first of the list on top.
  for (auto it = parent.children.rbegin(); it != parent.children.rend(); ++it)
    if (Window* c = find(*it); c && c->widget && !c->widget->isWindow()) c->widget->raise();
  if (parent.kind == Kind::Frame) updateDrawing(parent.hwnd);
}

// WM_CONTROL goes synchronously to the owner, with the sender's id and the code packed in mp1. A
// window without an owner gets 0 and nothing is sent.
MRESULT sendNotification(HWND from, USHORT code, MPARAM mp2) {
  Window* w = find(from);
  if (!w || !w->owner) return 0;
  return WinSendMsg(w->owner, WM_CONTROL, MPFROM2SHORT(w->id, code), mp2);
}

// The same notification as sendNotification, but queued. It goes nowhere when the sender is gone
// or has no owner.
void postNotification(HWND from, USHORT code, MPARAM mp2) {
  Window* w = find(from);
  if (w && w->owner) WinPostMsg(w->owner, WM_CONTROL, MPFROM2SHORT(w->id, code), mp2);
}

void postQuit(HWND hwnd) { WinPostMsg(hwnd, WM_QUIT, 0, 0); }

static void destroyTree(HWND hwnd);

// Roots are collected first because destroyTree erases from the table, which would break iteration
// over it.
void destroyAll() {
  std::vector<HWND> all;
  for (auto& [h, w] : layer().windows)
    if (!w->destroying && (w->parent == HWND_DESKTOP || w->parent == HWND_OBJECT)) all.push_back(h);
  for (HWND h : all) destroyTree(h);
}

// Returns the list the window is ranked in: topLevels for desktop children, the parent's children
// otherwise, and null for object windows.
static std::vector<HWND>* siblingsOf(const Window& w) {
  if (w.parent == HWND_DESKTOP) return &layer().topLevels;
  if (Window* p = find(w.parent)) return &p->children;
  return nullptr;
}

// Sends WM_DESTROY to the window, then to its children; then forgets them
// all and deletes their widgets.
static void destroyTree(HWND hwnd) {
  // The window procedure sees WM_DESTROY while the window and all of its children still exist.
  Window* w = find(hwnd);
  if (!w) return;
  WinSendMsg(hwnd, WM_DESTROY, 0, 0);
  // Looked up again because the WM_DESTROY handler may itself have destroyed the window.
  w = find(hwnd);
  if (!w) return;
  // A copy, because each child's destroyTree erases that child from this very list.
  const std::vector<HWND> children = w->children;
  for (HWND c : children) destroyTree(c);
  // Windows owned by this one that belong to no parent (submenus) go too.
  std::vector<HWND> owned;
  for (auto& [h, other] : layer().windows)
    if (other->owner == hwnd && other->parent == HWND_OBJECT && !other->destroying) owned.push_back(h);
  for (HWND o : owned) destroyTree(o);
  // The recursive calls may have removed this window as well, and they may have rehashed the
  // table, so the old pointer cannot be trusted.
  w = find(hwnd);
  if (!w) return;
  // From here on, find treats the window as gone, so re-entrant calls during widget teardown
  // ignore it.
  w->destroying = true;
  if (auto* siblings = siblingsOf(*w))
    siblings->erase(std::remove(siblings->begin(), siblings->end(), hwnd), siblings->end());
  if (w->widget) {
    QWidget* widget = w->widget.data();
    // Untagging keeps hwndOfWidget from mapping the still-alive widget back to this handle until
    // the deferred delete runs.
    widget->setProperty("pmhwnd", QVariant());
    widget->hide();
    widget->setParent(nullptr);
    // Later, not now: the widget may be the one whose signal led here.
    widget->deleteLater();
  }
  layer().windows.erase(hwnd);
}

// ---------------------------------------------------------------------------
// text.cpp lives here too: window text is UTF-8. The system code page is kept
// only to read back what older profiles stored in it.

namespace {
// Opened when old stored text first needs it, not at start-up: building its
// tables costs more than the rest of WinInitialize.
struct SystemCodePage {
  // Empty when the system code page could not be opened. `tried` keeps that failure from being
  // retried on every call.
  std::optional<lexora::CodePage> codePage;
  bool tried = false;
};
SystemCodePage& systemCpState() {
  static SystemCodePage state;
  return state;
}
// Opens the code page on first call only and then reuses it, so the cost is paid once. Returns
// null when opening failed.
const lexora::CodePage* systemCp() {
  SystemCodePage& s = systemCpState();
  if (!s.tried) {
    s.tried = true;
    if (lexora::CodePageResult opened = lexora::systemCodePage()) s.codePage = std::move(opened.codePage);
  }
  return s.codePage ? &*s.codePage : nullptr;
}
}  // namespace

QString toQt(std::string_view text) {
  // Malformed bytes show as U+FFFD.
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

// The reverse of toQt: window text leaves Qt as UTF-8 bytes.
std::string fromQt(const QString& text) {
  const QByteArray utf8 = text.toUtf8();
  return std::string(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}

// A code page of 0 means the text is already UTF-8. If the named code page cannot be opened, the
// bytes are read as UTF-8 rather than lost. A non-ASCII string opens the code page again on each
// call.
QString toQtWithCodePage(std::string_view text, ULONG codePage) {
  if (codePage == 0) return toQt(text);
  // Text that is plain ASCII reads the same in every code page (menus are):
  // no code page is opened for it.
  if (std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; }))
    return toQt(text);
  lexora::CodePageResult r = lexora::CodePage::open(std::to_string(codePage));
  if (!r) return toQt(text);
  const std::string utf8 = r.codePage->toUtf8(text);
  return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

// Text that is valid UTF-8 is taken as it is. Anything else is read in the system code page, or as
// UTF-8 with replacement characters when that page is unavailable.
QString toQtFromStoredText(std::string_view text) {
  if (isUtf8(text) || !systemCp()) return toQt(text);
  return toQt(systemCp()->toUtf8(text));
}

// Fails on the first byte that does not start a complete, valid UTF-8 sequence. For example,
// "caf\xC3\xA9" is accepted, while "caf\xE9" is rejected because E9 is not followed by
// continuation bytes. Empty text counts as UTF-8.
bool isUtf8(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    // ASCII, most of what list boxes are filled with, needs no decoding.
    if (static_cast<unsigned char>(text[i]) < 0x80) {
      ++i;
      continue;
    }
    const std::size_t n = utf8CharLength(text, i);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

// Returns the length of the UTF-8 sequence starting at `at`, or 0 if it is invalid. `at` must be
// inside the text. Lead bytes C0, C1 and F5 to FF are refused outright. For example, E2 82 AC
// decodes to 0x20AC with n 3, and ED A0 80 decodes to 0xD800, a surrogate, so it gives 0.
std::size_t utf8CharLength(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b = byte(at);
  if (b < 0x80) return 1;
  std::size_t n;
  char32_t c;
  if (b >= 0xC2 && b <= 0xDF) { n = 2; c = b & 0x1F; }
  else if (b >= 0xE0 && b <= 0xEF) { n = 3; c = b & 0x0F; }
  else if (b >= 0xF0 && b <= 0xF4) { n = 4; c = b & 0x07; }
  else return 0;
  // A sequence cut short by the end of the text is invalid, not read past the end.
  if (at + n > text.size()) return 0;
  for (std::size_t k = 1; k < n; ++k) {
    if ((byte(at + k) & 0xC0) != 0x80) return 0;
    c = (c << 6) | (byte(at + k) & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not characters.
  if ((n == 3 && c < 0x800) || (n == 4 && (c < 0x10000 || c > 0x10FFFF)) || (c >= 0xD800 && c <= 0xDFFF)) return 0;
  return n;
}

// The longest prefix of at most maxBytes bytes that does not split a valid character. For example,
// "a\xC3\xA9" with maxBytes 2 gives 1, because the two-byte é would not fit.
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes) {
  if (text.size() <= maxBytes) return text.size();
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t n = std::max<std::size_t>(utf8CharLength(text, end), 1);  // a malformed byte stands alone
    if (end + n > maxBytes) break;
    end += n;
  }
  return end;
}

// Copies at most size - 1 bytes, always ends them with a NUL, and returns how many bytes it copied
// (without the NUL). A null buffer or a size of 0 copies nothing.
std::size_t copyText(std::string_view text, char* buffer, std::size_t size) {
  if (!buffer || size == 0) return 0;
  const std::size_t n = utf8Prefix(text, size - 1);
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
  return n;
}

std::string fromCString(PCSZ text) { return text ? std::string(text) : std::string(); }

// ---------------------------------------------------------------------------
// Public services

using pmlayer::find;

// Desktop children in z order, the top one first. WinCreateWindow adds new ones at the front.
std::vector<HWND>& topLevels() { return layer().topLevels; }

}  // namespace pmlayer

using namespace pmlayer;

// Returns 1 as the anchor block. A second call returns 1 at once, without checking the code page
// again.
HAB WinInitialize(ULONG) {
  Layer& l = layer();
  if (l.initialized) return 1;
  if (const std::string problem = lexora::checkSystemCodePage(); !problem.empty()) {
    // The code page still reads dictionaries that record none: a wrong one
    // would garble them, so refuse to start.
    std::fprintf(stderr, "lexora: %s\n", problem.c_str());
    l.lastError = PMERR_CODEPAGE;
    return NULLHANDLE;
  }
  // Every menu bar lies inside its frame (menu.cpp). Said before any is
  // made, Qt does not first ask the desktop for a menu bar of its own (over
  // D-Bus: about 1.5 ms at start).
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);
  // An existing QApplication, such as one made by a host program, is reused and not owned.
  if (QApplication::instance() == nullptr) l.ownApplication = std::make_unique<QApplication>(gArgc, gArgv);
  installStyle();
  l.clock.start();
  l.initialized = true;
  l.lastError = PMERR_OK;
  return 1;
}

// The order matters. Windows are destroyed while Qt still runs, their deferred widget deletions
// are flushed, and only then can the layer's own QApplication go. The code page state is reset, so
// the next WinInitialize opens it afresh.
BOOL WinTerminate(HAB) {
  Layer& l = layer();
  if (!l.initialized) return FALSE;
  destroyAll();
  l.messages.clear();
  l.queue = false;
  l.classes.clear();
  l.enumerations.clear();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  l.ownApplication.reset();
  systemCpState() = SystemCodePage{};
  l.initialized = false;
  return TRUE;
}

// There is one queue flag for the whole layer, and the handle is always 1. Calling it again only
// sets the flag again.
HMQ WinCreateMsgQueue(HAB hab, LONG) {
  if (!hab || !initialized()) {
    setError(PMERR_NOT_INITIALIZED);
    return NULLHANDLE;
  }
  layer().queue = true;
  return 1;
}

// Pending messages are dropped along with the queue.
BOOL WinDestroyMsgQueue(HMQ hmq) {
  if (!hmq || !layer().queue) return FALSE;
  layer().queue = false;
  layer().messages.clear();
  return TRUE;
}

ERRORID WinGetLastError(HAB) {
  const ERRORID e = layer().lastError;
  layer().lastError = PMERR_OK;
  return e;
}

// A zero window filter matches any window, and 0, 0 matches any message. When first is greater
// than last, the range wraps: first 10 and last 5 accept 10 and up, or 5 and down.
static bool matches(const QMSG& m, HWND hwndFilter, ULONG first, ULONG last) {
  if (hwndFilter && m.hwnd != hwndFilter) return false;
  if (first == 0 && last == 0) return true;
  if (first <= last) return m.msg >= first && m.msg <= last;
  return m.msg >= first || m.msg <= last;  // a wrapping range leaves out the middle
}

// Scans in posting order, so the oldest matching message wins. After the erase, the function
// returns at once, so the invalidated iterator is never used again.
static bool takeMessage(PQMSG pqmsg, HWND hwndFilter, ULONG first, ULONG last, bool remove) {
  auto& q = layer().messages;
  for (auto it = q.begin(); it != q.end(); ++it) {
    if (!matches(*it, hwndFilter, first, last)) continue;
    if (pqmsg) *pqmsg = *it;
    if (remove) q.erase(it);
    return true;
  }
  return false;
}

// Blocks until a matching message is posted. WM_QUIT is still copied out, but makes it return
// FALSE. It also returns FALSE when the queue is destroyed while waiting.
BOOL WinGetMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast) {
  if (!layer().queue) {
    setError(PMERR_NO_MSG_QUEUE);
    if (pqmsg) std::memset(pqmsg, 0, sizeof *pqmsg);
    return FALSE;
  }
  QMSG m{};
  while (!takeMessage(&m, hwndFilter, msgFilterFirst, msgFilterLast, true)) {
    // The user's input is handled in here; it sends notifications at once
    // and may post messages, which end the wait.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    if (!layer().queue) return FALSE;
  }
  if (pqmsg) *pqmsg = m;
  return m.msg == WM_QUIT ? FALSE : TRUE;
}

// Never blocks: pending Qt events are handled once, then the queue is checked. PM_REMOVE decides
// whether the message is taken or only looked at.
BOOL WinPeekMsg(HAB, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast, ULONG fl) {
  if (!layer().queue) return FALSE;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  return takeMessage(pqmsg, hwndFilter, msgFilterFirst, msgFilterLast, (fl & PM_REMOVE) != 0) ? TRUE
                                                                                              : FALSE;
}

// A message with no window (posted with a null handle) is not delivered and yields 0.
MRESULT WinDispatchMsg(HAB, PQMSG pqmsg) {
  if (!pqmsg || !pqmsg->hwnd) return 0;
  return WinSendMsg(pqmsg->hwnd, pqmsg->msg, pqmsg->mp1, pqmsg->mp2);
}

// Synchronous: the window procedure runs on the caller's stack, and its result is returned
// directly.
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w || !w->proc) {
    setError(PMERR_INVALID_HWND);
    return 0;
  }
  return w->proc(hwnd, msg, mp1, mp2);
}

// A null handle is allowed and queues a message for no window. The message is stamped with the
// milliseconds since WinInitialize and with the pointer position. The wake-up ends a WinGetMsg
// blocked in processEvents.
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  if (!layer().queue || (hwnd && !find(hwnd))) {
    setError(hwnd ? PMERR_INVALID_HWND : PMERR_NO_MSG_QUEUE);
    return FALSE;
  }
  QMSG m{};
  m.hwnd = hwnd;
  m.msg = msg;
  m.mp1 = mp1;
  m.mp2 = mp2;
  m.time = static_cast<ULONG>(layer().clock.elapsed());
  WinQueryPointerPos(HWND_DESKTOP, &m.ptl);
  layer().messages.push_back(m);
  if (auto* dispatcher = QAbstractEventDispatcher::instance()) dispatcher->wakeUp();
  return TRUE;
}

// Handles the few messages that have a default: closing ends the loop, text is stored and queried,
// and system commands are forwarded. Everything else returns 0.
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  switch (msg) {
    case WM_CLOSE:
      // WM_QUIT is posted to this window, so WinGetMsg returns FALSE and a standard message loop
      // ends.
      postQuit(hwnd);
      return 0;
    case WM_SETWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp || !(wp->fsStatus & WPM_TEXT)) return MRFROMSHORT(FALSE);
      // Takes exactly cchText bytes, so the text need not be NUL-terminated. Only a widget that is
      // a window shows it, as its title.
      w->text = wp->pszText ? std::string(wp->pszText, wp->cchText) : std::string();
      if (w->widget && w->widget->isWindow()) w->widget->setWindowTitle(toQt(w->text));
      return MRFROMSHORT(TRUE);
    }
    case WM_QUERYWINDOWPARAMS: {
      auto* wp = static_cast<PWNDPARAMS>(PVOIDFROMMP(mp1));
      if (!wp) return MRFROMSHORT(FALSE);
      // The length is in UTF-8 bytes, not characters.
      if (wp->fsStatus & WPM_CCHTEXT) wp->cchText = static_cast<ULONG>(w->text.size());
      if ((wp->fsStatus & WPM_TEXT) && wp->pszText && wp->cchText > 0)
        wp->cchText = static_cast<ULONG>(copyText(w->text, wp->pszText, wp->cchText));
      return MRFROMSHORT(TRUE);
    }
    case WM_SYSCOMMAND:
      // A client hands system commands to its frame.
      if (Window* p = find(w->parent); p && p->kind == Kind::Frame) return WinSendMsg(p->hwnd, msg, mp1, mp2);
      return 0;
    default:
      return 0;
  }
}

// Names that start with '#' are reserved for built-in controls, which WinCreateWindow routes to
// createControl. Registering a name again replaces the earlier class.
BOOL WinRegisterClass(HAB, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData) {
  if (!pszClassName || !*pszClassName || !pfnWndProc || pszClassName[0] == '#') {
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  layer().classes[pszClassName] = WindowClass{pfnWndProc, flStyle, cbWindowData};
  return TRUE;
}

namespace pmlayer {
// Creates a window of a registered class: a plain widget, or no widget under
// HWND_OBJECT. Sends WM_CREATE; a nonzero reply refuses the window.
std::unique_ptr<Window> createRegistered(PCSZ className, ULONG style) {
  // An unknown class name yields null, which WinCreateWindow reports as PMERR_INVALID_CLASS.
  auto it = layer().classes.find(className);
  if (it == layer().classes.end()) return nullptr;
  auto w = std::make_unique<Window>();
  w->kind = Kind::Plain;
  w->proc = it->second.proc;
  w->className = className;
  w->style = style;
  w->words.assign(it->second.windowData, 0);
  return w;
}
}  // namespace pmlayer

// The steps are, in order: the window is created, given its handle and settings, and put into the
// table. Then it gets a widget, is ranked among its siblings, and gets its geometry and
// presentation. Only after that does WM_CREATE run, followed by text, visibility and enabling.
HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y, LONG cx,
                     LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id, PVOID pCtlData,
                     PVOID pPresParams) {
  if (!initialized() || !pszClass) {
    setError(initialized() ? PMERR_INVALID_PARM : PMERR_NOT_INITIALIZED);
    return NULLHANDLE;
  }
  if (hwndParent != HWND_DESKTOP && hwndParent != HWND_OBJECT && !find(hwndParent)) {
    setError(PMERR_INVALID_HWND);
    return NULLHANDLE;
  }
  std::unique_ptr<Window> w =
      pszClass[0] == '#' ? createControl(pszClass, flStyle) : createRegistered(pszClass, flStyle);
  if (!w) {
    setError(PMERR_INVALID_CLASS);
    return NULLHANDLE;
  }
  const HWND hwnd = newHandle();
  w->hwnd = hwnd;
  w->parent = hwndParent;
  // Desktop and object owners are stored as no owner, so notifications from this window go
  // nowhere.
  w->owner = (hwndOwner == HWND_DESKTOP || hwndOwner == HWND_OBJECT) ? NULLHANDLE : hwndOwner;
  w->id = id;
  w->x = x;
  w->y = y;
  // Negative sizes are stored as 0.
  w->cx = std::max<LONG>(cx, 0);
  w->cy = std::max<LONG>(cy, 0);
  Window& win = addWindow(std::move(w));
  if (hwndParent != HWND_OBJECT) {
    if (win.kind == Kind::Plain) {
      win.widget = new QWidget(parentWidgetFor(hwndParent));
      // Closing a desktop child then does not count toward Qt's quit-on-last-window-closed, so
      // only WM_QUIT ends the program.
      if (hwndParent == HWND_DESKTOP) win.widget->setAttribute(Qt::WA_QuitOnClose, false);
    }
    if (win.widget) {
      // A control may build its widget without a parent; it is placed under the parent's widget
      // here.
      if (!win.widget->parentWidget() && hwndParent != HWND_DESKTOP) win.widget->setParent(parentWidgetFor(hwndParent));
      tagWidget(win.widget, hwnd);
      installControlFilter(win.widget);
      connectControl(hwnd);
    }
  } else if (win.widget) {
    // Some control kinds create a widget, which is discarded for object windows.
    delete win.widget.data();  // object windows have no widget
  }
  if (hwndParent == HWND_DESKTOP) {
    // A new desktop child goes to the top of the z order.
    topLevels().insert(topLevels().begin(), hwnd);
  } else if (Window* p = find(hwndParent)) {
    // An insert-behind handle that is unknown, other than HWND_BOTTOM, means the top.
    insertChild(*p, hwnd, hwndInsertBehind == HWND_BOTTOM || find(hwndInsertBehind) ? hwndInsertBehind : HWND_TOP);
  }
  applyGeometry(win);
  if (pPresParams) takePresParams(hwnd, static_cast<const PRESPARAMS*>(pPresParams));
  applyPresentation(win);
  if (win.kind == Kind::Plain) {
    CREATESTRUCT cs{pPresParams, pCtlData, id, hwndInsertBehind, hwndOwner, cy, cx, y, x, flStyle,
                    pszName, pszClass, hwndParent};
    // WM_CREATE sees a complete window with its geometry. A nonzero reply destroys it again, and
    // creation returns NULLHANDLE.
    if (WinSendMsg(hwnd, WM_CREATE, MPFROMP(pCtlData), MPFROMP(&cs)) != 0) {
      WinDestroyWindow(hwnd);
      return NULLHANDLE;
    }
  }
  // The WM_CREATE handler may have destroyed the window itself.
  if (!find(hwnd)) return NULLHANDLE;
  if (pszName) WinSetWindowText(hwnd, pszName);
  // Showing comes last, so the first paint already has the final geometry and text.
  if (Window* again = find(hwnd); again && again->widget && (flStyle & WS_VISIBLE)) again->widget->show();
  if (Window* again = find(hwnd); again && again->widget && (flStyle & WS_DISABLED)) again->widget->setEnabled(false);
  return hwnd;
}

// Destroys the whole subtree and the owned object windows, as destroyTree describes.
BOOL WinDestroyWindow(HWND hwnd) {
  if (!find(hwnd)) {
    setError(PMERR_INVALID_HWND);
    return FALSE;
  }
  destroyTree(hwnd);
  return TRUE;
}

BOOL WinIsWindow(HAB, HWND hwnd) { return find(hwnd) ? TRUE : FALSE; }

// Searches only direct children, top first, and returns the first with that id.
HWND WinWindowFromID(HWND hwndParent, ULONG id) {
  Window* p = find(hwndParent);
  if (!p) return NULLHANDLE;
  for (HWND c : p->children)
    if (Window* w = find(c); w && w->id == id) return c;
  return NULLHANDLE;
}

// QW_TOP and QW_BOTTOM look at the window's own children. QW_NEXT and QW_PREV look at its
// siblings, where next is the one below. Object windows have no sibling list, so they get
// NULLHANDLE.
HWND WinQueryWindow(HWND hwnd, LONG cmd) {
  Window* w = find(hwnd);
  if (!w) return NULLHANDLE;
  if (cmd == QW_OWNER) return w->owner;
  if (cmd == QW_PARENT) return w->parent;
  const std::vector<HWND>* list = nullptr;
  if (cmd == QW_TOP || cmd == QW_BOTTOM) {
    list = &w->children;
    if (list->empty()) return NULLHANDLE;
    return cmd == QW_TOP ? list->front() : list->back();
  }
  list = w->parent == HWND_DESKTOP ? &topLevels() : (find(w->parent) ? &find(w->parent)->children : nullptr);
  if (!list) return NULLHANDLE;
  auto it = std::find(list->begin(), list->end(), hwnd);
  if (it == list->end()) return NULLHANDLE;
  if (cmd == QW_NEXT) return it + 1 == list->end() ? NULLHANDLE : *(it + 1);
  if (cmd == QW_PREV) return it == list->begin() ? NULLHANDLE : *(it - 1);
  return NULLHANDLE;
}

// QWS_ID is served from the id field. Other indexes read two bytes from the window words and give
// 0 when out of range.
USHORT WinQueryWindowUShort(HWND hwnd, LONG index) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (index == QWS_ID) return static_cast<USHORT>(w->id);
  if (index < 0 || static_cast<std::size_t>(index) + 2 > w->words.size()) return 0;
  USHORT v;
  std::memcpy(&v, w->words.data() + index, 2);
  return v;
}

// QWL_STYLE and QWS_ID come from fields. Any other index must leave four bytes inside the window
// words.
ULONG WinQueryWindowULong(HWND hwnd, LONG index) {
  Window* w = find(hwnd);
  if (!w) return 0;
  if (index == QWL_STYLE) return w->style;
  if (index == QWS_ID) return w->id;
  if (index < 0 || static_cast<std::size_t>(index) + 4 > w->words.size()) return 0;
  ULONG v;
  std::memcpy(&v, w->words.data() + index, 4);
  return v;
}

// QWL_STYLE only stores the new bits; the widget is not updated. QWS_ID is not writable here.
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (index == QWL_STYLE) {
    w->style = ul;
    return TRUE;
  }
  if (index < 0 || static_cast<std::size_t>(index) + 4 > w->words.size()) return FALSE;
  std::memcpy(w->words.data() + index, &ul, 4);
  return TRUE;
}

// Reads sizeof(PVOID) bytes, 8 on a 64-bit build, so the class must reserve that many window words
// at the index.
PVOID WinQueryWindowPtr(HWND hwnd, LONG index) {
  Window* w = find(hwnd);
  if (!w || index < 0 || static_cast<std::size_t>(index) + sizeof(PVOID) > w->words.size()) return nullptr;
  PVOID p;
  std::memcpy(&p, w->words.data() + index, sizeof p);
  return p;
}

BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p) {
  Window* w = find(hwnd);
  if (!w || index < 0 || static_cast<std::size_t>(index) + sizeof(PVOID) > w->words.size()) return FALSE;
  std::memcpy(w->words.data() + index, &p, sizeof p);
  return TRUE;
}

// The text passes through the window procedure as WM_SETWINDOWPARAMS, so a class can intercept it.
// A null text is sent as empty.
BOOL WinSetWindowText(HWND hwnd, PCSZ pszText) {
  if (!find(hwnd)) return FALSE;
  WNDPARAMS wp{WPM_TEXT, pszText ? static_cast<ULONG>(std::strlen(pszText)) : 0,
               const_cast<PSZ>(pszText ? pszText : "")};
  return WinSendMsg(hwnd, WM_SETWINDOWPARAMS, MPFROMP(&wp), 0) ? TRUE : FALSE;
}

// Returns 0 when the window is unknown or its procedure does not handle the query.
LONG WinQueryWindowTextLength(HWND hwnd) {
  WNDPARAMS wp{WPM_CCHTEXT, 0, nullptr};
  if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), 0)) return 0;
  return static_cast<LONG>(wp.cchText);
}

// The buffer is emptied first, so a procedure that writes nothing still leaves an empty string.
// The result is the byte length actually stored.
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer) {
  if (!pchBuffer || cchBufferMax <= 0) return 0;
  pchBuffer[0] = '\0';
  WNDPARAMS wp{WPM_TEXT, static_cast<ULONG>(cchBufferMax), pchBuffer};
  if (!WinSendMsg(hwnd, WM_QUERYWINDOWPARAMS, MPFROMP(&wp), 0)) return 0;
  return static_cast<LONG>(std::strlen(pchBuffer));
}

// State changes (minimize, maximize, restore) apply only to widgets that are windows. When several
// flags are given, restore wins because it runs last.
BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl) {
  Window* w = find(hwnd);
  if (!w) {
    setError(PMERR_INVALID_HWND);
    return FALSE;
  }
  QWidget* widget = w->widget;
  if (widget && widget->isWindow()) {
    if (fl & SWP_MINIMIZE) widget->showMinimized();
    if (fl & SWP_MAXIMIZE) widget->showMaximized();
    if (fl & SWP_RESTORE) widget->showNormal();
  }
  if ((fl & SWP_SIZE) && w->parent == HWND_DESKTOP) {
    // A frame is never larger than the desktop: its drawing layer is an
    // image of its size, which a bad size (2^31 - 1 square) would make
    // impossible to allocate.
    const QSize most = desktopSize();
    if (!most.isEmpty()) {
      cx = std::min<LONG>(cx, most.width());
      cy = std::min<LONG>(cy, most.height());
    }
  }
  // Negative sizes become 0. setRect may send WM_SIZE, whose handler may destroy the window, hence
  // the look-up after it.
  if (fl & (SWP_MOVE | SWP_SIZE))
    setRect(hwnd, x, y, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0), fl & SWP_MOVE, fl & SWP_SIZE);
  w = find(hwnd);
  if (!w) return FALSE;
  if (fl & SWP_ZORDER) {
    // For desktop children, only HWND_TOP and HWND_BOTTOM have an effect, through Qt's raise and
    // lower; topLevels is not reordered.
    if (w->parent == HWND_DESKTOP) {
      if (w->widget && (hwndInsertBehind == HWND_TOP)) w->widget->raise();
      if (w->widget && (hwndInsertBehind == HWND_BOTTOM)) w->widget->lower();
    } else if (Window* p = find(w->parent)) {
      insertChild(*p, hwnd, hwndInsertBehind);
    }
  }
  if (w->widget) {
    // If both SWP_SHOW and SWP_HIDE are given, the window ends up hidden.
    if (fl & SWP_SHOW) w->widget->show();
    if (fl & SWP_HIDE) w->widget->hide();
    if ((fl & SWP_ACTIVATE) && w->widget->isWindow()) w->widget->activateWindow();
  }
  return TRUE;
}

// Reports the stored position and size. hwndInsertBehind is the sibling just above. Minimized,
// maximized and shown flags are read from the widget when there is one.
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp) {
  Window* w = find(hwnd);
  if (!w || !pswp) {
    setError(PMERR_INVALID_HWND);
    return FALSE;
  }
  *pswp = SWP{};
  pswp->x = w->x;
  pswp->y = w->y;
  pswp->cx = w->cx;
  pswp->cy = w->cy;
  pswp->hwnd = hwnd;
  pswp->hwndInsertBehind = WinQueryWindow(hwnd, QW_PREV);
  if (w->widget) {
    const Qt::WindowStates s = w->widget->windowState();
    if (s & Qt::WindowMinimized) pswp->fl |= SWP_MINIMIZE;
    if (s & Qt::WindowMaximized) pswp->fl |= SWP_MAXIMIZE;
    pswp->fl |= w->widget->isVisible() ? SWP_SHOW : SWP_HIDE;
  }
  return TRUE;
}

// A window's rectangle is in its own coordinates, so it always starts at 0, 0.
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prcl) {
  if (!prcl) return FALSE;
  if (hwnd == HWND_DESKTOP) {
    *prcl = RECTL{0, 0, WinQuerySysValue(HWND_DESKTOP, SV_CXSCREEN), WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN)};
    return TRUE;
  }
  Window* w = find(hwnd);
  if (!w) {
    setError(PMERR_INVALID_HWND);
    return FALSE;
  }
  *prcl = RECTL{0, 0, w->cx, w->cy};
  return TRUE;
}

// Only the top edge changes, by the menu bar height, and only for a frame that has an FID_MENU
// child. With a 24 pixel menu, fClient TRUE lowers yTop by 24, and FALSE raises it by 24.
BOOL WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient) {
  Window* w = find(hwndFrame);
  if (!w || !prcl) return FALSE;
  const LONG menu = (w->kind == Kind::Frame && WinWindowFromID(hwndFrame, FID_MENU)) ? menuBarHeight() : 0;
  prcl->yTop += fClient ? -menu : menu;
  return TRUE;
}

// Origin of a window in desktop coordinates.
static bool desktopOrigin(HWND hwnd, LONG& x, LONG& y) {
  x = y = 0;
  if (hwnd == HWND_DESKTOP) return true;
  for (Window* w = find(hwnd); w != nullptr; w = find(w->parent)) {
    x += w->x;
    y += w->y;
    if (w->parent == HWND_DESKTOP) return true;
  }
  return false;
}

// Shifts each point by the difference between the two origins. For example, from a child at 10, 20
// in a frame at 100, 200 to the desktop, 5, 5 becomes 115, 225.
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt) {
  LONG fx, fy, tx, ty;
  if (!prgptl || !desktopOrigin(hwndFrom, fx, fy) || !desktopOrigin(hwndTo, tx, ty)) return FALSE;
  for (LONG i = 0; i < cwpt; ++i) {
    prgptl[i].x += fx - tx;
    prgptl[i].y += fy - ty;
  }
  return TRUE;
}

// Keeps WS_VISIBLE in the style in step with the widget.
BOOL WinShowWindow(HWND hwnd, BOOL fShow) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (fShow) w->style |= WS_VISIBLE; else w->style &= ~WS_VISIBLE;
  if (w->widget) w->widget->setVisible(fShow != FALSE);
  return TRUE;
}

// Qt counts a widget as invisible when any ancestor is hidden. A window without a widget is never
// visible.
BOOL WinIsWindowVisible(HWND hwnd) {
  Window* w = find(hwnd);
  return w && w->widget && w->widget->isVisible() ? TRUE : FALSE;
}

BOOL WinEnableWindow(HWND hwnd, BOOL fEnable) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->widget) w->widget->setEnabled(fEnable != FALSE);
  return TRUE;
}

// Turning updates back on also schedules a repaint of the whole widget.
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  if (w->widget) {
    w->widget->setUpdatesEnabled(fEnable != FALSE);
    if (fEnable) w->widget->update();
  }
  return TRUE;
}

// The drawing layer is erased first. The given rectangle is flipped against the window's own
// height before Qt is asked to repaint it.
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL) {
  Window* w = find(hwnd);
  if (!w) return FALSE;
  eraseDrawing(hwnd, prcl);
  if (w->widget) {
    if (prcl)
      w->widget->update(toQtRect(prcl->xLeft, prcl->yBottom, prcl->xRight - prcl->xLeft,
                                 prcl->yTop - prcl->yBottom, w->cy));
    else
      w->widget->update();
  }
  return TRUE;
}

// A window widget is activated; a child widget is given Qt focus. In either case the layer records
// the focus itself with takeFocus.
BOOL WinSetFocus(HWND, HWND hwndSetFocus) {
  Window* w = find(hwndSetFocus);
  if (!w || !w->widget) return FALSE;
  if (w->widget->isWindow()) {
    w->widget->activateWindow();
  } else {
    // Within the active window the toolkit reports the change at once; in
    // another it only remembers it, and the layer takes the focus itself.
    w->widget->setFocus(Qt::OtherFocusReason);
  }
  takeFocus(hwndSetFocus);
  return TRUE;
}

// The layer's own record of the focus comes first. Qt's focus widget is consulted only when that
// record is empty.
HWND WinQueryFocus(HWND) {
  if (HWND h = focusWindow()) return h;
  return hwndOfWidget(QApplication::focusWidget());
}

HWND WinQueryActiveWindow(HWND) { return hwndOfWidget(QApplication::activeWindow()); }

// Screen sizes come from the primary screen's virtual geometry, and scroll bar sizes from the
// current style. Any value not listed here is 0.
LONG WinQuerySysValue(HWND, LONG iSysValue) {
  QScreen* screen = QGuiApplication::primaryScreen();
  switch (iSysValue) {
    case SV_CXSCREEN: return screen ? screen->virtualGeometry().width() : 0;
    case SV_CYSCREEN: return screen ? screen->virtualGeometry().height() : 0;
    // The desktop draws title bars and borders outside the frame window.
    case SV_CYTITLEBAR:
    case SV_CXSIZEBORDER:
    case SV_CYSIZEBORDER:
    case SV_CXBORDER:
    case SV_CYBORDER: return 0;
    case SV_CYMENU: return menuBarHeight();
    case SV_CXVSCROLL:
    case SV_CYHSCROLL: return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    case SV_CYVSCROLLARROW:
    case SV_CXHSCROLLARROW:
      // The styles draw square arrow buttons as wide as the bar.
      return QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
    default: return 0;
  }
}

// Available areas are returned primary screen first, bottom-up against the primary screen's
// virtual height. For example, with height 1080, an area at y 40 with height 1040 gives yBottom 0
// and yTop 1040. At most cMax areas are filled, and the count filled is returned.
ULONG PmQueryWorkAreas(PRECTL prcl, ULONG cMax) {
  const LONG height = screenHeight();
  QList<QScreen*> screens = QGuiApplication::screens();
  // The primary screen first: where a window goes when no other fits better.
  if (QScreen* primary = QGuiApplication::primaryScreen()) {
    screens.removeAll(primary);
    screens.prepend(primary);
  }
  ULONG n = 0;
  for (QScreen* screen : screens) {
    if (n == cMax || !prcl) break;
    const QRect g = screen->availableGeometry();
    if (g.isEmpty()) continue;
    prcl[n++] = RECTL{g.x(), height - (g.y() + g.height()), g.x() + g.width(), height - g.y()};
  }
  return n;
}

// Flips the cursor into bottom-up coordinates: a Qt y of 0 (the top row) becomes screenHeight - 1.
BOOL WinQueryPointerPos(HWND, PPOINTL pptl) {
  if (!pptl) return FALSE;
  const QPoint p = QCursor::pos();
  pptl->x = p.x();
  pptl->y = screenHeight() - 1 - p.y();
  return TRUE;
}

// Copies the list, so the caller may destroy or create windows while enumerating.
HENUM WinBeginEnumWindows(HWND hwndParent) {
  Enumeration e;
  if (hwndParent == HWND_DESKTOP) {
    e.list = topLevels();
  } else if (Window* p = find(hwndParent)) {
    e.list = p->children;
  } else {
    setError(PMERR_INVALID_HWND);
    return NULLHANDLE;
  }
  const HENUM h = layer().nextEnum++;
  layer().enumerations[h] = std::move(e);
  return h;
}

// Returns NULLHANDLE at the end, and for an unknown enumeration handle.
HWND WinGetNextWindow(HENUM henum) {
  auto it = layer().enumerations.find(henum);
  if (it == layer().enumerations.end()) return NULLHANDLE;
  Enumeration& e = it->second;
  while (e.next < e.list.size()) {
    const HWND h = e.list[e.next++];
    if (find(h)) return h;  // skips windows destroyed since the list was taken
  }
  return NULLHANDLE;
}

// Fails for a handle that was never begun or was already ended.
BOOL WinEndEnumWindows(HENUM henum) { return layer().enumerations.erase(henum) ? TRUE : FALSE; }
