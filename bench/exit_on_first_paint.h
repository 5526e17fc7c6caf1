// The end of a window floor's run: the process ends at the watched widget's
// first paint, as lexora does with LEXORA_EXIT_WHEN_SHOWN set, so that its
// wall time is start to mapped window (bench/window-start).
#pragma once

#include <QEvent>
#include <QObject>

#include <cstdlib>

class ExitOnFirstPaint : public QObject {
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Paint) std::_Exit(0);
    return QObject::eventFilter(watched, event);
  }
};
