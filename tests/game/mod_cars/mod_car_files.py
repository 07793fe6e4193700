"""Reads a mod car set's car and race files by their layouts and prints their entries.

Car file: u64 entry count, then 16-byte entries (u32 row id, u32 table number, 8 bytes).
Race file: u32 entry count, 4 bytes, then 16-byte entries (u32 row id, u32 table number, 8 bytes).
Each file's count must match the entries its bytes hold. Prints one line a file:
"<car|race> <file id> <count> <id>:<table> ...", in the order of the arguments.
"""
import struct
import sys


def entries(data, start, count):
    out = []
    for i in range(count):
        row_id, table = struct.unpack_from("<II", data, start + 16 * i)
        out.append("%d:%d" % (row_id, table))
    return out


def main():
    for path in sys.argv[1:]:
        data = open(path, "rb").read()
        kind, number = path.rsplit("/", 1)[1].split(".")[0].split("_")
        if kind == "car":
            (count,) = struct.unpack_from("<Q", data, 0)
            if len(data) != 8 + 16 * count:
                sys.exit("%s: %d entries in %d bytes" % (path, count, len(data)))
        else:
            (count,) = struct.unpack_from("<I", data, 0)
            if len(data) != 8 + 16 * count:
                sys.exit("%s: %d entries in %d bytes" % (path, count, len(data)))
        print(" ".join([kind, number, str(count)] + entries(data, 8, count)))


main()
