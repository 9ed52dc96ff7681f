#!/usr/bin/env python3
"""The demo supplier: FTP and SFTP servers and a certificate service on
127.0.0.1 serving a demo folder, a copy of the programs in a folder of their
own, and a supplier settings file pointing the client at them.

  demo_supplier.py --work DIR --build BUILD [--lines N] -- COMMAND...

DIR/server is the server's folder, DIR/program the program folder (Lomerin
and Update copied from BUILD at every start, instruction.doc beside them),
DIR/profile the pharmacy's profile, kept between runs. At every start the
demo signing key (DIR/demo-signing.key, made once with lomerin-sign) signs
the newer version the server offers: the update module and the client.
The supplier accepts every order a little while after it arrives (writes
its acceptance file). COMMAND runs with LOMERIN_SUPPLIER_INI, USERPROFILE
and a short status interval set; the servers stop when COMMAND and every
program it started from DIR/program (the update module, the updated client)
have ended."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SERVERS = os.path.join(HERE, "..", "..", "tests", "servers")
sys.path.insert(0, HERE)
from make_demo_data import certificate_image, instruction_rtf  # noqa: E402

USER = "demo"
PASSWORD = "demo-password"
# The version the supplier offers, and its client built with it (the
# target lomerin-demo-offered); read from the build.
OFFERED = os.path.join("tools", "demo", "offered")
LIFE = "43200"  # the servers end after 12 hours in any case
# Debian's Python, which has the servers' packages (pyftpdlib, paramiko).
PYTHON = "/usr/bin/python3"


def start(script, args, log):
    proc = subprocess.Popen([PYTHON, os.path.join(SERVERS, script)] + args,
                            stdout=subprocess.PIPE, stderr=log, text=True)
    facts = {}
    while "PORT" not in facts:
        line = proc.stdout.readline()
        if not line:
            raise SystemExit("the demo server %s did not start" % script)
        key, _, value = line.strip().partition(" ")
        facts[key] = value
    return proc, facts


def sign(tool, secret, path, role, version):
    """The supplier's signed statement of a published program, beside it as
    PATH.sig: the name it is published under (its role), its version and its
    hash."""
    subprocess.check_call([tool, "sign", secret, path, "--role", role, "--version", version])


def offered_version(build):
    with open(os.path.join(build, "tools", "demo", "offered-version")) as f:
        return f.read().strip()


def publish_update(build, work, root):
    """The newer version the server offers: the markers, the update module
    and the client built with the offered version, each signed with the
    demo key. Returns the public key."""
    tool = os.path.join(build, "updater", "lomerin-sign")
    secret = os.path.join(work, "demo-signing.key")
    if not os.path.exists(secret):
        subprocess.check_call([tool, "keygen", secret], stdout=subprocess.DEVNULL)
    public = subprocess.check_output([tool, "public", secret], text=True).strip()
    version = offered_version(build)
    for name, source in (("Update.exe", "Update"), ("Client.exe", os.path.join(OFFERED, "Lomerin"))):
        target = os.path.join(root, name)
        shutil.copyfile(os.path.join(build, source), target)
        sign(tool, secret, target, name, version)
    for marker in ("update", "updateU"):
        with open(os.path.join(root, marker), "w") as f:
            f.write("1\r\n")
    with open(os.path.join(root, "version"), "w") as f:
        f.write(version + "\r\n")
    return public


def invoice_codes(root):
    codes = []
    for name in sorted(os.listdir(root)):
        if name.startswith("N") and os.path.isfile(os.path.join(root, name)):
            with open(os.path.join(root, name), "rb") as f:
                codes += [line.split(b"\t")[1].decode() for line in f.read().splitlines() if line.count(b"\t") > 2]
    return codes


def publish_certificates(certs, port, codes):
    """The certificate service's answers: one or two images per code. The
    service's port is new at every start, so every answer is written again,
    also those of the invoices the pharmacy fetched at an earlier start (no
    longer on the server, still in its list)."""
    os.makedirs(os.path.join(certs, "codes"), exist_ok=True)
    os.makedirs(os.path.join(certs, "img"), exist_ok=True)
    codes = set(codes) | set(os.listdir(os.path.join(certs, "codes")))
    for i, code in enumerate(sorted(codes)):
        links = []
        for page in range(1 + (i % 4 == 0)):
            name = "%s-%d.png" % (code, page)
            path = os.path.join(certs, "img", name)
            if not os.path.exists(path):
                with open(path, "wb") as f:
                    f.write(certificate_image(int(code) + page))
            links.append("http://127.0.0.1:%s/img/%s" % (port, name))
        with open(os.path.join(certs, "codes", code), "w") as f:
            json.dump({"col": len(links), "link_array": links}, f)


def accept_orders(root, delay, stop):
    """The supplier's side of an order: some seconds after an order file
    arrives, its acceptance file (the order's GUID + ".otk") is left in the
    root folder and the order is taken away into received/."""
    received = os.path.join(root, "received")
    os.makedirs(received, exist_ok=True)
    first_seen = {}
    while not stop.wait(1):
        for name in os.listdir(root):
            if not name.endswith(".zak"):
                continue
            first_seen.setdefault(name, time.monotonic())
            if time.monotonic() - first_seen[name] < delay:
                continue
            path = os.path.join(root, name)
            try:
                with open(path, "rb") as f:
                    lines = f.read().decode("cp1251", errors="replace").splitlines()
                guid = lines[-1].split(";")[8] if lines else ""
                if guid:
                    with open(os.path.join(root, guid + ".otk"), "w") as f:
                        f.write("1\r\n")
                os.replace(path, os.path.join(received, name))
            except (OSError, IndexError):
                pass  # an order still being written: the next look takes it


def programs_running(folder):
    """True while a process runs a program of the folder (the update module
    and the client it starts outlive the command)."""
    folder = os.path.realpath(folder) + os.sep
    for pid in os.listdir("/proc"):
        if pid.isdigit():
            try:
                if os.readlink("/proc/%s/exe" % pid).startswith(folder):
                    return True
            except OSError:
                pass
    return False


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--work", required=True)
    ap.add_argument("--build", required=True)
    ap.add_argument("--lines", type=int, default=3000)
    ap.add_argument("--client", default="68501")
    ap.add_argument("--accept-after", type=float, default=20, help="seconds before an order is accepted")
    ap.add_argument("--status-interval", type=int, default=30, help="the client's status pass, in seconds")
    ap.add_argument("command", nargs=argparse.REMAINDER)
    args = ap.parse_args()
    work = os.path.abspath(args.work)
    build = os.path.abspath(args.build)
    root = os.path.join(work, "server")
    program = os.path.join(work, "program")
    certs = os.path.join(work, "certificates")
    for d in (root, program, os.path.join(work, "profile")):
        os.makedirs(d, exist_ok=True)
    subprocess.check_call([PYTHON, os.path.join(HERE, "make_demo_data.py"), root,
                           "--client", args.client, "--lines", str(args.lines)])
    # A copy in a folder of its own, as a pharmacy's is: the update replaces
    # it, never the build.
    for name in ("Lomerin", "Update"):
        shutil.copy2(os.path.join(build, name), os.path.join(program, name))
    with open(os.path.join(program, "instruction.doc"), "wb") as f:
        f.write(instruction_rtf())
    public_key = publish_update(build, work, root)

    log = open(os.path.join(work, "servers.log"), "a")
    ftp, ftp_facts = start("ftp_server.py", ["--root", root, "--user", USER, "--password", PASSWORD,
                                             "--limit", LIFE], log)
    sftp, sftp_facts = start("sftp_server.py", ["--root", root, "--user", USER, "--password", PASSWORD,
                                                "--auth", "both", "--limit", LIFE,
                                                "--host-key", os.path.join(work, "host_key")], log)
    cert, cert_facts = start("cert_server.py", ["--root", certs, "--limit", LIFE], log)
    publish_certificates(certs, cert_facts["PORT"], invoice_codes(root))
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
        f.write("CertificateServiceHost=http://127.0.0.1:%s\r\n" % cert_facts["PORT"])
        f.write("UpdateSigningKey=%s\r\n" % public_key)
        f.write("DemoClientCode=%s\r\n" % args.client)
        f.write("SupplierFooterLine=ООО «ФармОпт», демонстрационный поставщик\r\n")
        f.write("SupportContact=Демо-поставщик: служба поддержки|телефон 8-800-000-00-00\r\n")
    stop = threading.Event()
    threading.Thread(target=accept_orders, args=(root, args.accept_after, stop), daemon=True).start()
    env = dict(os.environ, LOMERIN_SUPPLIER_INI=ini, USERPROFILE=os.path.join(work, "profile"),
               LOMERIN_STATUS_INTERVAL=str(args.status_interval))
    command = [c for c in args.command if c != "--"]
    print("Демо-поставщик: FTP 127.0.0.1:%s, SFTP 127.0.0.1:%s (%s), сертификаты 127.0.0.1:%s" %
          (ftp_facts["PORT"], sftp_facts["PORT"], sftp_facts["FINGERPRINT"], cert_facts["PORT"]), flush=True)
    code = 0
    try:
        if command:
            code = subprocess.call(command, env=env)
            while programs_running(program):
                time.sleep(1)
    finally:
        stop.set()
        for p in (ftp, sftp, cert):
            p.terminate()
    sys.exit(code)


if __name__ == "__main__":
    main()
