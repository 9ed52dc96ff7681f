#pragma once
// A panel of the category panel group: a caption bar that collapses and
// expands the panel's content.
#include <QToolButton>
#include <QVBoxLayout>
#include <QWidget>

namespace lomerin {

class CategoryPanel : public QWidget {
  Q_OBJECT
 public:
  CategoryPanel(const QString& caption, QWidget* parent = nullptr);
  QWidget* content() const { return content_; }
  QVBoxLayout* contentLayout() const { return layout_; }
  bool isCollapsed() const { return collapsed_; }
  void setCollapsed(bool collapsed);
  QString caption() const { return header_->text(); }

 Q_SIGNALS:
  // Sent after the panel collapsed (a handler may expand it again).
  void collapsed();
  void expanded();

 private:
  QToolButton* header_;
  QWidget* content_;
  QVBoxLayout* layout_;
  bool collapsed_ = false;
};

}  // namespace lomerin
