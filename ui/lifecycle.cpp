#include "ui/lifecycle.h"

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <new>

#include "collection/configuration.h"
#include "collection/dictionary_list.h"
#include "ui/app_state.h"
#include "ui/controller.h"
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
  DictionaryList& list = dictionaryList();
  // Many dictionaries keep three files open each.
  raiseOpenFileLimit();
  // Only what this run's configuration left out is named (the list outlives
  // a run in tests).
  const std::size_t leftOutBefore = list.leftOut().size();
  readConfiguration(list);
  const std::vector<LeftOutDictionary> leftOut(list.leftOut().begin() + static_cast<std::ptrdiff_t>(leftOutBefore),
                                               list.leftOut().end());
  const auto savedDictionary = loadSettings();  // before the queue exists
  hmq = WinCreateMsgQueue(appState.hab, 0);
  if (list.count() == 0) {
    // When the system, not the configuration, kept them out, the box says which and why.
    const std::string text =
        leftOut.empty() ? std::string(NO_DICTIONARIES_TEXT) : NO_DICTIONARIES_TEXT + std::string("\n\n") + leftOutText(leftOut);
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
  DictionaryList& list = dictionaryList();
  while (list.count() > 0) list.remove(1);
  list.setChanged(0);
}

int lexoraMain() {
  HMQ hmq = 0;
  if (int exitCode = startUp(hmq); exitCode >= 0) return exitCode;
  runMessageLoop();
  return shutDown(hmq);
}

}  // namespace lexora::ui
