#pragma once
// The parts an order upload and its settling share: the records of table
// orderupload (one per upload, written before each of its steps), the
// history they stand for, and the server an upload goes to.
#include <QString>
#include <vector>

#include "orders/OrderUpload.h"
#include "transport/ExchangeSession.h"

namespace lomerin {

struct ClientContext;
class Database;

namespace upload {

using NameState = ExchangeSession::NameState;

inline const QString kUploading = QStringLiteral("uploading");  // the temporary file may be partly there
inline const QString kConfirmed = QStringLiteral("confirmed");  // whole on the server; the rename may be under way
inline const QString kAbandoned = QStringLiteral("abandoned");  // never renamed; to be removed

void ensureTable(Database& db);

// The records are the only account of a file that may be on the server:
// each is on the disk before the step it prepares is taken, also across a
// power cut (the database's normal mode syncs only at checkpoints).
struct DurableWrites {
  Database& db;
  explicit DurableWrites(Database& d);
  ~DurableWrites();
};

struct Record {
  qint64 id = 0;
  QString place;  // placeOf the server it goes to
  QString temp, final, stage;
  OrderRecord record;
};

// Every record, oldest first.
std::vector<Record> allRecords(Database& db);
qint64 insertRecord(Database& db, const QString& place, const QString& temp, const QString& final,
                    const OrderRecord& r);
void setStage(Database& db, qint64 id, const QString& stage);
void setFinalName(Database& db, qint64 id, const QString& name);
void dropRecord(Database& db, qint64 id);
// Writes what the record says, and ends the record, in one transaction.
// Returns the order number of a first send.
int writeHistory(Database& db, qint64 recordId, const OrderRecord& r);

// The server and account a session works on ("ftp user@host:port",
// "sftp user@host:port/base/"): a record is settled only over a session to
// the place its file went to.
QString placeOf(ExchangeSession* session, const QString& baseFolder);
// The base folder of the window's session (the exchange's, over SFTP).
QString sessionBase(ClientContext& ctx, ExchangeSession* session);

// A session with the base folder of its names, asked again over a new
// connection when the line dropped.
class Server {
 public:
  Server(ExchangeSession* session, QString baseFolder) : session_(session), base_(std::move(baseFolder)) {}

  QString remote(const QString& name) const;
  QString errorText() const { return session_->errorText(); }
  ExchangeSession* session() const { return session_; }

  // Every name of an order is in the root folder ("/" over FTP).
  bool atRoot();
  // Connects a server that is not open yet, into its root folder.
  bool open();
  // The answer about a name, over a new connection when the line dropped.
  NameState lookUp(const QString& name);

  enum class Gone { Removed, Absent, Unknown };
  // Removes a file; Absent when it was not there (any more) to remove.
  Gone takeAway(const QString& name);
  // True when the file is gone: removed now, or not there.
  bool removeFile(const QString& name) { return takeAway(name) != Gone::Unknown; }

 private:
  bool reconnect();

  ExchangeSession* session_;
  QString base_;
};

}  // namespace upload
}  // namespace lomerin
