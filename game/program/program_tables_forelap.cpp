/*
 * Recognises the Forelap program by the code of five routines, copies its tables into the
 * simulation's data, and builds a Store of its data areas. ForelapProgram::locate searches for the
 * routines and sets recognized, which apply requires before it copies anything. forelap_checked is
 * a separate way in: the first time it sees an image it builds the Store, compares it and logs the
 * outcome, then keeps weak references in a registry under a mutex. The addresses are fixed, so
 * nothing here adapts to a program laid out differently.
 */
#include "game/program/program_tables_forelap.h"

#include "engine/sim/exact/code_index.h"
#include "engine/base/log.h"
#include "game/program/program.h"

#include <algorithm>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>

namespace kelv::sim {
namespace {

using Table = torv::sim::exact::ProgramData::Table;

// Each row gives a name, the signature, its length in words and the address where it has to be
// found. All five must match: one row that fails makes apply refuse the whole program.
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

constexpr std::array<ForelapLessonRules, kForelapLessons> lessons() {
    // Lessons not assigned below stay all zero. kLessons forces this to run at compile time, so an
    // index past the array would not compile.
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

ForelapProgram ForelapProgram::locate(std::span<const std::uint8_t> image, std::uint32_t base,
                                      std::span<const Routine> routines) {
    const torv::sim::exact::CodeIndex index(image, base, 0, {.mix_loaded_data = true});
    ForelapProgram program;
    // Starts true and is only ever cleared, so one missing or moved routine is enough to fail, and
    // an empty list leaves it true.
    program.recognized = true;
    for (const Routine& r : routines) {
        const std::vector<std::uint32_t> found = index.find(r.signature, r.words);
        Place place{r.what, 0, "not found"};
        // Only a single match counts; none and several both leave address 0. A lone match
        // elsewhere keeps its address but still clears recognized: the last routine found at
        // 0x407530 is not at its listed 0x407520.
        if (found.size() == 1 && found.front() != 0) place = {r.what, found.front(), "its code"};
        if (place.address != r.address) program.recognized = false;
        program.places.push_back(place);
    }
    return program;
}

const std::vector<ForelapProgram::TablePlace>& ForelapProgram::tables() {
    // A row copies count bytes from address to offset in a table. spec_lock_curve is filled in two
    // pieces, bytes 0 to 15 and 16 to 29. The 14 bytes at 0x503E18 go both to its second piece and
    // to spec_curve_b, so a change of that address concerns two rows.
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

const ForelapLessonRules* forelap_lesson_rules() { return kLessons.data(); }

bool ForelapProgram::apply(const Program& program, torv::sim::exact::ProgramData& data) const {
    // The listed places hold only for the recognised layout, so otherwise data is left untouched.
    if (!recognized) return false;
    for (const TablePlace& place : tables())
        for (std::uint32_t i = 0; i < place.count; ++i) data.poke(place.table, place.offset + i, program.b(place.address + i));
    return true;
}

const std::vector<ForelapArea>& forelap_areas() {
    static const std::vector<ForelapArea> areas = [] {
        // The loop variable is unsigned int, so each value packs as four little-endian bytes and
        // eight of them fill the area's 32. Each is four times the one before plus 2: 2730 gives
        // 10922.
        Pack deltas;
        for (unsigned int v : {0u, 2u, 10u, 42u, 170u, 682u, 2730u, 10922u}) deltas(v);
        Pack labels;
        // Two addresses inside the last area below: its start, 0x573A68, and 24 bytes on,
        // 0x573A80. If that area moves, these must follow.
        labels(0x573A68u)(0x573A80u);
        // An empty last field means the bytes come from the image; a filled one must have exactly
        // the stated size. There are 17 areas, one more than the starts a Store keeps inline, so
        // table_at on this store goes through far_table_at.
        return std::vector<ForelapArea>{
            {"the demonstrations' delta bases", 0x5031D8, 32, deltas.bytes},
            {"the static physics block (Pistaro 3's layout)", 0x503208, 288, {}},
            {"the special kinds 7 and 8's ride bytes", 0x503CB0, 8, {}},
            {"the spec's tire curve B default, the soft materials and the machine test's sectors", 0x503E18, 96, {}},
            {"the tire effect parameters", 0x503EA0, 88, {}},
            {"the steering force's bytes", 0x503F20, 8, {}},
            {"the wheel layouts and the special rows", 0x503FA8, 696, {}},
            {"the camber force's reference and gain and what follows", 0x504294, 40, {}},
            {"the flaps' constants", 0x50430C, 28, {}},
            {"a computer's start line by its grid place", 0x504518, 24, {}},
            {"the hybrid's tables and the finish camera", 0x504548, 312, {}},
            {"the input globals, the controller settings, the race start's constants and the effects block", 0x504930,
             1000, {}},
            {"the stock tires' car labels", 0x505298, 8, labels.bytes},
            {"the computer drivers' tables", 0x506510, 528, {}},
            {"the race display's dials and places", 0x5711C0, 564, {}},
            {"the spec's curve defaults, surface classes and the view follower's gains", 0x571C78, 44, {}},
            {"the stock tires' car labels' text", 0x573A68, 48, {}},
        };
    }();
    return areas;
}

std::shared_ptr<const Store> forelap_store(std::span<const std::uint8_t> image, std::uint32_t base) {
    return forelap_store(image, base, forelap_areas());
}

std::shared_ptr<const Store> forelap_store(std::span<const std::uint8_t> image, std::uint32_t base,
                                           std::span<const ForelapArea> areas) {
    std::vector<const ForelapArea*> order;
    for (const ForelapArea& a : areas) {
        if (!a.given.empty() && a.given.size() != a.size)
            throw std::logic_error("program_tables_forelap: an area packs to the wrong size");
        order.push_back(&a);
    }
    std::stable_sort(order.begin(), order.end(), [](const ForelapArea* x, const ForelapArea* y) { return x->address < y->address; });
    for (std::size_t i = 1; i < order.size(); ++i)
        if (std::uint64_t{order[i - 1]->address} + order[i - 1]->size > order[i]->address)
            throw std::logic_error("program_tables_forelap: two areas overlap");
    auto store = std::make_shared<Store>();
    for (const ForelapArea* a : order) {
        std::vector<std::uint8_t> bytes = a->given;
        if (bytes.empty()) {
            bytes.assign(a->size, 0);
            for (std::uint32_t i = 0; i < a->size; ++i) {
                const std::uint64_t at = std::uint64_t{a->address} + i;
                // Tested per byte, so an area partly outside the image keeps what lies inside and
                // zeros for the rest. The comparison with base comes first because the subtraction
                // would wrap below it.
                if (at >= base && at - base < image.size()) bytes[i] = image[static_cast<std::size_t>(at - base)];
            }
        }
        store->add(a->what, a->address, std::move(bytes));
    }
    return store;
}

// Null covers two cases: the program has no such store, or no area holds the address.
const ProgramTable* forelap_table_at(const Program& program, std::uint32_t address) {
    const Store* store = program.forelap_store();
    return store ? store->table_at(address) : nullptr;
}

TableCheck check_forelap_tables(std::span<const std::uint8_t> image, std::uint32_t base, bool placed) {
    TableCheck check;
    check.store = forelap_store(image, base);
    for (const ProgramTable& area : check.store->tables) {
        TableCheck::Row row;
        row.table = area;
        // Only an area held as values of our own says anything when it equals the image.
        const auto own = std::find_if(forelap_areas().begin(), forelap_areas().end(),
                                      [&](const ForelapArea& a) { return a.address == area.address; });
        row.compared = own != forelap_areas().end() && !own->given.empty();
        const std::uint64_t offset = std::uint64_t{area.address} - base;
        if (placed && area.address >= base && offset + area.bytes.size() <= image.size()) {
            row.found_at = area.address;
            row.how = "Forelap v1.01's place";
            for (std::size_t i = 0; row.compared && i < area.bytes.size(); ++i) {
                if (area.bytes[i] == image[static_cast<std::size_t>(offset + i)]) continue;
                // The post-increment lets only the first mismatch see 0: with bytes 3 and 9
                // unlike, differing ends at 2 and first_difference stays 3.
                if (row.differing++ == 0) row.first_difference = static_cast<std::uint32_t>(i);
            }
        }
        check.rows.push_back(row);
    }
    return check;
}

namespace {

// The store is held weakly: a dead image's entry keeps nothing but its key.
struct Entry {
    // Tells whether the registry's key still means the same image: once this expires, a new image
    // at the same address counts as unseen.
    std::weak_ptr<const torv::CoreImage> image;
    std::weak_ptr<const Store> store;
};

struct Registry {
    std::mutex mutex;
    std::map<const torv::CoreImage*, Entry> entries;
};

Registry& registry() {
    static Registry r;
    return r;
}

void log_check(const TableCheck& check) {
    std::size_t compared = 0, differ = 0, not_placed = 0;
    for (const TableCheck::Row& row : check.rows) {
        compared += row.compared;
        if (row.found_at == 0) {
            // The warning goes out for any unplaced row, but only compared rows are counted,
            // because the totals below speak of values of our own.
            not_placed += row.compared;
            torv::log_message(torv::LogLevel::Warn,
                              "Forelap's tables: %s (0x%06X in Forelap v1.01): not placed in this program; ours serve",
                              row.table.what, row.table.address);
        } else if (row.differing > 0) {
            ++differ;
            torv::log_message(torv::LogLevel::Warn,
                              "Forelap's tables: %s (0x%06X): %u of %zu bytes unlike ours, the first at +0x%X; ours serve",
                              row.table.what, row.table.address, row.differing, row.table.bytes.size(),
                              row.first_difference);
        }
    }
    // differ and not_placed count separate compared rows, so the subtraction cannot go below zero.
    // With 17 rows, 2 of them compared and 1 of those differing, equal is 1 and copied is 15.
    const std::size_t equal = compared - differ - not_placed, copied = check.rows.size() - compared;
    const std::string rest =
        copied == 0 ? std::string() : "; the other " + std::to_string(copied) + " are the disc's own bytes, not compared";
    if (equal == compared)
        torv::log_message(torv::LogLevel::Info, "Forelap's tables: %zu of %zu areas with values of our own equal to the disc's program%s",
                          equal, compared, rest.c_str());
    else
        torv::log_message(torv::LogLevel::Warn,
                          "Forelap's tables: %zu of %zu areas with values of our own equal to the disc's program, %zu differ, "
                          "%zu not placed%s",
                          equal, compared, differ, not_placed, rest.c_str());
}

} // namespace

std::shared_ptr<const Store> forelap_checked(const std::shared_ptr<const torv::CoreImage>& image, bool placed) {
    if (!image) return nullptr;
    Registry& r = registry();
    // Held over the build, the check and the log, so two threads asking for one image cause a
    // single check.
    std::lock_guard lock(r.mutex);
    // A new key gets an entry with empty weak pointers, which count as expired, so an unseen image
    // and a reused address take the same path to the check. If the check throws, the entry stays
    // expired and the next call tries again.
    Entry& entry = r.entries[image.get()];
    if (!entry.image.expired()) {
        // Checked already; the store is made again, silently, when no Program holds it.
        std::shared_ptr<const Store> store = entry.store.lock();
        if (!store) {
            // placed plays no part here: it matters only in an image's first check.
            store = forelap_store(image->memory, image->load);
            entry.store = store;
        }
        return store;
    }
    const TableCheck check = check_forelap_tables(image->memory, image->load, placed);
    entry = {image, check.store};
    log_check(check);
    return check.store;
}

ForelapProgram ForelapProgram::locate(const Program& program) {
    // The routine list comes from the program, not straight from kRoutines. Without an image the
    // search runs over an empty span, where no routine can be found.
    if (!program.image) return locate(std::span<const std::uint8_t>{}, 0, program.forelap_routines());
    return locate(program.image->memory, program.base, program.forelap_routines());
}


} // namespace kelv::sim
