#pragma once
// Invoice files as the supplier writes them, and reading back what the
// import and the pricing stored.
#include <QMap>
#include <QString>
#include <QStringList>
#include <QVariant>

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/Text.h"
#include "support/TestClient.h"

namespace lomerin::test {

// One line of an invoice file: 31 fields, with the fields given by number
// (1-based) replaced.
inline QString invoiceLine(const QMap<int, QString>& set = {}) {
  QStringList f = {
      "Н-100",         "1001",         "15.12.2026",    "Аспирин таб. 500мг N10", "Байер",  // 1-5
      "110.00",        "2",            "220.00",        "01.01.2029",             "4600000000017",  // 6-10
      "SER01",         "РОСС RU.001",  "95.50",         "0",                      "100.00",  // 11-15
      "90.91",         "100.00",       "10",            "20.00",                  "220.00",  // 16-20
      " ",             " ",            " ",             "10130000/01",            "Д-15",  // 21-25
      "01.01.2026",    "16.12.2026",   "30 дней",       "ФармОпт",                "Филиал Север",  // 26-30
      "Германия"};  // 31
  for (auto it = set.begin(); it != set.end(); ++it) f[it.key() - 1] = it.value();
  return f.join(u'\t');
}

inline QByteArray invoiceFile(const QStringList& lines, const QString& end = QStringLiteral("\r\n")) {
  return encode1251(lines.join(end) + end);
}

// One product code on two lines of one invoice: two series at two costs
// (SER1: 2 packs at 110,00; SER2: 3 packs at 121,00; 583,00 in all).
inline QByteArray twoLotInvoice(const QString& doc = QStringLiteral("Н-300")) {
  return invoiceFile({invoiceLine({{1, doc}, {2, "1001"}, {4, "Аспирин №10"}, {6, "110.00"}, {7, "2"}, {8, "220.00"},
                                   {11, "SER1"}, {17, "100.00"}}),
                      invoiceLine({{1, doc}, {2, "1001"}, {4, "Аспирин №10"}, {6, "121.00"}, {7, "3"}, {8, "363.00"},
                                   {11, "SER2"}, {17, "110.00"}})});
}

inline QVariant scalar(Database& db, const QString& sql, const QVariantList& params = {}) {
  Statement st = db.prepare(sql);
  for (int i = 0; i < params.size(); ++i) st.bind(i + 1, params[i]);
  return st.next() ? st.value(0) : QVariant();
}

inline int count(Database& db, const QString& table, const QString& doc = {}) {
  if (doc.isEmpty()) return scalar(db, "SELECT count(*) FROM " + table).toInt();
  return scalar(db, "SELECT count(*) FROM " + table + " WHERE doc = ?1", {doc}).toInt();
}

}  // namespace lomerin::test
