// The program's resources under id 100: the menu bar, the accelerator table
// and the icon, which the frame loads when it is made.
#include "pm/pm.h"
#include "ui/app_state.h"

namespace {

using namespace lexora::ui;

// Depth 0 makes the menu bar; deeper entries fill the submenu above them.
// "Dictionary" starts empty: one item per dictionary is appended at start-up.
// "~" marks the mnemonic: Alt+D and Alt+O open the submenus.
const PMMENUENTRY kMenu[] = {
    {0, "~Dictionary", IDM_DICTIONARY, MIS_SUBMENU | MIS_TEXT, 0},
    {0, "~Options", IDM_OPTIONS, MIS_SUBMENU | MIS_TEXT, 0},
    {1, "Trace clipboard", IDM_TRACECLIP, MIS_TEXT, 0},
    {1, "Trace selection", IDM_TRACESELECTION, MIS_TEXT, 0},
    {1, "Minimize when lost focus", IDM_MINIMIZE, MIS_TEXT, 0},
    {1, "Match word forms", IDM_MATCHFORMS, MIS_TEXT, 0},
};

const ACCEL kAccelerators[] = {
    {AF_VIRTUALKEY, VK_ESC, IDM_ESCAPE},                      // Esc: back from search matches, else minimise
    {AF_CHAR | AF_CONTROL, ' ', IDM_NEXTDICTIONARY},          // Ctrl+Space: next dictionary
    {AF_CHAR | AF_CONTROL | AF_SYSCOMMAND, 'q', SC_CLOSE},    // Ctrl+Q: closed as the title bar closes it
    {AF_VIRTUALKEY, VK_TAB, IDM_NEXTCONTROL},                 // Tab: entry, list, article, entry...
    {AF_VIRTUALKEY | AF_SHIFT, VK_TAB, IDM_PREVIOUSCONTROL},  // Shift+Tab: the other way
    {AF_CHAR | AF_CONTROL, 'f', IDM_SEARCHTEXT},              // Ctrl+F: articles holding the entry's text
    {AF_VIRTUALKEY | AF_ALT, VK_LEFT, IDM_HISTORYBACK},       // Alt+Left: the word looked up before
    {AF_VIRTUALKEY | AF_ALT, VK_RIGHT, IDM_HISTORYFORWARD},   // Alt+Right: and after
    {AF_VIRTUALKEY, VK_BROWSERBACK, IDM_HISTORYBACK},         // the mouse's (or keyboard's) back
    {AF_VIRTUALKEY, VK_BROWSERFORWARD, IDM_HISTORYFORWARD},   // and forward
};

// A closed blue book with a gold title plate, its pages showing at the side
// and the bottom, and a red ribbon: 32 x 32, 10 colours and transparency.
const char* const kIcon[] = {
    "32 32 10 1",
    "  c None",
    ". c #1a1a24",
    "b c #2456a8",
    "d c #173b78",
    "w c #f6f2e4",
    "g c #b9b19a",
    "y c #e2b43a",
    "o c #f3d27a",
    "l c #6f95d6",
    "r c #c8323a",
    "                                ",
    "                                ",
    "    .....................       ",
    "    .ddd.bbbbbbbbbbbbbbb.       ",
    "    .ddd.bbbbbbbbbbbbbbb....    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .yyy.bbbbbbbbbbbbbbb.gg.    ",
    "    .ddd.bbyyyyyyyyyyybb.ww.    ",
    "    .ddd.bbyoooooooooybb.gg.    ",
    "    .ddd.bbyo..o....oybb.ww.    ",
    "    .ddd.bbyo.o..o.ooybb.gg.    ",
    "    .ddd.bbyoooooooooybb.ww.    ",
    "    .ddd.bbyyyyyyyyyyybb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .ddd.bbbbbbbbbbbbbbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .ddd.bblllllllllllbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .ddd.bbbblllllllbbbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .ddd.bbbbbbbbbbbbbbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .yyy.bbbbbbbbbbbbbbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    .ddd.bbbbbbbbbbbbbbb.gg.    ",
    "    .ddd.bbbbbbbbbbbbbbb.ww.    ",
    "    ...............rr....gg.    ",
    "       .wgwgwgwgwgwrrgwgwgw.    ",
    "       ............rr.......    ",
    "                   rr           ",
    "                   rr           ",
    "                   r            ",
};

}  // namespace

PM_RESOURCES(kLexoraResources, ID_RESOURCES, 866, kMenu, kAccelerators, kIcon);
