/*
 * Carries messages, questions, file choices, status and progress from the program's work to the
 * main window, or to a script object when one is set. An exchange is bracketed by beginCancellable
 * and endCancellable; between them InputGate swallows the user's input except for the cancel
 * button and dialogs opened meanwhile. requestCancel only raises a flag: from then on messages are
 * held and questions answered "no", and the outermost endCancellable shows what was held or closes
 * the program's window through a hook. Progress needs setProgressMax before setProgress, as both
 * share one scale.
 */
#include "core/ui/WindowPort.h"

#include <QApplication>
#include <QKeyEvent>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QRegularExpressionValidator>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QRegularExpression>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>

#include "core/Text.h"
#include "core/ui/Dialogs.h"
#include "core/ui/FileDialogs.h"
#include "core/ui/StatusBar.h"
#include "core/ui/WholeTitles.h"

namespace lomerin {

// The filter of the application's input while an exchange runs.
class InputGate : public QObject {
 public:
  explicit InputGate(WindowPort& port) : port_(port) {}

  // Returning true swallows the event, false lets it through. The exceptions are tried first, so
  // Esc in a dialog of the exchange goes to that dialog and does not cancel the exchange.
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (!isInput(event->type())) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (!widget) return false;  // handed on to a widget, and filtered there
    // A modal dialog that was already open when the exchange began is blocked like the other
    // windows; only one opened later may take input, together with its child widgets.
    if (QWidget* modal = QApplication::activeModalWidget();
        modal && modal != port_.modalAtStart_ && (modal == widget->window() || modal->isAncestorOf(widget)))
      return false;  // a dialog of the exchange itself
    QWidget* cancel = port_.statusBar_ ? port_.statusBar_->cancelButton() : nullptr;
    if (cancel && (widget == cancel || cancel->isAncestorOf(widget))) return false;
    // Esc counts only in the main form's window, and is swallowed after the request like any other
    // key.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        widget->window() == port_.form_->window())
      port_.requestCancel(false);
    return true;
  }

 private:
  // Painting, timers, resizing and closing are not listed, so windows keep redrawing during an
  // exchange and a close event still reaches its window.
  static bool isInput(QEvent::Type t) {
    switch (t) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::Wheel:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
      case QEvent::TabletPress:
      case QEvent::TabletRelease:
      case QEvent::Drop:
        return true;
      default:
        return false;
    }
  }
  WindowPort& port_;
};

// Calls may nest: only the outermost one resets the state and installs the gate, so an inner step
// cannot clear a cancel already asked for.
void WindowPort::beginCancellable() {
  if (depth_++ > 0) return;
  cancel_ = false;
  closing_ = false;
  held_.clear();
  // Taken before any dialog of the exchange can open; the gate compares against it to tell the two
  // kinds apart.
  modalAtStart_ = QApplication::activeModalWidget();
  gate_ = std::make_unique<InputGate>(*this);
  qApp->installEventFilter(gate_.get());
  if (statusBar_) {
    QPushButton* b = statusBar_->cancelButton();
    b->setEnabled(true);
    b->show();
    // The gate is the connection's context object, so each exchange adds one connection and loses
    // it with its gate; a click never asks twice.
    QObject::connect(b, &QPushButton::clicked, gate_.get(), [this] { requestCancel(false); });
  }
}

// Outside an exchange this does nothing. Within one it interrupts nothing by itself; the running
// work stops only where it looks at the flag.
void WindowPort::requestCancel(bool closing) {
  if (depth_ == 0) return;
  // Noted before the early return, so closing the window after Esc was pressed still closes it at
  // the end.
  closing_ = closing_ || closing;
  if (cancel_) return;
  cancel_ = true;
  if (statusBar_) statusBar_->cancelButton()->setEnabled(false);
  setStatusText(QStringLiteral("Обмен с сервером прерывается..."));
}

// An inner call only lowers the depth, from 2 to 1 for example; the call that reaches 0 does the
// rest. A call without a matching begin is ignored.
void WindowPort::endCancellable() {
  if (depth_ == 0 || --depth_ > 0) return;
  gate_.reset();  // the filter and the button's connection go with it
  if (statusBar_) statusBar_->cancelButton()->hide();
  if (!cancel_) return;
  // Copied and cleared before anything is shown: with cancel_ still set, showMessage below would
  // hold its own text instead of showing it, and a new exchange started from the hook or the
  // message box would meet old state.
  const QStringList held = held_;
  const bool closing = closing_;
  cancel_ = false;
  closing_ = false;
  held_.clear();
  setStatusText(QStringLiteral("Обмен с сервером прерван"));
  // When the window is closing, the held messages are dropped and no box stands in the way.
  if (closing) {
    if (closeAfterCancel) closeAfterCancel();
    return;
  }
  QString text = QStringLiteral("Обмен с сервером прерван.");
  QStringList told;
  // Empty and repeated texts are left out, in order of first appearance: "A", "", "A", "B" is told
  // as "A" and "B".
  for (const QString& m : held)
    if (!m.isEmpty() && !told.contains(m)) told << m;
  if (!told.isEmpty()) text += QStringLiteral("\n\n") + told.join(u'\n');
  showMessage(text);
}

void WindowPort::showMessage(const QString& text) {
  if (cancel_) {
    held_ << text;
    return;
  }
  if (script) return script->showMessage(text);
  // Texts come from servers and supplier files too: never read as markup,
  // and their control characters are shown, not obeyed.
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lomerin"), plainText(text), QMessageBox::Ok, form_);
  box.setTextFormat(Qt::PlainText);
  box.exec();
}

// True only for an explicit "Да"; callers must treat false as "do not go on", since a cancelled
// exchange gives it without asking.
bool WindowPort::askYesNo(const QString& text) {
  // A stopped exchange goes no further.
  if (cancel_) {
    held_ << text;
    return false;
  }
  if (script) return script->askYesNo(text);
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Lomerin"), plainText(text), QMessageBox::Yes | QMessageBox::No,
                  form_);
  box.setTextFormat(Qt::PlainText);
  box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
  box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
  return box.exec() == QMessageBox::Yes;
}

// After a cancel only the heading is kept for the closing message. With no window to ask in, the
// answer is also false.
bool WindowPort::showNotice(const Notice& notice) {
  if (cancel_) {
    held_ << notice.heading;
    return false;
  }
  if (script) return script->showNotice(notice);
  TAttentionForm* window = notice_ ? notice_() : nullptr;
  return window && window->ask(notice);
}

QString WindowPort::chooseOpenFile(const QString& caption, const QString& folder, const QString& filter) {
  if (script) return script->chooseOpenFile(caption, folder, filter);
  // Without a folder the dialog starts where the last file was saved, or in the fallbacks of
  // saveDialogFolder. Opening a file does not change that remembered folder.
  QFileDialog dlg(form_, caption, folder.isEmpty() ? saveDialogFolder(QString(), lastSaveFolder_) : folder, filter);
  dlg.setAcceptMode(QFileDialog::AcceptOpen);
  dlg.setFileMode(QFileDialog::ExistingFile);
  useRussianFileList(dlg);
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return {};
  return dlg.selectedFiles().first();
}

namespace {

// A file type as the dialog takes it, "text (pattern)": a text that carries
// no pattern of its own ("*.dbf (DOS)", whose parentheses the dialog would
// take for one) gets its leading pattern ("*.dbf"), so the dialog shows the
// whole text and lists the right files.
QString dialogFilter(const QString& filter) {
  // Matches a last pair of parentheses whose first word holds "*" or ".". "Text (*.txt)" matches
  // and stays as it is; "*.dbf (DOS)" does not and becomes "*.dbf (DOS) (*.dbf)". A filter with no
  // "*" in its first word gets "(*)".
  static const QRegularExpression withPattern(QStringLiteral("\\(\\s*[^()\\s]*[*.][^()]*\\)\\s*$"));
  if (withPattern.match(filter).hasMatch()) return filter;
  const QString first = filter.section(u' ', 0, 0, QString::SectionSkipEmpty);
  return filter + QStringLiteral(" (") + (first.contains(u'*') ? first : QStringLiteral("*")) + u')';
}

}  // namespace

// The first folder that exists wins: that of the stored file, the last one used, the documents
// folder, then home. A relative file name says nothing about a folder and is passed over.
QString WindowPort::saveDialogFolder(const QString& fileName, const QString& lastFolder) {
  const QFileInfo stored(fileName);
  if (!fileName.isEmpty() && stored.isAbsolute() && QFileInfo(stored.absolutePath()).isDir()) return stored.absolutePath();
  if (!lastFolder.isEmpty() && QFileInfo(lastFolder).isDir()) return lastFolder;
  const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
  if (!documents.isEmpty() && QFileInfo(documents).isDir()) return documents;
  return QDir::homePath();
}

// Takes off the extension of the filter's first pattern, whatever its case: with "*.dbf (DOS)",
// "/tmp/order.DBF" becomes "/tmp/order", while "/tmp/order.txt" stays. A file named just ".dbf" is
// kept, as nothing would be left of its name, and "*.*" removes nothing.
QString WindowPort::withoutFilterExtension(const QString& path, const QString& filter) {
  static const QRegularExpression pattern(QStringLiteral("\\*(\\.[A-Za-z0-9]+)"));
  const QRegularExpressionMatch m = pattern.match(filter);
  if (!m.hasMatch()) return path;
  const QString extension = m.captured(1);
  if (path.endsWith(extension, Qt::CaseInsensitive) && path.size() > extension.size() &&
      !QFileInfo(path).fileName().startsWith(extension, Qt::CaseInsensitive))
    return path.chopped(extension.size());
  return path;
}

SaveChoice WindowPort::chooseSaveFile(const QString& caption, const QString& fileName, const QStringList& filters,
                                      int filterIndex) {
  if (script) return script->chooseSaveFile(caption, fileName, filters, filterIndex);
  QFileDialog dlg(form_, caption);
  dlg.setAcceptMode(QFileDialog::AcceptSave);
  useRussianFileList(dlg);
  // The filters' patterns choose the format but are not shown.
  dlg.setOption(QFileDialog::HideNameFilterDetails);
  QStringList shown;
  for (const QString& f : filters) shown << dialogFilter(f);
  dlg.setNameFilters(shown);
  // Filter numbers count from 1, in the argument and in the result; one out of range leaves the
  // dialog's own first choice.
  if (filterIndex >= 1 && filterIndex <= shown.size()) dlg.selectNameFilter(shown[filterIndex - 1]);
  dlg.setDirectory(saveDialogFolder(fileName, lastSaveFolder_));
  dlg.selectFile(QFileInfo(fileName).fileName());
  SaveChoice c;
  if (dlg.exec() != QDialog::Accepted || dlg.selectedFiles().isEmpty()) return c;
  c.accepted = true;
  // A filter text not found gives -1 + 1 = 0, and the number passed in is used instead.
  c.filterIndex = int(shown.indexOf(dlg.selectedNameFilter())) + 1;
  if (c.filterIndex < 1) c.filterIndex = filterIndex;
  c.path = dlg.selectedFiles().first();
  if (c.filterIndex >= 1 && c.filterIndex <= filters.size())
    c.path = withoutFilterExtension(c.path, filters[c.filterIndex - 1]);
  // Remembered only after an accepted choice, so a cancelled dialog does not move the next one.
  lastSaveFolder_ = QFileInfo(c.path).absolutePath();
  return c;
}

// The panel and the start window get the text through plainText, the script gets it as it came.
void WindowPort::setStatusText(const QString& text) {
  if (statusBar_) statusBar_->panel(1)->setText(plainText(text));
  if (startProgress_) startProgress_->setLabelText(plainText(text));
  if (script) script->setStatusText(text);
}

QString WindowPort::statusText() const { return statusBar_ ? statusBar_->panel(1)->text() : QString(); }

void WindowPort::setProgressMax(qint64 max) {
  // The bars count in int, so a larger total is halved until it fits: 5,000,000,000 needs a shift
  // of 2 and becomes 1,250,000,000. setProgress shifts positions by the same amount, so this must
  // run first for each new total.
  progressShift_ = 0;
  while ((max >> progressShift_) > std::numeric_limits<int>::max()) ++progressShift_;
  const int top = int(std::max<qint64>(max >> progressShift_, 0));
  if (progress_) progress_->setMaximum(top);
  // Long work before the window is shown (the conversion of the earlier
  // client's database at the first start): a window of its own shows it.
  if (!script && !form_->isVisible() && top > 0) {
    // Kept between stages of the work: a further total reuses the window with a new label and
    // maximum.
    if (!startProgress_) {
      startProgress_ = std::make_unique<QProgressDialog>();
      startProgress_->setWindowTitle(QStringLiteral("Lomerin"));
      startProgress_->setCancelButton(nullptr);
      startProgress_->setMinimumDuration(0);
      startProgress_->setMinimumWidth(420);
    }
    startProgress_->setLabelText(statusText());
    startProgress_->setMaximum(top);
    // Needed for a reused window too, because QProgressDialog hides itself on reaching its
    // maximum.
    startProgress_->show();
    // The work holds the thread, so the window is painted only when events are run here.
    processEvents();
  }
  if (script) script->setProgressMax(max);
}

void WindowPort::setProgress(qint64 position) {
  // Shifted first, then clamped, so a position past the total stops at the end and a negative one
  // at 0.
  if (progress_) progress_->setValue(int(std::clamp<qint64>(position >> progressShift_, 0, progress_->maximum())));
  if (startProgress_) {
    // A position of 0 or less ends the start window, as does the main form becoming visible; a
    // later positive total makes a new one if the form is still hidden.
    if (position <= 0 || form_->isVisible()) {
      startProgress_.reset();
    } else {
      startProgress_->setValue(int(std::clamp<qint64>(position >> progressShift_, 0, startProgress_->maximum())));
      processEvents();
    }
  }
  if (script) script->setProgress(position);
}

// A name the form does not have is passed over there, but the script is told all the same.
void WindowPort::setControlEnabled(const QString& name, bool enabled) {
  if (auto* w = form_->findChild<QWidget*>(name)) w->setEnabled(enabled);
  if (script) script->setControlEnabled(name, enabled);
}

void WindowPort::setControlText(const QString& name, const QString& text) {
  // Types are tried in this order and only the first match is set, so a label hides an edit field
  // of the same name.
  if (auto* l = form_->findChild<QLabel*>(name))
    l->setText(text);
  else if (auto* e = form_->findChild<QLineEdit*>(name))
    e->setText(text);
  else if (auto* m = form_->findChild<QPlainTextEdit*>(name))
    m->setPlainText(text);
  if (script) script->setControlText(name, text);
}

void WindowPort::setWindowTitle(const QString& title) {
  // The full title is kept apart from the shown one, so that fitTitle can bring back dropped words
  // when the window has grown.
  fullTitle_ = title;
  fitTitle();
  if (script) script->setWindowTitle(title);
}

void WindowPort::fitTitle() {
  const QString shown = WholeTitles::fittedTitle(fullTitle_, form_);
  if (form_->windowTitle() != shown) form_->setWindowTitle(shown);
}

// Null stands for no title given yet, when the form's own title is returned; an empty title that
// was set is returned as empty.
QString WindowPort::windowTitle() const { return fullTitle_.isNull() ? form_->windowTitle() : fullTitle_; }

// Both strings are read to fill the fields and written only on OK, so a cancelled dialog leaves
// them as they were. After a cancelled exchange nothing is asked.
bool WindowPort::askClientIdentity(QString* clientCode, QString* branchCode, bool again) {
  if (cancel_) return false;
  if (script) return script->askClientIdentity(clientCode, branchCode, again);
  QDialog dlg(form_);
  dlg.setObjectName(QStringLiteral("FirstEntryForm"));
  dlg.setWindowTitle(QStringLiteral("Регистрация клиента"));
  auto* lay = new QFormLayout(&dlg);
  lay->addRow(new QLabel(QStringLiteral("Введите код клиента и код филиала, выданные поставщиком."), &dlg));
  auto* code = new QLineEdit(&dlg);
  code->setObjectName(QStringLiteral("ClientCodeEdit"));
  // One to ten digits for the client; the branch below takes up to nine and may stay empty.
  code->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{1,10}")), code));
  auto* branch = new QLineEdit(&dlg);
  branch->setObjectName(QStringLiteral("BranchCodeEdit"));
  branch->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,9}")), branch));
  // Asked again: the code typed, whose registration did not go through
  // (the message before this said why: a code the supplier does not know,
  // or no connection). Asked first with a code given beforehand: the
  // demonstration supplier's.
  if (again && !clientCode->isEmpty()) {
    auto* refused = new QLabel(
        QStringLiteral("Регистрация с кодом клиента %1 не выполнена (причина — в сообщении перед этим окном). "
                       "Проверьте код и повторите.")
            .arg(*clientCode),
        &dlg);
    refused->setObjectName(QStringLiteral("RefusedCodeLabel"));
    refused->setWordWrap(true);
    lay->addRow(refused);
  } else if (!clientCode->isEmpty()) {
    lay->addRow(new QLabel(QStringLiteral("Код демонстрационной аптеки: %1").arg(*clientCode), &dlg));
  }
  lay->addRow(QStringLiteral("Код клиента"), code);
  lay->addRow(QStringLiteral("Код филиала"), branch);
  // Asked again after a code the server refused: what was typed, to correct.
  code->setText(*clientCode);
  branch->setText(*branchCode);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
  buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
  // OK with an empty client code leaves the dialog open, so true always comes with a code from
  // this dialog.
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, [&] {
    if (!code->text().isEmpty()) dlg.accept();
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);
  lay->addRow(buttons);
  if (dlg.exec() != QDialog::Accepted) return false;
  *clientCode = code->text();
  *branchCode = branch->text();
  return true;
}

// Outside an exchange no gate is installed, so user input is left in the queue for later: a click
// cannot start a second action in the middle of the first.
void WindowPort::processEvents() {
  // During an exchange the gate lets through only what may act now.
  QApplication::processEvents(depth_ > 0 ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
}

}  // namespace lomerin
