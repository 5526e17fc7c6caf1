// The controls' rectangles as a function of the frame's size and the
// system values.
#include <gtest/gtest.h>

#include "ui/layout.h"

namespace lexora::ui {
namespace {

// The expected values fit a factor just under 0.29 for widths and just under 0.075 for heights,
// cut toward zero and mirrored for negatives: 100 gives 28 and 40 gives 2, where the exact factors
// would give 29 and 3.
TEST(Layout, ProportionsAreJustBelowTheDecimalFractions) {
  struct Case {
    LONG a, width;
  } widths[] = {{100, 28}, {300, 86}, {345, 100}, {1, 0}, {4, 1}, {0, 0}, {-100, -28}, {-345, -100}};
  for (const Case& c : widths) EXPECT_EQ(wordListWidth(c.a), c.width) << c.a;
  struct Height {
    LONG hc, height;
  } heights[] = {{40, 2}, {200, 14}, {202, 15}, {14, 1}, {13, 0}, {0, 0}, {-40, -2}, {-202, -15}};
  for (const Height& c : heights) EXPECT_EQ(entryHeight(c.hc), c.height) << c.hc;
}

// Each case fixes all seven rectangles for one input; the tiny frame expects negative widths and
// heights passed through as computed, not clamped at zero.
TEST(Layout, Table) {
  struct Case {
    const char* name;
    LayoutInput in;
    Layout expected;
  } cases[] = {
      {"worked example: 400 x 250",
       {400, 250, 20, 20, 16, 4, 4},
       {{{10, 10, 100, 157},
         {13, 177, 96, 15},
         {120, 10, 15, 157},
         {120, 175, 272, 20},
         {121, 176, 270, 18},
         {145, 10, 247, 157},
         {4, 4, 392, 202}}}},
      // The window layer: the desktop draws title bar and borders.
      {"no title bar or borders in the frame",
       {600, 400, 25, 0, 17, 0, 0},
       {{{10, 10, 157, 317},
         {13, 337, 153, 28},
         {177, 10, 16, 317},
         {177, 335, 415, 33},
         {178, 336, 413, 31},
         {203, 10, 389, 317},
         {0, 0, 600, 375}}}},
      // Shrunk until sizes go negative: applied as they stand.
      {"tiny frame",
       {30, 40, 20, 20, 16, 4, 4},
       {{{10, 10, -7, -38},
         {13, -18, -11, 0},
         {13, 10, 15, -38},
         {13, -20, 9, 5},
         {14, -19, 7, 3},
         {38, 10, -16, -38},
         {4, 4, 22, -8}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Layout got = computeLayout(c.in);
    // Checked control by control, so a mismatch reports which of the seven rectangles differs
    // along with the four values it actually got.
    for (int i = 0; i < 7; ++i) {
      EXPECT_EQ(got[i], c.expected[i]) << "control " << i << ": " << got[i].x << ", " << got[i].y << ", "
                                       << got[i].cx << ", " << got[i].cy;
    }
  }
}

}  // namespace
}  // namespace lexora::ui
