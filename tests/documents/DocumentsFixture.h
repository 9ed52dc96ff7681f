#pragma once
// Invoices, orders and counterparties written straight into a test
// client's database, and a PDF read back with poppler's pdftotext.
#include <QString>
#include <QStringList>
#include <functional>

#include "core/Database.h"
#include "documents/Report.h"
#include "support/ServerFixture.h"
#include "support/TestClient.h"

namespace lomerin::test {

struct TestBillLine {
  QString code, name, manufacturer = QStringLiteral("Завод [Россия]"), serial = QStringLiteral("S1");
  QString nds = QStringLiteral("10");
  qint64 quantity = 2;
  double priceProducer = 10.5, price = 11.55, summ = 23.1;
  double nds10 = 2.1, sumWithNds10 = 21, nds18 = 0, sumWithNds18 = 0;
  bool jnvl = false;
  QVariant tagCount = 1;
  double percent = 25, retail = 14.4, profit = 5.7, income = 28.8;
  bool priced = true;  // has a margin row
};

// Line k (from 1) of a generated invoice: code C0001, name "Товар 0001".
TestBillLine generatedLine(int k);

void addInvoice(Database& db, const QString& doc, const QList<TestBillLine>& lines,
                const QString& producer = QStringLiteral("ФармаСнаб"));
void addInvoice(Database& db, const QString& doc, int lineCount, const QString& producer = QStringLiteral("ФармаСнаб"));

// A contractors row; returns its id.
// An order of the history with `lines` lines, dated 20.12.2026.
void addOrder(Database& db, qint64 id, int lines);
qint64 addCounterparty(Database& db, qint64 id, const QString& sname, const QString& suffix,
                       const QString& type = QStringLiteral("Поставщики"));

// The certificate service on 127.0.0.1 (tests/servers/cert_server.py):
// answers per goods code from files, serves images, redirections and
// failures on purpose; a journal of every request.
class CertificateServer {
 public:
  bool start();
  QString error() const { return process_.error(); }
  QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(process_.port()); }
  // The service's answer for a code, as it stands.
  void answer(const QString& code, const QByteArray& json);
  void file(const QString& path, const QByteArray& bytes);
  QStringList journal() const;

 private:
  QString journalPath() const { return process_.folder() + QStringLiteral("/journal.txt"); }
  ServerProcess process_;
  QString root_;
};

// Text of the PDF, one entry per page (pdftotext, in reading order; with
// `layout`, each printed row on one line, as it stands on the page).
QStringList pdfPages(const QString& path, bool layout = false);

// A word of a PDF page as poppler reads it (pdftotext -bbox), its box in
// points from the page's top left corner.
struct PdfWord {
  int page = 0;  // from 0
  QRectF box;
  QString text;
};
QList<PdfWord> pdfWords(const QString& path);
// The size a word is set in, in points as it stands on the paper: its box's
// height against that of a word set at a known size in the same font.
double pdfPoints(const PdfWord& word);
// The median size of the words of each page.
QList<double> medianPointsPerPage(const QList<PdfWord>& words, int pages);

// Checks that no rule of the document runs through a word on the paper,
// its descenders included (a rule may cross only the top of a word's box,
// the room of accents over capitals).
void expectWordsClearOfRules(const report::Document& d, const QString& path, const QString& name);

// Writes the document as PDF and checks what reaches the paper: every word
// of every text box stands inside its box (nothing runs over a rule or
// into the next cell), every box's text is there in full (nothing is
// dropped), and no word stands outside all boxes. Returns the PDF's path.
QString expectTextsInTheirBoxes(const report::Document& d, const QString& folder, const QString& name);

// The texts of one page of the model.
QString pageText(const report::Page& page);
// Rows on each page of a document.
QList<QList<int>> rowsPerPage(const report::Document& d);

}  // namespace lomerin::test
