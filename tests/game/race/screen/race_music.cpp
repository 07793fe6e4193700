// The race screen's song controls without an App: the song direction of a frame, the pause
// menu's shoulder buttons, the caption texts of the playing song, and the song panel's layout
// and pixels on SDL's software renderer.

#include "game/race/screen/race_music.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "tests/support/race_songs.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/ui_canvas.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>

namespace kelv::race {
namespace {

using test::disc_song;
using test::own_song;

TEST(SongControls, DirectionOfTheFrameBySource) {
    struct Case {
        const char* name;
        std::uint8_t p1, p2;
        bool touch_on;
        std::uint8_t touch;
        int want;
    };
    const Case cases[] = {
        {"nothing", 0, 0, true, 0, 0},
        {"player_2_previous_when_player_1_idle", 0, kPreviousSongAction, false, 0, -1},
        {"player_1_wins_over_player_2", kNextSongAction, kPreviousSongAction, false, 0, 1},
        {"player_1_wins_over_touch", kPreviousSongAction, 0, true, kNextSongTouch, -1},
        {"player_2_wins_over_touch", 0, kNextSongAction, true, kPreviousSongTouch, 1},
        {"next_wins_within_a_player", kNextSongAction | kPreviousSongAction, 0, false, 0, 1},
        {"recenter_is_no_song_action", 1u << 2, 1u << 2, false, 0, 0},
        {"touch_bit_2_is_next", 0, 0, true, 1u << 2, 1},
        {"touch_bit_1_is_previous", 0, 0, true, 1u << 1, -1},
        {"touch_bit_0_is_nothing", 0, 0, true, 1u << 0, 0},
        {"touch_next_wins_over_touch_previous", 0, 0, true, (1u << 2) | (1u << 1), 1},
        {"touch_ignored_while_off", 0, 0, false, 1u << 2, 0},
    };
    for (const Case& c : cases) EXPECT_EQ(song_direction(c.p1, c.p2, c.touch_on, c.touch), c.want) << c.name;
}

TEST(SongControls, PauseShouldersAndTheCaptionClock) {
    EXPECT_EQ(pause_song_direction(0x800), 1);
    EXPECT_EQ(pause_song_direction(0x400), -1);
    EXPECT_EQ(pause_song_direction(0xC00), 1);
    EXPECT_EQ(pause_song_direction(0x100 | 0x200), 0);
    EXPECT_EQ(changed_song_clock(false), 4.0);
    EXPECT_EQ(changed_song_clock(true), 0.0);
}

TEST(MusicCaption, BaseNameAfterTheLastSeparator) {
    struct Case {
        const char* path;
        const char* base;
    };
    const Case cases[] = {{"bgm\\us\\r1.ads", "r1.ads"}, {"a/b\\c.ads", "c.ads"}, {"a\\b/c", "c"},
                          {"plain.ads", "plain.ads"},  {"dir/", ""},             {"", ""}};
    for (const Case& c : cases) EXPECT_EQ(music_base_name(c.path), c.base) << c.path;
}

// SDL's video (offscreen) for the canvas and its audio (dummy) for the race sound.
class SongPanelCanvas : public test::UiCanvas {
protected:
    void SetUp() override {
        UiCanvas::SetUp();
        SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_AUDIO)) << SDL_GetError();
        engine = std::make_unique<torv::AudioEngine>("");
    }
    void TearDown() override {
        sounds.clear();
        engine.reset();
        UiCanvas::TearDown();
    }

    // Group 0 holds "r1" (before the exact name), group 2 "racing" the songs; `folder` goes
    // before file names.
    std::shared_ptr<audio::SoundLibrary> library(const std::string& folder, const std::string& long_title = "Long") {
        const test::Bytes bytes = test::stream_index(
            "MADS", 2,
            {{{"e", "r1", "Early", "First", "", 0}},
             {},
             {{"a", "r0.ads", "Zero", "Ann", "", 0},
              {"b", "r1.ads", "Exact", "Later", "", 1},
              {"c", "r2.ads", "", "Only Artist", "", 2},
              {"d", "", "Nameless", "", "", 3},
              {"f", "r4.ads", long_title, "", "", 4},
              {"g", "r5.ads", "", "", "", 5}}});
        auto made = std::make_shared<audio::SoundLibrary>();
        made->set_streams(sound::MusicIndex::parse(bytes), folder);
        return made;
    }
    audio::RaceSound& sound(std::shared_ptr<audio::SoundLibrary> lib) {
        sounds.push_back(std::make_unique<audio::RaceSound>(vfs, *engine, lib, audio::RaceSoundTables{}, test::taking_player()));
        return *sounds.back();
    }

    torv::Vfs vfs{nullptr};
    std::unique_ptr<torv::AudioEngine> engine;
    std::vector<std::unique_ptr<audio::RaceSound>> sounds;
};

TEST_F(SongPanelCanvas, CaptionTextsOfThePlayingSong) {
    EXPECT_EQ(music_caption_texts(nullptr, nullptr), (std::array<std::string, 3>{"-", "", ""}));

    const auto lib = library("bgm\\us\\");
    audio::RaceSound& s = sound(lib);
    EXPECT_EQ(music_caption_texts(&s, lib.get()), (std::array<std::string, 3>{"-", "", ""})) << "nothing plays";
    ASSERT_TRUE(s.play_song(disc_song(1)));
    ASSERT_EQ(s.music_path(), "bgm\\us\\r1.ads");
    // "r1" of group 0 begins the base name and is listed before the exact "r1.ads".
    EXPECT_EQ(music_caption_texts(&s, lib.get()), (std::array<std::string, 3>{"bgm\\us\\r1.ads", "Early", "First"}));
    ASSERT_TRUE(s.play_song(disc_song(0)));
    EXPECT_EQ(music_caption_texts(&s, lib.get()), (std::array<std::string, 3>{"bgm\\us\\r0.ads", "Zero", "Ann"}));
    // Without the App's sound only the name.
    EXPECT_EQ(music_caption_texts(&s, nullptr), (std::array<std::string, 3>{"bgm\\us\\r0.ads", "", ""}));
    // An empty base name matches nothing, not even the entry without a file name.
    ASSERT_TRUE(s.play_song(disc_song(3)));
    EXPECT_EQ(music_caption_texts(&s, lib.get()), (std::array<std::string, 3>{"bgm\\us\\", "", ""}));

    audio::YourMusic music;
    torv::race::CustomSong mine;
    mine.id = 0x77;
    mine.path = "/home/me/music/r0.ads";
    mine.title = "My Title";
    mine.artist = "My Band";
    music.songs.push_back(mine);
    s.set_your_music(&music, false);
    ASSERT_TRUE(s.play_song(own_song(0x77)));
    EXPECT_EQ(music_caption_texts(&s, lib.get()), (std::array<std::string, 3>{"/home/me/music/r0.ads", "My Title", "My Band"}))
        << "the player's own song takes its own texts, not the index's";
}

TEST_F(SongPanelCanvas, PanelLayout) {
    const auto lib = library("bgm/us/", std::string(5000, 'W'));
    audio::RaceSound& s = sound(lib);
    EXPECT_FALSE(song_panel(nullptr, true, false, 640)) << "no race sound";
    EXPECT_FALSE(song_panel(&s, true, false, 640)) << "no song";

    ASSERT_TRUE(s.play_song(disc_song(0)));
    EXPECT_FALSE(song_panel(&s, false, false, 640)) << "titles not shown";
    auto driving = song_panel(&s, true, false, 640);
    ASSERT_TRUE(driving);
    EXPECT_EQ(driving->title, "Zero");
    EXPECT_EQ(driving->artist, "Ann");
    EXPECT_EQ(driving->y, 72);
    EXPECT_EQ(driving->h, 32);
    EXPECT_EQ(driving->g, 0);
    EXPECT_GE(driving->w, 160);
    EXPECT_EQ(driving->x, std::floor((640 - driving->w) / 2));
    EXPECT_EQ(driving->left_prompt, "");

    auto paused = song_panel(&s, true, true, 640);
    ASSERT_TRUE(paused);
    EXPECT_EQ(paused->y, 280);
    EXPECT_GE(paused->w, 300);
    EXPECT_EQ(paused->left_prompt, torv::Ui::expand_prompts("{L1}  Previous"));
    EXPECT_EQ(paused->right_prompt, torv::Ui::expand_prompts("Next  {R1}"));
    EXPECT_EQ(paused->g, std::ceil(std::max(torv::Ui::text_width(paused->left_prompt, 1),
                                            torv::Ui::text_width(paused->right_prompt, 1))) + 14);

    // An empty title takes the artist; the panel is one line high.
    ASSERT_TRUE(s.play_song(disc_song(2)));
    auto artist_only = song_panel(&s, true, false, 640);
    ASSERT_TRUE(artist_only);
    EXPECT_EQ(artist_only->title, "Only Artist");
    EXPECT_EQ(artist_only->artist, "");
    EXPECT_EQ(artist_only->h, 22);
    // Two empty texts: still a panel, at its least width.
    ASSERT_TRUE(s.play_song(disc_song(5)));
    auto empty = song_panel(&s, true, false, 640);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->w, 160);
    EXPECT_EQ(empty->title, "");

    // A title of thousands of characters on a 320-unit UI: at most 296 wide, centred.
    ASSERT_TRUE(s.play_song(disc_song(4)));
    for (const bool p : {false, true}) {
        auto wide = song_panel(&s, true, p, 320);
        ASSERT_TRUE(wide);
        EXPECT_EQ(wide->w, 296);
        EXPECT_EQ(wide->x, 12);
    }

    // One of the player's own songs that the library lacks, and a song with neither number nor key.
    audio::YourMusic music;
    s.set_your_music(&music, false);
    torv::race::CustomSong gone;
    gone.id = 5;
    gone.path = "/gone.ogg";
    music.songs.push_back(gone);
    ASSERT_TRUE(s.play_song(own_song(5)));
    music.songs.clear();
    EXPECT_FALSE(song_panel(&s, true, false, 640)) << "an unknown song draws nothing";
}

TEST_F(SongPanelCanvas, PanelPixelsStandWhereTheLayoutSays) {
    const auto lib = library("bgm/us/", std::string(3000, 'W'));
    audio::RaceSound& s = sound(lib);
    ASSERT_TRUE(s.play_song(disc_song(4)));
    make_canvas(320, 360);
    torv::Ui ui(renderer);
    ui.width = 320;
    const auto panel = song_panel(&s, true, true, 320);
    ASSERT_TRUE(panel);
    draw_song_panel(ui, *panel, true);
    const int x0 = static_cast<int>(panel->x), y0 = static_cast<int>(panel->y);
    const int x1 = x0 + static_cast<int>(panel->w), y1 = y0 + static_cast<int>(panel->h);
    EXPECT_EQ(x0, 12);
    EXPECT_EQ(y0, 280);
    // Nothing outside the panel; its fill inside, edge to edge on its middle row.
    EXPECT_EQ(lit(0, 0, 320, y0), 0);
    EXPECT_EQ(lit(0, y1, 320, 360), 0);
    EXPECT_EQ(lit(0, y0, x0, y1), 0);
    EXPECT_EQ(lit(x1, y0, 320, y1), 0);
    const int mid = y0 + static_cast<int>(panel->h) / 2;
    EXPECT_NE(at(x0, mid), (test::Pixel{0, 0, 0, 255}));
    EXPECT_NE(at(x1 - 1, mid), (test::Pixel{0, 0, 0, 255}));
    // The prompts are drawn in grey at both ends; the title in light in the column between.
    const int prompt = static_cast<int>(panel->g) - 14;
    EXPECT_GT(lit(x0 + 10, y0 + 2, x0 + 10 + prompt, y1 - 2), 0);
    EXPECT_GT(lit(x1 - 10 - prompt, y0 + 2, x1 - 10, y1 - 2), 0);
    const int column = static_cast<int>(panel->w - 2 * panel->g - 16);
    EXPECT_GT(column, 0);
}

TEST_F(SongPanelCanvas, DrivingPanelWithTwoLines) {
    const auto lib = library("bgm/us/");
    audio::RaceSound& s = sound(lib);
    ASSERT_TRUE(s.play_song(disc_song(0)));
    torv::Ui ui(renderer);
    ui.width = 640;
    const auto panel = song_panel(&s, true, false, 640);
    ASSERT_TRUE(panel);
    draw_song_panel(ui, *panel, false);
    const int x0 = static_cast<int>(panel->x), y0 = static_cast<int>(panel->y);
    const int x1 = x0 + static_cast<int>(panel->w), y1 = y0 + static_cast<int>(panel->h);
    EXPECT_EQ(y0, 72);
    EXPECT_EQ(y1, 104);
    EXPECT_EQ(lit(0, 0, 640, y0), 0);
    EXPECT_EQ(lit(0, y1, 640, 360), 0);
    // The fill's colour blended over black in the middle of the left margin.
    const test::Pixel fill = at(x0 + 4, y0 + 16);
    EXPECT_NEAR(fill.r, 12 * 215 / 255, 2);
    EXPECT_NEAR(fill.g, 14 * 215 / 255, 2);
    EXPECT_NEAR(fill.b, 20 * 215 / 255, 2);
    // The title's lines are brighter than the fill in the column's middle.
    int bright_top = 0, bright_bottom = 0;
    for (int y = y0 + 5; y < y0 + 17; ++y)
        for (int x = x0 + 8; x < x1 - 8; ++x) bright_top += at(x, y).r > 100 ? 1 : 0;
    for (int y = y0 + 18; y < y1 - 1; ++y)
        for (int x = x0 + 8; x < x1 - 8; ++x) bright_bottom += at(x, y).r > 100 ? 1 : 0;
    EXPECT_GT(bright_top, 0);
    EXPECT_GT(bright_bottom, 0);
}

} // namespace
} // namespace kelv::race
