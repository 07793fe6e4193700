#!/usr/bin/env python3
# Reads an online car record with struct alone, from its published layout, and prints its
# fields one "name=value" a line.
import struct
import sys

data = open(sys.argv[1], "rb").read()
pos = 0


def take(n):
    global pos
    if pos + n > len(data):
        raise SystemExit("short record")
    out = data[pos:pos + n]
    pos += n
    return out


def u8():
    return take(1)[0]


def u32():
    return struct.unpack("<I", take(4))[0]


def i32():
    return struct.unpack("<i", take(4))[0]


def f32():
    return struct.unpack("<f", take(4))[0]


def text():
    return take(u8()).decode("latin-1")


def left():
    return len(data) - pos


assert u8() == 1
kind = u8()
lines = [("kind", kind), ("label", text()), ("name", text()), ("paint", u8())]
mod = None
arcade = None
if kind == 1:
    parts = [u32() | u32() << 32 for _ in range(27)]
    settings = [i32() for _ in range(52)]
    mileage, oil = f32(), f32()
    lines += [("parts", ",".join(map(str, parts))), ("settings", ",".join(map(str, settings))),
              ("condition", "%g,%g" % (mileage, oil)), ("wheel", text())]
elif kind == 2:
    mod = (text(), u32())
elif kind == 3:
    arcade = text()
digest = None
donor = ""
tires = -1
custom = None
color = None
livery = None
if left() >= 32:
    digest = take(32)
    if kind == 1 and left():
        mod = (text(), u32())
        donor = text()
    elif kind == 2 and left():
        donor = text()
    if kind != 1 and left():
        t = u8()
        flags = u8()
        tires = -1 if t == 255 else t
        if flags & 1:
            custom = [i32() for _ in range(52)]
        color_bit, livery_bit = (8, 16) if kind == 2 else (2, 4)
        if flags & color_bit:
            r, g, b = take(3)
            color = r | g << 8 | b << 16
        if flags & livery_bit:
            livery = (text(), u32())
if mod is not None:
    lines += [("mod_hash", mod[0]), ("mod_size", mod[1])]
if arcade is not None:
    lines.append(("arcade_label", arcade))
if digest is not None:
    lines.append(("digest", ",".join(str(b) for b in digest)))
if donor:
    lines.append(("donor", donor))
lines.append(("tires", tires))
if custom is not None:
    lines.append(("custom_settings", ",".join(map(str, custom))))
if color is not None:
    lines.append(("custom_color", color))
if livery is not None:
    lines.append(("livery", "%s,%d" % livery))
sys.stdout.write("".join("%s=%s\n" % kv for kv in lines))
