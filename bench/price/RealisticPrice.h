#pragma once
// A price list as a real supplier's looks at scale: trade names, forms,
// producers and MNN of real length and variety (hundreds of thousands of
// distinct names at a million lines, thousands of producers), quotes and
// brackets in the texts, the rarer columns filled as often as in practice.
// Windows-1251, CR LF, 20 fields, the same text for the same seed.
#include <QByteArray>

namespace lomerin::bench {

QByteArray GenerateRealisticPriceText(int lines, quint32 seed = 7);

}  // namespace lomerin::bench
