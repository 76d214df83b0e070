#!/usr/bin/env python3
"""Walks the Workbook stream of a compound file (read by olefile) record by
record and checks it against the BIFF8 grammar's mandatory records and their
order, and every offset the stream holds:
  - the globals: BOF(globals) INTERFACEHDR MMS INTERFACEEND WRITEACCESS CODEPAGE
    DSF TABID FNGROUPCOUNT WINDOWPROTECT PROTECT PASSWORD PROT4REV PROT4REVPASS
    WINDOW1 BACKUP HIDEOBJ DATE1904 CALCPRECISION REFRESHALL BOOKBOOL FONT{1,510}
    FORMAT{8,218} XF{16,4050} STYLE+ USESELFS BOUNDSHEET+ COUNTRY [SUPBOOK EXTERNSHEET] NAME*
    SST CONTINUE*
    EXTSST EOF, the counts the grammar gives (MS-XLS 2.1.7.20: FORMATTING is
    1*510Font 8*218Format XFS ... STYLES, XFS 16*4050XF, STYLES 1*Style);
    TABID with one entry per BOUNDSHEET; each FORMAT's id one a workbook may
    define (5-8, 23-26, 41-44, 63-66, 164-382), each once; every XF's font
    and format there (a format below 164 built in, or defined here); XFs
    0-14 style XFs, 15 a cell XF, each cell XF's parent a style XF, each
    STYLE's XF a style XF; a NAME's 3-D reference within EXTERNSHEET's entries;
  - each sheet: BOF(worksheet) INDEX CALCMODE CALCCOUNT REFMODE ITERATION DELTA
    SAVERECALC PRINTHEADERS PRINTGRIDLINES GRIDSET GUTS DEFAULTROWHEIGHT WSBOOL
    HEADER FOOTER HCENTER VCENTER SETUP DEFCOLWIDTH COLINFO{0,255}
    [AUTOFILTERINFO] DIMENSIONS (ROW{1,32} cells DBCELL)* WINDOW2 [PANE]
    SELECTION* HLINK* EOF, each HLINK over a cell the sheet holds;
  - BOUNDSHEET offsets at each sheet's BOF, in order; INDEX's DEFCOLWIDTH and
    DBCELL offsets at those records; each DBCELL's offsets at its block's first
    ROW and each row's first cell; the cells of a block in its rows, in order;
    SST counts (the total that of the LABELSST records), every string read
    across CONTINUE records, EXTSST's offsets at
    the first string of each bucket; every record's length within 8,224 bytes;
    nothing after the last EOF; LABELSST indexes within the table.
Prints "ok <sheets> <strings>" or one line per problem.
Usage: biff8_walk.py FILE, or biff8_walk.py --stream FILE for the stream's
bytes alone (not in a compound file)."""
import struct
import sys

import olefile

NAMES = {0x0809: "BOF", 0x00E1: "INTERFACEHDR", 0x00C1: "MMS", 0x00E2: "INTERFACEEND", 0x005C: "WRITEACCESS",
         0x0042: "CODEPAGE", 0x0161: "DSF", 0x013D: "TABID", 0x009C: "FNGROUPCOUNT", 0x0019: "WINDOWPROTECT",
         0x0012: "PROTECT", 0x0013: "PASSWORD", 0x01AF: "PROT4REV", 0x01BC: "PROT4REVPASS", 0x003D: "WINDOW1",
         0x0040: "BACKUP", 0x008D: "HIDEOBJ", 0x0022: "DATE1904", 0x000E: "CALCPRECISION", 0x01B7: "REFRESHALL",
         0x00DA: "BOOKBOOL", 0x0031: "FONT", 0x041E: "FORMAT", 0x00E0: "XF", 0x0293: "STYLE", 0x0160: "USESELFS",
         0x0085: "BOUNDSHEET", 0x008C: "COUNTRY", 0x00FC: "SST", 0x003C: "CONTINUE", 0x00FF: "EXTSST", 0x000A: "EOF",
         0x020B: "INDEX", 0x000D: "CALCMODE", 0x000C: "CALCCOUNT", 0x000F: "REFMODE", 0x0011: "ITERATION",
         0x0010: "DELTA", 0x005F: "SAVERECALC", 0x002A: "PRINTHEADERS", 0x002B: "PRINTGRIDLINES", 0x0082: "GRIDSET",
         0x0080: "GUTS", 0x0225: "DEFAULTROWHEIGHT", 0x0081: "WSBOOL", 0x0014: "HEADER", 0x0015: "FOOTER",
         0x0083: "HCENTER", 0x0084: "VCENTER", 0x00A1: "SETUP", 0x0055: "DEFCOLWIDTH", 0x007D: "COLINFO",
         0x0200: "DIMENSIONS", 0x0208: "ROW", 0x00FD: "LABELSST", 0x0203: "NUMBER", 0x027E: "RK", 0x0205: "BOOLERR",
         0x0201: "BLANK", 0x00D7: "DBCELL", 0x023E: "WINDOW2", 0x0041: "PANE", 0x001D: "SELECTION",
         0x01AE: "SUPBOOK", 0x0017: "EXTERNSHEET", 0x0018: "NAME", 0x009D: "AUTOFILTERINFO", 0x01B8: "HLINK"}
CELLS = {"LABELSST", "NUMBER", "RK", "BOOLERR", "BLANK"}

GLOBALS = ("BOF INTERFACEHDR MMS INTERFACEEND WRITEACCESS CODEPAGE DSF TABID FNGROUPCOUNT WINDOWPROTECT PROTECT "
           "PASSWORD PROT4REV PROT4REVPASS WINDOW1 BACKUP HIDEOBJ DATE1904 CALCPRECISION REFRESHALL BOOKBOOL").split()
SHEET_HEAD = ("BOF INDEX CALCMODE CALCCOUNT REFMODE ITERATION DELTA SAVERECALC PRINTHEADERS PRINTGRIDLINES GRIDSET "
              "GUTS DEFAULTROWHEIGHT WSBOOL HEADER FOOTER HCENTER VCENTER SETUP DEFCOLWIDTH").split()

problems = []

# The ids a FORMAT record may give (MS-XLS 2.4.126): the built-in formats a
# file may write down, and a workbook's own.
FORMAT_IDS = [(5, 8), (23, 26), (41, 44), (63, 66), (164, 382)]


def problem(text):
    if len(problems) < 50:
        problems.append(text)


def main(path, raw=False):
    if raw:
        with open(path, "rb") as f:
            data = f.read()
    else:
        data = olefile.OleFileIO(path).openstream("Workbook").read()
    recs = []  # (offset, name, data)
    at = 0
    while at < len(data):
        if at + 4 > len(data):
            problem("a cut record head at %d" % at)
            break
        rid, n = struct.unpack_from("<HH", data, at)
        if n > 8224:
            problem("record %04x at %d holds %d bytes" % (rid, at, n))
        recs.append((at, NAMES.get(rid, "%04X" % rid), data[at + 4:at + 4 + n]))
        at += 4 + n
    if not recs or recs[-1][1] != "EOF":
        problem("the stream does not end with EOF")
    i = 0

    def expect(name):
        nonlocal i
        if i >= len(recs) or recs[i][1] != name:
            problem("expected %s at record %d, found %s" % (name, i, recs[i][1] if i < len(recs) else "the end"))
            return None
        i += 1
        return recs[i - 1]

    def many(name):
        nonlocal i
        found = []
        while i < len(recs) and recs[i][1] == name:
            found.append(recs[i])
            i += 1
        return found

    bof = expect("BOF")
    if bof and struct.unpack_from("<HH", bof[2])[:2] != (0x0600, 0x0005):
        problem("the first BOF is not BIFF8 globals")
    i = 0
    tabid = None
    for name in GLOBALS:
        r = expect(name)
        if name == "TABID":
            tabid = r
    fonts = many("FONT")
    if not 1 <= len(fonts) <= 510:
        problem("%d FONT records, not 1 to 510" % len(fonts))
    format_records = many("FORMAT")
    if not 8 <= len(format_records) <= 218:
        problem("%d FORMAT records, not 8 to 218" % len(format_records))
    formats = set()
    for f in format_records:
        ifmt = struct.unpack_from("<H", f[2])[0]
        if not any(low <= ifmt <= high for low, high in FORMAT_IDS):
            problem("FORMAT %d: not an id a workbook may define" % ifmt)
        if ifmt in formats:
            problem("FORMAT %d twice" % ifmt)
        formats.add(ifmt)
    xfs = many("XF")
    if not 16 <= len(xfs) <= 4050:
        problem("%d XF records, not 16 to 4050" % len(xfs))
    style_xfs = {k for k, xf in enumerate(xfs) if struct.unpack_from("<H", xf[2], 4)[0] & 4}
    for k, xf in enumerate(xfs):
        font, fmt, prot = struct.unpack_from("<HHH", xf[2])
        if k <= 15 and (k < 15) != bool(prot & 4):
            problem("XF %d: fStyle is %d" % (k, bool(prot & 4)))
        if not prot & 4 and prot >> 4 not in style_xfs:
            problem("XF %d: its parent %d is no style XF" % (k, prot >> 4))
        if font == 4 or font >= len(fonts) + 1:
            problem("XF %d names FONT %d" % (k, font))
        if fmt not in formats and (fmt >= 164 or fmt > 49):
            problem("XF %d names FORMAT %d, which is not there" % (k, fmt))
    styles = many("STYLE")
    if not styles:
        problem("no STYLE record")
    for st in styles:
        if struct.unpack_from("<H", st[2])[0] & 0x0FFF not in style_xfs:
            problem("a STYLE names XF %d, no style XF" % (struct.unpack_from("<H", st[2])[0] & 0x0FFF))
    expect("USESELFS")
    sheets = many("BOUNDSHEET")
    if not sheets:
        problem("no BOUNDSHEET")
    if tabid and len(tabid[2]) != 2 * len(sheets):
        problem("TABID holds %d entries for %d BOUNDSHEET" % (len(tabid[2]) // 2, len(sheets)))
    expect("COUNTRY")
    entries = 0
    if i < len(recs) and recs[i][1] == "SUPBOOK":
        i += 1
        ext = expect("EXTERNSHEET")
        entries = struct.unpack_from("<H", ext[2])[0] if ext else 0
    for name in many("NAME"):
        if len(name[2]) >= 17 and name[2][15] == 0x3B and struct.unpack_from("<H", name[2], 16)[0] >= entries:
            problem("a NAME refers to EXTERNSHEET entry %d of %d" % (struct.unpack_from("<H", name[2], 16)[0], entries))
    sst = expect("SST")
    parts = [sst[2]] if sst else []
    part_offsets = [sst[0]] if sst else []
    for c in many("CONTINUE"):
        parts.append(c[2])
        part_offsets.append(c[0])
    extsst = expect("EXTSST")
    expect("EOF")

    # The shared strings, read as a reader does; the stream offset of each.
    total = unique = 0
    string_at = []
    if parts:
        total, unique = struct.unpack_from("<ii", parts[0])
        p, q = 0, 8
        for s in range(unique):
            if q == len(parts[p]):
                p, q = p + 1, 0
            if p >= len(parts):
                problem("the SST holds fewer strings than %d" % unique)
                break
            string_at.append((part_offsets[p] + 4 + q, q + 4))
            cch, flags = struct.unpack_from("<HB", parts[p], q)
            if flags & ~1:
                problem("string %d has flags %02x" % (s, flags))
            q += 3
            left = cch
            while left:
                if q == len(parts[p]):
                    p, q = p + 1, 0
                    flags = parts[p][q]
                    q += 1
                size = 2 if flags & 1 else 1
                take = min(left, (len(parts[p]) - q) // size)
                if take == 0:
                    problem("string %d: a character split across records" % s)
                    break
                q += take * size
                left -= take
        if p != len(parts) - 1 or q != len(parts[p]):
            problem("bytes left in the SST after its %d strings" % unique)
    if extsst:
        dsst = struct.unpack_from("<H", extsst[2])[0]
        buckets = [struct.unpack_from("<IH", extsst[2], 2 + 8 * k) for k in range((len(extsst[2]) - 2) // 8)]
        want = (unique + dsst - 1) // dsst if dsst else -1
        if len(buckets) != want or len(buckets) > 128:
            problem("EXTSST: %d buckets of %d for %d strings" % (len(buckets), dsst, unique))
        for k, (ib, cb) in enumerate(buckets):
            if k * dsst < len(string_at) and (ib, cb) != string_at[k * dsst]:
                problem("EXTSST bucket %d: %s, the string is at %s" % (k, (ib, cb), string_at[k * dsst]))

    # Each sheet.
    labels = 0
    for s, bs in enumerate(sheets):
        pos = struct.unpack_from("<I", bs[2])[0]
        if i >= len(recs) or recs[i][0] != pos:
            problem("sheet %d: BOUNDSHEET says %d, its BOF is at %s" % (s, pos, recs[i][0] if i < len(recs) else "-"))
        bof = recs[i] if i < len(recs) else None
        if bof and (bof[1] != "BOF" or struct.unpack_from("<HH", bof[2]) != (0x0600, 0x0010)):
            problem("sheet %d does not start with a worksheet BOF" % s)
        index = None
        for name in SHEET_HEAD:
            r = expect(name)
            if name == "INDEX":
                index = r
            if name == "DEFCOLWIDTH" and r and index:
                if struct.unpack_from("<I", index[2], 12)[0] != r[0]:
                    problem("sheet %d: INDEX's ibXF is not DEFCOLWIDTH" % s)
        if len(many("COLINFO")) > 255:
            problem("sheet %d: more than 255 COLINFO" % s)
        many("AUTOFILTERINFO")
        dims = expect("DIMENSIONS")
        dbcells = []
        last_row = -1
        while i < len(recs) and recs[i][1] == "ROW":
            rows = many("ROW")
            if len(rows) > 32:
                problem("sheet %d: a block of %d rows" % (s, len(rows)))
            row_numbers = [struct.unpack_from("<H", r[2])[0] for r in rows]
            if row_numbers != sorted(row_numbers) or row_numbers[0] <= last_row:
                problem("sheet %d: rows out of order %s" % (s, row_numbers[:3]))
            last_row = row_numbers[-1]
            if row_numbers[0] // 32 != row_numbers[-1] // 32:
                problem("sheet %d: a block across rows %d..%d" % (s, row_numbers[0], row_numbers[-1]))
            first_cells = {}
            previous = None
            while i < len(recs) and recs[i][1] in CELLS:
                r = recs[i]
                row, col = struct.unpack_from("<HH", r[2])
                if row not in row_numbers:
                    problem("sheet %d: a cell of row %d outside its block" % (s, row))
                if previous and (row, col) <= previous:
                    problem("sheet %d: cell %s after %s" % (s, (row, col), previous))
                previous = (row, col)
                first_cells.setdefault(row, r[0])
                if r[1] == "LABELSST":
                    labels += 1
                    if struct.unpack_from("<I", r[2], 6)[0] >= unique:
                        problem("sheet %d: LABELSST past the table" % s)
                i += 1
            db = expect("DBCELL")
            if not db:
                break
            dbcells.append(db[0])
            back = struct.unpack_from("<I", db[2])[0]
            if db[0] - back != rows[0][0]:
                problem("sheet %d: DBCELL at %d points at %d, the block starts at %d" % (s, db[0], db[0] - back, rows[0][0]))
            offs = [struct.unpack_from("<H", db[2], 4 + 2 * k)[0] for k in range((len(db[2]) - 4) // 2)]
            base = rows[0][0] + 20
            for k, rn in enumerate(row_numbers):
                if k >= len(offs):
                    problem("sheet %d: DBCELL has fewer offsets than rows" % s)
                    break
                base += offs[k]
                if first_cells.get(rn) != base:
                    problem("sheet %d: DBCELL row %d at %d, its first cell at %s" % (s, rn, base, first_cells.get(rn)))
                    break
        if index:
            if [struct.unpack_from("<I", index[2], 16 + 4 * k)[0] for k in range((len(index[2]) - 16) // 4)] != dbcells:
                problem("sheet %d: INDEX's DBCELL offsets" % s)
        expect("WINDOW2")
        many("PANE")
        many("SELECTION")
        if dims:
            first_row, row_bound, first_col, col_bound = struct.unpack_from("<IIHH", dims[2])
            for link in many("HLINK"):
                row, last, col, last_col = struct.unpack_from("<HHHH", link[2])
                if not (first_row <= row < row_bound and first_col <= col < col_bound):
                    problem("sheet %d: an HLINK at %s, outside the cells" % (s, (row, col)))
        expect("EOF")
    if i != len(recs):
        problem("%d records after the last sheet" % (len(recs) - i))
    if labels != total:
        problem("the SST counts %d references, the sheets hold %d LABELSST" % (total, labels))
    if problems:
        print("\n".join(problems))
    else:
        print("ok %d %d" % (len(sheets), unique))


if __name__ == "__main__":
    if len(sys.argv) == 3 and sys.argv[1] == "--stream":
        main(sys.argv[2], raw=True)
    else:
        main(sys.argv[1])
