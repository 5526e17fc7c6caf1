// lexora: the dictionary window. Started from the directory that holds
// "lexora.cfg"; keeps its settings in "Lexora.ini" beside it.
#include <cstdio>
#include <cstdlib>

#include "ui/lifecycle.h"

int main() {
  // Without a display the window system cannot start; say so plainly.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs(
        "lexora: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Use lexora-lookup to look words up in the same dictionaries from the console.\n",
        stderr);
    return 1;
  }
  return lexora::ui::runReportingOutOfMemory(lexora::ui::lexoraMain);
}
