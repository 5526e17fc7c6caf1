// The frame: resources, routing to the client, sizes and coordinates,
// stacking order, destruction, closing.

#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QAbstractItemView>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QProxyStyle>
#include <QPushButton>
#include <QStyleOption>
#include <QToolButton>
#include <QTest>
#include <QTimer>

#include <cstring>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

// Test resources under id 100, in the shape of the program's own.
const PMMENUENTRY kMenu[] = {
    {0, "~Dictionary", 101, MIS_SUBMENU | MIS_TEXT, 0},
    {0, "~Options", 102, MIS_SUBMENU | MIS_TEXT, 0},
    {1, "Trace clipboard", 4098, MIS_TEXT, 0},
    {1, "Minimize when lost focus", 4099, MIS_TEXT, 0},
};
// Esc is flagged as a system command, so it reaches the frame as SC_MINIMIZE and minimises it;
// Ctrl+Space is a plain accelerator that the client gets as WM_COMMAND 4100 with source
// CMDSRC_ACCELERATOR, as AcceleratorsCommandAndMinimise checks.
const ACCEL kAccel[] = {
    {AF_VIRTUALKEY | AF_SYSCOMMAND, VK_ESC, SC_MINIMIZE},
    {AF_CHAR | AF_CONTROL, ' ', 4100},
};
// Icon rows in the text form the resource macro takes; the tests only check that the frame ends up
// with a non-null window icon.
const char* const kIcon[] = {"2 2 2 1", "  c None", ". c #0000FF", ". ", " ."};
// Ties the menu, accelerator and icon tables to resource id 100 with code page 866;
// makeStandardFrame loads them by passing 100 to WinCreateStdWindow, and
// MissingResourcesFailTheFrame uses an id with no such declaration.
PM_RESOURCES(kTestResources, 100, 866, kMenu, kAccel, kIcon);

// Menus whose texts are in code page 866 ("Первый") and in UTF-8 ("Ελληνικά").
const PMMENUENTRY kCyrillicMenu[] = {{0, "~\x8f\xa5\xe0\xa2\xeb\xa9", 101, MIS_TEXT, 0}};
// Raw UTF-8 bytes for resource 201, which declares code page 0, so the layer reads them unchanged.
const PMMENUENTRY kUtf8Menu[] = {{0, "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac", 101, MIS_TEXT, 0}};
// A one-entry table for the resources that need one but whose tests press no accelerator.
const ACCEL kNoAccel[] = {{AF_CHAR | AF_CONTROL, 'q', 4100}};
// Tab and Shift+Tab as virtual keys mapped to commands 4102 and 4103; with these in the table the
// controls must not move the focus on Tab.
const ACCEL kTabAccel[] = {{AF_VIRTUALKEY, VK_TAB, 4102}, {AF_VIRTUALKEY | AF_SHIFT, VK_TAB, 4103}};
// Id 300 reuses the standard menu and icon but swaps in the Tab table;
// TabAcceleratorsReachTheClient creates its frame with it.
PM_RESOURCES(kTabResources, 300, 866, kMenu, kTabAccel, kIcon);
// Ids 200 and 201 differ in the declared code page, which decides how the same kind of menu text
// is turned into the toolkit's string.
PM_RESOURCES(kCyrillicResources, 200, 866, kCyrillicMenu, kNoAccel, kIcon);
PM_RESOURCES(kUtf8Resources, 201, 0, kUtf8Menu, kNoAccel, kIcon);

// Looks up the toolkit widget the layer keeps for a handle, so the tests can check what the
// program's calls did on the toolkit side.
QWidget* widgetOf(HWND h) { return pmlayer::find(h)->widget; }

// Adds a full standard frame with its menu bar to the base fixture; frame and client come from the
// base fixture and are filled by makeStandardFrame.
class Frame : public PmTest {
 protected:
  // Creates an FCF_STANDARD frame from resources 100 and fetches its menu bar; an ASSERT failing
  // here returns only from this helper, and gtest then marks the test failed.
  void makeStandardFrame() {
    ULONG fcf = FCF_STANDARD;
    // The flags go by address because WinCreateStdWindow takes them that way; the client handle is
    // written into the fixture's client.
    frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "Test", 0, NULLHANDLE, 100, &client);
    ASSERT_NE(frame, NULLHANDLE);
    menu = WinWindowFromID(frame, FID_MENU);
    ASSERT_NE(menu, NULLHANDLE);
  }
  // The FID_MENU child of the standard frame, set by makeStandardFrame.
  HWND menu = NULLHANDLE;
};

TEST_F(Frame, LoadsTheDeclaredResources) {
  makeStandardFrame();
  EXPECT_EQ(WinWindowFromID(frame, FID_CLIENT), client);
  EXPECT_FALSE(widgetOf(frame)->windowIcon().isNull());
  MENUITEM mi{};
  // FALSE keeps the search on the menu bar itself, where 102 is the "Options" submenu entry.
  ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(102, FALSE), MPFROMP(&mi)));
  EXPECT_EQ(mi.afStyle, MIS_SUBMENU | MIS_TEXT);
  ASSERT_NE(mi.hwndSubMenu, NULLHANDLE);
  // The two level-1 entries of kMenu went under the last level-0 submenu, "Options", leaving
  // "Dictionary" empty.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(mi.hwndSubMenu, MM_QUERYITEMCOUNT, 0, 0)), 2);
  char text[40];
  // The queried text keeps the tilde mnemonic marker as the resource wrote it.
  WinSendMsg(menu, MM_QUERYITEMTEXT, MPFROM2SHORT(102, sizeof text), MPFROMP(text));
  EXPECT_STREQ(text, "~Options");
  // Only the level-0 entries become actions of the menu bar.
  EXPECT_EQ(static_cast<QMenuBar*>(widgetOf(menu))->actions().size(), 2);
}

// A menu bar's overflow button, its icon loaded only when first drawn,
// shows the style's own icon.
TEST_F(Frame, TheMenuOverflowIconIsTheStyles) {
  makeStandardFrame();
  // The object name is the one the toolkit gives the menu bar's extension button.
  auto* extension = widgetOf(menu)->findChild<QToolButton*>(QStringLiteral("qt_menubar_ext_button"));
  ASSERT_NE(extension, nullptr);
  // The application style must be a proxy so its icon can be compared with the base style's.
  auto* style = qobject_cast<QProxyStyle*>(QApplication::style());
  ASSERT_NE(style, nullptr);
  // Both directions are checked, since a style may give a different extension arrow for
  // right-to-left layouts.
  for (const Qt::LayoutDirection direction : {Qt::LeftToRight, Qt::RightToLeft}) {
    QStyleOption option;
    option.direction = direction;
    const QImage expected =
        style->baseStyle()->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option).pixmap(16, 16).toImage();
    ASSERT_FALSE(expected.isNull());
    // The proxy must hand out exactly the base style's image for this icon.
    EXPECT_EQ(style->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton, &option).pixmap(16, 16).toImage(),
              expected);
    // The button itself only carries the icon for the application's current direction.
    if (direction == QGuiApplication::layoutDirection()) {
      EXPECT_EQ(extension->icon().pixmap(16, 16).toImage(), expected);
    }
  }
}

// A resource's menu texts are read in the code page it declares (0: UTF-8);
// the program reads them back, like every text, in UTF-8.
TEST_F(Frame, MenuTextsOfResourcesAndOfTheProgram) {
  // resources is the id to load; shown is the toolkit text, with & where the resource had ~;
  // queried is the UTF-8 text MM_QUERYITEMTEXT gives back, keeping ~.
  struct Case {
    ULONG resources;
    const char* shown;
    const char* queried;
  } cases[] = {
      {200, "&\u041f\u0435\u0440\u0432\u044b\u0439", "~\xd0\x9f\xd0\xb5\xd1\x80\xd0\xb2\xd1\x8b\xd0\xb9"},
      {201, "\u0395\u03bb\u03bb\u03b7\u03bd\u03b9\u03ba\u03ac",
       "\xce\x95\xce\xbb\xce\xbb\xce\xb7\xce\xbd\xce\xb9\xce\xba\xce\xac"},
  };
  for (const Case& c : cases) {
    ULONG fcf = FCF_TITLEBAR | FCF_MENU;
    HWND cl = NULLHANDLE;
    // Only a title bar and menu are asked for, which is enough to load the menu; each frame is
    // local to its case, not the fixture's.
    const HWND f = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "T", 0, NULLHANDLE, c.resources, &cl);
    ASSERT_NE(f, NULLHANDLE);
    const HWND m = WinWindowFromID(f, FID_MENU);
    EXPECT_EQ(static_cast<QMenuBar*>(widgetOf(m))->actions().value(0)->text(), QString::fromUtf8(c.shown));
    char text[40];
    // The result counts bytes of UTF-8, so it is compared with strlen, not with the number of
    // characters.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(m, MM_QUERYITEMTEXT, MPFROM2SHORT(101, sizeof text), MPFROMP(text))),
              std::strlen(c.queried));
    EXPECT_STREQ(text, c.queried);

    // The program's own texts are UTF-8; a short buffer gets whole characters.
    const char russian[] = "\xd0\xa0\xd1\x83\xd1\x81";  // "Рус"
    // Text set by the program is taken as UTF-8 whatever code page the resource declared.
    ASSERT_TRUE(WinSendMsg(m, MM_SETITEMTEXT, MPFROMSHORT(101), MPFROMP(russian)));
    EXPECT_EQ(static_cast<QMenuBar*>(widgetOf(m))->actions().value(0)->text(), QString::fromUtf8("\u0420\u0443\u0441"));
    // A 4-byte buffer fits only the first two-byte character with its terminator, as the
    // expectations show: the second character is not cut in half, and 2 bytes are reported.
    EXPECT_EQ(SHORT1FROMMR(WinSendMsg(m, MM_QUERYITEMTEXT, MPFROM2SHORT(101, 4), MPFROMP(text))), 2);
    EXPECT_STREQ(text, "\xd0\xa0");
    // Each case destroys its frame so the next one starts with nothing left over.
    WinDestroyWindow(f);
  }
}

TEST_F(Frame, MissingResourcesFailTheFrame) {
  ULONG fcf = FCF_STANDARD;
  HWND c = NULLHANDLE;
  // Reading the error here clears any earlier one, so the check below sees only the failing
  // creation's code.
  WinGetLastError(hab);
  EXPECT_EQ(WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "T", 0, NULLHANDLE, 999, &c), NULLHANDLE);
  EXPECT_EQ(WinGetLastError(hab), static_cast<ERRORID>(PMERR_RESOURCE_NOT_FOUND));
  // On failure the client out-parameter stays NULLHANDLE.
  EXPECT_EQ(c, NULLHANDLE);
}

TEST_F(Frame, MenuItemsCheckInsertAndCommand) {
  makeStandardFrame();
  // Check marks reach submenu items from the menu bar when asked to look deep.
  EXPECT_FALSE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(4098, FALSE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED)));
  // The same call with FALSE just failed because 4098 sits in the "Options" submenu; TRUE lets the
  // search go into submenus.
  EXPECT_TRUE(WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(4098, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED)));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(4098, TRUE), MPFROMSHORT(MIA_CHECKED))),
            MIA_CHECKED);
  // The second pair is mask then value, so a zero value with the MIA_CHECKED mask clears the mark.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(4098, TRUE), MPFROM2SHORT(MIA_CHECKED, 0));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(menu, MM_QUERYITEMATTR, MPFROM2SHORT(4098, TRUE), MPFROMSHORT(MIA_CHECKED))), 0);

  // Appending to the empty "Dictionary" submenu, as the program does.
  MENUITEM sub{};
  // Searching deep finds the "Dictionary" submenu handle that the program appends to.
  ASSERT_TRUE(WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(101, TRUE), MPFROMP(&sub)));
  char title[] = "First dictionary";
  for (USHORT id : {4197, 4198}) {
    // MIT_END appends, so MM_INSERTITEM returns positions 0 and then 1, matching id - 4197.
    MENUITEM mi{MIT_END, MIS_TEXT, 0, id, NULLHANDLE, 0};
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(sub.hwndSubMenu, MM_INSERTITEM, MPFROMP(&mi), MPFROMP(title)))),
              id - 4197);
  }
  // Changing the buffer after the inserts shows the menu kept its own copy of the text.
  title[0] = 'X';  // the menu copied the text
  char text[40];
  WinSendMsg(sub.hwndSubMenu, MM_QUERYITEMTEXT, MPFROM2SHORT(4198, sizeof text), MPFROMP(text));
  EXPECT_STREQ(text, "First dictionary");
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(sub.hwndSubMenu, MM_ITEMIDFROMPOSITION, MPFROMSHORT(1), 0)), 4198);

  // Choosing an item sends WM_COMMAND to the frame, which hands it to the client.
  WinSendMsg(menu, MM_SETITEMATTR, MPFROM2SHORT(4198, TRUE), MPFROM2SHORT(MIA_CHECKED, MIA_CHECKED));
  auto* qmenu = static_cast<QMenu*>(widgetOf(sub.hwndSubMenu));
  received.clear();
  // Triggering the second action must send exactly one WM_COMMAND, reaching the client with
  // CMDSRC_MENU and FALSE for the pointer flag.
  qmenu->actions().at(1)->trigger();
  EXPECT_EQ(only({WM_COMMAND}), (std::vector<Message>{{client, WM_COMMAND, 4198, LONGFROMMP(MPFROM2SHORT(CMDSRC_MENU, FALSE))}}));
  // The item was checked beforehand; the trigger leaves it as it was rather than toggling it.
  EXPECT_TRUE(qmenu->actions().at(1)->isChecked()) << "only the program changes check marks";
  qmenu->actions().at(0)->trigger();
  EXPECT_FALSE(qmenu->actions().at(0)->isChecked());
}

TEST_F(Frame, AcceleratorsCommandAndMinimise) {
  makeStandardFrame();
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 10, 100, 20);
  showFrame();
  // With the focus in a child control, keys go through that control first, yet the frame's table
  // must still catch them.
  WinSetFocus(HWND_DESKTOP, entry);
  received.clear();
  QTest::keyClick(widgetOf(entry), Qt::Key_Space, Qt::ControlModifier);
  EXPECT_EQ(only({WM_COMMAND}),
            (std::vector<Message>{{client, WM_COMMAND, 4100, LONGFROMMP(MPFROM2SHORT(CMDSRC_ACCELERATOR, FALSE))}}));
  // Esc goes out as SC_MINIMIZE; both the window position flags and the widget must show the frame
  // minimised.
  QTest::keyClick(widgetOf(entry), Qt::Key_Escape);
  SWP swp;
  WinQueryWindowPos(frame, &swp);
  EXPECT_TRUE(swp.fl & SWP_MINIMIZE);
  EXPECT_TRUE(widgetOf(frame)->isMinimized());
}

// F10 opens the menu bar's first submenu; the mnemonics of "~Dictionary"
// and "~Options" show underlined (Alt+letter).
TEST_F(Frame, F10AndMnemonicsOpenTheMenus) {
  makeStandardFrame();
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 10, 100, 20);
  showFrame();
  WinSetFocus(HWND_DESKTOP, entry);
  MENUITEM dictionary{};
  WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(101, FALSE), MPFROMP(&dictionary));
  auto* popup = static_cast<QMenu*>(widgetOf(dictionary.hwndSubMenu));
  // The ~ of the resource text becomes the toolkit's & mnemonic marker, which is what makes Alt+D
  // work.
  EXPECT_EQ(popup->title(), QStringLiteral("&Dictionary"));
  // F10 pressed in a control opens the first submenu of the bar.
  QTest::keyClick(widgetOf(entry), Qt::Key_F10);
  EXPECT_TRUE(popup->isVisible());
  popup->hide();
  // Clearing the active action takes the bar out of menu mode so the next call starts from a
  // closed menu.
  static_cast<QMenuBar*>(widgetOf(menu))->setActiveAction(nullptr);
  // A submenu's handle rejects MM_STARTMENUMODE with a zero result.
  EXPECT_FALSE(SHORT1FROMMR(WinSendMsg(dictionary.hwndSubMenu, MM_STARTMENUMODE, MPFROM2SHORT(TRUE, FALSE), 0)))
      << "only a menu bar starts menu mode";
}

// Tab is the program's when its accelerator table names it: the focus does
// not move by itself.
TEST_F(Frame, TabAcceleratorsReachTheClient) {
  ULONG fcf = FCF_STANDARD;
  // Resources 300 carry the Tab table, so this frame is made directly instead of through
  // makeStandardFrame.
  frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, "TestClient", "Test", 0, NULLHANDLE, 300, &client);
  ASSERT_NE(frame, NULLHANDLE);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 10, 10, 100, 20);
  const HWND list = makeControl(WC_LISTBOX, 109, WS_VISIBLE | WS_TABSTOP, 10, 40, 100, 80);
  const HWND article = makeControl(WC_MLE, 107, WS_VISIBLE | WS_TABSTOP | MLS_READONLY | MLS_IGNORETAB, 120, 10, 100, 80);
  showFrame();
  // For each focusable control, Tab and Shift+Tab must each produce one command, 4102 then 4103,
  // and the focus must stay put.
  for (HWND c : {entry, list, article}) {
    WinSetFocus(HWND_DESKTOP, c);
    received.clear();
    QTest::keyClick(widgetOf(c), Qt::Key_Tab);
    QTest::keyClick(widgetOf(c), Qt::Key_Backtab, Qt::ShiftModifier);
    const auto commands = only({WM_COMMAND});
    // The control id in the message tells which control let the key through.
    ASSERT_EQ(commands.size(), 2u) << "control " << WinQueryWindowUShort(c, QWS_ID);
    EXPECT_EQ(commands[0].mp1, 4102u);
    EXPECT_EQ(commands[1].mp1, 4103u);
    EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), c);
  }
}

// The accelerators work whichever control holds the focus.
TEST_F(Frame, AcceleratorsFromEveryControl) {
  makeStandardFrame();
  const HWND controls[] = {
      makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | WS_TABSTOP | ES_MARGIN, 10, 10, 100, 20),
      makeControl(WC_LISTBOX, 109, WS_VISIBLE | WS_TABSTOP, 10, 40, 100, 80),
      makeControl(WC_MLE, 107, WS_VISIBLE | WS_TABSTOP | MLS_READONLY | MLS_WORDWRAP, 120, 10, 100, 80),
      makeControl(WC_SCROLLBAR, 108, WS_VISIBLE | WS_TABSTOP | SBS_VERT, 230, 10, 16, 80),
  };
  showFrame();
  for (HWND c : controls) {
    // The previous iteration's Esc minimised the frame, so it is restored and reactivated before
    // the next control is tried.
    widgetOf(frame)->showNormal();
    widgetOf(frame)->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(widgetOf(frame)));
    WinSetFocus(HWND_DESKTOP, c);
    received.clear();
    QTest::keyClick(widgetOf(c), Qt::Key_Space, Qt::ControlModifier);
    // Ctrl+Space yields one command whatever widget type holds the focus, the scroll bar included.
    EXPECT_EQ(only({WM_COMMAND}).size(), 1u) << "Ctrl+Space on control " << WinQueryWindowUShort(c, QWS_ID);
    QTest::keyClick(widgetOf(c), Qt::Key_Escape);
    EXPECT_TRUE(widgetOf(frame)->isMinimized()) << "Esc on control " << WinQueryWindowUShort(c, QWS_ID);
  }
}

// A program may take its window down from inside a notification; the widget
// whose signal led there must survive until the toolkit is done with it.
TEST_F(Frame, DestroyedFromInsideItsOwnNotifications) {
  makeStandardFrame();
  const HWND list = makeControl(WC_LISTBOX, 109, WS_VISIBLE | WS_TABSTOP, 10, 40, 100, 80);
  char a[] = "a";
  PSZ items[] = {a, a};
  // Inserts the two items of the array so that a Down key can change the selection.
  LBOXINFO info{0, 2, 0, 0};
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(items));
  showFrame();
  // The hook destroys the frame on the first LN_SELECT and clears frame, so it runs only once and
  // the destroyed handle is not used again.
  reaction = [this](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_SELECT && frame) {
      WinDestroyWindow(frame);
      frame = NULLHANDLE;
      return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  auto* view = static_cast<QAbstractItemView*>(widgetOf(list));
  // Down moves the selection, the list view signals it, and the notification reaches the client,
  // which destroys everything.
  QTest::keyClick(view, Qt::Key_Down);
  QCoreApplication::processEvents();
  // Deletion of widgets is deferred until the toolkit is out of their signal; flushing
  // DeferredDelete finishes it so the handle is gone.
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(WinIsWindow(hab, list));

  makeStandardFrame();
  MENUITEM opts{};
  WinSendMsg(menu, MM_QUERYITEM, MPFROM2SHORT(102, FALSE), MPFROMP(&opts));
  auto* qmenu = static_cast<QMenu*>(widgetOf(opts.hwndSubMenu));
  // Here the frame is taken down from a WM_COMMAND sent while a menu action is being triggered.
  reaction = [this](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_COMMAND && frame) {
      WinDestroyWindow(frame);
      frame = NULLHANDLE;
      return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  // The submenu handle is saved first because the hook clears frame and the menu is destroyed with
  // it.
  const HWND sub = opts.hwndSubMenu;
  qmenu->actions().at(0)->trigger();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_FALSE(WinIsWindow(hab, sub));
}

TEST_F(Frame, PassesNotificationsCommandsAndPrivateMessagesToTheClient) {
  makeFrame();
  received.clear();
  WinSendMsg(frame, WM_CONTROL, MPFROM2SHORT(110, EN_CHANGE), 0);
  WinSendMsg(frame, WM_VSCROLL, MPFROMSHORT(108), MPFROM2SHORT(3, SB_LINEDOWN));
  WinSendMsg(frame, WM_COMMAND, MPFROMSHORT(4100), 0);
  WinSendMsg(frame, WM_USER + 1, 0, 0);
  // WM_PAINT is the frame's own and must not appear in received; the four messages before it all
  // go to the client with their parameters unchanged.
  WinSendMsg(frame, WM_PAINT, 0, 0);  // the frame's own business
  EXPECT_EQ(received, (std::vector<Message>{{client, WM_CONTROL, LONGFROMMP(MPFROM2SHORT(110, EN_CHANGE)), 0},
                                            {client, WM_VSCROLL, 108, LONGFROMMP(MPFROM2SHORT(3, SB_LINEDOWN))},
                                            {client, WM_COMMAND, 4100, 0},
                                            {client, WM_USER + 1, 0, 0}}));
}

TEST_F(Frame, ClientGetsWmSizeWhenTheFrameSizeChanges) {
  makeStandardFrame();
  // The client's height is the frame's height less the menu bar, since the layer's title bar and
  // borders take no height.
  const LONG menuHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  received.clear();
  WinSetWindowPos(frame, HWND_TOP, 10, 10, 400, 250, SWP_MOVE | SWP_SIZE);
  const auto sizes = only({WM_SIZE});
  ASSERT_EQ(sizes.size(), 1u);
  EXPECT_EQ(sizes[0].hwnd, client);
  // With a 250-unit frame the client gets 250 - menuHeight, packed with the width 400 in mp2.
  EXPECT_EQ(sizes[0].mp2, LONGFROMMP(MPFROM2SHORT(400, 250 - menuHeight)));
  received.clear();
  WinSetWindowPos(frame, HWND_TOP, 50, 60, 400, 250, SWP_MOVE | SWP_SIZE);
  // Same size at a new place: no WM_SIZE.
  EXPECT_TRUE(only({WM_SIZE}).empty()) << "a move alone changes no size";
  // The user's resizing, seen by the widget, reports the same way.
  showFrame();
  received.clear();
  // A resize made on the widget itself, as the user's dragging would, must report through WM_SIZE
  // too.
  widgetOf(frame)->resize(420, 260);
  QCoreApplication::processEvents();
  ASSERT_EQ(only({WM_SIZE}).size(), 1u);
  EXPECT_EQ(only({WM_SIZE})[0].mp2, LONGFROMMP(MPFROM2SHORT(420, 260 - menuHeight)));
}

TEST_F(Frame, CoordinatesAndSystemValues) {
  makeStandardFrame();
  // Title bar and sizing borders take no space, so only the menu bar separates frame and client.
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYTITLEBAR), 0);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CXSIZEBORDER), 0);
  EXPECT_EQ(WinQuerySysValue(HWND_DESKTOP, SV_CYSIZEBORDER), 0);
  const LONG menuHeight = WinQuerySysValue(HWND_DESKTOP, SV_CYMENU);
  EXPECT_GT(menuHeight, 0);
  EXPECT_GT(WinQuerySysValue(HWND_DESKTOP, SV_CYVSCROLLARROW), 0);
  const LONG screenH = WinQuerySysValue(HWND_DESKTOP, SV_CYSCREEN);

  WinSetWindowPos(frame, HWND_TOP, 10, 20, 400, 250, SWP_MOVE | SWP_SIZE);
  SWP swp;
  ASSERT_TRUE(WinQueryWindowPos(frame, &swp));
  EXPECT_EQ((std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy}), (std::vector<LONG>{10, 20, 400, 250}));
  EXPECT_EQ(swp.hwnd, frame);
  // The screen's y runs upward: the top-left y is screenH - 20 - 250, e.g. 810 for a 1080-unit
  // screen.
  EXPECT_EQ(widgetOf(frame)->geometry(), QRect(10, screenH - 20 - 250, 400, 250)) << "lower left origin on the screen";

  RECTL r;
  WinQueryWindowRect(frame, &r);
  EXPECT_EQ((std::vector<LONG>{r.xLeft, r.yBottom, r.xRight, r.yTop}), (std::vector<LONG>{0, 0, 400, 250}));
  // TRUE turns the frame rectangle into the client's, lowering the top by the menu height; FALSE
  // below turns it back to 250.
  WinCalcFrameRect(frame, &r, TRUE);
  EXPECT_EQ(r.yTop, 250 - menuHeight);
  RECTL c;
  WinQueryWindowRect(client, &c);
  EXPECT_EQ(c.yTop, r.yTop);
  EXPECT_EQ(c.xRight, 400);
  WinCalcFrameRect(frame, &r, FALSE);
  EXPECT_EQ(r.yTop, 250);
  // In the toolkit's top-left coordinates the menu bar starts at y 0, across the whole width.
  EXPECT_EQ(widgetOf(menu)->geometry(), QRect(0, 0, 400, menuHeight)) << "the menu bar along the top";

  // A control keeps its distance from the frame's lower edge when the frame grows.
  const HWND st = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT, 30, 40, 50, 20);
  // y 40 and height 20 in a 250-unit frame put the widget's top at 250 - 40 - 20 = 190.
  EXPECT_EQ(widgetOf(st)->geometry(), QRect(30, 250 - 40 - 20, 50, 20));
  // Without SWP_MOVE the frame stays at (10, 20) and only grows; the widget's top moves to 240 so
  // the distance from the lower edge stays 40.
  WinSetWindowPos(frame, HWND_TOP, 0, 0, 400, 300, SWP_SIZE);
  EXPECT_EQ(widgetOf(st)->geometry(), QRect(30, 300 - 40 - 20, 50, 20));
  POINTL p{5, 6};
  // Frame at (10, 20), control at (30, 40), point (5, 6): the desktop point is (45, 66).
  WinMapWindowPoints(st, HWND_DESKTOP, &p, 1);
  EXPECT_EQ(p.x, 10 + 30 + 5);
  EXPECT_EQ(p.y, 20 + 40 + 6);
  ASSERT_TRUE(WinQueryWindowPos(st, &swp));
  // The control's own position is still reported in the frame's lower-left coordinates.
  EXPECT_EQ((std::vector<LONG>{swp.x, swp.y, swp.cx, swp.cy}), (std::vector<LONG>{30, 40, 50, 20}));
}

TEST_F(Frame, EnumerationInStackingOrderAndDestruction) {
  makeStandardFrame();
  // The controls as the program makes them: each on top, the last behind the first.
  const HWND article = makeControl(WC_MLE, 107, WS_VISIBLE | MLS_READONLY);
  const HWND scroll = makeControl(WC_SCROLLBAR, 108, WS_VISIBLE | SBS_VERT);
  const HWND words = makeControl(WC_LISTBOX, 109, WS_VISIBLE);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN);
  const HWND headword = makeControl(WC_STATIC, 106, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER);
  // Placed on top and owned by the headword, the framing static comes first in the enumeration.
  const HWND hwFrame = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE | SS_FGNDFRAME, 0, 0, 10, 10, headword,
                                       HWND_TOP, 105, nullptr, nullptr);
  // HWND_TOP is replaced by the article as the window to insert behind, which puts this static
  // right after the article in the order.
  const HWND background = WinCreateWindow(frame, WC_STATIC, "", WS_VISIBLE | WS_CLIPSIBLINGS | SS_TEXT, 0, 0, 10, 10,
                                          frame, article, 112, nullptr, nullptr);
  std::vector<HWND> order;
  const HENUM e = WinBeginEnumWindows(frame);
  // Enumeration runs from the top of the stacking order downward.
  for (HWND h; (h = WinGetNextWindow(e)) != NULLHANDLE;) order.push_back(h);
  WinEndEnumWindows(e);
  const std::vector<HWND> expected{hwFrame,
                                   headword,
                                   entry,
                                   words,
                                   scroll,
                                   article,
                                   background,
                                   client,
                                   WinWindowFromID(frame, FID_TITLEBAR),
                                   WinWindowFromID(frame, FID_SYSMENU),
                                   WinWindowFromID(frame, FID_MINMAX),
                                   menu};
  EXPECT_EQ(order, expected);
  EXPECT_EQ(WinQueryWindow(hwFrame, QW_OWNER), headword);
  // The widgets are stacked the same way: the frame static over the headword.
  const QObjectList& kids = widgetOf(frame)->children();
  // A later entry among the toolkit's children is drawn above an earlier one, so a higher index
  // means higher in the stacking order.
  EXPECT_GT(kids.indexOf(widgetOf(hwFrame)), kids.indexOf(widgetOf(headword)));
  EXPECT_GT(kids.indexOf(widgetOf(background)), kids.indexOf(widgetOf(client)));
  EXPECT_LT(kids.indexOf(widgetOf(background)), kids.indexOf(widgetOf(article)));

  // frame is cleared before the destruction so no later code reuses the handle.
  const HWND f = frame;
  frame = NULLHANDLE;
  ASSERT_TRUE(WinDestroyWindow(f));
  // Destroying the frame takes every child with it, the standard frame controls included.
  for (HWND h : expected) EXPECT_FALSE(WinIsWindow(hab, h)) << h;
}

TEST_F(Frame, ClosingPostsWmCloseToTheClientAndDefaultProcessingQuits) {
  makeFrame();
  // Closing the widget posts WM_CLOSE to the client rather than destroying anything.
  widgetOf(frame)->close();
  QMSG m;
  ASSERT_TRUE(WinGetMsg(hab, &m, NULLHANDLE, 0, 0));
  EXPECT_EQ(m.hwnd, client);
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_CLOSE));
  // Default processing of WM_CLOSE posts WM_QUIT, which WinGetMsg then reports by returning FALSE.
  WinDispatchMsg(hab, &m);
  EXPECT_FALSE(WinGetMsg(hab, &m, NULLHANDLE, 0, 0));
  EXPECT_EQ(m.msg, static_cast<ULONG>(WM_QUIT));
  EXPECT_TRUE(WinIsWindow(hab, frame)) << "the window stays until the program destroys it";
}

TEST_F(Frame, ActivationReachesTheClient) {
  makeFrame();
  showFrame();
  const auto activations = only({WM_ACTIVATE});
  ASSERT_FALSE(activations.empty());
  EXPECT_EQ(activations.back().hwnd, client);
  // The low word of mp1 is TRUE when the client gains the activation.
  EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(activations.back().mp1)), TRUE);
  received.clear();
  // Another window takes the activation.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  ASSERT_FALSE(only({WM_ACTIVATE}).empty());
  EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(only({WM_ACTIVATE}).back().mp1)), FALSE);
}

// The layer's own dialogs never count as the program losing the
// activation: neither their coming up nor their going away is reported.
TEST_F(Frame, OwnDialogsKeepTheFrameActive) {
  makeFrame();
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 10, 100, 20);
  showFrame();
  received.clear();
  {
    // The dialog is parented to the frame and destroyed at the end of the block; showing and
    // closing it must report nothing.
    QDialog dialog(widgetOf(frame));
    dialog.show();
    dialog.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dialog));
  }
  widgetOf(frame)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(widgetOf(frame)));
  EXPECT_TRUE(only({WM_ACTIVATE}).empty());

  // The font dialog of the context menu, even one the toolkit does not show
  // as a dialog of its own (a desktop's native one).
  const auto realChooseFont = pmlayer::chooseFont;
  pmlayer::chooseFont = [](QWidget*, QFont&) {
    QWidget native;
    native.show();
    native.activateWindow();
    EXPECT_TRUE(QTest::qWaitForWindowActive(&native));
    return false;
  };
  QMenu* menu = pmlayer::buildContextMenu(entry, widgetOf(entry));
  ASSERT_NE(menu, nullptr);
  for (QAction* a : menu->actions())
    if (a->text().startsWith(QStringLiteral("Font"))) a->trigger();
  // The caller owns the built context menu and deletes it.
  delete menu;
  pmlayer::chooseFont = realChooseFont;
  widgetOf(frame)->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(widgetOf(frame)));
  EXPECT_TRUE(only({WM_ACTIVATE}).empty());

  // Another top-level window, with no dialog up, is a real deactivation.
  QWidget other;
  other.show();
  other.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
  // Exactly one WM_ACTIVATE, with FALSE, for a real switch to another window.
  ASSERT_EQ(only({WM_ACTIVATE}).size(), 1u);
  EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(only({WM_ACTIVATE}).back().mp1)), FALSE);
}

TEST_F(Frame, MessageBoxIsModalUntilDismissed) {
  Qt::WindowModality modality = Qt::NonModal;
  QString text;
  // The zero timer fires inside the message box's own loop, since WinMessageBox does not return
  // until the box is dismissed.
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    ASSERT_NE(box, nullptr);
    modality = box->windowModality();
    text = box->text();
    box->button(QMessageBox::Ok)->click();
  });
  EXPECT_TRUE(WinAlarm(HWND_DESKTOP, WA_NOTE));
  EXPECT_EQ(WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, "Dictionaries not found. Please check Lexora.cfg",
                          "Dictionaries not found", 256, MB_OK | MB_ERROR | MB_SYSTEMMODAL),
            static_cast<ULONG>(MBID_OK));
  // MB_SYSTEMMODAL becomes application-wide modality in the toolkit.
  EXPECT_EQ(modality, Qt::ApplicationModal);
  EXPECT_EQ(text, QStringLiteral("Dictionaries not found. Please check Lexora.cfg"));
}

TEST_F(Frame, ClipboardTextIsUtf8) {
  QGuiApplication::clipboard()->setText(QString::fromUtf8("caf\u00e9 \u0416 \u03b3"));
  ASSERT_TRUE(WinOpenClipbrd(hab));
  // A second open fails until WinCloseClipbrd is called.
  EXPECT_FALSE(WinOpenClipbrd(hab)) << "open once at a time";
  // The text comes back as a pointer to a string.
  const auto* text = reinterpret_cast<PCSZ>(WinQueryClipbrdData(hab, CF_TEXT));
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "caf\xc3\xa9 \xd0\x96 \xce\xb3");  // every character kept, whatever the code page
  const char greek[] = "\xce\xb3\xce\xac\xcf\x84\xce\xb1";
  // CFI_POINTER hands over the text by pointer; the layer reads it as UTF-8.
  ASSERT_TRUE(WinSetClipbrdData(hab, reinterpret_cast<ULONG_PTR>(greek), CF_TEXT, CFI_POINTER));
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8("\u03b3\u03ac\u03c4\u03b1"));
  EXPECT_TRUE(WinCloseClipbrd(hab));
  QGuiApplication::clipboard()->clear();
  ASSERT_TRUE(WinOpenClipbrd(hab));
  // After the toolkit clears the clipboard, the text query returns 0.
  EXPECT_EQ(WinQueryClipbrdData(hab, CF_TEXT), 0u);
  WinCloseClipbrd(hab);
}

}  // namespace
}  // namespace pmtest
