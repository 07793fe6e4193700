// Two VXDT files from the input through the HUD table store, then the rows of every mode.
// Bytes 0-1: the length of the mode file (cut to what follows); then the mode file; the rest:
// the detail file. Neither set_hud_tables nor hud_layout may throw; a parsed table's views
// must lie inside its file.

#include "engine/base/error.h"
#include "engine/base/vxdt_table.h"
#include "engine/race_hud/hud_tables.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

namespace {

void check_table(std::span<const std::uint8_t> bytes) {
    try {
        const auto table = torv::db::Table::parse(bytes);
        for (const auto& record : table.records)
            if (record.data() < bytes.data() || record.data() + record.size() > bytes.data() + bytes.size() ||
                record.size() != table.record_size)
                std::abort();
    } catch (const torv::FormatError&) {
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace torv::race;
    if (size < 2) return 0;
    const std::span<const std::uint8_t> input(data + 2, size - 2);
    const std::size_t split = std::min<std::size_t>(static_cast<std::size_t>(data[0] | data[1] << 8), input.size());
    const auto modes = input.first(split);
    const auto details = input.subspan(split);
    check_table(modes);
    check_table(details);
    const bool set = set_hud_tables(modes, details);
    if (set != (hud_tables_generation() != 0)) std::abort();
    std::size_t total = 0;
    for (int m = 0; m <= 16; ++m) total += hud_layout(static_cast<HudMode>(m)).size();
    // Each mode record adds at most 32 rows to its mode; the built-in rows are fewer.
    if (set && total > 17 * 32 + modes.size() / 272 * 32) std::abort();
    clear_hud_tables();
    return 0;
}
