#pragma once
// The ascending order of one column of the loaded rows, by its kind: texts
// by their letters, numbers and dates by their value with the texts that
// are none after them. Rows that compare equal keep their loaded order.
#include <QStringView>
#include <vector>

#include "price/grid/PriceFields.h"
#include "price/grid/SortStop.h"
#include "price/grid/TextColumn.h"

namespace lomerin::grid {

// A number written with "," or "." for its point; NaN for a text that is
// none (blanks around it allowed).
double numberKey(QStringView s);
// dd.MM.yyyy or a stored date as yyyymmdd; INT_MAX for a text that is none.
int dateKey(QStringView s);

// The first `rows` rows of the column in ascending order.
std::vector<int> ascendingOrder(const TextColumn& col, size_t rows, SortKind kind, const SortStop& stop = {});

}  // namespace lomerin::grid
