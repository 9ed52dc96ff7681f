#pragma once
// Indexes over the invoice tables: an invoice's lines and their retail
// pricing are found by document number and product code, and these tables
// keep every invoice ever received.
namespace lomerin {

class Database;

// Creates the indexes when they are missing; cheap when they exist.
void EnsureInvoiceIndexes(Database& db);

}  // namespace lomerin
