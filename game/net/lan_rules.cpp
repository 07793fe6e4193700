/*
 * Picks fixed wear and catch-up bytes by race level, checking the edition first, so other programs
 * or levels fall through to zero wear and an untouched pace.
 */
#include "game/net/lan_rules.h"

#include "game/program/program.h"

namespace kelv::net {

namespace {

LanWear wear_of(const std::array<std::uint8_t, 9>& nine) {
    LanWear w;
    for (std::size_t i = 0; i < w.bytes.size(); ++i) w.bytes[i] = nine[i];
    w.last = nine[8];
    return w;
}

} // namespace

LanWear lan_wear(const sim::Program& program, std::int32_t level) {
    if (!program.full_game) return {};
    if (level == 1) return wear_of({0x08, 0x28, 0x0C, 0x01, 0x05, 0x04, 0x00, 0x05, 0x05});
    if (level == 2) return wear_of({0x06, 0x28, 0x0C, 0x01, 0x05, 0x03, 0x00, 0x04, 0x05});
    return {};
}

void lan_boost(const sim::Program& program, std::int32_t level, sim::ai::Pace& pace) {
    if (!program.full_game || (level != 1 && level != 2)) return;
    auto& b = pace.balance_bytes;
    // Byte 0 stays as the caller set it; bytes 1 to 7 are all overwritten here.
    b[1] = b[2] = b[3] = b[4] = 0;
    b[5] = level == 1 ? 7 : 10;
    b[6] = level == 1 ? 20 : 10;
    b[7] = 20;
}

} // namespace kelv::net
