// Placing the seven controls in the frame, in fixed proportions of its size.
#pragma once

#include <array>

#include "pm/pm.h"

namespace lexora::ui {

struct LayoutInput {
  LONG width;        // W: the frame's rectangle
  LONG height;       // H
  LONG cyMenu;       // SV_CYMENU
  LONG cyTitle;      // SV_CYTITLEBAR
  LONG arrowHeight;  // SV_CYVSCROLLARROW; the scroll bar is one less wide
  LONG cxBorder;     // SV_CXSIZEBORDER
  LONG cyBorder;     // SV_CYSIZEBORDER
};

struct Placement {
  LONG x, y, cx, cy;
  bool operator==(const Placement&) const = default;
};

// In the order the controls are moved: word list, entry field, page scroll
// bar, headword frame, headword, article, background.
enum LayoutSlot { kWordList, kEntry, kPageScroll, kHeadwordFrame, kHeadword, kArticle, kBackground };
using Layout = std::array<Placement, 7>;

// The largest integer strictly below 29·a/100 (below 3·a/40), mirrored for
// negative values: the proportions of the word list and the entry field.
LONG wordListWidth(LONG a);
LONG entryHeight(LONG clientHeight);

Layout computeLayout(const LayoutInput& in);

// Moves the controls for the frame's current size (on WM_SIZE). Does nothing
// while the frame is still being made (AppState::hwndFrame is 0).
void layoutControls();

}  // namespace lexora::ui
