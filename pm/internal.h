// What the parts of the window layer share. Private to pm/: it names Qt
// types, which nothing outside pm/ may see.
#pragma once

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "pm/pm.h"

class QMenu;

namespace pmlayer {

enum class Kind {
  Object,        // no widget (HWND_OBJECT children, the frame's desktop-drawn parts)
  Plain,         // a window of a registered class: a plain widget
  Frame,
  EntryField,
  ListBox,
  ScrollBar,
  Mle,
  Static,
  Menu,          // menu bar or submenu
};

// Extra state of one kind of window; each kind derives its own.
struct KindState {
  virtual ~KindState() = default;
};

// One window. The position is kept here in the layer's coordinates and is
// the truth; the widget's geometry is derived from it.
struct Window {
  HWND hwnd = NULLHANDLE;
  HWND parent = NULLHANDLE;  // HWND_DESKTOP for frames, HWND_OBJECT for object windows
  HWND owner = NULLHANDLE;
  ULONG id = 0;
  ULONG style = 0;
  Kind kind = Kind::Object;
  PFNWP proc = nullptr;
  std::string className;
  QPointer<QWidget> widget;  // owned by the layer: deleted when the window is destroyed
  LONG x = 0, y = 0, cx = 0, cy = 0;
  std::vector<HWND> children;  // stacking order, top first
  std::string text;            // window text of windows whose widget does not hold it
  std::vector<BYTE> words;     // the class's window data
  std::map<ULONG, std::vector<BYTE>> presParams;
  std::unique_ptr<KindState> state;
  int updating = 0;  // > 0 while the layer itself changes the widget: its signals do not notify
  bool destroying = false;

  template <typename T>
  T* as() const {
    return static_cast<T*>(state.get());
  }
};

// Runs while the layer changes a widget itself, so that the widget's
// signals are not taken for the user's doing.
class Updating {
 public:
  explicit Updating(Window& w) : hwnd_(w.hwnd) { ++w.updating; }
  ~Updating();
  Updating(const Updating&) = delete;
  Updating& operator=(const Updating&) = delete;

 private:
  HWND hwnd_;
};

// ---- core.cpp
Window* find(HWND hwnd);
bool initialized();
void setError(ERRORID e);
HWND newHandle();
Window& addWindow(std::unique_ptr<Window> w);
// Inserts `child` among its parent's children: at the top (HWND_TOP), at the
// bottom (HWND_BOTTOM) or right behind a sibling.
void insertChild(Window& parent, HWND child, HWND insertBehind);
void restack(Window& parent);
void applyGeometry(Window& w);
void applyChildrenGeometry(Window& w);
// Sets the position; sends WM_SIZE to the window when its size changed.
void setRect(HWND hwnd, LONG x, LONG y, LONG cx, LONG cy, bool move, bool size);
LONG screenHeight();
QSize desktopSize();  // of the virtual desktop (all screens); empty without a screen
QRect toQtRect(LONG x, LONG y, LONG cx, LONG cy, LONG parentHeight);
HWND hwndOfWidget(const QObject* o);  // the window of a widget, or of the nearest ancestor that has one
void tagWidget(QWidget* widget, HWND hwnd);
QWidget* parentWidgetFor(HWND parent);
HWND frameOf(HWND hwnd);  // the top-level window that holds hwnd
MRESULT sendNotification(HWND from, USHORT code, MPARAM mp2);  // WM_CONTROL to the owner
void postNotification(HWND from, USHORT code, MPARAM mp2);     // the same, queued
void postQuit(HWND hwnd);
std::vector<HWND>& topLevels();  // frames, top first
std::unique_ptr<Window> createRegistered(PCSZ className, ULONG style);

// ---- text.cpp: window text is UTF-8
QString toQt(std::string_view text);  // malformed UTF-8 shows as U+FFFD
std::string fromQt(const QString& text);
// Text of a resource that declares its code page (0: UTF-8).
QString toQtWithCodePage(std::string_view text, ULONG codePage);
// Text stored by an older version (a profile's font name): UTF-8 when it is
// valid UTF-8, otherwise in the system code page (LEXORA_CODEPAGE).
QString toQtFromStoredText(std::string_view text);
std::string fromCString(PCSZ text);  // null reads as empty
bool isUtf8(std::string_view text);
// Bytes of the well-formed character at text[at]; 0 when it is malformed.
std::size_t utf8CharLength(std::string_view text, std::size_t at);
// The longest prefix of at most maxBytes bytes that does not end inside a
// character: a caller's buffer never receives half a character.
std::size_t utf8Prefix(std::string_view text, std::size_t maxBytes);
// Copies as much of `text` as fits (utf8Prefix) into a buffer of `size`
// bytes with its NUL; returns the bytes copied before the NUL.
std::size_t copyText(std::string_view text, char* buffer, std::size_t size);

// ---- controls.cpp
std::unique_ptr<Window> createControl(PCSZ className, ULONG style);
void installControlFilter(QWidget* widget);
void connectControl(HWND hwnd);
void scrollInputEnded(HWND hwnd);
// The layer's focus window: changed by WinSetFocus and by the user.
void takeFocus(HWND hwnd);
void loseFocus(HWND hwnd);
HWND focusWindow();
// Built-in procedures.
MRESULT EXPENTRY entryFieldProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY listBoxProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY scrollBarProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY mleProc(HWND, ULONG, MPARAM, MPARAM);
MRESULT EXPENTRY staticProc(HWND, ULONG, MPARAM, MPARAM);

// ---- frame.cpp
MRESULT EXPENTRY frameProc(HWND, ULONG, MPARAM, MPARAM);
struct FrameState;
void frameWidgetResized(HWND frame);
void frameWidgetMoved(HWND frame);
void eraseDrawing(HWND hwnd, const RECTL* rect);  // clears the drawing layer over a rectangle of hwnd
// The layer image of hwnd's frame and hwnd's origin on it; with `make`, the
// image is made when the frame has none yet (else it may be null).
QImage* drawingImage(HWND hwnd, POINTL* offset, bool make = true);
void updateDrawing(HWND hwnd);
LONG menuBarHeight();

// ---- menu.cpp
HWND createMenuWindow(HWND owner, bool bar, QWidget* parentWidget);
bool loadMenu(HWND menu, const PMRESOURCES& res);
MRESULT EXPENTRY menuProc(HWND, ULONG, MPARAM, MPARAM);

// ---- presparam.cpp
void applyPresentation(Window& w);
void applyAllPresentation();
void takePresParams(HWND hwnd, const PRESPARAMS* pp);
QMenu* buildContextMenu(HWND hwnd, QWidget* parent);
bool dropColor(HWND hwnd, const QColor& color, bool foreground);
std::string fontToPresParam(const QFont& font);
// True while the font or colour dialog is up (native ones included, which
// the toolkit does not show as its own windows).
bool layerDialogUp();
// Dialogs through which the user picks a font or a colour; tests replace them.
extern std::function<bool(QWidget*, QColor&)> chooseColor;
extern std::function<bool(QWidget*, QFont&)> chooseFont;

// ---- gpi.cpp
QColor colorFromIndex(LONG index);
QColor colorIn(HWND hwnd, LONG index);  // CLR_BACKGROUND, CLR_DEFAULT from the window's palette

// Destroys a window and its children; removes everything the layer held for them.
void destroyAll();

// ---- style.cpp
// Gives the application its style, wrapped so that a menu bar's overflow
// icon is loaded when first drawn (see style.cpp).
void installStyle();

}  // namespace pmlayer
