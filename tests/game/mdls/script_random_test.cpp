// The generator is one process-wide state: these tests read its values, so they live in a test
// program of their own, and the first of them must be the process's first use.

#include "game/mdls/script.h"

#include "tests/support/mdls_script_builder.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <thread>

namespace {

using namespace kelv::test;
using kelv::mdls::Script;
using kelv::mdls::ScriptState;

// The argument is 64 bits wide because the product can reach about 1.04e14 before the remainder
// brings it back into 32 bits.
std::uint32_t step(std::uint64_t s) { return static_cast<std::uint32_t>((48271 * s) % 2147483647); }

TEST(Random, FirstUseAndSequenceAgreeWithOutsideGenerators) {
    ScriptSet s;
    // The first draw from seed 12345 is 48271 * 12345 = 595905495. Opcode 0xA0 scales the operand
    // by the low 16 bits over 65536, so an operand of 65536 leaves those bits themselves, 52183,
    // in register 0.
    s.code = ScriptCode().push_f(65536.0f).op(0xA0).op16(0x14, reg_ref(0)).op(0xA0).op16(0x14, reg_ref(1)).ret().bytes;
    s.registers = 2;
    const Script script = Script::parse(script_model_set(s));
    ScriptState state(script);
    ASSERT_TRUE(kelv::mdls::run_script(script, 0, state));
    EXPECT_EQ(state.register_f(0), static_cast<float>(595'905'495u & 0xFFFFu));
    EXPECT_EQ(state.registers[1], 0u);  // random on an empty stack: 0 x k

    // The script has already used two draws. The one on an empty stack yields 0 but still advances
    // the generator, so it must be counted here for the next 18 to line up.
    std::vector<std::uint32_t> ours = {595'905'495u, step(595'905'495u)};
    for (int i = 0; i < 18; ++i) ours.push_back(kelv::mdls::next_random_state());

    std::minstd_rand standard(12345);
    for (const std::uint32_t v : ours) EXPECT_EQ(v, standard());

    if (!require_program("python3")) return;
    TempDir dir;
    write_file(dir / "rand.py", "s = 12345\nfor _ in range(20):\n    s = (48271 * s) % (2**31 - 1)\n    print(s)\n");
    ASSERT_EQ(run_command("python3 " + (dir / "rand.py").string() + " > " + (dir / "out.txt").string()), 0);
    std::istringstream out(read_file(dir / "out.txt"));
    for (const std::uint32_t v : ours) {
        std::uint64_t want = 0;
        out >> want;
        EXPECT_EQ(v, want);
    }
}

TEST(Random, ThreadsLoseNoUpdate) {
    constexpr int kThreads = 8, kDraws = 5000;
    const std::uint32_t start = kelv::mdls::next_random_state();
    std::vector<std::vector<std::uint32_t>> seen(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&seen, t] {
            for (int i = 0; i < kDraws; ++i) seen[t].push_back(kelv::mdls::next_random_state());
        });
    for (auto& t : threads) t.join();
    std::set<std::uint32_t> all;
    for (const auto& v : seen) all.insert(v.begin(), v.end());
    // The generator doesn't repeat a state within 40000 draws, so a duplicate would mean that two
    // threads advanced from the same state.
    EXPECT_EQ(all.size(), std::size_t{kThreads} * kDraws);
    std::uint32_t expected = start;
    // The extra step stands for the draw made in the final comparison.
    for (int i = 0; i < kThreads * kDraws + 1; ++i) expected = step(expected);
    EXPECT_EQ(kelv::mdls::next_random_state(), expected);
}

} // namespace
