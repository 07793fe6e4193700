/*
 * Feeds literal argument lists to CommandLine::parse and checks the fields it fills, with no
 * window or disc image involved. One test parses a long valid line, one runs a table of lines that
 * are partly ignored, and one covers the help and version flags. The tests share no state, so they
 * can run in any order.
 */
#include "game/app/command_line.h"

#include <gtest/gtest.h>

using kelv::settings::CommandLine;

TEST(CommandLine, OptionsValuesAndTheDisc) {
    CommandLine cl = CommandLine::parse({"--keys", "down", "a.iso", "--shot", "s.png", "--shot-frame", "12", "--fast",
                                         "--keys", "@k.txt", "--no-gpu", "--screen", "race", "--browse", "x/y.tm2",
                                         "--sweep", "list", "--sweep-out", "out", "--stats", "st.txt", "--record",
                                         "r.mkv", "--record-frames", "90", "--pace", "30", "--env", "A=1", "b.chd"});
    EXPECT_EQ(cl.disc, "b.chd"); // the last one
    // --keys may be repeated: its values are collected in order, and the @ form is stored as
    // written.
    EXPECT_EQ(cl.keys, (std::vector<std::string>{"down", "@k.txt"}));
    EXPECT_EQ(cl.shot, "s.png");
    EXPECT_EQ(cl.shot_frame, 12);
    EXPECT_TRUE(cl.fast);
    EXPECT_TRUE(cl.no_gpu);
    EXPECT_EQ(cl.screen, "race");
    EXPECT_EQ(cl.browse, "x/y.tm2");
    EXPECT_EQ(cl.sweep, "list");
    EXPECT_EQ(cl.sweep_out, "out");
    EXPECT_EQ(cl.stats, "st.txt");
    EXPECT_EQ(cl.record, "r.mkv");
    EXPECT_EQ(cl.record_frames, 90);
    EXPECT_EQ(cl.pace, "30");
    // headless is an optional, so this passes because it is unset, which differs from the false
    // that --visible stores.
    EXPECT_FALSE(cl.headless);
    EXPECT_FALSE(cl.version);
    // args keeps the whole input, options and values included: 30 strings went in.
    EXPECT_EQ(cl.args.size(), 30u);
}

TEST(CommandLine, WhatIsIgnored) {
    struct Case {
        std::vector<std::string> args;
        std::string disc;
        bool no_gpu;
        // Empty when neither flag is given; otherwise the last one decides, so visible, headless,
        // visible ends as false.
        std::optional<bool> headless;
        // 30 is what remains when the option gets no value.
        int shot_frame;
    } cases[] = {
        // Unknown options are ignored, and so is an option at the very end that wants a value.
        {{"--nosuch", "-x", "--shot-frame"}, "", false, std::nullopt, 30},
        // A value is never an option or the disc.
        {{"--screen", "--no-gpu", "--browse", "d.iso"}, "", false, std::nullopt, 30},
        {{"--visible", "--headless", "--visible"}, "", false, false, 30},
        {{"--headless", "--no-gpu", "d.iso"}, "d.iso", true, true, 30},
        // A number that does not parse counts as 0.
        {{"--shot-frame", "many"}, "", false, std::nullopt, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.args));
        CommandLine cl = CommandLine::parse(c.args);
        EXPECT_EQ(cl.disc, c.disc);
        EXPECT_EQ(cl.no_gpu, c.no_gpu);
        EXPECT_EQ(cl.headless, c.headless);
        EXPECT_EQ(cl.shot_frame, c.shot_frame);
        EXPECT_FALSE(cl.shot);
    }
}

TEST(CommandLine, VersionAndHelp) {
    EXPECT_TRUE(CommandLine::parse({"--help", "--version"}).version);
    EXPECT_TRUE(CommandLine::parse({"-h"}).help);
    EXPECT_TRUE(CommandLine::parse({"--help"}).help);
    // The flag must match as a whole; -h with more letters behind it does not count.
    EXPECT_FALSE(CommandLine::parse({"-hx"}).help);
    // Also where an option that takes a value would take them as its value.
    EXPECT_TRUE(CommandLine::parse({"--keys", "--version"}).version);
    // --screen takes --no-gpu as its value in the table above, but it does not swallow --version.
    EXPECT_TRUE(CommandLine::parse({"--screen", "--version"}).version);
    EXPECT_TRUE(CommandLine::parse({"--shot", "-h"}).help);
}
