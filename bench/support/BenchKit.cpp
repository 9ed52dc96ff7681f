/*
 * Runs programs as child processes, measures them, and builds the files and settings they read.
 * runMeasured starts a program through spawnProcess with its output on a pipe, drains the pipe to
 * its end, then collects the exit status and the peak memory figure. BenchSupplier::start brings
 * up the FTP server first, writes files that carry its port and login, and last points env at
 * them. batch and url rely on that state, so start must have returned true before either is used.
 */
#include "BenchKit.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Text.h"


namespace lomerin::bench {

pid_t spawnProcess(const QStringList& command, const QProcessEnvironment& env, const QString& input, int outFd,
                   int extraFd, bool keepErrors) {
  std::vector<QByteArray> argBytes;
  for (const QString& a : command) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  // argv holds bare pointers into argBytes, and envp into envBytes, so both must stay alive and
  // unchanged until the spawn call has returned.
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> envBytes;
  for (const QString& k : env.keys()) envBytes.push_back((k + u'=' + env.value(k)).toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const QByteArray in = QFile::encodeName(input.isEmpty() ? QStringLiteral("/dev/null") : input);
  posix_spawn_file_actions_addopen(&actions, 0, in.constData(), O_RDONLY, 0);
  // The duplicate made as descriptor 1 does not inherit close-on-exec, so the child keeps its
  // output while the pipe's original ends close.
  if (outFd >= 0) posix_spawn_file_actions_adddup2(&actions, outFd, 1);
  else posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!keepErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  if (extraFd >= 0) posix_spawn_file_actions_adddup2(&actions, extraFd, 3);
  pid_t pid = -1;
  // The result is an error number, with 0 for success; errno is not used.
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

Run runMeasured(const QString& program, const QStringList& args, const QProcessEnvironment& env, const QString& input,
                const QByteArray& mark) {
  // One folder and one file name serve every call, so two measured runs must not overlap.
  static QTemporaryDir scratch;
  const QString peakFile = scratch.filePath(QStringLiteral("peak"));
  // Without this, a run that writes no figure would report the previous one's.
  QFile::remove(peakFile);
  Run r;
  int out[2] = {-1, -1};
  if (pipe2(out, O_CLOEXEC) != 0) return r;
  QElapsedTimer t;
  t.start();
  const pid_t pid = spawnProcess(QStringList{QStringLiteral("/usr/bin/time"), QStringLiteral("-f"), QStringLiteral("%M"),
                                             QStringLiteral("-o"), peakFile, program} + args,
                                 env, input, out[1]);
  // While the bench holds a write end, read never sees the end of the output and the loop below
  // would hang.
  close(out[1]);
  if (pid < 0) {
    close(out[0]);
    return r;
  }
  qsizetype scanned = 0;
  char buf[4096];
  // Draining comes before waitpid: a child that filled the pipe with nobody reading would block
  // and never exit.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) {
    r.out.append(buf, n);
    // Lines whole so far, looked at once each for the mark.
    for (qsizetype nl; !mark.isEmpty() && r.markMs < 0 && (nl = r.out.indexOf('\n', scanned)) >= 0; scanned = nl + 1)
      if (QByteArrayView(r.out).sliced(scanned).startsWith(mark)) r.markMs = double(t.nsecsElapsed()) / 1e6;
  }
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.ms = double(t.nsecsElapsed()) / 1e6;
  QFile peak(peakFile);
  if (peak.open(QIODevice::ReadOnly)) {
    // "Command exited with non-zero status N" may come first.
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    // The %M figure is in kilobytes: 51200 becomes 50 MB. An empty file still splits into one
    // empty line, which gives 0.
    r.peakMb = lines.last().trimmed().toDouble() / 1024.0;
  }
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

bool writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// Sorts its own copy, so the caller's order stays. An even count takes the upper middle: 1, 2, 3,
// 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

double percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  // With 10 values, p = 0.95 gives index 9; p = 1 would give 10 and is held at 9.
  return v[std::min(v.size() - 1, size_t(p * double(v.size())))];
}

QString spread(std::vector<double> v) {
  if (v.empty()) return QStringLiteral("-");
  std::sort(v.begin(), v.end());
  return QStringLiteral("%1..%2").arg(v.front(), 0, 'f', 0).arg(v.back(), 0, 'f', 0);
}

QByteArray invoiceText(const QString& doc, int lines) {
  QStringList out;
  out.reserve(lines);
  for (int i = 0; i < lines; ++i) {
    const double psn = 10 + (i * 37) % 9000 + 0.37;
    const double ps0 = psn / 1.1;
    QStringList f = {doc, QString::number(100000 + i), "15.12.2026", QStringLiteral("Товар номер %1 таб. N20").arg(i),
                     "Фарм'Завод", QString::number(psn, 'f', 2), QString::number(1 + i % 7),
                     QString::number(psn * (1 + i % 7), 'f', 2), "01.01.2029", "4600000000017", "SER" + QString::number(i),
                     "РОСС RU.001", QString::number(psn * 0.9, 'f', 2), i % 5 == 0 ? "1" : "0",
                     QString::number(psn * 0.9, 'f', 2), QString::number(ps0 * 0.9, 'f', 2), QString::number(ps0, 'f', 2),
                     "10", "1.00", "11.00", " ", " ", " ", "10130000/01", "Д-15", "01.01.2026", "16.12.2026", "30 дней",
                     "ФармОпт", "Филиал Север", "Германия"};
    out << f.join(u'\t');
  }
  return encode1251(out.join("\r\n") + "\r\n");
}

BenchSupplier::BenchSupplier(const QString& discount) : env(QProcessEnvironment::systemEnvironment()), discount_(discount) {}

bool BenchSupplier::start() {
  if (!ftp.start()) {
    std::fprintf(stderr, "FTP server: %s\n", qPrintable(ftp.error()));
    return false;
  }
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(ftp.root()).mkpath(QString::fromLatin1(sub));
  // The chain stops at the first file that fails, and env is then left untouched.
  const bool written =
      writeBytes(ftp.path(QStringLiteral("Contractors.abf")),
                 encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n"))) &&
      writeBytes(ftp.path(QStringLiteral("68501.ini")),
                 encode1251(QStringLiteral("68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;%1;ООО Аптека;;;;;;25;25\r\n")
                                .arg(discount_))) &&
      writeBytes(dir.filePath(QStringLiteral("Supplier.ini")),
                 encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                           "OwnServerPassword=%3\r\n")
                                .arg(ftp.port())
                                .arg(ftp.user(), ftp.password()))) &&
      writeBytes(dir.filePath(QStringLiteral("profile/Lomerin/Config.ini")), "[Connection]\r\nSFTP=0\r\n");
  if (!written) {
    std::fprintf(stderr, "the bench's files could not be written in %s\n", qPrintable(dir.path()));
    return false;
  }
  env.insert(QStringLiteral("USERPROFILE"), profile());
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), dir.filePath(QStringLiteral("Supplier.ini")));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), dir.filePath(QStringLiteral("keys")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  return true;
}

int BenchSupplier::batch(const QStringList& args) const {
  QProcess p;
  p.setProcessEnvironment(env);
  p.setStandardOutputFile(QProcess::nullDevice());
  p.start(QStringLiteral(LOMERIN_BINARY), QStringList{QStringLiteral("--batch")} + args);
  // A failed start, a crash or a run longer than five minutes gives -1; a process still running is
  // killed when p is destroyed.
  if (!p.waitForFinished(300000) || p.exitStatus() != QProcess::NormalExit) return -1;
  return p.exitCode();
}

QString BenchSupplier::url(const QString& name) const {
  // The name goes in last and unencoded, so a percent sign in it is not taken for a placeholder.
  return QStringLiteral("ftp://%1:%2@127.0.0.1:%3/%4").arg(ftp.user(), ftp.password()).arg(ftp.port()).arg(name);
}

}  // namespace lomerin::bench
