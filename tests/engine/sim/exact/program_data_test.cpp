/*
 * Checks the set of byte tables a program carries: bounds-checked little-endian reads, one-byte
 * writes, names, behaviour overrides, the fingerprint and the comparison with built-in values. The
 * table tests start from ProgramData::synthetic, which gives the first 20 tables their sizes and
 * leaves the later ones empty, and then change bytes through poke or the vectors themselves.
 * range_error_of turns a refused access into its message, so a test can tell an absent table from
 * one that is too short. fingerprinted() builds the same filled set on each call, and the
 * fingerprint tests compare changed builds with it.
 */
#include "engine/sim/exact/program_data.h"
#include "engine/sim/exact/vx3_tables.h"

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using torv::sim::Behaviour;
using torv::sim::Program;
using torv::sim::Rule;
using torv::sim::exact::ProgramData;
using Table = ProgramData::Table;

// Catches std::out_of_range alone and returns its text; another exception type escapes to gtest
// and fails the test. A call that throws nothing reaches the last return.
std::string range_error_of(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::out_of_range& e) {
        return e.what();
    }
    return "";
}

TEST(ProgramData, SyntheticTablesEndAtTheirSizes) {
    const ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    EXPECT_EQ(pd.b(Table::static_block, 287), 0);
    EXPECT_EQ(range_error_of([&] { pd.b(Table::static_block, 288); }),
              "ProgramData: the static physics block: past its end");
    // The table holds 64 bytes: a word at 60 covers 60 to 63 and fits, while a half-word at 63
    // would need byte 64 and is refused.
    EXPECT_EQ(pd.w(Table::effect_kinds, 60), 0u);
    EXPECT_EQ(range_error_of([&] { pd.h(Table::effect_kinds, 63); }), "ProgramData: the tyre effect kinds: past its end");
    // An empty table is reported as not found even at offset 0, so absence takes precedence over
    // the range message.
    EXPECT_EQ(range_error_of([&] { pd.b(Table::layout7_settings, 0); }),
              "ProgramData: the layout 7 system's settings: not found");
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        const auto table = static_cast<Table>(t);
        // Tables 0 to 19 have a fixed size and the later ones start empty. Address 0 goes with
        // both, since a synthetic set was not read from an image.
        EXPECT_EQ(pd.tables[t].bytes.size(), t < 20 ? ProgramData::size_of(table) : 0u) << ProgramData::what(table);
        EXPECT_EQ(pd.tables[t].address, 0u);
    }
}

// One accessor under test, with the label that becomes the end of the test's name. One test body
// thus covers reads, at and poke alike.
struct FarRead {
    const char* name;
    // Takes the set by mutable reference because poke writes; the reading accessors use the same
    // signature.
    std::function<void(ProgramData&, std::uint32_t)> read;
};

class FarOffsets : public testing::TestWithParam<FarRead> {};

// The end is offset + count in 64 bits: offsets near 2^32 never wrap back into the table.
TEST_P(FarOffsets, AreReportedPastTheEnd) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // Each size has an offset whose 32-bit sum would be 0: 0xFFFFFFFF + 1, 0xFFFFFFFE + 2 and
    // 0xFFFFFFFC + 4. 288 is the first offset after the block, the ordinary case.
    for (std::uint32_t offset : {0xFFFFFFFFu, 0xFFFFFFFEu, 0xFFFFFFFDu, 0xFFFFFFFCu, 0x80000000u, 288u}) {
        EXPECT_EQ(range_error_of([&] { GetParam().read(pd, offset); }),
                  "ProgramData: the static physics block: past its end")
            << offset;
    }
    // A refused poke must leave both the length and the contents as they were, so the bounds check
    // has to come before the write.
    EXPECT_EQ(pd.tables[0].bytes, std::vector<std::uint8_t>(288, 0));
}

// at asks for 4 bytes, as w does, and poke writes 7, which would stand out among the zeros if it
// landed inside the block.
INSTANTIATE_TEST_SUITE_P(
    Accessors, FarOffsets,
    testing::Values(FarRead{"b", [](ProgramData& pd, std::uint32_t o) { pd.b(Table::static_block, o); }},
                    FarRead{"h", [](ProgramData& pd, std::uint32_t o) { pd.h(Table::static_block, o); }},
                    FarRead{"w", [](ProgramData& pd, std::uint32_t o) { pd.w(Table::static_block, o); }},
                    FarRead{"at", [](ProgramData& pd, std::uint32_t o) { pd.at(Table::static_block, o, 4); }},
                    FarRead{"poke", [](ProgramData& pd, std::uint32_t o) { pd.poke(Table::static_block, o, 7); }}),
    [](const testing::TestParamInfo<FarRead>& info) { return std::string(info.param.name); });

TEST(ProgramData, AtRefusesACountThatWouldWrap) {
    const ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // Here the count is the large operand: 1 + 0xFFFFFFFF is 2^32, which would be 0 in 32 bits and
    // look like a valid end.
    EXPECT_EQ(range_error_of([&] { pd.at(Table::static_block, 1, 0xFFFFFFFFu); }),
              "ProgramData: the static physics block: past its end");
    // An empty range that starts exactly at the end is accepted, because 288 + 0 does not pass
    // 288. The pointer is not null but has no byte behind it to read.
    EXPECT_NE(pd.at(Table::static_block, 288, 0), nullptr);
}

TEST(ProgramData, ReadsAreLittleEndianAndUnaligned) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    const std::uint8_t bytes[] = {0x11, 0x22, 0x33, 0x44, 0x55};
    // The bytes land at 67 to 71. The word at 68 therefore takes 22 33 44 55 and reads as
    // 0x55443322, and the half-word at 70 takes 44 55 and reads as 0x5544.
    for (std::uint32_t i = 0; i < 5; ++i) pd.poke(Table::controller_settings, 67 + i, bytes[i]);
    EXPECT_EQ(pd.b(Table::controller_settings, 71), 0x55);
    EXPECT_EQ(pd.h(Table::controller_settings, 70), 0x5544);
    EXPECT_EQ(pd.w(Table::controller_settings, 68), 0x55443322u);
}

TEST(ProgramData, PokeNeverGrowsATable) {
    ProgramData pd = ProgramData::synthetic(Program::ntsc_u);
    // Offset 8 is one past the eight letters. A write there must throw rather than extend the
    // vector, since the size checks of the other accessors depend on that length.
    EXPECT_EQ(range_error_of([&] { pd.poke(Table::lsd_types, 8, 1); }),
              "ProgramData: the differential type letters: past its end");
    EXPECT_EQ(range_error_of([&] { pd.poke(Table::pod_messages, 0, 1); }),
              "ProgramData: the pod race's HUD messages: not found");
    EXPECT_EQ(pd.tables[13].bytes.size(), 8u);
    EXPECT_TRUE(pd.tables[28].bytes.empty());
}

TEST(ProgramData, CopiesAreIndependent) {
    const ProgramData first = ProgramData::synthetic(Program::ntsc_j);
    // The copy owns its own table bytes and messages, so a caller can edit one set while another
    // stays in use.
    ProgramData copy = first;
    copy.poke(Table::effect_block, 527, 9);
    copy.messages.push_back("changed");
    EXPECT_EQ(copy.b(Table::effect_block, 527), 9);
    EXPECT_EQ(first.b(Table::effect_block, 527), 0);
    EXPECT_TRUE(first.messages.empty());
}

// Pairs the release asked for with the release its tables are marked with. They differ for the
// Ombrel programs listed below, whose tables are marked NTSC-U.
struct SyntheticCase {
    Program release;
    Program table_release;
};

class Synthetic : public testing::TestWithParam<SyntheticCase> {};

TEST_P(Synthetic, MarksReleasesAndKeeps60Steps) {
    const ProgramData pd = ProgramData::synthetic(GetParam().release);
    EXPECT_EQ(pd.program, GetParam().release);
    EXPECT_TRUE(pd.known);
    // All three behaviours start out equal, and a set that has no image behind it still counts as
    // known.
    for (const Behaviour* b : {&pd.behaviour, &pd.loaded_behaviour, &pd.program_rules}) {
        EXPECT_EQ(b->release, GetParam().release);
        EXPECT_EQ(b->steps_per_second, 60);
        // 255 means that the rule has no override and follows the behaviour's own release.
        for (std::uint8_t o : b->overrides) EXPECT_EQ(o, 255);
    }
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        EXPECT_EQ(pd.releases[t], GetParam().table_release);
        EXPECT_TRUE(pd.matched[t]);
        EXPECT_FALSE(pd.changed_tables[t]);
        // Tier 0 and routine 0 say that no search located the table, although matched is true for
        // it.
        EXPECT_EQ(pd.tiers[t], 0u);
        EXPECT_EQ(pd.sites[t].routine, 0u);
    }
    for (int r = 0; r < torv::sim::kRuleCount; ++r) {
        EXPECT_TRUE(pd.rules_known[r]);
        EXPECT_EQ(pd.rule_sites[r], 0u);
    }
    EXPECT_TRUE(pd.messages.empty());
}

INSTANTIATE_TEST_SUITE_P(Releases, Synthetic,
                         testing::Values(SyntheticCase{Program::ntsc_u, Program::ntsc_u},
                                         SyntheticCase{Program::pal, Program::pal},
                                         SyntheticCase{Program::ntsc_j, Program::ntsc_j},
                                         SyntheticCase{Program::ombrel_first, Program::ntsc_u},
                                         SyntheticCase{Program::ombrel_third_europe, Program::ntsc_u},
                                         SyntheticCase{Program::ombrel_third_asia, Program::ntsc_u}),
                         [](const testing::TestParamInfo<SyntheticCase>& info) {
                             // gtest wants unique suffixes made of letters, digits and
                             // underscores. The release's number gives that, as the six cases have
                             // different releases.
                             return "release_" + std::to_string(static_cast<int>(info.param.release));
                         });

TEST(ProgramData, NamesOfTablesRulesAndReleases) {
    EXPECT_STREQ(ProgramData::what(Table::static_block), "the static physics block");
    EXPECT_STREQ(ProgramData::what(Table::pod_messages), "the pod race's HUD messages");
    // 28 is the last table, so 29 is the first value without a name. The cast values check that
    // the lookup is bounded.
    EXPECT_STREQ(ProgramData::what(static_cast<Table>(29)), "?");
    EXPECT_STREQ(ProgramData::what(static_cast<Table>(255)), "?");
    EXPECT_STREQ(torv::sim::rule_name(Rule::rubber_band), "the rubber band");
    EXPECT_STREQ(torv::sim::rule_name(Rule::soft_doubles), "the soft doubles");
    EXPECT_STREQ(torv::sim::rule_name(Rule::layout7_step), "the layout 7 car's step");
    EXPECT_STREQ(torv::sim::rule_name(Rule::sparks), "the sparks' emission");
    EXPECT_STREQ(torv::sim::rule_name(static_cast<Rule>(70)), "?");
    EXPECT_STREQ(torv::sim::program_name(Program::ntsc_u), "NTSC-U");
    EXPECT_STREQ(torv::sim::program_name(Program::pal), "PAL");
    EXPECT_STREQ(torv::sim::program_name(Program::ntsc_j), "NTSC-J");
    EXPECT_STREQ(torv::sim::program_name(Program::ombrel_second_v102), "Ombrel second v1.02");
    // Unlike tables and rules, an unknown release gets the NTSC-U name instead of a question mark.
    EXPECT_STREQ(torv::sim::program_name(static_cast<Program>(8)), "NTSC-U");
    EXPECT_STREQ(torv::sim::program_name(static_cast<Program>(255)), "NTSC-U");
}

TEST(Behaviour, AnOverrideChoosesTheRulesRelease) {
    Behaviour b = torv::sim::own_behaviour(Program::ombrel_third_europe);
    EXPECT_EQ(b.follows(Rule::soft_doubles), Program::ombrel_third_europe);
    // Slot 55 belongs to the soft doubles and 2 is NTSC-J's number. The next rule keeps its 255
    // and so stays with the behaviour's release.
    b.overrides[55] = 2;
    EXPECT_EQ(b.follows(Rule::soft_doubles), Program::ntsc_j);
    EXPECT_EQ(b.follows(Rule::layout7_step), Program::ombrel_third_europe);
    // A rule number beyond the overrides falls back to the release.
    EXPECT_EQ(b.follows(static_cast<Rule>(200)), Program::ombrel_third_europe);
}

// Fills the common tables with i * 7 + t, cut to a byte, so neighbouring bytes and neighbouring
// tables differ; byte 2 of table 3 is 17. The result must not vary between calls, because the
// tests build it anew for each comparison.
ProgramData fingerprinted() {
    ProgramData pd = ProgramData::synthetic(Program::pal);
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        auto& bytes = pd.tables[static_cast<std::size_t>(t)].bytes;
        for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + t);
    }
    // Gives one of the later tables contents too, with an odd length, so that the hash covers more
    // than the fixed-size ones.
    pd.tables[static_cast<std::size_t>(Table::stop_zone_switches)].bytes = {1, 2, 3};
    pd.behaviour.overrides[5] = 2;
    return pd;
}

TEST(ProgramDataFingerprint, ChangesWithAnyTableByteLengthOrBehaviour) {
    const ProgramData base = fingerprinted();
    EXPECT_EQ(base.fingerprint(), fingerprinted().fingerprint());
    const std::vector<std::function<void(ProgramData&)>> changes = {
        [](ProgramData& p) { p.poke(Table::static_block, 0, static_cast<std::uint8_t>(p.b(Table::static_block, 0) + 1)); },
        [](ProgramData& p) { p.tables[19].bytes.back() ^= 1; },
        [](ProgramData& p) { p.tables[24].bytes.push_back(0); },
        [](ProgramData& p) { p.tables[25].bytes = {0}; },
        // The same bytes moved from one table into the next still differ.
        [](ProgramData& p) {
            // Tables 24 and 25 go from 1 2 3 and nothing to 1 2 and 3. Joined together the bytes
            // are the same; the index and length hashed before each table keep the two apart.
            p.tables[24].bytes.pop_back();
            p.tables[25].bytes = {3};
        },
        [](ProgramData& p) { p.behaviour.release = Program::ntsc_j; },
        [](ProgramData& p) { p.behaviour.steps_per_second = 50; },
        [](ProgramData& p) { p.behaviour.overrides[69] = 0; },
    };
    for (std::size_t k = 0; k < changes.size(); ++k) {
        // A fresh build for each change keeps them from adding up or cancelling out.
        ProgramData changed = fingerprinted();
        changes[k](changed);
        EXPECT_NE(changed.fingerprint(), base.fingerprint()) << "change " << k;
    }
}

// Spells out the byte sequence behind the fingerprint and hashes it with a separate 64-bit FNV-1a
// in Python. A change to the order, the widths or the hash in fingerprint() has to be made here as
// well.
TEST(ProgramDataFingerprint, AgreesWithPythonOverTheSameBytes) {
    if (!kelv::test::require_program("python3")) return;
    const ProgramData pd = fingerprinted();
    std::string seq;
    const auto word = [&seq](std::uint32_t v) {
        // Low byte first, so a length of 3 becomes 03 00 00 00 whatever the host's byte order.
        for (int i = 0; i < 4; ++i) seq += static_cast<char>(v >> (8 * i));
    };
    for (int t = 0; t < ProgramData::kTableCount; ++t) {
        const auto& bytes = pd.tables[static_cast<std::size_t>(t)].bytes;
        // An empty table still adds five bytes, its index and a zero length.
        seq += static_cast<char>(t);
        word(static_cast<std::uint32_t>(bytes.size()));
        seq.append(bytes.begin(), bytes.end());
    }
    // The behaviour follows the tables: one byte of release, four of steps per second, then the
    // overrides.
    seq += static_cast<char>(pd.behaviour.release);
    word(static_cast<std::uint32_t>(pd.behaviour.steps_per_second));
    seq.append(pd.behaviour.overrides.begin(), pd.behaviour.overrides.end());
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "seq.bin", seq);
    // Python's integers do not overflow, so the script masks each product to 64 bits to match
    // unsigned C++ arithmetic.
    const auto out = kelv::test::command_output(
        "python3 -c \"import sys\nh=0xcbf29ce484222325\nfor b in open(sys.argv[1],'rb').read():\n h=((h^b)*0x100000001b3)&(2**64-1)\nprint(h)\" '" +
        (dir / "seq.bin").string() + "'");
    // Asserted before the conversion, because std::stoull throws when the text does not start with
    // a number.
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(std::stoull(out.out), pd.fingerprint());
}

TEST(ProgramDataBuiltIn, BuiltInTablesReplaceOnlyChangedOnes) {
    ProgramData pd = ProgramData::synthetic(Program::pal);
    const ProgramData builtin = pd.vx3_tables();
    for (int t = 0; t < ProgramData::kCommonTables; ++t) {
        const auto table = static_cast<ProgramData::Table>(t);
        EXPECT_TRUE(torv::sim::exact::vx3_equal(table, Program::pal, builtin.tables[t].bytes)) << t;
    }
    // One table set to its built-in value is no longer a change there.
    ProgramData one = builtin;
    // Zeroes table 3 at its existing length, so only its contents can differ. changed() must then
    // agree with the direct comparison, whichever way that turns out.
    one.tables[3].bytes.assign(one.tables[3].bytes.size(), 0);
    EXPECT_EQ(one.changed(), !torv::sim::exact::vx3_equal(ProgramData::Table::surface_classes, Program::pal, one.tables[3].bytes));
    // Asking for the built-in tables again drops the edit and gives the same set as before.
    EXPECT_EQ(one.vx3_tables().tables, builtin.tables);
}

TEST(ProgramDataBuiltIn, BehavioursAProgramCanRun) {
    struct Case {
        Program own;
        Program wanted;
        int steps;
        bool ok;
    };
    // A program accepts its own release at 60 steps; PAL and the European Ombrel third also accept
    // 50. Another release's behaviour is refused even at 60, and so is a rate of 30.
    const Case cases[] = {
        {Program::ntsc_u, Program::ntsc_u, 60, true},  {Program::ntsc_u, Program::ntsc_u, 50, false},
        {Program::pal, Program::pal, 50, true},         {Program::pal, Program::pal, 60, true},
        {Program::ntsc_u, Program::pal, 60, false},     {Program::ombrel_third_europe, Program::ombrel_third_europe, 50, true},
        {Program::ntsc_j, Program::ntsc_j, 30, false},
    };
    for (const Case& c : cases) {
        const ProgramData pd = ProgramData::synthetic(c.own);
        Behaviour b = torv::sim::own_behaviour(c.wanted);
        // Set after own_behaviour, so the case's rate replaces whatever rate the release starts
        // with.
        b.steps_per_second = c.steps;
        EXPECT_EQ(pd.can_behave(b), c.ok) << static_cast<int>(c.own) << " " << c.steps;
    }
}

} // namespace
