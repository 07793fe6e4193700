#!/usr/bin/env python3
# Holds the parameter image's field list (offset and width of every named field, typed in apart
# from the conversion's code) and checks a converted image against it: every byte outside the
# fields is 0, and every curve record's pointers hold base + the offsets of its own arrays (or
# the whole record is 0 for a tyre block that no tyre kind selects). Arguments: the image file
# and the image's base address. Prints "ok" and exits 0 when the image holds.
import struct
import sys

image = open(sys.argv[1], "rb").read()
base = int(sys.argv[2], 0)
if len(image) != 3804:
    sys.exit("image of %d bytes" % len(image))

fields = []  # (offset, width)


def f32(at, n=1):
    fields.extend((at + 4 * k, 4) for k in range(n))


def u8(at, n=1):
    fields.extend((at + k, 1) for k in range(n))


def u16(at, n=1):
    fields.extend((at + 2 * k, 2) for k in range(n))


def record(at, xs, nx, ys, ny):
    fields.append((at, 12))
    f32(xs, nx)
    f32(ys, ny)


# body
f32(0, 12)  # lengths, width, height, cg distances, wheelbase, track, shares, half tracks
u8(48, 4)  # drive_code, transmission_kind, layout_code, body_kind
f32(52, 10)  # height terms, mean and axle heights, mass terms, cg_offset, body_angle
f32(272, 10)  # steering-geometry angles, rotation defaults and terms
# steering curves
for r in (92, 152, 212):
    record(r, r + 12, 6, r + 36, 6)
# engine
record(312, 324, 16, 388, 16)
u16(452, 2)  # rev_limit, idle_speed
f32(456)
u16(460, 2)  # boost_speed
u8(464, 2)  # boost_kind
u8(467)  # power_capped
f32(468)  # power_cap
u8(471)
f32(472)  # drive_loss
f32(476, 7)  # boost_peak, boost_second, boost_coef, boost_limit
# drivetrain and gearbox
fields.append((504, 12))  # drive layout record
f32(516)
u8(520, 4)  # diff_kind, gearbox_mode, rev_class
f32(524, 6)  # diff_param
u16(548, 2)  # shift_floor, peak_power_speed
u16(552, 6)  # upshift_speed
f32(564, 8)  # gear_ratio (and the mode 1/2 ratio steps at 572)
f32(596, 8)  # gear_rate
f32(628, 8)  # tire_radius, inv_tire_radius, tire_width, tire_sidewall
f32(660)
f32(664, 8)
# suspension blocks
for p in (696, 764):
    f32(p, 17)
# tyre-load curves
record(832, 856, 4, 888, 4)
record(844, 872, 4, 904, 4)
# tyre blocks
for b in range(6):
    t = 920 + 440 * b
    f32(t, 2)  # block_force, wear_rate
    f32(t + 8, 16)  # surface_grip (wear_grip_floor at 52)
    record(t + 72, t + 84, 8, t + 116, 8)
    f32(t + 148)  # peak_angle
    record(t + 152, t + 164, 6, t + 188, 6)
    record(t + 212, t + 224, 12, t + 272, 12)
    f32(t + 320, 3)
    record(t + 332, t + 224, 12, t + 344, 12)
    record(t + 392, t + 404, 4, t + 420, 4)
    u8(t + 436, 4)
u8(3560, 32)  # tire_compound and its rear block
f32(3592, 3)  # event factors, top_speed
f32(3604, 21)  # per-axle angles, forces and ratios, braking term
f32(3688, 3)  # weight, sprung weights
f32(3700, 4)  # drag_coef, drag, front_lift, rear_lift
u8(3716)  # part_kind
f32(3720, 4)  # part_low, part_high, part_rate, part_down_coef
f32(3736, 4)  # tyre constants
f32(3752, 3)
u8(3764, 4)
f32(3768, 3)
u8(3780, 4)
f32(3784, 4)
u8(3800, 4)

named = bytearray(3804)
for at, width in fields:
    for k in range(at, at + width):
        named[k] = 1
failures = ["byte %d is %d outside every field" % (k, image[k]) for k in range(3804) if not named[k] and image[k]]


def check_record(at, xs, ys, may_be_empty=False):
    n, pad, px, py = struct.unpack_from("<hHII", image, at)
    if may_be_empty and (n, pad, px, py) == (0, 0, 0, 0):
        return
    want = (pad, px, py)
    if want != (0, (base + xs) & 0xFFFFFFFF, (base + ys) & 0xFFFFFFFF):
        failures.append("record at %d holds %r" % (at, (n, pad, px, py)))


for r in (92, 152, 212):
    check_record(r, r + 12, r + 36)
check_record(312, 324, 388)
check_record(832, 856, 888)
check_record(844, 872, 904)
for b in range(6):
    t = 920 + 440 * b
    for at, xs, ys in ((72, 84, 116), (152, 164, 188), (212, 224, 272), (332, 224, 344), (392, 404, 420)):
        check_record(t + at, t + xs, t + ys, may_be_empty=True)

if failures:
    sys.exit("\n".join(failures[:20]))
print("ok")
