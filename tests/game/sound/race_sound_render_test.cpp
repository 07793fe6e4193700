// The race sound checked from outside: a course of one crowd point, a looping sine, rendered
// offline through the real voice mixer and sound driver with the listener 10 m and then 64 m
// away, each written to a WAV file and measured by sox.

#include "engine/audio/audio_engine.h"
#include "engine/audio/ps_adpcm.h"
#include "engine/base/wav.h"
#include "engine/vfs/vfs.h"
#include "game/sound/race_sound.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/no_audio_devices.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

// Four periods of a 112-sample sine, looping.
test::Bytes sine_bank() {
    std::vector<std::int16_t> pcm(448);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / 112)));
    test::ShdBank b;
    b.samples = torv::ps_adpcm_encode(pcm.data(), pcm.size(), [](std::size_t frame, std::size_t frames) -> std::uint8_t {
        return frame == 0 ? 4 : frame + 1 == frames ? 3 : 0;
    });
    b.programs.push_back(test::ShdProgram{test::first_match_layout(1), 127, 0, 0, 2, 0, 127, {test::ShdTone{}}});
    return test::shd_bank(b);
}

// Renders three seconds of the course heard from the listener's place, after the race's fade.
std::string render(const test::TempDir& dir, const std::string& name, std::array<float, 3> ear) {
    const test::MemoryVolume volume({{"sound/vx4se.inf", test::text_of(test::vxse_index({{"crowds", 60, 0, 0, 1}}))},
                                     {"sound/vx4race.ins", test::text_of(sine_bank())}});
    torv::Vfs vfs(volume.volume.get());
    torv::AudioEngine engine("", std::make_unique<test::NoDevices>());
    torv::VoiceMixer& mixer = *engine.mixer();
    auto driver = std::make_shared<SoundDriver>(mixer);
    mixer.set_tick_hook([d = driver.get()] { d->update(); }, 800);
    std::vector<std::int16_t> out, block(1600);
    {
        RaceSound sound(vfs, engine, driver, std::make_shared<const SoundLibrary>(vfs, "us"), RaceSoundTables{},
                        StreamPlayer{});
        std::array<std::vector<test::CrssEmitterRecord>, 5> lists;
        lists[2] = {{{0, 0, 0}, {0, 0, 0}, {{0, 0, 10, 0.5f}}}};
        sound.set_course(test::crss_section(lists), nullptr);
        SoundListener listener = test::chase_at(ear);
        listener.right = {1, 0, 0};
        for (int frame = 0; frame < 200; ++frame) {
            sound.update(std::span<const race::CarState>{}, listener, 0);
            mixer.mix(block.data(), 800);
            if (frame >= 20) out.insert(out.end(), block.begin(), block.end());
        }
        EXPECT_NE(sound.held(2).note, 0u);
    }
    mixer.set_tick_hook({}, 0);
    const std::string path = (dir / name).string();
    const auto wav = torv::encode_wav(48000, 2, out);
    test::write_file(path, std::string(wav.begin(), wav.end()));
    return path;
}

TEST(RaceSoundRender, ACrowdPoint64MetresAwaySoundsAtHalfItsLevelAt10Metres) {
    if (!test::require_program("sox")) return;
    test::TempDir dir;
    const double near = sox_stat(render(dir, "near.wav", {0, 0, 0}), 0.2, 2.4).rms;
    const double far = sox_stat(render(dir, "far.wav", {0, 0, -54}), 0.2, 2.4).rms;
    ASSERT_GT(near, 0.01) << "the crowd sounds";
    EXPECT_NEAR(far / near, 0.5, 0.5 * 0.03);
}

} // namespace
} // namespace kelv::audio
