// The price text is read a block at a time: lines, line ends, letters and
// line numbers that fall across the edge of a block come out as in a short
// text.
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include "PriceFixture.h"
#include "core/Database.h"
#include "price/PriceImport.h"
#include "core/Text.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

constexpr qsizetype kBlock = qsizetype(256) << 10;  // the reader's block

// Products 1..count whose names are long Cyrillic texts of varying length,
// so that letters of two bytes in UTF-8 (and both halves of a UTF-16 unit)
// meet the edge of a block somewhere.
std::vector<Product> products(int count) {
  std::vector<Product> out;
  for (int i = 1; i <= count; ++i) {
    Product p;
    p.code = QString::number(i);
    p.name = QStringLiteral("Ёлочный бальзам №%1 ").arg(i) + QString(i % 37, QChar(u'ж'));
    out.push_back(p);
  }
  return out;
}

QString joined(const std::vector<Product>& ps, const QString& end) {
  QString text;
  for (const Product& p : ps) text += p.line() + end;
  return text;
}

void checkLoaded(TestClient& c, const std::vector<Product>& ps) {
  const qint64 size = QFileInfo(c.work(QStringLiteral("Price.txt"))).size();
  ASSERT_TRUE(ImportPriceFile(c.ctx)) << c.port.messages.join(u'|').toStdString();
  EXPECT_TRUE(c.port.messages.isEmpty());
  EXPECT_EQ(c.port.progressMax, size);
  Statement st = c.ctx.db.prepare(QStringLiteral("SELECT code, name, mark FROM price ORDER BY rowid"));
  size_t i = 0;
  while (st.next()) {
    ASSERT_LT(i, ps.size());
    EXPECT_EQ(st.text(0), ps[i].code);
    EXPECT_EQ(st.text(1), ps[i].name) << "row " << i;
    EXPECT_EQ(st.text(2), QStringLiteral("0")) << "row " << i;
    ++i;
  }
  EXPECT_EQ(i, ps.size());
}

}  // namespace

TEST(PriceTextBlocks, LinesAcrossBlocksInEveryForm) {
  const std::vector<Product> ps = products(30000);  // many blocks in Windows-1251
  struct Case {
    const char* what;
    QByteArray bytes;
  };
  const QString crlf = joined(ps, QStringLiteral("\r\n"));
  QByteArray utf16le = "\xFF\xFE";
  utf16le.append(reinterpret_cast<const char*>(crlf.utf16()), crlf.size() * 2);
  const Case cases[] = {
      {"1251 CR LF", encode1251(crlf)},
      {"1251 LF", encode1251(joined(ps, QStringLiteral("\n")))},
      {"1251 CR only", encode1251(joined(ps, QStringLiteral("\r")))},
      {"1251 blank lines and no final line end",
       encode1251(joined(ps, QStringLiteral("\r\n\r\n")).chopped(4))},
      {"UTF-8 with mark", QByteArray("\xEF\xBB\xBF") + crlf.toUtf8()},
      {"UTF-16LE with mark", utf16le},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TestClient c;
    writeFile(c.work(QStringLiteral("Price.txt")), k.bytes);
    checkLoaded(c, ps);
  }
}

TEST(PriceTextBlocks, CrLfSplitByTheEdgeOfABlockIsOneLineEnd) {
  // The first line is padded so that its CR is the last byte of the first
  // block and its LF the first byte of the second.
  std::vector<Product> ps = products(3);
  const qsizetype room = kBlock - 1 - encode1251(ps[0].line()).size();
  ps[0].dag = ps[0].dag + QString(room, QChar(u'x'));
  const QByteArray bytes = encode1251(joined(ps, QStringLiteral("\r\n")));
  ASSERT_EQ(bytes.at(kBlock - 1), '\r');
  ASSERT_EQ(bytes.at(kBlock), '\n');
  // A line without a code after it is named by its number: 3, not 4.
  for (bool broken : {false, true}) {
    SCOPED_TRACE(broken ? "third line broken" : "all lines good");
    TestClient c;
    QByteArray text = bytes;
    if (broken) {
      const qsizetype third = text.lastIndexOf("\r\n", text.size() - 3) + 2;
      text = text.left(third) + encode1251(QStringLiteral("мусор\r\n"));
    }
    writeFile(c.work(QStringLiteral("Price.txt")), text);
    if (!broken) {
      checkLoaded(c, ps);
      continue;
    }
    EXPECT_FALSE(ImportPriceFile(c.ctx));
    EXPECT_EQ(c.port.messages, QStringList{priceLineFailureText(3)});
  }
}

TEST(PriceTextBlocks, BadLineDeepInTheTextIsNamedByItsNumber) {
  std::vector<Product> ps = products(20000);
  // Line numbers count the blank lines too.
  QString text = joined(ps, QStringLiteral("\r\n\r\n"));  // product i on line 2i-1
  text += QStringLiteral("мусор\r\n");                     // line 40001
  TestClient c;
  writeFile(c.work(QStringLiteral("Price.txt")), encode1251(text));
  EXPECT_FALSE(ImportPriceFile(c.ctx));
  EXPECT_EQ(c.port.messages, QStringList{priceLineFailureText(40001)});
}
