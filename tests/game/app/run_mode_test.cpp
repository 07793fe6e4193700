/*
 * Checks how the command line and the environment together settle a run's mode: fixed step,
 * window, attendance, recording and pace. Each case goes through mode_of, which hands RunMode::of
 * the arguments and a lookup into a map in place of the real environment. The results therefore do
 * not depend on the variables set where the tests run.
 */
#include "game/app/run_mode.h"

#include <gtest/gtest.h>

#include <map>

using kelv::settings::RunMode;

namespace {

// A name missing from the map gives nullopt, which differs from a variable set to an empty string.
RunMode mode_of(std::vector<std::string> args, std::map<std::string, std::string> vars = {}) {
    return RunMode::of(args, [&](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
    });
}

} // namespace

TEST(RunMode, PlayerRunHasAWindowAndNoPace) {
    RunMode m = mode_of({"disc.iso"});
    EXPECT_FALSE(m.fixed_step);
    EXPECT_FALSE(m.windowless);
    EXPECT_FALSE(m.unattended);
    EXPECT_EQ(m.pace, 0);
}

TEST(RunMode, ScriptedRunsAreWindowlessUnlessVisible) {
    // The rows give the arguments, the variables and then the expected fields in this order. With
    // --visible and --headless together, the later one wins. Without --pace, an unattended run
    // gets 60, or 0 if its step is fixed. For --pace, display means -1, while off, negative
    // numbers and nan mean 0. A variable set to "0" or to nothing counts as unset.
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> vars;
        bool fixed, windowless, unattended, record;
        double pace;
    } cases[] = {
        {{"--keys", "quit"}, {}, false, true, true, false, 60},
        {{"--shot", "a.png"}, {}, true, true, true, false, 0},
        {{"--shot", "a.png", "--visible"}, {}, true, false, true, false, 0},
        {{"--record", "a.mkv"}, {}, true, true, true, true, 0},
        {{"--sweep", "list"}, {}, true, true, true, false, 0},
        {{"--stats", "s.txt", "--pace", "30"}, {}, false, true, true, false, 30},
        {{"--keys", "x", "--pace", "display"}, {}, false, true, true, false, -1},
        {{"--keys", "x", "--pace", "off"}, {}, false, true, true, false, 0},
        {{"--keys", "x", "--pace", "-5"}, {}, false, true, true, false, 0},
        {{"--keys", "x", "--pace", "nan"}, {}, false, true, true, false, 0},
        {{"--visible", "--headless"}, {}, false, true, true, false, 60},
        {{"--headless", "--visible", "--keys", "x"}, {}, false, false, false, false, 0},
        {{}, {{"KELV_MENU", "1"}}, false, true, true, false, 60},
        {{}, {{"KELV_MENU", "0"}}, false, false, false, false, 0},
        {{}, {{"KELV_MENU", ""}}, false, false, false, false, 0},
        {{}, {{"KELV_RACE", "x"}, {"KELV_VISIBLE", "1"}}, false, false, false, false, 0},
        {{}, {{"KELV_HEADLESS", "1"}}, false, true, true, false, 60},
        // An option at the very end takes no value.
        {{"--shot"}, {}, false, false, false, false, 0},
        // A value is skipped, not read as an option.
        {{"--screen", "--headless"}, {}, false, false, false, false, 0},
    };
    for (const auto& c : cases) {
        RunMode m = mode_of(c.args, c.vars);
        // Names the arguments of the failing row; rows that differ only in their variables look
        // alike here.
        SCOPED_TRACE(testing::PrintToString(c.args));
        EXPECT_EQ(m.fixed_step, c.fixed);
        EXPECT_EQ(m.windowless, c.windowless);
        EXPECT_EQ(m.unattended, c.unattended);
        EXPECT_EQ(m.record, c.record);
        EXPECT_EQ(m.pace, c.pace);
    }
}
