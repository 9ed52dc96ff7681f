#pragma once
// Numbers and dates as the program shows and stores them: decimal comma,
// day.month.year dates. Every subsystem formats through these functions.
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>
#include <optional>

namespace lomerin {

// Shortest text of a value with up to `precision` significant digits and a
// decimal comma (370,35; 120; 1E15; 1E-5).
QString formatGeneral(double value, int precision = 15);

// Fixed notation with exactly `digits` decimals after rounding (halves away
// from zero) to at most `precision` significant digits; values with more
// than `precision` digits before the comma come out in exponent notation.
QString formatFixed(double value, int precision, int digits);

// The same text as formatFixed, written into buf (at least
// kFormatFixedRoom bytes, precision and digits up to 24) without a QString;
// returns its length. For loops over many numbers (the price import).
inline constexpr int kFormatFixedRoom = 64;
int formatFixedTo(double value, int precision, int digits, char* buf);

// The prices' "two decimals" form: formatFixed(value, 7, 2).
inline QString formatTwoDecimals(double value) { return formatFixed(value, 7, 2); }
inline int formatTwoDecimalsTo(double value, char* buf) { return formatFixedTo(value, 7, 2, buf); }

// Reads a number written with a decimal comma (the program's own form).
// Leading and trailing blanks are allowed; anything else fails.
std::optional<double> parseLocalNumber(const QString& text);
// Reads a number the supplier wrote with a decimal point.
std::optional<double> parsePointNumber(const QString& text);
std::optional<double> parsePointNumber(QStringView text);
// Reads an integer in decimal; blanks around it are allowed.
std::optional<qint64> parseInteger(const QString& text);
std::optional<qint64> parseInteger(QStringView text);

// Dates: shown as dd.MM.yyyy, stored as ISO yyyy-MM-dd so that period
// queries compare correctly.
QString displayDate(const QDate& date);
QString isoDate(const QDate& date);
QDate parseDisplayDate(const QString& text);  // dd.MM.yyyy (also d.M.yyyy, yy)
QDate parseStoredDate(const QString& text);   // ISO or dd.MM.yyyy
// The long time form, hh:mm:ss.
QString displayTime(const QTime& time);

}  // namespace lomerin
