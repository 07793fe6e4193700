/*
 * Builds run containers once with a Python script, keeps their bytes in a map by file name, and
 * puts them through Run::parse to check each refusal's reason and the values a good run yields.
 * Parsed control streams are compared down to the single pad record, under the normal delta bases
 * and under a changed set. The fixture's map is shared by its tests and has to be filled before
 * file() is called. The closing tests need no script: they build an Entry, a path or a small
 * program image in memory.
 */
#include "game/race/flow/forelap_run.h"

#include "engine/base/error.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kelv::replay::forelap {
namespace {

using test::read_file;
using test::require_program;
using test::run_command;

// The containers written by forelap_runs.py (an independent builder: struct, zlib.crc32
// over the stored bytes, every bit inverted), by case name.
class ForelapRuns : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. If python3 is not there it returns with the
    // map empty, and file() then throws for every name.
    static void SetUpTestSuite() {
        if (!require_program("python3")) return;
        static test::TempDir dir;
        ASSERT_EQ(run_command("python3 " + std::string(KELV_RACE_TEST_DIR) + "/forelap_runs.py " + dir.path().string()),
                  0);
        // The bytes are copied into memory here, so the tests never go back to the folder. The key
        // is the bare file name, which is also the case name the tests ask for.
        for (const auto& file : std::filesystem::directory_iterator(dir.path())) {
            const std::string text = read_file(file.path());
            files_[file.path().filename().string()] = std::vector<std::uint8_t>(text.begin(), text.end());
        }
    }
    // Throws on an unknown name instead of handing out an empty vector, which would otherwise look
    // like a container that is too small. The reference points into the static map and stays good
    // for the whole suite.
    static const std::vector<std::uint8_t>& file(const std::string& name) {
        const auto it = files_.find(name);
        if (it == files_.end()) throw std::runtime_error("no case " + name);
        return it->second;
    }
    // Folds both outcomes into one string so a table can compare them. A refusal that left its
    // reason unwritten would show up as "none" and match no row.
    static std::string reason(const std::string& name) {
        std::string why = "none";
        const auto run = Run::parse(file(name), kDeltaBases, &why);
        return run ? "parsed" : why;
    }
    static inline std::map<std::string, std::vector<std::uint8_t>> files_;
};

TEST_F(ForelapRuns, EveryRefusalHasItsReason) {
    struct Case {
        const char* name;
        const char* reason;
    };
    // The "good" row is the control: it goes through the same helper and has to come out as
    // "parsed".
    for (const Case c : {Case{"too_small", "too small"}, Case{"header_15", "bad Serialize header"},
                         Case{"header_past_file", "bad Serialize header"}, Case{"body_past_file", "bad Serialize header"},
                         Case{"body_near_4g", "bad Serialize header"}, Case{"version_3", "bad Serialize header"},
                         Case{"wrong_key", "the body is not its key's"}, Case{"no_magic", "not a race header (VX2K)"},
                         Case{"garbage_with_key", "not a race header (VX2K)"},
                         Case{"short_body", "not a race header (VX2K)"}, Case{"nine_entries", "bad entry count"},
                         Case{"entries_near_4g", "bad entry count"},
                         Case{"recorder_past_end", "a recorder past the body's end"},
                         Case{"recorders_near_4g", "a recorder past the body's end"},
                         Case{"state_past_end", "a recorder past the body's end"},
                         Case{"stream_past_end", "bad control stream"}, Case{"no_stream", "bad control stream"},
                         Case{"good", "parsed"}})
        EXPECT_EQ(reason(c.name), c.reason) << c.name;
}

TEST_F(ForelapRuns, AGoodRunGivesItsHeaderEntriesAndRecords) {
    const auto run = Run::parse(file("good"), kDeltaBases);
    ASSERT_TRUE(run);
    EXPECT_EQ(run->name, "run_a1");
    EXPECT_EQ(run->event_key, 0x0000002300000007u);
    EXPECT_EQ(run->course_key, 0x0000001200000003u);
    EXPECT_EQ(run->run_word, 81234u);
    EXPECT_EQ(run->second_word, 0xDEADBEEFu);
    EXPECT_EQ(run->race_tail, 0x1122334455667788u);
    // Each word holds its own index plus one, so a word read from a neighbour's place gives a
    // wrong number.
    for (std::size_t i = 0; i < 16; ++i) EXPECT_EQ(run->race[i], i + 1) << i;
    ASSERT_EQ(run->entries.size(), 2u);
    // The values differ by i between the two entries, so reading the second one at a wrong offset,
    // or the first one twice, fails.
    for (std::size_t i = 0; i < 2; ++i) {
        const Entry& e = run->entries[i];
        EXPECT_EQ(e.code(0), 0x100u + i);
        EXPECT_EQ(e.settings[0], 0x40 + i);
        EXPECT_EQ(e.settings[31], 0x40 + i);
        EXPECT_EQ(e.word_a, 1000u + i);
        EXPECT_EQ(e.word_b, 2000u + i);
        EXPECT_EQ(e.byte_a, i + 1);
        EXPECT_EQ(e.byte_e, i + 5);
    }
    ASSERT_EQ(run->recorders.size(), 1u);
    const ControlStream& s = run->recorders[0];
    // The count takes in the last coded record, which yields no pad: 5 records give 4 pads.
    EXPECT_EQ(s.count, 5u);
    EXPECT_TRUE(s.recorder_state.empty());
    EXPECT_FALSE(s.final) << "the last coded record is not emitted";
    // 300 into bytes 6 and 7 (0x012C), twice; then 300 - 45 = 255 borrows from byte 7; the
    // copy after it follows the steering trend (2 x 1000 - 0).
    ASSERT_EQ(s.pads.size(), 4u);
    // The 16-bit value is split over two fields, low byte in unused and high byte in button_c: 300
    // is 0x012C, giving 0x2C and 0x01, and 255 is 0x00FF, giving 0xFF and 0x00.
    const int low[] = {0x2C, 0x2C, 0xFF, 0xFF}, high[] = {0x01, 0x01, 0x00, 0x00}, steer[] = {0, 0, 1000, 2000};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(s.pads[i].unused, low[i]) << i;
        EXPECT_EQ(s.pads[i].button_c, high[i]) << i;
        EXPECT_EQ(s.pads[i].steering, steer[i]) << i;
        EXPECT_EQ(s.pads[i].mail_length, 0) << i;
        EXPECT_EQ(s.pads[i].mail, (std::array<std::uint8_t, 16>{})) << i;
    }
}

// The same count-less-one rule at its lower end: one coded record leaves an empty pad list, and
// the run still parses, even with no entries.
TEST_F(ForelapRuns, ARecordCountOfOneGivesNoRecordsAndRecorderStatesAreSkipped) {
    const auto one = Run::parse(file("one_record"), kDeltaBases);
    ASSERT_TRUE(one);
    EXPECT_TRUE(one->entries.empty());
    ASSERT_EQ(one->recorders.size(), 1u);
    EXPECT_EQ(one->recorders[0].count, 1u);
    EXPECT_TRUE(one->recorders[0].pads.empty());
    EXPECT_FALSE(one->recorders[0].final);

    const auto two = Run::parse(file("two_recorders"), kDeltaBases);
    ASSERT_TRUE(two);
    ASSERT_EQ(two->recorders.size(), 2u);
    EXPECT_EQ(two->recorders[0].pads.size(), 4u);
    EXPECT_EQ(two->recorders[1].count, 1u) << "the second stream starts after the first's rounded size";
    for (const ControlStream& s : two->recorders) EXPECT_TRUE(s.recorder_state.empty());
}

TEST_F(ForelapRuns, OtherBasesChangeTheDeltas) {
    std::array<std::int32_t, 8> bases = kDeltaBases;
    bases[4] = 1000; // the class of the 300 (170 + 130)
    const auto run = Run::parse(file("good"), bases);
    ASSERT_TRUE(run);
    // The two bytes are joined again, low byte first. With base 1000 the same coded 130 now gives
    // 1130 where the normal base gave 300, so the bases passed in are the ones used.
    const PadRecord& r = run->recorders[0].pads[0];
    EXPECT_EQ(r.unused | r.button_c << 8, 1130);
}

TEST_F(ForelapRuns, EveryCutOfAGoodRunIsRefusedOrParsesWithinItsBytes) {
    const std::vector<std::uint8_t>& good = file("good");
    // Tries each length from 0 to one byte short of the whole file. Below 64 bytes the size check
    // answers; from 64 on the header can be read, but it describes more bytes than the cut has
    // left.
    for (std::size_t n = 0; n < good.size(); ++n) {
        std::string why;
        const auto run = Run::parse(std::span(good).first(n), kDeltaBases, &why);
        EXPECT_FALSE(run) << n;
        EXPECT_EQ(why, n < 64 ? "too small" : "bad Serialize header") << n;
    }
}

// Eight bytes are read from the offset, so in this 320-byte block 312 is the last offset that
// works.
TEST(ForelapEntry, CodeReadsWholeWordsOfTheBlockOnly) {
    Entry e;
    for (std::size_t i = 0; i < e.block.size(); ++i) e.block[i] = static_cast<std::uint8_t>(i * 3 + 1);
    std::uint64_t last = 0;
    // Goes from the highest byte down, so byte 312 ends up lowest: the word is little-endian. That
    // byte is 312 x 3 + 1 = 937, cut to 169.
    for (int k = 7; k >= 0; --k) last = last << 8 | static_cast<std::uint8_t>((312 + k) * 3 + 1);
    EXPECT_EQ(e.code(312), last);
    // 313 needs one byte too many and 320 starts at the end. For the all-ones offset, adding 8
    // wraps round to 7, so a bounds check on offset + 8 would let it through.
    for (const std::uint64_t offset : {std::uint64_t{313}, std::uint64_t{320}, ~std::uint64_t{0}, std::uint64_t{1} << 63}) {
        try {
            (void)e.code(offset);
            ADD_FAILURE() << offset;
        } catch (const torv::FormatError& error) {
            EXPECT_STREQ(error.what(), "read past end of buffer") << offset;
        }
    }
}

// The name is used twice, as folder and as file, and is not checked: an empty one leaves just the
// two slashes.
TEST(ForelapRunPath, NamesAFolderAndTheFileInIt) {
    EXPECT_EQ(run_path("dm_01"), "replay/JP/dm_01/dm_01");
    EXPECT_EQ(run_path(""), "replay/JP//");
}

TEST(ForelapDeltaBases, AreTheProgramsEightSignedWords) {
    test::FakeProgram fake;
    const std::int32_t want[8] = {0, 2, 10, 42, 170, 682, 2730, -5};
    // The cast keeps the bits, so -5 is stored as 0xFFFFFFFB and has to come back negative.
    for (std::uint32_t i = 0; i < 8; ++i) fake.put32(kDeltaBasesAt + 4 * i, static_cast<std::uint32_t>(want[i]));
    // A ninth word right behind the table (8 x 4 = 32 bytes) makes a read that starts one word
    // late visible.
    fake.put32(kDeltaBasesAt + 32, 0x12345678u);
    const sim::Program program = test::test_program(fake.image(), {false, false});
    const auto bases = delta_bases(program);
    for (std::size_t i = 0; i < 8; ++i) EXPECT_EQ(bases[i], want[i]) << i;
}

} // namespace
} // namespace kelv::replay::forelap
