#!/usr/bin/env python3
"""Reads a .xlsx package back for the tests, independently of its writer.

  xlsx_check.py package FILE            the ZIP structure and the package's rules
  xlsx_check.py cells FILE EXPECT.json  what openpyxl shows, against the expectations
  xlsx_check.py schema FILE SCHEMA.zip  each XML part against ECMA-376's schemas (xmllint)
  xlsx_check.py entry FILE NAME SIZE    one entry streamed through: its size and CRC-32
  xlsx_check.py extent FILE             each sheet's rows and columns as openpyxl reads them
  xlsx_check.py same FILE1 FILE2        the same entries with the same bytes (the time in core.xml aside)

Each prints one line a fault ("ERROR ...") and, for package and entry, what it
found; the exit status is 1 when any fault was found.
"""
import io
import json
import os
import posixpath
import struct
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET
import zipfile

faults = []


def fault(text):
    faults.append(text)
    print("ERROR " + text)


def zip64_records(path):
    """Every ZIP64 record in the file, walking its headers from the central directory."""
    found = []
    with open(path, "rb") as f:
        data_size = os.path.getsize(path)
        f.seek(max(0, data_size - 66000))
        tail = f.read()
        eocd = tail.rfind(b"PK\x05\x06")
        if eocd < 0:
            fault("no end of central directory record")
            return found
        if tail.rfind(b"PK\x06\x06") >= 0 or tail.rfind(b"PK\x06\x07") >= 0:
            found.append("zip64 end records")
        _, _, _, _, count, cd_size, cd_offset, _ = struct.unpack("<IHHHHIIH", tail[eocd:eocd + 22])
        if cd_offset == 0xFFFFFFFF or count == 0xFFFF:
            with zipfile.ZipFile(path) as z:
                infos = z.infolist()
            offsets = [(i.filename, i.header_offset) for i in infos]
        else:
            f.seek(cd_offset)
            cd = f.read(cd_size)
            offsets = []
            at = 0
            while at < len(cd):
                (sig, _, _, _, _, _, _, _, _, _, nlen, xlen, clen, _, _, _, off) = struct.unpack(
                    "<IHHHHHHIIIHHHHHII", cd[at:at + 46])
                if sig != 0x02014B50:
                    fault("central directory record without its signature")
                    break
                name = cd[at + 46:at + 46 + nlen].decode("utf-8")
                extra = cd[at + 46 + nlen:at + 46 + nlen + xlen]
                if has_zip64_extra(extra):
                    found.append("zip64 central " + name)
                offsets.append((name, off))
                at += 46 + nlen + xlen + clen
        for name, off in offsets:
            f.seek(off)
            head = f.read(30)
            sig, version, _, _, _, _, _, _, _, nlen, xlen = struct.unpack("<IHHHHHIIIHH", head)
            if sig != 0x04034B50:
                fault("no local header at the offset of " + name)
                continue
            f.seek(nlen, io.SEEK_CUR)
            if has_zip64_extra(f.read(xlen)):
                found.append("zip64 local " + name + (" (version 4.5)" if version >= 45 else " (version below 4.5)"))
    return found


def has_zip64_extra(extra):
    at = 0
    while at + 4 <= len(extra):
        hid, size = struct.unpack("<HH", extra[at:at + 4])
        if hid == 0x0001:
            return True
        at += 4 + size
    return False


CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
REL = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def check_package(path):
    with open(path, "rb") as f:
        if f.read(4) != b"PK\x03\x04":
            fault("the file does not start with a local header")
    with zipfile.ZipFile(path) as z:
        names = z.namelist()
        print("entries " + " ".join(names))
        if len(set(names)) != len(names):
            fault("an entry name is there twice")
        for info in z.infolist():
            if info.compress_type != zipfile.ZIP_DEFLATED:
                fault(info.filename + " is not deflated")
        bad = z.testzip()
        if bad:
            fault("CRC or data fault in " + bad)
        if "[Content_Types].xml" not in names:
            fault("no [Content_Types].xml")
            return
        types = ET.fromstring(z.read("[Content_Types].xml"))
        defaults = {d.get("Extension").lower(): d.get("ContentType") for d in types.iter(CT + "Default")}
        overrides = {o.get("PartName").lower(): o.get("ContentType") for o in types.iter(CT + "Override")}
        for name in names:
            if name == "[Content_Types].xml":
                continue
            ext = name.rsplit(".", 1)[-1].lower()
            kind = overrides.get("/" + name.lower(), defaults.get(ext))
            if kind is None:
                fault("no content type for " + name)
            else:
                print("type " + name + " " + kind)
        for part in overrides:
            if part[1:] not in [n.lower() for n in names]:
                fault("an override names a part that is not there: " + part)
        for name in names:
            if not name.endswith(".rels"):
                continue
            source_dir = posixpath.dirname(posixpath.dirname(name))
            rels = ET.fromstring(z.read(name))
            ids = [r.get("Id") for r in rels.iter(REL + "Relationship")]
            if len(set(ids)) != len(ids):
                fault("relationship ids repeat in " + name)
            for r in rels.iter(REL + "Relationship"):
                if r.get("TargetMode") == "External":
                    continue
                target = r.get("Target")
                resolved = target[1:] if target.startswith("/") else posixpath.normpath(
                    posixpath.join(source_dir, target))
                if resolved not in names:
                    fault(name + " " + r.get("Id") + " names a part that is not there: " + resolved)
                print("rel " + name + " " + r.get("Id") + " " + resolved)
    for record in zip64_records(path):
        print(record)


def check_cells(path, expect_path):
    import openpyxl
    with open(expect_path, encoding="utf-8") as f:
        expect = json.load(f)
    book = openpyxl.load_workbook(path)
    if book.sheetnames != [s["name"] for s in expect]:
        fault("sheets %r, expected %r" % (book.sheetnames, [s["name"] for s in expect]))
        return
    for sheet_expect in expect:
        ws = book[sheet_expect["name"]]
        where = sheet_expect["name"] + "!"
        if "freeze" in sheet_expect and ws.freeze_panes != sheet_expect["freeze"]:
            fault(where + " freeze_panes %r, expected %r" % (ws.freeze_panes, sheet_expect["freeze"]))
        for col, width in sheet_expect.get("widths", {}).items():
            got = ws.column_dimensions[col].width
            if got is None or abs(got - width) > 1e-9:
                fault(where + col + " width %r, expected %r" % (got, width))
        seen = set()
        for ref, kind, value, number_format, bold in sheet_expect["cells"]:
            seen.add(ref)
            cell = ws[ref]
            got = cell.value
            if kind == "date":
                import datetime
                ok = isinstance(got, datetime.datetime) and got.isoformat() == value
            elif kind == "time":
                import datetime
                ok = isinstance(got, datetime.time) and got.isoformat() == value
            elif kind == "bool":
                ok = got is value
            elif kind == "int":
                ok = isinstance(got, int) and not isinstance(got, bool) and got == value
            elif kind == "float":
                ok = isinstance(got, float) and got == value
            else:
                ok = isinstance(got, str) and got == value
            if not ok:
                fault(where + ref + " %s %r, expected %s %r" % (type(got).__name__, got, kind, value))
            if cell.number_format != number_format:
                fault(where + ref + " number_format %r, expected %r" % (cell.number_format, number_format))
            if bool(cell.font.b) != bold:
                fault(where + ref + " bold %r, expected %r" % (cell.font.b, bold))
        if sheet_expect.get("only", False):
            for row in ws.iter_rows():
                for cell in row:
                    if cell.value is not None and cell.coordinate not in seen:
                        fault(where + cell.coordinate + " holds %r, expected nothing" % (cell.value,))


SCHEMAS = {
    "xl/workbook.xml": "sml.xsd", "xl/styles.xml": "sml.xsd", "xl/sharedStrings.xml": "sml.xsd",
    "docProps/app.xml": "shared-documentPropertiesExtended.xsd",
}


def check_schema(path, schema_zip):
    with tempfile.TemporaryDirectory() as folder:
        with zipfile.ZipFile(schema_zip) as z:
            z.extractall(folder)
        with zipfile.ZipFile(path) as z:
            for name in z.namelist():
                # A sheet's part (its relationships are the package's, not SpreadsheetML).
                sheet = name.startswith("xl/worksheets/") and name.endswith(".xml")
                schema = SCHEMAS.get(name, "sml.xsd" if sheet else None)
                if schema is None:
                    continue
                data = z.read(name)
                # xml:space on <t> is what Excel writes, but the schema does not declare it.
                data = data.replace(b' xml:space="preserve"', b"")
                part = os.path.join(folder, "part.xml")
                with open(part, "wb") as f:
                    f.write(data)
                r = subprocess.run(["xmllint", "--noout", "--schema", os.path.join(folder, schema), part],
                                   capture_output=True, text=True)
                if r.returncode != 0:
                    fault(name + ": " + r.stderr.strip().replace("\n", " | ")[:2000])
                else:
                    print("valid " + name)


def check_entry(path, name, size):
    with zipfile.ZipFile(path) as z:
        info = z.getinfo(name)
        if info.file_size != size:
            fault("%s says %d bytes, expected %d" % (name, info.file_size, size))
        total = 0
        nonzero = False
        with z.open(name) as f:  # reading to the end checks the CRC-32
            while True:
                chunk = f.read(1 << 22)
                if not chunk:
                    break
                total += len(chunk)
                if not nonzero and chunk.count(0) != len(chunk):
                    nonzero = True
        if total != size:
            fault("%s gave %d bytes, expected %d" % (name, total, size))
        if nonzero:
            fault(name + " holds a byte other than zero")
        print("read %s %d" % (name, total))
    for record in zip64_records(path):
        print(record)


def check_extent(path):
    import openpyxl
    book = openpyxl.load_workbook(path, read_only=True)
    for ws in book.worksheets:
        rows = 0
        last = None
        for values in ws.iter_rows(values_only=True):
            rows += 1
            last = values[-1] if values else None
        if rows != ws.max_row:
            fault("%s: %d rows read, its dimension says %d" % (ws.title, rows, ws.max_row))
        print("%s %d %d %r" % (ws.title, ws.max_row, ws.max_column, last))


def check_same(first, second):
    with zipfile.ZipFile(first) as a, zipfile.ZipFile(second) as b:
        if a.namelist() != b.namelist():
            fault("entries %r and %r" % (a.namelist(), b.namelist()))
            return
        for name in a.namelist():
            if name != "docProps/core.xml" and a.read(name) != b.read(name):
                fault(name + " differs")


def main():
    try:
        if sys.argv[1] == "package":
            check_package(sys.argv[2])
        elif sys.argv[1] == "cells":
            check_cells(sys.argv[2], sys.argv[3])
        elif sys.argv[1] == "schema":
            check_schema(sys.argv[2], sys.argv[3])
        elif sys.argv[1] == "extent":
            check_extent(sys.argv[2])
        elif sys.argv[1] == "same":
            check_same(sys.argv[2], sys.argv[3])
        elif sys.argv[1] == "entry":
            check_entry(sys.argv[2], sys.argv[3], int(sys.argv[4]))
    except Exception as e:  # a reader's refusal is a fault of the file
        fault("%s: %s" % (type(e).__name__, e))
    sys.exit(1 if faults else 0)


main()
