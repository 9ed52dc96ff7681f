#pragma once
// The batch mode: one operation without any window, through the same code
// the buttons call. Every text the operation would show is printed on its
// own line; Yes/No questions are answered No unless --yes is given.
#include <QString>
#include <QStringList>
#include <functional>
#include <vector>

namespace lomerin {

struct ClientContext;

struct BatchOperation {
  QString name;
  QString usage;  // arguments, as shown in the list of operations
  QString description;
  // Returns true when the operation completed, false when it reported a failure.
  std::function<bool(ClientContext& ctx, const QStringList& args)> run;
};

// Every operation of the batch mode, in the order the list shows them.
const std::vector<BatchOperation>& batchOperations();

// The text listing the operations (printed for an unknown one), naming the
// program as it was started (`lomerin` when installed).
QString batchUsage(const QString& command = QStringLiteral("lomerin"));

// --help and --version, answered before anything else (no display, no
// working folder): the text to print, or empty when the arguments ask for
// neither. Exit code 0 after it.
QString informationRequested(const QStringList& args, const QString& command);

// Runs `Lomerin [-account NAME] --batch OPERATION [ARGS] [--yes]`; args
// without the program name. Returns the exit code: 0 completed, 1 failed,
// 2 unknown or missing operation. `out` receives each printed line.
int runBatch(const QStringList& args, const QString& programFolder, const std::function<void(const QString&)>& out);

}  // namespace lomerin
