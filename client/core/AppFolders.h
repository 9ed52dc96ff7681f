#pragma once
// The per-user working folder and the program folder.
#include <QString>
#include <QStringList>

namespace lomerin {

// The account name given by "-account NAME" among the program's arguments
// (without the program name); empty when none. The last "-account" wins;
// one that is the last argument has no value and is ignored.
QString accountFromArguments(const QStringList& args);

// The user profile folder: USERPROFILE when set, else the home folder.
QString userProfileFolder();

// The working folder: profile + "/Lomerin-" + account with an account
// (and at least two arguments), else profile + "/Lomerin".
QString workingFolderFor(const QStringList& args, const QString& profile);

// Creates the working folder when it is missing (one level: the profile
// folder must exist). False when it neither exists nor can be made.
bool ensureWorkingFolder(const QString& folder);

// True when the program runs as installed from the system's package: the
// package puts the file "share/lomerin/package" beside the program's bin
// folder (/usr/share/lomerin/package for /usr/bin/lomerin). Such a program
// is replaced by the system's package updates, never by itself: its folder
// belongs to the package manager. A copy in a folder of its own has no
// such file and updates itself.
bool installedByPackage(const QString& programFolder);

// What the program update says instead of updating a package install:
// where updates come from, and the version the supplier offers (empty
// when the server offers none).
QString packageUpdateText(const QString& offeredVersion, const QString& runningVersion);

}  // namespace lomerin
