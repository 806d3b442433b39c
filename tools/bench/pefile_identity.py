#!/usr/bin/python3
"""The anchor of dorvex-bench's identity figure: the file version and the
compile stamp (the "DATECOMPILE:" string-table text) of every file in a
folder, read with Debian's python3-pefile. Prints how many files gave both."""
import os
import sys

import pefile

RT_STRING = 6
RESOURCE = pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_RESOURCE"]


def stamp_of(pe):
    for kind in getattr(pe, "DIRECTORY_ENTRY_RESOURCE", None).entries:
        if kind.id != RT_STRING:
            continue
        for block in kind.directory.entries:
            for lang in block.directory.entries:
                data = pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                pos = 0
                while pos + 2 <= len(data):
                    n = int.from_bytes(data[pos:pos + 2], "little")
                    text = data[pos + 2:pos + 2 + 2 * n].decode("utf-16-le", "replace")
                    pos += 2 + 2 * n
                    if text.startswith("DATECOMPILE:"):
                        return text[len("DATECOMPILE:"):][:12]
    return ""


def version_of(pe):
    info = getattr(pe, "VS_FIXEDFILEINFO", None)
    if not info:
        return ""
    f = info[0]
    return "%d.%d.%d.%d" % (f.FileVersionMS >> 16, f.FileVersionMS & 0xFFFF,
                            f.FileVersionLS >> 16, f.FileVersionLS & 0xFFFF)


def main():
    folder = sys.argv[1]
    both = 0
    for name in sorted(os.listdir(folder)):
        pe = pefile.PE(os.path.join(folder, name), fast_load=True)
        pe.parse_data_directories(directories=[RESOURCE])
        if stamp_of(pe) and version_of(pe):
            both += 1
        pe.close()
    print(both)


if __name__ == "__main__":
    main()
