/*
 * Writes, signs and checks the short texts that tie a published file to a role, a version, a size
 * and a SHA-256. For publishing, describeFile builds the text and signStatement adds the signature
 * line. For taking a file, readStatement checks the signature before it reads any field, and
 * verifyOpenFile then compares role, version and contents in that order. renameVerified takes the
 * QFile that was hashed, still open, so that the file put in place can be matched with the one
 * that was checked.
 */
#include "core/UpdateSignature.h"

#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QRegularExpression>
#include <filesystem>
#include <sodium.h>
#include <system_error>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace lomerin {
namespace {

constexpr const char* kHeader = "lomerin-signed-file 1";
constexpr qint64 kReadPiece = 64 * 1024;

// sodium_init gives 0 on its first run, 1 when it ran before and -1 on failure, so 0 and 1 both
// count as ready. The static keeps the first answer: a failure is not tried again.
bool sodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// Asks for one byte more than the limit, which tells a full file from a too large one without a
// size query: with 4096 the read asks for 4097 bytes, 4096 pass and 4097 are refused.
bool readSmall(const QString& path, qint64 limit, QByteArray* out, QString* error) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Не удается открыть \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  *out = f.read(limit + 1);
  if (out->size() > limit) {
    *error = QStringLiteral("Файл \"%1\" слишком велик").arg(path);
    return false;
  }
  return true;
}

// The size and SHA-256 of an open file from its start, read in pieces.
bool hashOpenFile(QFile& f, qint64* size, QByteArray* digest, QString* error) {
  // The caller may already have read from this file, and the hash must cover it from byte 0.
  if (!f.seek(0)) {
    *error = QStringLiteral("Не удается прочитать \"%1\": %2").arg(f.fileName(), f.errorString());
    return false;
  }
  crypto_hash_sha256_state state;
  crypto_hash_sha256_init(&state);
  QByteArray piece(int(kReadPiece), Qt::Uninitialized);
  qint64 total = 0;
  while (true) {
    const qint64 n = f.read(piece.data(), kReadPiece);
    if (n < 0) {
      *error = QStringLiteral("Не удается прочитать \"%1\": %2").arg(f.fileName(), f.errorString());
      return false;
    }
    if (n == 0) break;
    total += n;
    // Counts the bytes really read, so a file that grows during the loop is stopped too. Exactly
    // kMaxSignedFileBytes still passes.
    if (total > kMaxSignedFileBytes) {
      *error = QStringLiteral("Файл \"%1\" слишком велик").arg(f.fileName());
      return false;
    }
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(piece.constData()),
                              static_cast<unsigned long long>(n));
  }
  digest->resize(int(crypto_hash_sha256_BYTES));
  crypto_hash_sha256_final(&state, reinterpret_cast<unsigned char*>(digest->data()));
  *size = total;
  return true;
}

// A detached signature of the bytes alone: 64 raw bytes or one base64 line.
bool earlierForm(const QByteArray& contents) {
  // Size alone decides: 64 bytes cannot be a statement, whose sha256 line by itself takes 72. The
  // base64 form of such a signature has 88 characters.
  if (contents.size() == int(crypto_sign_BYTES)) return true;
  auto decoded = QByteArray::fromBase64Encoding(contents.trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  return decoded && decoded.decoded.size() == int(crypto_sign_BYTES);
}

// The pattern admits ASCII alone, so toLatin1 in describeFile loses nothing.
bool plainRole(const QString& role) {
  static const QRegularExpression re(QStringLiteral("^[A-Za-z0-9][A-Za-z0-9._-]{0,63}$"));
  return re.match(role).hasMatch();
}

}  // namespace

QByteArray parseSigningKey(const QString& text) {
  const QByteArray t = text.trimmed().toLatin1();
  if (t.isEmpty()) return {};
  if (t.size() == 64) {
    // fromHex skips characters that are not hex digits instead of failing, so the result is turned
    // back into hex and compared. Base64 text of 64 characters cannot be mistaken for a key
    // either: it decodes to more than 32 bytes.
    const QByteArray hex = QByteArray::fromHex(t);
    if (hex.size() == 32 && hex.toHex().compare(t, Qt::CaseInsensitive) == 0) return hex;
  }
  auto decoded = QByteArray::fromBase64Encoding(t, QByteArray::AbortOnBase64DecodingErrors);
  if (decoded && decoded.decoded.size() == 32) return decoded.decoded;
  return {};
}

// Nine digits a part fit easily into qint64, so compareVersionNumbers converts without overflow.
// "1.9.95" passes; "1.9b", "1..9" and an empty text do not.
bool plainVersion(const QString& text) {
  static const QRegularExpression re(QStringLiteral("^[0-9]{1,9}(\\.[0-9]{1,9}){0,7}$"));
  return re.match(text).hasMatch();
}

// Numbers, not characters, are compared: "1.10" is newer than "1.9.95" because 10 > 9 decides at
// the second part, and "1.9" equals "1.9.0". The form is not checked here; a part that is no
// number counts as 0.
int compareVersionNumbers(const QString& first, const QString& second) {
  const QStringList a = first.split(u'.'), b = second.split(u'.');
  for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
    const qint64 x = i < a.size() ? a[i].toLongLong() : 0;
    const qint64 y = i < b.size() ? b[i].toLongLong() : 0;
    if (x != y) return x > y ? 1 : -1;
  }
  return 0;
}

QString newerVersion(const QString& a, const QString& b) {
  if (a.isEmpty()) return b;
  if (b.isEmpty()) return a;
  return compareVersionNumbers(a, b) >= 0 ? a : b;
}

// readStatement finds the fields by name, but it needs the header as the first line and a line
// feed at the end, because signStatement appends its own line directly. `statement` is left
// untouched on failure.
bool describeFile(const QString& path, const QString& role, const QString& version, QByteArray* statement,
                  QString* error) {
  if (!sodiumReady()) {
    *error = QStringLiteral("libsodium is not ready");
    return false;
  }
  if (!plainRole(role)) {
    *error = QStringLiteral("неверное назначение файла: ") + role;
    return false;
  }
  if (!plainVersion(version)) {
    *error = QStringLiteral("неверная версия: ") + version;
    return false;
  }
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    *error = QStringLiteral("Не удается открыть \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  qint64 size = 0;
  QByteArray digest;
  if (!hashOpenFile(f, &size, &digest, error)) return false;
  *statement = QByteArray(kHeader) + "\nrole: " + role.toLatin1() + "\nversion: " + version.toLatin1() +
               "\nsize: " + QByteArray::number(size) + "\nsha256: " + digest.toHex() + '\n';
  return true;
}

// The signature covers the statement with its final line feed; readStatement has to cut out
// exactly the same bytes.
QByteArray signStatement(const QByteArray& statement, const QByteArray& secretKey) {
  if (!sodiumReady() || secretKey.size() != int(crypto_sign_SECRETKEYBYTES)) return {};
  QByteArray sig(int(crypto_sign_BYTES), '\0');
  crypto_sign_detached(reinterpret_cast<unsigned char*>(sig.data()), nullptr,
                       reinterpret_cast<const unsigned char*>(statement.constData()),
                       static_cast<unsigned long long>(statement.size()),
                       reinterpret_cast<const unsigned char*>(secretKey.constData()));
  return statement + "signature: " + sig.toBase64() + '\n';
}

bool readStatement(const QByteArray& contents, const QString& publicKeyText, SignedStatement* out, QString* error) {
  if (!sodiumReady()) {
    *error = QStringLiteral("Не удается проверить подпись: библиотека libsodium не готова");
    return false;
  }
  const QByteArray key = parseSigningKey(publicKeyText);
  if (key.size() != int(crypto_sign_PUBLICKEYBYTES)) {
    *error = QStringLiteral("Не задан ключ проверки подписи обновлений (UpdateSigningKey)");
    return false;
  }
  // Tested before the general form check, which would otherwise report such a file as damaged.
  if (earlierForm(contents)) {
    *error = QStringLiteral("Подпись прежнего образца (без назначения и версии файла) больше не принимается: "
                            "поставщик должен подписать файл заново");
    return false;
  }
  const QByteArray damaged = "Файл подписи повреждён";
  // The last match is taken, so everything above the final signature line counts as signed.
  const qsizetype sigAt = contents.lastIndexOf("\nsignature: ");
  if (!contents.startsWith(QByteArray(kHeader) + '\n') || sigAt < 0) {
    *error = QString::fromUtf8(damaged);
    return false;
  }
  // The + 1 keeps the line feed before "signature: " in the signed part, as signStatement signed
  // it. The value starts 12 bytes after sigAt, the length of the whole search text.
  const QByteArray signedPart = contents.left(sigAt + 1);
  auto sig = QByteArray::fromBase64Encoding(contents.mid(sigAt + 12).trimmed(), QByteArray::AbortOnBase64DecodingErrors);
  if (!sig || sig.decoded.size() != int(crypto_sign_BYTES)) {
    *error = QString::fromUtf8(damaged);
    return false;
  }
  if (crypto_sign_verify_detached(reinterpret_cast<const unsigned char*>(sig.decoded.constData()),
                                  reinterpret_cast<const unsigned char*>(signedPart.constData()),
                                  static_cast<unsigned long long>(signedPart.size()),
                                  reinterpret_cast<const unsigned char*>(key.constData())) != 0) {
    *error = QStringLiteral("Подпись не верна");
    return false;
  }
  // Signed by the supplier: the lines are read as the tool writes them.
  SignedStatement st;
  bool sized = false;
  const QList<QByteArray> lines = signedPart.split('\n');
  // Starts behind the header line. Unknown names are passed over, so a statement may carry further
  // fields; when a name occurs twice, the later value stands.
  for (qsizetype i = 1; i < lines.size(); ++i) {
    const QByteArray& line = lines[i];
    if (line.isEmpty()) continue;
    const qsizetype colon = line.indexOf(": ");
    if (colon < 0) continue;
    const QByteArray name = line.left(colon), value = line.mid(colon + 2);
    if (name == "role") st.role = QString::fromLatin1(value);
    if (name == "version") st.version = QString::fromLatin1(value);
    if (name == "size") st.size = value.toLongLong(&sized);
    if (name == "sha256") st.sha256 = QByteArray::fromHex(value);
  }
  // A valid signature does not prove that the fields are complete. `sized` tells a real size of 0,
  // which is accepted, from a missing or unreadable one.
  if (st.role.isEmpty() || !plainVersion(st.version) || !sized || st.size < 0 ||
      st.sha256.size() != int(crypto_hash_sha256_BYTES)) {
    *error = QString::fromUtf8(damaged);
    return false;
  }
  *out = st;
  return true;
}

// Works on the open handle rather than a path, so the caller can pass the same handle to
// renameVerified. The file's position is at its end after a successful check.
bool verifyOpenFile(QFile& file, const QString& shownName, const QString& sigPath, const QString& publicKeyText,
                    const SignedFileRule& rule, QString* error, SignedStatement* accepted) {
  QString dummy;
  QString& err = error ? *error : dummy;
  QByteArray contents;
  if (!readSmall(sigPath, kMaxSignatureFileBytes, &contents, &err)) return false;
  SignedStatement st;
  if (!readStatement(contents, publicKeyText, &st, &err)) {
    err = QStringLiteral("\"%1\": %2").arg(sigPath, err);
    return false;
  }
  if (st.role != rule.role) {
    err = QStringLiteral("Файл \"%1\" подписан как %2, а не как %3").arg(shownName, st.role, rule.role);
    return false;
  }
  // An equal version is accepted, so the same release can be taken again. With a minimum of
  // "1.9.94", "1.9.94" passes and "1.9.93" does not.
  if (!rule.minimumVersion.isEmpty() && compareVersionNumbers(st.version, rule.minimumVersion) < 0) {
    err = QStringLiteral("Файл \"%1\" версии %2 старее версии %3, которая уже установлена; он не принят")
              .arg(shownName, st.version, rule.minimumVersion);
    return false;
  }
  qint64 size = 0;
  QByteArray digest;
  // Hashing comes last because it may read up to 512 MiB; a wrong signature, role or version is
  // refused before that.
  if (!hashOpenFile(file, &size, &digest, &err)) return false;
  if (size != st.size || digest != st.sha256) {
    err = QStringLiteral("Подпись файла \"%1\" не верна: файл не тот, что подписан").arg(shownName);
    return false;
  }
  if (accepted) *accepted = st;
  return true;
}

bool verifyFileSignature(const QString& path, const QString& sigPath, const QString& publicKeyText,
                         const SignedFileRule& rule, QString* error, SignedStatement* accepted) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) {
    if (error) *error = QStringLiteral("Не удается открыть \"%1\": %2").arg(path, f.errorString());
    return false;
  }
  return verifyOpenFile(f, path, sigPath, publicKeyText, rule, error, accepted);
}

// Reads the statement alone and does not hash the installed program. Any failure gives an empty
// text, which newerVersion counts as none and SignedFileRule takes as no lower limit.
QString installedVersion(const QString& installed, const QString& publicKeyText, const QString& role) {
  QByteArray contents;
  QString error;
  SignedStatement st;
  if (!QFileInfo::exists(signatureNameFor(installed)) ||
      !readSmall(signatureNameFor(installed), kMaxSignatureFileBytes, &contents, &error) ||
      !readStatement(contents, publicKeyText, &st, &error) || st.role != role)
    return {};
  return st.version;
}

// `verified` must still be open: the check needs its handle, and an open file keeps its inode from
// being reused. `error` must not be null.
bool renameVerified(QFile& verified, const QString& from, const QString& to, QString* error) {
  const auto fsPath = [](const QString& p) { return std::filesystem::path(p.toStdU16String()); };
#ifndef _WIN32
  // Device and inode together identify a file whatever its name, and a rename within one file
  // system keeps both, so the same test serves before and after.
  struct stat held {};
  struct stat named {};
  auto same = [&](const QString& path) {
    const QByteArray p = QFile::encodeName(path);
    return ::stat(p.constData(), &named) == 0 && named.st_dev == held.st_dev && named.st_ino == held.st_ino;
  };
  if (::fstat(verified.handle(), &held) != 0 || !same(from)) {
    *error = QStringLiteral("Файл \"%1\" заменён после проверки подписи").arg(from);
    return false;
  }
#endif
  std::error_code ec;
  // Replaces an existing `to`, which QFile::rename would refuse to do.
  std::filesystem::rename(fsPath(from), fsPath(to), ec);
  if (ec) {
    *error = QStringLiteral("Не удается заменить \"%1\": %2").arg(to, QString::fromLocal8Bit(ec.message().c_str()));
    return false;
  }
#ifndef _WIN32
  // The earlier file at `to` is already gone by now, so after the removal nothing stands there
  // until the caller restores it.
  if (!same(to)) {
    // Swapped between the check and the rename: what came in is removed.
    QFile::remove(to);
    *error = QStringLiteral("Файл \"%1\" заменён после проверки подписи").arg(from);
    return false;
  }
#endif
  return true;
}

}  // namespace lomerin
