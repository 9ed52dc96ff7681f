/*
 * Brings the client's invoice files from the server into the database and decides which of them
 * stay on the server. GetBills checks the client code, opens a session, lists the names matching
 * billMask and passes them to DownloadBills, which takes each name through an ownership check,
 * fetch, size comparison, import and removal. A refused file is noted in the result and the next
 * one is tried; the server's copy is not removed before its import has succeeded. When the primary
 * FTP server lists nothing, the backup one can be searched with the same mask.
 */
#include "invoices/InvoiceDownload.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ClientContext.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "invoices/InvoiceImport.h"
#include "transport/ExchangeState.h"
#include "transport/OperationLog.h"
#include "transport/TransportNames.h"

namespace lomerin {
namespace {

const QString& logTitle() {
  static const QString t = QStringLiteral("Получение накладных");
  return t;
}

// A whole number held as a double is printed as an integer, so 12.0 gives "12", the form needed
// inside a file name. Other values are taken as trimmed text. Callers check branchCodeSet first.
QString branchText(const QVariant& branchCode) {
  if (branchCode.typeId() == QMetaType::Double && branchCode.toDouble() == qint64(branchCode.toDouble()))
    return QString::number(qint64(branchCode.toDouble()));
  return branchCode.toString().trimmed();
}

// Moves the local copy of a file that could not be stored out of the way
// of the next download; returns where it now lies (empty when it could
// not be kept).
QString keepAside(ClientContext& ctx, const QString& local, const QString& name) {
  const QString folder = ctx.workPath(QString::fromUtf8(kRejectedBillsFolder));
  if (!QDir().mkpath(folder)) return {};
  const QString target = folder + u'/' + name;
  // QFile::rename does not overwrite, so a copy kept from an earlier refusal of the same name has
  // to go first.
  QFile::remove(target);
  if (!QFile::rename(local, target)) return {};
  return QDir::toNativeSeparators(target);
}

}  // namespace

// Client code 123 with branch 4 gives "*.123_4"; without a branch it gives "*.123*". The second
// mask also matches a file of client 1234, so the listing has to be narrowed by ownsBill.
QString billMask(const QString& clientCode, const QVariant& branchCode) {
  if (branchCodeSet(branchCode)) return QStringLiteral("*.") + clientCode + u'_' + branchText(branchCode);
  return QStringLiteral("*.") + clientCode + u'*';
}

bool ownsBill(const QString& name, const QString& clientCode, const QVariant& branchCode) {
  if (branchCodeSet(branchCode)) return name.contains(u'.' + clientCode + u'_' + branchText(branchCode));
  // Without a branch code the part after the last dot decides. For client 123, "a.123" and
  // "a.123_4" are accepted, while "a.1234" and a name with no dot are refused.
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString ext = name.mid(dot + 1);
  return ext == clientCode || ext.startsWith(clientCode + u'_');
}

// With a branch code the imported file is removed from the server. Without one, "a.123" is
// removed, but "a.123_4", which carries a branch, stays unless billDelete is set.
bool removesBillFromServer(const QString& name, bool branchSet, bool billDelete) {
  if (branchSet) return true;
  return !name.contains(u'_') || billDelete;
}

// False means that the SFTP connection was lost and the remaining names were not tried. True does
// not mean that each file arrived: refused ones are in result->failed and result->rejected. The
// result may be null, the session may not.
bool DownloadBills(ClientContext& ctx, ExchangeSession* session, const QStringList& names,
                   const BillDownloadOptions& options, BillDownloadResult* result) {
  UserPort& port = *ctx.port;
  const bool sftp = session->kind() == ExchangeSession::Kind::Sftp;
  const QString clientCode = configText(ctx.db, QStringLiteral("RegistrationCode")).trimmed();
  const QVariant branch = configValue(ctx.db, QStringLiteral("CodFilial"));
  const bool branchSet = branchCodeSet(branch);
  const QString received = QStringLiteral("Получено %1 накладных").arg(names.size());
  session->onProgress = [&](qint64 done, qint64 total) {
    port.setProgressMax(total);
    port.setProgress(done);
    port.processEvents();
  };
  // The session outlives this call, while its progress callback refers to this call's locals. The
  // destructor clears the callback on each way out, including the early return and an exception.
  struct ProgressReset {
    ExchangeSession* s;
    ~ProgressReset() { s->onProgress = nullptr; }
  } reset{session};

  for (const QString& name : names) {
    // A listed name is used as a local file name only when it can mean
    // nothing but a file of the working folder.
    if (!isPlainName(name) || !ownsBill(name, clientCode, branch)) continue;
    const QString local = ctx.workPath(name);
    const QString remote = sftp ? rootName(ctx, session, name) : name;
    // A copy left by an earlier run is never taken for this one.
    QFile::remove(local);
    const TransferLimits bounds = TransferLimits::fromSettings(TransferKind::Invoice, ctx.settings);
    // FTP names are taken in the current folder, and the session is also lent to the log and the
    // import between files, so the root is selected again for each name.
    if (!sftp) session->changeFolder(QStringLiteral("/"));
    if (!session->fetch(remote, local, bounds)) {
      QFile::remove(local);
      // A closed SFTP connection cannot serve the names that follow, so the loop ends here; a
      // refusal on a connection still open goes on to the next name.
      if (sftp && !session->isOpen()) {
        port.showMessage(QStringLiteral("Ошибка полчучения файла Накладных ") + session->errorText());
        port.enableExchangeButtons();
        return false;
      }
      // This file is refused (over the ceiling, too slow, cut off, not
      // whole, unreadable on the server): it stays there, the reason is
      // told, and the next names are still fetched.
      if (result) result->failed << name;
      if (sftp) {
        port.showMessage(QStringLiteral("Ошибка полчучения файла Накладных %1, она оставлена на сервере: %2")
                             .arg(name, session->errorText()));
        if (branchSet) WriteOperationLog(ctx, session, logTitle(), QStringLiteral("Неверный контроль размера накладной"));
      } else {
        port.showMessage(QStringLiteral("Неверный контроль размера накладной %1, она оставлена на сервере: %2")
                             .arg(name, session->errorText()));
        WriteOperationLog(ctx, session, logTitle(), QStringLiteral("Неверный контроль размера накладной"));
      }
      continue;
    }

    RemoteFileInfo info;
    const bool sized = session->size(remote, &info);
    // A missing local file counts as -1 and fails the comparison below. With 1000 bytes here and
    // 1024 on the server, the copy is deleted and never reaches the import. When the server gives
    // no size, info.size is not compared.
    const qint64 localSize = QFileInfo::exists(local) ? LocalFileSize(local) : -1;
    if (!sized || localSize < 0 || localSize != info.size) {
      QFile::remove(local);
      if (result) result->failed << name;
      port.showMessage(sized ? QStringLiteral("Неверный контроль размера накладной %1: получено %2 байт, на сервере %3")
                                   .arg(name)
                                   .arg(localSize)
                                   .arg(info.size)
                             : QStringLiteral("Неверный контроль размера накладной %1: %2").arg(name, session->errorText()));
      if (!sftp || branchSet)
        WriteOperationLog(ctx, session, logTitle(), QStringLiteral("Неверный контроль размера накладной"));
      continue;
    }
    // Over FTP both successes and failures are logged. Over SFTP the branch code decides: with
    // one, failed transfers are logged, without one, successful ones. This entry precedes the
    // import, so it speaks of the transfer only.
    if (!sftp || !branchSet) WriteOperationLog(ctx, session, logTitle(), received);

    BillImportOptions importOptions;
    importOptions.connection = session;
    importOptions.refreshOrderView = options.refreshOrderView;
    const BillImportResult imported = ImportBillFile(ctx, local, importOptions);
    if (!imported.ok) {
      // Nothing of the file was stored: the server keeps it, and the
      // pharmacist gets the local copy to show the supplier.
      const QString kept = keepAside(ctx, local, name);
      QString text = imported.error + QStringLiteral("\nНакладная %1 оставлена на сервере.").arg(name);
      // An empty path means the copy could not be moved, so the message leaves it out. A file
      // still lying in the working folder is deleted before the same name is fetched again.
      if (!kept.isEmpty()) text += QStringLiteral("\nЕё копия сохранена: ") + kept;
      port.showMessage(text);
      if (result) result->rejected << name;
      continue;
    }
    // Reached only after a successful import, as the server's copy is what a refused invoice is
    // fetched from again. A failed removal is shown but does not make the invoice count as failed:
    // its documents are still added to the result.
    if (removesBillFromServer(name, branchSet, ctx.billDeleteChecked)) {
      if (!sftp) session->changeFolder(QStringLiteral("/"));
      // Left there, the invoice comes again with the next download and
      // replaces this copy with its retail prices: the pharmacist is told.
      if (!session->remove(remote))
        port.showMessage(
            QStringLiteral("Накладная %1 загружена, но не удалена с сервера: %2").arg(name, session->errorText()));
    }
    QFile::remove(local);
    if (result) result->docs << imported.docs;
  }
  return true;
}

// The button is disabled for the length of the run, so each way out after that point must enable
// it again: finish, a failed opening and the catch block all do.
BillDownloadResult GetBills(ClientContext& ctx, const BillDownloadOptions& options) {
  BillDownloadResult result;
  UserPort& port = *ctx.port;
  if (!ctx.db.isOpen() || !clientCodeSet(ctx.db)) {
    port.showMessage(QStringLiteral("Нет кода клиента"));
    return result;
  }
  const QString getBill = QStringLiteral("GetBillButton");
  port.setControlEnabled(getBill, false);
  const QString clientCode = configText(ctx.db, QStringLiteral("RegistrationCode")).trimmed();
  const QString mask = billMask(clientCode, configValue(ctx.db, QStringLiteral("CodFilial")));
  ExchangeState& st = exchangeState(ctx);

  // `completed` says that the run reached its end, not that all went well: it is set after a
  // failed listing too, so listingFailed, failed and rejected must be looked at as well.
  auto finish = [&] {
    port.showMessage(QStringLiteral("Обмен завершен"));
    port.setControlEnabled(getBill, true);
    port.setStatusText(QString());
    result.completed = true;
  };
  // The names listed on a session; false (told) when the listing failed.
  auto listBills = [&](ExchangeSession* session, QStringList* names) {
    if (session->kind() == ExchangeSession::Kind::Ftp) session->changeFolder(QStringLiteral("/"));
    if (session->list(rootName(ctx, session, mask), names)) return true;
    result.listingFailed = true;
    port.showMessage(QStringLiteral("Ошибка получения списка накладных: ") + session->errorText());
    return false;
  };

  try {
    if (ctx.sftpChecked) {
      if (!OpenSftpSession(ctx)) {
        // The opening has told why; the button is never left disabled.
        port.setControlEnabled(getBill, true);
        return result;
      }
      // Taken after the opening, because OpenSftpSession puts a new object into st.sftp.
      ExchangeSession* session = st.sftp.get();
      port.setStatusText(QStringLiteral("Загрузка накладных..."));
      QStringList names;
      if (listBills(session, &names)) {
        if (!names.isEmpty()) {
          // The return value is not needed: a lost connection has already been shown, and the run
          // still closes the session and finishes.
          DownloadBills(ctx, session, names, options, &result);
          port.setProgress(0);
        } else {
          port.askYesNo(QStringLiteral("На сервере нет готовых накладных"));
        }
      }
      CloseExchangeSession(ctx, session);
      finish();
      return result;
    }

    if (!OpenFtpSession(ctx)) {
      port.setControlEnabled(getBill, true);
      return result;
    }
    ExchangeSession* www = st.ftpWww.get();
    port.setStatusText(QStringLiteral("Загрузка накладных..."));
    QStringList names;
    if (listBills(www, &names)) {
      if (!names.isEmpty()) {
        DownloadBills(ctx, www, names, options, &result);
        port.setProgress(0);
      } else {
        // Written through the primary connection, which stays open while the backup server is
        // searched and is closed after it.
        WriteOperationLog(ctx, www, logTitle(), QStringLiteral("На сервере нет готовых накладных, смотрим на домашнем"));
        // The backup connection is opened only after a yes. If that opening fails, it has shown
        // its own message and the run ends normally.
        if (port.askYesNo(QStringLiteral("На сервере нет готовых накладных, проверить на запасном?")) &&
            OpenFtpSession(ctx, QStringLiteral("home"))) {
          ExchangeSession* home = st.ftpHome.get();
          QStringList homeNames;
          // An empty list needs no check here: the loop in DownloadBills does nothing with it.
          if (listBills(home, &homeNames)) DownloadBills(ctx, home, homeNames, options, &result);
          port.setProgress(0);
          CloseExchangeSession(ctx, home);
        }
      }
    }
    CloseExchangeSession(ctx, www);
    finish();
    return result;
  } catch (const OperationError& e) {
    port.showMessage(e.text());
    // The session pointers are local to the try block, so the session opened last is reached
    // through the state. `completed` stays false on this path.
    if (st.current) CloseExchangeSession(ctx, st.current);
    port.setControlEnabled(getBill, true);
    port.setStatusText(QString());
    return result;
  }
}

}  // namespace lomerin
