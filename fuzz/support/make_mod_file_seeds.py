#!/usr/bin/env python3
"""Writes the seeds of the mod car and mod maker file harnesses into <seeds>/mod_car_file and
<seeds>/mod_maker_file: the files of the readers' test tables and one full car file."""
import os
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

def main():
    root = sys.argv[1]
    for folder, files, key_first in (("mod_car_file", CARS, False), ("mod_maker_file", MAKERS, True)):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
        for name, text in files.items():
            data = text.encode()
            if key_first:
                data = bytes([len(name)]) + name.encode() + data
            with open(os.path.join(root, folder, name), "wb") as f:
                f.write(data)

main()
