/*
 * Decides whether a listed remote name is fit for use, matches names against '*' masks, and splits
 * a path mask into its folder and name parts.
 */
#include "transport/TransportNames.h"

#include <QStringList>

namespace lomerin {

bool isPlainName(const QString& name) {
  if (name.isEmpty() || name == QLatin1String(".") || name == QLatin1String("..")) return false;
  for (QChar c : name) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) return false;
    if (QStringView(u"/\\:<>\"|?*").contains(c)) return false;
  }
  // Device names of Windows, with or without an extension.
  static const QStringList devices = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  // Cuts at the first dot, so "lpt1.tar.gz" gives "LPT1" and is refused.
  const QString stem = name.section(QLatin1Char('.'), 0, 0).trimmed().toUpper();
  if (devices.contains(stem)) return false;
  if (stem.size() == 4 && (stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))) &&
      stem.at(3) >= QLatin1Char('0') && stem.at(3) <= QLatin1Char('9'))
    return false;
  return true;
}

bool matchesMask(const QString& name, const QString& mask) {
  // Greedy match with one back-track point: the last '*' seen.
  qsizetype n = 0, m = 0, star = -1, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask.at(m) == QLatin1Char('*')) {
      star = m++;
      resume = n;
    } else if (m < mask.size() && mask.at(m) == name.at(n)) {
      ++m;
      ++n;
    } else if (star >= 0) {
      // Lets the last '*' take one more character and retries behind it: with "OT*.123" and
      // "OTa.1.123" it grows until it covers "a.1".
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask.at(m) == QLatin1Char('*')) ++m;
  return m == mask.size();
}

SplitMask splitMask(const QString& pathMask) {
  const qsizetype slash = pathMask.lastIndexOf(QLatin1Char('/'));
  if (slash < 0) return {QStringLiteral("."), pathMask};
  // For "/OT*" this leaves an empty text, which must become the root and not the current folder.
  QString folder = pathMask.left(slash);
  if (folder.isEmpty()) folder = QStringLiteral("/");
  return {folder, pathMask.mid(slash + 1)};
}

}  // namespace lomerin
