#include "ui/lifecycle.h"

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <new>
#include <system_error>

#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "pm/pmproc.h"
#include "ui/app_state.h"
#include "ui/clipboard_word.h"
#include "ui/controller.h"
#include "ui/layout.h"
#include "ui/placement.h"
#include "ui/settings.h"

namespace lexora::ui {

namespace {

constexpr const char* kClass = "Lexora";
constexpr ULONG kErrorBoxId = 256;

struct ControlSpec {
  HWND* handle;
  PCSZ windowClass;
  USHORT id;
  ULONG style;
  LONG x, y, cx, cy;
};

// The controls, in the order they are made (each goes on top, so the last
// made is the top of the stacking order). Places hold until the first layout.
void createControls() {
  const ControlSpec controls[] = {
      {&appState.hwndArticle, WC_MLE, ID_ARTICLE,
       WS_VISIBLE | WS_TABSTOP | MLS_WORDWRAP | MLS_BORDER | MLS_VSCROLL | MLS_READONLY | MLS_IGNORETAB, 126, 6,
       248, 97},
      {&appState.hwndPageScroll, WC_SCROLLBAR, ID_PAGESCROLL, WS_VISIBLE | WS_TABSTOP | SBS_VERT, 112, 5, 9, 98},
      {&appState.hwndWordList, WC_LISTBOX, ID_WORDLIST, WS_VISIBLE | WS_TABSTOP | LS_NOADJUSTPOS, 9, 6, 96, 96},
      {&appState.hwndEntry, WC_ENTRYFIELD, ID_ENTRY, WS_VISIBLE | WS_TABSTOP | WS_GROUP | ES_MARGIN, 11, 111, 95, 9},
      {&appState.hwndHeadword, WC_STATIC, ID_HEADWORD, WS_VISIBLE | SS_TEXT | DT_CENTER | DT_VCENTER, 142, 110, 229,
       11},
      {&appState.hwndHeadwordFrame, WC_STATIC, ID_HEADWORDFRAME, WS_VISIBLE | SS_FGNDFRAME, 139, 109, 234, 13},
  };
  for (const ControlSpec& c : controls) {
    // The headword frame is owned by the headword; the others by the frame.
    const HWND owner = c.handle == &appState.hwndHeadwordFrame ? appState.hwndHeadword : appState.hwndFrame;
    *c.handle = WinCreateWindow(appState.hwndFrame, c.windowClass, "", c.style, c.x, c.y, c.cx, c.cy, owner,
                                HWND_TOP, c.id, nullptr, nullptr);
  }
}

// Whether the profile holds a window position of an earlier run.
bool hasSavedSize() {
  const HINI hini = PrfOpenProfile(appState.hab, PROFILE_NAME);
  if (!hini) return false;
  ULONG size = 0;
  const bool saved = PrfQueryProfileSize(hini, SETTINGS_APP, "Size", &size) && size == sizeof(SWP);
  PrfCloseProfile(hini);
  return saved;
}

std::vector<RECTL> workAreas() {
  RECTL areas[16];
  const ULONG n = PmQueryWorkAreas(areas, 16);
  return std::vector<RECTL>(areas, areas + n);
}

void logHandOver(const std::string& line);
void carryOut(const StartRequest& request);

}  // namespace

std::string leftOutText(const std::vector<LeftOutDictionary>& leftOut) {
  std::string text = LEFT_OUT_INTRO;
  for (const LeftOutDictionary& d : leftOut)
    text += "\n" + d.title + " (" + d.directory + d.baseName + "): " + d.reason;
  return text;
}

namespace {

constexpr const char kOutOfMemory[] = "lexora: out of memory; the program ends.\n";

[[noreturn]] void endOnTerminate() {
  if (std::exception_ptr e = std::current_exception()) {
    try {
      std::rethrow_exception(e);
    } catch (const std::bad_alloc&) {
      std::fputs(kOutOfMemory, stderr);
      std::_Exit(1);
    } catch (...) {
    }
  }
  std::abort();  // anything else ends as it always did
}

}  // namespace

int runReportingOutOfMemory(int (*body)()) {
  std::set_terminate(endOnTerminate);
  try {
    return body();
  } catch (const std::bad_alloc&) {
    std::fputs(kOutOfMemory, stderr);
    return 1;
  }
}

// ---------------------------------------------------------------------------
// The command line and the hand-over

std::optional<StartRequest> parseArguments(int argc, const char* const* argv, std::string& error) {
  if (argc <= 1) return StartRequest{};
  const std::string option = argv[1];
  if (option == "--lookup" && argc == 3) {
    if (auto word = parseRequestMessage(std::string("lookup\n") + argv[2])) return word;
    error = "--lookup needs a word: one line of text";
    return std::nullopt;
  }
  if (option == "--lookup-selection" && argc == 2) return StartRequest{StartRequest::Kind::kSelection, ""};
  if (option == "--lookup-clipboard" && argc == 2) return StartRequest{StartRequest::Kind::kClipboard, ""};
  error = "unknown arguments";
  return std::nullopt;
}

namespace {

constexpr const char* kShowKeyword = "show";
constexpr const char* kWordKeyword = "lookup";
constexpr const char* kSelectionKeyword = "selection";
constexpr const char* kClipboardKeyword = "clipboard";

// One line of text: no control character (a tab, a line end) anywhere.
bool isOneLine(std::string_view text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

std::string requestMessage(const StartRequest& request) {
  switch (request.kind) {
    case StartRequest::Kind::kWord: return std::string(kWordKeyword) + "\n" + request.word;
    case StartRequest::Kind::kSelection: return std::string(kSelectionKeyword) + "\n";
    case StartRequest::Kind::kClipboard: return std::string(kClipboardKeyword) + "\n";
    case StartRequest::Kind::kShow: break;
  }
  return std::string(kShowKeyword) + "\n";
}

std::optional<StartRequest> parseRequestMessage(std::string_view message) {
  const std::size_t end = message.find('\n');
  if (end == std::string_view::npos) return std::nullopt;
  const std::string_view keyword = message.substr(0, end);
  const std::string_view rest = message.substr(end + 1);
  if (keyword == kWordKeyword) {
    // Spaces at either end are what a selection often carries; inside they
    // belong to the word.
    const std::size_t first = rest.find_first_not_of(' ');
    if (first == std::string_view::npos || !isOneLine(rest)) return std::nullopt;
    const std::size_t last = rest.find_last_not_of(' ');
    return StartRequest{StartRequest::Kind::kWord, std::string(rest.substr(first, last - first + 1))};
  }
  if (!rest.empty()) return std::nullopt;
  if (keyword == kShowKeyword) return StartRequest{};
  if (keyword == kSelectionKeyword) return StartRequest{StartRequest::Kind::kSelection, ""};
  if (keyword == kClipboardKeyword) return StartRequest{StartRequest::Kind::kClipboard, ""};
  return std::nullopt;
}

std::string instanceName(unsigned uid, const std::string& configurationDirectory) {
  namespace fs = std::filesystem;
  std::error_code ec;
  fs::path path = fs::absolute(configurationDirectory.empty() ? fs::path(".") : fs::path(configurationDirectory), ec);
  const fs::path canonical = fs::weakly_canonical(path, ec);
  if (!ec) path = canonical;
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && text.back() == '/') text.pop_back();
  // FNV-1a, 64 bits: the same in every build, unlike std::hash.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char name[64];
  std::snprintf(name, sizeof name, "lexora-%u-%016llx", uid, static_cast<unsigned long long>(hash));
  return name;
}

SWP firstPosition(const std::vector<RECTL>& areas) {
  SWP pos{};
  pos.cx = DEFAULT_FRAME_CX;
  pos.cy = DEFAULT_FRAME_CY;
  pos.x = 10;
  pos.y = 10;
  if (areas.empty()) return pos;
  const RECTL& a = areas.front();
  // In 64 bits: an area may lie anywhere in the 32-bit desktop.
  pos.x = static_cast<LONG>((std::int64_t{a.xLeft} + a.xRight - pos.cx) / 2);
  pos.y = static_cast<LONG>((std::int64_t{a.yBottom} + a.yTop - pos.cy) / 2);
  return pos;
}

namespace {

StartRequest startRequest;
// A selection or clipboard request that found no word yet: tried again when
// the window is next activated.
std::optional<StartRequest> unansweredRequest;
// Set while an activation asked for by a hand-over is on its way.
bool handOverActivationDue = false;

void logHandOver(const std::string& line) {
  const char* path = std::getenv("LEXORA_HANDOVER_LOG");
  if (!path || !*path) return;
  if (std::FILE* f = std::fopen(path, "a")) {
    std::fprintf(f, "%s\n", line.c_str());
    std::fclose(f);
  }
}

std::string windowText(HWND hwnd) {
  char text[1024] = {};
  WinQueryWindowText(hwnd, sizeof text, text);
  return text;
}

// The first word of the selection (where the system has one) or of the
// clipboard, into `word`; false when there is none.
bool firstWordOf(StartRequest::Kind kind, char (&word)[CLIPBOARD_BYTES + 1]) {
  if (!WinOpenClipbrd(appState.hab)) return false;
  char text[CLIPBOARD_BYTES * 2 + 1];
  const bool selection = kind == StartRequest::Kind::kSelection && PmQuerySelectionSupported(appState.hab);
  const ULONG n = selection ? PmQuerySelectionTextStart(appState.hab, text, sizeof text)
                            : PmQueryClipbrdTextStart(appState.hab, text, sizeof text);
  const bool found = n > 0 && firstClipboardWord(text, word);
  WinCloseClipbrd(appState.hab);
  return found;
}

// Types `word` into the entry field: the lookup runs inside, as for typing.
void enterWord(const char* word) {
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  appState.wordGiven = 1;
  WinSetWindowText(appState.hwndEntry, word);
  appState.wordGiven = 0;
  logHandOver("lookup " + windowText(appState.hwndEntry) + "\t" + windowText(appState.hwndHeadword));
}

// Looks up the word a request names; false when a selection or clipboard
// request finds none.
bool lookUpRequested(const StartRequest& request) {
  switch (request.kind) {
    case StartRequest::Kind::kShow:
      logHandOver("show");
      return true;
    case StartRequest::Kind::kWord:
      enterWord(request.word.c_str());
      return true;
    case StartRequest::Kind::kSelection:
    case StartRequest::Kind::kClipboard: {
      char word[CLIPBOARD_BYTES + 1];
      if (!firstWordOf(request.kind, word)) return false;
      enterWord(word);
      return true;
    }
  }
  return true;
}

void carryOut(const StartRequest& request) {
  unansweredRequest.reset();
  if (!lookUpRequested(request)) unansweredRequest = request;
}

// Brings the frame to the user: out of the task bar, over the others, active.
void bringForward() {
  ULONG flags = SWP_SHOW | SWP_ZORDER | SWP_ACTIVATE;
  if (PmIsWindowMinimized(appState.hwndFrame)) flags |= SWP_RESTORE;
  handOverActivationDue = WinQueryActiveWindow(HWND_DESKTOP) != appState.hwndFrame;
  WinSetWindowPos(appState.hwndFrame, HWND_TOP, 0, 0, 0, 0, flags);
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
}

}  // namespace

void setStartRequest(const StartRequest& request) { startRequest = request; }

void onInstanceMessage(ULONG id) {
  char text[PM_INSTANCE_MESSAGE_MAX + 1];
  const LONG n = PmQueryInstanceMessage(id, sizeof text, text);
  if (n < 0 || !appState.hwndFrame) return;
  const std::optional<StartRequest> request = parseRequestMessage(std::string_view(text, static_cast<std::size_t>(n)));
  if (!request) return;
  bringForward();
  carryOut(*request);
}

bool onActivatedAfterHandOver() {
  if (unansweredRequest) carryOut(*unansweredRequest);
  const bool due = handOverActivationDue;
  handOverActivationDue = false;
  return due;
}

int errorBox(const char* caption, const char* text) {
  WinAlarm(HWND_DESKTOP, WA_NOTE);
  WinMessageBox(HWND_DESKTOP, HWND_DESKTOP, text, caption, kErrorBoxId, MB_OK | MB_ERROR | MB_SYSTEMMODAL);
  return 0;
}

int startUp(HMQ& hmq) {
  appState.hab = WinInitialize(0);
  // Without the window system (or with a code page it cannot use, which it
  // has already named on standard error) nothing can be shown.
  if (appState.hab == NULLHANDLE) return 1;
  // The program works where its configuration is: its relative prefixes
  // and the profile beside it.
  const ConfigurationLocation location = locateConfiguration();
  if (!location.directory.empty() && ::chdir(location.directory.c_str()) != 0) {
    std::perror(("lexora: " + location.directory).c_str());
  }
  const std::string name = instanceName(static_cast<unsigned>(::getuid()), ".");
  if (!PmClaimInstance(appState.hab, name.c_str())) {
    // Another start got there first: it carries the request out. Without an
    // instance that answers (no local socket here), this one runs alone.
    const std::string message = requestMessage(startRequest);
    if (PmSendToInstance(name.c_str(), message.data(), static_cast<ULONG>(message.size()))) {
      WinTerminate(appState.hab);
      return 0;
    }
  }
  DictionaryList& list = dictionaryList();
  // Many dictionaries keep three files open each.
  raiseOpenFileLimit();
  // Only what this run's configuration left out is named (the list outlives
  // a run in tests).
  const std::size_t leftOutBefore = list.leftOut().size();
  const ConfigurationReport report = readConfigurationFile(list, location.fileName);
  const std::vector<LeftOutDictionary> leftOut(list.leftOut().begin() + static_cast<std::ptrdiff_t>(leftOutBefore),
                                               list.leftOut().end());
  const auto savedDictionary = loadSettings();  // before the queue exists
  if (!hasSavedSize()) appState.windowPos = firstPosition(workAreas());
  hmq = WinCreateMsgQueue(appState.hab, 0);
  if (list.count() == 0) {
    // Then what was read and why each line failed; when the system, not the
    // configuration, kept them out, which and why.
    std::string text = NO_DICTIONARIES_TEXT + std::string("\n\n") + describeConfigurationProblems(location, report);
    if (!leftOut.empty()) text += "\n\n" + leftOutText(leftOut);
    errorBox(NO_DICTIONARIES_CAPTION, text.c_str());
    WinDestroyMsgQueue(hmq);
    WinTerminate(appState.hab);
    return 1;
  }
  if (savedDictionary) list.select(*savedDictionary);  // a bad position changes nothing

  WinRegisterClass(appState.hab, kClass, mainWindowProc, CS_SIZEREDRAW, 0);
  ULONG flags = FCF_STANDARD;
  appState.hwndFrame = WinCreateStdWindow(HWND_DESKTOP, 0, &flags, kClass, "Lexora", 0, NULLHANDLE,
                                          ID_RESOURCES, nullptr);
  if (appState.hwndFrame == NULLHANDLE) {
    // Without a frame no message would ever come: say so and end.
    char text[128];
    std::snprintf(text, sizeof text, "%s (window system error 0x%04lx)", NO_WINDOW_TEXT,
                  static_cast<unsigned long>(WinGetLastError(appState.hab)));
    errorBox(NO_WINDOW_CAPTION, text);
    WinDestroyMsgQueue(hmq);
    WinTerminate(appState.hab);
    return 1;
  }
  // The background starts over the client rectangle; the first layout puts
  // it exactly over the client area.
  RECTL client{};
  WinQueryWindowRect(appState.hwndFrame, &client);
  WinCalcFrameRect(appState.hwndFrame, &client, TRUE);
  createControls();
  appState.hwndBackground =
      WinCreateWindow(appState.hwndFrame, WC_STATIC, "", WS_VISIBLE | WS_CLIPSIBLINGS | SS_TEXT, client.xLeft,
                      client.yBottom, client.xRight - client.xLeft, client.yTop - client.yBottom,
                      appState.hwndFrame, appState.hwndArticle, ID_BACKGROUND, nullptr, nullptr);
  appState.hwndMenu = WinWindowFromID(appState.hwndFrame, FID_MENU);

  WinSendMsg(appState.hwndFrame, UM_INIT, 0, 0);
  WinSetFocus(HWND_DESKTOP, appState.hwndEntry);
  // The stored state flags are not applied: never shown minimised or maximised.
  // The saved position is put on a screen as it is now; the fitted one is
  // what the next save stores, so a bad value does not come back.
  appState.windowPos = fitToScreens(appState.windowPos);
  const SWP& pos = appState.windowPos;
  WinSetWindowPos(appState.hwndFrame, HWND_TOP, pos.x, pos.y, pos.cx, pos.cy, SWP_SHOW | SWP_MOVE | SWP_SIZE);
  // WM_SIZE lays the controls out, but none comes when the saved size is the
  // size the frame was made with: the first layout is done here in any case.
  layoutControls();
  PmSetInstanceWindow(WinWindowFromID(appState.hwndFrame, FID_CLIENT));
  PmCloseOnTermination(appState.hwndFrame);
  // bench/window-start: the run ends once the window is on the display.
  if (const char* probe = std::getenv("LEXORA_EXIT_WHEN_SHOWN"); probe && *probe) PmExitWhenShown(appState.hwndFrame);
  logHandOver("shown");
  carryOut(startRequest);
  startRequest = StartRequest{};
  // Dictionaries the system would not let the list open are named once the
  // window is up; the others work as usual.
  if (!leftOut.empty()) {
    const std::string text = leftOutText(leftOut);
    WinMessageBox(HWND_DESKTOP, appState.hwndFrame, text.c_str(), LEFT_OUT_CAPTION, kErrorBoxId,
                  MB_OK | MB_WARNING | MB_MOVEABLE);
  }
  return -1;
}

void runMessageLoop() {
  QMSG message{};
  while (WinGetMsg(appState.hab, &message, NULLHANDLE, 0, 0)) WinDispatchMsg(appState.hab, &message);
}

int shutDown(HMQ hmq) {
  WinQueryWindowPos(appState.hwndFrame, &appState.windowPos);
  saveSettings(dictionaryList().current());
  WinDestroyWindow(appState.hwndFrame);
  WinDestroyMsgQueue(hmq);
  WinTerminate(appState.hab);
  return 0;
}

void resetApplication() {
  appState = AppState{};
  startRequest = StartRequest{};
  unansweredRequest.reset();
  handOverActivationDue = false;
  DictionaryList& list = dictionaryList();
  while (list.count() > 0) list.remove(1);
  list.setChanged(0);
}

int lexoraMain(const StartRequest& request) {
  // The instance is found before anything else starts: a hand-over needs
  // no window system in this process.
  const ConfigurationLocation location = locateConfiguration();
  const std::string name = instanceName(static_cast<unsigned>(::getuid()), location.directory);
  const std::string message = requestMessage(request);
  if (PmSendToInstance(name.c_str(), message.data(), static_cast<ULONG>(message.size()))) return 0;
  setStartRequest(request);
  return lexoraMain();
}

int lexoraMain() {
  HMQ hmq = 0;
  if (int exitCode = startUp(hmq); exitCode >= 0) return exitCode;
  runMessageLoop();
  return shutDown(hmq);
}

}  // namespace lexora::ui
