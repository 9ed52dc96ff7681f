#include "exchange/ClientSettings.h"

#include <QFile>
#include <QFileInfo>
#include <QVariant>
#include <limits>
#include <optional>

#include "announcements/Announcements.h"
#include "database/ConfigRow.h"
#include "core/Database.h"
#include "transport/ExchangeSession.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/Formats.h"
#include "core/Text.h"

namespace lomerin {
namespace {

// Resets the progress bar however the import ends.
class ProgressReset {
 public:
  explicit ProgressReset(UserPort* port) : port_(port) {}
  ~ProgressReset() {
    if (port_) port_->setProgress(0);
  }

 private:
  UserPort* port_;
};

OperationError lineError(const QString& file, int line, const QString& what) {
  return OperationError(QStringLiteral("Ошибка в файле %1, строка %2: %3").arg(file).arg(line).arg(what));
}

// Client codes name files on the server: nothing that could leave the folder.
bool safeClientCode(const QString& code) {
  for (QChar c : code) {
    const char16_t u = c.unicode();
    const bool ok = (u >= u'0' && u <= u'9') || (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || u == u'-';
    if (!ok) return false;
  }
  return true;
}

// Empty (the first variant) or one or two digits.
bool validPriceNumber(const QString& text) {
  const QString t = text.trimmed();
  if (t.size() > 2) return false;
  for (QChar c : t)
    if (c < u'0' || c > u'9') return false;
  return true;
}

bool allDigits(const QString& text) {
  if (text.isEmpty()) return false;
  for (QChar c : text)
    if (c < u'0' || c > u'9') return false;
  return true;
}

// A number as the supplier writes it: decimal comma, or a point.
std::optional<double> parseNumber(const QString& text) {
  if (auto v = parseLocalNumber(text)) return v;
  return parsePointNumber(text);
}

// The first line of config.inf, checked before anything is written. Only
// the fields that the case writes are read and checked: the vital-drug caps
// (fields 4 to 6) when the row exists with the automatic control on, the
// margin of field 17 for a row that exists, that of field 18 for a new one.
// A field this client ignores cannot refuse the whole file.
struct SettingsLine {
  QString registrationCode, priceNumber, region, name, filial, pname;
  QVariant m50, o50d500, o500, codFilial, discount;
  double marginExisting = -1;  // field 17, for a row that exists
  double marginNew = -1;       // field 18, for a row created now
};

struct SettingsCase {
  bool rowExists = false;
  bool capsApply = false;  // the row exists and `autojv` is on
};

SettingsLine parseSettingsLine(const QStringList& f, const SettingsCase& use) {
  const QString file = QString::fromLatin1(kClientSettingsFile);
  if (f.size() < 11)
    throw lineError(file, 1, QStringLiteral("полей %1, а должно быть не меньше 11").arg(f.size()));
  SettingsLine s;
  s.registrationCode = f[0].trimmed();
  if (!safeClientCode(s.registrationCode))
    throw lineError(file, 1, QStringLiteral("недопустимый код клиента \"%1\"").arg(f[0]));
  // The price variant names the server's price file and takes part in
  // arithmetic there: a number of at most two digits, as the column holds.
  s.priceNumber = f[1];
  if (!validPriceNumber(s.priceNumber))
    throw lineError(file, 1, QStringLiteral("вариант прайса \"%1\" не число от 0 до 99").arg(f[1]));
  s.region = f[2];
  s.name = f[6];
  s.filial = f[8];
  s.pname = f[10];

  // Integers are read as 32-bit numbers where they are used: a value
  // outside the range is refused here rather than cut there.
  auto integerField = [&](int index, const char* what, qint64 low, qint64 high) -> QVariant {
    const QString t = f[index].trimmed();
    if (t.isEmpty()) return {};
    const auto v = parseInteger(t);
    if (!v) throw lineError(file, 1, QStringLiteral("%1 \"%2\" не целое число").arg(QString::fromUtf8(what), f[index]));
    if (*v < low || *v > high)
      throw lineError(file, 1, QStringLiteral("%1 \"%2\" вне допустимых пределов (от %3 до %4)")
                                   .arg(QString::fromUtf8(what), f[index])
                                   .arg(low)
                                   .arg(high));
    return QVariant::fromValue<qint64>(*v);
  };
  const qint64 intMin = std::numeric_limits<int>::min(), intMax = std::numeric_limits<int>::max();
  auto numberField = [&](int index, const char* what) -> std::optional<double> {
    const QString t = f[index].trimmed();
    if (t.isEmpty()) return std::nullopt;
    const auto v = parseNumber(t);
    if (!v) throw lineError(file, 1, QStringLiteral("%1 \"%2\" не число").arg(QString::fromUtf8(what), f[index]));
    return v;
  };

  if (use.capsApply) {
    s.m50 = integerField(3, "наценка до 50 руб.", intMin, intMax);
    s.o50d500 = integerField(4, "наценка от 50 до 500 руб.", intMin, intMax);
    s.o500 = integerField(5, "наценка свыше 500 руб.", intMin, intMax);
  }
  // The branch code as the pharmacist may enter it: up to nine digits.
  s.codFilial = integerField(7, "код филиала", 0, 999999999);
  if (const auto d = numberField(9, "скидка")) s.discount = *d;
  if (f.size() >= 18) {
    // An empty margin means "none", as for field 18 of a new row.
    if (use.rowExists)
      s.marginExisting = numberField(16, "наценка аптеки").value_or(-1);
    else
      s.marginNew = numberField(17, "наценка аптеки").value_or(-1);
  }
  return s;
}

// Every exchange takes the settings again, and mostly they are what the row
// holds: the row is written only where a value differs, so that an
// unchanged refresh leaves the file (and whatever watches it) alone.
void writeSettings(Database& db, const SettingsCase& use, const SettingsLine& s) {
  if (!db.hasColumn(QStringLiteral("config"), QStringLiteral("Pharmacy_margin")))
    db.exec(QStringLiteral("ALTER TABLE config ADD COLUMN Pharmacy_margin FLOAT"));

  if (use.rowExists) {
    Statement up = db.prepare(QStringLiteral(
        "UPDATE config SET RegistrationCode = ?1, PriceNumber = ?2, Region = ?3, name = ?4, CodFilial = ?5, "
        "filial = ?6, Discount = ?7, pname = ?8, version = ?9, Pharmacy_margin = ?10 "
        "WHERE rowid = (SELECT min(rowid) FROM config) AND (RegistrationCode IS NOT ?1 OR PriceNumber IS NOT ?2 OR "
        "Region IS NOT ?3 OR name IS NOT ?4 OR CodFilial IS NOT ?5 OR filial IS NOT ?6 OR Discount IS NOT ?7 OR "
        "pname IS NOT ?8 OR version IS NOT ?9 OR Pharmacy_margin IS NOT ?10)"));
    up.bind(1, s.registrationCode).bind(2, s.priceNumber).bind(3, s.region).bind(4, s.name);
    up.bind(5, s.codFilial).bind(6, s.filial).bind(7, s.discount).bind(8, s.pname);
    up.bind(9, programVersion()).bindDouble(10, s.marginExisting);
    up.run();
    // With the automatic control of vital-drug margins the supplier's caps apply.
    if (use.capsApply) {
      Statement caps = db.prepare(QStringLiteral(
          "UPDATE config SET m50 = ?1, o50d500 = ?2, o500 = ?3 WHERE rowid = (SELECT min(rowid) FROM config) "
          "AND (m50 IS NOT ?1 OR o50d500 IS NOT ?2 OR o500 IS NOT ?3)"));
      caps.bind(1, s.m50).bind(2, s.o50d500).bind(3, s.o500);
      caps.run();
    }
    return;
  }
  // A new row has no automatic control yet: the caps start at 0.
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO config (RegistrationCode, PriceNumber, Region, m50, o50d500, o500, name, CodFilial, filial, "
      "Discount, pname, version, Pharmacy_margin) VALUES (?1, ?2, ?3, 0, 0, 0, ?4, ?5, ?6, ?7, ?8, ?9, ?10)"));
  ins.bind(1, s.registrationCode).bind(2, s.priceNumber).bind(3, s.region).bind(4, s.name);
  ins.bind(5, s.codFilial).bind(6, s.filial).bind(7, s.discount).bind(8, s.pname);
  ins.bind(9, programVersion()).bindDouble(10, s.marginNew);
  ins.run();
}

QString remoteName(const ExchangeSession& session, const QString& baseFolder, const QString& name) {
  return session.kind() == ExchangeSession::Kind::Sftp ? baseFolder + name : name;
}

// The branch a workstation already is: the one typed at its registration,
// or the one its config row holds once it has a client code. The supplier's
// settings file cannot make it another branch (or the head pharmacy, which
// takes and deletes the head's invoices) behind the pharmacist's back.
struct KnownBranch {
  bool known = false;
  bool typed = false;  // typed just now, at the registration
  QVariant code;       // null or 0: the head pharmacy
  QString clientCode;  // the client code it belongs to
};

KnownBranch branchOfRow(Database& db) {
  KnownBranch k;
  if (!hasConfigRow(db) || !clientCodeSet(db)) return k;
  k.known = true;
  k.code = configValue(db, QStringLiteral("CodFilial"));
  k.clientCode = configText(db, QStringLiteral("RegistrationCode")).trimmed();
  return k;
}

QString branchNominative(const QString& branch) {
  return branch.isEmpty() ? QStringLiteral("головная аптека") : QStringLiteral("филиал ") + branch;
}
QString branchDative(const QString& branch) {
  return branch.isEmpty() ? QStringLiteral("головной аптеке") : QStringLiteral("филиалу ") + branch;
}

// The refusal of a settings file that names another client code or branch.
class IdentityRefused : public OperationError {
 public:
  using OperationError::OperationError;
};

// The workstation as the messages name it: "код клиента 68501, филиал 3".
QString identityText(const QString& code, const QString& branch) {
  return QStringLiteral("код клиента %1, %2").arg(code, branchNominative(branch));
}

// What to do after a refused file, for the one who can do it. `what`
// tells what the file says; `change` is "Филиал не изменен" or the like.
[[noreturn]] void refuseIdentity(ClientContext& ctx, const KnownBranch& known, const QString& what,
                                 const QString& change, const QString& checkField, const QString& moved,
                                 const QString& newCode, const QString& newBranch) {
  if (known.typed)
    throw IdentityRefused(what + QStringLiteral(" Настройки поставщика не приняты, коды не сохранены. Проверьте %1; "
                                                 "если он верен, сообщите поставщику об ошибке в файле настроек.")
                                     .arg(checkField));
  QString next;
  if (ctx.confirmBranchChange)
    next = QStringLiteral("Если рабочее место %1, ответьте «Да» на этот вопрос при следующем обмене; иначе "
                          "сообщите поставщику об ошибке в файле настроек.")
               .arg(moved);
  else
    next = QStringLiteral("Если рабочее место %1, ответьте «Да» на вопрос об этом в окне программы или "
                          "зарегистрируйте рабочее место заново (register %2%3); иначе сообщите поставщику об "
                          "ошибке в файле настроек.")
               .arg(moved, newCode, newBranch.isEmpty() ? QString() : u' ' + newBranch);
  throw IdentityRefused(what + u' ' + change + QStringLiteral(", настройки поставщика не приняты. ") + next);
}

// The branch to store: the file's when it names the known branch (or when
// no branch is known yet), the known one when the file's field is empty;
// another branch only when the pharmacist agrees to it. Throws
// OperationError with the refusal otherwise.
QVariant branchToStore(ClientContext& ctx, const KnownBranch& known, const QVariant& fromFile) {
  if (!known.known) return fromFile;
  if (fromFile.isNull()) return known.code;  // an empty field says nothing about the branch
  const QString was = branchCodeText(known.code), now = branchCodeText(fromFile);
  if (was == now) return fromFile;
  const QString as =
      known.typed ? QStringLiteral("при регистрации указано:") : QStringLiteral("оно зарегистрировано как");
  const QString what = QStringLiteral("Файл настроек поставщика относит это рабочее место к %1, а %2 %3.")
                           .arg(branchDative(now), as, branchNominative(was));
  if (ctx.confirmBranchChange &&
      ctx.confirmBranchChange(what + QStringLiteral("\nСменить филиал рабочего места? Накладные и отказы будут "
                                                    "получаться для: %1.")
                                         .arg(branchNominative(now))))
    return fromFile;
  refuseIdentity(ctx, known, what, QStringLiteral("Филиал не изменен"), QStringLiteral("код филиала"),
                 QStringLiteral("перешло в другой филиал"), configText(ctx.db, QStringLiteral("RegistrationCode")),
                 now);
}

// The client code and branch to store. A file that names another client
// code than the workstation's is asked as the branch is, the question
// naming the whole identity it would take; the branch then follows the
// file (an empty field keeps the branch). Throws OperationError with the
// refusal otherwise.
void identityToStore(ClientContext& ctx, const KnownBranch& known, QString* code, QVariant* branch) {
  if (!known.known || code->trimmed() == known.clientCode) {
    *branch = branchToStore(ctx, known, *branch);
    return;
  }
  const QString newCode = code->trimmed();
  const QVariant newBranch = branch->isNull() ? known.code : *branch;
  const QString wasText = identityText(known.clientCode, branchCodeText(known.code));
  const QString nowText = identityText(newCode, branchCodeText(newBranch));
  const QString as =
      known.typed ? QStringLiteral("при регистрации указано:") : QStringLiteral("оно зарегистрировано как");
  const QString what =
      QStringLiteral("Файл настроек поставщика относит это рабочее место к другому клиенту (%1), а %2 %3.")
          .arg(nowText, as, wasText);
  if (ctx.confirmBranchChange &&
      ctx.confirmBranchChange(what + QStringLiteral("\nСменить код клиента рабочего места? Заказы будут "
                                                    "отправляться, а накладные и отказы получаться для: %1.")
                                         .arg(nowText))) {
    *branch = newBranch;
    return;
  }
  refuseIdentity(ctx, known, what, QStringLiteral("Код клиента не изменен"), QStringLiteral("код клиента"),
                 QStringLiteral("перешло к другому коду клиента"), newCode, branchCodeText(newBranch));
}

// ImportClientSettings, with the branch the workstation is known as.
void importClientSettings(ClientContext& ctx, const KnownBranch& known) {
  Database& db = ctx.db;
  const QString path = ctx.workPath(QString::fromLatin1(kClientSettingsFile));
  if (QFileInfo::exists(path)) {
    QStringList lines;
    QString error;
    if (!readTextLines(path, &lines, &error)) throw OperationError(error);
    const QStringList fields = lines.isEmpty() ? QStringList{} : SplitText(lines.first(), QStringLiteral(";"));
    SettingsCase use;
    use.rowExists = hasConfigRow(db);
    use.capsApply = use.rowExists && configValue(db, QStringLiteral("autojv")).toBool();
    SettingsLine s = parseSettingsLine(fields, use);
    // Nor does an empty client code field unregister the workstation.
    if (known.known && s.registrationCode.isEmpty()) s.registrationCode = known.clientCode;
    try {
      identityToStore(ctx, known, &s.registrationCode, &s.codFilial);
    } catch (const OperationError&) {
      // Nothing to take from it later: the next refresh fetches it anew.
      QFile::remove(path);
      throw;
    }
    Transaction tr(db);
    writeSettings(db, use, s);
    tr.commit();
    QFile::remove(path);
  }
  if (!ctx.port) return;
  const QString title = WindowTitleFromConfig(db);
  if (!title.isEmpty()) ctx.port->setWindowTitle(title);
  ctx.baseCaption = ctx.port->windowTitle();
}

}  // namespace

void ImportContractors(ClientContext& ctx, const QString& path) {
  if (!QFileInfo::exists(path)) return;
  QStringList lines;
  QString error;
  if (!readTextLines(path, &lines, &error)) throw OperationError(error);
  const QString file = QFileInfo(path).fileName();
  Database& db = ctx.db;
  ProgressReset resetProgress(ctx.port);
  if (ctx.port) ctx.port->setProgressMax(lines.size());

  Transaction tr(db);
  Statement known = db.prepare(QStringLiteral("SELECT 1 FROM contractors WHERE rtrim(sname) = rtrim(?1) LIMIT 1"));
  // The next free id, not the row count: ids address the rows, and a count
  // would repeat the id of a row after an earlier one was deleted.
  Statement nextId = db.prepare(QStringLiteral("SELECT coalesce(max(id), 0) + 1 FROM contractors"));
  Statement ins = db.prepare(QStringLiteral(
      "INSERT INTO contractors (id, sname, pname, address, CurrentAccount, bank, CorrespondentAccounts, BIK, "
      "Director, BookKeeper, StorageManager, Edit, Type) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, 0, ?12)"));
  const QString supplierType = QStringLiteral("Поставщики");
  for (qsizetype i = 0; i < lines.size(); ++i) {
    if (ctx.port) ctx.port->setProgress(i);
    if (lines[i].trimmed().isEmpty()) continue;
    const QStringList f = SplitText(lines[i], QStringLiteral("\t"));
    if (f.size() < 10)
      throw lineError(file, int(i + 1), QStringLiteral("полей %1, а должно быть не меньше 10").arg(f.size()));
    known.reset();
    known.bind(1, f[0]);
    const bool exists = known.next();
    known.reset();
    if (exists) continue;  // known counterparties keep their details
    nextId.reset();
    nextId.next();
    const qint64 id = nextId.integer(0);
    nextId.reset();
    ins.reset();
    ins.bindInt(1, id);
    for (int k = 0; k < 10; ++k) ins.bindText(k + 2, f[k]);
    ins.bindText(12, supplierType);
    ins.run();
  }
  tr.commit();
  QFile::remove(path);
}

void ImportClientSettings(ClientContext& ctx) { importClientSettings(ctx, branchOfRow(ctx.db)); }

QString WindowTitleFromConfig(Database& db) {
  if (!hasConfigRow(db)) return {};
  const QString head = QStringLiteral("Lomerin-Клиент: ") + programVersion() + QStringLiteral(" Клиент: ") +
                       configText(db, QStringLiteral("name"));
  const QString region = QStringLiteral(" Регион: ") + configText(db, QStringLiteral("Region"));
  if (branchCodeSet(configValue(db, QStringLiteral("CodFilial"))))
    return head + QStringLiteral(" Филиал: ") + configText(db, QStringLiteral("filial")) + region;
  if (!configValue(db, QStringLiteral("RegistrationCode")).isNull()) return head + region;
  return {};
}

bool RefreshClientSettings(ClientContext& ctx, ExchangeSession& session, const QString& baseFolder,
                           bool* branchRefused) {
  UserPort& port = *ctx.port;
  if (branchRefused) *branchRefused = false;
  const bool sftp = session.kind() == ExchangeSession::Kind::Sftp;
  const QString contractorsName = QString::fromLatin1(kContractorsFile);
  const QString contractorsLocal = ctx.workPath(contractorsName);
  const TransferLimits limits = TransferLimits::fromSettings(TransferKind::Settings, ctx.settings);
  try {
    if (sftp) port.setStatusText(QStringLiteral("Получаем настройки..."));
    if (!session.fetch(remoteName(session, baseFolder, contractorsName), contractorsLocal, limits)) {
      port.showMessage((sftp ? QStringLiteral("Ошибка полчучения файла Contractor.abf ") : QStringLiteral("Ошибка ")) +
                       session.errorText());
      port.enableExchangeButtons();
    }
    // Also a file left by an earlier fetch whose import failed.
    ImportContractors(ctx, contractorsLocal);
    port.setStatusText(QStringLiteral("Получаем данные..."));

    if (!ctx.registeringCodes && hasConfigRow(ctx.db) && clientCodeSet(ctx.db)) {
      const QString name = clientFilePrefix(ctx.db) + QStringLiteral(".ini");
      if (!sftp) {
        RemoteFileInfo info;
        port.setProgressMax(session.size(name, &info) ? info.size : 0);
      }
      if (!session.fetch(remoteName(session, baseFolder, name), ctx.workPath(QString::fromLatin1(kClientSettingsFile)),
                         limits)) {
        port.showMessage((sftp ? QStringLiteral("Ошибка полчучения файла настроек ") : QStringLiteral("Ошибка ")) +
                         session.errorText());
        port.enableExchangeButtons();
        port.setProgress(0);
        return false;
      }
      ImportClientSettings(ctx);
      // Its failures are shown by it; the session goes on without them.
      FetchAnnouncements(ctx, session, baseFolder);
      if (!sftp) session.changeFolder(QStringLiteral("/"));
      port.setControlEnabled(QStringLiteral("PriceExportButton"), true);
    }
    port.setProgress(0);
    return true;
  } catch (const IdentityRefused& e) {
    if (branchRefused) *branchRefused = true;
    port.showMessage(e.text());
    port.enableExchangeButtons();
    port.setProgress(0);
    return false;
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    port.enableExchangeButtons();
    port.setProgress(0);
    return false;
  }
}

QString unknownClientCodeText(const QString& code, const QString& branch) {
  const QString who = branch.isEmpty()
                          ? QStringLiteral("Код клиента %1").arg(code)
                          : QStringLiteral("Код клиента %1 с кодом филиала %2").arg(code, branch);
  return who + QStringLiteral(" не известен поставщику: настроек для него на сервере нет. "
                              "Проверьте код, выданный поставщиком, и введите его снова.");
}

QString unknownBranchText(const QString& code, const QString& branch) {
  return QStringLiteral("У поставщика нет филиала %1 для кода клиента %2: настроек этого филиала на сервере нет. "
                        "Проверьте код филиала, выданный поставщиком, и введите его снова (для головной аптеки "
                        "код филиала не вводится).")
      .arg(branch, code);
}

bool CheckTypedCodes(UserPort& port, const QString& clientCode, const QString& branchCode) {
  const QString code = clientCode.trimmed();
  const QString branch = branchCode.trimmed();
  // The supplier's customer and branch numbers; they also become part of
  // server file names.
  if (code.size() > 10 || !allDigits(code)) {
    port.showMessage(QStringLiteral("Код клиента: только цифры, не больше 10"));
    return false;
  }
  if (!branch.isEmpty() && (!allDigits(branch) || branch.size() > 9)) {
    port.showMessage(QStringLiteral("Код филиала: только цифры, не больше 9"));
    return false;
  }
  return true;
}

bool RegisterClient(ClientContext& ctx, ExchangeSession& session, const QString& clientCode,
                    const QString& branchCode, const QString& baseFolder) {
  UserPort& port = *ctx.port;
  if (!CheckTypedCodes(port, clientCode, branchCode)) return false;
  const QString code = clientCode.trimmed();
  const QString branch = branchCode.trimmed();
  const bool sftp = session.kind() == ExchangeSession::Kind::Sftp;
  const QString local = ctx.workPath(QString::fromLatin1(kClientSettingsFile));
  try {
    // The settings file is named by the codes as typed. The file carries
    // both codes and its import stores them, creating the config row when
    // there is none; a code the supplier has no settings for is not kept,
    // so the pharmacy stays unregistered and is asked again. The branch
    // typed is the workstation's: the file may leave its field empty, but
    // not name another branch unasked.
    KnownBranch typed;
    typed.known = true;
    typed.typed = true;
    typed.code = branch.isEmpty() ? QVariant() : QVariant::fromValue<qint64>(branch.toLongLong());
    typed.clientCode = code;
    const QString prefix = branchCodeSet(typed.code) ? code + u'_' + branchCodeText(typed.code) : code;
    const QString name = prefix + QStringLiteral(".ini");
    if (!sftp) session.changeFolder(QStringLiteral("/"));
    if (!session.fetch(remoteName(session, baseFolder, name), local,
                       TransferLimits::fromSettings(TransferKind::Settings, ctx.settings))) {
      QFile::remove(local);
      // No settings under this name: the supplier does not know the code
      // or has no such branch for it (a typing error, most often), which
      // waiting will not mend.
      if (session.nameState(remoteName(session, baseFolder, name)) == ExchangeSession::NameState::Free) {
        const bool codeKnown =
            prefix != code && session.nameState(remoteName(session, baseFolder, code + QStringLiteral(".ini"))) ==
                                  ExchangeSession::NameState::Taken;
        port.showMessage(codeKnown ? unknownBranchText(code, branchCodeText(typed.code))
                                   : unknownClientCodeText(code, branch));
        return false;
      }
      port.showMessage((sftp ? QStringLiteral("Ошибка полчучения файла настроек ") : QStringLiteral("Ошибка ")) +
                       session.errorText());
      return false;
    }
    importClientSettings(ctx, typed);
    return true;
  } catch (const OperationError& e) {
    // A settings file that could not be taken is not kept for later.
    QFile::remove(local);
    port.showMessage(e.text());
    return false;
  }
}

}  // namespace lomerin
