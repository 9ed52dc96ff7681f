#include "database/PriceIndexes.h"

#include <QString>
#include <chrono>
#include <thread>

#include "core/Database.h"

namespace lomerin {
namespace {

struct PriceIndex {
  const char* name;
  const char* create;
};
// In the order they are built: the code is what every view joins on.
constexpr PriceIndex kPriceIndexes[] = {
    {"price_code", "CREATE INDEX IF NOT EXISTS price_code ON price (code)"},
    {"price_ean", "CREATE INDEX IF NOT EXISTS price_ean ON price (EAN)"},
    {"price_name", "CREATE INDEX IF NOT EXISTS price_name ON price (name)"},
};

bool indexExists(Database& db, const char* name) {
  Statement st = db.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?1"));
  st.bindText(1, QString::fromLatin1(name));
  return st.next();
}

void ensure(Database& db, const PriceIndex* from, const PriceIndex* to) {
  for (const PriceIndex* i = from; i < to; ++i) {
    // One being built beside is taken when it is committed; only one the
    // work beside did not get to (or failed at) is built here.
    while (db.besideRunning() && !indexExists(db, i->name)) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    if (!indexExists(db, i->name)) db.exec(QString::fromLatin1(i->create));
  }
}

}  // namespace

void EnsurePriceIndexes(Database& db) { ensure(db, std::begin(kPriceIndexes), std::end(kPriceIndexes)); }

void EnsurePriceCodeIndex(Database& db) { ensure(db, std::begin(kPriceIndexes), std::begin(kPriceIndexes) + 1); }

void BuildPriceIndexesBeside(Database& db) {
  db.runBeside([](Database& own) {
    for (const PriceIndex& i : kPriceIndexes) own.exec(QString::fromLatin1(i.create));
    own.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
  });
}

}  // namespace lomerin
