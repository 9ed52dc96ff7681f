// A client of the benches' own: a working folder whose database and
// settings a batch run with USERPROFILE set to profile() opens too.
#pragma once

#include <QDir>
#include <QTemporaryDir>

#include "app/Startup.h"
#include "core/ClientContext.h"
#include "core/HeadlessPort.h"

namespace lomerin {

struct BenchClient {
  QTemporaryDir dir;
  HeadlessPort port;
  ClientContext ctx;
  BenchClient() {
    ctx.port = &port;
    ctx.workingFolder = profile() + QStringLiteral("/Lomerin");
    ctx.programFolder = dir.path() + QStringLiteral("/program");
    QDir().mkpath(ctx.workingFolder);
    QDir().mkpath(ctx.programFolder);
    OpenSettings(ctx, WindowGeometry{});
    OpenDatabase(ctx);
  }
  QString profile() const { return dir.path() + QStringLiteral("/profile"); }
};

}  // namespace lomerin
