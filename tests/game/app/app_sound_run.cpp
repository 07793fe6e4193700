// A windowless run on a synthetic disc with the menus' sound files: App::sound() plays a menu
// effect and a music group on SDL's dummy audio driver, the audio thread ticks the driver until
// both notes sound, and the sound code logs no warning.

#include "game/app/app.h"
#include "game/sound/app_sound.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_app.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

namespace kelv::test {
namespace {

// The menus' sound files and more on a synthetic disc, for a run on SDL's dummy audio driver.
std::filesystem::path sound_disc(const TempDir& discs, std::vector<GameFile> files = {}) {
    SDL_setenv_unsafe("SDL_AUDIO_DRIVER", "dummy", 1);
    for (const VolumeFile& f : menu_sound_files()) files.push_back({f.path, f.bytes});
    return make_game_iso(discs / "game.iso", full_disc(files));
}

TEST(AppSoundRun, TheMenusSoundThroughTheApplication) {
    if (!require_program("xorriso")) return;
    TempDir discs;
    const auto iso = sound_disc(discs);
    LogCapture log;
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(2);
    audio::AppSound* sound = run.app.sound();
    ASSERT_NE(sound, nullptr);
    EXPECT_EQ(sound->library().region(), "us");
    ASSERT_TRUE(sound->menu().play("ok"));
    ASSERT_TRUE(sound->menu().start_music("midi"));
    EXPECT_EQ(sound->menu().music(), "midi");
    const float start = sound->driver().music_ticks();
    EXPECT_TRUE(eventually([&] { return sound->driver().music_ticks() > start; })); // ticked on the audio thread
    // The effect's note and the music's note sound together on the audio thread.
    using Kind = audio::SoundDriver::Kind;
    audio::SoundDriver& driver = sound->driver();
    EXPECT_TRUE(eventually([&] { return Access::sounding(driver, Kind::note) == 1 && Access::sounding(driver, Kind::music) == 1; }))
        << Access::sounding(driver, Kind::note) << " effect, " << Access::sounding(driver, Kind::music) << " music";
    run.frames(2);
    sound->stop();
    EXPECT_FALSE(sound->driver().music_active());
    EXPECT_EQ(sound->driver().voices(), 0);
    for (const LogCapture::Line& line : log.lines()) {
        if (line.priority < SDL_LOG_PRIORITY_WARN) continue;
        for (const char* sound_word : {"Sound", "sound/", "music/", "bgm/", "narration/"})
            EXPECT_EQ(line.text.find(sound_word), std::string::npos) << line.text;
    }
}

// The disc's racing songs handed to the music library from the windowless run: measured on the
// library's thread, they give the disc average, and the race-music level comes from the
// volume table.
TEST(AppSoundRun, TheDiscsRacingSongsGetMeasured) {
    if (!require_program("xorriso")) return;
    TempDir discs;
    // Two seconds of stereo console ADPCM for each of the group's two songs.
    std::vector<GameFile> songs;
    for (const char* name : {"bgm/us/r0.ads", "bgm/us/r1.ads"})
        songs.push_back({name, as_text(ads_file(16, 44100, 2, 0x800, adpcm_body(2, 0x800, 22, name[8])))});
    const auto iso = sound_disc(discs, songs);
    RunningApp run({iso.string()});
    ASSERT_TRUE(run.up);
    run.frames(2);
    EXPECT_FALSE(run.app.music().disc_average);
    run.app.measure_disc_music({});
    EXPECT_EQ(run.app.music().disc_song_count(), 2u);
    EXPECT_EQ(run.app.music().race_music_level, 1.0f) << "the volume table's group 0, entry 0";
    EXPECT_TRUE(eventually([&] {
        run.frames(1);
        return run.app.music().disc_average.has_value();
    }));
    ASSERT_TRUE(run.app.music().disc_average);
    EXPECT_LT(*run.app.music().disc_average, 0.0f);
    EXPECT_GT(*run.app.music().disc_average, -70.0f);
}

// The [audio] rear_cue setting reaches the voice mixer's switch once the application sound
// exists (which turns the cue on when it is made), and the settings screen's change follows.
TEST(AppSoundRun, TheRearCueSettingReachesTheMixer) {
    if (!require_program("xorriso")) return;
    TempDir discs;
    const auto iso = sound_disc(discs);
    struct Case {
        const char* config;
        bool cue;
    };
    for (const Case& c : {Case{"", true}, Case{"[audio]\nrear_cue = off\n", false}, Case{"[audio]\nrear_cue = OFF\n", false},
                          Case{"[audio]\nrear_cue = no\n", true}}) {
        RunningApp run({iso.string()}, [&](const std::filesystem::path& data) { write_file(data / "config.ini", c.config); });
        ASSERT_TRUE(run.up);
        run.frames(1);
        ASSERT_NE(run.app.sound(), nullptr);
        torv::VoiceMixer& mixer = *run.app.audio()->mixer();
        EXPECT_EQ(mixer.rear_cue.load(), c.cue) << c.config;
        App::Sound sound = run.app.sound_settings();
        sound.rear_cue = !c.cue;
        run.app.set_sound(sound);
        EXPECT_EQ(mixer.rear_cue.load(), !c.cue) << c.config;
    }
}

} // namespace
} // namespace kelv::test
