#!/usr/bin/env python3
"""The part edits of a mod car, modelled on their own: given a car's cloned part rows as they
were cloned and its definition, prints the rows after the edits.

Single precision steps go through struct as 32-bit floats; integer fields take the value
rounded half away from zero, then clamped to the field's range. With --bankers the rounding
is Python's round (halves to even), a deliberate fault.

Input, one case after another:
  case NAME
  def KEY VALUE...            (see read_def)
  clone TABLE AS_SOLD IN_SET HEX
  tiresize ID HEX             (the disc's TIRESIZE rows, table order)
  compound ID LABEL HEX       (the disc's TIRECOMPOUND rows; label "-" for none)
  drivetrain HEX              (the disc's DRIVETRAIN rows)
  text HEX                    (the disc's UnistrDB texts, in order)
  variation HEX               (the body car's first VARIATIONamerican row)
  end
Output per case: "case NAME", then "error TEXT", or every clone as "row TABLE HEX" in input
order, "added TABLE ID HEX" for every new tyre size and compound row, and
"scale H W L L AREA" (float bits in hex, AREA "-" when none).
"""
import math
import struct
import sys

BANKERS = '--bankers' in sys.argv

PART_TABLES = [
    'GENERIC_CAR', 'BRAKE', 'BRAKECONTROLLER', 'SUSPENSION', 'ASCC', 'TCSC', 'CHASSIS', 'RACINGMODIFY',
    'LIGHTWEIGHT', 'STEER', 'DRIVETRAIN', 'GEAR', 'ENGINE', 'NATUNE', 'TURBINEKIT', 'PORTPOLISH',
    'ENGINEBALANCE', 'DISPLACEMENT', 'COMPUTER', 'INTERCOOLER', 'MUFFLER', 'CLUTCH', 'FLYWHEEL',
    'PROPELLERSHAFT', 'LSD', 'FRONTTIRE', 'REARTIRE', 'NOS', 'SUPERCHARGER', 'WHEEL', 'WING', 'TIRESIZE',
    'TIRECOMPOUND', 'TIREFORCEVOL']


def f32(x):
    try:
        return struct.unpack('<f', struct.pack('<f', x))[0]
    except OverflowError:
        return math.copysign(math.inf, x)


def f32_bits(x):
    return struct.unpack('<I', struct.pack('<f', x))[0]


def nearest(x):
    if BANKERS:
        return int(round(x))
    r = int(math.floor(abs(x) + 0.5))
    return -r if x < 0 else r


def rounded(x, high):
    if math.isnan(x):
        return 0
    if math.isinf(x):
        return 0 if x < 0 else high
    return min(max(nearest(x), 0), high)


def u8r(x):
    return rounded(x, 255)


def u16r(x):
    return rounded(x, 65535)


def fnv_id(owner, table, n):
    h = 0x811C9DC5
    for b in owner.encode() + b'\0' + table.encode() + b'\0' + struct.pack('<I', n):
        h = ((h ^ b) * 16777619) % (1 << 32)
    return 0x40000000 | (h & 0x3FFFFFFF)


class Row:
    """Bytes with reads giving 0 and writes skipped where the field does not fit."""

    def __init__(self, data):
        self.b = bytearray(data)

    def fits(self, at, width):
        return at + width <= len(self.b)

    def get(self, at, width):
        if not self.fits(at, width):
            return 0
        return int.from_bytes(self.b[at:at + width], 'little')

    def s8(self, at):
        v = self.get(at, 1)
        return v - 256 if v > 127 else v

    def flt(self, at):
        return struct.unpack('<f', bytes(self.b[at:at + 4]))[0] if self.fits(at, 4) else 0.0

    def put(self, at, width, value):
        if self.fits(at, width):
            self.b[at:at + width] = (value % (1 << (8 * width))).to_bytes(width, 'little')


def read_def(words, d):
    key = words[0]
    rest = words[1:]
    if key == 'curve':
        d['curve'] = [(f32(float(rest[i])), f32(float(rest[i + 1]))) for i in range(0, len(rest), 2)]
    elif key == 'gears':
        d['gears'] = [f32(float(x)) for x in rest]
    elif key in ('front_tire', 'rear_tire'):
        d[key] = tuple(int(x) for x in rest)
    elif key == 'poke':
        d.setdefault('pokes', []).append((rest[0], int(rest[1]), rest[2], float(rest[3])))
    elif key in ('label',):
        d[key] = rest[0]
    elif key in ('layout', 'aspiration', 'displacement'):
        d[key] = bytes.fromhex(rest[0]).decode()
    elif key in ('cd', 'frontal_area', 'power_kw', 'torque_nm', 'max_rpm', 'idle_rpm', 'rated_kw', 'grip',
                 'final_drive', 'reverse'):
        d[key] = f32(float(rest[0]))
    else:
        d[key] = int(rest[0])


def tire_size(row):
    """Width mm, profile percent and rim inches of a TIRESIZE row, as the database reads them."""
    if row is None or len(row) < 4:
        return None
    rim = float(row[2]) if row[2] <= 60 else f32(row[2] * f32(0.1))
    return (row[3] * 5, row[0] * 5, rim)


def engine_peak(points, torques, rpms, output):
    """Highest power (PS) and torque (kgf.m) over the points, as the database reads them."""
    scale = 1.0 if output == 0 else f32(output * f32(0.01))
    best_p = best_t = 0.0
    for i in range(points):
        t = f32(scale * f32(torques[i] * f32(0.01)))
        p = f32(f32(t * (rpms[i] * 100)) / f32(716.2))
        if p > best_p:
            best_p = p
        if t > best_t:
            best_t = t
    return best_p, best_t


class Failure(Exception):
    pass


def edit(case):
    d = case['def']
    label = d['label']
    clones = case['clones']
    added = []
    pool = case['texts']
    added_texts = []

    def sold(table):
        for c in clones:
            if c['table'] == table and c['as_sold']:
                return c['row']
        return None

    def every(table):
        return [c['row'] for c in clones if c['table'] == table]

    def pool_index(text):
        if text in pool:
            return pool.index(text)
        if text not in added_texts:
            added_texts.append(text)
        return len(pool) + added_texts.index(text)

    # Tyres: the donor's sizes first, then the given sizes.
    donor_sizes = [None, None]
    for axle, table in enumerate(('FRONTTIRE', 'REARTIRE')):
        tyre = sold(table)
        if tyre.fits(0, 4):
            sid = tyre.get(0, 4)
            found = next((r for i, r in case['tiresizes'] if i == sid), None)
            if found is None:
                found = next((r for t, i, r in added if t == 'TIRESIZE' and i == sid), None)
            donor_sizes[axle] = tire_size(found)
    width_change = [0.0, 0.0]
    diameter_change = [0.0, 0.0]
    for axle, (key, table) in enumerate((('front_tire', 'FRONTTIRE'), ('rear_tire', 'REARTIRE'))):
        if key not in d:
            continue
        w, a, r = d[key]
        if not case['tiresizes']:
            raise Failure('[tires] the disc has no tire sizes')
        sid = None
        for i, row in case['tiresizes']:
            size = tire_size(row)
            if size and size[0] == w * 5 and size[1] == a * 5 and abs(f32(size[2] - f32(r / 10))) <= f32(0.01):
                sid = i
                break
        if sid is None:
            for t, i, row in added:
                if t == 'TIRESIZE' and len(row) >= 4 and row[0] == a and row[2] == r and row[3] == w:
                    sid = i
                    break
        if sid is None:
            name = 'ts_mod_%d_%dr%d' % (w * 5, a * 5, r)
            sid = fnv_id(name, 'TIRESIZE', 0)
            row = bytearray(case['tiresizes'][0][1])
            for at, v in ((0, a), (2, r), (3, w)):
                if at < len(row):
                    row[at] = v
            added.append(('TIRESIZE', sid, row))
        for tyre in every(table):
            tyre.put(0, 4, sid)
        donor = donor_sizes[axle]
        if donor:
            dw, dp, drim = f32(donor[0]), f32(donor[1]), donor[2]
            width_change[axle] = f32(w * 5 - dw)
            new_d = f32(f32(f32(r / 10) * f32(25.4)) + f32(f32(f32(2 * (w * 5)) * (a * 5)) * f32(0.01)))
            old_d = f32(2000 * f32(f32(f32(dw * dp) * f32(0.00001)) + f32(drim * f32(0.0127))))
            diameter_change[axle] = f32(new_d - old_d)

    # Grip: each compound of the as-sold tyres once.
    if 'grip' in d and abs(f32(d['grip'] - 100)) > f32(0.01):
        replaced = {}
        for table in ('FRONTTIRE', 'REARTIRE'):
            tyre = sold(table)
            for at in (8, 16, 24):
                if not tyre.fits(at, 8) or tyre.get(at + 4, 4) != 32:
                    continue
                old = tyre.get(at, 4)
                if old in replaced:
                    tyre.put(at, 4, replaced[old])
                    continue
                found = next(((lab, r) for i, lab, r in case['compounds'] if i == old), None)
                if found is None or len(found[1]) < 2:
                    continue
                row = bytearray(found[1])
                row[1] = u8r(f32(f32(d['grip'] * row[1]) / 100))
                new = fnv_id(label, 'TIRECOMPOUND', len(replaced))
                added.append(('TIRECOMPOUND', new, row))
                replaced[old] = new
                tyre.put(at, 4, new)

    # Body figures.
    chassis = Row(sold('CHASSIS').b)
    dl, dh, dwb, dwt, dfp = chassis.get(0, 2), chassis.get(2, 2), chassis.get(4, 2), chassis.get(6, 2), chassis.get(28, 1)
    nl = d.get('length', dl)
    nh = d.get('height', dh)
    nwb = d.get('wheelbase', dwb)
    nwt = d.get('weight', dwt)
    nfp = d.get('front_pct', dfp)
    variation = Row(case['variation'])
    dwidth = variation.flt(20)
    body_area = variation.flt(32)
    nwidth = f32(d['width']) if 'width' in d else dwidth
    hr = f32(nh / dh) if dh else 1.0
    lr = f32(nl / dl) if dl else 1.0
    wr = f32(nwidth / dwidth) if dwidth > 0 else 1.0
    if 'frontal_area' in d:
        area = d['frontal_area']
    elif body_area > 0:
        area = f32(f32(body_area * hr) * wr)
    else:
        area = None

    racing = sold('RACINGMODIFY')
    racing0 = Row(racing.b) if racing else Row(b'')
    given = [d.get('front_track'), d.get('rear_track')]
    # The racing body's track less twice its widening is what a given track is measured against.
    track_change = [0, 0]
    for axle in (0, 1):
        if given[axle] is not None:
            track_change[axle] = given[axle] + 2 * racing0.s8(19 + axle) - racing0.get(2 + 2 * axle, 2)

    for row in every('CHASSIS'):
        if len(row.b) < 2:
            continue
        own_weight = row.get(6, 2)
        row.put(0, 2, nl)
        row.put(2, 2, nh)
        row.put(4, 2, nwb)
        row.put(6, 2, nwt)
        if row.get(8, 2) == dl:
            row.put(8, 2, nl)
        if row.get(10, 2) == dh:
            row.put(10, 2, nh)
        if row.get(12, 2) == own_weight:
            row.put(12, 2, nwt)
        row.put(28, 1, nfp)
        if dwt and dl:
            divisor = dl * dl + dwidth * dwidth
            e = (nl * nl + nwidth * nwidth) / divisor if divisor else 1.0
            row.put(29, 1, u8r(row.get(29, 1) * nwt / dwt * e))
        if dh:
            row.put(30, 1, u8r(row.get(30, 1) * nh / dh))
        for axle in (0, 1):
            at = 18 + 2 * axle
            if not row.fits(at, 2):
                continue
            track = row.get(at, 2) + width_change[axle]
            if given[axle] is not None and racing:
                track += track_change[axle]
            row.put(at, 2, u16r(track))
            row.put(at + 4, 2, u16r(row.get(at + 4, 2) + diameter_change[axle]))

    if racing:
        base_drag = racing0.get(12, 1)
        for row in every('RACINGMODIFY'):
            for axle in (0, 1):
                row.put(2 + 2 * axle, 2, u16r(row.get(2 + 2 * axle, 2) + track_change[axle]))
            if 'cd' in d and base_drag:
                row.put(12, 1, u8r(d['cd'] * 100 * row.get(12, 1) / base_drag))

    if dwt and (nwt != dwt or nfp != dfp or 'ride' in d):
        front = nwt * nfp / max(dfp * dwt, 1)
        rear = nwt * (100 - nfp) / max((100 - dfp) * dwt, 1)
        ride = None
        suspension = sold('SUSPENSION')
        if 'ride' in d and suspension:
            ride = d['ride'] - suspension.get(4, 2)
        for row in every('SUSPENSION'):
            if d.get('scale_suspension', 1) and len(row.b) >= 53:
                for at in (52, 53, 54):
                    row.put(at, 1, u8r(row.get(at, 1) * front))
                for at in (55, 56, 57):
                    row.put(at, 1, u8r(row.get(at, 1) * rear))
            if ride is not None:
                for at in (0, 2, 4, 6, 8, 10):
                    row.put(at, 2, u16r(row.get(at, 2) + ride))
        if d.get('scale_brakes', 1) and nwt != dwt:
            for row in every('BRAKE'):
                for at in (3, 4, 5):
                    row.put(at, 1, u8r(row.get(at, 1) * nwt / dwt))

    # Engine, the as-sold row only.
    engine = sold('ENGINE')
    valid = len(engine.b) > 112
    if valid:
        points = min(engine.get(84, 1), 24)
        torques = [engine.get(30 + 2 * i, 2) for i in range(24)]
        rpms = [engine.get(85 + i, 1) for i in range(24)]
        d80, d81, output = engine.get(80, 1), engine.get(81, 1), engine.get(111, 1)
    curve = list(d.get('curve', []))
    own = bool(curve)
    if not curve and valid and ('power_kw' in d or 'torque_nm' in d):
        peak_p, peak_t = engine_peak(points, torques, rpms, output)
        if 'power_kw' in d:
            scale = f32(f32(d['power_kw'] / f32(0.7354987)) / max(peak_p, 1.0))
        else:
            scale = f32(f32(d['torque_nm'] / f32(9.80665)) / max(peak_t, f32(0.1)))
        out = output if output else 100
        for i in range(points):
            nm = f32(f32(f32(f32(f32(scale * out) / 100) * torques[i]) / 100) * f32(9.80665))
            curve.append((f32(rpms[i] * 100), nm))
        if 'output_pct' not in d:
            engine.put(111, 1, 100)
    if curve:
        curve.sort()
        n = 0
        last = -1
        best_t = best_p = None
        for rpm, nm in curve:
            step = f32(rpm / 100)
            k = nearest(step) if abs(step) < 1e9 else 1 << 31
            if k <= last or k > 255 or n >= 24:
                continue
            engine.put(85 + n, 1, k)
            torque = f32(nm / f32(9.80665))
            engine.put(30 + 2 * n, 2, u16r(f32(torque * 100)))
            power = f32(f32(f32(torque * k) * 100) / f32(716.2))
            if best_t is None or torque > best_t[0]:
                best_t = (torque, k * 100)
            if best_p is None or power > best_p[0]:
                best_p = (power, k * 100)
            last = k
            n += 1
        if n < 2:
            raise Failure('[powertrain] the curve needs two points 100 rpm apart or more')
        for i in range(n, 24):
            engine.put(85 + i, 1, 0)
            engine.put(30 + 2 * i, 2, 0)
        engine.put(84, 1, n)
        if own and 'output_pct' not in d:
            engine.put(111, 1, 100)
        factor = f32((engine.get(111, 1) or 100) / 100)
        engine.put(26, 2, u16r(f32(d['rated_kw'] / f32(0.7354987)) if 'rated_kw' in d else f32(best_p[0] * factor)))
        peak_t = f32(d['torque_nm'] / f32(9.80665)) if 'torque_nm' in d else f32(best_t[0] * factor)
        engine.put(28, 2, u16r(f32(100 * peak_t)))
        engine.put(16, 4, pool_index(str(best_p[1])))
        engine.put(20, 4, pool_index(str(best_t[1])))
        if 'max_rpm' not in d and own:
            gap81 = gap80 = 0
            if valid:
                last_point = rpms[points - 1] if points >= 2 else rpms[0]
                gap81 = max(d81 - last_point, 0)
                gap80 = d80 - last_point
            engine.put(81, 1, min(max(last + gap81, 0), 255))
            engine.put(80, 1, min(max(last + gap80, 0), 255))
    if 'max_rpm' in d:
        m = u8r(f32(d['max_rpm'] / 100))
        if len(engine.b) >= 82:
            gap = max(engine.get(81, 1) - engine.get(80, 1), 0)
            engine.put(81, 1, m)
            engine.put(80, 1, max(m - gap, 0))
        elif len(engine.b) == 81:
            engine.put(80, 1, m)
    if 'output_pct' in d:
        engine.put(111, 1, d['output_pct'])
    if 'idle_rpm' in d:
        engine.put(82, 1, u8r(f32(d['idle_rpm'] / 10)))
    if 'sound_id' in d:
        engine.put(24, 2, d['sound_id'])
    for key, at in (('displacement', 0), ('layout', 4), ('aspiration', 12)):
        if key in d:
            engine.put(at, 4, pool_index(d[key]))

    # Drivetrain.
    drive = sold('DRIVETRAIN')
    if 'drive' in d:
        old = drive.get(16, 1)
        drive.put(16, 1, d['drive'])
        if d['drive'] == 2 and old != 2:
            kinds = {}
            for r in case['drivetrains']:
                if len(r) >= 21 and r[16] == 2:
                    kinds[r[17]] = kinds.get(r[17], 0) + 1
            kind = min(kinds, key=lambda v: (-kinds[v], v)) if kinds else 0
            drive.put(17, 1, kind)
            if 'split' not in d:
                for at in (18, 19, 20):
                    drive.put(at, 1, 50)
        elif d['drive'] != 2:
            drive.put(17, 1, 254)
    if 'split' in d and drive.fits(16, 1) and drive.get(16, 1) == 2:
        p = min(max(d['split'], 1), 99)
        if drive.fits(18, 1):
            drive.put(18, 1, min(drive.get(18, 1), p))
        if drive.fits(19, 1):
            drive.put(19, 1, max(drive.get(19, 1), p))
        drive.put(20, 1, p)

    # Gearbox.
    gear = sold('GEAR')
    if 'gears' in d:
        for i in range(11):
            gear.put(2 * i, 2, u16r(f32(d['gears'][i] * 1000)) if i < len(d['gears']) else 0)
        gear.put(35, 1, 0)
        gear.put(36, 1, len(d['gears']))
        gear.put(37, 1, 0)
    if 'reverse' in d:
        gear.put(22, 2, u16r(f32(d['reverse'] * 1000)))
    if 'final_drive' in d:
        f = u16r(f32(d['final_drive'] * 1000))
        gear.put(24, 2, min(gear.get(24, 2), f))
        gear.put(26, 2, max(gear.get(26, 2), f))
        gear.put(28, 2, f)

    # Raw overrides, on the rows a default-part set names.
    for table, offset, kind, value in d.get('pokes', []):
        number = PART_TABLES.index(table) if table in PART_TABLES else 0
        width = 1 if kind == 'b' else 2 if kind == 'h' else 4
        for c in clones:
            if c['table'] != PART_TABLES[number] or not c['in_set']:
                continue
            row = c['row']
            if offset + width > len(row.b):
                raise Failure('[raw.%s] %d is past the row\'s %d bytes' % (table, offset, len(row.b)))
            if kind == 'b':
                row.put(offset, 1, u8r(value))
            elif kind == 'h':
                row.put(offset, 2, u16r(value))
            elif kind == 'i':
                row.put(offset, 4, 0 if value < 0 else 0xFFFFFFFF if value > 0xFFFFFFFF else int(value))
            else:
                row.put(offset, 4, f32_bits(f32(value)))

    lines = ['row %s %s' % (c['table'], c['row'].b.hex()) for c in clones]
    lines += ['added %s %08X %s' % (t, i, bytes(r).hex()) for t, i, r in added]
    lines.append('scale %08X %08X %08X %08X %s' % (f32_bits(hr), f32_bits(wr), f32_bits(lr), f32_bits(lr),
                                                 '-' if area is None else '%08X' % f32_bits(area)))
    return lines


def main():
    case = None
    for line in sys.stdin.read().splitlines():
        words = line.split(' ')
        if words[0] == 'case':
            case = {'name': words[1], 'def': {}, 'clones': [], 'tiresizes': [], 'compounds': [],
                    'drivetrains': [], 'texts': [], 'variation': b''}
        elif words[0] == 'def':
            read_def(words[1:], case['def'])
        elif words[0] == 'clone':
            case['clones'].append({'table': words[1], 'as_sold': words[2] == '1', 'in_set': words[3] == '1',
                                   'row': Row(bytes.fromhex(words[4]))})
        elif words[0] == 'tiresize':
            case['tiresizes'].append((int(words[1]), bytes.fromhex(words[2])))
        elif words[0] == 'compound':
            case['compounds'].append((int(words[1]), words[2], bytes.fromhex(words[3])))
        elif words[0] == 'drivetrain':
            case['drivetrains'].append(bytes.fromhex(words[1]))
        elif words[0] == 'text':
            case['texts'].append(bytes.fromhex(words[1]).decode())
        elif words[0] == 'variation':
            case['variation'] = bytes.fromhex(words[1])
        elif words[0] == 'end':
            print('case ' + case['name'])
            try:
                for out in edit(case):
                    print(out)
            except Failure as failure:
                print('error ' + str(failure))


main()
