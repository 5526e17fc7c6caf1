// The frame window: a top-level widget holding the menu bar at its top, the
// client window below it, the controls the program places on it, and a
// transparent drawing layer over all of them.

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QIcon>
#include <QKeySequence>
#include <QMouseEvent>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QShortcut>

#include <algorithm>
#include <cstring>

#include "pm/internal.h"

namespace pmlayer {

namespace {

// Paints what presentation spaces drew; lets the mouse through.
class DrawLayer : public QWidget {
 public:
  explicit DrawLayer(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
  }
  // Frame-sized, ARGB; transparent where nothing is drawn. Null until the
  // program first draws (a frame that never draws holds no image, and one
  // sized before its first drawing is not made at every size on the way).
  QImage image;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (image.isNull()) return;
    QPainter p(this);
    p.drawImage(0, 0, image);
  }
};

class FrameWidget : public QWidget {
 public:
  explicit FrameWidget(HWND hwnd) : hwnd_(hwnd) { setAttribute(Qt::WA_QuitOnClose, false); }

 protected:
  void resizeEvent(QResizeEvent* e) override {
    QWidget::resizeEvent(e);
    frameWidgetResized(hwnd_);
  }
  void moveEvent(QMoveEvent* e) override {
    QWidget::moveEvent(e);
    frameWidgetMoved(hwnd_);
  }
  void closeEvent(QCloseEvent* e) override {
    // The program decides: its client gets WM_CLOSE through the queue.
    e->ignore();
    const HWND client = WinWindowFromID(hwnd_, FID_CLIENT);
    WinPostMsg(client ? client : hwnd_, WM_CLOSE, 0, 0);
  }
  void changeEvent(QEvent* e) override {
    QWidget::changeEvent(e);
    if (e->type() != QEvent::ActivationChange) return;
    const bool active = isActiveWindow();
    // A dialog of the layer's own (a message box, the font or colour
    // dialog) taking the activation is still this program at work: the
    // frame keeps counting as active, and its return is no new activation.
    if (!active && isLayerDialog(QApplication::activeWindow())) return;
    if (active == reportedActive_) return;
    reportedActive_ = active;
    WinSendMsg(hwnd_, WM_ACTIVATE, MPFROMSHORT(active ? TRUE : FALSE), MPFROMHWND(hwnd_));
  }

 private:
  // The layer's dialogs are the toolkit's dialogs; no window of the
  // program's is one. Null: another program is active.
  static bool isLayerDialog(QWidget* top) { return layerDialogUp() || qobject_cast<QDialog*>(top) != nullptr; }

  HWND hwnd_;
  bool reportedActive_ = false;  // what the client last heard
};

}  // namespace

struct FrameState : KindState {
  DrawLayer* layer = nullptr;  // child of the frame widget
};

LONG menuBarHeight() {
  // One line of a menu bar in the application's font; the frame gives its
  // menu bar exactly this height, so that layouts computed from it fit.
  static LONG height = 0;
  if (height == 0) {
    QMenuBar bar;
    bar.addMenu(QStringLiteral("Menu"));
    height = bar.sizeHint().height();
  }
  return height;
}

// A transparent drawing image for a frame of cx by cy.
static QImage frameSizedImage(LONG cx, LONG cy) {
  QImage image(std::max<LONG>(cx, 1), std::max<LONG>(cy, 1), QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  return image;
}

static void formatFrame(HWND frame) {
  Window* w = find(frame);
  if (!w) return;
  const LONG cx = w->cx, cy = w->cy;
  LONG clientTop = cy;
  if (HWND menu = WinWindowFromID(frame, FID_MENU)) {
    const LONG h = menuBarHeight();
    setRect(menu, 0, cy - h, cx, h, true, true);
    clientTop = cy - h;
  }
  if (HWND client = WinWindowFromID(frame, FID_CLIENT))
    setRect(client, 0, 0, cx, std::max<LONG>(clientTop, 0), true, true);
  if ((w = find(frame)) && w->as<FrameState>()->layer) {
    DrawLayer* layer = w->as<FrameState>()->layer;
    layer->setGeometry(0, 0, std::max<LONG>(cx, 0), std::max<LONG>(cy, 0));
    if (!layer->image.isNull()) {
      // Keep what was drawn, anchored at the lower left like everything else.
      QImage resized = frameSizedImage(cx, cy);
      QPainter p(&resized);
      p.drawImage(0, resized.height() - layer->image.height(), layer->image);
      p.end();
      layer->image = resized;
    }
    layer->raise();
  }
}

void frameWidgetResized(HWND frame) {
  Window* w = find(frame);
  if (!w || !w->widget || w->updating) return;
  const QRect g = w->widget->geometry();
  if (g.width() == w->cx && g.height() == w->cy) return;
  // The user (or the desktop) resized the frame.
  const LONG oldCx = w->cx, oldCy = w->cy;
  w->cx = g.width();
  w->cy = g.height();
  w->y = screenHeight() - g.y() - g.height();
  w->x = g.x();
  applyChildrenGeometry(*w);
  WinSendMsg(frame, WM_SIZE, MPFROM2SHORT(oldCx, oldCy), MPFROM2SHORT(w->cx, w->cy));
}

void frameWidgetMoved(HWND frame) {
  Window* w = find(frame);
  if (!w || !w->widget || w->updating) return;
  const QRect g = w->widget->geometry();
  w->x = g.x();
  w->y = screenHeight() - g.y() - g.height();
}

QImage* drawingImage(HWND hwnd, POINTL* offset, bool make) {
  const HWND frame = frameOf(hwnd);
  Window* f = find(frame);
  if (!f || f->kind != Kind::Frame || !f->as<FrameState>()->layer) return nullptr;
  POINTL origin{0, 0};
  WinMapWindowPoints(hwnd, frame, &origin, 1);
  if (offset) *offset = origin;
  QImage& image = f->as<FrameState>()->layer->image;
  if (make && image.isNull()) image = frameSizedImage(f->cx, f->cy);
  return &image;
}

void updateDrawing(HWND hwnd) {
  Window* f = find(frameOf(hwnd));
  if (!f || f->kind != Kind::Frame || !f->as<FrameState>()->layer) return;
  f->as<FrameState>()->layer->raise();
  f->as<FrameState>()->layer->update();
}

void eraseDrawing(HWND hwnd, const RECTL* rect) {
  Window* w = find(hwnd);
  POINTL origin{0, 0};
  QImage* image = drawingImage(hwnd, &origin, false);  // nothing drawn: nothing to erase
  if (!w || !image || image->isNull()) return;
  RECTL r = rect ? *rect : RECTL{0, 0, w->cx, w->cy};
  const QRect q = toQtRect(r.xLeft + origin.x, r.yBottom + origin.y, r.xRight - r.xLeft, r.yTop - r.yBottom,
                           image->height());
  if (q.isEmpty()) return;
  QPainter p(image);
  p.setCompositionMode(QPainter::CompositionMode_Clear);
  p.fillRect(q, Qt::transparent);
  p.end();
  updateDrawing(hwnd);
}

// ---------------------------------------------------------------------------
// Accelerators

static int qtKeyFor(const ACCEL& a) {
  if (a.fs & AF_VIRTUALKEY) {
    switch (a.key) {
      case VK_ESC: return Qt::Key_Escape;
      case VK_SPACE: return Qt::Key_Space;
      case VK_TAB: return Qt::Key_Tab;
      case VK_BACKSPACE: return Qt::Key_Backspace;
      case VK_NEWLINE: return Qt::Key_Return;
      case VK_ENTER: return Qt::Key_Enter;
      case VK_PAGEUP: return Qt::Key_PageUp;
      case VK_PAGEDOWN: return Qt::Key_PageDown;
      case VK_END: return Qt::Key_End;
      case VK_HOME: return Qt::Key_Home;
      case VK_LEFT: return Qt::Key_Left;
      case VK_UP: return Qt::Key_Up;
      case VK_RIGHT: return Qt::Key_Right;
      case VK_DOWN: return Qt::Key_Down;
      case VK_INSERT: return Qt::Key_Insert;
      case VK_DELETE: return Qt::Key_Delete;
      case VK_BROWSERBACK: return Qt::Key_Back;
      case VK_BROWSERFORWARD: return Qt::Key_Forward;
      default:
        if (a.key >= VK_F1 && a.key <= VK_F12) return Qt::Key_F1 + (a.key - VK_F1);
        return 0;
    }
  }
  if (a.fs & AF_CHAR) {
    const unsigned char c = static_cast<unsigned char>(a.key);
    // Printable ASCII keys have their (upper-case) character as key code.
    if (c >= 0x20 && c < 0x7F) return (c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c;
  }
  return 0;
}

namespace {

// Sends an accelerator's command to its frame.
void sendAccelerator(HWND frame, const ACCEL& a) {
  WinSendMsg(frame, (a.fs & AF_SYSCOMMAND) ? WM_SYSCOMMAND : WM_COMMAND, MPFROMSHORT(a.cmd),
             MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE));
}

// The mouse's back and forward buttons over any window of one frame, as the
// accelerators for VK_BROWSERBACK and VK_BROWSERFORWARD. A press goes to
// the control under the pointer, so it is caught application-wide; the
// filter lives as long as the frame's widget.
class BrowseButtons : public QObject {
 public:
  BrowseButtons(HWND frame, QWidget* frameWidget) : QObject(frameWidget), frame_(frame), widget_(frameWidget) {
    QCoreApplication::instance()->installEventFilter(this);
  }
  void add(const ACCEL& a) { (a.key == VK_BROWSERBACK ? back_ : forward_) = a; }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* target = qobject_cast<QWidget*>(watched);
    if (!target || target->window() != widget_) return false;
    const Qt::MouseButton button = static_cast<QMouseEvent*>(event)->button();
    const ACCEL* a = button == Qt::BackButton ? &back_ : button == Qt::ForwardButton ? &forward_ : nullptr;
    if (!a || a->cmd == 0) return false;
    sendAccelerator(frame_, *a);
    return true;
  }

 private:
  HWND frame_;
  QWidget* widget_;
  ACCEL back_{}, forward_{};
};

}  // namespace

static void loadAccelerators(HWND frame, QWidget* widget, const PMRESOURCES& res) {
  BrowseButtons* buttons = nullptr;
  for (ULONG i = 0; i < res.accelCount; ++i) {
    const ACCEL a = res.accel[i];
    if ((a.fs & AF_VIRTUALKEY) && (a.key == VK_BROWSERBACK || a.key == VK_BROWSERFORWARD) &&
        !(a.fs & (AF_CONTROL | AF_SHIFT | AF_ALT))) {
      if (!buttons) buttons = new BrowseButtons(frame, widget);
      buttons->add(a);
    }
    const int key = qtKeyFor(a);
    if (key == 0) continue;
    int modifiers = 0;
    if (a.fs & AF_CONTROL) modifiers |= Qt::CTRL;
    if (a.fs & AF_SHIFT) modifiers |= Qt::SHIFT;
    if (a.fs & AF_ALT) modifiers |= Qt::ALT;
    auto* shortcut = new QShortcut(QKeySequence(key | modifiers), widget);
    shortcut->setContext(Qt::WindowShortcut);
    QObject::connect(shortcut, &QShortcut::activated, widget, [frame, a] { sendAccelerator(frame, a); });
  }
}

static QIcon iconFrom(const PMRESOURCES& res) {
  if (res.iconXpm) return QIcon(QPixmap(res.iconXpm));
  if (res.iconData && res.iconSize > 0) {
    QPixmap p;
    if (p.loadFromData(res.iconData, res.iconSize)) return QIcon(p);
  }
  return QIcon();
}

// The frame's own windows that the desktop draws: they exist as windows
// (with ids, so that the program can find and number them) but have no widget.
static void addDesktopDrawnPart(HWND frame, ULONG id) {
  auto w = std::make_unique<Window>();
  w->hwnd = newHandle();
  w->parent = frame;
  w->owner = frame;
  w->id = id;
  w->kind = Kind::Object;
  w->proc = WinDefWindowProc;
  const HWND h = w->hwnd;
  addWindow(std::move(w));
  insertChild(*find(frame), h, HWND_BOTTOM);
}

MRESULT EXPENTRY frameProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2) {
  Window* w = find(hwnd);
  if (!w) return 0;
  const HWND client = WinWindowFromID(hwnd, FID_CLIENT);
  switch (msg) {
    case WM_SIZE:
      formatFrame(hwnd);
      return 0;
    case WM_CONTROL:
    case WM_VSCROLL:
    case WM_HSCROLL:
    case WM_COMMAND:
    case WM_HELP:
    case WM_ACTIVATE:
      return client ? WinSendMsg(client, msg, mp1, mp2) : 0;
    case WM_CLOSE:
      if (client) return WinSendMsg(client, msg, mp1, mp2);
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
    case WM_SYSCOMMAND:
      if (!w->widget) return 0;
      switch (SHORT1FROMMP(mp1)) {
        case SC_MINIMIZE: w->widget->showMinimized(); break;
        case SC_MAXIMIZE: w->widget->showMaximized(); break;
        case SC_RESTORE: w->widget->showNormal(); break;
        case SC_CLOSE: WinPostMsg(client ? client : hwnd, WM_CLOSE, 0, 0); break;
        default: break;
      }
      return 0;
    default:
      if (msg >= WM_USER) return client ? WinSendMsg(client, msg, mp1, mp2) : 0;
      return WinDefWindowProc(hwnd, msg, mp1, mp2);
  }
}

}  // namespace pmlayer

using namespace pmlayer;

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG flCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient) {
  return WinCreateStdWindow(hwndParent, flStyle, &flCreateFlags, pszClientClass, pszTitle, styleClient, hmod,
                            idResources, phwndClient);
}

HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient) {
  if (phwndClient) *phwndClient = NULLHANDLE;
  if (!initialized()) {
    setError(PMERR_NOT_INITIALIZED);
    return NULLHANDLE;
  }
  const ULONG fcf = pflCreateFlags ? *pflCreateFlags : 0;
  const PMRESOURCES* res = PmFindResources(hmod, idResources);
  const bool wantsMenu = fcf & FCF_MENU, wantsAccel = fcf & FCF_ACCELTABLE, wantsIcon = fcf & FCF_ICON;
  if ((wantsMenu && (!res || res->menuCount == 0)) || (wantsAccel && (!res || res->accelCount == 0)) ||
      (wantsIcon && (!res || (!res->iconXpm && !res->iconData)))) {
    setError(PMERR_RESOURCE_NOT_FOUND);
    return NULLHANDLE;
  }
  if (pszClientClass && *pszClientClass && !createRegistered(pszClientClass, 0)) {
    setError(PMERR_INVALID_CLASS);
    return NULLHANDLE;
  }

  auto frameWindow = std::make_unique<Window>();
  const HWND frame = newHandle();
  frameWindow->hwnd = frame;
  (void)hwndParent;  // frames are always the desktop's
  frameWindow->parent = HWND_DESKTOP;
  frameWindow->kind = Kind::Frame;
  frameWindow->proc = frameProc;
  frameWindow->style = flStyle;
  frameWindow->state = std::make_unique<FrameState>();
  // Where the shell would put a new window until the program says otherwise.
  frameWindow->x = 40;
  frameWindow->cx = 480;
  frameWindow->cy = 360;
  frameWindow->y = std::max<LONG>(screenHeight() - 40 - frameWindow->cy, 0);
  Window& f = addWindow(std::move(frameWindow));
  auto* widget = new FrameWidget(frame);
  f.widget = widget;
  tagWidget(widget, frame);
  Qt::WindowFlags flags = Qt::Window;
  if (fcf & FCF_TITLEBAR) flags |= Qt::WindowTitleHint;
  if (fcf & FCF_SYSMENU) flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
  if (fcf & FCF_MINBUTTON) flags |= Qt::WindowMinimizeButtonHint;
  if (fcf & FCF_MAXBUTTON) flags |= Qt::WindowMaximizeButtonHint;
  widget->setWindowFlags(flags);
  topLevels().insert(topLevels().begin(), frame);
  applyGeometry(f);

  // The frame's own windows, below everything the program adds later, in
  // the order the frame keeps them.
  if (fcf & FCF_TITLEBAR) addDesktopDrawnPart(frame, FID_TITLEBAR);
  if (fcf & FCF_SYSMENU) addDesktopDrawnPart(frame, FID_SYSMENU);
  if (fcf & (FCF_MINBUTTON | FCF_MAXBUTTON)) addDesktopDrawnPart(frame, FID_MINMAX);
  if (wantsMenu) {
    const HWND menu = createMenuWindow(frame, true, widget);
    Window* m = find(menu);
    m->parent = frame;
    m->id = FID_MENU;
    insertChild(*find(frame), menu, HWND_BOTTOM);
    loadMenu(menu, *res);
    if (m->widget) m->widget->show();
  }
  if (wantsMenu) {
    // F10 opens the menu bar, in every frame that has one, as the desktop's
    // own key rather than one of the program's accelerators.
    auto* f10 = new QShortcut(QKeySequence(Qt::Key_F10), widget);
    f10->setContext(Qt::WindowShortcut);
    QObject::connect(f10, &QShortcut::activated, widget, [frame] {
      if (HWND menu = WinWindowFromID(frame, FID_MENU)) WinSendMsg(menu, MM_STARTMENUMODE, MPFROM2SHORT(TRUE, FALSE), 0);
    });
  }
  if (wantsAccel) loadAccelerators(frame, widget, *res);
  if (wantsIcon) widget->setWindowIcon(iconFrom(*res));

  auto* layerWidget = new DrawLayer(widget);
  find(frame)->as<FrameState>()->layer = layerWidget;
  layerWidget->show();

  HWND client = NULLHANDLE;
  if (pszClientClass && *pszClientClass) {
    client = WinCreateWindow(frame, pszClientClass, nullptr, styleClient | WS_VISIBLE, 0, 0, 0, 0, frame,
                             HWND_TOP, FID_CLIENT, nullptr, nullptr);
    if (!client) {
      WinDestroyWindow(frame);
      return NULLHANDLE;
    }
    // The client lies under the controls the program adds, over the frame's own parts.
    insertChild(*find(frame), client, HWND_TOP);
  }
  if (pszTitle) WinSetWindowText(frame, pszTitle);
  // The client learns its first size (WM_SIZE) like any later one.
  formatFrame(frame);
  if (phwndClient) *phwndClient = client;
  if (flStyle & WS_VISIBLE) widget->show();
  return frame;
}
