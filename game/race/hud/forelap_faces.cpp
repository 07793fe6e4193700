/*
 * Turns two fixed tables in the program's memory into lists of dial faces, following each record's
 * name address and normalising its limit. Neither table is touched until the program has been
 * recognised.
 */
#include "game/race/hud/forelap_faces.h"

#include "game/program/program.h"
#include "game/program/program_tables_forelap.h"

#include <bit>

namespace kelv::race {
namespace {

std::string text_at(const sim::Program& p, std::uint32_t address) {
    std::string out;
    for (std::uint32_t i = 0; i < kForelapFaceNameMax; ++i) {
        const std::uint8_t c = p.b(address + i);
        if (c == 0) break;
        out.push_back(static_cast<char>(c));
    }
    return out;
}

float limit_at(const sim::Program& p, std::uint32_t address) {
    const std::uint32_t bits = p.u32(address);
    // Read as a float this bit pattern is a NaN, and every ordered comparison with a NaN is false,
    // so a large finite number is returned instead.
    return bits == 0x7FFFFFFFu ? 1'000'000'000.0f : std::bit_cast<float>(bits);
}

} // namespace

ForelapFaces read_forelap_faces(const sim::Program& program) {
    ForelapFaces faces;
    if (!sim::ForelapProgram::locate(program).recognized) return faces;
    const std::string prefix = text_at(program, kForelapFacePrefix);
    for (std::uint32_t j = 0; j < kForelapRevFaceCount; ++j) {
        const std::uint32_t at = kForelapRevFaces + 16 * j;
        // Record 2 starts at 0x571218, so its name address is read from 0x571224.
        faces.rev.push_back({limit_at(program, at), std::bit_cast<float>(program.u32(at + 4)),
                             prefix + text_at(program, program.u32(at + 12))});
    }
    for (std::uint32_t k = 0; k < kForelapSpeedFaceCount; ++k) {
        const std::uint32_t at = kForelapSpeedFaces + 12 * k;
        faces.speed.push_back({limit_at(program, at), std::bit_cast<float>(program.u32(at + 4)),
                               text_at(program, program.u32(at + 8))});
    }
    return faces;
}

} // namespace kelv::race
