#include "ui/placement.h"

#include <algorithm>
#include <cstdint>

namespace lexora::ui {

namespace {

using Wide = std::int64_t;  // LONG + LONG never overflows here

struct Box {
  Wide x, y, cx, cy;
};

Wide overlap(Wide a0, Wide a1, Wide b0, Wide b1) { return std::max<Wide>(0, std::min(a1, b1) - std::max(a0, b0)); }

bool inside(const Box& b, const RECTL& a) {
  return b.x >= a.xLeft && b.x + b.cx <= a.xRight && b.y >= a.yBottom && b.y + b.cy <= a.yTop;
}

}  // namespace

SWP fitToWorkAreas(const SWP& saved, const std::vector<RECTL>& areas) {
  SWP out = saved;
  Box b{saved.x, saved.y, saved.cx, saved.cy};
  if (b.cx <= 0 || b.cy <= 0) {
    b.cx = DEFAULT_FRAME_CX;
    b.cy = DEFAULT_FRAME_CY;
  }
  const RECTL* best = nullptr;
  Wide bestOverlap = -1;
  for (const RECTL& a : areas) {
    if (a.xRight <= a.xLeft || a.yTop <= a.yBottom) continue;
    if (inside(b, a)) {
      best = &a;
      bestOverlap = -2;  // fits as it is
      break;
    }
    // Areas are screen-sized, so the product stays far inside 64 bits.
    const Wide o = overlap(b.x, b.x + b.cx, a.xLeft, a.xRight) * overlap(b.y, b.y + b.cy, a.yBottom, a.yTop);
    if (o > bestOverlap) {
      bestOverlap = o;
      best = &a;
    }
  }
  if (best && bestOverlap != -2) {
    const RECTL& a = *best;
    const Wide width = Wide{a.xRight} - a.xLeft;
    const Wide height = Wide{a.yTop} - a.yBottom;
    const Wide room = std::min<Wide>(TITLE_BAR_ROOM, height / 4);
    b.cx = std::min(b.cx, width);
    b.cy = std::min(b.cy, height - room);
    b.x = std::clamp<Wide>(b.x, a.xLeft, a.xRight - b.cx);
    b.y = std::clamp<Wide>(b.y, a.yBottom, a.yTop - room - b.cy);
  }
  // Every value now lies within a screen (or is the saved one, or a default).
  out.x = static_cast<LONG>(b.x);
  out.y = static_cast<LONG>(b.y);
  out.cx = static_cast<LONG>(b.cx);
  out.cy = static_cast<LONG>(b.cy);
  return out;
}

SWP fitToScreens(const SWP& saved) {
  RECTL areas[16];
  const ULONG n = PmQueryWorkAreas(areas, 16);
  return fitToWorkAreas(saved, std::vector<RECTL>(areas, areas + n));
}

}  // namespace lexora::ui
