#include "database/PriceIndexes.h"

#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
    {"price_name", "CREATE INDEX IF NOT EXISTS price_name ON price (name)"},
    {"price_ean", "CREATE INDEX IF NOT EXISTS price_ean ON price (EAN)"},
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

namespace {

// Copies the log's committed pages into the database file on a connection
// and a thread of its own, each time it is asked to, while the indexes are
// built: a checkpoint reads what was committed and the builder appends
// after it, so the two do not wait for each other, and at the end only
// the last index's pages are left to copy.
class LogCopier {
 public:
  explicit LogCopier(const QString& path) : path_(path) {
    thread_ = std::thread([this] { run(); });
  }
  ~LogCopier() { finish(); }
  LogCopier(const LogCopier&) = delete;
  LogCopier& operator=(const LogCopier&) = delete;

  void ask() {
    std::lock_guard<std::mutex> lock(m_);
    ++asked_;
    cv_.notify_one();
  }
  // A last copy of everything committed, then the thread's end.
  void finish() {
    {
      std::lock_guard<std::mutex> lock(m_);
      if (finishing_) return;
      finishing_ = true;
      ++asked_;
    }
    cv_.notify_one();
    thread_.join();
  }

 private:
  void run() {
    Database own;
    try {
      own.open(path_, false);
    } catch (...) {
      return;  // the engine checkpoints by itself when the last connection closes
    }
    int done = 0;
    for (;;) {
      bool last = false;
      {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return asked_ > done; });
        done = asked_;
        last = finishing_;
      }
      try {
        own.exec(QStringLiteral("PRAGMA wal_checkpoint(PASSIVE)"));
      } catch (...) {
        // The next copy, or the close of the last connection, takes it.
      }
      if (last) return;
    }
  }

  const QString path_;
  std::mutex m_;
  std::condition_variable cv_;
  int asked_ = 0;
  bool finishing_ = false;
  std::thread thread_;
};

}  // namespace

void BuildPriceIndexesBeside(Database& db) {
  const QString path = db.path();
  db.runBeside([path](Database& own) {
    LogCopier copier(path);
    // The new list itself is copied while the first index is built.
    copier.ask();
    // The builder never checkpoints by itself: each would copy and sync the
    // log once more, and wait for it.
    own.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
    for (const PriceIndex& i : kPriceIndexes) {
      own.exec(QString::fromLatin1(i.create));
      copier.ask();
    }
    copier.finish();
  });
}

}  // namespace lomerin
