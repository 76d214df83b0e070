#!/usr/bin/python3
# A benchmark peer, run and timed only: xlwt (Debian's python3-xlwt) writes
# the benchmark's short table as a BIFF8 workbook, the rows built first as
# plain lists. Prints the seconds the writing took (the cells handed over and
# the file saved), after the lists were made.
#
#   peer_xlwt.py RECORDS OUT
import sys
import time

import xlwt


def main():
    records, out = int(sys.argv[1]), sys.argv[2]
    # The same values as the benchmark's SQLite table: integer, real, text, twice.
    rows = [["a", "b", "c", "d", "e", "f"]]
    for r in range(records):
        rows.append([r % 60000, r * 0.5, "item %d" % r, r % 60000, r * 0.5, "item %d" % r])

    start = time.perf_counter()
    book = xlwt.Workbook(encoding="utf-8")
    sheet = book.add_sheet("Sheet1")
    for y, row in enumerate(rows):
        for x, value in enumerate(row):
            sheet.write(y, x, value)
    book.save(out)
    print("%.6f" % (time.perf_counter() - start))


main()
