// Presentation spaces: drawing on the frame's transparent layer, in the
// window's coordinates (lower left origin).

#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <cstring>
#include <map>

#include "pm/internal.h"

namespace pmlayer {

namespace {

// State behind one handle: the window drawn into, the current position that GpiLine starts from
// and moves, and the colour index set by GpiSetColor.
struct PresentationSpace {
  HWND hwnd = NULLHANDLE;
  POINTL current{0, 0};
  LONG color = CLR_NEUTRAL;
};

// A function-local static, so the map is built on first use.
std::map<HPS, PresentationSpace>& spaces() {
  static std::map<HPS, PresentationSpace> s;
  return s;
}
// Handles count up from 1, and WinReleasePS only erases entries, so a released handle's number is
// not handed out again.
HPS nextPs = 1;

// Null both for an unknown handle and for one whose window no longer exists; in the second case
// the entry stays in the map until WinReleasePS.
PresentationSpace* findPs(HPS hps) {
  auto it = spaces().find(hps);
  if (it == spaces().end() || !find(it->second.hwnd)) return nullptr;
  return &it->second;
}

// Gives a painter on the drawing layer, set up so that a rectangle in the
// window's coordinates maps onto the layer; see qtRect.
struct Canvas {
  QImage* image = nullptr;
  POINTL origin{0, 0};  // the window's lower left corner on the layer
  // Shifts the rectangle by the window's origin on the layer, then lets toQtRect turn lower-left
  // coordinates into the image's top-down ones.
  QRect qtRect(const RECTL& r) const {
    return toQtRect(r.xLeft + origin.x, r.yBottom + origin.y, r.xRight - r.xLeft, r.yTop - r.yBottom,
                    image->height());
  }
  // Flips y against the image height: with height 100 and origin (10,20), point (5,5) becomes
  // QPoint(15, 100-1-25 = 74).
  QPoint qtPoint(const POINTL& p) const { return QPoint(p.x + origin.x, image->height() - 1 - (p.y + origin.y)); }
};

bool canvasFor(const PresentationSpace& ps, Canvas* c) {
  // Uses drawingImage's default `make`, so drawing may create the frame's layer image; false when
  // no usable image results.
  c->image = drawingImage(ps.hwnd, &c->origin);
  return c->image && !c->image->isNull();
}

QFont fontOf(HWND hwnd) {
  Window* w = find(hwnd);
  return w && w->widget ? w->widget->font() : QFont();
}

}  // namespace

// Unknown indices fall back to black. CLR_BACKGROUND and CLR_NEUTRAL get fixed colours here,
// unlike in colorIn.
QColor colorFromIndex(LONG index) {
  switch (index) {
    case CLR_WHITE:
    case CLR_BACKGROUND: return QColor(255, 255, 255);
    case CLR_BLACK:
    case CLR_DEFAULT:
    case CLR_NEUTRAL: return QColor(0, 0, 0);
    case CLR_BLUE: return QColor(0, 0, 255);
    case CLR_RED: return QColor(255, 0, 0);
    case CLR_PINK: return QColor(255, 0, 255);
    case CLR_GREEN: return QColor(0, 255, 0);
    case CLR_CYAN: return QColor(0, 255, 255);
    case CLR_YELLOW: return QColor(255, 255, 0);
    case CLR_DARKGRAY: return QColor(128, 128, 128);
    case CLR_DARKBLUE: return QColor(0, 0, 128);
    case CLR_DARKRED: return QColor(128, 0, 0);
    case CLR_DARKPINK: return QColor(128, 0, 128);
    case CLR_DARKGREEN: return QColor(0, 128, 0);
    case CLR_DARKCYAN: return QColor(0, 128, 128);
    case CLR_BROWN: return QColor(128, 128, 0);
    case CLR_PALEGRAY: return QColor(204, 204, 204);
    default: return QColor(0, 0, 0);
  }
}

// The colours the desktop's scheme decides (the window's background and
// text, CLR_BACKGROUND and CLR_DEFAULT/CLR_NEUTRAL) come from the palette of
// the window drawn into, so drawing follows a light or a dark scheme and the
// colours a user set on the window; the others are fixed.
QColor colorIn(HWND hwnd, LONG index) {
  if (index == CLR_BACKGROUND || index == CLR_DEFAULT || index == CLR_NEUTRAL) {
    const Window* w = find(hwnd);
    const QPalette palette = w && w->widget ? w->widget->palette() : QGuiApplication::palette();
    // CLR_BACKGROUND maps to the Window role; CLR_DEFAULT and CLR_NEUTRAL map to WindowText.
    return palette.color(index == CLR_BACKGROUND ? QPalette::Window : QPalette::WindowText);
  }
  return colorFromIndex(index);
}

}  // namespace pmlayer

using namespace pmlayer;

HPS WinGetPS(HWND hwnd) {
  // With make=false this fails, reporting an invalid window, whenever the frame has no layer image
  // yet.
  if (!find(hwnd) || !drawingImage(hwnd, nullptr, false)) {
    setError(PMERR_INVALID_HWND);
    return NULLHANDLE;
  }
  const HPS h = nextPs++;
  spaces()[h] = PresentationSpace{hwnd, {0, 0}, CLR_NEUTRAL};
  return h;
}

BOOL WinReleasePS(HPS hps) { return spaces().erase(hps) ? TRUE : FALSE; }

LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack, ULONG flCmd) {
  PresentationSpace* ps = findPs(hps);
  if (!ps || !lpchText || !prcl) return 0;
  // A negative count means the text is NUL-terminated.
  const std::size_t length = cchText < 0 ? std::strlen(lpchText) : static_cast<std::size_t>(cchText);
  const QString text = toQt(std::string_view(lpchText, length));
  const QFont font = fontOf(ps->hwnd);
  const QFontMetrics metrics(font);
  const LONG width = metrics.horizontalAdvance(text), height = metrics.height();

  // Where the text's box lies in the rectangle.
  LONG left = prcl->xLeft, top = prcl->yTop;
  // Centring: xLeft 0, xRight 100 and width 40 give left 30; text wider than the rectangle starts
  // left of xLeft.
  if (flCmd & DT_CENTER) left = prcl->xLeft + (prcl->xRight - prcl->xLeft - width) / 2;
  else if (flCmd & DT_RIGHT) left = prcl->xRight - width;
  // y grows upward, so top is the box's upper edge: yTop 100, yBottom 0 and height 20 give top 60,
  // a box from 40 to 60.
  if (flCmd & DT_VCENTER) top = prcl->yTop - (prcl->yTop - prcl->yBottom - height) / 2;
  else if (flCmd & DT_BOTTOM) top = prcl->yBottom + height;
  const RECTL box{left, top - height, left + width, top};

  // A query only reports the box in *prcl and needs no canvas; nothing is drawn.
  if (flCmd & DT_QUERYEXTENT) {
    *prcl = box;
    return static_cast<LONG>(length);
  }
  Canvas c;
  if (!canvasFor(*ps, &c)) return 0;
  QPainter p(c.image);
  // Erases the whole rectangle, not just the text's box, before the clip is set.
  if (flCmd & DT_ERASERECT) p.fillRect(c.qtRect(*prcl), colorIn(ps->hwnd, clrBack));
  p.setFont(font);
  p.setPen(colorIn(ps->hwnd, clrFore));
  p.setClipRect(c.qtRect(*prcl));
  const QRect target = c.qtRect(box);
  // drawText takes a baseline, so the ascent is added to the box's top.
  p.drawText(target.left(), target.top() + metrics.ascent(), text);
  p.end();
  updateDrawing(ps->hwnd);
  // The count is of bytes taken from lpchText, not of characters drawn.
  return static_cast<LONG>(length);
}

BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor) {
  PresentationSpace* ps = findPs(hps);
  Canvas c;
  if (!ps || !prcl || !canvasFor(*ps, &c)) return FALSE;
  QPainter p(c.image);
  // Source mode replaces pixels, alpha included, so a translucent colour overwrites the layer
  // instead of blending onto it.
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.fillRect(c.qtRect(*prcl), colorIn(ps->hwnd, lColor));
  p.end();
  updateDrawing(ps->hwnd);
  return TRUE;
}

BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack, ULONG flCmd) {
  PresentationSpace* ps = findPs(hps);
  Canvas c;
  if (!ps || !prcl || !canvasFor(*ps, &c)) return FALSE;
  const RECTL& r = *prcl;
  // Limits each border to half the side: a 10-wide rectangle with cx 8 gets 5, a negative cx gets
  // 0, and an inverted rectangle gets 0.
  cx = std::clamp<LONG>(cx, 0, std::max<LONG>((r.xRight - r.xLeft) / 2, 0));
  cy = std::clamp<LONG>(cy, 0, std::max<LONG>((r.yTop - r.yBottom) / 2, 0));
  QPainter p(c.image);
  p.setCompositionMode(QPainter::CompositionMode_Source);
  const QColor fore = colorIn(ps->hwnd, clrFore);
  // The interior is filled first, then the four edges; corners get the foreground colour twice.
  if (flCmd & DB_INTERIOR)
    p.fillRect(c.qtRect(RECTL{r.xLeft + cx, r.yBottom + cy, r.xRight - cx, r.yTop - cy}), colorIn(ps->hwnd, clrBack));
  p.fillRect(c.qtRect(RECTL{r.xLeft, r.yBottom, r.xLeft + cx, r.yTop}), fore);
  p.fillRect(c.qtRect(RECTL{r.xRight - cx, r.yBottom, r.xRight, r.yTop}), fore);
  p.fillRect(c.qtRect(RECTL{r.xLeft, r.yBottom, r.xRight, r.yBottom + cy}), fore);
  p.fillRect(c.qtRect(RECTL{r.xLeft, r.yTop - cy, r.xRight, r.yTop}), fore);
  p.end();
  updateDrawing(ps->hwnd);
  return TRUE;
}

LONG GpiSetColor(HPS hps, LONG lColor) {
  PresentationSpace* ps = findPs(hps);
  if (!ps) return GPI_ERROR;
  // Only the index is kept; GpiLine resolves it through colorIn each time, so palette changes
  // apply to later lines.
  ps->color = lColor;
  return GPI_OK;
}

BOOL GpiMove(HPS hps, const POINTL* pptl) {
  PresentationSpace* ps = findPs(hps);
  if (!ps || !pptl) return FALSE;
  ps->current = *pptl;
  return TRUE;
}

LONG GpiLine(HPS hps, const POINTL* pptl) {
  PresentationSpace* ps = findPs(hps);
  Canvas c;
  if (!ps || !pptl || !canvasFor(*ps, &c)) return GPI_ERROR;
  QPainter p(c.image);
  p.setPen(colorIn(ps->hwnd, ps->color));
  // When any check fails, the current position stays where it was.
  p.drawLine(c.qtPoint(ps->current), c.qtPoint(*pptl));
  p.end();
  // The end point becomes the new start, so successive calls draw a connected polyline.
  ps->current = *pptl;
  updateDrawing(ps->hwnd);
  return GPI_OK;
}
