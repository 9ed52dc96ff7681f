#include "app/Startup.h"

#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "announcements/Announcements.h"
#include "database/ConfigRow.h"
#include "database/DbService.h"
#include "database/LegacyConversion.h"
#include "database/Schema.h"
#include "database/ServiceFiles.h"
#include "exchange/ClientSettings.h"
#include "price/PriceUpdate.h"
#include "transport/ConnectionSettings.h"
#include "transport/TransferLimits.h"
#include "core/AppFolders.h"
#include "core/ClientContext.h"
#include "core/DatabaseErrors.h"

namespace lomerin {

void WriteDefaultSettings(IniFile& s, const WindowGeometry& g) {
  s.beginUpdate();
  const QString fi = QStringLiteral("Form info");
  s.writeInteger(fi, QStringLiteral("Left"), g.left);
  s.writeInteger(fi, QStringLiteral("Top"), g.top);
  s.writeInteger(fi, QStringLiteral("Width"), g.width);
  s.writeInteger(fi, QStringLiteral("Height"), g.height);
  s.writeInteger(QStringLiteral("Font"), QStringLiteral("FontSize"), 8);
  const QString calc = QStringLiteral("Calculate");
  s.writeBool(calc, QStringLiteral("rascen"), false);
  for (const char* k : {"b50", "f50to500", "f500to1000", "f1000to3000", "f3000to7000", "f10000"})
    s.writeString(calc, QString::fromLatin1(k), QStringLiteral("20"));
  for (const char* k : {"max_b50", "max_f50to500", "max_f500"}) s.writeString(calc, QString::fromLatin1(k), QString());
  s.writeBool(calc, QStringLiteral("jv_auto"), true);
  s.writeString(QStringLiteral("Price"), QStringLiteral("PriceLastUpdate"), QString());
  s.writeInteger(QStringLiteral("DataBase"), QStringLiteral("ModifyPrice"), 0);
  s.writeInteger(QStringLiteral("DataBase"), QStringLiteral("ModifyAnnouncement"), 1);
  const QString px = QStringLiteral("Proxy");
  for (const char* k : {"server", "port", "login", "password"}) s.writeString(px, QString::fromLatin1(k), QString());
  s.writeBool(px, QStringLiteral("enable"), false);
  s.writeBool(QStringLiteral("Connection"), QStringLiteral("DirectConnection"), true);
  s.writeBool(QStringLiteral("Connection"), QStringLiteral("SFTP"), true);
  s.endUpdate();
}

void OpenSettings(ClientContext& ctx, const WindowGeometry& design) {
  const QString path = ctx.workPath(QStringLiteral("Config.ini"));
  // A settings file that cannot be read or written is told once.
  UserPort* port = ctx.port;
  ctx.settings.setProblemHandler([port](const QString& text) {
    if (port) port->showMessage(text);
  });
  if (!QFileInfo::exists(path)) {
    const QString shipped = ctx.programPath(QStringLiteral("Config.ini"));
    if (QFileInfo::exists(shipped) && QFile::copy(shipped, path)) {
      QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      ctx.settings.open(path);
      return;
    }
    ctx.settings.open(path);
    WriteDefaultSettings(ctx.settings, design);
    return;
  }
  ctx.settings.open(path);
}

namespace {

// Creates an empty file readable by its owner only, for the engine to fill.
void createPrivateFile(const QString& path) {
  const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) {
    const int error = errno;
    throw DbError(QString::fromLocal8Bit(strerror(error)), engineCodeOfSystemError(error));
  }
  // Also an empty file that was there before: it becomes the database.
  ::fchmod(fd, 0600);
  ::close(fd);
}

// The engine's faults of a file that is no database or is damaged.
bool damagedDatabaseError(const OperationError& e) {
  const auto* db = dynamic_cast<const DbError*>(&e);
  const DbFault fault = dbFaultOf(db ? db->code() : 0, e.text());
  return fault == DbFault::NotDatabase || fault == DbFault::Damaged;
}

// What the pharmacist reads when base.abs cannot be opened: why, and what
// to do, then the engine's own text for support.
QString openFailureText(const QString& path, const OperationError& e) {
  if (damagedDatabaseError(e))
    return withLibraryText(
        QStringLiteral("Файл базы данных \"%1\" повреждён или не является базой данных программы. "
                       "Восстановите базу из резервной копии или выполните её восстановление в сервисе "
                       "базы данных; если копии нет, закройте программу и переименуйте файл: при следующем "
                       "запуске будет создана новая база.")
            .arg(path),
        e.text());
  return databaseErrorText(e, path);
}

// A file that does not open as a database: the user is asked whether to
// repair it now; the repair reads what its pages hold into a new file.
struct DamagedDatabase : DbError {
  using DbError::DbError;
};

}  // namespace

bool OpenDatabase(ClientContext& ctx, PricingControls* controls, bool repairOffered) {
  const QString path = ctx.workPath(QStringLiteral("base.abs"));
  // What a killed backup, restore or repair left beside the database, each
  // as large as it (the single-copy lock is held).
  RemoveServiceLeftovers(ctx.workingFolder);
  try {
    bool create = false;
    const QFileInfo info(path);
    if (info.exists() && info.isFile() && info.size() == 0) {
      // An empty file holds no database (a copy cut short, a disk that was
      // full): it is made a new one instead of being opened as an old one
      // without tables.
      create = true;
      createPrivateFile(path);
    } else if (!info.exists()) {
      const QString shipped = ctx.programPath(QStringLiteral("base.abs"));
      if (QFileInfo::exists(shipped)) {
        if (!QFile::copy(shipped, path))
          throw DbError(QStringLiteral("Не удается скопировать \"%1\" в \"%2\"").arg(shipped, path));
        QFile(path).setPermissions(QFile::ReadOwner | QFile::WriteOwner);
      } else {
        create = true;
        createPrivateFile(path);
      }
    }
    try {
      ctx.db.open(path, create);
    } catch (const DbError& e) {
      if (damagedDatabaseError(e)) throw DamagedDatabase(openFailureText(path, e), e.code());
      throw;
    }
    // A database without a single table is one whose creation never got to
    // its first commit (the program was killed, the disk was full): it is
    // made now, instead of being taken for an old one without tables.
    if (!create && ctx.db.scalar(QStringLiteral("SELECT count(*) FROM sqlite_master")).toLongLong() == 0) create = true;
    if (create) {
      CreateHooks hooks;
      hooks.workingFolder = ctx.workingFolder;
      hooks.notify = [&](const QString& t) {
        if (ctx.port) ctx.port->showMessage(t);
      };
      // A b.vt beside the new file is recorded as a pending conversion,
      // which runs below.
      CreateDatabaseTables(ctx.db, ctx.settings, hooks);
    }
    // The conversion of a b.vt found now, or one that failed at an earlier
    // start.
    if (legacyConversionPending(ctx))
      ConvertLegacyDatabase(ctx);
    else
      TellLegacyFileBesideWork(ctx);
    // What every database needs, a new one, a converted one or one of an
    // earlier version.
    ApplyOpeningUpgrades(ctx.db);
    // Fill the configuration values a new row lacks, each on its own. A
    // database of an older layout may lack a column: it is left as it is.
    Database& db = ctx.db;
    const QStringList cols = db.columns(QStringLiteral("config"));
    auto missing = [&](const char* col) {
      return cols.contains(QString::fromLatin1(col), Qt::CaseInsensitive) &&
             configValue(db, QString::fromLatin1(col)).isNull();
    };
    auto set = [&](const char* col, const QVariant& v) {
      if (cols.contains(QString::fromLatin1(col), Qt::CaseInsensitive)) setConfigValue(db, QString::fromLatin1(col), v);
    };
    if (missing("autojv")) set("autojv", true);
    if (missing("autoimp")) {
      set("autoimp", false);
      set("autoput", ctx.programFolder);
    }
    if (missing("autoexp")) {
      set("autoexp", false);
      set("autoprice", ctx.programFolder);
    }
    if (missing("jvtype")) set("jvtype", 3);
    if (controls) {
      auto intOr = [&](const char* col, int def) {
        const QVariant v = configValue(db, QString::fromLatin1(col));
        return v.isNull() ? def : v.toInt();
      };
      controls->priceTypeForJV = intOr("jvtype", 0);
      controls->roundType = intOr("rounding", 0);
      controls->priceType = intOr("rprice", 3);
      controls->marginPercent = intOr("percent", 20);
    }
    return true;
  } catch (const DamagedDatabase& e) {
    ctx.db.close();
    // Asked once a start: a repair that did not make the file open again
    // is not offered twice. Until it is repaired, whatever needs the
    // database says why it is closed.
    ctx.db.setClosedReason(e.text());
    if (ctx.port) ctx.port->showMessage(e.text());
    if (!ctx.port || repairOffered) return false;
    if (!ctx.port->askYesNo(QStringLiteral("Восстановить базу данных сейчас? Будут прочитаны все строки, которые "
                                           "ещё можно прочитать; повреждённый файл будет сохранён рядом.")))
      return false;
    if (!RepairDatabase(ctx)) return false;
    return OpenDatabase(ctx, controls, true);
  } catch (const OperationError& e) {
    ctx.db.close();
    // Told now, and again by whatever needs the database later.
    const QString text = openFailureText(path, e);
    ctx.db.setClosedReason(text);
    if (ctx.port) ctx.port->showMessage(text);
    return false;
  }
}

bool OpenWorkingFolder(ClientContext& ctx, const QStringList& args, const QString& programFolder,
                       const WindowGeometry& design) {
  ctx.programFolder = programFolder;
  ctx.workingFolder = workingFolderFor(args, userProfileFolder());
  ctx.supplier = SupplierSettings::load(programFolder);
  if (!ensureWorkingFolder(ctx.workingFolder)) return false;
  // What a killed run left half-made: partial downloads and the inflated
  // price text (no run is using them: the single-copy lock is held).
  removePartialFiles(ctx.workingFolder);
  RemovePriceLeftovers(ctx);
  OpenSettings(ctx, design);
  // A proxy password an earlier version left in clear is sealed now, in
  // the batch mode as well as under the window.
  if (!sealClearProxyPassword(ctx.settings)) {
    const QString notice = clearProxyPasswordNotice(ctx.settings);
    if (!notice.isEmpty() && ctx.port) ctx.port->showMessage(notice);
  }
  if (OpenDatabase(ctx)) {
    // A client settings file left in the working folder.
    try {
      ImportClientSettings(ctx);
    } catch (const OperationError& e) {
      if (ctx.port) ctx.port->showMessage(e.text());
    }
  }
  return true;
}

void ShowDatabaseTitle(ClientContext& ctx) {
  if (!ctx.port) return;
  const QString title = WindowTitleFromConfig(ctx.db);
  ctx.baseCaption = title.isEmpty() ? QStringLiteral("Lomerin-Клиент: ") + programVersion() : title;
  ctx.port->setWindowTitle(AnnouncementTitle(ctx.baseCaption, UnreadAnnouncementCount(ctx.db)));
}

void LoadConnectionChoices(ClientContext& ctx) {
  const IniFile& s = ctx.settings;
  const QString conn = QStringLiteral("Connection");
  ctx.sftpChecked = s.readBool(conn, QStringLiteral("SFTP"), true);
  ctx.directServerChecked = s.readBool(conn, QStringLiteral("DirectConnection"), true);
  ctx.testConnectionChecked = s.readBool(conn, QStringLiteral("TestConnection"), false);
  ctx.ftpActiveChecked = s.readBool(conn, QStringLiteral("FTPActive"), false);
  ctx.billDeleteChecked = s.readBool(conn, QStringLiteral("BillDelete"), false);
}

void MigrateSettings(IniFile& s) {
  if (s.readInteger(QStringLiteral("Version"), QStringLiteral("ConfigVesion"), 0) < 1) {
    s.beginUpdate();
    s.writeBool(QStringLiteral("Connection"), QStringLiteral("SFTP"), true);
    s.writeBool(QStringLiteral("Connection"), QStringLiteral("DirectConnection"), true);
    s.writeInteger(QStringLiteral("Version"), QStringLiteral("ConfigVesion"), 1);
    s.endUpdate();
  }
}


}  // namespace lomerin
