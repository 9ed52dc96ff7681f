#pragma once
// The counterparty register: the legal details of the supplier firms
// (imported with the client settings) and of the pharmacy's own legal
// entities as buyers (entered in the register), and the chosen buyer that
// the invoice documents print as consignee and payer.
#include <QList>
#include <QString>
#include <optional>

namespace lomerin {

class Database;
class IniFile;
struct ClientContext;

struct Counterparty {
  qint64 id = 0;
  QString sname;                  // short name; invoices name their supplier by it
  QString pname;                  // full name
  QString address;                // legal address
  QString currentAccount;         // settlement account
  QString bank;
  QString correspondentAccounts;  // correspondent account
  QString bik;
  QString director;
  QString bookKeeper;
  QString storageManager;
  bool edit = false;              // saved in the register at least once
  QString type;                   // "Поставщики" (imported), "Покупатели" (new here)
  QString filial;
};

// The details the register edits (its ten edit boxes).
struct CounterpartyDetails {
  QString sname, pname, address, bank, currentAccount, correspondentAccounts, bik, director, bookKeeper,
      storageManager;
};

// The register's list: every row except id 1, ordered by id.
QList<Counterparty> ListCounterparties(Database& db);
std::optional<Counterparty> FindCounterparty(Database& db, qint64 id);
// The supplier of an invoice: the row whose short name equals `sname`.
std::optional<Counterparty> FindCounterpartyByShortName(Database& db, const QString& sname);

// "Новый": a buyer row with empty details. Its id is the highest id plus
// one, and never 1 (the row with id 1 is never listed). Returns the id.
qint64 NewCounterparty(Database& db);
// "Сохранить": the details, Edit true, Type and Filial emptied. False when
// no row has this id.
bool SaveCounterparty(Database& db, qint64 id, const CounterpartyDetails& details);
// "Удалить", without asking.
void DeleteCounterparty(Database& db, qint64 id);

// The chosen buyer: Config.ini [ClientInfo] client; 0 when none.
qint64 ChosenBuyerId(const IniFile& settings);
void ChooseBuyer(IniFile& settings, qint64 id);
// The chosen buyer's row; none when no buyer is chosen or the row is gone.
std::optional<Counterparty> ChosenBuyer(ClientContext& ctx);

// The requisites text printed for a counterparty on the invoice documents:
// "<full name> <address>, " and, on a second line, the bank details.
// Without a row the fixed words stay.
QString RequisitesText(const std::optional<Counterparty>& c);

}  // namespace lomerin
