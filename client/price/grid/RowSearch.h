#pragma once
// Finding rows among the ones shown: type-ahead by the name's beginning,
// the grid's search for a text in the shown columns, and a product by its
// code. `visible` is the rows shown, in order; the answers are places in it.
#include <QString>
#include <vector>

#include "price/grid/PriceRows.h"

namespace lomerin::grid {

class RowSearch {
 public:
  // Notes what the finding needs of freshly loaded rows.
  void prepare(const PriceRows& rows);
  void clear();

  // The first row whose name begins with text, ignoring case; -1 when none
  // (or text is empty).
  int locateName(const PriceRows& rows, const std::vector<int>& visible, const QString& text) const;
  // The next row from `from` (inclusive) in the given direction where one
  // of the fields contains text, ignoring case; -1 when none.
  static int findText(const PriceRows& rows, const std::vector<int>& visible, const QString& text, int from,
                      bool forward, const std::vector<int>& fields);
  // The first row whose code equals code (or else begins with it), ignoring
  // case; -1 when none.
  int locateCode(const PriceRows& rows, const std::vector<int>& visible, const QString& code) const;

 private:
  void prepareCodeIndex(const PriceRows& rows) const;
  std::vector<bool> firstLetters_;  // by letter: some name begins with it (empty: not known)
  // The codes' case-folded hashes and the longest code.
  mutable std::vector<quint32> codeHash_;
  mutable qsizetype longestCode_ = 0;
};

}  // namespace lomerin::grid
