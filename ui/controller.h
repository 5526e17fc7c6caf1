// The main window's controller: the window procedure of the client window
// of the class "Lexora". The frame passes its controls' notifications, its
// menu and accelerator commands and UM_INIT on to it.
#pragma once

#include "pm/pm.h"

namespace lexora::ui {

MRESULT EXPENTRY mainWindowProc(HWND hwnd, ULONG msg, MPARAM mp1, MPARAM mp2);

}  // namespace lexora::ui
