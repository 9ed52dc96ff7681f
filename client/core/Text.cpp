/*
 * Converts text between the program's strings and the bytes of files, cuts it into lines and
 * fields, and prepares strings for display and sorting. Single-byte code pages are tables built on
 * first use and shared from then on by the decoders and encoders. Reading by lines goes through
 * collectLines, which takes blocks from a callback, picks the encoding from the first one and lets
 * LineSplitter cut the bytes before each line is decoded; textLines feeds it from memory and
 * readTextLines from a file. Failures come back as false with a Russian text in the optional error
 * argument.
 */
#include "core/Text.h"

#include "core/LineReader.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <array>
#include <iconv.h>
#include <mutex>

namespace lomerin {
namespace {

// A single-byte code page as two tables built once through iconv.
struct CodePage {
  // Indexed by the byte; '?' at 128 or above means that the byte has no character.
  std::array<char16_t, 256> toUnicode{};
  // The bytes the code page leaves undefined (0x98 of Windows-1251).
  std::array<bool, 256> undefined{};
  // Holds only characters for bytes from 128 up, since encode passes ASCII through without a
  // lookup.
  QHash<char16_t, char> fromUnicode;

  explicit CodePage(const char* name) {
    // The byte order is spelled out so that iconv writes no byte-order mark and the two output
    // bytes can be joined low byte first. If the code page cannot be opened, the upper half stays
    // '?' and counts as undefined, while ASCII still works.
    iconv_t cd = iconv_open("UTF-16LE", name);
    for (int b = 0; b < 256; ++b) {
      char16_t out = u'?';
      if (b < 128) {
        out = char16_t(b);
      } else if (cd != iconv_t(-1)) {
        char in = char(b);
        char* inp = &in;
        size_t inLeft = 1;
        char buf[4];
        char* outp = buf;
        size_t outLeft = sizeof buf;
        // Returns the converter to its initial state, so that a byte that failed cannot affect the
        // next one.
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        // Two of the four bytes left means exactly one UTF-16 unit was written. For byte 0xC0 of
        // Windows-1251 they are 0x10 and 0x04, which join to U+0410, the letter А.
        if (iconv(cd, &inp, &inLeft, &outp, &outLeft) != size_t(-1) && outLeft == 2)
          out = char16_t(uint8_t(buf[0]) | (uint8_t(buf[1]) << 8));
      }
      toUnicode[b] = out;
      if (b >= 128 && out != u'?') fromUnicode.insert(out, char(b));
      if (b >= 128 && out == u'?') undefined[size_t(b)] = true;
    }
    // Windows gives an undefined byte the control character of the same
    // number, and takes it back to the byte.
    for (int b = 128; b < 256; ++b)
      if (undefined[size_t(b)] && !fromUnicode.contains(char16_t(b))) fromUnicode.insert(char16_t(b), char(b));
    if (cd != iconv_t(-1)) iconv_close(cd);
  }

  // One byte gives one character, so the length never changes. An undefined byte becomes '?', or
  // with asWindows the control character of its own number, which encode can turn back into the
  // byte.
  QString decode(const QByteArray& bytes, bool asWindows = false) const {
    QString s(bytes.size(), Qt::Uninitialized);
    QChar* d = s.data();
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    for (qsizetype i = 0; i < bytes.size(); ++i)
      d[i] = asWindows && undefined[p[i]] ? QChar(char16_t(p[i])) : QChar(toUnicode[p[i]]);
    return s;
  }

  QByteArray encode(const QString& text) const {
    QByteArray out(text.size(), Qt::Uninitialized);
    char* d = out.data();
    for (qsizetype i = 0; i < text.size(); ++i) {
      const char16_t c = text.at(i).unicode();
      if (c < 128) {
        d[i] = char(c);
      } else {
        auto it = fromUnicode.constFind(c);
        d[i] = it == fromUnicode.constEnd() ? '?' : it.value();
      }
    }
    return out;
  }
};

// A static local is initialised once even when several threads arrive together, and the page is
// only read afterwards.
const CodePage& cp1251() {
  static const CodePage page("CP1251");
  return page;
}
const CodePage& cp866() {
  static const CodePage page("CP866");
  return page;
}

}  // namespace

QString decode1251(const QByteArray& bytes) { return cp1251().decode(bytes); }
QString decode1251AsWindows(const QByteArray& bytes) { return cp1251().decode(bytes, true); }
QByteArray encode1251(const QString& text) { return cp1251().encode(text); }
QString decode866(const QByteArray& bytes) { return cp866().decode(bytes); }
QByteArray encode866(const QString& text) { return cp866().encode(text); }
// Each CP866 byte becomes the character of the same number, so the result is a carrier of bytes
// and not readable Russian: "А" turns into U+0080.
QString EncodeDosText(const QString& text) { return QString::fromLatin1(encode866(text)); }

// The mark decides the encoding and is removed; without one the bytes are taken as Windows-1251,
// even if they happen to be valid UTF-8. An odd last byte of a UTF-16 text is dropped by the
// division by two.
QString decodeText(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF")) return QString::fromUtf8(bytes.mid(3));
  if (bytes.startsWith("\xFF\xFE")) {
    QByteArray b = bytes.mid(2);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
  }
  if (bytes.startsWith("\xFE\xFF")) {
    QByteArray b = bytes.mid(2);
    for (qsizetype i = 0; i + 1 < b.size(); i += 2) std::swap(b[i], b[i + 1]);
    return QString::fromUtf16(reinterpret_cast<const char16_t*>(b.constData()), b.size() / 2);
  }
  return decode1251(bytes);
}

QString decodeUtf8Or1251(const QByteArray& bytes) {
  if (bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"))
    return decodeText(bytes);
  // Stateless makes a sequence cut off at the end count as an error instead of being held for a
  // next call, so such bytes fall back to Windows-1251 too. Plain ASCII passes as UTF-8 and reads
  // the same either way.
  QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = utf8.decode(bytes);
  if (!utf8.hasError()) return text;
  return decode1251(bytes);
}

// Empty lines are kept, and CR LF counts as one end: "a\r\n\rb" gives "a", "" and "b". A final
// line end adds no empty line, and an empty text has no lines. LineSplitter has to cut in the same
// way.
QStringList splitLines(const QString& text) {
  QStringList lines;
  const QChar* p = text.constData();
  const qsizetype n = text.size();
  qsizetype start = 0;
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t c = p[i].unicode();
    if (c == u'\r' || c == u'\n') {
      lines.append(QString(p + start, i - start));
      if (c == u'\r' && i + 1 < n && p[i + 1] == u'\n') ++i;
      start = i + 1;
    }
  }
  if (start < n) lines.append(QString(p + start, n - start));
  return lines;
}

// A negative maxBytes turns the size test off. The error text is written only on failure; its
// megabytes are whole ones, so a bound of 5242880 bytes is shown as 5.
bool checkLocalFile(const QString& path, qint64 maxBytes, QString* error) {
  const QFileInfo info(path);
  QString text;
  if (!info.exists())
    text = QStringLiteral("Файл \"%1\" не найден").arg(path);
  else if (!info.isFile())
    text = QStringLiteral("\"%1\" не является обычным файлом; выберите файл на диске").arg(path);
  else if (maxBytes >= 0 && info.size() > maxBytes)
    text = QStringLiteral("Файл \"%1\" больше %2 МБ (%3 байт); такой файл не загружается, выберите другой")
               .arg(path)
               .arg(maxBytes >> 20)
               .arg(info.size());
  if (text.isEmpty()) return true;
  if (error) *error = text;
  return false;
}

namespace {

enum class LineForm { Cp1251, Utf8, Utf16 };

// mark receives the number of leading bytes the caller must skip. It stays 0 for UTF-16, because
// decodeText needs to see that mark itself.
LineForm lineForm(const QByteArray& head, int* mark) {
  *mark = 0;
  if (head.startsWith("\xEF\xBB\xBF")) {
    *mark = 3;
    return LineForm::Utf8;
  }
  if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF")) return LineForm::Utf16;
  return LineForm::Cp1251;
}

// The lines of a text whose bytes come from `read` (a block at a time, an
// empty block at the end), decoded as decodeText decodes the whole text.
// A UTF-16 text (rare: no line end can be found in its bytes alone) is
// decoded whole and its lines are held to the bound in characters.
template <class Read>
bool collectLines(Read&& read, QStringList* lines, QString* error, size_t maxLine) {
  lines->clear();
  QByteArray block = read();
  int mark = 0;
  const LineForm form = lineForm(block, &mark);
  if (form == LineForm::Utf16) {
    // A byte 0x0A may be half of a letter here, as in Њ (U+040A), so the blocks are joined before
    // any line is sought.
    QByteArray all = block;
    for (QByteArray more = read(); !more.isEmpty(); more = read()) all += more;
    *lines = splitLines(decodeText(all));
    for (qsizetype i = 0; i < lines->size(); ++i)
      if (size_t(lines->at(i).size()) > maxLine) {
        if (error) *error = longLineText(int(i + 1), maxLine);
        lines->clear();
        return false;
      }
    return true;
  }
  // Empty lines are handed on as well, so that the result matches splitLines.
  LineSplitter splitter(maxLine, false);
  auto take = [&](const TextLine& l) {
    // This is a view into the splitter's buffer, valid only during the call; the decoding right
    // after it makes a string of its own. Cutting UTF-8 at CR and LF bytes cannot split a letter,
    // as neither byte occurs inside a longer sequence.
    const QByteArray bytes = QByteArray::fromRawData(l.begin, l.end - l.begin);
    lines->append(form == LineForm::Utf8 ? QString::fromUtf8(bytes) : decode1251(bytes));
    return true;
  };
  try {
    splitter.add(block.constData() + mark, size_t(block.size() - mark));
    // Each drain comes after the next block has been read, so an empty block tells it that the
    // text is over and the last line may go out without a line end. If the very first block is
    // empty, the loop does not run and the list stays empty.
    while (!block.isEmpty()) {
      block = read();
      splitter.add(block.constData(), size_t(block.size()));
      splitter.drain(block.isEmpty(), take);
    }
  } catch (const LongLineError& e) {
    if (error) *error = e.text();
    lines->clear();
    return false;
  }
  return true;
}

}  // namespace

bool textLines(const QByteArray& bytes, QStringList* lines, QString* error, size_t maxLine) {
  constexpr qsizetype kBlock = 256 << 10;
  qsizetype at = 0;
  // The pieces are views without a copy, which holds because bytes outlives the call. A text of
  // 600 KiB comes as 256, 256 and 88 KiB, then as the empty piece that ends it.
  return collectLines(
      [&] {
        const QByteArray piece = QByteArray::fromRawData(bytes.constData() + at, std::min(kBlock, bytes.size() - at));
        at += piece.size();
        return piece;
      },
      lines, error, maxLine);
}

bool readTextLines(const QString& path, QStringList* lines, QString* error, qint64 maxBytes, size_t maxLine) {
  if (maxBytes >= 0 && !checkLocalFile(path, maxBytes, error)) return false;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  // Read a block at a time: a file of one endless line is refused once the
  // bound of a line is passed, not after it has been read whole. A file
  // that grows while it is read is still held to the bound of its size.
  constexpr qint64 kBlock = 256 << 10;
  qint64 total = 0;
  bool tooLarge = false;
  bool readFailed = false;
  QString lineError;
  // The callback can stop collectLines only by an empty block, which looks like a normal end of
  // the text. The reason is therefore kept in tooLarge and readFailed.
  const bool ok = collectLines(
      [&] {
        if (tooLarge || readFailed) return QByteArray();
        QByteArray piece = f.read(kBlock);
        if (f.error() != QFileDevice::NoError) {
          readFailed = true;
          return QByteArray();
        }
        total += piece.size();
        if (maxBytes >= 0 && total > maxBytes) {
          tooLarge = true;
          return QByteArray();
        }
        return piece;
      },
      lines, &lineError, maxLine);
  // Both flags are tested before ok, since collectLines may have returned true for a text that was
  // cut short. The lines gathered until then are dropped, so a failure never hands out part of a
  // file.
  if (tooLarge) {
    lines->clear();
    if (error) *error = QStringLiteral("Файл \"%1\" больше %2 МБ; такой файл не загружается, выберите другой").arg(path).arg(maxBytes >> 20);
    return false;
  }
  if (readFailed) {
    lines->clear();
    if (error) *error = QStringLiteral("Ошибка чтения файла \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  if (!ok) {
    if (error) *error = QStringLiteral("Файл \"%1\" не загружается: %2").arg(path, lineError);
    return false;
  }
  return true;
}

// Every line, the last included, ends in CR LF, and characters outside Windows-1251 are written as
// '?'.
bool writeText1251(const QString& path, const QStringList& lines, QString* error, bool atomic) {
  QByteArray data;
  for (const QString& l : lines) {
    data += encode1251(l);
    data += "\r\n";
  }
  if (atomic) {
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failure before
    // that leaves the former file as it was.
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(data) != data.size() || !f.commit()) {
      if (error) *error = QStringLiteral("Ошибка записи файла \"%1\": %2").arg(path, f.errorString());
      return false;
    }
    return true;
  }
  // This way writes into the existing file, whose old content is gone as soon as it is opened.
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(data) != data.size()) {
    if (error) *error = QStringLiteral("Ошибка записи файла \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

bool appendLine1251(const QString& path, const QString& line, QString* error) {
  QFile f(path);
  const QByteArray data = encode1251(line) + "\r\n";
  // QFile buffers what is written, so a full disk may show only at the flush; without it the line
  // could be reported as saved too early.
  if (!f.open(QIODevice::WriteOnly | QIODevice::Append) || f.write(data) != data.size() || !f.flush()) {
    if (error) *error = QStringLiteral("Ошибка записи файла \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return true;
}

// Empty fields are kept: "a;;b" gives "a", "" and "b", and an empty text gives one empty field. An
// empty separator returns the text whole, which also keeps front() below from being called on an
// empty string.
QStringList SplitText(const QString& text, const QString& separator) {
  if (separator.isEmpty()) return {text};
  QStringList out;
  qsizetype start = 0;
  // A separator of one letter (a tab, ';', '~', the common case) is found
  // as a letter, without the search for a string.
  const bool letter = separator.size() == 1;
  const QChar sep = separator.front();
  if (letter) out.reserve(text.count(sep) + 1);
  for (;;) {
    const qsizetype at = letter ? text.indexOf(sep, start) : text.indexOf(separator, start);
    if (at < 0) break;
    out.append(text.mid(start, at - start));
    start = at + separator.size();
  }
  out.append(text.mid(start));
  return out;
}

}  // namespace lomerin

namespace lomerin {

QString plainText(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (qsizetype i = 0; i < text.size(); ++i) {
    const char16_t c = text.at(i).unicode();
    if (c == u'\r') {
      // CR LF and LF CR are one line break.
      if ((i + 1 < text.size() && text.at(i + 1) == u'\n') || (i > 0 && text.at(i - 1) == u'\n')) continue;
      out += u'\n';
    } else if (c == u'\n' || c == u'\t') {
      out += QChar(c);
    } else if (c < 0x20 || c == 0x7F || (c >= 0x80 && c <= 0x9F)) {
      static const char hex[] = "0123456789ABCDEF";
      out += c < 0x80 ? QLatin1String("\\x") : QLatin1String("\\u00");
      out += QLatin1Char(hex[c >> 4]);
      out += QLatin1Char(hex[c & 15]);
    } else {
      out += QChar(c);
    }
  }
  return out;
}

}  // namespace lomerin

namespace lomerin {
namespace {

// А to Я lie 0x20 below their small letters (U+0410 and U+0430), but Ё and ё stand outside that
// range and are mapped to е by hand; by their codes they would sort away from it.
char16_t folded(char16_t c) {
  if (c == u'Ё' || c == u'ё') return u'е';
  if (c >= u'А' && c <= u'Я') return char16_t(c + 0x20);
  if (c < 0x80) return (c >= u'A' && c <= u'Z') ? char16_t(c + 0x20) : c;
  return QChar::toCaseFolded(c);
}

}  // namespace

// Three passes, each deciding only what the one before left equal. The first ignores case and
// takes ё as е, so "ёж" comes before "ещё", because ж precedes щ; a text that is the beginning of
// the other comes first.
int compareRussian(QStringView a, QStringView b) {
  const qsizetype n = std::min(a.size(), b.size());
  for (qsizetype i = 0; i < n; ++i) {
    const char16_t x = folded(a[i].unicode()), y = folded(b[i].unicode());
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  // Alike but for Ё and case: Е before Ё, then a small letter before its
  // capital.
  for (qsizetype i = 0; i < n; ++i) {
    // This pass covers the whole text before case is looked at, so "мед" comes before "Мёд" on
    // account of the ё alone. Both sizes are equal from here on, so n covers both texts.
    const bool x = a[i] == u'Ё' || a[i] == u'ё', y = b[i] == u'Ё' || b[i] == u'ё';
    if (x != y) return x ? 1 : -1;
  }
  for (qsizetype i = 0; i < n; ++i) {
    if (a[i] == b[i]) continue;
    const bool x = a[i].isLower(), y = b[i].isLower();
    if (x != y) return x ? -1 : 1;
    // Different characters that fold alike and agree in case are still ordered, by their codes. So
    // 0 is returned only for identical texts, and the order of a sorted list does not depend on
    // how it was arranged before.
    return a[i] < b[i] ? -1 : 1;
  }
  return 0;
}

}  // namespace lomerin
