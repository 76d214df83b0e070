"""Takes SpreadsheetML's schema and what it imports out of Ecma's schema file
(ECMA-376 Part 4, Transitional) into a folder for XMLBeans' schema compiler,
which builds from it the types that Apache POI's XSSF reads .xlsx with.

POI 4.0.1 was built against the first edition, where ST_Xstring belonged to
SpreadsheetML's own namespace: sml.xsd is mended to declare a local ST_Xstring
(a restriction of xsd:string, as the shared types' one is) and refer to it.
Left out: what only WordprocessingML, PresentationML and VML need.

  sml_schemas_for_xmlbeans.py SCHEMAS.zip FOLDER
"""
import os
import sys
import zipfile

WANTED_PREFIXES = ("sml.xsd", "shared-", "dml-")
LEFT_OUT = {"dml-wordprocessingDrawing.xsd", "shared-math.xsd", "shared-bibliography.xsd"}
LOCAL_XSTRING = ('\n  <xsd:simpleType name="ST_Xstring">\n'
                 '    <xsd:restriction base="xsd:string"/>\n  </xsd:simpleType>')


def mend(sml):
    # After the last import, before the first type.
    last_import = sml.rindex("<xsd:import", 0, sml.index("<xsd:complexType"))
    first = sml.index("/>", last_import) + 2
    return (sml[:first] + LOCAL_XSTRING + sml[first:]).replace('"s:ST_Xstring"', '"ST_Xstring"')


def main(archive, folder):
    os.makedirs(folder, exist_ok=True)
    with zipfile.ZipFile(archive) as schemas:
        for name in schemas.namelist():
            if not name.startswith(WANTED_PREFIXES) or name in LEFT_OUT:
                continue
            text = schemas.read(name).decode("utf-8")  # its line ends kept
            if name == "sml.xsd":
                text = mend(text)
            with open(os.path.join(folder, name), "w", encoding="utf-8", newline="") as f:
                f.write(text)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
