"""Writes a small .xlsx workbook part by part with Python's zipfile, laid out
as ECMA-376 describes SpreadsheetML (Part 1) and its package (Part 2), for
checking the tests' .xlsx readers on a file that no writer of ours made.

Two sheets. "Data": a bold heading row that is frozen, column widths, then
Greek, Chinese, Russian and Arabic text (shared strings, one inline string,
one with leading spaces kept by xml:space), numbers, a date and a date-time
in their formats, booleans; its rows carry an attribute of a later Office
version under mc:Ignorable, as Excel writes them. "Второй": a text, a number,
a styled blank cell, two texts with _xHHHH_ escapes and a number of 17
significant digits.

  make_xlsx_fixture.py OUT.xlsx            the workbook
  make_xlsx_fixture.py --invalid OUT.xlsx  the same with two schema faults in
                                           the first sheet (cols after
                                           sheetData, an undeclared attribute)
  make_xlsx_fixture.py --package-faults OUT.xlsx
                                           the same with faults of the package:
                                           the workbook's relationships use
                                           rId1 twice and name a missing part,
                                           the shared strings have no Override
                                           (only the xml Default), the styles
                                           are stored, not deflated, and the
                                           second sheet's entry has a ZIP64
                                           extra field
"""
import sys
import zipfile

MAIN = "http://schemas.openxmlformats.org/spreadsheetml/2006/main"
REL = "http://schemas.openxmlformats.org/officeDocument/2006/relationships"
PKG_REL = "http://schemas.openxmlformats.org/package/2006/relationships"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
# The namespace Excel 2010 puts its row heights' descent in; any namespace
# that mc:Ignorable names will do.
X14AC = "http://schemas.microsoft.com/office/spreadsheetml/2009/9/ac"
SML_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml."
DECL = '<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n'

# Shared strings, in index order.
# The last two hold ECMA-376's escapes of a character as _xHHHH_ (Part 1,
# ST_Xstring): a tab, and an escaped underscore that keeps "_x0041_" literal.
STRINGS = ["Name", "Amount", "Day", "Paid", "Ελληνικά", "Русский", "العربية", "текст", "  padded",
           "tab_x0009_here", "_x005F_x0041_"]


def content_types(faults=False):
    overrides = [
        ("/xl/workbook.xml", "sheet.main+xml"),
        ("/xl/worksheets/sheet1.xml", "worksheet+xml"),
        ("/xl/worksheets/sheet2.xml", "worksheet+xml"),
        ("/xl/styles.xml", "styles+xml"),
        ("/xl/sharedStrings.xml", "sharedStrings+xml"),
    ]
    if faults:
        overrides = [o for o in overrides if o[0] != "/xl/sharedStrings.xml"]
    return (DECL + '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types">'
            '<Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/>'
            '<Default Extension="xml" ContentType="application/xml"/>'
            + "".join('<Override PartName="%s" ContentType="%s%s"/>' % (p, SML_TYPE, t) for p, t in overrides)
            + "</Types>")


def relationships(entries):
    return (DECL + '<Relationships xmlns="%s">' % PKG_REL
            + "".join('<Relationship Id="%s" Type="%s" Target="%s"/>' % e for e in entries) + "</Relationships>")


def workbook():
    return (DECL + '<workbook xmlns="%s" xmlns:r="%s">' % (MAIN, REL)
            + '<bookViews><workbookView activeTab="0"/></bookViews><sheets>'
            '<sheet name="Data" sheetId="1" r:id="rId1"/><sheet name="Второй" sheetId="2" r:id="rId2"/>'
            "</sheets></workbook>")


def styles():
    # cellXfs: 0 General, 1 bold, 2 yyyy-mm-dd (custom 164), 3 yyyy-mm-dd hh:mm:ss (165).
    return (DECL + '<styleSheet xmlns="%s">' % MAIN
            + '<numFmts count="2"><numFmt numFmtId="164" formatCode="yyyy-mm-dd"/>'
            '<numFmt numFmtId="165" formatCode="yyyy-mm-dd hh:mm:ss"/></numFmts>'
            '<fonts count="2"><font><sz val="11"/><name val="Calibri"/></font>'
            '<font><b/><sz val="11"/><name val="Calibri"/></font></fonts>'
            '<fills count="2"><fill><patternFill patternType="none"/></fill>'
            '<fill><patternFill patternType="gray125"/></fill></fills>'
            '<borders count="1"><border><left/><right/><top/><bottom/><diagonal/></border></borders>'
            '<cellStyleXfs count="1"><xf numFmtId="0" fontId="0" fillId="0" borderId="0"/></cellStyleXfs>'
            '<cellXfs count="4"><xf numFmtId="0" fontId="0" fillId="0" borderId="0" xfId="0"/>'
            '<xf numFmtId="0" fontId="1" fillId="0" borderId="0" xfId="0" applyFont="1"/>'
            '<xf numFmtId="164" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/>'
            '<xf numFmtId="165" fontId="0" fillId="0" borderId="0" xfId="0" applyNumberFormat="1"/></cellXfs>'
            '<cellStyles count="1"><cellStyle name="Normal" xfId="0" builtinId="0"/></cellStyles>'
            "</styleSheet>")


def shared_strings():
    def si(text):
        space = ' xml:space="preserve"' if text != text.strip() else ""
        return "<si><t%s>%s</t></si>" % (space, text)
    # count: the cells that refer to the table, here one for each string.
    return (DECL + '<sst xmlns="%s" count="%d" uniqueCount="%d">' % (MAIN, len(STRINGS), len(STRINGS))
            + "".join(si(t) for t in STRINGS) + "</sst>")


def cell(ref, kind, value, style=0):
    s = ' s="%d"' % style if style else ""
    if kind == "inline":
        return '<c r="%s"%s t="inlineStr"><is><t>%s</t></is></c>' % (ref, s, value)
    if kind == "blank":
        return '<c r="%s"%s/>' % (ref, s)
    t = {"s": ' t="s"', "b": ' t="b"', "n": ""}[kind]
    return '<c r="%s"%s%s><v>%s</v></c>' % (ref, s, t, value)


def row(number, cells, extra=""):
    return '<row r="%d"%s>%s</row>' % (number, extra, "".join(cells))


def first_sheet(invalid):
    ignorable = ' x14ac:dyDescent="0.25"'
    rows = [
        row(1, [cell("A1", "s", 0, 1), cell("B1", "s", 1, 1), cell("C1", "s", 2, 1), cell("D1", "s", 3, 1)], ignorable),
        # 2024-02-29 is serial 45351 in the 1900 date system.
        row(2, [cell("A2", "s", 4), cell("B2", "n", "1.5"), cell("C2", "n", "45351", 2), cell("D2", "b", 1)], ignorable),
        # 1999-12-31 23:59:30: 36525 days and 86370 of 86400 seconds.
        row(3, [cell("A3", "inline", "中文"), cell("B3", "n", "-42"), cell("C3", "n", "36525.999652777778", 3),
                cell("D3", "b", 0)], ignorable),
        row(4, [cell("A4", "s", 5)]),
        row(5, [cell("A5", "s", 6), cell("B5", "s", 8)]),
    ]
    cols = "<cols>%s</cols>" % "".join('<col min="%d" max="%d" width="%d" customWidth="1"/>' % (i, i, w)
                                       for i, w in enumerate([20, 10, 21, 6], 1))
    views = ('<sheetViews><sheetView tabSelected="1" workbookViewId="0">'
             '<pane ySplit="1" topLeftCell="A2" activePane="bottomLeft" state="frozen"/>'
             '<selection pane="bottomLeft" activeCell="A2" sqref="A2"/></sheetView></sheetViews>')
    data = "<sheetData>%s</sheetData>" % "".join(rows)
    body = views + ('<sheetFormatPr defaultRowHeight="15"/>' + data + cols if invalid else
                    '<sheetFormatPr defaultRowHeight="15"/>' + cols + data)
    return (DECL + '<worksheet xmlns="%s" xmlns:r="%s" xmlns:mc="%s" xmlns:x14ac="%s" mc:Ignorable="x14ac"%s>'
            % (MAIN, REL, MC, X14AC, ' undeclared="1"' if invalid else "")
            + '<dimension ref="A1:D5"/>' + body + "</worksheet>")


def second_sheet():
    rows = [row(1, [cell("A1", "s", 7), cell("B1", "n", "3.25")]),
            row(2, [cell("A2", "s", 9), cell("B2", "blank", None, 1)]),
            # 0.1 + 0.2, whose shortest digits are 17: where readers round.
            row(3, [cell("A3", "s", 10), cell("B3", "n", "0.30000000000000004")])]
    return (DECL + '<worksheet xmlns="%s" xmlns:r="%s">' % (MAIN, REL)
            + '<dimension ref="A1:B3"/><sheetViews><sheetView workbookViewId="0"/></sheetViews>'
            '<sheetFormatPr defaultRowHeight="15"/><sheetData>%s</sheetData></worksheet>' % "".join(rows))


def main(path, invalid, faults):
    officedoc = "http://schemas.openxmlformats.org/officeDocument/2006/relationships/"
    book_rels = [
        ("rId1", officedoc + "worksheet", "worksheets/sheet1.xml"),
        ("rId2", officedoc + "worksheet", "worksheets/sheet2.xml"),
        ("rId3", officedoc + "styles", "styles.xml"),
        ("rId4", officedoc + "sharedStrings", "sharedStrings.xml"),
    ]
    if faults:
        book_rels.append(("rId1", officedoc + "worksheet", "worksheets/sheet3.xml"))
    parts = [
        ("[Content_Types].xml", content_types(faults)),
        ("_rels/.rels", relationships([("rId1", officedoc + "officeDocument", "xl/workbook.xml")])),
        ("xl/workbook.xml", workbook()),
        ("xl/_rels/workbook.xml.rels", relationships(book_rels)),
        ("xl/styles.xml", styles()),
        ("xl/sharedStrings.xml", shared_strings()),
        ("xl/worksheets/sheet1.xml", first_sheet(invalid)),
        ("xl/worksheets/sheet2.xml", second_sheet()),
    ]
    with zipfile.ZipFile(path, "w", zipfile.ZIP_DEFLATED) as package:
        for name, text in parts:
            # A fixed time: the same bytes each run.
            info = zipfile.ZipInfo(name, date_time=(2024, 1, 1, 0, 0, 0))
            info.compress_type = zipfile.ZIP_STORED if faults and name == "xl/styles.xml" else zipfile.ZIP_DEFLATED
            with package.open(info, "w", force_zip64=faults and name == "xl/worksheets/sheet2.xml") as entry:
                entry.write(text.encode("utf-8"))


if __name__ == "__main__":
    args = sys.argv[1:]
    main(args[-1], "--invalid" in args[:-1], "--package-faults" in args[:-1])
