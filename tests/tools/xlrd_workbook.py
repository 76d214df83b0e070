#!/usr/bin/env python3
"""Every sheet of a workbook as xlrd reads it, one line a fact:
  sheet <index> <name>
  cell <sheet> <row> <col> <type> <value>     (type: text number date boolean blank; value as repr)
  width <sheet> <col> <width in 1/256 characters>
  frozen <sheet> <rows>
  bold <sheet> <row> <col>
or 'error <what xlrd said>' on one line."""
import sys

import xlrd

TYPES = {xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "date",
         xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_BLANK: "blank", xlrd.XL_CELL_ERROR: "error"}


def main(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True, on_demand=False)
    except Exception as e:  # what the reader says is the result
        print("error", str(e).replace("\n", " "))
        return
    out = sys.stdout
    for si in range(book.nsheets):
        sh = book.sheet_by_index(si)
        out.write("sheet %d %s\n" % (si, sh.name))
        for r in range(sh.nrows):
            for c in range(sh.ncols):
                cell = sh.cell(r, c)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                kind = TYPES.get(cell.ctype, "other%d" % cell.ctype)
                if cell.ctype == xlrd.XL_CELL_TEXT:
                    value = cell.value.encode("unicode_escape").decode("ascii")
                else:
                    value = repr(cell.value)
                out.write("cell %d %d %d %s %s\n" % (si, r, c, kind, value))
                xf = book.xf_list[cell.xf_index]
                if book.font_list[xf.font_index].bold:
                    out.write("bold %d %d %d\n" % (si, r, c))
        for c in sorted(sh.colinfo_map):
            out.write("width %d %d %d\n" % (si, c, sh.colinfo_map[c].width))
        if sh.panes_are_frozen:
            out.write("frozen %d %d\n" % (si, sh.horz_split_pos))


if __name__ == "__main__":
    main(sys.argv[1])
