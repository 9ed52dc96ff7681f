// The exit code of the downloads as the morning schedule runs them: every
// cut download and every line dropped at a removal exits 1, over FTP and
// SFTP, for get-invoices, get-rejections and update-prices; the same runs
// on a healthy server exit 0.
#include <QDir>
#include <gtest/gtest.h>

#include "invoices/InvoiceKit.h"
#include "price/PriceGenerator.h"
#include "rejections/RejectionServer.h"
#include "support/BatchFixture.h"
#include "support/Supplier.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The two removal faults differ in what is left on the server: with DropBeforeRemoval the line
// goes while the file is still there, with DropAfterRemoval the file is already gone and only the
// connection is lost. The program has to word the two differently.
enum class Fault { None, CutDownload, DropBeforeRemoval, DropAfterRemoval };

struct Case {
  const char* operation;
  bool sftp;
  Fault fault;
  int code;
  const char* told;  // a text the output holds
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Case;
// without it a failing case would be shown as raw bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.operation << (c.sftp ? " over SFTP" : " over FTP"); }

// Test names may hold only letters, digits and underscores, and must be unique within the suite.
// So get-invoices over SFTP with a cut download becomes get_invoices_Sftp_Cut.
std::string caseName(const ::testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  std::string name = c.operation;
  for (char& ch : name)
    if (ch == '-') ch = '_';
  name += c.sftp ? "_Sftp" : "_Ftp";
  // The last branch takes whatever is left, so a new Fault needs a branch of its own here or its
  // name collides with _DropAfterRemoval.
  name += c.fault == Fault::None ? "_Healthy" : c.fault == Fault::CutDownload ? "_Cut" : c.fault == Fault::DropBeforeRemoval ? "_DropBeforeRemoval" : "_DropAfterRemoval";
  return name;
}

class BatchDownload : public BatchFixture, public ::testing::WithParamInterface<Case> {
 protected:
  // Stays null in the FTP cases. Held by the fixture because the server must outlive start() and
  // answer both program runs.
  std::unique_ptr<SftpServer> sftp;

  // The server's root, with the fault of the case on the one file the
  // operation takes.
  QString start(const Case& c, const QString& file) {
    if (c.sftp) {
      SftpServerOptions o;
      if (c.fault == Fault::CutDownload) o.dropReadAfter = 3000;
      if (c.fault == Fault::DropBeforeRemoval) o.dropRemove = "before";
      if (c.fault == Fault::DropAfterRemoval) o.dropRemove = "after";
      // Limits the removal fault to the file under test, so removals of other files go through
      // undisturbed.
      o.removeMask = file;
      sftp = std::make_unique<SftpServer>(o);
      // An ASSERT macro returns void and cannot be used in a function that returns a QString; the
      // test body checks HasFailure() right after the call instead.
      EXPECT_TRUE(sftp->start()) << sftp->error().toStdString();
      pointAtSftp(*sftp);
      return sftp->root();
    }
    FtpServerOptions o;
    if (c.fault == Fault::CutDownload) o.dropRetrAfter = 3000;
    if (c.fault == Fault::DropBeforeRemoval) o.dropDele = "before";
    if (c.fault == Fault::DropAfterRemoval) o.dropDele = "after";
    o.deleMask = file;
    // Unlike the SFTP server, this one already exists in the fixture, so its options are set on it
    // before it starts.
    ftp.setOptions(o);
    EXPECT_TRUE(ftp.start()) << ftp.error().toStdString();
    pointAtFtp();
    return ftp.root();
  }
};

}  // namespace

TEST_P(BatchDownload, ExitCodeTellsTheTruth) {
  const Case& c = GetParam();
  const QString op = QString::fromLatin1(c.operation);
  const QString file = op == u"get-invoices" ? QStringLiteral("1.68501")
                       : op == u"get-rejections" ? QStringLiteral("OT1.68501")
                                                 : QStringLiteral("PriceOb.abf");
  const QString root = start(c, file);
  ASSERT_FALSE(HasFailure());
  // The folder to fill is known only once start() has returned the root of the chosen server.
  layOut(root);
  ASSERT_EQ(run({"--batch", "register", "68501"}).code, 0);
  // Each file well past the 3000 bytes at which a cut line breaks.
  if (op == u"get-invoices") {
    QStringList lines;
    for (int i = 0; i < 40; ++i) lines << invoiceLine({{1, "Н-1"}, {2, QString::number(1000 + i)}});
    writeFile(root + "/" + file, invoiceFile(lines));
  } else if (op == u"get-rejections") {
    QStringList lines;
    for (int i = 0; i < 80; ++i) lines << rejectionLine("1", QStringLiteral("Товар %1").arg(i));
    writeFile(root + "/rejections/" + file, rejectionFile(lines));
  } else {
    // What travels is the compressed data, so it is the compressed size that must exceed the cut
    // point. The 3000 here is the generator's argument, not that byte limit.
    writeFile(root + "/" + file, CompressPriceText(GeneratePriceText(3000)));
  }
  const BatchRun r = run({"--batch", c.operation});
  EXPECT_EQ(r.code, c.code) << r.out.toStdString();
  EXPECT_TRUE(r.out.contains(QString::fromUtf8(c.told))) << r.out.toStdString();
  // The stem matches both "не удален" and "не удалена", so one check covers invoices and
  // rejections: a file that was removed must not be reported as left behind.
  if (c.fault == Fault::DropAfterRemoval) EXPECT_FALSE(r.out.contains("не удален")) << r.out.toStdString();
}

// Invoices and rejections run all four faults over both protocols, with the same text expected
// from each. The price update has only the healthy and cut cases.
INSTANTIATE_TEST_SUITE_P(
    Downloads, BatchDownload,
    ::testing::Values(
        Case{"get-invoices", false, Fault::None, 0, "Получено накладных: 1"},
        Case{"get-invoices", true, Fault::None, 0, "Получено накладных: 1"},
        Case{"get-invoices", false, Fault::CutDownload, 1, "связь с сервером прервалась"},
        Case{"get-invoices", true, Fault::CutDownload, 1, "связь с сервером прервалась"},
        Case{"get-invoices", false, Fault::DropBeforeRemoval, 1, "загружена, но не удалена с сервера"},
        Case{"get-invoices", true, Fault::DropBeforeRemoval, 1, "загружена, но не удалена с сервера"},
        Case{"get-invoices", false, Fault::DropAfterRemoval, 1, "загружена и удалена с сервера, но связь с сервером прервалась"},
        Case{"get-invoices", true, Fault::DropAfterRemoval, 1, "загружена и удалена с сервера, но связь с сервером прервалась"},
        Case{"get-rejections", false, Fault::None, 0, "Получено отказов: 1"},
        Case{"get-rejections", true, Fault::None, 0, "Получено отказов: 1"},
        Case{"get-rejections", false, Fault::CutDownload, 1, "связь с сервером прервалась"},
        Case{"get-rejections", true, Fault::CutDownload, 1, "связь с сервером прервалась"},
        Case{"get-rejections", false, Fault::DropBeforeRemoval, 1, "загружен, но не удален с сервера"},
        Case{"get-rejections", true, Fault::DropBeforeRemoval, 1, "загружен, но не удален с сервера"},
        Case{"get-rejections", false, Fault::DropAfterRemoval, 1, "загружен и удален с сервера, но связь с сервером прервалась"},
        Case{"get-rejections", true, Fault::DropAfterRemoval, 1, "загружен и удален с сервера, но связь с сервером прервалась"},
        Case{"update-prices", false, Fault::None, 0, "Ваш прайс обновлен на "},
        Case{"update-prices", true, Fault::None, 0, "Ваш прайс обновлен на "},
        Case{"update-prices", false, Fault::CutDownload, 1, "PriceOb.abf"},
        Case{"update-prices", true, Fault::CutDownload, 1, "PriceOb.abf"}),
    caseName);
