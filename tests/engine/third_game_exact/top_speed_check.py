#!/usr/bin/env python3
"""Recomputes a converted car's top speed in host floating point from its image figures and
compares it with the converter's. Input lines (floats as decimal text):
  engine rev_limit up_rpm gears condition cap_on cap soft
  gear_speed g1 g2 ...
  torque x0 y0 x1 y1 ...
  road weight drag front_downforce rear_downforce scale
  resistance v0 c0 v1 c1 ...
  result top_speed_m_per_s
Exit 0 when the two top speeds agree within 2 km/h."""

import math
import sys

v = {}
for line in open(sys.argv[1]):
    w = line.split()
    if w:
        v[w[0]] = [float(x) for x in w[1:]]

rev, up, gears, cond, cap_on, cap, soft = v["engine"]
gears = int(gears)
gs = [0.0] + v["gear_speed"]
tq = v["torque"]
xs, ys = tq[0::2], tq[1::2]
weight, drag, front, rear, scale = v["road"]
rs = v["resistance"]
rx, ry = rs[0::2], rs[1::2]


def table(x, X, Y):
    if x <= X[0]:
        return Y[0]
    if x >= X[-1]:
        return Y[-1]
    for j in range(1, len(X)):
        if x < X[j]:
            return Y[j - 1] + (x - X[j - 1]) * (Y[j] - Y[j - 1]) / (X[j] - X[j - 1])
    return Y[-1]


def torque(w):
    t = table(w, xs, ys) * cond
    if cap_on and w > 0:
        p = t * w
        if p > cap * (1 - soft):
            c = cap * (1 - soft / 2)
            if p < cap:
                c -= (cap - p) ** 2 / (2 * soft * cap)
            t = min(t, c / w)
    return t


limit = rev * 2 * math.pi / 60 / gs[gears]
n = int(limit * 3.6)
top = limit
step = n // 500 + 1
gear = 1
for s in range(0, n, step):
    speed = s / 3.6
    w = speed * gs[gear]
    rpm = int(w * 60 / (2 * math.pi))
    drive = torque(w) * gs[gear]
    resist = table(speed, rx, ry) * scale * (weight + speed * speed * (front + rear)) + speed * speed * drag
    if resist < drive:
        top = speed
    if gear < gears and rpm > up:
        gear += 1

ours = v["result"][0]
print("host %.3f km/h, converter %.3f km/h" % (top * 3.6, ours * 3.6))
sys.exit(0 if abs(top - ours) * 3.6 <= 2.0 else 1)
