/*
 * Checks the 64-bit FNV-1a hash against fixed digests, against itself when the input is split or
 * fed bytewise, and against a separate Python calculation.
 */
#include "engine/base/fnv1a.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

// A view that owns nothing: a temporary string passed in lives only to the end of the full
// expression.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

TEST(Fnv1a, KnownDigests) {
    // Evaluated at compile time; empty input returns the starting value unchanged.
    static_assert(torv::fnv1a64({}) == 0xcbf29ce484222325ull);
    EXPECT_EQ(torv::fnv1a64(bytes_of("a")), 0xaf63dc4c8601ec8cull);
    EXPECT_EQ(torv::fnv1a64(bytes_of("foobar")), 0x85944171f73967e8ull);
}

TEST(Fnv1a, RunsOnFromAHash) {
    const std::string text = "parameter block";
    const auto whole = torv::fnv1a64(bytes_of(text));
    // Hashing "parame" and passing the result on as the start for "ter block" must equal one pass.
    EXPECT_EQ(torv::fnv1a64(bytes_of(text.substr(6)), torv::fnv1a64(bytes_of(text.substr(0, 6)))), whole);
    std::uint64_t h = torv::kFnv1aBasis;
    for (char c : text) h = torv::fnv1a64_step(h, static_cast<std::uint8_t>(c));
    EXPECT_EQ(h, whole);
}

TEST(Fnv1aOutside, EqualsPythonsOnABlockSizedInput) {
    if (!kelv::test::require_program("python3")) return;
    std::vector<std::uint8_t> block(4352);
    // The fixed seed gives the same block on every run.
    std::mt19937 random(48);
    for (auto& b : block) b = static_cast<std::uint8_t>(random());
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "block.bin", std::string(block.begin(), block.end()));
    const std::string out = (dir / "out.txt").string();
    // Python integers do not wrap, so the script reduces modulo 2^64 itself.
    ASSERT_EQ(kelv::test::run_command(
                  "python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read(): "
                  "h=((h^b)*0x100000001b3)%(1<<64)\nprint('%x'%h)\" '" +
                  (dir / "block.bin").string() + "' > '" + out + "'"),
              0);
    std::uint64_t theirs = 0;
    std::istringstream(kelv::test::read_file(out)) >> std::hex >> theirs;
    EXPECT_EQ(torv::fnv1a64(block), theirs);
}

} // namespace
