"""Prints every non-empty cell of a worksheet file as xlrd reads it.

One line per cell: row, column, type (text, number, date) and value, tab-separated;
"ERROR<TAB>message" when xlrd refuses the file. Labels are decoded as Latin-1 so
that every byte comes through one to one; with --as-read, in the code page the
file names (as a user of xlrd sees them), and shown as UTF-8. Text is in hex.

With --all-sheets, every sheet of a workbook as xlrd reads it with its
formatting (BIFF8 and earlier), text as read:
  SHEET  index  rows  columns  name (hex)
  row  col  type  value  format (hex)     every cell: text, number, date,
                                          boolean, blank (a styled cell with no
                                          value), error; empty cells left out
  WIDTH  col  width                       columns that have one, 1/256 of a character
  PANE   frozen (1/0)  rows  columns      when the sheet has a split
  BOLD   col  1/0                         each cell of the first row: its font bold
"""
import sys

import xlrd


def main(path, as_read):
    encoding = None if as_read else "latin-1"
    try:
        book = xlrd.open_workbook(path, encoding_override=encoding)
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)
        return
    sheet = book.sheet_by_index(0)
    print("SHEET\t%d\t%d\t%d" % (book.nsheets, sheet.nrows, sheet.ncols))
    for col in range(sheet.ncols):
        for row in range(sheet.nrows):
            cell = sheet.cell(row, col)
            if cell.ctype == xlrd.XL_CELL_EMPTY:
                continue
            if cell.ctype == xlrd.XL_CELL_TEXT:
                if cell.value == "":
                    continue
                print("%d\t%d\ttext\t%s" % (row, col, cell.value.encode(encoding or "utf-8").hex()))
            elif cell.ctype == xlrd.XL_CELL_NUMBER:
                print("%d\t%d\tnumber\t%r" % (row, col, cell.value))
            elif cell.ctype == xlrd.XL_CELL_DATE:
                print("%d\t%d\tdate\t%r" % (row, col, cell.value))
            else:
                print("%d\t%d\tother%d\t%r" % (row, col, cell.ctype, cell.value))


TYPES = {
    xlrd.XL_CELL_TEXT: "text", xlrd.XL_CELL_NUMBER: "number", xlrd.XL_CELL_DATE: "date",
    xlrd.XL_CELL_BOOLEAN: "boolean", xlrd.XL_CELL_BLANK: "blank", xlrd.XL_CELL_ERROR: "error",
}


def main_all_sheets(path):
    try:
        book = xlrd.open_workbook(path, formatting_info=True)
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)
        return
    for index, sheet in enumerate(book.sheets()):
        print("SHEET\t%d\t%d\t%d\t%s" % (index, sheet.nrows, sheet.ncols, sheet.name.encode("utf-8").hex()))
        for row in range(sheet.nrows):
            for col in range(sheet.ncols):
                cell = sheet.cell(row, col)
                if cell.ctype == xlrd.XL_CELL_EMPTY:
                    continue
                kind = TYPES.get(cell.ctype, "other%d" % cell.ctype)
                value = cell.value.encode("utf-8").hex() if kind == "text" else "" if kind == "blank" else repr(cell.value)
                xf = book.xf_list[cell.xf_index]
                fmt = book.format_map[xf.format_key].format_str
                print("%d\t%d\t%s\t%s\t%s" % (row, col, kind, value, fmt.encode("utf-8").hex()))
                if row == 0:
                    print("BOLD\t%d\t%d" % (col, 1 if book.font_list[xf.font_index].bold else 0))
        for col in sorted(sheet.colinfo_map):
            print("WIDTH\t%d\t%d" % (col, sheet.colinfo_map[col].width))
        if sheet.horz_split_pos or sheet.vert_split_pos:
            print("PANE\t%d\t%d\t%d" % (1 if sheet.panes_are_frozen else 0, sheet.horz_split_pos, sheet.vert_split_pos))


if __name__ == "__main__":
    if "--all-sheets" in sys.argv[1:-1]:
        main_all_sheets(sys.argv[-1])
    else:
        main(sys.argv[-1], "--as-read" in sys.argv[1:-1])
