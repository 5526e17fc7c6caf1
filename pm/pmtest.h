// Seams for driving the layer without a person in front of it.
#pragma once

#include "pm/pmdef.h"

// While an answerer is set, WinMessageBox shows nothing: it hands the box's
// text, caption and style to the answerer and returns its answer (an MBID_
// value) as the user's. Null restores the real box.
typedef ULONG (*PMMESSAGEBOXANSWERER)(PCSZ pszText, PCSZ pszCaption, ULONG idWindow, ULONG flStyle);
void PmSetMessageBoxAnswerer(PMMESSAGEBOXANSWERER answerer);
