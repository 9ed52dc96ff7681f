// Shelf price tags of an invoice.
#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/UserPort.h"
#include "documents/InvoiceData.h"
#include "documents/InvoiceDocuments.h"
#include "documents/PageBreaks.h"

namespace lomerin::documents {

using report::Align;
using report::Page;

namespace {

// BuildPriceTags() places tags at steps of 135 by 130, which leaves gaps of 5 both ways; a larger
// tag needs larger steps there.
constexpr double kTagWidth = 130;
constexpr double kTagHeight = 125;

struct TagTexts {
  QString pharmacy, name, retailPrice, invoice, manufacturer, expirationDate, country;
};

// A text as a row of the tag holds it at its own size: whole when it fits,
// else wrapped over the lines the row has and cut at the end with "…".
// A tag is read from a step away: its texts never get smaller.
QString fittedTagText(const QString& text, const QRectF& rect, double points, bool bold) {
  auto fits = [&](const QString& t) {
    report::TextBox box;
    box.rect = rect;
    box.text = t;
    box.points = points;
    box.bold = bold;
    return report::fittedPoints(box) >= points;
  };
  const QString whole = text.simplified();
  if (whole.isEmpty() || fits(whole)) return whole;
  auto cut = [&](qsizetype length) { return whole.left(length).trimmed() + u'…'; };
  qsizetype low = 0, high = whole.size();  // cut(low) fits, cut(high) does not
  while (high - low > 1) {
    const qsizetype mid = (low + high) / 2;
    (fits(cut(mid)) ? low : high) = mid;
  }
  // At a word's end when one ends near the cut.
  const qsizetype space = whole.lastIndexOf(u' ', low);
  if (space > 0 && space >= low - 12) low = space;
  return low > 0 ? cut(low) : QStringLiteral("…");
}

void addPriceTag(Page& page, double left, double top, const TagTexts& t) {
  page.frame(QRectF(left, top, kTagWidth, kTagHeight), 1);
  // Every row lies between the rules around it, with air above and below
  // its letters: the pharmacy's and the goods' names have two lines, the
  // manufacturer two, the country, the expiry date and the invoice one.
  auto row = [&](double from, double to, double points, bool bold, const QString& text) {
    const QRectF rect(left, top + from, kTagWidth, to - from);
    page.text(rect, fittedTagText(text, rect, points, bold), points, Align::Center, bold);
  };
  auto rule = [&](double offset) { page.rule(left, top + offset, left + kTagWidth, top + offset); };
  QString manufacturer = t.manufacturer;
  manufacturer.replace(u'[', u'(').replace(u']', u')');
  row(0.5, 20, 6, false, t.pharmacy);
  rule(20.5);
  row(21, 40.5, 6, true, t.name);
  // The price is never cut: a long one is set smaller instead.
  page.text(QRectF(left, top + 40.5, kTagWidth, 20), t.retailPrice + QStringLiteral(" Руб."), 13, Align::Center, true);
  row(61, 81.5, 6, false, manufacturer);
  rule(82);
  row(82.5, 95.5, 6, false, QStringLiteral("Страна: ") + t.country);
  rule(96);
  row(96.5, 109.5, 6, false, QStringLiteral("годен до: ") + t.expirationDate);
  rule(110);
  row(110.5, 124.5, 6, false, t.invoice);
}

// The pharmacy's name as the tag's top row shows it: the legal form
// written short, as on a sign ("ООО \"Аптека\"" for "Общество с
// ограниченной ответственностью \"Аптека\""), so that a full legal name
// stays readable in the row.
QString shortLegalName(const QString& name) {
  // Applied in this order, so the longer forms must stay before the plain "Акционерное общество"
  // they contain. Were it first, "Закрытое акционерное общество" would become "Закрытое АО".
  static const QList<QPair<QString, QString>> forms = {
      {QStringLiteral("Общество с ограниченной ответственностью"), QStringLiteral("ООО")},
      {QStringLiteral("Закрытое акционерное общество"), QStringLiteral("ЗАО")},
      {QStringLiteral("Открытое акционерное общество"), QStringLiteral("ОАО")},
      {QStringLiteral("Непубличное акционерное общество"), QStringLiteral("АО")},
      {QStringLiteral("Публичное акционерное общество"), QStringLiteral("ПАО")},
      {QStringLiteral("Акционерное общество"), QStringLiteral("АО")},
      {QStringLiteral("Индивидуальный предприниматель"), QStringLiteral("ИП")},
      {QStringLiteral("Государственное унитарное предприятие"), QStringLiteral("ГУП")},
      {QStringLiteral("Муниципальное унитарное предприятие"), QStringLiteral("МУП")},
  };
  // Runs of spaces and line breaks become single spaces, without which a form typed with a double
  // space would not match.
  QString s = name.simplified();
  for (const auto& [full, brief] : forms) s.replace(full, brief, Qt::CaseInsensitive);
  return s;
}

}  // namespace

std::optional<report::Document> BuildPriceTags(ClientContext& ctx, const QString& doc) {
  report::Document d;
  d.title = QStringLiteral("Ценники по накладной № ") + doc;
  d.orientation = report::Orientation::Portrait;
  d.addPage();
  const InvoiceHeader header = ReadInvoiceHeader(ctx.db, doc);
  const QList<InvoiceLine> lines = ReadInvoiceLines(ctx.db, doc);
  QString pharmacy;
  {
    Statement s = ctx.db.prepare(QStringLiteral("SELECT pname FROM config LIMIT 1"));
    if (s.next()) pharmacy = shortLegalName(printedValue(s.value(0)));
  }
  const QString invoice = (header.doc.isEmpty() ? doc : header.doc) + QStringLiteral(" от ") + header.date;
  int tag = 0;
  QStringList unpriced;
  for (qsizetype k = 0; k < lines.size(); ++k) {
    const InvoiceLine& l = lines[k];
    // A tag without a price is no use on a shelf: such lines are named
    // to the user instead.
    if (!l.retailPrice) {
      if (l.tagCount > 0) unpriced << l.name;
      continue;
    }
    const TagTexts texts{pharmacy, l.name, l.retailPrice->toString(), invoice, l.manufacturer, l.expirationDate,
                         l.country};
    for (qint64 i = 0; i < l.tagCount; ++i) {
      const TagPlace place = tagPlace(++tag);
      while (d.pageCount() <= place.page) d.addPage();
      Page& page = d.pages[place.page];
      addPriceTag(page, 20 + 135.0 * place.column, 20 + 130.0 * place.row, texts);
      page.rows.append(int(k + 1));
    }
  }
  if (!unpriced.isEmpty())
    ctx.port->showMessage(UnpricedLinesMessage(QStringLiteral("ценники не напечатаны"), unpriced,
                                               QStringLiteral("Расцените накладную и напечатайте ценники снова.")));
  if (tag == 0) {
    // Nothing to put on a shelf: no empty sheet is shown or written.
    if (unpriced.isEmpty())
      ctx.port->showMessage(QStringLiteral("Ценники не напечатаны: ни для одной строки накладной %1 не задано "
                                           "число ценников (КолЦенников).")
                                .arg(doc));
    return std::nullopt;
  }
  return d;
}

}  // namespace lomerin::documents
