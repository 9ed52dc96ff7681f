#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "database/Schema.h"
#include "core/AppFolders.h"
#include "app/Startup.h"
#include "orders/OrderLoading.h"
#include "price/PriceUpdate.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::TestClient;

TEST(WorkingFolder, AccountArguments) {
  struct Case { QStringList args; const char* want; };
  const Case cases[] = {
      {{}, "/p/Lomerin"},
      {{"-account", "apteka2"}, "/p/Lomerin-apteka2"},
      {{"-account"}, "/p/Lomerin"},                       // the last argument has no value
      {{"x", "-account"}, "/p/Lomerin"},
      {{"-account", ""}, "/p/Lomerin"},                   // an empty name
      {{"-account", "a", "-account", "b"}, "/p/Lomerin-b"},  // the last one wins
      {{"--batch", "status"}, "/p/Lomerin"},
  };
  for (const auto& c : cases) EXPECT_EQ(workingFolderFor(c.args, "/p"), QString::fromUtf8(c.want)) << c.args.join(' ').toStdString();
}

TEST(WorkingFolder, CreatedOneLevelOnly) {
  QTemporaryDir dir;
  EXPECT_TRUE(ensureWorkingFolder(dir.filePath("Lomerin")));
  EXPECT_TRUE(QFileInfo(dir.filePath("Lomerin")).isDir());
  EXPECT_FALSE(ensureWorkingFolder(dir.filePath("missing/Lomerin")));
  test::writeFile(dir.filePath("file"), "x");
  EXPECT_FALSE(ensureWorkingFolder(dir.filePath("file")));
}

TEST(Startup, FreshProfileWritesDefaultsAndCreatesTables) {
  TestClient c(false);
  PricingControls controls;
  OpenSettings(c.ctx, WindowGeometry{});
  ASSERT_TRUE(OpenDatabase(c.ctx, &controls));
  IniFile& s = c.ctx.settings;
  EXPECT_EQ(s.readInteger("Form info", "Width", 0), 1044);
  EXPECT_EQ(s.readInteger("Form info", "Height", 0), 581);
  EXPECT_EQ(s.readString("Calculate", "f10000"), "20");
  EXPECT_TRUE(s.readBool("Calculate", "jv_auto", false));
  EXPECT_TRUE(s.hasKey("Calculate", "max_b50"));
  EXPECT_FALSE(s.hasKey("Calculate", "KindOfPrice"));
  EXPECT_EQ(s.readInteger("DataBase", "ModifyPrice", -1), 0);
  EXPECT_EQ(s.readInteger("DataBase", "ModifyAnnouncement", -1), 0);  // the table step wrote it
  EXPECT_TRUE(s.readBool("Connection", "SFTP", false));

  Database& db = c.ctx.db;
  for (const QString& t : baseTableNames()) EXPECT_TRUE(db.tableExists(t)) << t.toStdString();
  EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE type='table'").toInt(), 16);
  EXPECT_EQ(db.columns("price"),
            (QStringList{"code", "name", "producer", "price", "ExpirationDate", "pack", "balance", "prepacking", "prn",
                         "jv", "limit", "gr", "pricebs", "price_in_pharmacy", "dag", "dopinfo", "stock", "EAN", "Cold",
                         "mnn", "mark", "deficit"}));
  EXPECT_EQ(db.columns("Price_export"), db.columns("price"));
  EXPECT_EQ(db.columns("config").size(), 27);
  EXPECT_EQ(db.columns("config").last(), "Pharmacy_margin");
  // The 27 columns of an invoice line and its number; the pricing row and
  // the stock record carry the number too.
  EXPECT_EQ(db.columns("Bills").size(), 28);
  for (const char* t : {"Bills", "margin", "storage"}) EXPECT_EQ(db.columns(t).last(), "line") << t;
  EXPECT_EQ(db.columns("announcement"), (QStringList{"id", "Message", "Data", "Times", "Topic", "Manager", "Status"}));

  EXPECT_EQ(db.scalar("SELECT count(*) FROM config").toInt(), 1);
  EXPECT_EQ(configValue(db, "autojv").toInt(), 1);
  EXPECT_EQ(configValue(db, "autoimp").toInt(), 0);
  EXPECT_EQ(configValue(db, "autoexp").toInt(), 0);
  EXPECT_EQ(configText(db, "autoput"), c.ctx.programFolder);
  EXPECT_EQ(configText(db, "autoprice"), c.ctx.programFolder);
  EXPECT_EQ(configValue(db, "jvtype").toInt(), 3);
  EXPECT_EQ(controls.priceTypeForJV, 3);
  EXPECT_EQ(controls.roundType, 0);
  EXPECT_EQ(controls.priceType, 3);
  EXPECT_EQ(controls.marginPercent, 20);
  EXPECT_TRUE(c.port.messages.isEmpty());
}

TEST(Startup, ShippedConfigIniIsCopied) {
  TestClient c(false);
  test::writeFile(c.program("Config.ini"), "[Font]\r\nFontSize=12\r\n[Connection]\r\nSFTP=0\r\n");
  c.open();
  EXPECT_EQ(c.ctx.settings.readInteger("Font", "FontSize", 8), 12);
  EXPECT_FALSE(c.ctx.settings.readBool("Connection", "SFTP", true));
  EXPECT_FALSE(c.ctx.settings.hasKey("Form info", "Width"));  // no defaults were written
  EXPECT_TRUE(QFile::exists(c.work("Config.ini")));
}

TEST(Startup, ShippedDatabaseIsCopiedAndNotUpgraded) {
  TestClient c(false);
  {
    Database old;
    old.open(c.program("base.abs"));
    // An early layout: no autoexp/autoprice columns yet.
    old.exec("CREATE TABLE config (RegistrationCode char(10), version char(10), autojv boolean, autoimp boolean, "
             "autoput char(254), jvtype integer); "
             "INSERT INTO config (RegistrationCode, version) VALUES ('123', '1.9.3'); "
             "CREATE TABLE price (code char(20))");
  }
  c.open();
  Database& db = c.ctx.db;
  ASSERT_TRUE(db.isOpen());
  EXPECT_EQ(configText(db, "RegistrationCode"), "123");
  EXPECT_FALSE(db.tableExists("orders"));
  EXPECT_FALSE(db.hasColumn("config", "dbversion"));
  EXPECT_EQ(db.columns("price"), QStringList{"code"});
  EXPECT_EQ(configValue(db, "jvtype").toInt(), 3);  // missing values are still filled
  EXPECT_FALSE(c.ctx.settings.hasKey("DataBase", "ModifyAnnouncement") &&
               c.ctx.settings.readInteger("DataBase", "ModifyAnnouncement", 1) == 0);
}

namespace {

QString declaredType(Database& db, const QString& table, const QString& column) {
  Statement st = db.prepare("SELECT type FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE");
  st.bindText(1, table).bindText(2, column);
  return st.next() ? st.text(0) : QStringLiteral("(none)");
}

}  // namespace

// A database as the earlier version made it, whose barcode column of the
// reject list was declared String(255) (a numeric type to SQLite): at the
// opening every code column becomes a text, its rows and indexes kept.
// Values the earlier layout had already turned into numbers stay what the
// engine made of them: their leading zeros and digits past the fifteenth
// are lost for good; the next load of the file writes them anew.
TEST(Startup, CodeColumnsOfAnEarlierDatabaseBecomeTexts) {
  TestClient c(false);
  {
    Database old;
    old.open(c.work("base.abs"));
    for (const QString& sql : baseTableStatements()) old.exec(sql);
    old.exec("DROP TABLE LoadOrderFromFileReject; "
             "CREATE TABLE LoadOrderFromFileReject (name VARCHAR(100), EAN String(255), quantity VARCHAR(7)); "
             "CREATE INDEX reject_name ON LoadOrderFromFileReject (name); "
             "INSERT INTO config (RegistrationCode, version, dbversion) VALUES ('68501', '1.9.94', '1.9.78')");
    Statement st = old.prepare("INSERT INTO LoadOrderFromFileReject (name, EAN, quantity) VALUES (?, ?, ?)");
    for (const auto& [name, ean] : {std::pair{"Зеленка", "0012345678905"}, std::pair{"Йод", "12345678901234567890"},
                                    std::pair{"Бинт", "4600000000011~4600000000028"}}) {
      st.reset();
      st.bindText(1, QString::fromUtf8(name)).bindText(2, QString::fromUtf8(ean)).bindText(3, "3");
      st.run();
    }
    ASSERT_EQ(old.scalar("SELECT group_concat(typeof(EAN)) FROM LoadOrderFromFileReject").toString(),
              "integer,real,text");
  }
  for (int opening = 1; opening <= 2; ++opening) {  // the second opening finds nothing to do
    c.open();
    Database& db = c.ctx.db;
    ASSERT_TRUE(db.isOpen());
    for (const auto& [table, column] : codeColumns())
      if (db.tableExists(table))
        EXPECT_TRUE(hasTextAffinity(declaredType(db, table, column)))
            << table.toStdString() << "." << column.toStdString() << " " << declaredType(db, table, column).toStdString();
    EXPECT_EQ(declaredType(db, "LoadOrderFromFileReject", "EAN"), "VARCHAR(255)");
    QStringList rows;
    Statement st = db.prepare("SELECT name, EAN, typeof(EAN), quantity FROM LoadOrderFromFileReject ORDER BY rowid");
    while (st.next()) rows << QStringList{st.text(0), st.text(1), st.text(2), st.text(3)}.join('|');
    EXPECT_EQ(rows, (QStringList{"Зеленка|12345678905|text|3", "Йод|1.23456789012346e+19|text|3",
                                 "Бинт|4600000000011~4600000000028|text|3"}));
    EXPECT_EQ(db.scalar("SELECT count(*) FROM sqlite_master WHERE name = 'reject_name'").toInt(), 1);
    EXPECT_EQ(configText(db, "RegistrationCode"), "68501");
    c.ctx.db.close();
  }
  c.open();
  c.ctx.db.exec("INSERT INTO LoadOrderFromFileReject (name, EAN, quantity) VALUES ('Вата', '0012345678905', '1')");
  EXPECT_EQ(c.ctx.db.scalar("SELECT EAN FROM LoadOrderFromFileReject WHERE name = 'Вата'").toString(), "0012345678905");
}

// Every code column as the program declares it, also in the tables other
// parts make when they need them, is a text.
TEST(Startup, EveryCodeColumnIsAText) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec(createTableStatement("rejection"));
  RecreateLoadTables(db);
  for (const auto& [table, column] : codeColumns()) {
    const QString type = declaredType(db, table, column);
    EXPECT_TRUE(hasTextAffinity(type)) << table.toStdString() << "." << column.toStdString() << " " << type.toStdString();
  }
  for (const char* type : {"String(255)", "integer", "date", ""}) EXPECT_FALSE(hasTextAffinity(type)) << type;
}

TEST(Startup, ModifyPriceRebuildsPriceOnCreation) {
  TestClient c(false);
  test::writeFile(c.work("Config.ini"), "[DataBase]\r\nModifyPrice=1\r\n");
  c.open();
  EXPECT_EQ(c.ctx.db.columns("price").size(), 22);
  EXPECT_EQ(c.ctx.db.scalar("SELECT count(*) FROM price").toInt(), 0);
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "ModifyPrice", -1), 0);
  EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "ModifyAnnouncement", -1), 0);  // missing counts as 1
}

// The conversion of a legacy database is not built yet: a b.vt found when
// base.abs is created is recorded as pending for the start that can run
// it, and no message announces a conversion that does not happen.
// A b.vt beside a new base.abs is converted at that start; one that cannot
// be converted stays, is recorded as pending, and is tried at every start
// until it converts.
TEST(Startup, LegacyDatabaseThatFailsToConvertStaysPendingAndIsTriedAgain) {
  for (bool legacy : {true, false}) {
    SCOPED_TRACE(legacy ? "b.vt present" : "no b.vt");
    TestClient c(false);
    if (legacy) test::writeFile(c.work("b.vt"), "old database");
    c.open();
    ASSERT_TRUE(c.ctx.db.isOpen());
    EXPECT_EQ(c.port.messages.size(), legacy ? 2 : 0) << c.port.messages.join(" | ").toStdString();
    if (legacy) EXPECT_EQ(c.port.messages.value(0), "База данных будет сконвертированна");
    EXPECT_EQ(c.ctx.settings.hasKey("DataBase", "LegacyConversionPending"), legacy);
    EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "LegacyConversionPending", 0), legacy ? 1 : 0);
    EXPECT_EQ(QFile::exists(c.work("b.vt")), legacy);
    // The next start finds base.abs and the pending record: tried again.
    c.ctx.db.close();
    c.port.messages.clear();
    ASSERT_TRUE(OpenDatabase(c.ctx));
    EXPECT_EQ(c.port.messages.size(), legacy ? 2 : 0);
    EXPECT_EQ(c.ctx.settings.readInteger("DataBase", "LegacyConversionPending", 0), legacy ? 1 : 0);
    EXPECT_EQ(QFile::exists(c.work("b.vt")), legacy);
  }
}

TEST(Startup, DamagedDatabaseGivesMessageAndNoDatabase) {
  TestClient c(false);
  QByteArray junk("This is not a database at all.");
  junk.append(QByteArray(8192, '\x5A'));
  test::writeFile(c.work("base.abs"), junk);
  c.open();
  EXPECT_FALSE(c.ctx.db.isOpen());
  ASSERT_EQ(c.port.messages.size(), 1);
  EXPECT_TRUE(c.port.messages[0].contains("not a database")) << c.port.messages[0].toStdString();
  EXPECT_EQ(test::readFile(c.work("base.abs")), junk);  // left as it was
}

TEST(Startup, SettingsMigrationRunsOnce) {
  TestClient c(false);
  test::writeFile(c.work("Config.ini"), "[Connection]\r\nSFTP=0\r\nDirectConnection=0\r\n");
  c.open();
  MigrateSettings(c.ctx.settings);
  EXPECT_TRUE(c.ctx.settings.readBool("Connection", "SFTP", false));
  EXPECT_TRUE(c.ctx.settings.readBool("Connection", "DirectConnection", false));
  EXPECT_EQ(c.ctx.settings.readInteger("Version", "ConfigVesion", 0), 1);
  c.ctx.settings.writeBool("Connection", "SFTP", false);
  MigrateSettings(c.ctx.settings);
  EXPECT_FALSE(c.ctx.settings.readBool("Connection", "SFTP", true));
}

TEST(Startup, PriceDateStatusText) {
  TestClient c;
  EXPECT_EQ(priceDateStatusText(c.ctx.settings), "Ваш прайс не обновлялся!!!!");
  c.ctx.settings.writeString("Price", "PriceLastUpdate", "21.12.2026 7:50:00");
  EXPECT_EQ(priceDateStatusText(c.ctx.settings), "Дата Вашего прайса 21.12.2026 7:50:00");
}

// base.abs that is no database: the message names the file, says what is
// wrong and what to do; the engine's text follows. The database stays closed.
TEST(Startup, DamagedDatabaseIsToldInRussian) {
  TestClient c(false);
  test::writeFile(c.work("base.abs"), QByteArray(8192, 'Z'));
  OpenSettings(c.ctx, WindowGeometry{});
  EXPECT_FALSE(OpenDatabase(c.ctx));
  EXPECT_FALSE(c.ctx.db.isOpen());
  ASSERT_EQ(c.port.messages.size(), 1);
  const QString m = c.port.messages[0];
  EXPECT_TRUE(m.contains(c.work("base.abs"))) << m.toStdString();
  EXPECT_TRUE(m.contains("повреждён")) << m.toStdString();
  EXPECT_TRUE(m.contains("резервной копии")) << m.toStdString();
  EXPECT_TRUE(m.contains("not a database")) << m.toStdString();
  EXPECT_EQ(test::readFile(c.work("base.abs")), QByteArray(8192, 'Z')) << "the file is left as it was";
}

// An empty base.abs is a new database: tables made, nothing reported.
TEST(Startup, EmptyDatabaseFileIsCreatedAnew) {
  TestClient c(false);
  test::writeFile(c.work("base.abs"), "");
  OpenSettings(c.ctx, WindowGeometry{});
  ASSERT_TRUE(OpenDatabase(c.ctx));
  EXPECT_TRUE(c.ctx.db.tableExists("config"));
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('|').toStdString();
  EXPECT_EQ(QFile(c.work("base.abs")).permissions() & (QFile::ReadGroup | QFile::ReadOther | QFile::WriteGroup | QFile::WriteOther),
            QFileDevice::Permissions());
}

// A database whose creation was cut before its tables were committed (the
// program killed at its first start) is created at the next start instead
// of failing on "no such table" ever after.
TEST(Startup, DatabaseWithoutTablesIsCreatedAnew) {
  TestClient c(false);
  {
    Database half;
    half.open(c.work("base.abs"), true);
    half.exec("PRAGMA user_version = 7");
  }
  ASSERT_GT(QFileInfo(c.work("base.abs")).size(), 0);
  OpenSettings(c.ctx, WindowGeometry{});
  ASSERT_TRUE(OpenDatabase(c.ctx));
  for (const QString& t : baseTableNames()) EXPECT_TRUE(c.ctx.db.tableExists(t)) << t.toStdString();
  EXPECT_TRUE(c.port.messages.isEmpty()) << c.port.messages.join('|').toStdString();
}
