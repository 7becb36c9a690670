// The console's main block: one instance, its main window, the message loop.
//
// Environment (for tests and screenshots, not needed in use):
//   TORVA_REPORT_RAISE=1     print "listening" on stdout once a later start
//                            can reach this instance, and "raised" whenever
//                            one asked it to come forward
//   TORVA_SCREENSHOT=FILE    save a picture of the main window to FILE (PNG)
//                            once it is shown, then end
#include <signal.h>

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <cstdio>

#include "link/Descriptors.h"
#include "shell/MainForm.h"
#include "shell/SingleInstance.h"

int main(int argc, char** argv) {
  // A write past the file-size limit (ulimit -f) fails with EFBIG, and its
  // caller says the file could not be written (the language switch, Export,
  // Save File, the lock file), instead of the signal ending the console; the
  // programs it starts get the signal at its default.
  FailWritesPastFileSizeLimit();
  EnsureStdDescriptors();

  SingleInstance guard;
  // Another console came forward: end without a window.
  if (!guard.BecomeFirstUnlessAnotherAnswers()) return 0;

  QApplication app(argc, argv);
  QApplication::setApplicationName("TORVAConsole");
  QApplication::setApplicationDisplayName("TORVAConsole");
  const bool report = qEnvironmentVariableIsSet("TORVA_REPORT_RAISE");
  if (guard.StartListening() && report) {
    std::printf("listening\n");
    std::fflush(stdout);
  }

  TMainForm window;
  QObject::connect(&guard, &SingleInstance::raiseRequested, &window, [&window, report] {
    window.BringToFront();
    if (report) {
      std::printf("raised\n");
      std::fflush(stdout);
    }
  });
  window.show();

  const QString shot = qEnvironmentVariable("TORVA_SCREENSHOT");
  if (!shot.isEmpty()) {
    // The pointer goes to the corner first, so no button shows as hovered.
    QCursor::setPos(0, 0);
    QTimer::singleShot(1500, &window, [&window, shot] {
      window.grab().save(shot, "PNG");
      QApplication::quit();
    });
  }
  return app.exec();
}
