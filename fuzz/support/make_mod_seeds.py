#!/usr/bin/env python3
"""Seeds of the mod harnesses, written into place: python3 fuzz/support/make_mod_seeds.py fuzz/seeds

Folder trees in the record form of fuzz/support/fuzz_tree.h (u8 name length, name, u16
little-endian data length, data; a name starting with '>' is a link to the path its data
names, below the tree) for mod_scan, mod_wheel and texture_pictures; ZIP archives for
mod_install and zip_archive (entries just past the 256 KiB chunk, entries sharing bytes).
"""
import io
import os
import struct
import sys
import zipfile
import zlib


def record(name, data=b''):
    name = name.encode() if isinstance(name, str) else name
    data = data.encode() if isinstance(data, str) else data
    return bytes([len(name)]) + name + struct.pack('<H', len(data)) + data


def png(width, height, colour_type, rows):
    """A PNG of 8-bit samples; rows are the filtered scanlines' bytes without filter."""
    def chunk(kind, body):
        return struct.pack('>I', len(body)) + kind + body + struct.pack('>I', zlib.crc32(kind + body))
    raw = b''.join(b'\x00' + row for row in rows)
    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, colour_type, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw)) + chunk(b'IEND', b''))


RGBA = png(2, 2, 6, [b'\xff\x00\x00\xff\x00\xff\x00\x80', b'\x00\x00\xff\xff\xff\xff\xff\x00'])
GREY = png(3, 1, 0, [b'\x00\x80\xff'])
RIM = b'glTF' + struct.pack('<II', 2, 20) + b'\x00' * 8

WHEEL = """[wheel]
label = star_rim
brand = Kelvo Wheels
model = rim.glb
menu = menu.glb
picture = pic.png
for_sale = yes
[shape]
depth = 1.25
dish = -0.1 ; deeper
lip = 0.8
[brand]
logo = logo.png
"""


def write(folder, name, data):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), 'wb') as f:
        f.write(data)


def mod_scan(out):
    plain = b''.join([
        record('config.ini', '[mods]\nB = off\n'),
        record('mods/A/mod.ini', '\ufeff[MOD]\nname = Alpha\nversion = 1\npriority = 5\ndiscs = ABCD-12345, !XYZ\n'),
        record('mods/A/files/car/x.bin', b'\x01\x02\x03'),
        record('mods/A/files/menu/a\\b.txt', 'back'),
        record('mods/A/cars/c.ini', '[car]\nname = C\n'),
        record('mods/A/makers/m.ini', '[maker]\n'),
        record('mods/A/events/e.ini', '[event]\n'),
        record('mods/A/liveries/l.ini', '[livery]\n'),
        record('mods/A/liveries/sub/livery.ini', '[livery]\n'),
        record('mods/A/wheels/w.ini', WHEEL),
        record('mods/A/rim.glb', RIM),
        record('mods/A/menu.glb', RIM),
        record('mods/A/textures/0123456789abcdef.png', RGBA),
        record('mods/B/mod.ini', '[mod]\npriority = -1\n'),
        record('mods/B/files/car/x.bin', b'\x09'),
        record('mods/C/files/car/x.bin', b'\x07\x07'),
    ])
    links = b''.join([
        record('mods/A/mod.ini', '[mod]\nname = Linked\n'),
        record('outside/secret.txt', 'not for mods'),
        record('outside/w.ini', WHEEL),
        record('mods/A/shared/s.txt', 's'),
        record('>mods/A/files/out', '../../../outside'),
        record('>mods/A/files/self', '.'),
        record('>mods/A/files/up', '/mods/A/files'),
        record('>mods/A/files/one', '/mods/A/shared'),
        record('>mods/A/files/two', '/mods/A/shared'),
        record('>mods/A/files/ini.lnk', '/mods/A/mod.ini'),
        record('>mods/A/files/gone', '/nothing/here'),
        record('>mods/A/cars', '/mods/B/cars'),
        record('mods/B/cars/b.ini', '[car]\n'),
        record('>mods/A/wheels/w.ini', '/outside/w.ini'),
        record('>mods/A/textures', '/outside'),
        record('>mods/B/mod.ini', '/outside/secret.txt'),
        record('>mods/D', '/outside'),
    ])
    write(out, 'plain.tree', plain)
    write(out, 'links.tree', links)


def mod_wheel(out):
    seeds = {
        'shaped.tree': [('wheels/w.ini', WHEEL), ('rim.glb', RIM), ('menu.glb', RIM), ('pic.png', GREY), ('logo.png', RGBA)],
        'disc.tree': [('wheels/d.ini', '[wheel]\nlabel = d1\nbrand = K\nmodel = disc:abc\nrace = DISC:Abc\n'),
                      ('wheels/plain.ini', '[wheel]\nbrand = K\nmodel = rim.glb\n'), ('rim.glb', RIM)],
        'refused.tree': [('wheels/up.ini', '[wheel]\nbrand = K\nmodel = ../x.glb\n'),
                         ('wheels/nan.ini', '[wheel]\nbrand = K\nmodel = rim.glb\n[shape]\ndepth = nan\n'),
                         ('wheels/big.ini', '[wheel]\nlabel = Too-Long-Label-That-Is-Not-Valid-At-All\nmodel = rim.glb\n'),
                         ('wheels/nobrand.ini', '[wheel]\nmodel = rim.glb\n'),
                         ('wheels/missing.ini', '[wheel]\nbrand = K\nmodel = gone.glb\n'),
                         ('>wheels/out.ini', '/outside.ini'), ('>rim.glb', '/outside.glb')],
    }
    for name, records in seeds.items():
        write(out, name, b''.join(record(n, d) for n, d in records))


def texture_pictures(out):
    seeds = {
        'pictures.tree': [('textures/0123456789abcdef.png', RGBA), ('textures/sub/grey-fedcba9876543210.png', GREY),
                          ('textures/no key.png', RGBA), ('textures/00000000000000ff.PNG', GREY)],
        'links.tree': [('outside/1111111111111111.png', RGBA), ('>textures/out', '/outside'),
                       ('>textures/2222222222222222.png', '/outside/1111111111111111.png'),
                       ('textures/in/3333333333333333.png', GREY), ('>textures/again', '/textures/in'),
                       ('>textures/loop', '/textures'), ('textures/4444444444444444.png', b'\x89PNG\r\n\x1a\ncut')],
    }
    for name, records in seeds.items():
        write(out, name, b''.join(record(n, d) for n, d in records))


def zip_of(entries, level=6, force_zip64=False):
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, 'w', zipfile.ZIP_DEFLATED, compresslevel=level) as z:
        for name, data in entries:
            with z.open(name, 'w', force_zip64=force_zip64) as f:
                f.write(data)
    return buffer.getvalue()


def shared_stream(extra):
    """Central records that all point at one Deflate stream of 1 MiB of zeros."""
    data = b'\x00' * (1 << 20)
    stream = zlib.compressobj(9, zlib.DEFLATED, -15)
    packed = stream.compress(data) + stream.flush()
    crc = zlib.crc32(data)
    ini = b'[mod]\nname = Bomb\n'
    names = [b'Bomb/mod.ini'] + [b'Bomb/files/%d.bin' % i for i in range(extra + 1)]
    out = b''
    local = []
    for name, body, method, size, crc_value in [(names[0], ini, 0, len(ini), zlib.crc32(ini)),
                                                (names[1], packed, 8, len(data), crc)]:
        local.append(len(out))
        out += struct.pack('<IHHHHHIIIHH', 0x04034B50, 20, 0, method, 0, 33, crc_value, len(body), size, len(name), 0)
        out += name + body
    directory = b''
    for i, name in enumerate(names):
        if i == 0:
            fields = (0, zlib.crc32(ini), len(ini), len(ini), local[0])
        else:
            fields = (8, crc, len(packed), len(data), local[1])
        method, crc_value, packed_size, size, offset = fields
        directory += struct.pack('<IHHHHHHIIIHHHHHII', 0x02014B50, 20, 20, 0, method, 0, 33, crc_value, packed_size,
                                 size, len(name), 0, 0, 0, 0, 0, offset) + name
    end = struct.pack('<IHHHHIIH', 0x06054B50, 0, 0, len(names), len(names), len(directory), len(out), 0)
    return out + directory + end


def archives(out_install, out_zip):
    flat = b'Z' * 262145
    seeds = {
        'two_mods.zip': zip_of([('A/mod.ini', b'[mod]\nname = A\n'), ('A/files/car/x.bin', b'x' * 3000),
                                ('B/MOD.INI', b'[mod]\nversion = 2\n'), ('B/textures/0123456789abcdef.png', RGBA),
                                ('readme.txt', b'not installed')]),
        'guessed.zip': zip_of([('Stuff/cars/c.ini', b'[car]\n'), ('Stuff/wheels/w.ini', WHEEL.encode()),
                               ('Stuff/readme.txt', b'r'), ('__MACOSX/Stuff/._c.ini', b'mac')]),
        'chunk_edge.zip': zip_of([('Edge/mod.ini', b'[mod]\n'), ('Edge/files/flat.bin', flat)], level=9),
        'zip64.zip': zip_of([('M/mod.ini', b'[mod]\n'), ('M/files/a.bin', b'abcdefgh' * 4000)], force_zip64=True),
        'shared_stream.zip': shared_stream(3),
    }
    for name, data in seeds.items():
        write(out_install, name, data)
    write(out_zip, 'chunk_edge.zip', zip_of([('flat262145.bin', flat), ('flat524289.bin', b'Z' * 524289),
                                             ('ramp.bin', bytes(range(256)) * 16)], level=6))
    write(out_zip, 'chunk_edge_level1.zip', zip_of([('flat262152.bin', b'Z' * 262152)], level=1))
    write(out_zip, 'shared_stream.zip', shared_stream(3))
    # A second entry whose local header lies inside the first's data.
    overlap = bytearray(zip_of([('a.bin', b'a' * 500), ('b.bin', b'b' * 500)], level=0))
    central = overlap.find(b'PK\x01\x02', 0)
    central = overlap.find(b'PK\x01\x02', central + 1)
    struct.pack_into('<I', overlap, central + 42, 40)
    write(out_zip, 'overlap.zip', bytes(overlap))


def main():
    seeds = sys.argv[1]
    mod_scan(os.path.join(seeds, 'mod_scan'))
    mod_wheel(os.path.join(seeds, 'mod_wheel'))
    texture_pictures(os.path.join(seeds, 'texture_pictures'))
    archives(os.path.join(seeds, 'mod_install'), os.path.join(seeds, 'zip_archive'))


if __name__ == '__main__':
    main()
