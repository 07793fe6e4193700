// Presence texts of races and menus: titles, the lap and place parts, finishes, watched
// races, ordinals, and the menu projects' table.

#include "game/net/menu_presence.h"
#include "game/net/race_presence.h"

#include <gtest/gtest.h>

namespace {

using kelv::net::menu_presence;
using kelv::net::race_presence;
using kelv::net::RacePresence;

// The middle dot in UTF-8 with a space on each side, the separator between the parts of a text. As
// a std::string it can be joined to plain literals with a plus sign.
const std::string kDot = " \xC2\xB7 ";

// A record with every part present. Tests take a new copy and change single fields, so a
// difference in the text comes from those fields.
RacePresence championship() {
    RacePresence r;
    r.kind = "championship";
    r.course = "X";
    r.car = "Y";
    r.lap = 2;
    r.laps = 3;
    r.place = 4;
    r.cars = 6;
    return r;
}

TEST(RacePresence, ARaceShowsItsCourseCarLapAndPlace) {
    auto t = race_presence(championship());
    EXPECT_EQ(t.details, "Championship race" + kDot + "X");
    EXPECT_EQ(t.state, "Y" + kDot + "Lap 2/3" + kDot + "4th of 6");
    // A race outside the network reports no party, even though six cars take part.
    EXPECT_EQ(t.party_size, 0);
    EXPECT_EQ(t.party_max, 0);

    RacePresence r = championship();
    // Lap 4 of 3 is held at the total and shows as 3/3.
    r.lap = 4;
    EXPECT_EQ(race_presence(r).state, "Y" + kDot + "Lap 3/3" + kDot + "4th of 6");
    // Without a total there is nothing to hold the lap to, so 4 is shown alone.
    r.laps = 0;
    EXPECT_EQ(race_presence(r).state, "Y" + kDot + "Lap 4" + kDot + "4th of 6");
    // Lap 0 drops the lap part, and a field of one car drops the place, since a place among one
    // says nothing.
    r.lap = 0;
    r.cars = 1;
    EXPECT_EQ(race_presence(r).state, "Y");
    // With no car name its separator must go as well, or the text would begin with a dot.
    r.car.clear();
    r.lap = 1;
    r.laps = 2;
    EXPECT_EQ(race_presence(r).state, "Lap 1/2");
}

TEST(RacePresence, FinishesAndWatchedRaces) {
    RacePresence r = championship();
    // A finish replaces the lap and the running place; the place is named only when it is at least
    // 1 and there is more than one car.
    r.finished = true;
    r.place = 1;
    EXPECT_EQ(race_presence(r).state, "Y" + kDot + "Finished 1st");
    r.cars = 1;
    EXPECT_EQ(race_presence(r).state, "Y" + kDot + "Finished");
    r.cars = 6;
    r.place = 0;
    EXPECT_EQ(race_presence(r).state, "Y" + kDot + "Finished");

    r = championship();
    // Watching keeps just the car's name: lap and place are left out although the record still has
    // them.
    r.replay = true;
    auto t = race_presence(r);
    EXPECT_EQ(t.details, "Watching a replay" + kDot + "X");
    EXPECT_EQ(t.state, "Y");
    r.replay = false;
    r.demo = true;
    EXPECT_EQ(race_presence(r).details, "Watching a demonstration" + kDot + "X");
    EXPECT_EQ(race_presence(r).state, "Y");

    // An empty record still gets a title but no separator after it, and its state is empty.
    t = race_presence(RacePresence{});
    EXPECT_EQ(t.details, "Driving");
    EXPECT_EQ(t.state, "");
}

TEST(RacePresence, TitlesByKindAndFlag) {
    const struct {
        const char* kind;
        // The flags win in this order: network race, replay, demonstration, then the kind. The
        // first case sets all three and is a network race, which also counts as driven and not
        // watched.
        bool lan, replay, demo;
        const char* title;
        // Decides the expected state: the car alone when watched, or car, lap and place when
        // driven. A kind can mean watching without any flag, as race_view does. Kinds are
        // case-sensitive, and an unknown one gets the general title.
        bool watching;
    } cases[] = {
        {"championship", true, true, true, "Multi-LAN Race", false},
        {"championship", false, true, true, "Watching a replay", true},
        {"replay", false, false, true, "Watching a replay", true},
        {"license", false, false, true, "Watching a demonstration", true},
        {"license", false, false, false, "License test", false},
        {"race_view", false, false, false, "Watching an event preview", true},
        {"license_race", false, false, false, "License test", false},
        {"mission", false, false, false, "Mission race", false},
        {"single_race", false, false, false, "Arcade race", false},
        {"time_trial", false, false, false, "Time trial", false},
        {"freerun", false, false, false, "Free run", false},
        {"practice", false, false, false, "Practice", false},
        {"machinetest", false, false, false, "Machine test", false},
        {"photo_drive", false, false, false, "Photo Travel", false},
        {"Championship", false, false, false, "Pistaro mode race", false},
        {"solo_event", false, false, false, "Pistaro mode race", false},
        {"", false, false, false, "Driving", false},
    };
    for (const auto& c : cases) {
        RacePresence r = championship();
        // Without a course the details are the title alone, so they can be compared directly.
        r.course.clear();
        r.kind = c.kind, r.lan = c.lan, r.replay = c.replay, r.demo = c.demo;
        const auto t = race_presence(r);
        EXPECT_EQ(t.details, c.title) << c.kind;
        EXPECT_EQ(t.state, c.watching ? "Y" : "Y" + kDot + "Lap 2/3" + kDot + "4th of 6") << c.kind;
    }
}

TEST(RacePresence, OrdinalSuffixes) {
    // The last two digits decide before the last one does: 11, 12, 13, 111 and 112 take th, while
    // 21, 101 and 103 follow their last digit.
    const std::pair<int, const char*> cases[] = {{1, "1st"},     {2, "2nd"},     {3, "3rd"},   {4, "4th"},
                                                 {10, "10th"},   {11, "11th"},   {12, "12th"}, {13, "13th"},
                                                 {21, "21st"},   {22, "22nd"},   {23, "23rd"}, {101, "101st"},
                                                 {103, "103rd"}, {111, "111th"}, {112, "112th"}};
    for (const auto& [n, text] : cases) {
        RacePresence r = championship();
        r.place = n;
        // Large enough that each place tested lies within the field.
        r.cars = 200;
        r.lap = 0;
        EXPECT_EQ(race_presence(r).state, "Y" + kDot + text + " of 200");
    }
}

TEST(RacePresence, BackquotesNetworkRacesAndOddRecords) {
    RacePresence r = championship();
    // Backquotes stand for apostrophes in these names, and each one is replaced, not just the
    // first.
    r.course = "Driver`s `Loop`";
    r.car = "Y`";
    auto t = race_presence(r);
    EXPECT_EQ(t.details, "Championship race" + kDot + "Driver's 'Loop'");
    EXPECT_EQ(t.state.substr(0, 2), "Y'");

    r = championship();
    r.lan = true;
    // For a network race the party's size comes from this field and its maximum from the number of
    // cars, 6.
    r.party = 3;
    t = race_presence(r);
    EXPECT_EQ(t.details, "Multi-LAN Race" + kDot + "X");
    EXPECT_EQ(t.party_size, 3);
    EXPECT_EQ(t.party_max, 6);

    r = championship();
    r.lap = -5;
    r.laps = -1;
    // The smallest int, written as a difference because 2147483648 does not fit an int literal.
    // Negative numbers count as absent, so only the car remains.
    r.place = -2147483647 - 1;
    r.cars = -3;
    EXPECT_EQ(race_presence(r).state, "Y");
    // Long names come through in full; shortening them is not done at this step.
    r.course = std::string(5000, '`');
    r.car = std::string(4000, 'c');
    t = race_presence(r);
    EXPECT_EQ(t.details, "Championship race" + kDot + std::string(5000, '\''));
    EXPECT_EQ(t.state, std::string(4000, 'c'));
}

TEST(MenuPresence, ProjectsAndPages) {
    // The page matters for a few projects only, and both names are case-sensitive: toproot falls
    // back to the project's own text, and Arcade with a capital is an unknown project. An empty
    // project gives an empty text whatever the page.
    const struct {
        const char* project;
        const char* page;
        const char* details;
    } cases[] = {
        {"boot", "Any", "Starting the game"},
        {"event", "", "Pistaro mode"},
        {"vxmode", "X", "Pistaro mode"},
        {"ranking", "X", "Pistaro mode"},
        {"arcade", "MatchingRoot", "Multi-LAN Race"},
        {"arcade", "MonitorRoot", "Multi-LAN Race"},
        {"arcade", "TopRoot", "Title menu"},
        {"arcade", "toproot", "Arcade"},
        {"arcade", "", "Arcade"},
        {"setting", "X", "Car settings"},
        {"option", "X", "Options"},
        {"option2", "X", "Options"},
        {"option3", "X", "Options"},
        {"labomode", "ReplayTheaterRoot", "Replay Theater"},
        {"labomode", "TopRoot", "Photo Lab"},
        {"photo_shoot", "X", "Photo Travel"},
        {"photo_save", "X", "Photo Lab"},
        {"print", "X", "Photo Lab"},
        {"memcard", "X", "Saving and loading"},
        {"network", "X", "Multi-LAN Race"},
        {"online", "X", "Multi-LAN Race"},
        {"Arcade", "TopRoot", "In the menus"},
        {"something", "TopRoot", "In the menus"},
        {"", "TopRoot", ""},
    };
    for (const auto& c : cases) {
        const auto t = menu_presence(c.project, c.page);
        EXPECT_EQ(t.details, c.details) << c.project << '/' << c.page;
        // Menus fill in the details alone, so no state or party from a race may show up here.
        EXPECT_EQ(t.state, "");
        EXPECT_EQ(t.party_size, 0);
        EXPECT_EQ(t.party_max, 0);
    }
}

} // namespace
