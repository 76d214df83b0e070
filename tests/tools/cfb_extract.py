"""Copies one stream of a compound file, as olefile reads it, to a file.
Usage: cfb_extract.py FILE STREAM OUT   (STREAM's names from the root joined by "/")
Prints "ERROR<TAB>message" when olefile refuses the file or has no such stream."""
import sys

import olefile


def main(path, stream, out):
    try:
        with olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT) as ole:
            data = ole.openstream(stream.split("/")).read()
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)
        return
    with open(out, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    main(*sys.argv[1:4])
