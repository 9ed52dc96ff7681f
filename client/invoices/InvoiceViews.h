#pragma once
// The two views of the invoice tab: the invoice list of a period (one row
// per BillList row) and the lines of one invoice (its Bills rows with their
// margin rows), and the operations of the list: deleting an invoice, the
// bold marking of the price columns.
#include <QDate>
#include <QString>

#include "pricing/InvoiceTable.h"

namespace lomerin {

struct ClientContext;
class Database;

// The invoices dated from `start` to `end`, both included, by date.
void loadInvoiceList(InvoiceTable& table, Database& db, const QDate& start, const QDate& end);
// The lines of invoice `doc` with their pricing, by product name (lines of
// one name in their order in the file). A line without its margin row is
// not shown; the hidden column "line" holds each line's number.
void loadInvoiceLines(InvoiceTable& table, Database& db, const QString& doc);

// Whether a cell of the lines view is bold: "Розница" always, and the price
// columns the pricing type (PriceTypeCombo index, -1 none) takes into
// account on this line (vital or not).
bool boldInLines(int pricingType, const QString& columnTitle, bool vitalLine);

// Deletes the invoice's header, lines and retail prices.
void DeleteInvoice(Database& db, const QString& doc);

}  // namespace lomerin
