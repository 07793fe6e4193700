#!/usr/bin/env python3
"""Writes the seeds of the third-game mod car harnesses into <seeds>/third_mod_car and
<seeds>/third_car_records: definitions of every section and records files of every field."""
import os
import struct
import sys

CAR = "[car]\nlabel = mini_02\nname = Mini Two\ndonor = disc_car\n"
FULL = (CAR + "maker = Apex\nmodel = body_a\nrecords = a.records\nyear = 1999.5\nprice = 0x10\ncategory = Rally\n"
        "fit_body = off\ndriver_side = Right\n"
        "[Body]\nWeight_KG = 1200\nlength_mm = 4500\nwidth_mm = 1800\nheight_mm = 1300\nwheelbase_mm = 2600\n"
        "front_track_mm = 1500\nrear_track_mm = 1510\nride_height_mm = 120\nfront_weight_pct = 52\ncd = 0.31\n"
        "frontal_area_m2 = 2.1\nscale_suspension = off\nscale_brakes = no\n"
        "[powertrain]\ntype = engine\npower_hp = 300\ntorque_lbft = 350\nmax_rpm = 8000\nidle_rpm = 900\n"
        "base_rpm = 4000\nrated_kw = 200\noutput_pct = 100\nsound_id = 12\nlayout = V8\naspiration = turbo\n"
        "displacement = 4.0 L\nmotor_inertia = 0.1\n"
        "curve = 1000:200 1500:250, 2000:300 2500:320 3000:340 3500:350 4000:360 4500:365\n"
        "curve = 5000:360 5500:350 6000:340 6500:330 7000:310 7500:290 8000:270 8500:250\n"
        "[drivetrain]\ndrive = 4WD\nfront_torque_pct = 40\ngears = 3.5, 2.1 1.5 1.2 1.0 0.8 0.7\n"
        "final_drive = 3.42 ; final\nreverse = 3.2\n"
        "[tires]\nsize = 255/35 zr 19\nfront = 225/45R17\nrear = 275/30R19\ngrip_pct = 101\n"
        "[model]\nfile = a.vxm\nmenu = m.vxm\nrace = r.vxm\nday = d.vxm\neve = e.vxm\nnight = n.vxm\n"
        "wheel = w.vxm\nlower_mm = -5\n"
        "[paints]\nred = FF0000\norange = #FF8000 ; bright\n"
        "[dealer]\nfor_sale = no\ndescription = a#b\npicture = p.png\nthumb = t.png\nlogo = l.png\npicture_paint = red\n"
        "[arcade]\nclass = S\nrace_variant = auto\nlevel = 7\n"
        "[sound]\nbank = engines\nwhine_order = 2\nwhine_level = 0.5\ninverter_level = 0.3\n"
        "[reference]\nsource = a magazine\n"
        "[raw.Body]\n12:u16 = 300\n4 = 1\n[raw.engine]\n0x10:F32 = 1.5\n8:u32 = 7\n[raw.tire_front]\n2 = 1\n")
CARS = {
    "least": CAR,
    "full": FULL,
    "electric": CAR + "[powertrain]\ntype = electric\ntorque_nm = 400\npower_kw = 200\nmax_rpm = 16000\n"
    "regen_kw = 60\nregen_g = 0.2\nregen_torque_nm = 200\n[drivetrain]\ngears = 9.0\n",
    "electric_curve": CAR + "[powertrain]\ntype = Electric\ncurve = 0:400 8000:300 16000:150\nmax_rpm = 16000\n",
    "numbers": CAR + "year = 1e10\nprice = 12abc\n[body]\ncd = nan\nheight_mm = inf\nweight_kg = 0x\n"
    "width_mm = +\nlength_mm = +5\n",
    "bad_gears": CAR + "[drivetrain]\ngears = 3.2 0\n",
    "bad_curve": CAR + "[powertrain]\ncurve = 1000:200 5000\n",
    "bad_tire": CAR + "[tires]\nsize = 253/35R19\n",
    "bad_paint": CAR + "[paints]\nred = #F00\n",
    "bad_raw": CAR + "[raw.nothing]\n",
    "bad_poke": CAR + "[raw.Body]\n12:u64 = 1\n",
    "continued": CAR + "[powertrain]\ncurve = 1000:100\n[car]\nlabel = again\n[powertrain]\ncurve = 2000:100\n",
    "notes": "stray = 1\n" + CAR + "[notes]\nweight = 1\n",
}


def blob(data):
    return struct.pack("<H", len(data)) + data


def records_file(records):
    out = b"VX3RCAR1" + struct.pack("<I", len(records))
    for table, label, data, texts in records:
        out += struct.pack("<B", table) + blob(label) + blob(data) + struct.pack("<B", len(texts))
        for field, kind, text in texts:
            out += struct.pack("<HB", field, kind) + blob(text)
    return out


RECORDS = {
    "empty": records_file([]),
    "engine": records_file([(6, b"eng_a", bytes(range(68)), [(16, 1, b"V8"), (56, 0, b"4.0"), (0, 2, b"eng_a")])]),
    "car": records_file([(30, b"car_a", bytes(272), []), (35, b"arc_a", b"\xff" * 16, []),
                         (5, b"body_a", bytes(80), [(40, 2, b"body_a_model")])]),
    "bad_table": records_file([(36, b"x", bytes(16), [])]),
    "short": records_file([(6, b"x", bytes(15), [])]),
}


def spec_record(table, rid, data):
    # Lengths of 64 or more are written as 0x80 | (length - 64).
    n = len(data)
    head = bytes([table, rid, n if n < 64 else 0x80 | (n - 64)])
    return head + data


def car_spec_input(control, turbo):
    parts = [0] * 27
    for slot, rid in ((3, 1), (6, 2), (18, 3), (5, 4), (13, 5), (12, 6 if turbo else 0)):
        parts[slot] = rid
    settings = [0] * 52
    settings[1:4] = [3200, 2100, 1500]
    settings[8] = 4100
    settings[13:21] = [20, 30, 8, 40, 5, 0, 0, 0]
    out = bytes([control]) + bytes(parts) + struct.pack("<52i", *settings) + bytes([0, 1, 0, 0, 0, 0, 0, 0, 0])
    chassis = bytearray(32)
    chassis[16] = 55
    struct.pack_into("<HHHH", chassis, 20, 4400, 1300, 2500, 1200)
    engine = bytearray(88)
    engine[66], engine[68], engine[69], engine[70], engine[87] = 100, 80, 75, 70, 4
    for i, (speed, torque) in enumerate(((20, 200), (40, 300), (60, 320), (70, 280))):
        engine[71 + i] = speed
        struct.pack_into("<H", engine, 24 + 2 * i, torque)
    gear = bytearray(44)
    gear[17] = 6
    body = bytearray(72)
    struct.pack_into("<ffff", body, 32, 1000.0, 900.0, 1750.0, 1300.0)
    struct.pack_into("<HHHH", body, 48, 950, 1500, 1480, 1760)
    struct.pack_into("<f", body, 68, 1.9)
    body[57] = 30
    drive = bytearray(22)
    drive[20] = 2
    out += spec_record(3, 1, bytes(chassis)) + spec_record(6, 2, bytes(engine)) + spec_record(17, 3, bytes(gear))
    out += spec_record(5, 4, bytes(body)) + spec_record(13, 5, bytes(drive))
    if turbo:
        kit = bytearray(30)
        kit[17], kit[24], kit[25], kit[27] = 5, 5, 3, 110
        struct.pack_into("<H", kit, 28, 130)
        out += spec_record(12, 6, bytes(kit))
    return out


CAR_SPECS = {
    "car": car_spec_input(1, False),
    "turbo_electric": car_spec_input(7, True),
    "orphan_variant": car_spec_input(0, False),
}


def main():
    root = sys.argv[1]
    for folder, files in (("third_mod_car", {k: v.encode() for k, v in CARS.items()}),
                          ("third_car_records", RECORDS),
                         ("third_car_spec", CAR_SPECS)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(data)


main()
