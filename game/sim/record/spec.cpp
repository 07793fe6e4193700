/*
 * Builds a car's Spec by looking up the equipment's part ids in the database and copying row bytes
 * to fixed places in it. The Spec is also the working state: tuning parts scale figures that
 * earlier steps stored, and the closing steps read the results to choose defaults. build_spec
 * therefore runs its helpers in a set order, from base rows through scaling to program figures and
 * tyre defaults. Zero often stands for "not given" in those last steps. aid_switches works on a
 * built Spec, turning unwanted aids off in it and returning the switch bits.
 */
#include "game/sim/record/spec.h"

#include "engine/base/bytes.h"
#include "engine/base/saturate.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstring>

namespace kelv::sim {

namespace {

namespace at = spec_at;

// A part row copied into a zeroed buffer of the size the console reads.
struct Row {
    // Bytes a shorter database row does not reach stay zero, and bytes past 208 are dropped by
    // fetch, so a reader may index up to 207 whatever the row's real length.
    static constexpr std::size_t kSize = 208;
    std::array<std::uint8_t, kSize> b{};
    bool found = false;

    std::uint8_t operator[](std::size_t n) const { return b[n]; }
    std::uint16_t u16(std::size_t n) const { return torv::ByteView(b).u16(n); }
    std::int64_t i64(std::size_t n) const { return torv::ByteView(b).i64(n); }
};

// The id's high 32 bits and low 32 bits go to part_row as two separate keys: 0x0000000500000012
// gives 5 and 0x12. No part, or no such row, yields a zero row with `found` false, so callers can
// read it without a test.
Row fetch(db::SpecDb& db, std::int64_t id) {
    Row row;
    if (id == kNoPart) return row;
    const auto bytes = db::part_row(db, static_cast<std::uint32_t>(static_cast<std::uint64_t>(id) >> 32),
                                    static_cast<std::uint32_t>(id));
    if (bytes.empty()) return row;
    row.found = true;
    std::memcpy(row.b.data(), bytes.data(), std::min(bytes.size(), Row::kSize));
    return row;
}

// Looks at the id alone, not at whether a row exists for it. Steps that multiply by row factors
// use it to skip an absent part, whose zero row would otherwise scale the figure to 0.
bool fitted(const Equipment& e, std::uint32_t p) { return e.part(p) != kNoPart; }

// There is no range check here: `from + count` must stay within the 208 row bytes and `to + count`
// within the Spec.
void copy(Spec& s, std::uint32_t to, const Row& row, std::size_t from, std::size_t count) {
    std::memcpy(s.bytes.data() + to, row.b.data() + from, count);
}

// (value x row u16 at a) / 100 in unsigned 32-bit arithmetic, as the console multiplies.
std::uint32_t percent_u(std::uint32_t value, std::uint32_t factor) { return value * factor / 100u; }
// A signed 16-bit value times a factor, / 100 truncating toward zero.
std::int32_t percent_s(std::int16_t value, std::uint32_t factor) {
    // The factors passed in are row bytes, at most 255, so the product fits in 32 bits. Truncation
    // goes toward zero for negative values too: -150 at 33 percent is -49.5 and becomes -49.
    return static_cast<std::int32_t>(value) * static_cast<std::int32_t>(factor) / 100;
}

// Applies two percentages, held as 16-bit values at `a` and `b`, to the running scales that
// build_spec starts at 1000 and 100. Each part truncates before the next one multiplies, so part
// order can change the result: 1000 at 105 percent is 1050, then at 103 percent 1081, not 1081.5.
void scale_torque(Spec& s, const Row& row, std::size_t a, std::size_t b) {
    s.set16(at::torque_scale_top, percent_u(s.u16(at::torque_scale_top), row.u16(a)));
    s.set8(at::torque_scale_base, percent_u(s.u8(at::torque_scale_base), row.u16(b)));
}

void add_to_curve(Spec& s, std::uint8_t amount) {
    for (std::uint32_t k = 0; k < 16; ++k) s.set8(at::curve_rpm + k, s.u8(at::curve_rpm + k) + amount);
}

// Weight times a per-mille factor: signed 32-bit, truncating toward zero. Both operands fit,
// so the product never overflows.
void scale_weight(Spec& s, std::uint16_t factor) {
    // A factor of 1000 leaves the weight alone; 1200 with 950 gives 1140.
    s.set16(at::weight, static_cast<std::uint32_t>(static_cast<std::int32_t>(s.i16(at::weight)) * factor / 1000));
}

// Inertia terms after a driveline part (flywheel, clutch): bytes 3 to 6 of its row.
void scale_inertia(Spec& s, const Row& row) {
    // The drivetrain row must already be in the Spec, since these lines multiply what is stored.
    // The first two figures are treated as unsigned, the last two as signed, so a negative value
    // keeps its sign.
    s.set16(at::friction, percent_u(s.u16(at::friction), row[4]));
    s.set16(at::drive_0, percent_u(s.u16(at::drive_0), row[3]));
    s.set16(at::drive_4, static_cast<std::uint32_t>(percent_s(s.i16(at::drive_4), row[5])));
    s.set16(at::drive_6, static_cast<std::uint32_t>(percent_s(s.i16(at::drive_6), row[6])));
}

void tires(db::SpecDb& db, Spec& s, const Row& tire, int side, std::int64_t override_id) {
    // An override part replaces just the source of the three compound ids. The force ids and the
    // size id below still come from the fitted tyre's own row.
    const Row variant = override_id != kNoPart ? fetch(db, override_id) : Row{};
    const Row& ids = override_id != kNoPart ? variant : tire;
    for (std::uint32_t i = 0; i < 3; ++i) {
        const Row comp = fetch(db, ids.i64(8 + 8 * i));
        const Row force = fetch(db, tire.i64(32 + 8 * i));
        // Front tyres take records 0 to 2 and rear tyres 3 to 5; the rear's second compound is 3 *
        // 1 + 1 = 4.
        const std::uint32_t k = 3 * static_cast<std::uint32_t>(side) + i;
        auto r = [&](std::uint32_t n) { return Spec::tire(k, n); };
        s.set8(r(0), comp[1]);
        s.set8(r(1), comp[0]);
        s.set8(r(2), comp[10]);
        copy(s, r(3), comp, 87, 3);
        // These five bytes are constants, written even when the compound row is missing and reads
        // as zeros.
        s.set8(r(8), 8);
        s.set8(r(9), 6);
        s.set8(r(10), 6);
        s.set8(r(11), 4);
        s.set8(r(12), 6);
        copy(s, r(16), comp, 11, 16);
        copy(s, r(32), comp, 39, 6);
        copy(s, r(40), comp, 63, 6);
        copy(s, r(48), comp, 45, 6);
        copy(s, r(56), comp, 69, 6);
        copy(s, r(64), comp, 57, 6);
        copy(s, r(72), comp, 81, 6);
        copy(s, r(80), comp, 27, 12);
        copy(s, r(92), comp, 2, 8);
        copy(s, r(100), force, 0, 10);
        copy(s, r(110), force, 13, 5);
        s.set8(r(120), force[10]);
        // The source order is crossed here: row byte 12 goes to 121 and byte 11 to 122. Zeros left
        // in 100 to 131 are filled later by tire_defaults.
        s.set8(r(121), force[12]);
        s.set8(r(122), force[11]);
    }
    const Row size = fetch(db, tire.i64(0));
    // The size fields are byte pairs indexed by axle, front first, so the side is added straight
    // to the offset.
    const auto a = static_cast<std::uint32_t>(side);
    s.set8(at::tire_size_3 + a, size[3]);
    s.set8(at::tire_size_2 + a, size[2]);
    s.set8(at::tire_size_0 + a, size[0]);
    s.set8(at::tire_size_count + a, 4);
}

// A body size from the variation row's float: truncated (saturating), 0 when negative.
std::uint32_t body_size(float f) { return static_cast<std::uint32_t>(std::max<std::int64_t>(torv::saturate_cast<std::int64_t>(f), 0)); }

void variation(db::SpecDb& db, const Equipment& e, Spec& s) {
    const std::int64_t id = e.part(place::variation);
    if (id == kNoPart) return;
    const db::Table* table = db.table("VARIATIONamerican");
    if (!table) return;
    std::size_t first = 0;
    // The table is keyed by the low half of the id, and the first matching row is used. A missing
    // id, table or row returns early with the body sizes still zero, which program_figures relies
    // on for its front and rear fallback.
    if (table->rows(static_cast<std::uint32_t>(id), first) == 0) return;
    const torv::ByteView row(table->at(first));
    const std::size_t length = row.size();
    // Each field is guarded by where its own four bytes end, as a row may be shorter: the float at
    // 20 needs 24 bytes. A 24-byte row gives width and height but leaves the front and rear sizes
    // at zero.
    if (length >= 24) s.set16(at::body_width, body_size(row.f32(20)));
    if (length >= 20) s.set16(at::body_height, body_size(row.f32(16)));
    if (length >= 28) s.set16(at::body_front, body_size(row.f32(24)));
    if (length >= 32) s.set16(at::body_rear, body_size(row.f32(28)));
    if (length >= 36) {
        // The float is scaled before it is truncated, so four decimal places survive: 0.5 is
        // stored as 5000.
        const float area = row.f32(32) * 10000.0f;
        s.set16(at::variation_32, static_cast<std::uint32_t>(torv::saturate_cast<std::int32_t>(area)));
    }
}

void program_defaults(Spec& s, const Program& program, std::uint32_t p, std::uint32_t q, std::uint32_t x) {
    // The program holds the two six-byte halves eight bytes apart, so bytes 6 and 7 after `x` are
    // skipped.
    for (std::uint32_t i = 0; i < 6; ++i) {
        s.set8(p + i, program.b(x + i));
        s.set8(q + i, program.b(x + 8 + i));
    }
}

void tire_defaults(Spec& s) {
    // This pass must come before the last one. It settles 110 to 115 for each tyre by constants,
    // so a zero there becomes 100 or 80 instead of being taken from tyre 0.
    for (std::uint32_t k = 0; k < 6; ++k) {
        for (std::uint32_t r = 110; r <= 114; ++r)
            if (s.u8(Spec::tire(k, r)) == 0) s.set8(Spec::tire(k, r), 100);
        if (s.u8(Spec::tire(k, 115)) == 0) s.set8(Spec::tire(k, 115), 80);
    }
    // Tyre 0 is completed from its own earlier bytes first, because the next loop uses it as the
    // source for the others. A zero at 120 in tyre 3 thus takes tyre 0's byte 120, not tyre 3's
    // own byte 100.
    for (auto [to, from] : {std::pair{120u, 100u}, {121u, 101u}, {122u, 109u}})
        if (s.u8(Spec::tire(0, to)) == 0) s.set8(Spec::tire(0, to), s.u8(Spec::tire(0, from)));
    for (std::uint32_t k = 0; k < 6; ++k) {
        if (s.u8(Spec::tire(k, 2)) == 0) s.set8(Spec::tire(k, 2), 45);
        for (std::uint32_t r = 100; r <= 131; ++r)
            if (s.u8(Spec::tire(k, r)) == 0) s.set8(Spec::tire(k, r), s.u8(Spec::tire(0, r)));
    }
}

// Settings are bytes of the equipment; `at_least_1` where the console raises a 0.
std::uint8_t setting(const Equipment& e, std::uint32_t p) { return e.u8(p); }
// level_value counts settings from 1, so a 0 would land one step below the low end: with 5 steps
// from 10 to 50 it gives 0 instead of 10. Callers that use this test the raw setting again to
// switch the aid off.
std::uint32_t at_least_1(const Equipment& e, std::uint32_t p) { return std::max<std::uint32_t>(e.u8(p), 1); }
// The columns name the row bytes holding the step count, the value at setting 1 and the value at
// the last setting.
std::uint8_t level(const Row& row, std::size_t c, std::size_t lo, std::size_t hi, std::uint32_t value) {
    return level_value(row[c], row[lo], row[hi], value);
}

// Brakes, the brake controller's levels and the steering curves.
void brakes_and_steering(db::SpecDb& db, const Equipment& e, Spec& s) {
    const Row brake = fetch(db, e.part(place::brake));
    s.set8(at::brake_3, brake[3]);
    copy(s, at::brake_4, brake, 4, 2);

    const Row controller = fetch(db, e.part(place::brake_controller));
    s.set8(at::brake_level_front, level(controller, 3, 4, 5, setting(e, 303)));
    s.set8(at::brake_level_rear, level(controller, 7, 8, 9, setting(e, 304)));

    const Row steer = fetch(db, e.part(place::steer));
    s.set8(at::steer_curve0_count, 6);
    s.set8(at::steer_curve1_count, 6);
    s.set8(at::steer_curve2_count, 6);
    s.set8(at::max_lock, steer[37]);
    // The row's second block of 12 bytes goes to curve 2 and its third to curve 1. Without a
    // steering row curve 1 stays zero, which makes program_figures load the program's curve for
    // it.
    copy(s, at::steer_curve0, steer, 1, 12);
    copy(s, at::steer_curve2, steer, 13, 12);
    copy(s, at::steer_curve1, steer, 25, 12);
}

// The chassis figures; a tyre kind with a big rim takes the chassis's rim figures on its axle.
void chassis_figures(db::SpecDb& db, const Equipment& e, Spec& s, std::uint8_t front_kind, std::uint8_t rear_kind) {
    const Row chassis = fetch(db, e.part(place::chassis));
    s.set8(at::front_weight, chassis[28]);
    s.set8(at::chassis_14, chassis[14] + 124u);
    s.set8(at::chassis_16, chassis[16] + 124u);
    copy(s, at::wheelbase, chassis, 4, 2);
    copy(s, at::weight, chassis, 6, 2);
    // This copy keeps the chassis's own weight; scale_weight later changes just `weight`.
    copy(s, at::base_weight, chassis, 6, 2);
    copy(s, at::body_length, chassis, 0, 2);
    s.set8(at::chassis_29, chassis[29]);
    s.set8(at::chassis_30, chassis[30]);
    s.set8(at::wheel_layout, chassis[31]);
    copy(s, at::chassis_18, chassis, 18, 8);
    s.set8(at::chassis_34, chassis[34] + setting(e, place::spec_offset));
    s.set8(at::chassis_35, chassis[35] + setting(e, place::spec_offset));
    // Kinds 6 to 10, both ends included, select the rim figures. An axle with another kind keeps
    // the zeros from build_spec's fill, so one car can have the figures on one axle alone.
    auto big_rim = [](std::uint8_t kind) { return kind >= 6 && kind <= 10; };
    if (big_rim(front_kind)) {
        s.set8(at::chassis_32, chassis[32]);
        s.set8(at::chassis_33, chassis[33]);
    }
    if (big_rim(rear_kind)) {
        s.set8(at::chassis_32 + 1, chassis[32]);
        s.set8(at::chassis_33 + 1, chassis[33]);
    }
}

// The engine curve and limits, the drivetrain and the gearbox.
void engine_and_drivetrain(db::SpecDb& db, const Equipment& e, Spec& s) {
    const Row engine = fetch(db, e.part(place::engine));
    // The row carries 24 points, one speed byte and two torque bytes for each. add_to_curve and
    // car_figures later work on the first 16.
    copy(s, at::curve_rpm, engine, 85, 24);
    copy(s, at::curve_torque, engine, 30, 48);
    // A starting value in tenths of the row's unit, 100 becoming 1000; car_figures replaces it
    // when the equipment holds a nonzero scale of its own.
    s.set16(at::torque_scale, engine[111] * 10u);
    s.set8(at::engine_83, engine[83]);
    s.set8(at::idle, engine[82]);
    s.set8(at::rev_limit, engine[81]);
    s.set8(at::power_rev, engine[80]);
    s.set8(at::curve_points, engine[84]);
    copy(s, at::engine_109, engine, 109, 2);

    const Row drive = fetch(db, e.part(place::drivetrain));
    s.set8(at::torque_split, drive[20]);
    copy(s, at::drive_layout, drive, 16, 2);
    copy(s, at::drive_4, drive, 4, 4);
    copy(s, at::drive_8, drive, 8, 4);
    copy(s, at::drive_0, drive, 0, 4);

    const Row gear = fetch(db, e.part(place::gear));
    copy(s, at::second_final, gear, 30, 2);
    s.set8(at::second_final_mode, gear[41]);
    // The 26 bytes are 13 16-bit values taken from the equipment, not from the gear row.
    // car_figures blanks the unused ones once gear_count is known.
    std::memcpy(s.bytes.data() + at::gear_settings, e.bytes.data() + place::gear_values, 26);
    s.set8(at::top_speed_setting, setting(e, place::gear_slider));
    s.set8(at::gear_zero, 0);
    s.set8(at::gear_count, gear[36]);
    s.set8(at::gearbox_kind, gear[35]);
}

// Both axles' suspension figures and settings, and the damper and anti-roll levels.
void suspension(db::SpecDb& db, const Equipment& e, Spec& s) {
    const Row susp = fetch(db, e.part(place::suspension));
    copy(s, at::susp_45, susp, 45, 2);
    copy(s, at::susp_49, susp, 49, 2);
    for (int side = 0; side < 2; ++side) {
        const std::uint32_t block = side == 0 ? at::front_axle : at::rear_axle;
        // Front and rear values sit next to each other in the row, so adding the side picks the
        // axle: byte 60 is the front's and 61 the rear's.
        const auto d = static_cast<std::size_t>(side);
        s.set8(block + axle_at::susp_60, susp[60 + d]);
        s.set8(block + axle_at::susp_64, susp[64 + d]);
        s.set8(block + axle_at::susp_66, susp[66 + d]);
        s.set8(block + axle_at::susp_68, susp[68 + d]);
        s.set8(block + axle_at::susp_70, susp[70 + d]);
        s.set8(block + axle_at::susp_100, susp[100 + d]);
        // One row byte is widened to 16 bits, which leaves room for the amount program_figures may
        // add.
        s.set16(block + axle_at::susp_47, susp[47 + d]);
        s.set8(block + axle_at::susp_62, susp[62 + d]);
        s.set8(block + axle_at::spring, setting(e, 322 + static_cast<std::uint32_t>(side)));
    }
    copy(s, at::susp_23, susp, 23, 4);
    // The middle two groups change places: row bytes 31 to 34 go before 27 to 30.
    copy(s, at::susp_23 + 4, susp, 31, 4);
    copy(s, at::susp_23 + 8, susp, 27, 4);
    copy(s, at::susp_23 + 12, susp, 35, 4);
    copy(s, at::susp_21, susp, 21, 2);
    s.set16(at::ride_height_front, e.u16(place::ride_height_front));
    s.set16(at::ride_height_rear, e.u16(place::ride_height_rear));
    s.set8(at::camber_front, setting(e, 313));
    s.set8(at::camber_rear, setting(e, 314));
    s.set8(at::toe_front, setting(e, 320));
    s.set8(at::toe_rear, setting(e, 321));
    s.set8(at::susp_setting_front, setting(e, 324));
    s.set8(at::susp_setting_rear, setting(e, 325));
    // The two levels of a damper pair share one step count, here byte 72, but have separate low
    // and high bytes. The anti-roll levels further down have a count for each axle.
    s.set8(at::front_axle + axle_at::damper_1a, level(susp, 72, 73, 74, setting(e, 326)));
    s.set8(at::front_axle + axle_at::damper_1b, level(susp, 72, 76, 77, setting(e, 327)));
    s.set8(at::front_axle + axle_at::damper_2a, level(susp, 79, 80, 81, setting(e, 328)));
    s.set8(at::front_axle + axle_at::damper_2b, level(susp, 79, 83, 84, setting(e, 329)));
    s.set8(at::rear_axle + axle_at::damper_1a, level(susp, 86, 87, 88, setting(e, 330)));
    s.set8(at::rear_axle + axle_at::damper_1b, level(susp, 86, 90, 91, setting(e, 331)));
    s.set8(at::rear_axle + axle_at::damper_2a, level(susp, 93, 94, 95, setting(e, 332)));
    s.set8(at::rear_axle + axle_at::damper_2b, level(susp, 93, 97, 98, setting(e, 333)));
    s.set8(at::front_axle + axle_at::antiroll, level(susp, 102, 103, 104, setting(e, 334)));
    s.set8(at::rear_axle + axle_at::antiroll, level(susp, 106, 107, 108, setting(e, 335)));
    s.set8(at::susp_110, susp[110]);
}

void differential(db::SpecDb& db, const Equipment& e, Spec& s) {
    const Row lsd = fetch(db, e.part(place::lsd));
    s.set8(at::diff_type_front, lsd[3]);
    s.set8(at::diff_type_rear, lsd[15]);
    // The settings are copied whether or not a differential row was found; without one just the
    // two types read as zero.
    std::memcpy(s.bytes.data() + at::diff_settings, e.bytes.data() + place::lsd_settings, 6);
}

// Lightening and the racing body scale the weight and pitch; the racing body gives tracks and wings.
void weight_and_body(db::SpecDb& db, const Equipment& e, Spec& s) {
    if (fitted(e, place::lightweight)) {
        const Row light = fetch(db, e.part(place::lightweight));
        scale_weight(s, light.u16(0));
        s.set8(at::chassis_29, percent_u(s.u8(at::chassis_29), light[5]));
    }

    // This part has no fitted test, so its row must always supply factors: 1000 for the weight and
    // 100 for byte 23 mean no change, while a zero row would make both figures 0. It multiplies
    // what lightening left: 1200 at 950 gives 1140, then at 900 gives 1026.
    const Row racing = fetch(db, e.part(place::racing_modify));
    scale_weight(s, racing.u16(0));
    s.set8(at::chassis_29, percent_u(s.u8(at::chassis_29), racing[23]));
    s.set8(at::racing_12, racing[12]);
    copy(s, at::track_front, racing, 2, 4);
    s.set8(at::downforce_front, setting(e, 305));
    s.set8(at::downforce_rear, setting(e, 306));
    copy(s, at::track_offset_front, racing, 19, 4);
    s.set8(at::racing_28, racing[28]);
    copy(s, at::racing_24, racing, 24, 4);
}

// Engine tuning parts shift the curve and the limits and scale the torque.
void engine_tuning(db::SpecDb& db, const Equipment& e, Spec& s) {
    for (std::uint32_t p : {place::port_polish, place::engine_balance, place::displacement, place::computer}) {
        if (!fitted(e, p)) continue;
        const Row part = fetch(db, e.part(p));
        // Engine balancing alone in this group also moves the speed points and the rev limit, by
        // adding the row's amount: a point of 60 with 3 becomes 63.
        if (p == place::engine_balance) {
            add_to_curve(s, part[7]);
            s.set8(at::rev_limit, s.u8(at::rev_limit) + part[8]);
        }
        scale_torque(s, part, 0, 2);
    }
    if (fitted(e, place::natune)) {
        // This row has its own layout, with the torque factors at 4 and 6 instead of 0 and 2.
        const Row natune = fetch(db, e.part(place::natune));
        add_to_curve(s, natune[9]);
        s.set8(at::rev_limit, s.u8(at::rev_limit) + natune[10]);
        scale_torque(s, natune, 4, 6);
    }
    // Fetched without a fitted test, so the equipment must name a row even for a car that gains
    // nothing from it; factors of 100 keep the torque scales, and a zero row would clear them.
    const Row turbo = fetch(db, e.part(place::turbine_kit));
    scale_torque(s, turbo, 4, 6);
    s.set8(at::turbo_9, turbo[9]);
    s.set8(at::rev_limit, s.u8(at::rev_limit) + turbo[16]);
    s.set8(at::power_rev, s.u8(at::power_rev) + turbo[17]);
    s.set8(at::turbo_set_307, setting(e, 307));
    s.set8(at::turbo_set_308, setting(e, 308));
    s.set8(at::turbo_set_309, setting(e, 309));
    s.set8(at::turbo_set_310, setting(e, 310));
    s.set8(at::turbo_set_311, setting(e, 311));
    s.set8(at::turbo_set_312, setting(e, 312));
}

// Driveline parts scale the inertia terms; the exhaust parts scale the torque. The muffler's row.
Row driveline_parts(db::SpecDb& db, const Equipment& e, Spec& s) {
    if (fitted(e, place::flywheel)) scale_inertia(s, fetch(db, e.part(place::flywheel)));
    if (fitted(e, place::clutch)) {
        const Row clutch = fetch(db, e.part(place::clutch));
        scale_inertia(s, clutch);
        s.set8(at::clutch_7, clutch[7]);
    }
    if (fitted(e, place::propeller_shaft)) {
        const Row shaft = fetch(db, e.part(place::propeller_shaft));
        // The shaft's row is laid out differently from the flywheel's and clutch's: friction is
        // byte 3 here, not 4, and four signed terms follow instead of two.
        s.set16(at::friction, percent_u(s.u16(at::friction), shaft[3]));
        for (auto [field, n] : {std::pair{at::drive_4, 4}, {at::drive_6, 5}, {at::drive_8, 6}, {at::drive_10, 7}})
            s.set16(field, static_cast<std::uint32_t>(percent_s(s.i16(field), shaft[static_cast<std::size_t>(n)])));
    }
    // Stays a zero row when no muffler is fitted. It is returned because car_figures needs its
    // byte 6 for the drive code, which saves a second lookup.
    Row muffler;
    for (std::uint32_t p : {place::muffler, place::intercooler, place::supercharger}) {
        if (!fitted(e, p)) continue;
        const Row part = fetch(db, e.part(p));
        if (p == place::muffler) muffler = part;
        scale_torque(s, part, 0, 2);
    }
    return muffler;
}

// Stability and traction control levels, ballast and nitrous.
void driving_aids(db::SpecDb& db, const Program& program, const Equipment& e, Spec& s) {
    const Row ascc = fetch(db, e.part(place::ascc));
    s.set8(at::asm_level_1, level(ascc, 4, 5, 6, at_least_1(e, 343)));
    s.set8(at::ascc_8, ascc[8]);
    s.set8(at::asm_level_2, level(ascc, 10, 11, 12, setting(e, 344)));
    s.set8(at::asm_level_3, level(ascc, 15, 16, 17, at_least_1(e, 345)));
    s.set8(at::ascc_19, ascc[19]);
    s.set8(at::asm_level_4, level(ascc, 21, 22, 23, setting(e, 346)));
    // Packs four two-bit fields, lowest first, from row bytes 3, 9, 14 and 20: values 1, 2, 0 and
    // 3 give 0xC9.
    std::uint32_t flags = (ascc[3] & 3u) | (ascc[9] & 3u) << 2 | (ascc[14] & 3u) << 4 | (ascc[20] & 3u) << 6;
    // A raw setting of 0 means off, though the level above was computed as if it were 1. Setting
    // 343 clears the two low fields. Setting 345 clears the third, and the fourth as well when the
    // program byte is zero; aid_switches splits the flags by the same byte.
    if (setting(e, 343) == 0) flags &= 0xF0;
    if (setting(e, 345) == 0) flags &= program.b(0x6224A8) != 0 ? 0xCF : 0x0F;
    s.set8(at::asm_flags, flags);

    const Row tcs = fetch(db, e.part(place::tcsc));
    s.set8(at::tcs_on, tcs[5]);
    copy(s, at::tcs_3, tcs, 3, 2);
    s.set8(at::tcs_level, level(tcs, 6, 7, 8, at_least_1(e, 342)));
    if (setting(e, 342) == 0) s.set8(at::tcs_on, 0);

    s.set8(at::ballast, setting(e, 347));
    s.set8(at::ballast_place, setting(e, 348));

    if (fitted(e, place::nos)) {
        const Row nos = fetch(db, e.part(place::nos));
        s.set8(at::nitro_setting, setting(e, place::nos_setting));
        copy(s, at::nitro_0, nos, 0, 2);
    }
}

// The car row's drive code and category, unused gears and curve points, and the power and weight levels.
void car_figures(db::SpecDb& db, const Equipment& e, Spec& s, const Row& muffler) {
    const Row car = fetch(db, e.part(place::car));
    std::uint8_t drive_code = 0;
    // The test is needed because a missing row reads as zeros and would enter case 0, where a
    // muffler could turn the code into 1. In cases 0 and 3 the muffler row's byte 6 decides
    // between 1 and 0.
    if (car.found) {
        switch (car[17]) {
        case 1: drive_code = 3; break;
        case 2: drive_code = 2; break;
        case 0:
        case 3: drive_code = fitted(e, place::muffler) && muffler[6] != 0 ? 1 : 0; break;
        default: break;
        }
    }
    s.set8(at::car_drive_code, drive_code);
    s.set8(at::car_category, car[19]);
    s.set8(at::car_20, car[20]);

    const std::uint8_t gears = s.u8(at::gear_count);
    // Slots after the last gear up to slot 11 get 0xFFFF: with 6 gears, slots 7 to 11. Slots 0 and
    // 12 are left alone, and 11 or more gears blank nothing.
    for (std::uint32_t g = gears + 1u; g <= 11; ++g) s.set16(at::gear_settings + 2 * g, 0xFFFF);

    // Must follow engine_tuning: adding to the curve after this would change the 0xFF that marks
    // unused points.
    for (std::uint32_t k = s.u8(at::curve_points); k < 16; ++k) {
        s.set8(at::curve_rpm + k, 0xFF);
        s.set16(at::curve_torque + 2 * k, 0);
    }

    s.set8(at::power_percent, setting(e, place::power_level));
    s.set8(at::weight_percent, setting(e, place::weight_level));
    // A zero in the equipment means no override, so the engine's figure stands.
    if (const std::uint16_t scale = e.u16(place::spec_pair); scale != 0) s.set16(at::torque_scale, scale);
}

// The program's defaults and the surface's suspension, body ends, minimum pitch figures and steering curve.
void program_figures(const Program& program, int surface, Spec& s) {
    s.set8(at::spec_kind, 2);

    if (program.full_game) {
        s.set8(at::default_284, program.b(0x620E22));
        s.set8(at::default_274, program.b(0x620E23));
    }
    const std::uint8_t category = s.u8(at::car_category);
    // Categories 2 to 4 end with zeros here even after the program's values were loaded, so this
    // test has to follow them.
    if (category >= 2 && category <= 4) {
        s.set8(at::default_284, 0);
        s.set8(at::default_274, 0);
    }

    // On surfaces 2 and 3 a category 2 car gets its suspension changed on top of the copied part:
    // the ride heights and limits are raised by program bytes, while the two springs are replaced
    // outright.
    if (program.full_game && (surface == 2 || surface == 3) && category == 2) {
        s.set8(at::susp_110, 3);
        for (std::uint32_t block : {at::front_axle, at::rear_axle})
            s.set16(block + axle_at::susp_47, s.u16(block + axle_at::susp_47) + program.b(0x6224A1));
        for (std::uint32_t k = 0; k < 2; ++k) {
            s.set8(at::susp_45 + k, s.u8(at::susp_45 + k) + program.b(0x6224A2));
            s.set8(at::susp_49 + k, s.u8(at::susp_49 + k) + program.b(0x6224A3));
        }
        s.set16(at::ride_height_front, s.u16(at::ride_height_front) + program.b(0x6224A0));
        s.set16(at::ride_height_rear, s.u16(at::ride_height_rear) + program.b(0x6224A0));
        s.set8(at::front_axle + axle_at::spring, program.b(0x6224A4));
        s.set8(at::rear_axle + axle_at::spring, program.b(0x6224A5));
    }

    // The fallback for sizes that variation left at zero, so it must run after it. The half
    // truncates: a length of 4321 gives 2160 for each end.
    const auto half_length = static_cast<std::uint32_t>(s.i16(at::body_length) / 2);
    if (s.u16(at::body_front) == 0) s.set16(at::body_front, half_length);
    if (s.u16(at::body_rear) == 0) s.set16(at::body_rear, half_length);

    if (program.full_game) {
        // Both percentages start from chassis_29 itself, not from the derived values build_spec
        // stored, which they replace. A zero program byte keeps the stored value.
        if (const std::uint8_t pitch = program.b(0x620E15); pitch != 0)
            s.set8(at::chassis_29_a, percent_u(s.u8(at::chassis_29), pitch));
        if (const std::uint8_t roll = program.b(0x620E16); roll != 0)
            s.set8(at::chassis_29_b, percent_u(s.u8(at::chassis_29), roll));
    }

    // These are lower limits, so a value is raised but not reduced, and 0 means no limit. They
    // come after the percentages; raising chassis_29 earlier would also raise the two figures
    // derived from it.
    if (program.release == Release::europe) {
        for (auto [field, address] :
             {std::pair{at::chassis_29, 0x620E2Bu}, {at::chassis_29_a, 0x620E2Cu}, {at::chassis_29_b, 0x620E2Du}}) {
            const std::uint8_t least = program.b(address);
            if (least != 0 && least > s.u8(field)) s.set8(field, least);
        }
    }

    // The curve's sixth byte alone decides whether it counts as missing; then both six-byte halves
    // are replaced together.
    if (s.u8(at::steer_curve1 + 5) == 0) {
        s.set8(at::steer_curve1_count, 6);
        program_defaults(s, program, at::steer_curve1, at::steer_curve1 + 6, 0x6A4028);
    }

    if (s.u8(at::spec_426) == 0) s.set8(at::spec_426, 140);
    if (s.u8(at::spec_427) == 0) s.set8(at::spec_427, 100);

    // A computed level of exactly 100 switches this aid off, whatever the part's row said.
    if (s.u8(at::tcs_level) == 100) s.set8(at::tcs_on, 0);

    s.set8(at::tire_hdr_480, 1);
    for (std::uint32_t k = 0; k < 3; ++k) s.set8(at::tire_hdr_509 + k, 1);
    for (std::uint32_t k = 0; k < 4; ++k) s.set8(at::tire_hdr_498 + k, 1);
    s.set8(at::tire_hdr_502, 2);
    for (std::uint32_t k = 0; k < 4; ++k) s.set8(at::tire_hdr_516 + k, 2);
}

} // namespace

// Spreads settings 1 to `count` evenly from `lo` to `hi`: 5 steps from 10 to 50 give 30 at setting
// 3. The step term truncates toward zero, so a falling range of 4 steps from 10 to 5 gives 9 at
// setting 2. A count below 2 returns `lo`, which also avoids dividing by zero. The setting is not
// clamped, so one above `count` goes past `hi`.
std::uint8_t level_value(std::uint8_t count, std::uint8_t lo, std::uint8_t hi, std::uint32_t setting) {
    if (count < 2) return lo;
    const std::int32_t s = static_cast<std::int32_t>(setting & 0xFF);
    return static_cast<std::uint8_t>(lo + (hi - lo) * (s - 1) / (count - 1));
}

void build_spec(db::SpecDb& db, const Program& program, const Equipment& e, int surface, Spec& s) {
    // Clearing first matters beyond tidiness: later steps take a zero as "not given", so bytes
    // left from an earlier car would block their defaults.
    s.bytes.fill(0);
    // Neutral starting scales, needed before any part multiplies them.
    s.set8(at::torque_scale_base, 100);
    s.set16(at::torque_scale_top, 1000);

    brakes_and_steering(db, e, s);

    const Row front_tire = fetch(db, e.part(place::front_tire));
    const Row rear_tire = fetch(db, e.part(place::rear_tire));
    // The two tables differ in layout here.
    const std::uint8_t front_kind = front_tire[58];
    // The kinds are read before the tyres are stored because the chassis step needs them to pick
    // its rim figures.
    const std::uint8_t rear_kind = rear_tire[56];
    chassis_figures(db, e, s, front_kind, rear_kind);
    engine_and_drivetrain(db, e, s);
    suspension(db, e, s);
    differential(db, e, s);
    tires(db, s, front_tire, 0, e.part(place::grip_front_tire));
    tires(db, s, rear_tire, 1, e.part(place::grip_rear_tire));

    // Scaling starts once the base rows are in place; a base copy made after this would overwrite
    // the scaled values.
    weight_and_body(db, e, s);
    engine_tuning(db, e, s);
    const Row muffler = driveline_parts(db, e, s);
    driving_aids(db, program, e, s);

    variation(db, e, s);

    // Taken after lightening and the racing body have scaled chassis_29, and before
    // program_figures, which may replace or raise them. The second is halved with truncation: 45
    // gives 22.
    s.set8(at::chassis_29_a, s.u8(at::chassis_29));
    s.set8(at::chassis_29_b, s.u8(at::chassis_29) / 2);

    car_figures(db, e, s, muffler);
    program_figures(program, surface, s);

    tire_defaults(s);
}

// Returns bit 1 for tcs, 4 for asm and 8 for the extra switch; program bytes decide bits 2 and 16.
// Clearing an unwanted aid is lasting: a later call that wants it again finds it off until
// build_spec refills the Spec.
unsigned aid_switches(Spec& s, const Program& program, bool asm_wanted, bool tcs_wanted, bool extra_switch,
                      bool aids_off) {
    const bool want_asm = asm_wanted && !aids_off;
    const bool want_tcs = tcs_wanted && !aids_off;
    const std::uint8_t m = program.b(0x6224A8);
    // With a nonzero program byte the top two flag bits survive being switched off, and the mask
    // 0x3F below keeps them from counting as the aid being on.
    if (!want_asm) s.set8(at::asm_flags, m == 0 ? 0 : s.u8(at::asm_flags) & 0xC0);
    bool t = false;
    if (want_tcs) t = s.u8(at::tcs_on) != 0;
    else s.set8(at::tcs_on, 0);
    const bool a = want_asm && (s.u8(at::asm_flags) & (m == 0 ? 0xFF : 0x3F)) != 0;
    unsigned bits = (t ? 1u : 0u) | (a ? 4u : 0u) | (extra_switch ? 8u : 0u);
    // Bit 2 is fixed on at 3, follows asm at 2 and follows tcs at 1. With tcs on, asm off, no
    // extra switch, 1 here and 2 in the next switch, the result is 1 + 2 + 16 = 19.
    switch (program.b(0x620E09)) {
    case 3: bits |= 2; break;
    case 2: bits |= a ? 2 : 0; break;
    case 1: bits |= t ? 2 : 0; break;
    default: break;
    }
    switch (program.b(0x620E0B)) {
    case 2: bits |= 16; break;
    case 1: bits |= a ? 16 : 0; break;
    default: break;
    }
    return bits;
}

} // namespace kelv::sim
