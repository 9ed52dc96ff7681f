#pragma once
// "Импорт заказа" (the load order window): an order file of the pharmacy's
// accounting program (code; name; barcode(s); quantity) matched against the
// price list by code, barcode and name into the working tables:
//   LoadOrder                 resolved lines: price-list code, quantity
//   LoadOrderFromFile         lines still to choose by hand
//   LoadOrderFromFileReject   lines whose barcode matches no product
//   LoadOrderFromFileNoEAN    lines without a usable barcode, name not found
// and then loaded into the current order.
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

#include "core/Database.h"

namespace lomerin {

struct ClientContext;
class Database;

// The price list's codes, barcodes and names looked up through indexes of
// table price (made when missing), so that every file line is matched by a
// few indexed lookups and no line reads the whole list. Answers are kept for
// the life of the object.
class PriceLookup {
 public:
  struct Named {
    QString code, ean;
  };
  // Makes the indexes when the price table lacks them.
  void load(Database& db);
  bool hasCode(const QString& code) const { return productOfCode(code).has_value(); }
  // The barcode of the first product with this code.
  QString eanOfCode(const QString& code) const { return productOfCode(code).value_or(QString()); }
  // Codes of the products with this barcode, in price-list order; none for
  // a blank barcode.
  QStringList codesOfEan(const QString& ean) const;
  // The products with exactly this name, in price-list order.
  const std::vector<Named>& productsNamed(const QString& name) const;

 private:
  std::optional<QString> productOfCode(const QString& code) const;
  Database* db_ = nullptr;
  mutable Statement byCode_, byEan_, byName_;
  mutable QHash<QString, std::optional<QString>> codes_;
  mutable QHash<QString, QStringList> eans_;
  mutable QHash<QString, std::vector<Named>> names_;
};

// Drops and creates the four working tables with their load layouts.
void RecreateLoadTables(Database& db);
// Creates LoadOrderFromFileNoEAN when it does not exist (the window's show).
void EnsureNoEanTable(Database& db);

using LoadProgress = std::function<void(qint64 done, qint64 total)>;

// Matches every line of the file into the working tables. A line whose
// name is that of several products goes to the choice by hand among them;
// a line to choose by hand whose code and name came before adds its
// quantity to them. Throws OperationError naming the file and the line for
// an unreadable file or a line of fewer than four fields.
void ReadOrderFile(Database& db, const PriceLookup& prices, const QString& path, const LoadProgress& progress = {});
// Resolves what needs no choice: lines whose code is in the price list
// (quantities of one code summed), and items (code and name) whose barcodes
// lead to exactly one product.
void ResolveOrderLines(Database& db, const PriceLookup& prices);
// "Загрузить из файла": recreate, read and resolve in one transaction, so a
// file that cannot be read leaves the previous load in place.
void LoadOrderFromFile(Database& db, const QString& path, const LoadProgress& progress = {});

// The five lists.
struct LoadLine {  // DBGridEh1
  qint64 rowId = 0;
  QString code, name, producer, ean, price, quantity;
};
struct ChoiceLine {  // DBGridEh2
  QString code, name, quantity;
};
struct CandidateLine {  // DBGridEh3
  QString code, name, producer, ean, price, quantity, expiration, balance;
};
struct RejectLine {  // DBGridEh4 (ean empty in DBGridEh5)
  QString name, ean, quantity;
};
std::vector<LoadLine> loadList(Database& db);
std::vector<ChoiceLine> choiceList(Database& db);
// The candidates of one item of DBGridEh2 (its file code and name).
std::vector<CandidateLine> candidateList(Database& db, const QString& fileCode, const QString& fileName);
std::vector<RejectLine> rejectList(Database& db);
std::vector<RejectLine> noEanList(Database& db);

struct LoadCounts {
  int toLoad = 0, toChoose = 0, candidates = 0, rejects = 0, noEan = 0;
};
LoadCounts loadCounts(Database& db);

// The quantity dialog's start value: the quantity still to assign, at least 1.
qint64 quantityToAssign(const QString& text);
// "Ok" in the quantity dialog: v more of the candidate in LoadOrder, v less
// to assign on the item (0 when not positive).
void AssignCandidate(Database& db, const QString& fileCode, const QString& fileName, const QString& candidateCode,
                     qint64 v);
// Editing DBGridEh1.
void setLoadQuantity(Database& db, qint64 rowId, const QString& quantityText);
// Delete/Backspace: clears a quantity; removes a row without one. True when removed.
bool clearOrRemoveLoadLine(Database& db, qint64 rowId);

// "Загрузка в текущий заказ" with its two questions. True when lines were
// loaded (the window then closes and the current order opens).
bool LoadIntoCurrentOrder(ClientContext& ctx);

// "Экспорт в xls" of the reject list or the no-barcode list. Asks for the
// name; nothing is written for an empty list or a cancelled dialog. True
// when a file was written.
bool ExportRejectList(ClientContext& ctx);
bool ExportNoEanList(ClientContext& ctx);

}  // namespace lomerin
