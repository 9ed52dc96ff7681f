// The import of the client settings file (config.inf) and of the
// counterparty file, and the window title they leave.
#include <QFileInfo>
#include <gtest/gtest.h>

#include "database/ConfigRow.h"
#include "exchange/ClientSettings.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;
using lomerin::test::TestClient;
using lomerin::test::writeFile;

namespace {

// A settings line: the eleven named fields, five unused ones and the two margins.
QString settingsLine(const QString& code = QStringLiteral("1234"), const QString& branch = QStringLiteral("0"),
                     int fieldCount = 17, const QString& margin17 = QStringLiteral("12,5"),
                     const QString& margin18 = QStringLiteral("30")) {
  // The eleven strings are fields 1 to 11 in order, so the caps 25, 20 and 15 are fields 4, 5 and
  // 6, and the discount "3,5" is field 10. The padding below to 16 entries is what makes margin17
  // land on field 17. A fieldCount under 16 is reached by cutting from the end.
  QStringList f = {code, QStringLiteral("2"), QStringLiteral("Курская"), QStringLiteral("25"),
                   QStringLiteral("20"), QStringLiteral("15"), QStringLiteral("Аптека №1"), branch,
                   QStringLiteral("Северный"), QStringLiteral("3,5"), QStringLiteral("ООО \"Аптека №1\"")};
  while (f.size() < 16) f << QString();
  if (fieldCount >= 17) f << margin17;
  if (fieldCount >= 18) f << margin18;
  while (f.size() > fieldCount) f.removeLast();
  // The values are joined without quoting or escaping, so none of them may contain a semicolon, or
  // the field count would shift.
  return f.join(u';');
}

void writeSettings(TestClient& c, const QString& line) {
  writeFile(c.work(QStringLiteral("config.inf")), encode1251(line) + "\r\nignored;line\r\n");
}

QVariant cfg(TestClient& c, const char* column) { return configValue(c.ctx.db, QString::fromLatin1(column)); }

// Takes a whole query and returns its first value, so it can also read a single id, as
// IdsAfterADeletionAreNotRepeated does.
qint64 count(TestClient& c, const char* sql) { return c.ctx.db.scalar(QString::fromLatin1(sql)).toLongLong(); }

}  // namespace

TEST(ClientSettingsImport, WritesTheRowOfAnExistingDatabase) {
  TestClient c;
  // Branch 7 replaces the default 0, so the CodFilial check below looks for a value that only this
  // line supplies.
  writeSettings(c, settingsLine(QStringLiteral("1234"), QStringLiteral("7")));
  ImportClientSettings(c.ctx);

  EXPECT_EQ(configText(c.ctx.db, "RegistrationCode"), "1234");
  EXPECT_EQ(configText(c.ctx.db, "PriceNumber"), "2");
  EXPECT_EQ(configText(c.ctx.db, "Region"), "Курская");
  EXPECT_EQ(configText(c.ctx.db, "name"), "Аптека №1");
  EXPECT_EQ(cfg(c, "CodFilial").toInt(), 7);
  EXPECT_EQ(configText(c.ctx.db, "filial"), "Северный");
  // The line carries "3,5" with a decimal comma; it has to be stored as the number 3.5.
  EXPECT_DOUBLE_EQ(cfg(c, "Discount").toDouble(), 3.5);
  EXPECT_EQ(configText(c.ctx.db, "pname"), "ООО \"Аптека №1\"");
  // The version is not among the fields of the line; the import supplies it itself.
  EXPECT_EQ(configText(c.ctx.db, "version"), "1.9.94");
  // An existing row is updated in place; a second row would make later reads of the settings
  // ambiguous.
  EXPECT_EQ(count(c, "SELECT count(*) FROM config"), 1);
  // The settings the opening filled in are not touched.
  EXPECT_EQ(cfg(c, "jvtype").toInt(), 3);
  // A successful import removes the file. MalformedLineLeavesConfigAndFile checks the opposite for
  // a refused one.
  EXPECT_FALSE(QFileInfo::exists(c.work("config.inf")));
}

// Field 17 is the margin for a row that exists, field 18 for a row the import
// creates; a line of 17 fields has no margin at all.
TEST(ClientSettingsImport, PharmacyMarginByFieldCountAndRow) {
  struct Case {
    const char* name;
    bool rowExists;
    int fields;
    const char* margin17;
    const char* margin18;
    double want;
  };
  // A want of -1 is what the import stores when it finds no margin. With 18 fields "12,5" and "30"
  // are both present, so the result tells which field was read: 12.5 for an existing row, 30 for a
  // new one. When the field that applies is empty, the other one is not used in its place.
  const Case cases[] = {
      {"17 fields, existing row", true, 17, "12,5", "", -1},
      {"17 fields, new row", false, 17, "12,5", "", -1},
      {"18 fields, existing row", true, 18, "12,5", "30", 12.5},
      {"18 fields, new row", false, 18, "12,5", "30", 30},
      {"18 fields, new row, field 18 empty", false, 18, "12,5", "", -1},
      {"18 fields, existing row, field 17 empty", true, 18, "", "30", -1},
      {"margin with a decimal point", true, 18, "7.25", "30", 7.25},
  };
  for (const Case& k : cases) {
    TestClient c;
    // The test client starts with a config row, so the new-row cases have to delete it before the
    // import.
    if (!k.rowExists) c.ctx.db.exec(QStringLiteral("DELETE FROM config"));
    writeSettings(c, settingsLine(QStringLiteral("1234"), QStringLiteral("0"), k.fields,
                                  QString::fromUtf8(k.margin17), QString::fromUtf8(k.margin18)));
    ImportClientSettings(c.ctx);
    // The count is 1 in both situations: the existing row is updated, the deleted one is inserted
    // again.
    EXPECT_EQ(count(c, "SELECT count(*) FROM config"), 1) << k.name;
    EXPECT_DOUBLE_EQ(cfg(c, "Pharmacy_margin").toDouble(), k.want) << k.name;
  }
}

// The supplier's caps on vital-drug margins apply only with the automatic
// control on; a row created by the import starts with caps of 0.
TEST(ClientSettingsImport, VitalDrugCapsFollowAutomaticControl) {
  struct Case {
    const char* name;
    // Three states in one value: true and false are written to autojv, while an invalid QVariant
    // makes the test delete the row.
    QVariant autojv;  // invalid: no row before the import
    int want50, want50to500, wantOver500;
  };
  // With autojv true the caps become fields 4, 5 and 6 of settingsLine: 25, 20 and 15. With false
  // the 40, 30 and 20 seeded below must survive.
  const Case cases[] = {
      {"autojv true", true, 25, 20, 15},
      {"autojv false keeps the old caps", false, 40, 30, 20},
      {"new row", QVariant(), 0, 0, 0},
  };
  for (const Case& k : cases) {
    TestClient c;
    if (k.autojv.isValid()) {
      setConfigValue(c.ctx.db, QStringLiteral("autojv"), k.autojv);
      // Each seeded cap differs from the value the line has for the same column, so a kept cap and
      // an overwritten one cannot be confused.
      c.ctx.db.exec(QStringLiteral("UPDATE config SET m50 = 40, o50d500 = 30, o500 = 20"));
    } else {
      c.ctx.db.exec(QStringLiteral("DELETE FROM config"));
    }
    writeSettings(c, settingsLine());
    ImportClientSettings(c.ctx);
    EXPECT_EQ(cfg(c, "m50").toInt(), k.want50) << k.name;
    EXPECT_EQ(cfg(c, "o50d500").toInt(), k.want50to500) << k.name;
    EXPECT_EQ(cfg(c, "o500").toInt(), k.wantOver500) << k.name;
  }
}

TEST(ClientSettingsImport, WindowTitleAndBaseCaption) {
  const QString head = QStringLiteral("Lomerin-Клиент: 1.9.94 Клиент: Аптека №1");
  struct Case {
    const char* name;
    const char* code;  // nullptr: no config.inf at all
    const char* branch;
    QString wantTitle;
    const char* wantPrefix;
  };
  // All three lines carry the branch name "Северный", but only a branch code other than 0 or empty
  // brings it into the title. The same rule decides the file prefix: code 1234 with branch 7 gives
  // "1234_7", with 0 or nothing just "1234".
  const Case cases[] = {
      {"branch set", "1234", "7", head + QStringLiteral(" Филиал: Северный Регион: Курская"), "1234_7"},
      {"branch 0", "1234", "0", head + QStringLiteral(" Регион: Курская"), "1234"},
      {"no branch", "1234", "", head + QStringLiteral(" Регион: Курская"), "1234"},
  };
  for (const Case& k : cases) {
    TestClient c;
    c.port.setWindowTitle(QStringLiteral("Lomerin"));
    writeSettings(c, settingsLine(QString::fromUtf8(k.code), QString::fromUtf8(k.branch)));
    ImportClientSettings(c.ctx);
    EXPECT_EQ(c.port.windowTitle(), k.wantTitle) << k.name;
    EXPECT_EQ(c.ctx.baseCaption, k.wantTitle) << k.name;
    // The prefix is worked out from the database, so this also shows that the import stored the
    // client code and branch.
    EXPECT_EQ(clientFilePrefix(c.ctx.db), QString::fromUtf8(k.wantPrefix)) << k.name;
  }
}

TEST(ClientSettingsImport, TitleWithoutSettingsFile) {
  TestClient c;
  c.port.setWindowTitle(QStringLiteral("Lomerin"));
  // No client code: the title stays, and is kept as the base caption.
  ImportClientSettings(c.ctx);
  EXPECT_EQ(c.port.windowTitle(), "Lomerin");
  EXPECT_EQ(c.ctx.baseCaption, "Lomerin");

  // The row alone gives the title when there is no file.
  c.ctx.db.exec(QStringLiteral("UPDATE config SET RegistrationCode = '55', name = 'Ромашка', Region = 'Орловская'"));
  // This second import runs on the same client, whose title is still the plain "Lomerin" after the
  // first. Without a file the name and region come from the row just updated.
  ImportClientSettings(c.ctx);
  EXPECT_EQ(c.port.windowTitle(), "Lomerin-Клиент: 1.9.94 Клиент: Ромашка Регион: Орловская");
  EXPECT_EQ(c.ctx.baseCaption, c.port.windowTitle());
}

TEST(ClientSettingsImport, MalformedLineLeavesConfigAndFile) {
  struct Case {
    const char* name;
    QString line;
    const char* wantInMessage;
  };
  // Each case breaks a different check, and the message must quote what was found. The bad margin
  // needs 18 fields, because with 17 no margin is read, and it sits in field 17, because the row
  // exists.
  const Case cases[] = {
      {"ten fields", QStringLiteral("1;2;3;4;5;6;7;8;9;10"), "полей 10"},
      {"empty file", QString(), "полей 0"},
      {"margin not a number", settingsLine(QStringLiteral("1234"), QStringLiteral("0"), 18, QStringLiteral("abc")),
       "наценка аптеки \"abc\""},
      {"branch not a number", settingsLine(QStringLiteral("1234"), QStringLiteral("x1")), "код филиала \"x1\""},
      {"client code with a path", settingsLine(QStringLiteral("../log")), "код клиента \"../log\""},
  };
  for (const Case& k : cases) {
    TestClient c;
    // These old values differ from those in settingsLine, so even a partly applied import would be
    // noticed in the checks after the catch.
    c.ctx.db.exec(QStringLiteral("UPDATE config SET RegistrationCode = '99', name = 'Старое', Pharmacy_margin = 5"));
    // A null QString marks the empty-file case. It cannot go through writeSettings, which would
    // still write a line break and the second line.
    if (k.line.isNull())
      writeFile(c.work(QStringLiteral("config.inf")), {});
    else
      writeSettings(c, k.line);
    try {
      ImportClientSettings(c.ctx);
      // ADD_FAILURE does not leave the test, so the state checks below and the remaining cases
      // still run.
      ADD_FAILURE() << k.name << ": no error";
    } catch (const OperationError& e) {
      EXPECT_TRUE(e.text().contains(QStringLiteral("config.inf"))) << k.name << ": " << e.what();
      EXPECT_TRUE(e.text().contains(QStringLiteral("строка 1"))) << k.name << ": " << e.what();
      EXPECT_TRUE(e.text().contains(QString::fromUtf8(k.wantInMessage))) << k.name << ": " << e.what();
    }
    EXPECT_EQ(configText(c.ctx.db, "RegistrationCode"), "99") << k.name;
    EXPECT_EQ(configText(c.ctx.db, "name"), "Старое") << k.name;
    EXPECT_EQ(cfg(c, "Pharmacy_margin").toDouble(), 5) << k.name;
    // The refused file stays in place, so its contents are not lost with the failed import.
    EXPECT_TRUE(QFileInfo::exists(c.work("config.inf"))) << k.name;
  }
}

// A malformed field that the case does not read leaves the import whole;
// the same field where the case reads it refuses the file.
TEST(ClientSettingsImport, OnlyTheFieldsTheCaseReadsAreChecked) {
  // The row's state decides which fields are read: a new row takes its margin from field 18 and no
  // caps, AutoOn reads field 17 and the caps, AutoOff reads field 17 but leaves the caps alone.
  enum class Row { New, AutoOn, AutoOff };
  struct Case {
    const char* name;
    Row row;
    int badField;  // 1-based, set to "abc"
    bool refused;
    double wantMargin;
  };
  // Where refused is true, wantMargin is only a filler, since the loop moves on before comparing
  // it.
  const Case cases[] = {
      {"existing row, field 18", Row::AutoOn, 18, false, 12.5},
      {"existing row, field 17", Row::AutoOn, 17, true, 0},
      {"autojv false, field 4", Row::AutoOff, 4, false, 12.5},
      {"autojv false, field 6", Row::AutoOff, 6, false, 12.5},
      {"autojv true, field 5", Row::AutoOn, 5, true, 0},
      {"new row, field 17", Row::New, 17, false, 30},
      {"new row, field 18", Row::New, 18, true, 0},
      {"new row, field 4", Row::New, 4, false, 30},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TestClient c;
    if (k.row == Row::New)
      c.ctx.db.exec(QStringLiteral("DELETE FROM config"));
    else
      c.ctx.db.exec(QStringLiteral("UPDATE config SET m50 = 40, o50d500 = 30, o500 = 20, autojv = %1")
                        .arg(k.row == Row::AutoOn ? 1 : 0));
    // Eighteen fields are needed so that badField can reach 18, which is index 17 after the split.
    QStringList f = settingsLine(QStringLiteral("1234"), QStringLiteral("0"), 18).split(u';');
    f[k.badField - 1] = QStringLiteral("abc");
    writeSettings(c, f.join(u';'));
    bool refused = false;
    try {
      ImportClientSettings(c.ctx);
    } catch (const OperationError& e) {
      refused = true;
      EXPECT_TRUE(e.text().contains(QStringLiteral("\"abc\""))) << e.what();
    }
    EXPECT_EQ(refused, k.refused);
    // The file remains exactly when the import was refused, so one flag serves both checks.
    EXPECT_EQ(QFileInfo::exists(c.work("config.inf")), k.refused);
    if (k.refused) continue;
    EXPECT_EQ(configText(c.ctx.db, "RegistrationCode"), "1234");
    EXPECT_DOUBLE_EQ(cfg(c, "Pharmacy_margin").toDouble(), k.wantMargin);
    // A new row starts at 0, AutoOff keeps the seeded 40, and AutoOn takes 25 from field 4.
    const int want50 = k.row == Row::New ? 0 : k.row == Row::AutoOff ? 40 : 25;
    EXPECT_EQ(cfg(c, "m50").toInt(), want50);
  }
}

TEST(ClientSettingsImport, AddsMissingMarginColumn) {
  TestClient c;
  // A database from an older program, whose config has no Pharmacy_margin.
  c.ctx.db.exec(QStringLiteral("DROP TABLE config"));
  c.ctx.db.exec(QStringLiteral("CREATE TABLE config (RegistrationCode char(10), PriceNumber char(2), Region char(50), "
                               "m50 integer, o50d500 integer, o500 integer, name char(100), filial char(100), "
                               "CodFilial integer, Discount float, version char(10), autojv boolean, pname char(100))"));
  // The row exists and has autojv on, so the expected results are field 17 as the margin, 12.5,
  // and field 4 as the first cap, 25.
  c.ctx.db.exec(QStringLiteral("INSERT INTO config (autojv) VALUES (1)"));
  writeSettings(c, settingsLine(QStringLiteral("1234"), QStringLiteral("0"), 18));
  ImportClientSettings(c.ctx);
  // An ASSERT, because reading the margin below makes sense only once the import has added the
  // column.
  ASSERT_TRUE(c.ctx.db.hasColumn(QStringLiteral("config"), QStringLiteral("Pharmacy_margin")));
  EXPECT_DOUBLE_EQ(cfg(c, "Pharmacy_margin").toDouble(), 12.5);
  EXPECT_EQ(cfg(c, "m50").toInt(), 25);
}

namespace {

QByteArray contractorLine(const QString& sname, const QString& detail, int fields = 10) {
  QStringList f = {sname, QStringLiteral("ООО \"%1\"").arg(sname)};
  // Each detail ends in its field number, so "старый" gives "старый3" up to "старый10" and a
  // stored value shows which field it came from.
  for (int i = 3; i <= fields; ++i) f << detail + QString::number(i);
  while (f.size() > fields) f.removeLast();
  return encode1251(f.join(u'\t')) + "\r\n";
}

// Flattens each contractor to one string, so whole table states can be compared. Ordering by id
// keeps the comparison independent of storage order.
QStringList contractorRows(TestClient& c) {
  QStringList rows;
  Statement st = c.ctx.db.prepare(
      QStringLiteral("SELECT id, sname, address, StorageManager, Edit, Type FROM contractors ORDER BY id"));
  while (st.next())
    rows << QStringLiteral("%1|%2|%3|%4|%5|%6").arg(st.text(0), st.text(1), st.text(2), st.text(3), st.text(4), st.text(5));
  return rows;
}

}  // namespace

TEST(ContractorsImport, KnownShortNamesKeepTheirDetailsNewOnesGetTheNextId) {
  TestClient c;
  const QString path = c.work(QStringLiteral("Contractors.abf"));
  writeFile(path, contractorLine(QStringLiteral("Фарм-Опт"), QStringLiteral("старый")) +
                      contractorLine(QStringLiteral("Медсклад"), QStringLiteral("старый")));
  ImportContractors(c.ctx, path);
  EXPECT_FALSE(QFileInfo::exists(path));

  // A trailing blank, as the char column hides it, is still the same name;
  // a name repeated within one file is taken once.
  writeFile(path, contractorLine(QStringLiteral("Фарм-Опт "), QStringLiteral("новый")) +
                      contractorLine(QStringLiteral("Аптеки Юга"), QStringLiteral("новый")) +
                      contractorLine(QStringLiteral("Аптеки Юга"), QStringLiteral("другой")) + "\r\n");
  ImportContractors(c.ctx, path);
  // "Фарм-Опт" keeps "старый" although the second file offers "новый", and "Аптеки Юга" has the
  // details of its first line, not "другой". The blank line at the end of the file adds no row.
  EXPECT_EQ(contractorRows(c), (QStringList{
                                   "1|Фарм-Опт|старый3|старый10|0|Поставщики",
                                   "2|Медсклад|старый3|старый10|0|Поставщики",
                                   "3|Аптеки Юга|новый3|новый10|0|Поставщики",
                               }));
}

TEST(ContractorsImport, IdsAfterADeletionAreNotRepeated) {
  TestClient c;
  const QString path = c.work(QStringLiteral("Contractors.abf"));
  writeFile(path, contractorLine("A", "a") + contractorLine("B", "b") + contractorLine("C", "c"));
  ImportContractors(c.ctx, path);
  // Ids 1 and 3 remain. Numbering by row count would give the next contractor 3 again, while the
  // highest id plus one gives 4.
  c.ctx.db.exec(QStringLiteral("DELETE FROM contractors WHERE id = 2"));
  writeFile(path, contractorLine("D", "d"));
  ImportContractors(c.ctx, path);
  EXPECT_EQ(count(c, "SELECT count(*) FROM contractors WHERE id = 3"), 1);
  EXPECT_EQ(count(c, "SELECT id FROM contractors WHERE sname = 'D'"), 4);
}

TEST(ContractorsImport, MalformedLineLeavesTheTableAsItWas) {
  TestClient c;
  const QString path = c.work(QStringLiteral("Contractors.abf"));
  writeFile(path, contractorLine("A", "a"));
  ImportContractors(c.ctx, path);
  const QStringList before = contractorRows(c);

  // Two good lines come before the third, which has nine fields instead of ten, so the test would
  // catch rows B and C being kept when D fails.
  writeFile(path, contractorLine("B", "b") + contractorLine("C", "c") + contractorLine("D", "d", 9));
  try {
    ImportContractors(c.ctx, path);
    ADD_FAILURE() << "no error";
  } catch (const OperationError& e) {
    EXPECT_TRUE(e.text().contains(QStringLiteral("Contractors.abf"))) << e.what();
    EXPECT_TRUE(e.text().contains(QStringLiteral("строка 3"))) << e.what();
  }
  EXPECT_EQ(contractorRows(c), before);
  EXPECT_TRUE(QFileInfo::exists(path));
  // The progress indicator must be back at 0 after a failure too.
  EXPECT_EQ(c.port.progress, 0);
}

TEST(ContractorsImport, MissingFileImportsNothing) {
  TestClient c;
  // A missing file is a normal case, not an error: the call returns quietly and the table stays
  // empty.
  EXPECT_NO_THROW(ImportContractors(c.ctx, c.work(QStringLiteral("Contractors.abf"))));
  EXPECT_EQ(count(c, "SELECT count(*) FROM contractors"), 0);
}
