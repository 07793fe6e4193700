"""The console's pad recording code, written out apart from the C++ recorder: a recording is
a u32 frame count, a u32 length and a bit stream (most significant bit first) of coded
frames, each the changed fields' mask as a count code and their differences against a
steering predictor, with the repeated frames counted before the next coded frame."""

import struct

# (mask bit, raw offset, kind) in coding order; kinds: "u8", "s8", "w" (signed 16-bit word)
FIELDS = [(0x100, 0, "u8"), (0x080, 1, "u8"), (0x010, 2, "s8"), (0x002, 4, "w"), (0x001, 6, "w"),
          (0x004, 8, "w"), (0x008, 10, "w"), (0x040, 12, "w"), (0x020, 14, "w")]
BASES = [0]
for k in range(7):
    BASES.append(BASES[-1] + 2 ** (2 * k + 1))
LARGEST = BASES[7] + 2 ** 15 - 1


def get(frame, offset, kind):
    if kind == "u8":
        return frame[offset]
    if kind == "s8":
        return frame[offset] - 256 if frame[offset] > 127 else frame[offset]
    return struct.unpack_from("<h", bytes(frame), offset)[0]


def put(frame, offset, kind, value):
    if kind == "w":
        struct.pack_into("<H", frame, offset, value % 65536)
    else:
        frame[offset] = value % 256


def predict(ref, prev):
    """The steering predictor: returns the new memory and updates ref in place."""
    cur = get(ref, 4, "w")
    if abs(cur) >= 16:
        put(ref, 4, "w", max(-4096, min(4096, 2 * cur - prev)))
    return cur


class Bits:
    def __init__(self, data=b""):
        self.data = data
        self.at = 0
        self.out = []

    def take(self, n):
        v = 0
        for _ in range(n):
            byte = self.at // 8
            b = (self.data[byte] >> (7 - self.at % 8)) & 1 if byte < len(self.data) else 0
            v = v * 2 + b
            self.at += 1
        return v

    def count(self):
        k = 0
        while self.take(1) == 1:
            k += 1
        return 2 ** k + self.take(k)

    def give(self, v, n):
        self.out.extend((v >> (n - 1 - i)) & 1 for i in range(n))

    def give_count(self, n):
        n = max(n, 1)
        k = n.bit_length() - 1
        self.out.extend([1] * k + [0])
        self.give(n - 2 ** k, k)

    def packed(self):
        bits = self.out + [0] * (-len(self.out) % 8)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))


def decode(recording, reads):
    """The frames `reads` reads give, from bytes starting at the header."""
    count = struct.unpack_from("<I", recording, 0)[0] if len(recording) >= 4 else 0
    bits = Bits(recording[8:])
    ref = bytearray(16)
    prev = 0
    repeats = 0
    out = []
    for made in range(1, reads + 1):
        if made >= count:
            out.extend([bytes(16)] * (reads - len(out)))
            break
        prev = predict(ref, prev)
        if repeats > 0:
            repeats -= 1
            out.append(bytes(ref))
            continue
        mask = bits.count() - 1
        for bit, offset, kind in FIELDS:
            if mask & bit:
                k = bits.take(3)
                negative = bits.take(1)
                d = BASES[k] + bits.take(2 * k + 1)
                put(ref, offset, kind, get(ref, offset, kind) + (-d if negative else d))
        repeats = bits.count() - 1
        out.append(bytes(ref))
    return out


def encode(frames):
    """Header and code of frames written into a place with room to spare, then closed."""
    bits = Bits()
    ref = bytearray(16)
    prev = 0
    run = 0
    for i, frame in enumerate(frames):
        prev = predict(ref, prev)
        changed = [(bit, offset, kind) for bit, offset, kind in FIELDS if get(frame, offset, kind) != get(ref, offset, kind)]
        if i > 0 and not changed:
            run += 1
            continue
        if run:
            bits.give_count(run)
        bits.give_count(sum(bit for bit, _, _ in changed) + 1)
        for bit, offset, kind in changed:
            d = get(frame, offset, kind) - get(ref, offset, kind)
            assert abs(d) <= LARGEST
            k = max(j for j in range(8) if BASES[j] <= abs(d))
            bits.give(k, 3)
            bits.give(1 if d < 0 else 0, 1)
            bits.give(abs(d) - BASES[k], 2 * k + 1)
        ref = bytearray(frame)
        run = 1
    if frames:
        bits.give_count(run)
        bits.give_count(1)
    code = bits.packed()
    return struct.pack("<II", len(frames), len(bits.out) // 8 + 8) + code
