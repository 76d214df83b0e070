"""Prints what pandas' format check says of a file: the format that
pandas.read_excel picks its engine by when none is given ("xls", "xlsx", ...),
"None" when it recognises none, or "ERROR: message" when the check fails."""
import sys

from pandas.io.excel._base import inspect_excel_format

try:
    print(inspect_excel_format(sys.argv[1]))
except Exception as error:  # the message is the result
    print("ERROR: %s: %s" % (type(error).__name__, error))
