#pragma once
// Retail prices of an invoice's lines: the pharmacy's margin (one percent or
// its own price bands), the region's maximum margins on vital drugs, the
// pricing types, the rounding, and the record of priced goods in `storage`.
// Lines are the `Bills` rows of a document with their `margin` rows; a line
// is addressed by document number and line number (`line`).
#include <QString>
#include <QStringList>
#include <QVariant>
#include <array>
#include <optional>

#include "core/Errors.h"
#include "core/Money.h"

namespace lomerin {

struct ClientContext;
class Database;
class IniFile;

// Rounds x to 1/factor rouble (factor 100, 10 or 1): half away from zero,
// or toward zero when truncating, on the decimal the stored number stands
// for (123.455 is a half, 500.01 + 63 is 563.01 however the double lies).
// The prices are worked out the same way, on exact decimals.
double RoundPrice(double x, int factor, bool truncate);

// The factor of a RoundTypeCombo index: 0 -> 100, 1 -> 10, 2 -> 1; 0 for
// none chosen or an unknown index.
int roundingFactor(int roundingIndex);

// The texts of the choice lists, in index order.
QStringList roundingNames();
QStringList pricingTypeNames();
QStringList vitalPriceNames();    // PriceTypeForJV
QStringList controlPriceNames();  // KindOfPrice

// Which of a line's four prices a choice means: 0 PM0, 1 PMn, 2 PS0, 3 PSn
// (the order of PriceTypeForJV and KindOfPrice).
enum class PriceColumn { ManufacturerNoVat = 0, ManufacturerVat = 1, SupplierNoVat = 2, SupplierVat = 3 };

// Everything the calculation reads besides the invoice.
struct PricingSettings {
  int rounding = -1;   // RoundTypeCombo index; -1: none chosen
  int priceType = -1;  // PriceTypeCombo index 0..9; -1: none chosen
  int percent = 20;    // MarginPercentSpin
  int jvType = 3;      // PriceTypeForJV
  bool jvAuto = true;  // "Автоматический контроль"
  // The region's maximums from config (m50, o50d500, o500); null when absent.
  QVariant regional50, regional500, regionalOver500;
  // The three manual vital fields.
  QString manual50, manual500, manualOver500;
  bool bandsOn = false;  // "Включить"
  // b50, f50to500, f500to1000, f1000to3000, f3000to7000, f10000.
  std::array<QString, 6> bands{QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("20"),
                               QStringLiteral("20"), QStringLiteral("20"), QStringLiteral("20")};
  int kindOfPrice = 3;  // KindOfPrice
};

// The Config.ini keys of section Calculate.
inline constexpr const char* kCalculateSection = "Calculate";
extern const std::array<const char*, 6> kBandKeys;  // "b50" ... "f10000"

// The settings as stored: rounding, pricing type, percent and vital price
// from the config row (defaults 0, 3, 20, 3 when null), the rest from
// Config.ini [Calculate].
PricingSettings LoadPricingSettings(Database& db, const IniFile& settings);

// One line as the calculation sees it.
struct PricingLine {
  QString doc, code, name, producer;
  qint64 line = 0;
  QVariant date;
  std::optional<double> pmn, pm0, psn, ps0;  // ПроизСНДС, ПроизБезНДС, ЦенаСНДС, ЦенаБезНДС
  std::optional<qint64> quantity;
  std::optional<bool> vital;  // null: the line is never priced
  std::optional<double> percent;  // the stored "%"
};

// A line that cannot be computed, with the reason.
class PricingError : public OperationError {
 public:
  explicit PricingError(const QString& text) : OperationError(text) {}
};

// The vital maximum of a price by the regional rule: up to 50 roubles
// inclusive the first, above 50 up to 500 inclusive the second, above 500
// the third; from config with automatic control, else from the manual
// fields. None for a vital-price choice outside 0..3. Throws PricingError
// when the maximum it needs is null or no number.
std::optional<float> vitalMaximum(const PricingSettings& s, const PricingLine& line);

// The pharmacy's own band for a control price: up to 50 inclusive, above 50
// up to 500, 500-1000, 1000-3000, 3000-7000 (each including its upper
// boundary), above 10000. None for a price above 7000 up to 10000, which no
// band covers. Throws PricingError when the band field is no number.
std::optional<float> bandMargin(const PricingSettings& s, float controlPrice);


// The highest retail price the vital maximum `maximum` allows the line
// under the pricing type, exactly: the addend plus the maximum percent of
// the vital base.
Decimal vitalCapPrice(const PricingSettings& s, const PricingLine& line, float maximum);

// What one line receives.
struct LinePricing {
  double percent = 0, margin = 0, price = 0, profit = 0, income = 0;
};

// The whole-invoice calculation of one line. None when the line is left as
// it is (vital flag null) or has no band (`noBand` set). Throws PricingError.
std::optional<LinePricing> computeLine(const PricingSettings& s, const PricingLine& line, bool* noBand = nullptr);

// The lines of a document in the lines view's order (by product name).
QList<PricingLine> readPricingLines(Database& db, const QString& doc);
std::optional<PricingLine> readPricingLine(Database& db, const QString& doc, qint64 line);

struct InvoicePricingResult {
  bool done = false;     // the prices were stored
  int priced = 0;        // lines stored
  QStringList noBand;    // lines left unpriced, "name (код code)"
};

// "Расценить": prices every line of the document in one transaction and
// records newly priced lines in `storage`. Without a rounding or a pricing
// type it shows "Необходимо выбрать тип округления и наценки"; a line that
// cannot be computed stops it with a message naming the line, and the
// document keeps its previous prices; lines without a band are left
// unpriced and listed to the user.
InvoicePricingResult PriceInvoice(ClientContext& ctx, const QString& doc, const PricingSettings& s);

// A rounding and a pricing type are chosen (the per-line corrections and
// the calculation need both).
bool pricingChoicesMade(const PricingSettings& s);

// Per-line corrections of the lines view. Each returns true when the line
// was written; the ones that need a rounding and a pricing type do nothing
// without them.
//
// The percent text being typed on a line, which the stored number alone
// cannot hold: "12," is stored as 12 and goes on as "12,5".
struct TypedPercent {
  QString doc;
  qint64 line = 0;
  QString text;
};

// A typed key of the percent: '0'..'9' or ',' appended to the line's
// current "%" text (the text typed so far on this line while the line
// still holds its value, else the stored percent's); the vital maximum
// caps it. A key that makes no number ("," twice) changes nothing.
bool TypeLinePercent(ClientContext& ctx, const PricingSettings& s, const QString& doc, qint64 line, QChar key,
                     TypedPercent* typing = nullptr);
// Delete / Backspace: empties the line's retail pricing when it has a "%".
bool ClearLinePricing(ClientContext& ctx, const QString& doc, qint64 line);
// "Ввод цены": the percent that gives the entered retail price; the price
// is stored as entered, to the kopeck, and the income is that price times
// the quantity. On a vital line a price above the maximum price is lowered
// to it, rounded down (never above the maximum), and the pharmacist is
// told; a price below the supplier's is stored only when the pharmacist
// agrees. A base price of 0 or null is told and leaves the line unchanged.
bool EnterLineRetailPrice(ClientContext& ctx, const PricingSettings& s, const QString& doc, qint64 line,
                          double price);
// The entered text of "Ввод цены" as a number (decimal comma, or a point).
std::optional<double> parseEnteredPrice(const QString& text);
// The number of price tags of the line (negative counts as 0).
void SetLinePriceTags(ClientContext& ctx, const QString& doc, qint64 line, int count);

// The price archive: every invoice line of the product with its pricing,
// ordered by name; columns as the archive window shows them.
inline constexpr const char* kPriceArchiveSql =
    "SELECT b.doc AS \"Накладная\", b.data AS \"Дата\", b.name AS \"Наименование\", b.code AS \"Код\", "
    "b.ExpirationDate AS \"Годен\", b.manufacturer, b.PriceManufacturer AS \"ПроизБезНДС\", "
    "b.PriceManufacturerNDS AS \"ПроизСНДС\", b.PriceProducer AS \"ЦенаБезНДС\", b.price AS \"ЦенаСНДС\", "
    "b.serial, b.jnvl AS \"ЖВ\", m.margin AS \"Наценка\", m.percent AS \"%\", m.price AS \"Розница\", "
    "m.profit AS \"Прибль\", m.income AS \"Приход\" "
    "FROM Bills b JOIN margin m ON m.doc = b.doc AND m.line = b.line WHERE b.code = ?1 "
    "ORDER BY b.name COLLATE RU, b.data, b.doc, b.line";

}  // namespace lomerin
