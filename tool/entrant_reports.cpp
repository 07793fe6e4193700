/*
 * Builds cars through the simulation's own equipment code and prints what came out, as raw bytes
 * or as differences from the car as sold. For a comparison, an entrant's database row is turned
 * into two sets of equipment, which are compared place by place; a spec is then built from each
 * for power and weight. The single report and the list share these steps, but the list reduces
 * them to counts and totals. Raw bytes take another route, through the code that equips a grid
 * entry.
 */
#include "tool/entrant_reports.h"

#include "tool/commands.h"

#include "game/db/parts.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/sim/ai/opponent_equipment.h"
#include "game/sim/gears.h"
#include "game/sim/record/equipment.h"
#include "game/sim/record/spec.h"
#include "game/sim/stock.h"

#include <cmath>
#include <cstdio>
#include <optional>

namespace kelvtool {

namespace {

using kelv::sim::Equipment;

// A built car's shown figures.
struct Figures {
    float power = 0;
    int power_rpm = 0;
    int weight = 0;
};

// Builds a full spec from the equipment and reads the figures off it, so a changed part shows up
// here only through its effect on the spec. Peak power and its rpm are computed from the spec,
// while weight is read directly as a 16-bit field.
Figures figures(kelv::db::SpecDb& db, const kelv::sim::Program& program, const Equipment& equipment) {
    kelv::sim::Spec spec{};
    kelv::sim::build_spec(db, program, equipment, 0, spec);
    const kelv::sim::SpecFigures f = kelv::sim::spec_figures(spec);
    return {f.peak_power, f.peak_power_rpm, spec.i16(kelv::sim::spec_at::weight)};
}

// The output setting is 16 bits wide, so both of its bytes, 0x15E and 0x15F, have to be left out.
bool own_column(std::uint32_t at) { return at == kAsccSetting || at == kOutputSetting || at == kOutputSetting + 1; }

// An entrant and the same car as sold, both built.
struct Pair {
    kelv::db::Opponent opponent;
    Equipment entrant, sold;
};

// The opponent must be filled in before the call, as both builds start from it. When the entrant
// fails, the sold car is not attempted, so after false neither equipment should be used.
bool build_pair(kelv::db::SpecDb& db, const kelv::sim::Program& program, Pair& pair) {
    return kelv::sim::ai::opponent_equipment(db, program, pair.opponent, pair.entrant) &&
           kelv::sim::stock_car(db, program, pair.opponent.car_label, pair.sold);
}

} // namespace

std::string part_name(kelv::db::SpecDb& db, std::int64_t id) {
    if (id == kelv::sim::kNoPart) return "none";
    // The upper half of the id picks the table and the lower half the row: 0x0000000300000005 is
    // row 5 of kind 3. A miss at any of the three lookups below falls through to the decimal id.
    const auto kind = static_cast<unsigned>(static_cast<std::uint64_t>(id) >> 32);
    if (const char* table = kelv::db::part_table_name(kind))
        if (const kelv::db::Labels* labels = db.labels(table))
            if (const std::string* label = labels->label(static_cast<std::uint32_t>(id))) return *label;
    return std::to_string(id);
}

int parts_differing(const Equipment& a, const Equipment& b) {
    int n = 0;
    // The end is inclusive: 30 ids of 8 bytes, the last filling 0x108 to 0x10F, right before the
    // first setting.
    for (std::uint32_t at = kFirstPartPlace; at <= kLastPartPlace; at += 8) n += a.part(at) != b.part(at);
    return n;
}

int settings_differing(const Equipment& a, const Equipment& b) {
    int n = 0;
    // Counts bytes, not whole settings: a 16-bit value that changes in both bytes adds 2.
    for (std::uint32_t at = kFirstSetting; at <= kLastSetting; ++at) n += !own_column(at) && a.u8(at) != b.u8(at);
    return n;
}

// Written as a negated <= because a comparison with NaN is false, which makes NaN differ; a plain
// > would call it equal. A gap of exactly 0.5 still counts as the same.
bool powers_differ(float a, float b) { return !(std::fabs(a - b) <= kSamePower); }

void print_events(const kelv::db::RaceEvents& events, std::FILE* out) {
    for (const std::string& label : events.labels()) {
        const std::optional<kelv::db::RaceEvent> e = events.event(label);
        if (!e) continue;
        // Of the throttle, braking and arcs values only the first of each is printed.
        std::fprintf(out, "%-28s %-20s laps %3d grid %2d pool %3zu  drivers %d/%d/%d band %d/%d\n", e->label.c_str(),
                     e->course_label.c_str(), static_cast<int>(e->laps), static_cast<int>(e->grid),
                     events.pool_entries(e->id).size(), e->throttle[0], e->braking[0], e->arcs[0], e->slow_pct,
                     e->fast_pct);
    }
}

bool print_equipment(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                     const std::string& label, std::FILE* out, std::FILE* err) {
    kelv::sim::ai::GridEntry entry;
    entry.car = label;
    entry.paint = -1;
    // The id is optional, so a row with id 0 still counts as found. A label that names both a car
    // and an entrant is built as the entrant.
    if (const kelv::db::Labels* entrants = db.labels("ENEMY_CARS"); entrants && entrants->id(label))
        entry.enemy = label;
    Equipment equipment;
    if (!kelv::sim::ai::entry_equipment(db, program, events, entry, equipment)) {
        fail(out, err, label + ": the car cannot be built");
        return false;
    }
    for (std::size_t i = 0; i < kShownEquipment; ++i)
        std::fprintf(out, "%02x%s", equipment.bytes[i], (i + 1) % 16 == 0 ? "\n" : " ");
    // 376 bytes make 23 full lines and one of 8, which the loop leaves open; this ends it.
    std::fprintf(out, "\n");
    return true;
}

int print_entrant(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                  const std::string& label, std::FILE* out, std::FILE* err) {
    const kelv::db::Labels* entrants = db.labels("ENEMY_CARS");
    const std::optional<std::uint32_t> id = entrants ? entrants->id(label) : std::nullopt;
    std::optional<kelv::db::Opponent> opponent = id ? events.opponent(*id) : std::nullopt;
    if (!opponent) return fail(out, err, "no ENEMY_CARS row " + label);
    Pair pair{std::move(*opponent), {}, {}};
    // Refers to the opponent inside the pair, since the optional's own value has been moved from.
    const kelv::db::Opponent& o = pair.opponent;
    if (!build_pair(db, program, pair)) return fail(out, err, o.label + ": the car cannot be built");
    std::fprintf(out, "%s: car %s, parts %s, settings %s\n", o.label.c_str(), o.car_label.c_str(),
                 o.parts_label.c_str(), o.param_label.c_str());
    for (std::uint32_t at = kFirstPartPlace; at <= kLastPartPlace; at += 8)
        if (pair.entrant.part(at) != pair.sold.part(at))
            std::fprintf(out, "  part +0x%02X: %s (as sold %s)\n", at, part_name(db, pair.entrant.part(at)).c_str(),
                         part_name(db, pair.sold.part(at)).c_str());
    // Unlike the counts in the list, this loop does not leave out 0x157, 0x15E and 0x15F, so it
    // can print more settings than the list counts for the same entrant.
    for (std::uint32_t at = kFirstSetting; at <= kLastSetting; ++at)
        if (pair.entrant.u8(at) != pair.sold.u8(at))
            std::fprintf(out, "  setting +0x%03X: %d (as sold %d)\n", at, pair.entrant.u8(at), pair.sold.u8(at));
    const Figures mine = figures(db, program, pair.entrant), sold = figures(db, program, pair.sold);
    std::fprintf(out, "  %.0f PS at %d rpm, %d kg (as sold %.0f PS, %d kg)\n", mine.power, mine.power_rpm, mine.weight,
                 sold.power, sold.weight);
    return 0;
}

int print_entrants(kelv::db::SpecDb& db, const kelv::sim::Program& program, const kelv::db::RaceEvents& events,
                   std::FILE* out, std::FILE* err) {
    const kelv::db::Labels* entrants = db.labels("ENEMY_CARS");
    if (!entrants) return fail(out, err, "the database has no ENEMY_CARS labels");
    // The list is copied: building cars may load other lists into the database.
    const std::vector<std::pair<std::string, std::uint32_t>> rows = entrants->entries;
    int count = 0, built = 0, parts = 0, settings = 0, power = 0, weight = 0;
    for (const auto& [label, id] : rows) {
        std::optional<kelv::db::Opponent> opponent = events.opponent(id);
        if (!opponent) continue;
        // Counted before the build, so the final line's rows include cars that cannot be built,
        // but not labels without an opponent.
        ++count;
        Pair pair{std::move(*opponent), {}, {}};
        if (!build_pair(db, program, pair)) {
            std::fprintf(out, "%-40s cannot be built\n", label.c_str());
            continue;
        }
        ++built;
        const int part_count = parts_differing(pair.entrant, pair.sold);
        const int setting_count = settings_differing(pair.entrant, pair.sold);
        const Figures mine = figures(db, program, pair.entrant), sold = figures(db, program, pair.sold);
        std::fprintf(out,
                     "%-40s %-28s parts %2d settings %2d  %4.0f PS %4d kg  (as sold %4.0f PS %4d kg)  ascc %d output %d\n",
                     label.c_str(), pair.opponent.car_label.c_str(), part_count, setting_count, mine.power, mine.weight,
                     sold.power, sold.weight, pair.entrant.u8(kAsccSetting), pair.entrant.u16(kOutputSetting));
        // The totals count entrants, not differences: one with five changed parts adds 1.
        parts += part_count > 0;
        settings += setting_count > 0;
        // Uses the unrounded powers, so the printed columns can mislead: 100.4 and 100.6 print as
        // 100 and 101 yet count as the same, while 99.6 and 100.4 both print as 100 and count as
        // different. Weights are whole numbers and compared exactly.
        power += powers_differ(mine.power, sold.power);
        weight += mine.weight != sold.weight;
    }
    std::fprintf(out, "%d rows, %d built; parts differ on %d, settings on %d, power on %d, weight on %d\n", count, built,
                 parts, settings, power, weight);
    // Cars that could not be built do not change the result; they show only in their own lines and
    // in the gap between rows and built.
    return 0;
}

} // namespace kelvtool
