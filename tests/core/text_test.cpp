#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <algorithm>

#include "core/Database.h"
#include "core/Text.h"
#include "support/TestClient.h"

using namespace lomerin;

TEST(SplitText, KeepsEmptyPieces) {
  struct Case { const char* text; const char* sep; QStringList want; };
  const Case cases[] = {
      {"", ";", {""}},
      {"a;b;", ";", {"a", "b", ""}},
      {";;", ";", {"", "", ""}},
      {"abc", ";", {"abc"}},
      {"a<>b<>c", "<>", {"a", "b", "c"}},
      {"a\tb", "\t", {"a", "b"}},
      {"~4600000000017~", "~", {"", "4600000000017", ""}},
      {"Товар;Завод;;3", ";", {"Товар", "Завод", "", "3"}},
      {"аЖбЖ", "Ж", {"а", "б", ""}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(SplitText(QString::fromUtf8(c.text), QString::fromUtf8(c.sep)), c.want) << c.text;
}

TEST(TextFiles, DecodesByByteOrderMarkElse1251) {
  const QString word = QStringLiteral("Аптека №1");
  EXPECT_EQ(decodeText(encode1251(word)), word);
  EXPECT_EQ(decodeText("\xEF\xBB\xBF" + word.toUtf8()), word);
  QByteArray le("\xFF\xFE", 2);
  le.append(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
  EXPECT_EQ(decodeText(le), word);
  QByteArray be("\xFE\xFF", 2);
  // Big-endian text is built by hand, high byte first, to match the mark FE FF.
  for (QChar c : word) {
    be.append(char(c.unicode() >> 8));
    be.append(char(c.unicode() & 0xFF));
  }
  EXPECT_EQ(decodeText(be), word);
}

// A line end closes a line and does not open another, so a final one adds nothing, and an empty
// text has no lines, unlike in SplitText. Empty lines in the middle stay.
TEST(TextFiles, SplitsAnyLineEnd) {
  EXPECT_EQ(splitLines(QStringLiteral("a\r\nb\nc\rd")), (QStringList{"a", "b", "c", "d"}));
  EXPECT_EQ(splitLines(QStringLiteral("a\r\n\r\nb\r\n")), (QStringList{"a", "", "b"}));
  EXPECT_EQ(splitLines(QString()), QStringList{});
}

TEST(TextFiles, CodePages) {
  EXPECT_EQ(encode1251(QStringLiteral("Ёё Я")), QByteArray("\xA8\xB8 \xDF"));
  EXPECT_EQ(encode866(QStringLiteral("Аа Ёё")), QByteArray("\x80\xA0 \xF0\xF1"));
  EXPECT_EQ(decode866(encode866(QStringLiteral("Маркирован"))), QStringLiteral("Маркирован"));
  // The result is a string whose characters carry the 866 byte values: "Я" is byte 0x9F and
  // becomes U+009F.
  EXPECT_EQ(EncodeDosText(QStringLiteral("Я")), QString(QChar(0x9F)));
  // A character that the code page lacks becomes a question mark.
  EXPECT_EQ(encode1251(QStringLiteral("日")), QByteArray("?"));
}

// Control characters from outside become visible text; line breaks, tabs
// and every printable character (Cyrillic too) stay as they are.
// Every byte comes through 1251 as Windows reads it: 0x98, which the code
// page leaves undefined, is U+0098 there and back ("Ш" of a DOS text).
TEST(TextFiles, Windows1251KeepsEveryByte) {
  QByteArray all;
  for (int b = 0; b < 256; ++b) all.append(char(b));
  const QString text = decode1251AsWindows(all);
  EXPECT_EQ(text[0x98], QChar(0x98));
  EXPECT_EQ(encode1251(text), all);
  EXPECT_EQ(decode1251(QByteArray("\x98")), "?");  // elsewhere it stays unreadable
  // "Ш" is byte 0x98 in 866. Read as 1251 and written back, it survives only if that byte is
  // preserved.
  EXPECT_EQ(decode866(encode1251(decode1251AsWindows(encode866("Шприц Ш")))), "Шприц Ш");
}

TEST(PlainText, ControlCharactersBecomeVisible) {
  struct Case { QString in; QString want; };
  const Case cases[] = {
      {QStringLiteral("Ошибка 550"), QStringLiteral("Ошибка 550")},
      {QStringLiteral("a\tb\nc"), QStringLiteral("a\tb\nc")},
      {QStringLiteral("\x1b[2J\x1b]0;title\x07"), QStringLiteral("\\x1B[2J\\x1B]0;title\\x07")},
      {QString(QChar(0)) + QStringLiteral("x\x7f"), QStringLiteral("\\x00x\\x7F")},
      {QString(QChar(0x9B)) + QStringLiteral("31m"), QStringLiteral("\\u009B31m")},
      {QStringLiteral("a\r\nb\rc\n\rd"), QStringLiteral("a\nb\nc\nd")},
      {QString(QChar(0xA0)) + QStringLiteral("ё"), QString(QChar(0xA0)) + QStringLiteral("ё")},
  };
  for (const Case& c : cases) EXPECT_EQ(plainText(c.in), c.want) << c.in.toStdString();
}

// Names as a Russian reader orders them, in C++ and in SQL on any
// connection (the window's, or one a thread opens for itself).
TEST(RussianOrder, CaseIgnoredAndYoWithYe) {
  // "ёж", "Ёлка", "Ель" are ordered as if spelled with "е": ж, л, then к before ь. When only case
  // differs, the small letter comes first.
  const QStringList want = {"Аспирин", "аспирин Б", "Бинт", "Вата", "ёж", "Ёлка", "Ель", "ехидна", "Ехидна",
                            "Эхо", "яблоко", "Яблоко"};
  QStringList sorted = {"Яблоко", "ехидна", "Ёлка", "Бинт", "яблоко", "Эхо", "аспирин Б", "Ель", "Вата", "ёж",
                        "Ехидна", "Аспирин"};
  std::sort(sorted.begin(), sorted.end(), [](const QString& a, const QString& b) { return compareRussian(a, b) < 0; });
  EXPECT_EQ(sorted, want);
  // Words that differ only in the dots are not equal: "Елка" goes first, which keeps the order
  // definite.
  EXPECT_LT(compareRussian(u"Елка", u"Ёлка"), 0);
  EXPECT_EQ(compareRussian(u"Ёлка", u"Ёлка"), 0);

  lomerin::test::TestClient c;
  Database own;
  own.open(c.work("base.abs"), false);
  for (const QString& name : sorted) {
    Statement st = own.prepare("INSERT INTO ordernow (code) VALUES (?1)");
    st.bindText(1, name);
    st.run();
  }
  // SQLite knows a collation only on the connection where it was registered, so RU must work on
  // both, over the rows inserted through own.
  for (Database* db : {&c.ctx.db, &own}) {
    Statement st = db->prepare("SELECT code FROM ordernow ORDER BY code COLLATE RU");
    QStringList got;
    while (st.next()) got << st.text(0);
    EXPECT_EQ(got, want);
  }
}

// A text file read line by line as splitLines cuts the decoded whole, in
// every form the supplier and the pharmacy's programs write, also across
// the edge of a reading block; a line past the bound refuses the file.
TEST(TextFiles, ReadLinesBoundedAndAsTheWholeTextSplits) {
  QTemporaryDir dir;
  const QString path = dir.filePath("t.txt");
  const QByteArray block(256 << 10, 'a');  // the reader's block
  QByteArray le("\xFF\xFE", 2);
  const QString utf16 = QStringLiteral("Аптека\r\n\r\nБинт");
  le.append(reinterpret_cast<const char*>(utf16.utf16()), utf16.size() * 2);
  const struct {
    const char* label;
    QByteArray bytes;
    bool ok;
  } cases[] = {
      {"empty", QByteArray(), true},
      {"1251, every line end, empty lines kept", encode1251(QStringLiteral("Аптека\r\n\r\nБинт\nВата\rЙод\r\n")), true},
      {"no last line end", encode1251(QStringLiteral("а\r\nб")), true},
      {"UTF-8 with its mark", "\xEF\xBB\xBF" + QStringLiteral("Ёлка\r\nЯ").toUtf8(), true},
      {"UTF-16 with its mark", le, true},
      {"CR LF cut by the block's edge", block.left((256 << 10) - 1) + "\r\nb\r\n", false},
      {"a line at the bound", QByteArray(64 * 1024, 'x') + "\r\nb", true},
      {"a line past the bound", QByteArray(64 * 1024 + 1, 'x') + "\r\nb", false},
      {"no line end at all", block + block + block, false},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.label);
    lomerin::test::writeFile(path, k.bytes);
    QStringList lines;
    QString error;
    const bool read = readTextLines(path, &lines, &error);
    EXPECT_EQ(read, k.ok) << error.toStdString();
    QStringList fromBytes;
    EXPECT_EQ(textLines(k.bytes, &fromBytes), k.ok);
    if (k.ok) {
      EXPECT_EQ(lines, splitLines(decodeText(k.bytes)));
      EXPECT_EQ(fromBytes, lines);
    } else {
      EXPECT_TRUE(lines.isEmpty());
      EXPECT_TRUE(error.contains("длиннее 65536 байт")) << error.toStdString();
    }
  }
  // With a smaller bound, a block's edge in the middle of the CR LF of a
  // long line that is within it.
  lomerin::test::writeFile(path, block.left((256 << 10) - 1) + "\r\nb\r\n");
  QStringList lines;
  ASSERT_TRUE(readTextLines(path, &lines, nullptr, -1, 1 << 20));
  EXPECT_EQ(lines.size(), 2);
  EXPECT_EQ(lines.value(1), "b");
}
