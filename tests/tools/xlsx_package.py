"""Prints how an .xlsx file stands as a ZIP file and as an Open Packaging
Conventions package (ECMA-376 Part 2), read with Python's zipfile and its own
walk of the headers, one fact a line, tab-separated:
  FIRST  hex                       the file's first four bytes (a local header: 504b0304)
  ENTRY  name  method  needed  flags  local-extra  central-extra  size  compressed
                                   each entry in the order of the central
                                   directory: its compression method (0 stored,
                                   8 deflated), the version needed to extract
                                   (local header), the general purpose flags
                                   (hex), the lengths of its extra fields
  ORDER  same|differs              the local headers in the central directory's order
  ZIP64  yes|no                    a ZIP64 end record or locator, or a ZIP64 extra field
  CRC    ok|name                   every entry read back against its CRC-32
  TYPE   part  content-type  Default|Override|none
                                   each part's content type, as the package
                                   declares it ([Content_Types].xml)
  REL    source  id  target  present|missing|external
                                   each relationship (source "/" the package);
                                   the target resolved against the source's folder
  DUPLICATE  source  id            a relationship id used twice in one part
"ERROR<TAB>message" when the file is no ZIP file or has no content types.
"""
import posixpath
import struct
import sys
import zipfile
import xml.etree.ElementTree as ElementTree

CT = "{http://schemas.openxmlformats.org/package/2006/content-types}"
RELS = "{http://schemas.openxmlformats.org/package/2006/relationships}"


def zip64_present(data, infos):
    # The ZIP64 end of central directory record and its locator.
    if b"PK\x06\x06" in data[-65536 - 98:] or b"PK\x06\x07" in data[-65536 - 42:]:
        return True
    for info in infos:
        for extra in (info.extra, local_extra(data, info)):
            i = 0
            while i + 4 <= len(extra):
                tag, size = struct.unpack_from("<HH", extra, i)
                if tag == 0x0001:
                    return True
                i += 4 + size
    return False


def local_header(data, info):
    return struct.unpack_from("<IHHHHHIIIHH", data, info.header_offset)


def local_extra(data, info):
    fields = local_header(data, info)
    start = info.header_offset + 30 + fields[9]
    return data[start:start + fields[10]]


def source_of(rels_name):
    # "xl/_rels/workbook.xml.rels" -> "/xl/workbook.xml"; "_rels/.rels" -> "/".
    folder, name = posixpath.split(rels_name)
    base = posixpath.dirname(folder)
    if name == ".rels" and base == "":
        return "/"
    return "/" + posixpath.join(base, name[:-len(".rels")])


def main(path):
    try:
        with open(path, "rb") as f:
            data = f.read()
        package = zipfile.ZipFile(path)
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)
        return
    infos = package.infolist()
    print("FIRST\t%s" % data[:4].hex())
    for info in infos:
        fields = local_header(data, info)
        print("ENTRY\t%s\t%d\t%d\t%04x\t%d\t%d\t%d\t%d" % (info.filename, info.compress_type, fields[1], fields[2],
                                                          fields[10], len(info.extra), info.file_size,
                                                          info.compress_size))
    offsets = [info.header_offset for info in infos]
    print("ORDER\t%s" % ("same" if offsets == sorted(offsets) else "differs"))
    print("ZIP64\t%s" % ("yes" if zip64_present(data, infos) else "no"))
    try:
        bad = package.testzip()
    except Exception as error:
        bad = "%s" % error
    print("CRC\t%s" % (bad or "ok"))

    names = {info.filename for info in infos if not info.filename.endswith("/")}
    lower = {name.lower() for name in names}
    if "[Content_Types].xml" not in names:
        print("ERROR\tno [Content_Types].xml")
        return
    types = ElementTree.fromstring(package.read("[Content_Types].xml"))
    defaults = {d.get("Extension", "").lower(): d.get("ContentType") for d in types.iter(CT + "Default")}
    overrides = {o.get("PartName", "").lower(): o.get("ContentType") for o in types.iter(CT + "Override")}
    for name in sorted(names - {"[Content_Types].xml"}):
        override = overrides.get("/" + name.lower())
        # The extension is what follows the last dot of the last segment: "rels" of "_rels/.rels".
        base = posixpath.basename(name)
        extension = base.rsplit(".", 1)[1].lower() if "." in base else ""
        if override is not None:
            print("TYPE\t/%s\t%s\tOverride" % (name, override))
        elif extension in defaults:
            print("TYPE\t/%s\t%s\tDefault" % (name, defaults[extension]))
        else:
            print("TYPE\t/%s\t\tnone" % name)

    for name in sorted(n for n in names if n.endswith(".rels")):
        source = source_of(name)
        folder = posixpath.dirname(source) if source != "/" else "/"
        seen = set()
        for rel in ElementTree.fromstring(package.read(name)).iter(RELS + "Relationship"):
            rid, target = rel.get("Id", ""), rel.get("Target", "")
            if rid in seen:
                print("DUPLICATE\t%s\t%s" % (source, rid))
            seen.add(rid)
            if rel.get("TargetMode") == "External":
                print("REL\t%s\t%s\t%s\texternal" % (source, rid, target))
                continue
            resolved = posixpath.normpath(target if target.startswith("/") else posixpath.join(folder, target))
            state = "present" if resolved.lstrip("/").lower() in lower else "missing"
            print("REL\t%s\t%s\t%s\t%s" % (source, rid, resolved, state))


if __name__ == "__main__":
    main(sys.argv[1])
