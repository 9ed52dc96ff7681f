#pragma once
// An order file put on the supplier's server exactly once, and the history
// written only for a file that is there under its final name.
//
// The file goes up under a temporary name that the supplier does not take
// ("." + final name + "." + a random part + ".part"), its size is read back,
// and it is renamed to its final name. The final name is the order's own:
// it carries a part of the order's GUID (OrderSending.h), so two
// workstations of one pharmacy sending in the same second never meet on
// one name, and no look-up decides it (an FTP rename replaces a file of the
// new name on most servers). The name is still looked up before the rename
// and a taken one gets the next, "_2", "_3", ... before "@size.zak" (or
// ".zak"), which happens only to a resend of one order twice a day.
// The rename and the history write cannot be one step, so every upload is
// recorded in table orderupload, with the server it goes to, before each of
// its steps: a run killed anywhere (or a line that dropped at the rename)
// leaves a record that the next upload settles before anything else is
// sent, on whichever server it goes to: a record of another server is
// settled over a connection to that one. A temporary file that was not
// renamed is removed; a file that reached its final name gets its history
// written then, and the pharmacist is told. While a file that may have been
// renamed cannot be looked at, nothing else is sent.
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <vector>

#include "orders/CurrentOrder.h"

namespace lomerin {

struct ClientContext;
class Database;
class ExchangeSession;

// What the history records once the file is under its final name.
struct OrderRecord {
  enum class Kind { Send, Resend };
  Kind kind = Kind::Send;
  // Send: the lines as they were sent (their ordernow rows leave the
  // current order), the sending time, the note and the order's GUID.
  std::vector<OrderLine> lines;
  QDateTime when;
  QString note;
  QString guid;
  // Resend: the order and its new status ("Повтор!" and the stamp).
  int orderNumber = 0;
  QString status;
};

// A name with its number: the name itself for 1, "_n" before "@size.zak" or
// ".zak" for n > 1 (12345_21.12.2026.zak, 12345_21.12.2026_2.zak).
QString numberedOrderName(const QString& name, int n);

struct OrderUploadResult {
  enum class State {
    Delivered,  // on the server under its final name, the history written
    Failed,     // not on the server: the history is unchanged
    Unknown,    // the line dropped at the rename: settled at the next upload
  };
  State state = State::Failed;
  QString fileName;     // the final name (without the base folder)
  int orderNumber = 0;  // of a first send
};

struct SettleReport {
  // Nothing stands in the way of a new upload. False when a file that may
  // have reached the supplier could not be looked at (the reason has been
  // shown), or its server is no longer in the settings and the pharmacist
  // chose not to send: sending now could give the supplier an order twice.
  bool ok = true;
  // First sends found delivered and recorded in the history now, with
  // their final names.
  int deliveredOrders = 0;
  QStringList files;
};

// Settles what earlier uploads left, on this session's server and on every
// other server they went to.
SettleReport SettleOrderUploads(ClientContext& ctx, ExchangeSession* session);

// Uploads the local file as `fileName` (or the first free numbered name)
// into the server's root folder and writes the record. Shows what went
// wrong, except the caller's own failure message.
OrderUploadResult UploadOrderFile(ClientContext& ctx, ExchangeSession* session, const QString& localPath,
                                  const QString& fileName, const OrderRecord& record);

}  // namespace lomerin
