#!/usr/bin/python3
"""Reads an exported DBF or XLS with independent readers and prints JSON.

DBF (dbfread): language driver byte, encoding, fields, records decoded by
the file's own code page, and the raw bytes of every value (hex).
XLS (xlrd with formatting_info): sheets (and which one is shown), cells
with their types (an error by its text) and bold flag; the active tab of
WINDOW1, the page footer and the record types of the workbook globals are
read straight from the Workbook stream that xlrd took from the compound
document, since xlrd does not report them.
"""
import json
import struct
import sys


def read_dbf(path):
    import dbfread
    table = dbfread.DBF(path, load=True, char_decode_errors="strict")
    raw = dbfread.DBF(path, load=True, raw=True)
    with open(path, "rb") as f:
        header = f.read(32)
    return {
        "kind": "dbf",
        "version": header[0],
        "language_driver": table.header.language_driver,
        "encoding": table.encoding,
        "fields": [
            {"name": fl.name, "type": fl.type, "length": fl.length, "decimals": fl.decimal_count}
            for fl in table.fields
        ],
        "records": [[None if v is None else (v.isoformat() if hasattr(v, "isoformat") else v)
                     for v in rec.values()] for rec in table.records],
        "raw": [[v.hex() for v in rec.values()] for rec in raw.records],
    }


def records(stream, start):
    pos = start
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack_from("<HH", stream, pos)
        yield rtype, stream[pos + 4:pos + 4 + size]
        pos += 4 + size
        if rtype == 0x000A:
            return


def unicode_string(data):
    cch, flags = struct.unpack_from("<HB", data, 0)
    body = data[3:]
    return body[:cch * 2].decode("utf-16-le") if flags & 1 else body[:cch].decode("latin-1")


def read_xls(path):
    import xlrd
    book = xlrd.open_workbook(path, formatting_info=True, on_demand=True)
    # xlrd keeps the Workbook stream it found in the compound document in
    # book.mem, starting at book.base; sheet positions count from mem's start.
    stream = book.mem
    globals_types = []
    active_tab = None
    for t, data in records(stream, book.base):
        globals_types.append(t)
        if t == 0x003D and len(data) >= 12:
            active_tab = struct.unpack_from("<H", data, 10)[0]
    sheets = []
    for index, sheet in enumerate(book.sheets()):
        footer = None
        for rtype, data in records(stream, book._sh_abs_posn[index]):
            if rtype == 0x0015:
                footer = unicode_string(data) if data else ""
        rows = []
        for r in range(sheet.nrows):
            row = []
            for c in range(sheet.ncols):
                cell = sheet.cell(r, c)
                xf = book.xf_list[cell.xf_index]
                font = book.font_list[xf.font_index]
                value = cell.value
                if cell.ctype == xlrd.XL_CELL_ERROR:
                    value = xlrd.error_text_from_code.get(value, value)
                row.append({
                    "type": xlrd.sheet.ctype_text.get(cell.ctype, str(cell.ctype)),
                    "value": value,
                    "bold": bool(font.bold) and font.weight >= 700,
                })
            rows.append(row)
        sheets.append({"name": sheet.name, "nrows": sheet.nrows, "ncols": sheet.ncols,
                       "shown": bool(sheet.sheet_visible),
                       "footer": footer, "rows": rows})
    return {"kind": "xls", "biff_version": book.biff_version, "sheets": sheets,
            "globals": ["%04X" % t for t in globals_types], "active_tab": active_tab}


def main():
    path = sys.argv[1]
    result = read_xls(path) if path.lower().endswith(".xls") else read_dbf(path)
    json.dump(result, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
