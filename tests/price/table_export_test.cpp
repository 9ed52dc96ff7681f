// The table export writer, read back with dbfread and xlrd.
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include "core/Database.h"
#include "price/TableExport.h"
#include "price/XlsWriter.h"
#include "support/ExportReader.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// Builds small tables, writes them with WriteDbf and WriteXls, reads the files back as JSON
// through readExport, and compares field descriptions, values, styles and, for DBF, the stored
// bytes. The fixture gives a test its own temporary folder, which also lets it check that a failed
// or repeated export leaves no stray files. Failures are expected as ExportError, with the cause
// in its text. The last test writes no file: it checks how a table's types, widths and rows come
// from an SQL query.
QString s(const char* utf8) { return QString::fromUtf8(utf8); }
// Two hex digits a byte, so a startsWith on the hex text compares whole leading bytes and ignores
// the padding behind them.
QString hex(const QByteArray& b) { return QString::fromLatin1(b.toHex()); }
// Compact JSON, so that 5 and 5.0 compare equal.
QString json(const QJsonValue& v) {
  // QJsonDocument takes an array or an object at the top, not a bare value, hence the one-element
  // array. A JSON null prints as null and the text "null" prints in quotes, so the two never
  // compare equal.
  return QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
}

ExportField text(const char* name, int width) { return {s(name), ExportFieldType::Text, width}; }
// Width 0: the size of such a column comes from its type, as the DBF test shows (11 for Integer,
// 19 for Float).
ExportField typed(const char* name, ExportFieldType t) { return {s(name), t, 0}; }

// One field of each kind, with a value and a null of each.
ExportTable mixedTable() {
  ExportTable t;
  t.fields = {text("Наименование", 250), text("ExpirationDate", 15), typed("qty", ExportFieldType::Integer),
              typed("pricebs", ExportFieldType::Float), typed("jv", ExportFieldType::Boolean),
              typed("data", ExportFieldType::Date)};
  // The last row reaches the same field types from other value kinds: numbers and a boolean as
  // text, one with a decimal comma, and a QDate in place of an ISO text. Its empty string is there
  // to be told apart from the null above it.
  t.rows = {
      {s("Аспирин Кардио"), s("01.12.2026"), qint64(5), 12.5, qint64(1), s("2024-03-15")},
      {QVariant(), QVariant(), QVariant(), QVariant(), QVariant(), QVariant()},
      {s("Йод"), s(""), s("7"), s("3,25"), s("false"), QDate(2025, 1, 2)},
  };
  return t;
}

QStringList folderEntries(const QString& dir) {
  // Hidden and system files are listed too, so a temporary file left by a writer would show up.
  // QDir sorts by name, which fixes the order the expected lists are written in.
  return QDir(dir).entryList(QDir::Files | QDir::Hidden | QDir::System);
}

class TableExportTest : public ::testing::Test {
 protected:
  // gtest constructs a new fixture for each test, and QTemporaryDir deletes its folder when
  // destroyed, so tests may reuse file names.
  QTemporaryDir dir;
  QString path(const QString& name) const { return dir.path() + u'/' + name; }
};

}  // namespace

TEST_F(TableExportTest, DbfCarriesTypesNullsAndWindowsTexts) {
  WriteDbf(mixedTable(), path("mixed.dbf"), DbfCodePage::Windows1251);
  const QJsonObject dbf = readExport(path("mixed.dbf"));
  EXPECT_EQ(dbf["version"].toInt(), 3);  // dBASE III without memo
  EXPECT_EQ(dbf["language_driver"].toInt(), 0xC9);
  EXPECT_EQ(dbf["encoding"].toString(), "cp1251");
  // DBF field names are cut at 10 bytes. In Windows-1251 a Cyrillic letter is one byte, so
  // 12-letter "Наименование" keeps 10 letters, and "ExpirationDate" becomes "Expiration".
  EXPECT_EQ(dbfFieldNames(dbf), (QStringList{s("Наименован"), "Expiration", "qty", "pricebs", "jv", "data"}));

  struct Want { const char* type; int length; int decimals; };
  // The text widths stay as declared because no value is longer.
  const Want want[] = {{"C", 250, 0}, {"C", 15, 0}, {"N", 11, 0}, {"N", 19, 6}, {"L", 1, 0}, {"D", 8, 0}};
  const QJsonArray fields = dbf["fields"].toArray();
  ASSERT_EQ(fields.size(), 6);
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(fields[i]["type"].toString(), want[i].type) << i;
    EXPECT_EQ(fields[i]["length"].toInt(), want[i].length) << i;
    EXPECT_EQ(fields[i]["decimals"].toInt(), want[i].decimals) << i;
  }

  const QJsonArray rec = dbf["records"].toArray();
  ASSERT_EQ(rec.size(), 3);
  EXPECT_EQ(json(rec[0]), json(QJsonArray{s("Аспирин Кардио"), "01.12.2026", 5, 12.5, true, "2024-03-15"}));
  // Null texts are the word "null"; numbers, booleans and dates stay empty.
  const QJsonValue null;
  // A default QJsonValue is JSON null, which is how an empty field is expected to come back.
  EXPECT_EQ(json(rec[1]), json(QJsonArray{"null", "null", null, null, null, null}));
  // Texts holding numbers, booleans and dates are read as such.
  EXPECT_EQ(json(rec[2]), json(QJsonArray{s("Йод"), "", 7, 3.25, false, "2025-01-02"}));
  // The name is stored as Windows-1251 bytes, padded with blanks.
  EXPECT_TRUE(dbf["raw"].toArray()[0].toArray()[0].toString().startsWith(hex(encode1251(s("Аспирин Кардио")) + "  ")));
}

TEST_F(TableExportTest, DosDbfWritesPreparedBytesUnchanged) {
  ExportTable t;
  t.fields = {text("name", 50), text("code", 10)};
  // The caller converts the name with EncodeDosText before the table reaches WriteDbf. Comparing
  // the stored bytes with encode866 of the original text would reveal a second conversion in the
  // writer.
  t.rows = {{EncodeDosText(s("Аспирин ёЁ №")), s("1001")}};
  WriteDbf(t, path("dos.dbf"), DbfCodePage::Dos866);
  const QJsonObject dbf = readExport(path("dos.dbf"));
  EXPECT_EQ(dbf["language_driver"].toInt(), 0x65);
  EXPECT_EQ(dbf["encoding"].toString(), "cp866");
  const QJsonArray raw = dbf["raw"].toArray()[0].toArray();
  EXPECT_TRUE(raw[0].toString().startsWith(hex(encode866(s("Аспирин ёЁ №")))));
  EXPECT_EQ(dbf["records"].toArray()[0].toArray()[0].toString(), s("Аспирин ёЁ №"));
}

TEST_F(TableExportTest, DbfFieldNamesAreCutAndKeptUnique) {
  struct Case { QStringList names; QStringList want; };
  // The number replaces the end of the name, so the result still fits in 10: "SumWithNDS18" is cut
  // to "SumWithNDS", which is taken, and becomes "SumWithN" + "_1". "sumwithnds" differs only in
  // case, so it gets "_2" but keeps its own small letters. An empty name becomes "F" with the
  // field's position, counted from 1.
  const Case cases[] = {
      // Cyrillic names are cut at 10 bytes of their code page, not 5 letters.
      {{s("Наименование"), s("Производитель"), s("Мин\\заказ")}, {s("Наименован"), s("Производит"), s("Мин\\заказ")}},
      // Names equal after the cut (in any letter case) get a numbered end.
      {{"SumWithNDS10", "SumWithNDS18", "sumwithnds", "code"}, {"SumWithNDS", "SumWithN_1", "sumwithn_2", "code"}},
      {{s("Маркировка1"), s("маркировка2")}, {s("Маркировка"), s("маркиров_1")}},
      {{"", "x"}, {"F1", "x"}},
  };
  for (const Case& c : cases) {
    ExportTable t;
    for (const QString& n : c.names) t.fields << ExportField{n, ExportFieldType::Text, 5};
    // A row needs one value per field, so its length follows the list of names.
    t.rows = {QVariantList(c.names.size(), s("a"))};
    WriteDbf(t, path("names.dbf"), DbfCodePage::Windows1251);
    EXPECT_EQ(dbfFieldNames(readExport(path("names.dbf"))), c.want) << c.names.join(',').toStdString();
  }
}

TEST_F(TableExportTest, DbfTextFieldsGrowToFitUpToTheFormatLimit) {
  ExportTable t;
  t.fields = {text("short", 5), text("nosize", 0), text("huge", 300), text("tiny", 2)};
  // Worked widths: nine letters widen 5 to 9, "xyz" gives the unsized field 3, 300 letters stop at
  // 254, and the null, written as "null", widens 2 to 4.
  t.rows = {{s("абвгдеёжз"), s("xyz"), QString(300, u'я'), QVariant()}};
  WriteDbf(t, path("widths.dbf"), DbfCodePage::Windows1251);
  const QJsonObject dbf = readExport(path("widths.dbf"));
  QList<int> widths;
  for (const QJsonValue& f : dbf["fields"].toArray()) widths << f["length"].toInt();
  // Widened to the longest value ("null" counts), the format caps at 254.
  EXPECT_EQ(widths, (QList<int>{9, 3, 254, 4}));
  const QJsonArray rec = dbf["records"].toArray()[0].toArray();
  EXPECT_EQ(rec[0].toString(), s("абвгдеёжз"));
  // A text over the limit is cut without an error, unlike a number that does not fit its field.
  EXPECT_EQ(rec[2].toString(), QString(254, u'я'));
  EXPECT_EQ(rec[3].toString(), "null");
}

TEST_F(TableExportTest, BadValuesFailBeforeAnyFileIsTouched) {
  struct Case { ExportFieldType type; QVariant value; const char* inMessage; };
  // 1e15 is a valid number but too long for the field: 19 places less 6 decimals and the point
  // leave 12 for the whole part, and 1e15 has 16 digits.
  const Case cases[] = {
      {ExportFieldType::Integer, s("abc"), "не является числом"},
      {ExportFieldType::Float, s("12,5,0"), "не является числом"},
      {ExportFieldType::Float, 1e15, "не помещается"},
      {ExportFieldType::Date, s("31.02.2024"), "не является датой"},
      {ExportFieldType::Boolean, s("может быть"), "не является логическим"},
  };
  const QString target = path("keep.dbf");
  // The target exists beforehand, so an export that opened or emptied it before checking the
  // values would be noticed at the end.
  writeFile(target, "old contents");
  for (const Case& c : cases) {
    ExportTable t;
    t.fields = {typed("f", c.type)};
    // The null in front is valid, so the bad value sits in the second record and the message must
    // name record 2, counted from 1.
    t.rows = {{QVariant()}, {c.value}};
    try {
      WriteDbf(t, target, DbfCodePage::Windows1251);
      ADD_FAILURE() << "no error for " << c.value.toString().toStdString();
    } catch (const ExportError& e) {
      EXPECT_TRUE(e.text().contains(s(c.inMessage))) << e.text().toStdString();
      EXPECT_TRUE(e.text().contains(s("запись 2"))) << e.text().toStdString();
    }
    // The one case skipped here is 1e15 as a double: its limit is the DBF field's width, and a
    // workbook cell stores the double itself. The malformed texts must fail in both formats.
    if (c.type != ExportFieldType::Float || c.value.typeId() != QMetaType::Double) {
      EXPECT_THROW(WriteXls(t, path("keep.xls")), ExportError) << c.value.toString().toStdString();
    }
  }
  EXPECT_EQ(readFile(target), "old contents");
  // The listing also proves that keep.xls was never created.
  EXPECT_EQ(folderEntries(dir.path()), QStringList{"keep.dbf"});
}

TEST_F(TableExportTest, ExistingFilesAreReplacedWithoutLeftovers) {
  const ExportTable t = mixedTable();
  // The old contents are no valid table, so reading records back shows that the file was really
  // replaced.
  writeFile(path("out.dbf"), QByteArray(100000, 'x'));
  writeFile(path("out.xls"), QByteArray(100000, 'x'));
  WriteDbf(t, path("out.dbf"), DbfCodePage::Windows1251);
  WriteXls(t, path("out.xls"));
  EXPECT_EQ(readExport(path("out.dbf"))["records"].toArray().size(), 3);
  // One more than the DBF's 3 records, because the sheet's header is a row too.
  EXPECT_EQ(xlsRows(readExport(path("out.xls"))).size(), 4);
  EXPECT_EQ(folderEntries(dir.path()), (QStringList{"out.dbf", "out.xls"}));

  // A folder that does not exist: an error naming the file, nothing written.
  const QString missing = path("nowhere/out.dbf");
  try {
    WriteDbf(t, missing, DbfCodePage::Windows1251);
    ADD_FAILURE() << "no error";
  } catch (const ExportError& e) {
    EXPECT_TRUE(e.text().contains(missing)) << e.text().toStdString();
  }
  EXPECT_THROW(WriteXls(t, path("nowhere/out.xls")), ExportError);
}

TEST_F(TableExportTest, XlsHasBoldHeaderTypedCellsAndFooter) {
  WriteXls(mixedTable(), path("mixed.xls"));
  const QJsonObject xls = readExport(path("mixed.xls"));
  // xlrd reports BIFF8, the Excel 97–2003 format, as 80.
  EXPECT_EQ(xls["biff_version"].toInt(), 80);
  const QJsonArray sheets = xls["sheets"].toArray();
  ASSERT_EQ(sheets.size(), 1);
  EXPECT_EQ(sheets[0]["name"].toString(), "Sheet 1");
  // In an Excel footer &P is the page number and &N the number of pages.
  EXPECT_EQ(sheets[0]["footer"].toString(), "Page &P of &N");
  const QJsonArray rows = xlsRows(xls);
  ASSERT_EQ(rows.size(), 4);
  QStringList header;
  for (const QJsonValue& c : rows[0].toArray()) {
    header << c["value"].toString();
    EXPECT_TRUE(c["bold"].toBool());
    EXPECT_EQ(c["type"].toString(), "text");
  }
  // Full names: a workbook has no 10-character limit.
  EXPECT_EQ(header, (QStringList{s("Наименование"), "ExpirationDate", "qty", "pricebs", "jv", "data"}));

  struct Want { const char* type; QJsonValue value; };
  // Unlike in the DBF, a null text gives an empty cell, and so does an empty string. Booleans are
  // read back as 1 and 0. 45659 is 02.01.2025, 293 days after 45366.
  const QList<QList<Want>> want = {
      {{"text", s("Аспирин Кардио")}, {"text", "01.12.2026"}, {"number", 5}, {"number", 12.5}, {"bool", 1},
       {"xldate", 45366}},  // 15.03.2024
      {{"empty", ""}, {"empty", ""}, {"empty", ""}, {"empty", ""}, {"empty", ""}, {"empty", ""}},
      {{"text", s("Йод")}, {"empty", ""}, {"number", 7}, {"number", 3.25}, {"bool", 0}, {"xldate", 45659}},
  };
  for (int r = 0; r < 3; ++r) {
    const QJsonArray row = rows[r + 1].toArray();
    for (int c = 0; c < 6; ++c) {
      EXPECT_EQ(row[c]["type"].toString(), want[r][c].type) << r << ',' << c;
      EXPECT_EQ(json(row[c]["value"]), json(want[r][c].value)) << r << ',' << c;
      EXPECT_FALSE(row[c]["bold"].toBool()) << r << ',' << c;
    }
  }
}

TEST_F(TableExportTest, XlsSharedStringsSpanContinueRecords) {
  // Thousands of distinct strings, Cyrillic (two bytes a character) and
  // Latin (one byte), and one string longer than a whole record, so that
  // strings break across CONTINUE records at every kind of position.
  ExportTable t;
  t.fields = {text("ru", 254), text("en", 254)};
  // The number is filled in before the text is repeated, and the repeat counts cycle through 1 to
  // 3 and 1 to 5, so string lengths keep changing against the record boundaries.
  for (int i = 0; i < 3000; ++i)
    t.rows << QVariantList{s("Препарат длинного названия номер %1 ").arg(i).repeated(1 + i % 3),
                           QStringLiteral("Latin name %1 ").arg(i).repeated(1 + i % 5)};
  // With records of at most 8224 bytes, 6000 two-byte letters (12000 bytes) need at least two and
  // 20000 one-byte letters at least three.
  t.rows << QVariantList{QString(6000, u'Ж'), QString(20000, u'z')};
  t.rows << QVariantList{t.rows[0][0], t.rows[1][1]};  // repeated strings are shared
  WriteXls(t, path("sst.xls"));

  const QJsonObject xls = readExport(path("sst.xls"));
  // 003C is the CONTINUE record's identifier; without this check the test could pass on a table
  // that was never split.
  EXPECT_GE(texts(xls["globals"].toArray()).count("003C"), 10);
  const QJsonArray rows = xlsRows(xls);
  ASSERT_EQ(rows.size(), t.rows.size() + 1);
  for (int r = 0; r < t.rows.size(); ++r) {
    const QJsonArray row = rows[r + 1].toArray();
    // ASSERT stops at the first wrong row instead of reporting thousands.
    ASSERT_EQ(row[0]["value"].toString(), t.rows[r][0].toString()) << r;
    ASSERT_EQ(row[1]["value"].toString(), t.rows[r][1].toString()) << r;
  }
}

TEST_F(TableExportTest, XlsStringsMeetTheRecordEndAtEveryOffset) {
  // The shared string table's first record holds 8224 bytes: 8 of counts,
  // 4 for the title "t", then a filler string of 3 + n bytes. The string
  // after it finds `left` bytes of room: none, part of its 3-byte header,
  // the header without a character, or room for a character or two.
  for (bool wide : {false, true}) {
    for (int left = 0; left <= 5; ++left) {
      ExportTable t;
      t.fields = {text("t", 0)};
      const QString next = wide ? s("Жёлтый") : QStringLiteral("yellow");
      // For left = 2 the filler has 8207 characters: 8 + 4 + 3 + 8207 = 8222, two bytes short of
      // 8224. With left = 4 the Latin string has room for one character, the Cyrillic one for half
      // a character. The sum relies on strings being stored in order of first use.
      t.rows = {{QString(8224 - 8 - 4 - 3 - left, u'a')}, {next}, {QStringLiteral("end")}};
      WriteXls(t, path("edge.xls"));
      const QJsonArray rows = xlsRows(readExport(path("edge.xls")));
      ASSERT_EQ(rows.size(), 4) << wide << ' ' << left;
      EXPECT_EQ(rows[1].toArray().at(0)["value"].toString(), t.rows[0][0].toString()) << wide << ' ' << left;
      EXPECT_EQ(rows[2].toArray().at(0)["value"].toString(), next) << wide << ' ' << left;
      EXPECT_EQ(rows[3].toArray().at(0)["value"].toString(), "end") << wide << ' ' << left;
    }
  }
}

TEST_F(TableExportTest, XlsTakesAtMost65535Records) {
  ExportTable t;
  t.fields = {typed("n", ExportFieldType::Integer)};
  // 65535 records and the header fill the 65536 rows of a sheet. Values count from 0, so the last
  // row holds 65534.
  for (int i = 0; i < kMaxXlsRecords; ++i) t.rows << QVariantList{qint64(i)};
  WriteXls(t, path("full.xls"));
  const QJsonArray rows = xlsRows(readExport(path("full.xls")));
  ASSERT_EQ(rows.size(), 65536);
  EXPECT_EQ(rows[65535].toArray().at(0)["value"].toDouble(), 65534);

  t.rows << QVariantList{qint64(65535)};
  try {
    WriteXls(t, path("over.xls"));
    ADD_FAILURE() << "no error";
  } catch (const ExportError& e) {
    EXPECT_TRUE(e.text().contains("65535")) << e.text().toStdString();
  }
  // The record count must be refused before the file is created.
  EXPECT_FALSE(QFile::exists(path("over.xls")));
}

TEST_F(TableExportTest, EmptyTablesGiveHeadersOnly) {
  ExportTable t;
  t.fields = {text("code", 20), typed("mark", ExportFieldType::Integer)};
  WriteDbf(t, path("empty.dbf"), DbfCodePage::Windows1251);
  WriteXls(t, path("empty.xls"));
  const QJsonObject dbf = readExport(path("empty.dbf"));
  EXPECT_EQ(dbfFieldNames(dbf), (QStringList{"code", "mark"}));
  EXPECT_TRUE(dbf["records"].toArray().isEmpty());
  const QJsonArray rows = xlsRows(readExport(path("empty.xls")));
  // The titles are a row of the sheet, while a DBF keeps field names in its header, so there the
  // record list is empty.
  ASSERT_EQ(rows.size(), 1);
  EXPECT_EQ(rows[0].toArray().at(1)["value"].toString(), "mark");
}

TEST(ExportTableFromQuery, TypesComeFromDeclaredColumnsOrValues) {
  TestClient c;
  Database& db = c.ctx.db;
  db.exec(QStringLiteral(
      "CREATE TABLE t (a char(20), b VARCHAR(300), c String(255), d integer, e float, f boolean, g LOGICAL, "
      "h date, i time, j CHAR, k text)"));
  db.exec(QStringLiteral("INSERT INTO t VALUES ('x', 'y', 'z', 1, 1.5, 1, 0, '2024-01-31', '10:00:00', 'q', 'w')"));
  // The second row sets just one column, so the others, and the expressions computed from them,
  // are null there.
  Statement ins = db.prepare(QStringLiteral("INSERT INTO t (a) VALUES (?)"));
  ins.bindText(1, s("второй"));
  ins.run();

  // The bound value matches no row, so both rows pass. If it were left unbound, a <> NULL would be
  // true for none. The ORDER BY keeps the insertion order that the row checks below depend on.
  const ExportTable t = ExportTableFromQuery(
      db, QStringLiteral("SELECT a, b, c, d, e, f, g, h, i, j, k, d + 1 AS n, e * 2 AS r, a || '!' AS s "
                         "FROM t WHERE a <> ? ORDER BY rowid"),
      {QStringLiteral("nothing")});
  struct Want { const char* name; ExportFieldType type; int width; };
  // Declared types match in any letter case and the width is the number in brackets; CHAR without
  // one counts as 1, text as 0. A time becomes a text of 8, the length of "10:00:00". The
  // expressions n, r and s have no declared type, so their values decide: 1.5 * 2 is 3.0 and still
  // Float.
  const Want want[] = {
      {"a", ExportFieldType::Text, 20},     {"b", ExportFieldType::Text, 300},  {"c", ExportFieldType::Text, 255},
      {"d", ExportFieldType::Integer, 0},   {"e", ExportFieldType::Float, 0},   {"f", ExportFieldType::Boolean, 0},
      {"g", ExportFieldType::Boolean, 0},   {"h", ExportFieldType::Date, 0},    {"i", ExportFieldType::Text, 8},
      {"j", ExportFieldType::Text, 1},      {"k", ExportFieldType::Text, 0},    {"n", ExportFieldType::Integer, 0},
      {"r", ExportFieldType::Float, 0},     {"s", ExportFieldType::Text, 0},
  };
  ASSERT_EQ(t.fields.size(), 14);
  for (int i = 0; i < 14; ++i) {
    EXPECT_EQ(t.fields[i].name, want[i].name);
    EXPECT_EQ(int(t.fields[i].type), int(want[i].type)) << want[i].name;
    EXPECT_EQ(t.fields[i].width, want[i].width) << want[i].name;
  }
  ASSERT_EQ(t.rows.size(), 2);
  EXPECT_EQ(t.rows[1][0].toString(), s("второй"));
  // An SQL null must stay a null QVariant, since the writers treat null and empty text
  // differently.
  EXPECT_TRUE(t.rows[1][3].isNull());
}
