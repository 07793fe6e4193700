// A menu effect rendered offline through the real voice mixer and sound driver at two effect
// options, written as WAV files and measured by sox: the loudness follows the option.

#include "game/sound/menu_sound.h"

#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kelv::audio {
namespace {

// sox's "RMS amplitude" of a file, or -1.
double rms(const std::string& path) {
    const test::CommandOutput out = test::command_output("sox '" + path + "' -n stat 2>&1");
    const std::size_t at = out.out.find("RMS     amplitude:");
    if (out.status != 0 || at == std::string::npos) return -1;
    return std::atof(out.out.c_str() + at + 18);
}

double render(const test::TempDir& dir, float option) {
    test::MenuSoundDisc disc;
    test::DriverRig rig;
    MenuSound sound(disc.vfs, rig.driver, "us", {});
    sound.set_effect_option(option);
    if (!sound.play("ok")) return -1;
    rig.tick(60); // one second
    const std::string path = (dir / ("eff" + std::to_string(option) + ".wav")).string();
    const test::Bytes wav = test::wav_file(48000, 2, rig.out);
    test::write_file(path, std::string(wav.begin(), wav.end()));
    return rms(path);
}

TEST(MenuSoundRender, HalfTheEffectOptionHalvesTheAmplitude) {
    ASSERT_TRUE(test::require_program("sox"));
    test::TempDir dir;
    const double full = render(dir, 1.0f);
    const double half = render(dir, 0.5f);
    ASSERT_GT(full, 0.01);
    ASSERT_GT(half, 0.0);
    EXPECT_NEAR(half / full, 0.5, 0.01) << full << " " << half;
}

} // namespace
} // namespace kelv::audio
