// The price grid window: the grid over table price, the goods group list,
// the name filter, the filter row and search, type-ahead, the description
// panel and the name cell pictures.
#include <QApplication>
#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QImage>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScreen>
#include <QScrollBar>
#include <QTest>
#include <functional>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "price/PriceModel.h"
#include "price/ui/NameIconDelegate.h"
#include "price/ui/PriceGridController.h"
#include "price/ui/PriceGridHeader.h"
#include "price/ui/PriceGridSearch.h"
#include "core/ui/CategoryPanel.h"
#include "app/ui/TMainForm.h"
#include "orders/ui/TOrderForm.h"
#include "support/MainFormFixture.h"

using namespace lomerin;

namespace {

// A product as table price holds it; unset texts are the supplier's " ".
struct Row {
  QString code;
  QString name;
  QString producer = "Фармстандарт";
  QString price = "10,5";
  QString pharmacyPrice = "12,6";
  QString jv = "0";
  QString limit = "0";
  QString gr = "1";
  QString dopinfo = " ";
  QString stock = " ";
  QString cold = " ";
  QString mnn = " ";
  QString mark = "0";
  QString deficit = "0";
  QString ean = "4600000000017";
  QString prepacking = "10";
};

class PriceGridWindow : public test::MainFormFixture {
 protected:
  void SetUp() override {
    MainFormFixture::SetUp();
    open(false);
  }

  Database& db() { return form->ctx.db; }
  void setMargin(const QVariant& margin) { setConfigValue(db(), "Pharmacy_margin", margin); }
  void insert(const std::vector<Row>& rows) {
    Statement st = db().prepare(
        "INSERT INTO price (code, name, producer, ExpirationDate, price, price_in_pharmacy, pack, balance, "
        "prepacking, prn, jv, \"limit\", gr, dopinfo, stock, EAN, Cold, mnn, mark, deficit) "
        "VALUES (?1, ?2, ?3, '01.12.2027', ?4, ?5, 'уп', '15', ?6, '0', ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16)");
    for (const Row& r : rows) {
      const QString values[] = {r.code, r.name, r.producer, r.price, r.pharmacyPrice, r.prepacking, r.jv, r.limit,
                                r.gr, r.dopinfo, r.stock, r.ean, r.cold, r.mnn, r.mark, r.deficit};
      for (int i = 0; i < 16; ++i) st.bindText(i + 1, values[i]);
      st.run();
      st.reset();
    }
  }
  // Shows the window: FormShow builds the grid.
  void show() {
    showForm();
    form->priceTab->PriceTableEh->setFocus();
    QCoreApplication::processEvents();
  }
  void openWith(const std::vector<Row>& rows, const QVariant& margin = QVariant()) {
    setMargin(margin);
    insert(rows);
    show();
  }

  PriceGridController& grid() { return *form->priceTab->priceGrid; }
  PriceModel& model() { return *grid().model(); }
  QTableView* view() { return form->priceTab->PriceTableEh; }
  int column(PriceField f) { return model().columnOf(f); }
  QStringList shownCodes() {
    QStringList out;
    for (int r = 0; r < view()->model()->rowCount(); ++r)
      out << view()->model()->index(r, column(PriceField::Code)).data().toString();
    return out;
  }
  int currentRow() { return view()->currentIndex().row(); }
  QString currentCode() { return view()->model()->index(currentRow(), column(PriceField::Code)).data().toString(); }
  QString headerText(int c) { return view()->model()->headerData(c, Qt::Horizontal).toString(); }
  bool headerBold(int c) {
    return view()->model()->headerData(c, Qt::Horizontal, Qt::FontRole).value<QFont>().bold();
  }
  void clickTitle(int c) {
    PriceGridHeader* h = grid().header();
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->titleHeight() / 2));
    QCoreApplication::processEvents();
  }
  void pressRow(int row) {
    const QRect r = view()->visualRect(view()->model()->index(row, column(PriceField::Name)));
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, r.center());
    QCoreApplication::processEvents();
  }
  // Types text into a widget key by key, with any letters (QTest::keyClicks
  // passes Latin-1 only).
  static void typeText(QWidget* w, const QString& text) {
    for (QChar ch : text) {
      QTest::sendKeyEvent(QTest::Press, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
      QTest::sendKeyEvent(QTest::Release, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
    }
  }
  QString memo(QPlainTextEdit* m) { return m->toPlainText(); }
  // The layout's shares as a pharmacist's window keeps them: the values at
  // least their shares, the names and producers in the ratio of theirs,
  // given up only so far as the values need (the grid is then filled).
  void expectSharedLayout(double namePercent, double producerPercent) {
    const int width = view()->viewport()->width();
    const int name = view()->columnWidth(column(PriceField::Name));
    const int producer = view()->columnWidth(column(PriceField::Producer));
    EXPECT_LE(name, std::lround(width * namePercent / 100) + 1);
    EXPECT_NEAR(double(name) / producer, namePercent / producerPercent, 0.03);
    for (PriceField f : {PriceField::ExpirationDate, PriceField::Price, PriceField::Balance}) {
      const double share = model().columnWidth(column(f)).percent;
      EXPECT_GE(view()->columnWidth(column(f)), std::lround(width * share / 100)) << int(f);
    }
    if (name < std::lround(width * namePercent / 100) - 1) {
      int used = 0;
      for (int c = 0; c < view()->model()->columnCount(); ++c)
        if (!view()->isColumnHidden(c)) used += view()->columnWidth(c);
      EXPECT_NEAR(used, width, 1);
    }
  }
};

std::vector<Row> names(std::initializer_list<const char*> list) {
  std::vector<Row> rows;
  int code = 1;
  for (const char* n : list) rows.push_back(Row{.code = QString::number(code++), .name = QString::fromUtf8(n)});
  return rows;
}

}  // namespace

// ------------------------------------------------------------------ layout

struct LayoutCase {
  const char* label;
  QVariant margin;
  bool pharmacyPrice;
  double namePercent;
  double producerPercent;
};
void PrintTo(const LayoutCase& k, std::ostream* os) { *os << k.label; }

class PriceGridLayout : public PriceGridWindow, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P(PriceGridLayout, FormShowFillsTheGridInTheLayoutChosenByThePharmacyMargin) {
  const LayoutCase& k = GetParam();
  openWith(names({"Аспирин", "Бинт", "Валидол"}), k.margin);
  ASSERT_EQ(view()->model()->rowCount(), 3);
  EXPECT_EQ(view()->model()->columnCount(), k.pharmacyPrice ? 20 : 19);
  QStringList titles;
  for (int c = 0; c < view()->model()->columnCount(); ++c)
    if (!view()->isColumnHidden(c)) titles << headerText(c);
  const QStringList shown = k.pharmacyPrice
      ? QStringList{"Наименование", "Производитель", "Годен", "Цена", "Аптечная_цена", "Остаток", "ЖВ",
                    "Мин\\заказ", "МНН", "Дефицит"}
      : QStringList{"Наименование", "Производитель", "Годен", "Цена", "Упак", "Остаток", "ЖВ", "Мин\\заказ", "МНН"};
  EXPECT_EQ(titles, shown);
  expectSharedLayout(k.namePercent, k.producerPercent);
  // Read-only, whole rows, on the first row with its description.
  EXPECT_EQ(view()->editTriggers(), QAbstractItemView::NoEditTriggers);
  EXPECT_EQ(currentRow(), 0);
  EXPECT_EQ(view()->selectionModel()->selectedRows().size(), 1);
  EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: 1\n"));
  EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('|').toStdString();
}

INSTANTIATE_TEST_SUITE_P(Margins, PriceGridLayout,
                         ::testing::Values(LayoutCase{"without pharmacy price", -1.0, false, 40, 23},
                                           LayoutCase{"with pharmacy price", 10.0, true, 36, 25},
                                           LayoutCase{"margin not set", QVariant(), true, 36, 25}),
                         [](const auto& info) { return std::string(info.index == 0 ? "Minus1" : info.index == 1 ? "Ten" : "Null"); });

// The deficit column speaks Russian: its title, and a mark on the products
// in deficit instead of 0 and 1.
TEST_F(PriceGridWindow, DeficitColumnMarksTheProductsInDeficit) {
  std::vector<Row> rows = names({"Аспирин", "Бинт"});
  rows[0].deficit = "1";
  openWith(rows, 10.0);
  const int c = column(PriceField::Deficit);
  ASSERT_FALSE(view()->isColumnHidden(c));
  EXPECT_EQ(headerText(c), "Дефицит");
  EXPECT_EQ(view()->model()->index(0, c).data().toString(), "Да");
  EXPECT_EQ(view()->model()->index(1, c).data().toString(), "");
}

// A name too long for its line: broken after a word, the rest on the second
// line, cut with an ellipsis only there; a name that fits stays on one.
TEST(NameLines, ALongNameTakesTwoLinesBrokenAfterAWord) {
  QFont f = QApplication::font();
  f.setPointSize(18);
  const QFontMetrics fm(f);
  const QString longName = "Инсулин гларгин раствор для подкожного введения 100 ЕД/мл 3 мл картридж №5";
  const int width = fm.horizontalAdvance("Инсулин гларгин раствор для") + 2;
  struct Case {
    QString text;
    QStringList lines;
  };
  const Case cases[] = {
      {"Аспирин", {"Аспирин"}},
      {"Аспирин кардио таб. 100мг №30", {"Аспирин кардио таб. 100мг", "№30"}},
      {longName, {"Инсулин гларгин раствор для", fm.elidedText("подкожного введения 100 ЕД/мл 3 мл картридж №5", Qt::ElideRight, width)}},
      {"Гидроксиэтилкрахмалгидроксиэтилкрахмал", {}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.text.toStdString());
    const QStringList lines = NameIconDelegate::nameLines(k.text, fm, width, 2);
    if (!k.lines.isEmpty() && fm.horizontalAdvance("Аспирин кардио таб. 100мг №30") > width) EXPECT_EQ(lines, k.lines);
    ASSERT_LE(lines.size(), 2);
    for (const QString& l : lines) EXPECT_LE(fm.horizontalAdvance(l), width) << l.toStdString();
    // Nothing lost between the lines but the space at the break.
    QString seen = lines.join("");
    if (seen.endsWith(QChar(0x2026))) seen.chop(1);
    EXPECT_TRUE(QString(k.text).remove(' ').startsWith(seen.remove(' '))) << lines.join("|").toStdString();
  }
}

TEST_F(PriceGridWindow, EmptyPriceTableShowsAnEmptyGridAndEventsDoNothing) {
  openWith({});
  EXPECT_EQ(view()->model()->rowCount(), 0);
  EXPECT_TRUE(view()->isColumnHidden(column(PriceField::Code)));
  grid().GoodsDescriptionMemo->setPlainText("прежнее");
  QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(20, 10));
  QCoreApplication::processEvents();
  // A press in an empty grid refills only the second memo.
  EXPECT_EQ(memo(grid().GoodsDescriptionMemo), "прежнее");
  EXPECT_EQ(memo(grid().MoreDescriptionMemo), "Дополнительная информация:");
  QTest::keyClick(view(), Qt::Key_Return);
  QTest::keyClick(view(), Qt::Key_Down);
  EXPECT_EQ(memo(grid().GoodsDescriptionMemo), "прежнее");
  EXPECT_TRUE(script.messages.isEmpty());
}

TEST_F(PriceGridWindow, UnreadablePriceTableReportsAndStartsThePriceUpdate) {
  // A price table of an older layout, without the marking columns.
  db().exec("DROP TABLE price");
  db().exec("CREATE TABLE price (code char(20), name char(250), producer char(250), price char(20))");
  db().exec("INSERT INTO price VALUES ('1', 'Аспирин', 'Байер', '10')");
  show();
  EXPECT_EQ(view()->model()->rowCount(), 0);
  // The update then runs as from its button and stops at the missing client
  // code, whose entry it offers (here cancelled); a run that loaded nothing
  // does not reload the grid, so the message comes once.
  const QString changed = "Поменялась структура базы данных необходимо обновить прайс лист";
  EXPECT_EQ(script.messages, QStringList({changed}));
  EXPECT_EQ(script.identityQuestions, 2);  // at the start and by the update
}

// ------------------------------------------------------------------ cells

TEST_F(PriceGridWindow, RowColoursAndFontsReachTheCells) {
  std::vector<Row> rows = names({"Обычный", "Доп", "Холод", "Акция", "Доп и акция"});
  rows[1].dopinfo = "Новинка";
  rows[2].cold = "+2..+8";
  rows[3].stock = "1+1";
  rows[4].dopinfo = "Новинка";
  rows[4].stock = "1+1";
  openWith(rows, 15.0);
  QAbstractItemModel* m = view()->model();
  const int producer = column(PriceField::Producer);
  const QColor none;
  const QColor want[] = {none, QColor(255, 255, 0), QColor(0, 191, 255), QColor(255, 168, 18), QColor(255, 168, 18)};
  for (int r = 0; r < 5; ++r) {
    const QVariant bg = m->index(r, producer).data(Qt::BackgroundRole);
    EXPECT_EQ(bg.isValid() ? bg.value<QBrush>().color() : none, want[r]) << r;
  }
  const QModelIndex price = m->index(0, column(PriceField::Price));
  const QModelIndex pharmacy = m->index(0, column(PriceField::PriceInPharmacy));
  EXPECT_TRUE(price.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_FALSE(price.data(Qt::ForegroundRole).isValid());
  EXPECT_TRUE(pharmacy.data(Qt::FontRole).value<QFont>().bold());
  EXPECT_EQ(pharmacy.data(Qt::ForegroundRole).value<QBrush>().color(), QColor(Qt::blue));
  EXPECT_FALSE(m->index(0, producer).data(Qt::FontRole).isValid());
  // Texts cut with an ellipsis, the full text as a tool tip.
  EXPECT_FALSE(view()->wordWrap());
  EXPECT_EQ(view()->textElideMode(), Qt::ElideRight);
  EXPECT_EQ(m->index(4, column(PriceField::Name)).data(Qt::ToolTipRole).toString(), "Доп и акция");
  EXPECT_EQ(headerText(producer), m->headerData(producer, Qt::Horizontal, Qt::ToolTipRole).toString());
}

TEST(NameCellGeometry, IconsAndTextIndentFollowTheIconsShown) {
  const QRect cell(100, 40, 300, 22);
  struct Case {
    NameIcons icons;
    int deficitX, markX, textX;  // from the cell's left edge; -1 when not drawn
  };
  for (const Case& k : {Case{NameIcons::None, -1, -1, 0}, Case{NameIcons::Deficit, 0, -1, 32},
                        Case{NameIcons::Mark, -1, 0, 48}, Case{NameIcons::DeficitAndMark, 0, 34, 80}}) {
    SCOPED_TRACE(int(k.icons));
    const NameCellGeometry g = nameCellGeometry(cell, k.icons);
    EXPECT_EQ(g.deficitIcon.isNull() ? -1 : g.deficitIcon.left() - cell.left(), k.deficitX);
    EXPECT_EQ(g.markIcon.isNull() ? -1 : g.markIcon.left() - cell.left(), k.markX);
    EXPECT_EQ(g.text.left() - cell.left(), k.textX);
    EXPECT_EQ(g.text.right(), cell.right());
    for (const QRect& icon : {g.deficitIcon, g.markIcon}) {
      if (icon.isNull()) continue;
      EXPECT_EQ(icon.size(), QSize(42, 18));
      EXPECT_EQ(icon.center().y(), cell.center().y());
    }
  }
  // A cell narrower than the indent keeps an empty text rectangle.
  EXPECT_LE(nameCellGeometry(QRect(0, 0, 20, 18), NameIcons::DeficitAndMark).text.width(), 0);
}

TEST_F(PriceGridWindow, NameCellsDrawTheirPicturesWhereTheIconsGo) {
  std::vector<Row> rows = names({"Простой", "Особенный", "Маркированный", "Оба"});
  rows[1].deficit = "1";
  rows[2].mark = "1";
  rows[3].deficit = "1";
  rows[3].mark = "1";
  openWith(rows);
  QAbstractItemDelegate* delegate = view()->itemDelegateForColumn(column(PriceField::Name));
  ASSERT_NE(dynamic_cast<NameIconDelegate*>(delegate), nullptr);
  const QColor red = nameIconPicture(1).toImage().pixelColor(4, 9);
  const QColor green = nameIconPicture(0).toImage().pixelColor(4, 9);
  ASSERT_NE(red, green);
  ASSERT_EQ(red.alpha(), 255);
  ASSERT_EQ(nameIconPicture(0).toImage().pixelColor(36, 9), green);
  // The special position plate ends before a second picture begins.
  ASSERT_EQ(nameIconPicture(1).toImage().pixelColor(33, 9).alpha(), 0);
  // Which plate lies near the left end of the first picture and near the
  // right end of a picture drawn 34 pixels on (the name's letters may be
  // there instead).
  struct Case {
    int row;
    bool redAt4, greenAt4, greenAt70;
  };
  for (const Case& k : {Case{0, false, false, false}, Case{1, true, false, false}, Case{2, false, true, false},
                        Case{3, true, false, true}}) {
    SCOPED_TRACE(k.row);
    QImage img(300, 22, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    QStyleOptionViewItem opt;
    opt.initFrom(view());
    opt.widget = view();
    opt.rect = img.rect();
    opt.state = QStyle::State_Enabled;
    delegate->paint(&p, opt, view()->model()->index(k.row, column(PriceField::Name)));
    p.end();
    EXPECT_EQ(img.pixelColor(4, 11) == red, k.redAt4);
    EXPECT_EQ(img.pixelColor(4, 11) == green, k.greenAt4);
    EXPECT_EQ(img.pixelColor(70, 11) == green, k.greenAt70);
  }
}

// ------------------------------------------------------------------ sorting

TEST_F(PriceGridWindow, ThreeClicksOnTheNameTitleSortUpDownUpAndKeepTheProduct) {
  openWith(names({"Валидол", "аспирин", "Бинт", "Аскорбинка"}));
  const int name = column(PriceField::Name);
  view()->setCurrentIndex(view()->model()->index(2, name));  // "Бинт"
  struct Step {
    QStringList codes;
    QString title;
  };
  const Step steps[] = {
      {{"4", "2", "3", "1"}, "Наименование"},
      {{"1", "3", "2", "4"}, "Наименование V"},
      {{"4", "2", "3", "1"}, "Наименование"},
  };
  for (const Step& s : steps) {
    clickTitle(name);
    EXPECT_EQ(shownCodes(), s.codes);
    EXPECT_EQ(headerText(name), s.title);
    EXPECT_TRUE(headerBold(name));
    EXPECT_FALSE(headerBold(column(PriceField::Producer)));
    EXPECT_EQ(currentCode(), "3");
  }
  // Another column's title takes the mark over.
  clickTitle(column(PriceField::Producer));
  EXPECT_FALSE(headerBold(name));
  EXPECT_EQ(headerText(name), "Наименование");
  EXPECT_TRUE(headerBold(column(PriceField::Producer)));
}

// ------------------------------------------------------------------ filters

TEST_F(PriceGridWindow, GoodsGroupListFiltersByTheTickedGroups) {
  std::vector<Row> rows = names({"Медикамент", "Трава", "ЖВ из трав", "БАД"});
  rows[1].gr = "3";
  rows[2].gr = "3";
  rows[2].jv = "1";
  rows[3].gr = "4";
  openWith(rows);
  QListWidget* list = grid().TypeOfGoodsList;
  ASSERT_EQ(list->count(), 13);
  EXPECT_EQ(list->item(0)->text(), "Медикаменты");
  EXPECT_EQ(list->item(12)->text(), "ЖНВЛ");
  EXPECT_EQ(list->parentWidget(), form->priceTab->GoodsGroupHost);
  EXPECT_TRUE(form->priceTab->TypeGoodsPanel->isCollapsed());

  list->item(0)->setCheckState(Qt::Checked);
  EXPECT_EQ(shownCodes(), QStringList({"1"}));
  list->item(12)->setCheckState(Qt::Checked);
  EXPECT_EQ(shownCodes(), QStringList({"1", "3"}));
  EXPECT_EQ(model().groupFilter(), "WHERE gr=1 or jv=1");
  list->item(0)->setCheckState(Qt::Unchecked);
  list->item(12)->setCheckState(Qt::Unchecked);
  EXPECT_EQ(shownCodes(), QStringList({"1", "2", "3", "4"}));
  // The layout survives the reloads.
  EXPECT_TRUE(view()->isColumnHidden(column(PriceField::Code)));
}

TEST_F(PriceGridWindow, NameFilterAndFilterRowNarrowTheGridTogether) {
  std::vector<Row> rows = names({"Аскорбиновая кислота", "АСКОФЕН", "Аспирин", "аскорбинка"});
  rows[1].producer = "Ирбит";
  openWith(rows);
  form->priceTab->FiltrEdit->setText("аск");
  EXPECT_EQ(shownCodes(), QStringList({"1", "2", "4"}));
  form->priceTab->FiltrEdit->setText("аск%нка");
  EXPECT_EQ(shownCodes(), QStringList({"4"}));
  form->priceTab->FiltrEdit->setText("аск");

  // The filter row: an edit under each shown title, filtering as it is typed.
  PriceGridHeader* h = grid().header();
  const int producer = column(PriceField::Producer);
  QLineEdit* edit = h->filterEdit(producer);
  ASSERT_NE(edit, nullptr);
  EXPECT_TRUE(edit->isVisible());
  EXPECT_FALSE(h->filterEdit(column(PriceField::Code))->isVisible());
  EXPECT_EQ(edit->x(), h->sectionViewportPosition(producer));
  EXPECT_GE(edit->y(), h->titleHeight() - 1);
  edit->setFocus();
  typeText(edit, "ирб");
  EXPECT_EQ(edit->text(), "ирб");
  EXPECT_EQ(shownCodes(), QStringList({"2"}));
  // Keys typed into the filter row are not the grid's type-ahead.
  EXPECT_TRUE(form->priceTab->FiltrTuneEdit->text().isEmpty());

  // Both stay in force across a reload.
  grid().RefreshPriceGrid();
  EXPECT_EQ(shownCodes(), QStringList({"2"}));
  EXPECT_EQ(edit->text(), "ирб");
  edit->clear();
  form->priceTab->FiltrEdit->clear();
  EXPECT_EQ(shownCodes().size(), 4);
}

namespace {

// Counts the paints of some widgets and the region each was painted in.
class PaintCount : public QObject {
 public:
  void watch(QWidget* w) {
    w->installEventFilter(this);
    regions[w];
  }
  void clear() {
    for (auto it = regions.begin(); it != regions.end(); ++it) it.value() = QRegion();
    paints.clear();
  }
  QHash<QObject*, int> paints;
  QHash<QObject*, QRegion> regions;

 protected:
  bool eventFilter(QObject* o, QEvent* e) override {
    if (e->type() == QEvent::Paint) {
      ++paints[o];
      regions[o] += static_cast<QPaintEvent*>(e)->region();
    }
    return false;
  }
};

// Lets the window paint what is pending.
void settle() {
  for (int i = 0; i < 5; ++i) QTest::qWait(5);
}

// What the screen shows of a widget now (the window's backing store), and
// what the widget would show drawn afresh.
QImage onScreen(QWidget* w) {
  const QPoint at = w->mapTo(w->window(), QPoint(0, 0));
  return w->screen()->grabWindow(w->window()->winId(), at.x(), at.y(), w->width(), w->height()).toImage();
}
QImage drawnAfresh(QWidget* w) { return w->grab().toImage().convertToFormat(onScreen(w).format()); }

}  // namespace

// A key in the name filter changes the rows, not the titles: the grid is
// painted again, the title row and the filter row under it are not; the
// description memos only when the key brings another product forward.
TEST_F(PriceGridWindow, AFilterKeyRepaintsTheRowsButNeitherTheTitlesNorTheFilterRow) {
  openWith(names({"Аспирин", "Аскорбинка", "Бинт", "Валидол", "Аскофен"}));
  PriceGridHeader* h = grid().header();
  // The current row is one the filter hides: the current row and the
  // selection move as well.
  pressRow(2);
  ASSERT_EQ(currentCode(), "3");
  PaintCount count;
  count.watch(view()->viewport());
  count.watch(h->viewport());
  QPlainTextEdit* memos[] = {grid().GoodsDescriptionMemo, grid().MoreDescriptionMemo};
  for (QPlainTextEdit* m : memos) count.watch(m->viewport());
  std::vector<QLineEdit*> edits;
  for (int c = 0; c < model().columnCount(); ++c)
    if (QLineEdit* e = h->filterEdit(c); e && e->isVisible()) {
      edits.push_back(e);
      count.watch(e);
    }
  ASSERT_GE(edits.size(), 5u);
  settle();
  QLineEdit* filter = form->priceTab->FiltrEdit;
  filter->setFocus();
  struct Step {
    const char* label;
    std::function<void()> key;
    int rows;
    QString current;
  };
  const Step steps[] = {
      {"typed", [&] { typeText(filter, "аск"); }, 2, "2"},
      {"erased", [&] { QTest::keyClick(filter, Qt::Key_Backspace); }, 3, "2"},
      {"all erased", [&] { filter->clear(); }, 5, "2"},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.label);
    count.clear();
    const QString texts[] = {memo(memos[0]), memo(memos[1])};
    k.key();
    settle();
    EXPECT_EQ(view()->model()->rowCount(), k.rows);
    EXPECT_EQ(currentCode(), k.current);
    EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: " + k.current + "\n"));
    EXPECT_GE(count.paints.value(view()->viewport()), 1);
    EXPECT_EQ(count.paints.value(h->viewport()), 0);
    for (QLineEdit* e : edits) EXPECT_EQ(count.paints.value(e), 0) << e->objectName().toStdString();
    for (int i = 0; i < 2; ++i)
      EXPECT_EQ(count.paints.value(memos[i]->viewport()) > 0, memo(memos[i]) != texts[i]) << i;
  }
  // And what is on screen is what the header would draw now.
  EXPECT_EQ(onScreen(h), drawnAfresh(h));
}

// A sort changes the titles: the one that takes the mark and the one that
// gives it up are drawn again in their new faces, whether the sort came by
// a click on a title or by the title click's handler alone (as from the
// keyboard), with no press in the header to repaint a title.
TEST_F(PriceGridWindow, ASortRepaintsTheTitlesWhoseFaceChanged) {
  openWith(names({"Валидол", "аспирин", "Бинт"}));
  PriceGridHeader* h = grid().header();
  const int name = column(PriceField::Name);
  const int producer = column(PriceField::Producer);
  PaintCount count;
  count.watch(h->viewport());
  auto titleArea = [&](int c) { return QRect(h->sectionViewportPosition(c), 0, h->sectionSize(c), h->titleHeight()); };
  auto face = [&](int c) { return std::pair(headerText(c), headerBold(c)); };
  struct Step {
    bool byMouse;
    int column;
  };
  for (const Step& k : {Step{true, name}, Step{true, name}, Step{true, producer}, Step{false, name},
                        Step{false, name}, Step{false, producer}, Step{false, name}}) {
    SCOPED_TRACE(headerText(k.column).toStdString() + (k.byMouse ? " by mouse" : " by the handler"));
    settle();
    count.clear();
    const auto nameBefore = face(name), producerBefore = face(producer);
    if (k.byMouse)
      clickTitle(k.column);
    else
      grid().PriceTableEhTitleClick(k.column);
    settle();
    ASSERT_TRUE(headerBold(k.column));
    const bool changed[] = {face(name) != nameBefore, face(producer) != producerBefore};
    EXPECT_TRUE(changed[0] || changed[1]);
    int i = 0;
    for (int c : {name, producer})
      if (changed[i++])
        EXPECT_TRUE(QRegion(titleArea(c)).subtracted(count.regions.value(h->viewport())).isEmpty()) << c;
    EXPECT_EQ(onScreen(h), drawnAfresh(h));
  }
}

// The filter edits stay under their columns, as wide as they are, when a
// column is widened and when the grid is scrolled sideways.
TEST_F(PriceGridWindow, FilterEditsFollowColumnWidthsAndSidewaysScrolling) {
  openWith(names({"Аспирин", "Бинт"}));
  PriceGridHeader* h = grid().header();
  const int name = column(PriceField::Name);
  QScrollBar* bar = view()->horizontalScrollBar();
  struct Step {
    const char* label;
    std::function<void()> act;
  };
  const Step steps[] = {
      {"name widened", [&] { view()->setColumnWidth(name, view()->columnWidth(name) + 90); }},
      {"name wider than the grid", [&] { view()->setColumnWidth(name, view()->viewport()->width() + 300); }},
      {"scrolled to the middle", [&] { bar->setValue((bar->minimum() + bar->maximum()) / 2); }},
      {"scrolled to the end", [&] { bar->setValue(bar->maximum()); }},
      {"scrolled back", [&] { bar->setValue(bar->minimum()); }},
  };
  for (const Step& k : steps) {
    SCOPED_TRACE(k.label);
    k.act();
    settle();
    for (int c = 0; c < model().columnCount(); ++c) {
      if (view()->isColumnHidden(c)) continue;
      QLineEdit* e = h->filterEdit(c);
      ASSERT_NE(e, nullptr);
      EXPECT_TRUE(e->isVisible()) << c;
      EXPECT_EQ(e->mapTo(h, QPoint(0, 0)), QPoint(h->sectionViewportPosition(c), h->titleHeight())) << c;
      EXPECT_EQ(e->width(), h->sectionSize(c) - 1) << c;
    }
    EXPECT_EQ(onScreen(h), drawnAfresh(h));
  }
  EXPECT_GT(bar->maximum(), 0);
}

TEST_F(PriceGridWindow, SearchDialogFindsTheNextRowAndGoesRoundOnce) {
  std::vector<Row> rows = names({"Аспирин", "Бинт", "Валидол", "Глицин"});
  rows[1].mnn = "Марля";
  rows[3].producer = "Марбиофарм";
  openWith(rows);
  QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
  PriceGridSearch* search = grid().searchDialog();
  ASSERT_NE(search, nullptr);
  EXPECT_TRUE(search->isVisible());
  search->FindEdit->setText("мар");
  EXPECT_EQ(search->findNext(), 1);
  EXPECT_EQ(currentRow(), 1);
  EXPECT_EQ(search->findNext(), 3);
  EXPECT_EQ(currentRow(), 3);
  EXPECT_EQ(search->findNext(), 1);  // round to the top
  search->BackwardCheck->setChecked(true);
  EXPECT_EQ(search->findNext(), 3);  // upwards, round from the bottom
  search->FindEdit->setText("нет такого");
  search->FindNextButton->click();
  EXPECT_EQ(search->ResultLabel->text(), "Текст не найден");
  EXPECT_EQ(currentRow(), 3);
  // The hidden columns are not searched.
  search->FindEdit->setText("4600000000017");
  EXPECT_EQ(search->findNext(), -1);
}

// ------------------------------------------------------------------ type-ahead

TEST_F(PriceGridWindow, TypeAheadMovesToTheFirstNameBeginningWithTheKeys) {
  openWith(names({"Аспирин", "NUROFEN", "nurofen forte", "Валидол", "валидол форте", "Nimesil"}));
  QLineEdit* tune = form->priceTab->FiltrTuneEdit;
  ASSERT_TRUE(view()->hasFocus());
  struct Case {
    QString keys;
    QString code;
  };
  for (const Case& k : {Case{"nUr", "2"}, Case{"ВаЛ", "4"}, Case{"ним", "4"}}) {
    SCOPED_TRACE(k.keys.toStdString());
    typeText(view(), k.keys);
    EXPECT_TRUE(tune->isVisible());
    EXPECT_EQ(tune->text(), k.keys);
    EXPECT_EQ(currentCode(), k.code);  // no match leaves the grid where it was
    EXPECT_TRUE(form->priceTab->Timer3->isActive());
    // The key release shows the row the grid moved to.
    EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: " + k.code + "\n"));
    form->priceTab->Timer3Timer();
    EXPECT_FALSE(tune->isVisible());
    EXPECT_TRUE(tune->text().isEmpty());
    EXPECT_FALSE(form->priceTab->Timer3->isActive());
    EXPECT_EQ(currentCode(), k.code);
  }
  // QTest::keyClicks on the grid, Backspace, and keys up to '*' not added.
  QTest::keyClicks(view(), "nim");
  EXPECT_EQ(currentCode(), "6");
  QTest::keyClick(view(), Qt::Key_Backspace);
  EXPECT_EQ(tune->text(), "ni");
  QTest::keyClicks(view(), "* ");
  EXPECT_EQ(tune->text(), "ni");
  QTest::keyClick(view(), Qt::Key_Backspace);
  QTest::keyClick(view(), Qt::Key_Backspace);
  QTest::keyClick(view(), Qt::Key_Backspace);
  EXPECT_TRUE(tune->text().isEmpty());
}

// ------------------------------------------------------------------ description

TEST_F(PriceGridWindow, DescriptionPanelShowsThePressedRow) {
  std::vector<Row> rows = names({"Простой", "Полный", "Не имеется"});
  rows[1].limit = "5";
  rows[1].deficit = "1";
  rows[1].cold = "+2..+8";
  rows[1].dopinfo = "Новинка";
  rows[1].mnn = "Парацетамол";
  rows[1].stock = "3 по цене 2";
  rows[1].ean = "4601234567890";
  rows[1].prepacking = "20";
  rows[2].mnn = "Не имеется";
  openWith(rows);
  EXPECT_EQ(grid().GoodsDescriptionMemo->parentWidget(), form->priceTab->DescriptionHost);
  EXPECT_TRUE(grid().GoodsDescriptionMemo->isReadOnly());
  EXPECT_TRUE(grid().MoreDescriptionMemo->isReadOnly());
  struct Case {
    int row;
    QString goods, more, stock;
  };
  const Case cases[] = {
      {1,
       "Код: 2\nПроизводитель: Фармстандарт\nШтрих-код:4601234567890\nМин. заказ: 5\nФасовка: 20",
       "Дополнительная информация:\nОсобенная позиция товара, узнавайте подробную информацию у вашего менеджера\n"
       "Новинка\nТребует хранения в холодильнике\nМНН: Парацетамол",
       "Акция! Детали узнавайте у Вашего менеджера"},
      {0, "Код: 1\nПроизводитель: Фармстандарт\nШтрих-код:4600000000017\nФасовка: 10",
       "Дополнительная информация:\n ", ""},
      {2, "Код: 3\nПроизводитель: Фармстандарт\nШтрих-код:4600000000017\nФасовка: 10",
       "Дополнительная информация:\n ", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.row);
    pressRow(k.row);
    EXPECT_EQ(currentRow(), k.row);
    EXPECT_EQ(memo(grid().GoodsDescriptionMemo), k.goods);
    EXPECT_EQ(memo(grid().MoreDescriptionMemo), k.more);
    EXPECT_EQ(form->priceTab->StockLabel->text(), k.stock);
  }
  EXPECT_EQ(form->priceTab->StockLabel->palette().color(QPalette::WindowText), QColor(255, 168, 18));
  // A key that moves the row shows the new one when released.
  QTest::keyClick(view(), Qt::Key_Up);
  EXPECT_EQ(currentRow(), 1);
  EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: 2\n"));
}

// The stock notice comes and goes with the current row; the window around
// it stays as it is (no new layout of the tabs, which would repaint the
// whole window on such a key), and the notice keeps its place and is shown
// whole.
TEST_F(PriceGridWindow, StockNoticeComesAndGoesWithoutLayingTheWindowOutAgain) {
  std::vector<Row> rows = names({"Простой", "Акционный", "Ещё простой"});
  rows[1].stock = "3 по цене 2";
  openWith(rows);
  QLabel* label = form->priceTab->StockLabel;
  struct Requests : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* e) override {
      if (e->type() == QEvent::LayoutRequest) ++count;
      return false;
    }
  } requests;
  // Each row shown once first: the description panel lays itself out for
  // its first texts.
  for (int row : {1, 2, 0}) pressRow(row);
  QTest::qWait(20);
  const QRect place(label->mapTo(form.get(), QPoint(0, 0)), label->size());
  form->PageControl1->installEventFilter(&requests);
  form->installEventFilter(&requests);
  for (int row : {1, 2, 1, 0}) {
    SCOPED_TRACE(row);
    pressRow(row);
    QCoreApplication::processEvents();
    EXPECT_EQ(label->text().isEmpty(), row != 1);
    EXPECT_EQ(QRect(label->mapTo(form.get(), QPoint(0, 0)), label->size()), place);
    if (row == 1) EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
  }
  EXPECT_EQ(requests.count, 0);
  // A larger font makes the notice's room larger: still shown whole.
  QFont larger = label->font();
  larger.setPointSize(larger.pointSize() * 2);
  label->setFont(larger);
  pressRow(1);
  QTest::qWait(20);
  EXPECT_GE(label->contentsRect().width(), label->fontMetrics().horizontalAdvance(label->text()));
}

TEST_F(PriceGridWindow, ResizeLaysTheColumnsOutAgainAndKeepsTheCurrentRow) {
  openWith(names({"Аспирин", "Бинт", "Валидол", "Глицин"}), -1.0);
  model().setRememberedRow(2);
  pressRow(1);
  view()->setColumnWidth(column(PriceField::Name), 10);
  form->resize(1300, 700);
  QCoreApplication::processEvents();
  expectSharedLayout(40, 23);
  EXPECT_EQ(currentRow(), 1);
  EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: 2\n"));
}

// What a pharmacist does between choosing a product and pressing Enter: the
// window made taller, maximised, the font changed, the list reloaded, the
// name filter narrowed so that the product stays. Each time the highlighted
// row, the description and what Enter adds are the product clicked, and
// the row stays where it was on the screen.
TEST_F(PriceGridWindow, TheAddKeyAddsTheClickedProductWhateverHappenedToTheWindow) {
  std::vector<Row> rows;
  for (int i = 0; i < 60; ++i)
    rows.push_back(Row{.code = QString::number(1000 + i),
                       .name = i == 37 ? QStringLiteral("Корвалол мазь")
                                       : QStringLiteral("Амоксициллин %1%2").arg(i, 2, 10, QChar('0')).arg(i % 2 ? " мазь" : "")});
  form->resize(1044, 600);
  openWith(rows, -1.0);
  form->OrderForm->modalRunner = [] {};
  auto addedCodes = [&] {
    QStringList out;
    Statement st = db().prepare("SELECT code FROM ordernow ORDER BY rowid");
    while (st.next()) out << st.text(0);
    return out;
  };
  auto goToClicked = [&] {
    // Scrolled down to the product, as a person would with the wheel.
    const int row = int(shownCodes().indexOf("1037"));
    ASSERT_GE(row, 0);
    view()->scrollTo(view()->model()->index(row, column(PriceField::Name)), QAbstractItemView::PositionAtCenter);
    QCoreApplication::processEvents();
    pressRow(row);
    ASSERT_EQ(currentCode(), "1037");
  };
  struct Step {
    const char* what;
    std::function<void()> act;
    bool keepsPlace;  // the row stays at the same height on the screen
  };
  const Step steps[] = {
      {"taller", [&] { form->resize(1044, 760); }, true},
      {"maximised", [&] { form->showMaximized(); }, true},
      {"font 14", [&] { form->FontSize->setValue(14); }, false},
      {"font 8 again, window restored", [&] {
         form->FontSize->setValue(8);
         form->showNormal();
       }, false},
      {"reloaded", [&] { form->priceTab->RefreshPriceGrid(); }, true},
      {"filtered to the ointments", [&] { form->priceTab->FiltrEdit->setText("мазь"); }, false},
  };
  int expected = 0;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    goToClicked();
    const int place = view()->rowViewportPosition(currentRow());
    step.act();
    QTest::qWait(20);
    EXPECT_EQ(currentCode(), "1037");
    EXPECT_EQ(view()->selectionModel()->selectedRows().size(), 1);
    EXPECT_EQ(view()->selectionModel()->selectedRows().value(0).row(), currentRow());
    EXPECT_TRUE(memo(grid().GoodsDescriptionMemo).startsWith("Код: 1037\n")) << memo(grid().GoodsDescriptionMemo).toStdString();
    if (step.keepsPlace) EXPECT_EQ(view()->rowViewportPosition(currentRow()), place);
    EXPECT_TRUE(view()->viewport()->rect().contains(view()->visualRect(view()->currentIndex()).center()));
    QTest::keyClick(view(), Qt::Key_Return);
    ++expected;
    const QStringList codes = addedCodes();
    ASSERT_EQ(codes.size(), expected);
    EXPECT_EQ(codes.back(), "1037");
    db().exec("DELETE FROM ordernow");
    expected = 0;
    form->priceTab->FiltrEdit->clear();
    QCoreApplication::processEvents();
  }
  EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join('|').toStdString();
}

// ------------------------------------------------------------ title row

// True when some pixel of the rectangle is much darker than the header's
// face: text has been drawn there.
bool hasInk(const QImage& image, const QRect& r) {
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x)
      if (qGray(image.pixel(x, y)) < 110) return true;
  return false;
}

TEST_F(PriceGridWindow, TitlesEndInAnEllipsisAndTheFilterRowIsFramedAndLabelled) {
  openWith(names({"Аспирин", "Бинт"}), 10.0);
  PriceGridHeader* h = grid().header();
  const int name = column(PriceField::Name);
  const int pharmacy = column(PriceField::PriceInPharmacy);
  EXPECT_EQ(h->shownTitle(name), "Наименование");
  // Too narrow for its title on one line: two lines.
  view()->setColumnWidth(pharmacy, 60);
  EXPECT_EQ(h->shownTitle(pharmacy), "Аптечная_\nцена");
  // Too narrow even for that: the beginning stays, "…" ends it.
  view()->setColumnWidth(pharmacy, 24);
  const QString shown = h->shownTitle(pharmacy);
  EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << shown.toStdString();
  EXPECT_TRUE(QString("Аптечная_цена").startsWith(shown.chopped(1))) << shown.toStdString();
  EXPECT_GT(shown.size(), 1);
  // The titles are drawn in the title row, each inside its own column.
  const QImage image = h->grab().toImage();
  for (int c : {name, pharmacy}) {
    const QRect title(h->sectionViewportPosition(c) + 2, 1, h->sectionSize(c) - 4, h->titleHeight() - 2);
    EXPECT_TRUE(hasInk(image, title)) << c;
  }

  // Every filter edit is framed and says which column it filters, also
  // after the column was sorted (its title then ends in " V").
  for (int c : {name, column(PriceField::Producer), pharmacy}) {
    QLineEdit* edit = h->filterEdit(c);
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(edit->hasFrame()) << c;
    EXPECT_EQ(edit->placeholderText(), headerText(c)) << c;
  }
  clickTitle(name);
  clickTitle(name);
  ASSERT_EQ(headerText(name), "Наименование V");
  EXPECT_EQ(h->filterEdit(name)->placeholderText(), "Наименование");
}

// A column widened by dragging its title border keeps its share of the
// grid when the grid is laid out again; the others keep the layout's.
TEST_F(PriceGridWindow, DraggedColumnWidthOutlivesTheLayout) {
  openWith(names({"Аспирин", "Бинт", "Валидол"}), -1.0);
  PriceGridHeader* h = grid().header();
  const int producer = column(PriceField::Producer);
  const int price = column(PriceField::Price);
  const int before = h->sectionSize(price);
  const int border = h->sectionViewportPosition(price) + before - 1;
  const int y = h->titleHeight() / 2;
  QTest::mousePress(h->viewport(), Qt::LeftButton, {}, QPoint(border, y));
  QTest::mouseMove(h->viewport(), QPoint(border + 40, y));
  QTest::mouseRelease(h->viewport(), Qt::LeftButton, {}, QPoint(border + 40, y));
  QCoreApplication::processEvents();
  const int dragged = h->sectionSize(price);
  ASSERT_NEAR(dragged, before + 40, 2);
  const double share = double(dragged) / view()->viewport()->width();

  form->resize(form->width() + 200, form->height());
  QCoreApplication::processEvents();
  grid().RefreshPriceGrid();
  QCoreApplication::processEvents();
  const int width = view()->viewport()->width();
  EXPECT_NEAR(h->sectionSize(price), share * width, 1.5);
  // The names and producers keep the ratio of their shares.
  EXPECT_NEAR(double(view()->columnWidth(column(PriceField::Name))) / h->sectionSize(producer), 40.0 / 23, 0.03);
}

// "Tahoma" is a Windows font: where it is missing, the stand-in that the
// window uses is as wide as Tahoma on the grid's digits (Tahoma's digits
// advance 1114/2048 of the font size), so the values Tahoma fits still fit,
// where the desktop's own fallback is some 15 % wider.
TEST_F(PriceGridWindow, WindowFontStandsInForAMissingTahoma) {
  openWith(names({"Аспирин"}));
  if (QFontDatabase::hasFamily("Tahoma")) GTEST_SKIP() << "Tahoma is installed";
  if (!QFontDatabase::hasFamily("PT Sans")) GTEST_SKIP() << "fonts-paratype is not installed";
  QFont f = view()->font();
  EXPECT_EQ(QFontInfo(f).family(), "PT Sans");
  f.setPixelSize(110);
  const double tahomaDigits = 10 * 110 * 1114.0 / 2048;
  EXPECT_LE(QFontMetricsF(f).horizontalAdvance("0123456789"), tahomaDigits * 1.01);
}
