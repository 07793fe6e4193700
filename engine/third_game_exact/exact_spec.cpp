/*
 * Assembles a car's spec by copying database record bytes and equipment settings to fixed offsets,
 * then adjusting them in place. build_spec drives it: it clears the spec, may swap the tyres, lays
 * down the base parts, applies the tuning parts one after another, and finally derives the
 * dependent fields and fills gaps. The helpers write through one wrapper over the caller's array,
 * so each step sees what earlier steps left. Order therefore matters: a factor must follow the
 * base value it scales, and a fallback must follow whatever could have set the field. Zero often
 * means "not given" in the last stage.
 */
#include "engine/third_game_exact/exact_spec.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_float.h"
#include "engine/base/wrapping.h"
#include "engine/third_game_exact/part_record.h"
#include "engine/third_game_exact/special_kind.h"

namespace torv::sim::exact {

namespace {

using data::TableId;
using Rec = sim::detail::PartRecord;
using Table = ProgramData::Table;

// The spec under construction.
struct S {
    // A reference to the caller's array, so writes take effect at once and later scalings read
    // them back.
    ExactSpec& bytes;

    std::uint8_t b(std::size_t k) const { return bytes[k]; }
    // Only the low byte is kept, so sums stored through here wrap at 256: 250 + 10 becomes 4.
    void b(std::size_t k, std::uint32_t v) { bytes[k] = static_cast<std::uint8_t>(v); }
    std::uint16_t u16(std::size_t k) const { return ByteView(bytes).u16(k); }
    std::int16_t s16(std::size_t k) const { return static_cast<std::int16_t>(u16(k)); }
    void u16(std::size_t k, std::uint32_t v) { put_le16_at(bytes, k, static_cast<std::uint16_t>(v)); }

    // Part factors: unsigned and rounded down for u8 and u16 fields, signed and truncated
    // toward zero for s16 fields; stored in the field's width.
    void scale_u8(std::size_t k, std::uint32_t factor) { b(k, b(k) * factor / 100u); }
    // The product cannot overflow: 65535 × 65535 still fits in unsigned 32 bits. Only the quotient
    // is cut to the field's 16 bits.
    void scale_u16(std::size_t k, std::uint32_t factor, std::uint32_t divisor = 100) { u16(k, u16(k) * factor / divisor); }
    void scale_s16(std::size_t k, std::uint32_t factor, std::int32_t divisor = 100) {
        // The field is sign-extended before the multiplication, so −15 at 50 percent gives −750 /
        // 100 = −7, not −8.
        u16(k, static_cast<std::uint32_t>(s16(k) * static_cast<std::int32_t>(factor) / divisor));
    }
    // Bytes [at, at + n) from record bytes [from, from + n).
    void copy(std::size_t at, const Rec& r, std::size_t from, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) bytes[at + i] = r.b(from + i);
    }
};

// Level interpolation in signed 32-bit integers: l + ((L − 1) × (h − l)) / (c − 1) for a count
// c of 2 or more, else l; the low byte of the result.
std::uint8_t interp(std::uint32_t level_word, const Rec& r, std::size_t c, std::size_t l, std::size_t h) {
    // With count 5, low 10 and high 20, level 3 gives 10 + 2 × 10 / 4 = 15. The level is not
    // clamped: level 0 gives 10 + (−10 / 4) = 8. A missing record has count 0 and returns its low
    // value, 0.
    const std::int32_t count = r.b(c), low = r.b(l), high = r.b(h);
    if (count < 2) return static_cast<std::uint8_t>(low);
    const std::int32_t level = static_cast<std::int32_t>(level_word);
    const std::int32_t span = wrapping_mul(wrapping_sub(level, 1), high - low);
    return static_cast<std::uint8_t>(wrapping_add(low, span / (count - 1)));
}

// A little-endian console float of the record, to an integer, low 16 bits.
std::uint32_t float_to_int(const Rec& r, std::size_t k) { return static_cast<std::uint32_t>(ee::to_int(ee::F{r.u32(k)})); }

// Moves the engine-speed points and the rev limit up by plain additions, then scales the torque
// gains. It shifts all 16 point bytes, used or not; build_spec overwrites the unused ones
// afterwards.
void rpm_tune(S& s, const Rec& r) {
    for (std::size_t i = 0; i < 16; ++i) s.b(114 + i, s.b(114 + i) + r.b(17));
    s.b(111, s.b(111) + r.b(18));
    s.scale_u16(164, r.b(19));
    s.scale_u8(166, r.b(20));
}

// Shared by the flywheel and the clutch, whose records hold these factors at the same bytes. With
// both fitted the factors compound: 100 by 90 and then 85 goes to 90 and then 76.
void flywheel(S& s, const Rec& r) {
    s.scale_u16(108, r.b(17));
    s.scale_u16(106, r.b(18));
    s.scale_s16(210, r.b(19));
    s.scale_s16(212, r.b(20));
}

// Top torque gain and lowest-speed gain by the part's bytes 17 and 18.
void torque_gain(S& s, const Rec& r) {
    s.scale_u16(164, r.b(17));
    s.scale_u8(166, r.b(18));
}

// A record by id; id 0 is no record.
Rec lookup(const data::CarDatabase& db, TableId table, std::uint64_t id) {
    return id == 0 ? Rec{} : sim::detail::part_record(db, table, id);
}

// Fills the three compound blocks of one axle, then that axle's size bytes. The tyre record holds
// three compound ids from byte 32 and three force ids from byte 64, eight bytes each.
void tire(const data::CarDatabase& db, S& s, const Rec& tyre, bool rear) {
    const std::size_t a = rear ? 1 : 0;
    for (std::size_t i = 0; i < 3; ++i) {
        // The front takes blocks 0 to 2 and the rear 3 to 5; the rear's middle compound starts at
        // 322 + 112 × 4 = 770.
        const std::size_t t = kTyreBlocksAt + kTyreBlockSize * (3 * a + i);
        const Rec compound = lookup(db, TableId::tire_compound, tyre.u64(32 + 8 * i));
        const Rec force = lookup(db, TableId::tire_force_vol, tyre.u64(64 + 8 * i));
        // Each of these five constants sits directly before a run copied below and divides its
        // length: 8 before 16 bytes, 6 before 18, 18 and 12, and 4 before 8. They are written even
        // when the compound record is missing.
        s.b(t + 2, 8);
        s.b(t + 19, 6);
        s.b(t + 38, 6);
        s.b(t + 57, 4);
        s.b(t + 94, 6);
        s.b(t + 0, compound.b(8));
        s.b(t + 1, compound.b(9));
        s.copy(t + 3, compound, 18, 16);
        s.copy(t + 20, compound, 34, 18);
        s.copy(t + 39, compound, 52, 18);
        s.copy(t + 58, compound, 10, 8);
        s.copy(t + 95, compound, 70, 12);
        s.b(t + 107, compound.b(82));
        // The force record fills 75..84 and 87..89 only. Zeros among these bytes are what
        // tyre_block_defaults later replaces.
        s.copy(t + 75, force, 8, 10);
        s.copy(t + 87, force, 18, 3);
    }
    // Size bytes go in front and rear pairs: width at 282, rim at 284, profile at 286, with the
    // rear one byte on. gear_generator reads the same record bytes 8, 9 and 10.
    const Rec size = lookup(db, TableId::tire_size, tyre.u64(24));
    s.b(284 + a, size.b(8));
    s.b(282 + a, size.b(10));
    s.b(286 + a, size.b(9));
    if (a == 0) {
        s.b(288, 4);
        s.b(289, 4);
    }
}

// Completes block 0 from its own bytes first, because it is the fallback for the other five.
// Another block with a zero byte 87 therefore takes block 0's byte 87, not its own byte 75. With k
// at 0 the inner loop copies a byte onto itself and changes nothing.
void tyre_block_defaults(S& s) {
    const std::size_t t0 = kTyreBlocksAt;
    if (s.b(t0 + 87) == 0) s.b(t0 + 87, s.b(t0 + 75));
    if (s.b(t0 + 88) == 0) s.b(t0 + 88, s.b(t0 + 76));
    if (s.b(t0 + 89) == 0) s.b(t0 + 89, s.b(t0 + 84));
    for (std::size_t k = 0; k < 6; ++k) {
        const std::size_t t = kTyreBlocksAt + kTyreBlockSize * k;
        if (s.b(t + 1) == 0) s.b(t + 1, 45);
        for (std::size_t j = 75; j <= 90; ++j)
            if (s.b(t + j) == 0) s.b(t + j, s.b(t0 + j));
    }
}

// Six speeds then six angles of a steering curve: program table 10's bytes 0..5 and 8..13.
void default_lock_curve(S& s, const ProgramData& data, std::size_t at) {
    // Writes 12 bytes without a gap, skipping bytes 6 and 7 of the table. Written at 240, the
    // curve ends at 251, just short of the next curve's leading byte at 252.
    for (std::uint32_t i = 0; i < 6; ++i) {
        s.b(at + i, data.b(Table::spec_lock_curve, i));
        s.b(at + 6 + i, data.b(Table::spec_lock_curve, 8 + i));
    }
}

} // namespace

// Changes the equipment only in the tyre swap. Settings words go in as they are, as a level for
// interp, or cut to the field's width.
void build_spec(const data::CarDatabase& db, const ProgramData& data, Equipment& equipment, int tyre_choice,
                int category, bool swap_tyres, ExactSpec& spec) {
    // Later steps rely on this clearing: parts that are not fitted leave their fields at 0, and
    // the fallbacks near the end test for 0.
    spec.fill(0);
    S s{spec};
    const auto& w = equipment.settings;

    if (swap_tyres) {
        // Category 2 asks for compound 12 whatever the tyre choice; category 1 never swaps; other
        // categories ask for 11 only when the choice is non-zero. Each axle is searched separately
        // and keeps its tyre if nothing is found.
        int wanted = -1;
        if (category == 2) wanted = 12;
        else if (tyre_choice != 0 && category != 1) wanted = 11;
        if (wanted >= 0) {
            const auto compound = static_cast<std::uint8_t>(wanted);
            if (const auto id = detail::find_car_tire(db, TableId::front_tire, equipment.car, compound)) equipment.part[28] = id;
            if (const auto id = detail::find_car_tire(db, TableId::rear_tire, equipment.car, compound)) equipment.part[29] = id;
        }
    }
    // A table's id doubles as its slot index. These lambdas read the live slots, so the tyre
    // lookups below see the swapped ids.
    const auto part = [&](TableId t) { return equipment.part[static_cast<std::size_t>(t)]; };
    const auto rec = [&](TableId t) { return lookup(db, t, part(t)); };
    const auto fitted = [&](TableId t) { return part(t) != 0; };

    // Neutral starting gains, needed before any torque part scales them: factors 105 and 110 take
    // 1000 to 1050 and then 1155.
    s.u16(164, 1000);
    s.b(166, 100);

    const Rec brake = rec(TableId::brake);
    s.copy(222, brake, 17, 3);

    const Rec controller = rec(TableId::brake_controller);
    s.b(266, interp(w[11], controller, 17, 18, 19));
    s.b(267, interp(w[12], controller, 21, 22, 23));

    const Rec steer = rec(TableId::steer);
    s.b(53, steer.b(17));
    // Left at 0 without a steering record, which is the signal for the default curve below. Byte
    // 239 is set regardless, so its curve needs a different test.
    if (steer.found) s.b(252, 6);
    s.copy(253, steer, 18, 12);
    s.b(226, 6);
    s.copy(227, steer, 30, 12);
    s.b(239, 6);
    s.copy(240, steer, 42, 12);

    const Rec chassis = rec(TableId::chassis);
    s.b(44, chassis.b(16));
    // The offset wraps in the byte: a record value of 200 is stored as 324 − 256 = 68.
    s.b(54, chassis.b(18) + 124u);
    s.b(55, chassis.b(30) + 124u);
    s.u16(36, chassis.u16(24));
    s.u16(42, chassis.u16(26));
    s.b(46, chassis.b(28));
    s.b(49, chassis.b(29));
    s.u16(26, chassis.u16(20));

    const Rec engine = rec(TableId::engine);
    // Copies all 16 torque values; those past the point count in byte 113 are blanked near the
    // end.
    for (std::size_t i = 0; i < 16; ++i) s.u16(130 + 2 * i, engine.u16(24 + 2 * i));
    s.u16(162, engine.b(66) * 10u);
    s.b(201, engine.b(67));
    s.b(110, engine.b(68));
    s.b(111, engine.b(69));
    s.b(112, engine.b(70));
    s.copy(114, engine, 71, 16);
    s.b(113, engine.b(87));

    const Rec drive = rec(TableId::drivetrain);
    s.b(180, drive.b(19));
    s.b(178, drive.b(20));
    s.b(179, drive.b(21));
    // Base values for the flywheel, clutch and propeller shaft factors further down, so they must
    // be in place first.
    s.u16(108, drive.u16(22));
    s.u16(210, drive.u16(24));
    s.u16(212, drive.u16(26));
    s.u16(206, drive.u16(28));
    s.u16(208, drive.u16(30));
    s.u16(106, drive.u16(32));

    const Rec gear = rec(TableId::gear);
    // The ratios come from the settings and only the gear count from the record, so a player's own
    // ratios take effect here.
    for (std::size_t i = 0; i < 9; ++i) s.u16(182 + 2 * i, w[i]);
    s.b(203, w[9]);
    s.b(200, gear.b(17));
    if (static_cast<int>(data.behaviour.follows(Rule::gear_part_spec)) >= 3) s.b(225, gear.b(48));

    const Rec susp = rec(TableId::suspension);
    // Bytes 75..87 repeat the layout of 59..71 sixteen bytes further on, with their own settings
    // and record bytes, so an edit to one group usually has a twin. Neighbouring interpolations
    // such as 63 and 65 share one level count but have separate end values.
    s.b(59, interp(w[39], susp, 71, 72, 73));
    s.b(60, susp.b(41));
    s.b(61, susp.b(92));
    s.b(62, susp.b(112));
    s.b(63, interp(w[31], susp, 43, 44, 45));
    s.b(64, susp.b(113));
    s.b(65, interp(w[32], susp, 43, 47, 48));
    s.b(66, susp.b(114));
    s.b(67, interp(w[33], susp, 50, 51, 52));
    s.b(68, susp.b(115));
    s.b(69, interp(w[34], susp, 50, 54, 55));
    s.b(70, susp.b(120));
    s.b(71, susp.b(122));
    s.b(75, interp(w[40], susp, 75, 76, 77));
    s.b(76, susp.b(42));
    s.b(77, susp.b(93));
    s.b(78, susp.b(116));
    s.b(79, interp(w[35], susp, 57, 58, 59));
    s.b(80, susp.b(117));
    s.b(81, interp(w[36], susp, 57, 61, 62));
    s.b(82, susp.b(118));
    s.b(83, interp(w[37], susp, 64, 65, 66));
    s.b(84, susp.b(119));
    s.b(85, interp(w[38], susp, 64, 68, 69));
    s.b(86, susp.b(121));
    s.b(87, susp.b(123));
    s.copy(98, susp, 94, 2);
    s.copy(100, susp, 29, 4);
    // The four source groups are not in order: 290, 294, 298 and 302 take record bytes 96, 104,
    // 100 and 108.
    s.copy(290, susp, 96, 4);
    s.copy(294, susp, 104, 4);
    s.copy(298, susp, 100, 4);
    s.copy(302, susp, 108, 4);
    s.b(90, w[21]);
    s.b(91, w[22]);
    s.b(92, w[23]);
    s.b(93, w[24]);
    s.b(94, w[29]);
    s.b(95, w[30]);
    s.b(96, w[25]);
    s.b(97, w[26]);
    s.b(58, w[27]);
    s.b(74, w[28]);

    const Rec lsd = rec(TableId::lsd);
    s.b(214, lsd.b(17));
    s.b(215, lsd.b(27));
    for (std::size_t i = 0; i < 6; ++i) s.b(216 + i, w[41 + i]);

    tire(db, s, rec(TableId::front_tire), false);
    tire(db, s, rec(TableId::rear_tire), true);

    if (fitted(TableId::lightweight)) {
        const Rec light = rec(TableId::lightweight);
        // Per thousand here, but percent for byte 46: a value of 1200 with factor 950 becomes
        // 1140.
        s.scale_s16(42, light.u16(18), 1000);
        s.scale_u8(46, light.b(17));
    }

    // Applied without a fitted test, so the slot has to name a record: a missing one reads as
    // factor 0 and clears 42 and 46.
    const Rec modify = rec(TableId::racing_modify);
    s.scale_s16(42, modify.u16(48), 1000);
    s.scale_u8(46, modify.b(56));
    s.b(50, modify.b(57));
    s.u16(38, modify.u16(50));
    s.u16(40, modify.u16(52));
    s.b(104, modify.b(61));
    s.b(105, modify.b(62));
    s.b(56, modify.b(63));
    s.b(57, modify.b(64));
    s.b(51, w[13]);
    s.b(52, w[14]);
    s.u16(32, float_to_int(modify, 40));
    s.u16(34, float_to_int(modify, 44));
    s.u16(28, float_to_int(modify, 32));
    s.u16(30, float_to_int(modify, 36));
    // The multiplier is the float 10000.0, which keeps four decimal places in an integer field.
    s.u16(22, static_cast<std::uint32_t>(ee::to_int(ee::mul(ee::F{modify.u32(68)}, ee::F{0x461C4000u}))));

    // Each factor rounds down before the next one applies, so the order of parts is part of the
    // result: 100 by 105, 110, 109 ends at 125, but by 110, 109, 105 at 124.
    if (fitted(TableId::port_polish)) torque_gain(s, rec(TableId::port_polish));
    if (fitted(TableId::engine_balance)) rpm_tune(s, rec(TableId::engine_balance));
    if (fitted(TableId::displacement)) torque_gain(s, rec(TableId::displacement));
    if (fitted(TableId::computer)) torque_gain(s, rec(TableId::computer));
    if (fitted(TableId::na_tune)) rpm_tune(s, rec(TableId::na_tune));
    if (fitted(TableId::turbine_kit)) {
        const Rec turbo = rec(TableId::turbine_kit);
        s.scale_u16(164, turbo.u16(28));
        s.scale_u8(166, turbo.b(27));
        s.b(167, turbo.b(17));
        s.b(111, s.b(111) + turbo.b(24));
        s.b(112, s.b(112) + turbo.b(25));
        // The settings reach 170..175 only with a turbine kit fitted; otherwise these bytes stay
        // 0.
        s.b(172, w[15]);
        s.b(170, w[16]);
        s.b(174, w[17]);
        s.b(173, w[18]);
        s.b(171, w[19]);
        s.b(175, w[20]);
    }
    if (fitted(TableId::flywheel)) flywheel(s, rec(TableId::flywheel));
    if (fitted(TableId::clutch)) {
        const Rec clutch = rec(TableId::clutch);
        flywheel(s, clutch);
        s.b(204, clutch.b(21));
    }
    // The console applies port polish a second time here.
    if (fitted(TableId::port_polish)) torque_gain(s, rec(TableId::port_polish));
    if (fitted(TableId::propeller_shaft)) {
        const Rec shaft = rec(TableId::propeller_shaft);
        s.scale_u16(108, shaft.b(17));
        s.scale_s16(210, shaft.b(18));
        s.scale_s16(212, shaft.b(19));
        s.scale_s16(206, shaft.b(20));
        s.scale_s16(208, shaft.b(21));
    }
    if (fitted(TableId::muffler)) torque_gain(s, rec(TableId::muffler));
    if (fitted(TableId::intercooler)) torque_gain(s, rec(TableId::intercooler));
    if (fitted(TableId::ascc)) {
        const Rec ascc = rec(TableId::ascc);
        s.b(268, interp(w[51], ascc, 17, 20, 21));
        s.b(269, ascc.b(19));
        s.b(273, interp(w[52], ascc, 24, 25, 26));
        s.b(276, interp(w[53], ascc, 30, 31, 32));
        s.b(277, ascc.b(34));
        s.b(278, interp(w[54], ascc, 35, 36, 37));
        // Packs four two-bit values, lowest first from bytes 23, 22, 29 and 28: values 1, 2, 0 and
        // 3 give 1 + 8 + 0 + 192 = 201.
        s.b(265, (ascc.b(23) & 3u) | (ascc.b(22) & 3u) << 2 | (ascc.b(29) & 3u) << 4 | (ascc.b(28) & 3u) << 6);
    }
    if (fitted(TableId::tcsc)) {
        const Rec tcsc = rec(TableId::tcsc);
        s.b(272, tcsc.b(19));
        s.b(270, tcsc.b(20));
        s.b(271, tcsc.b(23));
        s.b(279, interp(w[48], tcsc, 18, 21, 22));
    }

    // Taken from byte 46 after the lightweight and racing modification factors, so both copies
    // follow the final value.
    s.b(48, s.b(46) / 2u);
    s.b(47, s.b(46));
    // Marks unused forward ratios: with 5 gears, entries 6 and 7 at 194 and 196 become 0xFFFF.
    const std::uint32_t gears = s.b(200);
    if (gears <= 6)
        for (std::size_t g = gears + 1; g <= 7; ++g) s.u16(182 + 2 * g, 0xFFFF);
    // Runs after the tuning parts, which shift unused points too. With 12 points, bytes 126..129
    // become 255 and the torques at 154..161 become 0.
    const std::uint32_t points = s.b(113);
    for (std::size_t l = points; l < 16; ++l) {
        s.b(114 + l, 255);
        s.u16(130 + 2 * l, 0);
    }
    // A non-zero setting replaces the engine's own value; 0 keeps it.
    if (w[50] != 0) s.u16(162, w[50]);
    s.b(15, 9);
    const bool late_builder = static_cast<int>(data.behaviour.follows(Rule::spec_builder)) >= 3;
    if (late_builder)
        if (const std::uint8_t k = special_kind(data, equipment.car)) s.b(17, k);
    // Values from the racing modification win; where they came out as 0, half the chassis value at
    // 26 is used, so 2501 gives 1250.
    if (s.s16(28) == 0) s.u16(28, static_cast<std::uint32_t>(s.s16(26) / 2));
    if (s.s16(30) == 0) s.u16(30, static_cast<std::uint32_t>(s.s16(26) / 2));
    s.b(45, modify.size() >= 17 && modify.b(16) != 0 ? 1 : 0);
    s.b(16, 2);
    if (s.b(252) == 0) {
        s.b(252, 6);
        default_lock_curve(s, data, 253);
    }
    // Byte 245 is the sixth speed of the curve at 240; a zero there means the record gave no
    // usable curve.
    if (s.b(245) == 0) {
        s.b(239, 6);
        default_lock_curve(s, data, 240);
    }
    // Undoes what the ascc and tcsc parts wrote, except byte 279, so it has to follow both.
    if (category == 2)
        for (std::size_t k : {265, 268, 269, 270, 271, 272, 273, 276, 277, 278}) s.b(k, 0);
    if (s.b(274) == 0) s.b(274, 100);
    if (s.b(275) == 0) s.b(275, late_builder ? 90 : 100);
    if (s.b(279) == 100) s.b(272, 0);
    s.b(18, 1);
    for (std::uint32_t i = 0; i < 16; ++i) s.b(306 + i, data.b(Table::spec_surface_classes, i));
    // Needs both axles' blocks in place, since front values fill gaps in the rear.
    tyre_block_defaults(s);
}

} // namespace torv::sim::exact
