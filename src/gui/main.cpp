// kestrav-gui: the window of the recovery tool.
//   kestrav-gui                    runs the window until it is closed
//   kestrav-gui --lang en|zh       shows the texts in English (en) or as the
//                                  program's own (zh); without it the locale
//                                  decides (LC_ALL, LC_MESSAGES, LANG: en_*)
//   kestrav-gui --screenshot FILE [--size WxH]
//                                  writes the window in its start-up state
//                                  (at WxH, default its design size) to FILE
//                                  (PNG) and exits; needs no display
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <QApplication>
#include <QScrollArea>
#include <QStyleFactory>

#include "app/Form.h"
#include "gui/MainWindow.h"
#include "gui/QtHost.h"
#include "platform/Translations.h"

int main(int argc, char** argv) {
  const char* screenshot = nullptr;
  int width = 0, height = 0;
  kestrav::SetLanguage(kestrav::LanguageFromEnvironment());
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (std::strcmp(argv[i], "--screenshot") == 0) {
      if (!hasValue) {
        std::fprintf(stderr, "kestrav-gui: --screenshot needs a file name\n");
        return 2;
      }
      screenshot = argv[++i];
    } else if (std::strcmp(argv[i], "--size") == 0) {
      if (!hasValue || std::sscanf(argv[i + 1], "%dx%d", &width, &height) != 2 || width <= 0 || height <= 0) {
        std::fprintf(stderr, "kestrav-gui: --size needs WIDTHxHEIGHT\n");
        return 2;
      }
      ++i;
    } else if (std::strcmp(argv[i], "--lang") == 0) {
      const auto language = hasValue ? kestrav::ParseLanguage(argv[i + 1]) : std::nullopt;
      if (!language) {
        std::fprintf(stderr, "kestrav-gui: --lang needs en or zh\n");
        return 2;
      }
      kestrav::SetLanguage(*language);
      ++i;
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
  // The window fills the scroll area when that is larger than the window's
  // design size, and scrolls when it is smaller.
  QScrollArea frame;
  frame.setFrameShape(QFrame::NoFrame);
  frame.setWidgetResizable(true);
  auto* window = new kestrav::MainWindow(form);
  frame.setWidget(window);
  frame.setWindowTitle(window->windowTitle());
  frame.resize(form.Width, form.Height);
  frame.move(form.Left, form.Top);
  frame.show();

  int status = 0;
  if (screenshot) {
    if (width > 0) frame.resize(width, height);
    QApplication::processEvents();
    if (!kestrav::SaveWindowPicture(*window, QString::fromLocal8Bit(screenshot))) {
      std::fprintf(stderr, "kestrav-gui: cannot write %s\n", screenshot);
      status = 1;
    }
  } else {
    status = QApplication::exec();
  }
  // The window goes before the form it shows.
  delete frame.takeWidget();
  return status;
}
