#pragma once
// The print buttons' work, for the windows that have them: each builds its
// document and shows it in the preview. The pages pass what they show (the
// current invoice, the current order, the current line).
#include <QString>

#include "documents/OrderDocuments.h"

class QWidget;

namespace lomerin {

struct ClientContext;
class TProgressSertForm;

// BillPrintButtonClick, MarginPrintButtonClick, PricelistPrintButtonClick:
// nothing happens for an empty invoice number (an empty grid).
void PrintConsignmentNote(ClientContext& ctx, QWidget* parent, const QString& doc);
void PrintPriceRegister(ClientContext& ctx, QWidget* parent, const QString& doc);
void PrintPriceTags(ClientContext& ctx, QWidget* parent, const QString& doc);
// PrintOrderButtonClick: the order of the history (none: no rows).
void PrintOrderDocument(ClientContext& ctx, QWidget* parent, qint64 orderId);
// OrderNowPrintButtonClick: nothing happens when the current order is empty.
void PrintCurrentOrder(ClientContext& ctx, QWidget* parent);
// The order loading's "Печать отказа" and "Печать ": nothing for an empty list.
void PrintMatchingList(ClientContext& ctx, QWidget* parent, documents::MatchingList list);
// BitBtn4Click: the current line's certificates (currentLineCode set, the
// lines view) or, after the question, those of the whole invoice `doc`.
void PrintCertificates(ClientContext& ctx, QWidget* parent, TProgressSertForm* progressForm, const QString& doc,
                       const QString& currentLineCode);
// LoadPrintSert: downloads the certificates of the codes and shows them.
void LoadPrintSert(ClientContext& ctx, QWidget* parent, TProgressSertForm* progressForm, const QStringList& codes);

}  // namespace lomerin
