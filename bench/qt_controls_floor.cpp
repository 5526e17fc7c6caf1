// A second floor of the window's start-up, for information: a Qt 6 Widgets
// program that shows, in a window of the main window's first size, one of
// each kind of control the main window has (a menu bar with its four menus,
// an entry field, a list of words, a scroll bar, a multi-line text and a
// line of static text), each with some text, and ends at its first paint as
// lexora does with LEXORA_EXIT_WHEN_SHOWN set (bench/window-start).
//
// qt_floor shows an empty window and never draws a letter, so it starts no
// font machinery at all (fontconfig, FreeType, HarfBuzz); this one shows
// what text and these controls cost in Qt itself, before any of the
// program's own work.
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QStringListModel>
#include <QVBoxLayout>
#include <QWidget>

#include "bench/exit_on_first_paint.h"

int main(int argc, char** argv) {
  QCoreApplication::setAttribute(Qt::AA_DontUseNativeMenuBar);  // as lexora does
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("Qt controls floor");
  auto* layout = new QVBoxLayout(&window);

  auto* menus = new QMenuBar(&window);
  for (const char* title : {"&File", "&Edit", "&Options", "&Help"}) {
    QMenu* menu = menus->addMenu(title);
    for (int i = 1; i <= 6; ++i) menu->addAction(QString("%1 item %2").arg(title + 1).arg(i));
  }
  layout->setMenuBar(menus);

  layout->addWidget(new QLineEdit("house"));
  auto* list = new QListView;
  QStringList words;
  for (int i = 0; i < 40; ++i) words << QString("headword %1").arg(i);
  list->setModel(new QStringListModel(words, list));
  layout->addWidget(list);
  layout->addWidget(new QScrollBar(Qt::Horizontal));
  auto* article = new QPlainTextEdit;
  article->setPlainText("house\n  a building for people to live in; a dwelling");
  layout->addWidget(article);
  layout->addWidget(new QLabel("English (GCIDE)"));

  window.resize(400, 250);  // the main window's first size
  ExitOnFirstPaint probe;
  window.installEventFilter(&probe);
  window.show();
  return app.exec();
}
