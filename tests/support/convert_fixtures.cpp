/*
 * Supplies made-up car specs and the program bytes that go with them, written field by field at
 * named or numbered offsets. common() gives a car its shared base, calling tire_record() for six
 * tyres and chassis() for the rest. Each public maker then overwrites the fields that make its car
 * different, so the order is base first, changes after. The electric and shifter cars start from
 * the turbo car and the hybrid from the four-wheel-drive one, so an edit to either of those
 * reaches its descendants as well.
 */
#include "tests/support/convert_fixtures.h"

#include <array>

namespace kelv::test {

namespace {

namespace at = sim::spec_at;

// Stores the bytes one after another from `at` onwards. Inside this function the parameter `at`
// hides the namespace alias of the same name.
void put_bytes(sim::Spec& s, std::uint32_t at, std::initializer_list<std::uint8_t> bytes) {
    for (std::uint8_t b : bytes) s.set8(at++, b);
}

// One tyre record; `shift` moves its codes a little so the records differ.
void tire_record(sim::Spec& s, std::uint32_t r, std::uint8_t shift) {
    // All offsets below count from the start of record r, so the six records have the same layout
    // and differ by `shift` and by the parity of r.
    const std::uint32_t o = sim::Spec::tire(r, 0);
    put_bytes(s, o, {static_cast<std::uint8_t>(95 + shift), 20, 0, 7, static_cast<std::uint8_t>(r % 2), 9});
    put_bytes(s, o + 8, {8, 6, 6, 4, 6});
    put_bytes(s, o + 16, {0, 10, 30, 60, 100, 150, 200, 255});
    put_bytes(s, o + 24, {0, 80, static_cast<std::uint8_t>(150 + shift), 190, 200, 195, 185, 180});
    put_bytes(s, o + 32, {0, 20, 50, 100, 180, 255});
    put_bytes(s, o + 40, {0, 25, 55, 110, 170, 250});
    put_bytes(s, o + 48, {0, 120, 190, static_cast<std::uint8_t>(200 - shift), 180, 160});
    put_bytes(s, o + 56, {0, 130, 195, 200, 175, 150});
    put_bytes(s, o + 64, {0, 110, 170, 185, 170, 150});
    put_bytes(s, o + 72, {190, 115, 175, 190, 165, 140});
    put_bytes(s, o + 80, {0, 40, 90, 140, 200, 255});
    put_bytes(s, o + 86, {200, 190, 170, 150, 130, 120});
    put_bytes(s, o + 92, {0, 10, 25, 50});
    put_bytes(s, o + 96, {200, 190, 170, 140});
    // Every third byte is zero and the others climb with k: k = 0 gives 0, k = 1 gives 62, k = 2
    // gives 64, k = 3 gives 0 again, and the last, k = 23, gives 106.
    for (std::uint32_t k = 0; k < 24; ++k) s.set8(o + 100 + k, k % 3 == 0 ? 0 : static_cast<std::uint8_t>(60 + 2 * k));
}

// The bytes of the driveline, aerodynamics, brakes, aids, steering and chassis stages.
void chassis(sim::Spec& s) {
    put_bytes(s, at::chassis_29, {18, 22, 7, 45});
    put_bytes(s, at::chassis_14, {40, 60});
    put_bytes(s, 44, {3, 55});
    for (std::uint32_t a = 0; a < 2; ++a) s.set16(at::chassis_18 + 2 * a, 1790);
    put_bytes(s, at::chassis_34, {12, 14});
    s.set16(at::base_weight, 1180);
    s.set16(at::variation_32, 0);
    put_bytes(s, at::racing_12, {32, 8, 14});
    // Front and rear share one pattern. The first byte is 52 in front and 56 at the rear, and the
    // 14 bytes end just before the 16-bit value at offset 14.
    for (std::uint32_t a = 0; a < 2; ++a) {
        const std::uint32_t o = a ? at::rear_axle : at::front_axle;
        const auto t = static_cast<std::uint8_t>(4 * a);
        put_bytes(s, o, {static_cast<std::uint8_t>(52 + t), 30, 6, 40, 110, 12, 160, 30, 90, 18, 140, 40, 0, 25});
        s.set16(o + 14, static_cast<std::uint16_t>(a ? 60 : 70));
    }
    put_bytes(s, at::camber_front, {15, 10, 120, 115, 80, 75, 130, 124, 0xFE, 3, 90, 100, 110, 100});
    put_bytes(s, at::racing_21, {35, 28});
    s.set16(at::ride_height_front, 120);
    s.set16(at::ride_height_rear, 130);
    s.set16(at::drive_0, 160);
    s.set8(at::engine_83, 110);
    s.set8(at::clutch_7, 30);
    s.set16(at::drive_8, 120);
    s.set16(at::drive_10, 140);
    s.set16(at::drive_4, 95);
    s.set16(at::drive_6, 105);
    put_bytes(s, at::brake_3, {42, 36, 25});
    put_bytes(s, at::brake_level_front, {15, 12, 90, 85});
    put_bytes(s, at::asm_flags, {0x5B, 0, 40, 20, 0, 35, 15, 25, 30, 60, 5, 80});
    s.set8(at::max_lock, 38);
    s.set8(41, 4);
    // Each steering curve is twelve bytes in two halves of six, the first half rising. The length
    // of a half matches the count of 6 that common() stores for each curve.
    put_bytes(s, at::steer_curve0, {0, 40, 80, 120, 160, 200, 200, 180, 150, 120, 100, 90});
    put_bytes(s, at::steer_curve1, {0, 30, 60, 90, 120, 150, 10, 12, 14, 16, 18, 20});
    put_bytes(s, at::steer_curve2, {0, 50, 100, 150, 200, 250, 60, 55, 50, 45, 40, 35});
    put_bytes(s, at::engine_109, {0, 0, 3});
    put_bytes(s, at::default_284, {2, 25});
    s.set16(at::nitro_0, 30);
    s.set8(at::car_drive_code, 1);
}

// Sets what the cars have in common. It must run before a maker's own changes, since it would
// overwrite them.
void common(sim::Spec& s) {
    s.set8(at::spec_kind, 2);
    s.set8(at::car_category, 1);
    s.set16(at::body_front, 900);
    s.set16(at::body_rear, 1000);
    s.set16(at::body_width, 1780);
    s.set16(at::body_height, 1310);
    s.set16(at::wheelbase, 2575);
    s.set16(at::track_front, 1510);
    s.set16(at::track_rear, 1495);
    s.set8(at::track_offset_front, 5);
    // The negative offset is stored as its two's complement byte, 253.
    s.set8(at::track_offset_rear, static_cast<std::uint8_t>(-3));
    s.set16(at::weight, 1250);
    s.set8(at::front_weight, 55);
    s.set8(at::susp_110, 12);
    s.set16(at::friction, 180);
    s.set8(at::idle, 85);
    s.set8(at::rev_limit, 78);
    s.set8(at::power_rev, 70);
    // The count must match the length of the two arrays below.
    s.set8(at::curve_points, 12);
    const std::array<std::uint8_t, 12> rpm = {10, 15, 20, 25, 30, 35, 40, 45, 50, 60, 70, 80};
    const std::array<std::uint16_t, 12> torque = {150, 180, 210, 240, 260, 275, 285, 290, 288, 270, 240, 200};
    for (std::uint32_t i = 0; i < 12; ++i) {
        // Speeds take one byte a point and torques two, hence the different strides: point 7 puts
        // 45 at offset 7 of the speeds and the peak torque 290 at offset 14 of the torques.
        s.set8(at::curve_rpm + i, rpm[i]);
        s.set16(at::curve_torque + 2 * i, torque[i]);
    }
    s.set16(at::torque_scale, 1040);
    s.set16(at::torque_scale_top, 980);
    s.set8(at::torque_scale_base, 96);
    // Six agrees with the falling values in slots 1 to 6 of the array below, 3620 down to 830.
    // Slots 7 to 11 are zero, and slots 0 and 12 are filled apart from that run.
    s.set8(at::gear_count, 6);
    const std::array<std::uint16_t, 13> gears = {3400, 3620, 2180, 1540, 1210, 1000, 830, 0, 0, 0, 0, 0, 4100};
    for (std::uint32_t j = 0; j < 13; ++j) s.set16(at::gear_settings + 2 * j, gears[j]);
    for (std::uint32_t a = 0; a < 2; ++a) {
        // The loop gives the two axles different sizes: 43, 17 and 9 for the first, 45, 17 and 8
        // for the second.
        s.set8(at::tire_size_3 + a, static_cast<std::uint8_t>(43 + 2 * a));
        s.set8(at::tire_size_2 + a, 17);
        s.set8(at::tire_size_0 + a, static_cast<std::uint8_t>(9 - a));
        s.set8(at::tire_size_count + a, 4);
    }
    put_bytes(s, at::susp_23, {100, 120, 128, 150, 96, 118, 128, 160, 170, 190, 200, 185, 160, 195, 200, 180});
    s.set8(at::tire_hdr_480, 1);
    for (std::uint32_t i = 0; i < 24; ++i) {
        // Entries 2 to 5 and 13 to 15 get 1, entries 6 and 20 to 23 get 2, and the other twelve
        // get 0, so all three kinds occur in the table.
        const std::uint8_t kind = (i >= 2 && i <= 5) || (i >= 13 && i <= 15) ? 1 : i == 6 || i >= 20 ? 2 : 0;
        s.set8(at::surface_tires + i, kind);
    }
    // The record number doubles as the shift, so the first byte of the records runs from 95 to
    // 100.
    for (std::uint32_t r = 0; r < 6; ++r) tire_record(s, r, static_cast<std::uint8_t>(r));
    for (std::uint32_t t = 0; t < 3; ++t) s.set8(at::steer_curve0_count + t, 6);
    chassis(s);
}

} // namespace

// The base car with turbo bytes, its own differentials and a power percentage. electric_car() and
// shifter_car() are built on it.
sim::Spec turbo_car() {
    sim::Spec s;
    common(s);
    put_bytes(s, at::turbo_9, {14, 0, 1, 35, 55, 9, 6, 11, 8});
    s.set8(at::drive_layout, 0);
    s.set8(at::diff_type_front, 10);
    s.set8(at::diff_type_rear, 13);
    put_bytes(s, at::diff_settings, {12, 15, 20, 25, 30, 35});
    s.set8(at::power_percent, 104);
    return s;
}

sim::Spec awd_car() {
    sim::Spec s;
    common(s);
    // Replaces the category 1 that common() has set.
    s.set8(at::car_category, 2);
    s.set8(at::wheel_layout, 0);
    s.set8(at::drive_layout, 2);
    s.set8(at::drive_layout + 1, 3);
    s.set8(at::torque_split, 35);
    s.set8(at::diff_type_front, 14);
    s.set8(at::diff_type_rear, 16);
    put_bytes(s, at::diff_settings, {8, 10, 40, 45, 20, 25});
    s.set16(at::second_final, 4700);
    s.set8(at::second_final_mode, 3);
    s.set8(at::ballast, 40);
    s.set8(at::ballast_place, 30);
    s.set8(at::weight_percent, 95);
    s.set8(at::chassis_32, 1);
    s.set8(at::chassis_33 + 1, 108);
    // Replaces the 95 that tire_record() wrote for record 0; the other five records keep their
    // codes.
    s.set8(sim::Spec::tire(0, 0), 160); // the identity flag of the first tyre byte
    return s;
}

sim::Spec electric_car() {
    sim::Spec s = turbo_car();
    s.set8(at::drive_layout, 2);
    s.set8(at::drive_layout + 1, 5);
    put_bytes(s, at::racing_24, {7, 60, 140, 0, 45});
    // chassis() leaves this field at 0, so this is the car that gives it a value.
    s.set16(at::variation_32, 5800);
    s.set8(at::chassis_33, 110);
    // Lowers the rear from the shared 130 to 125, while the front stays at 120.
    s.set16(at::ride_height_rear, 125);
    return s;
}

// The four-wheel-drive car cut down to a single gear. The gear settings from common() stay in
// place, so slots 2 to 6 still hold values beyond the count.
sim::Spec hybrid_car() {
    sim::Spec s = awd_car();
    s.set8(at::gearbox_kind, 3);
    s.set8(at::gear_count, 1);
    put_bytes(s, at::racing_24, {3, 40, 90, 25, 60});
    return s;
}

sim::Spec shifter_car() {
    sim::Spec s = turbo_car();
    s.set8(at::gearbox_kind, 1);
    // Clears the first of the four bytes that chassis() wrote here, 18, and leaves the three after
    // it.
    s.set8(at::chassis_29, 0);
    s.set8(at::ballast, 30);
    s.set8(at::ballast_place, 80);
    return s;
}

// A sparse image: the key is a program address, the value the byte there. An address that is not
// listed has no entry, which differs from one listed with the value 0.
std::map<std::uint32_t, std::uint8_t> convert_program_bytes() {
    std::map<std::uint32_t, std::uint8_t> b;
    for (std::uint32_t j = 0; j < 8; ++j) b[0x620300 + j] = static_cast<std::uint8_t>(10 + j);
    b[0x620308] = 60;
    b[0x620309] = 25;
    b[0x620310] = 30;
    b[0x620318] = 70;
    // Wheel layouts 0 to 3: two axles, switch bytes the axles' wheel counts, indices 0 and 1.
    const std::uint8_t wheels[4][2] = {{2, 2}, {1, 1}, {1, 2}, {2, 1}};
    for (std::uint32_t l = 0; l < 4; ++l) {
        // Rows are 84 bytes apart, so layout 1 starts at 0x6204CC and layout 3 at 0x620574.
        const std::uint32_t row = 0x620478 + 84 * l;
        // The total over both axles: 4 for layout 0, 2 for layout 1, and 3 for layouts 2 and 3. It
        // has to follow the wheel counts stored below.
        b[row + 1] = static_cast<std::uint8_t>(wheels[l][0] + wheels[l][1]);
        b[row + 2] = 2;
        b[row + 4] = b[row + 8] = wheels[l][0];
        b[row + 5] = b[row + 9] = wheels[l][1];
        b[row + 16] = 0;
        b[row + 17] = 1;
        b[row + 12] = 0;
        b[row + 13] = 1;
        b[row + 20] = 0;
        b[row + 21] = 1;
    }
    // Some addresses are written as a base and an offset and others in full, though they lie in
    // the same region: 0x620CDF is 7 past the base 0x620CD8.
    b[0x620CD8 + 334] = 90;
    b[0x620CD8 + 337] = 50;
    b[0x620CD8 + 338] = 120;
    b[0x620CDF] = 35;
    b[0x620CE2] = 150;
    b[0x620DA8] = 3;
    b[0x620DA9] = 40;
    b[0x620DAA] = 20;
    b[0x620DAB] = 200;
    b[0x620DAC] = 60;
    b[0x620DAD] = 2;
    b[0x620DAE] = 30;
    b[0x620DAF] = 10;
    b[0x620DB0] = 50;
    b[0x620DDA] = 1;
    // Eight bytes from 30 to 79 in steps of 7, ending at 0x620DE4.
    for (std::uint32_t j = 0; j < 8; ++j) b[0x620DDD + j] = static_cast<std::uint8_t>(30 + 7 * j);
    b[0x620DEA] = 1;
    b[0x62045A] = 40;
    b[0x62045B] = 25;
    // Sixteen bytes from 8 to 53 in steps of 3, so each position can be told from the others by
    // its value.
    for (std::uint32_t j = 0; j < 16; ++j) b[0x622320 + j] = static_cast<std::uint8_t>(8 + 3 * j);
    b[0x620CDB] = 75;
    b[0x620CDC] = 5;
    b[0x620CE0] = 40;
    b[0x620D94] = 20;
    b[0x620D95] = 60;
    b[0x620D97] = 105;
    b[0x620D98] = 95;
    b[0x620D99] = 80;
    b[0x620DF0] = 40;
    // Zero is entered on purpose as a value here, so a lookup of this address finds an entry.
    b[0x620DF1] = 0;
    b[0x620E14] = 0;
    return b;
}

} // namespace kelv::test
