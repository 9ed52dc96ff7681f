#pragma once
// The printed documents of an invoice: the consignment note (unified form
// TORG-12), the retail price register and the shelf price tags. Each is
// built from the stored invoice, the counterparty register and the client
// settings into a document model; nothing is painted here.
#include <QString>
#include <optional>

#include "counterparties/Counterparties.h"
#include "documents/Report.h"

namespace lomerin {
struct ClientContext;
}

namespace lomerin::documents {

// "ТОВАРНАЯ НАКЛАДНАЯ" of the invoice `doc`: A4 landscape.
report::Document BuildConsignmentNote(ClientContext& ctx, const QString& doc);
// "РАСЦЕНКА ТОВАРНОЙ НАКЛАДНОЙ" of the invoice `doc`: A4 landscape. A
// register is printed only of an invoice whose every line has its retail
// price: otherwise the user is told which lines are not priced and there
// is no document.
std::optional<report::Document> BuildPriceRegister(ClientContext& ctx, const QString& doc);
// The price tags of the invoice `doc`: A4 portrait, 40 tags a page, each
// line's tag repeated as many times as its tag count says. Lines without a
// retail price get no tag and are named to the user; when no tag at all
// is left there is no document.
std::optional<report::Document> BuildPriceTags(ClientContext& ctx, const QString& doc);

// The message naming the lines without a retail price: "Не рассчитана
// розничная цена, <what> (n):", the names (the first 30, then how many
// more) and what to do.
QString UnpricedLinesMessage(const QString& what, const QStringList& names, const QString& again);

// The requisites and the table header of the invoice documents, shared by
// the consignment note and the register.
struct InvoiceHeader;

struct HeaderTexts {
  QString doc, date, contract, dateContract, dateOfShipment, payTime;
  QString shipper, consignee;  // requisites texts (supplier, chosen buyer)
  QString okpo;                // the supplier's OKPO code
};
// The header's texts of invoice `doc`: its stored header, the supplier's
// and the chosen buyer's requisites, the supplier's OKPO code.
HeaderTexts InvoiceHeaderTexts(const ClientContext& ctx, const QString& doc, const InvoiceHeader& header,
                               const std::optional<Counterparty>& supplier, const std::optional<Counterparty>& buyer);
enum class HeaderKind { ConsignmentNote, PriceRegister };
// Lays out the header across a table `tableWidth` wide; the requisites'
// boxes grow with their texts and move what stands below them. Returns
// where the table begins.
double AddInvoiceHeader(report::Page& page, HeaderKind kind, const HeaderTexts& texts, double tableWidth);
// Where the table begins under a header whose requisites take no more
// than their two lines.
double InvoiceHeaderMinimumBottom();
// The sheet number at the top right of a continuation page.
void AddSheetNumber(report::Page& page, int sheet, double tableWidth);

// Whether the invoice `doc` is stored.
bool InvoiceExists(ClientContext& ctx, const QString& doc);

}  // namespace lomerin::documents
