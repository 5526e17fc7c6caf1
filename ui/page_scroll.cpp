#include "ui/page_scroll.h"

#include <cstdint>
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

LONG mostPositions() { return appState.sliderPositionsMax > 0 ? appState.sliderPositionsMax : SLIDER_POSITIONS_MAX; }

LONG pageCount() { return appState.pageKeys ? static_cast<LONG>(appState.pageKeys->count) : 0; }

USHORT queryPos() { return SHORT1FROMMR(WinSendMsg(appState.hwndPageScroll, SBM_QUERYPOS, 0, 0)); }

// The page the slider stands for: the shown page while the slider stands at
// it (several pages share a position in a large dictionary), else the
// position's page.
LONG currentPage() {
  const LONG slider = static_cast<SHORT>(queryPos());
  if (sliderOfPage(appState.shownPage, pageCount(), mostPositions()) == slider) return appState.shownPage;
  return pageOfSlider(slider, pageCount(), mostPositions());
}

// Loads page p of the current dictionary into the list (in place of any
// text search's matches); the slider, the
// article and the headword stay as they are, and no item is selected.
void showPage(LONG p) {
  appState.showingMatches = 0;  // scrolling ends a text search's matches
  appState.shownPage = p;
  appState.dictionary = dictionaryList().currentDictionary();
  appState.dictionary->showPage(static_cast<std::int32_t>(p * PAGE_SIZE_WORDS));
  appState.page = &appState.dictionary->takeTextPage();
  fillWordList(appState.hwndWordList, *appState.page);
}

// Shows page q with the slider at its position; a page outside the
// dictionary changes nothing (as the scroll bar refuses a position outside
// its range). True when q is shown.
bool moveTo(LONG q) {
  if (q < 0 || q >= pageCount()) return false;
  const LONG slider = sliderOfPage(q, pageCount(), mostPositions());
  if (!WinSendMsg(appState.hwndPageScroll, SBM_SETPOS, MPFROMSHORT(slider), 0)) return false;
  showPage(q);
  return true;
}

LONG itemsShown() { return appState.page ? appState.page->count : 0; }

// Selects item i of the shown page, clamped to it; the list reports the
// selection, which shows the article as any selection does.
void selectShownItem(LONG i) {
  const LONG last = itemsShown() - 1;
  if (last < 0) return;
  const LONG item = i < 0 ? 0 : (i > last ? last : i);
  WinSendMsg(appState.hwndWordList, LM_SELECTITEM, MPFROMSHORT(item), MPFROMSHORT(TRUE));
}

void stepPages(USHORT command) {
  const LONG first = 0;
  const LONG last = pageCount() - 1;
  const LONG step = pageStep(first, last);
  const LONG pos = currentPage();
  LONG q;
  if (command == SB_PAGEUP) q = pos - step < first ? first : pos - step;
  else q = pos + step > last ? last : pos + step;
  moveTo(q);
}

void eraseSliderBox() { WinInvalidateRect(appState.hwndFrame, &appState.sliderBox, TRUE); }

void drawPageKeyBox(LONG page) {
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
  if (appState.pageKeys && page >= 0 && page < pageCount()) {
    const std::string key = appState.dictionary->pageKeyText(page);
    const auto length = static_cast<LONG>(key.size());
    WinDrawText(ps, length, key.c_str(), &box, CLR_BLUE, CLR_YELLOW, DT_QUERYEXTENT);
    drawSliderBox(ps, box);
    WinDrawText(ps, length, key.c_str(), &box, CLR_RED, CLR_BACKGROUND, DT_CENTER | DT_VCENTER);
  }
  WinReleasePS(ps);
}

}  // namespace

LONG sliderPositions(LONG pages, LONG most) { return pages > most ? most : pages; }

LONG sliderOfPage(LONG page, LONG pages, LONG most) {
  if (pages <= most) return page;
  // Rounded up, in 64 bits: page * (most - 1) reaches about 2^46.
  const std::int64_t spread = std::int64_t{page} * (most - 1);
  return static_cast<LONG>((spread + (pages - 1) - 1) / (pages - 1));
}

LONG pageOfSlider(LONG slider, LONG pages, LONG most) {
  if (pages <= most) return slider;
  return static_cast<LONG>(std::int64_t{slider} * (pages - 1) / (most - 1));
}

void setPageScroll(LONG page) {
  const LONG pages = pageCount();
  appState.shownPage = page;
  const auto last = static_cast<SHORT>(sliderPositions(pages, mostPositions()) - 1);
  const auto slider = static_cast<SHORT>(sliderOfPage(page, pages, mostPositions()));
  WinSendMsg(appState.hwndPageScroll, SBM_SETSCROLLBAR, MPFROMSHORT(slider), MPFROM2SHORT(0, last));
}

LONG pageStep(LONG first, LONG last) {
  LONG step = (last - first) / kStepDivisor;
  return step <= kMinimumStep ? kMinimumStep : step;
}

void browsePastEdge(USHORT how, SHORT rows) {
  const LONG page = appState.shownPage;
  const LONG lastPage = pageCount() - 1;
  switch (how) {
    case LE_LINEDOWN:
      if (moveTo(page + 1)) selectShownItem(0);
      break;
    case LE_PAGEDOWN:  // from the last item, `rows` on
      if (moveTo(page + 1)) selectShownItem(rows - 1);
      break;
    case LE_LINEUP:
      if (moveTo(page - 1)) selectShownItem(itemsShown() - 1);
      break;
    case LE_PAGEUP:  // from the first item, `rows` back
      if (moveTo(page - 1)) selectShownItem(itemsShown() - rows);
      break;
    case LE_FIRST:
      if (page == 0 || moveTo(0)) selectShownItem(0);
      break;
    case LE_LAST:
      if (page == lastPage || moveTo(lastPage)) selectShownItem(itemsShown() - 1);
      break;
    case LE_WHEELDOWN:  // the new page shows from its top
      moveTo(page + 1);
      break;
    case LE_WHEELUP:  // ... and from its bottom: the list scrolls on upwards
      if (moveTo(page - 1)) WinSendMsg(appState.hwndWordList, LM_SETTOPINDEX, MPFROMSHORT(itemsShown() - 1), 0);
      break;
    default:
      break;
  }
}

bool handlePageScroll(MPARAM mp2) {
  const USHORT position = SHORT1FROMMP(mp2);
  switch (SHORT2FROMMP(mp2)) {
    case SB_LINEUP:
      moveTo(currentPage() - 1);  // before the first page: refused
      return true;
    case SB_LINEDOWN:
      moveTo(currentPage() + 1);
      return true;
    case SB_PAGEUP:
    case SB_PAGEDOWN:
      stepPages(SHORT2FROMMP(mp2));
      return true;
    case SB_SLIDERTRACK:
      drawPageKeyBox(pageOfSlider(position, pageCount(), mostPositions()));
      return false;
    case SB_SLIDERPOSITION:
      eraseSliderBox();
      showPage(pageOfSlider(position, pageCount(), mostPositions()));
      return false;
    default:
      return false;
  }
}

}  // namespace lexora::ui
