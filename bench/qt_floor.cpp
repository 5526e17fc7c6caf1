// The floor of the window's start-up: a Qt 6 Widgets program that shows one
// empty window of the main window's first size and ends at its first paint,
// as lexora does with LEXORA_EXIT_WHEN_SHOWN set (bench/window-start).
#include <QApplication>
#include <QWidget>

#include "bench/exit_on_first_paint.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Qt floor");
  window.resize(400, 250);  // the main window's first size
  ExitOnFirstPaint probe;
  window.installEventFilter(&probe);
  window.show();
  return app.exec();
}
