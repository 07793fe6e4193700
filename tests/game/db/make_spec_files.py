#!/usr/bin/env python3
# Writes one file of each car-database format, straight from the format tables, into the
# folder given: plain.dbt, packed.dbt, labels.idi and strings.sdb.
import os
import struct
import sys

out = sys.argv[1]


def write(name, data):
    with open(os.path.join(out, name), 'wb') as f:
        f.write(data)


# Plain table: flags 0x10 (bit 0 clear), rows of 6 bytes, ids 7, 7, 9.
plain_rows = [(7, b'ABCDEF'), (7, b'GHIJKL'), (9, bytes(range(6)))]
index = b''.join(struct.pack('<II', row_id, k * 6) for k, (row_id, _) in enumerate(plain_rows))
write('plain.dbt', b'VXDB' + struct.pack('<III', 0x10, len(plain_rows), 6) + index +
      b''.join(r for _, r in plain_rows))

# Packed table, rows of 4 bytes. Every symbol but 'z' has an 8-bit code (its place in
# `short`); 'z' has the 10-bit code 0x3FF, whose low 8 bits have no short code.
short = [0x40, 0x00, 0x80, 0x05, ord('a'), ord('b'), ord('c')]
long_codes = [(10, ord('z'), 0x3FF)]
codes = {s: (8, k) for k, s in enumerate(short)}
codes[ord('z')] = (10, 0x3FF)

packed_rows = [
    (1, [0x40, ord('a'), ord('b'), ord('c'), ord('z')]),  # literal "abcz"
    (2, [0x00]),                                          # base row 0, "WXYZ"
    (2, [0x80, 0x05, ord('a'), ord('c')]),                # base row 0, bytes 0 and 2: "aXcZ"
]
base_rows = [b'WXYZ']

area = b''
offsets = []
for _, symbols in packed_rows:
    offsets.append(len(area))
    value = 0
    count = 0
    for s in symbols:
        length, bits = codes[s]
        value |= bits << count
        count += length
    area += b'\x00' + value.to_bytes((count + 7) // 8, 'little')

short_table = bytearray(512)
for s, (length, bits) in codes.items():
    if length <= 8:
        short_table[2 * bits] = s
        short_table[2 * bits + 1] = length
long_list = b''.join(struct.pack('<BBHI', length, s, 0, bits) for length, s, bits in long_codes)
dictionary = bytes(short_table) + long_list
header = b'VXDB' + struct.pack('<III', 1, len(packed_rows), 4)
index = b''.join(struct.pack('<II', row_id, off) for (row_id, _), off in zip(packed_rows, offsets))
after_x = struct.pack('<II', 8 + len(dictionary), len(long_codes)) + dictionary
block = struct.pack('<II', 8 + 4 * len(base_rows), len(base_rows)) + b''.join(base_rows)
write('packed.dbt', header + index + after_x + block + area)

# Label list of table 35; the second text carries zero bytes at its end.
labels = [(b'CAR_A', 10), (b'CAR_B\x00\x00', 11), (b'CAR_C', 12)]
texts = b''
entries = b''
for text, row_id in labels:
    entries += struct.pack('<II', len(texts), row_id)
    texts += struct.pack('<H', len(text)) + text
write('labels.idi', b'VXID' + struct.pack('<III', len(labels), 0, 35) + entries + texts)

# String pool; the last two entries share one text.
pool = [b'hello', b'world\x00']
texts = b''
offsets = []
for text in pool:
    offsets.append(len(texts))
    texts += struct.pack('<H', len(text)) + text
offsets.append(offsets[0])
write('strings.sdb', b'VXST' + struct.pack('<IQ', len(offsets), 0) +
      b''.join(struct.pack('<I', o) for o in offsets) + texts)
