#pragma once
// Detached Ed25519 signatures of the executables the supplier publishes
// (the update module, the client, the remote-help program). The signature
// of NAME lies beside it as NAME.sig: the 64 signature bytes, raw or as one
// line of base64. The public key is the supplier setting UpdateSigningKey:
// 32 bytes as base64 or hex.
#include <QByteArray>
#include <QString>

namespace lomerin {

// The largest file that is checked (and so the largest executable taken).
inline constexpr qint64 kMaxSignedFileBytes = qint64(512) << 20;
// The largest signature file read.
inline constexpr qint64 kMaxSignatureFileBytes = 4096;

// The name of the signature file of a file.
inline QString signatureNameFor(const QString& name) { return name + QStringLiteral(".sig"); }

// The 32 key bytes of a key text; empty when the text is no key.
QByteArray parseSigningKey(const QString& text);
// The 64 signature bytes of a signature file's contents; empty when none.
QByteArray parseSignature(const QByteArray& contents);

// True when `sigPath` holds a valid signature of the file at `path` by the
// key. Otherwise false with the reason in `error` (in Russian, for the user).
bool verifyFileSignature(const QString& path, const QString& sigPath, const QString& publicKeyText,
                         QString* error);

// Signs bytes with a 64-byte libsodium secret key; the 64 signature bytes.
QByteArray signBytes(const QByteArray& data, const QByteArray& secretKey);

}  // namespace lomerin
