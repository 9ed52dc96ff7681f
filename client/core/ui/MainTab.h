#pragma once
// The rooms of the main window: a page of its tabs, or a panel of its
// service tab. Each subsystem owns its pages and panels in its ui/ folder;
// the main window creates each once with the client's context, places it
// and calls the steps below at the moments of its own life. A page talks to
// other subsystems only through the hooks (std::function members or Qt
// signals) that the main window connects.
#include <QDateEdit>
#include <QLabel>
#include <QString>
#include <QWidget>

#include "core/ClientContext.h"

namespace lomerin {

class MainTab : public QWidget {
  Q_OBJECT
 public:
  MainTab(ClientContext& context, const QString& objectName, QWidget* parent = nullptr);

  ClientContext& ctx;
  // Where the keys go when the page is first brought to the front (its
  // grid); afterwards the page keeps the control last used on it.
  QWidget* startFocus = nullptr;
  bool shownBefore = false;

  // End of FormCreate: the settings file and the database are open.
  virtual void afterCreate() {}
  // FormShow: controls filled from the settings file and the config row.
  virtual void formShow() {}
  // FormClose: the page's settings written (inside the frame's
  // beginUpdate/endUpdate of the settings file).
  virtual void formClose() {}
  // The page became the current tab.
  virtual void tabShown() {}
  // PageControl1Resize while the page is the current tab.
  virtual void layoutGrids() {}

  // Runs a handler body; an error that escapes is shown in a message box.
  template <typename F>
  void guarded(F&& body) {
    runGuarded(ctx, std::forward<F>(body));
  }
};

// A list page: the period pickers over the page's body.
class PeriodTab : public MainTab {
  Q_OBJECT
 public:
  // startName/endName: the pickers' object names; fromLabel is the text
  // before the first picker ("С"), heading an optional line above them.
  PeriodTab(ClientContext& context, const QString& objectName, const QString& startName, const QString& endName,
            QWidget* parent = nullptr, const QString& fromLabel = QStringLiteral("С"), const QString& heading = {});

  QDateEdit* periodStart;
  QDateEdit* periodEnd;
  // The page's own controls go here (it has a QVBoxLayout).
  QWidget* body;

  // FormShow's period: the first of the month to today.
  void formShow() override;

 Q_SIGNALS:
  // Either picker changed its date.
  void periodChanged();
};

// Sets the object name and returns the widget.
template <typename W>
W* named(W* w, const char* name) {
  w->setObjectName(QString::fromLatin1(name));
  return w;
}

}  // namespace lomerin
