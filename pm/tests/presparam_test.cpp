// Presentation parameters: set, inherited, applied, chosen by the user, and
// carried through a profile the way the program saves and restores them.

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>

#include <cstring>
#include <filesystem>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

// Returns the Qt widget the layer keeps for a handle; the lookup's result is used directly, so the
// handle must be one the layer knows.
QWidget* widgetOf(HWND h) { return pmlayer::find(h)->widget; }

// Packs a colour as 0xRRGGBB in a ULONG, the 4-byte form the colour parameters are set and read
// in; for example rgb(0, 128, 0) gives 0x008000.
ULONG rgb(int r, int g, int b) { return (static_cast<ULONG>(r) << 16) | (static_cast<ULONG>(g) << 8) | b; }

// Builds the program's kind of frame: a centred text static (id 106), a frame static (id 105)
// whose owner is that static, and a list box (id 109).
class PresParams : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    headword = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER);
    // The parent is the frame but the owner is the headword static; the inheritance tests rely on
    // the owner, not on the parent.
    hwFrame = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE | SS_FGNDFRAME, 0, 0, 10, 10, headword, HWND_TOP,
                              105, nullptr, nullptr);
    list = makeControl(WC_LISTBOX, 109, WS_VISIBLE);
  }
  // Puts back the dialog hooks a test may have replaced before the base teardown runs.
  void TearDown() override {
    pmlayer::chooseColor = savedColor;
    pmlayer::chooseFont = savedFont;
    PmTest::TearDown();
  }
  HWND headword = NULLHANDLE, hwFrame = NULLHANDLE, list = NULLHANDLE;
  // Captured when the fixture object is built, before any test body swaps the hooks, so TearDown
  // can restore them.
  decltype(pmlayer::chooseColor) savedColor = pmlayer::chooseColor;
  decltype(pmlayer::chooseFont) savedFont = pmlayer::chooseFont;
};

TEST_F(PresParams, SetQueryAndApply) {
  ULONG red = rgb(255, 0, 0);
  ASSERT_TRUE(WinSetPresParam(list, PP_FOREGROUNDCOLOR, 4, &red));
  char font[] = "14.Serif";
  // sizeof counts the terminating zero, so 9 bytes are stored and the query on the font reports 9.
  ASSERT_TRUE(WinSetPresParam(list, PP_FONTNAMESIZE, sizeof font, font));

  ULONG found = 0;
  BYTE buffer[400];
  // The query returns the number of bytes copied and reports in found which id matched.
  EXPECT_EQ(WinQueryPresParam(list, PP_FOREGROUNDCOLOR, 0, &found, sizeof buffer, buffer, 0), 4u);
  EXPECT_EQ(found, static_cast<ULONG>(PP_FOREGROUNDCOLOR));
  ULONG value;
  std::memcpy(&value, buffer, 4);
  EXPECT_EQ(value, red);
  EXPECT_EQ(WinQueryPresParam(list, PP_FONTNAMESIZE, 0, &found, sizeof buffer, buffer, 0), sizeof font);
  EXPECT_STREQ(reinterpret_cast<char*>(buffer), "14.Serif");
  // An id the window lacks, and its owner chain does not supply, gives 0 bytes and leaves found at
  // 0.
  EXPECT_EQ(WinQueryPresParam(list, PP_BACKGROUNDCOLOR, 0, &found, sizeof buffer, buffer, 0), 0u);
  EXPECT_EQ(found, 0u);

  // On a list box the foreground colour lands in the palette's Text role; on the frame static it
  // lands in WindowText.
  EXPECT_EQ(widgetOf(list)->palette().color(QPalette::Text), QColor(255, 0, 0));
  EXPECT_EQ(widgetOf(list)->font().pointSize(), 14);
  EXPECT_EQ(widgetOf(list)->font().families().value(0), QStringLiteral("Serif"));

  // Removing the value takes it out of both the stored parameters and the widget's palette.
  ASSERT_TRUE(WinRemovePresParam(list, PP_FOREGROUNDCOLOR));
  EXPECT_EQ(WinQueryPresParam(list, PP_FOREGROUNDCOLOR, 0, &found, sizeof buffer, buffer, 0), 0u);
  EXPECT_NE(widgetOf(list)->palette().color(QPalette::Text), QColor(255, 0, 0));
}

TEST_F(PresParams, InheritedFromTheOwner) {
  ULONG blue = rgb(0, 0, 255);
  // Only the owner gets the colour; hwFrame has none of its own.
  WinSetPresParam(headword, PP_FOREGROUNDCOLOR, 4, &blue);
  ULONG found = 0, value = 0;
  // Without flags the search climbs from hwFrame to its owner, so the owner's blue comes back with
  // found set to the colour's id.
  EXPECT_EQ(WinQueryPresParam(hwFrame, PP_FOREGROUNDCOLOR, 0, &found, 4, &value, 0), 4u);
  EXPECT_EQ(found, static_cast<ULONG>(PP_FOREGROUNDCOLOR));
  EXPECT_EQ(value, blue);
  // QPF_NOINHERIT limits the search to the window's own values, so the same query now finds
  // nothing.
  EXPECT_EQ(WinQueryPresParam(hwFrame, PP_FOREGROUNDCOLOR, 0, &found, 4, &value, QPF_NOINHERIT), 0u);
  // The owned frame draws in its owner's colour.
  EXPECT_EQ(widgetOf(hwFrame)->palette().color(QPalette::WindowText), QColor(0, 0, 255));
  // The second id is looked for when the first is not there.
  EXPECT_EQ(WinQueryPresParam(hwFrame, PP_BACKGROUNDCOLOR, PP_FOREGROUNDCOLOR, &found, 4, &value, 0), 4u);
  // found names the id that matched: the background colour is on neither window, so the second id,
  // inherited from the owner, is the one reported.
  EXPECT_EQ(found, static_cast<ULONG>(PP_FOREGROUNDCOLOR));
}

// Font names are UTF-8; a name that is not (kept by an older version, in the
// code page LEXORA_CODEPAGE names: 850 here) still reads as it did.
TEST_F(PresParams, FontNamesInUtf8AndInTheOldCodePage) {
  // Each case pairs a stored value with the family the widget must show; one holds bytes that are
  // not valid UTF-8, and one has a trailing ".Bold" that is not part of the family.
  struct Case {
    const char* value;
    const char* family;
  } cases[] = {
      {"12.Caf\xc3\xa9 Sans", "Caf\u00e9 Sans"},
      {"12.Caf\x82 Sans", "Caf\u00e9 Sans"},
      {"12.\xce\x93\xce\xb1\xce\xbc\xce\xbc\xce\xb1.Bold", "\u0393\u03b1\u03bc\u03bc\u03b1"},
  };
  for (const Case& c : cases) {
    // The length is strlen + 1 so the terminating zero is stored, as in the other tests.
    ASSERT_TRUE(WinSetPresParam(list, PP_FONTNAMESIZE, static_cast<ULONG>(std::strlen(c.value) + 1),
                                const_cast<char*>(c.value)));
    // The raw value is streamed into the failure message so a failing case can be told apart.
    EXPECT_EQ(widgetOf(list)->font().families().value(0), QString::fromUtf8(c.family)) << c.value;
  }
  // What the layer writes for a font the user picks is UTF-8.
  EXPECT_EQ(pmlayer::fontToPresParam(QFont(QString::fromUtf8("\u0393\u03b1\u03bc\u03bc\u03b1"), 9)),
            "9.\xce\x93\xce\xb1\xce\xbc\xce\xbc\xce\xb1");
}

TEST_F(PresParams, ContextMenuAndDroppedColour) {
  // Stands in for the colour dialog: sets a fixed green and returns true, as if the user accepted.
  pmlayer::chooseColor = [](QWidget*, QColor& c) {
    c = QColor(0, 128, 0);
    return true;
  };
  // Stands in for the font dialog the same way, choosing Monospace at 11 points.
  pmlayer::chooseFont = [](QWidget*, QFont& f) {
    f = QFont(QStringLiteral("Monospace"), 11);
    return true;
  };
  // The caller owns the menu it is given; unique_ptr deletes it when the test ends.
  std::unique_ptr<QMenu> menu(pmlayer::buildContextMenu(list, widgetOf(list)));
  ASSERT_NE(menu, nullptr);
  QStringList labels;
  for (QAction* a : menu->actions())
    if (!a->isSeparator()) labels << a->text();
  EXPECT_EQ(labels, (QStringList{QString::fromUtf8("Font\u2026"), QString::fromUtf8("Text colour\u2026"),
                                 QString::fromUtf8("Background colour\u2026"), QStringLiteral("Reset")}));
  received.clear();
  // Every command but Reset is triggered; both colour commands get the same stubbed green, so the
  // background is checked only for being set.
  for (QAction* a : menu->actions())
    if (!a->isSeparator() && a->text() != QLatin1String("Reset")) a->trigger();
  ULONG value = 0, found = 0;
  EXPECT_EQ(WinQueryPresParam(list, PP_FOREGROUNDCOLOR, 0, &found, 4, &value, 0), 4u);
  EXPECT_EQ(value, rgb(0, 128, 0));
  EXPECT_EQ(WinQueryPresParam(list, PP_BACKGROUNDCOLOR, 0, &found, 4, &value, 0), 4u);
  char font[64];
  ASSERT_GT(WinQueryPresParam(list, PP_FONTNAMESIZE, 0, &found, sizeof font, font, 0), 0u);
  // The chosen font is stored in the "size.family" form the layer reads, here "11.Monospace".
  EXPECT_STREQ(font, "11.Monospace");

  // Reset takes the window's own values away.
  menu->actions().back()->trigger();
  // QPF_NOINHERIT shows that the window no longer holds values of its own; anything it inherits is
  // not looked at here.
  EXPECT_EQ(WinQueryPresParam(list, PP_FONTNAMESIZE, 0, &found, sizeof font, font, QPF_NOINHERIT), 0u);
  EXPECT_EQ(WinQueryPresParam(list, PP_FOREGROUNDCOLOR, 0, &found, 4, &value, QPF_NOINHERIT), 0u);

  // A colour dragged from elsewhere and dropped on the control.
  QMimeData mime;
  // The drag carries a colour, the kind of data the control accepts when dropped on.
  mime.setColorData(QColor(10, 20, 30));
  QWidget* target = widgetOf(headword);
  QDragEnterEvent enter(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &enter);
  // The enter event must be accepted before a drop is delivered to the widget.
  EXPECT_TRUE(enter.isAccepted());
  QDropEvent drop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
  QCoreApplication::sendEvent(target, &drop);
  // A drop with no modifier sets the background colour.
  EXPECT_EQ(WinQueryPresParam(headword, PP_BACKGROUNDCOLOR, 0, &found, 4, &value, 0), 4u);
  EXPECT_EQ(value, rgb(10, 20, 30));
  // With Ctrl held it colours the text.
  mime.setColorData(QColor(40, 50, 60));
  // Ctrl is held in both the enter and the drop event, and the drop then sets the text colour
  // instead.
  QDragEnterEvent enterAgain(QPoint(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(target, &enterAgain);
  QDropEvent ctrlDrop(QPointF(2, 2), Qt::CopyAction, &mime, Qt::LeftButton, Qt::ControlModifier);
  QCoreApplication::sendEvent(target, &ctrlDrop);
  EXPECT_EQ(WinQueryPresParam(headword, PP_FOREGROUNDCOLOR, 0, &found, 4, &value, 0), 4u);
  EXPECT_EQ(value, rgb(40, 50, 60));
}

// Saved as the program saves them (children numbered in stacking order,
// attributes 1 to 49) and restored onto new windows.
TEST_F(PresParams, RoundTripThroughAProfile) {
  ULONG green = rgb(0, 255, 0);
  char font[] = "9.Sans";
  WinSetPresParam(list, PP_BACKGROUNDCOLOR, 4, &green);
  WinSetPresParam(headword, PP_FONTNAMESIZE, sizeof font, font);
  // The process id keeps parallel runs apart; the file is removed first so nothing from an earlier
  // run is read.
  const auto path = std::filesystem::temp_directory_path() / ("pm_pp_" + std::to_string(::getpid()) + ".ini");
  std::filesystem::remove(path);

  // Visits the frame's direct children in enumeration order and names them wnd1, wnd2 and so on;
  // saving and restoring both use it, so names match only while the new frame has the same
  // children in the same order.
  const auto each = [](HWND frameHwnd, const std::function<void(HWND, const std::string&)>& f) {
    const HENUM e = WinBeginEnumWindows(frameHwnd);
    int n = 0;
    for (HWND h; (h = WinGetNextWindow(e)) != NULLHANDLE;) f(h, "wnd" + std::to_string(++n));
    WinEndEnumWindows(e);
  };
  HINI hini = PrfOpenProfile(hab, path.c_str());
  each(frame, [&](HWND h, const std::string& app) {
    for (ULONG id = 1; id <= 49; ++id) {
      BYTE buffer[400];
      ULONG found = 0;
      // Flags 0 include inherited values, so a child that only inherits still gets an entry of its
      // own in the profile.
      const ULONG n = WinQueryPresParam(h, id, 0, &found, sizeof buffer, buffer, 0);
      // found equals id only when the parameter exists; n is the byte count the query returned.
      if (found == id) PrfWriteProfileData(hini, app.c_str(), std::to_string(id).c_str(), buffer, n);
    }
  });
  PrfCloseProfile(hini);

  // A new frame built the same way gets them back.
  WinDestroyWindow(frame);
  // Calling SetUp again builds a new frame, headword, frame static and list in the same order, so
  // the enumeration names line up with the saved ones.
  SetUp();
  hini = PrfOpenProfile(hab, path.c_str());
  each(frame, [&](HWND h, const std::string& app) {
    for (ULONG id = 1; id <= 49; ++id) {
      ULONG size = 0;
      BYTE buffer[400];
      // Ids with no entry, and values too big for the buffer, are skipped; the size is read first
      // so the data read fits.
      if (!PrfQueryProfileSize(hini, app.c_str(), std::to_string(id).c_str(), &size) || size > sizeof buffer) continue;
      PrfQueryProfileData(hini, app.c_str(), std::to_string(id).c_str(), buffer, &size);
      WinSetPresParam(h, id, size, buffer);
    }
  });
  PrfCloseProfile(hini);
  std::filesystem::remove(path);

  ULONG value = 0, found = 0;
  // QPF_NOINHERIT proves the colour was restored onto the list itself, not found through an owner.
  EXPECT_EQ(WinQueryPresParam(list, PP_BACKGROUNDCOLOR, 0, &found, 4, &value, QPF_NOINHERIT), 4u);
  EXPECT_EQ(value, green);
  char back[16];
  EXPECT_EQ(WinQueryPresParam(headword, PP_FONTNAMESIZE, 0, &found, sizeof back, back, QPF_NOINHERIT), sizeof font);
  EXPECT_STREQ(back, "9.Sans");
  // The headword frame inherited the font when saved, so it has its own copy now.
  EXPECT_EQ(WinQueryPresParam(hwFrame, PP_FONTNAMESIZE, 0, &found, sizeof back, back, QPF_NOINHERIT), sizeof font);
}

}  // namespace
}  // namespace pmtest
