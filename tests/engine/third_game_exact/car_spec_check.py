#!/usr/bin/env python3
"""Recomputes a host-float car spec's showroom top speed, peak power speed and peak power in
single precision and compares them bit for bit with the program's. Input lines, floats as
8-digit hex bit patterns, integers as decimal:
  speeds s0 s1 ...
  torques t0 t1 ...
  engine idle max_rpm shift_rpm
  ratios r1 r2 ...
  drive reverse final_drive drive_type front_radius rear_radius
  road mass drag front_downforce rear_downforce
  result top_speed peak_power_rpm peak_power_kw
Every +, -, x and / is done in double and rounded to single (exact for one operation); an fma
is done exactly with fractions and rounded once. Exit 0 when all three agree."""

import struct
import sys
from fractions import Fraction


def f32(x):
    return struct.unpack("<f", struct.pack("<f", x))[0]


def bits(x):
    return struct.unpack("<I", struct.pack("<f", x))[0]


def from_bits(b):
    return struct.unpack("<f", struct.pack("<I", b))[0]


def add(a, b): return f32(a + b)
def sub(a, b): return f32(a - b)
def mul(a, b): return f32(a * b)
def div(a, b): return f32(a / b)


def neighbours(x):
    b = bits(x)
    out = [x]
    for d in (-1, 1):
        n = b + d if x >= 0 else b - d
        if 0 <= n < 2 ** 32:
            out.append(from_bits(n))
    return out


def fma(a, b, c):
    exact = Fraction(a) * Fraction(b) + Fraction(c)
    guess = f32(float(exact))
    best = None
    for cand in neighbours(guess) + ([from_bits(bits(guess) - 1)] if guess < 0 else []):
        err = abs(Fraction(cand) - exact)
        key = (err, bits(cand) & 1)
        if best is None or key < best[0]:
            best = (key, cand)
    return best[1]


K_RAD = f32(0.10471976)
TWO_PI = f32(6.2831855)
X = [f32(v) for v in (0, 1.1111112, 5.555556, 16.11111, 32.22222, 55.555557, 85.55556, 111.111115)]
Y = [f32(v) for v in (0, 0, 0.01, 0.015, 0.032, 0.072, 0.144, 0.255)]

v = {}
for line in open(sys.argv[1]):
    w = line.split()
    if w:
        v[w[0]] = w[1:]


def floats(key):
    return [from_bits(int(x, 16)) for x in v[key]]


speeds, torques = floats("speeds"), floats("torques")
idle, max_rpm, shift_rpm = floats("engine")
ratios = floats("ratios")
reverse, final_drive = floats("drive")[0:2]
drive_type = int(v["drive"][2])
front_radius, rear_radius = [from_bits(int(x, 16)) for x in v["drive"][3:5]]
mass, drag, front_down, rear_down = floats("road")
want_top, want_rpm, want_kw = [int(x, 16) for x in v["result"]]


def torque(rpm):
    n = min(len(speeds), len(torques))
    if n < 1:
        return 0.0
    if rpm <= speeds[0]:
        return torques[0]
    if rpm >= speeds[n - 1]:
        return torques[n - 1]
    i = n - 1
    for j in range(1, n - 1):
        if rpm <= speeds[j]:
            i = j
            break
    d = sub(speeds[i], speeds[i - 1])
    frac = div(sub(rpm, speeds[i - 1]), d) if d > 0 else 1.0
    return fma(sub(torques[i], torques[i - 1]), frac, torques[i - 1])


def peak_rpm():
    if not idle <= max_rpm:
        return max_rpm
    best, result, rpm = 0.0, max_rpm, idle
    while rpm <= max_rpm:
        power = mul(rpm, torque(rpm))
        if power > best:
            best, result = power, rpm
        rpm = add(rpm, 50.0)
    return result


def rolling(s):
    if s == 0:
        return 0.0
    if s >= X[7]:
        return Y[7]
    j = 1
    if not s <= X[1]:
        j = 7
        for k in range(2, 7):
            if s <= X[k]:
                j = k
                break
    d = sub(X[j], X[j - 1])
    frac = div(sub(s, X[j - 1]), d) if d > 0 else 1.0
    return fma(sub(Y[j], Y[j - 1]), frac, Y[j - 1])


def overall(g):
    if g == 0 or g > len(ratios):
        return 0.0
    return mul(ratios[g - 1], final_drive)


def top_speed():
    if not ratios or not speeds:
        return 0.0
    radius = rear_radius
    if drive_type == 1:
        radius = front_radius
    elif drive_type == 2:
        radius = div(add(front_radius, rear_radius), 2.0)
    radius = max(radius, f32(0.05))
    v_est = div(mul(max_rpm, K_RAD), div(overall(len(ratios)), radius))
    kmh = int(mul(v_est, 3.6))
    shift_at = shift_rpm if shift_rpm > 0 else sub(max_rpm, 500.0)
    result = v_est
    if kmh < 1:
        return result
    step = kmh // 500 + 1
    g, s = 1, 0
    while s < kmh:
        sp = div(float(s), f32(3.6))
        ratio = overall(g)
        w = mul(sp, div(ratio, radius))
        t = torque(div(w, K_RAD))
        force = mul(t, div(ratio, radius))
        k = rolling(sp)
        normal = fma(mul(add(front_down, rear_down), sp), sp, mul(mass, f32(9.8)))
        r = fma(mul(k, f32(0.1)), normal, mul(sp, mul(drag, sp)))
        if r < force:
            result = sp
        engine = float(int(div(mul(w, 60.0), TWO_PI)))
        if g < len(ratios) and shift_at < engine:
            g += 1
        s += step
    return result


rpm = peak_rpm()
kw = mul(mul(mul(rpm, torque(rpm)), K_RAD), f32(0.001))
got = (bits(top_speed()), bits(rpm), bits(kw))
want = (want_top, want_rpm, want_kw)
if got != want:
    print("mismatch: got %08x %08x %08x, want %08x %08x %08x" % (got + want))
    sys.exit(1)
