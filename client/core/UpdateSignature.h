#pragma once
// Signed statements of the programs the supplier publishes (the update
// module, the client, the remote-help program). Beside each published file
// NAME lies NAME.sig, a short text that says what the file is and carries
// the supplier's Ed25519 signature of everything above its last line:
//
//   lomerin-signed-file 1
//   role: Client.exe
//   version: 1.9.95
//   size: 4123456
//   sha256: 9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08
//   signature: <base64 of the 64 signature bytes>
//
// A file is taken only for the role its statement names, only when its
// version is not older than the lowest one the taker allows, and only when
// its size and SHA-256 match. The public key is the supplier setting
// UpdateSigningKey: 32 bytes as base64 or hex.
#include <QByteArray>
#include <QString>

class QFile;

namespace lomerin {

// The largest file that is checked (and so the largest executable taken).
inline constexpr qint64 kMaxSignedFileBytes = qint64(512) << 20;
// The largest signature file read.
inline constexpr qint64 kMaxSignatureFileBytes = 4096;

// The roles: the names under which the supplier publishes the programs.
inline constexpr const char* kUpdateModuleRole = "Update.exe";
inline constexpr const char* kClientRole = "Client.exe";
inline constexpr const char* kRemoteHelpRole = "winvnc.exe";

// The name of the signature file of a file.
inline QString signatureNameFor(const QString& name) { return name + QStringLiteral(".sig"); }

// The 32 key bytes of a key text; empty when the text is no key.
QByteArray parseSigningKey(const QString& text);

// A version text: numbers separated by points ("1.9.95"), at most eight
// parts of at most nine digits each.
bool plainVersion(const QString& text);
// Compares two plain versions part by part as numbers, a missing part
// counting as 0: 1 when the first is newer, -1 when older, 0 when equal.
int compareVersionNumbers(const QString& first, const QString& second);

// What a statement says.
struct SignedStatement {
  QString role;
  QString version;
  qint64 size = 0;
  QByteArray sha256;  // 32 bytes
};

// The signed part of a statement for the file at `path` (read in pieces).
// False with the reason in `error`.
bool describeFile(const QString& path, const QString& role, const QString& version, QByteArray* statement,
                  QString* error);
// The statement with its signature line, signed with a 64-byte libsodium
// secret key; empty on failure.
QByteArray signStatement(const QByteArray& statement, const QByteArray& secretKey);

// Checks the contents of a signature file: its form and its signature by
// the key. A detached signature of the bytes alone (the earlier form) is
// refused with its own message. False with the reason in `error` (in
// Russian, for the user).
bool readStatement(const QByteArray& contents, const QString& publicKeyText, SignedStatement* out, QString* error);

// What the taker of a file asks of it.
struct SignedFileRule {
  QString role;
  // The lowest version taken; empty: any.
  QString minimumVersion;
};

// Checks the open file (read from its start, in pieces) against the
// statement of `sigPath`. `shownName` names the file in messages.
bool verifyOpenFile(QFile& file, const QString& shownName, const QString& sigPath, const QString& publicKeyText,
                    const SignedFileRule& rule, QString* error, SignedStatement* accepted = nullptr);
// The same for the file at `path`.
bool verifyFileSignature(const QString& path, const QString& sigPath, const QString& publicKeyText,
                         const SignedFileRule& rule, QString* error, SignedStatement* accepted = nullptr);

// The version of the statement kept beside an installed program
// (`installed` + ".sig") when it is the supplier's for the role; empty
// otherwise.
QString installedVersion(const QString& installed, const QString& publicKeyText, const QString& role);
// The newer of two versions; an empty one counts as none.
QString newerVersion(const QString& a, const QString& b);

// Renames `from` to `to` when `from` is still the file open in `verified`,
// and checks afterwards that `to` is that file: a file swapped in between
// is never left in place (the caller puts back what was there). False with
// the reason in `error`.
bool renameVerified(QFile& verified, const QString& from, const QString& to, QString* error);

}  // namespace lomerin
