/*
 * Checks which sentence a player reads when a screen fails, and how that sentence is broken into
 * lines. menus_failure and screen_failure take a name for the log, the error and what the player
 * was opening. The error's type picks the sentence: a missing project names the absent menus, and
 * a script error says the screen could not be prepared. Other errors keep their own text in
 * screen_failure, after an optional lead. The error's raw text goes to the log, so each test that
 * reads it sets up its LogCapture before the calls. shown_lines then fits a text to a width and a
 * number of lines.
 */
#include "game/screens/failure_text.h"

#include "engine/base/error.h"
#include "engine/ui/ui.h"
#include "game/menu/project.h"
#include "game/script/value.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using kelv::menus_failure;
using kelv::screen_failure;

// "The garage" is passed with a capital, which becomes small here in mid-sentence and stays in
// kUnprepared, where it opens the sentence.
constexpr const char* kMissing = "This disc lacks the career menus, which the garage needs. Open an image of "
                                 "the whole game disc.";
constexpr const char* kUnprepared = "The garage could not be prepared from this disc's menus (the log says why).";

TEST(FailureText, AMissingProjectIsKnownByItsTypeNotItsWords) {
    kelv::test::LogCapture log;
    const kelv::menu::MissingProject missing("vxmode");
    EXPECT_EQ(missing.project(), "vxmode");
    // what() carries the project's raw name for the log; the player's sentence is built from
    // menus() instead.
    EXPECT_STREQ(missing.what(), "no layout for project vxmode");
    EXPECT_EQ(menus_failure("Garage", missing, "The garage"), kMissing);
    EXPECT_EQ(screen_failure("Garage", missing, "The garage"), kMissing);
    EXPECT_TRUE(log.contains("Garage: no layout for project vxmode"));

    // Another reader's error that happens to read the same is not a missing project.
    const torv::FormatError look_alike("no layout for project vxmode");
    // The two functions differ here: menus_failure hides the reader's words behind its general
    // sentence, while screen_failure passes them on.
    EXPECT_EQ(menus_failure("Garage", look_alike, "The garage"), kUnprepared);
    EXPECT_EQ(screen_failure("Garage", look_alike, "The garage"), "no layout for project vxmode");
}

// The menus a player knows by name are named so, without the project's name; any other
// project by its name alone.
TEST(FailureText, MissingMenusAreNamedInAPlayersWords) {
    kelv::test::LogCapture log;
    struct Case {
        const char* project;
        const char* menus;
    };
    // Names are matched whole: "quickly" begins with "quick" but is still named as an unknown
    // project, in quotes.
    for (const Case& c : {Case{"boot", "the game's boot menus"}, Case{"vxmode", "the career menus"},
                          Case{"arcade", "the arcade menus"}, Case{"forelap", "the Forelap edition's menus"},
                          Case{"quick-arcade", "the race's quick menu"}, Case{"quick", "the race's quick menu"},
                          Case{"quickly", "the menu project \"quickly\""},
                          Case{"photo_shoot", "the menu project \"photo_shoot\""}}) {
        const kelv::menu::MissingProject missing(c.project);
        EXPECT_EQ(missing.menus(), c.menus);
        EXPECT_EQ(menus_failure("Quick race", missing, "Quick race"),
                  std::string("This disc lacks ") + c.menus + ", which quick race needs. Open an image of the whole game disc.");
    }
}

TEST(FailureText, ScriptErrorsAreMenuFailuresAndOtherErrorsSpeakForThemselves) {
    kelv::test::LogCapture log;
    // The script error's own text reaches only the log, as its words would tell a player nothing
    // about the disc.
    EXPECT_EQ(screen_failure("Garage", kelv::script::ScriptError("stack overflow"), "The garage"), kUnprepared);
    EXPECT_EQ(screen_failure("Garage", std::runtime_error("The memory card is full."), "The garage"),
              "The memory card is full.");
    EXPECT_TRUE(log.contains("Garage: stack overflow"));
    EXPECT_TRUE(log.contains("Garage: The memory card is full."));
}

// With a lead the error's own text follows it on one line; menus failures keep their sentences.
TEST(FailureText, ALeadGoesBeforeOtherErrorsOnOneLine) {
    kelv::test::LogCapture log;
    const std::string lead = "The car database could not be read: ";
    // The line break "\r\n" becomes a single space for the player, while the log keeps the text as
    // it was thrown.
    EXPECT_EQ(screen_failure("Garage", std::runtime_error("VXID: bad count\r\nin GENERIC_CAR.idi"), "The garage", lead),
              "The car database could not be read: VXID: bad count in GENERIC_CAR.idi");
    EXPECT_TRUE(log.contains("Garage: VXID: bad count\r\nin GENERIC_CAR.idi"));
    // The lead is dropped for a missing project and a script error, whose sentences are complete
    // without it.
    EXPECT_EQ(screen_failure("Garage", kelv::menu::MissingProject("vxmode"), "The garage", lead), kMissing);
    EXPECT_EQ(screen_failure("Garage", kelv::script::ScriptError("stack overflow"), "The garage", lead), kUnprepared);
}

// Lines as wide as "aaaa bbbb" in the body font.
TEST(FailureText, ShownLinesWrapAndCutWhatTheLastLineCannotHold) {
    using kelv::shown_lines;
    using Lines = std::vector<std::string>;
    // The half unit of slack keeps rounding from pushing out a line that just fits. The check
    // below makes sure that one more letter is still too wide, on which the expected lines rest.
    const float w = torv::Ui::text_width("aaaa bbbb", 1) + 0.5f;
    ASSERT_GT(torv::Ui::text_width("aaaa bbbb c", 1), w);
    // A line break in the text counts as a space, so the first two words share a line.
    EXPECT_EQ(shown_lines("aaaa\nbbbb cccc", w, 3), (Lines{"aaaa bbbb", "cccc"}));
    EXPECT_EQ(shown_lines("aaaa bbbb aaaa bbbb aaaa", w, 3), (Lines{"aaaa bbbb", "aaaa bbbb", "aaaa"}));
    EXPECT_EQ(shown_lines("aaaa bbbb", w, 0), Lines{});
    // Text of nothing but white space gives no lines, not one empty line.
    EXPECT_EQ(shown_lines("\n\t ", w, 2), Lines{});
    // The last line shows the start of the rest, cut to fit.
    const Lines cut = shown_lines("aaaa bbbb bbbb aaaa aaaa", w, 2);
    // A fatal check, since the lines below index cut[1].
    ASSERT_EQ(cut.size(), 2u);
    EXPECT_EQ(cut[0], "aaaa bbbb");
    // "bbbb aaaa" alone would fit, but it would hide that more text follows, so the line is cut
    // inside the rest to make room for the dots.
    EXPECT_TRUE(cut[1].starts_with("bbbb a") && cut[1].ends_with("...")) << cut[1];
    EXPECT_LE(torv::Ui::text_width(cut[1], 1), w);
    const Lines huge = shown_lines(std::string(100000, 'x'), w, 3);
    ASSERT_EQ(huge.size(), 3u);
    // A word wider than the line is split wherever the line is full, so the first two lines hold
    // equally many letters.
    EXPECT_EQ(huge[0], huge[1]);
    // The last line is the same run of letters with its end given up for the three dots.
    EXPECT_EQ(huge[2], huge[0].substr(0, huge[2].size() - 3) + "...");
    for (const std::string& line : huge) EXPECT_LE(torv::Ui::text_width(line, 1), w);
}

} // namespace
