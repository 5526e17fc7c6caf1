// Windows, messages, controls, menus, the clipboard and message boxes.
//
// Model: one thread, one message queue. WinSendMsg calls the target's
// window procedure at once; WinPostMsg appends to the queue, which
// WinGetMsg empties while it runs the toolkit's event loop. Controls report
// to their owner synchronously, from inside the call that caused the change
// (a sent message, WinSetWindowText, or the user's input).
//
// Coordinates: a child's position is relative to its parent's lower left
// corner, y upwards; a frame's position is relative to the screen's lower
// left corner. The frame window is the area the desktop's title bar and
// border enclose: the menu bar at its top and the client below it.
//
// Texts passed in and out are NUL-terminated UTF-8; malformed bytes show as
// U+FFFD. A text copied into a caller's buffer is cut on a character
// boundary, so the buffer never ends in half a character. Menu texts of
// resources that declare a code page are the one exception (pm/pmres.h).
#pragma once

#include "pm/pmdef.h"

// ---------------------------------------------------------------------------
// Messages

#define WM_NULL 0x0000
#define WM_CREATE 0x0001
#define WM_DESTROY 0x0002
#define WM_ENABLE 0x0004
#define WM_SHOW 0x0005
#define WM_MOVE 0x0006
#define WM_SIZE 0x0007
#define WM_ACTIVATE 0x000D
#define WM_SETFOCUS 0x000F
#define WM_COMMAND 0x0020
#define WM_SYSCOMMAND 0x0021
#define WM_HELP 0x0022
#define WM_PAINT 0x0023
#define WM_TIMER 0x0024
#define WM_CLOSE 0x0029
#define WM_QUIT 0x002A
#define WM_CONTROL 0x0030
#define WM_VSCROLL 0x0031
#define WM_HSCROLL 0x0032
#define WM_SETWINDOWPARAMS 0x003A
#define WM_QUERYWINDOWPARAMS 0x003B
#define WM_ERASEBACKGROUND 0x004F
#define WM_PRESPARAMCHANGED 0x005E
#define WM_USER 0x1000

// WM_COMMAND / WM_SYSCOMMAND: low word of mp2 says where the command came from.
#define CMDSRC_OTHER 0
#define CMDSRC_PUSHBUTTON 1
#define CMDSRC_MENU 2
#define CMDSRC_ACCELERATOR 3

// WM_SYSCOMMAND commands (low word of mp1).
#define SC_SIZE 0x8000
#define SC_MOVE 0x8001
#define SC_MINIMIZE 0x8002
#define SC_MAXIMIZE 0x8003
#define SC_CLOSE 0x8004
#define SC_RESTORE 0x8008

// WM_SETWINDOWPARAMS / WM_QUERYWINDOWPARAMS carry a WNDPARAMS.
#define WPM_TEXT 0x0001
#define WPM_CCHTEXT 0x0008
typedef struct _WNDPARAMS {
  ULONG fsStatus;  // WPM_ flags: which fields are set or asked for
  ULONG cchText;   // length of pszText (set) or room in it (query)
  PSZ pszText;
} WNDPARAMS;
typedef WNDPARAMS* PWNDPARAMS;

// WM_CREATE: mp1 is the control data, mp2 points to this record.
typedef struct _CREATESTRUCT {
  PVOID pPresParams;
  PVOID pCtlData;
  ULONG id;
  HWND hwndInsertBehind;
  HWND hwndOwner;
  LONG cy;
  LONG cx;
  LONG y;
  LONG x;
  ULONG flStyle;
  PCSZ pszText;
  PCSZ pszClass;
  HWND hwndParent;
} CREATESTRUCT;
typedef CREATESTRUCT* PCREATESTRUCT;

// ---------------------------------------------------------------------------
// Special window handles, window styles and classes

#define HWND_DESKTOP ((HWND)1)
#define HWND_OBJECT ((HWND)2)
#define HWND_TOP ((HWND)3)
#define HWND_BOTTOM ((HWND)4)

#define WS_VISIBLE 0x80000000UL
#define WS_DISABLED 0x40000000UL
#define WS_CLIPCHILDREN 0x20000000UL
#define WS_CLIPSIBLINGS 0x10000000UL
#define WS_PARENTCLIP 0x08000000UL
#define WS_SAVEBITS 0x04000000UL
#define WS_SYNCPAINT 0x02000000UL
#define WS_MINIMIZED 0x01000000UL
#define WS_MAXIMIZED 0x00800000UL
#define WS_GROUP 0x00010000UL
#define WS_TABSTOP 0x00020000UL

// Class styles (accepted, no effect).
#define CS_MOVENOTIFY 0x00000001UL
#define CS_SIZEREDRAW 0x00000004UL
#define CS_HITTEST 0x00000008UL
#define CS_CLIPCHILDREN 0x20000000UL
#define CS_SYNCPAINT 0x02000000UL

// Built-in window classes.
#define WC_FRAME ((PCSZ) "#1")
#define WC_STATIC ((PCSZ) "#5")
#define WC_ENTRYFIELD ((PCSZ) "#6")
#define WC_LISTBOX ((PCSZ) "#7")
#define WC_SCROLLBAR ((PCSZ) "#8")
#define WC_TITLEBAR ((PCSZ) "#9")
#define WC_MLE ((PCSZ) "#10")
#define WC_MENU ((PCSZ) "#4")

// Frame creation flags.
#define FCF_TITLEBAR 0x00000001UL
#define FCF_SYSMENU 0x00000002UL
#define FCF_MENU 0x00000004UL
#define FCF_SIZEBORDER 0x00000008UL
#define FCF_MINBUTTON 0x00000010UL
#define FCF_MAXBUTTON 0x00000020UL
#define FCF_MINMAX 0x00000030UL
#define FCF_VERTSCROLL 0x00000040UL
#define FCF_HORZSCROLL 0x00000080UL
#define FCF_DLGBORDER 0x00000100UL
#define FCF_BORDER 0x00000200UL
#define FCF_SHELLPOSITION 0x00000400UL
#define FCF_TASKLIST 0x00000800UL
#define FCF_NOBYTEALIGN 0x00001000UL
#define FCF_NOMOVEWITHOWNER 0x00002000UL
#define FCF_ICON 0x00004000UL
#define FCF_ACCELTABLE 0x00008000UL
#define FCF_STANDARD 0x0000CC3FUL

// Frame style (the second argument of WinCreateStdWindow).
#define FS_ICON 0x00000001UL
#define FS_ACCELTABLE 0x00000002UL
#define FS_SHELLPOSITION 0x00000004UL
#define FS_TASKLIST 0x00000008UL

// Ids of the frame's own windows.
#define FID_SYSMENU 0x8002
#define FID_TITLEBAR 0x8003
#define FID_MINMAX 0x8004
#define FID_MENU 0x8005
#define FID_VERTSCROLL 0x8006
#define FID_HORZSCROLL 0x8007
#define FID_CLIENT 0x8008

// ---------------------------------------------------------------------------
// Positions

#define SWP_SIZE 0x0001
#define SWP_MOVE 0x0002
#define SWP_ZORDER 0x0004
#define SWP_SHOW 0x0008
#define SWP_HIDE 0x0010
#define SWP_NOREDRAW 0x0020
#define SWP_NOADJUST 0x0040
#define SWP_ACTIVATE 0x0080
#define SWP_DEACTIVATE 0x0100
#define SWP_MINIMIZE 0x0400
#define SWP_MAXIMIZE 0x0800
#define SWP_RESTORE 0x1000

// WinQueryWindow.
#define QW_NEXT 0
#define QW_PREV 1
#define QW_TOP 2
#define QW_BOTTOM 3
#define QW_OWNER 4
#define QW_PARENT 5

// WinQueryWindowUShort / ULong / Ptr indexes below 0; 0 and up address the
// class's window data.
#define QWS_ID (-1)
#define QWL_STYLE (-2)
#define QWL_USER 0

// ---------------------------------------------------------------------------
// System values (WinQuerySysValue)

#define SV_CXSCREEN 20
#define SV_CYSCREEN 21
#define SV_CXVSCROLL 22
#define SV_CYVSCROLLARROW 24
#define SV_CYTITLEBAR 30
#define SV_CYMENU 35
#define SV_CXSIZEBORDER 4
#define SV_CYSIZEBORDER 5
#define SV_CXBORDER 6
#define SV_CYBORDER 7
#define SV_CYHSCROLL 23
#define SV_CXHSCROLLARROW 25

// ---------------------------------------------------------------------------
// Entry field

#define ES_LEFT 0x00000000UL
#define ES_CENTER 0x00000001UL
#define ES_RIGHT 0x00000002UL
#define ES_AUTOSCROLL 0x00000004UL
#define ES_MARGIN 0x00000008UL
#define ES_AUTOTAB 0x00000010UL
#define ES_READONLY 0x00000020UL
#define ES_COMMAND 0x00000040UL
#define ES_UNREADABLE 0x00000080UL

#define EM_QUERYCHANGED 0x0140
#define EM_QUERYSEL 0x0141
#define EM_SETSEL 0x0142
#define EM_SETTEXTLIMIT 0x0143
#define EM_CUT 0x0144
#define EM_COPY 0x0145
#define EM_CLEAR 0x0146
#define EM_PASTE 0x0147
#define EM_QUERYREADONLY 0x014A
#define EM_SETREADONLY 0x014B

#define EN_SETFOCUS 0x0001
#define EN_KILLFOCUS 0x0002
#define EN_CHANGE 0x0004
#define EN_SCROLL 0x0008

// ---------------------------------------------------------------------------
// List box

#define LS_MULTIPLESEL 0x00000001UL
#define LS_OWNERDRAW 0x00000002UL
#define LS_NOADJUSTPOS 0x00000004UL
#define LS_HORZSCROLL 0x00000008UL

#define LM_QUERYITEMCOUNT 0x0160
#define LM_INSERTITEM 0x0161
#define LM_SETTOPINDEX 0x0162
#define LM_DELETEITEM 0x0163
#define LM_SELECTITEM 0x0164
#define LM_QUERYSELECTION 0x0165
#define LM_SETITEMTEXT 0x0166
#define LM_QUERYITEMTEXTLENGTH 0x0167
#define LM_QUERYITEMTEXT 0x0168
#define LM_SETITEMHANDLE 0x0169
#define LM_QUERYITEMHANDLE 0x016A
#define LM_QUERYTOPINDEX 0x016D
#define LM_DELETEALL 0x016E
#define LM_INSERTMULTITEMS 0x016F

#define LIT_NONE (-1)
#define LIT_FIRST (-1)
#define LIT_END (-1)
#define LIT_ERROR (-3)
#define LIT_SORTASCENDING (-2)
#define LIT_SORTDESCENDING (-3)

#define LN_SELECT 1
#define LN_SETFOCUS 2
#define LN_KILLFOCUS 3
#define LN_SCROLL 4
#define LN_ENTER 5
// The user went past the loaded items: mp2's low word says how, an LE_ code;
// for LE_PAGEUP / LE_PAGEDOWN its high word is the number of items a page
// key moves (the rows the list shows). Sent for Up / PageUp on the first
// item, Down / PageDown on the last, the wheel turned on past the top or the
// bottom, and always for Ctrl+Home / Ctrl+End; the list itself does nothing.
#define LN_EDGE 6
// A printable key typed in the list: mp2 points to its text, UTF-8 and
// NUL-terminated, valid during the notification. The list does not search
// its items for it.
#define LN_CHAR 7

#define LE_LINEUP 1
#define LE_LINEDOWN 2
#define LE_PAGEUP 3
#define LE_PAGEDOWN 4
#define LE_FIRST 5  // Ctrl+Home
#define LE_LAST 6   // Ctrl+End
#define LE_WHEELUP 7
#define LE_WHEELDOWN 8

// LM_INSERTMULTITEMS: mp1 points to this record, mp2 to an array of
// ulItemCount text pointers (a null pointer inserts an empty item).
typedef struct _LBOXINFO {
  LONG lItemIndex;  // where the first goes; LIT_END appends
  ULONG ulItemCount;
  ULONG reserved;
  ULONG reserved2;
} LBOXINFO;
typedef LBOXINFO* PLBOXINFO;

// ---------------------------------------------------------------------------
// Scroll bar (vertical). Positions are signed 16-bit values.

#define SBS_HORZ 0x00000000UL
#define SBS_VERT 0x00000001UL

#define SBM_SETSCROLLBAR 0x01A0
#define SBM_SETPOS 0x01A1
#define SBM_QUERYPOS 0x01A2
#define SBM_QUERYRANGE 0x01A3
#define SBM_SETTHUMBSIZE 0x01A6

#define SB_LINEUP 1
#define SB_LINEDOWN 2
#define SB_PAGEUP 3
#define SB_PAGEDOWN 4
#define SB_SLIDERTRACK 5
#define SB_SLIDERPOSITION 6
#define SB_ENDSCROLL 7

// ---------------------------------------------------------------------------
// Multi-line edit

#define MLS_WORDWRAP 0x00000001UL
#define MLS_BORDER 0x00000002UL
#define MLS_VSCROLL 0x00000004UL
#define MLS_HSCROLL 0x00000008UL
#define MLS_READONLY 0x00000010UL
#define MLS_IGNORETAB 0x00000020UL

#define MLM_SETREADONLY 0x01C0
#define MLM_QUERYREADONLY 0x01C1
#define MLM_QUERYTEXTLENGTH 0x01C2
// Links in the text: mp1 points at `count` MLELINK (mp2), byte ranges of
// the window text (UTF-8), in ascending order and not overlapping; ranges
// outside the text, or out of order, are left out. Each shows underlined in
// the link colour of the palette. Setting the window text removes them. A
// click on link n (its 0-based index in the array), or Enter while the
// cursor stands in it, sends MLN_LINK with n in mp2. Returns the number of
// links kept.
#define MLM_SETLINKS 0x01C3
// The word last double-clicked (see MLN_WORDPICKED): mp1 the buffer's size
// in bytes, mp2 the buffer; returns the length copied, without the NUL
// (cut on a character boundary to fit).
#define MLM_QUERYPICKEDWORD 0x01C4
typedef struct _MLELINK {
  LONG start;   // byte offset in the window text
  LONG length;  // bytes
} MLELINK;
typedef MLELINK* PMLELINK;
// Notifications (WM_CONTROL codes) of a multi-line edit. They are posted,
// so the click or key that caused them is done with before the owner
// changes the text.
#define MLN_LINK 0x0020
// A double click on a word (letters and digits under the pointer); the
// owner asks for it with MLM_QUERYPICKEDWORD.
#define MLN_WORDPICKED 0x0021

// ---------------------------------------------------------------------------
// Static

#define SS_TEXT 0x0001UL
#define SS_GROUPBOX 0x0002UL
#define SS_FGNDRECT 0x0005UL
#define SS_BKGNDRECT 0x0007UL
#define SS_FGNDFRAME 0x0008UL
#define SS_BKGNDFRAME 0x000AUL

// Text layout flags, for SS_TEXT statics and WinDrawText.
#define DT_LEFT 0x00000000UL
#define DT_QUERYEXTENT 0x00000002UL
#define DT_CENTER 0x00000100UL
#define DT_RIGHT 0x00000200UL
#define DT_TOP 0x00000000UL
#define DT_VCENTER 0x00000400UL
#define DT_BOTTOM 0x00000800UL
#define DT_MNEMONIC 0x00002000UL
#define DT_WORDBREAK 0x00004000UL
#define DT_ERASERECT 0x00008000UL

// SS_TEXT statics: the text in the italic of the window's own font, so a font
// the user set stays the one shown, only slanted. SM_SETITALIC (mp1 TRUE or
// FALSE) turns it on or off later; the style bit reads it back.
#define DT_ITALIC 0x00001000UL
// SS_TEXT statics: the text is a lead followed by links, each part after a tab
// ("also in:\tFirst\tSecond"). A click on link n (1-based) sends SN_LINK with
// n in mp2. The window text reads back as given.
#define DT_LINKS 0x00000080UL
#define SM_SETITALIC 0x0124
#define SN_LINK 1

// ---------------------------------------------------------------------------
// Menus

#define MM_INSERTITEM 0x0180
#define MM_DELETEITEM 0x0181
#define MM_QUERYITEM 0x0182
#define MM_SETITEM 0x0183
#define MM_QUERYITEMCOUNT 0x0184
#define MM_REMOVEITEM 0x0188
#define MM_QUERYITEMTEXT 0x018B
#define MM_QUERYITEMTEXTLENGTH 0x018C
#define MM_SETITEMTEXT 0x018E
#define MM_ITEMPOSITIONFROMID 0x018F
#define MM_ITEMIDFROMPOSITION 0x0190
#define MM_QUERYITEMATTR 0x0191
#define MM_SETITEMATTR 0x0192
#define MM_ISITEMVALID 0x0193
// Opens the menu bar's first submenu for the keyboard, as F10 does.
#define MM_STARTMENUMODE 0x0185

#define MIT_END (-1)
#define MIT_NONE (-1)
#define MIT_ERROR (-1)
#define MIT_MEMERROR (-1)

#define MIS_TEXT 0x0001
#define MIS_BITMAP 0x0002
#define MIS_SEPARATOR 0x0004
#define MIS_SUBMENU 0x0010

#define MIA_NODISMISS 0x0020
#define MIA_FRAMED 0x1000
#define MIA_CHECKED 0x2000
#define MIA_DISABLED 0x4000
#define MIA_HILITED 0x8000

typedef struct _MENUITEM {
  SHORT iPosition;    // MIT_END appends
  USHORT afStyle;     // MIS_
  USHORT afAttribute; // MIA_
  USHORT id;
  HWND hwndSubMenu;   // the submenu's window for MIS_SUBMENU items
  ULONG hItem;
} MENUITEM;
typedef MENUITEM* PMENUITEM;

// ---------------------------------------------------------------------------
// Accelerators

#define AF_CHAR 0x0001
#define AF_VIRTUALKEY 0x0002
#define AF_SCANCODE 0x0004
#define AF_SHIFT 0x0008
#define AF_CONTROL 0x0010
#define AF_ALT 0x0020
#define AF_LONEKEY 0x0040
#define AF_SYSCOMMAND 0x0100
#define AF_HELP 0x0200

typedef struct _ACCEL {
  USHORT fs;   // AF_ flags
  USHORT key;  // a character (AF_CHAR) or a VK_ code (AF_VIRTUALKEY)
  USHORT cmd;  // WM_COMMAND id, or WM_SYSCOMMAND command with AF_SYSCOMMAND
} ACCEL;
typedef ACCEL* PACCEL;

#define VK_BACKSPACE 0x05
#define VK_TAB 0x06
#define VK_NEWLINE 0x08
#define VK_ESC 0x0F
#define VK_SPACE 0x10
#define VK_PAGEUP 0x11
#define VK_PAGEDOWN 0x12
#define VK_END 0x13
#define VK_HOME 0x14
#define VK_LEFT 0x15
#define VK_UP 0x16
#define VK_RIGHT 0x17
#define VK_DOWN 0x18
#define VK_INSERT 0x1A
#define VK_DELETE 0x1B
#define VK_ENTER 0x1E
#define VK_F1 0x20
#define VK_F2 0x21
#define VK_F3 0x22
#define VK_F4 0x23
#define VK_F5 0x24
#define VK_F6 0x25
#define VK_F7 0x26
#define VK_F8 0x27
#define VK_F9 0x28
#define VK_F10 0x29
#define VK_F11 0x2A
#define VK_F12 0x2B
// The "back" and "forward" of browsing: the keys some keyboards have, and in
// accelerator tables also the mouse's back and forward (side) buttons, when
// pressed anywhere over the frame's windows.
#define VK_BROWSERBACK 0x2C
#define VK_BROWSERFORWARD 0x2D

// ---------------------------------------------------------------------------
// Presentation parameters

#define PP_FOREGROUNDCOLOR 1L
#define PP_FOREGROUNDCOLORINDEX 2L
#define PP_BACKGROUNDCOLOR 3L
#define PP_BACKGROUNDCOLORINDEX 4L
#define PP_HILITEFOREGROUNDCOLOR 5L
#define PP_HILITEBACKGROUNDCOLOR 7L
#define PP_BORDERCOLOR 13L
#define PP_FONTNAMESIZE 15L
#define PP_USER 0x8000L

#define QPF_NOINHERIT 0x0001

typedef struct _PARAM {
  ULONG id;
  ULONG cb;
  BYTE ab[1];
} PARAM;
typedef struct _PRESPARAMS {
  ULONG cb;  // bytes of the PARAM records that follow
  PARAM aparam[1];
} PRESPARAMS;
typedef PRESPARAMS* PPRESPARAMS;

// ---------------------------------------------------------------------------
// Message boxes and alarms

#define MB_OK 0x0000
#define MB_OKCANCEL 0x0001
#define MB_RETRYCANCEL 0x0002
#define MB_ABORTRETRYIGNORE 0x0003
#define MB_YESNO 0x0004
#define MB_YESNOCANCEL 0x0005
#define MB_CANCEL 0x0006
#define MB_ENTER 0x0007
#define MB_ENTERCANCEL 0x0008
#define MB_NOICON 0x0000
#define MB_QUERY 0x0010
#define MB_WARNING 0x0020
#define MB_INFORMATION 0x0030
#define MB_ERROR 0x0040
#define MB_ICONQUESTION MB_QUERY
#define MB_ICONEXCLAMATION MB_WARNING
#define MB_ICONASTERISK MB_INFORMATION
#define MB_ICONHAND MB_ERROR
#define MB_APPLMODAL 0x0000
#define MB_SYSTEMMODAL 0x1000
#define MB_MOVEABLE 0x4000

#define MBID_OK 1
#define MBID_CANCEL 2
#define MBID_ABORT 3
#define MBID_RETRY 4
#define MBID_IGNORE 5
#define MBID_YES 6
#define MBID_NO 7
#define MBID_ENTER 9
#define MBID_ERROR 0xFFFF

#define WA_WARNING 0
#define WA_NOTE 1
#define WA_ERROR 2

// ---------------------------------------------------------------------------
// Clipboard

#define CF_TEXT 1
// The selection (the X11 primary selection: text the user last marked),
// where the desktop has one; WinSetClipbrdData only. Read it with
// PmQuerySelectionTextStart.
#define CF_SELECTIONTEXT 0x7F01
#define CFI_POINTER 0x0400

// ---------------------------------------------------------------------------
// Errors (WinGetLastError)

#define PMERR_OK 0x0000
#define PMERR_INVALID_HWND 0x1001
#define PMERR_INVALID_PARM 0x1002
#define PMERR_NOT_INITIALIZED 0x1003
#define PMERR_NO_MSG_QUEUE 0x1004
#define PMERR_INVALID_CLASS 0x1005
#define PMERR_RESOURCE_NOT_FOUND 0x1006
#define PMERR_CODEPAGE 0x1007
#define PMERR_CLIPBOARD 0x1008
#define PMERR_PROFILE 0x1009

// ---------------------------------------------------------------------------
// Anchor block and message queue

HAB WinInitialize(ULONG flOptions);
BOOL WinTerminate(HAB hab);
HMQ WinCreateMsgQueue(HAB hab, LONG cmsg);
BOOL WinDestroyMsgQueue(HMQ hmq);
ERRORID WinGetLastError(HAB hab);

BOOL WinGetMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast);
BOOL WinPeekMsg(HAB hab, PQMSG pqmsg, HWND hwndFilter, ULONG msgFilterFirst, ULONG msgFilterLast,
                ULONG fl);
#define PM_REMOVE 1
#define PM_NOREMOVE 0
MRESULT WinDispatchMsg(HAB hab, PQMSG pqmsg);
MRESULT WinSendMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
BOOL WinPostMsg(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);
// Posts WM_TIMER (mp1: id) to hwnd every `timeout` milliseconds; starting a
// running timer again restarts it. Returns id, or 0 on failure.
ULONG WinStartTimer(HAB hab, HWND hwnd, ULONG id, ULONG timeout);
BOOL WinStopTimer(HAB hab, HWND hwnd, ULONG id);
MRESULT WinDefWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// ---------------------------------------------------------------------------
// Windows

BOOL WinRegisterClass(HAB hab, PCSZ pszClassName, PFNWP pfnWndProc, ULONG flStyle, ULONG cbWindowData);

// flCreateFlags: FCF_ flags. Loads the menu, accelerator table and icon
// declared under idResources (see pm/pmres.h) as the flags ask; fails with
// PMERR_RESOURCE_NOT_FOUND when one that is asked for is not declared.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, PULONG pflCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);
// The same, with the creation flags by value.
HWND WinCreateStdWindow(HWND hwndParent, ULONG flStyle, ULONG flCreateFlags, PCSZ pszClientClass,
                        PCSZ pszTitle, ULONG styleClient, HMODULE hmod, ULONG idResources,
                        PHWND phwndClient);

HWND WinCreateWindow(HWND hwndParent, PCSZ pszClass, PCSZ pszName, ULONG flStyle, LONG x, LONG y,
                     LONG cx, LONG cy, HWND hwndOwner, HWND hwndInsertBehind, ULONG id,
                     PVOID pCtlData, PVOID pPresParams);
BOOL WinDestroyWindow(HWND hwnd);
BOOL WinIsWindow(HAB hab, HWND hwnd);
HWND WinWindowFromID(HWND hwndParent, ULONG id);
HWND WinQueryWindow(HWND hwnd, LONG cmd);
USHORT WinQueryWindowUShort(HWND hwnd, LONG index);
ULONG WinQueryWindowULong(HWND hwnd, LONG index);
BOOL WinSetWindowULong(HWND hwnd, LONG index, ULONG ul);
PVOID WinQueryWindowPtr(HWND hwnd, LONG index);
BOOL WinSetWindowPtr(HWND hwnd, LONG index, PVOID p);

BOOL WinSetWindowText(HWND hwnd, PCSZ pszText);  // a null text means the empty text
LONG WinQueryWindowText(HWND hwnd, LONG cchBufferMax, PCH pchBuffer);
LONG WinQueryWindowTextLength(HWND hwnd);

BOOL WinSetWindowPos(HWND hwnd, HWND hwndInsertBehind, LONG x, LONG y, LONG cx, LONG cy, ULONG fl);
BOOL WinQueryWindowPos(HWND hwnd, PSWP pswp);
BOOL WinQueryWindowRect(HWND hwnd, PRECTL prclDest);
// fClient TRUE: frame rectangle to the client rectangle inside it; FALSE: back.
BOOL WinCalcFrameRect(HWND hwndFrame, PRECTL prcl, BOOL fClient);
BOOL WinMapWindowPoints(HWND hwndFrom, HWND hwndTo, PPOINTL prgptl, LONG cwpt);
BOOL WinShowWindow(HWND hwnd, BOOL fShow);
BOOL WinIsWindowVisible(HWND hwnd);
BOOL WinEnableWindow(HWND hwnd, BOOL fEnable);
BOOL WinEnableWindowUpdate(HWND hwnd, BOOL fEnable);
BOOL WinInvalidateRect(HWND hwnd, const RECTL* prcl, BOOL fIncludeChildren);
BOOL WinSetFocus(HWND hwndDesktop, HWND hwndSetFocus);
HWND WinQueryFocus(HWND hwndDesktop);
HWND WinQueryActiveWindow(HWND hwndDesktop);
LONG WinQuerySysValue(HWND hwndDesktop, LONG iSysValue);
BOOL WinQueryPointerPos(HWND hwndDesktop, PPOINTL pptl);
// The screens' available areas (each screen without its panels and docks),
// in desktop coordinates (lower left origin, like a frame's position), the
// primary screen's first. Stores at most cMax; returns how many were stored
// (0 before WinInitialize or without a screen).
ULONG PmQueryWorkAreas(PRECTL prcl, ULONG cMax);

// Children of hwndParent in stacking order, top first; HWND_DESKTOP lists
// the frames. The list is taken when the enumeration begins.
HENUM WinBeginEnumWindows(HWND hwndParent);
HWND WinGetNextWindow(HENUM henum);
BOOL WinEndEnumWindows(HENUM henum);

// ---------------------------------------------------------------------------
// Presentation parameters. Colours are 4-byte RGB values (0x00RRGGBB as a
// ULONG in the processor's byte order); PP_FONTNAMESIZE is "size.Family"
// with its NUL, for example "10.Helvetica".

BOOL WinSetPresParam(HWND hwnd, ULONG idAttrType, ULONG cbAttrValue, PVOID pAttrValue);
// Looks for id1, then id2 (0: none), on the window and, unless fs has
// QPF_NOINHERIT, on its owners. Returns the bytes copied (at most
// cbBuf), 0 when none is found; *pulId (may be null) gets the id found or 0.
ULONG WinQueryPresParam(HWND hwnd, ULONG id1, ULONG id2, PULONG pulId, ULONG cbBuf, PVOID pbBuf,
                        ULONG fs);
BOOL WinRemovePresParam(HWND hwnd, ULONG id);

// ---------------------------------------------------------------------------
// Clipboard

BOOL WinOpenClipbrd(HAB hab);
// CF_TEXT: the clipboard's text in UTF-8, NUL-terminated,
// valid until WinCloseClipbrd; 0 when the clipboard holds no text.
ULONG_PTR WinQueryClipbrdData(HAB hab, ULONG fmt);
// The beginning of the clipboard's text, converted no further than that:
// at most cbMax - 1 bytes of its UTF-8, cut on a character boundary, with a
// NUL. For a caller that needs only the first words of what may be
// megabytes. Returns the bytes stored before the NUL; 0 when the clipboard
// is not open or holds no text.
ULONG PmQueryClipbrdTextStart(HAB hab, PCH pchBuffer, ULONG cbMax);
// The same for the selection (CF_SELECTIONTEXT), while the clipboard is
// open; 0 also where the desktop keeps no selection.
ULONG PmQuerySelectionTextStart(HAB hab, PCH pchBuffer, ULONG cbMax);
// Whether the desktop keeps a selection apart from the clipboard.
BOOL PmQuerySelectionSupported(HAB hab);
// CF_TEXT with CFI_POINTER: ulData is the address of a NUL-terminated text
// in UTF-8, which is copied.
BOOL WinSetClipbrdData(HAB hab, ULONG_PTR ulData, ULONG fmt, ULONG rgfFmtInfo);
BOOL WinEmptyClipbrd(HAB hab);
BOOL WinCloseClipbrd(HAB hab);

// ---------------------------------------------------------------------------
// Message box and alarm

// Modal; returns the MBID_ of the button pressed once the user dismisses it.
ULONG WinMessageBox(HWND hwndParent, HWND hwndOwner, PCSZ pszText, PCSZ pszCaption, ULONG idWindow,
                    ULONG flStyle);
BOOL WinAlarm(HWND hwndDesktop, ULONG rgfType);
