#pragma once
// The client settings refresh done on every opening of an exchange session:
// the supplier's counterparty file ("Contractors.abf") and the client's own
// settings file (client file prefix + ".ini", kept locally as config.inf)
// are fetched from the server root and imported into `contractors` and the
// `config` row, then the announcements are fetched. The settings import also
// builds the window title.
#include <QString>

namespace lomerin {

struct ClientContext;
class UserPort;
class Database;
class ExchangeSession;

// The names of the refresh's files in the working folder.
inline constexpr const char* kContractorsFile = "Contractors.abf";
inline constexpr const char* kClientSettingsFile = "config.inf";

// Fetches and imports the counterparties and the client settings, then the
// announcements, on an open session. FTP: names in the current folder, the
// current folder is "/" afterwards; SFTP: paths below the login folder with
// baseFolder ("" or "ftp/prog/") in front.
// True when the client settings were fetched and imported, or when there is
// no client code to fetch them for. Every failure has been shown through the
// port, with the exchange buttons enabled again, when it returns false.
// *branchRefused (when given) tells a false that came of a settings file
// naming another client code or branch than the workstation keeps.
bool RefreshClientSettings(ClientContext& ctx, ExchangeSession& session, const QString& baseFolder = {},
                           bool* branchRefused = nullptr);

// Imports a counterparty file (tab-separated, ten fields a line) into
// `contractors`: a short name already known is skipped, a new one gets the
// next free id. All lines or none: a malformed line throws OperationError
// naming the file and the line, and the table stays as it was. The file is
// deleted after a successful import; a missing file imports nothing.
void ImportContractors(ClientContext& ctx, const QString& path);

// Imports config.inf of the working folder, when it is there, into the
// `config` row (creating the row when there is none), deletes it, and sets
// the window title; ctx.baseCaption keeps the title. A malformed settings
// line throws OperationError and leaves `config` and the file as they were.
// A workstation with a client code keeps it, and its branch code, when the
// file's fields for them are empty; a file that names another client code,
// or another branch (or none: "0"), applies only when
// ctx.confirmBranchChange agrees, and throws OperationError (config
// unchanged, the file deleted) otherwise.
void ImportClientSettings(ClientContext& ctx);

// The window title for the `config` row: the branch form when the branch
// code is set, the client form when the client code is not null, else empty
// (the title is then left as it is).
QString WindowTitleFromConfig(Database& db);

// What the pharmacist is told when the server has no settings for the codes
// typed: for the client code, or (the code's own settings are there) for
// the branch.
QString unknownClientCodeText(const QString& code, const QString& branch);
QString unknownBranchText(const QString& code, const QString& branch);

// The codes as typed (spaces around them dropped): the client code of 1 to
// 10 digits, the branch code empty or of 1 to 9 digits. Tells what is wrong
// and returns false otherwise; nothing is asked of the server before.
bool CheckTypedCodes(UserPort& port, const QString& clientCode, const QString& branchCode);

// First entry of the pharmacy's identity: fetches the settings file named
// by the client code and branch code (empty for none) from the server root
// as config.inf and imports it, which stores both codes in the `config` row
// (creating it). The codes typed are the workstation's: a file whose branch
// field is empty keeps the branch, one that names another client code or
// branch applies only when ctx.confirmBranchChange agrees. When the file cannot be fetched or
// imported, the `config` row stays as it was and no config.inf is left.
// False after showing the failure.
bool RegisterClient(ClientContext& ctx, ExchangeSession& session, const QString& clientCode,
                    const QString& branchCode, const QString& baseFolder = {});

}  // namespace lomerin
