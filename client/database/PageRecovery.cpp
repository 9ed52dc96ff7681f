#include "database/PageRecovery.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <sqlite3.h>

#include "core/Database.h"
#include "database/PageFile.h"
#include "database/RowShapes.h"
#include "database/Schema.h"

namespace lomerin {
namespace {

constexpr int kMaxDepth = 40;  // the engine's trees are at most 20 deep
constexpr int kPagesPerStep = 256;
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

// A page no readable tree reached where one should be: the rows of its
// key range (lo, hi] are missing.
struct Damage {
  qint64 lo = kMin, hi = kMax;
};

// A table as its rows are matched and written.
struct Layout : RowShape {
  QString name;
  QString create;        // the statement of the new file; empty: the program's base tables make it
  bool scratch = false;
  quint32 root = 0;      // from the file's table list
  bool complete = false; // its whole tree read
  std::vector<quint32> leaves;
  std::vector<Damage> damage;
};

struct SchemaEntry {
  QString type, name, table, sql;
  qint64 root = 0;
};

class Recovery {
 public:
  Recovery(PageFile& file, const std::function<void()>& step) : f_(file), step_(step) {
    state_.assign(size_t(f_.pageCount()) + 1, Free);
  }

  RecoveryResult run(const QString& target);

 private:
  enum State : char { Free, Used, Listed };

  void tick() {
    if (step_ && ++ticks_ % kPagesPerStep == 0) step_();
  }
  // Walks a table tree from `page`, taking its leaves; what cannot be read
  // is noted with its key range.
  void walk(quint32 page, qint64 lo, qint64 hi, int depth, std::vector<quint32>* leaves,
            std::vector<Damage>* damage);
  void readSchema();
  void buildLayouts();
  void markFreePages();
  void walkTables();
  void placeOrphans();
  int choose(const std::vector<quint32>& leaves, const std::vector<int>& candidates);
  void write(Database& to, RecoveryResult* result);
  qint64 estimateLost(Database& to, const Layout& t, const QString& table, qint64 cellBytes, qint64 cells,
                      bool* tail);

  PageFile& f_;
  std::function<void()> step_;
  qint64 ticks_ = 0;
  std::vector<char> state_;
  std::vector<SchemaEntry> schema_;
  bool schemaRead_ = false;
  bool schemaDamaged_ = false;
  // The engine's own tables (sqlite_sequence, sqlite_stat1): their pages
  // are theirs, their rows are not copied.
  std::vector<quint32> internalRoots_;
  std::vector<Layout> layouts_;
  std::map<quint32, int> placed_;  // leaf page -> layout
  qint64 unplaced_ = 0;
};

void Recovery::walk(quint32 page, qint64 lo, qint64 hi, int depth, std::vector<quint32>* leaves,
                    std::vector<Damage>* damage) {
  tick();
  const PageHeader h = f_.header(page);
  const bool table = h.type == PageHeader::TableLeaf || h.type == PageHeader::TableInterior;
  if (depth > kMaxDepth || !table || state_[page] != Free) {
    damage->push_back({lo, hi});
    return;
  }
  state_[page] = Used;
  if (h.type == PageHeader::TableLeaf) {
    leaves->push_back(page);
    return;
  }
  qint64 previous = lo;
  // A cell that does not read: its child is not reached, and its rows lie
  // between the keys around it.
  bool gap = false;
  for (int i = 0; i < h.cellCount; ++i) {
    quint32 child = 0;
    qint64 key = 0;
    if (!f_.interiorCell(page, h, i, &child, &key) || key < previous || key > hi) {
      gap = true;
      continue;
    }
    if (gap) damage->push_back({previous, key});
    gap = false;
    walk(child, previous, key, depth + 1, leaves, damage);
    previous = key;
  }
  if (gap) damage->push_back({previous, hi});
  walk(h.rightChild, previous, hi, depth + 1, leaves, damage);
}

void Recovery::readSchema() {
  // The table list's tree from the first page; when that cannot be read,
  // its leaves wherever they lie (the rows of the list are of a shape of
  // their own).
  std::vector<quint32> leaves;
  std::vector<Damage> damage;
  if (f_.header(1).type == PageHeader::TableLeaf || f_.header(1).type == PageHeader::TableInterior)
    walk(1, kMin, kMax, 0, &leaves, &damage);
  else
    damage.push_back({});
  schemaDamaged_ = !damage.empty();
  if (!damage.empty()) {
    QByteArray payload;
    std::vector<RecordValue> values;
    for (quint32 p = 2; p <= f_.pageCount(); ++p) {
      if (state_[p] != Free) continue;
      const PageHeader h = f_.header(p);
      if (h.type != PageHeader::TableLeaf || h.cellCount == 0) continue;
      // Every row that reads is one of the list's.
      int rows = 0;
      bool all = true;
      for (int i = 0; i < h.cellCount && all; ++i) {
        qint64 rowid = 0;
        if (!f_.leafCell(p, h, i, &rowid, &payload) || !parseRecord(payload, &values)) continue;
        all = isSchemaRecord(values);
        ++rows;
      }
      if (all && rows > 0) {
        state_[p] = Used;
        leaves.push_back(p);
      }
    }
  }
  QByteArray payload;
  std::vector<RecordValue> v;
  const int enc = f_.textEncoding();
  for (quint32 p : leaves) {
    const PageHeader h = f_.header(p);
    for (int i = 0; i < h.cellCount; ++i) {
      qint64 rowid = 0;
      if (!f_.leafCell(p, h, i, &rowid, &payload) || !parseRecord(payload, &v) || !isSchemaRecord(v)) continue;
      SchemaEntry e{recordText(v[0], enc), recordText(v[1], enc), recordText(v[2], enc), recordText(v[4], enc),
                    v[3].kind == RecordValue::Integer ? v[3].integer : 0};
      schema_.push_back(e);
    }
  }
  for (const SchemaEntry& e : schema_)
    if (e.type == u"table" && !e.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive)) schemaRead_ = true;
}

void Recovery::buildLayouts() {
  auto add = [&](const QString& name, const QString& fileSql, quint32 root) {
    for (const Layout& l : layouts_)
      if (l.name.compare(name, Qt::CaseInsensitive) == 0) return;
    Layout l;
    const TableLayout* own = programTable(name);
    l.name = own ? own->name : name;
    l.scratch = own && own->scratch;
    l.root = root;
    const QString ownSql = own ? createTableStatement(own->name) : QString();
    // The file's own columns say how its records are laid out; the new
    // file gets the program's statement for the program's tables.
    if (!(fileSql.isEmpty() ? false : readRowShape(fileSql, &l))) {
      l.columns.clear();
      l.affinity.clear();
      if (ownSql.isEmpty() || !readRowShape(ownSql, &l)) return;
    }
    l.create = own ? ownSql : fileSql;
    layouts_.push_back(l);
  };
  if (schemaRead_) {
    for (const SchemaEntry& e : schema_) {
      if (e.type != u"table" || e.root < 1 || e.root > f_.pageCount()) continue;
      if (e.name.startsWith(QLatin1String("sqlite_"), Qt::CaseInsensitive))
        internalRoots_.push_back(quint32(e.root));
      else if (!e.sql.startsWith(QLatin1String("CREATE VIRTUAL"), Qt::CaseInsensitive))
        add(e.name, e.sql, quint32(e.root));
    }
  }
  // Without the file's list, or with part of it unreadable, the program's
  // tables it does not name: their trees are not known.
  if (!schemaRead_ || schemaDamaged_)
    for (const TableLayout& t : programLayout()) add(t.name, QString(), 0);
}

void Recovery::markFreePages() {
  // Pages of the free list hold no rows (deleted rows must not come back).
  if (!f_.headerValid()) return;
  for (quint32 p : f_.freelistPages())
    if (state_[p] == Free) state_[p] = Listed;
}

void Recovery::walkTables() {
  for (quint32 root : internalRoots_) {
    std::vector<quint32> leaves;
    std::vector<Damage> damage;
    walk(root, kMin, kMax, 0, &leaves, &damage);
  }
  for (int i = 0; i < int(layouts_.size()); ++i) {
    Layout& t = layouts_[size_t(i)];
    if (!t.root) continue;
    walk(t.root, kMin, kMax, 0, &t.leaves, &t.damage);
    t.complete = t.damage.empty();
    for (quint32 p : t.leaves) placed_[p] = i;
  }
}

int Recovery::choose(const std::vector<quint32>& leaves, const std::vector<int>& candidates) {
  // Every row of the leaves must fit; those that give every column count
  // for a table, the others only do not count against it.
  std::vector<qint64> full(candidates.size(), 0);
  std::vector<bool> possible(candidates.size(), true);
  QByteArray payload;
  std::vector<RecordValue> values;
  qint64 records = 0;
  for (quint32 p : leaves) {
    tick();
    const PageHeader h = f_.header(p);
    for (int i = 0; i < h.cellCount; ++i) {
      qint64 rowid = 0;
      if (!f_.leafCell(p, h, i, &rowid, &payload) || !parseRecord(payload, &values)) continue;
      ++records;
      for (size_t c = 0; c < candidates.size(); ++c) {
        if (!possible[c]) continue;
        const int k = rowFits(values, layouts_[size_t(candidates[c])]);
        if (k == 0) possible[c] = false;
        if (k == 2) ++full[c];
      }
    }
  }
  if (records == 0) return -2;  // nothing to place
  qint64 best = -1;
  std::vector<int> top;
  for (size_t c = 0; c < candidates.size(); ++c) {
    if (!possible[c]) continue;
    if (full[c] > best) {
      best = full[c];
      top.clear();
    }
    if (full[c] == best) top.push_back(candidates[c]);
  }
  if (top.empty()) return -1;
  if (top.size() == 1) return top[0];
  // Tables of one layout: the nearest leaves already placed say which
  // (a table's pages lie together), then a table the program keeps over
  // a work table it fills again before each use.
  const quint32 first = *std::min_element(leaves.begin(), leaves.end());
  const quint32 last = *std::max_element(leaves.begin(), leaves.end());
  int near = -1;
  quint32 distance = std::numeric_limits<quint32>::max();
  auto consider = [&](std::map<quint32, int>::const_iterator it, quint32 d) {
    if (std::find(top.begin(), top.end(), it->second) != top.end() && d < distance) {
      distance = d;
      near = it->second;
    }
  };
  auto above = placed_.upper_bound(last);
  if (above != placed_.end()) consider(above, above->first - last);
  auto below = placed_.lower_bound(first);
  if (below != placed_.begin()) {
    --below;
    consider(below, first - below->first);
  }
  if (near >= 0) return near;
  for (int c : top)
    if (!layouts_[size_t(c)].scratch) return c;
  return top[0];
}

void Recovery::placeOrphans() {
  // Interior pages no tree reached, each the top of a tree of its own
  // unless another of them points to it; then the leaves left alone.
  std::vector<quint32> interiors;
  std::vector<bool> pointedTo(size_t(f_.pageCount()) + 1, false);
  for (quint32 p = 1; p <= f_.pageCount(); ++p) {
    if (state_[p] != Free) continue;
    const PageHeader h = f_.header(p);
    if (h.type != PageHeader::TableInterior) continue;
    interiors.push_back(p);
    for (int i = 0; i < h.cellCount; ++i) {
      quint32 child = 0;
      qint64 key = 0;
      if (f_.interiorCell(p, h, i, &child, &key)) pointedTo[child] = true;
    }
    pointedTo[h.rightChild] = true;
  }
  struct Group {
    std::vector<quint32> leaves;
    std::vector<Damage> damage;
  };
  std::vector<Group> groups;
  for (int pass = 0; pass < 2; ++pass)
    for (quint32 p : interiors) {
      if (state_[p] != Free || (pass == 0 && pointedTo[p])) continue;
      Group g;
      walk(p, kMin, kMax, 0, &g.leaves, &g.damage);
      if (!g.leaves.empty()) groups.push_back(std::move(g));
    }
  for (quint32 p = 2; p <= f_.pageCount(); ++p)
    if (state_[p] == Free && f_.header(p).type == PageHeader::TableLeaf) {
      state_[p] = Used;
      groups.push_back({{p}, {}});
    }
  // Candidates: the tables whose trees are not whole (a whole tree has
  // no leaf elsewhere); rows that fit none of them are not placed.
  std::vector<int> open;
  for (int i = 0; i < int(layouts_.size()); ++i)
    if (!layouts_[size_t(i)].complete) open.push_back(i);
  for (Group& g : groups) {
    const int chosen = open.empty() ? -1 : choose(g.leaves, open);
    if (chosen == -2) continue;
    if (chosen < 0) {
      QByteArray payload;
      for (quint32 p : g.leaves) {
        const PageHeader h = f_.header(p);
        for (int i = 0; i < h.cellCount; ++i) {
          qint64 rowid = 0;
          if (f_.leafCell(p, h, i, &rowid, &payload)) ++unplaced_;
        }
      }
      continue;
    }
    Layout& t = layouts_[size_t(chosen)];
    for (quint32 p : g.leaves) {
      t.leaves.push_back(p);
      placed_[p] = chosen;
    }
    t.damage.insert(t.damage.end(), g.damage.begin(), g.damage.end());
  }
}

QString quoted(const QString& name) { return u'"' + QString(name).replace(u'"', QStringLiteral("\"\"")) + u'"'; }

void bindValue(sqlite3_stmt* st, int index, const RecordValue& v, int encoding) {
  switch (v.kind) {
    case RecordValue::Integer:
      sqlite3_bind_int64(st, index, v.integer);
      break;
    case RecordValue::Real:
      if (std::isnan(v.real))
        sqlite3_bind_null(st, index);
      else
        sqlite3_bind_double(st, index, v.real);
      break;
    case RecordValue::Text:
      if (encoding == 1) {
        sqlite3_bind_text(st, index, v.bytes, v.size, SQLITE_TRANSIENT);
      } else {
        const QString s = recordText(v, encoding);
        sqlite3_bind_text16(st, index, s.utf16(), int(s.size() * 2), SQLITE_TRANSIENT);
      }
      break;
    case RecordValue::Blob:
      sqlite3_bind_blob(st, index, v.bytes, v.size, SQLITE_TRANSIENT);
      break;
    default:
      sqlite3_bind_null(st, index);
  }
}

qint64 Recovery::estimateLost(Database& to, const Layout& t, const QString& table, qint64 cellBytes, qint64 cells,
                              bool* tail) {
  if (t.damage.empty()) return 0;
  // The row ids of the ranges no page could be read for, that no row was
  // found for; at most what the unreadable pages can hold.
  Statement range = to.prepare(QStringLiteral("SELECT count(*) FROM main.%1 WHERE rowid > ?1 AND rowid <= ?2").arg(quoted(table)));
  const qint64 top = to.scalar(QStringLiteral("SELECT coalesce(max(rowid), 0) FROM main.%1").arg(quoted(table))).toLongLong();
  std::vector<Damage> d = t.damage;
  for (Damage& x : d) {
    x.lo = std::max<qint64>(x.lo, 0);
    // An unreadable page past every row read: the table's last rows, of
    // which nothing tells how many there were.
    if (x.hi == kMax && x.lo >= top) *tail = true;
    x.hi = std::min<qint64>(x.hi, top);
  }
  std::sort(d.begin(), d.end(), [](const Damage& a, const Damage& b) { return a.lo < b.lo; });
  qint64 missing = 0, reach = 0;
  for (const Damage& x : d) {
    const qint64 lo = std::max(x.lo, reach);
    if (x.hi <= lo) continue;
    range.reset();
    range.bindInt(1, lo).bindInt(2, x.hi);
    const qint64 found = range.next() ? range.integer(0) : 0;
    range.reset();
    missing += (x.hi - lo) - found;
    reach = x.hi;
  }
  const double perCell = cells > 0 ? double(cellBytes) / double(cells) + 2 : 40;
  const qint64 perPage = qint64(std::ceil(1.5 * (f_.usableSize() - 8) / perCell));
  return std::min(missing, perPage * qint64(t.damage.size()));
}

void Recovery::write(Database& to, RecoveryResult* result) {
  for (const QString& sql : baseTableStatements()) to.exec(sql);
  const int enc = f_.textEncoding();
  QByteArray payload;
  std::vector<RecordValue> values;
  for (const Layout& t : layouts_) {
    if (!t.create.isEmpty()) to.exec(t.create);
    QString table;
    {
      Statement st = to.prepare(QStringLiteral("SELECT name FROM sqlite_master WHERE type='table' AND name = ?1 COLLATE NOCASE"));
      st.bindText(1, t.name);
      if (st.next()) table = st.text(0);
    }
    if (table.isEmpty()) continue;
    // Each column of a record to the column of that name in the new file.
    const QStringList target = to.columns(table);
    QStringList names;
    std::vector<int> slot(size_t(t.columns.size()), -1);
    for (int i = 0; i < int(t.columns.size()); ++i) {
      if (i == t.rowidAlias || !target.contains(t.columns[i], Qt::CaseInsensitive)) continue;
      names << quoted(t.columns[i]);
      slot[size_t(i)] = int(names.size()) + 1;
    }
    RecoveredTable out;
    out.name = table;
    out.damaged = !t.damage.empty();
    QStringList params;
    for (qsizetype i = 0; i <= names.size(); ++i) params << QStringLiteral("?%1").arg(i + 1);
    Statement insert = to.prepare(QStringLiteral("INSERT OR IGNORE INTO main.%1 (%2) VALUES (%3)")
                                      .arg(quoted(table), (QStringList{QStringLiteral("rowid")} + names).join(u','),
                                           params.join(u',')));
    qint64 cellBytes = 0, cells = 0;
    for (quint32 p : t.leaves) {
      tick();
      const PageHeader h = f_.header(p);
      for (int i = 0; i < h.cellCount; ++i) {
        qint64 rowid = 0;
        if (!f_.leafCell(p, h, i, &rowid, &payload) || !parseRecord(payload, &values) ||
            values.size() > size_t(t.columns.size())) {
          ++out.lost;
          out.damaged = true;
          continue;
        }
        cellBytes += payload.size() + 4;
        ++cells;
        sqlite3_stmt* st = insert.handle();
        sqlite3_reset(st);
        sqlite3_clear_bindings(st);
        sqlite3_bind_int64(st, 1, rowid);
        for (size_t c = 0; c < values.size(); ++c)
          if (slot[c] > 0) bindValue(st, slot[c], values[c], enc);
        const int rc = sqlite3_step(st);
        if (rc != SQLITE_DONE) throw DbError(to.errorText());
        out.rows += sqlite3_changes(to.handle());
      }
    }
    insert.reset();
    out.lost += estimateLost(to, t, table, cellBytes, cells, &out.lastRowsLost);
    result->tables.push_back(out);
  }
  // The file's indexes are made again from their statements; one the rows
  // no longer allow (a unique one) is left out.
  for (const SchemaEntry& e : schema_) {
    if (e.type != u"index" || e.sql.isEmpty() || !e.sql.startsWith(QLatin1String("CREATE"), Qt::CaseInsensitive))
      continue;
    try {
      to.exec(QStringLiteral("SAVEPOINT recovered_index"));
      to.exec(e.sql);
      to.exec(QStringLiteral("RELEASE recovered_index"));
    } catch (const DbError&) {
      to.exec(QStringLiteral("ROLLBACK TO recovered_index; RELEASE recovered_index"));
    }
  }
  to.exec(QStringLiteral("PRAGMA user_version = %1").arg(f_.userVersion()));
}

RecoveryResult Recovery::run(const QString& target) {
  RecoveryResult result;
  result.pages = f_.pageCount();
  const PageHeader first = f_.header(1);
  result.firstPageDamaged =
      !f_.headerValid() || (first.type != PageHeader::TableLeaf && first.type != PageHeader::TableInterior);
  markFreePages();
  readSchema();
  buildLayouts();
  result.layoutFromProgram = !schemaRead_;
  walkTables();
  placeOrphans();
  result.unplaced = unplaced_;
  // The program's order of tables, those it does not know after.
  std::stable_sort(layouts_.begin(), layouts_.end(), [](const Layout& a, const Layout& b) {
    auto rank = [](const Layout& l) {
      const auto& all = programLayout();
      for (size_t i = 0; i < all.size(); ++i)
        if (all[i].name.compare(l.name, Qt::CaseInsensitive) == 0) return int(i);
      return int(all.size());
    };
    return rank(a) < rank(b);
  });
  Database to;
  to.open(target);
  Transaction tr(to);
  write(to, &result);
  tr.commit();
  return result;
}

}  // namespace

RecoveryResult recoverDatabaseFile(const QString& source, const QString& target, const std::function<void()>& step) {
  if (QFileInfo::exists(target)) throw DbError(QStringLiteral("Файл \"%1\" уже есть").arg(target));
  PageFile file;
  QString error;
  if (!file.open(source, &error)) throw DbError(QStringLiteral("Файл \"%1\" не прочитать: %2").arg(source, error));
  Recovery recovery(file, step);
  return recovery.run(target);
}

}  // namespace lomerin
