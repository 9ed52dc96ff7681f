#pragma once
// Text files as the supplier and the pharmacy's software write them.
// Windows-1251 unless a byte-order mark says UTF-8 or UTF-16; any line end.
#include <QByteArray>
#include <QString>
#include <QStringList>

namespace lomerin {

// Windows-1251 <-> Unicode. Characters 1251 cannot hold become '?'.
QString decode1251(const QByteArray& bytes);
QByteArray encode1251(const QString& text);
// As Windows reads 1251: the byte the code page leaves undefined (0x98)
// gives the control character of its number (U+0098), which encode1251
// takes back to the byte, so every byte comes through.
QString decode1251AsWindows(const QByteArray& bytes);
// DOS code page 866 (the "OEM" texts of DOS accounting programs).
QByteArray encode866(const QString& text);
QString decode866(const QByteArray& bytes);
// The DOS form of a text, as the DOS price export stores it: each character
// mapped to its CP866 byte and the bytes kept as Latin-1 code points, so the
// table writer can put them into the file unchanged.
QString EncodeDosText(const QString& text);

// Decodes a whole file's bytes: BOM decides UTF-8/UTF-16LE/UTF-16BE, else 1251.
QString decodeText(const QByteArray& bytes);
// As decodeText, but bytes without a byte-order mark that are valid UTF-8
// are read as UTF-8 (a file written by a present-day editor); other bytes
// as Windows-1251.
QString decodeUtf8Or1251(const QByteArray& bytes);
// Splits at CR LF, LF or CR. A final line end does not make an empty last line.
QStringList splitLines(const QString& text);

// Reads a text file into lines. Returns false (and sets error) when the file
// cannot be opened or read, or holds a line longer than maxLine bytes (the
// file is read a block at a time and refused as soon as that shows). With
// maxBytes (>= 0) a file the user chose is bounded like a fetched one:
// anything but a regular file, or a file larger than maxBytes, is refused
// with a message (see checkLocalFile).
bool readTextLines(const QString& path, QStringList* lines, QString* error = nullptr, qint64 maxBytes = -1,
                   size_t maxLine = 64 * 1024);
// The lines of a text file's bytes, decoded as decodeText decodes them;
// false with the reason when a line is longer than maxLine bytes.
bool textLines(const QByteArray& bytes, QStringList* lines, QString* error = nullptr, size_t maxLine = 64 * 1024);

// Whether a file the user chose may be read whole: a regular file (not a
// device, a pipe or a folder) of at most maxBytes. False with a message that
// says what to do.
bool checkLocalFile(const QString& path, qint64 maxBytes, QString* error);

// A line that holds nothing but white space (or nothing at all): the
// importers skip it wherever it stands, as programs often end a file with one.
inline bool isBlankLine(const QString& line) { return line.trimmed().isEmpty(); }

// Writes lines in Windows-1251, each ending with CR LF; atomically when
// `atomic` is set (temporary file, then rename).
bool writeText1251(const QString& path, const QStringList& lines, QString* error = nullptr,
                   bool atomic = true);
// Appends one line (CR LF added) in Windows-1251, creating the file.
bool appendLine1251(const QString& path, const QString& line, QString* error = nullptr);

// Splits text at every occurrence of separator (which may be longer than
// one character), keeping empty pieces; the text after the last separator
// is the last piece. An empty text gives one empty piece.
QStringList SplitText(const QString& text, const QString& separator);

// Names in the order a Russian reader expects: letters without regard to
// case, Ё as Е ("ёж", "Ёлка", "Ель", "Ехидна"; "яблоко" after "Вата", not
// after "Я..."); names alike at that level are ordered Е before Ё, then a
// small letter before its capital. <0, 0 or >0, as a comparison.
int compareRussian(QStringView a, QStringView b);

// The name of the SQLite collation that orders by compareRussian; every
// connection of Database has it ("ORDER BY name COLLATE RU").
inline constexpr const char* kRussianCollation = "RU";

}  // namespace lomerin

namespace lomerin {

// A text from outside (a server's reply, an error text, a supplier's file)
// made safe to show in a window, print on a terminal or write to a log:
// control characters (C0 but the line break and the tab, DEL, C1) become a
// visible "\xHH" (or "\u00HH" for C1), so a reply carrying terminal
// escapes, BEL or a title-changing sequence shows as text and does nothing.
// CR LF, LF CR and a lone CR count as one line break.
QString plainText(const QString& text);

}  // namespace lomerin
