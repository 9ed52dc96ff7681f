/*
 * Reads and writes the contractors table and remembers which counterparty is the chosen buyer. The
 * read functions share one column list and one row mapper, so each returns fully filled records.
 * The choice is kept outside the table, as an id in the settings file; ChosenBuyer joins the two,
 * and RequisitesText turns a record, present or not, into printed text.
 */
#include "counterparties/Counterparties.h"

#include "core/ClientContext.h"
#include "core/Database.h"
#include "core/IniFile.h"

namespace lomerin {
namespace {

// rowOf reads these by position, from 0 for id to 13 for Filial, so a change of order must be made
// in both.
const char* const kColumns =
    "id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, Director, BookKeeper, "
    "StorageManager, Edit, Type, Filial";

// Text columns come back without trailing blanks, as the register shows them.
QString textOf(const Statement& s, int col) {
  if (s.isNull(col)) return {};
  QString t = s.text(col);
  while (!t.isEmpty() && t.back().isSpace()) t.chop(1);
  return t;
}

// NULL and every text other than 1 or true, in any letter case, count as false.
bool boolOf(const Statement& s, int col) {
  if (s.isNull(col)) return false;
  const QString t = s.text(col).trimmed().toLower();
  return t == u"1" || t == u"true";
}

Counterparty rowOf(const Statement& s) {
  Counterparty c;
  c.id = s.integer(0);
  c.sname = textOf(s, 1);
  c.pname = textOf(s, 2);
  c.address = textOf(s, 3);
  c.currentAccount = textOf(s, 4);
  c.bank = textOf(s, 5);
  c.correspondentAccounts = textOf(s, 6);
  c.bik = textOf(s, 7);
  c.director = textOf(s, 8);
  c.bookKeeper = textOf(s, 9);
  c.storageManager = textOf(s, 10);
  c.edit = boolOf(s, 11);
  c.type = textOf(s, 12);
  c.filial = textOf(s, 13);
  return c;
}

std::optional<Counterparty> first(Statement& s) {
  if (!s.next()) return std::nullopt;
  return rowOf(s);
}

const QString kClientInfo = QStringLiteral("ClientInfo");
const QString kClientKey = QStringLiteral("client");

}  // namespace

QList<Counterparty> ListCounterparties(Database& db) {
  // IS NOT rather than <>, because <> gives NULL for a row without an id and would drop it.
  Statement s = db.prepare(
      QStringLiteral("SELECT %1 FROM contractors WHERE id IS NOT 1 ORDER BY id").arg(QString::fromLatin1(kColumns)));
  QList<Counterparty> list;
  while (s.next()) list.append(rowOf(s));
  return list;
}

std::optional<Counterparty> FindCounterparty(Database& db, qint64 id) {
  Statement s =
      db.prepare(QStringLiteral("SELECT %1 FROM contractors WHERE id = ?1 LIMIT 1").arg(QString::fromLatin1(kColumns)));
  s.bindInt(1, id);
  return first(s);
}

std::optional<Counterparty> FindCounterpartyByShortName(Database& db, const QString& sname) {
  // Trailing spaces are ignored on both sides, so a stored name padded with blanks still matches;
  // leading ones count. Of several rows with the same name the lowest id wins.
  Statement s = db.prepare(QStringLiteral("SELECT %1 FROM contractors WHERE rtrim(sname) = rtrim(?1) ORDER BY id LIMIT 1")
                               .arg(QString::fromLatin1(kColumns)));
  s.bindText(1, sname);
  return first(s);
}

qint64 NewCounterparty(Database& db) {
  // One transaction spans the reading of the highest id and the insert that uses it. An empty
  // table gives max(0, 1) + 1 = 2; a highest id of 7 gives 8.
  Transaction tr(db);
  // The highest id plus one: a count of the rows would repeat the id of a
  // row once an earlier one was deleted, and the register addresses rows
  // by id. Id 1 is reserved for the first imported counterparty, which the
  // register never lists, so a new row never takes it.
  const qint64 id =
      db.scalar(QStringLiteral("SELECT max(coalesce(max(id), 0), 1) + 1 FROM contractors")).toLongLong();
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO contractors (id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, "
      "Director, BookKeeper, StorageManager, Edit, Type) "
      "VALUES (?1, '', '', '', '', '', '', '', '', '', '', 0, ?2)"));
  ins.bindInt(1, id);
  ins.bindText(2, QStringLiteral("Покупатели"));
  ins.run();
  tr.commit();
  return id;
}

bool SaveCounterparty(Database& db, qint64 id, const CounterpartyDetails& d) {
  Statement up = db.prepare(QStringLiteral(
      "UPDATE contractors SET sname = ?2, pname = ?3, address = ?4, CurrentAccount = ?5, bank = ?6, "
      "CorrespondentAccounts = ?7, BIK = ?8, Director = ?9, BookKeeper = ?10, StorageManager = ?11, "
      "Edit = 1, Filial = '', Type = '' WHERE id = ?1"));
  // The numbers follow the SQL above, not the struct, where bank stands before currentAccount: the
  // account is ?5 and the bank ?6.
  up.bindInt(1, id);
  up.bindText(2, d.sname);
  up.bindText(3, d.pname);
  up.bindText(4, d.address);
  up.bindText(5, d.currentAccount);
  up.bindText(6, d.bank);
  up.bindText(7, d.correspondentAccounts);
  up.bindText(8, d.bik);
  up.bindText(9, d.director);
  up.bindText(10, d.bookKeeper);
  up.bindText(11, d.storageManager);
  up.run();
  // changes() reports on the connection's last data change, so no other write may come between the
  // update and this query. A row saved with unchanged values still counts.
  return db.scalar(QStringLiteral("SELECT changes()")).toLongLong() > 0;
}

void DeleteCounterparty(Database& db, qint64 id) {
  Statement del = db.prepare(QStringLiteral("DELETE FROM contractors WHERE id = ?1"));
  del.bindInt(1, id);
  del.run();
}

qint64 ChosenBuyerId(const IniFile& settings) { return settings.readInteger(kClientInfo, kClientKey, 0); }

void ChooseBuyer(IniFile& settings, qint64 id) { settings.writeInteger(kClientInfo, kClientKey, id); }

// Deleting a counterparty does not clear the setting; the id left there then finds no row.
std::optional<Counterparty> ChosenBuyer(ClientContext& ctx) {
  const qint64 id = ChosenBuyerId(ctx.settings);
  if (id == 0) return std::nullopt;
  return FindCounterparty(ctx.db, id);
}

QString RequisitesText(const std::optional<Counterparty>& c) {
  const Counterparty empty;
  // Without a row an empty record stands in, so the first line becomes a blank, a comma and a
  // blank, and the second keeps its account and bank words.
  const Counterparty& r = c ? *c : empty;
  return r.pname + u' ' + r.address + QStringLiteral(", ") + u'\n' + QStringLiteral("р/с № ") + r.currentAccount +
         QStringLiteral(" в ") + r.bank + QStringLiteral(", К/С № ") + r.correspondentAccounts + QStringLiteral(" БИК ") +
         r.bik;
}

}  // namespace lomerin
