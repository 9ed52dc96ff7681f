#pragma once
// "Помощь": lets the supplier's support staff see and operate the screen.
// By default the remote-support installer of the program folder; with
// "Альтернативная помощь" a VNC server that connects out to the supplier's
// relay under the client code.
#include <QString>
#include <QStringList>

#include "update/Launcher.h"

namespace lomerin {

struct ClientContext;

inline constexpr int kHelpRelayPort = 5500;

struct RemoteHelpOptions {
  bool alternative = false;  // HelpCheck
  // The supplier's Windows programs (installer, winvnc.exe) can run here;
  // elsewhere the system's x11vnc takes the alternative path.
  bool windowsPrograms = windowsProgramsRun();
  ProgramLauncher launch = systemLauncher();
};

// The arguments of winvnc.exe and of x11vnc for a session code and relay.
QStringList winvncArguments(const QString& code, const QString& relay);
QStringList x11vncArguments(const QString& code, const QString& relay);

// True when a remote-help program was started.
bool RemoteHelp(ClientContext& ctx, const RemoteHelpOptions& options);

}  // namespace lomerin
