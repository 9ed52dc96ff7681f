// The "Workbook" stream out of its compound document, through libgsf.
#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QFileInfo>
#include <mutex>

#include "orders/XlsBook.h"
#include "orders/XlsRecords.h"

namespace lomerin {

using xls::damaged;
using xls::refusal;

void quietWorkbookWarnings() {
  // GLib's default handler is process-wide, so this one call mutes the messages that reach it on
  // every thread.
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

QByteArray readWorkbookStream(const QString& path) {
  // The library is initialised on the first read only; a second thread arriving meanwhile waits in
  // call_once until that is finished.
  static std::once_flag ready;
  std::call_once(ready, [] { gsf_init(); });
  // QFileInfo gives 0 for a file that does not exist, so such a path passes the size check and is
  // refused at the opening below.
  const qint64 size = QFileInfo(path).size();
  if (size > kMaxWorkbookBytes)
    throw refusal(QStringLiteral("книга больше %1 МБ, такая книга не читается").arg(kMaxWorkbookBytes >> 20));
  GError* error = nullptr;
  const QByteArray native = QFile::encodeName(path);
  GsfInput* file = gsf_input_stdio_new(native.constData(), &error);
  // The returned pointer alone decides success; the GError is freed unread.
  if (error) g_error_free(error);
  if (!file) throw refusal(QStringLiteral("файл не открывается"));
  error = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(file, &error);
  if (error) g_error_free(error);
  g_object_unref(file);
  if (!ole) {
    // A file that starts like an .xls but has no readable directory counts as damaged; other
    // contents are refused as a different kind of file.
    throw workbookKind(path) == WorkbookKind::Xls ? damaged(QStringLiteral("оглавление книги не читается"))
                                                  : refusal(QStringLiteral("это не книга Excel 97-2003"));
  }
  GsfInput* book = nullptr;
  bool older = false;
  const int children = gsf_infile_num_children(ole);
  // The search stops at the first "Workbook". "Book" is only noted, so a file holding both is read
  // through "Workbook".
  for (int i = 0; i < children && !book; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    if (!name) continue;
    if (qstricmp(name, "Workbook") == 0) book = gsf_infile_child_by_index(ole, i);
    else if (qstricmp(name, "Book") == 0) older = true;
  }
  g_object_unref(ole);
  if (!book) {
    throw refusal(older ? QStringLiteral("книга сохранена в формате Excel 5.0/95 или более раннем; сохраните ее как «Книга Excel "
                                         "97-2003 (*.xls)»")
                        : QStringLiteral("это не книга Excel 97-2003"));
  }
  const gsf_off_t length = gsf_input_size(book);
  // The length comes from the document's own directory, not from the file system, so it is checked
  // again before that much memory is allocated.
  if (length < 0 || length > kMaxWorkbookBytes) {
    g_object_unref(book);
    throw refusal(QStringLiteral("книга больше %1 МБ, такая книга не читается").arg(kMaxWorkbookBytes >> 20));
  }
  QByteArray stream(qsizetype(length), Qt::Uninitialized);
  constexpr qsizetype kBlock = 1 << 20;
  bool ok = true;
  // Reads blocks of 1 MiB: a stream of 2.5 MiB takes three reads, the last of half a block. An
  // empty stream skips the loop and gives an empty array.
  for (qsizetype done = 0; ok && done < stream.size();) {
    const qsizetype n = std::min(kBlock, stream.size() - done);
    ok = gsf_input_read(book, size_t(n), reinterpret_cast<guint8*>(stream.data() + done)) != nullptr;
    done += n;
  }
  g_object_unref(book);
  if (!ok) throw damaged(QStringLiteral("поток книги не читается"));
  return stream;
}

}  // namespace lomerin
