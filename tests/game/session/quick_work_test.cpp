// The quick menu's work record: values by name, its command word taken once.

#include "game/session/quick_work.h"

#include <gtest/gtest.h>

namespace kelv::menu {
namespace {

TEST(QuickWork, ValuesByNameAndTheNoTimeOfBestTime) {
    QuickWork work;
    EXPECT_EQ(work.get("goldTime"), 0);
    EXPECT_EQ(work.get("BestTime"), 359'999'999);
    work.set("goldTime", 65'500);
    work.set("BestTime", 70'000);
    EXPECT_EQ(work.get("goldTime"), 65'500);
    EXPECT_EQ(work.get("BestTime"), 70'000);
    EXPECT_EQ(QuickRow{}.time, 359'999'999);
    EXPECT_EQ(QuickRow{}.standing, -1);
}

TEST(QuickWork, TheCommandIsTakenOnce) {
    QuickWork work;
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
    work.command = "COMMAND_RETRY";
    EXPECT_EQ(work.take_command(), "COMMAND_RETRY");
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
    work.command.clear();
    EXPECT_EQ(work.take_command(), "COMMAND_NOTHING");
}

} // namespace
} // namespace kelv::menu
