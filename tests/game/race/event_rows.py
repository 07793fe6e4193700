"""Writes event rows for the race start tests from the row layout, independently of the
project's writers: event_rows.py <folder>. One file <name>.bin a row."""
import struct
import sys
from pathlib import Path


def row(size, **fields):
    b = bytearray(size)
    for name, value in fields.items():
        at = int(name[1:])
        if name[0] == 'b':
            struct.pack_into('<B', b, at, value)
        elif name[0] == 'h':
            struct.pack_into('<H', b, at, value)
        elif name[0] == 's':
            struct.pack_into('<h', b, at, value)
    return bytes(b)


def medal(minutes, seconds, millis):
    return minutes, seconds, millis


def main():
    out = Path(sys.argv[1])
    out.mkdir(parents=True, exist_ok=True)
    rows = {}
    # A licence event of 6 cars: gold 1'05.500, silver 1'10.000, no bronze; start type 3 and
    # a 7 s hold in bytes 64 and 65 (read only outside tests).
    gold, silver = medal(1, 5, 500), medal(1, 10, 0)
    rows['license_6'] = row(151, b62=6, b64=3, b65=7, b118=gold[0], b119=gold[1], h26=gold[2],
                            b120=silver[0], b121=silver[1], h28=silver[2])
    # A licence event whose car 0 starts at 60 km/h (byte 66) 150 m before the line (i16 at 20).
    rows['license_moving'] = row(151, b62=3, s20=-150, b66=60, b128=55, b129=50)
    rows['sample_6'] = row(151, b62=6, b64=1, b65=5)
    rows['event_16'] = row(151, b62=16)
    # Event rows as a setup holds them: a 68-byte row with a time limit of 2 minutes (u16 at
    # 24) and byte 67 clear or set; machine tests by byte 67.
    rows['timed_68'] = row(68, h24=2, b67=0)
    rows['timed_68_set'] = row(68, h24=2, b67=1)
    rows['timed_67'] = row(67, h24=2)
    for kind in range(6):
        rows['machine_%d' % kind] = row(68, b67=kind)
    rows['start_66'] = row(66, b64=3, b65=7)
    rows['start_66_bad'] = row(66, b64=9, b65=2)
    rows['start_65'] = row(65, b64=3)
    rows['arcade_140'] = row(140)
    rows['arcade_139'] = row(139)
    for name, data in rows.items():
        (out / (name + '.bin')).write_bytes(data)


if __name__ == '__main__':
    main()
