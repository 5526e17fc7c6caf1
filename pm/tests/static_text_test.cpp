// Text statics drawn slanted (DT_ITALIC) and statics of links (DT_LINKS).

#include <QImage>
#include <QLabel>
#include <QWidget>

#include <string>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

// The handle must be one the layer knows, since the lookup's result is used directly.
QWidget* widgetOf(HWND h) { return pmlayer::find(h)->widget; }
// Renders the widget into an image so drawings can be compared pixel for pixel.
QImage picture(HWND h) { return widgetOf(h)->grab().toImage(); }
// True when the DT_ITALIC bit is set in the window's style word.
bool italicBit(HWND h) { return (WinQueryWindowULong(h, QWL_STYLE) & DT_ITALIC) != 0; }

class StaticText : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
  }
};

// The slant must change the drawing but neither the widget's font nor the stored font parameter,
// and clearing it must give the very same pixels as before.
TEST_F(StaticText, ItalicSlantsTheTextAndLeavesTheFontAsSet) {
  const HWND st = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, 10, 10, 200, 30);
  char font[] = "14.Serif";
  ASSERT_TRUE(WinSetPresParam(st, PP_FONTNAMESIZE, sizeof font, font));
  WinSetWindowText(st, "serenade");
  const QImage upright = picture(st);

  // TRUE in mp1 turns the slant on and sets the style bit.
  EXPECT_TRUE(WinSendMsg(st, SM_SETITALIC, MPFROMSHORT(TRUE), 0));
  EXPECT_TRUE(italicBit(st));
  EXPECT_NE(picture(st), upright);
  // The user's font stays: the slant is only in the drawing.
  EXPECT_FALSE(widgetOf(st)->font().italic());
  EXPECT_EQ(widgetOf(st)->font().pointSize(), 14);
  char stored[32] = {};
  // found may be null when the caller does not need the matched id.
  WinQueryPresParam(st, PP_FONTNAMESIZE, 0, nullptr, sizeof stored, stored, 0);
  EXPECT_STREQ(stored, "14.Serif");

  WinSendMsg(st, SM_SETITALIC, MPFROMSHORT(FALSE), 0);
  EXPECT_FALSE(italicBit(st));
  EXPECT_EQ(picture(st), upright);
}

// DT_ITALIC given at creation draws like SM_SETITALIC; with the same size and text, clearing it
// must match the plain static exactly.
TEST_F(StaticText, ItalicStyleAtCreation) {
  const HWND plain = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT, 10, 10, 200, 30);
  const HWND slanted = makeControl(WC_STATIC, 107, WS_VISIBLE | SS_TEXT | DT_ITALIC, 10, 10, 200, 30);
  WinSetWindowText(plain, "serenade");
  WinSetWindowText(slanted, "serenade");
  EXPECT_NE(picture(plain), picture(slanted));
  WinSendMsg(slanted, SM_SETITALIC, MPFROMSHORT(FALSE), 0);
  EXPECT_EQ(picture(plain), picture(slanted));
}

TEST_F(StaticText, LinksAreNumberedAndAClickNotifiesTheOwner) {
  // Tab-separated fields: the first is plain text and each one after it becomes a link numbered
  // from 1.
  const HWND st = makeControl(WC_STATIC, 113, WS_VISIBLE | SS_TEXT | DT_LINKS, 10, 10, 300, 20);
  const std::string text = "also in:\tGreek <ell>\tGCIDE & more";
  ASSERT_TRUE(WinSetWindowText(st, text.c_str()));
  char back[100] = {};
  WinQueryWindowText(st, sizeof back, back);
  EXPECT_EQ(std::string(back), text);  // read back as given

  auto* label = qobject_cast<QLabel*>(widgetOf(st));
  ASSERT_NE(label, nullptr);
  // Links are joined by ", ", and characters that are markup are escaped inside them.
  EXPECT_EQ(label->text(), QStringLiteral("also in: <a href=\"1\">Greek &lt;ell&gt;</a>, "
                                          "<a href=\"2\">GCIDE &amp; more</a>"));

  received.clear();
  // Emitting the signal acts as a click; an href that is not a link number sends nothing, so only
  // one notification is recorded.
  emit label->linkActivated(QStringLiteral("2"));
  emit label->linkActivated(QStringLiteral("nonsense"));
  const auto notes = only({WM_CONTROL});
  ASSERT_EQ(notes.size(), 1u);
  // Low word is the control's id 113, high word SN_LINK; mp2 carries the link number.
  EXPECT_EQ(notes[0].mp1, static_cast<ULONG>(113 | (SN_LINK << 16)));
  EXPECT_EQ(notes[0].mp2, 2u);
}

// Without DT_LINKS the label is plain text, so markup and tabs are shown as typed.
TEST_F(StaticText, PlainStaticShowsTabsAndMarkupAsText) {
  const HWND st = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT, 10, 10, 300, 20);
  WinSetWindowText(st, "<b>a</b>");
  EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(st))->text(), QStringLiteral("<b>a</b>"));
  EXPECT_EQ(qobject_cast<QLabel*>(widgetOf(st))->textFormat(), Qt::PlainText);
}

}  // namespace
}  // namespace pmtest
