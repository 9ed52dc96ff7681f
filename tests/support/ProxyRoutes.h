#pragma once
// A way through one of the test proxies, as the settings would give it.
#include <QString>

#include "transport/ConnectionSettings.h"
#include "transport/ProxyTunnel.h"

namespace lomerin::test {

inline ProxyRoute proxyRouteTo(int kind, const QString& host, int port, const QString& login = {},
                               const QString& password = {}, int auth = kAuthBasic) {
  ProxyRoute r;
  r.kind = kind;
  r.host = host;
  r.port = port;
  r.portText = QString::number(port);
  r.login = login;
  r.password = password;
  r.auth = auth;
  return r;
}

}  // namespace lomerin::test
