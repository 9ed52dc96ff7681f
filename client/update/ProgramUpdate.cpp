#include "update/ProgramUpdate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/Text.h"
#include "core/UpdateSignature.h"
#include "exchange/Sessions.h"
#include "transport/OperationLog.h"

namespace lomerin {
namespace {

constexpr qint64 kMaxFlagFileBytes = 64 * 1024;
constexpr qint64 kMaxVersionFileBytes = 4 * 1024;

// Fetches a root file of the server when its size is known and within the
// limit. False with the layer's error text (or ours).
bool fetchBounded(ExchangeSession& s, const QString& name, const QString& local, qint64 limit, QString* error) {
  RemoteFileInfo info;
  if (!s.size(name, &info)) {
    *error = s.errorText();
    return false;
  }
  if (info.size < 0 || info.size > limit) {
    *error = QStringLiteral("Файл \"%1\" слишком велик").arg(name);
    return false;
  }
  TransferLimits bounds = TransferLimits::defaults(TransferKind::Update);
  bounds.maxBytes = limit;
  if (!s.fetch(name, local, bounds)) {
    *error = s.errorText();
    return false;
  }
  if (QFileInfo(local).size() > limit) {
    QFile::remove(local);
    *error = QStringLiteral("Файл \"%1\" слишком велик").arg(name);
    return false;
  }
  return true;
}

// Puts the fetched module in place of the one in the program folder: it is
// copied beside the target into a file of our own, and that copy, still
// open, is what is verified and then renamed over the target. What happens
// to the fetched file after the copy does not matter.
bool installModule(const QString& fetched, const QString& sig, const QString& target, const QString& key,
                   QString* error) {
  const QString tmp = target + QStringLiteral(".new");
  QFile::remove(tmp);
  QFile in(fetched);
  QFile copy(tmp);
  if (!in.open(QIODevice::ReadOnly) ||
      !copy.open(QIODevice::ReadWrite | QIODevice::NewOnly, QFile::ReadOwner | QFile::WriteOwner)) {
    *error = QStringLiteral("Не удается записать \"%1\"").arg(tmp);
    return false;
  }
  auto drop = [&](const QString& text) {
    copy.close();
    QFile::remove(tmp);
    *error = text;
    return false;
  };
  QByteArray piece(64 * 1024, Qt::Uninitialized);
  qint64 total = 0;
  for (qint64 n; (n = in.read(piece.data(), piece.size())) > 0;) {
    total += n;
    if (total > kMaxSignedFileBytes || copy.write(piece.constData(), n) != n)
      return drop(QStringLiteral("Не удается записать \"%1\"").arg(tmp));
  }
  if (!copy.flush()) return drop(QStringLiteral("Не удается записать \"%1\"").arg(tmp));
  const QString role = QString::fromLatin1(kUpdateModuleRole);
  const SignedFileRule rule{role, newerVersion(programVersion(), installedVersion(target, key, role))};
  QString why;
  if (!verifyOpenFile(copy, fetched, sig, key, rule, &why))
    return drop(QStringLiteral("Полученный модуль обновления не прошёл проверку подписи и удалён; "
                               "будет запущен прежний модуль.\n") +
                why);
  copy.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                      QFile::ReadOther | QFile::ExeOther);
  if (!renameVerified(copy, tmp, target, &why)) return drop(why);
  // The module's statement stays beside it: a later module is taken only
  // when it is not older.
  QFile::remove(signatureNameFor(target));
  QFile::copy(sig, signatureNameFor(target));
  return true;
}

}  // namespace

QString updateModuleFileName() {
#ifdef _WIN32
  return QStringLiteral("update.exe");
#else
  return QStringLiteral("Update");
#endif
}

bool plainKeyName(const QString& line) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z][A-Za-z0-9_]{0,63}$"));
  return re.match(line).hasMatch();
}

QStringList applyDatabaseFlags(ClientContext& ctx, const QString& path) {
  QStringList written;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return written;
  const QByteArray bytes = f.read(kMaxFlagFileBytes);
  f.close();
  ctx.settings.beginUpdate();
  for (const QString& raw : splitLines(decodeText(bytes))) {
    const QString key = raw.trimmed();
    if (!plainKeyName(key)) continue;
    ctx.settings.writeInteger(QStringLiteral("DataBase"), key, 1);
    written << key;
  }
  ctx.settings.endUpdate();
  return written;
}

ProgramUpdateResult ProgrammUpdate(ClientContext& ctx, const ProgramLauncher& launch) {
  UserPort& port = *ctx.port;
  // Always FTP on the primary server, whatever the SFTP box says.
  if (!OpenFtpSession(ctx)) return ProgramUpdateResult::NoSession;
  ExchangeSession* session = exchangeState(ctx).ftpWww.get();
  if (!session || !session->isOpen()) return ProgramUpdateResult::NoSession;

  // The database flags of the new version; a missing file is skipped.
  const QString flags = ctx.workPath(QStringLiteral("DbModify.abf"));
  QString error;
  QFile::remove(flags);
  if (fetchBounded(*session, QStringLiteral("DbModify.abf"), flags, kMaxFlagFileBytes, &error)) {
    applyDatabaseFlags(ctx, flags);
    QFile::remove(flags);
  }

  session->changeFolder(QStringLiteral("/"));
  RemoteFileInfo info;
  if (installedByPackage(ctx.programFolder)) {
    // The package manager owns the program's folder: nothing is fetched
    // or started, the pharmacist learns where the new version comes from.
    const QString local = ctx.workPath(QStringLiteral("version"));
    QString offered;
    QFile::remove(local);
    if (session->size(QStringLiteral("version"), &info) &&
        fetchBounded(*session, QStringLiteral("version"), local, kMaxVersionFileBytes, &error)) {
      QStringList lines;
      if (readTextLines(local, &lines)) offered = plainText(lines.value(0).trimmed());
    }
    QFile::remove(local);
    CloseExchangeSession(ctx, session);
    port.showMessage(packageUpdateText(offered, programVersion()));
    return ProgramUpdateResult::PackageInstall;
  }
  const QString module = ctx.programPath(updateModuleFileName());
  if (session->size(QStringLiteral("updateU"), &info) &&
      port.askYesNo(QStringLiteral("Требуется обновление Модуля обновлений. Обновить?"))) {
    session->changeFolder(QStringLiteral("/"));
    const QString name = QStringLiteral("Update.exe");
    const QString local = ctx.workPath(name);
    const QString localSig = ctx.workPath(signatureNameFor(name));
    if (session->size(name, &info)) {
      QFile::remove(local);
      QFile::remove(localSig);
      if (!fetchBounded(*session, signatureNameFor(name), localSig, kMaxSignatureFileBytes, &error) ||
          !fetchBounded(*session, name, local, kMaxSignedFileBytes, &error)) {
        port.showMessage(QStringLiteral("Ошибка ") + error);
      } else if (!installModule(local, localSig, module, ctx.supplier.updateSigningKey, &error)) {
        port.showMessage(error);
      }
      QFile::remove(local);
      QFile::remove(localSig);
    }
    WriteOperationLog(ctx, session, QStringLiteral("Обновление"), QStringLiteral("Запущен модуль обновления"));
  }
  CloseExchangeSession(ctx, session);

  if (!launch(module, {}, ctx.programFolder)) {
    port.showMessage(QStringLiteral("Не удается запустить модуль обновления \"%1\"").arg(module));
    return ProgramUpdateResult::NotStarted;
  }
  return ProgramUpdateResult::Started;
}

}  // namespace lomerin
