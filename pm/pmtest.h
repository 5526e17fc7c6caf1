// Seams for driving the layer without a person in front of it.
#pragma once

#include "pm/pmdef.h"

// While an answerer is set, WinMessageBox shows nothing: it hands the box's
// text, caption and style to the answerer and returns its answer (an MBID_
// value) as the user's. Null restores the real box.
typedef ULONG (*PMMESSAGEBOXANSWERER)(PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);
void PmSetMessageBoxAnswerer(PMMESSAGEBOXANSWERER answerer);

// The mouse on a multi-line edit's text: `clicks` (1 or 2) of the left
// button on the character at byte `offset` of its window text, delivered as
// the toolkit delivers a user's, so links and double clicks notify as they
// would. FALSE for another kind of window or an offset outside the text.
BOOL PmClickText(HWND hwnd, LONG offset, ULONG clicks);
// A press and release of the mouse's back (PMBUTTON_BACK) or forward
// (PMBUTTON_FORWARD) button over a window.
#define PMBUTTON_BACK 1
#define PMBUTTON_FORWARD 2
BOOL PmPressSideButton(HWND hwnd, ULONG button);
