#pragma once
// Indexes over table price: the order loading finds products by code,
// barcode and name, and the current order, its documents and the loading
// lists join the list by code and barcode. A new price list comes as a new
// table without them: they are built beside the window right after the
// import, so that the first order load after an update finds them ready.
namespace lomerin {

class Database;

// Makes the code, barcode and name indexes when they are missing; waits
// for the ones the work beside the window is still building instead of
// building them a second time. Cheap when they exist.
void EnsurePriceIndexes(Database& db);
// The code index alone (the current order view needs no other).
void EnsurePriceCodeIndex(Database& db);
// Builds the three on a connection and a thread of their own, the code
// index first; a second connection copies the log's pages into the
// database file meanwhile, after each index, and once more at the end.
void BuildPriceIndexesBeside(Database& db);

}  // namespace lomerin
