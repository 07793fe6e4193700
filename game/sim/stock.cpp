/*
 * Fills an Equipment record for a car from the database. The part list comes first: each part kind
 * is put at its place, followed by a variation where the database has one. The default settings
 * are read next from the rows of the parts just placed, and the gears are computed last on the
 * finished record. Part rows that are absent or too short are passed over, so the settings they
 * would supply keep the values of a fresh Equipment.
 */
#include "game/sim/stock.h"

#include "engine/base/bytes.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/sim/gears.h"

#include <algorithm>
#include <cstring>

namespace kelv::sim {

namespace {

// The byte place of each part kind 1 to 26.
constexpr std::uint32_t kPlaceOfKind[27] = {
    0,           place::brake,         place::brake_controller, place::suspension,   place::ascc,
    place::tcsc, place::chassis,       place::racing_modify,    place::lightweight,  place::steer,
    place::drivetrain, place::gear,    place::engine,           place::natune,       place::turbine_kit,
    place::port_polish, place::engine_balance, place::displacement, place::computer, place::intercooler,
    place::muffler, place::clutch,     place::flywheel,         place::propeller_shaft, place::lsd,
    place::front_tire, place::rear_tire,
};

// The start clamped to [low, high]; high when low exceeds high.
unsigned clamp_start(unsigned low, unsigned high, unsigned start) { return std::min(std::max(low, start), high); }
// A start counted from 1 up to `count`: with a count of 5, a start of 0 gives 1 and a start of 9
// gives 5. The lower bound is applied first, so a count of 0 gives 0.
unsigned count_start(unsigned count, unsigned start) { return std::min(std::max(start, 1u), count); }

// The row of the part at `where` when it is fitted and at least `length` bytes long.
bool fitted_row(db::SpecDb& db, const Equipment& e, std::uint32_t where, std::size_t length, torv::ByteView& row) {
    // A part id carries the kind in its upper 32 bits and the row's id in its lower 32, and both
    // are needed to find the row.
    const std::int64_t id = e.part(where);
    if (id == kNoPart) return false;
    row = db::part_row(db, static_cast<unsigned>(static_cast<std::uint64_t>(id) >> 32), static_cast<std::uint32_t>(id));
    // The length has to cover the highest offset the caller then reads, so a new read in a block
    // of settings() must stay below the length passed there; 21 for the drivetrain covers byte 20.
    return row.size() >= length;
}

void settings(db::SpecDb& db, Equipment& e) {
    torv::ByteView r;
    if (fitted_row(db, e, place::gear, 45, r)) {
        e.set_u16(272, r.u16(22));
        for (std::uint32_t i = 0; i < 11; ++i) e.set_u16(274 + 2 * i, r.u16(2 * i));
        // One clamped value goes to both 296 and 300: with limits 100 and 200, a start of 250 is
        // stored as 200 in each.
        const unsigned setting = clamp_start(r.u16(24), r.u16(26), r.u16(28));
        e.set_u16(296, static_cast<std::uint16_t>(setting));
        e.bytes[298] = static_cast<std::uint8_t>(clamp_start(r.u8(38), r.u8(39), r.u8(40)));
        e.set_u16(300, static_cast<std::uint16_t>(setting));
    }
    if (fitted_row(db, e, place::drivetrain, 21, r)) e.bytes[302] = static_cast<std::uint8_t>(clamp_start(r.u8(18), r.u8(19), r.u8(20)));
    if (fitted_row(db, e, place::brake_controller, 11, r)) {
        e.bytes[303] = static_cast<std::uint8_t>(count_start(r.u8(3), r.u8(6)));
        e.bytes[304] = static_cast<std::uint8_t>(count_start(r.u8(7), r.u8(10)));
    }
    if (fitted_row(db, e, place::racing_modify, 29, r)) {
        e.bytes[305] = static_cast<std::uint8_t>(clamp_start(r.u8(13), r.u8(14), r.u8(15)));
        e.bytes[306] = static_cast<std::uint8_t>(clamp_start(r.u8(16), r.u8(17), r.u8(18)));
    }
    if (fitted_row(db, e, place::turbine_kit, 18, r))
        for (std::uint32_t i = 0; i < 6; ++i) e.bytes[307 + i] = static_cast<std::uint8_t>(r.u8(10 + i));
    if (fitted_row(db, e, place::suspension, 111, r)) {
        e.bytes[313] = static_cast<std::uint8_t>(clamp_start(r.u8(15), r.u8(16), r.u8(17)));
        e.bytes[314] = static_cast<std::uint8_t>(clamp_start(r.u8(18), r.u8(19), r.u8(20)));
        e.set_u16(316, static_cast<std::uint16_t>(clamp_start(r.u16(0), r.u16(2), r.u16(4))));
        e.set_u16(318, static_cast<std::uint16_t>(clamp_start(r.u16(6), r.u16(8), r.u16(10))));
        e.bytes[320] = static_cast<std::uint8_t>(r.u8(41));
        e.bytes[321] = static_cast<std::uint8_t>(r.u8(44));
        e.bytes[322] = static_cast<std::uint8_t>(clamp_start(r.u8(52), r.u8(53), r.u8(54)));
        e.bytes[323] = static_cast<std::uint8_t>(clamp_start(r.u8(55), r.u8(56), r.u8(57)));
        e.bytes[324] = static_cast<std::uint8_t>(r.u8(58));
        e.bytes[325] = static_cast<std::uint8_t>(r.u8(59));
        // Each pair holds the offsets of a count and of a start. Some counts serve two starts:
        // byte 72 bounds both byte 75, stored at 326, and byte 78, stored at 327.
        constexpr std::uint32_t kPairs[10][2] = {{72, 75}, {72, 78}, {79, 82}, {79, 85}, {86, 89},
                                                 {86, 92}, {93, 96}, {93, 99}, {102, 105}, {106, 109}};
        for (std::uint32_t i = 0; i < 10; ++i)
            e.bytes[326 + i] = static_cast<std::uint8_t>(count_start(r.u8(kPairs[i][0]), r.u8(kPairs[i][1])));
    }
    if (fitted_row(db, e, place::lsd, 27, r)) {
        // Offsets of low, high and start triples, in the order of the output rather than of the
        // row: 336 comes from bytes 4 to 6, 337 from 16 to 18, 338 from 8 to 10.
        constexpr std::uint32_t kTriples[6] = {4, 16, 8, 20, 12, 24};
        for (std::uint32_t i = 0; i < 6; ++i)
            e.bytes[336 + i] = static_cast<std::uint8_t>(clamp_start(r.u8(kTriples[i]), r.u8(kTriples[i] + 1), r.u8(kTriples[i] + 2)));
    }
    if (fitted_row(db, e, place::tcsc, 10, r)) e.bytes[342] = static_cast<std::uint8_t>(count_start(r.u8(6), r.u8(9)));
    if (fitted_row(db, e, place::ascc, 25, r)) {
        constexpr std::uint32_t kPairs[4][2] = {{4, 7}, {10, 13}, {15, 18}, {21, 24}};
        for (std::uint32_t i = 0; i < 4; ++i)
            e.bytes[343 + i] = static_cast<std::uint8_t>(count_start(r.u8(kPairs[i][0]), r.u8(kPairs[i][1])));
    }
}

} // namespace

bool parts_equipment(db::SpecDb& db, const db::CarParts& parts, Equipment& out) {
    out = Equipment();
    out.set_part(place::car, static_cast<std::int64_t>(parts.id));
    for (unsigned k = 1; k <= 26; ++k) {
        const db::PartRef& ref = parts.parts[k - 1];
        // The list's mark for a missing part is translated to the record's kNoPart, the value
        // fitted_row tests for.
        out.set_part(kPlaceOfKind[k], ref.id == db::kNoPart ? kNoPart : part_id(k, ref.id));
    }
    if (const db::Table* table = db.table("CAR_VARIATION_american")) {
        std::size_t first = 0;
        // Only the first of the car's variations is taken. Without a row, or with one shorter than
        // 8 bytes, variation and paint stay as they were.
        if (table->rows(parts.id, first) != 0) {
            const auto row = table->at(first);
            if (row.size() >= 8) {
                std::int64_t v;
                // Copied bytewise because the row's data need not be aligned for a 64-bit value;
                // the bytes are taken in the machine's own order.
                std::memcpy(&v, row.data(), 8);
                out.set_part(place::variation, v);
                out.bytes[place::paint] = 0;
            }
        }
    }
    settings(db, out);
    out.bytes[347] = out.bytes[348] = 0;
    return true;
}

bool stock_equipment(db::SpecDb& db, const std::string& label, Equipment& out) {
    const auto parts = db::car_parts(db, label);
    if (!parts) return false;
    return parts_equipment(db, *parts, out);
}

bool stock_car(db::SpecDb& db, const Program& program, const std::string& label, Equipment& out) {
    if (!stock_equipment(db, label, out)) return false;
    computed_gears(db, program, out);
    return true;
}

} // namespace kelv::sim
