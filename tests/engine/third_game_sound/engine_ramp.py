#!/usr/bin/env python3
"""The layered engine player on a ramp of engine speeds, from the written rules: which layers
play, their cross-fade gains, pitch words and the levels sent to each voice, step by step.
Voices never end. Prints one line a step: the two slots' layer, gain, pitch, left and right.

Usage: engine_ramp.py <steps> <first rpm> <rpm step> <pitch scale> <left> <right>
       then one layer a line on standard input: base_rpm low high volume pitch."""
import decimal
import math
import struct
import sys

MASK = 0xFFFFFFFF


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def crossfade(step):
    step = min(max(step, 0), 1024)
    x = decimal.Decimal(math.sin(step / 1024 * math.pi / 2) * 4096)
    return int(x.quantize(decimal.Decimal(1), rounding=decimal.ROUND_HALF_UP))


def shift_right(value, bits):
    return value >> bits  # Python's shift floors, as an arithmetic shift does


def clamp(v, lo, hi):
    return max(lo, min(hi, v))


def choose(layers, speed):
    covers = lambda l: l["low"] <= speed <= l["high"]
    if covers(layers[0]):
        return [0]
    for j in range(len(layers) - 1):
        if speed < layers[j + 1]["low"] and speed > layers[j]["high"]:
            return [j, j + 1]
        if covers(layers[j + 1]):
            return [j + 1]
    return None


def main():
    steps, rpm0, rpm_step = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    word = int(clamp(f32(float(sys.argv[4])) * 4096, 0, 16383))
    in_left, in_right = int(sys.argv[5]), int(sys.argv[6])
    layers = []
    for line in sys.stdin:
        base, low, high, volume, pitch = (int(v) for v in line.split())
        layers.append({"base": base, "low": low, "high": high, "volume": volume, "pitch": pitch})
    empty = {"layer": -1, "voice": False, "pitch": 0, "left": 0, "right": 0, "gain": 0}
    slots = [dict(empty), dict(empty)]
    for i in range(steps):
        speed = max(rpm0 + i * rpm_step, 200)
        wanted = choose(layers, speed)
        if wanted is not None:
            taken, new = [False, False], [dict(empty), dict(empty)]
            for k, layer in enumerate(wanted):
                for s in range(2):
                    if not taken[s] and slots[s]["layer"] == layer and slots[s]["voice"]:
                        new[k], taken[s] = dict(slots[s]), True
                        break
            for k, layer in enumerate(wanted):
                l, slot = layers[layer], new[k]
                scaled = ((l["pitch"] * speed) & MASK) // max(l["base"], 1)
                product = (scaled * word) & MASK
                pitch = 1 if product < 4096 else product // 4096
                if slot["voice"]:
                    pitch = clamp(pitch, slot["pitch"] // 2, slot["pitch"] * 2)
                pitch = min(pitch, 16383)
                w = 16384
                if len(wanted) == 2:
                    q = layers[wanted[1 - k]]
                    if speed < l["low"]:
                        w = (speed - q["high"]) * 16384 // max(l["low"] - q["high"], 1)
                    elif speed > l["high"]:
                        w = (q["low"] - speed) * 16384 // max(q["low"] - l["high"], 1)
                    w = max(w, 0)
                gain = crossfade(w // 16)
                s = shift_right(shift_right(gain * 16383, 12) * l["volume"], 14)
                targets = [clamp(shift_right(s * v, 14), -16384, 16383) for v in (in_left, in_right)]
                if slot["voice"]:
                    slot["left"] += clamp(targets[0] - slot["left"], -4096, 4096)
                    slot["right"] += clamp(targets[1] - slot["right"], -4096, 4096)
                else:
                    slot.update(layer=layer, voice=True, left=targets[0], right=targets[1])
                slot["pitch"], slot["gain"] = pitch, gain
            slots = new
        print(" ".join(f"{s['layer']} {s['gain']} {s['pitch']} {s['left']} {s['right']}" for s in slots))


main()
