#pragma once
// The proxy password in Config.ini is kept protected for the current user:
// sealed with a key that only this user can read (a key file with mode
// 0600 in the user's configuration folder), never in clear text. A value
// written in clear by an earlier version is still read.
#include <QString>

namespace lomerin {

// The folder of the key file; empty means the user's configuration folder
// (LOMERIN_KEY_DIR overrides it).
QString proxyKeyFolder();

// "sealed:" + base64(nonce | box), sealed with the user's key.
QString protectSecret(const QString& plain, const QString& keyFolder = {});
// A protected value gives its text; any other value is taken as clear text.
// A protected value that cannot be opened (another user's key) gives empty.
QString unprotectSecret(const QString& stored, const QString& keyFolder = {});
bool isProtectedSecret(const QString& stored);

}  // namespace lomerin
