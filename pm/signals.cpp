// SIGTERM, SIGINT, SIGHUP and the session's end close the frame as the
// desktop's close button does, so that the program saves what it keeps.
//
// A signal handler may do almost nothing: it writes one byte to a pipe (the
// self-pipe), whose read end a QSocketNotifier watches from the message
// loop. There the frame is closed like any other time.

#include <QGuiApplication>
#include <QPointer>
#include <QSessionManager>
#include <QSocketNotifier>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

#include "pm/internal.h"
#include "pm/pmproc.h"

namespace pmlayer {
namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};

// Made once and kept for the process's life: a handler may still write
// after the notifier has gone.
int gPipe[2] = {-1, -1};

struct Termination {
  QPointer<QSocketNotifier> notifier;  // child of the application object
  HWND frame = NULLHANDLE;
};

Termination& termination() {
  static Termination t;
  return t;
}

extern "C" void onSignal(int) {
  const int saved = errno;
  const char byte = 1;
  // The pipe does not block: when it is full a close is already on its way.
  (void)!::write(gPipe[1], &byte, 1);
  errno = saved;
}

void closeFrame() {
  const HWND frame = termination().frame;
  const HWND client = WinWindowFromID(frame, FID_CLIENT);
  WinPostMsg(client ? client : frame, WM_CLOSE, 0, 0);
}

void setHandlers(void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (int s : kSignals) ::sigaction(s, &action, nullptr);
}

bool makePipe() {
  if (gPipe[0] >= 0) return true;
  int fds[2];
  if (::pipe(fds) != 0) return false;
  for (int fd : fds) {
    ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
  }
  gPipe[0] = fds[0];
  gPipe[1] = fds[1];
  return true;
}

}  // namespace
}  // namespace pmlayer

using namespace pmlayer;

BOOL PmCloseOnTermination(HWND hwndFrame) {
  if (!initialized() || !find(hwndFrame) || !makePipe()) {
    setError(find(hwndFrame) ? PMERR_NOT_INITIALIZED : PMERR_INVALID_HWND);
    return FALSE;
  }
  Termination& t = termination();
  t.frame = hwndFrame;
  if (t.notifier) return TRUE;
  auto* notifier = new QSocketNotifier(gPipe[0], QSocketNotifier::Read, QCoreApplication::instance());
  QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
    char bytes[64];
    while (::read(gPipe[0], bytes, sizeof bytes) > 0) {
    }
    closeFrame();
  });
  // WinTerminate deletes the application and with it the notifier: from then
  // on nothing would close anything, so the signals end the process again.
  QObject::connect(notifier, &QObject::destroyed, [] { setHandlers(SIG_DFL); });
  if (auto* app = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // The session manager asks before the session ends; the answer is the
    // same close, and the session may end once the program has saved.
    QObject::connect(app, &QGuiApplication::commitDataRequest, notifier, [](QSessionManager&) { closeFrame(); });
  }
  t.notifier = notifier;
  setHandlers(onSignal);
  return TRUE;
}
