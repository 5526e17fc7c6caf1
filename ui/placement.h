// Where the frame opens: the position saved in the profile, fitted to the
// screens as they are now.
#pragma once

#include <vector>

#include "pm/pm.h"

namespace lexora::ui {

// Size given to a saved position without a usable size (width or height 0
// or less), as at the first start.
inline constexpr LONG DEFAULT_FRAME_CX = 400;
inline constexpr LONG DEFAULT_FRAME_CY = 250;
// Room kept above a window that had to be moved or shrunk: the desktop draws
// the title bar above the frame, and it must stay on the screen to be
// grabbed. At most a quarter of the area's height.
inline constexpr LONG TITLE_BAR_ROOM = 32;

// The saved frame position `saved` (x, y, cx, cy; any 32-bit values, from a
// profile anyone may have edited) placed wholly on one of `areas` (the
// screens' available areas, desktop coordinates, the primary's first):
//  - a window that already lies wholly on one area keeps its position and
//    size exactly;
//  - otherwise it goes to the area it overlaps most (the first when it
//    overlaps none), is shrunk to fit it with TITLE_BAR_ROOM above, and moved
//    the least distance that puts it inside.
// Computed in 64 bits: no value overflows. Without areas only the size is
// made usable. Other fields of `saved` are copied.
SWP fitToWorkAreas(const SWP& saved, const std::vector<RECTL>& areas);

// fitToWorkAreas with the current screens' areas (PmQueryWorkAreas).
SWP fitToScreens(const SWP& saved);

}  // namespace lexora::ui
