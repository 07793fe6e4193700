/*
 * Recognises a Forelap build by searching its image for a fixed list of routine signatures, and
 * holds the constant data that goes with that build. The `locate` overloads that take a program or
 * a bare image both end in the one that takes routine records, which does the search and fills the
 * result. The table places and lesson rules are fixed data that do not depend on whether a search
 * succeeded.
 */
#include "game/sim/program_tables_forelap.h"

#include "engine/sim/exact/code_index.h"
#include "game/sim/program.h"

namespace kelv::sim {
namespace {

using Table = torv::sim::exact::ProgramData::Table;

// List order is the order of `places` in the result.
constexpr ForelapProgram::Routine kRoutineList[] = {
    {"the car spec builder (Pistaro 3's spec)", 0xeddea1d3d2f80984ull, 310, 0x404620},
    {"  its chassis helper", 0xc99099db52f39217ull, 27, 0x404CC8},
    {"  its engine helper", 0x50d8261453ac5305ull, 80, 0x404D38},
    {"the database's loader (specdb/VX4_FORELAP1000)", 0xe2904343275a6171ull, 203, 0x4070E0},
    {"a part's row by its id", 0x2b547f42bd3b6366ull, 12, 0x407520},
};

constexpr ForelapLessonRules lesson(std::uint8_t first, std::uint8_t second, std::array<std::uint8_t, 5> group,
                                    std::array<std::int16_t, 4> values, std::int16_t last) {
    return {first, second, group, values, last};
}

// Value-initialised first, so records not set below, k[1] to k[24] (lessons 2 to 25), stay all
// zero.
constexpr std::array<ForelapLessonRules, kForelapLessons> lessons() {
    std::array<ForelapLessonRules, kForelapLessons> k{};
    k[0] = lesson(50, 0, {}, {}, 0);
    k[25] = lesson(0, 0, {94, 0, 0, 0, 0}, {-37, 0, 0, 0}, 0);
    k[26] = lesson(0, 0, {94, 0, 0, 0, 0}, {-32, 0, 0, 0}, 0);
    k[27] = lesson(0, 0, {50, 0, 0, 0, 0}, {-26, 0, 0, 0}, 0);
    k[28] = lesson(0, 0, {100, 0, 0, 0, 0}, {200, 0, 0, 0}, 0);
    k[29] = lesson(0, 0, {170, 0, 0, 0, 0}, {400, 0, 0, 0}, 0);
    k[30] = lesson(0, 0, {80, 0, 0, 0, 0}, {400, 0, 0, 0}, 0);
    k[31] = lesson(0, 0, {80, 80, 80, 0, 0}, {50, 0, -35, 0}, 0);
    k[32] = lesson(0, 0, {150, 150, 150, 0, 0}, {160, 75, -65, 0}, 0);
    k[33] = lesson(0, 0, {80, 80, 80, 0, 0}, {450, 230, 190, 0}, 0);
    // Lesson 35, the one record that fills all five group bytes and `last`.
    k[34] = lesson(0, 0, {80, 80, 80, 80, 80}, {1950, 1500, 1200, 980}, 600);
    k[35] = lesson(0, 100, {}, {}, 0);
    return k;
}

constexpr std::array<ForelapLessonRules, kForelapLessons> kLessons = lessons();

} // namespace

const std::span<const ForelapProgram::Routine> ForelapProgram::kRoutines{kRoutineList};

ForelapProgram ForelapProgram::locate(std::span<const std::uint8_t> image, std::uint32_t base) {
    return locate(image, base, kRoutines);
}

// Each result keeps the `what` pointer of its routine, so a caller's own strings must outlive the
// returned object.
ForelapProgram ForelapProgram::locate(std::span<const std::uint8_t> image, std::uint32_t base,
                                      std::span<const Routine> routines) {
    const torv::sim::exact::CodeIndex index(image, base, 0, {.mix_loaded_data = true});
    ForelapProgram program;
    program.recognized = true;
    for (const Routine& r : routines) {
        const std::vector<std::uint32_t> found = index.find(r.signature, r.words);
        Place place{r.what, 0, "not found"};
        // Only a single match counts: with none or several the address stays 0. A lone match at
        // another address is still recorded, but clears `recognized` below.
        if (found.size() == 1 && found.front() != 0) place = {r.what, found.front(), "its code"};
        if (place.address != r.address) program.recognized = false;
        program.places.push_back(place);
    }
    return program;
}

const std::vector<ForelapProgram::TablePlace>& ForelapProgram::tables() {
    // A table may take several rows: spec_lock_curve has 16 from 0x571C78, then 14 more at offset
    // 16 from 0x503E18, a place that spec_curve_b shares from its offset 0.
    static const std::vector<TablePlace> places = {
        {Table::static_block, 0, 288, 0x503208, "0x3764E0, 0x3B3748, 0x3B57D8 and 23 more"},
        {Table::driver_sets, 0, 96, 0x5065B0, "0x427424"},
        {Table::line_order, 0, 8, 0x5066E8, "0x429340"},
        {Table::spec_lock_curve, 0, 16, 0x571C78, "0x3B3CA0"},
        {Table::spec_lock_curve, 16, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_curve_b, 0, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_surface_classes, 0, 16, 0x571C88, "0x3B3DDC"},
        {Table::lsd_types, 0, 8, 0x504AD0, "0x3DF0E0"},
        {Table::machine_sectors, 0, 16, 0x503E68, "0x3B511C"},
        {Table::effect_params, 0, 88, 0x503EA0, "0x3B98A8"},
        {Table::effect_block, 0, 528, 0x504B08, "0x3CAE00"},
    };
    return places;
}

// The pointer carries no length; callers must keep the index below kForelapLessons.
const ForelapLessonRules* forelap_lesson_rules() { return kLessons.data(); }

ForelapProgram ForelapProgram::locate(const Program& program) {
    // A null image must not be dereferenced, so the search runs over an empty span instead.
    if (!program.image) return locate(std::span<const std::uint8_t>{}, 0);
    return locate(program.image->memory, program.base);
}

const ProgramTable* forelap_table_at(std::uint32_t) { return nullptr; }

void forelap_checked(const std::shared_ptr<const torv::CoreImage>&, bool) {}

} // namespace kelv::sim
