#pragma once
// What the benches share: whole processes timed with their peak memory,
// small file and figure helpers, and a supplier of the local FTP test
// server with a registered pharmacy's profile, as the batch runs meet it.
#include <QByteArray>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <sys/types.h>
#include <vector>

#include "support/ServerFixture.h"

namespace lomerin::bench {

struct Run {
  double ms = -1;       // the whole process, from its start to its end
  double markMs = -1;   // when a line that begins with the mark was printed
  double peakMb = 0;    // the peak resident size of it and the children it waited for
  int code = -1;        // the exit code, -1 when it did not exit
  QByteArray out;       // its standard output
};

// Starts `command` (the program found on PATH) with `env`: its standard
// input from `input` (empty: /dev/null), its output to `outFd` (-1:
// /dev/null), its errors to /dev/null unless `keepErrors`, and `extraFd`,
// when given, as its descriptor 3. The child's pid, or -1.
pid_t spawnProcess(const QStringList& command, const QProcessEnvironment& env, const QString& input = {},
                   int outFd = -1, int extraFd = -1, bool keepErrors = true);

// Runs a program to its end under /usr/bin/time (package `time`): a process
// started straight from the bench would count the bench's memory as its own
// (the kernel keeps the high-water mark across exec). `input` is its standard
// input (empty: /dev/null); with a mark, the time of the first output line
// that begins with it is noted.
Run runMeasured(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                const QString& input = {}, const QByteArray& mark = {});

bool writeBytes(const QString& path, const QByteArray& data);

double median(std::vector<double> v);
// The value below which the share `p` (0..1) of the values lie.
double percentile(std::vector<double> v, double p);
// "low..high" of the values, in whole milliseconds.
QString spread(std::vector<double> v);

// An invoice file of `lines` lines, every fifth a vital drug, prices spread
// over the margin bands.
QByteArray invoiceText(const QString& doc, int lines);

// The supplier as the batch runs meet it: the local FTP test server with the
// client's settings (client 68501, the given discount, a pharmacy margin of
// 25 %), its counterparties and folders, a Supplier.ini naming it, and a
// profile whose working folder exchanges over FTP. `env` is what a batch run
// or a window of the program is started with.
class BenchSupplier {
 public:
  explicit BenchSupplier(const QString& discount = QStringLiteral("0"));
  // Starts the server and writes the files; false, with the reason on
  // standard error, when it cannot.
  bool start();
  // Runs `Lomerin --batch ARGS` to its end; its exit code.
  int batch(const QStringList& args) const;

  QTemporaryDir dir;
  test::FtpServer ftp;
  QProcessEnvironment env;
  QString profile() const { return dir.filePath(QStringLiteral("profile")); }
  QString base() const { return dir.filePath(QStringLiteral("profile/Lomerin/base.abs")); }
  QString url(const QString& name) const;

 private:
  QString discount_;
};

}  // namespace lomerin::bench
