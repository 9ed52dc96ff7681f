/*
 * Fills a test database with invoices, counterparties and orders, and reads printed PDFs back to
 * compare them with the document model. Rows are written with plain SQL, so a test can set up
 * states directly. On the paper side pdfWords gives each word with its page and box, and the size
 * and layout checks all build on it, bringing the model's design units to PDF points first. The
 * certificate server is run as a separate process that shares a folder with the test: answers and
 * images go in as files, and its journal comes back the same way.
 */
#include "documents/DocumentsFixture.h"

#include <QDir>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>

namespace lomerin::test {

// The number is padded to at least four digits, so 7 gives C0007, and codes up to 9999 sort as
// text in the order of their numbers. The other values stay at the defaults of TestBillLine.
TestBillLine generatedLine(int k) {
  TestBillLine l;
  l.code = QStringLiteral("C%1").arg(k, 4, 10, QLatin1Char('0'));
  l.name = QStringLiteral("Товар %1").arg(k, 4, 10, QLatin1Char('0'));
  return l;
}

// Writes the head, the lines and their margins in one transaction. A line's position, counted from
// 1, goes into both Bills and margin, so two lines with the same code can still be told apart.
void addInvoice(Database& db, const QString& doc, const QList<TestBillLine>& lines, const QString& producer) {
  Transaction tr(db);
  Statement head = db.prepare(QStringLiteral(
      "INSERT INTO BillList (producer, doc, data, quantity, summ, contract, DateContract, DateOfShipment, PayTime, "
      "filial) VALUES (?1, ?2, '2026-12-18', ?3, 0, 'Д-77', '01.02.2026', '19.12.2026', '30 дней', '')"));
  head.bindText(1, producer);
  head.bindText(2, doc);
  // The head's quantity is the number of lines, not of packs, and its sum is left at 0 whatever
  // the lines add up to.
  head.bindInt(3, lines.size());
  head.run();
  Statement bill = db.prepare(QStringLiteral(
      "INSERT INTO Bills (producer, doc, data, code, name, manufacturer, price, quantity, summ, ExpirationDate, "
      "ean, serial, jnvl, PriceProducer, nds, nds10, SumWithNDS10, nds18, SumWithNDS18, cennik_counts, country, "
      "line) VALUES (?1, ?2, '2026-12-18', ?3, ?4, ?5, ?6, ?7, ?8, '01.01.2029', '4600000000001', ?9, ?10, ?11, "
      "?12, ?13, ?14, ?15, ?16, ?17, 'Россия', ?18)"));
  Statement margin = db.prepare(QStringLiteral(
      "INSERT INTO margin (doc, code, margin, percent, price, profit, income, line) "
      "VALUES (?1, ?2, 0, ?3, ?4, ?5, ?6, ?7)"));
  qint64 number = 0;
  for (const TestBillLine& l : lines) {
    ++number;
    // A SQLite statement that has run must be reset before it takes new values.
    bill.reset();
    bill.bindText(1, producer);
    bill.bindText(2, doc);
    bill.bindText(3, l.code);
    bill.bindText(4, l.name);
    bill.bindText(5, l.manufacturer);
    bill.bindDouble(6, l.price);
    bill.bindInt(7, l.quantity);
    bill.bindDouble(8, l.summ);
    bill.bindText(9, l.serial);
    bill.bindInt(10, l.jnvl ? 1 : 0);
    bill.bindDouble(11, l.priceProducer);
    // The rate is text in TestBillLine and a number in the table: "10" becomes 10, and text that
    // is no number becomes 0.
    bill.bind(12, l.nds.toInt());
    bill.bindDouble(13, l.nds10);
    bill.bindDouble(14, l.sumWithNds10);
    bill.bindDouble(15, l.nds18);
    bill.bindDouble(16, l.sumWithNds18);
    bill.bind(17, l.tagCount);
    bill.bindInt(18, number);
    bill.run();
    if (!l.priced) continue;
    margin.reset();
    margin.bindText(1, doc);
    margin.bindText(2, l.code);
    margin.bindDouble(3, l.percent);
    margin.bindDouble(4, l.retail);
    margin.bindDouble(5, l.profit);
    margin.bindDouble(6, l.income);
    margin.bindInt(7, number);
    margin.run();
  }
  tr.commit();
}

// A count of 0 gives an invoice with a head and no lines.
void addInvoice(Database& db, const QString& doc, int lineCount, const QString& producer) {
  QList<TestBillLine> lines;
  for (int k = 1; k <= lineCount; ++k) lines << generatedLine(k);
  addInvoice(db, doc, lines, producer);
}

// The suffix `s` is glued, without a space, to the address, the accounts, the bank, the BIK and
// the people's names. A test can so mark the fields of one counterparty or make them long. The id
// is the caller's choice and is returned unchanged.
qint64 addCounterparty(Database& db, qint64 id, const QString& sname, const QString& s, const QString& type) {
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO contractors (id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, "
      "Director, BookKeeper, StorageManager, Edit, Type) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12)"));
  ins.bindInt(1, id);
  ins.bindText(2, sname);
  ins.bindText(3, QStringLiteral("ООО \"") + sname + u'"');
  ins.bindText(4, QStringLiteral("г. Тула, ул. Ленина, 1") + s);
  ins.bindText(5, QStringLiteral("40702810000000000001") + s);
  ins.bindText(6, QStringLiteral("ПАО Банк") + s);
  ins.bindText(7, QStringLiteral("30101810000000000002") + s);
  ins.bindText(8, QStringLiteral("044525000") + s);
  ins.bindText(9, QStringLiteral("Директоров") + s);
  ins.bindText(10, QStringLiteral("Бухгалтерова") + s);
  ins.bindText(11, QStringLiteral("Складской") + s);
  ins.bindText(12, type);
  ins.run();
  return id;
}

QStringList pdfPages(const QString& path, bool layout) {
  QProcess p;
  QStringList args{QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")};
  // Put in front because pdftotext expects its options before the file name; the closing "-" sends
  // the text to standard output.
  if (layout) args.prepend(QStringLiteral("-layout"));
  p.start(QStringLiteral("pdftotext"), args);
  // A missing program, a run over a minute and an error code all end here: the test is marked
  // failed and the caller gets an empty list, so it should check the size before taking a page.
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  QStringList pages = QString::fromUtf8(p.readAllStandardOutput()).split(u'\f');
  // pdftotext ends each page with a form feed, so two pages "A\fB\f" split into three parts. Just
  // one empty part is dropped, which keeps a blank last page in the count.
  if (!pages.isEmpty() && pages.last().trimmed().isEmpty()) pages.removeLast();
  return pages;
}

QList<PdfWord> pdfWords(const QString& path) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-enc"), QStringLiteral("UTF-8"), path,
                                        QStringLiteral("-")});
  if (!p.waitForFinished(60000) || p.exitCode() != 0) {
    ADD_FAILURE() << "pdftotext -bbox failed: " << p.readAllStandardError().toStdString();
    return {};
  }
  const QString html = QString::fromUtf8(p.readAllStandardOutput());
  // Matches either the start of a page or a whole word, in the order of the output. Groups 1 to 4
  // are the corners of the box and group 5 the text.
  static const QRegularExpression tag(QStringLiteral(
      "<page |<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"([0-9.]+)\" yMax=\"([0-9.]+)\">([^<]*)</word>"));
  QList<PdfWord> words;
  // Starts at -1 so that the first page tag makes it 0, the same numbering as the pages of the
  // model.
  int page = -1;
  for (auto it = tag.globalMatch(html); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    if (m.captured(0).startsWith(QStringLiteral("<page"))) {
      ++page;
      continue;
    }
    QString text = m.captured(5);
    text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
    // The ampersand is decoded last: "&amp;lt;" must end as the printed text "&lt;", and decoding
    // it earlier would turn it into "<".
    text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    words.append(PdfWord{page, QRectF(QPointF(m.captured(1).toDouble(), m.captured(2).toDouble()),
                                      QPointF(m.captured(3).toDouble(), m.captured(4).toDouble())),
                         text});
  }
  return words;
}

// Returns 0 when the calibration did not work. The measure holds for words in the calibration's
// font, since the ratio differs between fonts.
double pdfPoints(const PdfWord& word) {
  // Poppler sets a word's box from the font's ascent and descent: its
  // height is the size times a constant of the font.
  static const double perPoint = [] {
    // Runs once, at the first call, and the result is kept for the whole program run. If the word
    // printed at size 10 has a box 12 points high, the ratio is 1.2, and a box of 9.6 points then
    // means size 8.
    QTemporaryDir dir;
    report::Document d;
    d.addPage().text(QRectF(0, 0, 600, 100), QStringLiteral("Калибровка"), 10);
    const QString path = dir.filePath(QStringLiteral("calibration.pdf"));
    if (!report::writePdf(d, path)) return 0.0;
    const QList<PdfWord> words = pdfWords(path);
    return words.isEmpty() ? 0.0 : words.first().box.height() / 10.0;
  }();
  return perPoint > 0 ? word.box.height() / perPoint : 0;
}

// Entry i belongs to page i, and a page without words keeps its place with 0. For an even count
// the upper of the two middle values is taken: 8, 9, 10, 12 gives 10.
QList<double> medianPointsPerPage(const QList<PdfWord>& words, int pages) {
  QList<QList<double>> sizes(pages);
  for (const PdfWord& w : words)
    if (w.page >= 0 && w.page < pages) sizes[w.page].append(pdfPoints(w));
  QList<double> medians;
  for (QList<double>& s : sizes) {
    std::sort(s.begin(), s.end());
    medians << (s.isEmpty() ? 0.0 : s[s.size() / 2]);
  }
  return medians;
}

// The PDF at `path` must have been written from this same document, since rules come from the
// model and words from the file, matched by page number.
void expectWordsClearOfRules(const report::Document& d, const QString& path, const QString& name) {
  const double pt = 72.0 / report::kUnitsPerInch;
  const QList<PdfWord> words = pdfWords(path);
  for (int p = 0; p < d.pageCount(); ++p) {
    const double scale = report::pageScale(d, p);
    // The margin is added unscaled and only the position within the page is multiplied by the
    // page's scale.
    auto toPoints = [&](const QPointF& q) {
      return QPointF((report::kPageMargin + q.x() * scale) * pt, (report::kPageMargin + q.y() * scale) * pt);
    };
    for (const report::Rule& r : d.pages[p].rules) {
      const QPointF a = toPoints(r.from), b = toPoints(r.to);
      if (std::abs(a.y() - b.y()) > 0.01) continue;  // across rules only
      for (const PdfWord& w : words) {
        if (w.page != p) continue;
        // The letters with their descenders: the box less its top fifth,
        // the room of accents over capitals.
        const double top = w.box.top() + w.box.height() * 0.2, bottom = w.box.bottom();
        // A rule may be stored from right to left, hence min and max. One that merely touches the
        // side of a word does not count.
        const bool across = std::min(a.x(), b.x()) < w.box.right() && std::max(a.x(), b.x()) > w.box.left();
        // For a box from 100 to 110 the forbidden band lies between 102 and 110: a rule at 101 or
        // exactly at 110 passes, one at 105 fails.
        if (across && a.y() > top && a.y() < bottom)
          ADD_FAILURE() << name.toStdString() << " page " << p + 1 << ": a rule at " << a.y() << " runs through \""
                        << w.text.toStdString() << "\" [" << w.box.top() << " - " << w.box.bottom() << "]";
      }
    }
  }
}

// The path is returned even when the PDF could not be written, with the failure already recorded.
QString expectTextsInTheirBoxes(const report::Document& d, const QString& folder, const QString& name) {
  const QString path = folder + u'/' + name + QStringLiteral(".pdf");
  QString error;
  if (!report::writePdf(d, path, &error)) {
    ADD_FAILURE() << name.toStdString() << ": " << error.toStdString();
    return path;
  }
  // Design units to PDF points: the page margin, the page's scale.
  const double pt = 72.0 / report::kUnitsPerInch;
  // Captured by reference in toPoints, so it has to be set for each page before a box of that page
  // is converted.
  double scale = 1;
  auto toPoints = [&](const QRectF& r) {
    return QRectF((report::kPageMargin + r.left() * scale) * pt, (report::kPageMargin + r.top() * scale) * pt,
                  r.width() * scale * pt, r.height() * scale * pt);
  };
  // Words are joined below without spaces, so the model's text loses its white space too, and line
  // breaks made by wrapping do not matter.
  auto squeezed = [](QString t) { return t.remove(QRegularExpression(QStringLiteral("\\s"))); };
  const QList<PdfWord> words = pdfWords(path);
  for (int p = 0; p < d.pageCount(); ++p) {
    scale = report::pageScale(d, p);
    const QList<report::TextBox>& boxes = d.pages[p].texts;
    // Holds pointers into `words`, which must not change while they are in use.
    QList<QList<const PdfWord*>> inBox(boxes.size());
    for (const PdfWord& w : words) {
      if (w.page != p) continue;
      // The box the word belongs to: the one its middle lies in whose text
      // holds it.
      qsizetype owner = -1;
      for (qsizetype b = 0; b < boxes.size(); ++b) {
        if (boxes[b].text.isEmpty() || !toPoints(boxes[b].rect).contains(w.box.center())) continue;
        // The first box around the word's middle is taken as a fallback, and a later one replaces
        // it only if its text holds the word. Where boxes overlap and several hold it, the last
        // wins.
        if (owner < 0 || squeezed(boxes[b].text).contains(w.text)) owner = b;
      }
      if (owner < 0) {
        ADD_FAILURE() << name.toStdString() << " page " << p + 1 << ": \"" << w.text.toStdString()
                      << "\" stands outside every box";
        continue;
      }
      inBox[owner].append(&w);
    }
    for (qsizetype b = 0; b < boxes.size(); ++b) {
      const report::TextBox& box = boxes[b];
      if (box.text.isEmpty()) continue;
      const QRectF cell = toPoints(box.rect);
      QList<const PdfWord*> ws = inBox[b];
      // Restores reading order. Words whose middles differ by no more than a third of a word's
      // height count as one line and go by their left edge; otherwise the higher word comes first.
      std::sort(ws.begin(), ws.end(), [](const PdfWord* a, const PdfWord* c) {
        if (std::abs(a->box.center().y() - c->box.center().y()) > a->box.height() / 3)
          return a->box.center().y() < c->box.center().y();
        return a->box.left() < c->box.left();
      });
      QString found;
      for (const PdfWord* w : ws) {
        found += w->text;
        // Across: within the cell; down: the glyphs' own room may reach a
        // little over the box, the letters not.
        const double slack = w->box.height() * 0.2;
        // Sideways 0.3 points are allowed for rounding; up and down a fifth of the word's height,
        // so a word 10 points high may reach 2 points over.
        if (w->box.left() < cell.left() - 0.3 || w->box.right() > cell.right() + 0.3 ||
            w->box.top() < cell.top() - slack || w->box.bottom() > cell.bottom() + slack)
          ADD_FAILURE() << name.toStdString() << " page " << p + 1 << ": \"" << w->text.toStdString()
                        << "\" runs out of its box [" << cell.left() << ", " << cell.top() << " - " << cell.right()
                        << ", " << cell.bottom() << "]: [" << w->box.left() << ", " << w->box.top() << " - "
                        << w->box.right() << ", " << w->box.bottom() << "]";
      }
      // Finds text that was cut off as well as words that ended up in the wrong box. "Товар 1" is
      // compared as "Товар1".
      if (found != squeezed(box.text))
        ADD_FAILURE() << name.toStdString() << " page " << p + 1 << ": the box of \"" << box.text.toStdString()
                      << "\" shows \"" << found.toStdString() << "\"";
    }
  }
  return path;
}

// Must run before answer() and file(), which build their paths on root_. The folders are made
// before the server process is launched on them.
bool CertificateServer::start() {
  root_ = process_.folder() + QStringLiteral("/root");
  QDir().mkpath(root_ + QStringLiteral("/codes"));
  QDir().mkpath(root_ + QStringLiteral("/img"));
  return process_.launch(QStringLiteral("/usr/bin/python3"),
                         {sourceDir() + QStringLiteral("/tests/servers/cert_server.py"), QStringLiteral("--root"), root_,
                          QStringLiteral("--journal"), journalPath(), QStringLiteral("--limit"), QStringLiteral("900")},
                         true);
}

// The goods code is itself the file name under codes, so a later answer for the same code goes to
// the same file.
void CertificateServer::answer(const QString& code, const QByteArray& json) {
  writeFile(root_ + QStringLiteral("/codes/") + code, json);
}

// The path is relative to the server's root, as in img/a.png.
void CertificateServer::file(const QString& path, const QByteArray& bytes) { writeFile(root_ + u'/' + path, bytes); }

QStringList CertificateServer::journal() const {
  return QString::fromUtf8(readFile(journalPath())).split(u'\n', Qt::SkipEmptyParts);
}

QString pageText(const report::Page& page) { return page.allText(); }

// A page without rows gives an empty list, so the index stays the page number.
QList<QList<int>> rowsPerPage(const report::Document& d) {
  QList<QList<int>> r;
  for (const report::Page& p : d.pages) r << p.rows;
  return r;
}

// Each line is one pack at 12.5, so the head's sum follows from the count: 4 lines make 50. The
// codes are C1, C2 and so on, without the padding of generatedLine, and the price is stored as
// text with a decimal comma.
void addOrder(Database& db, qint64 id, int lines) {
  Statement head = db.prepare(QStringLiteral(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status) VALUES (?1, '2026-12-20', "
      "'10:00:00', ?2, ?3, 'Принят!')"));
  head.bindInt(1, id);
  head.bindInt(2, lines);
  head.bindDouble(3, 12.5 * lines);
  head.run();
  Statement line = db.prepare(QStringLiteral(
      "INSERT INTO orders (id, Code, Name, Producer, Price, quantity, summ) VALUES (?1, ?2, ?3, 'Завод', '12,5', 1, 12.5)"));
  for (int k = 1; k <= lines; ++k) {
    line.reset();
    line.bindInt(1, id);
    line.bindText(2, QStringLiteral("C%1").arg(k));
    line.bindText(3, QStringLiteral("Позиция %1").arg(k));
    line.run();
  }
}

}  // namespace lomerin::test
