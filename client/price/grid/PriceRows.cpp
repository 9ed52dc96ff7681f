/*
 * Turns the rows of a running SQLite query into text columns and joins the columns of several
 * reads into one list. A column is either keyed (its different texts once, and a text number per
 * row) or plain, with one text per row in one-byte units or UTF-16. readRows fills one PriceRows
 * and touches no other, so stretches can be read on several threads. joinStretches then takes them
 * in row order, empties them and has noteLetters build the letter masks. One row number counts for
 * every column and for firstLower, flags and letters, so they must grow in step.
 */
#include "price/grid/PriceRows.h"

#include <algorithm>
#include <cstdint>
#include <sqlite3.h>

#include "price/grid/LetterCase.h"
#include "price/grid/TextEncodings.h"
#include "price/grid/WorkInParts.h"

namespace lomerin::grid {

// Swapping with an empty vector gives the room back, where vector::clear() would keep the
// capacity.
void PriceRows::clear() {
  for (auto& c : columns) c.clear();
  std::vector<char16_t>().swap(firstLower);
  std::vector<quint8>().swap(flags);
  std::vector<quint32>().swap(letters);
  rows = 0;
}

// Returns the code that ended the stepping: SQLITE_DONE after the last row, SQLITE_INTERRUPT when
// cancelled, otherwise SQLite's error, with the rows read so far left in out. expected only sizes
// the reservations; gaps in the row numbers or a filter may leave fewer rows.
int readRows(sqlite3_stmt* h, const int* sqlCol, qint64 expected, PriceRows& out, const std::atomic<bool>* cancel) {
  expected = std::max<qint64>(expected, 0);
  for (int f = 0; f < kPriceFieldCount; ++f) {
    TextColumn& c = out.columns[size_t(f)];
    c.keyed = keyedField(PriceField(f));
    // The names are looked through letter by letter on every filter key:
    // they stay in UTF-16.
    c.mayNarrow = PriceField(f) != PriceField::Name;
    c.narrow = c.mayNarrow && !c.keyed;
    if (c.keyed) c.ids.reserve(size_t(expected));
    else c.offsets.reserve(size_t(expected) + 1);
  }
  out.firstLower.reserve(size_t(expected));
  out.flags.reserve(size_t(expected));
  constexpr int kSampleRows = 512;
  auto& columns = out.columns;
  int rc;
  while ((rc = sqlite3_step(h)) == SQLITE_ROW) {
    // Looked at before the first row is stored and then once every 4096 rows, so a cancelled read
    // ends soon without an atomic load per row.
    if (cancel && (out.rows & 4095) == 0 && cancel->load(std::memory_order_relaxed)) return SQLITE_INTERRUPT;
    for (int f = 0; f < kPriceFieldCount; ++f) {
      TextColumn& col = columns[size_t(f)];
      size_t letters = 0;
      if (sqlCol[f] >= 0) {
        const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(h, sqlCol[f]));
        const int n = sqlite3_column_bytes(h, sqlCol[f]);
        if (t && n > 0 && col.narrow) {
          // Room for one unit per UTF-8 byte is taken first and the unused end handed back: 6
          // bytes that make 3 letters give back 3. SIZE_MAX means the text did not convert, so all
          // 6 go back and the column is widened.
          char* o = col.bytes.extend(size_t(n));
          letters = utf8To1251(reinterpret_cast<const unsigned char*>(t), size_t(n), o);
          col.bytes.shrinkBy(size_t(n) - (letters == SIZE_MAX ? 0 : letters));
          if (letters == SIZE_MAX) col.widen();
        }
        // Not an else: a text that has just made its column widen is stored here, as UTF-16.
        if (t && n > 0 && !col.narrow) {
          char16_t* o = col.chars.extend(size_t(n));
          letters = decodeUtf8(reinterpret_cast<const unsigned char*>(t), size_t(n), o);
          col.chars.shrinkBy(size_t(n) - letters);
        }
      }
      // Runs for a column the query lacks and for NULL or empty values too, with 0 letters, so
      // that each column gains exactly one entry per row.
      col.addLast(letters);
    }
    const int row = out.rows++;
    // The first 512 rows foretell the size of the plain columns, with a tenth to spare: for 51200
    // expected rows the scale is 110, so 4096 units so far reserve about 450560. Keyed columns are
    // passed over, as repeated texts add no units.
    if (out.rows == kSampleRows && expected > kSampleRows) {
      const double scale = double(expected) / kSampleRows * 1.1;
      for (auto& c : columns) {
        if (c.keyed) continue;
        if (c.narrow) c.bytes.reserve(size_t(double(c.bytes.size()) * scale) + 16);
        else c.chars.reserve(size_t(double(c.chars.size()) * scale) + 16);
      }
    }
    const QStringView name = columns[size_t(PriceField::Name)].at(row);
    out.firstLower.push_back(name.isEmpty() ? char16_t(0) : lowerChar(name.front().unicode()));

    quint8 fl = 0;
    TextScratch scratch;
    auto at = [&](PriceField f) { return columns[size_t(f)].at(row, scratch); };
    if (!isBlank(at(PriceField::Dopinfo))) fl |= HasDopinfo;
    if (!isBlank(at(PriceField::Cold))) fl |= HasCold;
    if (!isBlank(at(PriceField::Stock))) fl |= HasStock;
    // Mark and Deficit count only as exactly "1", while Jv counts as anything but empty, "0" or
    // "false": a "2" sets IsJv but would not set IsMark.
    if (at(PriceField::Mark).trimmed() == u"1") fl |= IsMark;
    if (at(PriceField::Deficit).trimmed() == u"1") fl |= IsDeficit;
    const QStringView jv = at(PriceField::Jv).trimmed();
    if (!jv.isEmpty() && jv != u"0" && jv.compare(u"false", Qt::CaseInsensitive) != 0) fl |= IsJv;
    out.flags.push_back(fl);
  }
  for (auto& c : columns) c.hashed = {};
  return rc;
}

namespace {

// Joins a keyed column of many parts (partColumn(k) the k-th) into `into`.
// Many different texts: each of a few threads takes the texts whose hash
// falls to it, from every part, and keeps them once; the pieces' texts then
// follow one another.
template <class PartColumn>
void joinKeyedInPieces(TextColumn& into, size_t partsCount, PartColumn partColumn) {
  // A text found in several parts is counted once for each, so this is an upper bound on the
  // joined texts.
  size_t texts = 0;
  for (size_t k = 0; k < partsCount; ++k) texts += partColumn(k).textCount();
  const size_t pieces = partCount(texts, 16384);
  std::vector<TextColumn> piece(pieces);
  // For text id of part k, local holds its number within its piece and owner the piece. Each text
  // falls to one piece only, so the threads write different elements and need no lock. The piece
  // number is kept in a byte, so there may be no more than 256 pieces.
  std::vector<std::vector<quint32>> local(partsCount);
  std::vector<std::vector<quint8>> owner(partsCount);
  for (size_t k = 0; k < partsCount; ++k) {
    local[k].resize(partColumn(k).textCount());
    owner[k].resize(partColumn(k).textCount());
  }
  inParts(pieces, [&](size_t b, size_t e, size_t) {
    for (size_t w = b; w < e; ++w) {
      TextColumn& mine = piece[w];
      mine.keyed = true;
      for (size_t k = 0; k < partsCount; ++k) {
        const TextColumn& c = partColumn(k);
        for (size_t id = 0; id < c.textCount(); ++id) {
          const QStringView t = c.text(id);
          // Equal texts have equal hashes and so meet in the same piece, whichever part they come
          // from.
          if ((textHash(t.utf16(), size_t(t.size())) >> 40) % pieces != w) continue;
          mine.addText(t, true);
          // addText names the text as if for a new row; the number is noted and taken off again,
          // since no row is being added yet.
          local[k][id] = mine.ids.back();
          owner[k][id] = quint8(w);
          mine.ids.pop_back();
        }
      }
      mine.hashed = {};
    }
  }, 1);
  // Pieces of 3, 5 and 2 texts start at 0, 3 and 8, so text 1 of the last piece becomes number 9.
  std::vector<quint32> base(pieces, 0);
  size_t units = 0;
  for (size_t w = 0; w < pieces; ++w) {
    if (w > 0) base[w] = base[w - 1] + quint32(piece[w - 1].textCount());
    units += piece[w].chars.size();
  }
  into.chars.reserve(units + 1);
  into.offsets.reserve(texts + 1);
  for (TextColumn& c : piece) {
    const quint32 at = quint32(into.chars.size());
    if (c.chars.size()) std::copy(c.chars.data(), c.chars.data() + c.chars.size(), into.chars.extend(c.chars.size()));
    // Starts at 1 because a piece's leading 0 is the end of the text before it: offsets 0, 4, 7
    // placed after 10 units add 14 and 17.
    for (size_t i = 1; i < c.offsets.size(); ++i) into.offsets.push_back(at + c.offsets[i]);
    c.clear();
  }
  for (size_t k = 0; k < partsCount; ++k) {
    std::vector<quint32>& map = local[k];
    // From numbers within a piece to numbers in the joined column; the parts' rows are then
    // appended in part order, which keeps the list's order.
    for (size_t id = 0; id < map.size(); ++id) map[id] += base[owner[k][id]];
    into.ids.appendMapped(partColumn(k).ids, map);
    partColumn(k).clear();
  }
}

// One column of every part into `into`, each part's room freed once copied.
template <class PartColumn>
void joinColumn(std::vector<PriceRows>& parts, int rows, TextColumn& into, PartColumn partColumn) {
  into.clear();
  // A single part that is not keyed makes the whole column plain.
  bool keyed = true;
  for (PriceRows& p : parts) keyed = keyed && partColumn(p).keyed;
  if (keyed) {
    // Each part's different texts once more, its rows named anew.
    into.keyed = true;
    into.ids.reserve(size_t(rows));
    size_t texts = 0;
    for (PriceRows& p : parts) texts += partColumn(p).textCount();
    if (texts > 65536 && partCount(texts, 16384) > 1) {
      joinKeyedInPieces(into, parts.size(), [&](size_t k) -> TextColumn& { return partColumn(parts[k]); });
      return;
    }
    for (PriceRows& p : parts) {
      TextColumn& c = partColumn(p);
      std::vector<quint32> ids(c.offsets.size() - 1);
      for (size_t id = 0; id < ids.size(); ++id) {
        into.addText(c.text(id), true);
        ids[id] = into.ids.back();
        into.ids.pop_back();
      }
      into.ids.appendMapped(c.ids, ids);
      c.clear();
    }
    into.hashed = {};
    return;
  }
  // One column has one kind of unit, so a single wide part widens all the others.
  bool narrow = true;
  for (PriceRows& p : parts) {
    partColumn(p).makePlain();
    narrow = narrow && partColumn(p).narrow;
  }
  if (!narrow)
    for (PriceRows& p : parts) partColumn(p).widen();
  into.narrow = narrow;
  into.mayNarrow = partColumn(parts[0]).mayNarrow;
  auto joinUnits = [&](auto& units, auto unitsOf) {
    // Summed before the move below, which leaves the first part's size at 0.
    size_t total = 0;
    for (PriceRows& p : parts) total += unitsOf(partColumn(p)).size();
    // The first part's room grows into the column's, its units where they
    // are; each other part's follow and its room goes back at once.
    units = std::move(unitsOf(partColumn(parts[0])));
    units.reserve(total + 1);
    into.offsets.reserve(size_t(rows) + 1);
    for (size_t k = 0; k < parts.size(); ++k) {
      TextColumn& c = partColumn(parts[k]);
      auto& from = unitsOf(c);
      // Taken before the units are appended. The first part's units are already in place, so its
      // offsets stay as they are; after 100 units, a second part's offset 5 becomes 105.
      const quint32 base = k == 0 ? 0 : quint32(units.size());
      if (k > 0 && from.size()) std::copy(from.data(), from.data() + from.size(), units.extend(from.size()));
      for (size_t i = 1; i < c.offsets.size(); ++i) into.offsets.push_back(base + c.offsets[i]);
      c.clear();
    }
  };
  if (narrow) joinUnits(into.bytes, [](TextColumn& c) -> Units<char>& { return c.bytes; });
  else joinUnits(into.chars, [](TextColumn& c) -> CharBuffer& { return c.chars; });
}

}  // namespace

// The parts must come in row order, at least one of them, and are left without their contents. A
// single part is moved over whole, with no text copied.
void joinStretches(std::vector<PriceRows>& parts, PriceRows& into) {
  if (parts.size() == 1) {
    PriceRows& p = parts[0];
    into.columns = std::move(p.columns);
    into.firstLower = std::move(p.firstLower);
    into.flags = std::move(p.flags);
    into.rows = p.rows;
    noteLetters(into);
    return;
  }
  int rows = 0;
  for (const PriceRows& p : parts) rows += p.rows;
  // Column by column, several at once.
  inParts(size_t(kPriceFieldCount), [&](size_t b, size_t e, size_t) {
    // Each call touches only column f of the parts and of into, so the threads share no column.
    for (size_t f = b; f < e; ++f)
      joinColumn(parts, rows, into.columns[f], [f](PriceRows& p) -> TextColumn& { return p.columns[f]; });
  }, 1);
  into.firstLower.clear();
  into.flags.clear();
  into.firstLower.reserve(size_t(rows));
  into.flags.reserve(size_t(rows));
  // Each part's room goes back once copied.
  for (PriceRows& p : parts) {
    into.firstLower.insert(into.firstLower.end(), p.firstLower.begin(), p.firstLower.end());
    into.flags.insert(into.flags.end(), p.flags.begin(), p.flags.end());
    std::vector<char16_t>().swap(p.firstLower);
    std::vector<quint8>().swap(p.flags);
  }
  into.rows = rows;
  noteLetters(into);
}

// Has to run again whenever the names change. If the name column does not have one entry per row,
// letters is left empty.
void noteLetters(PriceRows& rows) {
  const TextColumn& names = rows.column(PriceField::Name);
  std::vector<quint32>().swap(rows.letters);
  if (names.rows() != size_t(rows.rows)) return;
  rows.letters.resize(size_t(rows.rows));
  inParts(size_t(rows.rows), [&](size_t b, size_t e, size_t) {
    for (size_t r = b; r < e; ++r) rows.letters[r] = letterMask(names.at(int(r)));
  });
}

}  // namespace lomerin::grid
