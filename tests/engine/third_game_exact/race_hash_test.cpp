// The race hash: what enters it, case by case over a small race, and the value against an
// FNV-1a written apart in python over the same bytes.

#include "engine/third_game_exact/race_hash.h"

#include "tests/support/minimal_exact_race.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using namespace torv::sim::exact;

// The byte count of a race without sparks: images, the order, five flow words, the random
// unit and six countdown words.
std::size_t plain_size(std::size_t cars, std::size_t later_blocks) {
    // The order takes at least eight words even with fewer cars: one car gives 32 bytes of order,
    // twelve cars give 48. A change to what the hash takes in has to be matched here, as the
    // offsets in the spark tests start from this size.
    return cars * kImageSize + later_blocks * 12 + std::max<std::size_t>(cars, 8) * 4 + 5 * 4 + 4 + 6 * 4;
}

// The xor comes before the multiply, which is what makes it FNV-1a rather than FNV-1, and the
// product is meant to wrap at 64 bits. The start value has to match that of race_hash; it is not
// the usual 64-bit FNV basis, so a stock FNV-1a gives other results.
std::uint64_t plain_fnv(const std::vector<std::uint8_t>& bytes) {
    std::uint64_t h = 0x14650FB0739D0383ull;
    for (std::uint8_t b : bytes) {
        h ^= b;
        h *= 0x100000001B3ull;
    }
    return h;
}

std::uint32_t word_at(const std::vector<std::uint8_t>& b, std::size_t at) {
    // The top byte is widened to unsigned before its shift, since 0x80 or more shifted by 24 would
    // not fit a signed int.
    return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<std::uint32_t>(b[at + 3]) << 24));
}

struct RaceHashTest : ::testing::Test {
    kelv::test::MinimalRace fixture;
    // Each call builds a fresh single player race from the fixture, so a test can change one race
    // and still start the next from the same state.
    ExactRace race(int cars) { return ExactRace(fixture.setup(cars, Conductor::single_player)); }
};

TEST_F(RaceHashTest, TheOrderIsHashedForAtLeastEightCars) {
    // 1 and 7 fall below the eight order words, 8 is the edge, and 12 and 32 have one word for
    // each car.
    for (int cars : {1, 7, 8, 12, 32}) {
        ExactRace r = race(cars);
        const auto bytes = detail::race_hash_bytes(r);
        const auto n = static_cast<std::size_t>(cars);
        ASSERT_EQ(bytes.size(), plain_size(n, 0)) << cars;
        EXPECT_EQ(race_hash(r), plain_fnv(bytes));
        // The order follows the images: car 1's index where the second word is.
        r.order[1] = 0x7FAB;
        EXPECT_EQ(word_at(detail::race_hash_bytes(r), n * kImageSize + 4), 0x7FABu);
        // Past the hashed words the order does not count.
        const std::uint64_t h = race_hash(r);
        const std::size_t k = std::max<std::size_t>(n, 8);
        // With 32 cars the hashed words already run to index 31, so there is no later entry to
        // change.
        if (k < 32) {
            r.order[k] = 99;
            EXPECT_EQ(race_hash(r), h) << cars;
        }
    }
}

TEST_F(RaceHashTest, ALaterBlockAddsTwelveBytesOnlyWhenNotZero) {
    ExactRace r = race(2);
    const std::uint64_t zero = race_hash(r);
    // special[7] is the last of the block's twelve bytes and ratio, set further down, takes the
    // first four. Together they pin both ends of the block.
    r.cars[0].later.special[7] = 0x42;
    const auto bytes = detail::race_hash_bytes(r);
    ASSERT_EQ(bytes.size(), plain_size(2, 1));
    // Car 0's block comes directly after car 0's image and before car 1's, so its last byte is at
    // kImageSize + 11.
    EXPECT_EQ(bytes[kImageSize + 11], 0x42);
    EXPECT_NE(race_hash(r), zero);
    // Back at zero, car 0's block drops out again. Car 1's block then starts right after two
    // images, with nothing between them.
    r.cars[0].later.special[7] = 0;
    r.cars[1].later.ratio = F{0x3F800000u};
    const auto second = detail::race_hash_bytes(r);
    ASSERT_EQ(second.size(), plain_size(2, 1));
    EXPECT_EQ(word_at(second, 2 * kImageSize), 0x3F800000u);
}

TEST_F(RaceHashTest, EachStateWordEntersInItsPlace) {
    struct Case {
        const char* what;
        std::size_t word; // after the images and the order
        void (*change)(ExactRace&);
    };
    // Each change writes its own marker, 0xA1 for word 0 up to 0xAC for word 11, so two fields in
    // swapped places would be caught. The lambdas capture nothing, which lets them convert to the
    // plain function pointer in Case.
    const Case cases[] = {
        {"clock", 0, [](ExactRace& r) { r.flow.clock = 0xA1; }},
        {"run on", 1, [](ExactRace& r) { r.flow.run_on = 0xA2; }},
        {"licence grade", 2, [](ExactRace& r) { r.flow.licence_grade = 0xA3; }},
        {"licence time", 3, [](ExactRace& r) { r.flow.licence_time = 0xA4; }},
        {"new record", 4, [](ExactRace& r) { r.flow.new_record = 0xA5; }},
        {"random", 5, [](ExactRace& r) { r.random.r = 0xA6; }},
        {"requested", 6, [](ExactRace& r) { r.start.requested = 0xA7; }},
        {"type", 7, [](ExactRace& r) { r.start.type = 0xA8; }},
        {"seconds", 8, [](ExactRace& r) { r.start.seconds = 0xA9; }},
        {"count", 9, [](ExactRace& r) { r.start.count = 0xAA; }},
        {"timer on", 10, [](ExactRace& r) { r.start.timer_on = 0xAB; }},
        {"timer", 11, [](ExactRace& r) { r.start.timer = 0xAC; }},
    };
    for (const Case& c : cases) {
        // A new race for each case, so the earlier markers are gone and the hash before the change
        // is that of the plain state.
        ExactRace r = race(1);
        const std::uint64_t before = race_hash(r);
        c.change(r);
        const auto bytes = detail::race_hash_bytes(r);
        // The 32 is the eight order words of a race with one car.
        EXPECT_EQ(word_at(bytes, kImageSize + 32 + 4 * c.word), 0xA0u + c.word + 1) << c.what;
        EXPECT_NE(race_hash(r), before) << c.what;
    }
    ExactRace r = race(1);
    const std::uint64_t before = race_hash(r);
    r.flow.ghost_pending = 5;
    EXPECT_EQ(race_hash(r), before) << "ghost_pending stays out";
}

TEST_F(RaceHashTest, SparksEnterOnlyWithSparkPointsOrLeaves) {
    ExactRace r = race(1);
    // Both switches have to start off, or the sparks would already be in the first hash and the
    // comparison below would prove nothing.
    ASSERT_FALSE(r.any_spark_points);
    ASSERT_EQ(r.sparks.leaves_on, 0);
    const std::uint64_t none = race_hash(r);
    r.sparks.slots[3].pos.x = F{0x12345678u};
    r.sparks.active_head = 3;
    r.sparks.is_leaf[3] = 1;
    r.sparks.leaves[3].shape = 2;
    EXPECT_EQ(race_hash(r), none);

    r.any_spark_points = true;
    auto bytes = detail::race_hash_bytes(r);
    const std::size_t base = plain_size(1, 0);
    // Four bytes lead the section, then come 128 slots of 4 bytes of link and speed code and
    // fourteen words: 4 + 128 x 60 = 7684 bytes more.
    ASSERT_EQ(bytes.size(), base + 4 + 128 * (4 + 56));
    EXPECT_EQ(bytes[base], 3);
    EXPECT_EQ(bytes[base + 1], 0);
    // Slot 3: its link and speed code, then pos.x first of its fourteen words; the leaf is
    // not read while leaves are off.
    const std::size_t slot3 = base + 4 + 3 * 60;
    EXPECT_EQ(word_at(bytes, slot3 + 4), 0x12345678u);
    EXPECT_EQ(race_hash(r), plain_fnv(bytes));
}

TEST_F(RaceHashTest, AnActiveLeafTakesItsSlotsPlace) {
    ExactRace r = race(1);
    // any_spark_points stays false here, so the leaves alone bring the spark section in.
    r.sparks.leaves_on = 1;
    r.sparks.slots[5].next = 9;
    r.sparks.slots[5].speed_code = 0x0102;
    r.sparks.is_leaf[5] = 1;
    Leaf& leaf = r.sparks.leaves[5];
    leaf.shape = 6;
    leaf.angles.x = F{0x11111111u};
    leaf.ground_attr = F{0x22222222u};
    const auto bytes = detail::race_hash_bytes(r);
    const std::size_t base = plain_size(1, 0);
    // Slot 5 holds a leaf: 4 bytes of links, the leaf's mark and shape, 17 words.
    ASSERT_EQ(bytes.size(), base + 4 + 127 * 60 + 4 + 4 + 68);
    const std::size_t slot5 = base + 4 + 5 * 60;
    // The 16-bit values go in low byte first: next 9 as 9, 0, the speed code 0x0102 as 2, 1, and
    // the shape 6 as 6, 0 after the two mark bytes.
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(slot5), bytes.begin() + static_cast<std::ptrdiff_t>(slot5) + 8),
              (std::vector<std::uint8_t>{9, 0, 2, 1, 0xAF, 0x1E, 6, 0}));
    EXPECT_EQ(word_at(bytes, slot5 + 8), 0x11111111u);
    // ground_attr is the last of the seventeen words. With angles.x as the first, this fixes both
    // ends of the leaf's data.
    EXPECT_EQ(word_at(bytes, slot5 + 8 + 16 * 4), 0x22222222u);
    const std::uint64_t h = race_hash(r);
    r.sparks.slots[5].life = F{0x3F800000u};
    EXPECT_EQ(race_hash(r), h) << "the spark words of a leaf's slot stay out";
    r.sparks.leaves[6].pos.y = F{0x3F800000u};
    EXPECT_EQ(race_hash(r), h) << "an inactive leaf stays out";
    // Slot 6 has leaf data but no leaf flag, so its spark words are the ones that count.
    r.sparks.slots[6].life = F{0x3F800000u};
    EXPECT_NE(race_hash(r), h);
    r.sparks.leaves[5].plane_d = F{0x40000000u};
    EXPECT_NE(race_hash(r), race_hash(race(1)));
}

TEST_F(RaceHashTest, PythonAgreesOverTheSameBytes) {
    ExactRace r = race(3);
    // Brings the optional parts in as well, a later block for car 2 and an active leaf in slot 0,
    // so the script runs over more than the plain layout.
    r.cars[1].rpm = 4000;
    r.cars[2].later.special[0] = 1;
    r.random.r = 0x3F812345u;
    r.sparks.leaves_on = 1;
    r.sparks.is_leaf[0] = 1;
    r.sparks.leaves[0].shape = 3;
    const auto bytes = detail::race_hash_bytes(r);
    ASSERT_GT(bytes.size(), 3 * kImageSize);
    if (!kelv::test::require_program("python3")) return;
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "hashed.bin", std::string(bytes.begin(), bytes.end()));
    const char* here = std::getenv("KELV_THIRD_EXACT_TEST_DIR");
    ASSERT_NE(here, nullptr);
    const std::string script = (std::filesystem::path(here) / "race_hash_check.py").string();
    // Sixteen hex digits and the closing zero. The format pads with zeros, so a hash with a small
    // top digit still reaches the script at full width.
    char hex[17];
    std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(race_hash(r)));
    // The script gets the bytes and the expected hash, and its exit status is the answer.
    EXPECT_EQ(kelv::test::run_command("python3 '" + script + "' '" + (dir / "hashed.bin").string() + "' " + hex), 0);
}

} // namespace
