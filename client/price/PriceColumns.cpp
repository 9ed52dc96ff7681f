// The price grid's columns as the grid lays them out: titles, widths and
// the goods groups' condition.
#include <QStringList>
#include <algorithm>
#include <cmath>

#include "price/PriceModel.h"

namespace lomerin {
namespace {

// One column of the grid with two widths: one for the layout that has the pharmacy price column,
// one for the layout that doesn't.
struct ColumnDef {
  PriceField field;
  const char* sql;     // the column in table price
  const char16_t* title;
  PriceModel::ColumnWidth withPharmacy;
  PriceModel::ColumnWidth without;
};

using W = PriceModel::ColumnWidth;
constexpr W hidden() { return {W::Hidden, 0}; }
// A share of the grid's width in percent; for the other two kinds the number is not used.
constexpr W pct(double p) { return {W::Percent, p}; }
constexpr W standard() { return {W::Default, 0}; }

// Rows have to stand in the order of PriceField, because title and columnWidth use the field's
// number as the index here. The percentages add up to 97 with the pharmacy price and 93 without,
// and in each layout one standard-width column comes on top.
const ColumnDef kColumns[kPriceFieldCount] = {
    {PriceField::Code, "code", u"Код", hidden(), hidden()},
    {PriceField::Name, "name", u"Наименование", pct(36), pct(40)},
    {PriceField::Producer, "producer", u"Производитель", pct(25), pct(23)},
    {PriceField::ExpirationDate, "ExpirationDate", u"Годен", pct(5), pct(6)},
    {PriceField::Price, "price", u"Цена", pct(6), pct(6)},
    {PriceField::PriceInPharmacy, "price_in_pharmacy", u"Аптечная_цена", pct(6), hidden()},
    {PriceField::Pack, "pack", u"Упак", hidden(), standard()},
    {PriceField::Balance, "balance", u"Остаток", pct(4), pct(3.5)},
    {PriceField::Prepacking, "prepacking", u"Фасовка", hidden(), hidden()},
    {PriceField::Prn, "prn", u"prn", hidden(), hidden()},
    {PriceField::Jv, "jv", u"ЖВ", pct(3), pct(3.5)},
    {PriceField::Limit, "\"limit\"", u"Мин\\заказ", pct(3), pct(3)},
    {PriceField::Gr, "gr", u"gr", hidden(), hidden()},
    {PriceField::Dopinfo, "dopinfo", u"ДопИнфо", hidden(), hidden()},
    {PriceField::Stock, "stock", u"Акция", hidden(), hidden()},
    {PriceField::EAN, "EAN", u"ШтрихКод", hidden(), hidden()},
    {PriceField::Cold, "Cold", u"Холод", hidden(), hidden()},
    {PriceField::Mnn, "mnn", u"МНН", pct(9), pct(8)},
    {PriceField::Mark, "mark", u"mark", hidden(), hidden()},
    {PriceField::Deficit, "deficit", u"Дефицит", standard(), hidden()},
};

// The conditions of the goods groups, in list order.
constexpr const char* kGroupConditions[kGoodsGroupCount] = {
    "gr=1", "gr=2", "gr=3", "gr=4", "gr=5", "gr=6", "gr=7", "gr=8", "gr=9", "gr=10", "gr=11", "gr=12", "jv=1",
};

}  // namespace

// The position in this list is the link to kGroupConditions and to the flags given to
// BuildGroupFilter, so all three must keep one order. The last name goes with jv=1, not with a gr
// number.
const QStringList& goodsGroupNames() {
  static const QStringList names = {
      QStringLiteral("Медикаменты"),
      QStringLiteral("Сильнодействующие и уч. лек.ср-ва"),
      QStringLiteral("Лекарственные травы"),
      QStringLiteral("БАД"),
      QStringLiteral("Перевязочные средства"),
      QStringLiteral("Изделия мед. назначения"),
      QStringLiteral("Мед.техника"),
      QStringLiteral("Детские товары"),
      QStringLiteral("Средства гигиены"),
      QStringLiteral("Парафармацевтическая продукция"),
      QStringLiteral("Лечебная косметика Виши"),
      QStringLiteral("Парфюмерия и косметика"),
      QStringLiteral("ЖНВЛ"),
  };
  return names;
}

// Flags 0, 3 and 12 give "WHERE gr=1 or gr=4 or jv=1". With nothing checked the result is empty,
// which means no condition at all. A short list counts as unchecked from its end on, and extra
// flags are ignored.
QString BuildGroupFilter(const QList<bool>& checked) {
  QStringList parts;
  for (int i = 0; i < kGoodsGroupCount && i < checked.size(); ++i)
    if (checked[i]) parts << QString::fromLatin1(kGroupConditions[i]);
  if (parts.isEmpty()) return {};
  return QStringLiteral("WHERE ") + parts.join(QStringLiteral(" or "));
}

// The first number belongs to the deficit picture and the second to the mark, with -1 for a
// picture that isn't there. Next to the deficit picture the mark moves from 0 to 34.
NameCellLayout nameCellLayout(NameIcons icons) {
  switch (icons) {
    case NameIcons::Deficit:
      return {0, -1, 32};
    case NameIcons::Mark:
      return {-1, 0, 48};
    case NameIcons::DeficitAndMark:
      return {0, 34, 80};
    default:
      return {-1, -1, 0};
  }
}

// Without the pharmacy price the columns from its place on shift by one: column 5 is then Pack,
// the table's row 6. The clamp keeps the result inside kColumns for any number.
PriceField PriceModel::field(int column) const {
  if (!pharmacy_ && column >= int(PriceField::PriceInPharmacy)) ++column;
  return PriceField(std::clamp(column, 0, kPriceFieldCount - 1));
}

// The reverse of field(): Pack, row 6, gives 5 without the pharmacy price, and the missing column
// itself gives -1.
int PriceModel::columnOf(PriceField f) const {
  const int i = int(f);
  if (pharmacy_) return i;
  if (f == PriceField::PriceInPharmacy) return -1;
  return i > int(PriceField::PriceInPharmacy) ? i - 1 : i;
}

QString PriceModel::title(int column) const {
  // Needed although field() clamps: a column past the end would otherwise get the last column's
  // title.
  if (column < 0 || column >= columnCount()) return {};
  return QString::fromUtf16(kColumns[int(field(column))].title);
}

PriceModel::ColumnWidth PriceModel::columnWidth(int column) const {
  if (column < 0 || column >= columnCount()) return {ColumnWidth::Hidden, 0};
  const ColumnDef& d = kColumns[int(field(column))];
  return pharmacy_ ? d.withPharmacy : d.without;
}

// Static, so the layout comes from the argument and not from a model. Standard-width columns count
// as shown.
std::vector<PriceField> PriceModel::shownFields(bool withPharmacyPrice) {
  std::vector<PriceField> fields;
  for (const ColumnDef& d : kColumns)
    if ((withPharmacyPrice ? d.withPharmacy : d.without).kind != ColumnWidth::Hidden) fields.push_back(d.field);
  return fields;
}

int PriceModel::columnWidthPixels(int column, int gridWidth) const {
  const ColumnWidth w = columnWidth(column);
  switch (w.kind) {
    case ColumnWidth::Hidden:
      return 0;
    case ColumnWidth::Default:
      // No width of its own: -1 tells the caller to use its default.
      return -1;
    default:
      // Rounded to the nearest pixel: 3.5 percent of 900 is 31.5 and gives 32. Each column is
      // rounded separately, so the widths may not add up exactly.
      return int(std::lround(gridWidth * w.percent / 100.0));
  }
}

}  // namespace lomerin
