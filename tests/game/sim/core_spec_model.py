# The core spec of a car Spec, written from the byte table of the conversion: one Spec per
# input line (1536 bytes in hex), one 994-byte core spec per output line (hex).
import math
import sys

def u16(s, at):
    return s[at] | s[at + 1] << 8

def i16(s, at):
    v = u16(s, at)
    return v - 65536 if v >= 32768 else v

def halves_away(x):
    f = math.floor(x)
    return f + 1 if x - f >= 0.5 else f

def core(s):
    o = bytearray(994)
    def put16(at, v):
        o[at] = v & 255
        o[at + 1] = (v >> 8) & 255
    def copy(to, frm, n):
        o[to:to + n] = s[frm:frm + n]
    o[15], o[16], o[18] = 0x09, 0x02, 1
    copy(22, 64, 2)
    copy(26, 16, 16)
    w = i16(s, 32)
    if w == 0:
        w = 1200
    if s[8] not in (0, 100):
        q = abs(w * s[8]) // 100  # signed, truncating toward zero
        w = q if w * s[8] >= 0 else -q
    put16(42, w + s[5])
    copy(44, 34, 3)
    o[47] = min(halves_away(s[37] * 6.283185307), 255)
    o[48] = min(halves_away(s[38] * 6.283185307), 255)
    o[49] = s[39]
    copy(50, 66, 3)
    o[53] = s[40]
    copy(54, 42, 2)
    copy(56, 152, 2)
    copy(58, 88, 12)
    o[70] = min(u16(s, 102), 255)
    o[71] = s[101]
    copy(74, 112, 12)
    o[86] = min(u16(s, 126), 255)
    o[87] = s[125]
    copy(90, 136, 2)
    o[92] = min(u16(s, 154), 255)
    o[93] = min(u16(s, 156), 255)
    copy(94, 140, 12)
    copy(106, 184, 2)
    copy(108, 186, 2)
    copy(110, 188, 3)
    # Torque curve.
    n = min(s[191], 24)
    xs = [float(s[192 + i]) for i in range(n)]
    ys = [float(u16(s, 216 + 2 * i)) for i in range(n)]
    while len(xs) > 16:
        best, drop = 1e30, None
        for k in range(1, len(xs) - 1):
            d = xs[k + 1] - xs[k - 1]
            est = ys[k - 1] + (ys[k + 1] - ys[k - 1]) * (xs[k] - xs[k - 1]) / d if d >= 1 else ys[k - 1]
            err = abs(est - ys[k]) * d
            if err < best:
                best, drop = err, k
        del xs[drop]
        del ys[drop]
    o[113] = len(xs)
    for i in range(16):
        o[114 + i] = int(xs[i]) if i < len(xs) else 255
        put16(130 + 2 * i, int(ys[i]) if i < len(ys) else 0)
    p = u16(s, 264)
    if s[7] not in (0, 100):
        p = (p if p else 1000) * s[7] // 100
    put16(162, p)
    copy(164, 266, 2)
    o[166], o[167] = s[268], s[275]
    copy(170, 278, 6)
    copy(178, 296, 3)
    # Gears.
    g = s[341]
    values = [i16(s, 312 + 2 * i) for i in range(8)]
    written = 0
    for i in range(1, min(g, 7) + 1):
        if values[i] < 1:
            break
        written += 1
    v = i16(s, 338) if i16(s, 338) > 499 else 0
    wdiv = float(i16(s, 336)) if i16(s, 336) > 499 else 4000.0
    x = s[340]
    out = [val & 0xFFFF for val in values]
    def scaled(val, divisor):
        product = (val * v) % 2**32
        return halves_away(product / divisor) & 0xFFFF
    if v >= 500:
        if x == 1:
            for i in range(0, written + 1):
                out[i] = scaled(values[i], 1000.0)
        elif x == 2 and g >= 5:
            for i in (0, 5, 6, 7):
                out[i] = scaled(values[i], wdiv)
    put16(182, out[0])
    for i in range(1, 8):
        put16(182 + 2 * i, out[i] if i <= written else 0xFFFF)
    copy(198, 336, 2)
    o[200] = written
    o[201] = s[352]
    o[203] = s[343]
    o[204] = s[353]
    o[205] = s[353]
    copy(206, 356, 4)
    copy(210, 372, 4)
    copy(214, 360, 8)
    copy(222, 376, 3)
    o[226] = s[384]
    copy(227, 388, 12)
    o[239] = s[385]
    copy(240, 400, 12)
    o[252] = s[386]
    copy(253, 412, 12)
    o[265] = s[440]
    copy(266, 424, 2)
    copy(268, 442, 2)
    copy(270, 448, 3)
    o[273] = s[444]
    copy(274, 426, 2)
    copy(276, 445, 3)
    o[279] = s[451]
    copy(282, 456, 2)
    for k in (0, 1):
        val = s[458 + k]
        o[284 + k] = val if val < 61 else (val + 5) // 10
    copy(286, 460, 2)
    copy(288, 462, 18)
    copy(306, 496, 12)
    copy(318, 516, 3)
    o[321] = s[508]
    for k in range(6):
        r = s[528 + 168 * k: 528 + 168 * (k + 1)]
        t = 322 + 112 * k
        def tcopy(to, frm, n):
            o[t + to:t + to + n] = r[frm:frm + n]
        o[t + 0], o[t + 1], o[t + 2] = r[0], r[2], 8
        tcopy(3, 16, 16)
        o[t + 19] = 6
        tcopy(20, 32, 6)
        tcopy(26, 48, 6)
        tcopy(32, 64, 6)
        o[t + 38] = 6
        tcopy(39, 40, 6)
        tcopy(45, 56, 6)
        tcopy(51, 72, 6)
        o[t + 57] = 4
        tcopy(58, 92, 8)
        tcopy(75, 100, 12)
        tcopy(87, 120, 3)
        o[t + 90] = r[112]
        o[t + 94] = 6
        tcopy(95, 80, 12)
        o[t + 107] = r[1]
    return o

for line in sys.stdin:
    line = line.strip()
    if line:
        print(core(bytes.fromhex(line)).hex())
