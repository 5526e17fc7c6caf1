// Start-up and shutdown of the program: configuration and settings in, the
// frame with its seven controls, the message loop, settings out.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "collection/dictionary_list.h"
#include "pm/pm.h"

namespace lexora::ui {

inline constexpr const char* NO_DICTIONARIES_CAPTION = "Dictionaries not found";
inline constexpr const char* NO_DICTIONARIES_TEXT = "Dictionaries not found. Please check Lexora.cfg";

inline constexpr const char* LEFT_OUT_CAPTION = "Dictionaries left out";
inline constexpr const char* LEFT_OUT_INTRO =
    "These dictionaries could not be opened on this system and are left out:";

inline constexpr const char* NO_WINDOW_CAPTION = "Lexora";
inline constexpr const char* NO_WINDOW_TEXT = "The window could not be created.";

// What a start of the program asks for: its window, or its window with a
// word looked up (given, or the first word of the selection or clipboard).
struct StartRequest {
  enum class Kind { kShow, kWord, kSelection, kClipboard };
  Kind kind = Kind::kShow;
  std::string word;  // kWord only
  bool operator==(const StartRequest&) const = default;
};

// The command line: nothing, "--lookup WORD", "--lookup-selection" or
// "--lookup-clipboard". nullopt (and `error` says why) for anything else.
std::optional<StartRequest> parseArguments(int argc, const char* const* argv, std::string& error);

// A request as one process hands it to the running instance, and back. The
// reader accepts only what the writer makes: a known keyword line, and for a
// word one line of text without control characters.
std::string requestMessage(const StartRequest& request);
std::optional<StartRequest> parseRequestMessage(std::string_view message);

// The running instance's name for a user and a configuration directory: the
// same for every spelling of the directory (relative, "..", a symbolic link).
std::string instanceName(unsigned uid, const std::string& configurationDirectory);

// Where the frame opens at the first start (no saved "Size"): the default
// size, centred in the first of `areas` (the primary screen's available
// area); (10, 10) without areas.
SWP firstPosition(const std::vector<RECTL>& areas);

// The window procedure's part of a hand-over. WM_INSTANCEMESSAGE: fetches
// the message `id` and carries it out (restores, shows and activates the
// frame, puts the focus in the entry field and sets its text, which looks it
// up). A message that is not a request is ignored.
void onInstanceMessage(ULONG id);
// WM_ACTIVATE (activated): a selection or clipboard request that found no
// word is tried again (some desktops let only a focused window read them).
// True when the activation is the one a hand-over asked for, so that the
// word handed over is not replaced by the traced clipboard.
bool onActivatedAfterHandOver();

// Sounds the note alarm and shows a system-modal error box until the user
// dismisses it. Returns 0.
int errorBox(const char* caption, const char* text);

// The whole run, from the connection to the window system to the release
// of everything: 0 after a normal run or a hand-over to the running
// instance, 1 when the configuration (locateConfiguration: "lexora.cfg" in the
// current directory or the user's configuration directory, which becomes the
// current directory) yields no dictionary, the frame cannot be created or
// the window system cannot start (a bad LEXORA_CODEPAGE, say).
//
// With LEXORA_HANDOVER_LOG set to a file name, the run appends a line there
// when its window is first shown ("shown") and after each request it carries
// out ("show", or "lookup <entry text>\t<headword>"): how tests and the
// benchmark see another process's window.
int lexoraMain();
// The same for a request: when an instance for the configuration runs, the
// request goes to it and this process ends with 0.
int lexoraMain(const StartRequest& request);

// lexoraMain in its three stages, for tests that drive the window between
// them. startUp returns -1 when the window is up (the queue in `hmq`), or the
// exit code when the run ends there.
int startUp(HMQ& hmq);
// The request startUp carries out once the window is shown (kShow by default).
void setStartRequest(const StartRequest& request);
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
