/*
 * Reads an .xls sheet in a forked child process and brings the result back through a pipe.
 * readXlsSheet forks; the child runs readXlsSheetHere and serializes the sheet or the failure
 * text, while the parent collects the bytes under a time and a size limit, reaps the child and
 * only then decodes. The encoder and the decoder must agree field by field. The rest recognizes
 * workbook kinds by their first bytes and looks up cell errors in the sorted list.
 */
#include "orders/XlsSheet.h"

#include <QDataStream>
#include <QElapsedTimer>
#include <QFile>
#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "core/Errors.h"
#include "orders/XlsBook.h"

namespace lomerin {
namespace {

OperationError readFailure(const QString& path, const QString& why) {
  return OperationError(QStringLiteral("Не удается прочитать книгу Excel \"%1\": %2").arg(path, why));
}

// What the reading process sends back: 1 and the rows, or 0 and the text
// of the failure.
QByteArray encodeResult(const QString& path, int columns) {
  QByteArray bytes;
  QDataStream out(&bytes, QIODevice::WriteOnly);
  try {
    const XlsSheet sheet = readXlsSheetHere(path, columns);
    out << qint8(1) << sheet.name << quint32(sheet.errors.size());
    for (const XlsCellError& e : sheet.errors) out << qint32(e.row) << qint32(e.column) << e.text;
    out << quint32(sheet.rows.size());
    for (const QStringList& row : sheet.rows) out << row;
  } catch (const OperationError& e) {
    // The text already names the file, since readXlsSheetHere adds the path, and the parent passes
    // it on as it is.
    bytes.clear();
    QDataStream err(&bytes, QIODevice::WriteOnly);
    err << qint8(0) << e.text();
  }
  return bytes;
}

// Kept per thread, so reads on different threads do not overwrite each other's status.
thread_local int readerStatus = 0;

// The largest answer taken from the reading process, and how long it may read.
constexpr qint64 kMaxAnswer = 512ll << 20;
constexpr int kReadSeconds = 120;

}  // namespace

// Reset at the start of each readXlsSheet on this thread. Otherwise it is a raw wait status, not
// an exit code: on Linux, exit code 1 shows as 256 and a SIGKILL as 9. A refusal the child
// reported in its answer leaves 0.
int lastXlsReaderStatus() { return readerStatus; }

XlsSheet readXlsSheet(const QString& path, int columns) {
  readerStatus = 0;
  if (!QFile::exists(path)) throw readFailure(path, QStringLiteral("файл не найден"));
  // The workbook is parsed in a child process: a damaged file that makes
  // the reader fault or loop ends that process, not the program.
  int fds[2];
  if (pipe(fds) != 0) throw readFailure(path, QStringLiteral("не удается начать чтение"));
  const pid_t child = fork();
  if (child < 0) {
    close(fds[0]);
    close(fds[1]);
    throw readFailure(path, QStringLiteral("не удается начать чтение"));
  }
  if (child == 0) {
    // With its own copy of the read end open, the child would not notice that the parent had
    // stopped reading and could block in write for good.
    close(fds[0]);
    quietWorkbookWarnings();
    const QByteArray bytes = encodeResult(path, columns);
    for (qint64 done = 0; done < bytes.size();) {
      // A pipe may take only part of the bytes, so the loop goes on from what was written.
      const ssize_t n = write(fds[1], bytes.constData() + done, size_t(bytes.size() - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(1);
      done += n;
    }
    // _exit skips the exit handlers and stream buffers copied from the parent, which must not run
    // twice.
    _exit(0);
  }
  // The end of the answer shows as end of file, which comes only when no write end is open; this
  // copy would hold it back.
  close(fds[1]);
  QByteArray answer;
  bool tooLong = false, tooLarge = false;
  QElapsedTimer clock;
  clock.start();
  char block[1 << 16];
  for (;;) {
    // The limit covers the whole exchange, not each wait. Waits last at most a second, so the
    // clock is looked at again even when nothing arrives.
    const qint64 left = qint64(kReadSeconds) * 1000 - clock.elapsed();
    if (left <= 0) {
      tooLong = true;
      break;
    }
    pollfd p{fds[0], POLLIN, 0};
    const int ready = poll(&p, 1, int(std::min<qint64>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], block, sizeof block);
    if (n < 0 && errno == EINTR) continue;
    // End of file: the child has finished or died. Which of the two is told by its exit status
    // below.
    if (n <= 0) break;
    answer.append(block, n);
    if (answer.size() > kMaxAnswer) {
      tooLarge = true;
      break;
    }
  }
  close(fds[0]);
  // Must come before waitpid, which would otherwise wait on a child that may be looping.
  if (tooLong || tooLarge) kill(child, SIGKILL);
  int status = 0;
  // Collects the child so that no zombie stays behind; a signal arriving meanwhile only restarts
  // the wait.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  readerStatus = WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : (status == 0 ? -1 : status);
  // The limits are reported before the status is judged, because a child killed above would
  // otherwise be called a damaged book.
  if (tooLong) throw readFailure(path, QStringLiteral("книга не прочитана за %1 с").arg(kReadSeconds));
  if (tooLarge) throw readFailure(path, QStringLiteral("лист больше %1 МБ текста, такой лист не читается").arg(kMaxAnswer >> 20));
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw readFailure(path, QStringLiteral("книга повреждена"));
  QDataStream in(answer);
  qint8 ok = 0;
  in >> ok;
  // An empty answer leaves ok at 0 and why empty, which ends in the general text about a damaged
  // book.
  if (ok != 1) {
    QString why;
    in >> why;
    throw OperationError(why.isEmpty() ? readFailure(path, QStringLiteral("книга повреждена")).text() : why);
  }
  XlsSheet sheet;
  quint32 errors = 0;
  in >> sheet.name >> errors;
  // Stops at the first failed read and at the cell limit, so a wrong count cannot make the list
  // grow without end; the size comparison below then refuses the answer.
  for (quint32 i = 0; i < errors && i < kMaxSheetCells && in.status() == QDataStream::Ok; ++i) {
    XlsCellError e;
    qint32 row = 0, column = 0;
    in >> row >> column >> e.text;
    e.row = row;
    e.column = column;
    sheet.errors.push_back(std::move(e));
  }
  quint32 rows = 0;
  in >> rows;
  std::stable_sort(sheet.errors.begin(), sheet.errors.end(), [](const XlsCellError& a, const XlsCellError& b) {
    return std::make_pair(a.row, a.column) < std::make_pair(b.row, b.column);
  });
  if (sheet.errors.size() != errors || rows > kMaxSheetRows) throw readFailure(path, QStringLiteral("книга повреждена"));
  sheet.rows.reserve(rows);
  for (quint32 r = 0; r < rows && in.status() == QDataStream::Ok; ++r) {
    QStringList row;
    in >> row;
    sheet.rows.push_back(std::move(row));
  }
  // Reading past the end sets the stream's status, so a cut-off answer is refused and not returned
  // with blank rows.
  if (in.status() != QDataStream::Ok || sheet.rows.size() != rows)
    throw readFailure(path, QStringLiteral("книга повреждена"));
  return sheet;
}

// Parses in the calling process, without the time limit or the protection of a child. Failures
// from the stream reader and the parser carry the reason alone and get the path here.
XlsSheet readXlsSheetHere(const QString& path, int columns) {
  if (!QFile::exists(path)) throw readFailure(path, QStringLiteral("файл не найден"));
  const WorkbookKind kind = workbookKind(path);
  // Only recognized newer formats are refused here; an unknown kind goes on, and
  // readWorkbookStream gives the reason. Thrown outside the try, so the path is not added twice.
  if (kind == WorkbookKind::Xlsx || kind == WorkbookKind::Ods) throw readFailure(path, unsupportedWorkbookText(kind));
  try {
    return parseWorkbook(readWorkbookStream(path), columns);
  } catch (const OperationError& e) {
    throw readFailure(path, e.text());
  }
}

// Binary search, valid only while errors is sorted by row, then column. Gives an empty text for a
// cell without an error.
QString XlsSheet::errorAt(int row, int column) const {
  const auto it = std::lower_bound(errors.begin(), errors.end(), std::make_pair(row, column),
                                   [](const XlsCellError& e, const std::pair<int, int>& at) {
                                     return std::make_pair(e.row, e.column) < at;
                                   });
  return it != errors.end() && it->row == row && it->column == column ? it->text : QString();
}

WorkbookKind workbookKind(const QString& path) {
  QFile f(path);
  // A file that cannot be opened gives the same answer as one of an unknown kind.
  if (!f.open(QIODevice::ReadOnly)) return WorkbookKind::None;
  // The start of a compound document, or of a zip archive whose first
  // entries name the parts of an Office Open XML or OpenDocument workbook.
  const QByteArray head = f.read(64 << 10);
  if (head.startsWith("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1")) return WorkbookKind::Xls;
  if (!head.startsWith("PK\x03\x04")) return WorkbookKind::None;
  // A plain search works because zip keeps entry names uncompressed, and OpenDocument stores its
  // media type uncompressed as the first entry.
  if (head.contains("application/vnd.oasis.opendocument.spreadsheet")) return WorkbookKind::Ods;
  if (head.contains("xl/") || head.contains("[Content_Types].xml")) return WorkbookKind::Xlsx;
  return WorkbookKind::None;
}

QString workbookKindName(WorkbookKind kind) {
  switch (kind) {
    case WorkbookKind::Xls: return QStringLiteral("книга Excel 97-2003 (.xls)");
    case WorkbookKind::Xlsx: return QStringLiteral("книга Excel 2007 и новее (.xlsx)");
    case WorkbookKind::Ods: return QStringLiteral("таблица OpenDocument (.ods)");
    default: return {};
  }
}

// Empty for Xls and None, which have no such refusal.
QString unsupportedWorkbookText(WorkbookKind kind) {
  if (kind != WorkbookKind::Xlsx && kind != WorkbookKind::Ods) return {};
  return QStringLiteral("это %1, такие книги не поддерживаются; откройте ее в Excel или LibreOffice и сохраните как "
                        "«Книга Excel 97-2003 (*.xls)»")
      .arg(workbookKindName(kind));
}

}  // namespace lomerin
