// The quick-menu record: the values of a new record, the command taken once, the command
// list, the record the game state makes on first use and the quick-menu project of a race
// mode.

#include "game/session/game_state.h"
#include "game/session/quick_project.h"
#include "game/session/quick_work.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace kelv::menu {
namespace {

// The 11 values in others and the 30 in zeros add up to 41, the size of the map. Since each listed
// name must also be present, the two lists together leave room for no unlisted value in a new
// record. A value added to the record has to be added to one of them and to the counts.
TEST(QuickWork, ANewRecordHoldsTheFortyOneValuesAtTheirDefaults) {
    const QuickWork work;
    EXPECT_EQ(work.command, "COMMAND_NOTHING");
    EXPECT_TRUE(work.rows.empty());
    EXPECT_EQ(work.event, "");
    EXPECT_EQ(work.course, "");
    EXPECT_EQ(work.entry_car, "");
    // Every value not named here is 0.
    const std::vector<std::pair<std::string, std::int32_t>> others{
        {"QuickTuneFrontTireType", -1}, {"QuickTuneRearTireType", -1}, {"playerGridNumber", -1},
        {"SeriesRank", -1},             {"PsValue", -1},               {"TorqueValue", -1},
        {"driveTrainType", -1},         {"carCategory", -1},           {"goldTime", 359'999'999},
        {"silverTime", 359'999'999},    {"bronzeTime", 359'999'999}};
    const std::vector<std::string> zeros{
        "canReplay", "canLoadGhost", "canSaveGhost", "numberOfEntries", "cursorPosition", "IsSessionFinished",
        "SessionNumber", "IsQuickTuned", "IsDryCourse", "IsAVex", "IsBVex", "BestMaxSpeed", "prize",
        "GrandPrize", "CanLogger", "DisableLogger", "IsFinalSession", "carYear", "CourseLength", "Laps",
        "QuickTuneWeightLevel", "QuickTunePowerLevel", "QuickTuneGearMaxSpeed", "QuickTuneGearMaxSpeedMin",
        "QuickTuneGearMaxSpeedMax", "QuickTuneTransmission", "QuickTuneDrivingAssist", "dispGuidePage",
        "isRankQualify", "BestTime"};
    EXPECT_EQ(work.values.size(), 41u);
    EXPECT_EQ(others.size() + zeros.size(), 41u);
    for (const auto& [name, value] : others) {
        // The presence check comes before get() because get() answers 0 for a name the record does
        // not hold. Without it, a missing value from the zeros list would still pass.
        ASSERT_TRUE(work.values.contains(name)) << name;
        EXPECT_EQ(work.get(name), value) << name;
    }
    for (const std::string& name : zeros) {
        ASSERT_TRUE(work.values.contains(name)) << name;
        EXPECT_EQ(work.get(name), 0) << name;
    }
    // The defaults table lists the same names once each.
    std::set<std::string> listed;
    for (const QuickValue& v : QuickWork::defaults()) listed.insert(v.name);
    EXPECT_EQ(listed.size(), 41u);
    EXPECT_EQ(QuickWork::defaults().back().name, std::string("BestTime"));
}

// Reading must not insert. After two reads of unknown names, one overwrite of goldTime and one new
// name, the map holds 41 + 1 = 42 values, so "nothing" and "" left no entries behind and goldTime
// was replaced in place.
TEST(QuickWork, AnUnknownNameReadsZeroAndSetMakesIt) {
    QuickWork work;
    EXPECT_EQ(work.get("nothing"), 0);
    EXPECT_EQ(work.get(""), 0);
    work.set("goldTime", 65'500);
    work.set("extra", -3);
    EXPECT_EQ(work.get("goldTime"), 65'500);
    EXPECT_EQ(work.get("extra"), -3);
    EXPECT_EQ(work.values.size(), 42u);
}

TEST(QuickWork, AFreshRowShowsTheDatabaseFiguresAndNoTime) {
    const QuickRow row;
    EXPECT_EQ(row.name, "");
    EXPECT_EQ(row.paint, 0);
    EXPECT_EQ(row.standing, -1);
    EXPECT_EQ(row.value, -1);
    EXPECT_EQ(row.tire, 0);
    EXPECT_EQ(row.time, 359'999'999);
}

// take_command() hands out the waiting command and puts COMMAND_NOTHING back, so a second call
// can't run the same command again. An emptied command string also reads as COMMAND_NOTHING, which
// spares callers a separate test for "".
TEST(QuickWork, TheCommandIsTakenOnce) {
    QuickWork work;
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
    EXPECT_EQ(work.command, "COMMAND_NOTHING");
    work.command = "COMMAND_RETIRE_CHAMPIONSHIP";
    EXPECT_EQ(work.take_command(), "COMMAND_RETIRE_CHAMPIONSHIP");
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
    work.command.clear();
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
}

TEST(QuickWork, TheTwentyThreeCommandNamesInTheirNumbers) {
    const std::vector<std::string>& names = QuickWork::command_names();
    // The size is asserted, not just expected, because the loop below indexes up to 21 and must
    // not run on a shorter list.
    ASSERT_EQ(names.size(), 23u);
    EXPECT_EQ(names.front(), "COMMAND_NOTHING");
    EXPECT_EQ(names.back(), "COMMAND_OPTION");
    const std::pair<std::size_t, const char*> numbered[] = {
        {1, "COMMAND_START"},  {3, "COMMAND_REPLAY"},  {9, "COMMAND_SAVE_REPLAY"}, {12, "COMMAND_CANCEL"},
        {16, "COMMAND_QUICK_TUNE"}, {19, "COMMAND_RETIRE_CHAMPIONSHIP"}, {21, "COMMAND_LOGGER"}};
    for (const auto& [number, name] : numbered) EXPECT_EQ(names[number], name) << number;
    // A set drops duplicates, so a size of 23 proves that no two numbers share a name.
    EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(), 23u);
    // Equal addresses show that each call returns a reference to the same vector, so the reference
    // held in names stays good across calls.
    EXPECT_EQ(&QuickWork::command_names(), &names) << "built once";
}

TEST(QuickWork, TheGameStateMakesItsRecordOnFirstUse) {
    GameState game;
    EXPECT_EQ(game.quick_work, nullptr);
    const std::shared_ptr<QuickWork> made = quick_work(game);
    // Asserted because the pointer is dereferenced just below.
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(game.quick_work, made);
    EXPECT_EQ(made->get("playerGridNumber"), -1);
    // The write goes through the first pointer and is read through a second call. A record made
    // anew by each call would show its default prize of 0 instead of 500.
    made->set("prize", 500);
    EXPECT_EQ(quick_work(game)->get("prize"), 500) << "the stored record, not a new one";
}

// Names must match exactly: a capital letter or a trailing space gives an empty project, as do ""
// and "replay". Two modes may share a project, as freerun and photo_drive do, and license_race
// gets plain "quick".
TEST(QuickProject, TheQuickMenuOfEachRaceMode) {
    const std::pair<const char*, const char*> cases[] = {
        {"single_race", "quick-arcade"},  {"time_trial", "quick-tt"},
        {"solo_event", "quick-event"},    {"championship", "quick-championship"},
        {"machinetest", "quick-mt"},      {"freerun", "quick-freerun"},
        {"practice", "quick-practice"},   {"license", "quick-license"},
        {"mission", "quick-mission"},     {"photo_drive", "quick-freerun"},
        {"license_race", "quick"},        {"", ""},
        {"replay", ""},                   {"Freerun", ""},
        {"freerun ", ""}};
    for (const auto& [mode, project] : cases) EXPECT_EQ(quick_project(mode), project) << mode;
}

} // namespace
} // namespace kelv::menu
