#!/usr/bin/env python3
"""The demo supplier: FTP and SFTP servers on 127.0.0.1 serving a demo
folder, and a supplier settings file pointing the client at them.

  demo_supplier.py --work DIR [--lines N] -- COMMAND...

writes DIR/server (the server's folder), DIR/Supplier.ini and DIR/profile,
starts the servers, runs COMMAND with LOMERIN_SUPPLIER_INI and USERPROFILE
set, and stops the servers when COMMAND ends."""
import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "..", "tests", "servers")
USER = "demo"
PASSWORD = "demo-password"


def start(script, args, log):
    proc = subprocess.Popen([sys.executable, os.path.join(SERVERS, script)] + args,
                            stdout=subprocess.PIPE, stderr=log, text=True)
    facts = {}
    while "PORT" not in facts:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("the demo server %s did not start" % script)
        key, _, value = line.strip().partition(" ")
        facts[key] = value
    return proc, facts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--lines", type=int, default=3000)
    ap.add_argument("--client", default="68501")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    root = os.path.join(work, "server")
    os.makedirs(root, exist_ok=True)
    os.makedirs(os.path.join(work, "profile"), exist_ok=True)
    subprocess.check_call([sys.executable, os.path.join(HERE, "make_demo_data.py"), root,
                           "--client", args.client, "--lines", str(args.lines)])
    limit = "43200"
    log = open(os.path.join(work, "servers.log"), "a")
    ftp, ftp_facts = start("ftp_server.py", ["--root", root, "--user", USER, "--password", PASSWORD,
                                             "--limit", limit], log)
    sftp, sftp_facts = start("sftp_server.py", ["--root", root, "--user", USER, "--password", PASSWORD,
                                                "--auth", "both", "--limit", limit,
                                                "--host-key", os.path.join(work, "host_key")], log)
    ini = os.path.join(work, "Supplier.ini")
    with open(ini, "w", encoding="cp1251") as f:
        f.write("[Supplier]\r\n")
        f.write("OwnServerFtpHost=127.0.0.1:%s\r\n" % ftp_facts["PORT"])
        f.write("OwnServerSftpAddress=127.0.0.1:%s\r\n" % sftp_facts["PORT"])
        f.write("OwnServerAccount=%s\r\nOwnServerPassword=%s\r\n" % (USER, PASSWORD))
        f.write("OwnServerHostKey=%s\r\n" % sftp_facts["FINGERPRINT"])
        f.write("HostingFtpHost=127.0.0.1:%s\r\n" % ftp_facts["PORT"])
        f.write("HostingFtpAccount=%s\r\nHostingFtpPassword=%s\r\n" % (USER, PASSWORD))
        f.write("SupplierSiteUrl=http://127.0.0.1/\r\n")
        f.write("SupportContact=Демо-поставщик: служба поддержки|телефон 8-800-000-00-00\r\n")
    env = dict(os.environ, LOMERIN_SUPPLIER_INI=ini, USERPROFILE=os.path.join(work, "profile"))
    command = [c for c in args.command if c != "--"]
    print("Демо-поставщик: FTP 127.0.0.1:%s, SFTP 127.0.0.1:%s (%s)" %
          (ftp_facts["PORT"], sftp_facts["PORT"], sftp_facts["FINGERPRINT"]), flush=True)
    code = 0
    try:
        if command:
            code = subprocess.call(command, env=env)
    finally:
        for p in (ftp, sftp):
            p.terminate()
    sys.exit(code)


if __name__ == "__main__":
    main()
