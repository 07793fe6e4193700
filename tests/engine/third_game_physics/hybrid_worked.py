#!/usr/bin/env python3
"""Worked values of the hybrid drive, computed outside the console float: every step is an
IEEE single-precision operation (struct-packed, rounded to nearest). The inputs keep every step
that reaches a printed value exact, so the console's truncation and zero rules do not arise
and the library must give the same bits. Prints one "name 0xBITS" line a value."""

import struct


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def of_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def add(a, b):
    return f32(a + b)


def sub(a, b):
    return f32(a - b)


def mul(a, b):
    return f32(a * b)


def div(a, b):
    return f32(a / b)


K = of_bits(0x38DBC304)
Z = of_bits(0x46151B5E)
out = []


def level(energy, low, high):
    if energy >= high:
        return 1.0
    if low >= energy:
        return 0.0
    return div(sub(energy, low), sub(high, low))


# The store's level between 2000 and 18000.
out.append(("level", level(5000.0, 2000.0, 18000.0)))

# A charge of 1000 into 19000 of a 20000 store: taken whole, the store full.
old, amount, capacity = 19000.0, 1000.0, 20000.0
s = add(old, amount)
out.append(("charge_taken", amount if capacity >= s else sub(amount, sub(s, capacity))))
out.append(("charge_store", s if capacity >= s else capacity))

# A draw of 500 from 300: delivers amount - (amount - old), the store +0.
old, amount = 300.0, 500.0
out.append(("draw_delivered", sub(amount, sub(amount, old)) if old < amount else amount))

# The demand: torque 200 + 56 at 4096 rpm; rear power half the engine's, so the share is 0.5.
torque = add(200.0, 56.0)
power = mul(mul(torque, 4096.0), K)
rear_power = mul(power, 0.5)
share = div(power, add(add(power, rear_power), rear_power))
for name, pedal, energy in (("demand_half_level", 0.75, 10000.0), ("demand_full_level", 0.875, 18000.0)):
    x = div(mul(2.0, sub(pedal, share)), sub(1.0, share))
    x = mul(x, level(energy, 2000.0, 18000.0))
    out.append((name, sub(x, 1.0)))

# The rear motor at that demand of 0.5 with the store well filled: the draw delivers the whole
# energy, so the torque is the rear drive torque 64 times the demand.
demand = 0.5
available = div(mul(rear_power, Z), 4096.0)
t = 64.0 if 64.0 < available else available
out.append(("rear_torque", mul(mul(t, demand), 1.0)))

# The front motors recovering on stalled, braked wheels: no engine output, demand -1, rear
# power 80, front share 0.5, front power 80: the command -80 x 0.5 / 0.5 / 160 is the torque
# added to the wheel's 10.
total = add(mul(mul(0.0, 4096.0), K), mul(80.0, -1.0))
front = div(mul(total, 0.5), sub(1.0, 0.5))
command = div(front, 160.0)
out.append(("front_torque", add(10.0, command)))

for name, value in out:
    print("%s 0x%08X" % (name, bits(value)))
