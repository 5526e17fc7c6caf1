// Basic types and parameter-packing macros of the window layer.
//
// The window code of the program is written against these names. Integer
// sizes are fixed: LONG and ULONG are 32 bits, and every handle (HWND, HAB,
// HPS, ...) is a 32-bit number, so records such as SWP keep the sizes the
// program stores in its profile. Message parameters and results are
// pointer-sized so that they can carry addresses.
#pragma once

#include <cstddef>
#include <cstdint>

typedef char CHAR;
typedef unsigned char UCHAR;
typedef unsigned char BYTE;
typedef int16_t SHORT;
typedef uint16_t USHORT;
typedef int32_t LONG;
typedef uint32_t ULONG;
typedef uint32_t BOOL;
typedef void VOID;
typedef void* PVOID;
typedef char* PSZ;
typedef const char* PCSZ;
typedef char* PCH;
typedef const char* PCCH;
typedef BYTE* PBYTE;
typedef SHORT* PSHORT;
typedef USHORT* PUSHORT;
typedef LONG* PLONG;
typedef ULONG* PULONG;
typedef BOOL* PBOOL;
typedef ULONG ERRORID;
typedef LONG COLOR;
// Wide enough for an address; what WinQueryClipbrdData returns.
typedef uintptr_t ULONG_PTR;

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

// Handles: 32-bit numbers, 0 meaning none.
typedef ULONG LHANDLE;
#define NULLHANDLE ((LHANDLE)0)
typedef LHANDLE HAB;     // anchor block of the program's thread
typedef LHANDLE HMQ;     // message queue
typedef LHANDLE HWND;    // window
typedef LHANDLE HINI;    // open profile
typedef LHANDLE HPS;     // presentation space (drawing target)
typedef LHANDLE HENUM;   // enumeration of child windows
typedef LHANDLE HMODULE; // module holding resources; NULLHANDLE is the program
typedef LHANDLE HPOINTER;
typedef LHANDLE HACCEL;
typedef HWND* PHWND;

// Message parameters and results.
typedef void* MPARAM;
typedef void* MRESULT;
typedef MPARAM* PMPARAM;

#define EXPENTRY
#define APIENTRY

typedef MRESULT(EXPENTRY* PFNWP)(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

// Packing into and out of message parameters. The low word is the first
// 16-bit value, the high word the second.
#define PMLAYER_MP(u) ((MPARAM)(uintptr_t)(ULONG)(u))
#define PMLAYER_UL(mp) ((ULONG)(uintptr_t)(mp))

#define MPVOID ((MPARAM)0)
#define MPFROMP(p) ((MPARAM)(p))
#define MPFROMHWND(hwnd) PMLAYER_MP(hwnd)
#define MPFROMCHAR(ch) PMLAYER_MP((UCHAR)(ch))
#define MPFROMSHORT(s) PMLAYER_MP((USHORT)(s))
#define MPFROM2SHORT(s1, s2) PMLAYER_MP((ULONG)(USHORT)(s1) | ((ULONG)(USHORT)(s2) << 16))
#define MPFROMSH2CH(s, uch1, uch2) \
  PMLAYER_MP((ULONG)(USHORT)(s) | ((ULONG)(UCHAR)(uch1) << 16) | ((ULONG)(UCHAR)(uch2) << 24))
#define MPFROMLONG(l) PMLAYER_MP(l)

#define PVOIDFROMMP(mp) ((PVOID)(mp))
#define HWNDFROMMP(mp) ((HWND)PMLAYER_UL(mp))
#define CHAR1FROMMP(mp) ((UCHAR)PMLAYER_UL(mp))
#define CHAR2FROMMP(mp) ((UCHAR)(PMLAYER_UL(mp) >> 8))
#define CHAR3FROMMP(mp) ((UCHAR)(PMLAYER_UL(mp) >> 16))
#define CHAR4FROMMP(mp) ((UCHAR)(PMLAYER_UL(mp) >> 24))
#define SHORT1FROMMP(mp) ((USHORT)PMLAYER_UL(mp))
#define SHORT2FROMMP(mp) ((USHORT)(PMLAYER_UL(mp) >> 16))
#define LONGFROMMP(mp) ((ULONG)PMLAYER_UL(mp))

#define MRVOID ((MRESULT)0)
#define MRFROMP(p) ((MRESULT)(p))
#define MRFROMSHORT(s) ((MRESULT)PMLAYER_MP((USHORT)(s)))
#define MRFROM2SHORT(s1, s2) ((MRESULT)MPFROM2SHORT(s1, s2))
#define MRFROMLONG(l) ((MRESULT)PMLAYER_MP(l))

#define PVOIDFROMMR(mr) ((PVOID)(mr))
#define SHORT1FROMMR(mr) ((USHORT)PMLAYER_UL(mr))
#define SHORT2FROMMR(mr) ((USHORT)(PMLAYER_UL(mr) >> 16))
#define LONGFROMMR(mr) ((ULONG)PMLAYER_UL(mr))

#define MAKEULONG(l, h) ((ULONG)(((USHORT)(l)) | ((ULONG)(USHORT)(h)) << 16))
#define MAKELONG(l, h) ((LONG)MAKEULONG(l, h))
#define MAKEUSHORT(l, h) ((USHORT)(((UCHAR)(l)) | ((USHORT)(UCHAR)(h)) << 8))
#define LOUSHORT(l) ((USHORT)(ULONG)(l))
#define HIUSHORT(l) ((USHORT)(((ULONG)(l)) >> 16))

// Geometry, in the layer's coordinates: origin at the lower left corner,
// y growing upwards. A rectangle includes its left and bottom edges and
// excludes its right and top edges.
typedef struct _POINTL {
  LONG x;
  LONG y;
} POINTL;
typedef POINTL* PPOINTL;

typedef struct _RECTL {
  LONG xLeft;
  LONG yBottom;
  LONG xRight;
  LONG yTop;
} RECTL;
typedef RECTL* PRECTL;

// Window position, 36 bytes; stored as such in the profile.
typedef struct _SWP {
  ULONG fl;               // SWP_ flags; WinQueryWindowPos reports SWP_MINIMIZE / SWP_MAXIMIZE
  LONG cy;                // height in pixels
  LONG cx;                // width in pixels
  LONG y;                 // lower edge, in the parent's coordinates
  LONG x;                 // left edge
  HWND hwndInsertBehind;
  HWND hwnd;
  ULONG ulReserved1;
  ULONG ulReserved2;
} SWP;
typedef SWP* PSWP;
static_assert(sizeof(SWP) == 36, "SWP is stored as 36 bytes");

// A message as WinGetMsg takes it from the queue.
typedef struct _QMSG {
  HWND hwnd;
  ULONG msg;
  MPARAM mp1;
  MPARAM mp2;
  ULONG time;  // milliseconds since the layer started
  POINTL ptl;  // pointer position, desktop coordinates
  ULONG reserved;
} QMSG;
typedef QMSG* PQMSG;
