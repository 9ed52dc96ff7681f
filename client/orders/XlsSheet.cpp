#include "orders/XlsSheet.h"

#include <QFile>
#include <cmath>
#include <freexl.h>

#include "core/Errors.h"
#include "core/Formats.h"

namespace lomerin {
namespace {

// A workbook wider or longer than Excel 97-2003 allows is no workbook.
constexpr unsigned kMaxRows = 65536;
constexpr unsigned kMaxColumns = 256;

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

}  // namespace

XlsSheet readXlsSheet(const QString& path) {
  auto fail = [&](const QString& why) {
    return OperationError(QStringLiteral("Не удается прочитать книгу Excel \"%1\": %2").arg(path, why));
  };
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
