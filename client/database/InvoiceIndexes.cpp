/*
 * Runs one SQL batch that adds lookup indexes to the invoice tables.
 */
#include "database/InvoiceIndexes.h"

#include "core/Database.h"

namespace lomerin {

void EnsureInvoiceIndexes(Database& db) {
  // Older layouts need ApplyOpeningUpgrades first, as it adds the line columns. IF NOT EXISTS
  // checks only the name, so changed columns need a new index name.
  db.exec(QStringLiteral(
      "CREATE INDEX IF NOT EXISTS BillList_doc ON BillList (doc);"
      "CREATE INDEX IF NOT EXISTS Bills_doc_line ON Bills (doc, line);"
      "CREATE INDEX IF NOT EXISTS Bills_code ON Bills (code);"
      "CREATE INDEX IF NOT EXISTS margin_doc_line ON margin (doc, line);"
      "CREATE INDEX IF NOT EXISTS storage_doc_line ON storage (doc, line);"));
}

}  // namespace lomerin
