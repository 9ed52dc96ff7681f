/*
 * Turns a password into a sealed text for storage and back, using libsodium's secretbox with a
 * random key kept in proxy.key. protectSecret creates that key when there is none, while
 * unprotectSecret only reads it, so a missing key yields an empty result rather than a fresh key
 * that could open nothing. The two must agree on the key folder, the prefix and the layout of
 * nonce followed by box.
 */
#include "transport/ProxySecret.h"

#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QStandardPaths>
#include <sodium.h>

#include "core/SecretsGuard.h"

namespace lomerin {
namespace {

const QString kPrefix = QStringLiteral("sealed:");

QByteArray userKey(const QString& folderIn, bool create) {
  const QString folder = folderIn.isEmpty() ? proxyKeyFolder() : folderIn;
  const QString path = folder + QStringLiteral("/proxy.key");
  QFile f(path);
  if (f.open(QIODevice::ReadOnly)) {
    // One byte more than a key is asked for, so that a file that is too long fails the size check
    // instead of passing by its first bytes.
    QByteArray key = f.read(crypto_secretbox_KEYBYTES + 1);
    if (key.size() == crypto_secretbox_KEYBYTES) return key;
  }
  if (!create) return {};
  if (sodium_init() < 0) return {};
  QDir().mkpath(folder);
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  QByteArray key(crypto_secretbox_KEYBYTES, Qt::Uninitialized);
  crypto_secretbox_keygen(reinterpret_cast<unsigned char*>(key.data()));
  // A file of the wrong length is replaced too; commit puts the new key in place whole or leaves
  // the old file.
  QSaveFile out(path);
  if (!out.open(QIODevice::WriteOnly)) return {};
  out.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
  out.write(key);
  if (!out.commit()) return {};
  QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
  return key;
}

}  // namespace

QString proxyKeyFolder() {
  const QString env = qEnvironmentVariable("LOMERIN_KEY_DIR");
  if (!env.isEmpty()) return env;
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/lomerin");
}

bool isProtectedSecret(const QString& stored) { return stored.startsWith(kPrefix); }

QString protectSecret(const QString& plain, const QString& keyFolder) {
  if (plain.isEmpty()) return {};
  if (sodium_init() < 0) return {};
  const QByteArray key = userKey(keyFolder, true);
  if (key.isEmpty()) return {};
  const QByteArray msg = plain.toUtf8();
  // An 8-byte password gives 24 + 16 + 8 = 48 bytes, thus 64 base64 characters after the prefix.
  QByteArray out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + msg.size(), Qt::Uninitialized);
  auto* nonce = reinterpret_cast<unsigned char*>(out.data());
  randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
  crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, reinterpret_cast<const unsigned char*>(msg.constData()),
                        msg.size(), nonce, reinterpret_cast<const unsigned char*>(key.constData()));
  return kPrefix + QString::fromLatin1(out.toBase64());
}

QString unprotectSecret(const QString& stored, const QString& keyFolder) {
  // The proxy's password, in clear or about to be: kept out of dumps.
  if (!stored.isEmpty()) keepSecretsOutOfDumps();
  if (!isProtectedSecret(stored)) return stored;
  if (sodium_init() < 0) return {};
  const QByteArray key = userKey(keyFolder, false);
  const QByteArray in = QByteArray::fromBase64(stored.mid(kPrefix.size()).toLatin1());
  // Below 24 + 16 = 40 bytes there is no room for nonce and tag, and the length of `plain` would
  // come out negative.
  if (key.isEmpty() || in.size() < int(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES)) return {};
  const auto* nonce = reinterpret_cast<const unsigned char*>(in.constData());
  const qsizetype len = in.size() - crypto_secretbox_NONCEBYTES;
  QByteArray plain(len - crypto_secretbox_MACBYTES, Qt::Uninitialized);
  // The tag is checked here: a different key or one altered byte gives a nonzero result and no
  // text.
  if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()), nonce + crypto_secretbox_NONCEBYTES,
                                 len, nonce, reinterpret_cast<const unsigned char*>(key.constData())) != 0)
    return {};
  return QString::fromUtf8(plain);
}

}  // namespace lomerin
