"""Prints a workbook's links and filter as a reader shows them, one a line.

Usage: links_filter_dump.py xlrd FILE.xls   (xlrd, with its formatting)
       links_filter_dump.py xlsx FILE.xlsx  (openpyxl, of another reader's .xlsx)
  LINK    sheet  cell (A1)  target
  STYLE   sheet  cell (A1)  the cell style of a link's cell  underlined (1/0)
  FILTER  sheet  range (A1:B3)
  NAME    name  hidden (1/0)  scope (its sheet, -1 the book's)  range    (xlrd: every defined name)
"ERROR<TAB>message" when the reader refuses the file.
"""
import sys


def cell_name(row, col):
    letters = ""
    col += 1
    while col:
        col, rest = divmod(col - 1, 26)
        letters = chr(ord("A") + rest) + letters
    return "%s%d" % (letters, row + 1)


def dump_xlrd(path):
    import xlrd

    book = xlrd.open_workbook(path, formatting_info=True)
    for index in range(book.nsheets):
        sheet = book.sheet_by_index(index)
        for (row, col), link in sorted(sheet.hyperlink_map.items()):
            print("LINK\t%d\t%s\t%s" % (index, cell_name(row, col), link.url_or_path))
            xf = book.xf_list[sheet.cell_xf_index(row, col)]
            style = [name for name, (_, at) in book.style_name_map.items() if at == xf.parent_style_index]
            font = book.font_list[xf.font_index]
            print("STYLE\t%d\t%s\t%s\t%d" % (index, cell_name(row, col), ",".join(style), font.underline_type != 0))
    for name in book.name_obj_list:
        _, rowlo, rowhi, collo, colhi = name.area2d()
        print("NAME\t%s\t%d\t%d\t%s:%s" % (name.name, name.hidden, name.scope, cell_name(rowlo, collo),
                                           cell_name(rowhi - 1, colhi - 1)))


def dump_xlsx(path):
    import openpyxl

    book = openpyxl.load_workbook(path)
    for index, sheet in enumerate(book.worksheets):
        for row in sheet.iter_rows():
            for cell in row:
                if cell.hyperlink is not None:
                    print("LINK\t%d\t%s\t%s" % (index, cell.coordinate, cell.hyperlink.target))
                    try:
                        style = cell.style
                    except IndexError:  # a style record openpyxl cannot name (LibreOffice's)
                        style = "?"
                    print("STYLE\t%d\t%s\t%s\t%d" % (index, cell.coordinate, style, bool(cell.font.u)))
        if sheet.auto_filter.ref:
            print("FILTER\t%d\t%s" % (index, sheet.auto_filter.ref))


def main(mode, path):
    try:
        dump_xlrd(path) if mode == "xlrd" else dump_xlsx(path)
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
