#pragma once
// Indexes over the invoice tables: an invoice's lines, their retail pricing
// and their stock records are found by document number and line number,
// the price archive by product code, and these tables keep every invoice
// ever received.
namespace lomerin {

class Database;

// Creates the indexes when they are missing; cheap when they exist.
void EnsureInvoiceIndexes(Database& db);

}  // namespace lomerin
