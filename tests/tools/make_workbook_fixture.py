"""Makes a small BIFF8 workbook with xlwt (Debian's python3-xlwt), for checking
the tests' readers on a file that another program wrote.

Two sheets. "Data": a bold heading row that is frozen, fitted column widths,
then Greek, Chinese, Russian and Arabic text, numbers, dates with their
formats and booleans. "Второй": a text, a number and a blank cell.
Usage: make_workbook_fixture.py OUT.xls
"""
import datetime
import sys

import xlwt


def main(path):
    book = xlwt.Workbook(encoding="utf-8")
    bold = xlwt.easyxf("font: bold on")
    day = xlwt.easyxf(num_format_str="YYYY-MM-DD")
    moment = xlwt.easyxf(num_format_str="YYYY-MM-DD HH:MM:SS")

    data = book.add_sheet("Data")
    for col, title in enumerate(["Name", "Amount", "Day", "Paid"]):
        data.write(0, col, title, bold)
    data.write(1, 0, "Ελληνικά")
    data.write(1, 1, 1.5)
    data.write(1, 2, datetime.date(2024, 2, 29), day)
    data.write(1, 3, True)
    data.write(2, 0, "中文")
    data.write(2, 1, -42)
    data.write(2, 2, datetime.datetime(1999, 12, 31, 23, 59, 30), moment)
    data.write(2, 3, False)
    data.write(3, 0, "Русский")
    data.write(4, 0, "العربية")
    for col, width in enumerate([20, 10, 21, 6]):
        data.col(col).width = 256 * width
    data.set_panes_frozen(True)
    data.set_horz_split_pos(1)
    data.set_remove_splits(True)

    second = book.add_sheet("Второй")
    second.write(0, 0, "текст")
    second.write(0, 1, 3.25)
    second.write(1, 1, None, bold)  # a BLANK record: styled, no value
    book.save(path)


if __name__ == "__main__":
    main(sys.argv[1])
