#include "orders/XlsBook.h"

#include <gsf/gsf-infile-msole.h>
#include <gsf/gsf-infile.h>
#include <gsf/gsf-input-stdio.h>
#include <gsf/gsf-utils.h>

#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "core/Errors.h"
#include "core/Formats.h"

namespace lomerin {
namespace {

enum : quint16 {
  kFormula = 0x0006,
  kEof = 0x000A,
  kFilePass = 0x002F,
  kContinue = 0x003C,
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

// The largest record body BIFF8 writes; a longer one is damage.
constexpr quint16 kMaxRecord = 8224;

OperationError refusal(const QString& why) { return OperationError(why); }
OperationError damaged(const QString& what) { return refusal(QStringLiteral("книга повреждена (%1)").arg(what)); }

quint16 u16(const uchar* p) { return qFromLittleEndian<quint16>(p); }
quint32 u32(const uchar* p) { return qFromLittleEndian<quint32>(p); }
double f64(const uchar* p) {
  const quint64 bits = qFromLittleEndian<quint64>(p);
  double d;
  std::memcpy(&d, &bits, sizeof d);
  return d;
}

struct Record {
  quint16 type = 0;
  const uchar* data = nullptr;
  quint16 size = 0;
};

// The records of the stream from an offset on, each checked to lie inside it.
class Records {
 public:
  Records(const QByteArray& s, qsizetype from)
      : base_(reinterpret_cast<const uchar*>(s.constData())), size_(s.size()), pos_(from) {}
  bool next(Record& r) {
    if (pos_ + 4 > size_) return false;
    r.type = u16(base_ + pos_);
    r.size = u16(base_ + pos_ + 2);
    if (r.size > kMaxRecord || pos_ + 4 + r.size > size_)
      throw damaged(QStringLiteral("запись по смещению %1 выходит за конец книги").arg(pos_));
    r.data = base_ + pos_ + 4;
    pos_ += 4 + r.size;
    return true;
  }
  quint16 peekType() const { return pos_ + 4 <= size_ ? u16(base_ + pos_) : quint16(0); }

 private:
  const uchar* base_;
  qsizetype size_;
  qsizetype pos_;
};

// A record's body and the bodies of the CONTINUE records after it, read as
// one: a text that runs on into the next body repeats its flags byte there.
class Segments {
 public:
  void add(const uchar* p, qsizetype n) { parts_.push_back({p, n}); }
  qsizetype total() const {
    qsizetype t = 0;
    for (const auto& p : parts_) t += p.second;
    return t;
  }
  bool atEnd() {
    settle();
    return part_ >= parts_.size();
  }
  // n raw bytes, across bodies; false when the data ends first.
  bool read(uchar* out, qsizetype n) {
    while (n > 0) {
      settle();
      if (part_ >= parts_.size()) return false;
      const qsizetype take = std::min(n, parts_[part_].second - off_);
      if (out) {
        std::memcpy(out, parts_[part_].first + off_, size_t(take));
        out += take;
      }
      off_ += take;
      n -= take;
    }
    return true;
  }
  bool skip(qint64 n) {
    while (n > 0) {
      settle();
      if (part_ >= parts_.size()) return false;
      const qint64 take = std::min<qint64>(n, parts_[part_].second - off_);
      off_ += take;
      n -= take;
    }
    return true;
  }
  quint8 byte(bool* ok) {
    uchar b = 0;
    *ok = read(&b, 1) && *ok;
    return b;
  }
  quint16 word(bool* ok) {
    uchar b[2] = {};
    *ok = read(b, 2) && *ok;
    return u16(b);
  }
  quint32 dword(bool* ok) {
    uchar b[4] = {};
    *ok = read(b, 4) && *ok;
    return u32(b);
  }
  // A BIFF8 unicode string: 16-bit length, flags, optional rich-text and
  // phonetic counts, the characters (one or two bytes each, the width
  // restated at each body boundary), then the runs and the phonetic block.
  bool string(QString* text) {
    bool ok = true;
    const quint16 chars = word(&ok);
    const quint8 flags = byte(&ok);
    if (!ok) return false;
    quint16 runs = 0;
    quint32 phonetic = 0;
    if (flags & 0x08) runs = word(&ok);
    if (flags & 0x04) phonetic = dword(&ok);
    if (!ok) return false;
    text->clear();
    text->reserve(chars);
    bool wide = flags & 0x01;
    for (quint16 left = chars; left > 0;) {
      if (part_ >= parts_.size() || off_ >= parts_[part_].second) {
        // The characters go on in the next body, behind a new flags byte.
        if (part_ + 1 >= parts_.size()) return false;
        ++part_;
        off_ = 0;
        const quint8 f = byte(&ok);
        if (!ok) return false;
        wide = f & 0x01;
        continue;
      }
      const qsizetype width = wide ? 2 : 1;
      const qsizetype here = std::min<qsizetype>(left, (parts_[part_].second - off_) / width);
      if (here == 0) return false;  // half a character before the boundary
      const uchar* p = parts_[part_].first + off_;
      if (wide) {
        for (qsizetype i = 0; i < here; ++i) text->append(QChar(u16(p + 2 * i)));
      } else {
        for (qsizetype i = 0; i < here; ++i) text->append(QChar(ushort(p[i])));
      }
      off_ += here * width;
      left = quint16(left - here);
    }
    return skip(qint64(runs) * 4) && skip(phonetic);
  }

 private:
  void settle() {
    while (part_ < parts_.size() && off_ >= parts_[part_].second) {
      ++part_;
      off_ = 0;
    }
  }
  std::vector<std::pair<const uchar*, qsizetype>> parts_;
  size_t part_ = 0;
  qsizetype off_ = 0;
};

// The record and the CONTINUE records that follow it.
Segments withContinues(Records& in, const Record& first) {
  Segments s;
  s.add(first.data, first.size);
  Record c;
  while (in.peekType() == kContinue && in.next(c)) s.add(c.data, c.size);
  return s;
}

QString numberText(double d) {
  if (!std::isfinite(d)) return {};
  if (d == std::floor(d) && std::fabs(d) < 1e15) return QString::number(qint64(d));
  return formatGeneral(d);
}

double rkValue(quint32 rk) {
  double d;
  if (rk & 0x02) {
    d = double(qint32(rk) >> 2);
  } else {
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
    default: return QStringLiteral("#ERR%1").arg(code);
  }
}

QString booleanText(bool v) { return v ? QStringLiteral("ИСТИНА") : QStringLiteral("ЛОЖЬ"); }

struct SheetEntry {
  quint32 offset = 0;
  quint8 kind = 0;  // 0 worksheet, 1 macro sheet, 2 chart, 6 module
  QString name;
};

struct Globals {
  std::vector<SheetEntry> sheets;
  QStringList strings;
  quint16 activeTab = 0;
};

Globals readGlobals(const QByteArray& stream) {
  Records in(stream, 0);
  Record r;
  if (!in.next(r) || r.type != kBof || r.size < 4) throw refusal(QStringLiteral("это не книга Excel 97-2003"));
  const quint16 version = u16(r.data);
  if (version != 0x0600 || u16(r.data + 2) != 0x0005)
    throw refusal(QStringLiteral("книга сохранена в формате старше Excel 97; сохраните ее как «Книга Excel 97-2003 (*.xls)»"));
  Globals g;
  bool ended = false;
  while (!ended && in.next(r)) {
    switch (r.type) {
      case kEof:
        ended = true;
        break;
      case kFilePass:
        throw refusal(QStringLiteral("книга защищена паролем; снимите защиту и сохраните книгу заново"));
      case kWindow1:
        if (r.size >= 12) g.activeTab = u16(r.data + 10);
        break;
      case kBoundSheet: {
        if (r.size < 8) throw damaged(QStringLiteral("описание листа"));
        SheetEntry e;
        e.offset = u32(r.data);
        e.kind = r.data[5];
        const quint8 chars = r.data[6];
        const bool wide = r.data[7] & 0x01;
        if (8 + qsizetype(chars) * (wide ? 2 : 1) > r.size) throw damaged(QStringLiteral("имя листа"));
        const uchar* p = r.data + 8;
        for (int i = 0; i < chars; ++i) e.name.append(QChar(wide ? u16(p + 2 * i) : ushort(p[i])));
        g.sheets.push_back(std::move(e));
        break;
      }
      case kSst: {
        Segments s = withContinues(in, r);
        bool ok = true;
        s.dword(&ok);  // uses of the strings in the workbook
        const quint32 unique = s.dword(&ok);
        if (!ok) throw damaged(QStringLiteral("таблица строк"));
        // Every string takes at least three bytes: a count larger than the
        // table could hold is damage, and is not allocated.
        if (qint64(unique) * 3 > s.total()) throw damaged(QStringLiteral("таблица строк"));
        g.strings.reserve(qsizetype(unique));
        QString text;
        for (quint32 i = 0; i < unique; ++i) {
          if (!s.string(&text)) throw damaged(QStringLiteral("строка %1 таблицы строк").arg(i + 1));
          g.strings << text;
        }
        break;
      }
      default:
        break;
    }
  }
  if (!ended) throw damaged(QStringLiteral("нет конца описания книги"));
  return g;
}

// The cells of one sheet, row by row, each row as long as its last cell.
class Grid {
 public:
  void set(quint32 row, quint32 column, QString text) {
    if (row >= kMaxSheetRows || column >= kMaxSheetColumns)
      throw refusal(QStringLiteral("ячейка %1%2 за пределами листа Excel 97-2003 (%3 строк, %4 столбцов)")
                        .arg(columnLetters(int(std::min<quint32>(column, 0xFFFF))))
                        .arg(row + 1)
                        .arg(kMaxSheetRows)
                        .arg(kMaxSheetColumns));
    if (row >= rows_.size()) rows_.resize(row + 1);
    QStringList& r = rows_[row];
    if (column >= quint32(r.size())) {
      cells_ += column + 1 - r.size();
      if (cells_ > kMaxSheetCells) throw tooLarge();
      r.resize(column + 1);
    }
    width_ = std::max<qsizetype>(width_, column + 1);
    r[column] = std::move(text);
  }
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
  std::vector<QStringList> rows_;
  qsizetype width_ = 0;
  qint64 cells_ = 0;
};

XlsSheet readSheet(const QByteArray& stream, const Globals& g, const SheetEntry& entry) {
  XlsSheet sheet;
  sheet.name = entry.name;
  Records in(stream, qsizetype(entry.offset));
  Record r;
  if (!in.next(r) || r.type != kBof || r.size < 4 || u16(r.data + 2) != 0x0010)
    throw damaged(QStringLiteral("начало листа «%1»").arg(entry.name));
  Grid grid;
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
        if (index >= quint32(g.strings.size())) throw fail(u16(r.data), u16(r.data + 2));
        grid.set(u16(r.data), u16(r.data + 2), g.strings[qsizetype(index)]);
        break;
      }
      case kLabel:
      case kRString: {
        need(9, "ячейка текста");
        Segments s;
        s.add(r.data + 6, r.size - 6);
        QString text;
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
        const int count = (r.size - 6) / 6;
        if (u16(r.data + r.size - 2) != first + count - 1) throw fail(row, first);
        for (int i = 0; i < count; ++i)
          grid.set(row, first + i, numberText(rkValue(u32(r.data + 4 + 6 * i + 2))));
        break;
      }
      case kBoolErr: {
        need(8, "ячейка логического значения");
        const quint16 row = u16(r.data), column = u16(r.data + 2);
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
        pendingRow = -1;
        if (u16(v + 6) != 0xFFFF) {
          grid.set(row, column, numberText(f64(v)));
        } else {
          switch (v[0]) {
            case 0:  // text: in the STRING record that follows
              pendingRow = row;
              pendingColumn = column;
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
        if (pendingRow >= 0) grid.set(quint32(pendingRow), quint32(pendingColumn), text);
        pendingRow = -1;
        break;
      }
      default:
        break;
    }
  }
  sheet.rows = grid.take();
  // A cell written twice shows what was written last: an error only when
  // that was the error.
  std::erase_if(sheet.errors, [&](const XlsCellError& e) {
    return sheet.rows[size_t(e.row)].value(e.column) != e.text;
  });
  std::stable_sort(sheet.errors.begin(), sheet.errors.end(), [](const XlsCellError& a, const XlsCellError& b) {
    return std::make_pair(a.row, a.column) < std::make_pair(b.row, b.column);
  });
  return sheet;
}

}  // namespace

QString columnLetters(int column) {
  QString s;
  for (int c = column + 1; c > 0; c = (c - 1) / 26) s.prepend(QChar(u'A' + (c - 1) % 26));
  return s;
}

XlsSheet parseWorkbook(const QByteArray& stream) {
  const Globals g = readGlobals(stream);
  if (g.sheets.empty()) throw refusal(QStringLiteral("в книге нет листов"));
  // The tab the workbook opens at; an index past the tabs opens the first.
  const SheetEntry& active = g.sheets[g.activeTab < g.sheets.size() ? g.activeTab : 0];
  if (active.kind != 0)
    throw refusal(QStringLiteral("книга открывается на листе «%1», а он не таблица; откройте в Excel лист заказа "
                                 "и сохраните книгу")
                      .arg(active.name));
  if (active.offset >= quint32(stream.size())) throw damaged(QStringLiteral("начало листа «%1»").arg(active.name));
  return readSheet(stream, g, active);
}

void quietWorkbookWarnings() {
  g_log_set_default_handler([](const gchar*, GLogLevelFlags, const gchar*, gpointer) {}, nullptr);
}

QByteArray readWorkbookStream(const QString& path) {
  static std::once_flag ready;
  std::call_once(ready, [] { gsf_init(); });
  const qint64 size = QFileInfo(path).size();
  if (size > kMaxWorkbookBytes)
    throw refusal(QStringLiteral("книга больше %1 МБ, такая книга не читается").arg(kMaxWorkbookBytes >> 20));
  GError* error = nullptr;
  const QByteArray native = QFile::encodeName(path);
  GsfInput* file = gsf_input_stdio_new(native.constData(), &error);
  if (error) g_error_free(error);
  if (!file) throw refusal(QStringLiteral("файл не открывается"));
  error = nullptr;
  GsfInfile* ole = gsf_infile_msole_new(file, &error);
  if (error) g_error_free(error);
  g_object_unref(file);
  if (!ole) {
    throw workbookKind(path) == WorkbookKind::Xls ? damaged(QStringLiteral("оглавление книги не читается"))
                                                  : refusal(QStringLiteral("это не книга Excel 97-2003"));
  }
  GsfInput* book = nullptr;
  bool older = false;
  const int children = gsf_infile_num_children(ole);
  for (int i = 0; i < children && !book; ++i) {
    const char* name = gsf_infile_name_by_index(ole, i);
    if (!name) continue;
    if (qstricmp(name, "Workbook") == 0) book = gsf_infile_child_by_index(ole, i);
    else if (qstricmp(name, "Book") == 0) older = true;
  }
  g_object_unref(ole);
  if (!book) {
    throw refusal(older ? QStringLiteral("книга сохранена в формате старше Excel 97; сохраните ее как «Книга Excel "
                                         "97-2003 (*.xls)»")
                        : QStringLiteral("это не книга Excel 97-2003"));
  }
  const gsf_off_t length = gsf_input_size(book);
  if (length < 0 || length > kMaxWorkbookBytes) {
    g_object_unref(book);
    throw refusal(QStringLiteral("книга больше %1 МБ, такая книга не читается").arg(kMaxWorkbookBytes >> 20));
  }
  QByteArray stream(qsizetype(length), Qt::Uninitialized);
  constexpr qsizetype kBlock = 1 << 20;
  bool ok = true;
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
