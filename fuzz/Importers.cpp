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
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include "announcements/Announcements.h"
#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/Errors.h"
#include "core/HeadlessPort.h"
#include "exchange/ClientSettings.h"
#include "invoices/InvoiceImport.h"
#include "orders/OrderImport.h"
#include "orders/OrderLoading.h"
#include "orders/XlsSheet.h"
#include "price/PriceImport.h"
#include "rejections/Rejections.h"

namespace {

using namespace lomerin;

struct Importer {
  const char* name;  // the target is fuzz_<name>
  const char* file;  // written in the working folder with the input
  std::function<void(ClientContext&, const QString& path)> run;
};

// The workbook is read in a child process, whose faults and sanitizer
// reports end only the child: the parent reports a damaged workbook and
// would call the input clean. Any child that did not end normally is a
// finding of this target.
void childMustEndWell() {
  if (lastXlsReaderStatus() != 0) {
    std::fprintf(stderr, "the workbook's reading process ended abnormally (wait status %d)\n", lastXlsReaderStatus());
    std::abort();
  }
}

// Inflated price texts are kept small here: the size check itself is
// tested elsewhere, and a fuzzer's run must stay fast.
constexpr qint64 kFuzzTextLimit = 8 << 20;

// clang-format off
const Importer kImporters[] = {
  {"price_file", "Price.abs", [](ClientContext& c, const QString& p) { UnpackPriceFile(p, c.workPath("Price.txt"), nullptr, kFuzzTextLimit); ImportPriceFile(c); }},
  {"price_text", "Price.txt", [](ClientContext& c, const QString&) { ImportPriceFile(c); }},
  {"client_settings", "config.inf", [](ClientContext& c, const QString&) { ImportClientSettings(c); }},
  {"counterparties", "Contractors.abf", [](ClientContext& c, const QString& p) { ImportContractors(c, p); }},
  {"announcements", "announcement", [](ClientContext& c, const QString&) { ImportAnnouncementFile(c); }},
  {"invoices", "Bills.fuzz", [](ClientContext& c, const QString& p) { ImportBillFile(c, p); }},
  {"rejections", "OT.fuzz", [](ClientContext& c, const QString& p) { ImportRejectionFile(c, p); }},
  {"order_text", "order.txt", [](ClientContext& c, const QString& p) { ImportOrderFile(c, OrderImportFormat::Text, p); }},
  {"order_excel", "order.xls", [](ClientContext& c, const QString& p) { ImportOrderFile(c, OrderImportFormat::Excel, p); childMustEndWell(); }},
  {"order_loading", "order.csv", [](ClientContext& c, const QString& p) { LoadOrderFromFile(c.db, p); }},
};
// clang-format on

const Importer& chosen() {
  for (const Importer& i : kImporters)
    if (std::strcmp(i.name, LOMERIN_FUZZ_IMPORTER) == 0) return i;
  std::abort();  // the build names only rows of the table
}

// One profile for the whole run: settings and database opened as at start.
struct Profile {
  QTemporaryDir dir;
  ClientContext ctx;
  HeadlessPort port;
  Profile() {
    ctx.port = &port;
    ctx.workingFolder = dir.path() + QStringLiteral("/Lomerin");
    ctx.programFolder = dir.path() + QStringLiteral("/program");
    QDir().mkpath(ctx.workingFolder);
    QDir().mkpath(ctx.programFolder);
    OpenSettings(ctx, WindowGeometry{});
    OpenDatabase(ctx);
  }
};

Profile* profile = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static QCoreApplication app(*argc, *argv);
  profile = new Profile;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Importer& importer = chosen();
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
