#pragma once
// Sample price lists in the supplier's form, for the demo supplier server,
// the tests and the benchmarks. The text is what the supplier's system
// writes: Windows-1251, CR LF line ends, 20 fields separated by ";". Its
// first lines show every case the price grid draws differently: additional
// information (yellow), cold storage (sky blue), a promotion (orange, also
// together with additional information), a special position, a marked
// product, both icons, vital drugs, a minimum order, an MNN of "Не имеется",
// a producer with apostrophes, prices with a point and with a comma, and
// every goods group 1 to 12; the remaining lines mix these at random.
#include <QByteArray>
#include <QString>

namespace lomerin {

// `lines` product lines (codes 100001, 100002, ...), the same for the same seed.
QByteArray GeneratePriceText(int lines, quint32 seed = 1);

// One zlib stream (RFC 1950, deflate with a 15-bit window), as the supplier
// compresses its price files. level: zlib's 0..9, or -1 for its default.
QByteArray CompressPriceText(const QByteArray& text, int level = -1);

// Writes a compressed sample price file ("PriceOb.abf", "Price.abs"...).
bool WritePriceFile(const QString& path, int lines, quint32 seed = 1, QString* error = nullptr);

}  // namespace lomerin
