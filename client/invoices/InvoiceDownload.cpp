#include "invoices/InvoiceDownload.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/ClientContext.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"
#include "invoices/InvoiceImport.h"
#include "transport/DownloadRun.h"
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

QString refusedBillsText(const QList<RefusedBill>& files, bool sftpFetch) {
  if (files.isEmpty()) return {};
  if (files.size() == 1)
    return (sftpFetch ? QStringLiteral("Ошибка полчучения файла Накладных %1, она оставлена на сервере: %2")
                      : QStringLiteral("Неверный контроль размера накладной %1, она оставлена на сервере: %2"))
        .arg(files[0].name, files[0].reason);
  constexpr int kNamed = 10;
  QStringList names;
  QString reasons;
  for (qsizetype i = 0; i < files.size() && i < kNamed; ++i) {
    names << files[i].name;
    reasons += u'\n' + files[i].name + QStringLiteral(": ") + files[i].reason;
  }
  QString listed = names.join(QStringLiteral(", "));
  if (files.size() > kNamed) listed += QStringLiteral(" и ещё %1").arg(files.size() - kNamed);
  return (sftpFetch ? QStringLiteral("Ошибка полчучения файлов накладных: %1") : QStringLiteral("Неверный контроль размера накладных: %1"))
             .arg(files.size()) +
         QStringLiteral("\nФайлы %1 оставлены на сервере и придут со следующей загрузкой накладных.").arg(listed) + reasons;
}

// Client code 123 with branch 4 gives "*.123_4"; without a branch it gives "*.123*". The second
// mask also matches a file of client 1234, so the listing has to be narrowed by ownsBill.
QString billMask(const QString& clientCode, const QVariant& branchCode) {
  if (branchCodeSet(branchCode)) return QStringLiteral("*.") + clientCode + u'_' + branchText(branchCode);
  return QStringLiteral("*.") + clientCode + u'*';
}

bool ownsBill(const QString& name, const QString& clientCode, const QVariant& branchCode) {
  const qsizetype dot = name.lastIndexOf(u'.');
  if (dot < 0) return false;
  const QString ext = name.mid(dot + 1);
  // A branch's own files only: "1.500_2.500" is the head pharmacy's, and
  // "1.500_22" branch 22's; the branch takes and removes what it owns.
  if (branchCodeSet(branchCode)) return ext == clientCode + u'_' + branchText(branchCode);
  return ext == clientCode || ext.startsWith(clientCode + u'_');
}

bool removesBillFromServer(const QString& name, bool branchSet, bool billDelete) {
  if (branchSet) return true;
  // A branch's invoice is addressed to a branch: the underscore is in the
  // client file prefix after the last point, not in the document's own
  // part of the name ("NНК000001_2027СМР.68501" is the head pharmacy's).
  const qsizetype dot = name.lastIndexOf(u'.');
  const bool branchInvoice = dot >= 0 && name.mid(dot + 1).contains(u'_');
  return !branchInvoice || billDelete;
}

bool DownloadBills(ClientContext& ctx, ExchangeSession* session, const QStringList& names,
                   const BillDownloadOptions& options, BillDownloadResult* result) {
  UserPort& port = *ctx.port;
  BillDownloadResult scratch;
  BillDownloadResult& out = result ? *result : scratch;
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
  struct ProgressReset {
    ExchangeSession* s;
    ~ProgressReset() { s->onProgress = nullptr; }
  } reset{session};
  // The run's entries reach the server's log in one append, at its end.
  ServerLogBatch logBatch(ctx, session);

  // A listed name is used as a local file name only when it can mean
  // nothing but a file of the working folder. A server that lists
  // thousands has a fault: one run takes a few hundred of them.
  QStringList owned;
  for (const QString& name : names)
    if (isPlainName(name) && ownsBill(name, clientCode, branch)) owned << name;
  qsizetype left = 0;
  const QStringList taken = namesForThisRun(owned, &left);
  const QDeadlineTimer deadline = runDeadline(ctx.settings);

  // Files refused: told once, at the end, however many.
  QList<RefusedBill> mismatched, unreadable;
  auto tellRefused = [&] {
    const QString logged = QStringLiteral("Неверный контроль размера накладной");
    if (!mismatched.isEmpty()) {
      port.showMessage(refusedBillsText(mismatched));
      if ((!sftp || branchSet) && session->isOpen())
        WriteOperationLog(ctx, session, logTitle(),
                          mismatched.size() == 1 ? logged : refusedBillsText(mismatched).section(u'\n', 0, 0));
    }
    if (!unreadable.isEmpty()) {
      port.showMessage(refusedBillsText(unreadable, true));
      if (branchSet && session->isOpen()) WriteOperationLog(ctx, session, logTitle(), logged);
    }
  };
  auto tellLeft = [&](qsizetype count) {
    out.left = count;
    if (count > 0) port.showMessage(leftForNextRunText(count, QStringLiteral("накладных")));
  };
  for (qsizetype i = 0; i < taken.size(); ++i) {
    const QString& name = taken[i];
    if (i > 0 && deadline.hasExpired()) {
      tellRefused();
      tellLeft(taken.size() - i + left);
      return true;
    }
    const QString shown = shownName(name);
    const QString local = ctx.workPath(name);
    const QString remote = sftp ? rootName(ctx, session, name) : name;
    // A copy left by an earlier run is never taken for this one.
    QFile::remove(local);
    const TransferLimits bounds = TransferLimits::fromSettings(TransferKind::Invoice, ctx.settings);
    if (!sftp) session->changeFolder(QStringLiteral("/"));
    // The size the server reports is read once, before the transfer: the
    // fetch compares what arrives with it (and asks no second time), and
    // the local copy is checked against it below.
    RemoteFileInfo info;
    const bool sized = session->size(remote, &info);
    if (!sized && !session->linkLost()) {
      out.failed << name;
      mismatched << RefusedBill{shown, shownReason(session->errorText(), name)};
      continue;
    }
    if (!sized || !session->fetch(remote, local, bounds)) {
      QFile::remove(local);
      if (session->linkLost()) {
        // The line dropped or the server went silent: this file and the
        // rest stay on the server for the next download.
        tellRefused();
        out.failed << name;
        out.stopped = true;
        QString text = QStringLiteral("Ошибка полчучения файла Накладных %1: связь с сервером прервалась. %2\n"
                                      "Накладная оставлена на сервере")
                           .arg(shown, shownReason(session->errorText(), name));
        const qsizetype rest = taken.size() - i - 1 + left;
        text += rest > 0 ? QStringLiteral("; остальные (%1) будут получены при следующей загрузке.").arg(rest)
                         : QStringLiteral(".");
        port.showMessage(text);
        port.enableExchangeButtons();
        return false;
      }
      // This file is refused (over the ceiling, too slow, cut off, not
      // whole, unreadable on the server): it stays there, the reason is
      // told, and the next names are still fetched.
      out.failed << name;
      (sftp ? unreadable : mismatched) << RefusedBill{shown, shownReason(session->errorText(), name)};
      continue;
    }

    const qint64 localSize = QFileInfo::exists(local) ? LocalFileSize(local) : -1;
    if (localSize < 0 || localSize != info.size) {
      QFile::remove(local);
      out.failed << name;
      mismatched << RefusedBill{shown, QStringLiteral("получено %1 байт, на сервере %2").arg(localSize).arg(info.size)};
      continue;
    }
    if (!sftp || !branchSet) WriteOperationLog(ctx, session, logTitle(), received);

    BillImportOptions importOptions;
    importOptions.connection = session;
    importOptions.refreshOrderView = options.refreshOrderView;
    const BillImportResult imported = ImportBillFile(ctx, local, importOptions);
    if (!imported.ok) {
      // Nothing of the file was stored: the server keeps it, and the
      // pharmacist gets the local copy to show the supplier.
      const QString kept = keepAside(ctx, local, name);
      QString text = imported.error + QStringLiteral("\nНакладная %1 оставлена на сервере.").arg(shown);
      if (!kept.isEmpty()) text += QStringLiteral("\nЕё копия сохранена: ") + kept;
      port.showMessage(text);
      out.rejected << name;
      continue;
    }
    QFile::remove(local);
    out.docs << imported.docs;
    const QString replaced = replacedInvoicesText(imported);
    if (!replaced.isEmpty()) port.showMessage(replaced);
    if (removesBillFromServer(name, branchSet, ctx.billDeleteChecked)) {
      if (!sftp) session->changeFolder(QStringLiteral("/"));
      // Left there, the invoice comes again with the next download (and
      // replaces this copy, retail prices and all, should the supplier
      // change it meanwhile): the pharmacist is told. A line that drops at
      // the removal is asked again over a new connection, so that what is
      // told is what the server holds.
      QString why;
      const Removal removal = removeConfirmed(*session, remote, &why);
      why = shownReason(why, name);
      switch (removal) {
        case Removal::Removed:
          break;
        case Removal::RemovedLost:
          out.linkDropped = true;
          port.showMessage(QStringLiteral("Накладная %1 загружена и удалена с сервера, но связь с сервером прервалась: %2")
                               .arg(shown, why));
          break;
        case Removal::Kept:
          out.notRemoved << name;
          port.showMessage(QStringLiteral("Накладная %1 загружена, но не удалена с сервера: %2").arg(shown, why));
          break;
        case Removal::Unknown:
          out.notRemoved << name;
          port.showMessage(QStringLiteral("Накладная %1 загружена, но связь с сервером прервалась при её удалении, и "
                                          "неизвестно, удалена ли она: %2\nЕсли она придет снова, она не будет "
                                          "записана дважды.")
                               .arg(shown, why));
          break;
      }
      if (removal == Removal::Unknown || (!session->isOpen() && session->linkLost())) {
        // No new connection could be made: the rest waits for the next run.
        tellRefused();
        out.stopped = true;
        tellLeft(taken.size() - i - 1 + left);
        port.enableExchangeButtons();
        return false;
      }
    }
  }
  tellRefused();
  tellLeft(left);
  return true;
}

BillDownloadResult GetBills(ClientContext& ctx, const BillDownloadOptions& options) {
  BillDownloadResult result;
  UserPort& port = *ctx.port;
  if (!ClientCodeReady(ctx)) return result;
  const QString getBill = QStringLiteral("GetBillButton");
  port.setControlEnabled(getBill, false);
  const QString clientCode = configText(ctx.db, QStringLiteral("RegistrationCode")).trimmed();
  const QString mask = billMask(clientCode, configValue(ctx.db, QStringLiteral("CodFilial")));
  ExchangeState& st = exchangeState(ctx);

  auto finish = [&] {
    port.showMessage(QStringLiteral("Обмен завершен. Получено накладных: %1").arg(result.docs.size()));
    port.setControlEnabled(getBill, true);
    port.setStatusText(QString());
    result.completed = true;
  };
  // The names listed on a session; false (told) when the listing failed.
  auto listBills = [&](ExchangeSession* session, QStringList* names) {
    if (session->kind() == ExchangeSession::Kind::Ftp) session->changeFolder(QStringLiteral("/"));
    if (session->list(rootName(ctx, session, mask), names)) {
      if (session->listingCut()) {
        result.listingCut = true;
        port.showMessage(listingCutText(session->listEntryLimit, QStringLiteral("накладные")));
      }
      return true;
    }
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
      ExchangeSession* session = st.sftp.get();
      port.setStatusText(QStringLiteral("Загрузка накладных..."));
      QStringList names;
      if (listBills(session, &names)) {
        if (!names.isEmpty()) {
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
        WriteOperationLog(ctx, www, logTitle(), QStringLiteral("На сервере нет готовых накладных, смотрим на домашнем"));
        if (port.askYesNo(QStringLiteral("На сервере нет готовых накладных, проверить на запасном?")) &&
            OpenFtpSession(ctx, QStringLiteral("home"))) {
          ExchangeSession* home = st.ftpHome.get();
          QStringList homeNames;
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
    if (st.current) CloseExchangeSession(ctx, st.current);
    port.setControlEnabled(getBill, true);
    port.setStatusText(QString());
    return result;
  }
}

}  // namespace lomerin
