#include "core/UpdateSignature.h"

#include <QFile>
#include <sodium.h>

namespace lomerin {
namespace {

bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

bool readBounded(const QString& path, qint64 limit, QByteArray* out, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Не удается открыть \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  if (f.size() > limit) {
    *error = QStringLiteral("Файл \"%1\" слишком велик").arg(path);
    return false;
  }
  *out = f.read(limit + 1);
  if (out->size() > limit) {
    *error = QStringLiteral("Файл \"%1\" слишком велик").arg(path);
    return false;
  }
  return true;
}

}  // namespace

QByteArray parseSigningKey(const QString& text) {
  const QByteArray t = text.trimmed().toLatin1();
  if (t.isEmpty()) return {};
  if (t.size() == 64) {
    const QByteArray hex = QByteArray::fromHex(t);
    if (hex.size() == 32 && hex.toHex().compare(t, Qt::CaseInsensitive) == 0) return hex;
  }
  auto decoded = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
  if (decoded && decoded.decoded.size() == 32) return decoded.decoded;
  return {};
}

QByteArray parseSignature(const QByteArray& contents) {
  if (contents.size() == int(crypto_sign_BYTES)) return contents;
  auto decoded = QByteArray::fromBase64Encoding(contents.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (decoded && decoded.decoded.size() == int(crypto_sign_BYTES)) return decoded.decoded;
  return {};
}

bool verifyFileSignature(const QString& path, const QString& sigPath, const QString& publicKeyText,
                         QString* error) {
  QString dummy;
  QString& err = error ? *error : dummy;
  if (!sodiumReady()) {
    err = QStringLiteral("Не удается проверить подпись: библиотека libsodium не готова");
    return false;
  }
  const QByteArray key = parseSigningKey(publicKeyText);
  if (key.size() != int(crypto_sign_PUBLICKEYBYTES)) {
    err = QStringLiteral("Не задан ключ проверки подписи обновлений (UpdateSigningKey)");
    return false;
  }
  QByteArray sigFile;
  if (!readBounded(sigPath, kMaxSignatureFileBytes, &sigFile, &err)) return false;
  const QByteArray sig = parseSignature(sigFile);
  if (sig.isEmpty()) {
    err = QStringLiteral("Файл подписи \"%1\" повреждён").arg(sigPath);
    return false;
  }
  QByteArray data;
  if (!readBounded(path, kMaxSignedFileBytes, &data, &err)) return false;
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.constData()),
                                  reinterpret_cast<const unsigned char*>(data.constData()),
                                  static_cast<unsigned long long>(data.size()),
                                  reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
    err = QStringLiteral("Подпись файла \"%1\" не верна").arg(path);
    return false;
  }
  return true;
}

QByteArray signBytes(const QByteArray& data, const QByteArray& secretKey) {
  if (!sodiumReady() || secretKey.size() != int(crypto_sign_SECRETKEYBYTES)) return {};
  QByteArray sig(int(crypto_sign_BYTES), '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(data.constData()),
                       static_cast<unsigned long long>(data.size()),
                       reinterpret_cast<const unsigned char*>(secretKey.constData()));
  return sig;
}

}  // namespace lomerin
