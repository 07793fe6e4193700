// The sound driver's music checked from outside: a sequence holding a sine sample at its tone's
// centre key for a second and an octave above for the next, rendered offline through the voice
// mixer to a WAV file and measured by sox on each half.

#include "tests/game/sound/sound_driver_kit.h"
#include "tests/game/sound/sox_stat.h"
#include "tests/support/temp_dir.h"

#include "engine/audio/ps_adpcm.h"
#include "engine/base/wav.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <numbers>
#include <string>

namespace kelv::audio {
namespace {

// 2,800 samples of a 441 Hz sine at 44,100 Hz (28 periods, 100 frames), looping over all of it.
std::shared_ptr<const sound::InstBank> sine_bank() {
    std::vector<std::int16_t> pcm(2800);
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(12000.0 * std::sin(2.0 * std::numbers::pi * 441.0 * static_cast<double>(i) / 44100.0)));
    test::ShdBank b;
    b.samples = torv::ps_adpcm_encode(pcm.data(), pcm.size(), [](std::size_t frame, std::size_t frames) -> std::uint8_t {
        return frame == 0 ? 4 : frame + 1 == frames ? 3 : 0;
    });
    test::ShdTone tone; // centre key 60
    b.programs.push_back(test::ShdProgram{test::first_match_layout(1), 127, 0, 0, 2, 0, 127, {tone}});
    return std::make_shared<const sound::InstBank>(sound::InstBank::parse(test::shd_bank(b)));
}

TEST(SoundDriverRender, NoteAndOctaveMeasuredBySox) {
    if (!test::require_program("sox")) return;
    test::DriverRig rig;
    // Resolution 480 at 120 beats a minute: 960 ticks a second.
    const test::Bytes events = test::SssqWriter().program(0, 0).delta(0).note_on(0, 60, 127).delta(960).note_off(0, 60).delta(0)
                             .note_on(0, 72, 127).delta(960).note_off(0, 72).delta(0).end().bytes();
    rig.driver.play_music(sine_bank(), test::music_bank({{480, events}}), 0);
    rig.tick(120);
    ASSERT_FALSE(rig.driver.music_playing()); // the end event was reached
    int peak = 0;
    for (const std::int16_t s : rig.out) peak = std::max(peak, std::abs(static_cast<int>(s)));
    EXPECT_GT(peak, 1000);
    EXPECT_LT(peak, 32767);
    test::TempDir dir;
    const std::string path = (dir / "part.wav").string();
    const auto wav = torv::encode_wav(48000, 2, rig.out);
    test::write_file(path, std::string(wav.begin(), wav.end()));
    // The chip plays the 44,100 Hz sample at 3,763 / 4,096 of 48,000 Hz, then an octave up.
    const Stat low = sox_stat(path, 0.1, 0.8);
    const Stat high = sox_stat(path, 1.1, 0.8);
    EXPECT_NEAR(low.frequency, 441.0, 441.0 * 0.02);
    EXPECT_NEAR(high.frequency, 882.0, 882.0 * 0.02);
    for (const Stat& s : {low, high}) {
        EXPECT_GT(s.rms, 0.01);
        EXPECT_LT(s.maximum, 1.0);
        EXPECT_GT(s.minimum, -1.0);
    }
}

} // namespace
} // namespace kelv::audio
