#pragma once
// The name filter reckoned plainly, for holding the grid's against: the
// lower-case name holds the filter's parts between "%" in order, "_" any
// one letter.
#include <QString>
#include <QStringList>

namespace lomerin::test {

inline bool nameHoldsFilter(const QString& lowerName, const QString& filter) {
  qsizetype pos = 0;
  for (const QString& part : filter.toLower().split(u'%', Qt::SkipEmptyParts)) {
    qsizetype at = pos;
    auto fits = [&](qsizetype i) {
      for (qsizetype k = 0; k < part.size(); ++k)
        if (part[k] != u'_' && part[k] != lowerName[i + k]) return false;
      return true;
    };
    while (at + part.size() <= lowerName.size() && !fits(at)) ++at;
    if (at + part.size() > lowerName.size()) return false;
    pos = at + part.size();
  }
  return true;
}

}  // namespace lomerin::test
