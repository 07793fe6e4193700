// With the sound log on (set before anything asks), each single note a car starts logs its
// program and level; held notes log nothing.

#include "engine/vfs/vfs.h"
#include "game/sound/car_sound.h"
#include "game/sound/sound_library.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/game/sound/sound_driver_kit.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace kelv::audio {
namespace {

// The comma expression runs setenv while this file's globals are initialised, before main enters a
// test body, and then yields true for the assertion below.
const bool kLogOn = (setenv("KELV_SOUND_LOG", "1", 1), true);

TEST(CarSoundLog, EachStartedSingleNoteLogsItsProgramAndLevel) {
    ASSERT_TRUE(kLogOn);
    const test::MemoryVolume volume({{"sound/vx4se.inf", test::text_of(test::vxse_index(test::car_effect_entries()))},
                                     {"sound/vx4race.ins", test::text_of(test::car_effect_bank())}});
    torv::Vfs vfs(volume.volume.get());
    auto library = std::make_shared<const SoundLibrary>(vfs, "us");
    test::DriverRig rig;
    CarSound car(vfs, rig.mixer, &rig.driver, library);
    test::LogCapture log;
    CarSoundState state;
    state.position = {0, 0, 5};
    state.turbine_level = 64;
    state.turbine_pitch = 6144;
    // The first frame has a turbine level but no blow-off, so it has a held note to play and must
    // leave no captured line holding "Sound: ".
    car.update(state, test::chase_at({0, 0, 0}), false);
    for (const std::string& line : log.texts()) EXPECT_EQ(line.find("Sound: "), std::string::npos) << line;

    state.blow_off = 0.5f;
    car.update(state, test::chase_at({0, 0, 0}), false);
    // The blow-off must have started exactly one note, otherwise the count of logged lines below
    // would prove nothing.
    ASSERT_EQ(car.monitor().single_notes, 1u);
    char want[96];
    // The expected line is built from the program the car resolved and the level its monitor
    // reports. In the rig's index b_off stands at place 4, and 4 % 3 gives program 1.
    std::snprintf(want, sizeof want, "Sound: a car's single note of program %d at %.4f",
                  car.named_effect("b_off").program, static_cast<double>(car.monitor().blow_off));
    EXPECT_EQ(log.count(want), 1u) << want;
}

} // namespace
} // namespace kelv::audio
