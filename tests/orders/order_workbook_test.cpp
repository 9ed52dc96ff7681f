// Excel order workbooks as a spreadsheet program writes them: formulas,
// empty texts, several sheets with a later one open. The workbooks in
// tests/orders/workbooks were saved by LibreOffice (make-workbooks.py there);
// every one is also read with xlrd, so each is known to hold what the test
// expects of it.
#include <QJsonArray>
#include <QJsonObject>
#include <cmath>
#include <gtest/gtest.h>

#include "OrdersFixture.h"
#include "orders/OrderImport.h"
#include "orders/OrderLoading.h"
#include "orders/XlsBook.h"
#include "orders/XlsSheet.h"
#include "price/XlsWriter.h"
#include "support/ExportReader.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

const QStringList kHeader{"Код", "Наименование", "Количество"};

QString workbook(const char* name) {
  return QStringLiteral(LOMERIN_SOURCE_DIR "/tests/orders/workbooks/") + QString::fromUtf8(name);
}

// xlrd's cell as the spreadsheet shows it.
QString shownByXlrd(const QJsonObject& cell) {
  const QString type = cell.value("type").toString();
  const QJsonValue v = cell.value("value");
  if (type == "number") {
    const double d = v.toDouble();
    return d == std::floor(d) ? QString::number(qint64(d)) : QString::number(d);
  }
  if (type == "bool") return v.toInt() ? "ИСТИНА" : "ЛОЖЬ";
  return v.toString();  // text, error (by its text), empty
}

// The rows of the sheet the workbook opens at, as xlrd reads them.
std::vector<QStringList> activeSheetByXlrd(const QString& path, QString* name) {
  const QJsonObject book = readExport(path);
  const QJsonArray sheets = book.value("sheets").toArray();
  const int active = book.value("active_tab").toInt(0);
  EXPECT_LT(active, sheets.size());
  const QJsonObject sheet = sheets.at(active).toObject();
  EXPECT_TRUE(sheet.value("shown").toBool()) << path.toStdString();
  *name = sheet.value("name").toString();
  std::vector<QStringList> rows;
  for (const QJsonValue& row : sheet.value("rows").toArray()) {
    QStringList texts;
    for (const QJsonValue& cell : row.toArray()) texts << shownByXlrd(cell.toObject());
    rows.push_back(texts);
  }
  return rows;
}

struct Workbooks : ::testing::Test {
  TestClient c;
  Database& db = c.ctx.db;
  void SetUp() override {
    addProducts(db, {{"12345", "Аспирин", "10,50", 0, 1, "", "A-1"},
                     {"222", "Бинт", "2,00", 0, 1, "", "777"},
                     {"45670", "Код формулой", "1,25", 0, 1, "", "4567"},
                     {"300", "Без своего кода", "1,00", 0, 1, "", ""}});
  }
  // One text cell holding a zero-length string of the shared-string table.
  QString emptyTextWorkbook() {
    XlsWriter w("Заказ");
    XlsCell emptyText;
    emptyText.kind = XlsCell::Kind::Text;
    EXPECT_TRUE(w.addRow({XlsCell::ofText(kHeader[0]), XlsCell::ofText(kHeader[1]), XlsCell::ofText(kHeader[2])}));
    EXPECT_TRUE(w.addRow({XlsCell::ofText("A-1"), emptyText, XlsCell::ofNumber(2)}));
    const QString path = c.work("empty-text.xls");
    EXPECT_TRUE(w.save(path)) << w.error().toStdString();
    return path;
  }
  // Texts enough to run the shared-string table over several records, Latin
  // (one byte a character) and Cyrillic (two), many split between records.
  QString manyTextsWorkbook(std::vector<QStringList>* rows) {
    XlsWriter w("Заказ");
    rows->assign({kHeader});
    EXPECT_TRUE(w.addRow({XlsCell::ofText(kHeader[0]), XlsCell::ofText(kHeader[1]), XlsCell::ofText(kHeader[2])}));
    for (int i = 1; i <= 3000; ++i) {
      const QStringList row{QStringLiteral("code-%1").arg(i), QStringLiteral("Препарат №%1 таблетки").arg(i),
                            QString::number(i)};
      EXPECT_TRUE(w.addRow({XlsCell::ofText(row[0]), XlsCell::ofText(row[1]), XlsCell::ofNumber(i)}));
      rows->push_back(row);
    }
    const QString path = c.work("many-texts.xls");
    EXPECT_TRUE(w.save(path));
    return path;
  }
  QString orderWorkbook(const QString& name, const QList<QVariantList>& rows) {
    XlsWriter w("Заказ");
    EXPECT_TRUE(w.addRow({XlsCell::ofText(kHeader[0]), XlsCell::ofText(kHeader[1]), XlsCell::ofText(kHeader[2])}));
    for (const QVariantList& r : rows)
      EXPECT_TRUE(w.addRow({XlsCell::ofText(r[0].toString()), XlsCell::ofText(r[1].toString()),
                            XlsCell::ofNumber(r[2].toDouble())}));
    const QString path = c.work(name);
    EXPECT_TRUE(w.save(path));
    return path;
  }
  QString copied(const char* name) {
    const QString path = c.work(QString::fromUtf8(name));
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(workbook(name), path));
    return path;
  }
  std::vector<std::tuple<QString, qint64, double>> lines() {
    Statement st = db.prepare("SELECT code, quantity, summ FROM ordernow ORDER BY rowid");
    std::vector<std::tuple<QString, qint64, double>> out;
    while (st.next()) out.emplace_back(st.text(0), st.integer(1), st.real(2));
    return out;
  }
};

}  // namespace

// Every workbook reads as the spreadsheet shows it, and as xlrd reads it.
TEST_F(Workbooks, CellsReadAsTheSpreadsheetShowsThem) {
  std::vector<QStringList> manyTexts;
  const QString manyTextsPath = manyTextsWorkbook(&manyTexts);
  const struct {
    QString path;
    QString sheet;
    std::vector<QStringList> rows;
    QStringList errors;  // "C3 #DIV/0!"
  } cases[] = {
      {workbook("formulas.xls"),
       "Заказ",
       {kHeader,
        {"4567", "Код формулой", "5"},  // =4000+567, =2+3
        {"A-1", "Код текстовой формулой", "2"},
        {"777", "Бинт", "3"},
        {"", "Пустой код формулой", "1"}},  // =""
       {}},
      {workbook("formula-error.xls"), "Заказ", {kHeader, {"A-1", "Аспирин", "2"}, {"777", "Бинт", "#DIV/0!"}}, {"C3 #DIV/0!"}},
      {workbook("code-error.xls"), "Заказ", {kHeader, {"A-1", "Аспирин", "2"}, {"#N/A", "Код не найден", "1"}}, {"A3 #N/A"}},
      {workbook("formula-boolean.xls"), "Заказ", {kHeader, {"A-1", "Аспирин", "ИСТИНА"}}, {}},
      // Saved open at its second tab, between an older order and a draft.
      {workbook("active-sheet.xls"), "Новый заказ", {kHeader, {"A-1", "Аспирин", "4"}}, {}},
      {emptyTextWorkbook(), "Заказ", {kHeader, {"A-1", "", "2"}}, {}},
      {manyTextsPath, "Заказ", manyTexts, {}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path.toStdString());
    QString xlrdSheet;
    EXPECT_EQ(activeSheetByXlrd(k.path, &xlrdSheet), k.rows);
    EXPECT_EQ(xlrdSheet, k.sheet);
    const XlsSheet sheet = readXlsSheet(k.path);
    EXPECT_EQ(sheet.name, k.sheet);
    EXPECT_EQ(sheet.rows, k.rows);
    QStringList errors;
    for (const XlsCellError& e : sheet.errors) errors << QStringLiteral("%1%2 %3").arg(QChar(u'A' + e.column)).arg(e.row + 1).arg(e.text);
    EXPECT_EQ(errors, k.errors);
  }
  // xlrd sees the zero-length text as a text cell, not as an empty one.
  const QJsonObject book = readExport(c.work("empty-text.xls"));
  EXPECT_EQ(book["sheets"][0]["rows"][1][1]["type"].toString(), "text");
}

// =4000+567 in the code column and =2+3 in the quantity column order five
// of product 4567; ="" names no product.
TEST_F(Workbooks, FormulasImportTheirResults) {
  const OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Excel, workbook("formulas.xls"));
  ASSERT_TRUE(r.imported) << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(lines(), (std::vector<std::tuple<QString, qint64, double>>{
                         {"45670", 5, 6.25}, {"12345", 2, 21.0}, {"222", 3, 6.0}}));
  EXPECT_EQ(r.skipped, 1);
  EXPECT_EQ(c.port.messages.last(), "Заявка импортированна!!!");
}

TEST_F(Workbooks, TheSheetTheWorkbookOpensAtIsImported) {
  ASSERT_TRUE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, workbook("active-sheet.xls")).imported);
  EXPECT_EQ(lines(), (std::vector<std::tuple<QString, qint64, double>>{{"12345", 4, 42.0}}));
}

TEST_F(Workbooks, EmptyTextCellIsAnEmptyCell) {
  ASSERT_TRUE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, emptyTextWorkbook()).imported)
      << c.port.messages.join("\n").toStdString();
  EXPECT_EQ(lines(), (std::vector<std::tuple<QString, qint64, double>>{{"12345", 2, 21.0}}));
}

// A line that cannot be ordered as it stands stops the import naming the
// line (and the cell of a formula error); nothing of the file is kept.
TEST_F(Workbooks, LinesThatOrderNothingStopTheImport) {
  const struct {
    OrderImportFormat format;
    QString path;
    QStringList says;
  } cases[] = {
      {OrderImportFormat::Excel, workbook("formula-error.xls"), {"строка 3", "C3", "#DIV/0!"}},
      {OrderImportFormat::Excel, workbook("code-error.xls"), {"строка 3", "A3", "#N/A"}},
      {OrderImportFormat::Excel, workbook("formula-boolean.xls"), {"строка 2", "'ИСТИНА'"}},
      {OrderImportFormat::Excel, orderWorkbook("zero.xls", {{"A-1", "Аспирин", 2}, {"777", "Бинт", 0}}), {"строка 3", "больше нуля"}},
      {OrderImportFormat::Excel, orderWorkbook("negative.xls", {{"777", "Бинт", -3}}), {"строка 2", "-3", "больше нуля"}},
      {OrderImportFormat::Text, c.work("zero.txt"), {"строка 2", "больше нуля"}},
      {OrderImportFormat::Text, c.work("negative.txt"), {"строка 1", "-3", "больше нуля"}},
  };
  writeFile(c.work("zero.txt"), "12345;3\r\n222;0\r\n");
  writeFile(c.work("negative.txt"), "12345;-3\r\n");
  addOrderLine(db, "222", 1, 2.0);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path.toStdString());
    c.port.messages.clear();
    EXPECT_FALSE(ImportOrderFile(c.ctx, k.format, k.path).imported);
    ASSERT_EQ(c.port.messages.size(), 1);
    for (const QString& s : k.says) EXPECT_TRUE(c.port.messages[0].contains(s)) << c.port.messages[0].toStdString();
    EXPECT_EQ(lines().size(), 1u);
    EXPECT_TRUE(configText(db, "DateOfOrder").isEmpty());
  }
}

// A file that is another kind of workbook than the chosen way of reading
// takes is named for what it is, with what to do.
TEST_F(Workbooks, WorkbookOfAnotherKindIsNamed) {
  const QString xlsx = copied("xlsx-renamed.xls");
  const QString xls = copied("formulas.xls");
  const struct {
    QString path;
    OrderImportFormat format;  // Dbf: order loading
    QStringList says;
  } cases[] = {
      {xlsx, OrderImportFormat::Excel, {"xlsx-renamed.xls", "(.xlsx)", "не поддерживаются", "Книга Excel 97-2003 (*.xls)"}},
      {xlsx, OrderImportFormat::Text, {"xlsx-renamed.xls", "(.xlsx)", "Книга Excel 97-2003 (*.xls)"}},
      {xls, OrderImportFormat::Text, {"formulas.xls", "книга Excel 97-2003 (.xls)", "Таблица Excel (*.xls)"}},
      {xls, OrderImportFormat::Dbf, {"formulas.xls", "(.xls)", "только текстовые файлы"}},
      {xlsx, OrderImportFormat::Dbf, {"xlsx-renamed.xls", "(.xlsx)", "только текстовые файлы"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.path.toStdString());
    QString message;
    if (k.format == OrderImportFormat::Dbf) {
      try {
        LoadOrderFromFile(db, k.path);
      } catch (const OperationError& e) {
        message = e.text();
      }
    } else {
      c.port.messages.clear();
      EXPECT_FALSE(ImportOrderFile(c.ctx, k.format, k.path).imported);
      message = c.port.messages.value(0);
    }
    for (const QString& s : k.says) EXPECT_TRUE(message.contains(s)) << message.toStdString();
    EXPECT_FALSE(message.contains("(код")) << message.toStdString();
    EXPECT_FALSE(message.contains("меньше")) << message.toStdString();
  }
  EXPECT_TRUE(lines().empty());
}

// The largest sheet of an order: 65,535 rows of 20 columns, every cell a
// text of its own (52 MB). It is larger than the order files' default
// ceiling, which is named; under a ceiling that admits it, it imports.
TEST_F(Workbooks, LargestSheetImportsOrNamesTheBound) {
  XlsWriter w("Заказ");
  QList<XlsCell> cells;
  for (int col = 0; col < 20; ++col) cells << XlsCell::ofText(QStringLiteral("Столбец %1").arg(col + 1));
  ASSERT_TRUE(w.addRow(cells));
  for (int row = 1; row < 65535; ++row) {
    for (int col = 0; col < 20; ++col)
      cells[col] = col == 0   ? XlsCell::ofText(row % 2 ? "777" : QStringLiteral("нет-%1").arg(row))
                   : col == 2 ? XlsCell::ofNumber(row % 7 + 1)
                              : XlsCell::ofText(QStringLiteral("r%1c%2-pharmacy-order-line").arg(row).arg(col));
    ASSERT_TRUE(w.addRow(cells));
  }
  const QString path = c.work("large.xls");
  ASSERT_TRUE(w.save(path));
  const qint64 size = QFileInfo(path).size();
  EXPECT_GT(size, 40ll << 20);

  EXPECT_FALSE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, path).imported);
  EXPECT_TRUE(c.port.messages.last().contains("больше 16 МБ")) << c.port.messages.last().toStdString();

  c.ctx.settings.writeString("Transfer", "OrderMaxMB", "64");
  const OrderImportResult r = ImportOrderFile(c.ctx, OrderImportFormat::Excel, path);
  ASSERT_TRUE(r.imported) << c.port.messages.last().toStdString();
  EXPECT_EQ(r.added, 32767);
  EXPECT_EQ(r.skipped, 32767);
  EXPECT_EQ(count(db, "SELECT sum(quantity) FROM ordernow"), [] {
    int sum = 0;
    for (int row = 1; row < 65535; row += 2) sum += row % 7 + 1;
    return sum;
  }());
}

namespace {

// Where each record of a Workbook stream starts, by type.
std::vector<std::pair<quint16, qsizetype>> recordsOf(const QByteArray& s) {
  std::vector<std::pair<quint16, qsizetype>> out;
  for (qsizetype pos = 0; pos + 4 <= s.size();) {
    const quint16 type = quint8(s[pos]) | quint16(quint8(s[pos + 1])) << 8;
    const quint16 size = quint8(s[pos + 2]) | quint16(quint8(s[pos + 3])) << 8;
    out.emplace_back(type, pos);
    pos += 4 + size;
  }
  return out;
}

qsizetype firstRecord(const QByteArray& s, quint16 type) {
  for (const auto& [t, at] : recordsOf(s))
    if (t == type) return at;
  ADD_FAILURE() << "no record " << type;
  return 0;
}

// Writes a little-endian value of `bytes` bytes at an offset.
void putAt(QByteArray& s, qsizetype at, int bytes, quint32 v) {
  for (int i = 0; i < bytes; ++i) s[at + i] = char((v >> (8 * i)) & 0xFF);
}

QString refusalOf(const QByteArray& stream) {
  try {
    parseWorkbook(stream);
  } catch (const OperationError& e) {
    return e.text();
  }
  return {};
}

}  // namespace

// A damaged stream is refused with what is wrong, never read past its end:
// counts, offsets and indexes that point outside are named, and every
// truncation and every byte set to 0xFF either reads or is refused.
TEST(WorkbookRecords, DamageIsRefusedNamingWhatIsWrong) {
  const QByteArray sound = readWorkbookStream(workbook("formulas.xls"));
  ASSERT_EQ(parseWorkbook(sound).rows.size(), 5u);
  const qsizetype sst = firstRecord(sound, 0x00FC);
  const qsizetype sheet = firstRecord(sound, 0x0085);
  const qsizetype label = firstRecord(sound, 0x00FD);
  const struct {
    const char* what;
    qsizetype at;
    int bytes;
    quint32 value;
    const char* says;
  } cases[] = {
      {"strings counted beyond the table", sst + 8, 4, 0x7FFFFFFF, "таблица строк"},
      {"a sheet beyond the stream", sheet + 4, 4, 0x7FFFFFFF, "начало листа «Заказ»"},
      {"a sheet at a record that is no sheet", sheet + 4, 4, quint32(sst), "начало листа «Заказ»"},
      {"a shared string that is not there", label + 10, 4, 1000, "ячейка A1"},
      {"a record longer than the stream", sst + 2, 2, 0x2000, "выходит за конец"},
      {"a record longer than any", sst + 2, 2, 0xFFFF, "выходит за конец"},
  };
  for (const auto& k : cases) {
    QByteArray s = sound;
    putAt(s, k.at, k.bytes, k.value);
    const QString why = refusalOf(s);
    EXPECT_TRUE(why.contains(QString::fromUtf8(k.says))) << k.what << ": " << why.toStdString();
  }
  // The open tab: past the tabs the first opens, as Excel opens it; a chart
  // is not read as an order.
  QByteArray tabs = readWorkbookStream(workbook("active-sheet.xls"));
  ASSERT_EQ(parseWorkbook(tabs).name, "Новый заказ");
  putAt(tabs, firstRecord(tabs, 0x003D) + 4 + 10, 2, 7);
  EXPECT_EQ(parseWorkbook(tabs).name, "Старый заказ");
  putAt(tabs, firstRecord(tabs, 0x0085) + 4 + 5, 1, 2);
  EXPECT_TRUE(refusalOf(tabs).contains("«Старый заказ», а он не таблица")) << refusalOf(tabs).toStdString();

  for (qsizetype n = 0; n < sound.size(); ++n) refusalOf(sound.left(n));
  for (qsizetype n = 0; n < sound.size(); ++n) {
    QByteArray s = sound;
    s[n] = char(0xFF);
    refusalOf(s);
  }
}

// A sheet whose used range is larger than read names the bound; an import,
// which keeps the columns A to C alone, reads it.
TEST_F(Workbooks, SheetBeyondTheBoundNamesIt) {
  XlsWriter w("Заказ");
  for (int row = 0; row < 65535; ++row) ASSERT_TRUE(w.addRow({}));
  QList<XlsCell> wide(101);
  wide.last() = XlsCell::ofText("далеко");
  wide.first() = XlsCell::ofText("A-1");
  wide[2] = XlsCell::ofNumber(3);
  ASSERT_TRUE(w.addRow(wide));
  const QString path = c.work("wide.xls");
  ASSERT_TRUE(w.save(path));
  QString why;
  try {
    readXlsSheet(path);
  } catch (const OperationError& e) {
    why = e.text();
  }
  EXPECT_TRUE(why.contains("лист больше 4194304 ячеек")) << why.toStdString();
  EXPECT_TRUE(why.contains("wide.xls"));
  EXPECT_EQ(readXlsSheet(path, 3).rows.back(), (QStringList{"A-1", "", "3"}));
  ASSERT_TRUE(ImportOrderFile(c.ctx, OrderImportFormat::Excel, path).imported) << c.port.messages.last().toStdString();
  EXPECT_EQ(lines(), (std::vector<std::tuple<QString, qint64, double>>{{"12345", 3, 31.5}}));
}

// The same for the compound document around the stream: every byte of the
// file set to 0xFF, and the file cut at every sector, reads or is refused
// naming the file.
TEST_F(Workbooks, DamagedFileIsReadOrRefusedNamingIt) {
  QFile f(workbook("active-sheet.xls"));
  ASSERT_TRUE(f.open(QIODevice::ReadOnly));
  const QByteArray sound = f.readAll();
  const QString path = c.work("damaged.xls");
  int refused = 0;
  auto attempt = [&](const QByteArray& bytes) {
    writeFile(path, bytes);
    try {
      readXlsSheetHere(path);
    } catch (const OperationError& e) {
      ++refused;
      EXPECT_TRUE(e.text().contains("damaged.xls")) << e.text().toStdString();
    }
  };
  for (qsizetype n = 0; n < sound.size(); ++n) {
    QByteArray s = sound;
    s[n] = char(0xFF);
    attempt(s);
  }
  for (qsizetype n = 0; n < sound.size(); n += 512) attempt(sound.left(n));
  EXPECT_GT(refused, 0);
}
