// Drawing on the frame's layer, and erasing it.

#include <QApplication>
#include <QFontMetrics>
#include <QPlainTextEdit>
#include <QTextCursor>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

class Drawing : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    WinSetWindowPos(frame, HWND_TOP, 10, 10, 400, 250, SWP_MOVE | SWP_SIZE);
    hps = WinGetPS(frame);
    ASSERT_NE(hps, NULLHANDLE);
    image = pmlayer::drawingImage(frame, nullptr);
    ASSERT_NE(image, nullptr);
  }
  void TearDown() override {
    WinReleasePS(hps);
    PmTest::TearDown();
  }
  // The layer's pixel at (x, y) in the frame's coordinates.
  QColor at(LONG x, LONG y) { return image->pixelColor(x, image->height() - 1 - y); }
  HPS hps = NULLHANDLE;
  QImage* image = nullptr;
};

TEST_F(Drawing, FillBorderAndErase) {
  RECTL box{100, 50, 140, 80};
  ASSERT_TRUE(WinFillRect(hps, &box, CLR_WHITE));
  ASSERT_TRUE(WinDrawBorder(hps, &box, 3, 3, CLR_BLUE, CLR_WHITE, DB_PATCOPY));
  EXPECT_EQ(at(100, 50), QColor(0, 0, 255)) << "lower left corner: border";
  EXPECT_EQ(at(102, 65), QColor(0, 0, 255));
  EXPECT_EQ(at(103, 65), QColor(255, 255, 255)) << "inside the 3-unit border";
  EXPECT_EQ(at(139, 79), QColor(0, 0, 255)) << "upper right corner, inclusive";
  EXPECT_EQ(at(140, 80).alpha(), 0) << "the right and top edges are outside";
  EXPECT_EQ(at(99, 50).alpha(), 0);

  // Erasing part of it leaves the rest.
  RECTL left{100, 50, 120, 80};
  ASSERT_TRUE(WinInvalidateRect(frame, &left, TRUE));
  EXPECT_EQ(at(110, 60).alpha(), 0);
  EXPECT_EQ(at(130, 60), QColor(255, 255, 255));
  ASSERT_TRUE(WinInvalidateRect(frame, nullptr, TRUE));
  EXPECT_EQ(at(130, 60).alpha(), 0);
  RECTL empty{0, 0, 0, 0};
  EXPECT_TRUE(WinInvalidateRect(frame, &empty, TRUE)) << "an empty rectangle erases nothing";
}

// The layer holds no image until the program draws (a presentation space
// alone makes none); then one of the frame's size, which a resize keeps,
// anchored at the lower left.
class DrawingLayer : public PmTest {};

TEST_F(DrawingLayer, MadeByTheFirstDrawingAndKeptThroughResizes) {
  makeFrame();
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 300, 200, SWP_MOVE | SWP_SIZE);
  EXPECT_TRUE(pmlayer::drawingImage(frame, nullptr, false)->isNull());
  const HPS ps = WinGetPS(frame);
  ASSERT_NE(ps, NULLHANDLE);
  EXPECT_TRUE(pmlayer::drawingImage(frame, nullptr, false)->isNull()) << "a presentation space draws nothing";
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 400, 250, SWP_SIZE);
  RECTL box{100, 50, 140, 80};
  ASSERT_TRUE(WinFillRect(ps, &box, CLR_WHITE));
  WinReleasePS(ps);
  QImage* image = pmlayer::drawingImage(frame, nullptr, false);
  ASSERT_EQ(image->size(), QSize(400, 250));
  EXPECT_EQ(image->pixelColor(110, 249 - 60), QColor(255, 255, 255));
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 500, 300, SWP_SIZE);
  image = pmlayer::drawingImage(frame, nullptr, false);
  ASSERT_EQ(image->size(), QSize(500, 300));
  EXPECT_EQ(image->pixelColor(110, 299 - 60), QColor(255, 255, 255)) << "kept at the lower left";
  EXPECT_EQ(image->pixelColor(110, 299 - 90).alpha(), 0);
}

TEST_F(Drawing, QueryExtentMeasuresWithoutDrawing) {
  const char text[] = "alpha -- omega";
  RECTL r{50, 100, 61, 109};
  EXPECT_EQ(WinDrawText(hps, sizeof text - 1, text, &r, CLR_BLUE, CLR_YELLOW, DT_QUERYEXTENT), 14);
  const QFontMetrics metrics(pmlayer::find(frame)->widget->font());
  EXPECT_EQ(r.xLeft, 50);
  EXPECT_EQ(r.yTop, 109) << "laid out from the upper left corner";
  EXPECT_EQ(r.xRight - r.xLeft, metrics.horizontalAdvance(QStringLiteral("alpha -- omega")));
  EXPECT_EQ(r.yTop - r.yBottom, metrics.height());
  for (int y = 0; y < image->height(); ++y)
    for (int x = 0; x < image->width(); ++x) ASSERT_EQ(image->pixelColor(x, y).alpha(), 0);

  // Drawn centred in a filled box, the text lands inside the box only.
  RECTL box{r.xLeft - 5, r.yBottom - 4, r.xRight + 5, r.yTop + 4};
  WinFillRect(hps, &box, CLR_WHITE);
  WinDrawText(hps, -1, text, &box, CLR_RED, CLR_WHITE, DT_CENTER | DT_VCENTER);
  int red = 0;
  for (LONG y = box.yBottom; y < box.yTop; ++y)
    for (LONG x = box.xLeft; x < box.xRight; ++x) red += at(x, y).red() > 200 && at(x, y).green() < 100;
  EXPECT_GT(red, 0);
  EXPECT_EQ(at(box.xLeft - 1, box.yBottom).alpha(), 0);
}

TEST_F(Drawing, LinesAndPresentationSpacesOfChildren) {
  POINTL from{10, 10}, to{10, 30};
  ASSERT_TRUE(GpiMove(hps, &from));
  EXPECT_EQ(GpiLine(hps, &to), GPI_OK);
  EXPECT_EQ(at(10, 20), QColor(0, 0, 0));
  EXPECT_EQ(GpiLine(0, &to), GPI_ERROR);

  // A child's space draws on the same layer, at the child's place.
  const HWND st = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT, 200, 100, 50, 50);
  const HPS child = WinGetPS(st);
  RECTL r{0, 0, 5, 5};
  WinFillRect(child, &r, CLR_GREEN);
  EXPECT_EQ(at(202, 102), QColor(0, 255, 0));
  WinInvalidateRect(st, nullptr, FALSE);
  EXPECT_EQ(at(202, 102).alpha(), 0);
  WinReleasePS(child);
}

// A dark scheme from the desktop: what no user coloured follows it (the
// window's background and text drawn as CLR_BACKGROUND and CLR_DEFAULT, the
// controls, an MLE's links); a colour set on a control still wins.
TEST_F(Drawing, ColoursFollowTheSchemeUnlessTheUserSetThem) {
  const QPalette light = QApplication::palette();
  QPalette dark(QColor(30, 30, 30));  // a dark window colour, its roles derived
  dark.setColor(QPalette::Link, QColor(120, 170, 255));
  QApplication::setPalette(dark);
  const HWND list = makeControl(WC_LISTBOX, 109, WS_VISIBLE);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE);
  const HWND mle = makeControl(WC_MLE, 107, WS_VISIBLE | MLS_READONLY);
  ULONG white = 0xFFFFFF;
  ASSERT_TRUE(WinSetPresParam(entry, PP_BACKGROUNDCOLOR, sizeof white, &white));

  RECTL box{10, 10, 20, 20};
  ASSERT_TRUE(WinFillRect(hps, &box, CLR_BACKGROUND));
  EXPECT_EQ(at(15, 15), QColor(30, 30, 30));
  EXPECT_EQ(pmlayer::find(list)->widget->palette().color(QPalette::Base), dark.color(QPalette::Base));
  EXPECT_EQ(pmlayer::find(entry)->widget->palette().color(QPalette::Base), QColor(255, 255, 255));

  WinSetWindowText(mle, "see cat");
  const MLELINK link{4, 3};
  ASSERT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_SETLINKS, MPFROMP(&link), MPFROMLONG(1))), 1);
  auto linkColour = [mle] {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the text set is put in
    auto* edit = static_cast<QPlainTextEdit*>(pmlayer::find(mle)->widget.data());
    QTextCursor c(edit->document());
    c.setPosition(5);
    return c.charFormat().foreground().color();
  };
  EXPECT_EQ(linkColour(), QColor(120, 170, 255));
  // The scheme changes while the article shows: the links follow.
  QApplication::setPalette(light);
  QCoreApplication::sendPostedEvents();  // the change reaches widgets through the queue
  EXPECT_EQ(linkColour(), light.color(QPalette::Link));
  ASSERT_TRUE(WinFillRect(hps, &box, CLR_BACKGROUND));
  EXPECT_EQ(at(15, 15), light.color(QPalette::Window));
}

}  // namespace
}  // namespace pmtest
