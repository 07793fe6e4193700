// A car's figures, box, paints, chips and mod body fit over database rows from the input:
// rows of the tables the figures read (table, id, length, bytes), the part labels that find
// them, two cars with default chassis parts, and a mod car wearing the other; then the A-Vex
// points over figures from the rest. Every figure read is a value of the rows or a default,
// paints come sorted, a chip is zero or marked found, points stay in range.

#include "fuzz/support/fuzz_input.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/race/visuals/car_figures.h"
#include "game/race/visuals/mod_car_body.h"
#include "tests/support/spec_fixtures.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

using kelv::db::PartTable;

// Hands out the input from the front. Past the end every read gives 0, so the set-up code below
// needs no length checks and a short input still builds a whole database.
struct Take {
    std::span<const std::uint8_t> bytes;
    std::size_t at = 0;
    bool done() const { return at >= bytes.size(); }
    std::uint8_t u8() { return at < bytes.size() ? bytes[at++] : 0; }
    std::uint32_t u32() { return u8() | u8() << 8 | u8() << 16 | static_cast<std::uint32_t>(u8()) << 24; }
};

// Matched by index with kPrefixes, so the two lists must keep the same order. Row picks 0 to 6
// also index this one.
constexpr unsigned kKinds[] = {PartTable::Chassis,   PartTable::RacingModify, PartTable::Suspension,
                               PartTable::Engine,    PartTable::FrontTire,    PartTable::RearTire,
                               PartTable::TireSize};
// The last entry is null and must not reach std::string, which is why the label loop stops after
// six.
constexpr const char* kPrefixes[] = {"ch_", "rm_", "su_", "en_", "ft_", "rt_", nullptr};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Take in{{data, size}};
    kelv::test::PartDb db;
    const int rows = in.u8() % 24;
    for (int r = 0; r < rows && !in.done(); ++r) {
        const unsigned pick = in.u8() % 9;
        // Ids stay below 8 here, in the labels and in the default chassis parts, so that they
        // often meet. Two rows may share a table and id.
        const std::uint32_t id = in.u8() % 8;
        std::vector<std::uint8_t> row(in.u8() % 160);
        // A row longer than the remaining input is filled up with zeros.
        for (auto& b : row) b = in.u8();
        if (pick < 7) db.row(kKinds[pick], id, row);
        else if (pick == 7) db.variation(id, row);
        else db.table_row("CAR_VARIATION_american", id, row);
    }
    for (std::size_t k = 0; k < 6; ++k) {
        // The low three bits choose the labels independently: 5 gives the "car" and "carx" ones,
        // and 0 adds no label list for this table.
        const std::uint8_t labels = in.u8();
        std::vector<std::pair<std::string, std::uint32_t>> list;
        if (labels & 1) list.emplace_back(std::string(kPrefixes[k]) + "car", in.u8() % 8);
        if (labels & 2) list.emplace_back(std::string(kPrefixes[k]) + "car_b", in.u8() % 8);
        if (labels & 4) list.emplace_back(std::string(kPrefixes[k]) + "carx", in.u8() % 8);
        // With bit 3 of the next byte set the table's own kind is passed; otherwise one more byte
        // takes its place, so the kind may disagree with the table.
        if (!list.empty()) db.labels(kelv::db::part_table_name(kKinds[k]), list, in.u8() & 8 ? kKinds[k] : in.u8());
    }
    db.car_parts("car", 1, {}, 11, {{PartTable::Chassis, in.u8() % 8}});
    db.car_parts("body", 2, {}, 12, {{PartTable::Chassis, in.u8() % 8}});
    // 11 is the number given to "car" above. Without this row that car has no default parts label.
    if (in.u8() & 1) db.labels("DEFAULT_PARTS", {{"df_pt_car", 11}});
    return kelv::fuzz::guarded([&] {
        kelv::db::SpecDb& spec_db = db.db();
        const kelv::race::CarSpec spec = kelv::race::read_car_spec(spec_db, "car");
        // Each range test is a negated "inside", so a NaN fails it too; asking for v < 0 or v >=
        // 70 would let one through.
        for (float v : {spec.wheelbase, spec.front_ride_height, spec.rear_ride_height, spec.front_tyre_width,
                        spec.rear_tyre_width, spec.front_rim_radius, spec.rear_rim_radius})
            if (!(v >= 0 && v < 70)) __builtin_trap();
        if (spec.rpm_high < spec.rpm_low || spec.rpm_low < 100 || spec.rpm_high > 26000) __builtin_trap();
        const std::vector<std::int32_t> paints = kelv::race::car_paints(spec_db, "car");
        if (!std::is_sorted(paints.begin(), paints.end())) __builtin_trap();
        const auto chip = kelv::race::paint_chip(spec_db, "car", paints.empty() ? 0 : static_cast<std::uint32_t>(paints[0]));
        // A zero first word demands zeros in the other three. Otherwise bit 24 must be set:
        // 0x01000005 passes, 0x00000005 traps.
        if (chip[0] == 0 ? (chip[1] | chip[2] | chip[3]) != 0 : (chip[0] & 0x1000000u) == 0) __builtin_trap();
        (void)kelv::race::car_box(spec_db, "car");
        kelv::db::ModCarDef def;
        def.label = "car";
        def.donor = "body";
        // Entered only now, so the spec, paint, chip and box reads above ran without a mod car
        // under this label.
        spec_db.mod_cars()->defs["car"] = def;
        if (const auto body = kelv::race::mod_car_body(spec_db, "car", false, 0, 0)) {
            if (!body->has_fit || body->model) __builtin_trap();
            // NaN, zero and negatives fail the first half of the test, and positive infinity the
            // second.
            for (float v : {body->fit.length, body->fit.wheelbase, body->fit.width, body->fit.height,
                            body->fit.wanted_length, body->fit.wanted_wheelbase, body->fit.wanted_width,
                            body->fit.wanted_height})
                if (!(v > 0) || !std::isfinite(v)) __builtin_trap();
            if (body->key().size() >= kelv::race::kBodyKeyBytes) __builtin_trap();
        }
        std::vector<torv::ee::F> figures;
        while (!in.done() && figures.size() < 20) figures.push_back(in.u32());
        // The second argument never exceeds the figure count: fewer than 20 figures means the
        // input ran out and this byte reads as 0, while 20 figures allow 0 to 20.
        const std::uint32_t points = kelv::race::avex_points(figures, in.u8() % 21, false, (size & 1) != 0);
        if (points > 200) __builtin_trap();
    });
}
