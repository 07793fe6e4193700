/*
 * Exercises Program from its construction, out of an image in memory or a disc, to the single byte
 * reads it answers. A full game's reads are served from the checked table store, while a Forelap
 * program's fall back to its image. Checks are shared between programs made from the same live
 * image, and their results are compared through captured log lines, so LogCapture has to exist
 * before the call that logs. Logged misses are counted for the whole run, which is why tests that
 * cause them run in a child process and start from a fresh count.
 */
#include "game/program/program.h"

#include "game/disc/disc.h"
#include "game/program/program_tables_forelap.h"
#include "tests/support/child_process.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/program_fixtures.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <new>
#include <thread>

namespace kelv::sim {
namespace {

using test::fake_release_image;
using test::fake_spec;
using test::LogCapture;

// Writes at least six upper-case digits, matching the addresses in the log lines. The longest
// result, 0x and eight digits with its terminator, takes 11 of the 16 characters.
std::string hex6(std::uint32_t a) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%06X", a);
    return text;
}

// Compared as a whole, so any change to the summary's wording or counts has to be made here too.
constexpr const char* kUsSummary = "Program tables: KLVU-00001 v1.01's program: 15 of 15 tables equal to its own, 0 "
                                   "differ, 0 not found (0 address words its own, 0 step counts at its step rate, 0 "
                                   "bytes it lacks)";

// A Program without an image must still be usable: reads give 0, the check has no rows and the
// store is empty. A null image leads to the same note instead of a failure.
TEST(ProgramTest, DefaultProgramReadsZero) {
    const Program p;
    EXPECT_EQ(p.note, "no program");
    EXPECT_FALSE(p.full_game || p.built_in || p.release_known || p.forelap);
    EXPECT_EQ(p.release, Release::us);
    EXPECT_EQ(p.base, 0u);
    EXPECT_EQ(p.b(0x620218), 0);
    EXPECT_EQ(p.b(0), 0);
    EXPECT_TRUE(p.check().rows.empty());
    EXPECT_FALSE(p.check().reference);
    EXPECT_TRUE(p.store().tables.empty());
    EXPECT_EQ(Program::from_core(nullptr).note, "no program");
}

TEST(ProgramTest, Fnv1a64OfKnownInputs) {
    // With no input the hash is FNV-1a's 64-bit starting value; the single letter then covers one
    // round of xor and multiply.
    EXPECT_EQ(fnv1a64({}), 0xcbf29ce484222325ull);
    const std::uint8_t a[] = {'a'};
    EXPECT_EQ(fnv1a64(a), 0xaf63dc4c8601ec8cull);
}

TEST(ProgramTest, RecordReachingOutsideTheImageIsNotTried) {
    // The byte before the image exists in memory, and the first record's digest covers it.
    std::vector<std::uint8_t> memory(64);
    // Multiplying by 7 and keeping the low byte gives 64 different values, so ranges at different
    // offsets hold different bytes.
    for (std::size_t i = 0; i < memory.size(); ++i) memory[i] = static_cast<std::uint8_t>(i * 7 + 1);
    // The image is the last 63 bytes, at addresses 0x400001 to 0x40003F. The byte in front is
    // readable memory but not part of it, so a wrongly accepted range would match its digest
    // quietly instead of crashing.
    const std::span<const std::uint8_t> all(memory), image = all.subspan(1);
    constexpr std::uint32_t base = 0x400001;
    const std::uint64_t d_outside = fnv1a64(all.subspan(0, 5)), d_inside = fnv1a64(image.subspan(0, 4));
    const std::uint64_t d_end = fnv1a64(image.subspan(59, 4));
    // The first record's third range starts one byte too low, and its digest is that of the bytes
    // really there. The second's first range ends at base + 64, one past the image, with the
    // digest that a range cut short at base + 63 would give. Both must be refused for their bounds
    // alone. The third ends exactly at base + 63 and is the one to match.
    const ReleaseCode records[] = {
        {Release::us, {{{base, base + 4, d_inside}, {base, base + 4, d_inside}, {base - 1, base + 4, d_outside}}}},
        {Release::japan, {{{base + 59, base + 64, d_end}, {base, base + 4, d_inside}, {base, base + 4, d_inside}}}},
        {Release::europe, {{{base + 59, base + 63, d_end}, {base, base + 4, d_inside}, {base, base + 4, d_inside}}}},
    };
    EXPECT_EQ(release_of(image, base, records), Release::europe);
    // With only the two out-of-bounds records there must be no release at all.
    EXPECT_FALSE(release_of(image, base, std::span(records, 2)));
    // An image beginning above release 0's third range.
    const std::vector<std::uint8_t> zeros(0x100000);
    // The image runs from 0x361909 and holds the first two ranges of the us record, but its third
    // starts at 0x361908, one byte lower. The offset would be negative, and must not wrap into a
    // large unsigned one.
    EXPECT_FALSE(release_of(zeros, 0x361909));
    EXPECT_FALSE(release_of({}, 0));
}

TEST(ProgramTest, UnmatchedImageServesAsReleaseZero) {
    test::FakeProgram fake = test::fake_release(Release::us, 0, 3);
    // Changing this one byte is enough for no release record to match, while the tables stay as
    // they were.
    fake.put8(test::kFakeMarker, 'X');
    const Program p = Program::from_core(fake.image(), false, fake_spec());
    EXPECT_TRUE(p.full_game);
    EXPECT_TRUE(p.built_in);
    EXPECT_FALSE(p.release_known);
    EXPECT_EQ(p.release, Release::us);
    // An unmatched build is still a full game and gets no note; release_known is what tells it
    // apart from a real us image. The check below covers all 15 tables regardless.
    EXPECT_EQ(p.note, "");
    EXPECT_EQ(p.check().rows.size(), 15u);
}

// The image is European and shifted, but reads use the reference addresses and give the reference
// values, because b answers from the store.
TEST(ProgramTest, ReadsTheStoreNotTheImage) {
    const auto image = fake_release_image(Release::europe, 0x1008, 9);
    const Program p = Program::from_core(image, false, fake_spec());
    EXPECT_TRUE(p.release_known);
    EXPECT_EQ(p.release, Release::europe);
    // The step count at the reference address reads at 60 Hz, from the table moved in the image.
    EXPECT_EQ(p.b(0x6207E4), 6);
    EXPECT_EQ(p.b(0x6A6EF0), 10);
    EXPECT_EQ(p.b(0x6A6EF5), 1);
    // Reads the pointer word byte by byte, lowest first. It must be the reference address,
    // although the image holds its own.
    for (std::uint32_t k = 0; k < 4; ++k)
        EXPECT_EQ(p.b(test::kFakePointer + k), static_cast<std::uint8_t>(test::kFakePointee >> (8 * k)));
    // The table starts at 0x6A7C88 and has 16 bytes, so 0x6A7C97 is its last byte and the next
    // address belongs to no table.
    ASSERT_NE(p.vx4_table_at(0x6A7C97), nullptr);
    EXPECT_EQ(p.vx4_table_at(0x6A7C97)->address, 0x6A7C88u);
    EXPECT_EQ(p.vx4_table_at(0x6A7C98), nullptr);
    EXPECT_EQ(p.store().tables.size(), 15u);
}

class DiscProgramTest : public ::testing::Test {
protected:
    std::unique_ptr<Disc> open(test::GameDiscSpec spec) {
        return Disc::open(test::make_game_iso(dir_ / "disc.iso", spec).string());
    }
    // Holds the disc file. The Disc is a local of the test body and so is destroyed before this
    // directory is.
    test::TempDir dir_;
};

TEST_F(DiscProgramTest, ProgramThatCannotBeReadGivesTheNoteOnce) {
    test::GameDiscSpec spec = test::full_disc(test::sample_game_files(1));
    // These bytes have no valid header. The load must not throw: it returns a Program that reads 0
    // everywhere tried, carries the reason in its note and logs that reason once.
    spec.program = "not a program image";
    auto disc = open(spec);
    LogCapture log;
    const Program p = Program::load(*disc);
    EXPECT_EQ(p.note, "the disc's program cannot be read: CORE.VX3: bad header");
    EXPECT_FALSE(p.full_game || p.forelap || p.image);
    EXPECT_EQ(p.b(0x100000), 0);
    EXPECT_TRUE(p.check().rows.empty());
    const auto lines = log.starting("Program tables: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, "Program tables: the disc's program cannot be read: CORE.VX3: bad header");
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
}

// Its reads outside the tables count toward the run's logged misses: in a child process.
TEST_F(DiscProgramTest, ForelapDiscReadsItsImage) {
    kelv::test::in_child([&] {
        test::GameDiscSpec spec = test::forelap_disc(test::sample_game_files(2));
        spec.program = test::program_file(0x100000, "program image contents");
        auto disc = open(spec);
        const Program p = Program::load(*disc);
        EXPECT_EQ(p.note, "a Pistaro 4 Forelap build whose tables are not placed");
        EXPECT_TRUE(p.forelap);
        EXPECT_FALSE(p.full_game || p.built_in);
        EXPECT_TRUE(p.check().rows.empty());
        EXPECT_EQ(p.base, 0x100000u);
        EXPECT_EQ(p.b(0x100000), 'p');
        // The text is loaded at 0x100000, so offset 8 is the first letter of its second word. It
        // is 22 characters long, which makes offset 22 the first byte after it, read as 0.
        EXPECT_EQ(p.b(0x100008), 'i');
        EXPECT_EQ(p.b(0x100000 + 22), 0);
    });
}

// A Forelap disc whose program holds the routines its records name is recognised.
TEST_F(DiscProgramTest, ForelapDiscWithItsRoutinesIsRecognised) {
    kelv::test::in_child([&] {
        const test::ForelapRoutineImage r = test::forelap_routine_image(test::kForelapPlaces);
        test::GameDiscSpec spec = test::forelap_disc(test::sample_game_files(2));
        // Built from iterators, so that zero bytes in the image are kept and do not end the
        // string.
        spec.program = test::program_file(test::kForelapBase, std::string(r.image.begin(), r.image.end()));
        auto disc = open(spec);
        // The routine records are passed in, because the ones used by default do not match this
        // made-up code. The same disc loaded without them is not recognised, as the end of the
        // test checks.
        const Program p = Program::load(*disc, r.routines);
        EXPECT_EQ(p.note, "Pistaro 4 Forelap's program, whose own tables serve its races");
        EXPECT_TRUE(p.forelap);
        EXPECT_FALSE(p.full_game || p.built_in);
        EXPECT_EQ(p.base, test::kForelapBase);
        // Locating its places later searches with the same records.
        EXPECT_TRUE(ForelapProgram::locate(p).recognized);
        // The shipped records do not name this code.
        EXPECT_EQ(Program::load(*disc).note, "a Pistaro 4 Forelap build whose tables are not placed");
        EXPECT_FALSE(ForelapProgram::locate(Program::load(*disc)).recognized);
    });
}

TEST_F(DiscProgramTest, FullDiscOfAnotherBuildIsServedAsReleaseZero) {
    auto disc = open(test::full_disc(test::sample_game_files(3)));
    LogCapture log;
    const Program p = Program::load(*disc);
    EXPECT_TRUE(p.full_game);
    EXPECT_FALSE(p.release_known);
    ASSERT_EQ(p.check().rows.size(), 15u);
    // The points by place count as not found too, since the image does not hold them, even though
    // the store still serves them from code.
    EXPECT_EQ(p.check().not_found(), 14u + 1);
    const auto lines = log.starting("Program tables: ");
    // One line for each of the 15 tables, then the summary.
    ASSERT_EQ(lines.size(), 16u);
    EXPECT_EQ(lines.back().text, "Program tables: another build's program (KLVU-00001 v1.01's tables): 0 of 15 tables "
                                 "equal to its own, 0 differ, 15 not found (0 address words its own, 0 step counts "
                                 "at its step rate, 0 bytes it lacks)");
    for (const auto& l : lines) EXPECT_EQ(l.priority, SDL_LOG_PRIORITY_WARN);
    // Only the points by place, which are kept in code.
    EXPECT_EQ(p.b(0x6A6EF0), 10);
}

// The two programs must share the very same check and store, which is why addresses are compared
// and not contents. The second construction logs nothing.
TEST(ProgramRegistryTest, OneCheckWhileTheImageLives) {
    const auto image = fake_release_image(Release::us, 0, 4);
    LogCapture log;
    const Program a = Program::from_core(image, false, fake_spec());
    const Program b = Program::from_core(image, false, fake_spec());
    EXPECT_EQ(&a.check(), &b.check());
    EXPECT_EQ(&a.store(), &b.store());
    const auto lines = log.starting("Program tables: ");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].text, kUsSummary);
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_INFO);
}

TEST(ProgramRegistryTest, DifferingTableLogsWarnings) {
    test::FakeProgram fake = test::fake_release(Release::us, 0, 4);
    // The value at this address is 4, the third of the points, so one byte at offset 2 differs.
    // One differing table gives a line of its own and also raises the summary from info to a
    // warning.
    fake.put8(0x6A6EF2, 5); // the image's points by place differ from ours
    LogCapture log;
    const Program p = Program::from_core(fake.image(), false, fake_spec());
    const auto lines = log.starting("Program tables: ");
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0].text, "Program tables: a championship's points by place (0x6A6EF0 in KLVU-00001 v1.01): at "
                             "0x6A6EF0 (v1.01's place), 1 of 8 bytes unlike ours, the first at +0x2");
    EXPECT_EQ(lines[0].priority, SDL_LOG_PRIORITY_WARN);
    EXPECT_EQ(lines[1].priority, SDL_LOG_PRIORITY_WARN);
    // The read gives the 4 kept in code, not the 5 from the image.
    EXPECT_EQ(p.b(0x6A6EF2), 4);
}

// An address alone must not identify an image. If it did, a new image placed where an old one had
// been would be given the old check.
TEST(ProgramRegistryTest, NewImageAtADeadOnesAddressIsCheckedAgain) {
    // Static storage lets both images be built at the same address, which an ordinary allocation
    // would not guarantee. It must be aligned for the type, as placement new does not see to that.
    alignas(torv::CoreImage) static unsigned char place[sizeof(torv::CoreImage)];
    const auto source = fake_release_image(Release::us, 0, 4);
    auto make = [&] {
        auto* image = new (place) torv::CoreImage(*source);
        // The deleter runs the destructor only, because the storage is static and must not be
        // freed.
        return std::shared_ptr<const torv::CoreImage>(image, [](const torv::CoreImage* i) { i->~CoreImage(); });
    };
    LogCapture log;
    auto first = make();
    Program::from_core(first, false, fake_spec());
    // The Program made in the line above was a temporary and is already gone. The first image has
    // to be destroyed before the second is built in the same storage.
    first.reset();
    auto second = make();
    EXPECT_EQ(second.get(), static_cast<const void*>(place));
    const Program p = Program::from_core(second, false, fake_spec());
    // The two images have equal contents and equal addresses, so a second summary shows that the
    // check was really run again.
    EXPECT_EQ(log.count(kUsSummary), 2u);
    EXPECT_EQ(p.b(0x620218), source->memory[0x620218 - source->load]);
}

TEST(ProgramRegistryTest, ThreadsShareOneCheck) {
    const auto image = fake_release_image(Release::japan, 0x40, 4);
    LogCapture log;
    // Sized before the threads start, so each one writes its own element and the vector never
    // moves under them.
    std::vector<Program> programs(8);
    std::vector<std::thread> threads;
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&, i] { programs[i] = Program::from_core(image, false, fake_spec()); });
    // All threads have to be joined before the programs are read, as the joins are what make their
    // writes visible here.
    for (auto& t : threads) t.join();
    for (const Program& p : programs) {
        EXPECT_EQ(&p.check(), &programs[0].check());
        EXPECT_EQ(p.release, Release::japan);
        EXPECT_EQ(p.b(0x620DAF), 50);
    }
    EXPECT_EQ(log.starting("Program tables: ").size(), 1u);
}

// The run logs its first misses only, so each of these tests runs in a child process.
TEST(ProgramMissTest, OnlyTheFirstEightMissesOfTheRunAreLogged) {
    kelv::test::in_child([] {
        const auto image = fake_release_image(Release::us, 0, 4);
        const Program a = Program::from_core(image, false, fake_spec());
        const Program b = Program::from_core(image, false, fake_spec());
        LogCapture log;
        // Between two tables, inside the image: the image's own byte is never returned.
        const std::uint32_t between = 0x620218 + 264;
        for (std::uint32_t i = 0; i < 12; ++i) {
            // The reads alternate between two programs, so eight lines in total show that the
            // limit belongs to the run and not to each Program.
            const Program& p = i % 2 ? a : b;
            EXPECT_EQ(p.b(between + i), 0);
        }
        // Past the image: nothing logged.
        EXPECT_EQ(a.b(image->load + image->size), 0);
        EXPECT_EQ(a.b(0xFFFFFFFF), 0);
        const auto lines = log.starting("Program tables: ");
        ASSERT_EQ(lines.size(), 8u);
        for (std::uint32_t i = 0; i < 8; ++i) {
            EXPECT_EQ(lines[i].text, "Program tables: a read at " + hex6(between + i) + ", outside Pistaro 4's tables (0)");
            EXPECT_EQ(lines[i].priority, SDL_LOG_PRIORITY_WARN);
        }
    });
}

TEST(ProgramMissTest, ForelapLogsOncePerPageForSixtyFourPages) {
    kelv::test::in_child([] {
        test::FakeProgram fake;
        // Puts one byte at the start of each of 100 pages of 256 bytes, holding the low byte of
        // the page's number: page 0x1003 gets 3.
        for (std::uint32_t a = 0x100000; a < 0x100000 + 100 * 256; a += 256) fake.put8(a, static_cast<std::uint8_t>(a >> 8));
        const Program p = Program::from_core(fake.image(), true);
        EXPECT_TRUE(p.forelap);
        LogCapture log;
        // The 300 reads stay within the first page and wrap at 256, so they log once between them.
        // That page's number is 0x1000, so even its first byte is 0.
        for (int i = 0; i < 300; ++i) EXPECT_EQ(p.b(0x100000 + i % 256), i % 256 == 0 ? 0x00 : 0);
        EXPECT_EQ(log.starting("Forelap's tables: ").size(), 1u);
        EXPECT_TRUE(log.has("Forelap's tables: a read at 0x100000, outside them (the image's)"));
        // The first page was logged already, which leaves 63 new ones before the limit of 64. The
        // last logged is page 63, at 0x100000 + 63 * 256 = 0x103F00. Reads of later pages still
        // return the image's bytes, only without a line.
        for (std::uint32_t page = 0; page < 100; ++page) EXPECT_EQ(p.b(0x100000 + page * 256), static_cast<std::uint8_t>(0x1000 + page));
        const auto lines = log.starting("Forelap's tables: ");
        ASSERT_EQ(lines.size(), 64u);
        EXPECT_EQ(lines.back().text, "Forelap's tables: a read at 0x103F00, outside them (the image's)");
        EXPECT_EQ(lines.back().priority, SDL_LOG_PRIORITY_WARN);
    });
}

// Its Forelap reads count toward the run's logged misses: in a child process.
TEST(ProgramSeamTest, ChosenFlagsOverATestImage) {
    kelv::test::in_child([] {
        test::FakeProgram fake;
        // The middle byte, 99, differs from the 10 kept in code, so one address tells the two
        // sources apart: the full game reads 10, the Forelap program 99.
        fake.put8(0x620218, 0x5A).put8(0x6A6EF0, 99).put8(0x6A7C97, 0x77);
        const auto image = fake.image();
        const Program jp = test::test_program(image, {true, false, Release::japan});
        EXPECT_TRUE(jp.full_game);
        EXPECT_TRUE(jp.release_known);
        EXPECT_EQ(jp.release, Release::japan);
        EXPECT_EQ(jp.b(0x620218), 0x5A);
        EXPECT_EQ(jp.b(0x6A6EF0), 10); // kept in code
        EXPECT_EQ(jp.b(0x6A7C97), 0x77);
        const Program forelap = test::test_program(image, {false, true, Release::us});
        EXPECT_TRUE(forelap.forelap);
        EXPECT_FALSE(forelap.full_game);
        EXPECT_EQ(forelap.b(0x6A6EF0), 99);
    });
}

// With no image to search, the five places are still listed, each at address 0 and marked as not
// found, so code that walks the list needs no special case. The leading blanks in the second name
// are part of the text.
TEST(ForelapStandInTest, RecognisesNothing) {
    const auto located = ForelapProgram::locate(std::span<const std::uint8_t>{}, 0);
    EXPECT_FALSE(located.recognized);
    ASSERT_EQ(located.places.size(), 5u);
    EXPECT_STREQ(located.places[1].what, "  its chassis helper");
    for (const auto& place : located.places) {
        EXPECT_EQ(place.address, 0u);
        EXPECT_STREQ(place.how, "not found");
    }
    EXPECT_EQ(forelap_table_at(Program{}, 0x5031F7), nullptr);
}

} // namespace
} // namespace kelv::sim
