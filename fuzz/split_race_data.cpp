// The split race's race-data and section steps: a u16 row length and four u16 section
// lengths (44, 52, 53, 55), then the row and the sections' bytes one after another (a length
// past the input's end takes what is left). The row's start kind stays within 0..3, the
// boost and tyre damage never change its length, the pace takes the row's catch-up bytes only
// from a row of 107 bytes or more, and the checkpoints never outnumber the
// words section 55 could hold.

#include "fuzz/support/fuzz_input.h"
#include "game/race/flow/split_rules.h"
#include "game/race/flow/start_data.h"
#include "game/race/flow/split_race_data.h"

#include <array>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        std::array<std::span<const std::uint8_t>, 5> parts;
        std::size_t at = 2 * parts.size();
        for (std::size_t i = 0; i < parts.size(); ++i) {
            const std::size_t length = i * 2 + 1 < in.size() ? in[i * 2] | std::size_t{in[i * 2 + 1]} << 8 : 0;
            const std::size_t from = std::min(at, in.size());
            const std::size_t taken = std::min(length, in.size() - from);
            parts[i] = in.subspan(from, taken);
            at = from + taken;
        }
        std::vector<std::uint8_t> row(parts[0].begin(), parts[0].end());
        const auto [kind, value] = kelv::race::capped_row_start(row);
        using kelv::race::StartType;
        if (kind < StartType::kStandingTimed || kind > StartType::kAtOnce || value < 0 || value > 255) __builtin_trap();
        const std::int32_t level = row.empty() ? 0 : static_cast<std::int8_t>(row[0]);
        const std::size_t length = row.size();
        if (kelv::race::row_takes_tire_damage(level & 3, (level & 4) != 0)) kelv::race::put_tire_damage(row, level);
        kelv::race::put_boost(row, level);
        if (row.size() != length) __builtin_trap();
        kelv::sim::ai::Pace pace;
        pace.balance_bytes.fill(0xA5);
        kelv::race::take_boost(row, pace);
        const bool taken = row.size() >= 107;
        if (pace.balance_bytes[1] != (taken ? row[100] : 0xA5) || pace.balance_bytes[7] != (taken ? row[106] : 0xA5) ||
            pace.balance_bytes[0] != 0xA5 || pace.balance_bytes[4] != 0xA5)
            __builtin_trap();
        const kelv::race::SplitSections sections = kelv::race::read_split_sections([&](int number) -> std::span<const std::uint8_t> {
            switch (number) {
            case 44: return parts[1];
            case 52: return parts[2];
            case 53: return parts[3];
            case 55: return parts[4];
            default: return {};
            }
        });
        if (sections.checkpoints.size() > parts[4].size() / 4 + 1) __builtin_trap();
        if (sections.replay.records.size() > size || sections.start_motion.clips.size() > size ||
            sections.replay_motion.clips.size() > size)
            __builtin_trap();
    });
}
