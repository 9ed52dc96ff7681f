#pragma once
// Amounts and counts written out in Russian words, as a consignment note
// states its total and its number of records.
#include <QString>

#include "core/Money.h"

namespace lomerin::documents {

// "Четыреста сорок четыре рубля тридцать пять копеек": roubles and
// kopecks in words, the first letter capital; "Минус ..." below zero.
QString amountInWords(Money amount);
// "тридцать один" (a masculine noun follows: "номер", "лист").
QString countInWords(qint64 count);

}  // namespace lomerin::documents
