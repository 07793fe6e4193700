#!/usr/bin/env python3
"""Writes Forelap-edition run containers, one file per case, into the given folder.

Built from the container's layout alone: a 64-byte header (header size, body size, layout
version 4 at 10, the CRC-32 of the stored body at 12), then the body with every bit
inverted. Control streams are coded here with the count and delta codes.
"""
import struct
import sys
import zlib

BASES = [0, 2, 10, 42, 170, 682, 2730, 10922]


class Bits:
    def __init__(self):
        self.bits = []

    def put(self, value, n):
        for i in range(n - 1, -1, -1):
            self.bits.append((value >> i) & 1)

    def count(self, v):
        k = 0
        while (1 << (k + 1)) - 1 <= v:
            k += 1
        self.bits += [1] * k + [0]
        self.put(v - ((1 << k) - 1), k)

    def delta(self, d):
        m = abs(d)
        c = max(i for i in range(8) if BASES[i] <= m)
        self.put(c, 3)
        self.bits.append(1 if d < 0 else 0)
        self.put(m - BASES[c], 2 * c + 1)

    def data(self):
        out = bytearray()
        for i in range(0, len(self.bits), 8):
            chunk = self.bits[i:i + 8] + [0] * (8 - len(self.bits[i:i + 8]))
            out.append(int("".join(map(str, chunk)), 2))
        return bytes(out)


def stream(count, bits):
    data = bits.data()
    out = struct.pack("<II", count, 8 + len(data)) + data
    return out + b"\0" * (-len(out) % 4)


def carry_stream():
    # Record 1: bytes 6 and 7 become 300 (0x012C); 2 copies. Record 3: -45 gives 255
    # (0x00FF, the borrow taken from byte 7); steering 1000; 1 copy. 5 records: 4 pads.
    b = Bits()
    b.count(0x001)
    b.delta(300)
    b.count(1)
    b.count(0x001 | 0x002)
    b.delta(1000)  # steering (0x002) is coded before bytes 6 and 7 (0x001)
    b.delta(-45)
    b.count(1)
    b.bits.append(0)
    return stream(5, b)


def one_record_stream():
    b = Bits()
    b.count(0x004)
    b.delta(4096)
    b.count(0)
    b.bits.append(0)
    return stream(1, b)


def body(entries=2, recorders=b"", recorder_count=0, magic=b"VX2K", size=None, entry_count=None):
    body = bytearray(5280)
    body[4:8] = magic
    name = b"run_a1"
    body[12:12 + len(name)] = name
    body[76:92] = bytes(range(1, 17))
    struct.pack_into("<Q", body, 92, 0x1122334455667788)
    struct.pack_into("<Q", body, 104, 0x0000002300000007)
    struct.pack_into("<Q", body, 112, 0x0000001200000003)
    struct.pack_into("<II", body, 120, 81234, 0xDEADBEEF)
    struct.pack_into("<I", body, 1296, entries if entry_count is None else entry_count)
    for i in range(min(entries, 8)):
        at = 1304 + 496 * i
        struct.pack_into("<Q", body, at, 0x100 + i)
        struct.pack_into("<Q", body, at + 312, 0xA0A0A0A0A0A0A000 + i)
        body[at + 320:at + 352] = bytes([0x40 + i]) * 32
        struct.pack_into("<II", body, at + 352, 1000 + i, 2000 + i)
        body[at + 360:at + 365] = bytes([i + 1, i + 2, i + 3, i + 4, i + 5])
    struct.pack_into("<I", body, 5276, recorder_count)
    body += recorders
    if size is not None:
        body = body[:size]
    return bytes(body)


def container(plain, key=None, header=64, size=None, version=4, tail=b""):
    stored = bytes(b ^ 0xFF for b in plain)
    crc = zlib.crc32(stored) & 0xFFFFFFFF if key is None else key
    head = bytearray(header if header >= 16 else 64)
    struct.pack_into("<IIHHI", head, 0, header, len(stored) if size is None else size, 0, version, crc)
    head[16:20] = b"Base"
    return bytes(head) + stored + tail


def main(folder):
    good = body(recorders=carry_stream())
    state = bytes((i * 7) & 0xFF for i in range(4232))
    two = state + carry_stream() + state + one_record_stream()
    cases = {
        "good": container(good),
        "one_record": container(body(entries=0, recorders=one_record_stream())),
        "two_recorders": container(body(recorders=two, recorder_count=2)),
        "too_small": container(good)[:63],
        "header_15": container(good, header=15),
        "header_past_file": struct.pack("<IIHHI", 100, 0, 0, 4, 0) + b"\0" * 48,
        "body_past_file": container(good)[:60] + b"\0\0\0\0",
        "body_near_4g": container(good, size=0xFFFFFFF0),
        "version_3": container(good, version=3),
        "wrong_key": container(good, key=zlib.crc32(good) & 0xFFFFFFFF),
        "no_magic": container(body(magic=b"VX4M", recorders=carry_stream())),
        "short_body": container(body(size=5279)),
        "nine_entries": container(body(entries=8, entry_count=9, recorders=carry_stream())),
        "entries_near_4g": container(body(entries=0, entry_count=0xFFFFFFFF, recorders=carry_stream())),
        "recorder_past_end": container(body(recorders=state + carry_stream(), recorder_count=2)),
        "recorders_near_4g": container(body(recorders=state + carry_stream(), recorder_count=0xFFFFFFFF)),
        "state_past_end": container(body(recorders=state[:4000], recorder_count=1)),
        "stream_past_end": container(body(recorders=struct.pack("<II", 3, 400) + b"\0" * 16)),
        "no_stream": container(body()),
    }
    # The header word over a longer file: a right check word over garbage.
    garbage = bytes((i * 131 + 7) & 0xFF for i in range(6000))
    cases["garbage_with_key"] = container(bytes(b ^ 0xFF for b in garbage))
    for name, data in cases.items():
        with open(f"{folder}/{name}", "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
