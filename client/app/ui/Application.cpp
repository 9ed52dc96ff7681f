#include "app/ui/Application.h"

#include <QApplication>
#include <QFileInfo>
#include <QGuiApplication>
#include <memory>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <cstdio>
#include <dlfcn.h>
#include <thread>
#include <sys/stat.h>

#include "app/Batch.h"
#include "app/ScheduledRun.h"
#include "app/SingleInstance.h"
#include "app/ui/ProgramIcon.h"
#include "app/ui/TMainForm.h"
#include "core/AppFolders.h"

namespace lomerin {

namespace {

bool waitForScheduledRun(SingleInstance& lock) {
  QProgressDialog wait(QStringLiteral("Идёт запуск по расписанию: обновление прайса, накладные, статусы заказов.\n"
                                      "Программа откроется, как только он закончится."),
                       QStringLiteral("Не ждать"), 0, 0);
  wait.setWindowTitle(QStringLiteral("Lomerin"));
  wait.setMinimumDuration(0);
  QTimer poll;
  QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
    if (lock.acquire()) wait.accept();
  });
  poll.start(500);
  wait.exec();
  return !wait.wasCanceled() && lock.acquire();
}

// The fonts' configuration (some hundred files of rules) is read once, on
// first use of a font: here on a second core while the connection to the
// display is made, rather than in the window's first layout. The library
// is the one the toolkit's own font support has loaded; where there is
// none, the toolkit reads the configuration itself as before.
class FontConfigurationReader {
 public:
  FontConfigurationReader() {
    using Init = int (*)();
    if (auto init = reinterpret_cast<Init>(::dlsym(RTLD_DEFAULT, "FcInit"))) reader_ = std::thread([init] { init(); });
  }
  // Before anything lays out text: one reading, not two side by side.
  void wait() {
    if (reader_.joinable()) reader_.join();
  }
  ~FontConfigurationReader() { wait(); }

 private:
  std::thread reader_;
};

QStringList argumentsOf(int argc, char** argv) {
  QStringList args;
  for (int i = 1; i < argc; ++i) args << QString::fromLocal8Bit(argv[i]);
  return args;
}
}  // namespace

int runApplication(int argc, char** argv) {
  const QStringList args = argumentsOf(argc, argv);
  // The usage and the version need no display and no working folder.
  const QString info = informationRequested(args, QFileInfo(QString::fromLocal8Bit(argv[0])).fileName());
  if (!info.isEmpty()) {
    const QByteArray b = info.toUtf8() + (info.endsWith(u'\n') ? "" : "\n");
    std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
    return std::fflush(stdout) == 0 ? 0 : 1;
  }
  // Every file the program makes (the database, the settings, the logs,
  // what it fetches) is the pharmacy's business: readable by its owner only.
  ::umask(077);
  if (args.contains(QStringLiteral("--batch"))) {
    // Printing lays out fonts and images: it needs the GUI application
    // object, on the offscreen platform unless another one is asked for.
    const qsizetype at = args.indexOf(QStringLiteral("--batch"));
    const bool painting = args.value(at + 1) == u"print";
    if (painting && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    std::unique_ptr<QCoreApplication> app(painting ? new QGuiApplication(argc, argv)
                                                   : new QCoreApplication(argc, argv));
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    return runBatch(args, QCoreApplication::applicationDirPath(), [](const QString& line) {
      const QByteArray b = line.toUtf8();
      std::fwrite(b.constData(), 1, size_t(b.size()), stdout);
      std::fputc('\n', stdout);
      std::fflush(stdout);
    });
  }

  // One running copy per working folder: a second one ends at once, silently.
  const QString workingFolder = workingFolderFor(args, userProfileFolder());
  ensureWorkingFolder(workingFolder);
  SingleInstance lock(workingFolder);
  const bool locked = lock.acquire();
  if (!locked && lock.holderRole() != kScheduledRunRole) return 0;

  FontConfigurationReader fonts;
  QApplication app(argc, argv);
  fonts.wait();
  // A scheduled run has the working folder (the morning's price list and
  // invoices): the window opens once it is done, unless the pharmacist
  // gives up waiting.
  if (!locked && !waitForScheduledRun(lock)) return 0;
  // The crontab line's missed morning run: it starts beside the window and
  // waits for it, as the timer's catch-up does.
  catchUpMissedCronRun(workingFolder, QCoreApplication::applicationFilePath(), accountFromArguments(args));
  app.setApplicationName(QStringLiteral("Lomerin"));
  // The window's own icon: the menu's, also where no icon theme has it.
  app.setWindowIcon(programIcon());
  app.setDesktopFileName(QStringLiteral("lomerin"));
  MainFormOptions options;
  options.arguments = args;
  options.programFolder = QCoreApplication::applicationDirPath();
  TMainForm form(options);
  if (!form.workingFolderReady()) {
    QMessageBox::critical(nullptr, QStringLiteral("Lomerin"),
                          QStringLiteral("Не удается создать рабочую папку \"%1\". Программа будет закрыта.")
                              .arg(form.ctx.workingFolder));
    return 1;
  }
  form.show();
  return app.exec();
}

}  // namespace lomerin
