"""Prints every non-empty cell of a worksheet file as xlrd reads it.

One line per cell: row, column, type (text, number, date) and value, tab-separated;
"ERROR<TAB>message" when xlrd refuses the file. Labels are decoded as Latin-1 so
that every byte comes through one to one; with --as-read, in the code page the
file names (as a user of xlrd sees them), and shown as UTF-8. Text is in hex.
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


if __name__ == "__main__":
    main(sys.argv[-1], "--as-read" in sys.argv[1:-1])
