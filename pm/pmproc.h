// The program's process among others: one running instance per name that
// later starts hand their requests to, and an orderly end on the signals
// that ask a process to stop.
#pragma once

#include "pm/pmdef.h"

// Posted to the window named by PmSetInstanceWindow for each message another
// process sent with PmSendToInstance. mp1: the message's id for
// PmQueryInstanceMessage; mp2: its length in bytes.
#define WM_INSTANCEMESSAGE 0x0070

// Most bytes a message may have. A longer one, one that is not UTF-8, one
// with a NUL byte or one not finished within a few seconds is dropped
// unread: any process of the same user may connect.
#define PM_INSTANCE_MESSAGE_MAX 4096

// Makes this process the instance called pszName (letters, digits, '-' and
// '_'; at most 100 bytes), for this user only. TRUE when it is (also when it
// already was); FALSE when another process answers to the name, or the name
// cannot be taken. A name left by a process that ended without giving it
// back (a crash) is taken over. The claim ends with WinTerminate.
BOOL PmClaimInstance(HAB hab, PCSZ pszName);

// The window that gets WM_INSTANCEMESSAGE from now on. Messages that came
// before a window was named (at most 16) are posted to it now.
BOOL PmSetInstanceWindow(HWND hwnd);

// Copies the text of message `id` (NUL-terminated UTF-8, cut on a character
// boundary to fit) into pchBuffer and forgets it. Returns the bytes copied
// before the NUL; -1 when there is no such message (already fetched, or
// dropped as the 17th waiting).
LONG PmQueryInstanceMessage(ULONG id, LONG cbBuffer, PCH pchBuffer);

// Hands cbData bytes to the instance called pszName. Needs no WinInitialize
// (a short-lived sender starts no window system). TRUE once the instance
// has the bytes; FALSE when no process answers to the name (none runs, or
// one ended without giving the name back) or the bytes cannot be delivered
// within a second or so. A message longer than PM_INSTANCE_MESSAGE_MAX is
// not sent.
BOOL PmSendToInstance(PCSZ pszName, const void* pData, ULONG cbData);

// Whether a frame is minimised now (by the user or the desktop).
BOOL PmIsWindowMinimized(HWND hwndFrame);

// From now on SIGTERM, SIGINT and SIGHUP, and the session's end, close the
// frame as the desktop's close button does: WM_CLOSE is posted to its client
// (to the frame when it has none), and the program ends in its own time. The
// signals' default actions come back with WinTerminate.
BOOL PmCloseOnTermination(HWND hwndFrame);

// For start-up measurements only: the process ends, with status 0 and
// nothing saved, as soon as the frame is first painted on the display.
BOOL PmExitWhenShown(HWND hwndFrame);
