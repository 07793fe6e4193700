/*
 * Copies a car's state between a Record and a flat run of snapshot bytes, in both directions. Each
 * direction makes two passes: first the exact car's members, whose places come from
 * `layout::place`, then the Extra members, whose places come from the fixed table `kEntries`.
 * Loading and storing use the same table and the same bounds test, so a span of a given length
 * yields the same fields both ways. The table is checked against the Extra struct while compiling;
 * the index check at the end is separate, and loading does not call it.
 */
#include "game/sim/snapshot.h"

#include "game/sim/layout.h"

#include <array>
#include <cstddef>
#include <cstring>
#include <tuple>
#include <utility>

namespace kelv::sim {

namespace {

// Makes one table row for a whole member of Extra, which may be nested. The lambda is there
// because a static_assert cannot stand inside an expression: it compares the member's real size
// with the stated width, then returns that width. A member that changes from 2 to 4 bytes
// therefore stops the build instead of being copied by half. The work offset has no such check and
// must be right as written.
#define KELV_ENTRY(member, work, width)                                                                          \
    SnapshotEntry {                                                                                              \
        static_cast<std::uint32_t>(offsetof(Extra, member)), work, [] {                                          \
            static_assert(sizeof(std::declval<Extra&>().member) == (width), "snapshot member width");            \
            return std::uint32_t{width};                                                                         \
        }()                                                                                                      \
    }

// The same for element `k` of a std::array member, with `k` also checked against the array's
// length. The place in Extra is computed, the place in the work area is given: `tire.steer_offset`
// 3 lies 3 * 4 = 12 bytes into its array but at 1092 in the snapshot. Work offsets need not follow
// the index; the four steer offsets are 236 bytes apart, and `speed.speed_state` runs 1744, 1636,
// 1632, 1968.
#define KELV_ELEM(member, k, work, width)                                                                        \
    SnapshotEntry {                                                                                              \
        static_cast<std::uint32_t>(offsetof(Extra, member) + (k) * (width)), work, [] {                          \
            static_assert(sizeof(std::declval<Extra&>().member[0]) == (width), "snapshot member width");         \
            static_assert((k) < std::tuple_size_v<decltype(std::declval<Extra&>().member)>);                     \
            return std::uint32_t{width};                                                                         \
        }()                                                                                                      \
    }

// Row order matters where two rows name the same bytes. On storing, `aid.capacity_copy` overwrites
// `drive.fuel.tank` at 1488, and the eight `phase.mood` bytes at 1928 to 1935 overwrite
// `motor_store` and `charge_word`, so a change made only to the earlier member does not reach the
// snapshot. Keep `kSnapshotEntries` in step with the rows: one too many stops the build, but one
// too few leaves a zeroed entry of width 0 at the end, which copies nothing. The furthest row ends
// at 1968 + 4 = 1972.
constexpr std::array<SnapshotEntry, kSnapshotEntries> kEntries{
    KELV_ELEM(tire.steer_offset, 0, 384, 4),
    KELV_ELEM(tire.slip_curve_value, 0, 448, 4),
    KELV_ELEM(tire.slip_force_term, 0, 1332, 4),
    KELV_ELEM(tire.steer_offset, 1, 620, 4),
    KELV_ELEM(tire.slip_curve_value, 1, 684, 4),
    KELV_ELEM(tire.slip_force_term, 1, 1336, 4),
    KELV_ELEM(tire.steer_offset, 2, 856, 4),
    KELV_ELEM(tire.slip_curve_value, 2, 920, 4),
    KELV_ELEM(tire.slip_force_term, 2, 1340, 4),
    KELV_ELEM(tire.steer_offset, 3, 1092, 4),
    KELV_ELEM(tire.slip_curve_value, 3, 1156, 4),
    KELV_ELEM(tire.slip_force_term, 3, 1344, 4),
    KELV_ENTRY(tire.mean_slip, 1392, 4),
    KELV_ELEM(tire.combine_mode, 0, 577, 1),
    KELV_ELEM(tire.combine_mode, 1, 813, 1),
    KELV_ELEM(tire.combine_mode, 2, 1049, 1),
    KELV_ELEM(tire.combine_mode, 3, 1285, 1),
    KELV_ENTRY(chassis.mass_with_fuel, 1496, 4),
    KELV_ELEM(chassis.lateral_force, 0, 568, 4),
    KELV_ELEM(chassis.lateral_force, 1, 804, 4),
    KELV_ELEM(chassis.lateral_force, 2, 1040, 4),
    KELV_ELEM(chassis.lateral_force, 3, 1276, 4),
    KELV_ENTRY(chassis.yaw_lag, 1856, 4),
    KELV_ENTRY(chassis.yaw_lag_step, 1860, 4),
    KELV_ENTRY(chassis.aero_mode, 1735, 1),
    KELV_ENTRY(chassis.aero_term, 1688, 4),
    KELV_ENTRY(drive.ratio_factor, 1564, 4),
    KELV_ENTRY(drive.shift_direction, 1908, 1),
    KELV_ELEM(drive.shift_bytes, 0, 1909, 1),
    KELV_ELEM(drive.shift_bytes, 1, 1910, 1),
    KELV_ELEM(drive.shift_bytes, 2, 1911, 1),
    KELV_ENTRY(drive.fuel.burnt, 1476, 4),
    KELV_ENTRY(drive.fuel.burnt_mark, 1480, 4),
    KELV_ENTRY(drive.fuel.distance_mark, 1484, 4),
    KELV_ENTRY(drive.fuel.economy_timer, 1473, 1),
    KELV_ENTRY(drive.fuel.economy, 1474, 2),
    KELV_ENTRY(drive.fuel.nitrous_power, 1504, 4),
    KELV_ENTRY(drive.fuel.nitrous_left, 1508, 4),
    KELV_ENTRY(drive.fuel.nitrous_timer, 1512, 1),
    KELV_ENTRY(drive.fuel.tank, 1488, 4),
    KELV_ENTRY(drive.fuel.fuel, 1492, 4),
    KELV_ENTRY(drive.shift_scale, 131, 1),
    KELV_ENTRY(drive.hybrid.motor_store, 1928, 4),
    KELV_ENTRY(drive.hybrid.charge_word, 1932, 4),
    KELV_ELEM(drive.hybrid.box_state, 0, 1936, 1),
    KELV_ELEM(drive.hybrid.box_state, 1, 1937, 1),
    KELV_ENTRY(aid.indicator_a, 1396, 4),
    KELV_ENTRY(aid.indicator_a_rate, 1400, 4),
    KELV_ENTRY(aid.indicator_b, 1404, 4),
    KELV_ENTRY(aid.indicator_b_rate, 1408, 4),
    KELV_ENTRY(aid.hold_term, 1728, 4),
    KELV_ENTRY(aid.capacity_copy, 1488, 4),
    KELV_ENTRY(aid.amount_copy, 1492, 4),
    KELV_ENTRY(aid.tcs_throttle, 1864, 4),
    KELV_ENTRY(aid.tcs_term, 1868, 4),
    KELV_ENTRY(aid.penalty_steps, 1810, 2),
    KELV_ENTRY(aid.aid_mode, 1735, 1),
    KELV_ENTRY(aid.aid_flags, 1513, 1),
    KELV_ENTRY(aid.ascc_active, 1788, 1),
    KELV_ENTRY(aid.tcs_state, 1789, 1),
    KELV_ENTRY(aid.indicators_on, 85, 1),
    KELV_ENTRY(aid.bvex_level, 129, 1),
    KELV_ELEM(aid.wheel_brake_flags, 0, 492, 1),
    KELV_ELEM(aid.wheel_brake_flags, 1, 728, 1),
    KELV_ELEM(aid.wheel_brake_flags, 2, 964, 1),
    KELV_ELEM(aid.wheel_brake_flags, 3, 1200, 1),
    KELV_ENTRY(input.steer_kind, 1351, 1),
    KELV_ENTRY(input.steer_prev, 1368, 2),
    KELV_ENTRY(input.steer_prev2, 1370, 2),
    KELV_ELEM(input.pad_steer_last, 0, 1372, 2),
    KELV_ELEM(input.pad_steer_last, 1, 1374, 2),
    KELV_ENTRY(input.steer_level, 1376, 4),
    KELV_ENTRY(input.ramp_dir, 1384, 1),
    KELV_ENTRY(input.steer_class, 1385, 1),
    KELV_ENTRY(input.follow_rate, 1416, 4),
    KELV_ENTRY(input.active_prev, 1444, 4),
    KELV_ENTRY(input.bvex_hold, 1733, 1),
    KELV_ELEM(input.line_point, 0, 1824, 4),
    KELV_ELEM(input.line_point, 1, 1828, 4),
    KELV_ELEM(input.line_point, 2, 1832, 4),
    KELV_ENTRY(input.line_cell, 1836, 4),
    KELV_ENTRY(input.lean_rate, 1892, 4),
    KELV_ENTRY(input.input_value, 1916, 4),
    KELV_ELEM(input.input_bytes, 0, 49, 1),
    KELV_ELEM(input.input_bytes, 1, 50, 1),
    KELV_ENTRY(input.bvex_byte, 84, 1),
    KELV_ENTRY(input.bvex_command5, 130, 1),
    KELV_ELEM(input.bvex_level_values, 0, 132, 4),
    KELV_ELEM(input.bvex_level_values, 1, 136, 4),
    KELV_ELEM(wear.wear, 0, 524, 4),
    KELV_ELEM(wear.wear_level, 0, 532, 1),
    KELV_ELEM(wear.wear, 1, 760, 4),
    KELV_ELEM(wear.wear_level, 1, 768, 1),
    KELV_ELEM(wear.wear, 2, 996, 4),
    KELV_ELEM(wear.wear_level, 2, 1004, 1),
    KELV_ELEM(wear.wear, 3, 1232, 4),
    KELV_ELEM(wear.wear_level, 3, 1240, 1),
    KELV_ENTRY(body.body_mass_with_fuel, 1500, 4),
    KELV_ENTRY(body.attitude_term_a, 1724, 4),
    KELV_ENTRY(body.lean_term, 1412, 4),
    KELV_ENTRY(body.lean_state, 1888, 4),
    KELV_ELEM(body.terrain, 0, 556, 4),
    KELV_ELEM(body.wheel_body_word, 0, 572, 4),
    KELV_ELEM(body.wheel_body_byte, 0, 576, 1),
    KELV_ELEM(body.terrain, 1, 792, 4),
    KELV_ELEM(body.wheel_body_word, 1, 808, 4),
    KELV_ELEM(body.wheel_body_byte, 1, 812, 1),
    KELV_ELEM(body.terrain, 2, 1028, 4),
    KELV_ELEM(body.wheel_body_word, 2, 1044, 4),
    KELV_ELEM(body.wheel_body_byte, 2, 1048, 1),
    KELV_ELEM(body.terrain, 3, 1264, 4),
    KELV_ELEM(body.wheel_body_word, 3, 1280, 4),
    KELV_ELEM(body.wheel_body_byte, 3, 1284, 1),
    KELV_ELEM(steer.offset_rate, 0, 380, 4),
    KELV_ELEM(steer.compliance_angle, 0, 560, 4),
    KELV_ELEM(steer.compliance_rate, 0, 564, 4),
    KELV_ELEM(steer.offset_rate, 1, 616, 4),
    KELV_ELEM(steer.compliance_angle, 1, 796, 4),
    KELV_ELEM(steer.compliance_rate, 1, 800, 4),
    KELV_ELEM(steer.offset_rate, 2, 852, 4),
    KELV_ELEM(steer.compliance_angle, 2, 1032, 4),
    KELV_ELEM(steer.compliance_rate, 2, 1036, 4),
    KELV_ELEM(steer.offset_rate, 3, 1088, 4),
    KELV_ELEM(steer.compliance_angle, 3, 1268, 4),
    KELV_ELEM(steer.compliance_rate, 3, 1272, 4),
    KELV_ENTRY(steer.follow, 1896, 4),
    KELV_ENTRY(steer.follow_rate, 1900, 4),
    KELV_ENTRY(steer.follow_accel, 1904, 4),
    KELV_ENTRY(near.near_state, 48, 1),
    KELV_ENTRY(near.contact_level, 88, 4),
    KELV_ELEM(near.zone_flags, 0, 92, 1),
    KELV_ELEM(near.zone_flags, 1, 93, 1),
    KELV_ELEM(near.zone_flags, 2, 94, 1),
    KELV_ELEM(near.zone_flags, 3, 95, 1),
    KELV_ELEM(near.zone_flags, 4, 96, 1),
    KELV_ELEM(near.zone_flags, 5, 97, 1),
    KELV_ELEM(near.zone_flags, 6, 98, 1),
    KELV_ELEM(near.zone_flags, 7, 99, 1),
    KELV_ENTRY(near.contact_car, 101, 1),
    KELV_ENTRY(near.threat_car, 103, 1),
    KELV_ELEM(near.zone_distance, 0, 108, 4),
    KELV_ELEM(near.zone_distance, 1, 112, 4),
    KELV_ENTRY(near.threat_gap, 116, 4),
    KELV_ENTRY(near.threat_closing, 120, 4),
    KELV_ENTRY(near.near_byte, 126, 1),
    KELV_ENTRY(near.course_rate, 1876, 4),
    KELV_ELEM(near.speed_part_state, 0, 1686, 1),
    KELV_ELEM(near.speed_part_state, 1, 1687, 1),
    KELV_ENTRY(near.level2, 1692, 4),
    KELV_ELEM(phase.mood, 0, 1928, 1),
    KELV_ELEM(phase.mood, 1, 1929, 1),
    KELV_ELEM(phase.mood, 2, 1930, 1),
    KELV_ELEM(phase.mood, 3, 1931, 1),
    KELV_ELEM(phase.mood, 4, 1932, 1),
    KELV_ELEM(phase.mood, 5, 1933, 1),
    KELV_ELEM(phase.mood, 6, 1934, 1),
    KELV_ELEM(phase.mood, 7, 1935, 1),
    KELV_ENTRY(phase.judge_off, 1462, 1),
    KELV_ENTRY(phase.judged_out, 1463, 1),
    KELV_ENTRY(phase.pit_flags, 1468, 2),
    KELV_ENTRY(phase.phase_byte, 1790, 1),
    KELV_ENTRY(phase.message_steps, 1791, 1),
    KELV_ENTRY(phase.hit_strength, 1804, 4),
    KELV_ENTRY(phase.hit_kind, 1808, 1),
    KELV_ENTRY(phase.hit_value, 1809, 1),
    KELV_ENTRY(phase.penalty_flag, 1842, 1),
    KELV_ENTRY(phase.hit_count, 1843, 1),
    KELV_ENTRY(phase.hit_flags, 1844, 1),
    KELV_ENTRY(phase.hit_steps, 1845, 1),
    KELV_ELEM(phase.wheels_out, 0, 1840, 1),
    KELV_ELEM(phase.wheels_out, 1, 1841, 1),
    KELV_ENTRY(pit_wait_steps, 1872, 2),
    KELV_ELEM(pit_answer, 0, 1874, 1),
    KELV_ELEM(pit_answer, 1, 1875, 1),
    KELV_ENTRY(start_setting, 1887, 1),
    KELV_ENTRY(setup_byte, 1467, 1),
    KELV_ENTRY(release_steps, 1684, 2),
    KELV_ENTRY(force_fade_steps, 1847, 1),
    KELV_ELEM(setup_bytes, 0, 1460, 1),
    KELV_ELEM(setup_bytes, 1, 1464, 1),
    KELV_ELEM(setup_bytes, 2, 1466, 1),
    KELV_ELEM(setup_bytes, 3, 1734, 1),
    KELV_ELEM(setup_bytes, 4, 1846, 1),
    KELV_ENTRY(setup_word, 1504, 4),
    KELV_ENTRY(setup_word_b, 1816, 4),
    KELV_ENTRY(setup_flag, 1732, 1),
    KELV_ELEM(speed.speed_state, 0, 1744, 4),
    KELV_ELEM(speed.speed_state, 1, 1636, 4),
    KELV_ELEM(speed.speed_state, 2, 1632, 4),
    KELV_ELEM(speed.speed_state, 3, 1968, 4),
    KELV_ENTRY(sway_input, 1364, 4),
    KELV_ELEM(tail_words, 0, 1912, 4),
    KELV_ELEM(tail_words, 1, 1916, 4),
    KELV_ELEM(tail_words, 2, 1920, 4),
    KELV_ELEM(tail_words, 3, 1924, 4),
};

#undef KELV_ENTRY
#undef KELV_ELEM

// The copy rule: a field moves only when its whole width lies inside the span.
bool inside(std::uint64_t offset, std::uint64_t width, std::size_t size) { return offset + width <= size; }

} // namespace

// A view of the constant table, valid for the whole run of the program; the caller owns nothing.
std::span<const SnapshotEntry> snapshot_entries() { return kEntries; }

// Overlays the snapshot on the record without resetting it first, so after a short span the record
// mixes new values with those it held before.
void load_car_record(Record& record, std::span<const std::uint8_t> snapshot) {
    const std::size_t n = snapshot.size();
    // An empty span has no field to give, and its data pointer may be null, so both passes are
    // skipped.
    if (n == 0) return;
    // Visits the car's members one by one; the name and the number are ignored, and only the image
    // offset decides where the bytes lie.
    torv::sim::exact::fields(record.car, [&](const char*, int, std::uint32_t image_offset, auto& member) {
        const layout::Place at = layout::place(image_offset);
        // The kind is tested along with the bounds because an offset of any other kind does not
        // count from the start of the snapshot.
        if (at.kind != layout::Kind::work_area || !inside(at.offset, sizeof(member), n)) return;
        // memcpy needs no alignment in the snapshot and keeps the exact bits, even those of a NaN.
        // No byte order is converted.
        std::memcpy(&member, snapshot.data() + at.offset, sizeof(member));
    });
    // Entry offsets count bytes from the start of Extra, and an unsigned char pointer may access
    // any object's bytes.
    auto* extra = reinterpret_cast<unsigned char*>(&record.extra);
    for (const SnapshotEntry& e : kEntries) {
        // With 1494 bytes, the tank at 1488 is loaded since it ends at 1492, but the fuel at 1492
        // would end at 1496 and keeps its old value.
        if (inside(e.work_offset, e.width, n)) std::memcpy(extra + e.extra_offset, snapshot.data() + e.work_offset, e.width);
    }
}

// The mirror of `load_car_record`. Bytes that no field names are left alone, so a new buffer
// should be cleared or filled by the caller beforehand if its gaps matter.
void store_car_record(const Record& record, std::span<std::uint8_t> snapshot) {
    const std::size_t n = snapshot.size();
    if (n == 0) return;
    torv::sim::exact::fields(record.car, [&](const char*, int, std::uint32_t image_offset, const auto& member) {
        const layout::Place at = layout::place(image_offset);
        if (at.kind != layout::Kind::work_area || !inside(at.offset, sizeof(member), n)) return;
        std::memcpy(snapshot.data() + at.offset, &member, sizeof(member));
    });
    // The table pass comes second here too, so an entry would win over a car member placed on the
    // same bytes.
    const auto* extra = reinterpret_cast<const unsigned char*>(&record.extra);
    for (const SnapshotEntry& e : kEntries) {
        if (inside(e.work_offset, e.width, n)) std::memcpy(snapshot.data() + e.work_offset, extra + e.extra_offset, e.width);
    }
}

// Forwards to the two-part form, so both apply the same limits.
bool indices_in_range(const Record& record) { return indices_in_range(record.car, record.extra); }

bool indices_in_range(const torv::sim::exact::Car& car, const Extra& extra) {
    // The limit is the array's own length, so it follows if the array is resized. The comparison
    // is unsigned: gear 9 passes with ten ratios, 10 fails, and a negative value would fail as
    // well.
    if (car.gear >= extra.drive.d.ratio.size()) return false;
    // One wheel out of range is enough to refuse the whole car; surface 23 passes and 24 does not.
    for (const auto& w : car.w)
        if (w.surface >= rules::kSurfaces) return false;
    return true;
}

} // namespace kelv::sim
