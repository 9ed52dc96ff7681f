// Every statement that reads table price beside a smaller table, as the
// operations run it, is planned with the small side driving: none walks the
// whole price list (a million rows in a real list), not even through one
// of its indexes.
#include <QDateTime>
#include <QRegularExpression>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "OrdersFixture.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "database/PriceIndexes.h"
#include "documents/OrderDocuments.h"
#include "invoices/InvoiceExport.h"
#include "orders/CurrentOrder.h"
#include "orders/OrderHistory.h"
#include "orders/OrderLoading.h"
#include "orders/OrderSending.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The statements a connection runs, with their values, as they start.
struct Traced {
  QStringList statements;
  static int onStatement(unsigned, void* self, void* stmt, void*) {
    char* sql = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
    if (sql) static_cast<Traced*>(self)->statements << QString::fromUtf8(sql);
    sqlite3_free(sql);
    return 0;
  }
};

// The plan's lines that read every row of price (under any name).
QStringList fullScansOfPrice(Database& db, const QString& sql) {
  static const QRegularExpression priceAs(QStringLiteral("\\bprice\\s+(?:AS\\s+)?(\\w+)"),
                                          QRegularExpression::CaseInsensitiveOption);
  QStringList names{QStringLiteral("price")};
  for (auto m = priceAs.globalMatch(sql); m.hasNext();) names << m.next().captured(1);
  QStringList scans;
  Statement plan = db.prepare(QStringLiteral("EXPLAIN QUERY PLAN ") + sql);
  while (plan.next()) {
    const QString detail = plan.text(3);
    for (const QString& n : names) {
      const QString scan = QStringLiteral("SCAN ") + n;
      if (detail == scan || detail.startsWith(scan + u' ')) scans << detail;
    }
  }
  return scans;
}

TEST(PriceJoinPlans, TheSmallTableDrivesEveryJoinAgainstThePriceList) {
  TestClient c;
  Database& db = c.ctx.db;
  setConfigValue(db, QStringLiteral("RegistrationCode"), QStringLiteral("68501"));
  addProducts(db, {{"P1", "Аспирин", "10,00", 0, 1, "4600000000011"},
                   {"P2", "Аспирин Экспресс", "12,00", 0, 1, "4600000000011"},
                   {"P3", "Бинт", "5,00", 0, 1, "4600000000028"}});
  EnsurePriceIndexes(db);
  addOrderLine(db, "P1", 2, 20.0);
  addOrderLine(db, "P3", QVariant());
  db.exec(QStringLiteral(
      "INSERT INTO orderlist (id, OrderDate, OrderTime, quantity, summ, status, message, guid) "
      "VALUES (5, '2026-12-01', '10:00:00', 2, 20, 'Отправлено!', '', 'g'); "
      "INSERT INTO orders (id, code, name, price, quantity, summ) VALUES (5, 'P1', 'n', '10,00', 2, 20); "
      "INSERT INTO Bills (doc, code) VALUES ('Н-1', 'P1')"));
  const QString file = c.work("zakaz.txt");
  writeFile(file, encode1251(QStringLiteral("P1;Аспирин;;2\r\nX1;Чужое;4600000000011;3\r\n")));

  Traced traced;
  sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &Traced::onStatement, &traced);
  LoadOrderFromFile(db, file);
  loadCounts(db);
  CurrentOrderView view;
  view.refresh(db, QStringLiteral("WHERE gr=1 or jv=1"));
  view.refresh(db, {});
  c.port.defaultAnswer = true;
  SendOrder(c.ctx, view, {});  // stops at the line without a quantity
  documents::BuildCurrentOrderDocument(c.ctx);
  resendFileLines(db, 5, QDateTime::currentDateTime(), {}, QStringLiteral("g"));
  ExportInvoice(c.ctx, QStringLiteral("Н-1"), InvoiceExportType::Dbf, c.work("inv"));
  sqlite3_trace_v2(db.handle(), 0, nullptr, nullptr);

  static const QRegularExpression joined(
      QStringLiteral("\\bJOIN\\s+price\\b|\\bFROM\\s+price\\b.*\\bIN\\s*\\(SELECT|\\(SELECT[^)]*\\bFROM\\s+price\\b"),
      QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
  QStringList checked;
  for (const QString& sql : traced.statements) {
    if (!joined.match(sql).hasMatch() || checked.contains(sql)) continue;
    checked << sql;
    const QStringList scans = fullScansOfPrice(db, sql);
    EXPECT_TRUE(scans.isEmpty()) << sql.toStdString() << "\n  " << scans.join(QStringLiteral("; ")).toStdString();
  }
  // The loading lists, the choice's candidates, the current order (with
  // and without goods groups), the two checks before sending, the order
  // document, the history's lines and the invoice export's codes.
  EXPECT_GE(checked.size(), 9) << checked.join(QStringLiteral("\n")).toStdString();
}

}  // namespace
