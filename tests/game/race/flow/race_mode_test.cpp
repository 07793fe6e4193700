// The mode words, numbers and licence titles of a race, as a table over sequences and labels.

#include "game/race/flow/race_mode.h"

#include <gtest/gtest.h>

#include <string>

namespace kelv::race {
namespace {

struct ModeCase {
    const char* sequence;
    const char* label;
    const char* word;
    std::int32_t number;
    const char* title;
};

const ModeCase kCases[] = {
    {"license", "l0b0010", "VXMODE_LICENSE_B", 10, "License B-10"},
    {"license_race", "lia0003", "VXMODE_LICENSE_IA", 3, "License IA-3"},
    {"license", "lib0012", "VXMODE_LICENSE_IB", 12, "License IB-12"},
    {"license", "l0a0001", "VXMODE_LICENSE_A", 1, "License A-1"},
    {"license", "l0s0016", "VXMODE_LICENSE_S", 16, "License S-16"},
    {"license", "l0c0002", "VXMODE_LICENSE_COFFEE_BREAK", 2, "License C-2"},
    // A region prefix: the tail and the title are those of the unprefixed label.
    {"license", "usl0b0010", "VXMODE_LICENSE_B", 10, "License B-10"},
    {"license", "jplia0003", "VXMODE_LICENSE_IA", 3, "License IA-3"},
    // A tail that names no class keeps the plain word.
    {"license", "l0x0004", "VXMODE_LICENSE", 4, "License X-4"},
    // Too short for a number and a title.
    {"license", "l0b01", "VXMODE_LICENSE_B", -1, "License"},
    {"license", "x0b0010", "VXMODE_LICENSE", 10, "License"},
    {"mission", "m000007", "VXMODE_LICENSE_MISSION", 7, "License"},
    {"machinetest", "mtmax_mt1000", "VXMODE_MACHINE_TEST_0_1000", -1, "License"},
    {"machinetest", "ab_mtmax", "VXMODE_MACHINE_TEST_MAX_SPEED", -1, "License"},
    {"machinetest", "ab_mt400", "VXMODE_MACHINE_TEST_0_400", -1, "License"},
    {"single_race", "l0b0010", "ARCADE_SINGLE_RACE", -1, "License B-10"},
    {"time_trial", "", "ARCADE_TIME_TRIAL", -1, "License"},
    {"solo_event", "", "VXMODE_EVENT_RACE", -1, "License"},
    {"photo_drive", "", "VXMODE_EVENT_RACE", -1, "License"},
    {"championship", "", "VXMODE_CHAMPIONSHIP", -1, "License"},
    {"freerun", "", "VXMODE_FREE_RUN", -1, "License"},
    {"practice", "", "VXMODE_FREE_PRACTICE", -1, "License"},
    {"replay", "", "NOTHING", -1, "License"},
    {"", "", "NOTHING", -1, "License"},
};

TEST(RaceMode, WordsNumbersAndTitles) {
    for (const ModeCase& c : kCases) {
        SCOPED_TRACE(std::string(c.sequence) + " / " + c.label);
        const auto [word, number] = race_mode(c.sequence, c.label);
        EXPECT_EQ(word, c.word);
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(license_title(c.label), c.title);
    }
}

// The number reads as atoi reads: leading zeros dropped, digits up to the first other one.
TEST(RaceMode, NumberStopsAtTheFirstNonDigit) {
    EXPECT_EQ(race_mode("license", "l0b01x9").second, 1);
    EXPECT_EQ(race_mode("license", "l0bxx12").second, 0);
}

} // namespace
} // namespace kelv::race
