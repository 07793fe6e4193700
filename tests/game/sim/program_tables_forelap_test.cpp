/*
 * Tests how a program image is recognised by the code of five routines, and pins the tables that
 * go with it. routine_image builds a small image with routines at chosen addresses and records
 * whose signatures are computed from that same image; locate then has to find each routine by its
 * code and compare its address with the record's. The failing cases move a routine, double one or
 * cut the image short. The remaining tests hold the shipped routine records, table places and
 * lesson rules against literal copies, so a changed value must be changed here too.
 */
#include "game/sim/program_tables_forelap.h"

#include "engine/sim/exact/code_index.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace kelv::sim {
namespace {

using torv::sim::exact::code_signature;
using torv::sim::exact::CodeIndex;
using Table = torv::sim::exact::ProgramData::Table;

constexpr std::uint32_t kBase = 0x400000;
constexpr std::uint32_t kPlaces[5] = {0x404620, 0x404CC8, 0x404D38, 0x4070E0, 0x407520};

// An image holding five three-word routines (told apart by an ori tag) at the given places,
// with routine records computed from its own code.
struct RoutineImage {
    std::vector<std::uint8_t> image;
    std::vector<ForelapProgram::Routine> routines;

    // Stores the word little-endian and grows the image with zeros up to it, so the space between
    // routines is zero. The address must not lie below kBase, or the unsigned difference wraps to
    // a huge offset.
    void put_word(std::uint32_t address, std::uint32_t w) {
        const std::size_t at = address - kBase;
        if (image.size() < at + 4) image.resize(at + 4);
        for (int k = 0; k < 4; ++k) image[at + k] = static_cast<std::uint8_t>(w >> (8 * k));
    }
    void put_routine(std::uint32_t address, int tag) {
        // The tag sits in the low bits of the first word, 0x34030700 for tag 0 and 0x34030701 for
        // tag 1. It is the only difference between the routines and so the only thing that
        // separates their signatures.
        put_word(address, 0x34030000u | static_cast<std::uint32_t>(0x700 + tag));
        put_word(address + 4, CodeIndex::kReturn);
        put_word(address + 8, 0);
    }
};

// The code goes to the given addresses, but the records name kPlaces. A caller that passes another
// address gets a routine whose signature matches while its place does not.
RoutineImage routine_image(const std::uint32_t (&at)[5]) {
    RoutineImage r;
    for (int i = 0; i < 5; ++i) r.put_routine(at[i], i);
    // The index is taken after all routines are in the image, since the signatures are computed
    // from its words.
    const CodeIndex index(r.image, kBase, 0, {.mix_loaded_data = true});
    for (int i = 0; i < 5; ++i) {
        // Turns a byte address into a word index: 0x404CC8 is 0x4CC8 bytes in, which is word
        // 0x1332.
        const auto words = std::span(index.words).subspan((at[i] - kBase) / 4, 3);
        r.routines.push_back({ForelapProgram::kRoutines[i].what, code_signature(words), 3, kPlaces[i]});
    }
    return r;
}

TEST(ForelapLocate, TheFiveRoutinesAtTheirPlacesRecogniseTheBuild) {
    const RoutineImage r = routine_image(kPlaces);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_TRUE(p.recognized);
    ASSERT_EQ(p.places.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(p.places[i].address, kPlaces[i]) << i;
        EXPECT_STREQ(p.places[i].how, "its code");
        EXPECT_STREQ(p.places[i].what, ForelapProgram::kRoutines[i].what);
    }
}

// The fifth routine lies 0x20 bytes higher than its record says. It is still found by its code and
// reported at 0x407540, but recognition needs all five at their recorded addresses.
TEST(ForelapLocate, OneRoutineMovedIsNotTheBuild) {
    const std::uint32_t moved[5] = {0x404620, 0x404CC8, 0x404D38, 0x4070E0, 0x407540};
    RoutineImage r = routine_image(moved);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_FALSE(p.recognized);
    int at_place = 0;
    for (int i = 0; i < 5; ++i) at_place += p.places[i].address == kPlaces[i];
    EXPECT_EQ(at_place, 4);
    EXPECT_EQ(p.places[4].address, 0x407540u);
}

TEST(ForelapLocate, ARoutineFoundTwiceIsNotFound) {
    RoutineImage r = routine_image(kPlaces);
    // The copy is added after the records were made, so both places match the record of routine 1.
    // Two matches leave its address at 0, and the other routines are still found.
    r.put_routine(0x405000, 1);
    const ForelapProgram p = ForelapProgram::locate(r.image, kBase, r.routines);
    EXPECT_FALSE(p.recognized);
    EXPECT_STREQ(p.places[1].what, "  its chassis helper");
    EXPECT_EQ(p.places[1].address, 0u);
    EXPECT_STREQ(p.places[1].how, "not found");
    EXPECT_EQ(p.places[0].address, kPlaces[0]);
}

TEST(ForelapLocate, ImagesTooShortOrTooHighFindNothing) {
    const RoutineImage r = routine_image(kPlaces);
    // The sizes stand for no bytes, less than one word, and a cut at 0x4630, just after the first
    // routine's end at 0x462C. In the last pair the base plus the image's 0x752C bytes passes the
    // 32-bit range. Five places come back each time, found or not.
    for (const auto& [size, base] : std::vector<std::pair<std::size_t, std::uint32_t>>{
             {0, kBase}, {3, kBase}, {0x4630, kBase}, {r.image.size(), 0xFFFFF000u}}) {
        const ForelapProgram p = ForelapProgram::locate(std::span(r.image).first(size), base, r.routines);
        EXPECT_FALSE(p.recognized) << size;
        EXPECT_EQ(p.places.size(), 5u);
    }
}

TEST(ForelapRoutines, ShippedRecords) {
    struct Row {
        const char* what;
        std::uint64_t signature;
        std::uint32_t words, address;
    };
    const Row rows[] = {
        {"the car spec builder (Pistaro 3's spec)", 0xeddea1d3d2f80984ull, 310, 0x404620},
        {"  its chassis helper", 0xc99099db52f39217ull, 27, 0x404CC8},
        {"  its engine helper", 0x50d8261453ac5305ull, 80, 0x404D38},
        {"the database's loader (specdb/VX4_FORELAP1000)", 0xe2904343275a6171ull, 203, 0x4070E0},
        {"a part's row by its id", 0x2b547f42bd3b6366ull, 12, 0x407520},
    };
    // The size is asserted first because the loop indexes the records without a check.
    ASSERT_EQ(ForelapProgram::kRoutines.size(), 5u);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(ForelapProgram::kRoutines[i].what, rows[i].what);
        EXPECT_EQ(ForelapProgram::kRoutines[i].signature, rows[i].signature) << i;
        EXPECT_EQ(ForelapProgram::kRoutines[i].words, rows[i].words) << i;
        EXPECT_EQ(ForelapProgram::kRoutines[i].address, rows[i].address) << i;
    }
}

TEST(ForelapRoutines, TablePlaces) {
    struct Row {
        Table table;
        std::uint32_t offset, count, address;
        const char* by;
    };
    // A table can be put together from several places: spec_lock_curve takes 16 from 0x571C78 and
    // then 14 from 0x503E18, which fills offsets 0 to 29. The second piece also serves
    // spec_curve_b, so an address may appear twice.
    const Row rows[] = {
        {Table::static_block, 0, 288, 0x503208, "0x3764E0, 0x3B3748, 0x3B57D8 and 23 more"},
        {Table::driver_sets, 0, 96, 0x5065B0, "0x427424"},
        {Table::line_order, 0, 8, 0x5066E8, "0x429340"},
        {Table::spec_lock_curve, 0, 16, 0x571C78, "0x3B3CA0"},
        {Table::spec_lock_curve, 16, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_curve_b, 0, 14, 0x503E18, "0x3B3E9C"},
        {Table::spec_surface_classes, 0, 16, 0x571C88, "0x3B3DDC"},
        {Table::lsd_types, 0, 8, 0x504AD0, "0x3DF0E0"},
        {Table::machine_sectors, 0, 16, 0x503E68, "0x3B511C"},
        {Table::effect_params, 0, 88, 0x503EA0, "0x3B98A8"},
        {Table::effect_block, 0, 528, 0x504B08, "0x3CAE00"},
    };
    const auto& places = ForelapProgram::tables();
    ASSERT_EQ(places.size(), std::size(rows));
    std::uint32_t total = 0;
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].table, rows[i].table) << i;
        EXPECT_EQ(places[i].offset, rows[i].offset) << i;
        EXPECT_EQ(places[i].count, rows[i].count) << i;
        EXPECT_EQ(places[i].address, rows[i].address) << i;
        EXPECT_STREQ(places[i].addressed_by, rows[i].by);
        EXPECT_LE(places[i].offset + places[i].count,
                  torv::sim::exact::ProgramData::size_of(places[i].table)) << i;
        total += places[i].count;
    }
    // The sum counts shared pieces once for each table that uses them.
    EXPECT_EQ(total, 1092u);
}

TEST(ForelapLessons, EveryLessonsRules) {
    struct Row {
        int lesson;
        ForelapLessonRules rules;
    };
    // Only lessons with a nonzero rule are listed. Every other one, such as lesson 2, is expected
    // to be all zeros, so a stray value there fails too.
    const Row rows[] = {
        {1, {50, 0, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
        {26, {0, 0, {94, 0, 0, 0, 0}, {-37, 0, 0, 0}, 0}},
        {27, {0, 0, {94, 0, 0, 0, 0}, {-32, 0, 0, 0}, 0}},
        {28, {0, 0, {50, 0, 0, 0, 0}, {-26, 0, 0, 0}, 0}},
        {29, {0, 0, {100, 0, 0, 0, 0}, {200, 0, 0, 0}, 0}},
        {30, {0, 0, {170, 0, 0, 0, 0}, {400, 0, 0, 0}, 0}},
        {31, {0, 0, {80, 0, 0, 0, 0}, {400, 0, 0, 0}, 0}},
        {32, {0, 0, {80, 80, 80, 0, 0}, {50, 0, -35, 0}, 0}},
        {33, {0, 0, {150, 150, 150, 0, 0}, {160, 75, -65, 0}, 0}},
        {34, {0, 0, {80, 80, 80, 0, 0}, {450, 230, 190, 0}, 0}},
        {35, {0, 0, {80, 80, 80, 80, 80}, {1950, 1500, 1200, 980}, 600}},
        {36, {0, 100, {0, 0, 0, 0, 0}, {0, 0, 0, 0}, 0}},
    };
    const ForelapLessonRules* k = forelap_lesson_rules();
    for (int n = 1; n <= kForelapLessons; ++n) {
        ForelapLessonRules expected{};
        for (const Row& row : rows)
            if (row.lesson == n) expected = row.rules;
        // Lessons count from 1 and the array from 0.
        const ForelapLessonRules& got = k[n - 1];
        EXPECT_EQ(got.first, expected.first) << n;
        EXPECT_EQ(got.second, expected.second) << n;
        EXPECT_EQ(got.group, expected.group) << n;
        EXPECT_EQ(got.values, expected.values) << n;
        EXPECT_EQ(got.last, expected.last) << n;
    }
}

} // namespace
} // namespace kelv::sim
