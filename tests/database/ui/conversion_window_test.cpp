// The first start on the earlier client's database, as the pharmacist sees
// it before the main window opens: the conversion's progress in a window
// of its own, its rows counted, and gone when the conversion is done.
#include <QApplication>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>
#include <gtest/gtest.h>

#include "core/Database.h"
#include "core/ui/WindowPort.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// b.vt with `lines` invoice lines and the other old tables empty.
void writeOldBase(const QString& path, int lines) {
  const QString bills = "postav, doc, data, code, name, vendor, price, kol, summ, srokg, ean, serial, sert, gosprice, "
                        "jnvl, proiz, proizn, post, nds, sumnds10, sum10, sumnds20, sum20, summ0, gtd";
  Database db;
  db.open(path);
  db.exec("CREATE TABLE baza (id, OrderDate, OrderTime, quantity, summ, status, message, guid);"
          "CREATE TABLE bazas (id, Code, Name, Producer, ExpirationDate, Price, quantity, summ, pack, balance, "
          "prepacking, prn, jv, lim, gr);"
          "CREATE TABLE Config (regc, pr, region, m50, o50d500, o500, name, filial, kodfilial, skidka, datzak, timzak, "
          "ver, okr, rceni, prc, autojv, format, jvtype, pname);"
          "CREATE TABLE kontr (id, sname, pname, adr, rs, bk, ks, bik, dir, bux, skl, edit, tip, filial);"
          "CREATE TABLE nacenka (doc, code, nacenka, procent, cena, pribl, prihod);"
          "CREATE TABLE nakl (postav, doc, data, kol, summ, dog, ddog, otg, opl, filial);" +
          QStringLiteral("CREATE TABLE prsklad (%1); CREATE TABLE nakls (%1);").arg(bills));
  Statement st = db.prepare("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?1) "
                            "INSERT INTO nakls (doc, code, name, kol) SELECT 'N' || (i / 40), 'C' || i, 'Товар', 1 FROM n");
  st.bindInt(1, lines);
  st.run();
}

}  // namespace

TEST(ConversionWindow, ProgressIsShownBeforeTheMainWindow) {
  TestClient c(false);
  writeOldBase(c.work("b.vt"), 50000);
  QWidget mainWindow;  // not shown yet, as at the first start
  WindowPort port(&mainWindow);
  c.ctx.port = &port;
  // What a person sees while the start runs: each message box answered,
  // each progress window noted.
  QStringList boxes, seen;
  QTimer watch;
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
        boxes << box->text();
        box->accept();
      }
      if (auto* p = qobject_cast<QProgressDialog*>(w); p && p->isVisible()) {
        const QString line = p->labelText() + QStringLiteral(" | %1/%2").arg(p->value()).arg(p->maximum());
        if (!seen.contains(line)) seen << line;
      }
    }
  });
  watch.start();
  c.open();
  watch.stop();
  ASSERT_TRUE(c.ctx.db.isOpen());
  EXPECT_EQ(c.ctx.db.scalar("SELECT count(*) FROM Bills").toInt(), 50000);
  EXPECT_EQ(boxes, QStringList{"База данных будет сконвертированна"});
  EXPECT_TRUE(seen.contains("Конвертация базы данных: перенесено строк 20000 из 50000 | 20000/50000"))
      << seen.join('\n').toStdString();
  EXPECT_TRUE(seen.contains("Конвертация базы данных: перенесено строк 40000 из 50000 | 40000/50000"))
      << seen.join('\n').toStdString();
  // Gone when the conversion is done.
  for (QWidget* w : QApplication::topLevelWidgets())
    EXPECT_FALSE(qobject_cast<QProgressDialog*>(w) && w->isVisible());
}
