// Presentation spaces and drawing.
//
// A presentation space of a window draws on a transparent layer that lies
// over the window's frame and all the frame's children, in the window's
// coordinates (lower left origin). What is drawn stays until
// WinInvalidateRect erases it: invalidating a rectangle of a window clears
// the layer there and lets the windows below repaint.
#pragma once

#include "pm/pmdef.h"

// Colour indexes.
#define CLR_FALSE (-5L)
#define CLR_TRUE (-4L)
#define CLR_DEFAULT (-3L)
#define CLR_WHITE (-2L)
#define CLR_BLACK (-1L)
#define CLR_BACKGROUND 0L
#define CLR_BLUE 1L
#define CLR_RED 2L
#define CLR_PINK 3L
#define CLR_GREEN 4L
#define CLR_CYAN 5L
#define CLR_YELLOW 6L
#define CLR_NEUTRAL 7L
#define CLR_DARKGRAY 8L
#define CLR_DARKBLUE 9L
#define CLR_DARKRED 10L
#define CLR_DARKPINK 11L
#define CLR_DARKGREEN 12L
#define CLR_DARKCYAN 13L
#define CLR_BROWN 14L
#define CLR_PALEGRAY 15L

// WinDrawBorder commands.
#define DB_PATCOPY 0x0000
#define DB_PATINVERT 0x0001
#define DB_INTERIOR 0x0008

#define GPI_ERROR 0L
#define GPI_OK 1L
#define GPI_ALTERROR (-1L)

HPS WinGetPS(HWND hwnd);
BOOL WinReleasePS(HPS hps);

// cchText -1: the text runs to its NUL. Flags are the DT_ flags of
// pm/pmwin.h. With DT_QUERYEXTENT nothing is drawn and *prcl becomes the
// text's extent laid out in it (from its upper left corner unless DT_CENTER,
// DT_RIGHT, DT_VCENTER or DT_BOTTOM say otherwise). The text is UTF-8;
// returns the number of bytes drawn or measured.
LONG WinDrawText(HPS hps, LONG cchText, PCCH lpchText, PRECTL prcl, LONG clrFore, LONG clrBack,
                 ULONG flCmd);
BOOL WinFillRect(HPS hps, const RECTL* prcl, LONG lColor);
// Draws a border cx wide at the left and right and cy high at the top and
// bottom, inside the rectangle, in clrFore; DB_INTERIOR also fills the inside
// with clrBack.
BOOL WinDrawBorder(HPS hps, const RECTL* prcl, LONG cx, LONG cy, LONG clrFore, LONG clrBack,
                   ULONG flCmd);

LONG GpiSetColor(HPS hps, LONG lColor);  // returns GPI_OK
BOOL GpiMove(HPS hps, const POINTL* pptl);
LONG GpiLine(HPS hps, const POINTL* pptl);  // GPI_OK, or GPI_ERROR for a bad handle
