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
// DOS code page 866 (the "OEM" texts of DOS accounting programs).
QByteArray encode866(const QString& text);
QString decode866(const QByteArray& bytes);
// The DOS form of a text, as the DOS price export stores it: each character
// mapped to its CP866 byte and the bytes kept as Latin-1 code points, so the
// table writer can put them into the file unchanged.
QString EncodeDosText(const QString& text);

// Decodes a whole file's bytes: BOM decides UTF-8/UTF-16LE/UTF-16BE, else 1251.
QString decodeText(const QByteArray& bytes);
// Splits at CR LF, LF or CR. A final line end does not make an empty last line.
QStringList splitLines(const QString& text);

// Reads a text file into lines. Returns false (and sets error) when the file
// cannot be opened or read. With maxBytes (>= 0) a file the user chose is
// bounded like a fetched one: anything but a regular file, or a file larger
// than maxBytes, is refused with a message (see checkLocalFile).
bool readTextLines(const QString& path, QStringList* lines, QString* error = nullptr, qint64 maxBytes = -1);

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
