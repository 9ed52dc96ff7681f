// A price list of one endless line, as a damaged or hostile server sends it:
// "--batch update-prices" against a loopback FTP server must refuse it at
// once and in little memory. Two lists: 300 MB of one letter and 1 GiB of
// zeros, each a zlib stream of about a megabyte on the wire. Beside it, the
// same work done by standard tools: curl fetching the file into Python's
// zlib, which inflates it piece by piece and refuses it at the first line
// longer than the client's bound (checked to refuse it as well).
//
//   longline_bench [--rounds N]
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <zlib.h>

#include "core/Text.h"
#include "support/ServerFixture.h"

using namespace lomerin;
using namespace lomerin::test;

namespace {

// The defaults mean a run that gave no result: ms and code stay at -1 when the pipe, the spawn or
// the wait fails, so a caller testing code == 0 or code == 1 takes none of these for an answer.
struct Run {
  double ms = -1;
  double peakMb = 0;
  int code = -1;
  QByteArray out;
};

// Runs a program to its end under /usr/bin/time: its time, exit code, peak
// resident size (the largest of it and the children it waited for) and
// standard output.
Run runMeasured(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
  // One scratch folder serves every call until the process ends. The peak file in it is reused, so
  // it is removed first: otherwise a run that wrote none would report the figure of the run
  // before.
  static QTemporaryDir scratch;
  const QString peakFile = scratch.filePath(QStringLiteral("peak"));
  QFile::remove(peakFile);
  // argv and envp hold bare pointers into argBytes and envBytes, so both owners must be filled
  // before the pointers are taken and outlive the spawn. The -o file keeps the figure of time
  // apart from the program's own output.
  std::vector<QByteArray> argBytes{"/usr/bin/time", "-f", "%M", "-o", QFile::encodeName(peakFile),
                                   QFile::encodeName(program)};
  for (const QString& a : args) argBytes.push_back(a.toLocal8Bit());
  std::vector<char*> argv;
  for (QByteArray& a : argBytes) argv.push_back(a.data());
  argv.push_back(nullptr);
  std::vector<QByteArray> envBytes;
  for (const QString& k : env.keys()) envBytes.push_back((k + u'=' + env.value(k)).toLocal8Bit());
  std::vector<char*> envp;
  for (QByteArray& e : envBytes) envp.push_back(e.data());
  envp.push_back(nullptr);
  int out[2] = {-1, -1};
  Run r;
  if (pipe(out) != 0) return r;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // The order matters: the write end is copied onto standard output first, and only then are both
  // original pipe ends closed in the child.
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  posix_spawn_file_actions_addclose(&actions, out[1]);
  QElapsedTimer t;
  t.start();
  pid_t pid = 0;
  const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write end, or the read loop below would never see the end of the
  // output.
  close(out[1]);
  if (spawned != 0) {
    close(out[0]);
    return r;
  }
  char buf[4096];
  // The output is drained before the wait. A child that filled the pipe would block in its write
  // and never exit if the parent waited first.
  for (ssize_t n; (n = read(out[0], buf, sizeof buf)) > 0;) r.out.append(buf, n);
  close(out[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return r;
  r.ms = double(t.nsecsElapsed()) / 1e6;
  QFile peak(peakFile);
  if (peak.open(QIODevice::ReadOnly)) {
    // When the program exits with an error, time writes a line saying so before the figure, and a
    // refusal is such an exit; hence the last line. %M counts kilobytes, so 153600 becomes 150 MB.
    const QList<QByteArray> lines = peak.readAll().trimmed().split('\n');
    r.peakMb = lines.last().trimmed().toDouble() / 1024.0;
  }
  // time hands on the exit code of the program it ran, so this is the program's own code.
  r.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return r;
}

// A zlib stream of `size` bytes all `byte`, deflated a piece at a time.
bool writePacked(const QString& path, char byte, qint64 size) {
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) return false;
  z_stream zs{};
  if (deflateInit(&zs, 9) != Z_OK) return false;
  std::vector<unsigned char> in(1 << 20, static_cast<unsigned char>(byte)), out(1 << 16);
  // The last piece is the one that brings left to 0, and it alone carries Z_FINISH. 300 MB makes
  // 300 pieces of 1 MiB, the 300th finishing the stream; a size of 0 would give one empty piece
  // and a valid empty stream.
  for (qint64 left = size;;) {
    const qint64 piece = std::min<qint64>(left, qint64(in.size()));
    left -= piece;
    zs.next_in = in.data();
    zs.avail_in = uInt(piece);
    const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
    int rc = Z_OK;
    // A full output buffer may mean that deflate has more to give, so it is called again until
    // room is left over. Only then is the input used up and next_in free to be set anew.
    do {
      zs.next_out = out.data();
      zs.avail_out = uInt(out.size());
      rc = deflate(&zs, flush);
      f.write(reinterpret_cast<const char*>(out.data()), qint64(out.size() - zs.avail_out));
    } while (zs.avail_out == 0);
    if (flush == Z_FINISH) {
      deflateEnd(&zs);
      return rc == Z_STREAM_END;
    }
  }
}

// Creates the parent folders too, so a nested path such as profile/Lomerin/Config.ini needs no
// preparation. A short write counts as failure.
bool writeBytes(const QString& path, const QByteArray& data) {
  QDir().mkpath(QFileInfo(path).path());
  QFile f(path);
  return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

// The peer: inflates what curl fetched piece by piece and refuses the
// text at the first line longer than the bound (exit 1, "refused").
const char* kPeer =
    "import sys, zlib\n"
    "bound = 1 << 20\n"
    "d = zlib.decompressobj()\n"
    "r = sys.stdin.buffer\n"
    "pending = 0\n"
    "while True:\n"
    "    b = r.read(1 << 16)\n"
    "    if not b:\n"
    "        break\n"
    "    while b:\n"
    "        text = d.decompress(b, 1 << 18)\n"
    "        b = d.unconsumed_tail\n"
    "        cut = max(text.rfind(b'\\n'), text.rfind(b'\\r'))\n"
    "        pending = len(text) - cut - 1 if cut >= 0 else pending + len(text)\n"
    "        if pending > bound:\n"
    "            print('refused')\n"
    "            sys.exit(1)\n"
    "print('accepted')\n";

// Sorts its own copy, leaving the caller's rounds in order. With an even count it takes the upper
// middle value: 10 and 20 give 20.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

}  // namespace

// Sets up a loopback server and a client registered with it, all in temporary folders, then
// measures client and peer in turn on each list. The exit code is 0 only when both refused every
// time and the client's medians met the goals.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  int rounds = 3;
  const QStringList args = app.arguments();
  // Text that is no number reads as 0 and is raised to 1, so the medians below have at least one
  // round.
  for (int i = 1; i < args.size(); ++i)
    if (args[i] == QStringLiteral("--rounds") && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
  QTemporaryDir dir;
  FtpServer ftp;
  if (!ftp.start()) {
    std::fprintf(stderr, "FTP server: %s\n", qPrintable(ftp.error()));
    return 1;
  }
  for (const char* sub : {"announcement", "log", "ClientUpdates", "rejections"}) QDir(ftp.root()).mkpath(QString::fromLatin1(sub));
  writeBytes(ftp.path(QStringLiteral("Contractors.abf")),
             encode1251(QStringLiteral("ФармОпт\tООО ФармОпт\tМосква\t1\tБанк\t2\t3\tИванов\tПетрова\tСидоров\r\n")));
  writeBytes(ftp.path(QStringLiteral("68501.ini")),
             encode1251(QStringLiteral("68501;0;Московская область;25;20;15;Аптека Здоровье;0; ;0;ООО Аптека;;;;;;25;25\r\n")));
  QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
  // The port goes in first, then account and password in one call, which fills both places in a
  // single pass: a percent sign in the account can't be taken for a placeholder.
  writeBytes(dir.filePath(QStringLiteral("Supplier.ini")),
             encode1251(QStringLiteral("[Supplier]\r\nOwnServerFtpHost=127.0.0.1:%1\r\nOwnServerAccount=%2\r\n"
                                       "OwnServerPassword=%3\r\n")
                            .arg(ftp.port())
                            .arg(ftp.user(), ftp.password())));
  writeBytes(dir.filePath(QStringLiteral("profile/Lomerin/Config.ini")), "[Connection]\r\nSFTP=0\r\n");
  env.insert(QStringLiteral("USERPROFILE"), dir.filePath(QStringLiteral("profile")));
  env.insert(QStringLiteral("LOMERIN_SUPPLIER_INI"), dir.filePath(QStringLiteral("Supplier.ini")));
  env.insert(QStringLiteral("LOMERIN_KEY_DIR"), dir.filePath(QStringLiteral("keys")));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
  const QString program = QStringLiteral(LOMERIN_BINARY);
  // Registered once, outside the measured rounds. The update runs get the same env, and with it
  // the same profile, settings and key folder.
  if (runMeasured(program, {QStringLiteral("--batch"), QStringLiteral("register"), QStringLiteral("68501")}, env).code != 0) {
    std::fprintf(stderr, "register failed\n");
    return 1;
  }
  // The script takes at most 1 << 18 bytes of text at a time against a bound of 1 << 20. Four full
  // pieces without a line end only reach the bound; the fifth passes it and prints "refused".
  writeBytes(dir.filePath(QStringLiteral("peer.py")), kPeer);
  writeBytes(dir.filePath(QStringLiteral("peer.sh")),
             QStringLiteral("curl -s 'ftp://%1:%2@127.0.0.1:%3/PriceOb.abf' | /usr/bin/python3 '%4'\n")
                 .arg(ftp.user(), ftp.password())
                 .arg(ftp.port())
                 .arg(dir.filePath(QStringLiteral("peer.py")))
                 .toUtf8());

  const struct {
    const char* what;
    char byte;
    qint64 size;
  } lists[] = {{"300 MB of one letter", 'A', qint64(300) << 20}, {"1 GiB of zeros", '\0', qint64(1) << 30}};
  bool allMet = true;
  for (const auto& l : lists) {
    // Each list replaces the last under the same name, so client and peer fetch the very same
    // file.
    if (!writePacked(ftp.path(QStringLiteral("PriceOb.abf")), l.byte, l.size)) {
      std::fprintf(stderr, "cannot write the packed list\n");
      return 1;
    }
    std::printf("%s without a line end, %.2f MB on the wire:\n", l.what,
                double(QFileInfo(ftp.path(QStringLiteral("PriceOb.abf"))).size()) / 1e6);
    std::vector<double> ours, theirs, oursMb, theirsMb;
    for (int r = 0; r < rounds; ++r) {
      const Run a = runMeasured(program, {QStringLiteral("--batch"), QStringLiteral("update-prices")}, env);
      const Run b = runMeasured(QStringLiteral("/bin/sh"), {dir.filePath(QStringLiteral("peer.sh"))}, env);
      const bool oursRefused =
          a.code == 1 && QString::fromUtf8(a.out).contains(QStringLiteral("Прайс-лист не загружен: строка 1 длиннее"));
      // Judged by the printed word, since a Python error would exit with 1 as well. If curl
      // delivers nothing, the script prints "accepted" and the run stops here.
      const bool peerRefused = b.out.trimmed() == "refused";
      if (!oursRefused || !peerRefused) {
        std::fprintf(stderr, "not refused by both (ours %d, peer '%s'):\n%s\n", a.code, b.out.trimmed().constData(),
                     a.out.constData());
        return 1;
      }
      ours.push_back(a.ms);
      theirs.push_back(b.ms);
      oursMb.push_back(a.peakMb);
      theirsMb.push_back(b.peakMb);
    }
    // Time and memory are medians taken separately, so they may come from different rounds. Both
    // limits are strict, and a miss on one list still lets the next be measured.
    const double ms = median(ours), mb = median(oursMb);
    const bool met = ms < 5000 && mb < 150;
    allMet = allMet && met;
    std::printf("  ours, --batch update-prices (whole process, session and all): %6.0f ms, peak %.1f MB   (goal < 5000 ms, < 150 MB)%s\n",
                ms, mb, met ? "" : "   NOT MET");
    std::printf("  peer, curl | python3 zlib, refusing at the same bound:       %6.0f ms, peak %.1f MB\n",
                median(theirs), median(theirsMb));
  }
  std::printf("median of %d alternating rounds; both refuse every list\n", rounds);
  return allMet ? 0 : 1;
}
