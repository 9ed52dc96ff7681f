/*
 * Brings the supplier's rejection files from the exchange server into table Rejection and reads
 * that table back for display. GetRejections lists the folder, keeps the names that RejectionNames
 * owns and hands them one by one to takeRejectionFile, which fetches, imports and then removes a
 * file; a branch's file goes on to takeBranchFile, where the removal comes before the import. Both
 * store through importRejectionFile, which works in one transaction and remembers the file's hash.
 * All of them write into one RejectionRunResult, and a false from the per-file functions ends the
 * run.
 */
#include "rejections/Rejections.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <vector>

#include "core/ClientContext.h"
#include "core/Formats.h"
#include "core/Text.h"
#include "database/ConfigRow.h"
#include "database/Schema.h"
#include "exchange/Sessions.h"
#include "transport/DownloadRun.h"
#include "transport/OperationLog.h"
#include "transport/TransportNames.h"

namespace lomerin {

namespace {

// parseRejectionLine reads f[0] to f[8] after checking against this number, so a smaller value
// would let it index past the end of a short line.
constexpr int kRejectionFields = 9;
const char* const kSupplierName = "ООО Lomerin";

// A whole number held as a double is printed through qint64, so 7.0 gives "7" with no fraction or
// exponent. The text must equal the one in the file name exactly, since owns() compares it with
// ==.
QString branchText(const QVariant& branch) {
  if (branch.typeId() == QMetaType::Double && branch.toDouble() == qint64(branch.toDouble()))
    return QString::number(qint64(branch.toDouble()));
  return branch.toString().trimmed();
}

// The product as the program writes a number (up to 15 significant
// digits), read back: 12,5 × 3 is 37,5 and not 37,499999....
double decimalProduct(double price, qint64 quantity) {
  // For example 0.1 × 3 is 0.30000000000000004 in binary and comes back as 0.3. If the formatted
  // text cannot be read back, the raw product is used.
  return parseLocalNumber(formatGeneral(price * double(quantity))).value_or(price * double(quantity));
}

}  // namespace

// Letters "OT", code "12" and branch 3 give the mask "OT*.12_3"; without a branch it is "OT*.12*".
// That second mask also matches other clients' names such as "OT1.123", so a listing must still
// pass through owns(). With a branch code takeBranches is forced to false: a branch does not take
// its sisters' files.
RejectionNames rejectionNames(const QString& letters, const QString& clientCode, const QVariant& branchCode,
                              bool takeBranches) {
  const QString code = clientCode.trimmed();
  if (branchCodeSet(branchCode)) {
    const QString branch = branchText(branchCode);
    return {letters + QStringLiteral("*.") + code + u'_' + branch, code, branch, false};
  }
  return {letters + QStringLiteral("*.") + code + u'*', code, QString(), takeBranches};
}

// For client 12 "OT5.12_3" gives true. An empty client code is refused, because the prefix would
// then be a bare "_". takeBranches is not looked at here, so the answer means "the head takes it"
// only for a name that owns() has accepted.
bool RejectionNames::ofBranch(const QString& name) const {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || clientCode.isEmpty() || !branch.isEmpty()) return false;
  return name.mid(dot + 1).startsWith(clientCode + u'_');
}

// With no client code nothing is owned, although the mask would then be "OT*.*" and list
// everything. A name without a point is never owned.
bool RejectionNames::owns(const QString& name) const {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0 || clientCode.isEmpty()) return false;
  const QString ext = name.mid(dot + 1);
  if (!branch.isEmpty()) return ext == clientCode + u'_' + branch;
  return ext == clientCode || (takeBranches && ofBranch(name));
}

// Both codes are read from the configuration at each call, so a download works with the values
// stored when it starts.
RejectionNames rejectionNames(Database& db, bool takeBranches) {
  return rejectionNames(QStringLiteral("OT"), configText(db, QStringLiteral("RegistrationCode")),
                        configValue(db, QStringLiteral("CodFilial")), takeBranches);
}

QStringList takenRejectionNames(const QStringList& listed, const RejectionNames& names) {
  QStringList taken;
  for (const QString& name : listed)
    if (names.owns(name)) taken << name;
  return taken;
}

// The first free name is taken: "OT5.12_3", then "OT5.12_3.1", and so on up to ".999". The result
// is empty when the folder cannot be made, when all these names are taken or when the move fails.
QString keepUnstoredRejection(const QString& workingFolder, const QString& local) {
  const QString folder = workingFolder + u'/' + QString::fromUtf8(kUnstoredRejectionsFolder);
  if (!QDir().mkpath(folder)) return {};
  QString target = folder + u'/' + QFileInfo(local).fileName();
  // An earlier copy of the same name is kept as well.
  for (int i = 1; QFileInfo::exists(target) && i < 1000; ++i)
    target = folder + u'/' + QFileInfo(local).fileName() + QStringLiteral(".%1").arg(i);
  // The loop can end with its last candidate taken as well, hence the second check. QFile::rename
  // does not overwrite an existing file, so an earlier copy is not lost here.
  if (QFileInfo::exists(target) || !QFile::rename(local, target)) return {};
  return target;
}

QString FromSftpName(const QString& name) { return name; }

// Fields are taken by position. A line with price "12.5", 3 rejected and 10 ordered gives
// summReject 37.5 and summ 125. The errors carry no line number; importRejectionFile adds it.
RejectionRow parseRejectionLine(const QString& line) {
  const QStringList f = SplitText(line, QStringLiteral("\t"));
  if (f.size() < kRejectionFields)
    throw OperationError(QStringLiteral("полей %1, нужно не меньше %2").arg(f.size()).arg(kRejectionFields));
  RejectionRow r;
  r.doc = f[0];
  r.code = f[1];
  const QDate date = parseStoredDate(f[2]);
  // RejectionDocuments compares and sorts this column as text, which follows the calendar only for
  // the ISO form. A text that is not a date does not fail the line.
  r.data = date.isValid() ? isoDate(date) : f[2];
  r.name = f[3];
  r.manufacturer = QString(f[4]).remove(u'\'');
  r.serial = f[5];
  // Turned to a decimal comma first, so "12.5" and "12,5" are read alike. The error below quotes
  // the text after this change.
  const QString priceText = QString(f[6]).replace(u'.', u',');
  const std::optional<double> price = parseLocalNumber(priceText);
  if (!price) throw OperationError(QStringLiteral("'%1' не является правильным числом").arg(priceText));
  const std::optional<qint64> rejected = parseInteger(f[7]);
  if (!rejected) throw OperationError(QStringLiteral("'%1' не является правильным целым числом").arg(f[7]));
  const std::optional<qint64> ordered = parseInteger(f[8]);
  if (!ordered) throw OperationError(QStringLiteral("'%1' не является правильным целым числом").arg(f[8]));
  r.price = *price;
  r.quantityReject = *rejected;
  r.quantity = *ordered;
  // The supplier and both sums are not read from the file: they are filled in here from a constant
  // and from the parsed numbers.
  r.producer = QString::fromUtf8(kSupplierName);
  r.summReject = decimalProduct(r.price, r.quantityReject);
  r.summ = decimalProduct(r.price, r.quantity);
  return r;
}

namespace {

// No unique key guards this table; the lookup in importRejectionFile, made in the same transaction
// as the insert, keeps a file from being remembered twice.
const char* const kFilesTable =
    "CREATE TABLE IF NOT EXISTS RejectionFiles (name CHAR(250), size INTEGER, sha256 CHAR(64), imported CHAR(20))";

}  // namespace

// The file is read, measured and split into lines before the transaction opens. Inside it come the
// lookup of the file, the parsing of every line, the comparison with stored rows, the inserts and
// the record of the file. Every failure is thrown before tx.commit(), and the promise that nothing
// is stored rests on that. The file's name is part of its identity, so the local copy must keep
// the server's name.
RejectionImport importRejectionFile(Database& db, const QString& path, UserPort* progress,
                                    const std::function<bool()>& stop) {
  QString error;
  QFile file(path);
  if (!checkLocalFile(path, kRejectionFileLimit, &error))
    throw OperationError(QStringLiteral("Файл отказов: ") + error);
  if (!file.open(QIODevice::ReadOnly))
    throw OperationError(QStringLiteral("Не удается открыть файл \"%1\": %2").arg(path, file.errorString()));
  // One byte more than the limit is asked for, so a file that grew after checkLocalFile is still
  // noticed: 16777217 bytes read means it is over 16777216.
  const QByteArray bytes = file.read(kRejectionFileLimit + 1);
  file.close();
  if (bytes.size() > kRejectionFileLimit)
    throw OperationError(QStringLiteral("Файл отказов \"%1\" больше %2 байт").arg(path).arg(kRejectionFileLimit));
  QStringList lines;
  QString lineError;
  if (!textLines(bytes, &lines, &lineError))
    throw OperationError(QStringLiteral("Файл отказов \"%1\" не загружается: %2").arg(QFileInfo(path).fileName(), lineError));
  const QString name = QFileInfo(path).fileName();
  // Taken over the raw bytes and not the decoded lines, so a file that differs in a single byte
  // counts as another file.
  const QString hash = QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());

  // Nothing else may run inside the transaction: no window events here.
  db.exec(createTableStatement(QStringLiteral("rejection")));
  // Both tables must exist before the statements below are prepared. They are created ahead of the
  // transaction, so they remain even when the import fails.
  db.exec(QString::fromLatin1(kFilesTable));
  Transaction tx(db);
  RejectionImport result;
  // Name, size and hash must all match. The same content under another name is not found here; the
  // comparison of rows further down deals with it.
  Statement seen = db.prepare(
      QStringLiteral("SELECT 1 FROM RejectionFiles WHERE name = :name AND size = :size AND sha256 = :sha256 LIMIT 1"));
  seen.bind(":name", name).bind(":size", qint64(bytes.size())).bind(":sha256", hash);
  if (seen.next()) {
    // Returning without a commit is fine here: nothing has been written yet.
    result.repeated = true;
    return result;
  }
  seen.reset();
  // Every line is read before anything is stored: a file whose lines are
  // all stored already for their orders (the supplier sent the same
  // rejection again under another name) adds nothing.
  std::vector<RejectionRow> rows;
  rows.reserve(size_t(lines.size()));
  for (qsizetype i = 0; i < lines.size(); ++i) {
    // First asked at index 4095, then at 8191 and so on, so a file of fewer than 4096 lines is not
    // interrupted. It is asked only while parsing; once the inserts begin they run to the end.
    if (stop && i % 4096 == 4095 && stop()) throw OperationError(QStringLiteral("загрузка прервана"));
    // A blank line is skipped but still counted, so the number in an error message is the line's
    // place in the file.
    if (isBlankLine(lines[i])) continue;
    try {
      rows.push_back(parseRejectionLine(lines[i]));
    } catch (const OperationError& e) {
      throw OperationError(QStringLiteral("Строка %1: %2").arg(i + 1).arg(e.text()));
    }
  }
  // The rows stored for the file's orders, read once per order.
  auto key = [](const QString& doc, const QString& code, const QString& data, const QString& name,
                const QString& manufacturer, const QString& serial, double price, qint64 rejected, qint64 ordered) {
    // Only the nine fields that come from the file are compared; supplier and sums follow from
    // them. Seventeen digits tell any two different doubles apart, so a price matches only when it
    // is stored as exactly the same value. The separator keeps "1","23" and "12","3" from giving
    // the same key.
    return QStringList{doc, code, data, name, manufacturer, serial, QString::number(price, 'g', 17),
                       QString::number(rejected), QString::number(ordered)}
        .join(QChar(0x1F));
  };
  // A file with no rows starts as false, so it is not reported as a repetition: it is remembered
  // with zero rows, and only an identical file after it counts as repeated.
  bool allStored = !rows.empty();
  {
    // docs limits the queries to one per order: 5000 lines for three orders need three. stored is
    // a set and not a count, so two equal lines in the file are both matched by one stored row.
    QSet<QString> docs, stored;
    Statement ofDoc = db.prepare(QStringLiteral(
        "SELECT doc, code, data, name, manufacturer, serial, price, quantity_reject, quantity FROM Rejection "
        "WHERE doc = :doc"));
    for (const RejectionRow& r : rows) {
      if (docs.contains(r.doc)) continue;
      docs.insert(r.doc);
      ofDoc.reset();
      ofDoc.bind(":doc", r.doc);
      while (ofDoc.next())
        stored.insert(key(ofDoc.text(0), ofDoc.text(1), ofDoc.text(2), ofDoc.text(3), ofDoc.text(4), ofDoc.text(5),
                          ofDoc.real(6), ofDoc.integer(7), ofDoc.integer(8)));
    }
    // One row that is not found is enough to have the whole file inserted, including those of its
    // rows that are stored already.
    for (const RejectionRow& r : rows)
      if (!stored.contains(key(r.doc, r.code, r.data, r.name, r.manufacturer, r.serial, r.price, r.quantityReject,
                               r.quantity))) {
        allStored = false;
        break;
      }
  }
  Statement insert = db.prepare(QStringLiteral(
      "INSERT INTO Rejection (doc, code, data, name, manufacturer, serial, price, quantity_reject, quantity, "
      "producer, summ_reject, summ) VALUES (:doc, :code, :data, :name, :manufacturer, :serial, :price, "
      ":quantity_reject, :quantity, :producer, :summ_reject, :summ)"));
  // Progress is reported as the row's index, which ends at size - 1: for 500 rows the maximum is
  // 499, and the last row fills the bar.
  if (progress) progress->setProgressMax(qint64(rows.size()) - 1);
  // Nothing is inserted when allStored holds, and result.rows stays 0.
  for (size_t i = 0; !allStored && i < rows.size(); ++i) {
    if (progress) progress->setProgress(qint64(i));
    const RejectionRow& r = rows[i];
    insert.reset();
    insert.bind(":doc", r.doc)
        .bind(":code", r.code)
        .bind(":data", r.data)
        .bind(":name", r.name)
        .bind(":manufacturer", r.manufacturer)
        .bind(":serial", r.serial)
        .bind(":price", r.price)
        .bind(":quantity_reject", r.quantityReject)
        .bind(":quantity", r.quantity)
        .bind(":producer", r.producer)
        .bind(":summ_reject", r.summReject)
        .bind(":summ", r.summ);
    insert.run();
    ++result.rows;
  }
  result.repeated = allStored;
  // A file whose rows were all stored already is remembered too, so its next arrival ends at the
  // first lookup without parsing. Rows and record are committed together: one without the other
  // would make the file either come in twice or be taken for stored when it is not.
  Statement remember = db.prepare(QStringLiteral(
      "INSERT INTO RejectionFiles (name, size, sha256, imported) VALUES (:name, :size, :sha256, :imported)"));
  remember.bind(":name", name)
      .bind(":size", qint64(bytes.size()))
      .bind(":sha256", hash)
      .bind(":imported", QDateTime::currentDateTime().toString(Qt::ISODate));
  remember.run();
  tx.commit();
  return result;
}

namespace {

// Puts the progress bar back to zero on success and on failure alike. The order view is refreshed
// after the commit, so it can read the new rows, and not for a repeated file, which changed
// nothing.
RejectionImport importShown(ClientContext& ctx, const QString& path, const RejectionHooks& hooks) {
  RejectionImport done;
  try {
    done = importRejectionFile(ctx.db, path, ctx.port);
  } catch (...) {
    ctx.port->setProgress(0);
    throw;
  }
  ctx.port->setProgress(0);
  if (hooks.refreshOrderView && !done.repeated) hooks.refreshOrderView();
  return done;
}

}  // namespace

// Returns 0 both for a repeated file and for one without rows; a caller that must tell them apart
// needs importRejectionFile.
int ImportRejectionFile(ClientContext& ctx, const QString& path, const RejectionHooks& hooks) {
  return importShown(ctx, path, hooks).rows;
}

namespace {

// Fetches, imports and removes one listed file. False when the line
// dropped (the run ends); a file that cannot be fetched on a live
// connection (unreadable on the server) or imported is left there and the
// user is told.
// A branch's file that the head pharmacy takes, fetched to the working
// folder: it is the head's only once the server has removed it (a file
// the branch has taken meanwhile, or that the server keeps, is the
// branch's to store). Then its rows are stored; when they cannot be, the
// local copy is kept aside, being the only one left.
bool takeBranchFile(ClientContext& ctx, ExchangeSession& session, const QString& remote, const QString& name,
                    const RejectionHooks& hooks, RejectionRunResult& result) {
  UserPort& port = *ctx.port;
  const QString local = ctx.workPath(name);
  const QString shown = shownName(name);
  QString why;
  // The outcome decides what happens to the local copy: Kept drops it, Unknown puts it aside and
  // ends the run, Removed and RemovedLost go on to the import.
  const Removal removal = removeConfirmed(session, remote, &why);
  why = shownReason(why, name);
  if (removal == Removal::Kept) {
    QFile::remove(local);
    result.kept << name;
    port.showMessage(
        QStringLiteral("Файл отказов филиала %1 не удален с сервера, он оставлен для филиала: %2").arg(shown, why));
    return true;
  }
  // Used where the file has left the server, or may have, while its rows are not stored. The entry
  // in notStored makes whole() false.
  auto keepAside = [&](const QString& reason) {
    const QString kept = keepUnstoredRejection(ctx.workingFolder, local);
    QFile::remove(local);
    result.notStored << name;
    port.showMessage(kept.isEmpty()
                         ? QStringLiteral("Файл отказов филиала %1 снят с сервера, но не загружен: %2").arg(shown, reason)
                         : QStringLiteral("Файл отказов филиала %1 снят с сервера, но не загружен: %2\n"
                                          "Он сохранен в файле %3.")
                               .arg(shown, reason, QDir::toNativeSeparators(kept)));
  };
  if (removal == Removal::Unknown) {
    // Maybe the branch's still: not stored here, but not thrown away either.
    keepAside(QStringLiteral("связь с сервером прервалась при его удалении, и неизвестно, удален ли он: ") + why);
    return false;
  }
  RejectionImport done;
  try {
    done = importShown(ctx, local, hooks);
  } catch (const OperationError& e) {
    keepAside(e.text());
    // After Removed the run goes on with the next file; after RemovedLost the false ends it.
    return removal == Removal::Removed;
  }
  QFile::remove(local);
  (done.repeated ? result.repeated : result.imported) << name;
  // The file itself is done, so the run goes on, but linkDropped makes whole() false.
  if (removal == Removal::RemovedLost) {
    result.linkDropped = true;
    port.showMessage(
        QStringLiteral("Файл отказов %1 загружен и удален с сервера, но связь с сервером прервалась").arg(shown));
  }
  return true;
}

// For the pharmacy's own file the order is fetch, import, remove, so a failure before the removal
// leaves the server copy for another run. True means the run may go on, even when this file
// failed; false means the line dropped and the run must end.
bool takeRejectionFile(ClientContext& ctx, ExchangeSession& session, const QString& remote, const QString& name,
                       bool branchFile, const RejectionHooks& hooks, RejectionRunResult& result) {
  UserPort& port = *ctx.port;
  const QString local = ctx.workPath(name);
  const QString shown = shownName(name);
  RemoteFileInfo info;
  // A file of exactly 16777216 bytes still passes. When the server gives no size the fetch goes
  // ahead, and importRejectionFile applies the same limit to the local copy.
  if (session.size(remote, &info) && info.size > kRejectionFileLimit) {
    port.showMessage(QStringLiteral("Файл отказов %1 больше %2 байт, он оставлен на сервере")
                         .arg(shown)
                         .arg(kRejectionFileLimit));
    result.kept << name;
    return true;
  }
  if (!session.fetch(remote, local, TransferLimits::fromSettings(TransferKind::Rejection, ctx.settings))) {
    // A failed transfer may leave part of the file behind, and that must not stay in the working
    // folder under the real name.
    QFile::remove(local);
    if (session.linkLost()) {
      result.kept << name;
      port.showMessage(QStringLiteral("Ошибка полчучения файла отказов %1: связь с сервером прервалась. %2\n"
                                      "Файл оставлен на сервере и будет получен при следующей загрузке.")
                           .arg(shown, shownReason(session.errorText(), name)));
      return false;
    }
    port.showMessage(QStringLiteral("Файл отказов %1 не получен, он оставлен на сервере: %2").arg(shown, shownReason(session.errorText(), name)));
    result.kept << name;
    return true;
  }
  // This must stay ahead of the import: a branch's rows may be stored only after the server has
  // removed the file.
  if (branchFile) return takeBranchFile(ctx, session, remote, name, hooks, result);
  RejectionImport done;
  try {
    done = importShown(ctx, local, hooks);
  } catch (const OperationError& e) {
    // Only OperationError is handled per file. An exception of another kind passes up to
    // GetRejections and ends the whole run.
    QFile::remove(local);
    port.showMessage(QStringLiteral("Файл отказов %1 не загружен, он оставлен на сервере: %2").arg(shown, e.text()));
    result.kept << name;
    return true;
  }
  QFile::remove(local);
  (done.repeated ? result.repeated : result.imported) << name;
  // Its rows are stored: a file left on the server would be imported again
  // (and be found a repetition then). A line that drops at the removal is
  // asked again over a new connection, so that what is told is true.
  QString why;
  const Removal removal = removeConfirmed(session, remote, &why);
  why = shownReason(why, name);
  // The rows are committed by now, so no outcome undoes the import. A file that stays on the
  // server is listed again next time, recognised by its hash, and its removal is tried once more.
  // Only Unknown ends the run.
  switch (removal) {
    case Removal::Removed:
      break;
    case Removal::RemovedLost:
      result.linkDropped = true;
      port.showMessage(
          QStringLiteral("Файл отказов %1 загружен и удален с сервера, но связь с сервером прервалась: %2").arg(shown, why));
      break;
    case Removal::Kept:
      result.notRemoved << name;
      port.showMessage(QStringLiteral("Файл отказов %1 загружен, но не удален с сервера: %2").arg(shown, why));
      break;
    case Removal::Unknown:
      result.notRemoved << name;
      port.showMessage(QStringLiteral("Файл отказов %1 загружен, но связь с сервером прервалась при его удалении, и "
                                      "неизвестно, удален ли он: %2\nЕсли он придет снова, его строки не будут "
                                      "записаны дважды.")
                           .arg(shown, why));
      return false;
  }
  return true;
}

}  // namespace

// The button is disabled for the length of the run and enabled again on each way out. completed is
// set only at the very end, so an early return or a dropped line leaves it false. Errors of the
// listing are thrown to the caller after the session is closed.
RejectionRunResult GetRejections(ClientContext& ctx, const RejectionHooks& hooks) {
  UserPort& port = *ctx.port;
  RejectionRunResult result;
  const QString button = QStringLiteral("GetRejectionButton");
  if (!ClientCodeReady(ctx)) return result;
  port.setControlEnabled(button, false);
  ExchangeSession* session = OpenExchangeSession(ctx);
  if (!session || !session->isOpen()) {
    port.setControlEnabled(button, true);
    return result;
  }
  const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
  // The files imported before, told once for them all.
  auto tellRepeated = [&] {
    if (result.repeated.isEmpty()) return;
    QStringList shown;
    // At most ten names are shown: for 13 repeated files the message has ten names and "и ещё 3".
    for (qsizetype i = 0; i < result.repeated.size() && i < 10; ++i) shown << shownName(result.repeated[i]);
    if (result.repeated.size() > 10) shown << QStringLiteral("и ещё %1").arg(result.repeated.size() - 10);
    port.showMessage((result.repeated.size() == 1 ? QStringLiteral("Файл отказов %1 повторяет уже загруженные отказы: "
                                                                   "его строки не добавлены еще раз.")
                                                  : QStringLiteral("Файлы отказов %1 повторяют уже загруженные отказы: "
                                                                   "их строки не добавлены еще раз."))
                         .arg(shown.join(QStringLiteral(", "))));
  };
  try {
    port.setStatusText(QStringLiteral("Загрузка отказов..."));
    const RejectionNames names = rejectionNames(ctx.db, ctx.billDeleteChecked);
    QString folder;
    QStringList listed;
    bool listedOk = false;
    if (sftp) {
      // Joined without a slash, so baseFolder must be empty or already end with one. Over SFTP
      // full paths are used; otherwise the folder is changed and bare names are enough.
      folder = exchangeState(ctx).baseFolder + QStringLiteral("rejections");
      listedOk = session->list(folder + u'/' + names.mask, &listed);
      for (QString& n : listed) n = FromSftpName(n);
    } else {
      folder = QStringLiteral("/rejections");
      // The list is asked for only after the folder has changed, or the mask would be applied to
      // whatever folder is current.
      listedOk = session->changeFolder(folder) && session->list(names.mask, &listed);
    }
    if (!listedOk) throw OperationError(QStringLiteral("Ошибка получения списка отказов ") + session->errorText());
    if (session->listingCut()) {
      result.listingCut = true;
      port.showMessage(listingCutText(session->listEntryLimit, QStringLiteral("файлы отказов")));
    }
    // Counted before the filter, so it includes names that only the mask matched: for client 12,
    // "OT1.123" is counted here but not taken.
    result.listed = int(listed.size());
    // The names become local paths through ctx.workPath, so those that isPlainName refuses are
    // dropped before that.
    QStringList owned;
    for (const QString& n : takenRejectionNames(listed, names))
      if (isPlainName(n)) owned << n;
    const QStringList taken = namesForThisRun(owned, &result.left);
    const QDeadlineTimer deadline = runDeadline(ctx.settings);
    for (qsizetype i = 0; i < taken.size(); ++i) {
      const QString& name = taken[i];
      // The first file is tried even when the time is already up, so each run with files attempts
      // at least one. With 20 names and the deadline met at i = 5, files 5 to 19 are put off and
      // left grows by 15.
      if (i > 0 && deadline.hasExpired()) {
        result.left += taken.size() - i;
        break;
      }
      const QString remote = sftp ? folder + u'/' + name : name;
      if (!takeRejectionFile(ctx, *session, remote, name, names.ofBranch(name), hooks, result)) {
        result.stopped = true;
        tellRepeated();
        // The file just tried has had its own message and is not counted. With 20 names, a stop at
        // i = 5 and 3 put off earlier, this gives 14 + 3 = 17.
        const qsizetype rest = taken.size() - i - 1 + result.left;
        if (rest > 0) port.showMessage(leftForNextRunText(rest, QStringLiteral("файлов отказов")));
        port.enableExchangeButtons();
        port.setControlEnabled(button, true);
        port.setProgress(0);
        CloseExchangeSession(ctx, session);
        return result;
      }
    }
    tellRepeated();
    if (result.left > 0) port.showMessage(leftForNextRunText(result.left, QStringLiteral("файлов отказов")));
    port.setProgress(0);
    // The folder was changed for the listing, so the session is put back to the root before
    // WriteOperationLog gets it.
    if (!sftp) session->changeFolder(QStringLiteral("/"));
    WriteOperationLog(ctx, session, QStringLiteral("Получение отказов"),
                      QStringLiteral("Получено успешно %1 отказов").arg(result.listed));
  } catch (...) {
    // The result is lost with the exception, but files imported before it stay stored, as each had
    // its own transaction.
    port.setProgress(0);
    CloseExchangeSession(ctx, session);
    port.setControlEnabled(button, true);
    port.setStatusText(QString());
    throw;
  }
  CloseExchangeSession(ctx, session);
  // Counts files and not rows, and leaves out the repeated ones.
  port.showMessage(QStringLiteral("Обмен завершен. Получено отказов: %1").arg(result.imported.size()));
  port.setStatusText(QStringLiteral("Отказы загружены"));
  port.setControlEnabled(button, true);
  port.setStatusText(QString());
  result.completed = true;
  return result;
}

// The period is compared as text: "2024-03-05" lies between "2024-03-01" and "2024-03-31", while a
// stored text such as "n/a" falls outside every such period. DISTINCT covers all three columns, so
// a document whose rows carry two dates appears twice.
QList<RejectionDocument> RejectionDocuments(Database& db, const QDate& start, const QDate& end) {
  Statement q = db.prepare(QStringLiteral(
      "SELECT DISTINCT doc, data, producer FROM Rejection "
      "WHERE data BETWEEN :RejectDateTimeStart AND :RejectDateTimeEnd ORDER BY data, doc"));
  q.bind(":RejectDateTimeStart", isoDate(start)).bind(":RejectDateTimeEnd", isoDate(end));
  QList<RejectionDocument> docs;
  while (q.next()) docs.append({q.text(0), q.text(1), q.text(2)});
  return docs;
}

// The column numbers below follow the order of this SELECT and must change with it. The sums are
// read as stored, not computed again. An unknown document gives an empty list.
QList<RejectionRow> RejectionDocumentLines(Database& db, const QString& doc) {
  Statement q = db.prepare(QStringLiteral(
      "SELECT doc, code, data, name, manufacturer, serial, price, quantity_reject, quantity, producer, "
      "summ_reject, summ FROM Rejection WHERE doc = :doc ORDER BY name"));
  q.bind(":doc", doc);
  QList<RejectionRow> rows;
  while (q.next()) {
    RejectionRow r;
    r.doc = q.text(0);
    r.code = q.text(1);
    r.data = q.text(2);
    r.name = q.text(3);
    r.manufacturer = q.text(4);
    r.serial = q.text(5);
    r.price = q.real(6);
    r.quantityReject = q.integer(7);
    r.quantity = q.integer(8);
    r.producer = q.text(9);
    r.summReject = q.real(10);
    r.summ = q.real(11);
    rows.append(r);
  }
  return rows;
}

// "2024-03-05" becomes "05.03.2024".
QString rejectionDateText(const QString& stored) {
  const QDate d = QDate::fromString(stored, Qt::ISODate);
  return d.isValid() ? displayDate(d) : stored;
}

}  // namespace lomerin
