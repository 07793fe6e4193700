// The lock-torque transfer: the faster wheel gives the torque to the slower one, a zero
// difference of either sign moves nothing, and one block on both sides gains, then loses.

#include "engine/sim/exact/lock_transfer.h"

#include <gtest/gtest.h>

namespace torv::sim::exact {
namespace {

using torv::ee::F;

TEST(LockTransfer, FasterWheelGivesToTheSlower) {
    const struct {
        std::uint32_t difference;
        std::uint32_t a, b;
    } cases[] = {
        {0xBF800000u, 0x41300000u, 0x40E00000u}, // -1: the first is slower, 9 + 2 and 9 - 2
        {0x3F800000u, 0x40E00000u, 0x41300000u}, // +1
        {0x00000000u, 0x41100000u, 0x41100000u},
        {0x80000000u, 0x41100000u, 0x41100000u},
        {0x00400000u, 0x41100000u, 0x41100000u}, // zero exponent counts as zero
    };
    for (const auto& k : cases) {
        TireForce a, b;
        a.torque = F{0x41100000u}; // 9
        b.torque = F{0x41100000u};
        const LockTransfer transfer{F{k.difference}, a, b};
        transfer(F{0x40000000u}); // 2
        EXPECT_EQ(a.torque.bits, k.a) << std::hex << k.difference;
        EXPECT_EQ(b.torque.bits, k.b) << std::hex << k.difference;
    }
}

TEST(LockTransfer, OneBlockOnBothSidesGainsThenLoses) {
    TireForce a;
    a.torque = F{0x3F800000u};
    const LockTransfer transfer{F{0xBF800000u}, a, a};
    transfer(F{0x4B800000u}); // 2^24: 1 + 2^24 truncates to 2^24, less 2^24 is 0
    EXPECT_EQ(a.torque.bits, 0u);
}

} // namespace
} // namespace torv::sim::exact
