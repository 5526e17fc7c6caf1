// The controls' messages and the notifications they send, checked as the
// sequence the owner's window procedure receives.

#include <QApplication>
#include <QImage>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "pm/internal.h"
#include "pm/tests/pm_test_util.h"

namespace pmtest {
namespace {

// Looks up the layer's window record for h and returns its widget. The lookup result is
// dereferenced without a check, so h must be a window the layer still knows.
QWidget* widgetOf(HWND h) { return pmlayer::find(h)->widget; }

// The WM_CONTROL notifications recorded since `received` was last cleared, in the order the
// owner's window procedure got them. Tests compare this against expected sequences.
std::vector<Message> controls() { return only({WM_CONTROL}); }

// Each test gets a frame and an entry field with id 110 that reports to `client`.
class EntryField : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | WS_TABSTOP | ES_MARGIN);
    // Creating the field may already have produced messages. Clearing here means every test sees
    // only what its own calls cause.
    received.clear();
  }
  HWND entry = NULLHANDLE;
};

TEST_F(EntryField, SetTextSendsEnChangeBeforeItReturns) {
  std::string textSeen;
  // `reaction` runs inside the owner's window procedure. Reading the field's text there shows
  // whether the text is already in place while the notification is being delivered. Other messages
  // still go to WinDefWindowProc as usual.
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == EN_CHANGE) {
      char buf[200];
      WinQueryWindowText(entry, sizeof buf, buf);
      textSeen = buf;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  ASSERT_TRUE(WinSetWindowText(entry, "word"));
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_CHANGE, entry)}));
  EXPECT_EQ(textSeen, "word") << "the new text is in place when EN_CHANGE arrives";

  // The same text again, and no text at all, are changes too.
  received.clear();
  // Setting the same text again still counts as a change. A null text empties the field and is
  // reported too, so the two calls give two EN_CHANGE.
  WinSetWindowText(entry, "word");
  WinSetWindowText(entry, nullptr);
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_CHANGE, entry),
                                               control(client, 110, EN_CHANGE, entry)}));
  EXPECT_EQ(WinQueryWindowTextLength(entry), 0);
}

TEST_F(EntryField, SelectionAndTyping) {
  WinSetWindowText(entry, "headword");
  // The last position, 30000, is far past the text's 8 bytes. The selection is cut to the text's
  // end, so the whole word is selected.
  ASSERT_TRUE(WinSendMsg(entry, EM_SETSEL, MPFROM2SHORT(0, 30000), 0));
  auto* edit = static_cast<QLineEdit*>(widgetOf(entry));
  EXPECT_EQ(edit->selectedText(), QStringLiteral("headword"));
  // EM_QUERYSEL packs the first position in the low word and the last in the high word. Here that
  // is (0, 8).
  EXPECT_EQ(LONGFROMMR(WinSendMsg(entry, EM_QUERYSEL, 0, 0)), LONGFROMMP(MPFROM2SHORT(0, 8)));

  // Key clicks reach the edit only in a shown frame whose focus is on the entry field.
  showFrame();
  WinSetFocus(HWND_DESKTOP, entry);
  received.clear();
  // Each typed character is its own edit. "a" replaces the selected "headword" and "b" is
  // appended, so there are two EN_CHANGE.
  QTest::keyClicks(edit, "ab");
  // Typing replaced the selection: "a", then "ab".
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_CHANGE, entry),
                                               control(client, 110, EN_CHANGE, entry)}));
  char buf[16];
  WinQueryWindowText(entry, sizeof buf, buf);
  EXPECT_STREQ(buf, "ab");
  // Typed text reaches the program in UTF-8, whatever LEXORA_CODEPAGE says.
  QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_Eacute, QString::fromUtf8("\u00e9"), Qt::NoModifier);
  WinQueryWindowText(entry, sizeof buf, buf);
  EXPECT_STREQ(buf, "ab\xc3\xa9");
}

// Positions are bytes of the UTF-8 text: "αβγ" is 6 bytes, the toolkit's 3
// characters; an offset inside a character means that character's start.
TEST_F(EntryField, SelectionCountsBytesOfUtf8) {
  // Byte layout: x at 0, α at 1–2, β at 3–4, γ at 5–6, y at 7, 8 bytes in all.
  WinSetWindowText(entry, "x\xce\xb1\xce\xb2\xce\xb3y");  // "xαβγy"
  auto* edit = static_cast<QLineEdit*>(widgetOf(entry));
  // Each case gives the positions sent with EM_SETSEL, the text the widget should then select, and
  // the byte positions EM_QUERYSEL should return.
  struct Case {
    USHORT first, last;
    const char* selected;
    USHORT queriedFirst, queriedLast;
  } cases[] = {
      {0, 30000, "x\u03b1\u03b2\u03b3y", 0, 8},
      {1, 5, "\u03b1\u03b2", 1, 5},
      {2, 6, "\u03b1\u03b2", 1, 5},  // both ends inside a character
      {7, 3, "\u03b2\u03b3", 3, 7},
  };
  // Worked case {2, 6}: byte 2 lies inside α and snaps to 1, byte 6 lies inside γ and snaps to 5.
  // That selects αβ and queries as (1, 5). Case {7, 3} has its ends reversed, still selects βγ,
  // and queries in order as (3, 7).
  for (const Case& c : cases) {
    WinSendMsg(entry, EM_SETSEL, MPFROM2SHORT(c.first, c.last), 0);
    EXPECT_EQ(edit->selectedText(), QString::fromUtf8(c.selected)) << c.first << "-" << c.last;
    EXPECT_EQ(LONGFROMMR(WinSendMsg(entry, EM_QUERYSEL, 0, 0)), LONGFROMMP(MPFROM2SHORT(c.queriedFirst, c.queriedLast)));
  }
  // Byte 5 is the start of γ, which is the fourth character, so the widget's cursor sits at
  // character index 3. The query still answers in bytes.
  WinSendMsg(entry, EM_SETSEL, MPFROM2SHORT(5, 5), 0);
  EXPECT_EQ(edit->cursorPosition(), 3);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(entry, EM_QUERYSEL, 0, 0)), LONGFROMMP(MPFROM2SHORT(5, 5)));
}

// A buffer too small for the text gets whole characters only.
TEST_F(EntryField, QueriedTextIsCutOnACharacterBoundary) {
  // Ж is d0 96, а is d0 b0, and the book is f0 9f 93 96: 2 + 2 + 4 = 8 bytes.
  WinSetWindowText(entry, "\xd0\x96\xd0\xb0\xf0\x9f\x93\x96");  // "Жа" and a four-byte book
  EXPECT_EQ(WinQueryWindowTextLength(entry), 8);
  // `size` is the buffer size handed over, which includes the terminating zero. `text` is what
  // must come back.
  struct Case {
    LONG size;
    const char* text;
  } cases[] = {{1, ""}, {2, ""}, {3, "\xd0\x96"}, {4, "\xd0\x96"}, {5, "\xd0\x96\xd0\xb0"},
               {8, "\xd0\x96\xd0\xb0"}, {9, "\xd0\x96\xd0\xb0\xf0\x9f\x93\x96"}};
  // Worked cases: size 2 leaves 1 byte of room, too little for Ж, so the result is empty. Size 8
  // leaves 7 bytes, enough for Жа (4) but not the 4-byte book. Size 9 fits all 8 bytes.
  for (const Case& c : cases) {
    char buf[16];
    // Prefilling with 'X' makes a missing terminator or stray bytes visible to EXPECT_STREQ.
    std::memset(buf, 'X', sizeof buf);
    // The return value must equal the number of bytes actually copied, not the full text length.
    EXPECT_EQ(WinQueryWindowText(entry, c.size, buf), static_cast<LONG>(std::strlen(c.text))) << c.size;
    EXPECT_STREQ(buf, c.text) << c.size;
  }
}

// Bytes that are not UTF-8 show as U+FFFD and read back as it.
TEST_F(EntryField, MalformedTextShowsTheReplacementCharacter) {
  // 0x82 is a continuation byte with no lead byte, so it is not valid UTF-8.
  WinSetWindowText(entry, "caf\x82!");
  auto* edit = static_cast<QLineEdit*>(widgetOf(entry));
  EXPECT_EQ(edit->text(), QString::fromUtf8("caf\ufffd!"));
  char buf[16];
  WinQueryWindowText(entry, sizeof buf, buf);
  // The replacement character is stored as text, so reading it back gives its UTF-8 form ef bf bd
  // instead of the original byte.
  EXPECT_STREQ(buf, "caf\xef\xbf\xbd!");
}

TEST_F(EntryField, FocusNotifications) {
  // A list box with id 109 gives the focus somewhere to go, so both controls' focus notifications
  // can be seen.
  const HWND list = makeControl(WC_LISTBOX, 109, WS_VISIBLE | WS_TABSTOP, 10, 100, 100, 80);
  showFrame();
  WinSetFocus(HWND_DESKTOP, entry);
  received.clear();
  WinSetFocus(HWND_DESKTOP, list);
  WinSetFocus(HWND_DESKTOP, entry);
  // Each move of the focus reports the loser's KILLFOCUS before the gainer's SETFOCUS.
  EXPECT_EQ(controls(), (std::vector<Message>{
                            control(client, 110, EN_KILLFOCUS, entry), control(client, 109, LN_SETFOCUS, list),
                            control(client, 109, LN_KILLFOCUS, list), control(client, 110, EN_SETFOCUS, entry)}));
  EXPECT_EQ(WinQueryFocus(HWND_DESKTOP), entry);
}

// Each test gets a list box with id 109 at a fixed size. `fill` gives it numbered items.
class ListBox : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    list = makeControl(WC_LISTBOX, 109, WS_VISIBLE | WS_TABSTOP | LS_NOADJUSTPOS, 10, 10, 120, 150);
    received.clear();
  }
  // Replaces every item with "word0".."word{n-1}". `words` is a member so the strings stay alive
  // and can be compared after the call.
  void fill(int n) {
    words.clear();
    for (int i = 0; i < n; ++i) words.push_back("word" + std::to_string(i));
    std::vector<PSZ> pointers;
    for (auto& w : words) pointers.push_back(w.data());
    // The first field is the insertion position, 0 here; the second is the count of pointers that
    // follow.
    LBOXINFO info{0, static_cast<ULONG>(n), 0, 0};
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    // LM_INSERTMULTITEMS must answer with the number of items inserted. For n = 0 that is 0.
    EXPECT_EQ(LONGFROMMR(WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(pointers.data()))),
              static_cast<ULONG>(n));
  }
  // The answer is narrowed to a signed SHORT so negative codes such as LIT_NONE compare as they
  // are.
  SHORT selection() { return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYSELECTION, 0, 0))); }
  HWND list = NULLHANDLE;
  std::vector<std::string> words;
};

TEST_F(ListBox, FillAndQuery) {
  fill(300);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)), 300);
  char buf[32];
  // The return value is the copied text's length without the terminator: "word299" gives 7.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(299, sizeof buf), MPFROMP(buf))), 7);
  EXPECT_STREQ(buf, "word299");
  EXPECT_EQ(selection(), LIT_NONE);
  EXPECT_TRUE(controls().empty()) << "filling selects nothing and reports nothing";
  // The first caller string is changed after insertion. The item must still read "word0", so the
  // list cannot be holding the caller's buffer.
  words[0][0] = 'X';  // the list keeps its own copies
  WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), MPFROMP(buf));
  EXPECT_STREQ(buf, "word0");
  fill(0);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)), 0);
}

TEST_F(ListBox, ItemsInUtf8RoundTrip) {
  // γάτα is 4 two-byte characters, 8 bytes. кошка is 5 two-byte characters, 10 bytes, which
  // LM_QUERYITEMTEXTLENGTH must report.
  std::string greek = "\xce\xb3\xce\xac\xcf\x84\xce\xb1";      // "γάτα"
  std::string russian = "\xd0\xba\xd0\xbe\xd1\x88\xd0\xba\xd0\xb0";  // "кошка"
  PSZ items[] = {greek.data(), russian.data()};
  LBOXINFO info{0, 2, 0, 0};
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(items));
  auto* widget = static_cast<QListView*>(widgetOf(list));
  EXPECT_EQ(widget->model()->index(0, 0).data().toString(), QString::fromUtf8("\u03b3\u03ac\u03c4\u03b1"));
  EXPECT_EQ(widget->model()->index(1, 0).data().toString(), QString::fromUtf8("\u043a\u043e\u0448\u043a\u0430"));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(1), 0)), 10);
  char buf[32];
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(0, sizeof buf), MPFROMP(buf))), 8);
  EXPECT_EQ(std::string(buf), greek);
  // Five bytes of room hold two whole characters, never half of the third.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(1, 6), MPFROMP(buf))), 4);
  EXPECT_STREQ(buf, "\xd0\xba\xd0\xbe");
}

// Every item's text as the list gives it back.
std::vector<std::string> itemTexts(HWND list) {
  std::vector<std::string> texts;
  const SHORT n = static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMCOUNT, 0, 0)));
  for (SHORT i = 0; i < n; ++i) {
    char buf[512];
    WinSendMsg(list, LM_QUERYITEMTEXT, MPFROM2SHORT(i, sizeof buf), MPFROMP(buf));
    texts.push_back(buf);
  }
  return texts;
}

// Every row's text as the view draws it.
std::vector<std::string> shownTexts(HWND list) {
  const QAbstractItemModel* model = static_cast<QListView*>(widgetOf(list))->model();
  std::vector<std::string> texts;
  for (int i = 0; i < model->rowCount(); ++i) texts.push_back(model->index(i, 0).data().toString().toStdString());
  return texts;
}

// The handle the program attached to item i with LM_SETITEMHANDLE.
ULONG itemHandle(HWND list, SHORT i) { return LONGFROMMR(WinSendMsg(list, LM_QUERYITEMHANDLE, MPFROMSHORT(i), 0)); }

// A page replacing another (LM_DELETEALL, then LM_INSERTMULTITEMS), whatever
// the two counts: the new texts, read back and drawn, fresh handles and no
// selection, all without a notification.
TEST_F(ListBox, RefillReplacesEverythingOfTheOldPage) {
  showFrame();
  struct Case {
    int before, after;
  } cases[] = {{300, 300}, {300, 7}, {7, 300}, {300, 0}, {0, 4}, {1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.before) + " items, then " + std::to_string(c.after));
    fill(c.before);
    // An empty page has no item to mark, scroll to or select.
    if (c.before > 0) {
      // Handle 77 on the old first item, a top index and a selection all have to disappear with
      // the old page.
      WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(0), MPFROMLONG(77));
      WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(c.before - 1), 0);
      WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(c.before - 1), MPFROMSHORT(TRUE));
    }
    std::vector<std::string> page;
    for (int i = 0; i < c.after; ++i) page.push_back("new" + std::to_string(i * 3));
    std::vector<PSZ> pointers;
    for (auto& p : page) pointers.push_back(p.data());
    LBOXINFO info{0, static_cast<ULONG>(c.after), 0, 0};
    received.clear();
    WinSendMsg(list, LM_DELETEALL, 0, 0);
    WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(pointers.data()));
    EXPECT_TRUE(controls().empty());
    EXPECT_EQ(itemTexts(list), page);
    EXPECT_EQ(shownTexts(list), page);
    EXPECT_EQ(selection(), LIT_NONE);
    if (c.after > 0) {
      // The new first item must start with handle 0, not inherit the old item's 77.
      EXPECT_EQ(itemHandle(list, 0), 0u);
    }
  }
}

// What the list draws follows its items: a page refilled with other texts
// looks different, and the first page again looks as it did.
TEST_F(ListBox, RefilledListDrawsTheNewTexts) {
  showFrame();
  QWidget* view = widgetOf(list);
  fill(30);
  // Grabbing the view renders it, so the images compare what is actually drawn.
  const QImage first = view->grab().toImage();
  std::vector<std::string> other;
  for (int i = 0; i < 30; ++i) other.push_back("other" + std::to_string(i) + "xyz");
  std::vector<PSZ> pointers;
  for (auto& o : other) pointers.push_back(o.data());
  LBOXINFO info{0, 30, 0, 0};
  WinSendMsg(list, LM_DELETEALL, 0, 0);
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(pointers.data()));
  EXPECT_NE(view->grab().toImage(), first);
  // Refilling writes "word0".."word29" again, the same texts as the first page. The drawing must
  // match it pixel for pixel.
  fill(30);
  EXPECT_EQ(view->grab().toImage(), first);
}

// One item at a time: where LM_INSERTITEM puts it (an index, the end, or its
// sorted place by bytes), and handles that move with their items.
TEST_F(ListBox, SingleItemsInsertedDeletedAndRenamed) {
  // Starting list: "b", "d". Handle 42 goes on "d" so every step can check that the handle moves
  // with its item.
  std::string b = "b", d = "d";
  PSZ start[] = {b.data(), d.data()};
  LBOXINFO info{0, 2, 0, 0};
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(start));
  WinSendMsg(list, LM_SETITEMHANDLE, MPFROMSHORT(1), MPFROMLONG(42));  // on "d"
  // Each step gives a message, the index sent as mp1, the text sent as mp2, the expected low word
  // of the result, and the expected texts afterwards.
  struct Step {
    ULONG msg;
    SHORT index;
    const char* text;
    SHORT returns;
    std::vector<std::string> after;
  } steps[] = {
      {LM_INSERTITEM, LIT_SORTASCENDING, "c", 1, {"b", "c", "d"}},
      {LM_INSERTITEM, LIT_SORTASCENDING, "a", 0, {"a", "b", "c", "d"}},
      {LM_INSERTITEM, LIT_END, "z", 4, {"a", "b", "c", "d", "z"}},
      {LM_INSERTITEM, 1, "m", 1, {"a", "m", "b", "c", "d", "z"}},
      {LM_INSERTITEM, 99, "y", 6, {"a", "m", "b", "c", "d", "z", "y"}},
      {LM_DELETEITEM, 2, nullptr, 6, {"a", "m", "c", "d", "z", "y"}},
      {LM_DELETEITEM, 6, nullptr, 6, {"a", "m", "c", "d", "z", "y"}},
      {LM_SETITEMTEXT, 0, "first", TRUE, {"first", "m", "c", "d", "z", "y"}},
      {LM_SETITEMTEXT, 6, "none", FALSE, {"first", "m", "c", "d", "z", "y"}},
      {LM_INSERTITEM, 0, nullptr, 0, {"", "first", "m", "c", "d", "z", "y"}},
  };
  // Trace of the steps: "c" sorts between b and d (1) and "a" sorts to the front (0). LIT_END puts
  // "z" at 4, and index 99 past the end appends "y" at 6. Deleting index 2 removes "b" and returns
  // the count left, 6. Deleting index 6 changes nothing and still returns 6. Renaming index 6
  // fails with FALSE. A null text inserts an empty item.
  for (const Step& s : steps) {
    SCOPED_TRACE("message " + std::to_string(s.msg) + " at " + std::to_string(s.index));
    const MRESULT r = WinSendMsg(list, s.msg, MPFROMSHORT(s.index), MPFROMP(const_cast<char*>(s.text)));
    EXPECT_EQ(static_cast<SHORT>(SHORT1FROMMR(r)), s.returns);
    EXPECT_EQ(itemTexts(list), s.after);
    EXPECT_EQ(shownTexts(list), s.after);
    // Where "d" sits in the expected list after this step. Its handle must still read 42 there.
    const auto dAt = std::find(s.after.begin(), s.after.end(), "d") - s.after.begin();
    EXPECT_EQ(itemHandle(list, static_cast<SHORT>(dAt)), 42u) << "the handle stays with its item";
  }

  // Descending: before the first item that is smaller.
  fill(0);
  std::string x = "x", v = "v";
  PSZ down[] = {x.data(), v.data()};
  WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(down));
  // With x, v in descending order, "w" goes before "v", the first item smaller than it, at index
  // 1.
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_SORTDESCENDING), MPFROMP("w"))), 1);
  EXPECT_EQ(itemTexts(list), (std::vector<std::string>{"x", "w", "v"}));
}

// An item keeps the text it shows: malformed bytes read back as U+FFFD and a
// leading byte-order mark is not part of it.
TEST_F(ListBox, ItemsReadBackWhatTheyShow) {
  // Each case gives the bytes handed in, the bytes that should be read back, and the UTF-8 of what
  // the view should draw.
  struct Case {
    const char* given;
    const char* readBack;
    const char* shown;  // UTF-8 of what the view draws
  } cases[] = {
      {"plain", "plain", "plain"},
      {"\xce\xb3\xce\xac\xcf\x84\xce\xb1", "\xce\xb3\xce\xac\xcf\x84\xce\xb1", "\xce\xb3\xce\xac\xcf\x84\xce\xb1"},
      {"a\xff" "b", "a\xef\xbf\xbd" "b", "a\xef\xbf\xbd" "b"},
      {"\xc3", "\xef\xbf\xbd", "\xef\xbf\xbd"},
      {"\xef\xbb\xbf" "bom", "bom", "bom"},
      {"\xef\xbb\xbf\xef\xbb\xbf" "two", "\xef\xbb\xbf" "two", "\xef\xbb\xbf" "two"},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    fill(0);
    // The same text enters three ways: as a single item at index 0, through LM_INSERTMULTITEMS at
    // the end (index 1), and as a rename of "x" at index 2. All three items must then agree.
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP(c.given));
    PSZ multi[] = {const_cast<char*>(c.given)};
    LBOXINFO info{LIT_END, 1, 0, 0};
    WinSendMsg(list, LM_INSERTMULTITEMS, MPFROMP(&info), MPFROMP(multi));
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(LIT_END), MPFROMP("x"));
    WinSendMsg(list, LM_SETITEMTEXT, MPFROMSHORT(2), MPFROMP(c.given));
    for (SHORT i = 0; i < 3; ++i) {
      SCOPED_TRACE(std::string("item ") + std::to_string(i) + " given \"" + c.given + "\"");
      EXPECT_EQ(itemTexts(list)[static_cast<std::size_t>(i)], c.readBack);
      // The length query must match the cleaned text, not the bytes given. A lone \xc3 reads back
      // as 3 bytes.
      EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYITEMTEXTLENGTH, MPFROMSHORT(i), 0)), std::strlen(c.readBack));
      EXPECT_EQ(shownTexts(list)[static_cast<std::size_t>(i)], c.shown);
    }
  }
}

// Texts renamed and items deleted over and over, long texts among them:
// every item keeps its own text throughout.
TEST_F(ListBox, ManyRenamesKeepEveryText) {
  fill(20);
  std::vector<std::string> expected = words;
  for (int round = 0; round < 60; ++round) {
    // The step is 1 + round % 3, so rounds rename every item, every second item or every third
    // item in turn. Each text is 100–399 copies of one letter plus the index, which makes most
    // texts too long for a short inline buffer.
    for (SHORT i = 0; i < 20; i += static_cast<SHORT>(1 + round % 3)) {
      std::string text = std::string(static_cast<std::size_t>(100 + (round * 7 + i) % 300), static_cast<char>('a' + round % 26)) +
                         std::to_string(i);
      WinSendMsg(list, LM_SETITEMTEXT, MPFROMSHORT(i), MPFROMP(text.c_str()));
      expected[static_cast<std::size_t>(i)] = text;
    }
    // One item is deleted and another inserted at the same index, so the count stays 20 and the
    // positions of later items shift back and forth.
    WinSendMsg(list, LM_DELETEITEM, MPFROMSHORT(round % 20), 0);
    expected.erase(expected.begin() + round % 20);
    const std::string added = "added" + std::to_string(round);
    WinSendMsg(list, LM_INSERTITEM, MPFROMSHORT(round % 20), MPFROMP(added.c_str()));
    expected.insert(expected.begin() + round % 20, added);
    // ASSERT stops at the first round where the texts diverge, so the failure message names the
    // round where the list first went wrong.
    ASSERT_EQ(itemTexts(list), expected) << "round " << round;
  }
  EXPECT_EQ(shownTexts(list), expected);
}

TEST_F(ListBox, SelectingSendsLnSelectOnlyForAChange) {
  fill(20);
  struct Step {
    SHORT index;
    int lnSelects;  // LN_SELECT notifications the step causes
    SHORT selectedAfter;
  };
  // Each step gives the index to select, how many LN_SELECT it should cause, and the selection
  // afterwards. Selecting the item that is already selected reports nothing. Index 20 is past the
  // last item (19) and -5 is negative; both are ignored and the selection stays at 19.
  const Step steps[] = {{3, 1, 3}, {3, 0, 3}, {0, 1, 0}, {0, 0, 0}, {19, 1, 19}, {20, 0, 19}, {-5, 0, 19}};
  for (const Step& s : steps) {
    received.clear();
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(s.index), MPFROMSHORT(TRUE));
    EXPECT_EQ(controls().size(), static_cast<std::size_t>(s.lnSelects)) << "select " << s.index;
    for (const Message& m : controls()) EXPECT_EQ(m, control(client, 109, LN_SELECT, list));
    EXPECT_EQ(selection(), s.selectedAfter);
  }
  // Refilling leaves no selection and reports none.
  received.clear();
  // Refilling starts the new items unselected and reports no change.
  fill(5);
  EXPECT_EQ(selection(), LIT_NONE);
  EXPECT_TRUE(controls().empty());
}

TEST_F(ListBox, NotificationArrivesInsideTheSelectingCall) {
  fill(10);
  // -2 is not a valid index. Seeing 4 proves the handler ran, and that the selection was already
  // in place while LN_SELECT was being handled.
  SHORT seen = -2;
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_SELECT) seen = selection();
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(4), MPFROMSHORT(TRUE));
  EXPECT_EQ(seen, 4);
}

// The program's chain: LN_SELECT sets the entry text, whose EN_CHANGE selects
// the same item again; it ends because that item is already selected.
TEST_F(ListBox, ReentrantChainEnds) {
  fill(10);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 200, 100, 20);
  int depth = 0, maxDepth = 0;
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_CONTROL) {
      ++depth;
      maxDepth = std::max(maxDepth, depth);
      if (SHORT2FROMMP(mp1) == LN_SELECT) WinSetWindowText(entry, "word6");
      if (SHORT2FROMMP(mp1) == EN_CHANGE) WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(6), MPFROMSHORT(TRUE));
      --depth;
      return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  received.clear();
  WinSetWindowText(entry, "word6");
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_CHANGE, entry),
                                               control(client, 109, LN_SELECT, list),
                                               control(client, 110, EN_CHANGE, entry)}));
  EXPECT_EQ(maxDepth, 3);
}

// The same chain when the owner refills the list before selecting the item
// again: the list does not report that item while its first report is still
// being handled, so the chain ends instead of recursing.
TEST_F(ListBox, ReselectingDuringTheReportOfTheSameItemEnds) {
  fill(10);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 200, 100, 20);
  int depth = 0;
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg != WM_CONTROL) return WinDefWindowProc(h, msg, mp1, mp2);
    // A recursion that never ends would exhaust the stack. This guard turns it into a test failure
    // instead.
    if (++depth > 10) {
      ADD_FAILURE() << "recursion";
      return 0;
    }
    if (SHORT2FROMMP(mp1) == LN_SELECT) WinSetWindowText(entry, "word6");
    if (SHORT2FROMMP(mp1) == EN_CHANGE) {
      // Refilling clears the selection. Selecting 6 afterwards is therefore a real change each
      // time, and only the report still in progress for item 6 can stop the chain.
      fill(10);
      WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(6), MPFROMSHORT(TRUE));
    }
    --depth;
    return 0;
  };
  received.clear();
  WinSetWindowText(entry, "word6");
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_CHANGE, entry),
                                               control(client, 109, LN_SELECT, list),
                                               control(client, 110, EN_CHANGE, entry)}));
  // The inner select that was not reported still has to take effect.
  EXPECT_EQ(selection(), 6);
}

TEST_F(ListBox, TopIndex) {
  fill(100);
  // The top index depends on how many rows fit in the view, so the frame is shown first.
  showFrame();
  EXPECT_TRUE(WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(30), 0));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)), 30);
  // A negative top index shows the first item on top.
  WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(-5), 0);
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)), 0);
  // Selecting keeps an item that is in view where it is.
  WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(20), 0);
  // With the top at 20, item 25 is expected to be within the 150-pixel-high view.
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(25), MPFROMSHORT(TRUE));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(list, LM_QUERYTOPINDEX, 0, 0)), 20);
}

TEST_F(ListBox, UserClicksAndKeys) {
  fill(10);
  const HWND entry = makeControl(WC_ENTRYFIELD, 110, WS_VISIBLE | ES_MARGIN, 10, 200, 100, 20);
  showFrame();
  WinSetFocus(HWND_DESKTOP, entry);
  auto* view = static_cast<QListView*>(widgetOf(list));
  received.clear();
  const QRect item2 = view->visualRect(view->model()->index(2, 0));
  // Clicking moves the focus from the entry field to the list before the selection is reported:
  // the field's KILLFOCUS, then the list's SETFOCUS, then LN_SELECT.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item2.center());
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 110, EN_KILLFOCUS, entry),
                                               control(client, 109, LN_SETFOCUS, list),
                                               control(client, 109, LN_SELECT, list)}));
  EXPECT_EQ(selection(), 2);

  received.clear();
  QTest::keyClick(view, Qt::Key_Down);
  QTest::keyClick(view, Qt::Key_Return);
  EXPECT_EQ(controls(), (std::vector<Message>{control(client, 109, LN_SELECT, list),
                                               control(client, 109, LN_ENTER, list)}));
  EXPECT_EQ(selection(), 3);

  received.clear();
  const QRect item5 = view->visualRect(view->model()->index(5, 0));
  // A double click: the first click selects, the second reports Enter.
  QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, item5.center());
  // Only the last notification is checked. How many messages the separate click and the double
  // click produce before it is left open.
  QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, item5.center());
  const auto got = controls();
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.back(), control(client, 109, LN_ENTER, list));
  EXPECT_EQ(selection(), 5);
}

// Keys that would go past the first or last item, Ctrl+Home / Ctrl+End and
// printable keys are the owner's: the list reports them and stays put.
TEST_F(ListBox, EdgeKeysAndTypingAreReported) {
  fill(10);
  showFrame();
  auto* view = static_cast<QListView*>(widgetOf(list));
  WinSetFocus(HWND_DESKTOP, list);
  std::string typed;
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    // LN_CHAR carries a pointer to the typed text in mp2. The texts are appended to `typed` in
    // order.
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_CHAR) typed += static_cast<const char*>(PVOIDFROMMP(mp2));
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  struct Case {
    SHORT from;
    Qt::Key key;
    Qt::KeyboardModifiers modifiers;
    // A nonzero value is the LE_ code expected in mp2's low word. Its high word is the row count,
    // checked as at least 1.
    USHORT edge;  // 0: the list moves as usual (LN_SELECT)
    SHORT after;
  } cases[] = {
      {9, Qt::Key_Down, Qt::NoModifier, LE_LINEDOWN, 9},   {9, Qt::Key_PageDown, Qt::NoModifier, LE_PAGEDOWN, 9},
      {0, Qt::Key_Up, Qt::NoModifier, LE_LINEUP, 0},       {0, Qt::Key_PageUp, Qt::NoModifier, LE_PAGEUP, 0},
      {4, Qt::Key_Home, Qt::ControlModifier, LE_FIRST, 4}, {4, Qt::Key_End, Qt::ControlModifier, LE_LAST, 4},
      {0, Qt::Key_Home, Qt::ControlModifier, LE_FIRST, 0}, {4, Qt::Key_Down, Qt::NoModifier, 0, 5},
      {8, Qt::Key_Down, Qt::NoModifier, 0, 9},             {1, Qt::Key_Up, Qt::NoModifier, 0, 0},
  };
  // Worked cases: Down from 9, the last of 10 items, cannot move, so LN_EDGE with LE_LINEDOWN is
  // reported and the selection stays 9. Down from 8 moves normally to 9 with LN_SELECT. Ctrl+Home
  // goes to the owner even from item 0 or mid-list, and the selection does not move.
  for (const Case& c : cases) {
    WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(c.from), MPFROMSHORT(TRUE));
    received.clear();
    QTest::keyClick(view, c.key, c.modifiers);
    const auto got = controls();
    ASSERT_EQ(got.size(), 1u) << "key " << c.key << " from " << c.from;
    if (c.edge == 0) {
      EXPECT_EQ(got[0], control(client, 109, LN_SELECT, list));
    } else {
      EXPECT_EQ(SHORT2FROMMP(MPFROMLONG(got[0].mp1)), LN_EDGE);
      EXPECT_EQ(SHORT1FROMMP(MPFROMLONG(got[0].mp2)), c.edge) << "key " << c.key << " from " << c.from;
      EXPECT_GE(static_cast<SHORT>(SHORT2FROMMP(MPFROMLONG(got[0].mp2))), 1) << "rows a page key moves";
    }
    EXPECT_EQ(selection(), c.after);
  }

  // Printable keys (shifted too) are handed over, not searched for among the items.
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(3), MPFROMSHORT(TRUE));
  received.clear();
  // "w" and shifted "O" each give one LN_CHAR. Left is handled by the list itself without a
  // notification, hence exactly 2 WM_CONTROL in all.
  QTest::keyClicks(view, "wO");
  QTest::keyClick(view, Qt::Key_Left);  // not printable: the list's own
  EXPECT_EQ(typed, "wO");
  EXPECT_EQ(selection(), 3);
  EXPECT_EQ(only({WM_CONTROL}).size(), 2u);
}

// Rows a page key moves: what the list shows whole.
TEST_F(ListBox, PageKeyEdgeCarriesTheVisibleRows) {
  fill(100);
  showFrame();
  auto* view = static_cast<QListView*>(widgetOf(list));
  WinSetFocus(HWND_DESKTOP, list);
  WinSendMsg(list, LM_SELECTITEM, MPFROMSHORT(99), MPFROMSHORT(TRUE));
  received.clear();
  QTest::keyClick(view, Qt::Key_PageDown);
  ASSERT_EQ(controls().size(), 1u);
  EXPECT_EQ(static_cast<SHORT>(SHORT2FROMMP(MPFROMLONG(controls()[0].mp2))),
            view->viewport()->height() / view->sizeHintForRow(0));
}

// Turns the wheel over the list's items by `delta` (120 a notch, up positive).
void turnWheel(QWidget* target, int delta) {
  const QPointF at(target->width() / 2.0, target->height() / 2.0);
  QWheelEvent wheel(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                    Qt::NoScrollPhase, false);
  QApplication::sendEvent(target, &wheel);
}

TEST_F(ListBox, WheelPastTheEndsIsReportedANotchAtATime) {
  fill(100);
  showFrame();
  auto* view = static_cast<QListView*>(widgetOf(list));
  std::vector<USHORT> edges;
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_CONTROL && SHORT2FROMMP(mp1) == LN_EDGE) edges.push_back(SHORT1FROMMP(mp2));
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  // The list starts at the top, so a notch up cannot scroll and is reported as LE_WHEELUP.
  turnWheel(view->viewport(), 120);  // at the top: past it
  EXPECT_EQ(edges, (std::vector<USHORT>{LE_WHEELUP}));
  turnWheel(view->viewport(), 60);  // half a notch: not yet
  EXPECT_EQ(edges.size(), 1u);
  // The two half notches add up to 120, one notch, and give exactly one more report.
  turnWheel(view->viewport(), 60);
  EXPECT_EQ(edges, (std::vector<USHORT>{LE_WHEELUP, LE_WHEELUP}));

  edges.clear();
  turnWheel(view->viewport(), -120);  // inside: the list scrolls itself
  EXPECT_TRUE(edges.empty());
  EXPECT_GT(view->verticalScrollBar()->value(), 0);

  // With the last item on top the list cannot scroll further down, so a notch down becomes
  // LE_WHEELDOWN.
  WinSendMsg(list, LM_SETTOPINDEX, MPFROMSHORT(99), 0);
  turnWheel(view->viewport(), -120);
  EXPECT_EQ(edges, (std::vector<USHORT>{LE_WHEELDOWN}));
  EXPECT_TRUE(only({WM_CONTROL}).size() >= 1u);
}

// A vertical bar with id 108, at position 10 in range 0..99. Its scroll commands arrive at the
// owner as WM_VSCROLL.
class ScrollBar : public PmTest {
 protected:
  void SetUp() override {
    PmTest::SetUp();
    makeFrame();
    bar = makeControl(WC_SCROLLBAR, 108, WS_VISIBLE | WS_TABSTOP | SBS_VERT, 200, 10, 16, 200);
    WinSendMsg(bar, SBM_SETSCROLLBAR, MPFROMSHORT(10), MPFROM2SHORT(0, 99));
    received.clear();
  }
  // Signed, like the positions the tests compare it with.
  SHORT pos() { return static_cast<SHORT>(SHORT1FROMMR(WinSendMsg(bar, SBM_QUERYPOS, 0, 0))); }
  QScrollBar* qbar() { return static_cast<QScrollBar*>(widgetOf(bar)); }
  std::vector<Message> scrolls() { return only({WM_VSCROLL}); }
  HWND bar = NULLHANDLE;
};

TEST_F(ScrollBar, RangeAndPosition) {
  EXPECT_EQ(pos(), 10);
  EXPECT_EQ(LONGFROMMR(WinSendMsg(bar, SBM_QUERYRANGE, 0, 0)), LONGFROMMP(MPFROM2SHORT(0, 99)));
  struct Case {
    SHORT requested;
    bool taken;
  };
  // 100 and -1 lie outside 0..99 and are refused, leaving the position as it was. The bar widget
  // must show the same value as SBM_QUERYPOS in every case.
  for (const Case& c : {Case{50, true}, Case{99, true}, Case{100, false}, Case{-1, false}, Case{0, true}}) {
    const SHORT before = pos();
    const bool taken = WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(c.requested), 0) != nullptr;
    EXPECT_EQ(taken, c.taken) << c.requested;
    EXPECT_EQ(pos(), c.taken ? c.requested : before);
    EXPECT_EQ(qbar()->value(), pos());
  }
  // 0 - 1 in 16 bits, as a line-up from the top asks for it.
  EXPECT_FALSE(WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(static_cast<USHORT>(65535)), 0));
  EXPECT_TRUE(scrolls().empty()) << "the program's own changes are not reported";
}

TEST_F(ScrollBar, ArrowsAndKeysReportWithoutMovingTheSlider) {
  showFrame();
  // The option mirrors the bar's state so the style can locate the down arrow where the bar
  // actually draws it.
  QStyleOptionSlider option;
  option.initFrom(qbar());
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 99;
  option.sliderPosition = option.sliderValue = 10;
  const QRect down = qbar()->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarAddLine, qbar());
  QTest::mouseClick(qbar(), Qt::LeftButton, {}, down.center());
  // Each report carries the current position, 10, and the command. Every action ends with
  // SB_ENDSCROLL.
  EXPECT_EQ(scrolls(), (std::vector<Message>{vscroll(client, 108, 10, SB_LINEDOWN), vscroll(client, 108, 10, SB_ENDSCROLL)}));
  // The owner's procedure does not move the slider, so neither the layer's position nor the
  // widget's value may change.
  EXPECT_EQ(pos(), 10);
  EXPECT_EQ(qbar()->value(), 10);

  received.clear();
  qbar()->setFocus();
  QTest::keyClick(qbar(), Qt::Key_Up);
  QTest::keyClick(qbar(), Qt::Key_PageDown);
  EXPECT_EQ(scrolls(), (std::vector<Message>{vscroll(client, 108, 10, SB_LINEUP), vscroll(client, 108, 10, SB_ENDSCROLL),
                                             vscroll(client, 108, 10, SB_PAGEDOWN),
                                             vscroll(client, 108, 10, SB_ENDSCROLL)}));
  EXPECT_EQ(qbar()->value(), 10);
}

// The wheel pages as the arrows do, through the owner: it never moves the
// slider by itself.
TEST_F(ScrollBar, WheelSendsLineCommands) {
  showFrame();
  turnWheel(qbar(), 120);
  EXPECT_EQ(scrolls(), (std::vector<Message>{vscroll(client, 108, 10, SB_LINEUP), vscroll(client, 108, 10, SB_ENDSCROLL)}));
  EXPECT_EQ(pos(), 10);
  EXPECT_EQ(qbar()->value(), 10);

  received.clear();
  turnWheel(qbar(), -60);  // half a notch: nothing yet
  EXPECT_TRUE(scrolls().empty());
  // -180 plus the earlier -60 makes -240, two notches. That gives two SB_LINEDOWN before a single
  // SB_ENDSCROLL.
  turnWheel(qbar(), -180);  // makes two
  EXPECT_EQ(scrolls(), (std::vector<Message>{vscroll(client, 108, 10, SB_LINEDOWN), vscroll(client, 108, 10, SB_LINEDOWN),
                                             vscroll(client, 108, 10, SB_ENDSCROLL)}));
  EXPECT_EQ(qbar()->value(), 10);

  // An owner that moves the slider sees it move, as with the arrows.
  received.clear();
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    // The owner answers SB_LINEDOWN by moving the slider one step, as a scrolling program would.
    if (msg == WM_VSCROLL && SHORT2FROMMP(mp2) == SB_LINEDOWN) WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(pos() + 1), 0);
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  turnWheel(qbar(), -120);
  EXPECT_EQ(pos(), 11);
  EXPECT_EQ(qbar()->value(), 11);
}

TEST_F(ScrollBar, OwnerMovesTheSliderFromInsideTheNotification) {
  showFrame();
  reaction = [&](HWND h, ULONG msg, MPARAM mp1, MPARAM mp2) -> MRESULT {
    if (msg == WM_VSCROLL && SHORT2FROMMP(mp2) == SB_LINEDOWN) {
      WinSendMsg(bar, SBM_SETPOS, MPFROMSHORT(pos() + 1), 0);
      return 0;
    }
    return WinDefWindowProc(h, msg, mp1, mp2);
  };
  qbar()->setFocus();
  // The position is set re-entrantly while the key's notification is still being handled. It must
  // survive the key handling that follows: 10 + 1 = 11.
  QTest::keyClick(qbar(), Qt::Key_Down);
  EXPECT_EQ(pos(), 11);
  EXPECT_EQ(qbar()->value(), 11);
}

TEST_F(ScrollBar, DraggingTracksThenPositions) {
  showFrame();
  // A drag as the slider widget sees it: pressed, moved, released.
  qbar()->setSliderDown(true);
  qbar()->setSliderPosition(40);
  qbar()->setSliderPosition(42);
  // Releasing the slider reports the final position twice, as SB_SLIDERPOSITION and then
  // SB_ENDSCROLL.
  qbar()->setSliderDown(false);
  EXPECT_EQ(scrolls(), (std::vector<Message>{vscroll(client, 108, 40, SB_SLIDERTRACK),
                                             vscroll(client, 108, 42, SB_SLIDERTRACK),
                                             vscroll(client, 108, 42, SB_SLIDERPOSITION),
                                             vscroll(client, 108, 42, SB_ENDSCROLL)}));
  EXPECT_EQ(pos(), 42) << "the slider stays where it was let go";
  EXPECT_EQ(qbar()->value(), 42);
}

TEST_F(ScrollBar, DraggingWithTheMouse) {
  showFrame();
  QStyleOptionSlider option;
  option.initFrom(qbar());
  option.orientation = Qt::Vertical;
  option.minimum = 0;
  option.maximum = 99;
  option.pageStep = qbar()->pageStep();
  option.singleStep = 1;
  option.sliderPosition = option.sliderValue = 10;
  // The handle and groove rectangles are computed for the bar's position 10, so the press lands on
  // the slider itself.
  const QRect handle = qbar()->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarSlider, qbar());
  const QRect groove = qbar()->style()->subControlRect(QStyle::CC_ScrollBar, &option, QStyle::SC_ScrollBarGroove, qbar());
  QTest::mousePress(qbar(), Qt::LeftButton, {}, handle.center());
  // Moving down by a third of the groove should place the slider well past 10. The exact value
  // depends on the style's geometry, so the test reads it from the last report.
  QTest::mouseMove(qbar(), handle.center() + QPoint(0, groove.height() / 3));
  QTest::mouseRelease(qbar(), Qt::LeftButton, {}, handle.center() + QPoint(0, groove.height() / 3));
  const auto got = scrolls();
  ASSERT_GE(got.size(), 3u);
  // SB_ENDSCROLL carries the position in mp2's low word, and the drag's other reports are compared
  // against that value.
  const SHORT released = static_cast<SHORT>(SHORT1FROMMP(MPFROMLONG(got.back().mp2)));
  EXPECT_GT(released, 10) << "dragged downwards";
  EXPECT_EQ(got[got.size() - 3], vscroll(client, 108, released, SB_SLIDERTRACK));
  EXPECT_EQ(got[got.size() - 2], vscroll(client, 108, released, SB_SLIDERPOSITION));
  EXPECT_EQ(got.back(), vscroll(client, 108, released, SB_ENDSCROLL));
  EXPECT_EQ(pos(), released);
}

// A plain test without the fixture: it builds and destroys its own frame, and the read-only edit
// reports to the frame.
TEST(MultiLineEdit, KeepsItsTextAndLineEnds) {
  PCSZ cls = WC_MLE;
  ULONG fcf = FCF_TITLEBAR;
  HWND client;
  const HWND frame = WinCreateStdWindow(HWND_DESKTOP, 0, &fcf, nullptr, "MLE", 0, NULLHANDLE, 0, &client);
  ASSERT_NE(frame, NULLHANDLE);
  const HWND mle = WinCreateWindow(frame, cls, "", WS_VISIBLE | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY,
                                   0, 0, 200, 100, frame, HWND_TOP, 107, nullptr, nullptr);
  ASSERT_NE(mle, NULLHANDLE);
  // The CR LF pair comes back as a single LF, both through the layer and in the widget's text. The
  // é stays as UTF-8.
  WinSetWindowText(mle, "first line\r\nsecond \xc3\xa9");
  char buf[64];
  WinQueryWindowText(mle, sizeof buf, buf);
  EXPECT_STREQ(buf, "first line\nsecond \xc3\xa9");
  EXPECT_EQ(static_cast<QPlainTextEdit*>(widgetOf(mle))->toPlainText(), QString::fromUtf8("first line\nsecond \u00e9"));
  EXPECT_EQ(SHORT1FROMMR(WinSendMsg(mle, MLM_QUERYREADONLY, 0, 0)), TRUE);
  // The frame is destroyed here because there is no fixture to do it; its child edit goes with it.
  WinDestroyWindow(frame);
}

}  // namespace
}  // namespace pmtest
