#!/usr/bin/python3
"""SFTP server for the exchange tests (paramiko) on 127.0.0.1.

Serves one account whose login folder is --root; paths are kept inside it.
A fresh ECDSA host key is made at every start unless --host-key names a key
file. Prints "FINGERPRINT SHA256:..." and then "PORT <n>" on stdout.
  --auth password|keyboard|both   methods the server offers
  --drop-read-after N  a read that goes past byte N of a file closes the
                       connection instead of answering
  --stall-read-after N a read past byte N is never answered
  --listed-name NAME   added to every folder listing
  --announce-mask GLOB  --announce-size only for the names that match.
  --announce-size N    every file's attributes give size N; reads past the
                       real end are answered with zeros
  --reply-delay MS     every read is answered after MS milliseconds ...
  --read-chunk N       ... with at most N bytes (a reply that trickles in);
                       the waits end with the connection
  --write-keep N       a file matching --fault-mask keeps only its first N
                       bytes; later writes are dropped but answered OK
  --drop-write-after N a write to a file matching --fault-mask that reaches
                       past byte N is made, then the connection is closed
                       before it is answered
  --stall-write-after N a write to a file matching --fault-mask that reaches
                       past byte N is never answered
  --fault-mask GLOB    names the three faults above apply to (default *.zak)
  --delay OP=MS        every stat or rename waits MS milliseconds before it
                       is carried out, also when the client has gone
                       meanwhile (a slow server); repeatable
  --occupy NAME        once a file written to is closed (with
                       --occupy-at-rename: when a rename is asked for), a
                       file NAME appears in the root folder when there is
                       none
  --drop-after-rename  a rename is made, then the connection is closed
                       before it is answered
  --drop-remove MODE   a remove of a file matching --remove-mask closes the
                       connection before it is answered: "before" without
                       removing, "after" once the file is removed; only the
                       first such remove (a new connection finds it as it is)
  --remove-mask GLOB   names --drop-remove applies to (default *)
  --listed-many N      N names that do not exist added to every listing:
                       --listed-many-form with the number put in its %d
  --rename-replaces    a rename replaces a file of the new name (POSIX
                       rename); by default it is refused, as the protocol
                       has it and OpenSSH does
Events (connections, authentication attempts, renames begun and done) go
to --journal.
"""
import argparse
import base64
import fnmatch
import hashlib
import os
import socket
import sys
import threading
import time

import paramiko
from paramiko import SFTPAttributes, SFTPHandle, SFTPServer, SFTPServerInterface
from paramiko.sftp import SFTP_FAILURE, SFTP_NO_SUCH_FILE, SFTP_OK, SFTP_PERMISSION_DENIED

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from serverlife import Journal, bind_to_parent  # noqa: E402

OPTS = None
JOURNAL = None
DROPPED = False


def errno_reply(err):
    return SFTPServer.convert_errno(err.errno)


class Account(paramiko.ServerInterface):
    def __init__(self):
        self.transport = None

    def get_allowed_auths(self, username):
        return {"password": "password",
                "keyboard": "keyboard-interactive",
                "both": "password,keyboard-interactive"}[OPTS.auth]

    def check_auth_none(self, username):
        JOURNAL.write("auth none " + username)
        return paramiko.AUTH_FAILED

    def check_auth_password(self, username, password):
        ok = OPTS.auth != "keyboard" and username == OPTS.user and password == OPTS.password
        JOURNAL.write("auth password %s %s" % (username, "ok" if ok else "failed"))
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_auth_interactive(self, username, submethods):
        if OPTS.auth == "password":
            return paramiko.AUTH_FAILED
        JOURNAL.write("auth keyboard " + username)
        self.kbd_user = username
        query = paramiko.InteractiveQuery("", "")
        query.add_prompt("Password: ", False)
        return query

    def check_auth_interactive_response(self, responses):
        ok = (getattr(self, "kbd_user", None) == OPTS.user and len(responses) == 1
              and responses[0] == OPTS.password)
        JOURNAL.write("auth keyboard-answer %d %s" % (len(responses), "ok" if ok else "failed"))
        return paramiko.AUTH_SUCCESSFUL if ok else paramiko.AUTH_FAILED

    def check_channel_request(self, kind, chanid):
        if kind == "session":
            return paramiko.OPEN_SUCCEEDED
        return paramiko.OPEN_FAILED_ADMINISTRATIVELY_PROHIBITED


def occupy():
    """Another workstation's file takes the name given by --occupy."""
    if not OPTS.occupy:
        return
    taken = os.path.join(OPTS.root, OPTS.occupy)
    if not os.path.exists(taken):
        JOURNAL.write("occupy " + OPTS.occupy)
        with open(taken, "wb") as f:
            f.write(b"another workstation's file\r\n")


def request(op, path):
    """With --log-requests, each file request into the journal with its
    time: what a client costs the server."""
    if OPTS.log_requests:
        JOURNAL.write("request %.3f %s %s" % (time.time(), op, path))


def delay(op):
    ms = OPTS.delays.get(op, 0)
    if ms:
        time.sleep(ms / 1000.0)


class Handle(SFTPHandle):
    def __init__(self, flags, account):
        super().__init__(flags)
        self.account = account
        self.written = bool(flags & (os.O_WRONLY | os.O_RDWR))

    def close(self):
        super().close()
        if self.written and not OPTS.occupy_at_rename:
            occupy()

    def read(self, offset, length):
        if OPTS.drop_read_after >= 0 and offset + length > OPTS.drop_read_after:
            JOURNAL.write("drop at %d" % offset)
            self.account.transport.close()
            return SFTP_FAILURE
        if OPTS.stall_read_after >= 0 and offset + length > OPTS.stall_read_after:
            JOURNAL.write("stall at %d" % offset)
            while self.account.transport.is_active():
                time.sleep(0.1)
            return SFTP_FAILURE
        if OPTS.reply_delay > 0:
            end = time.monotonic() + OPTS.reply_delay / 1000.0
            while time.monotonic() < end and self.account.transport.is_active():
                time.sleep(0.05)
        if OPTS.read_chunk > 0:
            length = min(length, OPTS.read_chunk)
        data = super().read(offset, length)
        if OPTS.announce_size >= 0 and isinstance(data, bytes) and len(data) < length \
                and offset + length <= OPTS.announce_size \
                and fnmatch.fnmatchcase(os.path.basename(self.filename), OPTS.announce_mask):
            data = data + bytes(length - len(data))
        return data

    def write(self, offset, data):
        faulty = fnmatch.fnmatchcase(os.path.basename(self.filename), OPTS.fault_mask)
        if faulty and OPTS.write_keep >= 0 and offset + len(data) > OPTS.write_keep:
            JOURNAL.write("truncate %s at %d" % (os.path.basename(self.filename), OPTS.write_keep))
            data = data[:max(0, OPTS.write_keep - offset)]
            if not data:
                return SFTP_OK
        if faulty and OPTS.stall_write_after >= 0 and offset + len(data) > OPTS.stall_write_after:
            JOURNAL.write("stall upload %s at %d" % (os.path.basename(self.filename), offset))
            while self.account.transport.is_active():
                time.sleep(0.1)
            return SFTP_FAILURE
        result = super().write(offset, data)
        if faulty and OPTS.drop_write_after >= 0 and offset + len(data) > OPTS.drop_write_after:
            JOURNAL.write("drop upload %s at %d" % (os.path.basename(self.filename), offset + len(data)))
            self.writefile.flush()
            self.account.transport.close()
            return SFTP_FAILURE
        return result


class RootedFiles(SFTPServerInterface):
    def __init__(self, server, *args, **kwargs):
        super().__init__(server, *args, **kwargs)
        self.account = server

    def _real(self, path):
        virtual = os.path.normpath("/" + path).lstrip("/")
        return os.path.join(OPTS.root, virtual)

    def canonicalize(self, path):
        return os.path.normpath("/" + path)

    def list_folder(self, path):
        request("opendir", path)
        try:
            real = self._real(path)
            out = []
            for name in os.listdir(real):
                attr = SFTPAttributes.from_stat(os.lstat(os.path.join(real, name)))
                attr.filename = name
                out.append(attr)
            names = list(OPTS.listed_name)
            names += [OPTS.listed_many_form % i for i in range(OPTS.listed_many)]
            for name in names:
                attr = SFTPAttributes()
                attr.filename = name
                attr.st_size = 1
                attr.st_mode = 0o100644
                attr.st_mtime = int(time.time())
                out.append(attr)
            return out
        except OSError as err:
            return errno_reply(err)

    def stat(self, path):
        request("stat", path)
        delay("stat")
        try:
            attr = SFTPAttributes.from_stat(os.stat(self._real(path)))
            if OPTS.announce_size >= 0 and not os.path.isdir(self._real(path)) \
                    and fnmatch.fnmatchcase(os.path.basename(path), OPTS.announce_mask):
                attr.st_size = OPTS.announce_size
            return attr
        except OSError as err:
            return errno_reply(err)

    lstat = stat

    def open(self, path, flags, attr):
        request("open", path)
        real = self._real(path)
        # The tests may run as root, which reads any file: a file nobody may
        # read (mode 000) is refused as a server of a plain account would.
        try:
            if not flags & (os.O_WRONLY | os.O_RDWR) and os.stat(real).st_mode & 0o444 == 0:
                return SFTP_PERMISSION_DENIED
        except OSError:
            pass
        try:
            fd = os.open(real, flags | getattr(os, "O_BINARY", 0), 0o644)
        except OSError as err:
            return errno_reply(err)
        if flags & os.O_WRONLY:
            mode = "ab" if flags & os.O_APPEND else "wb"
        elif flags & os.O_RDWR:
            mode = "a+b" if flags & os.O_APPEND else "r+b"
        else:
            mode = "rb"
        try:
            f = os.fdopen(fd, mode)
        except OSError as err:
            return errno_reply(err)
        handle = Handle(flags, self.account)
        handle.filename = real
        handle.readfile = f
        handle.writefile = f
        return handle

    def remove(self, path):
        request("remove", path)
        drop = OPTS.drop_remove and not DROPPED and fnmatch.fnmatchcase(os.path.basename(path), OPTS.remove_mask)
        if drop and OPTS.drop_remove == "before":
            return self._drop_at_remove(path)
        try:
            os.remove(self._real(path))
        except OSError as err:
            return errno_reply(err)
        if drop:
            return self._drop_at_remove(path)
        return SFTP_OK

    def _drop_at_remove(self, path):
        global DROPPED
        DROPPED = True
        JOURNAL.write("drop at remove %s (%s)" % (os.path.basename(path), OPTS.drop_remove))
        self.account.transport.close()
        return SFTP_FAILURE

    def rename(self, oldpath, newpath):
        JOURNAL.write("rename begun %s %s" % (oldpath, newpath))
        delay("rename")
        if OPTS.occupy_at_rename:
            occupy()
        try:
            if OPTS.rename_replaces:
                os.rename(self._real(oldpath), self._real(newpath))
            else:
                # A link made under the new name fails when the name is
                # taken: no moment in which a file there is replaced.
                os.link(self._real(oldpath), self._real(newpath))
                os.remove(self._real(oldpath))
        except OSError as err:
            JOURNAL.write("rename done: refused")
            return SFTP_FAILURE if isinstance(err, FileExistsError) else errno_reply(err)
        JOURNAL.write("rename done")
        if OPTS.drop_after_rename:
            self.account.transport.close()
            return SFTP_FAILURE
        return SFTP_OK

    def mkdir(self, path, attr):
        try:
            os.mkdir(self._real(path))
        except OSError as err:
            return errno_reply(err)
        return SFTP_OK

    def rmdir(self, path):
        try:
            os.rmdir(self._real(path))
        except OSError as err:
            return errno_reply(err)
        return SFTP_OK

    def chattr(self, path, attr):
        return SFTP_OK


def serve(conn, host_key):
    account = Account()
    transport = paramiko.Transport(conn)
    account.transport = transport
    transport.add_server_key(host_key)
    transport.set_subsystem_handler("sftp", SFTPServer, RootedFiles)
    try:
        transport.start_server(server=account)
    except (paramiko.SSHException, EOFError, OSError) as err:
        JOURNAL.write("negotiation failed: %s" % err)
        return
    channel = transport.accept(60)
    if channel is None:
        JOURNAL.write("no channel")
        transport.close()
        return
    while transport.is_active():
        time.sleep(0.2)


def main():
    global OPTS, JOURNAL
    p = argparse.ArgumentParser()
    p.add_argument("--root", required=True)
    p.add_argument("--user", required=True)
    p.add_argument("--password", required=True)
    p.add_argument("--auth", choices=["password", "keyboard", "both"], default="password")
    p.add_argument("--host-key", default="")
    p.add_argument("--limit", type=float, default=900)
    p.add_argument("--journal", default="")
    p.add_argument("--drop-read-after", type=int, default=-1)
    p.add_argument("--stall-read-after", type=int, default=-1)
    p.add_argument("--listed-name", action="append", default=[])
    p.add_argument("--announce-size", type=int, default=-1)
    p.add_argument("--announce-mask", default="*")
    p.add_argument("--reply-delay", type=int, default=0)
    p.add_argument("--read-chunk", type=int, default=0)
    p.add_argument("--write-keep", type=int, default=-1)
    p.add_argument("--drop-write-after", type=int, default=-1)
    p.add_argument("--stall-write-after", type=int, default=-1)
    p.add_argument("--fault-mask", default="*.zak")
    p.add_argument("--delay", action="append", default=[])
    p.add_argument("--occupy", default="")
    p.add_argument("--rename-replaces", action="store_true")
    p.add_argument("--drop-remove", choices=["", "before", "after"], default="")
    p.add_argument("--remove-mask", default="*")
    p.add_argument("--listed-many", type=int, default=0)
    p.add_argument("--listed-many-form", default="missing%06d.txt")
    p.add_argument("--occupy-at-rename", action="store_true")
    p.add_argument("--drop-after-rename", action="store_true")
    p.add_argument("--log-requests", action="store_true")
    OPTS = p.parse_args()
    OPTS.delays = {}
    for d in OPTS.delay:
        op, ms = d.split("=", 1)
        OPTS.delays[op.lower()] = int(ms)
    bind_to_parent(OPTS.limit)
    JOURNAL = Journal(OPTS.journal)

    if OPTS.host_key and os.path.exists(OPTS.host_key):
        host_key = paramiko.ECDSAKey.from_private_key_file(OPTS.host_key)
    else:
        host_key = paramiko.ECDSAKey.generate(bits=256)
        if OPTS.host_key:
            host_key.write_private_key_file(OPTS.host_key)
    digest = hashlib.sha256(host_key.asbytes()).digest()
    fingerprint = "SHA256:" + base64.b64encode(digest).decode().rstrip("=")

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", 0))
    listener.listen(256)  # many pharmacies at once (the load bench)
    print("FINGERPRINT " + fingerprint, flush=True)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while True:
        conn, _ = listener.accept()
        JOURNAL.write("connection")
        threading.Thread(target=serve, args=(conn, host_key), daemon=True).start()


if __name__ == "__main__":
    main()
