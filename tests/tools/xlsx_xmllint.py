"""Validates the SpreadsheetML parts of an .xlsx workbook with libxml2's
xmllint --schema (libxml2-utils) against sml.xsd of ECMA-376 Part 4's
Transitional schemas, taken out of Ecma's schema file into a temporary folder:
a check independent of XMLBeans'.

Each part whose declared content type is a SpreadsheetML one
(application/vnd.openxmlformats-officedocument.spreadsheetml.*+xml) is
checked after the markup-compatibility rules (ECMA-376 Part 3) are applied
as a reader that knows no later namespace would: the namespaces mc:Ignorable
names are dropped with their attributes and elements, mc:AlternateContent
becomes its mc:Fallback. xml:space, which Excel puts on <t> though the
schema does not declare it, is dropped too. One line a fact:
  CHECKED  part                  a part validated
  INVALID  part  message         each error xmllint reports in it
"ERROR<TAB>message" when the file or the schemas cannot be read.

  xlsx_xmllint.py SCHEMAS.zip FILE.xlsx
"""
import io
import os
import posixpath
import subprocess
import sys
import tempfile
import zipfile
import xml.etree.ElementTree as ElementTree

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
MC = "http://schemas.openxmlformats.org/markup-compatibility/2006"
XML_SPACE = "{http://www.w3.org/XML/1998/namespace}space"
SML_TYPE = "application/vnd.openxmlformats-officedocument.spreadsheetml."


def spreadsheet_parts(package):
    types = ElementTree.fromstring(package.read("[Content_Types].xml"))
    defaults = {d.get("Extension", "").lower(): d.get("ContentType", "") for d in types.iter(CT + "Default")}
    overrides = {o.get("PartName", "").lower(): o.get("ContentType", "") for o in types.iter(CT + "Override")}
    for name in package.namelist():
        if name == "[Content_Types].xml":
            continue  # the package's own stream, no part (a Default for .xml does not make it one)
        base = posixpath.basename(name)
        extension = base.rsplit(".", 1)[1].lower() if "." in base else ""
        kind = overrides.get("/" + name.lower(), defaults.get(extension, ""))
        if kind.startswith(SML_TYPE) and kind.endswith("+xml"):
            yield name


def compatible(data):
    """The part as a reader that applies the markup-compatibility rules sees it."""
    prefixes = {}
    for event, (prefix, uri) in ElementTree.iterparse(io.BytesIO(data), events=("start-ns",)):
        prefixes[prefix] = uri
    root = ElementTree.fromstring(data)
    ignorable = set()
    for element in root.iter():
        for prefix in element.attrib.pop("{%s}Ignorable" % MC, "").split():
            ignorable.add(prefixes.get(prefix, prefix))

    def ignored(tag):
        return tag.startswith("{") and tag[1:].split("}")[0] in ignorable | {MC}

    def clean(element):
        for key in [k for k in element.attrib if ignored(k) or k == XML_SPACE]:
            del element.attrib[key]
        children = []
        for child in element:
            if child.tag == "{%s}AlternateContent" % MC:
                fallback = child.find("{%s}Fallback" % MC)
                children.extend(fallback if fallback is not None else [])
            elif not ignored(child.tag):
                children.append(child)
        element[:] = children
        for child in children:
            clean(child)

    clean(root)
    return ElementTree.tostring(root, encoding="utf-8", xml_declaration=True)


def main(schemas, path):
    try:
        package = zipfile.ZipFile(path)
        parts = list(spreadsheet_parts(package))
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)
        return
    with tempfile.TemporaryDirectory() as folder:
        zipfile.ZipFile(schemas).extractall(folder)
        for part in parts:
            checked = os.path.join(folder, "part.xml")
            with open(checked, "wb") as f:
                f.write(compatible(package.read(part)))
            run = subprocess.run(["xmllint", "--noout", "--nonet", "--schema", os.path.join(folder, "sml.xsd"),
                                  checked], capture_output=True, text=True)
            print("CHECKED\t/%s" % part)
            for line in run.stderr.splitlines():
                if line.endswith((" validates", " fails to validate")) or not line.strip():
                    continue
                print("INVALID\t/%s\t%s" % (part, line.replace(checked, part)))
            if run.returncode not in (0, 3) and not run.stderr.strip():
                print("INVALID\t/%s\txmllint exited with %d" % (part, run.returncode))


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
