// Local-network race rules: the wear bytes by level and edition, and the catch-up pace as a
// computer-driver field reads it.

#include "game/net/lan_rules.h"

#include "game/program/program.h"
#include "game/sim/ai/field.h"
#include "tests/support/field_fakes.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace kelv::net {
namespace {

// Sets the three edition flags together, so that a test program is plainly one edition or the
// other.
sim::Program program_of(bool full) {
    sim::Program p;
    p.full_game = full;
    p.built_in = full;
    p.forelap = !full;
    return p;
}

// Puts the eight bytes and the separate last one into a single array, so one comparison covers
// them all and a failure prints them together.
std::array<std::uint8_t, 9> nine(const LanWear& w) {
    std::array<std::uint8_t, 9> out{};
    for (std::size_t i = 0; i < 8; ++i) out[i] = w.bytes[i];
    out[8] = w.last;
    return out;
}

TEST(LanRules, WearBytesByLevel) {
    using A = std::array<std::uint8_t, 9>;
    const sim::Program full = program_of(true);
    EXPECT_EQ(nine(lan_wear(full, 1)), (A{0x08, 0x28, 0x0C, 0x01, 0x05, 0x04, 0x00, 0x05, 0x05}));
    EXPECT_EQ(nine(lan_wear(full, 2)), (A{0x06, 0x28, 0x0C, 0x01, 0x05, 0x03, 0x00, 0x04, 0x05}));
    // Levels other than 1 and 2 give nine zero bytes, and so does the other edition at any level
    // tried.
    for (int level : {0, 3, -1}) EXPECT_EQ(nine(lan_wear(full, level)), A{}) << level;
    for (int level : {1, 2}) EXPECT_EQ(nine(lan_wear(program_of(false), level)), A{}) << level;
}

TEST(LanRules, BoostWritesTheCatchUpBytesAFieldReads) {
    sim::ai::Pace pace;
    pace.balance_bytes = {9, 1, 2, 3, 4, 5, 6, 7};
    lan_boost(program_of(true), 1, pace);
    // Byte 0 keeps its 9; bytes 1 to 7 are all replaced, the first four of them by 0.
    EXPECT_EQ(pace.balance_bytes, (std::array<std::uint8_t, 8>{9, 0, 0, 0, 0, 7, 20, 20}));

    test::FakeCars cars(1);
    course::AiData data;
    const sim::Program program;
    const std::vector<std::size_t> list{0};
    const sim::ai::Field field(static_cast<const sim::ai::Cars&>(cars), data, program, list, pace);
    // The values are compared as the bits of floats, so a result one step away fails too: the
    // nearest float to 0.07 would end in 29. The field is built after lan_boost because it takes
    // its values from the pace then.
    EXPECT_EQ(field.balance[3], 0x3D8F5C28u); // 7 x 0.01, on the console 0.069999993
    EXPECT_EQ(field.balance[4], 0x41A00000u); // 20
    EXPECT_EQ(field.balance[5], 0x43480000u); // 200

    // Level 2 is written over level 1's bytes in the same pace; nothing of the first call is left,
    // and byte 0 still stands.
    lan_boost(program_of(true), 2, pace);
    EXPECT_EQ(pace.balance_bytes, (std::array<std::uint8_t, 8>{9, 0, 0, 0, 0, 10, 10, 20}));
}

TEST(LanRules, BoostChangesNothingAtOtherLevelsOrEditions) {
    const std::array<std::uint8_t, 8> before{9, 1, 2, 3, 4, 5, 6, 7};
    for (int level : {0, 3, -1}) {
        sim::ai::Pace pace;
        pace.balance_bytes = before;
        lan_boost(program_of(true), level, pace);
        EXPECT_EQ(pace.balance_bytes, before) << level;
    }
    // The edition alone is wrong here: level 1 would write the bytes on the full game.
    sim::ai::Pace pace;
    pace.balance_bytes = before;
    lan_boost(program_of(false), 1, pace);
    EXPECT_EQ(pace.balance_bytes, before);
}

} // namespace
} // namespace kelv::net
