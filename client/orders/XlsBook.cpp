/*
 * Turns the bytes of a BIFF8 workbook stream into the rows of text of one sheet. parseWorkbook
 * makes two passes: readGlobals collects the tabs, the active tab and the shared strings, then
 * readSheet starts at the active tab's offset and feeds its cell records into a Grid. The Grid
 * enforces the sheet limits and pads the rows to one width at the end. The shared strings keep
 * pointers into the stream, so the stream must outlive both passes. Damage and unsupported books
 * leave as exceptions, never as a partial sheet.
 */
#include "orders/XlsBook.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/Errors.h"
#include "core/Formats.h"
#include "orders/XlsRecords.h"

namespace lomerin {
namespace {

using namespace xls;

// The BIFF8 record types handled here; both reading loops step over a type they have no case for.
enum : quint16 {
  kFormula = 0x0006,
  kEof = 0x000A,
  kFilePass = 0x002F,
  kWindow1 = 0x003D,
  kBoundSheet = 0x0085,
  kMulRk = 0x00BD,
  kRString = 0x00D6,
  kSst = 0x00FC,
  kLabelSst = 0x00FD,
  kNumber = 0x0203,
  kLabel = 0x0204,
  kBoolErr = 0x0205,
  kString = 0x0207,
  kRk = 0x027E,
  kBof = 0x0809,
};

// Whole numbers below 1e15 in magnitude are written out in full through qint64, which holds them
// exactly: 1200000.0 gives "1200000", with no exponent or fraction. Other finite values go to
// formatGeneral; infinities and NaN give an empty text.
QString numberText(double d) {
  if (!std::isfinite(d)) return {};
  if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
  return formatGeneral(d);
}

// Unpacks a 32-bit RK number. Bit 1 marks a signed 30-bit integer in the upper bits, bit 0 a value
// stored times 100. For 0xC0E7 both are set: 0xC0E7 >> 2 is 12345, divided by 100 it is 123.45.
double rkValue(quint32 rk) {
  double d;
  if (rk & 0x02) {
    d = double(qint32(rk) >> 2);
  } else {
    // Without bit 1 the upper 30 bits are the top of a double whose remaining bits are zero; the
    // two flag bits are masked off so they do not leak into the value. 0x3FF00000 gives 1.0.
    const quint64 bits = quint64(rk & 0xFFFFFFFCu) << 32;
    std::memcpy(&d, &bits, sizeof d);
  }
  return (rk & 0x01) ? d / 100 : d;
}

QString errorText(quint8 code) {
  switch (code) {
    case 0x00: return QStringLiteral("#NULL!");
    case 0x07: return QStringLiteral("#DIV/0!");
    case 0x0F: return QStringLiteral("#VALUE!");
    case 0x17: return QStringLiteral("#REF!");
    case 0x1D: return QStringLiteral("#NAME?");
    case 0x24: return QStringLiteral("#NUM!");
    case 0x2A: return QStringLiteral("#N/A");
    // An unlisted code keeps its number in the text, so the cell still reads as an error and not
    // as empty.
    default: return QStringLiteral("#ERR%1").arg(code);
  }
}

QString booleanText(bool v) { return v ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ"); }

struct SheetEntry {
  // Counted from the start of the workbook stream; the sheet's own BOF record is expected there.
  quint32 offset = 0;
  quint8 kind = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  QString name;
};

// The shared-string table: where each string starts, read when a kept
// cell first names it (a sheet of which a few columns are kept names a few
// of its strings), then shared by every cell that names it.
class SharedStrings {
 public:
  // Strings vary in length and have no index here, so finding where each starts means walking them
  // all. The walk also proves that each one can be read, which is why at() does not test the
  // result again. The caller bounds count before it is used to reserve memory.
  void load(Segments table, quint32 count) {
    table_ = std::move(table);
    starts_.clear();
    starts_.reserve(count);
    for (quint32 i = 0; i < count; ++i) {
      starts_.push_back(table_.mark());
      if (!table_.string(nullptr)) throw damaged(QStringLiteral("строка %1 таблицы строк").arg(i + 1));
    }
    texts_.assign(starts_.size(), QString());
    read_.assign(starts_.size(), false);
  }
  quint32 size() const { return quint32(starts_.size()); }
  // index < size().
  const QString& at(quint32 index) {
    // A separate flag is needed because an empty text is a valid string and cannot stand for "not
    // read yet".
    if (!read_[index]) {
      table_.seek(starts_[index]);
      table_.string(&texts_[index]);  // walked whole by load()
      read_[index] = true;
    }
    return texts_[index];
  }

 private:
  // Holds pointers into the workbook stream, not copies of its bytes.
  Segments table_;
  std::vector<Segments::Mark> starts_;
  std::vector<QString> texts_;
  std::vector<bool> read_;
};

struct Globals {
  std::vector<SheetEntry> sheets;
  SharedStrings strings;
  quint16 activeTab = 0;
};

// Reads the workbook-wide records up to their EOF record. Sheets are kept in the order of their
// records, because activeTab is an index into that order.
Globals readGlobals(const QByteArray& stream) {
  Records in(stream, 0);
  Record r;
  if (!in.next(r) || r.type != kBof || r.size < 4) throw refusal(QStringLiteral("это не книга Excel 97-2003"));
  const quint16 version = u16(r.data);
  // 0x0600 is the BIFF8 version and 0x0005 marks the workbook-wide part; both must match before
  // later records are read by BIFF8 layouts.
  if (version != 0x0600 || u16(r.data + 2) != 0x0005)
    throw refusal(QStringLiteral("книга сохранена в формате Excel 5.0/95 или более раннем; сохраните ее как «Книга Excel 97-2003 (*.xls)»"));
  Globals g;
  bool ended = false;
  while (!ended && in.next(r)) {
    switch (r.type) {
      case kEof:
        ended = true;
        break;
      case kFilePass:
        // Refused at once: the record bodies that follow are encrypted and would be read as
        // nonsense.
        throw refusal(QStringLiteral("книга защищена паролем; снимите защиту и сохраните книгу заново"));
      case kWindow1:
        // A shorter record is passed over, and the first tab stays the active one.
        if (r.size >= 12) g.activeTab = u16(r.data + 10);
        break;
      case kBoundSheet: {
        if (r.size < 8) throw damaged(QStringLiteral("описание листа"));
        SheetEntry e;
        e.offset = u32(r.data);
        e.kind = r.data[5];
        const quint8 chars = r.data[6];
        const bool wide = r.data[7] & 0x01;
        // The name follows eight fixed bytes, with its length in characters: 5 wide characters
        // need 8 + 10 = 18 bytes. Checked before the loop below reads them.
        if (8 + qsizetype(chars) * (wide ? 2 : 1) > r.size) throw damaged(QStringLiteral("имя листа"));
        const uchar* p = r.data + 8;
        for (int i = 0; i < chars; ++i) e.name.append(QChar(wide ? u16(p + 2 * i) : ushort(p[i])));
        g.sheets.push_back(std::move(e));
        break;
      }
      case kSst: {
        // Also moves the reader past the CONTINUE records, so the loop resumes at the first record
        // after the table.
        Segments s = withContinues(in, r);
        bool ok = true;
        s.dword(&ok);  // uses of the strings in the workbook
        const quint32 unique = s.dword(&ok);
        if (!ok) throw damaged(QStringLiteral("таблица строк"));
        // Every string takes at least three bytes: a count larger than the
        // table could hold is damage, and is not allocated.
        if (qint64(unique) * 3 > s.total()) throw damaged(QStringLiteral("таблица строк"));
        g.strings.load(std::move(s), unique);
        break;
      }
      default:
        break;
    }
  }
  // The records ran out before EOF, so tabs or strings may be lacking.
  if (!ended) throw damaged(QStringLiteral("нет конца описания книги"));
  return g;
}

// The cells of one sheet, row by row, each row as long as its last cell.
class Grid {
 public:
  // A negative count keeps no column, and one above the sheet's limit keeps all of them.
  explicit Grid(int columns) : keep_(quint32(std::clamp<int>(columns, 0, int(kMaxSheetColumns)))) {}
  void set(quint32 row, quint32 column, QString text) {
    // Tested before the column filter, so a cell outside the sheet is refused even when its column
    // would not be kept.
    if (row >= kMaxSheetRows || column >= kMaxSheetColumns)
      throw refusal(QStringLiteral("ячейка %1%2 за пределами листа Excel 97-2003 (%3 строк, %4 столбцов)")
                        .arg(columnLetters(int(std::min<quint32>(column, 0xFFFF))))
                        .arg(row + 1)
                        .arg(kMaxSheetRows)
                        .arg(kMaxSheetColumns));
    if (column >= keep_) return;
    if (row >= rows_.size()) rows_.resize(row + 1);
    QStringList& r = rows_[row];
    if (column >= quint32(r.size())) {
      // Counts allocated places, gaps included. In an empty row, column 9 adds 10, column 4 then
      // adds nothing, and column 11 adds 2. Checked before the row grows, so the limit holds back
      // the allocation itself.
      cells_ += column + 1 - r.size();
      if (cells_ > kMaxSheetCells) throw tooLarge();
      r.resize(column + 1);
    }
    width_ = std::max<qsizetype>(width_, column + 1);
    r[column] = std::move(text);
  }
  // Pads every row to the widest and hands the rows over, so it is called once, after the last
  // set(). The rectangle is checked again because padding can exceed what set() counted: 65,536
  // rows of one cell with a single row 256 wide would become 16,777,216 cells.
  std::vector<QStringList> take() {
    if (qint64(rows_.size()) * width_ > kMaxSheetCells) throw tooLarge();
    for (QStringList& r : rows_) r.resize(width_);
    return std::move(rows_);
  }

 private:
  static OperationError tooLarge() {
    return refusal(QStringLiteral("лист больше %1 ячеек (%2 строк по %3 столбца), такой лист не читается")
                       .arg(kMaxSheetCells)
                       .arg(kMaxSheetRows)
                       .arg(kMaxSheetCells / kMaxSheetRows));
  }
  quint32 keep_;
  std::vector<QStringList> rows_;
  qsizetype width_ = 0;
  qint64 cells_ = 0;
};

// Cell records share a head: row at byte 0, column at 2, format index at 4, content from 6. The
// format index is not read, so a date comes out as its serial number.
XlsSheet readSheet(const QByteArray& stream, Globals& g, const SheetEntry& entry, int columns) {
  XlsSheet sheet;
  sheet.name = entry.name;
  Records in(stream, qsizetype(entry.offset));
  Record r;
  // 0x0010 marks a worksheet; a tab offset that leads anywhere else is treated as damage.
  if (!in.next(r) || r.type != kBof || r.size < 4 || u16(r.data + 2) != 0x0010)
    throw damaged(QStringLiteral("начало листа «%1»").arg(entry.name));
  Grid grid(columns);
  // Sees the current record through the reference to r. Each case calls it before touching the
  // body, since Records only proves that the body lies in the stream, not that it is long enough
  // for its type.
  auto need = [&](quint16 size, const char* what) {
    if (r.size < size) throw damaged(QString::fromUtf8(what));
  };
  auto fail = [&](int row, int column) {
    return damaged(QStringLiteral("ячейка %1%2").arg(columnLetters(column)).arg(row + 1));
  };
  // A text formula's result follows in the next STRING record.
  int pendingRow = -1, pendingColumn = -1;
  for (;;) {
    if (!in.next(r)) throw damaged(QStringLiteral("нет конца листа «%1»").arg(entry.name));
    if (r.type == kEof) break;
    switch (r.type) {
      case kLabelSst: {
        need(10, "ячейка текста");
        const quint32 index = u32(r.data + 6);
        // SharedStrings::at() does not check its index, so it is checked here.
        if (index >= g.strings.size()) throw fail(u16(r.data), u16(r.data + 2));
        grid.set(u16(r.data), u16(r.data + 2), g.strings.at(index));
        break;
      }
      case kLabel:
      case kRString: {
        need(9, "ячейка текста");
        Segments s;
        s.add(r.data + 6, r.size - 6);
        QString text;
        // A text without the flags byte fails here: for 03 00 "ABC" the "A" is taken as flags, and
        // too few bytes are left for three characters. The fallback then reads all three from byte
        // 8.
        if (!s.string(&text)) {
          // Writers of BIFF8 without the flags byte (the text in one byte per character).
          const quint16 chars = u16(r.data + 6);
          if (8 + qsizetype(chars) > r.size) throw fail(u16(r.data), u16(r.data + 2));
          text = QString::fromLatin1(reinterpret_cast<const char*>(r.data + 8), chars);
        }
        grid.set(u16(r.data), u16(r.data + 2), text);
        break;
      }
      case kNumber:
        need(14, "ячейка числа");
        grid.set(u16(r.data), u16(r.data + 2), numberText(f64(r.data + 6)));
        break;
      case kRk:
        need(10, "ячейка числа");
        grid.set(u16(r.data), u16(r.data + 2), numberText(rkValue(u32(r.data + 6))));
        break;
      case kMulRk: {
        need(6, "ячейки чисел");
        const quint16 row = u16(r.data);
        const quint16 first = u16(r.data + 2);
        // Row, first column and last column take 6 bytes, and each cell takes 6: a format index
        // and an RK number. A 24-byte record holds (24 - 6) / 6 = 3 cells; starting at column 2,
        // its last column must say 4.
        const int count = (r.size - 6) / 6;
        if (u16(r.data + r.size - 2) != first + count - 1) throw fail(row, first);
        for (int i = 0; i < count; ++i)
          grid.set(row, first + i, numberText(rkValue(u32(r.data + 4 + 6 * i + 2))));
        break;
      }
      case kBoolErr: {
        need(8, "ячейка логического значения");
        const quint16 row = u16(r.data), column = u16(r.data + 2);
        // Byte 7 tells whether byte 6 is an error code or a truth value.
        if (r.data[7]) {
          const QString e = errorText(r.data[6]);
          sheet.errors.push_back({row, column, e});
          grid.set(row, column, e);
        } else {
          grid.set(row, column, booleanText(r.data[6]));
        }
        break;
      }
      case kFormula: {
        need(20, "ячейка формулы");
        const quint16 row = u16(r.data), column = u16(r.data + 2);
        const uchar* v = r.data + 6;
        // A text result still awaited from an earlier formula is given up, so a later STRING
        // record cannot land in the wrong cell.
        pendingRow = -1;
        // The eight result bytes are a double unless the top two are 0xFFFF, a pattern that would
        // be a NaN; then byte 0 names the kind of result and byte 2 holds a truth value or error
        // code.
        if (u16(v + 6) != 0xFFFF) {
          grid.set(row, column, numberText(f64(v)));
        } else {
          switch (v[0]) {
            case 0:  // text: in the STRING record that follows
              pendingRow = row;
              pendingColumn = column;
              // Places the cell as empty right away; the STRING record overwrites it without
              // counting it again.
              grid.set(row, column, QString());
              break;
            case 1:
              grid.set(row, column, booleanText(v[2]));
              break;
            case 2: {
              const QString e = errorText(v[2]);
              sheet.errors.push_back({row, column, e});
              grid.set(row, column, e);
              break;
            }
            default:  // 3: an empty text
              grid.set(row, column, QString());
              break;
          }
        }
        break;
      }
      case kString: {
        Segments s = withContinues(in, r);
        QString text;
        if (!s.string(&text)) throw damaged(QStringLiteral("результат формулы"));
        // With no formula waiting, the text is decoded and dropped. Unhandled records between a
        // formula and its text leave the wait in place.
        if (pendingRow >= 0) grid.set(quint32(pendingRow), quint32(pendingColumn), text);
        pendingRow = -1;
        break;
      }
      default:
        break;
    }
  }
  // Taken first, because the errors are compared with the final rows. This also drops errors in
  // columns the grid did not keep: value() gives an empty text there, which matches no error.
  sheet.rows = grid.take();
  // A cell written twice shows what was written last: an error only when
  // that was the error.
  std::erase_if(sheet.errors, [&](const XlsCellError& e) {
    return size_t(e.row) >= sheet.rows.size() || sheet.rows[size_t(e.row)].value(e.column) != e.text;
  });
  // XlsSheet::errorAt searches this list by halves and needs it ordered by row, then column.
  std::stable_sort(sheet.errors.begin(), sheet.errors.end(), [](const XlsCellError& a, const XlsCellError& b) {
    return std::make_pair(a.row, a.column) < std::make_pair(b.row, b.column);
  });
  return sheet;
}

}  // namespace

// Letters count from 1 with no zero digit, hence the minus one in each step. Column 27: c = 28
// gives "B", then c = 27 / 26 = 1 gives "A", so "AB". A column of -1 gives an empty text.
QString columnLetters(int column) {
  QString s;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) s.prepend(QChar(u'A' + (c - 1) % 26));
  return s;
}

XlsSheet parseWorkbook(const QByteArray& stream, int columns) {
  Globals g = readGlobals(stream);
  if (g.sheets.empty()) throw refusal(QStringLiteral("в книге нет листов"));
  // The tab the workbook opens at; an index past the tabs opens the first.
  const SheetEntry& active = g.sheets[g.activeTab < g.sheets.size() ? g.activeTab : 0];
  // Another tab is not tried instead: the refusal names the sheet, so the user picks the right
  // one.
  if (active.kind != 0)
    throw refusal(QStringLiteral("книга открывается на листе «%1», а он не таблица; откройте в Excel лист заказа "
                                 "и сохраните книгу")
                      .arg(active.name));
  if (active.offset >= quint32(stream.size())) throw damaged(QStringLiteral("начало листа «%1»").arg(active.name));
  return readSheet(stream, g, active, columns);
}

}  // namespace lomerin
