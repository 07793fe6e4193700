/*
 * Checks vu0_random from the fixed start init(0.1f). One test writes the state and result of
 * 100,000 draws to a file and expects a Python script to accept it; the other checks the range of
 * 5,000 draws directly.
 */
#include "engine/sim/exact/vu0_random.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdlib>
#include <string>
#include <vector>

namespace torv::sim::exact {
namespace {

TEST(Vu0RandomDraw, MatchesAnIntegerModelForTheFirstHundredThousandDraws) {
    if (!kelv::test::require_program("python3")) return;
    Vu0Random r;
    r.init(0.1f);
    // 0.1f is 0x3DCCCCCD; the state keeps its 23 fraction bits under the exponent of 1.0.
    ASSERT_EQ(r.r, 0x3FCCCCCDu);
    std::string bytes;
    bool moved = false;
    for (int k = 0; k < 100000; ++k) {
        const torv::ee::F u = vu0_random(r);
        moved = moved || r.r != 0x3FCCCCCDu;
        // Each draw adds eight bytes, the new state and then the result, low byte first on any
        // host.
        for (const std::uint32_t w : {r.r, u.bits})
            for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>(w >> (8 * b)));
    }
    // Fails if the state never left its starting value.
    ASSERT_TRUE(moved);
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "draws.bin", bytes);
    const char* here = std::getenv("KELV_EXACT_TEST_DIR");
    const std::string script = std::string(here ? here : ".") + "/vu0_register.py";
    EXPECT_EQ(kelv::test::run_command("python3 " + script + " " + (dir / "draws.bin").string() + " 3FCCCCCD"), 0);
}

TEST(Vu0RandomDraw, ResultsLieInTheUnitRangeAndTheStateKeepsTheExponentOfOne) {
    Vu0Random r;
    r.init(0.1f);
    for (int k = 0; k < 5000; ++k) {
        const torv::ee::F u = vu0_random(r);
        // The shift leaves sign and exponent, so 0x7F means the state, read as a float, lies in
        // [1, 2).
        ASSERT_EQ(r.r >> 23, 0x7Fu);
        const float host = std::bit_cast<float>(u.bits);
        ASSERT_GE(host, 0.0f);
        ASSERT_LT(host, 1.0f);
    }
}

} // namespace
} // namespace torv::sim::exact
