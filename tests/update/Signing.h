#pragma once
// A supplier's key pair for the tests, and files signed with it.
#include <QByteArray>
#include <QFileInfo>
#include <QString>
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/UpdateSignature.h"
#include "core/Version.h"
#include "support/TestClient.h"

namespace lomerin::test {

struct SigningKey {
  QByteArray pk = QByteArray(crypto_sign_PUBLICKEYBYTES, '\0');
  QByteArray sk = QByteArray(crypto_sign_SECRETKEYBYTES, '\0');
  SigningKey() {
    EXPECT_GE(sodium_init(), 0);
    crypto_sign_keypair(reinterpret_cast<unsigned char*>(pk.data()), reinterpret_cast<unsigned char*>(sk.data()));
  }
  QString publicText() const { return QString::fromLatin1(pk.toBase64()); }
  // Writes the file and NAME.sig beside it: the statement for the role
  // (the file's own name unless given) and the version (this release's
  // unless given).
  void publish(const QString& path, const QByteArray& bytes, QString role = {}, QString version = {}) const {
    writeFile(path, bytes);
    if (role.isEmpty()) role = QFileInfo(path).fileName();
    if (version.isEmpty()) version = programVersion();
    QByteArray statement;
    QString error;
    ASSERT_TRUE(describeFile(path, role, version, &statement, &error)) << error.toStdString();
    writeFile(signatureNameFor(path), signStatement(statement, sk));
  }
  // The earlier form: a detached signature of the bytes alone.
  void publishBytesSignature(const QString& path, const QByteArray& bytes) const {
    writeFile(path, bytes);
    QByteArray sig(crypto_sign_BYTES, '\0');
    crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                         reinterpret_cast<const unsigned char*>(bytes.constData()),
                         static_cast<unsigned long long>(bytes.size()),
                         reinterpret_cast<const unsigned char*>(sk.constData()));
    writeFile(signatureNameFor(path), sig.toBase64() + "\n");
  }
};

}  // namespace lomerin::test
