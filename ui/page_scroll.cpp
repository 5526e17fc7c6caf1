#include "ui/page_scroll.h"

#include <string>

#include "collection/dictionary_list.h"
#include "ui/app_state.h"
#include "ui/control_ops.h"

namespace lexora::ui {

namespace {

constexpr LONG kStepDivisor = 20;
constexpr LONG kMinimumStep = 5;
constexpr LONG kBoxOffsetX = 10;
constexpr LONG kBoxOffsetY = 8;
constexpr LONG kBoxStartWidth = 11;
constexpr LONG kBoxStartHeight = 9;

USHORT queryPos() { return SHORT1FROMMR(WinSendMsg(appState.hwndPageScroll, SBM_QUERYPOS, 0, 0)); }

// Loads page p of the current dictionary into the list; the slider, the
// article and the headword stay as they are, and no item is selected.
void showPage(LONG p) {
  appState.dictionary = dictionaryList().currentDictionary();
  appState.dictionary->showPage(static_cast<std::int32_t>(p * PAGE_SIZE_WORDS));
  appState.page = &appState.dictionary->takeTextPage();
  fillWordList(appState.hwndWordList, *appState.page);
}

void moveTo(LONG q) {
  if (WinSendMsg(appState.hwndPageScroll, SBM_SETPOS, MPFROMSHORT(q), 0)) showPage(q);
}

void stepPages(USHORT command) {
  MRESULT range = WinSendMsg(appState.hwndPageScroll, SBM_QUERYRANGE, 0, 0);
  const LONG first = SHORT1FROMMR(range);
  const LONG last = SHORT2FROMMR(range);
  const LONG step = pageStep(first, last);
  const LONG pos = queryPos();
  LONG q;
  if (command == SB_PAGEUP) q = pos - step < first ? first : pos - step;
  else q = pos + step > last ? last : pos + step;
  moveTo(q);
}

void eraseSliderBox() { WinInvalidateRect(appState.hwndFrame, &appState.sliderBox, TRUE); }

void drawPageKeyBox(USHORT page) {
  eraseSliderBox();
  HPS ps = WinGetPS(appState.hwndFrame);
  POINTL pointer{};
  WinQueryPointerPos(HWND_DESKTOP, &pointer);
  SWP frame{};
  WinQueryWindowPos(appState.hwndFrame, &frame);
  RECTL& box = appState.sliderBox;
  box.xLeft = pointer.x - frame.x + kBoxOffsetX;
  box.yBottom = pointer.y - frame.y + kBoxOffsetY;
  box.xRight = box.xLeft + kBoxStartWidth;
  box.yTop = box.yBottom + kBoxStartHeight;
  // The key is already in memory: nothing is read while the slider moves.
  if (appState.pageKeys && page < appState.pageKeys->count) {
    const std::string key = appState.dictionary->pageKeyText(page);
    const auto length = static_cast<LONG>(key.size());
    WinDrawText(ps, length, key.c_str(), &box, CLR_BLUE, CLR_YELLOW, DT_QUERYEXTENT);
    drawSliderBox(ps, box);
    WinDrawText(ps, length, key.c_str(), &box, CLR_RED, CLR_WHITE, DT_CENTER | DT_VCENTER);
  }
  WinReleasePS(ps);
}

}  // namespace

LONG pageStep(LONG first, LONG last) {
  LONG step = (last - first) / kStepDivisor;
  return step <= kMinimumStep ? kMinimumStep : step;
}

bool handlePageScroll(MPARAM mp2) {
  const USHORT position = SHORT1FROMMP(mp2);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP:
      moveTo(static_cast<USHORT>(queryPos() - 1));  // 16-bit: 0 - 1 asks for 65535
      return true;
    case SB_LINEDOWN:
      moveTo(static_cast<USHORT>(queryPos() + 1));
      return true;
    case SB_PAGEUP:
    case SB_PAGEDOWN:
      stepPages(SHORT2FROMMP(mp2));
      return true;
    case SB_SLIDERTRACK:
      drawPageKeyBox(position);
      return false;
    case SB_SLIDERPOSITION:
      eraseSliderBox();
      showPage(position);
      return false;
    default:
      return false;
  }
}

}  // namespace lexora::ui
