#!/usr/bin/python3
"""FTP server for the exchange tests (pyftpdlib) on 127.0.0.1.

Prints "PORT <n>" on stdout once it listens. Optional faults:
  --drop-retr-after N   RETR sends only the first N bytes, then either cuts
                        both connections (--drop-style cut) or closes the
                        data connection and reports success (short).
  --listed-name NAME    added to every NLST answer (names a server should
                        never send, e.g. "../evil.txt").
  --no-modify-fact      MLST answers without the modify fact.
  --no-mdtm             MDTM is refused (with --no-modify-fact: no date at all).
  --names cp1251        names travel in Windows-1251 and FEAT does not offer
                        UTF8, as on an older Windows server.
  --announce-size N     SIZE answers N for every file; -2: SIZE is refused.
  --announce-mask GLOB  only for the names that match (default *).
  --retr-zeros          RETR sends zeros without end (a hostile server that
                        fills the disk); the server stops after --fault-time.
  --drip-rate B         RETR sends the file at B bytes a second, in pieces,
                        for at most --fault-time seconds.
  --reply TEXT          the refusal of SIZE and RETR of a missing file, with \\xHH
                        for any byte (control characters a reply should
                        never carry).
  --stor-keep N         an upload whose name matches --fault-mask keeps only
                        its first N bytes, and the transfer is reported
                        complete (a server that truncates).
  --stor-drop-after N   once an upload matching --fault-mask has brought
                        more than N bytes (all of them are written), the
                        control connection is cut before the transfer is
                        confirmed (a line that drops).
  --fault-mask GLOB     names the two faults above apply to (default *.zak).
  --no-patterns         NLST does not expand a mask, as pyftpdlib itself:
                        "NLST *.12" is answered 550 (no such file).
  --delay CMD=MS        every CMD (SIZE, RNTO, ...) waits MS milliseconds
                        before it is carried out, also when the client has
                        gone meanwhile (a slow server); repeatable.
  --occupy NAME         once any upload is complete, a file NAME appears
                        in the root folder when there is none (another
                        workstation's file taking a name between two steps).
  --drop-after-rename   RNTO renames, then cuts the connection before it
                        answers (a line that drops at the rename).
  --drop-dele MODE      DELE of a name matching --dele-mask cuts the
                        connection before it answers: "before" without
                        deleting, "after" once the file is deleted; only the
                        first such DELE (a new login finds it as it is).
  --drop-after-feat N   the N-th FEAT (counted over all connections) is
                        answered, then the connection is closed (a server
                        that drops an idle line between two commands).
  --dele-mask GLOB      names --drop-dele applies to (default *).
  --listed-many N       N names that do not exist added to every NLST answer:
                        --listed-many-form with the number put in its %d.
  --threaded            every connection is served by a thread of its own,
                        so that the commands of two clients interleave and a
                        delayed command of one does not hold the other (as
                        servers suppliers run serve several clients).
RNTO replaces a file of the new name, as on most servers.
Every command received is appended to --journal (PASS argument hidden).
"""
import argparse
import fnmatch
import os
import sys
import time

from pyftpdlib.authorizers import DummyAuthorizer
from pyftpdlib.handlers import DTPHandler, FTPHandler
from pyftpdlib.servers import FTPServer, ThreadedFTPServer

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import Journal, bind_to_parent  # noqa: E402


class CuttingProducer:
    """Hands over the first part of a file, then breaks the session."""

    def __init__(self, handler, data, cut):
        self.handler = handler
        self.data = data
        self.cut = cut

    def more(self):
        if self.data:
            chunk, self.data = self.data, b""
            return chunk
        if self.cut:
            self.handler.close()
        return b""


class HostileProducer:
    """Zeros without end, or the file's bytes dripped slowly; both stop after
    the fault time so that a test never waits on the server."""

    def __init__(self, data, zeros, rate, limit):
        self.data = data
        self.zeros = zeros
        self.rate = rate
        self.until = time.monotonic() + limit

    def more(self):
        if time.monotonic() > self.until:
            return b""
        if self.zeros:
            return bytes(65536)
        if not self.data:
            return b""
        # One small piece, then a pause: the rate stays at `rate` a second.
        piece = max(1, int(self.rate / 4))
        time.sleep(0.25)
        chunk, self.data = self.data[:piece], self.data[piece:]
        return chunk
def faulty(opts, path):
    return fnmatch.fnmatchcase(os.path.basename(path), opts.fault_mask)


def make_dtp(opts, journal):
    class Dtp(DTPHandler):
        def handle_read(self):
            super().handle_read()
            name = getattr(self.file_obj, "name", "")
            if (opts.stor_drop_after >= 0 and self.receive and faulty(opts, name)
                    and self.tot_bytes_received > opts.stor_drop_after):
                journal.write("drop upload %s at %d" % (os.path.basename(name), self.tot_bytes_received))
                self.file_obj.flush()
                self.cmd_channel.close()
                self.close()

        # DTPHandler binds its reader to the event name directly.
        handle_read_event = handle_read

    return Dtp


def make_handler(opts, journal):
    class Handler(FTPHandler):
        def __init__(self, *a, **kw):
            super().__init__(*a, **kw)
            if opts.no_modify_fact:
                self._current_facts = [f for f in self._current_facts if f != "modify"]
                self._available_facts = [f for f in self._available_facts if f != "modify"]

        def decode(self, data):
            return data.decode(opts.names, self.unicode_errors)

        def push(self, text):
            # FTPHandler.push encodes in UTF-8; its base class takes bytes.
            super(FTPHandler, self).push(text.encode(opts.names, "replace"))

        def ftp_FEAT(self, line):
            result = self._features(line)
            opts.feats += 1
            if opts.feats == opts.drop_after_feat:
                journal.write("answered FEAT, dropping the line")
                self.dropping = True
                self.close_when_done()
            return result

        def _features(self, line):
            if opts.names == "utf8":
                return super().ftp_FEAT(line)
            # The same answer without UTF8.
            captured = []
            push, self.push = self.push, captured.append
            try:
                super().ftp_FEAT(line)
            finally:
                self.push = push
            for text in captured:
                self.push("".join(l + "\r\n" for l in text.split("\r\n")
                                  if l and l.strip() != "UTF8"))

        def pre_process_command(self, line, cmd, arg):
            if getattr(self, "dropping", False):
                # A command that came before the line closed is never
                # answered, however quickly the client sent it.
                journal.write("unanswered on the dropped line: " + line)
                self.close()
                return None
            journal.write("PASS ****" if cmd == "PASS" else line)
            if cmd in opts.delays:
                time.sleep(opts.delays[cmd] / 1000.0)
            return super().pre_process_command(line, cmd, arg)

        def ftp_NLST(self, path):
            if opts.no_patterns:
                return super().ftp_NLST(path)
            # Real servers expand a mask in the last path part; pyftpdlib
            # does not, so it is done here.
            folder, mask = os.path.split(path)
            try:
                if self.fs.isdir(path):
                    listing = self.fs.listdir(path)
                elif any(c in mask for c in "*?["):
                    listing = [n for n in self.fs.listdir(folder)
                               if fnmatch.fnmatchcase(n, mask)]
                else:
                    self.fs.lstat(path)
                    listing = [mask]
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            listing = sorted(listing) + list(opts.listed_name)
            listing += [opts.listed_many_form % i for i in range(opts.listed_many)]
            if not listing:
                self.respond("550 No files found.")
                return None
            data = "".join(n + "\r\n" for n in listing).encode(opts.names)
            self.push_dtp_data(data, cmd="NLST")
            return path

        def ftp_MDTM(self, path):
            if opts.no_mdtm:
                self.respond("502 Command MDTM not implemented.")
                return None
            return super().ftp_MDTM(path)

        def ftp_SIZE(self, path):
            if opts.reply and not os.path.isfile(path):
                self.respond(opts.reply.encode().decode("unicode_escape"))
                return None
            if opts.announce_size == -2:
                self.respond("502 Command SIZE not implemented.")
                return None
            if opts.announce_size < 0 or not fnmatch.fnmatchcase(os.path.basename(path), opts.announce_mask):
                return super().ftp_SIZE(path)
            self.respond("213 %d" % opts.announce_size)
            return None
        def on_file_received(self, file):
            if opts.occupy:
                taken = os.path.join(opts.root, opts.occupy)
                if not os.path.exists(taken):
                    journal.write("occupy " + opts.occupy)
                    with open(taken, "wb") as f:
                        f.write(b"another workstation's file\r\n")
            if opts.stor_keep >= 0 and faulty(opts, file):
                journal.write("truncate %s to %d" % (os.path.basename(file), opts.stor_keep))
                with open(file, "r+b") as f:
                    f.truncate(opts.stor_keep)

        def ftp_RNTO(self, path):
            if not opts.drop_after_rename or not self._rnfr:
                return super().ftp_RNTO(path)
            src, self._rnfr = self._rnfr, None
            self.fs.rename(src, path)
            journal.write("renamed, dropping the line")
            self.close()
            return None

        def ftp_DELE(self, path):
            drop = (opts.drop_dele and not opts.dropped
                    and fnmatch.fnmatchcase(os.path.basename(path), opts.dele_mask))
            if not drop:
                return super().ftp_DELE(path)
            opts.dropped = True
            if opts.drop_dele == "after":
                try:
                    self.fs.remove(path)
                except OSError:
                    pass
            journal.write("drop at DELE %s (%s)" % (os.path.basename(path), opts.drop_dele))
            self.close()
            return None

        def ftp_RETR(self, file):
            if opts.reply and not os.path.isfile(file):
                # Bytes as given: the text is decoded as Latin-1 to keep them.
                self.respond(opts.reply.encode().decode("unicode_escape"))
                return None
            if opts.retr_zeros or opts.drip_rate > 0:
                data = b""
                if not opts.retr_zeros:
                    try:
                        with open(file, "rb") as f:
                            data = f.read()
                    except OSError as err:
                        self.respond("550 %s." % err.strerror)
                        return None
                producer = HostileProducer(data, opts.retr_zeros, opts.drip_rate, opts.fault_time)
                self.push_dtp_data(producer, isproducer=True, cmd="RETR")
                return file
            if opts.drop_retr_after < 0:
                return super().ftp_RETR(file)
            try:
                with open(file, "rb") as f:
                    data = f.read(opts.drop_retr_after)
            except OSError as err:
                self.respond("550 %s." % err.strerror)
                return None
            # A file no longer than the cut goes whole, and the session stays.
            whole = os.path.getsize(file) <= opts.drop_retr_after
            producer = CuttingProducer(self, data, opts.drop_style == "cut" and not whole)
            self.push_dtp_data(producer, isproducer=True, cmd="RETR")
            return file

    return Handler


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--limit", type=float, default=900)
    p.add_argument("--journal", default="")
    p.add_argument("--drop-retr-after", type=int, default=-1)
    p.add_argument("--drop-style", choices=["cut", "short"], default="cut")
    p.add_argument("--listed-name", action="append", default=[])
    p.add_argument("--no-modify-fact", action="store_true")
    p.add_argument("--no-mdtm", action="store_true")
    p.add_argument("--names", choices=["utf8", "cp1251"], default="utf8")
    p.add_argument("--announce-size", type=int, default=-1)
    p.add_argument("--announce-mask", default="*")
    p.add_argument("--retr-zeros", action="store_true")
    p.add_argument("--drip-rate", type=int, default=0)
    p.add_argument("--fault-time", type=float, default=60)
    p.add_argument("--reply", default="")
    p.add_argument("--stor-keep", type=int, default=-1)
    p.add_argument("--stor-drop-after", type=int, default=-1)
    p.add_argument("--fault-mask", default="*.zak")
    p.add_argument("--no-patterns", action="store_true")
    p.add_argument("--delay", action="append", default=[])
    p.add_argument("--occupy", default="")
    p.add_argument("--drop-after-rename", action="store_true")
    p.add_argument("--drop-dele", choices=["", "before", "after"], default="")
    p.add_argument("--dele-mask", default="*")
    p.add_argument("--drop-after-feat", type=int, default=0)
    p.add_argument("--listed-many", type=int, default=0)
    p.add_argument("--listed-many-form", default="missing%06d.txt")
    p.add_argument("--threaded", action="store_true")
    opts = p.parse_args()
    opts.dropped = False
    opts.feats = 0
    opts.delays = {}
    for d in opts.delay:
        cmd, ms = d.split("=", 1)
        opts.delays[cmd.upper()] = int(ms)

    bind_to_parent(opts.limit)
    journal = Journal(opts.journal)
    authorizer = DummyAuthorizer()
    authorizer.add_user(opts.user, opts.password, opts.root, perm="elradfmwMT")
    handler = make_handler(opts, journal)
    handler.authorizer = authorizer
    handler.dtp_handler = make_dtp(opts, journal)
    handler.banner = "Lomerin test FTP server ready."
    handler.permit_foreign_addresses = False
    handler.permit_privileged_ports = False
    handler.timeout = 120
    handler.auth_failed_timeout = 0  # real servers wait before refusing; tests need not
    # A dripping transfer sleeps between pieces: each connection gets a
    # thread of its own so that the control connection still answers.
    kind = ThreadedFTPServer if opts.drip_rate > 0 or opts.threaded else FTPServer
    server = kind(("127.0.0.1", 0), handler)
    server.max_cons = 64
    print("PORT %d" % server.socket.getsockname()[1], flush=True)
    server.serve_forever(timeout=0.5)


if __name__ == "__main__":
    import logging
    logging.basicConfig(level=logging.WARNING)
    main()
