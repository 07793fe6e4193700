#include "game/menu_cars/program_random.h"

#include <gtest/gtest.h>

#include <bit>

namespace kelv::test {
namespace {

TEST(ProgramRandom, FirstDrawsAndTheZeroCase) {
    menu::ProgramRandom r;
    // 0x12345678 * 17 + 17 = 0x3579BE09; XOR its rotation: 0x8B708B70; the bit below the
    // leading one is skipped, the next 23 form the mantissa of 2^-1 * 1.0110111000010001011...
    EXPECT_EQ(r.state, 0x12345678u);
    const float first = r.next01();
    EXPECT_EQ(r.state, 0x3579BE09u);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(first), 0x3F16E116u);
    EXPECT_FLOAT_EQ(first, 0.58937204f);
    // A state whose halves are equal after the step: s * 17 + 17 = 0x00010001.
    menu::ProgramRandom equal;
    equal.state = (0x00010001u - 17u) * 0xF0F0F0F1u; // 17 * 0xF0F0F0F1 = 1 (mod 2^32)
    EXPECT_EQ(equal.next01(), 0.0f);
    EXPECT_EQ(equal.state, 0x00010001u);
    menu::ProgramRandom many;
    for (int i = 0; i < 100000; ++i) {
        const float v = many.next01();
        ASSERT_GE(v, 0.0f);
        ASSERT_LT(v, 1.0f);
    }
}

} // namespace
} // namespace kelv::test
