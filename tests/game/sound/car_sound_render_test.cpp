// A car's sound checked from outside: an engine bank of two sine layers swept through its
// rev range and a skid note rising with slip, rendered offline through the real voice mixer
// and sound driver to WAV files and measured by sox.

#include "engine/audio/ps_adpcm.h"
#include "engine/base/wav.h"
#include "engine/vfs/vfs.h"
#include "game/sound/car_sound.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace kelv::audio {
namespace {

// `periods` periods of `period` samples of a sine, looping over all of them (a whole number of
// 28-sample frames).
test::Bytes looping_sine(int period, int periods) {
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(period * periods));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(
            std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / period)));
    return torv::ps_adpcm_encode(pcm.data(), pcm.size(), [](std::size_t frame, std::size_t frames) -> std::uint8_t {
        return frame == 0 ? 4 : frame + 1 == frames ? 3 : 0;
    });
}

// Layer 0: a sine of 112 samples (428.57 Hz at the chip's 48,000 Hz) at base rpm 2,000, alone
// up to 4,500; layer 1: a sine of 56 samples at base rpm 6,000, alone from 5,500.
test::Bytes sine_engine_bank() {
    test::Bytes samples = looping_sine(112, 4);
    const auto offset = static_cast<std::uint32_t>(samples.size());
    const test::Bytes high = looping_sine(56, 8);
    samples.insert(samples.end(), high.begin(), high.end());
    return test::engine_bank({{2000, 0, 4500, 0x4000, 4096, 0}, {6000, 5500, 9000, 0x4000, 4096, offset}}, samples);
}

// The race effect bank with one program: a looping sine.
test::Bytes sine_effect_bank() {
    test::ShdBank b;
    b.samples = looping_sine(112, 4);
    b.programs.push_back(test::ShdProgram{test::first_match_layout(1), 127, 0, 0, 2, 0, 127, {test::ShdTone{}}});
    return test::shd_bank(b);
}

struct Render {
    Render()
        : volume({{"sound/engine/00001", test::text_of(sine_engine_bank())},
                  {"sound/vx4se.inf", test::text_of(test::vxse_index({{"on_road", 60, 0, 0, 1}}))},
                  {"sound/vx4race.ins", test::text_of(sine_effect_bank())}}),
          vfs(volume.volume.get()), library(std::make_shared<const SoundLibrary>(vfs, "us")),
          car(vfs, rig.mixer, &rig.driver, library) {}
    // One frame of the car and one driver tick of output.
    void frame(const CarSoundState& state) {
        car.update(state, test::chase_at({0, 0, 0}), false);
        rig.tick();
        out.insert(out.end(), rig.out.begin(), rig.out.end());
    }
    std::string write(const test::TempDir& dir, const std::string& name) const {
        const std::string path = (dir / name).string();
        const auto wav = torv::encode_wav(48000, 2, out);
        test::write_file(path, std::string(wav.begin(), wav.end()));
        return path;
    }
    test::MemoryVolume volume;
    torv::Vfs vfs;
    std::shared_ptr<const SoundLibrary> library;
    test::DriverRig rig;
    CarSound car;
    std::vector<std::int16_t> out;
};

TEST(CarSoundRender, TheLayersCrossfadeWithoutAGapAndFollowTheRevs) {
    if (!test::require_program("sox")) return;
    Render r;
    ASSERT_TRUE(r.car.load(1, 0));
    CarSoundState state;
    state.position = {0, 0, 5};
    state.engine_level = 100;
    state.exhaust_level = 0;
    for (int frame = 0; frame < 600; ++frame) {
        state.rpm = 1000.0f + 7000.0f * static_cast<float>(frame) / 599.0f;
        r.frame(state);
    }
    test::TempDir dir;
    const std::string sweep = r.write(dir, "sweep.wav");
    std::vector<double> rms;
    for (int w = 0; w < 100; ++w) rms.push_back(sox_stat(sweep, w * 0.1, 0.1).rms);
    double mean = 0;
    for (double v : rms) mean += v / static_cast<double>(rms.size());
    ASSERT_GT(mean, 0.005);
    for (std::size_t w = 0; w < rms.size(); ++w) EXPECT_GE(rms[w], mean / 5) << "window " << w;

    r.out.clear();
    state.rpm = 4000;
    for (int frame = 0; frame < 60; ++frame) r.frame(state);
    const Stat held = sox_stat(r.write(dir, "held.wav"), 0.2, 0.8);
    const double twice = 2 * 48000.0 / 112.0;
    EXPECT_NEAR(held.frequency, twice, twice * 0.03);
}

TEST(CarSoundRender, TheSkidNoteRisesWithSlip) {
    if (!test::require_program("sox")) return;
    Render r;
    auto mix = std::make_shared<RaceMix>();
    mix->tables.skid_level_low = 0.05f;
    mix->tables.skid_level_high = 1.0f;
    mix->tables.skid_scale = 1.0f;
    r.car.set_mix(mix);
    CarSoundState state;
    state.position = {0, 0, 5};
    state.engine_level = 0;
    state.exhaust_level = 0;
    for (auto& w : state.wheels) {
        w.position = {0, 0, 5};
        w.surface = 99; // no notes
        w.speed = 100;
    }
    state.wheels[0].surface = 0;
    state.wheels[0].level = 0;
    for (int frame = 0; frame < 180; ++frame) {
        state.wheels[0].slip = 0.135f + 0.22f * static_cast<float>(frame) / 179.0f;
        r.frame(state);
    }
    test::TempDir dir;
    const std::string path = r.write(dir, "skid.wav");
    const double a = sox_stat(path, 0.1, 0.8).rms, b = sox_stat(path, 1.1, 0.8).rms, c = sox_stat(path, 2.1, 0.8).rms;
    EXPECT_GT(a, 0.0005);
    EXPECT_GT(b, a * 1.2);
    EXPECT_GT(c, b * 1.2);
}

} // namespace
} // namespace kelv::audio
