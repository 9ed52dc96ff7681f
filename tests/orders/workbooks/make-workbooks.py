#!/usr/bin/python3
"""Makes the .xls workbooks of the order import tests through LibreOffice,
so that the tests read files a real spreadsheet program wrote (formulas with
their stored results, several sheets with a later one active). LibreOffice is
not needed to run the tests: the .xls files it made are committed.

Run from this folder with LibreOffice (libreoffice-calc-nogui, python3-uno):
    /usr/bin/python3 make-workbooks.py
"""
import os
import struct
import subprocess
import tempfile
import time

import uno
from com.sun.star.beans import PropertyValue

HEADER = ["Код", "Наименование", "Количество"]

# name: sheets in tab order, each (title, rows); a cell starting with "="
# is a formula; ACTIVE names the tab the workbook opens at.
BOOKS = {
    "formulas": {
        "sheets": [("Заказ", [HEADER,
                              ["=4000+567", "Код формулой", "=2+3"],
                              ['="A-"&"1"', "Код текстовой формулой", "=1+1"],
                              [777, "Бинт", '=LEN("abc")'],
                              ['=""', "Пустой код формулой", 1]])],
    },
    "formula-error": {
        "sheets": [("Заказ", [HEADER,
                              ["A-1", "Аспирин", 2],
                              [777, "Бинт", "=1/0"]])],
    },
    "formula-boolean": {
        "sheets": [("Заказ", [HEADER,
                              ["A-1", "Аспирин", "=1=1"]])],
    },
    "code-error": {
        "sheets": [("Заказ", [HEADER,
                              ["A-1", "Аспирин", 2],
                              ["=NA()", "Код не найден", 1]])],
    },
    "active-sheet": {
        "sheets": [("Старый заказ", [HEADER, [777, "Бинт", 9]]),
                   ("Новый заказ", [HEADER, ["A-1", "Аспирин", 4]]),
                   ("Черновик", [HEADER, [777, "Бинт", 1]])],
        "active": 1,
    },
}


def prop(name, value):
    p = PropertyValue()
    p.Name, p.Value = name, value
    return p


def set_active_tab(path, tab, tabs):
    """LibreOffice without a display saves every workbook open at its first
    tab. Sets the tab Excel opens at, as Excel saves it when that tab was
    the one shown: WINDOW1's active tab, and in each sheet's WINDOW2 the
    selected and shown flags. The records are found by their headers; each
    must be there exactly as often as expected, or nothing is changed."""
    data = bytearray(open(path, "rb").read())
    window1 = [i for i in range(len(data) - 4) if data[i:i + 4] == b"\x3d\x00\x12\x00"]
    window2 = [i for i in range(len(data) - 4) if data[i:i + 4] == b"\x3e\x02\x12\x00"]
    assert len(window1) == 1 and len(window2) == tabs, (window1, window2)
    struct.pack_into("<H", data, window1[0] + 4 + 10, tab)
    for index, at in enumerate(window2):
        flags = struct.unpack_from("<H", data, at + 4)[0] & ~0x0600
        if index == tab:
            flags |= 0x0600
        struct.pack_into("<H", data, at + 4, flags)
    open(path, "wb").write(bytes(data))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with tempfile.TemporaryDirectory() as tmp:
        pipe = "lomerin_workbooks_%d" % os.getpid()
        office = subprocess.Popen(["soffice", "--headless", "--invisible", "--norestore",
                                   "-env:UserInstallation=file://" + tmp + "/profile",
                                   "--accept=pipe,name=%s;urp;" % pipe])
        try:
            local = uno.getComponentContext()
            resolver = local.ServiceManager.createInstanceWithContext(
                "com.sun.star.bridge.UnoUrlResolver", local)
            for _ in range(100):
                try:
                    ctx = resolver.resolve("uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe)
                    break
                except Exception:
                    time.sleep(0.2)
            desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
            for name, book in BOOKS.items():
                doc = desktop.loadComponentFromURL("private:factory/scalc", "_blank", 0, (prop("Hidden", True),))
                sheets = doc.Sheets
                while sheets.Count < len(book["sheets"]):
                    sheets.insertNewByName("s%d" % sheets.Count, sheets.Count)
                for i, (title, rows) in enumerate(book["sheets"]):
                    sheet = sheets.getByIndex(i)
                    sheet.Name = title
                    for r, row in enumerate(rows):
                        for c, value in enumerate(row):
                            cell = sheet.getCellByPosition(c, r)
                            if isinstance(value, str) and value.startswith("="):
                                cell.setFormula(value)
                            elif isinstance(value, str):
                                cell.setString(value)
                            else:
                                cell.setValue(value)
                doc.calculateAll()
                doc.CurrentController.setActiveSheet(sheets.getByIndex(book.get("active", 0)))
                path = os.path.join(here, name + ".xls")
                doc.storeToURL(uno.systemPathToFileUrl(path), (prop("FilterName", "MS Excel 97"),))
                if name == "formulas":
                    # The same order saved by a newer Excel and renamed to .xls.
                    renamed = os.path.join(here, "xlsx-renamed.xls")
                    doc.storeToURL(uno.systemPathToFileUrl(renamed), (prop("FilterName", "Calc MS Excel 2007 XML"),))
                    print(renamed)
                doc.close(True)
                if "active" in book:
                    set_active_tab(path, book["active"], len(book["sheets"]))
                print(path)
        finally:
            try:
                desktop.terminate()
            except Exception:
                pass
            office.wait(timeout=30)


if __name__ == "__main__":
    main()
