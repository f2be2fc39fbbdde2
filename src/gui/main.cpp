// kestrav-gui: the window of the recovery tool.
//   kestrav-gui                    runs the window until it is closed
//   kestrav-gui --screenshot FILE  writes the window in its start-up state
//                                  to FILE (PNG) and exits; needs no display
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QStyleFactory>

#include "app/Form.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"

int main(int argc, char** argv) {
  const char* screenshot = nullptr;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "kestrav-gui: --screenshot needs a file name\n");
        return 2;
      }
      screenshot = argv[++i];
    }
  }
  // A screenshot is drawn off screen unless a platform was chosen.
  if (screenshot && !std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

  QApplication app(argc, argv);
  QApplication::setApplicationName(QStringLiteral("KESTRAV"));
  if (QStyle* style = QStyleFactory::create(QStringLiteral("Fusion"))) QApplication::setStyle(style);
  QApplication::setFont(kestrav::MainWindow::WindowFont());

  kestrav::QtHost host;
  kestrav::Tfrmfindmdffile form(host);
  kestrav::MainWindow window(form);
  window.show();

  if (screenshot) {
    QApplication::processEvents();
    if (!kestrav::SaveWindowPicture(window, QString::fromLocal8Bit(screenshot))) {
      std::fprintf(stderr, "kestrav-gui: cannot write %s\n", screenshot);
      return 1;
    }
    return 0;
  }
  return QApplication::exec();
}
