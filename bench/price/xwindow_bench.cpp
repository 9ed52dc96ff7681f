// The price window from outside, as a person meets it: the real program on
// a real X server (Xvfb, with openbox when it is installed), its price list
// fetched by `--batch update-prices` from the local FTP test server.
//  - start: from the process started until its window shows rows of the
//    list (read from the window's pixels at every damage the server
//    reports), over several starts;
//  - filter keys: a click into the filter box, then letters typed through
//    XTest, each timed from the server's time when it was sent until the
//    last damage of the grid's area (the grid quiet for 150 ms after it).
// Times are the X server's own (milliseconds), so the bench's own
// scheduling does not count. The filter box and the grid are found where
// the program lays them out in a window of the size the X window has
// (the same layout built once on the offscreen platform, in a copy of the
// profile).
//
//   xwindow_bench [lines] [--starts N] [--rounds N] [--shot FILE] [--program PATH] [--versus PATH]
//     lines 1000..1000000 (default 100000); --versus: another build of the
//     program started in turn with this one (its own start first in each
//     pair), both starts printed and their ratio pair by pair
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QLineEdit>
#include <QProcess>
#include <QTableView>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <optional>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include "BenchKit.h"
#include "RealisticPrice.h"
#include "app/ui/TMainForm.h"
#include "core/HeadlessPort.h"
#include "core/Text.h"
#include "core/ui/WindowPort.h"
#include "price/PriceGenerator.h"
#include "price/ui/PriceTab.h"


using namespace lomerin;
using namespace lomerin::bench;

namespace {

// A process started with an environment of its own; ended by stop().
struct Child {
  pid_t pid = -1;
  bool start(const QStringList& command, const QProcessEnvironment& env, int extraFd = -1) {
    pid = spawnProcess(command, env, {}, -1, extraFd, false);
    return pid > 0;
  }
  void stop() {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    for (int i = 0; i < 200; ++i) {
      if (waitpid(pid, nullptr, WNOHANG) == pid) {
        pid = -1;
        return;
      }
      usleep(10000);
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  ~Child() { stop(); }
};

// The bench's connection to the X server.
struct X {
  xcb_connection_t* c = nullptr;
  xcb_window_t root = 0;
  xcb_window_t clock = 0;  // a window of ours whose property changes tell the server's time
  xcb_atom_t wmClass = 0, stamp = 0;
  uint8_t damageEvent = 0;

  bool open(const QByteArray& display) {
    c = xcb_connect(display.constData(), nullptr);
    if (!c || xcb_connection_has_error(c)) return false;
    const xcb_setup_t* setup = xcb_get_setup(c);
    root = xcb_setup_roots_iterator(setup).data->root;
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(c, &xcb_damage_id);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    if (!damage || !damage->present || !test || !test->present) return false;
    damageEvent = damage->first_event;
    free(xcb_damage_query_version_reply(c, xcb_damage_query_version(c, 1, 1), nullptr));
    wmClass = atom("WM_CLASS");
    stamp = atom("LOMERIN_BENCH_TIME");
    clock = xcb_generate_id(c);
    const uint32_t mask = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, clock, root, -10, -10, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_ONLY,
                      XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(c);
    return true;
  }
  ~X() {
    if (c) xcb_disconnect(c);
  }
  xcb_atom_t atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, uint16_t(strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : 0;
    free(r);
    return a;
  }
  // The server's time now, in its milliseconds; events met on the way are
  // handed to `other`.
  template <class Other>
  uint32_t now(Other other) {
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, clock, stamp, XCB_ATOM_INTEGER, 32, 0, nullptr);
    xcb_flush(c);
    for (xcb_generic_event_t* e; (e = xcb_wait_for_event(c));) {
      if ((e->response_type & 0x7f) == XCB_PROPERTY_NOTIFY) {
        const uint32_t t = reinterpret_cast<xcb_property_notify_event_t*>(e)->time;
        free(e);
        return t;
      }
      other(e);
      free(e);
    }
    return 0;
  }
  uint32_t now() {
    return now([](xcb_generic_event_t*) {});
  }
  QByteArray classOf(xcb_window_t w) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(c, xcb_get_property(c, 0, w, wmClass, XCB_ATOM_STRING, 0, 64), nullptr);
    QByteArray out;
    if (r) out = QByteArray(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    free(r);
    return out;
  }
  // The program's top-level window (under the window manager's frame, if any).
  xcb_window_t findWindow(const QByteArray& name, xcb_window_t from = 0, int depth = 0) {
    if (!from) from = root;
    xcb_query_tree_reply_t* t = xcb_query_tree_reply(c, xcb_query_tree(c, from), nullptr);
    if (!t) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* kids = xcb_query_tree_children(t);
    for (int i = 0; i < xcb_query_tree_children_length(t) && !found; ++i) {
      if (classOf(kids[i]).contains(name)) found = kids[i];
      else if (depth < 2) found = findWindow(name, kids[i], depth + 1);
    }
    free(t);
    return found;
  }
  QSize sizeOf(xcb_window_t w) {
    xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, w), nullptr);
    const QSize s = g ? QSize(g->width, g->height) : QSize();
    free(g);
    return s;
  }
  // How many scan lines of the rectangle carry dark pixels: text drawn there.
  int darkLines(xcb_window_t w, const QRect& r) {
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, int16_t(r.x()), int16_t(r.y()), uint16_t(r.width()), uint16_t(r.height()), ~0u),
        nullptr);
    if (!img) return 0;
    const uint8_t* p = xcb_get_image_data(img);
    const int len = xcb_get_image_data_length(img);
    int lines = 0;
    if (len >= r.width() * r.height() * 4)
      for (int y = 0; y < r.height(); ++y) {
        int dark = 0;
        for (int x = 0; x < r.width(); ++x) {
          const uint8_t* px = p + (size_t(y) * r.width() + x) * 4;
          if (px[0] + px[1] + px[2] < 3 * 90) ++dark;
        }
        if (dark >= 3) ++lines;
      }
    free(img);
    return lines;
  }
  bool save(xcb_window_t w, const QString& file) {
    const QSize size = sizeOf(w);
    xcb_get_image_reply_t* img = xcb_get_image_reply(
        c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, w, 0, 0, uint16_t(size.width()), uint16_t(size.height()), ~0u), nullptr);
    if (!img) return false;
    const QImage picture(xcb_get_image_data(img), size.width(), size.height(), size.width() * 4, QImage::Format_RGB32);
    const bool saved = picture.copy().save(file);
    free(img);
    return saved;
  }
  void fakeKey(uint8_t keycode) {
    xcb_test_fake_input(c, XCB_KEY_PRESS, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_KEY_RELEASE, keycode, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
  }
  void click(xcb_window_t w, QPoint at) {
    xcb_translate_coordinates_reply_t* t =
        xcb_translate_coordinates_reply(c, xcb_translate_coordinates(c, w, root, int16_t(at.x()), int16_t(at.y())), nullptr);
    if (!t) return;
    xcb_test_fake_input(c, XCB_MOTION_NOTIFY, 0, XCB_CURRENT_TIME, root, t->dst_x, t->dst_y, 0);
    xcb_test_fake_input(c, XCB_BUTTON_PRESS, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_test_fake_input(c, XCB_BUTTON_RELEASE, 1, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
    xcb_flush(c);
    free(t);
  }
  // Spare key codes given the letters typed (Unicode key symbols), so that
  // Cyrillic comes through a US keyboard map.
  std::vector<std::pair<QChar, uint8_t>> mapLetters(const QString& letters) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    std::vector<std::pair<QChar, uint8_t>> out;
    uint8_t code = setup->max_keycode;
    for (QChar ch : letters) {
      if (std::any_of(out.begin(), out.end(), [&](auto& p) { return p.first == ch; })) continue;
      const xcb_keysym_t sym = ch.unicode() < 0x80 ? ch.unicode() : 0x1000000u + ch.unicode();
      const xcb_keysym_t syms[2] = {sym, sym};
      xcb_change_keyboard_mapping(c, 1, code, 2, syms);
      out.emplace_back(ch, code--);
    }
    xcb_flush(c);
    return out;
  }
};

struct Layout {
  QRect filter, grid;
};

// Where the program puts the filter box and the grid in a window of this
// size: the window built once offscreen, in a copy of the working folder.
Layout layoutOf(const QString& profile, QSize size) {
  const QString work = profile + QStringLiteral("/Lomerin"), copy = profile + QStringLiteral("/Lomerin-layout");
  QDir(copy).removeRecursively();
  QDir().mkpath(copy);
  for (const char* f : {"Config.ini", "base.abs"}) QFile::copy(work + u'/' + QLatin1String(f), copy + u'/' + QLatin1String(f));
  qputenv("USERPROFILE", profile.toUtf8());
  MainFormOptions options;
  options.arguments = {QStringLiteral("-account"), QStringLiteral("layout")};
  options.programFolder = profile + QStringLiteral("/program");
  QDir().mkpath(options.programFolder);
  HeadlessPort answers;
  TMainForm form(options);
  form.port()->script = &answers;
  form.resize(size);
  form.show();
  for (int i = 0; i < 20; ++i) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  Layout l;
  QWidget* f = form.priceTab->FiltrEdit;
  QWidget* g = form.priceTab->PriceTableEh->viewport();
  l.filter = QRect(f->mapTo(&form, QPoint(0, 0)), f->size());
  l.grid = QRect(g->mapTo(&form, QPoint(0, 0)), g->size());
  return l;
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  int lines = 100000, starts = 5, rounds = 2;
  QString shot;  // --shot FILE: the window as it was after the first word, as a picture
  QString binary = QStringLiteral(LOMERIN_BINARY), versus;
  const QStringList args = app.arguments();
  for (int i = 1; i < args.size(); ++i) {
    if (args[i] == u"--starts" && i + 1 < args.size()) starts = std::max(1, args[++i].toInt());
    else if (args[i] == u"--rounds" && i + 1 < args.size()) rounds = std::max(1, args[++i].toInt());
    else if (args[i] == u"--shot" && i + 1 < args.size()) shot = args[++i];
    else if (args[i] == u"--program" && i + 1 < args.size()) binary = args[++i];
    else if (args[i] == u"--versus" && i + 1 < args.size()) versus = args[++i];
    else lines = args[i].toInt();
  }
  if (lines < 1000 || lines > 1000000) {
    std::fprintf(stderr, "usage: xwindow_bench [lines 1000..1000000] [--starts N] [--rounds N]\n");
    return 2;
  }
  const bool big = lines > 300000;

  // The supplier and the pharmacy's profile, the list fetched as the
  // program fetches it.
  BenchSupplier supplier;
  if (!supplier.start()) return 1;
  test::FtpServer& ftp = supplier.ftp;
  writeBytes(ftp.path(QStringLiteral("PriceOb.abf")), CompressPriceText(bench::GenerateRealisticPriceText(lines)));
  const QString profile = supplier.profile();
  QProcessEnvironment env = supplier.env;
  env.remove(QStringLiteral("QT_QPA_PLATFORM"));
  qputenv("LOMERIN_SUPPLIER_INI", env.value(QStringLiteral("LOMERIN_SUPPLIER_INI")).toUtf8());
  qputenv("LOMERIN_KEY_DIR", env.value(QStringLiteral("LOMERIN_KEY_DIR")).toUtf8());
  for (const QStringList& op : {QStringList{QStringLiteral("register"), QStringLiteral("68501")},
                                QStringList{QStringLiteral("update-prices"), QStringLiteral("--yes")}})
    if (supplier.batch(op) != 0) {
      std::fprintf(stderr, "--batch %s failed\n", qPrintable(op.join(u' ')));
      return 1;
    }
  std::printf("price list: %d lines (realistic), fetched by --batch update-prices\n", lines);

  // The X server, and a window manager when there is one.
  int fds[2];
  if (pipe(fds) != 0) return 1;
  Child xvfb;
  if (!xvfb.start({QStringLiteral("Xvfb"), QStringLiteral("-displayfd"), QStringLiteral("3"), QStringLiteral("-screen"),
                   QStringLiteral("0"), QStringLiteral("1280x800x24"), QStringLiteral("-dpi"), QStringLiteral("96"),
                   QStringLiteral("-nolisten"), QStringLiteral("tcp"), QStringLiteral("-noreset")},
                  env, fds[1])) {
    std::fprintf(stderr, "Xvfb could not be started (package xvfb)\n");
    return 1;
  }
  close(fds[1]);
  QByteArray number;
  for (char ch; read(fds[0], &ch, 1) == 1 && ch != '\n';) number += ch;
  close(fds[0]);
  const QByteArray display = ':' + number.trimmed();
  env.insert(QStringLiteral("DISPLAY"), QString::fromLatin1(display));
  env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
  X x;
  if (number.isEmpty() || !x.open(display)) {
    std::fprintf(stderr, "no X server with the DAMAGE and XTEST extensions on %s\n", display.constData());
    return 1;
  }
  // A session bus, as a desktop has one: the program's accessibility
  // bridge asks for it at start, and without one a bus would be looked
  // for by starting dbus-launch, which a pharmacist's desktop never does.
  Child bus;
  QByteArray busAddress;
  if (QFile::exists(QStringLiteral("/usr/bin/dbus-daemon")) && pipe(fds) == 0) {
    if (bus.start({QStringLiteral("dbus-daemon"), QStringLiteral("--session"), QStringLiteral("--nofork"),
                   QStringLiteral("--nopidfile"), QStringLiteral("--print-address=3")},
                  env, fds[1])) {
      close(fds[1]);
      for (char ch; read(fds[0], &ch, 1) == 1 && ch != '\n';) busAddress += ch;
    } else {
      close(fds[1]);
    }
    close(fds[0]);
  }
  if (!busAddress.isEmpty()) env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QString::fromLatin1(busAddress));
  Child wm;
  const bool withWm = QFile::exists(QStringLiteral("/usr/bin/openbox")) && wm.start({QStringLiteral("openbox")}, env);
  if (withWm) QThread::msleep(500);
  std::printf("X server %s (Xvfb 1280x800)%s, %s\n", display.constData(), withWm ? ", window manager openbox" : ", no window manager",
              busAddress.isEmpty() ? "no session bus (package dbus)" : "a session bus of its own");

  // Starts: the process started until its window shows rows.
  struct Starts {
    std::vector<double> shown, appeared, firstPaint;
  } ours, theirs;
  Child program;
  xcb_window_t window = 0;
  xcb_damage_damage_t damage = 0;
  QRect rowsArea;
  Layout layout;
  auto startOnce = [&](const QString& path, Starts& into) {
    program.stop();
    if (damage) xcb_damage_destroy(x.c, damage);
    damage = 0;
    window = 0;
    while (x.findWindow("Lomerin")) QThread::msleep(20);
    const uint32_t t0 = x.now();
    if (!program.start({path}, env)) return false;
    QElapsedTimer wait;
    wait.start();
    while (!(window = x.findWindow("Lomerin")) && wait.elapsed() < 30000) usleep(1000);
    if (!window) {
      std::fprintf(stderr, "the program's window did not appear\n");
      return false;
    }
    into.appeared.push_back(double(x.now() - t0));
    damage = xcb_generate_id(x.c);
    xcb_damage_create(x.c, damage, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
    xcb_flush(x.c);
    // The rows' area: the left half of the grid's place in the window, once
    // the window has its size; until the layout is known, most of the window.
    std::optional<uint32_t> shown;
    bool painted = false;
    while (!shown && wait.elapsed() < 60000) {
      const QSize size = x.sizeOf(window);
      const QRect area = layout.grid.isValid() ? rowsArea : QRect(size.width() / 20, size.height() * 2 / 5, size.width() / 3, size.height() / 2);
      uint32_t when = 0;
      xcb_generic_event_t* e = xcb_poll_for_event(x.c);
      if (e && (e->response_type & 0x7f) == x.damageEvent + XCB_DAMAGE_NOTIFY) {
        when = reinterpret_cast<xcb_damage_notify_event_t*>(e)->timestamp;
        if (!painted) into.firstPaint.push_back(double(when - t0));
        painted = true;
        xcb_damage_subtract(x.c, damage, XCB_NONE, XCB_NONE);
      }
      free(e);
      if (!e) {
        usleep(500);
        continue;
      }
      if (when && area.width() > 0 && x.darkLines(window, area) >= 40) shown = when;
    }
    if (!shown) {
      std::fprintf(stderr, "the window showed no rows within a minute\n");
      return false;
    }
    into.shown.push_back(double(*shown - t0));
    if (!layout.grid.isValid()) {
      layout = layoutOf(profile, x.sizeOf(window));
      rowsArea = QRect(layout.grid.x(), layout.grid.y() + layout.grid.height() / 4, layout.grid.width() / 2, layout.grid.height() / 2);
    }
    return true;
  };
  // The last window started is this build's: the filter keys are typed there.
  for (int s = 0; s < starts; ++s)
    if ((!versus.isEmpty() && !startOnce(versus, theirs)) || !startOnce(binary, ours)) return 1;
  const std::vector<double>& startMs = ours.shown;
  const std::vector<double>& appearedMs = ours.appeared;
  const std::vector<double>& firstPaintMs = ours.firstPaint;
  std::printf("start, from the process started until its window shows rows: median %.0f ms, slowest %.0f ms over %d starts"
              "   (goal at 1M: <= 100 ms)\n",
              percentile(startMs, 0.5), percentile(startMs, 1.0), starts);
  std::printf("  of which: its window created after %.0f ms, first drawn in after %.0f ms (medians)\n", percentile(appearedMs, 0.5),
              percentile(firstPaintMs, 0.5));
  if (!versus.isEmpty()) {
    std::vector<double> ratios;
    for (size_t i = 0; i < ours.shown.size() && i < theirs.shown.size(); ++i) ratios.push_back(ours.shown[i] / theirs.shown[i]);
    std::printf("  the other build (%s), started in turn: median %.0f ms (%s), window created after %.0f ms\n", qPrintable(versus),
                percentile(theirs.shown, 0.5), qPrintable(spread(theirs.shown)), percentile(theirs.appeared, 0.5));
    std::printf("  this build's start / the other's, pair by pair: median %.2f (%.2f..%.2f)\n", percentile(ratios, 0.5),
                percentile(ratios, 0.0), percentile(ratios, 1.0));
  }

  // Filter keys in the last window started: the rest of the list in first.
  QThread::msleep(big ? 3000 : 1000);
  x.click(window, layout.filter.center());
  QThread::msleep(300);
  const QStringList words = {QStringLiteral("кар"), QStringLiteral("таблетки покрытые"), QStringLiteral("раствор для"),
                             QStringLiteral("мг №3"), QStringLiteral("ёлочный"), QStringLiteral("крем")};
  const auto keys = x.mapLetters(words.join(QString()) + QChar(0x08));
  // Backspace as the keyboard has it.
  const uint8_t backspace = 22;
  auto codeOf = [&](QChar ch) {
    for (auto& [c, k] : keys)
      if (c == ch) return k;
    return uint8_t(0);
  };
  QThread::msleep(200);
  // Damage of the grid's area after a key: the last one before 150 ms of quiet.
  auto untilQuiet = [&](uint32_t sent) {
    uint32_t last = 0;
    QElapsedTimer since;
    since.start();
    QElapsedTimer overall;
    overall.start();
    while (since.elapsed() < 150 && overall.elapsed() < 3000) {
      xcb_generic_event_t* e = xcb_poll_for_event(x.c);
      if (!e) {
        usleep(200);
        continue;
      }
      if ((e->response_type & 0x7f) == x.damageEvent + XCB_DAMAGE_NOTIFY) {
        auto* d = reinterpret_cast<xcb_damage_notify_event_t*>(e);
        const QRect area(d->area.x, d->area.y, d->area.width, d->area.height);
        if (area.intersects(layout.grid)) {
          last = d->timestamp;
          since.restart();
        }
        xcb_damage_subtract(x.c, damage, XCB_NONE, XCB_NONE);
      }
      free(e);
    }
    return last ? double(last - sent) : -1.0;
  };
  // Raw rectangles from here on: each tells where it is.
  xcb_damage_destroy(x.c, damage);
  damage = xcb_generate_id(x.c);
  xcb_damage_create(x.c, damage, window, XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
  xcb_flush(x.c);
  untilQuiet(x.now());
  std::vector<double> typed, erased;
  int unseen = 0;
  for (int r = 0; r < rounds; ++r)
    for (const QString& w : words) {
      for (QChar ch : w) {
        const uint32_t sent = x.now();
        x.fakeKey(codeOf(ch));
        const double ms = untilQuiet(sent);
        if (ms < 0) ++unseen;
        else typed.push_back(ms);
      }
      if (!shot.isEmpty() && r == 0 && w == words.front()) x.save(window, shot);
      for (qsizetype k = 0; k < w.size(); ++k) {
        const uint32_t sent = x.now();
        x.fakeKey(backspace);
        const double ms = untilQuiet(sent);
        if (ms < 0) ++unseen;
        else erased.push_back(ms);
      }
    }
  const double goal = big ? 8 : 5;
  std::printf("filter key typed, sent until the grid's last damage: median %.0f ms, p90 %.0f ms over %zu keys   (goal: p90 <= %.0f ms)\n",
              percentile(typed, 0.5), percentile(typed, 0.9), typed.size(), goal);
  std::printf("filter key erased, sent until the grid's last damage: median %.0f ms, p90 %.0f ms over %zu keys\n",
              percentile(erased, 0.5), percentile(erased, 0.9), erased.size());
  if (unseen) std::printf("  (%d keys changed nothing in the grid: the filter box may not have had the focus)\n", unseen);
  program.stop();
  wm.stop();
  bus.stop();
  xvfb.stop();
  return 0;
}
