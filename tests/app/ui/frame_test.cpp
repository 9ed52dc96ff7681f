// The main window as a frame: what its pages keep across a restart, how
// boxes show outside texts, and the controls of work not built yet.
#include <QAbstractButton>
#include <QFileDialog>
#include <QLabel>
#include <QPrintDialog>
#include <QPrinter>
#include <QMessageBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/ui/MainTab.h"
#include "database/ConfigRow.h"
#include "support/MainFormFixture.h"
#include "transport/ConnectionSettings.h"
#include "transport/ProxySecret.h"

using namespace lomerin;

namespace {

class FrameTest : public test::MainFormFixture {
 protected:
  IniFile settings() { return IniFile(work("Config.ini")); }
  // Runs `inspect` on the first modal dialog of type D that opens while
  // `action` runs, then closes it.
  template <typename D, typename Inspect, typename Action>
  void onModal(Inspect inspect, Action action) {
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (auto* d = qobject_cast<D*>(QApplication::activeModalWidget())) {
        poll.stop();
        seen = true;
        inspect(d);
        d->reject();
      }
    });
    poll.start();
    action();
    EXPECT_TRUE(seen);
  }
};

// Every kind whose rule leaves a field unfilled at start still has that
// field's saved value at the next close.
TEST_F(FrameTest, ProxyLoginAndPasswordSurviveARestartForEveryKind) {
  for (int kind : {kProxyFtp, kProxySocks4, kProxySocks4A, kProxySocks5}) {
    SCOPED_TRACE(kind);
    open();
    form->close();
    form.reset();
    {
      IniFile s = settings();
      s.beginUpdate();
      s.writeBool("Proxy", "enable", true);
      s.writeInteger("Proxy", "Type", kind);
      s.writeString("Proxy", "server", "127.0.0.1");
      s.writeString("Proxy", "port", "1080");
      s.writeString("Proxy", "login", "anna");
      s.writeString("Proxy", "password", protectSecret("pw-7"));
      ASSERT_TRUE(s.endUpdate());
    }
    open();
    form->close();
    form.reset();
    IniFile s = settings();
    EXPECT_EQ(s.readString("Proxy", "login"), "anna");
    EXPECT_EQ(unprotectSecret(s.readString("Proxy", "password")), "pw-7");
    EXPECT_EQ(s.readString("Proxy", "server"), "127.0.0.1");
  }
}

TEST_F(FrameTest, BoxesShowServerTextsAsPlainTextAndTheQuestionHasNoIcon) {
  open();
  form->port()->script = nullptr;
  const QString markup = "<b>Ошибка</b> <a href='x'>ссылка</a>";
  onModal<QMessageBox>(
      [&](QMessageBox* box) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->text(), markup);
      },
      [&] { form->port()->showMessage(markup); });
  onModal<QMessageBox>(
      [&](QMessageBox* box) {
        EXPECT_EQ(box->textFormat(), Qt::PlainText);
        EXPECT_EQ(box->icon(), QMessageBox::NoIcon);
      },
      [&] { EXPECT_FALSE(form->port()->askYesNo("Обновить?")); });
  onModal<QFileDialog>(
      [&](QFileDialog* dlg) { EXPECT_TRUE(dlg->testOption(QFileDialog::HideNameFilterDetails)); },
      [&] { form->port()->chooseSaveFile("Экспорт", "price", {"dbf  (*.dbf)", "xls  (*.xls)"}, 1); });
}

TEST_F(FrameTest, RegionLabelShowsTheConfigRegion) {
  open(false);
  form->ctx.db.exec("UPDATE config SET Region = 'Тверская обл.'");
  showForm();
  EXPECT_EQ(form->jvMarginsPanel->Region->text(), "Регион: Тверская обл.");
}

TEST_F(FrameTest, ExchangeButtonsComeBackAfterAFailedExchange) {
  open();
  // A failed exchange enables the exchange buttons again.
  form->priceTab->SendOrderButton->setEnabled(false);
  form->port()->enableExchangeButtons();
  EXPECT_TRUE(form->priceTab->GetBillButton->isEnabled());
  EXPECT_TRUE(form->priceTab->SendOrderButton->isEnabled());
  EXPECT_TRUE(form->priceTab->PriceUpdateButton->isEnabled());
}

}  // namespace

namespace {

// The texts a dialog shows: its title, labels and buttons.
QStringList shownTexts(QWidget* dialog) {
  QStringList t{dialog->windowTitle()};
  for (QLabel* l : dialog->findChildren<QLabel*>())
    if (l->isVisibleTo(dialog)) t << l->text();
  for (QAbstractButton* b : dialog->findChildren<QAbstractButton*>())
    if (b->isVisibleTo(dialog)) t << b->text();
  t.removeAll(QString());
  return t;
}

}  // namespace

// Qt's own dialogs speak Russian: the file dialog and the print dialog.
TEST_F(FrameTest, QtDialogsSpeakRussian) {
  open();
  form->port()->script = nullptr;
  QStringList file;
  onModal<QFileDialog>([&](QFileDialog* d) { file = shownTexts(d); },
                       [&] { form->port()->chooseSaveFile("Сохранить в PDF", "a.pdf", {"PDF (*.pdf)"}, 1); });
  for (const char* english : {"Look in:", "File &name:", "Cancel", "&Save", "Files of type:"})
    EXPECT_FALSE(file.contains(english)) << english << ": " << file.join(" | ").toStdString();
  EXPECT_TRUE(file.contains("Отмена")) << file.join(" | ").toStdString();

  QStringList print;
  QPrinter printer;
  QPrintDialog dialog(&printer, form.get());
  onModal<QPrintDialog>([&](QPrintDialog* d) { print = shownTexts(d); }, [&] { dialog.exec(); });
  for (const char* english : {"Print", "Cancel", "Printer", "&Print", "Copies:"})
    EXPECT_FALSE(print.contains(english)) << english << ": " << print.join(" | ").toStdString();
  EXPECT_TRUE(print.contains("Отмена")) << print.join(" | ").toStdString();
}

// "Инструкция" opens the instruction with the desktop's opener (a stand-in
// on PATH that writes down what it was given), and says what to do when the
// file or the opener is missing.
TEST_F(FrameTest, InstructionOpensWithTheDesktopsOpener) {
  open();
  const QString bin = dir.filePath("bin");
  QDir().mkpath(bin);
  const QString opened = dir.filePath("opened.txt");
  test::writeFile(bin + "/xdg-open", ("#!/bin/sh\necho \"$1\" > '" + opened + "'\n").toUtf8());
  QFile::setPermissions(bin + "/xdg-open", QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  const QByteArray path = qgetenv("PATH");
  struct Restore {
    QByteArray path;
    ~Restore() { qputenv("PATH", path); }
  } restore{path};
  const QString doc = form->ctx.programPath("instruction.doc");

  qputenv("PATH", bin.toUtf8());
  form->InstructionButton->click();
  ASSERT_EQ(script.messages.size(), 1);
  EXPECT_TRUE(script.messages[0].startsWith("Не найден файл «")) << script.messages[0].toStdString();

  test::writeFile(doc, "instruction");
  form->InstructionButton->click();
  for (int i = 0; i < 200 && !QFile::exists(opened); ++i) QTest::qWait(10);
  EXPECT_EQ(QString::fromUtf8(test::readFile(opened)).trimmed(), doc);
  EXPECT_EQ(script.messages.size(), 1);

  qputenv("PATH", dir.filePath("nowhere").toUtf8());
  form->InstructionButton->click();
  ASSERT_EQ(script.messages.size(), 2);
  EXPECT_TRUE(script.messages[1].contains("xdg-open")) << script.messages[1].toStdString();
}
