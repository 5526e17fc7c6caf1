// PmExitWhenShown: a probe for start-up measurements (bench/window-start).
#include <QEvent>
#include <QObject>
#include <QWidget>

#include <cstdlib>

#include "pm/internal.h"
#include "pm/pmproc.h"

namespace {

// Ends the process at the top-level widget's first paint: the window is on
// the display by then. Nothing is saved; the measurement wants nothing else.
class ExitOnFirstPaint : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) std::_Exit(0);
    return QObject::eventFilter(watched, event);
  }
};

}  // namespace

BOOL PmExitWhenShown(HWND hwndFrame) {
  pmlayer::Window* w = pmlayer::find(hwndFrame);
  if (w == nullptr || !w->widget) return FALSE;
  w->widget->installEventFilter(new ExitOnFirstPaint(w->widget));
  return TRUE;
}
