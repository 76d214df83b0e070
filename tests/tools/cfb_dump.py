"""Prints what olefile reads of a compound file (an .xls workbook's container).

Lines, tab-separated:
  HEADER  major  minor  fat_sectors  difat_sectors  mini_fat_sectors  first_mini_fat
  ENTRY   sid  name  type  colour  left  right  child  start  size   (each used directory entry)
  STREAM  path  length  crc32     (every stream, its path's parts joined by "/", the CRC-32 in hex)
  MARKS   ok | what is wrong      (the FAT's marks of its own and the DIFAT's sectors)
  DEFECT  message                 (what olefile noted and let pass)
"ERROR<TAB>message" alone when olefile refuses the file. olefile raises on every
defect it rates incorrect, not only on fatal ones.
"""
import struct
import sys
import zlib

import olefile

FATSECT = 0xFFFFFFFD
DIFSECT = 0xFFFFFFFC
ENDOFCHAIN = 0xFFFFFFFE
FREESECT = 0xFFFFFFFF


def sector(data, number):
    start = (number + 1) * 512
    return data[start:start + 512]


def walk(fat, start, count, what):
    """The sectors of a chain of count sectors (None: any count) from start;
    raises when it is not one."""
    chain = []
    s = start
    while s != ENDOFCHAIN:
        if s >= len(fat) or len(chain) > len(fat):
            raise ValueError("the chain of %s leaves the FAT at sector %08X" % (what, s))
        chain.append(s)
        s = fat[s]
    if count is not None and len(chain) != count:
        raise ValueError("the chain of %s has %d sectors, not %d" % (what, len(chain), count))
    return chain


def check_marks(path, fat, ole):
    """The FAT must mark each FAT sector FATSECT and each DIFAT sector DIFSECT,
    each chain must end with ENDOFCHAIN after as many sectors as its bytes fill,
    and every sector of the file must belong to exactly one of them."""
    with open(path, "rb") as f:
        data = f.read()
    fat_count, = struct.unpack_from("<I", data, 44)
    difat_start, difat_count = struct.unpack_from("<II", data, 68)
    fat_sectors = list(struct.unpack_from("<109I", data, 76))
    difat_sectors = []
    s = difat_start
    while s != ENDOFCHAIN and len(difat_sectors) < difat_count:
        difat_sectors.append(s)
        entries = struct.unpack("<128I", sector(data, s))
        fat_sectors.extend(entries[:127])
        s = entries[127]
    if s != ENDOFCHAIN:
        return "the DIFAT chain does not end after %d sectors" % difat_count
    if len(difat_sectors) != difat_count:
        return "the DIFAT chain has %d sectors, the header says %d" % (len(difat_sectors), difat_count)
    used = [n for n in fat_sectors if n != FREESECT]
    if used != fat_sectors[:len(used)]:
        return "a free DIFAT entry before a used one"
    if len(used) != fat_count:
        return "the DIFAT names %d FAT sectors, the header says %d" % (len(used), fat_count)
    for n in used:
        if fat[n] != FATSECT:
            return "FAT sector %d is marked %08X" % (n, fat[n])
    for n in difat_sectors:
        if fat[n] != DIFSECT:
            return "DIFAT sector %d is marked %08X" % (n, fat[n])
    sectors_in_file = (len(data) - 512) // 512
    for n in range(sectors_in_file, len(fat)):
        if fat[n] != FREESECT:
            return "sector %d past the end of the file is marked %08X" % (n, fat[n])
    owners = {}
    for n in used:
        owners[n] = "the FAT"
    for n in difat_sectors:
        owners[n] = "the DIFAT"
    # Version 3 does not count the directory's sectors: any length will do.
    chains = [(struct.unpack_from("<I", data, 48)[0], ole.num_dir_sectors or None, "the directory")]
    mini_start, mini_count = struct.unpack_from("<II", data, 60)
    if mini_count:
        chains.append((mini_start, mini_count, "the mini FAT"))
    for e in ole.direntries:
        if e is None:
            continue
        if e.entry_type == olefile.STGTY_ROOT and e.size > 0:
            chains.append((e.isectStart, (e.size + 511) // 512, "the mini stream"))
        elif e.entry_type == olefile.STGTY_STREAM and e.size >= ole.minisectorcutoff:
            chains.append((e.isectStart, (e.size + 511) // 512, "stream " + e.name))
    try:
        for start, count, what in chains:
            for n in walk(fat, start, count, what):
                if n in owners:
                    return "sector %d is in %s and in %s" % (n, owners[n], what)
                owners[n] = what
    except ValueError as error:
        return str(error)
    orphans = [n for n in range(sectors_in_file) if n not in owners]
    if orphans:
        return "%d sectors belong to nothing, the first %d" % (len(orphans), orphans[0])
    return "ok"


def main(path):
    try:
        ole = olefile.OleFileIO(path, raise_defects=olefile.DEFECT_INCORRECT)
        print("HEADER\t%d\t%d\t%d\t%d\t%d\t%08X" % (
            ole.dll_version, ole.minor_version, ole.num_fat_sectors, ole.num_difat_sectors,
            ole.num_mini_fat_sectors, ole.first_mini_fat_sector))
        for e in ole.direntries:
            if e is None:
                continue
            print("ENTRY\t%d\t%s\t%d\t%d\t%08X\t%08X\t%08X\t%08X\t%d" % (
                e.sid, e.name, e.entry_type, e.color, e.sid_left, e.sid_right, e.sid_child,
                e.isectStart, e.size))
        streams = []
        for parts in ole.listdir(streams=True, storages=False):
            data = ole.openstream(parts).read()
            streams.append("STREAM\t%s\t%d\t%08x" % ("/".join(parts), len(data), zlib.crc32(data) & 0xFFFFFFFF))
        print("\n".join(streams))
        print("MARKS\t%s" % check_marks(path, ole.fat, ole))
        for kind, message in getattr(ole, "parsing_issues", []):
            print("DEFECT\t%s: %s" % (kind.__name__, message))
        ole.close()
    except Exception as error:  # the message is the result
        print("ERROR\t%s" % error)


if __name__ == "__main__":
    main(sys.argv[1])
