/*
 * Turns the windows' print requests into documents and hands them to the modal preview. The work
 * runs inside runGuarded, and where a check or a builder comes back with nothing the action ends
 * without a window. Certificates go in two steps: PrintCertificates settles the codes, then
 * LoadPrintSert downloads under a cancellable exchange and shows the result.
 */
#include "documents/ui/DocumentActions.h"

#include "core/ClientContext.h"
#include "core/UserPort.h"
#include "documents/Certificates.h"
#include "documents/InvoiceDocuments.h"
#include "documents/ui/DocumentPreview.h"
#include "documents/ui/TProgressSertForm.h"

namespace lomerin {

void PrintConsignmentNote(ClientContext& ctx, QWidget* parent, const QString& doc) {
  if (doc.isEmpty()) return;
  runGuarded(ctx, [&] { ShowDocumentPreview(ctx, parent, documents::BuildConsignmentNote(ctx, doc)); });
}

void PrintPriceRegister(ClientContext& ctx, QWidget* parent, const QString& doc) {
  if (doc.isEmpty()) return;
  runGuarded(ctx, [&] {
    // An empty optional means there is nothing to show, so no preview opens.
    std::optional<report::Document> d = documents::BuildPriceRegister(ctx, doc);
    if (d) ShowDocumentPreview(ctx, parent, std::move(*d));
  });
}

void PrintPriceTags(ClientContext& ctx, QWidget* parent, const QString& doc) {
  if (doc.isEmpty()) return;
  runGuarded(ctx, [&] {
    std::optional<report::Document> d = documents::BuildPriceTags(ctx, doc);
    if (d) ShowDocumentPreview(ctx, parent, std::move(*d));
  });
}

void PrintOrderDocument(ClientContext& ctx, QWidget* parent, qint64 orderId) {
  runGuarded(ctx, [&] { ShowDocumentPreview(ctx, parent, documents::BuildOrderDocument(ctx, orderId)); });
}

void PrintCurrentOrder(ClientContext& ctx, QWidget* parent) {
  runGuarded(ctx, [&] {
    // Counted first, so that no document is built for an empty order.
    if (ctx.db.scalar(QStringLiteral("SELECT count(*) FROM ordernow")).toLongLong() == 0) return;
    ShowDocumentPreview(ctx, parent, documents::BuildCurrentOrderDocument(ctx));
  });
}

void PrintMatchingList(ClientContext& ctx, QWidget* parent, documents::MatchingList list) {
  runGuarded(ctx, [&] {
    if (documents::MatchingListSize(ctx, list) == 0) return;
    ShowDocumentPreview(ctx, parent, documents::BuildMatchingList(ctx, list));
  });
}

void LoadPrintSert(ClientContext& ctx, QWidget* parent, TProgressSertForm* progressForm, const QStringList& codes) {
  runGuarded(ctx, [&] {
    // The form may be null: the download then gets default-made hooks.
    const documents::CertificateProgress progress =
        progressForm ? progressForm->progress() : documents::CertificateProgress{};
    // Declared outside the block below, so that the document outlives the cancellable part, which
    // has ended before the preview opens.
    std::optional<report::Document> doc;
    {
      // The fetching may be stopped; the preview after it is the window's.
      CancellableWork exchange(ctx.port);
      doc = documents::LoadCertificates(ctx, codes, progress);
    }
    if (doc) ShowDocumentPreview(ctx, parent, std::move(*doc));
  });
}

void PrintCertificates(ClientContext& ctx, QWidget* parent, TProgressSertForm* progressForm, const QString& doc,
                       const QString& currentLineCode) {
  runGuarded(ctx, [&] {
    // Only a missing value stops here; a list that is present but empty still goes on to
    // LoadPrintSert, which has its own runGuarded inside this one.
    const std::optional<QStringList> codes = documents::ChooseCertificateCodes(ctx, doc, currentLineCode);
    if (codes) LoadPrintSert(ctx, parent, progressForm, *codes);
  });
}

}  // namespace lomerin
