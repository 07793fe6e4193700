#!/usr/bin/env python3
"""Writes the seeds of the saved-game folder and mod maker list harnesses into
<seeds>/game_save_folder and <seeds>/mod_makers: mode bytes with a few patches, and mod lists
with maker files."""
import os
import struct
import sys


def patch(offset, data):
    return struct.pack(">I", offset)[1:] + bytes([len(data)]) + data


GAME_SAVE = {
    "full": b"\x00",
    "full_sealed": b"\x08",
    "japan_sealed": b"\x09",
    "forelap": b"\x02",
    "forelap_sealed": b"\x0a",
    "full_patched": b"\x08" + patch(0x40, b"\x01\x02\x03\x04") + patch(0x1000, b"\xff" * 8),
    "forelap_patched": b"\x0a" + patch(0x30, b"Name\x00") + patch(0x2000, b"\x00" * 16),
    "japan_patched": b"\x01" + patch(0x20, b"\x7f"),
    "raw_short": b"\x04" + b"\x00" * 64,
    "raw_forelap_magic": b"\x06" + struct.pack("<I", 0xFF60BAD0) + b"\x00" * 60,
}

LIST = "m1\tmods/m1/makers/mine.ini\nm2\tmods/m2/makers/mine.ini\n"
MAKERS = {
    "two_mods": LIST + "\0[maker]\nname = Mine\ncountry = jp\nlogo = pics/logo.png\nicon = link.png\n",
    "region": "m1\tmods/m1/makers/mine.ini\n\0[maker]\nname = Mine Works\nregion = uk\ndescription = x ; y\n",
    "unknown_country": LIST + "\0[maker]\nname = Mine\ncountry = de\n",
    "no_name": LIST + "\0[maker]\ncountry = us\n[other]\nk = v\n",
    "not_listed": "m1\tmods/m1/cars/car.ini\nm1\tmods/m1/pics/logo.png\nm1\tmods/m1/makers/none.ini\n\0[maker]\nname = A\n",
    "backslash": "m1\tmods\\m1\\makers\\mine.ini\nbad line\n\n\0[maker]\nname = B\ncountry = jp\n",
}


def write(folder, seeds):
    os.makedirs(folder, exist_ok=True)
    for name, data in seeds.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())


def main():
    write(os.path.join(sys.argv[1], "game_save_folder"), GAME_SAVE)
    write(os.path.join(sys.argv[1], "mod_makers"), MAKERS)


if __name__ == "__main__":
    main()
