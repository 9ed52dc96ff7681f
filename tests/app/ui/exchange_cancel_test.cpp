// Stopping an exchange the pharmacist started: the four buttons of the price
// tab and the program update against a server that accepts the connection and then says nothing,
// and against real servers that stall in the middle of the exchange. The
// cancel control of the status bar, or closing the window, ends the
// exchange within a second, and nothing of it is stored.
#include <QCloseEvent>
#include <QDir>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <gtest/gtest.h>

#include "core/Text.h"
#include "core/ui/StatusBar.h"
#include "database/ConfigRow.h"
#include "orders/OrdersFixture.h"
#include "orders/ui/CurrentOrderUi.h"
#include "support/MainFormFixture.h"
#include "support/Supplier.h"
#include "transport/ExchangeTestKit.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

enum class Exchange { Prices, SendOrder, Invoices, Rejections, ProgramUpdate };
// Silent: the port accepts connections and never answers. Stalled: a real
// server that answers the opening and then keeps one command waiting.
enum class Server { SilentFtp, SilentSftp, FtpStalledAtMlst, FtpStalledAtStor, SftpStalledAtWrite };
enum class Stop { CancelButton, EscapeKey, CloseWindow };

struct Case {
  const char* name;
  Exchange exchange;
  Server server;
  Stop stop;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

constexpr int kGoalMs = 1000;

class ExchangeCancel : public MainFormFixture, public ::testing::WithParamInterface<Case> {
 protected:
  SilentListener silent;
  std::unique_ptr<FtpServer> ftp;
  std::unique_ptr<SftpServer> sftp;

  bool sftpChosen() const {
    return GetParam().server == Server::SilentSftp || GetParam().server == Server::SftpStalledAtWrite;
  }

  void startServers() {
    const Server s = GetParam().server;
    QString supplier = QStringLiteral("[Supplier]\r\n");
    if (s == Server::SilentFtp) {
      supplier += QStringLiteral("OwnServerFtpHost=127.0.0.1:%1\r\nHostingFtpHost=127.0.0.1:%1\r\n"
                                 "OwnServerAccount=apteka\r\nOwnServerPassword=Ftp-Secret-7391\r\n")
                      .arg(silent.port());
    } else if (s == Server::SilentSftp) {
      supplier += QStringLiteral("OwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=apteka\r\n"
                                 "OwnServerPassword=Sftp-Secret-5820\r\n"
                                 "OwnServerHostKey=SHA256:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA\r\n")
                      .arg(silent.port());
    } else if (s == Server::SftpStalledAtWrite) {
      SftpServerOptions o;
      o.stallWriteAfter = 0;
      sftp = std::make_unique<SftpServer>(o);
      ASSERT_TRUE(sftp->start()) << sftp->error().toStdString();
      layOut(sftp->root());
      supplier += QStringLiteral("OwnServerSftpAddress=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                 "OwnServerPassword=%3\r\nOwnServerHostKey=%4\r\n")
                      .arg(sftp->port())
                      .arg(sftp->user(), sftp->password(), sftp->fingerprint());
    } else {
      FtpServerOptions o;
      o.delays[s == Server::FtpStalledAtMlst ? QStringLiteral("MLST") : QStringLiteral("STOR")] = 60000;
      ftp = std::make_unique<FtpServer>(o);
      ASSERT_TRUE(ftp->start()) << ftp->error().toStdString();
      layOut(ftp->root());
      writeFile(ftp->path("PriceOb.abf"), QByteArray(4096, 'x'));
      supplier += QStringLiteral("OwnServerFtpHost=127.0.0.1:%1\r\nHostingFtpHost=127.0.0.1:%1\r\n"
                                 "OwnServerAccount=%2\r\nOwnServerPassword=%3\r\n")
                      .arg(ftp->port())
                      .arg(ftp->user(), ftp->password());
    }
    writeFile(dir.filePath("Supplier.ini"), encode1251(supplier));
    QDir().mkpath(work(""));
    writeFile(work("Config.ini"), QStringLiteral("[Connection]\r\nSFTP=%1\r\nDirectConnection=1\r\n"
                                                 "[Version]\r\nConfigVesion=1\r\n")
                                      .arg(sftpChosen() ? 1 : 0)
                                      .toLatin1());
  }

  // The moment the exchange is well under way: the silent server has had
  // the connection for a while; a stalled one has received its command.
  bool underWay(const QElapsedTimer& since) const {
    switch (GetParam().server) {
      case Server::SilentFtp:
      case Server::SilentSftp: return since.elapsed() > 300;
      case Server::FtpStalledAtMlst: return ftp->commands().filter(QStringLiteral("MLST")).size() > 0;
      case Server::FtpStalledAtStor: return ftp->commands().filter(QStringLiteral("STOR")).size() > 0;
      case Server::SftpStalledAtWrite: return sftp->events().filter(QStringLiteral("stall upload")).size() > 0;
    }
    return false;
  }

  QPushButton* startButton() const {
    switch (GetParam().exchange) {
      case Exchange::Prices: return form->priceTab->PriceUpdateButton;
      case Exchange::SendOrder: return form->priceTab->SendOrderButton;
      case Exchange::Invoices: return form->priceTab->GetBillButton;
      case Exchange::Rejections: return form->priceTab->GetRejectionButton;
      case Exchange::ProgramUpdate: return form->ProgrammUpdateButton;
    }
    return nullptr;
  }

  Database& db() { return form->ctx.db; }
  // The rows of a table; a table not made yet has none.
  int rows(const char* table) {
    Statement t = db().prepare(
        QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE"));
    t.bindText(1, QString::fromLatin1(table));
    if (!t.next()) return 0;
    return db().scalar(QStringLiteral("SELECT count(*) FROM \"%1\"").arg(QString::fromLatin1(table))).toInt();
  }
  // Files an interrupted transfer could leave in the working folder.
  QStringList leftovers() const {
    return QDir(work("")).entryList({"*.part", "Price.abs", "Price.txt", "*.68501", "OT*", "*.zak", "filelist.tmp"},
                                    QDir::Files);
  }
  QStringList serverOrders() const {
    const QString root = ftp ? ftp->root() : sftp ? sftp->root() : QString();
    if (root.isEmpty()) return {};
    return QDir(root).entryList({"*.zak*"}, QDir::Files | QDir::Hidden);
  }
};

}  // namespace

TEST_P(ExchangeCancel, EndsWithinASecondAndStoresNothing) {
  const Case c = GetParam();
  startServers();
  if (HasFatalFailure()) return;
  open(false);
  setConfigValue(db(), "RegistrationCode", "68501");
  addProducts(db(), {{"100", "Аспирин", "10,50"}, {"200", "Бинт", "5,00"}});
  addOrderLine(db(), "100", 2, 21.0);
  showForm();
  RefreshOrderView(*form->OrderForm);
  // The program update's button lives on the service tab.
  if (c.exchange == Exchange::ProgramUpdate) form->PageControl1->setCurrentWidget(form->TabSheet4);
  const int shownTab = form->PageControl1->currentIndex();
  ASSERT_EQ(form->ctx.sftpChecked, sftpChosen());
  QPushButton* cancel = form->StatusBar->cancelButton();
  ASSERT_FALSE(cancel->isVisible());
  const int pricesBefore = rows("price");
  const int messagesBefore = int(script.messages.size());
  script.defaultAnswer = true;  // "Отправить?", and the like: go on

  // A watcher beside the window notes the moment the exchange is well
  // under way (the silent server has had the connection for a while; the
  // stalled one has received its command) and asks the window to stop it
  // then, as a pharmacist's click or close would: measured from that
  // moment, a window that does not run its events meanwhile is seen too.
  QElapsedTimer clock;
  clock.start();
  std::atomic<bool> done{false};
  std::atomic<qint64> stopAtMs{-1};
  bool stopped = false, controlShown = false, otherInputTaken = false;
  auto stop = [&] {
    stopped = true;
    controlShown = cancel->isVisible() && cancel->isEnabled() &&
                   (c.exchange == Exchange::ProgramUpdate || !startButton()->isEnabled());
    // Nothing else answers meanwhile: a click on another tab is dropped.
    QTabBar* tabs = form->PageControl1->tabBar();
    QTest::mouseClick(tabs, Qt::LeftButton, {}, tabs->tabRect(2).center());
    otherInputTaken = form->PageControl1->currentIndex() != shownTab;
    if (c.stop == Stop::CancelButton) {
      QTest::mouseClick(cancel, Qt::LeftButton);
    } else if (c.stop == Stop::EscapeKey) {
      QTest::keyClick(form->priceTab->PriceTableEh, Qt::Key_Escape);
    } else {
      // As the window manager closes a window.
      QCoreApplication::postEvent(form->windowHandle(), new QCloseEvent);
    }
  };
  std::thread watcher([&] {
    while (!done && !underWay(clock)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    if (done) return;
    stopAtMs = clock.elapsed();
    QMetaObject::invokeMethod(form.get(), stop, Qt::QueuedConnection);
  });
  QTest::mouseClick(startButton(), Qt::LeftButton);  // returns when the exchange has ended
  const qint64 exchangeEndMs = clock.elapsed() - stopAtMs;
  // A window closed during the exchange goes once the exchange has ended.
  qint64 windowGoneMs = -1;
  if (c.stop == Stop::CloseWindow && stopped) {
    while (form->isVisible() && clock.elapsed() - stopAtMs < 5000) QTest::qWait(5);
    if (!form->isVisible()) windowGoneMs = clock.elapsed() - stopAtMs;
  }
  done = true;
  watcher.join();

  ASSERT_TRUE(stopAtMs >= 0 && stopped)
      << "the exchange ended before it was stopped: " << script.messages.join(" | ").toStdString();
  EXPECT_TRUE(controlShown) << "the cancel control was not offered while the exchange ran";
  EXPECT_FALSE(otherInputTaken) << "a click on a tab was taken during the exchange";
  std::printf("[ %s ] stopped -> exchange ended in %lld ms", c.name, exchangeEndMs);
  if (c.stop == Stop::CloseWindow) std::printf(", window gone in %lld ms", windowGoneMs);
  std::printf(" (goal %d ms)\n", kGoalMs);
  if (c.stop != Stop::CloseWindow && !script.messages.isEmpty())
    std::printf("    told: %s\n", script.messages.last().replace('\n', QStringLiteral(" / ")).toUtf8().constData());
  EXPECT_LT(exchangeEndMs, kGoalMs);
  EXPECT_FALSE(cancel->isVisible());

  const QStringList told = script.messages.mid(messagesBefore);
  if (c.stop != Stop::CloseWindow) {
    EXPECT_TRUE(form->isVisible());
    ASSERT_FALSE(told.isEmpty());
    EXPECT_TRUE(told.last().startsWith("Обмен с сервером прерван.")) << told.join(" | ").toStdString();
    EXPECT_EQ(told.size(), 1) << told.join(" | ").toStdString();
    EXPECT_EQ(form->port()->statusText(), "Обмен с сервером прерван");
    for (QPushButton* b : {form->priceTab->PriceUpdateButton, form->priceTab->GetBillButton,
                           form->priceTab->SendOrderButton, form->priceTab->GetRejectionButton})
      EXPECT_TRUE(b->isEnabled()) << b->objectName().toStdString();
  } else {
    EXPECT_GE(windowGoneMs, 0) << "the window did not close";
    EXPECT_LT(windowGoneMs, kGoalMs);
    EXPECT_TRUE(told.isEmpty()) << "a closed window still told: " << told.join(" | ").toStdString();
  }

  // Nothing half-stored: the list, the current order, the history, the
  // invoices and rejections as they were; no file left on either side.
  EXPECT_EQ(rows("price"), pricesBefore);
  EXPECT_EQ(rows("ordernow"), 1);
  EXPECT_EQ(rows("orderlist"), 0);
  EXPECT_EQ(rows("orders"), 0);
  EXPECT_EQ(rows("BillList"), 0);
  EXPECT_EQ(rows("Rejection"), 0);
  EXPECT_EQ(leftovers(), QStringList());
  EXPECT_EQ(serverOrders(), QStringList());
}

namespace {

// clang-format off
const Case kCases[] = {
  {"PricesSilentFtpButton", Exchange::Prices, Server::SilentFtp, Stop::CancelButton},
  {"PricesSilentFtpClose", Exchange::Prices, Server::SilentFtp, Stop::CloseWindow},
  {"PricesSilentSftpButton", Exchange::Prices, Server::SilentSftp, Stop::CancelButton},
  {"PricesSilentSftpClose", Exchange::Prices, Server::SilentSftp, Stop::CloseWindow},
  {"PricesSilentFtpEscape", Exchange::Prices, Server::SilentFtp, Stop::EscapeKey},
  {"SendOrderSftpStalledEscape", Exchange::SendOrder, Server::SftpStalledAtWrite, Stop::EscapeKey},
  {"ProgramUpdateSilentFtpButton", Exchange::ProgramUpdate, Server::SilentFtp, Stop::CancelButton},
  {"ProgramUpdateSilentFtpClose", Exchange::ProgramUpdate, Server::SilentFtp, Stop::CloseWindow},
  {"PricesFtpStalledButton", Exchange::Prices, Server::FtpStalledAtMlst, Stop::CancelButton},
  {"PricesFtpStalledClose", Exchange::Prices, Server::FtpStalledAtMlst, Stop::CloseWindow},
  {"SendOrderSilentFtpButton", Exchange::SendOrder, Server::SilentFtp, Stop::CancelButton},
  {"SendOrderSilentFtpClose", Exchange::SendOrder, Server::SilentFtp, Stop::CloseWindow},
  {"SendOrderSilentSftpButton", Exchange::SendOrder, Server::SilentSftp, Stop::CancelButton},
  {"SendOrderSilentSftpClose", Exchange::SendOrder, Server::SilentSftp, Stop::CloseWindow},
  {"SendOrderFtpStalledButton", Exchange::SendOrder, Server::FtpStalledAtStor, Stop::CancelButton},
  {"SendOrderFtpStalledClose", Exchange::SendOrder, Server::FtpStalledAtStor, Stop::CloseWindow},
  {"SendOrderSftpStalledButton", Exchange::SendOrder, Server::SftpStalledAtWrite, Stop::CancelButton},
  {"SendOrderSftpStalledClose", Exchange::SendOrder, Server::SftpStalledAtWrite, Stop::CloseWindow},
  {"InvoicesSilentFtpButton", Exchange::Invoices, Server::SilentFtp, Stop::CancelButton},
  {"InvoicesSilentFtpClose", Exchange::Invoices, Server::SilentFtp, Stop::CloseWindow},
  {"InvoicesSilentSftpButton", Exchange::Invoices, Server::SilentSftp, Stop::CancelButton},
  {"InvoicesSilentSftpClose", Exchange::Invoices, Server::SilentSftp, Stop::CloseWindow},
  {"RejectionsSilentFtpButton", Exchange::Rejections, Server::SilentFtp, Stop::CancelButton},
  {"RejectionsSilentFtpClose", Exchange::Rejections, Server::SilentFtp, Stop::CloseWindow},
  {"RejectionsSilentSftpButton", Exchange::Rejections, Server::SilentSftp, Stop::CancelButton},
  {"RejectionsSilentSftpClose", Exchange::Rejections, Server::SilentSftp, Stop::CloseWindow},
};
// clang-format on

}  // namespace

INSTANTIATE_TEST_SUITE_P(Window, ExchangeCancel, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });
