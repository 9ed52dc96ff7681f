#pragma once
// The columns of table price as the price grid reads them, and what kind
// of texts each holds.

namespace lomerin {

// The columns of table price as the grid selects them, in grid order.
enum class PriceField : int {
  Code, Name, Producer, ExpirationDate, Price, PriceInPharmacy, Pack, Balance, Prepacking, Prn,
  Jv, Limit, Gr, Dopinfo, Stock, EAN, Cold, Mnn, Mark, Deficit,
};
inline constexpr int kPriceFieldCount = 20;

namespace grid {

// How a column sorts: by its letters, as numbers, or as dates; the texts
// that are no number or date go after the others.
enum class SortKind { Text, Number, Date };

inline SortKind sortKind(PriceField f) {
  switch (f) {
    case PriceField::ExpirationDate:
      return SortKind::Date;
    case PriceField::Price:
    case PriceField::PriceInPharmacy:
    case PriceField::Balance:
    case PriceField::Prepacking:
    case PriceField::Jv:
    case PriceField::Limit:
    case PriceField::Gr:
    case PriceField::Mark:
    case PriceField::Deficit:
      return SortKind::Number;
    default:
      return SortKind::Text;
  }
}

// Columns whose texts repeat from row to row: everything but the name, the
// code, the price and the barcode.
inline bool keyedField(PriceField field) {
  return field != PriceField::Name && field != PriceField::Code && field != PriceField::Price &&
         field != PriceField::EAN;
}

}  // namespace grid
}  // namespace lomerin
