// The multi-line edit's links and picked words, and the mouse's back and
// forward buttons as accelerators: what a user's click, key or double click
// tells the owner.

#include <QPlainTextEdit>
#include <QTest>
#include <QTextCursor>

#include <string>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

constexpr USHORT kBack = 4300, kForward = 4301;
const PMMENUENTRY kMenu[] = {{0, "~Dictionary", 101, MIS_TEXT, 0}};
const ACCEL kBrowseAccel[] = {{AF_VIRTUALKEY, VK_BROWSERBACK, kBack},
                              {AF_VIRTUALKEY, VK_BROWSERFORWARD, kForward},
                              {AF_VIRTUALKEY | AF_ALT, VK_LEFT, kBack}};
const char* const kIcon[] = {"2 2 2 1", "  c None", ". c #0000FF", ". ", " ."};
PM_RESOURCES(kBrowseResources, 400, 0, kMenu, kBrowseAccel, kIcon);

// The edit as the user sees it: a text set is put in when the event loop
// next runs its posted calls, which this does first.
QPlainTextEdit* editOf(HWND h) {
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
  return static_cast<QPlainTextEdit*>(pmlayer::find(h)->widget.data());
}

// Runs the posted messages (notifications of an MLE are posted).
void dispatchPosted() {
  QMSG m;
  while (WinPeekMsg(hab, &m, NULLHANDLE, 0, 0, PM_REMOVE)) WinDispatchMsg(hab, &m);
}

class MleLinks : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    mle = makeControl(WC_MLE, 107, WS_VISIBLE | MLS_WORDWRAP | MLS_READONLY | MLS_VSCROLL, 10, 10, 360, 200);
    showFrame();
  }
  // The middle of document position p's character, in viewport coordinates.
  QPoint pointAt(int p) {
    QTextCursor c(editOf(mle)->document());
    c.setPosition(p);
    const QRect left = editOf(mle)->cursorRect(c);
    c.setPosition(p + 1);
    const QRect right = editOf(mle)->cursorRect(c);
    return QPoint((left.x() + right.x()) / 2, left.center().y());
  }
  std::vector<Message> notes(USHORT code) {
    dispatchPosted();
    std::vector<Message> out;
    for (const Message& m : only({WM_CONTROL}))
      if (SHORT2FROMMP(MPFROMLONG(m.mp1)) == code) out.push_back(m);
    received.clear();
    return out;
  }
  HWND mle = NULLHANDLE;
};

// "é see Kitten" CR LF "and Cat.": the document counts é as one position and
// the line end as one.
const char kText[] = "\xc3\xa9 see Kitten\r\nand Cat.";
const MLELINK kLinks[] = {{7, 6}, {3, 2}, {19, 3}, {100, 3}};  // the 2nd overlaps nothing but is out of order

TEST_F(MleLinks, ClickAndEnterOnALinkNotifyItsNumber) {
  WinSetWindowText(mle, kText);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_SETLINKS, MPFROMP(kLinks), MPFROMLONG(4))), 2);
  QPlainTextEdit* edit = editOf(mle);
  received.clear();
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointAt(8));  // "Kitten"
  EXPECT_EQ(notes(MLN_LINK), (std::vector<Message>{control(client, 107, MLN_LINK, 0)}));
  // "Cat" keeps its number in the array given, though a link before it was
  // left out.
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointAt(18));
  std::vector<Message> got = notes(MLN_LINK);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mp2, 2u);
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointAt(3));  // "see": no link
  EXPECT_TRUE(notes(MLN_LINK).empty());

  // The keyboard: Enter with the cursor in a link.
  QTextCursor c = edit->textCursor();
  c.setPosition(17);
  edit->setTextCursor(c);
  edit->setFocus();
  QTest::keyClick(edit, Qt::Key_Return);
  got = notes(MLN_LINK);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].mp2, 2u);

  // New text: the links are gone.
  WinSetWindowText(mle, kText);
  QTest::mouseClick(edit->viewport(), Qt::LeftButton, {}, pointAt(8));
  EXPECT_TRUE(notes(MLN_LINK).empty());
  EXPECT_TRUE(edit->anchorAt(pointAt(8)).isEmpty());
}

TEST_F(MleLinks, DoubleClickPicksTheWordUnderThePointer) {
  WinSetWindowText(mle, kText);
  QPlainTextEdit* edit = editOf(mle);
  received.clear();
  QTest::mouseDClick(edit->viewport(), Qt::LeftButton, {}, pointAt(14));  // "and"
  const std::vector<Message> got = notes(MLN_WORDPICKED);
  ASSERT_FALSE(got.empty());
  char word[8] = {};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYPICKEDWORD, MPFROMLONG(sizeof word), MPFROMP(word))), 3);
  EXPECT_STREQ(word, "and");
  // A buffer too small gets the start of the word.
  char small[3] = {};
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYPICKEDWORD, MPFROMLONG(sizeof small), MPFROMP(small))), 2);
  EXPECT_STREQ(small, "an");
}

// A text set waits for the event loop, so texts set in quick succession are
// laid out once; whatever reads the edit sees the last one, with its links.
TEST_F(MleLinks, TextsSetInARowShowTheLastWithItsLinks) {
  auto* raw = static_cast<QPlainTextEdit*>(pmlayer::find(mle)->widget.data());
  WinSetWindowText(mle, "first text");
  WinSetWindowText(mle, kText);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_SETLINKS, MPFROMP(kLinks), MPFROMLONG(4))), 2);
  EXPECT_EQ(raw->toPlainText(), QString());  // nothing laid out yet
  char text[64] = {};
  WinQueryWindowText(mle, sizeof text, text);  // reading puts the text in
  EXPECT_STREQ(text, "\xc3\xa9 see Kitten\nand Cat.");
  EXPECT_FALSE(raw->anchorAt(pointAt(8)).isEmpty());
  EXPECT_EQ(LONGFROMMR(WinSendMsg(mle, MLM_QUERYTEXTLENGTH, 0, 0)), 22);
  QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);  // the posted put-in finds nothing to do
  EXPECT_FALSE(raw->anchorAt(pointAt(8)).isEmpty());
}

class BrowseButtons : public PmTest {};

TEST_F(BrowseButtons, MouseBackAndForwardAreTheirAccelerators) {
  ULONG fcf = FCF_STANDARD;
  frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "Test", 0, NULLHANDLE, 400, &client);
  ASSERT_NE(frame, NULLHANDLE);
  const HWND mle = makeControl(WC_MLE, 107, WS_VISIBLE | MLS_READONLY, 10, 10, 200, 100);
  showFrame();
  received.clear();
  QWidget* viewport = editOf(mle)->viewport();
  QTest::mousePress(viewport, Qt::BackButton, {}, QPoint(5, 5));
  QTest::mouseRelease(viewport, Qt::BackButton, {}, QPoint(5, 5));
  QTest::mousePress(viewport, Qt::ForwardButton, {}, QPoint(5, 5));
  QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(5, 5));  // no command
  const auto command = [this](USHORT id) {
    return Message{client, WM_COMMAND, id, LONGFROMMP(MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE))};
  };
  EXPECT_EQ(only({WM_COMMAND}), (std::vector<Message>{command(kBack), command(kForward)}));
  received.clear();
  editOf(mle)->setFocus();
  QTest::keyClick(editOf(mle), Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(only({WM_COMMAND}), (std::vector<Message>{command(kBack)}));
}

}  // namespace
}  // namespace pmtest
