/*
 * Builds a small find dialog over PriceModel and searches when its button is clicked. findNext
 * starts from the model's current row, asks the model for a match in at most two passes, and
 * reports a hit through found without moving the current row itself.
 */
#include "price/ui/PriceGridSearch.h"

#include <QHBoxLayout>
#include <QVBoxLayout>

#include "price/PriceModel.h"

namespace lomerin {

PriceGridSearch::PriceGridSearch(PriceModel& model, QWidget* parent) : QDialog(parent), model_(model) {
  setObjectName(QStringLiteral("PriceGridSearch"));
  setWindowTitle(QStringLiteral("Поиск"));
  auto* lay = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(new QLabel(QStringLiteral("Найти:"), this));
  FindEdit = new QLineEdit(this);
  FindEdit->setObjectName(QStringLiteral("FindEdit"));
  row->addWidget(FindEdit, 1);
  FindNextButton = new QPushButton(QStringLiteral("Найти далее"), this);
  FindNextButton->setObjectName(QStringLiteral("FindNextButton"));
  FindNextButton->setDefault(true);
  row->addWidget(FindNextButton);
  lay->addLayout(row);
  BackwardCheck = new QCheckBox(QStringLiteral("Искать вверх"), this);
  BackwardCheck->setObjectName(QStringLiteral("BackwardCheck"));
  lay->addWidget(BackwardCheck);
  ResultLabel = new QLabel(this);
  ResultLabel->setObjectName(QStringLiteral("ResultLabel"));
  lay->addWidget(ResultLabel);
  connect(FindNextButton, &QPushButton::clicked, this, [this] { findNext(); });
  connect(FindEdit, &QLineEdit::textChanged, ResultLabel, &QLabel::clear);
}

int PriceGridSearch::findNext() {
  ResultLabel->clear();
  const QString text = FindEdit->text();
  // Through the whole list, also one still being read behind the grid.
  model_.finishLoading();
  // Counted after finishLoading, so that rows it adds fall inside the searched range.
  const int rows = model_.rowCount();
  if (text.isEmpty() || rows == 0) return -1;
  const bool forward = !BackwardCheck->isChecked();
  const int current = model_.currentRow();
  // From the row after (or before) the current one to the end, then round
  // from the other end up to the current row itself.
  int row = -1;
  // With 10 rows and current row 6, a forward search starts at 7 and a backward one at 5. Current
  // row 0 going backward gives -1, which the range check below turns into the second pass alone.
  const int from = forward ? current + 1 : (current < 0 ? rows - 1 : current - 1);
  if (from >= 0 && from < rows) row = model_.findText(text, from, forward);
  if (row < 0) {
    row = model_.findText(text, forward ? 0 : rows - 1, forward);
    if (row >= 0 && current >= 0 && (forward ? row > current : row < current)) row = -1;
  }
  if (row < 0) {
    ResultLabel->setText(QString::fromUtf8(kNotFound));
    return -1;
  }
  // Each call reads currentRow anew, so the next press moves on only once a receiver of found has
  // made this row current.
  emit found(row);
  return row;
}

}  // namespace lomerin
