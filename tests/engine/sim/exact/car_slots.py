# Expands the car record's member tables, transcribed here as data, into the slot listing
# "name index image_offset width signed", one slot a line, sorted by image offset.
# With a file argument, compares that listing with it as sets and exits 1 on any difference.
import sys

WIDTH = {'F': 4, 'u32': 4, 'i32': 4, 'u16': 2, 'i16': 2, 'u8': 1, 'i8': 1}
slots = []


def add(name, index, offset, typ):
    slots.append((name, index, offset, WIDTH[typ], 1 if typ[0] == 'i' else 0))


def rows(prefix, base, table, record=-1):
    """Rows (name, offset, count, stride, type). A record index, when given, is every
    slot's index; otherwise an array's element number is, and a single value has -1."""
    for name, off, count, stride, typ in table:
        for k in range(count):
            index = record if record >= 0 else (k if count > 1 else -1)
            add(prefix + name, index, base + off + k * stride, typ)


def table(name, n_at, x_at, y_at, points, t=-1):
    add(name + '.n', t, n_at, 'i16')
    for k in range(points):
        index = k if t < 0 else t * points + k
        add(name + '.x', index, x_at + 4 * k, 'F')
        add(name + '.y', index, y_at + 4 * k, 'F')


def vec(name, at, axes='xyz'):
    for k, axis in enumerate(axes):
        add('%s.%s' % (name, axis), -1, at + 4 * k, 'F')


# The car parameters p.
rows('p.', 0, [
    ('body_front', 16, 1, 0, 'F'), ('body_rear', 20, 1, 0, 'F'), ('body_width', 24, 1, 0, 'F'),
    ('body_height', 28, 1, 0, 'F'), ('dist_front', 32, 1, 0, 'F'), ('dist_rear', 36, 1, 0, 'F'),
    ('wheelbase', 40, 1, 0, 'F'), ('track', 44, 1, 0, 'F'), ('rear_weight', 48, 1, 0, 'F'),
    ('half_track', 56, 2, 4, 'F'), ('drive_class', 65, 1, 0, 'u8'), ('special', 66, 1, 0, 'u8'),
    ('lat_transfer', 68, 1, 0, 'F'), ('long_transfer', 72, 1, 0, 'F'), ('cog_height', 76, 1, 0, 'F'),
    ('ride_height', 80, 2, 4, 'F'), ('mass', 88, 1, 0, 'F'), ('inv_mass', 92, 1, 0, 'F'),
    ('inv_sprung_mass', 96, 1, 0, 'F'), ('x54', 100, 1, 0, 'F'), ('max_lock', 104, 1, 0, 'F'),
    ('steer_ratio', 288, 2, 4, 'F'), ('yaw_inertia', 296, 1, 0, 'F'), ('inv_yaw_inertia', 300, 1, 0, 'F'),
    ('pitch_lever', 304, 2, 4, 'F'), ('roll_lever', 312, 2, 4, 'F'), ('pitch_tire', 320, 2, 4, 'F'),
    ('tire_radius', 644, 2, 4, 'F'), ('inv_tire_radius', 652, 2, 4, 'F'), ('width', 660, 2, 4, 'F'),
    ('wheel_mass', 704, 2, 4, 'F'), ('tire_index', 3552, 32, 1, 'u8'), ('axle_grip', 3584, 2, 4, 'F'),
    ('top_speed', 3592, 1, 0, 'F'), ('camber', 3596, 2, 4, 'F'), ('camber_gain', 3604, 2, 4, 'F'),
    ('cam_offset', 3612, 2, 4, 'F'), ('swing_arm', 3620, 2, 4, 'F'), ('steer_camber', 3628, 1, 0, 'F'),
    ('toe', 3632, 2, 4, 'F'), ('brake_torque', 3640, 2, 4, 'F'), ('handbrake_torque', 3648, 1, 0, 'F'),
    ('brake_coef', 3652, 1, 0, 'F'), ('abs_gain', 3656, 2, 4, 'F'), ('brake_slip_scale', 3664, 2, 4, 'F'),
    ('abs_peak_scale', 3672, 2, 4, 'F'), ('weight', 3680, 1, 0, 'F'), ('xe54', 3684, 1, 0, 'F'),
    ('xe58', 3688, 1, 0, 'F'), ('drag_coef', 3696, 1, 0, 'F'), ('downforce_coef', 3700, 2, 4, 'F'),
    ('wear_load_offset', 3708, 2, 4, 'F'), ('wear_load_gain', 3716, 2, 4, 'F'),
])
table('p.steer_b', 108, 120, 144, 6)
table('p.steer_a', 168, 180, 204, 6)
table('p.steer_c', 228, 240, 264, 6)

# Engine p.e.
table('p.e.torque', 328, 340, 404, 16)
rows('p.e.', 0, [
    ('rev_limit', 468, 1, 0, 'u16'), ('idle', 470, 1, 0, 'u16'), ('friction', 472, 1, 0, 'F'),
    ('turbo_knee', 476, 2, 2, 'i16'), ('turbo_shape', 480, 2, 1, 'u8'), ('power_cap_on', 483, 1, 0, 'u8'),
    ('power_cap', 484, 1, 0, 'F'), ('power_cap_soft', 488, 1, 0, 'F'), ('turbo_peak', 492, 2, 4, 'F'),
    ('turbo_rate', 500, 2, 4, 'F'), ('turbo_coef', 508, 2, 4, 'F'), ('boost_max', 516, 1, 0, 'F'),
])

# Drivetrain p.d.
rows('p.d.', 0, [
    ('layout', 520, 1, 0, 'u8'), ('unequal', 521, 1, 0, 'u8'), ('kind', 538, 1, 0, 'u8'),
    ('gears', 522, 1, 0, 'u8'), ('driven_axle', 523, 1, 0, 'u8'), ('awd_k', 524, 1, 0, 'F'),
    ('awd_capacity', 528, 1, 0, 'F'), ('engine_inertia', 532, 1, 0, 'F'), ('diff_type', 536, 2, 1, 'u8'),
    ('diff_initial', 540, 2, 4, 'F'), ('diff_accel', 548, 2, 4, 'F'), ('diff_decel', 556, 2, 4, 'F'),
    ('launch_rpm', 564, 1, 0, 'u16'), ('up_rpm', 566, 1, 0, 'u16'), ('down_rpm', 568, 6, 2, 'u16'),
    ('ratio', 580, 8, 4, 'F'), ('gear_speed', 612, 8, 4, 'F'), ('shift_clutch_torque', 676, 1, 0, 'F'),
    ('wheel_gain', 680, 2, 4, 'F'), ('axle_inertia', 688, 2, 4, 'F'), ('inv_axle_inertia', 696, 1, 0, 'F'),
    ('inv_engine_inertia', 700, 1, 0, 'F'),
])

# Suspension records, 68 bytes at 712.
SUSP = ['knee', 'bump_limit', 'droop', 'offset', 'x_static', 'k', 'bump_t', 'bump_o', 'bump_g',
        'reb_t', 'reb_o', 'reb_g', 'anti_roll', 'k2']
for a in range(2):
    rows('p.susp.', 712 + 68 * a, [(n, 4 * k, 1, 0, 'F') for k, n in enumerate(SUSP)]
         + [('preload', 60, 1, 0, 'F'), ('bump_damping', 64, 1, 0, 'F')], a)

# Camber grip: both counts first, then the points of both tables.
for a in range(2):
    table('p.camber_grip', 848 + 12 * a, 872 + 16 * a, 904 + 16 * a, 4, a)

# Tyre records, 436 bytes at 936; every slot carries the record number, the load curve's
# points too as a table of an array.
for r in range(6):
    b = 936 + 436 * r
    rows('p.tire.', b, [
        ('grip', 0, 1, 0, 'F'), ('wear_rate', 4, 1, 0, 'F'), ('mu', 8, 16, 4, 'F'),
        ('curve_a.n', 72, 1, 0, 'i16'), ('curve_a.x', 84, 8, 4, 'F'), ('curve_a.y', 116, 8, 4, 'F'),
        ('peak_slip', 148, 1, 0, 'F'),
        ('curve_b.n', 152, 1, 0, 'i16'), ('curve_b.x', 164, 6, 4, 'F'), ('curve_b.y', 188, 6, 4, 'F'),
        ('curve_c.n', 212, 1, 0, 'i16'), ('curve_c.x', 224, 12, 4, 'F'), ('curve_c.y', 272, 12, 4, 'F'),
        ('slip_drive', 320, 1, 0, 'F'), ('slip_brake', 324, 1, 0, 'F'), ('brake_peak', 328, 1, 0, 'F'),
        ('curve_d', 344, 12, 4, 'F'),
    ], r)
    table('p.tire.load_curve', b + 392, b + 404, b + 420, 4, r)

# Aid settings: the car's at 3724, the driver's at 3832.
AIDS = [('a_gain', 0, 'F'), ('a_thr', 4, 'F'), ('d_gain', 8, 'F'), ('a_wheels[0]', 12, 'u8'),
        ('a_wheels[1]', 13, 'u8'), ('d_wheels[0]', 14, 'u8'), ('d_wheels[1]', 15, 'u8'), ('c_gain', 16, 'F'),
        ('c_thr', 20, 'F'), ('e_gain', 24, 'F'), ('c_wheels[0]', 28, 'u8'), ('c_wheels[1]', 29, 'u8'),
        ('e_wheels[0]', 30, 'u8'), ('e_wheels[1]', 31, 'u8'), ('tcs_gain', 32, 'F'), ('tcs_lat_a', 36, 'F'),
        ('tcs_lat_b', 40, 'F'), ('tcs_scale', 44, 'F'), ('on[0]', 48, 'u8'), ('on[1]', 49, 'u8'),
        ('on[2]', 50, 'u8'), ('on[3]', 51, 'u8')]
for j, base in enumerate([3724, 3832]):
    rows('aids.', base, [(n, o, 1, 0, t) for n, o, t in AIDS], j)

# The computer-driver record.
rows('ai.', 0, [
    ('brake_factor', 3796, 1, 0, 'F'), ('speed_scale', 3800, 1, 0, 'F'), ('speed_offset', 3804, 1, 0, 'F'),
    ('yaw_gain', 3808, 1, 0, 'F'), ('sat_throttle', 3812, 1, 0, 'F'), ('sat_brake', 3816, 1, 0, 'F'),
    ('look_speed', 3820, 1, 0, 'F'), ('look_min', 3824, 1, 0, 'F'), ('look_max', 3828, 1, 0, 'F'),
    ('front_weight', 3884, 1, 0, 'F'), ('corner_bonus', 3888, 1, 0, 'F'), ('steer_rate', 3892, 1, 0, 'F'),
    ('pit_speed', 3896, 1, 0, 'F'), ('bonus_ticks', 3900, 1, 0, 'i32'), ('throttle_scale', 3904, 1, 0, 'F'),
    ('downforce', 3908, 1, 0, 'F'), ('state', 3912, 1, 0, 'u8'), ('line', 3913, 1, 0, 'u8'),
    ('next', 3914, 1, 0, 'u8'), ('mode', 3915, 1, 0, 'u8'), ('next_kind', 3916, 1, 0, 'u8'),
    ('pit_limit', 3917, 1, 0, 'u8'), ('prev_line', 3918, 1, 0, 'u8'), ('arc_ticks', 3920, 1, 0, 'u16'),
    ('v_cur', 3924, 1, 0, 'F'), ('v_next', 3928, 1, 0, 'F'), ('blend', 3932, 1, 0, 'F'),
    ('trim', 3936, 1, 0, 'i8'), ('x99', 3937, 1, 0, 'u8'), ('cooldown', 3938, 1, 0, 'i16'),
    ('steer', 3940, 1, 0, 'F'), ('throttle', 3944, 1, 0, 'F'), ('brake', 3948, 1, 0, 'F'),
    ('reverse', 3952, 1, 0, 'u8'), ('xa9', 3953, 1, 0, 'u8'), ('shift_lock', 3954, 1, 0, 'i16'),
    ('gear_hint', 3956, 1, 0, 'i8'), ('gear_braking', 3957, 1, 0, 'u8'), ('stop', 3958, 1, 0, 'i8'),
    ('status', 3959, 1, 0, 'i8'), ('contact', 3960, 1, 0, 'F'), ('zone', 3964, 8, 1, 'u8'),
])

# Wheel records, 164 bytes at 4068.
WHEEL = [('ground0', 0, 'F'), ('ground', 4, 'F'), ('load', 8, 'F'), ('steer', 12, 'F'), ('camber', 16, 'F'),
         ('half_track', 20, 'F'), ('susp', 24, 'F'), ('damper_v', 28, 'F'), ('rim_speed', 32, 'F'),
         ('surface', 36, 'u8'), ('x25', 37, 'u8'), ('surface_flags', 38, 'u8'), ('x28', 40, 'u8'),
         ('x29', 41, 'u8'), ('smoke_count', 42, 'u8'), ('smoke_emit', 44, 'F'), ('slip_intensity', 48, 'F'),
         ('skid_pitch', 52, 'F'), ('spin', 56, 'F'), ('hub.x', 60, 'F'), ('hub.y', 64, 'F'), ('hub.z', 68, 'F'),
         ('slip_gain', 72, 'F'), ('hub_vx', 76, 'F'), ('hub_vy', 80, 'F'), ('peak_force', 84, 'F'),
         ('wear_grip', 88, 'F'), ('wear_byte', 92, 'u8'), ('wear_level', 93, 'i8'), ('x94', 94, 'u8'),
         ('flags', 95, 'u8'),
         ('bump', 96, 'F'), ('circle', 100, 'F'), ('slip_ratio', 104, 'F'), ('speed_ramp', 108, 'F'),
         ('spring_f', 112, 'F'), ('damper_f', 116, 'F'), ('slip_dir', 120, 'F'), ('slip_fade', 124, 'F'),
         ('force_a', 128, 'F'), ('force_b', 132, 'F'), ('fx_drive', 136, 'F'), ('fx_brake', 140, 'F'),
         ('brake', 144, 'F'), ('brake_heat', 148, 'F'), ('flap', 152, 'F'), ('flap_v', 156, 'F'),
         ('wear', 160, 'F')]
TIRE_FORCE = [('brake_torque', 0, 'F'), ('react_drive', 4, 'F'), ('react_brake', 8, 'F'), ('torque', 12, 'F'),
              ('slip_state', 16, 'i8'), ('slip_sign', 18, 'i8'), ('long_frac', 20, 'F'), ('steer_sin', 24, 'F'),
              ('steer_cos', 28, 'F'), ('slip_angle', 32, 'F')]
GROUND = [('x', 0, 'F'), ('h', 4, 'F'), ('z', 8, 'F'), ('seg', 12, 'i32'), ('height', 16, 'F'),
          ('attr_a', 20, 'F'), ('attr_b', 24, 'F'), ('normal.x', 28, 'F'), ('normal.y', 32, 'F'),
          ('normal.z', 36, 'F'), ('plane_d', 40, 'F'), ('attr_a_raw', 44, 'u16'), ('attr_b_raw', 46, 'u16'),
          ('miss', 48, 'u8'), ('material', 49, 'u8'), ('x32', 50, 'u8'), ('flags', 51, 'u8')]
for i in range(4):
    rows('w.', 4068 + 164 * i, [(n, o, 1, 0, t) for n, o, t in WHEEL], i)
    rows('t.', 4724 + 36 * i, [(n, o, 1, 0, t) for n, o, t in TIRE_FORCE], i)
    rows('g.', 5308 + 52 * i, [(n, o, 1, 0, t) for n, o, t in GROUND], i)

# The previous-step record.
rows('prev.', 0, [
    ('pitch', 5568, 1, 0, 'F'), ('roll', 5572, 1, 0, 'F'), ('heading', 5576, 1, 0, 'F'),
    ('ground_pitch', 5580, 1, 0, 'F'), ('ground_roll', 5584, 1, 0, 'F'), ('susp', 5588, 4, 4, 'F'),
    ('steer', 5604, 4, 4, 'F'), ('camber', 5620, 4, 4, 'F'), ('half_track', 5636, 4, 4, 'F'),
    ('spin', 5652, 4, 4, 'F'), ('brake_heat', 5668, 4, 4, 'F'), ('attr_a', 5684, 4, 4, 'F'),
    ('attr_b', 5700, 4, 4, 'F'), ('hub.x', 5716, 4, 12, 'F'), ('hub.ground', 5720, 4, 12, 'F'),
    ('hub.z', 5724, 4, 12, 'F'), ('flap', 5764, 4, 4, 'F'), ('steer_view', 5780, 1, 0, 'F'),
    ('lag_heading_diff', 5784, 1, 0, 'F'), ('lag_pitch_diff', 5788, 1, 0, 'F'), ('f3e4', 5792, 1, 0, 'F'),
])

# Car-level members.
for name, at in [('pos', 3972), ('fwd', 3984), ('lat', 3996), ('up', 4008), ('ground_pos', 4020),
                 ('ground_fwd', 4032), ('ground_lat', 4044), ('ground_up', 4056), ('vel', 5072)]:
    vec(name, at)
for name, at in [('draw_pos', 5516), ('draw_ground', 5528), ('draw_pos_prev', 5544), ('draw_ground_prev', 5556)]:
    vec(name, at, 'xhz')
rows('', 0, [
    ('dt', 3776, 1, 0, 'F'), ('flow', 3780, 1, 0, 'F'),
    ('reverse_req', 4868, 1, 0, 'i8'), ('shift_req', 4869, 1, 0, 'i8'), ('throttle_state', 4870, 1, 0, 'u8'),
    ('steer_class', 4871, 1, 0, 'u8'), ('drive_torque', 4872, 2, 4, 'F'), ('clutch_engine', 4880, 1, 0, 'F'),
    ('clutch_wheel', 4884, 1, 0, 'F'), ('inv_mass_eff', 4888, 1, 0, 'F'), ('rolling', 4892, 1, 0, 'F'),
    ('understeer', 4896, 1, 0, 'F'), ('oversteer', 4900, 1, 0, 'F'), ('terrain', 4904, 1, 0, 'F'),
    ('susp_x', 4920, 4, 4, 'F'), ('body_force', 4936, 4, 4, 'F'), ('f3e4', 4968, 1, 0, 'F'),
    ('index', 4972, 1, 0, 'u8'), ('control', 4973, 1, 0, 'i8'), ('ghost', 4974, 1, 0, 'u8'),
    ('wheel_type', 4975, 1, 0, 'i8'), ('road_seg', 4976, 1, 0, 'i32'), ('dist_total', 4980, 1, 0, 'F'),
    ('odo_carry', 4984, 1, 0, 'F'), ('odometer', 4988, 1, 0, 'F'), ('engine_wear', 4992, 1, 0, 'F'),
    ('oil', 4996, 1, 0, 'F'), ('dirt', 5000, 1, 0, 'F'), ('x408', 5004, 4, 4, 'F'),
    ('clutch_req', 5020, 1, 0, 'F'), ('steer_cmd', 5024, 1, 0, 'F'), ('x420', 5028, 1, 0, 'F'),
    ('steer_rate', 5032, 1, 0, 'F'), ('throttle_pedal', 5036, 1, 0, 'F'), ('brake_pedal', 5040, 1, 0, 'F'),
    ('handbrake', 5044, 1, 0, 'F'), ('laps', 5048, 1, 0, 'i16'), ('gear', 5050, 1, 0, 'u8'),
    ('clutch', 5051, 1, 0, 'u8'), ('diff_lock', 5052, 2, 1, 'u8'), ('shift_lockout', 5054, 1, 0, 'u8'),
    ('rev_limiter', 5055, 1, 0, 'u8'), ('turbo_load_prev', 5056, 1, 0, 'F'), ('turbo_load', 5060, 1, 0, 'F'),
    ('turbo_lag', 5064, 2, 2, 'i16'), ('omega', 5068, 1, 0, 'F'), ('axle_speed', 5084, 2, 4, 'F'),
    ('centre_locked', 5092, 1, 0, 'u8'), ('pedal_style', 5093, 1, 0, 'u8'), ('antihunt', 5094, 1, 0, 'u16'),
    ('kickdown', 5096, 1, 0, 'u8'), ('kickdown_timer', 5097, 1, 0, 'u8'), ('kickdown_count', 5098, 1, 0, 'u8'),
    ('lap_base', 5099, 1, 0, 'u8'), ('pitch', 5100, 1, 0, 'F'), ('roll', 5104, 1, 0, 'F'),
    ('heading', 5108, 1, 0, 'F'), ('lat_g', 5112, 1, 0, 'F'), ('yaw_accel', 5116, 1, 0, 'F'),
    ('yaw_rate', 5120, 1, 0, 'F'), ('pitch_rate', 5124, 1, 0, 'F'), ('roll_rate', 5128, 1, 0, 'F'),
    ('speed', 5132, 1, 0, 'F'), ('lat_speed', 5136, 1, 0, 'F'), ('rpm', 5140, 1, 0, 'i16'),
    ('sector', 5142, 1, 0, 'u8'), ('x493', 5143, 1, 0, 'u8'), ('ground_pitch', 5144, 1, 0, 'F'),
    ('ground_roll', 5148, 1, 0, 'F'), ('countersteer', 5152, 1, 0, 'F'), ('inv_dt', 5156, 1, 0, 'F'),
    ('throttle', 5160, 1, 0, 'F'), ('lock_lo', 5164, 1, 0, 'F'), ('lock_hi', 5168, 1, 0, 'F'),
    ('torque_wot', 5172, 1, 0, 'F'), ('torque_friction', 5176, 1, 0, 'F'), ('drag', 5180, 1, 0, 'F'),
    ('downforce[0]', 5184, 1, 0, 'F'), ('downforce[1]', 5188, 1, 0, 'F'), ('a_x', 5192, 1, 0, 'F'),
    ('a_y', 5196, 1, 0, 'F'), ('heave_acc', 5200, 1, 0, 'F'), ('x4d0', 5204, 1, 0, 'F'),
    ('x4d4', 5208, 1, 0, 'F'), ('drive_sum', 5212, 1, 0, 'F'), ('race_hold', 5216, 1, 0, 'u8'),
    ('bump_mask', 5217, 1, 0, 'u8'), ('pit_box', 5218, 1, 0, 'i8'), ('off_count', 5219, 1, 0, 'u8'),
    ('finished', 5220, 1, 0, 'u8'), ('rank', 5221, 1, 0, 'i8'), ('turbo_pitch', 5222, 1, 0, 'u16'),
    ('x4e4', 5224, 1, 0, 'u8'), ('x4e5', 5225, 1, 0, 'u8'), ('turbo_spool', 5226, 1, 0, 'u8'),
    ('blowoff_state', 5227, 1, 0, 'u8'), ('blowoff', 5228, 1, 0, 'F'), ('intake', 5232, 1, 0, 'F'),
    ('hit_rumble', 5236, 1, 0, 'F'), ('clutch_torque', 5240, 1, 0, 'F'), ('lag_heading_diff', 5244, 1, 0, 'F'),
    ('lag_pitch_diff', 5248, 1, 0, 'F'), ('lag_heading', 5252, 1, 0, 'F'), ('lag_heading_rate', 5256, 1, 0, 'F'),
    ('lag_heading_acc', 5260, 1, 0, 'F'), ('lag_pitch', 5264, 1, 0, 'F'), ('lag_pitch_rate', 5268, 1, 0, 'F'),
    ('ffb', 5272, 1, 0, 'F'), ('ffb_count', 5276, 1, 0, 'i32'), ('x51c', 5280, 1, 0, 'u8'),
    ('x51d', 5281, 1, 0, 'u8'), ('course_out', 5282, 1, 0, 'u8'), ('blip', 5283, 1, 0, 'u8'),
    ('ascc_status', 5284, 1, 0, 'u8'), ('tcs_status', 5285, 1, 0, 'u8'), ('full_throttle', 5286, 1, 0, 'u8'),
    ('steer_pct', 5287, 1, 0, 'i8'), ('time_scale', 5288, 1, 0, 'F'), ('slip_target', 5292, 1, 0, 'F'),
    ('slip_filter', 5296, 1, 0, 'F'), ('x530', 5300, 1, 0, 'u32'), ('driver_kind', 5304, 1, 0, 'u8'),
    ('x535', 5305, 1, 0, 'u8'), ('hold', 5306, 1, 0, 'u16'), ('steer_view', 5540, 1, 0, 'F'),
    ('wheel_pos', 5796, 1, 0, 'i16'), ('wheel_pos_prev', 5798, 1, 0, 'i16'), ('speed_abs', 5800, 1, 0, 'F'),
    ('max_speed', 5804, 1, 0, 'F'), ('best_lap', 5828, 1, 0, 'u32'), ('feedback', 5832, 1, 0, 'F'),
    ('hit_kind', 5836, 1, 0, 'u8'), ('hit_part', 5837, 1, 0, 'u8'), ('ai_hold', 5838, 1, 0, 'u16'),
    ('x16d0', 5840, 1, 0, 'u8'), ('x16d1', 5841, 1, 0, 'u8'), ('x16d4', 5844, 1, 0, 'u8'),
    ('rumble', 5845, 1, 0, 'u8'), ('steer_force', 5846, 1, 0, 'u8'), ('speedo', 5848, 1, 0, 'F'),
])

listing = sorted('%s %d %d %d %d' % s for s in slots)
if len(sys.argv) < 2:
    print('\n'.join(listing))
    sys.exit(0)
ours = set(listing)
theirs = set(line.strip() for line in open(sys.argv[1]) if line.strip())
for line in sorted(ours - theirs):
    print('missing: ' + line)
for line in sorted(theirs - ours):
    print('unexpected: ' + line)
covered = set()
for s in slots:
    covered.update(range(s[2], s[2] + s[3]))
print('%d slots, %d covered bytes; %d missing, %d unexpected' % (len(slots), len(covered), len(ours - theirs), len(theirs - ours)))
sys.exit(0 if ours == theirs and len(listing) == len(slots) == 1523 and len(covered) == 5354 else 1)
