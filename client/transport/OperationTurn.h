#pragma once
// One operation at a time on a connection, and the words for an operation
// that does not run to its end. A session serves the window's events while
// it waits, and a click handled then may ask the same connection for
// another operation: that one is turned away and the running one goes on.
#include <QString>

namespace lomerin {

class OperationTurn {
 public:
  // Takes the connection's turn when `busy` is free; the turn is given
  // back when the object goes.
  explicit OperationTurn(bool& busy) : busy_(busy), taken_(!busy) {
    if (taken_) busy_ = true;
  }
  ~OperationTurn() {
    if (taken_) busy_ = false;
  }
  OperationTurn(const OperationTurn&) = delete;
  OperationTurn& operator=(const OperationTurn&) = delete;
  bool taken() const { return taken_; }

 private:
  bool& busy_;
  bool taken_;
};

// What a call made while another operation runs is told.
inline QString connectionBusyText() {
  return QStringLiteral("Соединение занято другой операцией; повторите, когда она закончится");
}
// An operation ended at the pharmacist's request.
inline QString operationStoppedText() { return QStringLiteral("Операция прервана"); }

}  // namespace lomerin
