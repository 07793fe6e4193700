// The special kind of a car from the program's labels table: which offsets each release
// lists, how a label ends, the last match winning, and a table too short for its reads.

#include "engine/third_game_exact/special_kind.h"

#include "engine/base/vxdt_table.h"
#include "tests/support/minimal_exact_race.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace {

using torv::db::id_hash;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::ProgramData;
using torv::sim::exact::special_kind;

ProgramData program(Program release) { return ProgramData::synthetic(release); }

TEST(SpecialKind, WithoutTheTableEveryCarIsOrdinary) {
    for (int r = 0; r < torv::sim::kProgramCount; ++r)
        EXPECT_EQ(special_kind(program(static_cast<Program>(r)), id_hash("pod")), 0) << r;
}

TEST(SpecialKind, EachListedOffsetNamesItsKindByRelease) {
    struct Row {
        std::uint32_t offset;
        int full, early_short; // kinds under the full list and under releases 3 and 4
    };
    const Row rows[] = {{0, 7, 0}, {16, 7, 0}, {32, 1, 1}, {48, 2, 2}, {64, 8, 0}, {88, 9, 0}, {104, 10, 0}};
    for (int r = 0; r < torv::sim::kProgramCount; ++r) {
        const bool early = r == 3 || r == 4;
        for (const Row& row : rows) {
            ProgramData pd = program(static_cast<Program>(r));
            kelv::test::put_special_labels(pd, {{row.offset, "pod"}});
            EXPECT_EQ(special_kind(pd, id_hash("pod")), early ? row.early_short : row.full) << r << " @" << row.offset;
            EXPECT_EQ(special_kind(pd, id_hash("pad")), 0) << r << " @" << row.offset;
        }
    }
}

TEST(SpecialKind, TheListFollowsRule28NotTheRelease) {
    ProgramData pd = program(Program::ombrel_second_v200);
    kelv::test::put_special_labels(pd, {{64, "wing"}});
    EXPECT_EQ(special_kind(pd, id_hash("wing")), 8);
    pd.behaviour.overrides[static_cast<std::size_t>(Rule::spec_builder)] = 4;
    EXPECT_EQ(special_kind(pd, id_hash("wing")), 0);
    ProgramData first = program(Program::ombrel_first);
    kelv::test::put_special_labels(first, {{64, "wing"}});
    EXPECT_EQ(special_kind(first, id_hash("wing")), 0);
    first.behaviour.overrides[static_cast<std::size_t>(Rule::spec_builder)] = 6;
    EXPECT_EQ(special_kind(first, id_hash("wing")), 8);
}

TEST(SpecialKind, TheLastMatchingOffsetWins) {
    ProgramData pd = program(Program::ntsc_u);
    kelv::test::put_special_labels(pd, {{32, "twin"}, {88, "twin"}, {104, "twin"}});
    EXPECT_EQ(special_kind(pd, id_hash("twin")), 10);
    kelv::test::put_special_labels(pd, {{0, "twin"}, {48, "twin"}});
    EXPECT_EQ(special_kind(pd, id_hash("twin")), 2);
    ProgramData early = program(Program::ombrel_first);
    kelv::test::put_special_labels(early, {{32, "twin"}, {48, "twin"}, {64, "twin"}});
    EXPECT_EQ(special_kind(early, id_hash("twin")), 2);
}

TEST(SpecialKind, ALabelEndsAtAZeroAt32BytesOrAtByte127) {
    const std::string a32(32, 'A'), a40(40, 'B'), c30(30, 'C');
    ProgramData pd = program(Program::ntsc_u);
    // 40 bytes from 0: the label at 0 is its first 32, the one at 16 bytes 16 to 47.
    kelv::test::put_special_labels(pd, {{0, a40}});
    EXPECT_EQ(special_kind(pd, id_hash(a40)), 0);
    EXPECT_EQ(special_kind(pd, id_hash(a40.substr(0, 32))), 7);
    // A label at 88 may fill 32 bytes; one at 104 stops after byte 127, 24 bytes on.
    kelv::test::put_special_labels(pd, {{88, a32}});
    EXPECT_EQ(special_kind(pd, id_hash(a32)), 9);
    kelv::test::put_special_labels(pd, {{104, c30}});
    EXPECT_EQ(special_kind(pd, id_hash(c30)), 0);
    EXPECT_EQ(special_kind(pd, id_hash(c30.substr(0, 24))), 10);
    // The label at 64 runs on into the one at 88 when no zero ends it.
    kelv::test::put_special_labels(pd, {{64, "abcdefghijklmnopqrstuvwx"}, {88, "yz"}});
    EXPECT_EQ(special_kind(pd, id_hash("abcdefghijklmnopqrstuvwxyz")), 8);
    EXPECT_EQ(special_kind(pd, id_hash("yz")), 9);
}

TEST(SpecialKind, AnEmptyLabelNeverMatchesNotEvenTheEmptyHash) {
    ProgramData pd = program(Program::ntsc_u);
    kelv::test::put_special_labels(pd, {});
    EXPECT_EQ(special_kind(pd, 0), 0);
    EXPECT_EQ(special_kind(pd, id_hash("")), 0);
}

TEST(SpecialKind, ATableShorterThanItsReadsThrowsTheTableError) {
    struct Row {
        Program release;
        std::size_t size;
        std::uint32_t at;
        std::string label;
        bool throws;
    };
    const std::string z23(23, 'z'), z24(24, 'z');
    const Row rows[] = {
        {Program::ntsc_u, 20, 0, "", true},       // offset 32 lies past the end
        {Program::ombrel_first, 40, 0, "", true}, // the short list still reads offset 48
        {Program::ombrel_first, 50, 0, "", false},
        {Program::ombrel_first, 50, 48, "xy", true}, // a label running into the end
        {Program::ntsc_u, 105, 0, "", false},
        {Program::ntsc_u, 105, 104, "z", true},
        {Program::ntsc_u, 127, 104, z23, true},
        {Program::ntsc_u, 128, 104, z24, false}, // stops at byte 127
    };
    for (const Row& row : rows) {
        ProgramData pd = program(row.release);
        kelv::test::put_special_labels(pd, {{row.at, row.label}}, row.size);
        if (row.throws) {
            try {
                special_kind(pd, id_hash("q"));
                ADD_FAILURE() << row.size << " @" << row.at;
            } catch (const std::out_of_range& e) {
                EXPECT_NE(std::string(e.what()).find("the special cars' labels: past its end"), std::string::npos) << e.what();
            }
        } else {
            EXPECT_EQ(special_kind(pd, id_hash("q")), 0) << row.size << " @" << row.at;
        }
    }
}

} // namespace
