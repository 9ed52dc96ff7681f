#pragma once
// The printed documents of orders: an order of the history ("Заявка от"),
// the current order ("Формирование заказа от") and the two lists of the
// order loading (lines missing from the price list, lines without a
// barcode). A4 portrait.
#include <QDate>
#include <QString>

#include "documents/Report.h"

namespace lomerin {
struct ClientContext;
}

namespace lomerin::documents {

// The order `orderId` of the history (orderlist/orders). An order that is
// not found gives the document without rows.
report::Document BuildOrderDocument(ClientContext& ctx, qint64 orderId);
// The current order: every line of ordernow with its product, by name.
report::Document BuildCurrentOrderDocument(ClientContext& ctx, const QDate& today = QDate::currentDate());

enum class MatchingList {
  Rejects,    // LoadOrderFromFileReject: "Отказы по заказу от "
  NoBarcode,  // LoadOrderFromFileNoEAN: "Товары без штрих-кода "
};
report::Document BuildMatchingList(ClientContext& ctx, MatchingList list, const QDate& today = QDate::currentDate());
// The number of lines of a matching list (its print does nothing when 0).
int MatchingListSize(ClientContext& ctx, MatchingList list);

}  // namespace lomerin::documents
