#!/usr/bin/env python3
"""Writes the seeds of the mod car and mod maker file harnesses into <seeds>/mod_car_file and
<seeds>/mod_maker_file: the files of the readers' test tables and one full car file."""
import os
import struct
import sys

CAR = "[car]\nlabel = my_car\nname = My Car\ndonor = disc_car\n"
CARS = {
    "empty": "",
    "least": CAR,
    "full": CAR + "maker = Apex Motor\nmodel = body_car\nrecords = my_car.records\nyear = 2004.5\n"
    "price = 0x10\ncategory = Race\nfit_body =\ndriver_side = left\n"
    "[body]\nweight_kg = 1250\nlength_mm = 4500\nwidth_mm = 1800\nheight_mm = 1300\nwheelbase_mm = 2600\n"
    "front_track_mm = 1500\nrear_track_mm = 1510\nride_height_mm = 120\nfront_weight_pct = 52\ncd = 0.31\n"
    "frontal_area_m2 = 2.1\nscale_suspension = off\nscale_brakes = no\n"
    "[powertrain]\ntype = engine\npower_hp = 100\ntorque_lbft = 100\nmax_rpm = 8000\nidle_rpm = 900\n"
    "rated_kw = 70\noutput_pct = 100\nsound_id = 12\nlayout = V6\naspiration = turbo\ndisplacement = 2998 cc\n"
    "curve = 1000:200 3000:300, 6000:280\n"
    "[drivetrain]\ndrive = 4WD\nfront_torque_pct = 40\ngears = 3.5, 2.1 1.5\nfinal_drive = 4.1\nreverse = 3.2\n"
    "[tires]\nsize = 255/35zr21\nfront = 225/45 r 17\ngrip_pct = 101\n"
    "[model]\nfile = body/car.vxm\nnight = body/night.vxm\nlower_mm = -5\nwheel = w.vxm\n"
    "[paints]\nRed = #FF0000\nblue = 0000ff ; comment\n"
    "[dealer]\ndescription = A car.\npicture = pict.png\nthumb = mini.png\nlogo = logo.png\nfor_sale = No\n"
    "[opponent]\nraces = Race_A race_b\n[sound]\nanything = 1\n"
    "[raw.Engine]\n0x10:U16 = 300\n4 = 1\n8:f32 = 1.5\n",
    "numbers": CAR + "year = abc\nprice = 1e10\n[body]\ncd = nan\ncd = inf\ncd = 1e400\nweight_kg = 0x\n",
    "bad_gear": CAR + "[drivetrain]\ngears = 3.5 0\n",
    "curve_long": CAR + "[powertrain]\ncurve = " + " ".join("%d:100" % (1000 + 100 * i) for i in range(13)) * 1
    + "\ncurve = " + " ".join("%d:100" % (3000 + 100 * i) for i in range(13)) + "\n",
    "tire_bad": CAR + "[tires]\nsize = 254/35R21\n",
    "paint_bad": CAR + "[model]\nfile = a.vxm\n[paints]\nred = ff0000; x\n",
    "paints_no_model": CAR + "[paints]\nred = ff0000\n",
    "raw_bad": CAR + "[raw.wing]\n1 = 2\n",
    "rally": "stray = 1\n" + CAR + "category = rally\n",
    "electric": CAR + "[powertrain]\ntype = electric\n",
}
MAKERS = {
    "apex_tuned": "[maker]\nname = Apex Tuned\ncountry = jp\nlogo = logo.png\nicon = icon.png\n",
    "my-maker": "[maker]\nname = Mine\ncountry = US\n",
    "region": "[maker]\nname = Apex-Motor\nregion = UK\nbackground = x.png\n[other]\nk = v\n",
    "region_bad": "[maker]\nname = Apex\nregion = de\n",
    "no_country": "[maker]\nname = Apex\n",
    "no_name": "[maker]\ncountry = FR\ndescription = Cars ; of France\n",
}

def counted(data):
    return struct.pack("<I", len(data)) + data


def records(label, car_id, rows, texts, car_file):
    """A records file: the car's label and id, its rows, texts and car file."""
    out = b"KELVREC1" + counted(label.encode()) + struct.pack("<I", car_id) + struct.pack("<I", len(rows))
    for table, row_label, row_id, data in rows:
        out += counted(table.encode()) + counted(row_label.encode()) + struct.pack("<I", row_id) + counted(data)
    out += struct.pack("<I", len(texts))
    for pool, index, text in texts:
        out += counted(pool.encode()) + struct.pack("<I", index) + counted(text.encode())
    return out + counted(car_file)


def slots(size, pairs):
    data = bytearray(b"\xff" * size)
    for k, (row_id, table) in enumerate(pairs):
        struct.pack_into("<II", data, 8 * k, row_id, table)
    return bytes(data)


def set_seeds(root):
    """Seeds of the mod car set harness: a list, three car files and a records file."""
    folder = os.path.join(root, "mod_car_set")
    os.makedirs(folder, exist_ok=True)
    imported = records("far_car", 7, [
        ("GENERIC_CAR", "far_car", 7, struct.pack("<II", 100, 0) + bytes(16)),
        ("CAR_NAME_american", "far_car", 7, struct.pack("<IIII", 0, 0, 0, 0)),
        ("CAR_VARIATION_american", "far_car", 7, struct.pack("<II", 300, 42)),
        ("VARIATIONamerican", "far_body_01", 300, bytes(52)),
        ("DEFAULT_PARTS", "df_pt_far_car", 100, slots(208, [(5, 6), (20, 25), (30, 12)])),
        ("CHASSIS", "ch_donor", 5, bytes(32)),
        ("FRONTTIRE", "", 20, slots(32, [(9, 31)])),
        ("ENGINE", "", 30, bytes(113)),
        ("RACE", "gt_a", 50, b""),
        ("ENEMY_CARS", "en_far", 60, struct.pack("<IIIIII", 7, 0, 100, 36, 0, 36)),
    ], [("american_StrDB", 0, "Far Car"), ("UnistrDB", 0, "zero")],
        struct.pack("<Q", 2) + struct.pack("<IIII", 50, 35, 0, 0) + struct.pack("<IIII", 60, 38, 0, 0))
    lines = "m1\t@/mods/m1/cars/a.ini\nm1\t@/mods/m1/cars/b.ini\nm1\t@/mods/m1/makers/x.ini\nno tab\n" \
            "m2\t@/mods/m2/cars/c.ini\n"
    seeds = {
        "replaced": [lines, CAR.replace("disc_car", "donor") + "[opponent]\nraces = gt_*\n",
                     CAR.replace("disc_car", "donor") + "[tires]\nfront = 255/35R21\n",
                     "[car]\nlabel = other\nname = Other\ndonor = donor\nmodel = body\n"
                     "[model]\nfile = x.glb\n[paints]\nred = #FF0000\nblue = #0000FF\n"],
        "imported": [lines, "[car]\nlabel = far\nname = Far\ndonor = far_car\nrecords = r.records\n",
                     CAR.replace("disc_car", "nobody"), "[car]\nlabel = bad\n", None],
    }
    for name, parts in seeds.items():
        data = b""
        for k, part in enumerate(parts):
            if k:
                data += b"\n--\n"
            data += imported if part is None else part.encode()
        if name == "replaced":
            data += b"\n--\n" + imported
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)


def main():
    root = sys.argv[1]
    set_seeds(root)
    for folder, files, key_first in (("mod_car_file", CARS, False), ("mod_maker_file", MAKERS, True)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, text in files.items():
            data = text.encode()
            if key_first:
                data = bytes([len(name)]) + name.encode() + data
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(data)

main()
