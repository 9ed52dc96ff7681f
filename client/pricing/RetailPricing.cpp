/*
 * Works out the retail prices of invoice lines from margin percents and stores them in the margin
 * table. LoadPricingSettings gathers the choices, the reading functions turn joined Bills and
 * margin rows into PricingLine, and computeLine makes a LinePricing of each. PriceInvoice does
 * this for a whole invoice in one transaction, while TypeLinePercent and EnterLineRetailPrice
 * start from a typed percent or price on one line. All three build the stored amounts in
 * linePricing, so they agree with each other. A missing or unreadable value travels as a
 * PricingError, which these three turn into a message to the user.
 */
#include "pricing/RetailPricing.h"

#include <QSet>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Formats.h"
#include "core/IniFile.h"
#include "core/Money.h"
#include "database/ConfigRow.h"
#include "database/InvoiceIndexes.h"

namespace lomerin {

// The position is the band number that bandMargin picks and the index into PricingSettings::bands,
// so the order here and the limits there belong together.
const std::array<const char*, 6> kBandKeys = {"b50", "f50to500", "f500to1000", "f1000to3000", "f3000to7000", "f10000"};

// The factor is the number of price steps in a rouble. With 10, a price of 12.37 becomes 12.4, or
// 12.3 when truncated.
double RoundPrice(double x, int factor, bool truncate) {
  return Decimal::fromDouble(x).rounded(factor, truncate).toDouble();
}

// Gives the steps per rouble: 100 for kopecks, 10 for tenths, 1 for whole roubles. The 0 for any
// other index means that no rounding is chosen; pricingChoicesMade tests for it before a price is
// rounded.
int roundingFactor(int roundingIndex) {
  switch (roundingIndex) {
    case 0: return 100;
    case 1: return 10;
    case 2: return 1;
    default: return 0;
  }
}

// The order follows the indexes of roundingFactor.
QStringList roundingNames() {
  return {QStringLiteral("До сотых рубля"), QStringLiteral("До десятичных рубля"), QStringLiteral("До одного рубля")};
}

// The position in the list is the priceType number, 0 to 9. It also selects the row in typeColumns
// and is what the configuration stores, so entries cannot be reordered here alone.
QStringList pricingTypeNames() {
  return {QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТсНДС"),     QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
          QStringLiteral("ЖВ - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"),   QStringLiteral("ЖВ - ПРОИЗбезНДС*НАЦ+ПОСТсНДС"),
          QStringLiteral("Все - ПОСТсНДС*НАЦ"),              QStringLiteral("Все - ПОСТбезНДС*НАЦ"),
          QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТсНДС"),    QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТбезНДС"),
          QStringLiteral("Все - ПРОИЗсНДС*НАЦ+ПОСТбезНДС"),  QStringLiteral("Все - ПРОИЗбезНДС*НАЦ+ПОСТсНДС")};
}

// The four positions correspond to the jvType values 0 to 3, which vitalMaximum casts to
// PriceColumn, so the order has to be that of the enum.
QStringList vitalPriceNames() {
  return {QStringLiteral("от цены производителя без НДС"), QStringLiteral("от цены производителя с НДС"),
          QStringLiteral("от цены поставщика без НДС"), QStringLiteral("от цены поставщика с НДС")};
}

// Likewise for kindOfPrice, which computeLine casts to PriceColumn to find the price that decides
// the band.
QStringList controlPriceNames() {
  return {QStringLiteral("ПроизводительБезНДС"), QStringLiteral("ПроизводительСНДС"), QStringLiteral("ЦенаБезНДС"),
          QStringLiteral("ЦенаСНДС")};
}

namespace {

// A NULL and a value that is no integer both give the default, so a damaged setting does not stop
// the pricing.
int configInt(Database& db, const char* column, int def) {
  const QVariant v = configValue(db, QString::fromLatin1(column));
  if (v.isNull()) return def;
  bool ok = false;
  const int n = v.toInt(&ok);
  return ok ? n : def;
}

// A column of each pricing type: the addend, the base of a vital line's
// margin and the base of any other line's margin.
struct TypeColumns {
  PriceColumn addend, vitalBase, otherBase;
};

// The type must be 0 to 9, as the table is indexed without a check; PriceInvoice and editableLine
// make sure of it through pricingChoicesMade. For a vital line of type 1, the margin is taken on
// the manufacturer's price without VAT and added to the supplier's price without VAT.
TypeColumns typeColumns(int type) {
  using P = PriceColumn;
  static const TypeColumns table[10] = {
      {P::SupplierVat, P::ManufacturerVat, P::SupplierVat},      // 0
      {P::SupplierNoVat, P::ManufacturerNoVat, P::SupplierVat},  // 1
      {P::SupplierNoVat, P::ManufacturerVat, P::SupplierVat},    // 2
      {P::SupplierVat, P::ManufacturerNoVat, P::SupplierVat},    // 3
      {P::SupplierVat, P::SupplierVat, P::SupplierVat},          // 4
      {P::SupplierNoVat, P::SupplierNoVat, P::SupplierNoVat},    // 5
      {P::SupplierVat, P::SupplierVat, P::SupplierVat},          // 6
      {P::SupplierNoVat, P::SupplierVat, P::SupplierVat},        // 7
      {P::SupplierNoVat, P::SupplierVat, P::SupplierVat},        // 8
      {P::SupplierVat, P::SupplierVat, P::SupplierVat},          // 9
  };
  return table[type];
}

QString columnTitle(PriceColumn c) {
  switch (c) {
    case PriceColumn::ManufacturerNoVat: return QStringLiteral("ПроизБезНДС");
    case PriceColumn::ManufacturerVat: return QStringLiteral("ПроизСНДС");
    case PriceColumn::SupplierNoVat: return QStringLiteral("ЦенаБезНДС");
    case PriceColumn::SupplierVat: return QStringLiteral("ЦенаСНДС");
  }
  return {};
}

std::optional<double> priceOf(const PricingLine& line, PriceColumn c) {
  switch (c) {
    case PriceColumn::ManufacturerNoVat: return line.pm0;
    case PriceColumn::ManufacturerVat: return line.pmn;
    case PriceColumn::SupplierNoVat: return line.ps0;
    case PriceColumn::SupplierVat: return line.psn;
  }
  return std::nullopt;
}

// A missing price stops the line with an error rather than counting as 0, which would give a
// retail price that is too low. A stored 0 is accepted.
double needPrice(const PricingLine& line, PriceColumn c) {
  const std::optional<double> v = priceOf(line, c);
  if (!v) throw PricingError(QStringLiteral("не задана цена \"%1\"").arg(columnTitle(c)));
  return *v;
}

// Only a missing quantity is an error; with 0 packs the profit and the income come out as 0.
qint64 needQuantity(const PricingLine& line) {
  if (!line.quantity) throw PricingError(QStringLiteral("не задано количество"));
  return *line.quantity;
}

// The caption goes into the message so that the user can find the field to correct.
float fieldPercent(const QString& text, const QString& caption) {
  const std::optional<double> v = parseLocalNumber(text);
  if (!v) throw PricingError(QStringLiteral("в поле \"%1\" не число: '%2'").arg(caption, text));
  return float(*v);
}

// A maximum that was never set and one that is not a number get different messages.
float regionalPercent(const QVariant& v, const QString& caption) {
  if (v.isNull()) throw PricingError(QStringLiteral("не задана максимальная наценка региона \"%1\"").arg(caption));
  bool ok = false;
  const double d = v.toDouble(&ok);
  if (!ok) throw PricingError(QStringLiteral("максимальная наценка региона \"%1\" не число").arg(caption));
  return float(d);
}

// A percent as its stored text gives it back, in full (15 digits).
double asPercent(double v) { return parseLocalNumber(formatGeneral(v, 15)).value_or(v); }

// What a line stores, worked out on decimals: the margin amount and the
// profit (margin amount times quantity) to the kopeck, the income as the
// stored price times the quantity, so that it is the price shown times
// the packs.
LinePricing linePricing(double percent, const Decimal& margin, Money price, qint64 quantity) {
  LinePricing p;
  // TypeLinePercent compares a typed percent with the stored one for equality. That works because
  // both have passed through asPercent.
  p.percent = asPercent(percent);
  p.margin = margin.toMoney().toDouble();
  p.price = price.toDouble();
  // The margin is multiplied before it is rounded, so the profit can differ from the stored margin
  // times the packs: 1.234 on 10 packs gives 12.34, although the stored margin is 1.23.
  p.profit = (margin * Decimal::fromInt(quantity)).toMoney().toDouble();
  p.income = (price * quantity).toDouble();
  return p;
}

Decimal decimalPrice(const PricingLine& line, PriceColumn c) { return Decimal::fromDouble(needPrice(line, c)); }

// A number may be stored as text in these columns; such text is read in the local form. NULL gives
// an empty result, unreadable text a PricingError.
std::optional<double> optionalNumber(Statement& st, int col, const char* what) {
  if (st.isNull(col)) return std::nullopt;
  const QVariant v = st.value(col);
  if (v.typeId() == QMetaType::QString) {
    const std::optional<double> d = parseLocalNumber(v.toString());
    if (!d) throw PricingError(QStringLiteral("%1 не число: '%2'").arg(QString::fromUtf8(what), v.toString()));
    return d;
  }
  return st.real(col);
}

// lineFrom reads these columns by position, 0 to 12, so both change together. The inner join
// leaves out a bill line without a margin row, which means that the UPDATE statements below have a
// row to change. The space at the end separates the WHERE that callers append.
const char* const kLineSelect =
    "SELECT b.doc, b.code, b.name, b.producer, b.data, b.PriceManufacturerNDS, b.PriceManufacturer, b.price, "
    "b.PriceProducer, b.quantity, b.jnvl, m.percent, b.line FROM Bills b "
    "JOIN margin m ON m.doc = b.doc AND m.line = b.line ";

PricingLine lineFrom(Statement& st) {
  PricingLine l;
  l.doc = st.text(0);
  l.code = st.text(1);
  l.name = st.text(2);
  l.producer = st.text(3);
  l.date = st.value(4);
  // A value the calculation cannot read is left out here and reported
  // where a price is needed.
  auto num = [&](int col) -> std::optional<double> {
    try {
      return optionalNumber(st, col, "");
    } catch (const PricingError&) {
      return std::nullopt;
    }
  };
  l.pmn = num(5);
  l.pm0 = num(6);
  l.psn = num(7);
  l.ps0 = num(8);
  if (!st.isNull(9)) l.quantity = st.integer(9);
  // The flag has three states. NULL leaves it unset and the line is not priced at all; as text
  // only "1" means vital, as a number anything but 0.
  if (!st.isNull(10)) {
    const QVariant v = st.value(10);
    l.vital = v.typeId() == QMetaType::QString ? v.toString().trimmed() == u"1" : st.integer(10) != 0;
  }
  l.percent = num(11);
  l.line = st.integer(12);
  return l;
}

QString lineName(const PricingLine& l) { return QStringLiteral("%1 (код %2)").arg(l.name.trimmed(), l.code.trimmed()); }


// Writes the five values together, so that percent, price and amounts on a line come from the same
// calculation.
void storeLine(Database& db, const QString& doc, qint64 line, const LinePricing& p) {
  Statement st = db.prepare(QStringLiteral(
      "UPDATE margin SET margin = ?1, percent = ?2, price = ?3, profit = ?4, income = ?5 WHERE doc = ?6 AND line = ?7"));
  st.bindDouble(1, p.margin).bindDouble(2, p.percent).bindDouble(3, p.price).bindDouble(4, p.profit);
  st.bindDouble(5, p.income).bindText(6, doc).bindInt(7, line);
  st.run();
}

}  // namespace

// The highest price allowed on a vital line: the addend plus the maximum percent of the base,
// where shifted(2) divides by 100. With an addend of 100, a base of 80 and a maximum of 20 it is
// 100 + 16 = 116. The result is not rounded, so that prices are compared with the exact limit.
Decimal vitalCapPrice(const PricingSettings& s, const PricingLine& line, float maximum) {
  const TypeColumns t = typeColumns(s.priceType);
  return decimalPrice(line, t.addend) +
         (decimalPrice(line, t.vitalBase) * Decimal::fromDouble(double(maximum))).shifted(2);
}

// Has to hold before typeColumns or a rounding is used with these settings.
bool pricingChoicesMade(const PricingSettings& s) {
  return roundingFactor(s.rounding) != 0 && s.priceType >= 0 && s.priceType <= 9;
}

// Joins two sources: the configuration row in the database and the calculation section of the ini
// file. Percents from the ini file stay text and the regional ones stay QVariant; they are
// converted only when a line needs them, so a bad entry in one band does not disturb lines in the
// others.
PricingSettings LoadPricingSettings(Database& db, const IniFile& ini) {
  PricingSettings s;
  s.rounding = configInt(db, "rounding", 0);
  s.priceType = configInt(db, "rprice", 3);
  s.percent = configInt(db, "percent", 20);
  s.jvType = configInt(db, "jvtype", 3);
  s.regional50 = configValue(db, QStringLiteral("m50"));
  s.regional500 = configValue(db, QStringLiteral("o50d500"));
  s.regionalOver500 = configValue(db, QStringLiteral("o500"));
  const QString sec = QString::fromLatin1(kCalculateSection);
  s.jvAuto = ini.readBool(sec, QStringLiteral("jv_auto"), true);
  s.manual50 = ini.readString(sec, QStringLiteral("max_b50"));
  s.manual500 = ini.readString(sec, QStringLiteral("max_f50to500"));
  s.manualOver500 = ini.readString(sec, QStringLiteral("max_f500"));
  s.bandsOn = ini.readBool(sec, QStringLiteral("rascen"), false);
  for (size_t i = 0; i < kBandKeys.size(); ++i)
    s.bands[i] = ini.readString(sec, QString::fromLatin1(kBandKeys[i]), QStringLiteral("20"));
  s.kindOfPrice = ini.readInteger(sec, QStringLiteral("KindOfPrice"), 3);
  return s;
}

// The price column chosen by jvType decides the band, and the upper limits are inclusive: 50 is in
// the first band, 50.01 and 500 in the second, 500.01 in the third. With jvAuto the regional
// maximum applies, otherwise the one entered by hand. An empty result means that no maximum is
// applied.
std::optional<float> vitalMaximum(const PricingSettings& s, const PricingLine& line) {
  if (s.jvType < 0 || s.jvType > 3) return std::nullopt;
  const double price = needPrice(line, PriceColumn(s.jvType));
  int band = price <= 50 ? 0 : price <= 500 ? 1 : 2;
  static const char16_t* captions[3] = {u"До 50 рублей", u"От 50 до 500 рублей", u"Свыше 500 рублей"};
  const QString caption = QString::fromUtf16(captions[band]);
  if (s.jvAuto) {
    const QVariant& v = band == 0 ? s.regional50 : band == 1 ? s.regional500 : s.regionalOver500;
    return regionalPercent(v, caption);
  }
  const QString& text = band == 0 ? s.manual50 : band == 1 ? s.manual500 : s.manualOver500;
  return fieldPercent(text, caption);
}

// Upper limits are inclusive, so 7000 still takes the fifth margin. Prices above 7000 up to and
// including 10000 have no margin and give an empty result, which PriceInvoice reports to the user;
// 10000.01 takes the sixth.
std::optional<float> bandMargin(const PricingSettings& s, float p) {
  static const char16_t* captions[6] = {u"До 50 рублей",         u"От 50 до 500 рублей",   u"От 500 до 1000 рублей",
                                        u"От 1000 до 3000 рублей", u"От 3000 до 7000 рублей", u"Свыше 10000 рублей"};
  int band = -1;
  if (p <= 50)
    band = 0;
  else if (p <= 500)
    band = 1;
  else if (p <= 1000)
    band = 2;
  else if (p <= 3000)
    band = 3;
  else if (p <= 7000)
    band = 4;
  else if (p > 10000)
    band = 5;
  if (band < 0) return std::nullopt;
  return fieldPercent(s.bands[size_t(band)], QString::fromUtf16(captions[band]));
}

// An empty result has two causes: the vital flag is unset, or the price falls in no band. Only the
// second sets noBand, which may be null if the caller does not care. Values needed but missing
// throw PricingError.
std::optional<LinePricing> computeLine(const PricingSettings& s, const PricingLine& line, bool* noBand) {
  if (noBand) *noBand = false;
  if (!line.vital) return std::nullopt;
  float general = 0;
  if (s.bandsOn) {
    if (s.kindOfPrice < 0 || s.kindOfPrice > 3) throw PricingError(QStringLiteral("не выбран тип контроля цены"));
    const std::optional<float> g = bandMargin(s, float(needPrice(line, PriceColumn(s.kindOfPrice))));
    if (!g) {
      if (noBand) *noBand = true;
      return std::nullopt;
    }
    general = *g;
  } else {
    general = float(s.percent);
  }
  const bool vital = *line.vital;
  float e = general;
  std::optional<float> maximum;
  if (vital) {
    maximum = vitalMaximum(s, line);
    if (maximum) e = *maximum;
  }
  bool belowMaximum = false;
  // The smaller of the general margin and the vital maximum applies. On other lines, e equals
  // general and this is skipped. With a general margin of 15 and a maximum of 20, e becomes 15 and
  // belowMaximum lets the price round normally.
  if (general < e) {
    e = general;
    belowMaximum = true;
  }
  const TypeColumns t = typeColumns(s.priceType);
  const Decimal a = decimalPrice(line, t.addend);
  const Decimal m = (decimalPrice(line, vital ? t.vitalBase : t.otherBase) * Decimal::fromDouble(double(e))).shifted(2);
  const qint64 q = needQuantity(line);
  // A vital line at its maximum is rounded down, because rounding up would take it over the limit.
  // The same happens to a vital line for which no maximum was found.
  Money price = (a + m).rounded(roundingFactor(s.rounding), vital && !belowMaximum);
  // Rounded up, a price below the maximum margin may still pass the
  // maximum price; it is then rounded down.
  if (maximum && Decimal::fromMoney(price) > vitalCapPrice(s, line, *maximum))
    price = (a + m).rounded(roundingFactor(s.rounding), true);
  return linePricing(double(e), m, price, q);
}

QList<PricingLine> readPricingLines(Database& db, const QString& doc) {
  EnsureInvoiceIndexes(db);
  // The line number settles the order of equal names, so the list comes out the same each time. RU
  // is a collation of the application, which the connection must know.
  Statement st = db.prepare(QString::fromLatin1(kLineSelect) +
                            QStringLiteral("WHERE b.doc = ?1 ORDER BY b.name COLLATE RU, b.line"));
  st.bindText(1, doc);
  QList<PricingLine> lines;
  while (st.next()) lines << lineFrom(st);
  return lines;
}

// Empty when the invoice has no such line or the line has no margin row.
std::optional<PricingLine> readPricingLine(Database& db, const QString& doc, qint64 line) {
  Statement st = db.prepare(QString::fromLatin1(kLineSelect) + QStringLiteral("WHERE b.doc = ?1 AND b.line = ?2 LIMIT 1"));
  st.bindText(1, doc).bindInt(2, line);
  if (!st.next()) return std::nullopt;
  return lineFrom(st);
}

// Prices all lines or none. Callers should go by done: after an early return, priced and noBand
// may already count lines whose changes were not committed.
InvoicePricingResult PriceInvoice(ClientContext& ctx, const QString& doc, const PricingSettings& s) {
  InvoicePricingResult result;
  UserPort& port = *ctx.port;
  if (!pricingChoicesMade(s)) {
    port.showMessage(QStringLiteral("Необходимо выбрать тип округления и наценки"));
    return result;
  }
  Database& db = ctx.db;
  try {
    const QList<PricingLine> lines = readPricingLines(db, doc);
    Transaction tr(db);
    // Lines that already have a storage row. Pricing an invoice again updates its prices but must
    // not insert these rows a second time.
    QSet<qint64> recorded;
    {
      // The inner block ends this query before the writing starts.
      Statement st = db.prepare(QStringLiteral("SELECT line FROM storage WHERE doc = ?1 AND line IS NOT NULL"));
      st.bindText(1, doc);
      while (st.next()) recorded.insert(st.integer(0));
    }
    Statement update = db.prepare(QStringLiteral(
        "UPDATE margin SET margin = ?1, percent = ?2, price = ?3, profit = ?4, income = ?5 WHERE doc = ?6 AND line = ?7"));
    Statement clear = db.prepare(QStringLiteral(
        "UPDATE margin SET margin = NULL, percent = NULL, price = NULL, profit = NULL, income = NULL "
        "WHERE doc = ?1 AND line = ?2"));
    Statement record = db.prepare(
        QStringLiteral("INSERT INTO storage (producer, doc, data, code, line) VALUES (?1, ?2, ?3, ?4, ?5)"));
    for (const PricingLine& line : lines) {
      bool noBand = false;
      std::optional<LinePricing> p;
      try {
        p = computeLine(s, line, &noBand);
      } catch (const PricingError& e) {
        port.showMessage(QStringLiteral("Строку \"%1\" расценить нельзя: %2. Цены накладной не изменены.")
                             .arg(lineName(line), e.text()));
        // Leaves without a commit, so the updates made for earlier lines are not kept either, as
        // the message says.
        return result;
      }
      if (noBand) {
        // A price from an earlier run would no longer match the settings, so it is removed instead
        // of being left in place.
        clear.reset();
        clear.bindText(1, line.doc).bindInt(2, line.line);
        clear.run();
        result.noBand << lineName(line);
        continue;
      }
      // The vital flag is unset: the line keeps whatever price it had and is not counted.
      if (!p) continue;
      // A statement that has run must be reset before SQLite accepts new bindings; it is prepared
      // once and reused for every line.
      update.reset();
      update.bindDouble(1, p->margin).bindDouble(2, p->percent).bindDouble(3, p->price).bindDouble(4, p->profit);
      update.bindDouble(5, p->income).bindText(6, line.doc).bindInt(7, line.line);
      update.run();
      ++result.priced;
      if (!recorded.contains(line.line)) {
        record.reset();
        record.bindText(1, line.producer).bindText(2, line.doc).bind(3, line.date).bindText(4, line.code);
        record.bindInt(5, line.line);
        record.run();
        recorded.insert(line.line);
      }
    }
    tr.commit();
    result.done = true;
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    return result;
  }
  // Shown only after the commit, when the listed lines really have been cleared.
  if (!result.noBand.isEmpty())
    port.showMessage(QStringLiteral("Для цены свыше 7000 до 10000 рублей нет наценки, эти строки не расценены:\n") +
                     result.noBand.join(u'\n'));
  return result;
}

namespace {

// Unlike PriceInvoice, says nothing when the rounding or the type is not chosen; the edit simply
// has no effect.
std::optional<PricingLine> editableLine(ClientContext& ctx, const PricingSettings& s, const QString& doc,
                                        qint64 lineNumber) {
  if (!pricingChoicesMade(s)) return std::nullopt;
  return readPricingLine(ctx.db, doc, lineNumber);
}

// A typed percent text: digits with at most one decimal comma, which may
// end it ("12," is 12 until the next digit), after a minus sign, if any.
std::optional<double> typedPercentValue(const QString& text) {
  // "12," gives 12 and "-5" gives -5, while an empty text, a lone minus or a second comma gives no
  // value.
  if (text.count(u',') > 1) return std::nullopt;
  QString t = text;
  if (t.endsWith(u',')) t.chop(1);
  if (t.isEmpty() || t == u"-") return std::nullopt;
  for (qsizetype i = 0; i < t.size(); ++i)
    if (!t[i].isDigit() && t[i] != u',' && !(i == 0 && t[i] == u'-')) return std::nullopt;
  return parseLocalNumber(t);
}

}  // namespace

// Handles one key: appends it to the text typed so far, prices the line with the result and stores
// it at once. Returns false when nothing was stored. The text is kept in typing because the stored
// number loses a final comma: after "12," the line holds 12, and the key 5 must give 12,5 and not
// 125.
bool TypeLinePercent(ClientContext& ctx, const PricingSettings& s, const QString& doc, qint64 lineNumber, QChar key,
                     TypedPercent* typing) {
  const std::optional<PricingLine> line = editableLine(ctx, s, doc, lineNumber);
  if (!line || !line->vital) return false;
  // The text typed on this line so far, while the line still holds what it
  // gave; else the stored percent's text.
  QString typedText = line->percent ? formatGeneral(*line->percent) : QString();
  if (typing && typing->doc == doc && typing->line == lineNumber) {
    const std::optional<double> v = typedPercentValue(typing->text);
    // The remembered text counts only while it still matches the stored percent. If 25 was lowered
    // to a maximum of 20, the next key is added to "20".
    if (v && line->percent && asPercent(*v) == *line->percent) typedText = typing->text;
  }
  typedText += key;
  const std::optional<double> typed = typedPercentValue(typedText);
  // A key that makes no number leaves both the line and the remembered text unchanged.
  if (!typed) return false;
  try {
    const bool vital = *line->vital;
    double percent = *typed;
    if (vital) {
      const std::optional<float> x = vitalMaximum(s, *line);
      if (x && double(*x) < percent) percent = double(*x);
    }
    const TypeColumns t = typeColumns(s.priceType);
    const Decimal a = decimalPrice(*line, t.addend);
    const Decimal m = (decimalPrice(*line, vital ? t.vitalBase : t.otherBase) * Decimal::fromDouble(percent)).shifted(2);
    // A vital line is rounded down here at any percent. Since the percent is at most the maximum,
    // the price needs no further comparison with the limit.
    const Money price = (a + m).rounded(roundingFactor(s.rounding), vital);
    storeLine(ctx.db, doc, lineNumber, linePricing(percent, m, price, needQuantity(*line)));
    if (typing) *typing = TypedPercent{doc, lineNumber, typedText};
    return true;
  } catch (const PricingError& e) {
    ctx.port->showMessage(QStringLiteral("Строку \"%1\" расценить нельзя: %2").arg(lineName(*line), e.text()));
    return false;
  }
}

// Returns true only if the line had a percent to remove.
bool ClearLinePricing(ClientContext& ctx, const QString& doc, qint64 lineNumber) {
  const std::optional<PricingLine> line = readPricingLine(ctx.db, doc, lineNumber);
  if (!line) return false;
  Statement st = ctx.db.prepare(QStringLiteral("SELECT percent FROM margin WHERE doc = ?1 AND line = ?2 LIMIT 1"));
  st.bindText(1, doc).bindInt(2, lineNumber);
  if (!st.next() || st.isNull(0)) return false;
  Statement clear = ctx.db.prepare(QStringLiteral(
      "UPDATE margin SET margin = NULL, percent = NULL, price = NULL, profit = NULL, income = NULL "
      "WHERE doc = ?1 AND line = ?2"));
  clear.bindText(1, doc).bindInt(2, lineNumber);
  clear.run();
  return true;
}

// Accepts both 12,50 and 12.50; the local form is tried first.
std::optional<double> parseEnteredPrice(const QString& text) {
  if (const std::optional<double> v = parseLocalNumber(text)) return v;
  return parsePointNumber(text);
}

// Works backwards from the price: the margin is the price less the addend, and the percent is that
// margin relative to the base. With an addend of 100, a base of 80 and a price of 116, the margin
// is 16 and the percent 20. The entered price is kept to the kopeck; the rounding setting applies
// only if it is lowered to the vital maximum.
bool EnterLineRetailPrice(ClientContext& ctx, const PricingSettings& s, const QString& doc, qint64 lineNumber,
                          double price) {
  const std::optional<PricingLine> line = editableLine(ctx, s, doc, lineNumber);
  if (!line || !line->vital) return false;
  const bool vital = *line->vital;
  const TypeColumns t = typeColumns(s.priceType);
  const PriceColumn baseColumn = vital ? t.vitalBase : t.otherBase;
  try {
    const double a = needPrice(*line, t.addend);
    const std::optional<double> base = priceOf(*line, baseColumn);
    // The percent is a division by this price, so 0 is refused along with a missing one.
    if (!base || *base == 0)
      throw PricingError(QStringLiteral("цена \"%1\" не задана или равна 0, наценку от неё не вычислить")
                             .arg(columnTitle(baseColumn)));
    const qint64 q = needQuantity(*line);
    const Decimal cost = Decimal::fromDouble(a);
    // The price as it is stored, to the kopeck, and the margin that makes
    // it; the percent is that of the stored price.
    const Money entered = Money::fromDouble(price);
    Money retail = entered;
    Decimal m = Decimal::fromMoney(retail) - cost;
    double percent = (retail.toDouble() - a) * 100 / *base;
    bool capped = false;
    if (vital) {
      // The maximum price is worked out exactly; a price above it by any
      // fraction of a kopeck is lowered to it, rounded down as "Расценить"
      // rounds a price at the maximum.
      const std::optional<float> x = vitalMaximum(s, *line);
      if (x) {
        const Decimal cap = vitalCapPrice(s, *line, *x);
        if (Decimal::fromMoney(retail) > cap) {
          // Percent, margin and price are all replaced, so that they describe the limit and not
          // the entered price. With a maximum of 15 in the example of 116, they become 15, 12 and
          // 112.
          percent = double(*x);
          m = (Decimal::fromDouble(*base) * Decimal::fromDouble(percent)).shifted(2);
          retail = cap.rounded(roundingFactor(s.rounding), true);
          capped = true;
        }
      }
    }
    // A price below cost is a loss on every pack: it is asked about.
    if (!capped && Decimal::fromMoney(retail) < cost) {
      const QString question =
          QStringLiteral("Цена %1 для \"%2\" ниже цены поставщика %3 (наценка %4 %). Сохранить эту цену?")
              .arg(retail.toString(), lineName(*line), cost.toMoney().toString(),
                   QString::number(percent, 'f', 0).replace(u'-', QChar(0x2212)));
      // Answering no leaves the stored line untouched, as nothing has been written yet.
      if (!ctx.port->askYesNo(question)) return false;
    }
    storeLine(ctx.db, doc, lineNumber, linePricing(percent, m, retail, q));
    // A price lowered to the vital maximum is not taken silently.
    if (capped)
      ctx.port->showMessage(
          QStringLiteral("Цена %1 для \"%2\" выше предельной: наценка на жизненно важный препарат не может "
                         "быть больше %3 %. Сохранена предельная цена %4.")
              .arg(entered.toString(), lineName(*line), QString::number(percent, 'g', 6).replace(u'.', u','),
                   retail.toString()));
    return true;
  } catch (const PricingError& e) {
    ctx.port->showMessage(QStringLiteral("Строку \"%1\" расценить нельзя: %2").arg(lineName(*line), e.text()));
    return false;
  }
}

void SetLinePriceTags(ClientContext& ctx, const QString& doc, qint64 lineNumber, int count) {
  Statement st = ctx.db.prepare(QStringLiteral("UPDATE Bills SET cennik_counts = ?1 WHERE doc = ?2 AND line = ?3"));
  // A negative count is stored as 0.
  st.bindInt(1, count < 0 ? 0 : count).bindText(2, doc).bindInt(3, lineNumber);
  st.run();
}

}  // namespace lomerin
