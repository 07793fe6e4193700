# Checks a short-edition GAMEDATA file of ours and writes one of its own, with zlib and struct
# alone: python3 ombrel_save_check.py <ours> <theirs>
import struct
import sys
import zlib

def check(path):
    data = open(path, 'rb').read()
    offset, length, word, version, crc = struct.unpack_from('<IIHHI', data, 0)
    assert offset == 64 and version == 100, (offset, version)
    assert data[16:20] == b'Base' and data[20:64] == bytes(44)
    stored = data[64:64 + length]
    assert zlib.crc32(stored) & 0xFFFFFFFF == crc
    assert len(data) == (length + 127) // 64 * 64, (len(data), length)
    assert data[64 + length:] == bytes(len(data) - 64 - length)
    body = bytes(b ^ 0xFF for b in stored)
    n = struct.unpack_from('<I', body, 48)[0]
    assert length == 42636 + 516 * n
    day, races = struct.unpack_from('<II', body, 0)
    print('crc ok word %d day %d races %d cars %d' % (word, day, races, n))

def write(path):
    body = bytearray(42636)
    struct.pack_into('<IIIIqq', body, 0, 77, 5, 0, 2, 123456, 99)
    struct.pack_into('<I', body, 32, 500)
    struct.pack_into('<IIIII', body, 36, 0, 0xFFFFFFFF, 0xFFFFFFFF, 0, 1)
    body[112:114] = b'PY'
    g = 304
    for i in range(10):
        at = g + 340 * i
        struct.pack_into('<I', body, at, 2 if i == 0 else 0xFFFFFFFF)
        for k in range(6):
            struct.pack_into('<I', body, at + 100 + 4 * k, 359999999)
            body[at + 148 + 32 * k:at + 178 + 32 * k] = b'-' * 30
    body[g + 4:g + 7] = b'ann'
    struct.pack_into('<I', body, g + 100, 61234)
    for j in range(144):
        struct.pack_into('<IIIII', body, g + 3400 + 20 * j, 359999999, 359999999, 359999999, 359999999, 8)
    struct.pack_into('<I', body, g + 3400 + 20 * 1 + 16, 3)
    for k in range(44):
        at = g + 6280 + 768 * k
        for r in range(12):
            struct.pack_into('<I', body, at + 4 * r, 359999999)
            body[at + 384 + 32 * r:at + 414 + 32 * r] = b'-' * 30
    body[g + 40072 + 70] = 1
    body[g + 40072 + 0] = 1
    for i in range(2184):
        body[g + 40148 + i] = i % 251
    stored = bytes(b ^ 0xFF for b in body)
    head = struct.pack('<IIHHI', 64, len(stored), 2, 100, zlib.crc32(stored) & 0xFFFFFFFF) + b'Base'
    head += bytes(64 - len(head))
    out = head + stored
    out += bytes((len(stored) + 127) // 64 * 64 - len(out))
    open(path, 'wb').write(out)

check(sys.argv[1])
write(sys.argv[2])
