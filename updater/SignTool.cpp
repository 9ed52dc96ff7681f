// lomerin-sign: the supplier's tool for the signatures of the published
// executables (Update.exe, Client.exe, winvnc.exe).
//
//   lomerin-sign keygen SECRET_FILE     makes a key pair; the secret key goes
//                                       to SECRET_FILE (owner-only), the
//                                       public key (UpdateSigningKey) is printed
//   lomerin-sign public SECRET_FILE     prints the public key again
//   lomerin-sign sign SECRET_FILE FILE  writes FILE.sig beside FILE
//   lomerin-sign verify KEY FILE        checks FILE against FILE.sig
#include <QByteArray>
#include <QFile>
#include <QSaveFile>
#include <QString>
#include <cstdio>
#include <sodium.h>

#include "core/UpdateSignature.h"

using namespace lomerin;

namespace {

int fail(const QString& text) {
  std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
  return 1;
}

bool readSecret(const QString& path, QByteArray* key) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return false;
  auto decoded = QByteArray::fromBase64Encoding(f.read(1024).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() != int(crypto_sign_SECRETKEYBYTES)) return false;
  *key = decoded.decoded;
  return true;
}

QByteArray publicOf(const QByteArray& secret) {
  QByteArray pk(int(crypto_sign_PUBLICKEYBYTES), '\0');
  crypto_sign_ed25519_sk_to_pk(reinterpret_cast<unsigned char*>(pk.data()),
                               reinterpret_cast<const unsigned char*>(secret.constData()));
  return pk;
}

}  // namespace

int main(int argc, char** argv) {
  if (sodium_init() < 0) return fail(QStringLiteral("libsodium is not ready"));
  const QString cmd = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
  auto arg = [&](int i) { return i < argc ? QString::fromLocal8Bit(argv[i]) : QString(); };
  if (cmd == u"keygen" && argc == 3) {
    QByteArray pk(int(crypto_sign_PUBLICKEYBYTES), '\0'), sk(int(crypto_sign_SECRETKEYBYTES), '\0');
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
    if (QFile::exists(arg(2))) return fail(QStringLiteral("%1 exists; not overwritten").arg(arg(2)));
    QSaveFile f(arg(2));
    if (!f.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1").arg(arg(2)));
    f.setPermissions(QFile::ReadOwner | QFile::WriteOwner);
    f.write(sk.toBase64() + '\n');
    if (!f.commit()) return fail(QStringLiteral("cannot write %1").arg(arg(2)));
    sodium_memzero(sk.data(), size_t(sk.size()));
    std::printf("%s\n", pk.toBase64().constData());
    return 0;
  }
  if (cmd == u"public" && argc == 3) {
    QByteArray sk;
    if (!readSecret(arg(2), &sk)) return fail(QStringLiteral("%1 holds no secret key").arg(arg(2)));
    std::printf("%s\n", publicOf(sk).toBase64().constData());
    return 0;
  }
  if (cmd == u"sign" && argc == 4) {
    QByteArray sk;
    if (!readSecret(arg(2), &sk)) return fail(QStringLiteral("%1 holds no secret key").arg(arg(2)));
    QFile in(arg(3));
    if (!in.open(QIODevice::ReadOnly)) return fail(QStringLiteral("cannot read %1").arg(arg(3)));
    if (in.size() > kMaxSignedFileBytes) return fail(QStringLiteral("%1 is too large").arg(arg(3)));
    const QByteArray sig = signBytes(in.readAll(), sk);
    sodium_memzero(sk.data(), size_t(sk.size()));
    if (sig.isEmpty()) return fail(QStringLiteral("signing failed"));
    QSaveFile out(signatureNameFor(arg(3)));
    if (!out.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    out.write(sig.toBase64() + '\n');
    if (!out.commit()) return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    return 0;
  }
  if (cmd == u"verify" && argc == 4) {
    QString error;
    if (!verifyFileSignature(arg(3), signatureNameFor(arg(3)), arg(2), &error)) return fail(error);
    std::printf("OK\n");
    return 0;
  }
  std::fprintf(stderr,
               "usage: lomerin-sign keygen SECRET_FILE | public SECRET_FILE | sign SECRET_FILE FILE | verify KEY FILE\n");
  return 2;
}
