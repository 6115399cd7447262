// The sweeper program. Options: --demo (the built-in simulated sweeper with its panel),
// --headless --out DIR (with --demo: one sweep without a display, files written to DIR).
#include <QApplication>
#include <QDir>

#include <cstdio>
#include <cstring>

#include "windows/demopanel.h"
#include "windows/mainform.h"
#include "simports.h"

int main(int argc, char** argv) {
  bool demo = false, headless = false;
  QString outDir;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--demo") == 0)
      demo = true;
    else if (std::strcmp(argv[i], "--headless") == 0)
      headless = true;
    else if (std::strcmp(argv[i], "--out") == 0 && i + 1 < argc)
      outDir = QString::fromLocal8Bit(argv[++i]);
  }
  if (headless && !demo) {
    std::fprintf(stderr, "wavelark: --headless needs --demo\n");
    return 2;
  }
  if (headless)
    qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName("wavelark");
  using rf::wavelark::TMainForm;
  rf::simports::RegisterForProcess(); // the port list offers the simulators
  if (headless) {
    if (outDir.isEmpty())
      outDir = QDir::currentPath();
    // The demo's settings and tracks stay in the output folder.
    TMainForm form(QDir(outDir).absoluteFilePath("wavelark-demo"));
    form.resize(1100, 640);
    form.show();
    rf::wavelark::RunHeadlessDemo(form, outDir, [](int code) { QCoreApplication::exit(code); });
    return app.exec();
  }
  TMainForm form;
  form.show();
  if (demo)
    rf::wavelark::StartDemo(form);
  return app.exec();
}
