/*
 * Turns the first sheet of an .xls file into rows of text, parsing it in a forked child so that a
 * crash or an endless loop in FreeXL stays out of the program. The child runs readXlsSheetHere
 * through encodeResult and writes the serialized answer to a pipe; the parent collects it under a
 * time and a size limit. The child is reaped before anything is decoded, and its exit status
 * decides whether the bytes are decoded at all.
 */
#include "orders/XlsSheet.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <cerrno>
#include <cmath>
#include <freexl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Errors.h"
#include "core/Formats.h"

namespace lomerin {
namespace {

// A workbook wider or longer than Excel 97-2003 allows is no workbook.
constexpr unsigned kMaxRows = 65536;
constexpr unsigned kMaxColumns = 256;

// Closes the workbook on every way out of the reader, exceptions included. Cell texts point into
// FreeXL's memory, so they must be copied before this is destroyed.
struct Handle {
  const void* h = nullptr;
  ~Handle() {
    if (h) freexl_close(h);
  }
};

QString cellText(const FreeXL_CellValue& v) {
  switch (v.type) {
    case FREEXL_CELL_INT:
      return QString::number(v.value.int_value);
    case FREEXL_CELL_DOUBLE: {
      const double d = v.value.double_value;
      // Whole doubles go through qint64, so 12345.0 gives "12345". The 1e15 limit keeps the cast
      // in range and below 2^53, where doubles hold integers exactly; 12.5 and NaN go to
      // formatGeneral.
      if (std::isfinite(d) && d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
      return formatGeneral(d);
    }
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT:
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME:
    case FREEXL_CELL_TIME:
      return v.value.text_value ? QString::fromUtf8(v.value.text_value) : QString();
    default:
      return {};
  }
}

OperationError readFailure(const QString& path, const QString& why) {
  return OperationError(QStringLiteral("Не удается прочитать книгу Excel \"%1\": %2").arg(path, why));
}

// What the reading process sends back: 1 and the rows, or 0 and the text
// of the failure.
QByteArray encodeResult(const QString& path) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  try {
    const XlsSheet sheet = readXlsSheetHere(path);
    out << qint8(1) << quint32(sheet.rows.size());
    for (const QStringList& row : sheet.rows) out << row;
  } catch (const OperationError& e) {
    bytes.clear();
    QDataStream err(&bytes, QIODevice::WriteOnly);
    err << qint8(0) << e.text();
  }
  return bytes;
}

thread_local int readerStatus = 0;

// The largest answer taken from the reading process, and how long it may read.
constexpr qint64 kMaxAnswer = 512ll << 20;
constexpr int kReadSeconds = 120;

}  // namespace

int lastXlsReaderStatus() { return readerStatus; }

XlsSheet readXlsSheet(const QString& path) {
  readerStatus = 0;
  if (!QFile::exists(path)) throw readFailure(path, QStringLiteral("файл не найден"));
  // The workbook is parsed in a child process: a damaged file that makes
  // the library fault or loop ends that process, not the program.
  int fds[2];
  if (pipe(fds) != 0) throw readFailure(path, QStringLiteral("не удается начать чтение"));
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    throw readFailure(path, QStringLiteral("не удается начать чтение"));
  }
  if (child == 0) {
    close(fds[0]);
    const QByteArray bytes = encodeResult(path);
    // One write may take only part of a large answer, so it is repeated from the first unsent
    // byte. A failure other than EINTR exits with 1, which the parent reports as a damaged
    // workbook.
    for (qint64 done = 0; done < bytes.size();) {
      const ssize_t n = write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      done += n;
    }
    // _exit skips the atexit handlers and stdio buffers copied from the parent, which would
    // otherwise run or be flushed twice.
    _exit(0);
  }
  // The parent must drop its copy of the write end: read reports the end only when no writer is
  // left, so the loop would otherwise run to the time limit.
  close(fds[1]);
  QByteArray answer;
  bool tooLong = false, tooLarge = false;
  QElapsedTimer clock;
  clock.start();
  char block[1 << 16];
  for (;;) {
    const qint64 left = qint64(kReadSeconds) * 1000 - clock.elapsed();
    if (left <= 0) {
      tooLong = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    // Waits for the time left but at most a second: with 119500 ms gone it is 500 ms. A timeout
    // just leads back to the deadline check.
    const int ready = poll(&p, 1, int(std::min<qint64>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    answer.append(block, n);
    if (answer.size() > kMaxAnswer) {
      tooLarge = true;
      break;
    }
  }
  close(fds[0]);
  // A child stopped for time or size may still be running, and waitpid would block on it.
  if (tooLong || tooLarge) kill(child, SIGKILL);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  readerStatus = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : (status == 0 ? -1 : status);
  // The limits are reported first, because a killed child would otherwise pass for a damaged
  // workbook.
  if (tooLong) throw readFailure(path, QStringLiteral("книга не прочитана за %1 с").arg(kReadSeconds));
  if (tooLarge) throw readFailure(path, QStringLiteral("лист больше допустимого"));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw readFailure(path, QStringLiteral("книга повреждена"));
  QDataStream in(answer);
  qint8 ok = 0;
  in >> ok;
  // An empty answer leaves ok at 0 and why empty, which gives the damaged text. A text from the
  // child already names the file, so it is thrown unchanged.
  if (ok != 1) {
    QString why;
    in >> why;
    throw OperationError(why.isEmpty() ? readFailure(path, QStringLiteral("книга повреждена")).text() : why);
  }
  quint32 rows = 0;
  in >> rows;
  XlsSheet sheet;
  sheet.rows.reserve(std::min<quint32>(rows, kMaxRows));
  for (quint32 r = 0; r < rows && in.status() == QDataStream::Ok; ++r) {
    QStringList row;
    in >> row;
    sheet.rows.push_back(std::move(row));
  }
  if (in.status() != QDataStream::Ok || sheet.rows.size() != rows)
    throw readFailure(path, QStringLiteral("книга повреждена"));
  return sheet;
}

XlsSheet readXlsSheetHere(const QString& path) {
  auto fail = [&](const QString& why) { return readFailure(path, why); };
  if (!QFile::exists(path)) throw fail(QStringLiteral("файл не найден"));
  Handle book;
  const QByteArray native = QFile::encodeName(path);
  int rc = freexl_open(native.constData(), &book.h);
  if (rc != FREEXL_OK) throw fail(QStringLiteral("это не книга Excel 97-2003 (код %1)").arg(rc));
  unsigned int sheets = 0;
  if (freexl_get_info(book.h, FREEXL_BIFF_SHEET_COUNT, &sheets) != FREEXL_OK || sheets == 0)
    throw fail(QStringLiteral("в книге нет листов"));
  if (freexl_select_active_worksheet(book.h, 0) != FREEXL_OK) throw fail(QStringLiteral("лист не читается"));
  unsigned int rows = 0;
  unsigned short columns = 0;
  if (freexl_worksheet_dimensions(book.h, &rows, &columns) != FREEXL_OK) throw fail(QStringLiteral("лист не читается"));
  // Checked before the reserve, so that a false size in the file cannot drive the allocation.
  if (rows > kMaxRows || columns > kMaxColumns) throw fail(QStringLiteral("лист больше допустимого"));
  XlsSheet sheet;
  sheet.rows.reserve(rows);
  for (unsigned r = 0; r < rows; ++r) {
    QStringList row;
    row.reserve(columns);
    for (unsigned short c = 0; c < columns; ++c) {
      FreeXL_CellValue v;
      if (freexl_get_cell_value(book.h, r, c, &v) != FREEXL_OK)
        throw fail(QStringLiteral("ячейка %1:%2 не читается").arg(r + 1).arg(c + 1));
      row << cellText(v);
    }
    sheet.rows.push_back(std::move(row));
  }
  return sheet;
}

}  // namespace lomerin
