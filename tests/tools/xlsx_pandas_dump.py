"""Prints every sheet of an .xlsx workbook as pandas' read_excel (Debian's
python3-pandas, through openpyxl) reads it with its defaults: the first row
as the column names, each column's dtype inferred. In the book's order, one
fact a line, tab-separated:
  SHEET  index  name (hex)
  0  col  name  name (hex)         each column's name, from the first row
  DTYPE  col  dtype                each column's dtype: int64, float64, bool,
                                   object, datetime64[ns], ...
  row  col  dtype  value (hex)     every value that is not missing, at its
                                   row in the file (from 0, names at 0), as
                                   str() gives it, floats by repr, date-times
                                   in ISO form
"ERROR<TAB>message" when pandas refuses the file.
"""
import datetime
import sys

import pandas


def hexed(text):
    return text.encode("utf-8").hex()


def shown(value):
    if isinstance(value, (pandas.Timestamp, datetime.datetime, datetime.date, datetime.time)):
        return value.isoformat()
    if isinstance(value, float):
        return repr(value)
    if hasattr(value, "item"):  # a NumPy scalar: as the Python value it holds
        return shown(value.item())
    return str(value)


def main(path):
    try:
        frames = pandas.read_excel(path, sheet_name=None, engine="openpyxl")
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % str(error).split("\n")[0])
        return
    for index, (name, frame) in enumerate(frames.items()):
        print("SHEET\t%d\t%s" % (index, hexed(str(name))))
        for col, column in enumerate(frame.columns):
            print("0\t%d\tname\t%s" % (col, hexed(str(column))))
            print("DTYPE\t%d\t%s" % (col, frame.dtypes.iloc[col]))
        for col in range(len(frame.columns)):
            dtype = str(frame.dtypes.iloc[col])
            for row, value in enumerate(frame.iloc[:, col]):
                if pandas.isna(value):
                    continue
                print("%d\t%d\t%s\t%s" % (row + 1, col, dtype, hexed(shown(value))))


if __name__ == "__main__":
    main(sys.argv[1])
