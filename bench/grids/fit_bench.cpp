// The price grid measures the widest value of each of its value columns
// (dates, prices, pharmacy prices, stock, minimum order) once per load, over
// every loaded row, with the grid's font: the texts' advances added up, the
// nearest few measured exactly. This is what that costs for a long list.
#include <QApplication>
#include <QElapsedTimer>
#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "core/ui/Fonts.h"
#include "core/ui/GridColumns.h"

using namespace lomerin;

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  const int lines = argc > 1 ? std::clamp(atoi(argv[1]), 1000, 2000000) : 1000000;
  InstallWindowFontSubstitutes();
  QFont font(QString::fromLatin1(kWindowFontFamily), 8);
  QFont bold = font;
  bold.setBold(true);

  // Texts shaped as the supplier's list has them, back to back as the model keeps them.
  std::mt19937 rng(7);
  // Each column one run of UTF-16 with the texts' ends, as the model keeps it.
  struct Column {
    QString chars;
    std::vector<qsizetype> ends{0};
    void add(const QString& t) {
      chars += t;
      ends.push_back(chars.size());
    }
  };
  std::vector<Column> columns(5);
  for (int i = 0; i < lines; ++i) {
    const unsigned kopecks = rng() % 500000 + 150;
    const QString price = QString::number(kopecks / 100) + u',' + QStringLiteral("%1").arg(kopecks % 100, 2, 10, QChar(u'0'));
    columns[0].add(QStringLiteral("%1.%2.%3").arg(int(rng() % 28 + 1), 2, 10, QChar(u'0'))
                             .arg(int(rng() % 12 + 1), 2, 10, QChar(u'0')).arg(int(2026 + rng() % 4)));
    columns[1].add(price);
    columns[2].add(price);
    columns[3].add(rng() % 10 == 0 ? QStringLiteral(">100") : QString::number(rng() % 100 + 1));
    columns[4].add(rng() % 8 == 0 ? QString::number(rng() % 10 + 2) : QStringLiteral("0"));
  }
  std::vector<double> rounds;
  int widest = 0;
  for (int round = 0; round < 5; ++round) {
    QElapsedTimer t;
    t.start();
    const TextWidthMeter plain(font), heavy(bold);
    for (size_t c = 0; c < columns.size(); ++c) {
      const Column& col = columns[c];
      widest = std::max(widest, widestOfMany(
                                    qsizetype(col.ends.size() - 1),
                                    [&](qsizetype i) {
                                      return QStringView(col.chars).mid(col.ends[size_t(i)],
                                                                        col.ends[size_t(i) + 1] - col.ends[size_t(i)]);
                                    },
                                    c == 1 || c == 2 ? heavy : plain));
    }
    rounds.push_back(t.nsecsElapsed() / 1e6);
  }
  std::sort(rounds.begin(), rounds.end());
  std::printf("widest values of 5 value columns over %d lines (once per load): median %.1f ms, slowest %.1f ms   "
              "(goal at 1M: <= 60 ms)   [widest %d px]\n",
              lines, rounds[rounds.size() / 2], rounds.back(), widest);
  return 0;
}
