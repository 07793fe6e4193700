/*
 * Copies the drivers' tables out of fixed addresses of the program image, after checking that it
 * is an image those addresses belong to. A refused image leaves the zeroed defaults, so a caller
 * must look at `found` before using the tables.
 */
#include "game/sim/ai/forelap_tables.h"

#include "game/program/program.h"

namespace kelv::sim::ai::forelap {

DriverTables driver_tables(const Program& program) {
    DriverTables t;
    if (program.full_game || !ForelapProgram::locate(program).recognized) return t;
    t.found = 1;
    for (std::uint32_t r = 0; r < 8; ++r)
        for (std::uint32_t c = 0; c < 6; ++c) t.fallbacks[r][c] = program.b(kFallbacksAt + 6 * r + c);
    // The mask keeps each entry within 0 to 7: a byte of 0x0A is stored as 2.
    for (std::uint32_t k = 0; k < 8; ++k) t.line_order[k] = program.b(kLineOrderAt + k) & 7;
    for (std::uint32_t k = 0; k < 3; ++k) t.start_lines[k] = program.u32(kStartLinesAt + 4 * k);
    for (std::uint32_t k = 0; k < 6; ++k) t.extra_words[k] = program.u32(kExtraWordsAt + 4 * k);
    for (std::uint32_t r = 0; r < 3; ++r)
        for (std::uint32_t c = 0; c < 32; ++c) t.driver_records[r][c] = program.b(kDriverRecordsAt + 32 * r + c);
    t.slip_gain_on = program.b(kSlipGainAt);
    t.bonus_angle = program.b(kBonusAngleAt);
    t.bonus_speed = program.b(kBonusSpeedAt);
    return t;
}

} // namespace kelv::sim::ai::forelap
