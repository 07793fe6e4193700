// The bridges between the menus' saved state and a race: the picture settings and their
// option texts, the stored and the race play lists, the play list of a new game.

#include "game/race/screen/race_bridges.h"

#include "game/app/app.h"
#include "game/race/flow/race_setup.h"
#include "tests/support/log_capture.h"
#include "tests/support/race_menus_fake.h"
#include "tests/support/running_app.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace kelv {
namespace {

using test::LogCapture;

// Flattens a record into the four-number form that the expectations compare with ==. The order
// brightness, contrast, saturation, white_step is also that of the option texts, so "-2 4 1 -5" is
// brightness -2 and white_step -5.
menu::PictureNumbers numbers_of(const race::PictureSettings& p) {
    return {p.brightness, p.contrast, p.saturation, p.white_step};
}

// Puts both process-wide records back to neutral when the test ends.
struct NeutralPictures {
    // A destructor does the reset because a failed ASSERT returns from the test early, and values
    // left in the records would reach the next test.
    ~NeutralPictures() {
        picture_settings(false) = {};
        picture_settings(true) = {};
    }
};

TEST(Pictures, MissingOptionsGiveTheDefaultsNeutralRecordsWriteZeros) {
    NeutralPictures reset;
    EXPECT_EQ(numbers_of(picture_settings(false)), (menu::PictureNumbers{0, 0, 0, 0}));
    // An empty map still writes both records: the race brightness goes from 0 to its default 3,
    // while the replay defaults equal the neutral values.
    pictures_from_options({});
    EXPECT_EQ(numbers_of(picture_settings(false)), (menu::PictureNumbers{3, 0, 0, 0}));
    EXPECT_EQ(numbers_of(picture_settings(true)), (menu::PictureNumbers{0, 0, 0, 0}));

    // The call above left brightness 3 in the race record. Without this reset the text written
    // below would be "3 0 0 0".
    picture_settings(false) = {};
    menu::OptionMap options;
    options["race_color_correction"] = 5; // a number option becomes a text one
    options["replay_color_correction"] = std::string("1 2 3 4");
    pictures_to_options(options);
    // std::get throws if the option still holds the number 5, so this checks the change of type as
    // well as the text.
    EXPECT_EQ(std::get<std::string>(options.at("race_color_correction")), "0 0 0 0");
    EXPECT_EQ(std::get<std::string>(options.at("replay_color_correction")), "0 0 0 0");
}

TEST(Pictures, TextsTravelBothWays) {
    NeutralPictures reset;
    menu::OptionMap options;
    options["race_color_correction"] = std::string("-2 4 1 -5");
    options["replay_color_correction"] = std::string("1 0 -1 2");
    pictures_from_options(options);
    EXPECT_EQ(numbers_of(picture_settings(false)), (menu::PictureNumbers{-2, 4, 1, -5}));
    EXPECT_EQ(numbers_of(picture_settings(true)), (menu::PictureNumbers{1, 0, -1, 2}));
    // Starting from an empty map shows that the keys are added when they are absent.
    menu::OptionMap back;
    pictures_to_options(back);
    EXPECT_EQ(std::get<std::string>(back.at("race_color_correction")), "-2 4 1 -5");
    EXPECT_EQ(std::get<std::string>(back.at("replay_color_correction")), "1 0 -1 2");
}

TEST(Pictures, ATextThatIsNotFourIntegersKeepsTheDefault) {
    NeutralPictures reset;
    menu::OptionMap options;
    // The third word fails to parse, and the two good numbers before it are dropped too: the
    // result is 3 0 0 0, not 1 2 0 0.
    options["race_color_correction"] = std::string("1 2 x 4");
    options["replay_color_correction"] = std::string("7");
    pictures_from_options(options);
    EXPECT_EQ(numbers_of(picture_settings(false)), (menu::PictureNumbers{3, 0, 0, 0}));
    EXPECT_EQ(numbers_of(picture_settings(true)), (menu::PictureNumbers{0, 0, 0, 0}));
}

TEST(Settings, StraightReplaysAreNotShuffled) {
    menu::OptionMap options;
    options["replay_play_mode"] = std::string("SHUFFLE");
    EXPECT_TRUE(menu::settings_from(options).replay_shuffle);
    options["replay_play_mode"] = std::string("STRAIGHT");
    EXPECT_FALSE(menu::settings_from(options).replay_shuffle);
}

// Fills the entries with patterns of different periods, so a mixed-up field or index shows: played
// at 0, 3, 6, on at 0, 2, 4, and order 0, -1, 2, -3. The count is set apart from the entries and
// may exceed what a race list takes.
menu::GameState::PlayList stored_list(std::uint32_t count) {
    menu::GameState::PlayList list;
    list.count = count;
    list.position = 7;
    list.shuffle = 3;
    list.seed = -2;
    for (std::size_t i = 0; i < list.entries.size(); ++i) {
        list.entries[i].played = i % 3 == 0;
        list.entries[i].on = i % 2 == 0;
        // The index becomes an int before the minus sign, since negating the unsigned index would
        // wrap around. The last index compared, 127, still fits in eight bits as -127.
        list.entries[i].order = static_cast<std::int8_t>(i % 2 ? -static_cast<int>(i) : static_cast<int>(i));
    }
    return list;
}

TEST(Playlist, AStoredListOfTwoHundredSongsGivesOneHundredTwentyEight) {
    const auto playlist = playlist_from(stored_list(200));
    ASSERT_TRUE(playlist);
    // This must stop the test on failure, because the loop below indexes up to 127.
    ASSERT_EQ(playlist->size(), 128u);
    EXPECT_EQ(playlist->position, 7);
    EXPECT_TRUE(playlist->shuffle);
    // The stored seed -2 is read as an unsigned 16-bit number, 65536 - 2 = 65534.
    EXPECT_EQ(playlist->seed, 0xFFFE);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(playlist->entries[i].played, i % 3 == 0) << i;
        EXPECT_EQ(playlist->entries[i].enabled, i % 2 == 0) << i;
        EXPECT_EQ(playlist->entries[i].order, i % 2 ? -static_cast<int>(i) : static_cast<int>(i)) << i;
    }
    EXPECT_EQ(playlist_from(stored_list(5))->size(), 5u);
    // A count of zero gives no list at all rather than an empty one, so the result has to be
    // tested before it is used.
    EXPECT_FALSE(playlist_from(stored_list(0)));
}

TEST(Playlist, BackToTheStoredListOnlyPositionAndPlayedFlags) {
    const menu::GameState::PlayList before = stored_list(200);
    audio::RacePlaylist playlist(200);
    for (auto& entry : playlist.entries) {
        // These values are chosen to clash with the stored pattern: copying enabled or order back
        // by mistake would change entry 0 from on to off and its order from 0 to 99.
        entry.played = 1;
        entry.enabled = 0;
        entry.order = 99;
    }
    // A negative position is stored as 0 instead of wrapping to 65535.
    playlist.position = -1;
    menu::GameState::PlayList list = before;
    playlist_to(playlist, list);
    EXPECT_EQ(list.position, 0);
    EXPECT_EQ(list.count, before.count);
    EXPECT_EQ(list.shuffle, before.shuffle);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(list.entries[i].played, 1) << i;
        EXPECT_EQ(list.entries[i].on, before.entries[i].on) << i;
        EXPECT_EQ(list.entries[i].order, before.entries[i].order) << i;
    }
    playlist.position = 70000; // kept in 16 bits
    playlist_to(playlist, list);
    // 70000 - 65536 leaves 4464.
    EXPECT_EQ(list.position, static_cast<std::uint16_t>(70000));
}

// A race takes the next song of the stored list and writes back where it stands: three songs,
// the second out of the list, play 0, 2, 0 across three races.
TEST(Playlist, TheStoredListGoesOnFromRaceToRace) {
    menu::GameState::PlayList list;
    list.count = 3;
    const std::uint8_t on[] = {1, 0, 1};
    const std::int8_t order[] = {0, -1, 1};
    for (std::size_t i = 0; i < 3; ++i) {
        list.entries[i].on = on[i];
        // The song out of the list starts as played, and its mark must survive the wrap that
        // clears the marks of the others.
        list.entries[i].played = on[i] ? 0 : 1;
        list.entries[i].order = order[i];
    }
    const int want[] = {0, 2, 0};
    const std::uint16_t position[] = {1, 0, 1};
    for (int race = 0; race < 3; ++race) {
        // The race list is rebuilt from the stored one on each pass, so position and marks carry
        // over only through playlist_to.
        const auto playlist = playlist_from(list);
        ASSERT_TRUE(playlist);
        EXPECT_EQ(playlist->next(), want[race]) << race;
        playlist_to(*playlist, list);
        EXPECT_EQ(list.position, position[race]) << race;
        // Song 0 is marked after the first race, cleared by the wrap after the second, and marked
        // again after the third.
        EXPECT_EQ(list.entries[0].played, position[race] == 1 ? 1 : 0) << race;
        EXPECT_EQ(list.entries[1].played, 1) << race;
        EXPECT_EQ(list.entries[2].played, 0) << race << ": the wrap clears the marks";
    }
}

TEST(NewGamePlaylist, TheBootedMenusListOrNothing) {
    test::RunningApp run;
    ASSERT_TRUE(run.up);
    // Without a disc there is no file system: no play list, the factory is not called.
    bool called = false;
    EXPECT_FALSE(new_game_playlist(run.app, [&](App&) -> std::shared_ptr<RaceMenus> {
        called = true;
        return nullptr;
    }));
    // The factory would hand back null, so this flag, not the empty result, shows that it was
    // skipped.
    EXPECT_FALSE(called);
}

} // namespace
} // namespace kelv
