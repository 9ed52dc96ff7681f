// The price export: layouts, file names, the save dialog's memory, read
// back with dbfread and xlrd.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QRegularExpression>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "core/Database.h"
#include "price/PriceExport.h"
#include "support/ExportReader.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The literals reach this as UTF-8 bytes and come out as UTF-16 text, so the Cyrillic ones compare
// letter for letter with what the export readers return.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }

// Remembers what the save dialog was opened with.
class DialogPort : public HeadlessPort {
 public:
  // These fields hold the arguments of the latest dialog only; each new one overwrites them. A
  // test must therefore check them before it opens another dialog.
  QString openedWithName;
  QStringList openedWithFilters;
  int openedWithIndex = 0;
  // Counts dialogs over the whole test, cancelled ones included, so that a batch export can be
  // shown to have opened none.
  int opened = 0;
  SaveChoice chooseSaveFile(const QString& caption, const QString& fileName, const QStringList& filters,
                            int filterIndex) override {
    // Everything is recorded before the base class answers, so a cancelled dialog leaves its
    // arguments behind as well. The answer itself still comes from HeadlessPort, out of the queued
    // saveChoices.
    ++opened;
    openedWithName = fileName;
    openedWithFilters = filters;
    openedWithIndex = filterIndex;
    return HeadlessPort::chooseSaveFile(caption, fileName, filters, filterIndex);
  }
};

// Each test gets a fresh client with its own database and working folder. The usual path is
// fillPrice, then exportAs or ExportPrices, then the written file is read back by readExport and
// held against the rows of fillPrice. Client code, dialog answers and messages are all state of
// the one test, so the order of steps within a test matters.
class PriceExportTest : public ::testing::Test {
 protected:
  TestClient client;
  DialogPort port;
  // A reference into client, so client has to be declared above it: members are initialised in the
  // order of declaration.
  ClientContext& ctx = client.ctx;

  // From here on the dialogs and messages go to this fixture's port and not to the one TestClient
  // brings along. Checks must read port, never client.port.
  void SetUp() override { ctx.port = &port; }

  // Two products as the price import leaves them: texts with a decimal
  // comma, " " for no value, jv/limit/mark converted by the column types.
  void fillPrice() {
    // The 22 names, the 22 question marks and the values of each row below go by position, so a
    // new column has to be added at the same place in all three. "limit" is quoted because it is
    // an SQL keyword.
    Statement ins = ctx.db.prepare(QStringLiteral(
        "INSERT INTO price (code, name, producer, price, ExpirationDate, pack, balance, prepacking, prn, jv, "
        "\"limit\", gr, pricebs, price_in_pharmacy, dag, dopinfo, stock, EAN, Cold, mnn, mark, deficit) "
        "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
    // The two rows differ where the layouts convert values: jv, mark and deficit are 1 in one and
    // 0 in the other, Cold and mnn are each blank in one of them, and the empty QVariant gives a
    // NULL price_in_pharmacy.
    const QList<QVariantList> rows = {
        {"1001", s("Аспирин Кардио таб. №56"), s("Байер"), "112,50", "01.12.2026", "1", ">100", "56", "", "1", "5",
         "3", 112.5, "140,00", "D-1", " ", " ", "4600000000017", " ", s("Ацетилсалициловая кислота"), "1", "0"},
        {"1002", s("Йод р-р 5% 10мл"), s("Тула"), "25,00", "01.05.2025", "1", "7", "1", "", "0", "0", "1", 25.0,
         QVariant(), "D-2", " ", " ", "4600000000024", s("хранить в холоде"), " ", "0", "1"},
    };
    for (const QVariantList& r : rows) {
      // Parameters are counted from 1, the list from 0. All 22 are bound anew for each row, so
      // nothing of the first product is carried into the second.
      for (int i = 0; i < r.size(); ++i) ins.bind(i + 1, r[i]);
      ins.run();
    }
  }
  // The registration code picks the layout: 68547 gets the nine titled columns, while 1234, or no
  // call at all, gets the standard ones.
  void setClient(const char* code) { setConfigValue(ctx.db, QStringLiteral("RegistrationCode"), s(code)); }
  // Names are given without an extension as a rule, since the export appends its own.
  QString out(const QString& name) const { return client.work(name); }
  // Lists files only, so a folder called prices.dbf does not show. Files left by an earlier step
  // of the same test do show, which is why some tests remove them.
  QStringList written() const { return QDir(ctx.workingFolder).entryList({"prices*"}, QDir::Files); }
  // Exports through the dialog, the user choosing `index` and `name`.
  bool exportAs(int index, const QString& name) {
    // The answer has to be queued before the call, because the dialog opens inside it. The index
    // counts from 1 in the order of the filters: 1 is dbf, 2 is xls, 3 is dbf DOS.
    port.saveChoices << SaveChoice{true, out(name), index};
    return ExportPriceList(ctx);
  }
};

// The names as a DBF holds them, at most ten bytes each: ExpirationDate is cut to Expiration. The
// positions matter too, as the tests pick values by index: 4 is price, 9 jv, 10 limit, 15 mark.
const QStringList kStandardFields = {"code", "name", "producer", "Expiration", "price", "pack",
                                      "balance", "prepacking", "prn", "jv", "limit", "gr",
                                      "EAN", "Cold", "mnn", "mark"};

}  // namespace

TEST_F(PriceExportTest, StandardDbfHoldsSixteenColumnsInWindowsText) {
  fillPrice();
  ASSERT_TRUE(exportAs(1, "prices"));
  EXPECT_EQ(written(), QStringList{"prices.dbf"});
  const QJsonObject dbf = readExport(out("prices.dbf"));
  EXPECT_EQ(dbf["language_driver"].toInt(), 0xC9);
  EXPECT_EQ(dbfFieldNames(dbf), kStandardFields);
  const QJsonArray rec = dbf["records"].toArray();
  ASSERT_EQ(rec.size(), 2);
  const QJsonArray first = rec[0].toArray();
  EXPECT_EQ(first[0].toString(), "1001");
  EXPECT_EQ(first[1].toString(), s("Аспирин Кардио таб. №56"));
  EXPECT_EQ(first[3].toString(), "01.12.2026");
  EXPECT_EQ(first[4].toString(), "112,50");
  EXPECT_EQ(first[9].toBool(), true);
  EXPECT_EQ(first[10].toInt(), 5);
  EXPECT_EQ(first[15].toInt(), 1);
  EXPECT_EQ(rec[1].toArray()[0].toString(), "1002");  // table order
  // The default of true makes a missing or null value fail here; a plain toBool() would give false
  // for those as well.
  EXPECT_EQ(rec[1].toArray()[9].toBool(true), false);
  // The raw bytes are compared in hex, so the encoding is checked apart from the reader's own
  // decoding. Only the beginning is compared, whatever follows in the field.
  const QString rawName = dbf["raw"].toArray()[0].toArray()[1].toString();
  EXPECT_TRUE(rawName.startsWith(QString::fromLatin1(encode1251(s("Аспирин Кардио")).toHex()))) << rawName.toStdString();
  EXPECT_EQ(port.messages, QStringList{"Прайс-лист сохранён в файл:\n" + out("prices.dbf")});
}

TEST_F(PriceExportTest, StandardXlsHasBoldTitlesAndNumbersAsNumbers) {
  fillPrice();
  // The extension is appended to whatever name was chosen.
  ASSERT_TRUE(exportAs(2, "prices.xls"));
  EXPECT_EQ(written(), QStringList{"prices.xls.xls"});
  const QJsonObject xls = readExport(out("prices.xls.xls"));
  EXPECT_EQ(xls["sheets"].toArray().at(0)["footer"].toString(), "Page &P of &N");
  const QJsonArray rows = xlsRows(xls);
  // The title row and the two products.
  ASSERT_EQ(rows.size(), 3);
  QStringList header;
  for (const QJsonValue& c : rows[0].toArray()) {
    header << c["value"].toString();
    EXPECT_TRUE(c["bold"].toBool());
  }
  // A spreadsheet title has no ten-byte limit, so the fourth one is the full name again.
  QStringList full = kStandardFields;
  full[3] = "ExpirationDate";
  EXPECT_EQ(header, full);
  const QJsonArray first = rows[1].toArray();
  EXPECT_EQ(first[1]["value"].toString(), s("Аспирин Кардио таб. №56"));
  EXPECT_EQ(first[4]["value"].toString(), "112,50");  // price is a text column
  EXPECT_EQ(first[10]["type"].toString(), "number");
  EXPECT_EQ(first[10]["value"].toDouble(), 5);
  EXPECT_EQ(first[15]["type"].toString(), "number");
  EXPECT_FALSE(first[1]["bold"].toBool());
}

TEST_F(PriceExportTest, DosDbfWritesTheStagingTableIn866) {
  fillPrice();
  ASSERT_TRUE(exportAs(3, "prices"));
  // Index 3 writes the same file name as index 1; only the contents tell the two kinds apart, here
  // the language driver and the columns.
  EXPECT_EQ(written(), QStringList{"prices.dbf"});
  const QJsonObject dbf = readExport(out("prices.dbf"));
  EXPECT_EQ(dbf["language_driver"].toInt(), 0x65);
  // The staging table's own 22 columns, price before ExpirationDate.
  EXPECT_EQ(dbfFieldNames(dbf),
            (QStringList{"code", "name", "producer", "price", "Expiration", "pack", "balance", "prepacking", "prn",
                         "jv", "limit", "gr", "pricebs", "price_in_p", "dag", "dopinfo", "stock", "EAN", "Cold",
                         "mnn", "mark", "deficit"}));
  const QJsonArray raw = dbf["raw"].toArray()[0].toArray();
  EXPECT_TRUE(raw[1].toString().startsWith(QString::fromLatin1(encode866(s("Аспирин Кардио таб. №56")).toHex())))
      << raw[1].toString().toStdString();
  const QJsonArray first = dbf["records"].toArray()[0].toArray();
  EXPECT_EQ(first[1].toString(), s("Аспирин Кардио таб. №56"));  // dbfread decodes by the 866 mark
  EXPECT_EQ(first[19].toString(), s("Ацетилсалициловая кислота"));
  EXPECT_EQ(first[3].toString(), "112,50");
  EXPECT_EQ(first[10].toInt(), 5);
  // The columns outside the standard layout stay empty.
  EXPECT_TRUE(first[12].isNull());                   // pricebs
  // fillPrice gave this column "140,00" and dag "D-1", so the check shows that neither is copied.
  // The text columns read as the word null, while pricebs and deficit read as a real null.
  EXPECT_EQ(first[13].toString(), "null");           // price_in_pharmacy
  EXPECT_EQ(first[14].toString(), "null");           // dag
  EXPECT_TRUE(first[21].isNull());                   // deficit
  EXPECT_EQ(dbf["records"].toArray()[1].toArray()[18].toString(), s("хранить в холоде"));
  // The staging table is empty again once the file is written, so no rows of one export wait there
  // for the next.
  EXPECT_EQ(ctx.db.scalar(QStringLiteral("SELECT count(*) FROM Price_export")).toInt(), 0);
}

TEST_F(PriceExportTest, TitledClientGetsRussianColumns) {
  setClient("68547");
  fillPrice();
  ASSERT_TRUE(exportAs(2, "prices"));
  const QJsonArray rows = xlsRows(readExport(out("prices.xls")));
  ASSERT_EQ(rows.size(), 3);
  QStringList header;
  for (const QJsonValue& c : rows[0].toArray()) header << c["value"].toString();
  const QStringList titles = {s("Наименование"), s("Производитель"), s("Срок годности"), s("Цена"), s("Остаток"),
                              s("Мин\\заказ"),   s("Штрих-код"),     s("Код товара"),    s("Маркировка")};
  EXPECT_EQ(header, titles);
  const QJsonArray first = rows[1].toArray(), second = rows[2].toArray();
  EXPECT_EQ(first[0]["value"].toString(), s("Аспирин Кардио таб. №56"));
  EXPECT_EQ(first[3]["type"].toString(), "number");
  // This layout turns the price into a number, where the standard XLS keeps the text "112,50".
  EXPECT_EQ(first[3]["value"].toDouble(), 112.5);
  EXPECT_EQ(first[5]["type"].toString(), "text");  // Мин\заказ is a text field
  EXPECT_EQ(first[5]["value"].toString(), "5");
  EXPECT_EQ(first[7]["value"].toString(), "1001");
  // A mark of 1 becomes a word and a mark of 0 an empty cell. The DBF below keeps the plain 0
  // instead.
  EXPECT_EQ(first[8]["value"].toString(), s("Маркирован"));
  EXPECT_EQ(second[8]["type"].toString(), "empty");

  // The DBF keeps the fields as they come, the names cut at 10 bytes.
  ASSERT_TRUE(exportAs(1, "prices"));
  const QJsonObject dbf = readExport(out("prices.dbf"));
  // In a one-byte encoding ten bytes are ten letters: Наименование loses its last two, while Код
  // товара, exactly ten with its space, stays whole.
  EXPECT_EQ(dbfFieldNames(dbf), (QStringList{s("Наименован"), s("Производит"), s("Срок годно"), s("Цена"),
                                             s("Остаток"), s("Мин\\заказ"), s("Штрих-код"), s("Код товара"),
                                             s("Маркировка")}));
  const QJsonArray rec = dbf["records"].toArray()[1].toArray();
  EXPECT_EQ(rec[3].toString(), "25,00");
  EXPECT_EQ(rec[8].toInt(), 0);

  // No DOS file for this client, and no complaint either.
  QFile::remove(out("prices.dbf"));
  // The DBF of the step before was removed first, so that a file found now could only come from
  // this call.
  EXPECT_TRUE(exportAs(3, "prices"));
  EXPECT_EQ(written(), QStringList{"prices.xls"});
  // Only where each file went is told.
  EXPECT_EQ(port.messages.filter(QRegularExpression("^(?!Прайс-лист сохранён в файл:\\n/)")), QStringList{});
}

TEST_F(PriceExportTest, EmptyPriceListGivesFilesWithoutRecords) {
  // This client is a string that hides the fixture's member of the same name within the loop;
  // setClient and out still use the member.
  for (const char* client : {"1234", "68547"}) {
    setClient(client);
    for (int index : {1, 3}) {
      // The titled layout writes no DOS file, so there would be nothing to read back.
      if (index == 3 && QByteArray(client) == "68547") continue;
      ASSERT_TRUE(exportAs(index, "prices"));
      const QJsonObject dbf = readExport(out("prices.dbf"));
      EXPECT_FALSE(dbfFieldNames(dbf).isEmpty()) << client << ' ' << index;
      EXPECT_TRUE(dbf["records"].toArray().isEmpty()) << client << ' ' << index;
      // Both DBF kinds share this name; without the removal the next round could read the file of
      // the one before.
      QFile::remove(out("prices.dbf"));
    }
    ASSERT_TRUE(exportAs(2, "prices"));
    const QJsonArray rows = xlsRows(readExport(out("prices.xls")));
    ASSERT_EQ(rows.size(), 1) << client;
    EXPECT_EQ(rows[0].toArray().size(), QByteArray(client) == "68547" ? 9 : 16);
    QFile::remove(out("prices.xls"));
  }
}

TEST_F(PriceExportTest, DialogRemembersTypeAndName) {
  fillPrice();
  // First time: the XLS type preselected, no name.
  port.saveChoices << SaveChoice{};  // cancelled
  EXPECT_FALSE(ExportPriceList(ctx));
  EXPECT_EQ(port.openedWithIndex, 2);
  EXPECT_EQ(port.openedWithName, "");
  EXPECT_EQ(port.openedWithFilters, (QStringList{"dbf (*.dbf)", "xls (*.xls)", "dbf DOS (*.dbf)"}));
  // The default asked for is 0, so a 2 shows that the index is stored even after a cancel.
  EXPECT_EQ(ctx.settings.readInteger("SaveDialog", "FilterIndex", 0), 2);
  EXPECT_TRUE(written().isEmpty());

  ASSERT_TRUE(exportAs(3, "prices"));
  EXPECT_EQ(ctx.settings.readInteger("SaveDialog", "FilterIndex", 0), 3);
  // The name is remembered as chosen, without the appended extension, so accepting it again does
  // not give prices.dbf.dbf.
  EXPECT_EQ(ctx.settings.readString("SaveDialog", "FileName"), out("prices"));

  // The next dialog opens with them; a cancel keeps them.
  port.saveChoices << SaveChoice{};
  EXPECT_FALSE(ExportPriceList(ctx));
  EXPECT_EQ(port.openedWithIndex, 3);
  EXPECT_EQ(port.openedWithName, out("prices"));
  EXPECT_EQ(ctx.settings.readInteger("SaveDialog", "FilterIndex", 0), 3);
  EXPECT_EQ(ctx.settings.readString("SaveDialog", "FileName"), out("prices"));

  // An accepted dialog with an empty name writes nothing.
  port.saveChoices << SaveChoice{true, QString(), 1};
  EXPECT_FALSE(ExportPriceList(ctx));
  // The one file is that of the earlier DOS export.
  EXPECT_EQ(written(), QStringList{"prices.dbf"});
  // Only where each file went is told.
  EXPECT_EQ(port.messages.filter(QRegularExpression("^(?!Прайс-лист сохранён в файл:\\n/)")), QStringList{});
}

TEST_F(PriceExportTest, FailuresAreShownAndReported) {
  fillPrice();
  // A folder that does not exist.
  port.saveChoices << SaveChoice{true, out("missing/prices"), 2};
  EXPECT_FALSE(ExportPriceList(ctx));
  ASSERT_EQ(port.messages.size(), 1);
  EXPECT_TRUE(port.messages[0].contains(out("missing/prices.xls"))) << port.messages[0].toStdString();

  // A target that cannot be replaced (a folder of that name).
  QDir().mkpath(out("prices.dbf"));
  EXPECT_FALSE(ExportPrices(ctx, QStringLiteral("dos"), out("prices")));
  EXPECT_EQ(port.messages.size(), 2);
  // A failed export has to leave the staging table empty just as a successful one does.
  EXPECT_EQ(ctx.db.scalar(QStringLiteral("SELECT count(*) FROM Price_export")).toInt(), 0);

  // The database's error ends the export with its text.
  ctx.db.exec(QStringLiteral("DROP TABLE price"));
  EXPECT_FALSE(ExportPrices(ctx, QStringLiteral("xls"), out("prices")));
  ASSERT_EQ(port.messages.size(), 3);
  EXPECT_TRUE(port.messages[2].contains("price")) << port.messages[2].toStdString();
  EXPECT_FALSE(QFile::exists(out("prices.xls")));
}

TEST_F(PriceExportTest, BatchFormatsAppendTheirExtension) {
  fillPrice();
  struct Case { const char* format; const char* file; const char* encoding; };
  // "DOS" here and "dos" further down name the same format, so case does not matter. A null
  // encoding marks the spreadsheet, which is checked by its rows: one of titles and two of
  // products.
  const Case cases[] = {{"dbf", "prices.dbf", "cp1251"}, {"DOS", "prices.dbf", "cp866"}, {"xls", "prices.xls", nullptr}};
  for (const Case& c : cases) {
    QString file;
    ASSERT_TRUE(ExportPrices(ctx, QString::fromLatin1(c.format), out("prices"), &file)) << c.format;
    EXPECT_EQ(file, out(c.file));
    const QJsonObject read = readExport(out(c.file));
    if (c.encoding) {
      EXPECT_EQ(read["encoding"].toString(), c.encoding);
      EXPECT_EQ(read["records"].toArray().size(), 2);
    } else {
      EXPECT_EQ(xlsRows(read).size(), 3);
    }
    QFile::remove(out(c.file));
  }
  EXPECT_EQ(port.opened, 0);
  // Filled beforehand, so that an empty name afterwards shows that the call cleared it and did not
  // merely leave it alone.
  QString file = QStringLiteral("stale");
  EXPECT_FALSE(ExportPrices(ctx, QStringLiteral("csv"), out("prices"), &file));
  // One message in all, after three exports that succeeded and one with an unknown format: a batch
  // export that succeeds shows none.
  EXPECT_EQ(port.messages.size(), 1);
  EXPECT_TRUE(file.isEmpty());
  EXPECT_TRUE(written().isEmpty());
  // The titled layout has no DOS file: done, and no file to name.
  setClient("68547");
  file = QStringLiteral("stale");
  EXPECT_TRUE(ExportPrices(ctx, QStringLiteral("dos"), out("prices"), &file));
  EXPECT_TRUE(file.isEmpty());
  EXPECT_TRUE(written().isEmpty());
}
