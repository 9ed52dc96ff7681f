/*
 * Loads invoices into tables for display and deletes them. loadInvoiceList reads the headers
 * within a date range, and loadInvoiceLines reads one invoice's lines joined with their margin
 * rows; each gives InvoiceTable a query and a column list in the same order. boldInLines picks the
 * prices to stress by column title, so it depends on the aliases in kLinesSql. DeleteInvoice
 * clears the three tables that the loaders read.
 */
#include "invoices/InvoiceViews.h"

#include "core/Database.h"
#include "core/Formats.h"
#include "database/InvoiceIndexes.h"

namespace lomerin {
namespace {

using Footer = TableColumn::Footer;

TableColumn shown(const char16_t* title, double width, Footer footer = Footer::None) {
  return TableColumn{QString::fromUtf16(title), true, width, footer, {}, false};
}
// An amount of money, shown to the kopeck.
TableColumn amount(const char16_t* title, double width, Footer footer = Footer::None) {
  TableColumn c = shown(title, width, footer);
  c.money = true;
  return c;
}
// A percent, shown and summed with two decimals as amounts are: the stored
// percent of a price entered by hand has every digit of the division.
TableColumn percent(const char16_t* title, double width, Footer footer = Footer::None) {
  return amount(title, width, footer);
}
// Gives a selected but undisplayed column its entry, so that the column list still matches the
// SELECT one to one.
TableColumn hidden(const char16_t* title) { return TableColumn{QString::fromUtf16(title), false, 0, Footer::None, {}, false}; }
TableColumn text(const char16_t* title, double width, Footer footer = Footer::None) {
  TableColumn c = shown(title, width, footer);
  c.text = true;
  return c;
}

// Both ends of the range are included. Comparing texts works because the import stores dates as
// yyyy-MM-dd: "2024-01-31" sorts before "2024-02-01", while "31.01.2024" would sort after
// "01.02.2024".
const char* const kListSql =
    "SELECT producer AS \"Поставщик\", filial AS \"Филиал\", doc AS \"Документ\", data AS \"Дата\", "
    "quantity AS \"Колво\", summ AS \"Сумма\", contract, DateContract, DateOfShipment, PayTime "
    "FROM BillList WHERE data >= ?1 AND data <= ?2 ORDER BY data";

// Joined by line number, since one code may stand on several lines. A Bills row without a margin
// row is left out, so the empty margin rows that ImportBillFile writes are what makes new lines
// appear. The collation RU must be registered on the connection, or the query fails.
const char* const kLinesSql =
    "SELECT b.doc, b.data, b.code AS \"Код\", b.name AS \"Наименование\", b.ExpirationDate AS \"Годен\", "
    "b.manufacturer, b.gosprice AS \"Реестр\", b.PriceManufacturer AS \"ПроизБезНДС\", "
    "b.PriceManufacturerNDS AS \"ПроизСНДС\", b.PriceProducer AS \"ЦенаБезНДС\", b.price AS \"ЦенаСНДС\", "
    "b.quantity AS \"Колво\", b.summ AS \"Сумма\", b.ExpirationDate, b.ean, b.serial, b.certificate, "
    "b.jnvl AS \"ЖВ\", m.margin AS \"Наценка\", m.percent AS \"%\", m.price AS \"Розница\", m.profit AS \"Прибль\", "
    "m.income AS \"Приход\", b.producer, b.cennik_counts AS \"КолЦенников\", b.line "
    "FROM Bills b JOIN margin m ON m.doc = b.doc AND m.line = b.line WHERE b.doc = ?1 "
    "ORDER BY b.name COLLATE RU, b.line";

}  // namespace

void loadInvoiceList(InvoiceTable& table, Database& db, const QDate& start, const QDate& end) {
  EnsureInvoiceIndexes(db);
  // The aliases are Cyrillic, so the SQL is decoded as UTF-8; fromLatin1 would garble them.
  table.load(db, QString::fromUtf8(kListSql), {isoDate(start), isoDate(end)},
             {text(u"Поставщик", 0.2), text(u"Филиал", 0.2), shown(u"Документ", 0.2), shown(u"Дата", 0.1),
              shown(u"Колво", 0.1), amount(u"Сумма", 0.1), hidden(u"contract"), hidden(u"DateContract"),
              hidden(u"DateOfShipment"), hidden(u"PayTime")});
}

void loadInvoiceLines(InvoiceTable& table, Database& db, const QString& doc) {
  EnsureInvoiceIndexes(db);
  TableColumn name = text(u"Наименование", 0.27, Footer::Text);
  name.footerText = QStringLiteral("Итого:");
  TableColumn vital = shown(u"ЖВ", 0.035);
  vital.boolean = true;
  // ExpirationDate is selected twice, shown under the alias "Годен" and hidden under its own name,
  // so it has two entries here.
  table.load(db, QString::fromUtf8(kLinesSql), {doc},
             {hidden(u"doc"), hidden(u"data"), hidden(u"Код"), name, shown(u"Годен", 0.05), hidden(u"manufacturer"),
              amount(u"Реестр", 0.05), amount(u"ПроизБезНДС", 0.055), amount(u"ПроизСНДС", 0.055),
              amount(u"ЦенаБезНДС", 0.055), amount(u"ЦенаСНДС", 0.055), shown(u"Колво", 0.035, Footer::Sum),
              amount(u"Сумма", 0.05, Footer::Sum), hidden(u"ExpirationDate"), hidden(u"ean"), hidden(u"serial"),
              hidden(u"certificate"), vital, amount(u"Наценка", 0.05, Footer::Sum), percent(u"%", 0.04, Footer::Sum),
              amount(u"Розница", 0.05, Footer::Sum), amount(u"Прибль", 0.04, Footer::Sum),
              amount(u"Приход", 0.04, Footer::Sum), hidden(u"producer"), shown(u"КолЦенников", 0.03),
              hidden(u"line")});
}

// The retail price is bold for every type, even an unknown one. Types 0 to 3 add a manufacturer's
// price only on vital lines: type 2 stresses "ЦенаБезНДС", and "ПроизСНДС" as well if the line is
// vital. Types 6 to 9 stress both prices on every line.
bool boldInLines(int type, const QString& title, bool vital) {
  if (title == u"Розница") return true;
  const bool withVat = title == u"ЦенаСНДС";
  const bool noVat = title == u"ЦенаБезНДС";
  const bool makerVat = title == u"ПроизСНДС";
  const bool makerNoVat = title == u"ПроизБезНДС";
  switch (type) {
    case 0: return withVat || (vital && makerVat);
    case 1: return noVat || (vital && makerNoVat);
    case 2: return noVat || (vital && makerVat);
    case 3: return withVat || (vital && makerNoVat);
    case 4: return withVat;
    case 5: return noVat;
    case 6: return makerVat || withVat;
    case 7: return makerNoVat || noVat;
    case 8: return makerVat || noVat;
    case 9: return makerNoVat || withVat;
    default: return false;
  }
}

// One transaction covers the three tables. ImportBillFile clears margin only if BillList or Bills
// still holds the number, so margin rows left behind here would remain beside those of a later
// import. An unknown number deletes nothing and raises no error.
void DeleteInvoice(Database& db, const QString& doc) {
  Transaction tr(db);
  for (const char* sql : {"DELETE FROM BillList WHERE doc = ?1", "DELETE FROM Bills WHERE doc = ?1",
                          "DELETE FROM margin WHERE doc = ?1"}) {
    Statement st = db.prepare(QString::fromLatin1(sql));
    st.bindText(1, doc);
    st.run();
  }
  tr.commit();
}

}  // namespace lomerin
