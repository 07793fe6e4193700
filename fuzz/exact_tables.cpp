// The typed readers of the earlier game's program tables over arbitrary table bytes.
//
// Input: byte 0 the release, bytes 1 to 3 the overrides of the soft doubles, the layout 7
// car's step and the ASCC (255 follows the release), byte 4 bit 0 a 50 Hz behaviour, bytes 5
// and 6 which of tables 20 to 28 are present, bytes 7 to 10 which tables are cut short; then
// table by table a length byte when it is cut short and its bytes; a word offset and a table
// for one accessor read; the rest for the hybrid reader's span form. A table
// cut short may make a reader refuse with out_of_range; a whole set may not.

#include "engine/sim/exact/table_readers.h"

#include <cstring>
#include <stdexcept>

namespace {

using namespace torv::sim::exact;
using Table = ProgramData::Table;

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    std::uint8_t next() { return at < size ? data[at++] : 0; }
};

torv::sim::Program release_of(std::uint8_t b) { return static_cast<torv::sim::Program>(b % torv::sim::kProgramCount); }
std::uint8_t override_of(std::uint8_t b) { return b >= 128 ? 255 : b % torv::sim::kProgramCount; }


} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    ProgramData pd = ProgramData::synthetic(release_of(in.next()));
    pd.behaviour.overrides[55] = override_of(in.next());
    pd.behaviour.overrides[56] = override_of(in.next());
    pd.behaviour.overrides[46] = override_of(in.next());
    if (in.next() & 1) pd.behaviour.steps_per_second = 50;
    const std::uint32_t optional = in.next() | in.next() << 8;
    const std::uint32_t cut = in.next() | in.next() << 8 | in.next() << 16 | static_cast<std::uint32_t>(in.next()) << 24;
    bool short_table = false;
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        const bool present = t < ProgramData::kCommonTables || (optional >> (t - ProgramData::kCommonTables) & 1);
        std::uint32_t n = present ? ProgramData::size_of(static_cast<Table>(t)) : 0;
        if (present && (cut >> t & 1)) {
            n = in.next() % n;
            short_table = true;
        }
        pd.tables[t].bytes.assign(n, 0);
        for (auto& b : pd.tables[t].bytes) b = in.next();
    }
    const ProgramData before = pd;
    try {
        try {
            (void)statics(pd);
        } catch (const std::out_of_range&) {
            throw;
        } catch (const std::runtime_error&) {
        }
        (void)hybrid_settings(pd);
        (void)surface_bumps(pd);
        (void)slipstream(pd);
        (void)condition(pd);
        (void)aid_tunables(pd, pd.tables[0].bytes.empty() ? 0 : pd.tables[0].bytes[0]);
        (void)brake_heat_consts(pd);
        (void)steer_feel(pd);
        (void)effect_tables(pd);
        (void)sound_scales(pd);
        (void)kind7_ride(pd);
        (void)pad_constants(pd);
    } catch (const std::out_of_range&) {
        if (!short_table) __builtin_trap();
    }
    if (!(pd.tables == before.tables)) __builtin_trap();
    // An accessor at an offset from the input throws exactly when the read leaves the table.
    const std::uint32_t offset = in.next() | in.next() << 8 | in.next() << 16 | static_cast<std::uint32_t>(in.next()) << 24;
    const auto table = static_cast<Table>(in.next() % ProgramData::kTableCount);
    const std::uint64_t length = pd.tables[static_cast<int>(table)].bytes.size();
    bool threw = false;
    try {
        (void)pd.w(table, offset);
    } catch (const std::out_of_range&) {
        threw = true;
    }
    if (threw != (std::uint64_t{offset} + 4 > length)) __builtin_trap();
    // The span form takes whatever is left, of any length.
    (void)hybrid_settings(std::span<const std::uint8_t>(data + in.at, size - in.at), pd.behaviour);
    return 0;
}
