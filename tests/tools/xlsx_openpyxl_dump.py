"""Prints every sheet of an .xlsx workbook as openpyxl (Debian's
python3-openpyxl) reads it, in the book's order, one fact a line,
tab-separated, in the lines of xls_dump.py --all-sheets with every value in hex:
  SHEET  index  name (hex)
  row  col  type  value (hex)  format (hex)   every cell that has a value or a
                                              style: openpyxl's data_type (s, n,
                                              b, d, e, f), or blank (a styled
                                              cell with no value); the value as
                                              str() gives it, dates in ISO form
  WIDTH  col  width                           columns that have one, 1/256 of a character
  PANE   frozen (1/0)  rows  columns          when the first view has a pane
  BOLD   col  1/0                             each cell of the first row: its font bold
"ERROR<TAB>message" when openpyxl refuses the file.
"""
import datetime
import sys

import openpyxl
from openpyxl.utils import column_index_from_string


def hexed(text):
    return text.encode("utf-8").hex()


def shown(value):
    if isinstance(value, (datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    return str(value)


def dump(book):
    for index, sheet in enumerate(book.worksheets):
        print("SHEET\t%d\t%d\t%d\t%s" % (index, sheet.max_row, sheet.max_column, hexed(sheet.title)))
        # The cells the file holds, in row order (the private map: iter_rows
        # would make the empty ones in between too).
        for (row, col), cell in sorted(sheet._cells.items()):
            if cell.value is None and not cell.has_style:
                continue
            kind = "blank" if cell.value is None else cell.data_type
            value = "" if cell.value is None else shown(cell.value)
            print("%d\t%d\t%s\t%s\t%s" % (row - 1, col - 1, kind, hexed(value), hexed(cell.number_format)))
            if row == 1:
                print("BOLD\t%d\t%d" % (col - 1, 1 if cell.font.b else 0))
        for letter, dimension in sorted(sheet.column_dimensions.items(),
                                        key=lambda item: column_index_from_string(item[0])):
            if dimension.customWidth or dimension.width:
                first, last = dimension.min or column_index_from_string(letter), dimension.max
                for col in range(first, (last or first) + 1):
                    print("WIDTH\t%d\t%d" % (col - 1, round(dimension.width * 256)))
        pane = sheet.sheet_view.pane
        if pane is not None:
            print("PANE\t%d\t%d\t%d" % (1 if pane.state in ("frozen", "frozenSplit") else 0,
                                       int(pane.ySplit or 0), int(pane.xSplit or 0)))


def main(path):
    try:
        book = openpyxl.load_workbook(path)
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % str(error).split("\n")[0])
        return
    dump(book)


if __name__ == "__main__":
    main(sys.argv[1])
