// Paging through the current dictionary with the scroll bar, and the box
// beside the pointer that names the page under the dragged slider.
#pragma once

#include "pm/pm.h"

namespace lexora::ui {

// Handles a WM_VSCROLL of the page scroll bar (mp2: low word the slider
// position, high word the command). True when the message is finished
// (result 0); false when it goes on to default processing.
bool handlePageScroll(MPARAM mp2);

// The list's LN_EDGE: `how` an LE_ code, `rows` the items a page key moves.
// Moving on past the first or last item of the shown page shows the
// neighbouring page (the slider following) and selects the item the move
// lands on; Ctrl+Home and Ctrl+End select the dictionary's first and last
// headword; the wheel shows the neighbouring page without selecting. Past
// the dictionary's first or last page nothing changes.
void browsePastEdge(USHORT how, SHORT rows);

// Page step for SB_PAGEUP / SB_PAGEDOWN over the range first..last.
LONG pageStep(LONG first, LONG last);

// The scroll bar's positions travel in 16-bit message fields. A dictionary
// of up to SLIDER_POSITIONS_MAX pages has one position per page (position p
// is page p); a larger one has SLIDER_POSITIONS_MAX positions spread over
// its pages: position s stands for page s * (pages-1) / (positions-1)
// (rounded down), and page p is shown at the first position that stands for
// it or a later page (rounded up), so that a position's page shows at that
// very position. Line and page steps still move by pages.
inline constexpr LONG SLIDER_POSITIONS_MAX = 32767;
LONG sliderPositions(LONG pages, LONG most = SLIDER_POSITIONS_MAX);
LONG sliderOfPage(LONG page, LONG pages, LONG most = SLIDER_POSITIONS_MAX);
LONG pageOfSlider(LONG slider, LONG pages, LONG most = SLIDER_POSITIONS_MAX);

// Sets the scroll bar's range for the current dictionary's pages and its
// slider to `page`, which the list shows.
void setPageScroll(LONG page);

}  // namespace lexora::ui
