/*
 * Names and sizes the program's tables, reads them with bounds checks, and builds, compares and
 * hashes whole sets. Reads and pokes all pass through at, which does the range checks, so the
 * small readers add none of their own. A table with no bytes counts as absent, and present is the
 * test to make before reading one that may be missing. Comparison with the built-in values is done
 * afresh from the bytes on each call, so it also sees a poke.
 */
#include "engine/sim/exact/program_data.h"

#include "engine/base/bytes.h"
#include "engine/base/fnv1a.h"
#include "engine/sim/exact/vx3_tables.h"

#include <stdexcept>

namespace torv::sim::exact {

namespace {

struct TableInfo {
    const char* what;
    std::uint32_t size;
};

// Rows are looked up by table number, so their order must follow the Table enum. The size is also
// how many bytes a blank set gets and how many the loader takes from an image.
constexpr TableInfo kTables[ProgramData::kTableCount] = {
    {"the static physics block", 288},
    {"the tyre effect block", 528},
    {"the controller settings", 72},
    {"the surface classes", 16},
    {"the soft materials", 64},
    {"the AI driver parameter sets", 96},
    {"the AI line fallback table", 48},
    {"the AI initial line candidates", 12},
    {"the AI line loading order", 8},
    {"the gear kind table", 352},
    {"the spec lock curve default", 30},
    {"the spec tyre curve B default", 14},
    {"the spec surface classes", 16},
    {"the differential type letters", 8},
    {"the HUD messages", 128},
    {"the machine test sectors", 16},
    {"the stick response curve", 256},
    {"the tyre effect kinds", 64},
    {"the tyre effect scales", 32},
    {"the tyre effect parameters", 88},
    {"the special cars' labels", 128},
    {"the AWD system 3 settings", 20},
    {"special car 1's mood tables", 48},
    {"the stepless gearbox settings", 16},
    {"the stop zone and ASCC switches", 6},
    {"special kind 7's ride settings", 8},
    {"the single race's flying start grid", 21},
    {"the layout 7 system's settings", 27},
    {"the pod race's HUD messages", 16},
};

constexpr std::size_t index_of(ProgramData::Table table) { return static_cast<std::size_t>(table); }

} // namespace

const char* ProgramData::what(Table table) {
    return index_of(table) < kTableCount ? kTables[index_of(table)].what : "?";
}

std::uint32_t ProgramData::size_of(Table table) {
    return index_of(table) < kTableCount ? kTables[index_of(table)].size : 0;
}

const std::uint8_t* ProgramData::at(Table table, std::uint32_t offset, std::uint32_t count) const {
    // The number is tested before it indexes the array; the message has "?" because such a table
    // has no row.
    if (index_of(table) >= kTableCount) throw std::out_of_range("ProgramData: ?: not found");
    const std::vector<std::uint8_t>& bytes = tables[index_of(table)].bytes;
    if (bytes.empty()) throw std::out_of_range(std::string("ProgramData: ") + what(table) + ": not found");
    // An end equal to the size passes: a word at 284 of the 288-byte static block ends at 288 and
    // is read, one at 285 throws.
    if (std::uint64_t{offset} + count > bytes.size())
        throw std::out_of_range(std::string("ProgramData: ") + what(table) + ": past its end");
    return bytes.data() + offset;
}

std::uint8_t ProgramData::b(Table table, std::uint32_t offset) const { return *at(table, offset, 1); }

std::uint16_t ProgramData::h(Table table, std::uint32_t offset) const {
    return torv::ByteView(at(table, offset, 2), 2).u16(0);
}

std::uint32_t ProgramData::w(Table table, std::uint32_t offset) const {
    const std::uint8_t* p = at(table, offset, 4);
    // Lowest byte first: 78 56 34 12 reads as 0x12345678. Each byte is widened to unsigned before
    // its shift, since a plain byte would become a signed int and a high top byte would shift into
    // its sign.
    return std::uint32_t{p[0]} | std::uint32_t{p[1]} << 8 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[3]} << 24;
}

void ProgramData::poke(Table table, std::uint32_t offset, std::uint8_t value) {
    // Called only for its range check: it throws before anything is written.
    at(table, offset, 1);
    tables[index_of(table)].bytes[offset] = value;
}

// Addresses, tiers, sites and messages stay out, so two sets with the same bytes and behaviour
// hash alike wherever their tables were found.
std::uint64_t ProgramData::fingerprint() const {
    std::uint64_t hash = kFnv1aBasis;
    const auto word = [&hash](std::uint32_t v) {
        // Lowest byte first by shifting, so the result does not depend on the host's byte order.
        for (int i = 0; i < 4; ++i) hash = fnv1a64_step(hash, static_cast<std::uint8_t>(v >> (8 * i)));
    };
    for (int t = 0; t < kTableCount; ++t) {
        const auto& bytes = tables[static_cast<std::size_t>(t)].bytes;
        hash = fnv1a64_step(hash, static_cast<std::uint8_t>(t));
        // The length keeps bytes from moving unnoticed between neighbouring tables; an absent
        // table still adds its number and a zero length.
        word(static_cast<std::uint32_t>(bytes.size()));
        hash = fnv1a64(bytes, hash);
    }
    hash = fnv1a64_step(hash, static_cast<std::uint8_t>(behaviour.release));
    word(static_cast<std::uint32_t>(behaviour.steps_per_second));
    return fnv1a64(behaviour.overrides, hash);
}

bool ProgramData::present(Table table) const {
    return index_of(table) < kTableCount && !tables[index_of(table)].bytes.empty();
}

ProgramData ProgramData::synthetic(Program release) {
    ProgramData pd;
    pd.program = release;
    pd.known = true;
    pd.behaviour = pd.loaded_behaviour = pd.program_rules = own_behaviour(release);
    for (int t = 0; t < kCommonTables; ++t) pd.tables[t].bytes.assign(kTables[t].size, 0);
    // Releases 0 to 2 stand for themselves; a later one, such as 5, is entered as ntsc_u.
    const Program table_release = static_cast<std::uint8_t>(release) < 3 ? release : Program::ntsc_u;
    pd.releases.fill(table_release);
    pd.matched.fill(true);
    pd.rules_known.fill(true);
    return pd;
}

bool ProgramData::changed() const {
    for (int t = 0; t < kCommonTables; ++t) {
        const auto table = static_cast<Table>(t);
        // Compared with the set's program, not with the release noted per table in releases.
        if (present(table) && !vx3_equal(table, program, tables[t].bytes)) return true;
    }
    return false;
}

ProgramData ProgramData::vx3_tables() const {
    ProgramData copy = *this;
    for (int t = 0; t < kCommonTables; ++t) {
        const auto table = static_cast<Table>(t);
        // Equal tables are left alone, which keeps the bytes that the built-in values do not know.
        // Absent tables stay absent.
        if (!present(table) || vx3_equal(table, program, tables[t].bytes)) continue;
        const std::span<const std::uint8_t> own = vx3_table(table, program);
        copy.tables[t].bytes.assign(own.begin(), own.end());
        copy.changed_tables[t] = false;
    }
    return copy;
}

bool ProgramData::can_behave(const Behaviour& wanted) const {
    // Only the release and the step rate decide; the overrides are not looked at.
    if (wanted.release != program) return false;
    return wanted.steps_per_second == 60 || (wanted.steps_per_second == 50 && is_50hz(wanted.release));
}

} // namespace torv::sim::exact
