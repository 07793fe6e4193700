#include "game/screens/failure_text.h"

#include "engine/base/error.h"
#include "game/menu/project.h"
#include "game/script/value.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace {

using kelv::menus_failure;
using kelv::screen_failure;

constexpr const char* kMissing = "This disc lacks the career menus, which the garage needs. Open an image of "
                                 "the whole game disc.";
constexpr const char* kUnprepared = "The garage could not be prepared from this disc's menus (the log says why).";

TEST(FailureText, AMissingProjectIsKnownByItsTypeNotItsWords) {
    kelv::test::LogCapture log;
    const kelv::menu::MissingProject missing("vxmode");
    EXPECT_EQ(missing.project(), "vxmode");
    EXPECT_STREQ(missing.what(), "no layout for project vxmode");
    EXPECT_EQ(menus_failure("Garage", missing, "The garage"), kMissing);
    EXPECT_EQ(screen_failure("Garage", missing, "The garage"), kMissing);
    EXPECT_TRUE(log.contains("Garage: no layout for project vxmode"));

    // Another reader's error that happens to read the same is not a missing project.
    const torv::FormatError look_alike("no layout for project vxmode");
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
    EXPECT_EQ(screen_failure("Garage", kelv::script::ScriptError("stack overflow"), "The garage"), kUnprepared);
    EXPECT_EQ(screen_failure("Garage", std::runtime_error("The memory card is full."), "The garage"),
              "The memory card is full.");
    EXPECT_TRUE(log.contains("Garage: stack overflow"));
    EXPECT_TRUE(log.contains("Garage: The memory card is full."));
}

} // namespace
