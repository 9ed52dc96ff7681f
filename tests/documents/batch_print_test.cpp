// Printing without a window: the program run with --batch print writes the
// document as PDF and prints its page count.
#include <QBuffer>
#include <QImage>
#include <QProcess>
#include <gtest/gtest.h>

#include "documents/DocumentsFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The exit code and everything the program printed; the code is -1 until a run fills it in.
struct PrintRun {
  int code = -1;
  QString out;
};

// Each test gets a folder of its own, and the environment points the program's profile, supplier
// settings and keys into it. The program runs as a separate process, so a test acts on it only
// through these files, the database and the arguments.
class BatchPrint : public ::testing::Test {
 protected:
  QTemporaryDir dir;
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();

  void SetUp() override {
    env.insert("USERPROFILE", dir.filePath("profile"));
    env.insert("LOMERIN_SUPPLIER_INI", dir.filePath("Supplier.ini"));
    env.insert("LOMERIN_KEY_DIR", dir.filePath("keys"));
    env.remove("QT_QPA_PLATFORM");  // the batch mode needs no display of its own
    // The OKPO given here is looked for later on the printed consignment note.
    writeFile(dir.filePath("Supplier.ini"), "[Supplier]\r\nSupplierOkpo=11223344\r\n");
    writeFile(dir.filePath("profile/Lomerin/Config.ini"), "[Connection]\r\nSFTP=0\r\n");
    ASSERT_EQ(run({"--batch", "status"}).code, 0);  // creates the database
    Database db;
    db.open(dir.filePath("profile/Lomerin/base.abs"), false);
    addInvoice(db, QStringLiteral("Б-5"), 5);
  }
  // Standard output comes first in the result and the error output after it, so the text does not
  // show which was printed earlier.
  PrintRun run(const QStringList& args) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(LOMERIN_BINARY), args);
    // Ends the program's input at once, so a question in batch mode cannot wait for an answer.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError())};
  }
};

// SetUp stores only the invoice Б-5, so the two order cases look for nothing but the heading on a
// single page.
TEST_F(BatchPrint, DocumentsAsPdfWithTheirPageCounts) {
  const struct {
    QStringList args;
    int pages;
    const char* text;
  } cases[] = {
      {{"consignment-note", "Б-5"}, 2, "ТОВАРНАЯ НАКЛАДНАЯ"},
      {{"price-register", "Б-5"}, 1, "РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ"},
      {{"price-tags", "Б-5"}, 1, "Товар 0005"},
      {{"order", "12"}, 1, "Заявка от"},
      {{"current-order"}, 1, "Формирование заказа от"},
  };
  int k = 0;
  for (const auto& c : cases) {
    // The files are numbered in the order of the table. The check after the loop opens doc1.pdf
    // and relies on the consignment note being the first case.
    const QString pdf = dir.filePath(QStringLiteral("doc%1.pdf").arg(++k));
    const PrintRun r = run(QStringList{"--batch", "print"} + c.args + QStringList{"--pdf", pdf});
    EXPECT_EQ(r.code, 0) << r.out.toStdString();
    EXPECT_TRUE(r.out.contains(QStringLiteral("Страниц: %1").arg(c.pages))) << r.out.toStdString();
    const QStringList pages = pdfPages(pdf);
    // Counts the pages in the file itself, beside the number the program reports. It has to stop
    // the test on a mismatch, because first() must not be called on an empty list.
    ASSERT_EQ(pages.size(), c.pages) << c.args.join(u' ').toStdString();
    EXPECT_TRUE(pages.first().contains(QString::fromUtf8(c.text))) << c.text;
  }
  EXPECT_TRUE(pdfPages(dir.filePath("doc1.pdf")).first().contains(QStringLiteral("11223344")));
}

TEST_F(BatchPrint, WrongArgumentsAndUnwritableFile) {
  // No --pdf, so the target file is missing.
  PrintRun r = run({"--batch", "print", "consignment-note", "Б-5"});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Укажите документ и файл"))) << r.out.toStdString();
  // "invoice" is not a kind of document the program knows.
  r = run({"--batch", "print", "invoice", "Б-5", "--pdf", dir.filePath("x.pdf")});
  EXPECT_EQ(r.code, 1);
  // An order is chosen by its number, and a word in its place must be refused.
  r = run({"--batch", "print", "order", "первый", "--pdf", dir.filePath("x.pdf")});
  EXPECT_EQ(r.code, 1);
  // The folder does not exist, so the file cannot be created.
  r = run({"--batch", "print", "consignment-note", "Б-5", "--pdf", dir.filePath("no/such/folder/x.pdf")});
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Не удается записать файл"))) << r.out.toStdString();
  // A document of an invoice that is not stored: said so, no file.
  for (const char* kind : {"consignment-note", "price-register", "price-tags", "certificates"}) {
    // All kinds share one file name, which works because none of them may create it.
    r = run({"--batch", "print", kind, "NOSUCH", "--pdf", dir.filePath("none.pdf")});
    EXPECT_EQ(r.code, 1) << kind;
    EXPECT_TRUE(r.out.contains(QStringLiteral("Накладная NOSUCH не найдена"))) << kind << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("none.pdf"))) << kind;
  }
  // Certificates without a service address: said so, nothing written.
  r = run({"--batch", "print", "certificates", "Б-5", "C0001", "--pdf", dir.filePath("c.pdf")});
  // The Supplier.ini from SetUp names no certificate service; the tests that need one write the
  // address themselves.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Не задан адрес службы сертификатов"))) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("c.pdf")));
}

// What is not ready is not printed: no file, exit 1, the reason in Russian.
TEST_F(BatchPrint, NothingIsWrittenOfWhatIsNotReady) {
  CertificateServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  // An answer of null means that the goods have no certificates, which the last case of the table
  // relies on.
  server.answer(QStringLiteral("C0001"), "null");
  // Written only after the server has started, since its address contains the port.
  writeFile(dir.filePath("Supplier.ini"),
            QStringLiteral("[Supplier]\r\nCertificateServiceHost=%1\r\n").arg(server.base()).toLatin1());
  {
    Database db;
    db.open(dir.filePath("profile/Lomerin/base.abs"), false);
    addInvoice(db, QStringLiteral("Н-6"), 6);
    addInvoice(db, QStringLiteral("Ч-6"), 6);
    // Never priced, as the import leaves it; and priced but for two lines.
    db.exec(QStringLiteral("UPDATE margin SET percent = NULL, price = NULL, profit = 0, income = 0 WHERE doc = 'Н-6'"));
    // Two of six lines lose their price, so the message must count 2 and name just those.
    db.exec(QStringLiteral("UPDATE margin SET percent = NULL, price = NULL WHERE doc = 'Ч-6' AND code IN ('C0002', "
                           "'C0005')"));
  }
  // `named` lists goods the message must mention, `notNamed` those it must leave out because they
  // have a price.
  const struct {
    QStringList args;
    const char* reason;
    QStringList named, notNamed;
  } cases[] = {
      {{"price-register", "Н-6"}, "Не рассчитана розничная цена, расценка не напечатана (6):", {"Товар 0001", "Товар 0006"}, {}},
      {{"price-register", "Ч-6"}, "Не рассчитана розничная цена, расценка не напечатана (2):", {"Товар 0002", "Товар 0005"},
       {"Товар 0001", "Товар 0003"}},
      {{"price-tags", "Н-6"}, "Не рассчитана розничная цена, ценники не напечатаны (6):", {"Товар 0003"}, {}},
      {{"certificates", "Б-5", "C0001"}, "Для товара «Товар 0001» (код C0001) сертификатов нет", {}, {}},
  };
  int k = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args.join(u' ').toStdString());
    const QString pdf = dir.filePath(QStringLiteral("not-ready%1.pdf").arg(++k));
    const PrintRun r = run(QStringList{"--batch", "print"} + c.args + QStringList{"--pdf", pdf});
    EXPECT_EQ(r.code, 1) << r.out.toStdString();
    EXPECT_FALSE(QFile::exists(pdf));
    EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.reason))) << r.out.toStdString();
    // The page count is the sign of a finished print, so it must not appear beside a refusal.
    EXPECT_FALSE(r.out.contains(QStringLiteral("Страниц"))) << r.out.toStdString();
    for (const QString& n : c.named) EXPECT_TRUE(r.out.contains(n)) << n.toStdString();
    for (const QString& n : c.notNamed) EXPECT_FALSE(r.out.contains(n)) << n.toStdString();
  }
  // Priced in full, the register prints.
  const PrintRun r = run({"--batch", "print", "price-register", "Б-5", "--pdf", dir.filePath("ready.pdf")});
  // The counter-check: the same program and settings print an invoice whose lines are all priced,
  // so the refusals above come from the missing prices.
  EXPECT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_EQ(pdfPages(dir.filePath("ready.pdf")).size(), 1);
}

TEST_F(BatchPrint, CertificatesOfALineAndOfTheWholeInvoice) {
  CertificateServer server;
  ASSERT_TRUE(server.start()) << server.error().toStdString();
  QImage png(30, 30, QImage::Format_RGB32);
  png.fill(Qt::green);
  QByteArray bytes;
  // The picture is encoded into `bytes` in memory and needs no file of its own before it is handed
  // to the server.
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  png.save(&buffer, "PNG");
  server.file(QStringLiteral("img/a.png"), bytes);
  // Gives each of the invoice's five lines one link to the same picture, so the whole invoice
  // makes 5 x 1 = 5 pages. The pattern C000%1 fits the four-digit codes only up to 9.
  for (int k = 1; k <= 5; ++k)
    server.answer(QStringLiteral("C000%1").arg(k),
                  QStringLiteral("{\"col\": 1, \"link_array\": [\"%1/img/a.png\"]}").arg(server.base()).toUtf8());
  writeFile(dir.filePath("Supplier.ini"),
            QStringLiteral("[Supplier]\r\nCertificateServiceHost=%1\r\n").arg(server.base()).toLatin1());
  // With a goods code after the invoice only that line is printed, and nothing is asked.
  PrintRun r = run({"--batch", "print", "certificates", "Б-5", "C0002", "--pdf", dir.filePath("one.pdf")});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("Страниц: 1"))) << r.out.toStdString();
  EXPECT_EQ(pdfPages(dir.filePath("one.pdf")).size(), 1);
  // The whole invoice asks first: No (the default) stops, --yes goes on.
  r = run({"--batch", "print", "certificates", "Б-5", "--pdf", dir.filePath("all.pdf")});
  // run() has closed the input, so the question gets no answer and counts as No.
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(r.out.contains(QStringLiteral("Распечатать сертификаты на все позиции в накладной?"))) << r.out.toStdString();
  EXPECT_FALSE(QFile::exists(dir.filePath("all.pdf")));
  // Writes to the name just shown to be absent, so the five pages counted below come from this
  // run.
  r = run({"--batch", "print", "certificates", "Б-5", "--pdf", dir.filePath("all.pdf"), "--yes"});
  ASSERT_EQ(r.code, 0) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QStringLiteral("Страниц: 5"))) << r.out.toStdString();
  EXPECT_EQ(pdfPages(dir.filePath("all.pdf")).size(), 5);
}

}  // namespace
