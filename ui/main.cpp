// lexora: the dictionary window. Finds "lexora.cfg" in the current directory
// or the user's configuration directory and works there; keeps its settings
// in "Lexora.ini" beside it. One window runs per user and configuration: a
// later start hands its request (show, or look a word up) to it and ends.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "ui/lifecycle.h"

namespace {

constexpr const char kUsage[] =
    "usage: lexora [--lookup WORD | --lookup-selection | --lookup-clipboard]\n"
    "  --lookup WORD        look WORD up in the running window (started when none runs)\n"
    "  --lookup-selection   look up the first word of the selected text (the primary\n"
    "                       selection; the clipboard where the system has none)\n"
    "  --lookup-clipboard   look up the first word of the clipboard\n";

// Set before the run: runReportingOutOfMemory takes a plain function.
lexora::ui::StartRequest gRequest;

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  std::string error;
  const auto request = lexora::ui::parseArguments(argc, argv, error);
  if (!request) {
    std::fprintf(stderr, "lexora: %s\n%s", error.c_str(), kUsage);
    return 2;
  }
  // Without a display the window system cannot start; say so plainly.
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY") && !std::getenv("QT_QPA_PLATFORM")) {
    std::fputs(
        "lexora: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set).\n"
        "Use lexora-lookup to look words up in the same dictionaries from the console.\n",
        stderr);
    return 1;
  }
  gRequest = *request;
  return lexora::ui::runReportingOutOfMemory([] { return lexora::ui::lexoraMain(gRequest); });
}
