/*
 * Tests the OmbrelState view that ombrel_of gives over a GameState. Results are recorded through
 * the view and checked both there and in the game's own containers, since the view keeps no copy.
 * Lower numbers are better for places and medals, with 0 as a win or gold.
 */
#include "engine/saves/vxmode_save.h"

#include <gtest/gtest.h>

namespace {

using torv::game::GameState;
using torv::game::OmbrelState;
using torv::game::ombrel_of;

TEST(OmbrelStateTest, PlacesKeepTheBestAndIgnoreWhatIsOutOfRange) {
    GameState game;
    OmbrelState s = ombrel_of(game);
    // An unrecorded place reads as 8, worse than those recorded here.
    EXPECT_EQ(s.place(1, 3), 8);
    s.record_place(1, 3, 4);
    EXPECT_FALSE(s.won(1, 3));
    s.record_place(1, 3, 0);
    s.record_place(1, 3, 6);
    EXPECT_TRUE(s.won(1, 3));
    EXPECT_EQ(s.place(1, 3), 0);
    EXPECT_TRUE(s.won_pro(3));
    EXPECT_TRUE(s.won_any(3));
    EXPECT_FALSE(s.won_any(2));
    // A full copy is compared afterwards, so an ignored call may not even add an entry.
    const auto before = game.ombrel_places;
    s.record_place(3, 0, 0);
    s.record_place(0, -1, 0);
    s.record_place(0, 1, -1);
    EXPECT_EQ(game.ombrel_places, before);
}

TEST(OmbrelStateTest, LicencesKeepTheBetterMedalAndTheShorterTime) {
    GameState game;
    OmbrelState s = ombrel_of(game);
    EXPECT_EQ(s.medal(2), -1);
    s.record_license(2, 1, 95.0);
    // Medal and time are kept separately: the worse medal 2 is dropped, but its shorter 80 seconds
    // replace 95.
    s.record_license(2, 2, 80.0);
    EXPECT_EQ(s.medal(2), 1);
    EXPECT_EQ(game.ombrel_licenses.at(2).time, 80.0);
    // Times of zero or below count as no time and leave the best one alone.
    s.record_license(2, 2, 0.0);
    s.record_license(2, 2, -5.0);
    EXPECT_EQ(game.ombrel_licenses.at(2).time, 80.0);
    EXPECT_TRUE(s.license_passed(2));
    EXPECT_FALSE(s.license_gold(2));
    // Medal 3 and licence -1 are out of range, so neither creates an entry.
    s.record_license(4, 3, 50.0);
    s.record_license(-1, 0, 50.0);
    EXPECT_EQ(game.ombrel_licenses.count(4), 0u);
    EXPECT_EQ(game.ombrel_licenses.size(), 1u);
    // A medal without a time keeps the best time unset.
    s.record_license(5, 0, 0.0);
    EXPECT_EQ(game.ombrel_licenses.at(5).time, -1.0);
    EXPECT_TRUE(s.license_gold(5));
}

TEST(OmbrelStateTest, AConstStateGivesAReadingView) {
    GameState game;
    ombrel_of(game).record_place(2, 1, 0);
    game.ombrel_presents.insert("MOVIE0");
    const GameState& view = game;
    const OmbrelState s = ombrel_of(view);
    EXPECT_TRUE(s.won(2, 1));
    EXPECT_FALSE(s.won(1, 1));
    EXPECT_EQ(s.presents().count("MOVIE0"), 1u);
    // Comparing addresses proves that the view refers to the game's container, where equal
    // contents could also come from a copy.
    EXPECT_EQ(&s.places(), &game.ombrel_places); // one storage
}

} // namespace
