// Paging through the current dictionary with the scroll bar, and the box
// beside the pointer that names the page under the dragged slider.
#pragma once

#include "pm/pm.h"

namespace lexora::ui {

// Handles a WM_VSCROLL of the page scroll bar (mp2: low word the slider
// position, high word the command). True when the message is finished
// (result 0); false when it goes on to default processing.
bool handlePageScroll(MPARAM mp2);

// Page step for SB_PAGEUP / SB_PAGEDOWN over the range first..last.
LONG pageStep(LONG first, LONG last);

}  // namespace lexora::ui
