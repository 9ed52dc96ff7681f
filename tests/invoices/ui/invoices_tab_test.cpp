// The tab "Электронные накладные" on the offscreen platform: the two views,
// the period, deletion, the footer and the bold marking, "Расценить" and
// the per-line corrections through the grid, and the service tab's pricing
// panels.
#include <QComboBox>
#include <QFileDialog>
#include <QFont>
#include <QTest>
#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include "database/ConfigRow.h"
#include "documents/ui/DocumentPreview.h"
#include "invoices/InvoiceImport.h"
#include "invoices/ui/InvoicesTab.h"
#include "pricing/RetailPricing.h"
#include "pricing/ui/PriceDialogs.h"
#include "pricing/ui/PricingPanels.h"
#include "support/MainFormFixture.h"
#include "invoices/InvoiceKit.h"
#include "support/GridFit.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

class InvoicesTabTest : public MainFormFixture {
 protected:
  InvoicesTab* tab = nullptr;

  void SetUp() override {
    MainFormFixture::SetUp();
    open(false);
    tab = form->invoicesTab;
    const QDate today = QDate::currentDate();
    importInvoice("Н-1", today, {{"1", "Бинт", "0"}, {"2", "Аспирин", "1"}});
    importInvoice("Н-2", today.addDays(1), {{"3", "Вата", "0"}});
    showForm();
    form->PageControl1->setCurrentWidget(tab);
    QCoreApplication::processEvents();
  }
  void importInvoice(const QString& doc, const QDate& date, const QList<QStringList>& lines) {
    QStringList text;
    for (const QStringList& l : lines)
      text << invoiceLine({{1, doc}, {2, l[0]}, {3, date.toString("dd.MM.yyyy")}, {4, l[1]}, {14, l[2]}});
    writeFile(work("x.500"), invoiceFile(text));
    ASSERT_TRUE(ImportBillFile(form->ctx, work("x.500")).ok);
  }
  Database& db() { return form->ctx.db; }
  QString cell(int row, const QString& title) { return tab->grid.text(row, tab->grid.column(title)); }
  void selectRow(int row) { tab->NakladnyeTableEh->setCurrentIndex(tab->grid.index(row, 3)); }
};

}  // namespace

TEST_F(InvoicesTabTest, ListOfThePeriodAndOpeningAnInvoice) {
  ASSERT_FALSE(tab->linesView());
  ASSERT_EQ(tab->grid.rowCount(), 1);  // Н-2 is dated the day after the period
  EXPECT_EQ(cell(0, "Документ"), "Н-1");
  EXPECT_EQ(cell(0, "Колво"), "2");
  EXPECT_EQ(cell(0, "Дата"), QDate::currentDate().toString("dd.MM.yyyy"));
  EXPECT_TRUE(tab->NakladnyeTableEh->isColumnHidden(tab->grid.column("contract")));
  EXPECT_FALSE(tab->MarginButton->isEnabled());
  EXPECT_TRUE(tab->BillPrintButton->isEnabled());

  selectRow(0);
  EXPECT_EQ(tab->currentDocument(), "Н-1");
  tab->NakladnyeTableEh->setFocus();
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Return);
  ASSERT_TRUE(tab->linesView());
  EXPECT_TRUE(tab->MarginButton->isEnabled());
  ASSERT_EQ(tab->grid.rowCount(), 2);
  EXPECT_EQ(cell(0, "Наименование"), "Аспирин");  // by name
  EXPECT_EQ(tab->currentDocument(), "Н-1");
  EXPECT_TRUE(tab->NakladnyeTableEh->isColumnHidden(tab->grid.column("Код")));
  EXPECT_FALSE(tab->NakladnyeTableEh->isColumnHidden(tab->grid.column("КолЦенников")));
  // The footer: the text and the sums.
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Наименование"))->text(), "Итого:");
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Колво"))->text(), "4");
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Сумма"))->text(), "440,00");

  // Esc: back to the list; a later date brings Н-2 in.
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Escape);
  EXPECT_FALSE(tab->linesView());
  selectRow(0);
  tab->NakladnyeTableEhDblClick();
  ASSERT_TRUE(tab->linesView());
  tab->BillDateTimeEnd->setDate(QDate::currentDate().addDays(1));
  EXPECT_FALSE(tab->linesView());
  EXPECT_EQ(tab->grid.rowCount(), 2);
}

// Money to the kopeck in both views and in the footer, however the
// supplier wrote it; the stored values stay as they are.
TEST_F(InvoicesTabTest, MoneyIsShownWithTwoDecimals) {
  writeFile(work("m.500"), invoiceFile({invoiceLine({{1, "Н-9"}, {2, "7"}, {3, QDate::currentDate().toString("dd.MM.yyyy")},
                                                     {6, "204.2"}, {7, "3"}, {8, "612.6"}, {13, "0.1"}}),
                                        invoiceLine({{1, "Н-9"}, {2, "8"}, {3, QDate::currentDate().toString("dd.MM.yyyy")},
                                                     {6, "0.2"}, {7, "1"}, {8, "0.2"}, {13, "1"}})}));
  ASSERT_TRUE(ImportBillFile(form->ctx, work("m.500")).ok);
  tab->showListView();
  int row = -1;
  for (int r = 0; r < tab->grid.rowCount(); ++r)
    if (cell(r, "Документ") == "Н-9") row = r;
  ASSERT_GE(row, 0);
  EXPECT_EQ(cell(row, "Сумма"), "612,80");
  selectRow(row);
  tab->openInvoice();
  ASSERT_EQ(tab->grid.rowCount(), 2);
  const int first = cell(0, "Код") == "7" ? 0 : 1;
  EXPECT_EQ(cell(first, "ЦенаСНДС"), "204,20");
  EXPECT_EQ(cell(first, "Сумма"), "612,60");
  EXPECT_EQ(cell(first, "Реестр"), "0,10");
  EXPECT_EQ(cell(first, "Колво"), "3");
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Сумма"))->text(), "612,80");
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Колво"))->text(), "4");
  EXPECT_DOUBLE_EQ(db().scalar("SELECT price FROM Bills WHERE doc = 'Н-9' AND code = '7'").toDouble(), 204.2);
}

// The lines by name as a Russian reader orders them: case ignored, Ё with Е.
TEST_F(InvoicesTabTest, LinesInRussianOrder) {
  importInvoice("Н-1", QDate::currentDate(), {{"3", "яблоко", "0"}, {"4", "Ёлка", "0"}, {"5", "Ель", "0"},
                                              {"6", "ёж", "0"}, {"7", "бинт", "0"}});
  selectRow(0);
  tab->openInvoice();
  QStringList names;
  for (int r = 0; r < tab->grid.rowCount(); ++r) names << cell(r, "Наименование");
  EXPECT_EQ(names, (QStringList{"бинт", "ёж", "Ёлка", "Ель", "яблоко"}));
}

TEST_F(InvoicesTabTest, LineWithoutMarginRowIsNotShownAndEmptyGridIgnoresKeys) {
  db().exec("DELETE FROM margin WHERE code = '1'");
  selectRow(0);
  tab->openInvoice();
  EXPECT_EQ(tab->grid.rowCount(), 1);
  tab->BillDateTimeStart->setDate(QDate::currentDate().addYears(-5));
  tab->BillDateTimeEnd->setDate(QDate::currentDate().addYears(-4));
  ASSERT_EQ(tab->grid.rowCount(), 0);
  tab->NakladnyeTableEhKeyUp(Qt::Key_Return);
  EXPECT_FALSE(tab->linesView());
}

TEST_F(InvoicesTabTest, DeletionAsksAndRemovesEverything) {
  selectRow(0);
  tab->openInvoice();
  tab->BitBtn2Click();
  EXPECT_EQ(script.messages, QStringList{"Операция удаления доступна только для накладной"});
  tab->BillBackButtonClick();
  selectRow(0);
  script.answers = {false};
  tab->BitBtn2Click();
  EXPECT_EQ(count(db(), "BillList", "Н-1"), 1);
  script.answers = {true};
  tab->BitBtn2Click();
  // The question names the invoice.
  EXPECT_TRUE(script.questions.last().startsWith("Накладная № Н-1 от ")) << script.questions.last().toStdString();
  EXPECT_TRUE(script.questions.last().endsWith(" будет безвозвратно удалена! Продолжить?"));
  EXPECT_EQ(count(db(), "BillList", "Н-1"), 0);
  EXPECT_EQ(count(db(), "Bills", "Н-1"), 0);
  EXPECT_EQ(count(db(), "margin", "Н-1"), 0);
  EXPECT_EQ(tab->grid.rowCount(), 0);
}

TEST_F(InvoicesTabTest, BoldColumnsFollowThePricingType) {
  selectRow(0);
  tab->openInvoice();
  tab->PriceTypeCombo->setCurrentIndex(0);
  auto bold = [&](int row, const char* title) {
    return tab->grid.index(row, tab->grid.column(title)).data(Qt::FontRole).value<QFont>().bold();
  };
  // Row 0 "Аспирин" is vital, row 1 "Бинт" is not.
  EXPECT_TRUE(bold(0, "ПроизСНДС"));
  EXPECT_FALSE(bold(1, "ПроизСНДС"));
  EXPECT_TRUE(bold(1, "ЦенаСНДС"));
  EXPECT_TRUE(bold(1, "Розница"));
  EXPECT_FALSE(bold(1, "ЦенаБезНДС"));
  tab->PriceTypeCombo->setCurrentIndex(7);
  EXPECT_TRUE(bold(1, "ПроизБезНДС"));
  EXPECT_TRUE(bold(1, "ЦенаБезНДС"));
  EXPECT_FALSE(bold(1, "ЦенаСНДС"));
  EXPECT_EQ(configValue(db(), "rprice").toInt(), 7);
}

TEST_F(InvoicesTabTest, PricingAndCorrectionsThroughTheGrid) {
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(0);
  tab->MarginPercentSpin->setValue(20);
  EXPECT_EQ(configValue(db(), "percent").toInt(), 20);
  for (const char* cap : {"m50", "o50d500", "o500"}) setConfigValue(db(), cap, 25);
  selectRow(0);
  tab->openInvoice();
  QTest::mouseClick(tab->MarginButton, Qt::LeftButton);
  EXPECT_EQ(cell(1, "Розница"), "132,00");
  EXPECT_EQ(cell(0, "Розница"), "130,00");  // vital: PMn 100 + 20 %
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Розница"))->text(), "262,00");

  // "5" typed on "Бинт" (row 1): 205 %; the cursor stays on the row.
  selectRow(1);
  tab->NakladnyeTableEh->setFocus();
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_5);
  EXPECT_EQ(cell(1, "%"), "205,00");
  EXPECT_EQ(tab->currentRow(), 1);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Delete);
  EXPECT_EQ(cell(1, "%"), "");
  EXPECT_EQ(cell(1, "Розница"), "");

  // "Ввод цены" on the "Розница" cell; Esc leaves the line.
  QList<std::optional<double>> prices = {132.0, std::nullopt};
  tab->askRetailPrice = [&] { return prices.takeFirst(); };
  tab->NakladnyeTableEhCellMouseClick(tab->grid.index(1, tab->grid.column("Розница")));
  EXPECT_EQ(cell(1, "%"), "20,00");
  EXPECT_EQ(cell(1, "Розница"), "132,00");
  tab->NakladnyeTableEhCellMouseClick(tab->grid.index(1, tab->grid.column("Розница")));
  EXPECT_EQ(cell(1, "Розница"), "132,00");

  // The price tags' window, when the main window provides it.
  tab->askPriceTagCount = [] { return std::optional<int>(3); };
  tab->NakladnyeTableEhCellMouseClick(tab->grid.index(1, tab->grid.column("КолЦенников")));
  EXPECT_EQ(cell(1, "КолЦенников"), "3");

  // A right click shows the product's archive.
  QString archived;
  tab->showPriceArchive = [&](const QString& code) { archived = code; };
  const QRect r = tab->NakladnyeTableEh->visualRect(tab->grid.index(0, tab->grid.column("Наименование")));
  QTest::mousePress(tab->NakladnyeTableEh->viewport(), Qt::RightButton, {}, r.center());
  EXPECT_EQ(archived, "2");

  // Without a rounding chosen, keys and clicks do nothing.
  tab->RoundTypeCombo->setCurrentIndex(-1);
  selectRow(0);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Delete);
  EXPECT_EQ(cell(0, "Розница"), "130,00");
  tab->MarginButtonClick();
  EXPECT_EQ(script.messages.last(), "Необходимо выбрать тип округления и наценки");
}

// A percent is shown with two decimals, on its line and in the footer:
// the percent of a price entered by hand has every digit of its division,
// a stored one may carry a single-precision tail.
TEST_F(InvoicesTabTest, PercentsWithTwoDecimals) {
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(0);
  selectRow(0);
  tab->openInvoice();
  ASSERT_EQ(tab->grid.rowCount(), 2);
  QList<std::optional<double>> prices = {137.13};
  tab->askRetailPrice = [&] { return prices.takeFirst(); };
  selectRow(1);
  tab->NakladnyeTableEhCellMouseClick(tab->grid.index(1, tab->grid.column("Розница")));
  EXPECT_EQ(cell(1, "Розница"), "137,13") << script.messages.join(" | ").toStdString();
  const double stored = db().scalar("SELECT percent FROM margin WHERE doc = 'Н-1' AND code = '1'").toDouble();
  ASSERT_NE(stored, std::round(stored * 100) / 100);  // more digits than two
  EXPECT_EQ(cell(1, "%"), Money::fromDouble(stored).toString());
  db().exec("UPDATE margin SET percent = 66500.0009536743 WHERE doc = 'Н-1' AND code = '2'");
  tab->showListView();
  selectRow(0);
  tab->openInvoice();
  EXPECT_EQ(cell(0, "%"), "66500,00");
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("%"))->text(),
            (Money::fromDouble(stored) + Money::fromKopecks(6650000)).toString());
}

// One product code on two lines (two series at two costs): two rows, the
// footer sums each line once, "Расценить" prices each lot from its own
// cost, and a key typed on one row changes that line only.
TEST_F(InvoicesTabTest, TwoLotsOfOneCodeAreTwoRows) {
  writeFile(work("lots.500"), twoLotInvoice());
  ASSERT_TRUE(ImportBillFile(form->ctx, work("lots.500")).ok);
  tab->BillDateTimeStart->setDate(QDate(2026, 12, 1));
  tab->BillDateTimeEnd->setDate(QDate(2026, 12, 31));
  int row = -1;
  for (int r = 0; r < tab->grid.rowCount(); ++r)
    if (cell(r, "Документ") == "Н-300") row = r;
  ASSERT_GE(row, 0);
  selectRow(row);
  tab->openInvoice();
  ASSERT_EQ(tab->grid.rowCount(), 2);
  auto footer = [&](const char* title) {
    return tab->NakladnyeFooter->item(0, tab->grid.column(title))->text().replace(u',', u'.').toDouble();
  };
  EXPECT_EQ(footer("Колво"), 5);
  EXPECT_EQ(footer("Сумма"), 583);
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(4);
  tab->MarginPercentSpin->setValue(20);
  tab->MarginButtonClick();
  EXPECT_EQ(cell(0, "serial"), "SER1");
  EXPECT_EQ(cell(0, "Розница").replace(u',', u'.').toDouble(), 132);
  EXPECT_EQ(cell(1, "Розница").replace(u',', u'.').toDouble(), 145.2);
  EXPECT_EQ(footer("Приход"), 699.6);
  selectRow(1);
  tab->NakladnyeTableEh->setFocus();
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Delete);
  EXPECT_EQ(cell(0, "Розница").replace(u',', u'.').toDouble(), 132);
  EXPECT_EQ(cell(1, "Розница"), "");
}

// "1", "2", ",", "5" on the keyboard: 12,5 % (the keypad's decimal key
// types the comma too).
TEST_F(InvoicesTabTest, CommaKeyTypesTheDecimals) {
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(4);
  selectRow(0);
  tab->openInvoice();
  selectRow(1);  // "Бинт", 110,00
  tab->NakladnyeTableEh->setFocus();
  for (Qt::Key key : {Qt::Key_1, Qt::Key_2, Qt::Key_Comma, Qt::Key_5}) QTest::keyClick(tab->NakladnyeTableEh, key);
  EXPECT_EQ(cell(1, "%"), "12,50");
  EXPECT_EQ(cell(1, "Розница").replace(u',', u'.').toDouble(), 123.75);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Delete);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_7);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Period, Qt::KeypadModifier);
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_5);
  EXPECT_EQ(cell(1, "%"), "7,50");
}

TEST_F(InvoicesTabTest, ArchiveAndPriceEntryWindows) {
  tab->Arhive->load(db(), "1");
  EXPECT_EQ(tab->Arhive->table.rowCount(), 1);
  EXPECT_EQ(tab->Arhive->windowTitle(), "Архив Цен по товару");
  EXPECT_TRUE(tab->Arhive->DBGridEh1->isColumnHidden(tab->Arhive->table.column("serial")));
  TInputForm* f = tab->InputForm;
  EXPECT_EQ(f->windowTitle(), "Ввод цены");
  f->Edit1->setText("сто");
  f->Button1Click();
  EXPECT_EQ(script.messages.last(), "Введено не верное число!");
  EXPECT_FALSE(f->Confirmed);
  EXPECT_EQ(f->Edit1->text(), "");
  f->Edit1->setText("140,50");
  f->Button1Click();
  EXPECT_TRUE(f->Confirmed);
  EXPECT_EQ(f->Value, "140,50");
  EXPECT_EQ(f->Edit1->text(), "");
}

TEST_F(InvoicesTabTest, ServiceTabPanels) {
  JvMarginsPanel* jv = form->jvMarginsPanel;
  MarginBandsPanel* bands = form->marginBandsPanel;
  // Automatic control off: the workstation's own maximums, editable.
  form->ctx.settings.writeString("Calculate", "max_b50", "30");
  jv->JVControl->setChecked(false);
  jv->JVControlClick();
  EXPECT_EQ(jv->MarginJVBefore50Edit->text(), "30");
  EXPECT_TRUE(jv->MarginJVBefore50Edit->isEnabled());
  EXPECT_TRUE(jv->PriceTypeForJV->isEnabled());
  jv->MarginJVBefore50Edit->setText("28");
  jv->JVControl->setChecked(true);
  jv->JVControlClick();
  EXPECT_EQ(form->ctx.settings.readString("Calculate", "max_b50"), "28");
  EXPECT_FALSE(jv->MarginJVBefore50Edit->isEnabled());
  jv->PriceTypeForJV->setCurrentIndex(1);
  EXPECT_EQ(configValue(db(), "jvtype").toInt(), 1);

  // Own bands on: editable, the single percent disabled; off: saved.
  bands->MarginControl->setChecked(true);
  bands->MarginControlClick();
  EXPECT_TRUE(form->ctx.settings.readBool("Calculate", "rascen", false));
  EXPECT_TRUE(bands->MarginBefore50Edit->isEnabled());
  EXPECT_FALSE(tab->MarginPercentSpin->isEnabled());
  EXPECT_EQ(bands->MarginOver10000Edit->text(), "20");
  bands->MarginOver10000Edit->setText("7");
  PricingSettings s = tab->pricingSettings();
  EXPECT_TRUE(s.bandsOn);
  EXPECT_EQ(s.bands[5], "7");
  EXPECT_EQ(s.jvType, 1);
  bands->MarginControl->setChecked(false);
  bands->MarginControlClick();
  EXPECT_EQ(form->ctx.settings.readString("Calculate", "f10000"), "7");
  EXPECT_TRUE(tab->MarginPercentSpin->isEnabled());
  EXPECT_FALSE(bands->MarginBefore50Edit->isEnabled());
}

// The save dialog names the four file types as the pharmacist chooses
// them, each with its code page.
TEST_F(InvoicesTabTest, ExportDialogNamesEachFileType) {
  selectRow(0);
  form->port()->script = nullptr;
  QStringList types;
  QTimer poll;
  poll.setInterval(10);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    if (auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
      poll.stop();
      if (auto* combo = d->findChild<QComboBox*>(QStringLiteral("fileTypeCombo")))
        for (int i = 0; i < combo->count(); ++i) types << combo->itemText(i);
      d->reject();
    }
  });
  poll.start();
  tab->BillExportButtonClick();
  EXPECT_EQ(types, (QStringList{"*.dbf (DOS)", "*.xls (DOS)", "*.dbf (WIN)", "*.xls (WIN)"}));
}

// From the list view the selected row's invoice is exported without being
// opened; from the lines view, the open one.
TEST_F(InvoicesTabTest, ExportFromEitherView) {
  selectRow(0);
  script.saveChoices = {SaveChoice{true, work("list"), 3}, SaveChoice{true, work("lines"), 4}};
  tab->BillExportButtonClick();
  EXPECT_FALSE(tab->linesView());
  EXPECT_FALSE(readFile(work("list.dbf")).isEmpty());
  tab->openInvoice();
  tab->BillExportButtonClick();
  EXPECT_FALSE(readFile(work("lines.xls")).isEmpty());
  // Where each file went is told.
  EXPECT_EQ(script.messages, (QStringList{"Накладная № Н-1 выгружена в файл:\n" + work("list.dbf"),
                                          "Накладная № Н-1 выгружена в файл:\n" + work("lines.xls")}));
}

// The print buttons show the current invoice's documents in the preview;
// "Ценники" of a line takes its number from the price tag count window.
TEST_F(InvoicesTabTest, PrintButtonsShowTheCurrentInvoiceInThePreview) {
  db().exec("UPDATE margin SET price = 12.5");  // priced, so that every line has its tag
  selectRow(0);
  for (QPushButton* b : {tab->BillPrintButton, tab->MarginPrintButton, tab->PricelistPrintButton}) {
    SCOPED_TRACE(b->objectName().toStdString());
    int pages = 0;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* p = qobject_cast<DocumentPreview*>(QApplication::activeModalWidget())) {
        poll.stop();
        pages = p->document().pageCount();
        p->reject();
      }
    });
    poll.start();
    b->click();
    EXPECT_GE(pages, 1);
    EXPECT_TRUE(script.messages.isEmpty()) << script.messages.join(" | ").toStdString();
  }
}

namespace {

// Every shown column of the grid but the names.
std::vector<int> valueColumns(const InvoiceTable& t) {
  std::vector<int> c;
  for (int i = 0; i < t.columnCount(); ++i)
    if (t.columns()[i].visible && !t.columns()[i].text) c.push_back(i);
  return c;
}

}  // namespace

// Dear lines of a large invoice: every price, quantity and date, and every
// total under them, fits its column at the window's design width.
TEST_F(InvoicesTabTest, DearLinesAndTheirTotalsAreShownWhole) {
  const QDate today = QDate::currentDate();
  QStringList text;
  for (int i = 0; i < 12; ++i)
    text << invoiceLine({{1, "Н-77"}, {2, QString::number(500 + i)}, {3, today.toString("dd.MM.yyyy")},
                         {4, QStringLiteral("Препарат %1").arg(i)}, {6, "5080.55"}, {7, "27"}, {8, "137174.85"},
                         {13, "4999.99"}, {14, i % 2 ? "1" : "0"}, {15, "4321.10"}, {16, "4235.46"},
                         {17, "4618.68"}, {19, "461.87"}, {20, "137174.85"}});
  writeFile(work("x.500"), invoiceFile(text));
  ASSERT_TRUE(ImportBillFile(form->ctx, work("x.500")).ok);
  form->resize(TMainForm::kDesignWidth, TMainForm::kDesignHeight);
  tab->showListView();
  QCoreApplication::processEvents();
  EXPECT_TRUE(cutCells(tab->NakladnyeTableEh, valueColumns(tab->grid)).empty());

  for (int r = 0; r < tab->grid.rowCount(); ++r)
    if (cell(r, "Документ") == "Н-77") selectRow(r);
  tab->openInvoice();
  for (const char* cap : {"m50", "o50d500", "o500"}) setConfigValue(db(), cap, 25);
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(4);
  tab->MarginButtonClick();
  QCoreApplication::processEvents();
  ASSERT_EQ(tab->grid.rowCount(), 12);
  ASSERT_FALSE(cell(0, "Розница").isEmpty()) << script.messages.join(" | ").toStdString();
  keepScreenshot(form.get(), "invoice-lines-1044");
  const std::vector<std::string> cut = cutCells(tab->NakladnyeTableEh, valueColumns(tab->grid));
  EXPECT_TRUE(cut.empty()) << cut.front();
  // The totals in the footer, in its font.
  const QFontMetrics fm(tab->NakladnyeFooter->font());
  for (int c : valueColumns(tab->grid)) {
    const QString total = tab->NakladnyeFooter->item(0, c)->text();
    EXPECT_LT(fm.horizontalAdvance(total), cellTextRoom(tab->NakladnyeFooter, c)) << total.toStdString();
  }
  EXPECT_EQ(tab->NakladnyeFooter->item(0, tab->grid.column("Сумма"))->text().left(5), "16460");
}

// Right after an invoice is opened, before any line is clicked, the print
// buttons print it.
TEST_F(InvoicesTabTest, PrintButtonsWorkRightAfterOpening) {
  db().exec("UPDATE margin SET price = 12.5");  // priced: the register and the tags print only then
  selectRow(0);
  tab->NakladnyeTableEh->setFocus();
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Return);
  ASSERT_TRUE(tab->linesView());
  tab->NakladnyeTableEh->setCurrentIndex({});
  for (QPushButton* b : {tab->BillPrintButton, tab->MarginPrintButton, tab->PricelistPrintButton}) {
    SCOPED_TRACE(b->objectName().toStdString());
    QString title;
    QTimer::singleShot(0, [&] {
      if (auto* p = qobject_cast<DocumentPreview*>(QApplication::activeModalWidget())) {
        title = p->windowTitle();
        p->reject();
      }
    });
    b->click();
    EXPECT_FALSE(title.isEmpty());
  }
}

// Esc closes "Ввод цены" or the price archive and nothing else: its
// release, which reaches the grid, does not take the tab back to the list.
TEST_F(InvoicesTabTest, EscClosesTheWindowOverTheGridOnly) {
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(0);
  selectRow(0);
  tab->openInvoice();
  tab->NakladnyeTableEh->setFocus();
  const QRect price = tab->NakladnyeTableEh->visualRect(tab->grid.index(0, tab->grid.column("Розница")));
  struct Case {
    const char* window;
    std::function<void()> open;
  };
  const Case cases[] = {
      {"Ввод цены", [&] { tab->NakladnyeTableEhCellMouseClick(tab->grid.index(0, tab->grid.column("Розница"))); }},
      {"Архив Цен по товару",
       [&] { QTest::mousePress(tab->NakladnyeTableEh->viewport(), Qt::RightButton, {}, price.center()); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.window);
    QString seen;
    QTimer::singleShot(0, [&] {
      QWidget* w = QApplication::activeModalWidget();
      if (!w) return;
      seen = w->windowTitle();
      QTest::keyPress(w->focusWidget() ? w->focusWidget() : w, Qt::Key_Escape);
    });
    k.open();
    EXPECT_EQ(seen, k.window);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    QTest::keyRelease(tab->NakladnyeTableEh, Qt::Key_Escape);
    EXPECT_TRUE(tab->linesView());
  }
  // Esc pressed in the grid itself still goes back.
  QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_Escape);
  EXPECT_FALSE(tab->linesView());
}

// The price archive gives its columns their shares of its grid as it is
// shown, the values never less than they need.
TEST_F(InvoicesTabTest, PriceArchiveColumnsTakeTheirShares) {
  tab->Arhive->load(db(), "1");
  tab->Arhive->show();
  QCoreApplication::processEvents();
  QTableView* g = tab->Arhive->DBGridEh1;
  const int width = g->viewport()->width();
  EXPECT_GT(width, 600);
  const int name = g->columnWidth(tab->Arhive->table.column("Наименование"));
  EXPECT_GT(name, width / 6);
  EXPECT_LE(name, qRound(width * 0.30) + 1);
  EXPECT_GE(g->columnWidth(tab->Arhive->table.column("Накладная")), qRound(width * 0.10));
  const std::vector<std::string> cut = cutCells(g, valueColumns(tab->Arhive->table));
  EXPECT_TRUE(cut.empty()) << cut.front();
  tab->Arhive->hide();
}

// "Расценки" from the invoice list opens the invoice's lines first and
// prints that invoice; the tab stays in its lines. The note leaves the
// list as it is.
TEST_F(InvoicesTabTest, RegisterFromTheListOpensTheLines) {
  db().exec("UPDATE margin SET price = 12.5");  // priced: the register prints only then
  auto printed = [&](QPushButton* button) {
    QString title;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* p = qobject_cast<DocumentPreview*>(QApplication::activeModalWidget())) {
        poll.stop();
        title = p->document().title;
        p->reject();
      }
    });
    poll.start();
    button->click();
    return title;
  };
  selectRow(0);
  EXPECT_EQ(printed(tab->BillPrintButton), QStringLiteral("Товарная накладная № Н-1"));
  EXPECT_FALSE(tab->linesView());
  EXPECT_EQ(printed(tab->MarginPrintButton), QStringLiteral("Расценка товарной накладной № Н-1"));
  EXPECT_TRUE(tab->linesView());
  EXPECT_EQ(tab->currentDocument(), QStringLiteral("Н-1"));
  EXPECT_EQ(tab->grid.rowCount(), 2);
}

// Enter and F2 on a "Розница" or "КолЦенников" cell open its window as a
// click does, and the cursor stays on the cell: Down and Enter price the
// next line. The other cells open nothing.
TEST_F(InvoicesTabTest, EnterAndF2OpenThePriceAndTagWindows) {
  tab->RoundTypeCombo->setCurrentIndex(0);
  tab->PriceTypeCombo->setCurrentIndex(0);
  selectRow(0);
  tab->openInvoice();
  ASSERT_TRUE(tab->linesView());
  tab->MarginButtonClick();
  tab->NakladnyeTableEh->setFocus();
  QStringList asked;
  tab->askRetailPrice = [&]() -> std::optional<double> {
    asked << "Розница";
    return 150.0;
  };
  tab->askPriceTagCount = [&]() -> std::optional<int> {
    asked << "КолЦенников";
    return 4;
  };
  const struct {
    Qt::Key key;
    const char* column;
    int row;
    QString opened;  // empty: none
    QString value;
  } cases[] = {{Qt::Key_Return, "Розница", 1, "Розница", "150,00"},
               {Qt::Key_F2, "Розница", 1, "Розница", "150,00"},
               {Qt::Key_Enter, "КолЦенников", 0, "КолЦенников", "4"},
               {Qt::Key_F2, "КолЦенников", 1, "КолЦенников", "4"},
               {Qt::Key_Return, "Наименование", 0, "", "Аспирин"},
               {Qt::Key_F2, "Наименование", 1, "", "Бинт"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(QString("%1 on %2").arg(QKeySequence(c.key).toString(), c.column).toStdString());
    asked.clear();
    const QModelIndex at = tab->grid.index(c.row, tab->grid.column(c.column));
    tab->NakladnyeTableEh->setCurrentIndex(at);
    QTest::keyClick(tab->NakladnyeTableEh, c.key);
    EXPECT_EQ(asked, c.opened.isEmpty() ? QStringList{} : QStringList{c.opened});
    EXPECT_EQ(cell(c.row, c.column), c.value);
    EXPECT_EQ(tab->NakladnyeTableEh->currentIndex(), at);
    EXPECT_TRUE(tab->linesView());
  }
  // The current cell is seen: framed in the selected row, its neighbour not.
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  tab->NakladnyeTableEh->setFocus();
  const QModelIndex price = tab->grid.index(1, tab->grid.column("Розница"));
  tab->NakladnyeTableEh->setCurrentIndex(price);
  const QImage seen = tab->NakladnyeTableEh->viewport()->grab().toImage();
  const QColor frame = tab->NakladnyeTableEh->palette().color(QPalette::HighlightedText);
  const auto edge = [&](const QModelIndex& i) {
    const QRect r = tab->NakladnyeTableEh->visualRect(i);
    return QColor(seen.pixel(r.left() + 1, r.center().y()));
  };
  EXPECT_EQ(edge(price), frame);
  EXPECT_NE(edge(tab->grid.index(1, tab->grid.column("%"))), frame);

  // The main window's own windows open on the key and close on Esc ("Ввод
  // цены" leaves the price as it was).
  tab->askRetailPrice = [this] { return tab->InputForm->ask(); };
  tab->askPriceTagCount = [this]() -> std::optional<int> { return form->CenCountForm->ask(); };
  const struct {
    const char* column;
    QWidget* window;
  } windows[] = {{"Розница", tab->InputForm}, {"КолЦенников", form->CenCountForm}};
  for (const auto& w : windows) {
    SCOPED_TRACE(w.column);
    QWidget* seen = nullptr;
    QTimer::singleShot(0, [&] {
      seen = QApplication::activeModalWidget();
      if (seen) QTest::keyClick(seen->focusWidget() ? seen->focusWidget() : seen, Qt::Key_Escape);
    });
    tab->NakladnyeTableEh->setCurrentIndex(tab->grid.index(1, tab->grid.column(w.column)));
    QTest::keyClick(tab->NakladnyeTableEh, Qt::Key_F2);
    EXPECT_EQ(seen, w.window);
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
    EXPECT_TRUE(tab->linesView());
  }
  EXPECT_EQ(cell(1, "Розница"), "150,00");
}
