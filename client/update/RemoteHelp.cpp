/*
 * Starts a remote-support program and reports whether it started. The default path launches an
 * installer from the program folder and ends there. The alternative path first checks the client
 * code and the relay address, because both become parts of command-line arguments. It then either
 * obtains winvnc.exe in the working folder, fetching it over FTP when needed and checking its
 * signature, or finds an installed x11vnc. Failed fetches are only shown to the user; the
 * signature check afterwards decides whether winvnc.exe may run.
 */
#include "update/RemoteHelp.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStandardPaths>

#include "core/ClientContext.h"
#include "core/UpdateSignature.h"
#include "database/ConfigRow.h"
#include "exchange/Sessions.h"

namespace lomerin {
namespace {

// 1 MiB (1048576 bytes), the most accepted for ultravnc.ini.
constexpr qint64 kMaxIniBytes = 1 << 20;

const QString kWinvnc = QStringLiteral("winvnc.exe");
const QString kUltravncIni = QStringLiteral("ultravnc.ini");

// A fetch from the server's root, bounded in size; "Ошибка " + text on failure.
void fetchRoot(ClientContext& ctx, ExchangeSession& s, const QString& name, qint64 limit) {
  s.changeFolder(QStringLiteral("/"));
  const QString local = ctx.workPath(name);
  RemoteFileInfo info;
  QString error;
  TransferLimits bounds = TransferLimits::fromSettings(TransferKind::Update, ctx.settings);
  // The caller's limit replaces the size bound from the settings; the other transfer bounds stay
  // as configured.
  bounds.maxBytes = limit;
  // The size is asked first, so a file announced as too large is refused before any transfer. A
  // size equal to the limit still passes.
  if (!s.size(name, &info)) {
    error = s.errorText();
  } else if (info.size < 0 || info.size > limit) {
    error = QStringLiteral("Файл \"%1\" слишком велик").arg(name);
  } else if (!s.fetch(name, local, bounds)) {
    // The file on disk is measured too, since the size the server announced need not match what
    // arrived; an oversized copy is not kept.
    error = s.errorText();
  } else if (QFileInfo(local).size() > limit) {
    QFile::remove(local);
    error = QStringLiteral("Файл \"%1\" слишком велик").arg(name);
  }
  if (!error.isEmpty()) ctx.port->showMessage(QStringLiteral("Ошибка ") + error);
}

// Returns null when no open session results. The pointer is borrowed from the exchange state:
// callers end it with CloseExchangeSession and must not delete it.
ExchangeSession* openFtp(ClientContext& ctx) {
  if (!OpenFtpSession(ctx)) return nullptr;
  ExchangeSession* s = exchangeState(ctx).ftpWww.get();
  return s && s->isOpen() ? s : nullptr;
}

// The session code travels inside the VNC server's arguments: only a plain
// client number is taken.
bool plainCode(const QString& code) {
  static const QRegularExpression re(QStringLiteral("^[0-9A-Za-z_]{1,20}$"));
  return re.match(code).hasMatch();
}

// A host name, IPv4 address or bracketed IPv6 address, nothing more.
bool plainHost(const QString& host) {
  // The first character cannot be "-", so the value cannot pass for an option. Brackets keep an
  // IPv6 address apart from the port appended later: "[::1]" becomes "[::1]:5500", while a bare
  // "::1" is refused.
  static const QRegularExpression re(QStringLiteral("^([A-Za-z0-9][A-Za-z0-9.-]{0,252}|\\[[0-9A-Fa-f:.]{2,45}\\])$"));
  return re.match(host).hasMatch();
}

}  // namespace

QStringList winvncArguments(const QString& code, const QString& relay) {
  // The port is filled in by a second arg() call, which relies on the relay holding no "%" marker;
  // plainHost ensures that.
  return {QStringLiteral("-sc_prompt"), QStringLiteral("-sc_exit"), QStringLiteral("-id:") + code,
          QStringLiteral("-connect"), QStringLiteral("%1:%2").arg(relay).arg(kHelpRelayPort), QStringLiteral("-run")};
}

// Code 68501 and relay "host" give "repeater=ID:68501+host:5500".
QStringList x11vncArguments(const QString& code, const QString& relay) {
  // Out to the relay in the repeater form under the session code; the user
  // accepts the connection in a window; the server ends with the session.
  return {QStringLiteral("-connect_or_exit"),
          QStringLiteral("repeater=ID:%1+%2:%3").arg(code, relay).arg(kHelpRelayPort),
          QStringLiteral("-accept"), QStringLiteral("popup"), QStringLiteral("-once"), QStringLiteral("-nopw"),
          // No listening socket: the only way in is the relay.
          QStringLiteral("-rfbport"), QStringLiteral("0")};
}

bool RemoteHelp(ClientContext& ctx, const RemoteHelpOptions& options) {
  UserPort& port = *ctx.port;
  if (!options.alternative) {
    if (!options.windowsPrograms) {
      port.showMessage(QStringLiteral("Установщик программы удалённой помощи TeamViewer работает только в Windows. "
                                      "Отметьте \"Альтернативная помощь\"."));
      return false;
    }
    const QString installer = ctx.programPath(QStringLiteral("TeamViewer_Setup_ru.exe"));
    if (!options.launch(installer, {}, ctx.programFolder)) {
      port.showMessage(QStringLiteral("Не удается запустить программу \"%1\"").arg(installer));
      return false;
    }
    return true;
  }

  if (!ClientCodeReady(ctx)) return false;
  const QString code = configText(ctx.db, QStringLiteral("RegistrationCode")).trimmed();
  if (!plainCode(code)) {
    port.showMessage(QStringLiteral("Неверный код клиента: ") + code);
    return false;
  }
  const QString relay = ctx.supplier.helpRelayAddress.trimmed();
  // An unset address fails the pattern too, so both cases arrive here and the message tells them
  // apart.
  if (!plainHost(relay)) {
    port.showMessage(relay.isEmpty() ? QStringLiteral("Удалённая помощь недоступна: адрес сервера помощи не задан в "
                                                      "настройках поставщика. Обратитесь к поставщику.")
                                     : QStringLiteral("Неверный адрес сервера помощи: ") + relay);
    return false;
  }

  QString program;
  QStringList args;
  if (options.windowsPrograms) {
    const QString winvnc = ctx.workPath(kWinvnc);
    const QString sig = ctx.workPath(signatureNameFor(kWinvnc));
    // A program fetched now must be of this release or newer; the one kept
    // from an earlier fetch is checked against its own statement.
    bool fetched = false;
    // Program and signature belong together: if either is missing, both are fetched again.
    if (!QFileInfo::exists(winvnc) || !QFileInfo::exists(sig)) {
      fetched = true;
      if (ExchangeSession* s = openFtp(ctx)) {
        fetchRoot(ctx, *s, signatureNameFor(kWinvnc), kMaxSignatureFileBytes);
        fetchRoot(ctx, *s, kWinvnc, kMaxSignedFileBytes);
        fetchRoot(ctx, *s, kUltravncIni, kMaxIniBytes);
        CloseExchangeSession(ctx, s);
      }
    }
    // Reached also when the program was kept but its settings file is gone, or when the fetch
    // above did not bring it.
    if (!QFileInfo::exists(ctx.workPath(kUltravncIni))) {
      if (ExchangeSession* s = openFtp(ctx)) {
        fetchRoot(ctx, *s, kUltravncIni, kMaxIniBytes);
        CloseExchangeSession(ctx, s);
      }
    }
    // Checked before every start: the file stays in the working folder.
    QString error;
    const SignedFileRule rule{QString::fromLatin1(kRemoteHelpRole), fetched ? programVersion() : QString()};
    if (!verifyFileSignature(winvnc, sig, ctx.supplier.updateSigningKey, rule, &error)) {
      // With both files gone, the existence test above fetches a new pair next time.
      QFile::remove(winvnc);
      QFile::remove(sig);
      port.showMessage(QStringLiteral("Программа удалённой помощи не прошла проверку подписи и удалена; "
                                      "она будет получена заново при следующем запуске.\n") +
                       error);
      return false;
    }
    program = winvnc;
    args = winvncArguments(code, relay);
  } else {
    // Searches the PATH; an empty result means it is not installed.
    program = QStandardPaths::findExecutable(QStringLiteral("x11vnc"));
    args = x11vncArguments(code, relay);
    if (program.isEmpty()) {
      port.showMessage(QStringLiteral("Не найдена программа удалённой помощи x11vnc"));
      return false;
    }
  }
  // The working folder is also where ultravnc.ini was stored.
  if (!options.launch(program, args, ctx.workingFolder)) {
    port.showMessage(QStringLiteral("Не удается запустить программу \"%1\"").arg(program));
    return false;
  }
  // Shown only after a successful start; it is the same code the program was given as its session
  // ID.
  port.showMessage(QStringLiteral("Сообщите оператору код сеанса: id:") + code);
  return true;
}

}  // namespace lomerin
