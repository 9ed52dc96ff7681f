// lomerin-sign: the supplier's tool for the signed statements of the
// published programs (Update.exe, Client.exe, winvnc.exe).
//
//   lomerin-sign keygen SECRET_FILE      makes a key pair; the secret key goes
//                                        to SECRET_FILE (owner-only), the
//                                        public key (UpdateSigningKey) is printed
//   lomerin-sign public SECRET_FILE      prints the public key again
//   lomerin-sign sign SECRET_FILE FILE --role ROLE --version VERSION
//                                        writes FILE.sig: the file's role (the
//                                        name it is published under), version,
//                                        size and SHA-256, signed
//   lomerin-sign verify KEY FILE --role ROLE [--min-version VERSION]
//                                        checks FILE against FILE.sig as the
//                                        client and the update module do
//
// Exit code 0 on success, 1 on failure (the reason on standard error), 2 on
// a wrong command line.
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
  std::fprintf(stderr, "%s\n", text.toUtf8().constData());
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
  // The options after the positional arguments.
  QString role, version, minVersion;
  bool optionsOk = true;
  for (int i = 4; i < argc; i += 2) {
    const QString name = arg(i);
    if (i + 1 >= argc) {
      optionsOk = false;
      break;
    }
    if (name == u"--role")
      role = arg(i + 1);
    else if (name == u"--version")
      version = arg(i + 1);
    else if (name == u"--min-version")
      minVersion = arg(i + 1);
    else
      optionsOk = false;
  }
  if (cmd == u"sign" && argc >= 4 && optionsOk && !role.isEmpty() && !version.isEmpty() && minVersion.isEmpty()) {
    QByteArray sk;
    if (!readSecret(arg(2), &sk)) return fail(QStringLiteral("%1 holds no secret key").arg(arg(2)));
    QByteArray statement;
    QString error;
    if (!describeFile(arg(3), role, version, &statement, &error)) return fail(error);
    const QByteArray text = signStatement(statement, sk);
    sodium_memzero(sk.data(), size_t(sk.size()));
    if (text.isEmpty()) return fail(QStringLiteral("signing failed"));
    QSaveFile out(signatureNameFor(arg(3)));
    if (!out.open(QIODevice::WriteOnly)) return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    out.write(text);
    if (!out.commit()) return fail(QStringLiteral("cannot write %1").arg(out.fileName()));
    return 0;
  }
  if (cmd == u"verify" && argc >= 4 && optionsOk && !role.isEmpty() && version.isEmpty()) {
    QString error;
    SignedStatement st;
    if (!verifyFileSignature(arg(3), signatureNameFor(arg(3)), arg(2), {role, minVersion}, &error, &st))
      return fail(error);
    std::printf("OK %s %s\n", st.role.toLatin1().constData(), st.version.toLatin1().constData());
    return 0;
  }
  std::fprintf(stderr,
               "usage: lomerin-sign keygen SECRET_FILE | public SECRET_FILE |\n"
               "       sign SECRET_FILE FILE --role ROLE --version VERSION |\n"
               "       verify KEY FILE --role ROLE [--min-version VERSION]\n");
  return 2;
}
