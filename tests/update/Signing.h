#pragma once
// A supplier's key pair for the tests, and files signed with it.
#include <QByteArray>
#include <QString>
#include <gtest/gtest.h>
#include <sodium.h>

#include "core/UpdateSignature.h"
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
  // Writes the file and NAME.sig beside it.
  void publish(const QString& path, const QByteArray& bytes) const {
    writeFile(path, bytes);
    writeFile(signatureNameFor(path), signBytes(bytes, sk).toBase64() + "\n");
  }
};

}  // namespace lomerin::test
