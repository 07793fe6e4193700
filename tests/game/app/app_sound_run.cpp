// A windowless run on a synthetic disc with the menus' sound files: App::sound() plays a menu
// effect and a music group on SDL's dummy audio driver, the audio thread ticks the driver, and
// the sound code logs no warning.

#include "game/app/app.h"
#include "game/sound/app_sound.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/game_disc.h"
#include "tests/support/log_capture.h"
#include "tests/support/running_app.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <SDL3/SDL.h>

namespace kelv::test {
namespace {

TEST(AppSoundRun, TheMenusSoundThroughTheApplication) {
    if (!require_program("xorriso")) return;
    SDL_setenv_unsafe("SDL_AUDIO_DRIVER", "dummy", 1);
    TempDir discs;
    std::vector<GameFile> files;
    for (const VolumeFile& f : menu_sound_files()) files.push_back({f.path, f.bytes});
    const auto iso = make_game_iso(discs / "game.iso", full_disc(files));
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
    EXPECT_TRUE(eventually([&] { return sound->driver().voices() >= 1; })) << sound->driver().voices();
    run.frames(2);
    sound->stop();
    EXPECT_FALSE(sound->driver().music_active());
    for (const LogCapture::Line& line : log.lines()) {
        if (line.priority < SDL_LOG_PRIORITY_WARN) continue;
        for (const char* sound_word : {"Sound", "sound/", "music/", "bgm/", "narration/"})
            EXPECT_EQ(line.text.find(sound_word), std::string::npos) << line.text;
    }
}

} // namespace
} // namespace kelv::test
