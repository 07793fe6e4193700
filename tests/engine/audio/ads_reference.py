#!/usr/bin/env python3
"""An independent ADS decoder for the tests: ads_reference.py IN.ads [ROUNDING PASSES OUT.raw]...

Writes interleaved 16-bit little-endian PCM, once for each triple. ROUNDING is "console" (prediction rounded half up,
history clamped) or "ffmpeg" (prediction truncated toward zero, history kept unclamped, as
ffmpeg's decoder does). PASSES plays the body that many times, each pass from a fresh history,
as a looping stream does at its loop point."""
import struct
import sys

FILTERS = [(0, 0), (60, 0), (115, -52), (98, -55), (122, -60)]


def clamp(v):
    return max(-32768, min(32767, v))


def decode_chunk(chunk, state, rounding):
    out = []
    for at in range(0, len(chunk) - 15, 16):
        head = chunk[at]
        k0, k1 = FILTERS[head >> 4]
        shift = head & 15
        for i in range(28):
            nibble = (chunk[at + 2 + i // 2] >> (4 * (i & 1))) & 15
            if nibble >= 8:
                nibble -= 16
            part = (nibble * 4096) >> shift
            p = state[0] * k0 + state[1] * k1
            if rounding == "console":
                v = clamp(part + ((p + 32) >> 6))
                state[1], state[0] = state[0], v
            else:
                q = abs(p) // 64
                v = part + (q if p >= 0 else -q)
                state[1], state[0] = state[0], v
                v = clamp(v)
            out.append(v)
    return out


def decode(data, rounding, passes):
    assert data[0:4] == b"SShd" and data[32:36] == b"SSbd"
    codec, _rate, channels, interleave = struct.unpack_from("<4I", data, 8)
    size = struct.unpack_from("<I", data, 36)[0]
    assert codec == 16, "ADPCM bodies only"
    body = data[40:40 + size]
    block = channels * interleave
    assert len(body) % block == 0, "whole blocks only"
    pcm = []
    for _ in range(passes):
        states = [[0, 0] for _ in range(channels)]
        for b in range(0, len(body), block):
            chans = [decode_chunk(body[b + c * interleave:b + (c + 1) * interleave], states[c], rounding)
                     for c in range(channels)]
            for i in range(len(chans[0])):
                for c in range(channels):
                    pcm.append(chans[c][i])
    return struct.pack("<%dh" % len(pcm), *pcm)


def main():
    data = open(sys.argv[1], "rb").read()
    jobs = sys.argv[2:]
    for at in range(0, len(jobs) - 2, 3):
        with open(jobs[at + 2], "wb") as out:
            out.write(decode(data, jobs[at], int(jobs[at + 1])))


main()
