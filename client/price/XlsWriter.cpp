// glib's headers come before Qt's: Qt's keyword macros would clash with them.
#include <gsf/gsf-outfile-msole.h>
#include <gsf/gsf-outfile.h>
#include <gsf/gsf-output-memory.h>
#include <gsf/gsf-utils.h>

#include "price/XlsWriter.h"

#include <QSaveFile>
#include <cmath>
#include <cstring>
#include <mutex>

namespace lomerin {
namespace {

// Record types.
constexpr quint16 kBof = 0x0809, kEof = 0x000A, kCodePage = 0x0042, kWindow1 = 0x003D,
                  kDateMode = 0x0022, kFont = 0x0031, kFormat = 0x041E, kXf = 0x00E0,
                  kStyle = 0x0293, kBoundSheet = 0x0085, kSst = 0x00FC, kContinue = 0x003C,
                  kExtSst = 0x00FF, kFooter = 0x0015, kDimensions = 0x0200, kRow = 0x0208,
                  kNumber = 0x0203, kLabelSst = 0x00FD, kBoolErr = 0x0205, kWindow2 = 0x023E;

// The longest data part of one record; longer data goes on in CONTINUE records.
constexpr int kMaxRecordData = 8224;

// Cell formats: XF 0-14 are the style formats every workbook carries, 15 is
// the default cell format, then ours.
constexpr quint16 kXfCell = 15, kXfBold = 16, kXfDate = 17, kXfDateBold = 18;
// Font indexes as the XF records count them (there is no font 4).
constexpr quint16 kFontNormal = 0, kFontBold = 5;
constexpr quint16 kDateFormat = 164;  // first number format index free for our own

// Rows per block of ROW records followed by their cells.
constexpr int kRowsPerBlock = 32;

void put8(QByteArray& b, quint8 v) { b.append(char(v)); }
void put16(QByteArray& b, quint16 v) {
  b.append(char(v & 0xFF));
  b.append(char(v >> 8));
}
void put32(QByteArray& b, quint32 v) {
  put16(b, quint16(v & 0xFFFF));
  put16(b, quint16(v >> 16));
}
void putDouble(QByteArray& b, double v) {
  quint64 bits;
  std::memcpy(&bits, &v, sizeof bits);
  put32(b, quint32(bits & 0xFFFFFFFFu));
  put32(b, quint32(bits >> 32));
}
void set32(QByteArray& b, qsizetype at, quint32 v) {
  for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
}

void record(QByteArray& out, quint16 type, const QByteArray& data) {
  Q_ASSERT(data.size() <= kMaxRecordData);
  put16(out, type);
  put16(out, quint16(data.size()));
  out += data;
}

// Texts whose characters all lie in U+0000..U+00FF are stored one byte per
// character ("compressed"), all others as UTF-16LE.
bool compressible(const QString& s) {
  for (QChar c : s)
    if (c.unicode() > 0xFF) return false;
  return true;
}

void putChars(QByteArray& b, const QString& s, qsizetype from, qsizetype count, bool wide) {
  for (qsizetype i = from; i < from + count; ++i) {
    const char16_t u = s[i].unicode();
    if (wide)
      put16(b, u);
    else
      put8(b, quint8(u));
  }
}

// A string with a one-byte length (sheet and font names).
void putShortString(QByteArray& b, const QString& s) {
  const bool wide = !compressible(s);
  put8(b, quint8(s.size()));
  put8(b, wide ? 1 : 0);
  putChars(b, s, 0, s.size(), wide);
}

// A string with a two-byte length (footer, number formats).
void putString(QByteArray& b, const QString& s) {
  const bool wide = !compressible(s);
  put16(b, quint16(s.size()));
  put8(b, wide ? 1 : 0);
  putChars(b, s, 0, s.size(), wide);
}

QByteArray bof(quint16 substream) {
  QByteArray d;
  put16(d, 0x0600);  // BIFF8
  put16(d, substream);
  put16(d, 0x0DBB);  // build
  put16(d, 0x07CC);  // year
  put32(d, 0);       // file history flags
  put32(d, 0x06);    // lowest version that can read all records
  return d;
}

QByteArray font(bool bold) {
  QByteArray d;
  put16(d, 200);                  // height in twips: 10 points
  put16(d, bold ? 0x0001 : 0);    // options (bit 0: bold, for older readers)
  put16(d, 0x7FFF);               // colour: automatic
  put16(d, bold ? 700 : 400);     // weight
  put16(d, 0);                    // no super/subscript
  put8(d, 0);                     // no underline
  put8(d, 0);                     // family
  put8(d, 204);                   // character set: Cyrillic
  put8(d, 0);
  putShortString(d, QStringLiteral("Arial"));
  return d;
}

QByteArray xf(quint16 fontIndex, quint16 formatIndex, bool style, quint8 usedAttributes) {
  QByteArray d;
  put16(d, fontIndex);
  put16(d, formatIndex);
  // Locked; a style format has the style bit and no parent, a cell format
  // has the Normal style (XF 0) as its parent.
  put16(d, style ? 0xFFF5 : 0x0001);
  put8(d, 0x20);  // general alignment, bottom
  put8(d, 0);     // no rotation
  put8(d, 0);     // no indent
  put8(d, usedAttributes);
  put32(d, 0);       // no borders
  put32(d, 0);       // no border colours, no pattern
  put16(d, 0x20C0);  // pattern colours: window text on window background
  return d;
}

// The shared string table: SST with as many CONTINUE records as needed,
// and the EXTSST that indexes it; `out` is the stream from its start, so
// its size is the position of the next record.
void putSharedStrings(QByteArray& out, const QStringList& strings, quint32 uses) {
  const int count = int(strings.size());
  const int perBucket = std::max(8, (count + 127) / 128);
  QByteArray ext;
  put16(ext, quint16(perBucket));

  QByteArray data;
  put32(data, uses);
  put32(data, quint32(count));
  quint16 type = kSst;
  auto flush = [&] {
    record(out, type, data);
    data.clear();
    type = kContinue;
  };
  for (int i = 0; i < count; ++i) {
    const QString& s = strings[i];
    const bool wide = !compressible(s);
    const int charSize = wide ? 2 : 1;
    // The length and flags of a string never part from its first character.
    if (kMaxRecordData - data.size() < 3 + charSize) flush();
    if (i % perBucket == 0) {
      put32(ext, quint32(out.size() + 4 + data.size()));  // position of the string in the stream
      put16(ext, quint16(4 + data.size()));               // its offset in its record
      put16(ext, 0);
    }
    put16(data, quint16(s.size()));
    put8(data, wide ? 1 : 0);
    qsizetype done = 0;
    while (done < s.size()) {
      const qsizetype room = (kMaxRecordData - data.size()) / charSize;
      if (room == 0) {
        flush();
        put8(data, wide ? 1 : 0);  // a continued string repeats its flags
        continue;
      }
      const qsizetype n = std::min(room, s.size() - done);
      putChars(data, s, done, n, wide);
      done += n;
    }
  }
  flush();
  record(out, kExtSst, ext);
}

}  // namespace

XlsCell XlsCell::ofText(const QString& t, bool bold) {
  XlsCell c;
  c.kind = t.isEmpty() ? Kind::Empty : Kind::Text;
  c.text = t;
  c.bold = bold;
  return c;
}

XlsCell XlsCell::ofNumber(double v, bool bold) {
  XlsCell c;
  c.kind = Kind::Number;
  c.number = v;
  c.bold = bold;
  return c;
}

XlsCell XlsCell::ofBoolean(bool v, bool bold) {
  XlsCell c;
  c.kind = Kind::Boolean;
  c.boolean = v;
  c.bold = bold;
  return c;
}

XlsCell XlsCell::ofDate(const QDate& d, bool bold) {
  XlsCell c;
  c.kind = d.isValid() ? Kind::Date : Kind::Empty;
  c.date = d;
  c.bold = bold;
  return c;
}

XlsWriter::XlsWriter(const QString& sheetName) : sheetName_(sheetName.left(31)) {}

quint32 XlsWriter::sharedString(const QString& text) {
  ++stringUses_;
  auto it = stringIndex_.constFind(text);
  if (it != stringIndex_.constEnd()) return it.value();
  const quint32 index = quint32(strings_.size());
  strings_ << text;
  stringIndex_.insert(text, index);
  return index;
}

bool XlsWriter::addRow(const QList<XlsCell>& cells) {
  if (rows_ >= kMaxRows) {
    error_ = QStringLiteral("Лист Excel не вмещает больше %1 строк").arg(kMaxRows);
    return false;
  }
  if (cells.size() > kMaxColumns) {
    error_ = QStringLiteral("Лист Excel не вмещает больше %1 столбцов").arg(kMaxColumns);
    return false;
  }
  int first = -1, last = -1;
  for (int c = 0; c < cells.size(); ++c) {
    const XlsCell& cell = cells[c];
    if (cell.kind == XlsCell::Kind::Empty) continue;
    if (cell.kind == XlsCell::Kind::Text && cell.text.size() > kMaxTextLength) {
      error_ = QStringLiteral("Текст длиннее %1 знаков не помещается в ячейку Excel").arg(kMaxTextLength);
      return false;
    }
    if (cell.kind == XlsCell::Kind::Number && !std::isfinite(cell.number)) {
      error_ = QStringLiteral("Значение не является конечным числом");
      return false;
    }
    if (first < 0) first = c;
    last = c;
  }

  if (rows_ > 0 && rows_ % kRowsPerBlock == 0) flushBlock();
  const quint16 row = quint16(rows_++);
  if (first < 0) return true;  // an empty row needs no records
  lastColumn_ = std::max(lastColumn_, last);

  QByteArray r;
  put16(r, row);
  put16(r, quint16(first));
  put16(r, quint16(last + 1));
  put16(r, 0x00FF);  // default height
  put16(r, 0);
  put16(r, 0);
  put16(r, 0x0100);
  put16(r, kXfCell);
  record(blockRows_, kRow, r);

  for (int c = first; c <= last; ++c) {
    const XlsCell& cell = cells[c];
    QByteArray d;
    put16(d, row);
    put16(d, quint16(c));
    switch (cell.kind) {
      case XlsCell::Kind::Empty:
        continue;
      case XlsCell::Kind::Text:
        put16(d, cell.bold ? kXfBold : kXfCell);
        put32(d, sharedString(cell.text));
        record(blockCells_, kLabelSst, d);
        break;
      case XlsCell::Kind::Number:
        put16(d, cell.bold ? kXfBold : kXfCell);
        putDouble(d, cell.number);
        record(blockCells_, kNumber, d);
        break;
      case XlsCell::Kind::Boolean:
        put16(d, cell.bold ? kXfBold : kXfCell);
        put8(d, cell.boolean ? 1 : 0);
        put8(d, 0);  // a boolean, not an error value
        record(blockCells_, kBoolErr, d);
        break;
      case XlsCell::Kind::Date:
        // Day serial counted from 30.12.1899 (the 1900 date system).
        put16(d, cell.bold ? kXfDateBold : kXfDate);
        putDouble(d, double(QDate(1899, 12, 30).daysTo(cell.date)));
        record(blockCells_, kNumber, d);
        break;
    }
  }
  return true;
}

void XlsWriter::flushBlock() {
  body_ += blockRows_;
  body_ += blockCells_;
  blockRows_.clear();
  blockCells_.clear();
}

QByteArray XlsWriter::sheetStream() const {
  QByteArray s;
  record(s, kBof, bof(0x0010));
  QByteArray footer;
  if (!footer_.isEmpty()) putString(footer, footer_);
  record(s, kFooter, footer);
  QByteArray dim;
  const bool any = lastColumn_ >= 0;
  put32(dim, 0);
  put32(dim, any ? quint32(rows_) : 0);
  put16(dim, 0);
  put16(dim, any ? quint16(lastColumn_ + 1) : 0);
  put16(dim, 0);
  record(s, kDimensions, dim);
  s += body_;
  s += blockRows_;
  s += blockCells_;
  QByteArray w2;
  put16(w2, 0x06B6);  // grid, headers, zeros, outline symbols shown; sheet selected
  put16(w2, 0);       // top row
  put16(w2, 0);       // left column
  put32(w2, 0x40);    // grid line colour: automatic
  put16(w2, 0);       // zoom of the page break preview: default
  put16(w2, 0);       // zoom of the normal view: default
  put32(w2, 0);
  record(s, kWindow2, w2);
  record(s, kEof, {});
  return s;
}

QByteArray XlsWriter::globalsStream(quint32 sheetOffset) const {
  QByteArray g;
  record(g, kBof, bof(0x0005));
  QByteArray cp;
  put16(cp, 1200);  // texts are Unicode
  record(g, kCodePage, cp);
  QByteArray w1;
  put16(w1, 0x01E0);  // window position and size, in twips
  put16(w1, 0x005A);
  put16(w1, 0x3FCF);
  put16(w1, 0x2A4E);
  put16(w1, 0x0038);  // scroll bars and sheet tabs shown
  put16(w1, 0);       // active sheet
  put16(w1, 0);       // first visible tab
  put16(w1, 1);       // selected sheets
  put16(w1, 0x0258);  // width of the tab bar
  record(g, kWindow1, w1);
  QByteArray dm;
  put16(dm, 0);  // 1900 date system
  record(g, kDateMode, dm);
  for (int i = 0; i < 4; ++i) record(g, kFont, font(false));
  record(g, kFont, font(true));  // index 5
  QByteArray fmt;
  put16(fmt, kDateFormat);
  putString(fmt, QStringLiteral("DD.MM.YYYY"));
  record(g, kFormat, fmt);
  // The 15 style formats: Normal, then the outline level styles.
  record(g, kXf, xf(kFontNormal, 0, true, 0));
  for (int i = 1; i < 15; ++i) record(g, kXf, xf(kFontNormal, 0, true, 0xF4));
  record(g, kXf, xf(kFontNormal, 0, false, 0));            // 15
  record(g, kXf, xf(kFontBold, 0, false, 0x08));           // 16: font differs
  record(g, kXf, xf(kFontNormal, kDateFormat, false, 0x04));  // 17: number format differs
  record(g, kXf, xf(kFontBold, kDateFormat, false, 0x0C));    // 18: both
  QByteArray style;
  put16(style, 0x8000);  // built-in style on XF 0
  put8(style, 0);        // Normal
  put8(style, 0xFF);
  record(g, kStyle, style);
  QByteArray sheet;
  put32(sheet, sheetOffset);
  put8(sheet, 0);  // visible
  put8(sheet, 0);  // worksheet
  putShortString(sheet, sheetName_);
  record(g, kBoundSheet, sheet);
  putSharedStrings(g, strings_, stringUses_);
  record(g, kEof, {});
  return g;
}

QByteArray XlsWriter::workbookStream() const {
  // The globals do not change size with the sheet's position, so they are
  // built once to learn where the sheet starts, then again with it.
  const quint32 offset = quint32(globalsStream(0).size());
  QByteArray stream = globalsStream(offset);
  stream += sheetStream();
  // Excel is happiest with a workbook stream of at least 4096 bytes (kept
  // out of the compound document's small-stream area); readers stop at the
  // last EOF record, so the padding is never read.
  if (stream.size() < 4096) stream.append(4096 - stream.size(), '\0');
  return stream;
}

bool XlsWriter::save(const QString& path) {
  static std::once_flag gsfReady;
  std::call_once(gsfReady, [] { gsf_init(); });

  const QByteArray stream = workbookStream();
  GsfOutput* memory = gsf_output_memory_new();
  GsfOutfile* ole = gsf_outfile_msole_new(memory);
  GsfOutput* book = gsf_outfile_new_child(ole, "Workbook", FALSE);
  bool ok = book && gsf_output_write(book, gsize(stream.size()), reinterpret_cast<const guint8*>(stream.constData()));
  if (book) {
    ok = gsf_output_close(book) && ok;
    g_object_unref(book);
  }
  ok = gsf_output_close(GSF_OUTPUT(ole)) && ok;
  g_object_unref(ole);
  QByteArray bytes;
  if (ok) {
    const guint8* p = gsf_output_memory_get_bytes(GSF_OUTPUT_MEMORY(memory));
    bytes = QByteArray(reinterpret_cast<const char*>(p), qsizetype(gsf_output_size(memory)));
  }
  g_object_unref(memory);  // closed with the compound document
  if (!ok || bytes.isEmpty()) {
    error_ = QStringLiteral("Не удалось собрать файл Excel \"%1\"").arg(path);
    return false;
  }

  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
    error_ = QStringLiteral("Не удалось записать файл \"%1\": %2").arg(path, file.errorString());
    return false;
  }
  return true;
}

}  // namespace lomerin
