// Window timers: WinStartTimer posts WM_TIMER (mp1: the timer's id) to the
// window every `timeout` milliseconds until WinStopTimer.
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <map>
#include <utility>

#include "pm/internal.h"

namespace {

// One QTimer per (window, id). The timers belong to the application object,
// so none outlives it; the map only points at them.
std::map<std::pair<HWND, ULONG>, QPointer<QTimer>>& timers() {
  static std::map<std::pair<HWND, ULONG>, QPointer<QTimer>> map;
  return map;
}

}  // namespace

ULONG WinStartTimer(HAB, HWND hwnd, ULONG id, ULONG timeout) {
  if (hwnd == NULLHANDLE || QCoreApplication::instance() == nullptr) return 0;
  QPointer<QTimer>& timer = timers()[{hwnd, id}];
  if (!timer) {
    timer = new QTimer(QCoreApplication::instance());
    QObject::connect(timer, &QTimer::timeout, [hwnd, id] {
      // A window destroyed meanwhile: the timer goes with it.
      if (!WinPostMsg(hwnd, WM_TIMER, MPFROMSHORT(static_cast<USHORT>(id)), 0)) WinStopTimer(0, hwnd, id);
    });
  }
  timer->start(static_cast<int>(std::min<ULONG>(timeout, 0x7fffffff)));
  return id;
}

BOOL WinStopTimer(HAB, HWND hwnd, ULONG id) {
  auto it = timers().find({hwnd, id});
  if (it == timers().end()) return FALSE;
  if (it->second) it->second->deleteLater();
  timers().erase(it);
  return TRUE;
}
