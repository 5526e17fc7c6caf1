// Presentation parameters: per-window attributes (colours, font) kept as
// bytes, inherited along the owner chain, and applied to the widgets. The
// user sets them through each control's context menu or by dropping a colour.

#include <QAction>
#include <QColorDialog>
#include <QFontDialog>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>

#include <cstring>
#include <optional>

#include "pm/internal.h"

namespace pmlayer {

// Being a std::function it can be reassigned. The default opens a colour dialog on the given
// colour and returns false on cancel (an invalid pick), leaving color as it was.
std::function<bool(QWidget*, QColor&)> chooseColor = [](QWidget* parent, QColor& color) {
  const QColor picked = QColorDialog::getColor(color, parent);
  if (!picked.isValid()) return false;
  color = picked;
  return true;
};

// Same shape for fonts: on cancel ok stays false and font keeps the value passed in.
std::function<bool(QWidget*, QFont&)> chooseFont = [](QWidget* parent, QFont& font) {
  bool ok = false;
  const QFont picked = QFontDialog::getFont(&ok, font, parent);
  if (ok) font = picked;
  return ok;
};

namespace {

// How many of the layer's font or colour dialogs are open right now; layerDialogUp reports whether
// any is.
int dialogsUp = 0;

// Counts a font or colour dialog of the layer's while it is up.
class DialogUp {
 public:
  // Used as a scoped guard around chooseFont / chooseColor, so the count drops again however the
  // dialog call ends.
  DialogUp() { ++dialogsUp; }
  ~DialogUp() { --dialogsUp; }
  DialogUp(const DialogUp&) = delete;
  DialogUp& operator=(const DialogUp&) = delete;
};

}  // namespace

bool layerDialogUp() { return dialogsUp > 0; }

namespace {

// Only the window's own value, with no owner lookup; null when id is not set on it.
const std::vector<BYTE>* ownValue(const Window& w, ULONG id) {
  auto it = w.presParams.find(id);
  return it == w.presParams.end() ? nullptr : &it->second;
}

// The value of id on the window or, failing that, on its owners.
const std::vector<BYTE>* inheritedValue(const Window& w, ULONG id) {
  // Checks the window first, then its owner, then that owner's owner, and so on. The walk ends at
  // a handle find does not know, or after 64 windows.
  int guard = 0;  // owner chains are short; a cycle must not hang us
  for (const Window* x = &w; x != nullptr && guard < 64; x = find(x->owner), ++guard)
    if (const auto* v = ownValue(*x, id)) return v;
  return nullptr;
}

// The RGB id is searched along the whole owner chain before the index id. So an owner's RGB value
// beats the window's own index value. Values shorter than 4 bytes count as unset. Example:
// 0x00FF8000 gives QColor(255, 128, 0).
std::optional<QColor> colorValue(const Window& w, ULONG rgbId, ULONG indexId) {
  if (const auto* v = inheritedValue(w, rgbId); v && v->size() >= 4) {
    ULONG rgb;
    std::memcpy(&rgb, v->data(), 4);
    return QColor((rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
  }
  if (const auto* v = inheritedValue(w, indexId); v && v->size() >= 4) {
    LONG index;
    std::memcpy(&index, v->data(), 4);
    return colorFromIndex(index);
  }
  return std::nullopt;
}

// Inverse of colorValue's RGB decode. memcpy keeps the ULONG in the processor's byte order, as the
// header requires.
std::vector<BYTE> colorBytes(const QColor& c) {
  const ULONG rgb = (static_cast<ULONG>(c.red()) << 16) | (static_cast<ULONG>(c.green()) << 8) |
                    static_cast<ULONG>(c.blue());
  std::vector<BYTE> bytes(4);
  std::memcpy(bytes.data(), &rgb, 4);
  return bytes;
}

// "size.Family" with optional ".Bold" / ".Italic" after it.
std::optional<QFont> fontValue(const Window& w) {
  // Example: "10.Helvetica.Bold" gives dot at 2, size 10, rest "Helvetica.Bold", then a bold
  // Helvetica. Bytes from the first NUL on are ignored.
  const auto* v = inheritedValue(w, PP_FONTNAMESIZE);
  if (!v || v->empty()) return std::nullopt;
  std::string text(v->begin(), v->end());
  if (auto nul = text.find('\0'); nul != std::string::npos) text.resize(nul);
  const auto dot = text.find('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  int size = 0;
  for (std::size_t i = 0; i < dot; ++i) {
    // Stops before size can grow past about ten thousand, so the int never overflows. Any
    // non-digit before the dot rejects the whole value.
    if (text[i] < '0' || text[i] > '9' || size > 1000) return std::nullopt;
    size = size * 10 + (text[i] - '0');
  }
  // Profiles written before window text was UTF-8 hold the name in the code page.
  QString rest = toQtFromStoredText(std::string_view(text).substr(dot + 1));
  QFont font;
  for (const QString& attribute : {QStringLiteral(".Bold"), QStringLiteral(".Italic")}) {
    if (rest.endsWith(attribute)) {
      rest.chop(attribute.size());
      if (attribute == QLatin1String(".Bold")) font.setBold(true); else font.setItalic(true);
    }
  }
  // A value that was only suffixes, or a size of 0 such as "0.Helvetica", yields no font.
  if (rest.isEmpty() || size <= 0) return std::nullopt;
  font.setFamilies({rest});
  font.setPointSize(size);
  return font;
}

// Replaces any earlier value and reapplies to every window, since children and owned windows may
// inherit it. Only then does it notify the window itself, synchronously.
void set(HWND hwnd, ULONG id, std::vector<BYTE> value) {
  Window* w = find(hwnd);
  if (!w) return;
  w->presParams[id] = std::move(value);
  applyAllPresentation();
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), 0);
}

}  // namespace

// Produces the text fontValue parses. A pixel-sized font is converted at 96 dpi, at least 1 point:
// 16 px gives 12.
std::string fontToPresParam(const QFont& font) {
  int size = font.pointSize();
  if (size <= 0) size = std::max(1, font.pixelSize() * 72 / 96);
  std::string text = std::to_string(size) + "." + fromQt(font.family());
  if (font.bold()) text += ".Bold";
  if (font.italic()) text += ".Italic";
  return text;
}

// Each colour goes to three roles, so labels, edit text and buttons agree. A missing value leaves
// those roles unset.
void applyPresentation(Window& w) {
  QWidget* widget = w.widget;
  if (!widget) return;
  const auto fg = colorValue(w, PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX);
  const auto bg = colorValue(w, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX);
  const auto font = fontValue(w);
  Updating busy(w);
  // A palette or font with nothing set in it lets the widget inherit again.
  QPalette palette;
  if (fg)
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) palette.setColor(role, *fg);
  if (bg)
    for (auto role : {QPalette::Window, QPalette::Base, QPalette::Button}) palette.setColor(role, *bg);
  widget->setPalette(palette);
  widget->setFont(font ? *font : QFont());
}

void applyAllPresentation() {
  // Few windows exist; an owner's change may reach any of them.
  std::vector<HWND> all;
  for (HWND top : topLevels()) {
    std::vector<HWND> stack{top};
    while (!stack.empty()) {
      const HWND h = stack.back();
      stack.pop_back();
      all.push_back(h);
      if (Window* w = find(h)) stack.insert(stack.end(), w->children.begin(), w->children.end());
    }
  }
  for (HWND h : all)
    if (Window* w = find(h)) applyPresentation(*w);
}

// The block is packed records: id (4 bytes), cb (4 bytes), then cb bytes. Parsing stops once fewer
// than 8 bytes remain. Example: cb 14 holds one 4-byte record (12 bytes), and the 2 left over end
// it. Unlike set, nothing is reapplied or notified here.
void takePresParams(HWND hwnd, const PRESPARAMS* pp) {
  Window* w = find(hwnd);
  if (!w || !pp) return;
  const BYTE* p = reinterpret_cast<const BYTE*>(pp->aparam);
  ULONG left = pp->cb;
  while (left >= 8) {
    ULONG id, cb;
    std::memcpy(&id, p, 4);
    std::memcpy(&cb, p + 4, 4);
    // Written as left - 8, which cannot wrap since left >= 8.
    if (cb > left - 8) break;  // a record that runs past the block ends it
    w->presParams[id].assign(p + 8, p + 8 + cb);
    p += 8 + cb;
    left -= 8 + cb;
  }
}

// Goes through WinSetPresParam, so a drop reapplies and notifies like any other change.
bool dropColor(HWND hwnd, const QColor& color, bool foreground) {
  if (!color.isValid()) return false;
  const std::vector<BYTE> bytes = colorBytes(color);
  return WinSetPresParam(hwnd, foreground ? PP_FOREGROUNDCOLOR : PP_BACKGROUNDCOLOR, 4,
                         const_cast<BYTE*>(bytes.data())) == TRUE;
}

// Frames get no menu (nullptr). Each action is connected with the menu as context, so its
// connection ends with the menu. Each action looks hwnd up again when triggered, since the window
// may be gone by then.
QMenu* buildContextMenu(HWND hwnd, QWidget* parent) {
  Window* w = find(hwnd);
  if (!w || w->kind == Kind::Frame) return nullptr;
  QMenu* menu = nullptr;
  if (auto* edit = qobject_cast<QLineEdit*>(w->widget.data())) menu = edit->createStandardContextMenu();
  else if (auto* text = qobject_cast<QPlainTextEdit*>(w->widget.data())) menu = text->createStandardContextMenu();
  if (menu) menu->addSeparator();
  else menu = new QMenu(parent);

  QAction* fontAction = menu->addAction(QStringLiteral("Font\u2026"));
  QObject::connect(fontAction, &QAction::triggered, menu, [hwnd] {
    Window* win = find(hwnd);
    if (!win || !win->widget) return;
    QFont font = win->widget->font();
    {
      DialogUp up;
      if (!chooseFont(win->widget, font)) return;
    }
    const std::string value = fontToPresParam(font);
    // The size includes the NUL, as PP_FONTNAMESIZE requires.
    WinSetPresParam(hwnd, PP_FONTNAMESIZE, static_cast<ULONG>(value.size() + 1), const_cast<char*>(value.c_str()));
  });
  const auto colorAction = [&](const QString& label, ULONG id, QPalette::ColorRole role) {
    QAction* action = menu->addAction(label);
    QObject::connect(action, &QAction::triggered, menu, [hwnd, id, role] {
      Window* win = find(hwnd);
      if (!win || !win->widget) return;
      // The dialog starts from the colour the widget shows now, which may be inherited or the
      // style's default.
      QColor color = win->widget->palette().color(role);
      {
        DialogUp up;
        if (!chooseColor(win->widget, color)) return;
      }
      const std::vector<BYTE> bytes = colorBytes(color);
      WinSetPresParam(hwnd, id, 4, const_cast<BYTE*>(bytes.data()));
    });
  };
  colorAction(QStringLiteral("Text colour\u2026"), PP_FOREGROUNDCOLOR, QPalette::WindowText);
  colorAction(QStringLiteral("Background colour\u2026"), PP_BACKGROUNDCOLOR, QPalette::Window);
  QAction* reset = menu->addAction(QStringLiteral("Reset"));
  QObject::connect(reset, &QAction::triggered, menu, [hwnd] {
    // Each id removed sends its own WM_PRESPARAMCHANGED. Ids that were not set on the window
    // itself are skipped without a message.
    for (ULONG id : {PP_FOREGROUNDCOLOR, PP_FOREGROUNDCOLORINDEX, PP_BACKGROUNDCOLOR, PP_BACKGROUNDCOLORINDEX,
                     PP_FONTNAMESIZE})
      WinRemovePresParam(hwnd, id);
  });
  return menu;
}

}  // namespace pmlayer

using namespace pmlayer;

BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValue, PVOID pAttrValue) {
  // A zero length with a null pointer is accepted and stores an empty value.
  if (!find(hwnd) || (cbAttrValue > 0 && !pAttrValue)) {
    setError(PMERR_INVALID_PARM);
    return FALSE;
  }
  const BYTE* p = static_cast<const BYTE*>(pAttrValue);
  set(hwnd, idAttrType, std::vector<BYTE>(p, p + cbAttrValue));
  return TRUE;
}

// id2 is tried only when id1 is found nowhere on the searched windows. The copy is cut to cbBuf
// without an error, so a zero-sized buffer returns 0 while *pulId still names the id found.
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf, ULONG fs) {
  if (pulId) *pulId = 0;
  Window* w = find(hwnd);
  if (!w) return 0;
  const bool inherit = !(fs & QPF_NOINHERIT);
  for (ULONG id : {id1, id2}) {
    if (id == 0) continue;
    const std::vector<BYTE>* v = inherit ? inheritedValue(*w, id) : ownValue(*w, id);
    if (!v) continue;
    if (pulId) *pulId = id;
    const ULONG n = std::min<ULONG>(cbBuf, static_cast<ULONG>(v->size()));
    if (n > 0 && pbBuf) std::memcpy(pbBuf, v->data(), n);
    return n;
  }
  return 0;
}

BOOL WinRemovePresParam(HWND hwnd, ULONG id) {
  Window* w = find(hwnd);
  // Also FALSE when id is set only on an owner. Owners are never changed here, so the inherited
  // value keeps showing.
  if (!w || !w->presParams.erase(id)) return FALSE;
  applyAllPresentation();
  WinSendMsg(hwnd, WM_PRESPARAMCHANGED, MPFROMLONG(id), 0);
  return TRUE;
}
