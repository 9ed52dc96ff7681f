// Fuzz targets of the importers of files that come from outside (the
// supplier's server, the pharmacy's own software). Each target writes the
// fuzzer's input where its importer reads it, in the working folder of a
// throw-away profile, and runs the import as the program would: a refused
// file must end in an OperationError or a false result, never in a crash,
// a hang, a leak or undefined behaviour (the targets are built with the
// address and undefined-behaviour sanitizers).
//
// A new importer is one row of kImporters below (and a folder of seed files
// under fuzz/corpus/<name>/): the build makes a target of every row.
#include <sanitizer/common_interface_defs.h>
#include <pthread.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>

#include "ScriptedFtpServer.h"
#include "announcements/Announcements.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/HeadlessPort.h"
#include "core/UpdateSignature.h"
#include "database/DbService.h"
#include "database/LegacyConversion.h"
#include "documents/Certificates.h"
#include "exchange/ClientSettings.h"
#include "invoices/InvoiceImport.h"
#include "orders/OrderImport.h"
#include "orders/OrderLoading.h"
#include "orders/XlsSheet.h"
#include "price/PriceImport.h"
#include "price/PriceUpdate.h"
#include "rejections/Rejections.h"
#include "transport/FtpSession.h"

namespace {

using namespace lomerin;

struct Importer {
  const char* name;  // the target is fuzz_<name>
  const char* file;  // written in the working folder with the input
  std::function<void(ClientContext&, const QString& path)> run;
  // A new profile for every input: the target changes the database as a
  // whole (a restore, a conversion), so no input may see another's.
  bool freshProfile = false;
};

// The folder of the run's profiles and of the reading process's reports.
QTemporaryDir* scratch = nullptr;

// The workbook is read in a child process, whose faults and sanitizer
// reports end only the child: the parent reports a damaged workbook and
// would call the input clean. The child writes its sanitizer report to a
// file of its own (set right after the fork), read here: a child that
// ended abnormally is a finding.
char childReportPrefix[4096];

// Runs in the child right after a fork: nothing is allocated there. The
// child is a copy of the fuzzer too: its death must not be taken for the
// fuzzer's (which would write the input as a crash and print its figures).
void reportToOwnFile() {
  __sanitizer_set_report_path(childReportPrefix);
  __sanitizer_set_death_callback(nullptr);
}

void childMustEndWell() {
  QDir dir(scratch->path());
  QByteArray report;
  for (const QString& name : dir.entryList({QStringLiteral("xls-child*")}, QDir::Files)) {
    QFile f(dir.filePath(name));
    if (f.open(QIODevice::ReadOnly)) report += f.read(1 << 20);
    f.close();
    QFile::remove(dir.filePath(name));
  }
  if (lastXlsReaderStatus() == 0) return;
  std::fprintf(stderr, "the workbook's reading process ended abnormally (wait status %d)\n%s\n",
               lastXlsReaderStatus(), report.constData());
  std::abort();
}

// Inflated price texts are kept small here: the size check itself is
// tested elsewhere, and a fuzzer's run must stay fast.
constexpr qint64 kFuzzTextLimit = 8 << 20;

// The price import builds the list's indexes beside it; the input is done
// when they are.
void importPrices(ClientContext& c) {
  ImportPriceFile(c);
  c.db.waitBeside();
}

// The signing key of the seeds of signed_statement (fuzz/corpus), and the
// program file their statements describe.
constexpr const char* kSeedSigningKey = "5uIH9OAK6GqLEB+HoPhpUlzcjxhczg/IRFPwm+aq8kM=";
constexpr const char* kSignedProgram = "fuzz program\n";

void checkStatement(ClientContext& c, const QString& sigPath) {
  QFile f(sigPath);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  const QByteArray contents = f.read(kMaxSignatureFileBytes + 1);
  f.close();
  SignedStatement st;
  QString error;
  readStatement(contents, QString::fromLatin1(kSeedSigningKey), &st, &error);
  const QString program = c.workPath(QStringLiteral("Client.exe"));
  {
    QFile p(program);
    if (!p.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    p.write(kSignedProgram);
  }
  for (const char* role : {kClientRole, kUpdateModuleRole})
    verifyFileSignature(program, sigPath, QString::fromLatin1(kSeedSigningKey),
                        SignedFileRule{QString::fromLatin1(role), QStringLiteral("1.9.94")}, &error);
  // As the statement kept beside an installed program.
  QFile::copy(sigPath, program + QStringLiteral(".sig"));
  installedVersion(program, QString::fromLatin1(kSeedSigningKey), QString::fromLatin1(kClientRole));
  QFile::remove(program + QStringLiteral(".sig"));
  QFile::remove(program);
}

// The answer of the certificate service, then (after a NUL byte) an image
// as a link of it would bring.
void readCertificateAnswer(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  const QByteArray input = f.readAll();
  const qsizetype nul = input.indexOf('\0');
  const documents::CertificateAnswer answer =
      documents::ParseCertificateAnswer(nul < 0 ? input : input.left(nul), documents::CertificateLimits{}.maxImagesPerCode);
  for (const QString& link : answer.links) documents::CertificateImageUrl(link);
  if (nul < 0) return;
  QByteArray encoded;
  QSize pixels;
  QString why;
  documents::CertificatePicture(input.mid(nul + 1), &encoded, &pixels, &why);
}

// A listing, the FEAT and MLST lines and the MDTM time from the scripted
// server, through a real FTP session.
void readListing(ClientContext& c, const QString& path) {
  static fuzzing::ScriptedFtpServer server;
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) std::abort();
  server.setScript(fuzzing::scriptOf(f.readAll()));
  FtpConfig config;
  config.host = QStringLiteral("127.0.0.1");
  config.port = server.port();
  config.user = QStringLiteral("fuzz");
  config.password = QStringLiteral("fuzz");
  config.workingFolder = c.workingFolder;
  config.timeoutSeconds = 3;
  FtpSession session(config);
  if (!session.connect()) return;
  QStringList names;
  session.list(QStringLiteral("*.68501"), &names);
  mlstModificationDate(session.modificationText(QStringLiteral("PriceOb.abf")));
  session.close();
}

// clang-format off
const Importer kImporters[] = {
  {"price_file", "Price.abs", [](ClientContext& c, const QString& p) { UnpackPriceFile(p, c.workPath("Price.txt"), nullptr, kFuzzTextLimit); importPrices(c); }},
  {"price_text", "Price.txt", [](ClientContext& c, const QString&) { importPrices(c); }},
  {"client_settings", "config.inf", [](ClientContext& c, const QString&) { ImportClientSettings(c); }},
  {"counterparties", "Contractors.abf", [](ClientContext& c, const QString& p) { ImportContractors(c, p); }},
  {"announcements", "announcement", [](ClientContext& c, const QString&) { ImportAnnouncementFile(c); }},
  {"invoices", "Bills.fuzz", [](ClientContext& c, const QString& p) { ImportBillFile(c, p); }},
  {"rejections", "OT.fuzz", [](ClientContext& c, const QString& p) { ImportRejectionFile(c, p); }},
  {"order_text", "order.txt", [](ClientContext& c, const QString& p) { ImportOrderFile(c, OrderImportFormat::Text, p); }},
  {"order_excel", "order.xls", [](ClientContext& c, const QString& p) { ImportOrderFile(c, OrderImportFormat::Excel, p); childMustEndWell(); }},
  {"order_loading", "order.csv", [](ClientContext& c, const QString& p) { LoadOrderFromFile(c.db, p); }},
  {"signed_statement", "Client.exe.sig.fuzz", [](ClientContext& c, const QString& p) { checkStatement(c, p); }},
  {"certificate_answer", "sert.fuzz", [](ClientContext&, const QString& p) { readCertificateAnswer(p); }},
  {"ftp_listing", "listing.fuzz", [](ClientContext& c, const QString& p) { readListing(c, p); }},
  {"legacy_database", "b.vt", [](ClientContext& c, const QString&) { ConvertLegacyDatabase(c); }, true},
  {"restore_database", "restore.fuzz", [](ClientContext& c, const QString& p) { RestoreDatabase(c, p); }, true},
};
// clang-format on

const Importer& chosen() {
  for (const Importer& i : kImporters)
    if (std::strcmp(i.name, LOMERIN_FUZZ_IMPORTER) == 0) return i;
  std::abort();  // the build names only rows of the table
}

// A profile: settings and database opened as at start.
struct Profile {
  QTemporaryDir dir;
  ClientContext ctx;
  HeadlessPort port;
  Profile() : dir(scratch->path() + QStringLiteral("/profile-XXXXXX")) {
    ctx.port = &port;
    ctx.workingFolder = dir.path() + QStringLiteral("/Lomerin");
    ctx.programFolder = dir.path() + QStringLiteral("/program");
    QDir().mkpath(ctx.workingFolder);
    QDir().mkpath(ctx.programFolder);
    OpenSettings(ctx, WindowGeometry{});
    OpenDatabase(ctx);
  }
};

std::unique_ptr<Profile> profile;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  scratch = new QTemporaryDir;
  const QByteArray prefix = QFile::encodeName(scratch->path() + QStringLiteral("/xls-child"));
  if (prefix.size() >= qsizetype(sizeof childReportPrefix)) std::abort();
  std::memcpy(childReportPrefix, prefix.constData(), size_t(prefix.size()) + 1);
  pthread_atfork(nullptr, nullptr, reportToOwnFile);
  profile = std::make_unique<Profile>();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Importer& importer = chosen();
  if (importer.freshProfile) {
    profile.reset();
    profile = std::make_unique<Profile>();
  }
  const QString path = profile->ctx.workPath(QString::fromLatin1(importer.file));
  {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) std::abort();
    f.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  try {
    importer.run(profile->ctx, path);
  } catch (const OperationError&) {
    // A refused file: what the importer must do with bad input.
  }
  QFile::remove(path);
  QFile::remove(profile->ctx.workPath(QStringLiteral("Price.txt")));
  // Messages pile up in the recording port; they are of no interest here.
  profile->port.messages.clear();
  profile->port.events.clear();
  return 0;
}
