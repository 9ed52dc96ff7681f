#pragma once
// An operation's failure with the text shown to the user.
#include <QString>
#include <stdexcept>

namespace lomerin {

class OperationError : public std::runtime_error {
 public:
  explicit OperationError(const QString& text) : std::runtime_error(text.toStdString()), text_(text) {}
  const QString& text() const { return text_; }

 private:
  QString text_;
};

}  // namespace lomerin
