#pragma once
// The order of a text column: twenty-four letters at a time as sort codes,
// dealt into buckets on several cores and sorted within them.
#include <vector>

#include "price/grid/SortStop.h"
#include "price/grid/TextColumn.h"

namespace lomerin::grid {

// The column's first `rows` rows in the order of their texts (compareText),
// rows of equal texts in loaded order.
std::vector<int> textOrderOfRows(const TextColumn& col, size_t rows, const SortStop& stop = {});
// The different texts of a keyed column in their order (ids), equal texts
// in id order.
std::vector<int> textOrderOfTexts(const TextColumn& col, const SortStop& stop = {});

}  // namespace lomerin::grid
