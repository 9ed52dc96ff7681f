#pragma once
// The FTP session's libcurl handles and one transfer's state, shared by its
// two halves: FtpTransfer.cpp runs a transfer (perform) and reads the
// protocol as it goes by, FtpSession.cpp builds the transfers of the
// operations.
#include <curl/curl.h>

#include <QByteArray>
#include <QIODevice>
#include <QList>
#include <QString>
#include <functional>

#include "transport/FtpSession.h"
#include "transport/TransferLimits.h"

namespace lomerin {

struct FtpSession::Handles {
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char error[CURL_ERROR_SIZE] = {};
  ~Handles() {
    // Cleaning up the multi handle closes the cached control connection,
    // which sends QUIT while the connection is alive.
    if (multi) curl_multi_cleanup(multi);
    if (easy) curl_easy_cleanup(easy);
  }
};

struct FtpSession::Transfer {
  QByteArray url;
  QString name;  // the file it is about, named in its error text
  bool nobody = false;
  bool upload = false;
  bool append = false;
  bool listOnly = false;
  // Read to the end of the data, whatever size SIZE or the 150 reply gave.
  bool ignoreLength = false;
  // Ask the file's time (MDTM).
  bool fileTime = false;
  QByteArray customRequest;
  QList<QByteArray> postquote;
  // For commands sent with '*' whose replies count (DELE, RNFR, RNTO): the
  // first digit each reply must have, in order ("2", "3"); a reply
  // otherwise fails the transfer as a refused command.
  QByteArray expectReplies;
  // Called from the library's progress hook while a command's reply is
  // awaited inside it (see perform): true stops the operation.
  std::function<bool()> whileWaiting;
  QIODevice* sink = nullptr;
  QIODevice* source = nullptr;
  qint64 sourceSize = -1;
  qint64 expected = 0;  // for progress when the server told no size
  qint64 sinkLimit = -1;  // bytes the sink takes at most; -1: no limit
  // Size (downloads) and time bounds; null for plain commands.
  TransferGuard* guard = nullptr;
  CURL* easy = nullptr;
  bool announcedChecked = false;
  bool guardFailed = false;
  QString guardError;
  // Results.
  qint64 received = 0;
  bool sinkFailed = false;
  bool overLimit = false;
  bool sourceFailed = false;
  CURLcode code = CURLE_OK;
  long responseCode = 0;
  qint64 contentLength = -1;
  qint64 lastDone = -1;
  qint64 lastTotal = -1;
  qint64 fileTimeSecs = -1;  // UTC seconds, -1: unknown
  bool cancelled = false;
};

}  // namespace lomerin
