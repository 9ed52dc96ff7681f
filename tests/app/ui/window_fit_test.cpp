// The main window as a pharmacist first sees it: at its design width of
// 1044 pixels, with a long price list, no price, quantity or date on screen
// is cut, however the list is sorted and at a larger font size.
#include <QApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "price/PriceGenerator.h"
#include "price/PriceImport.h"
#include "price/PriceModel.h"
#include "price/ui/PriceGridController.h"
#include "price/ui/NameIconDelegate.h"
#include "price/ui/PriceGridHeader.h"
#include "core/ui/GridHeader.h"
#include "support/GridFit.h"
#include "support/MainFormFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class WindowFit : public MainFormFixture {
 protected:
  QTableView* grid() { return form->priceTab->PriceTableEh; }
  PriceModel& model() { return *form->priceTab->priceGrid->model(); }
  // The columns of values the grid shows: dates, prices, stock, minimum order.
  std::vector<int> valueColumns() {
    std::vector<int> c;
    for (PriceField f : {PriceField::ExpirationDate, PriceField::Price, PriceField::PriceInPharmacy,
                         PriceField::Balance, PriceField::Limit})
      c.push_back(model().columnOf(f));
    return c;
  }
  void clickTitle(PriceField f) {
    PriceGridHeader* h = form->priceTab->priceGrid->header();
    const int c = model().columnOf(f);
    QTest::mouseClick(h->viewport(), Qt::LeftButton, {},
                      QPoint(h->sectionViewportPosition(c) + h->sectionSize(c) / 2, h->titleHeight() / 2));
    QCoreApplication::processEvents();
  }
  void expectNothingCut(const char* where) {
    SCOPED_TRACE(where);
    QCoreApplication::processEvents();
    const std::vector<std::string> cut = cutCells(grid(), valueColumns());
    EXPECT_TRUE(cut.empty()) << cut.size() << " cut, first: " << cut.front();
  }
};

TEST_F(WindowFit, AtTheDesignWidthNoPriceOrDateOfALongListIsCut) {
  writeFile(work("Price.txt"), GeneratePriceText(100000, 5));
  open(false);
  ASSERT_TRUE(ImportPriceFile(form->ctx));
  setConfigValue(form->ctx.db, "Pharmacy_margin", 12.0);  // the layout with Аптечная_цена
  form->resize(TMainForm::kDesignWidth, TMainForm::kDesignHeight);
  showForm();
  QCoreApplication::processEvents();
  // The window shows the first rows at once and the rest when read: the
  // columns are measured again from the whole list.
  model().finishLoading();
  QCoreApplication::processEvents();
  ASSERT_EQ(model().rowCount(), 100000);
  ASSERT_TRUE(model().hasPharmacyPrice());
  keepScreenshot(form.get(), "main-1044");
  expectNothingCut("first screen");
  // Everything fits the window: nothing to scroll to sideways.
  EXPECT_EQ(columnsPastTheEdge(grid()), 0);

  // The dearest prices and the latest dates on screen.
  clickTitle(PriceField::Price);
  clickTitle(PriceField::Price);
  ASSERT_EQ(model().sortOrder(), Qt::DescendingOrder);
  expectNothingCut("by price, dearest first");
  clickTitle(PriceField::ExpirationDate);
  grid()->scrollToBottom();
  expectNothingCut("by date, the last rows");

  // A larger font: the values grow, the names give way, the grid scrolls
  // sideways when it must.
  form->FontSize->setValue(12);
  QCoreApplication::processEvents();
  keepScreenshot(form.get(), "main-1044-font12");
  expectNothingCut("font size 12");
  form->FontSize->setValue(18);
  QCoreApplication::processEvents();
  keepScreenshot(form.get(), "main-1044-font18");
  expectNothingCut("font size 18");
}

// At every font the settings offer a name shows at least its first 24
// letters beside its pictures, the values stay whole (the grid scrolls
// sideways instead), and no title is drawn smaller than one size under the
// grid's text.
TEST_F(WindowFit, AtLargeFontsTheNamesKeepTheirFirstLettersAndTheTitlesStayReadable) {
  writeFile(work("Price.txt"), GeneratePriceText(3000, 5));
  open(false);
  ASSERT_TRUE(ImportPriceFile(form->ctx));
  setConfigValue(form->ctx.db, "Pharmacy_margin", 12.0);
  form->resize(TMainForm::kDesignWidth, 700);
  showForm();
  model().finishLoading();
  QCoreApplication::processEvents();
  const int name = model().columnOf(PriceField::Name);
  for (int size : {8, 12, 18}) {
    SCOPED_TRACE(size);
    form->FontSize->setValue(size);
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    keepScreenshot(form.get(), QStringLiteral("main-1044x700-font%1").arg(size));
    expectNothingCut("values");
    // The names of every row on screen, the first rows and the last.
    for (bool bottom : {false, true}) {
      if (bottom) grid()->scrollToBottom();
      QCoreApplication::processEvents();
      const int first = grid()->rowAt(0);
      int last = grid()->rowAt(grid()->viewport()->height() - 1);
      if (last < 0) last = model().rowCount() - 1;
      ASSERT_GE(first, 0);
      int cut = 0;
      std::string example;
      for (int r = first; r <= last; ++r) {
        const QModelIndex i = grid()->model()->index(r, name);
        const auto icons = NameIcons(i.data(PriceModel::NameIconsRole).toInt() & 3);
        const int pictures = icons == NameIcons::None ? 0 : nameCellLayout(icons).textX;
        const QString text = i.data().toString().left(24);
        const int need = QFontMetrics(cellFont(grid(), i)).horizontalAdvance(text);
        const int room = cellTextRoom(grid(), name) - pictures;
        if (need >= room && ++cut == 1)
          example = QStringLiteral("row %1 \"%2\" needs %3 px, has %4").arg(r).arg(text).arg(need).arg(room).toStdString();
      }
      EXPECT_EQ(cut, 0) << example;
      // At the larger fonts a row takes two lines of the name: more of it
      // is seen, and a name that fits in two lines is seen whole.
      if (size >= PriceTab::kTwoLineFontSize) {
        const QFontMetrics fm(grid()->font());
        EXPECT_GE(grid()->rowHeight(first), 2 * fm.height());
        int whole = 0, twoLined = 0;
        for (int r = first; r <= last; ++r) {
          const QModelIndex i = grid()->model()->index(r, name);
          const auto icons = NameIcons(i.data(PriceModel::NameIconsRole).toInt() & 3);
          const int pictures = icons == NameIcons::None ? 0 : nameCellLayout(icons).textX;
          const QString text = i.data().toString();
          const QStringList lines =
              NameIconDelegate::nameLines(text, QFontMetrics(cellFont(grid(), i)), cellTextRoom(grid(), name) - pictures, 2);
          QString seen = lines.join(u' ');
          if (lines.size() == 2) ++twoLined;
          if (seen == text) ++whole;
          if (seen.endsWith(QChar(0x2026))) seen.chop(1);
          EXPECT_TRUE(text.startsWith(seen.trimmed())) << text.toStdString() << " / " << seen.toStdString();
          EXPECT_GE(seen.size(), std::min<qsizetype>(text.size(), 24)) << text.toStdString();
        }
        EXPECT_GT(whole, (last - first + 1) / 2) << "of " << (last - first + 1) << ", on two lines " << twoLined;
      }
    }
    grid()->scrollToTop();
    auto* header = qobject_cast<GridHeader*>(grid()->horizontalHeader());
    ASSERT_NE(header, nullptr);
    for (int c = 0; c < model().columnCount(); ++c) {
      if (grid()->isColumnHidden(c)) continue;
      const GridHeader::TitleLayout t = header->titleLayout(c);
      EXPECT_GE(t.font.pointSizeF(), grid()->font().pointSizeF() - 1 - 1e-6) << t.lines.join(' ').toStdString();
      // Only the titles of text columns may be cut.
      if (t.elided)
        EXPECT_TRUE(c == name || c == model().columnOf(PriceField::Producer) || c == model().columnOf(PriceField::Mnn))
            << t.lines.join(' ').toStdString();
    }
  }
}

// Every grid of the window and its windows names its columns in the same
// way: a title too long for its column is whole in its tool tip.
TEST_F(WindowFit, EveryGridShowsItsTitlesWholeInToolTips) {
  open();
  reachEveryWindow();
  int grids = 0;
  for (QTableView* v : form->findChildren<QTableView*>()) {
    if (v->horizontalHeader()->isHidden()) continue;  // a footer row
    ++grids;
    EXPECT_NE(qobject_cast<GridHeader*>(v->horizontalHeader()), nullptr) << v->objectName().toStdString();
  }
  EXPECT_GE(grids, 12);
}

}  // namespace
