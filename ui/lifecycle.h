// Start-up and shutdown of the program: configuration and settings in, the
// frame with its seven controls, the message loop, settings out.
#pragma once

#include <string>
#include <vector>

#include "collection/dictionary_list.h"
#include "pm/pm.h"

namespace lexora::ui {

inline constexpr const char* NO_DICTIONARIES_CAPTION = "Dictionaries not found";
inline constexpr const char* NO_DICTIONARIES_TEXT = "Dictionaries not found. Please check Lexora.cfg";

inline constexpr const char* LEFT_OUT_CAPTION = "Dictionaries left out";
inline constexpr const char* LEFT_OUT_INTRO =
    "These dictionaries could not be opened on this system and are left out:";

// Sounds the note alarm and shows a system-modal error box until the user
// dismisses it. Returns 0.
int errorBox(const char* caption, const char* text);

// The whole run, from the connection to the window system to the release
// of everything: 0 after a normal run, 1 when the configuration ("lexora.cfg"
// in the current directory) yields no dictionary or the window system cannot
// start (a bad LEXORA_CODEPAGE, say).
int lexoraMain();

// lexoraMain in its three stages, for tests that drive the window between
// them. startUp returns -1 when the window is up (the queue in `hmq`), or the
// exit code when the run ends there.
int startUp(HMQ& hmq);
void runMessageLoop();
int shutDown(HMQ hmq);

// The text of the box that names the dictionaries the list left out: the
// intro, then one line each, "title (directory+baseName): reason".
std::string leftOutText(const std::vector<LeftOutDictionary>& leftOut);

// Runs `body` (lexoraMain) so that running out of memory anywhere ends the
// program with a message on standard error and exit status 1 rather than an
// abort: a std::bad_alloc reaching the top is caught, and one that cannot
// unwind that far (thrown through a noexcept function) is caught by the
// terminate handler installed here.
int runReportingOutOfMemory(int (*body)());

// Forgets the state of a run and closes its dictionaries, so that tests and
// benchmarks can start the program again in the same process.
void resetApplication();

}  // namespace lexora::ui
