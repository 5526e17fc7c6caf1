#include "ui/layout.h"

#include <cstdint>

#include "ui/app_state.h"

namespace lexora::ui {

namespace {

constexpr LONG kMarginX = 10;
constexpr LONG kMarginY = 10;

// The largest integer strictly below num·a/den for a > 0, mirrored for a < 0.
// The proportions are meant as "a little under" the decimal fraction, so an
// exact product gives one less (100 · 0.29 gives 28).
LONG strictlyBelow(LONG a, std::int64_t num, std::int64_t den) {
  if (a == 0) return 0;
  std::int64_t magnitude = a > 0 ? a : -static_cast<std::int64_t>(a);
  auto result = static_cast<LONG>((num * magnitude - 1) / den);
  return a > 0 ? result : -result;
}

}  // namespace

LONG wordListWidth(LONG a) { return strictlyBelow(a, 29, 100); }
LONG entryHeight(LONG clientHeight) { return strictlyBelow(clientHeight, 3, 40); }

Layout computeLayout(const LayoutInput& in) {
  const LONG W = in.width;
  const LONG mx = kMarginX, my = kMarginY;
  const LONG S = in.arrowHeight - 1;
  const LONG Hc = in.height - in.cyMenu - in.cyTitle - 2 * in.cyBorder;
  const LONG A = W - 4 * mx - S;
  const LONG Lw = wordListWidth(A);
  const LONG Mw = A - Lw;
  const LONG Eh = entryHeight(Hc);
  const LONG Lh = Hc - Eh - 3 * my;

  Layout l;
  l[kWordList] = {mx, my, Lw, Lh};
  l[kEntry] = {mx + 3, 2 * my + Lh, Lw - 4, Eh};
  l[kPageScroll] = {2 * mx + Lw, my, S, Lh};
  l[kHeadwordFrame] = {2 * mx + Lw, 2 * my + Lh - 2, W - Lw - 3 * mx + 2, Eh + 5};
  l[kHeadword] = {2 * mx + Lw + 1, 2 * my + Lh - 1, W - 3 * mx - Lw, Eh + 3};
  l[kArticle] = {3 * mx + Lw + S, my, Mw + 2, Lh};
  l[kBackground] = {in.cxBorder, in.cyBorder, W - 2 * in.cxBorder, Hc};
  return l;
}

void layoutControls() {
  const HWND frame = appState.hwndFrame;
  if (frame == 0) return;  // WM_SIZE while the frame is being made
  WinEnableWindowUpdate(frame, FALSE);

  RECTL rect{};
  WinQueryWindowRect(frame, &rect);
  LayoutInput in{};
  in.width = rect.xRight - rect.xLeft;
  in.height = rect.yTop - rect.yBottom;
  in.cyMenu = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  in.cyTitle = WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR);
  in.arrowHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYVSCROLLARROW);
  in.cxBorder = WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER);
  in.cyBorder = WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER);

  Layout l = computeLayout(in);
  // The "also in" line, while shown, is the article's top strip of one entry
  // height.
  const HWND alsoIn = appState.hwndAlsoIn;
  // The style bit, not the widget: the frame may not be shown yet.
  if (alsoIn != 0 && (WinQueryWindowULong(alsoIn, QWL_STYLE) & WS_VISIBLE) != 0) {
    Placement& article = l[kArticle];
    const LONG strip = l[kEntry].cy < article.cy ? l[kEntry].cy : 0;
    article.cy -= strip;
    WinSetWindowPos(alsoIn, 0, article.x, article.y + article.cy, article.cx, strip, SWP_MOVE | SWP_SIZE);
  }
  const HWND controls[] = {appState.hwndWordList,     appState.hwndEntry,    appState.hwndPageScroll,
                           appState.hwndHeadwordFrame, appState.hwndHeadword, appState.hwndArticle,
                           appState.hwndBackground};
  for (int i = 0; i < 7; ++i)
    WinSetWindowPos(controls[i], 0, l[i].x, l[i].y, l[i].cx, l[i].cy, SWP_MOVE | SWP_SIZE);

  WinInvalidateRect(frame, &rect, TRUE);
  WinEnableWindowUpdate(frame, TRUE);
}

}  // namespace lexora::ui
