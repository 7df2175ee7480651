// The start-up peer: the smallest Qt Widgets program with a main window, a
// QMainWindow with one label, of the same size as our main window. Started
// and timed by bench/startup exactly like startup_ours.
#include "bench/shown_probe.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char* argv[]) {
  QElapsedTimer started;
  started.start();
  QApplication app(argc, argv);
  QMainWindow w;
  w.setWindowTitle(QStringLiteral("peer"));
  w.setCentralWidget(new QLabel(QStringLiteral("Hello, 青禾"), &w));
  w.resize(980, 650);
  TShownProbe probe(&w, started);
  w.show();
  return QApplication::exec();
}
