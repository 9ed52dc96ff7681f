#!/usr/bin/env python3
"""The demo supplier serves what the demo shows: started as tools/run-demo.sh
starts it (on a small price list, accepting orders after a second), and used
through the batch mode from its own program folder: the first-entry hint,
the instruction, the price list with a newer version offered, the three
invoices, the certificate service, both kinds of rejection files, the
acceptance of a sent order, and the signed update module and client.

  demo_test.py SOURCE_DIR BUILD_DIR
"""
import os
import re
import subprocess
import sys
import tempfile
import time

failures = []


def check(ok, what, detail=""):
    if not ok:
        failures.append(what + ("\n" + detail if detail else ""))
    print(("ok   " if ok else "FAIL ") + what, flush=True)


def batch(program, *args, cwd=None):
    p = subprocess.run([program] + list(args), capture_output=True, text=True, timeout=120, cwd=cwd)
    return p.returncode, p.stdout + p.stderr


def inside(work):
    """Runs under the demo supplier, with its environment."""
    program_dir = os.path.join(work, "program")
    lomerin = os.path.join(program_dir, "Lomerin")
    with open(os.environ["LOMERIN_SUPPLIER_INI"], encoding="cp1251") as f:
        ini = f.read()
    check("DemoClientCode=68501" in ini, "the first-entry window is offered the demo code", ini)
    with open(os.path.join(program_dir, "instruction.doc"), "rb") as f:
        check(f.read(6) == b"{\\rtf1", "the instruction lies in the program folder")

    code, out = batch(lomerin, "--batch", "register", "68501")
    check(code == 0, "register", out)
    code, out = batch(lomerin, "--batch", "update-prices")
    check(code == 0 and "Ваш прайс обновлен на " in out, "update-prices", out)
    check("Вам необходимо обновить программу" in out, "the server offers a newer version", out)

    code, out = batch(lomerin, "--batch", "get-invoices")
    check(code == 0 and all(d in out.splitlines() for d in ("Н-1001", "Н-1002", "Н-1003")), "get-invoices", out)
    code, out = batch(lomerin, "--batch", "price-invoice", "Н-1001")
    check(code == 0 and len([l for l in out.splitlines() if l.count("\t") == 2]) == 6, "vital drugs priced", out)
    code, out = batch(lomerin, "--batch", "price-invoice", "Н-1003")
    check(code == 0 and len([l for l in out.splitlines() if l.count("\t") == 2]) == 30, "the 30-line invoice", out)
    pdf = os.path.join(work, "certificates.pdf")
    code, out = batch(lomerin, "--batch", "print", "certificates", "Н-1002", "--yes", "--pdf", pdf)
    pages = re.search(r"Страниц: (\d+)", out)
    check(code == 0 and pages and int(pages.group(1)) >= 3, "certificates of the invoice with two lots", out)

    code, out = batch(lomerin, "--batch", "get-rejections")
    check(code == 0 and not os.path.exists(os.path.join(work, "server", "rejections", "OT0001.68501")),
          "get-rejections", out)

    order = os.path.join(work, "order.txt")
    with open(order, "w", encoding="cp1251") as f:
        f.write("100001;10\r\n100002;10\r\n")  # at least every line's minimum
    code, out = batch(lomerin, "--batch", "import-order", order)
    check(code == 0 and "Добавлено строк: 2" in out, "import-order", out)
    code, out = batch(lomerin, "--batch", "send-order", "--yes")
    check(code == 0 and out.strip().endswith(".zak"), "send-order", out)
    passes = ""
    for _ in range(20):
        code, out = batch(lomerin, "--batch", "status-pass")
        passes += out
        if "Заказ принят: {" in passes:
            break
        time.sleep(0.5)
    check("Заказ принят: {" in passes, "the supplier accepts the order", passes)
    check("Загружен файл отказов: От0002.68501" in passes, "the status pass fetches its rejection file", passes)
    check("На сервере версия 1.9.95" in passes, "the status pass sees the newer version", passes)

    key = re.search(r"^UpdateSigningKey=(.+)$", ini, re.M).group(1).strip()
    sign = os.path.join(sys.argv[2], "updater", "lomerin-sign")
    code, out = batch(sign, "verify", key, os.path.join(work, "server", "Update.exe"), "--role", "Update.exe")
    check(code == 0, "the update module is signed with the demo key", out)
    code, out = batch(os.path.join(program_dir, "Update"), "--batch", cwd=program_dir)
    check(code == 0, "the update module puts the signed client in place", out)
    code, out = batch(lomerin, "--batch", "status")
    # The offered client carries the offered version: the title shows it and
    # the offer is gone.
    check(code == 0 and "Lomerin-Клиент: 1.9.95" in out, "the updated client runs with the new version", out)
    code, out = batch(lomerin, "--batch", "status-pass")
    check(code == 0 and "На сервере версия" not in out, "the updated client is offered nothing", out)
    return 1 if failures else 0


def main():
    source, build = sys.argv[1], sys.argv[2]
    if len(sys.argv) > 4 and sys.argv[3] == "--inside":
        code = inside(sys.argv[4])
        for f in failures:
            print("\n" + f)
        return code
    with tempfile.TemporaryDirectory() as work:
        return subprocess.call([sys.executable, os.path.join(source, "tools", "demo", "demo_supplier.py"),
                                "--work", work, "--build", build, "--lines", "200", "--accept-after", "1", "--",
                                sys.executable, os.path.abspath(__file__), source, build, "--inside", work])


if __name__ == "__main__":
    sys.exit(main())
