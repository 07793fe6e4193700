// One car's sound over a file system holding its engine banks and a real voice mixer: which
// banks load (each path once), the engine voices at a rev count, the derived engine and
// exhaust levels, the Doppler factor, the cockpit placements, the rear cue, the wheel notes
// of each surface, the heartbeat and the backfire rule.

#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"
#include "game/sound/car_sound.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/game/sound/car_sound_rig.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace kelv::audio {
namespace {

using test::Bytes;
using test::chase_at;
using test::text_of;

Bytes two_layer_bank() { return test::two_layer_engine_bank(); }

struct Rig {
    Rig()
        : volume({{"sound/engine/00042", text_of(two_layer_bank())},
                  {"sound/turbo2/00042", text_of(two_layer_bank())},
                  {"sound/roadnoiz.es", text_of(two_layer_bank())},
                  {"sound/normal0/00042", "broken"}}),
          vfs(volume.volume.get()) {}
    test::MemoryVolume volume;
    torv::Vfs vfs;
    torv::VoiceMixer mixer;
};

TEST(CarSound, BanksLoadOncePerPathAndTheEngineSoundsAtItsRevs) {
    Rig rig;
    auto cache = std::make_shared<EngineBankCache>();
    CarSound car(rig.vfs, rig.mixer, nullptr, nullptr);
    car.set_bank_cache(cache);
    CarSoundFiles none;
    EXPECT_FALSE(car.load(none));
    EXPECT_TRUE(car.load(car_sound_files(42, 6)));
    EXPECT_EQ(car.files().variant_file, "sound/turbo2/00042");
    ASSERT_TRUE(car.engine_player().bank());
    ASSERT_TRUE(car.variant_player().bank());
    ASSERT_TRUE(car.road_player().bank());
    EXPECT_EQ(cache->size(), 3u);
    // A broken bank is cached empty, so it is read once.
    CarSound other(rig.vfs, rig.mixer, nullptr, nullptr);
    other.set_bank_cache(cache);
    EXPECT_TRUE(other.load(42, 0));
    EXPECT_FALSE(other.variant_player().bank());
    EXPECT_EQ(cache->size(), 4u);
    EXPECT_TRUE(cache->at("sound/normal0/00042") == nullptr);
    EXPECT_EQ(cache->at("sound/engine/00042"), car.engine_player().bank());

    CarSoundState state;
    state.position = {0, 0, 5};
    state.rpm = 1500;
    state.engine_level = 100;
    state.exhaust_level = 90;
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_EQ(car.monitor().view, 3);
    EXPECT_EQ(car.monitor().engine_level, 100);
    EXPECT_EQ(car.engine_player().rpm, 1500);
    EXPECT_TRUE(car.engine_player().slots()[0].active);
    EXPECT_EQ(car.engine_player().slots()[0].pitch, 6144u);
    EXPECT_TRUE(car.variant_player().slots()[0].active);
    // The road is silent at a standstill but its player runs at the neutral "rpm".
    EXPECT_EQ(car.monitor().road_rpm, 2500.0f);
    EXPECT_EQ(rig.mixer.active_voices(), 3);

    state.rpm = 3000; // between the layers: both sound
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_EQ(rig.mixer.active_voices(), 5);
    car.stop();
    EXPECT_FALSE(car.engine_player().slots()[0].active);
}

TEST(CarSound, DerivedLevelsDopplerAndDistance) {
    Rig rig;
    CarSound car(rig.vfs, rig.mixer, nullptr, nullptr);
    car.load(42, 4);
    CarSoundState state;
    state.position = {0, 0, 0.1f}; // 0.1 m: placed at 0.25 m, full inverse level clamped to 1
    state.throttle = 1.0f;
    car.update(state, chase_at({0, 0, 0}), false);
    const std::int32_t step = std::min(static_cast<std::int32_t>(0.503937f * (1.0f * 127.0f)), 127);
    EXPECT_EQ(car.monitor().engine_level, step / 2);
    EXPECT_EQ(car.monitor().engine_gain, 1.0f);
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_EQ(car.monitor().engine_level, (step / 2 + step) / 2);
    // Not engaged halves the derived engine share.
    state.engaged = 0;
    state.throttle = 0;
    CarSound idle(rig.vfs, rig.mixer, nullptr, nullptr);
    idle.update(state, chase_at({0, 0, 0}), false);
    EXPECT_EQ(idle.monitor().engine_level, static_cast<std::int32_t>(0.503937f * ((0.375f + 0.375f) / 2 * 127.0f)) / 2);

    // A car coming at the listener at 30 m/s sounds higher; going away, lower.
    CarSound moving(rig.vfs, rig.mixer, nullptr, nullptr);
    state.position = {0, 0, 100};
    state.velocity = {0, 0, -30};
    moving.update(state, chase_at({0, 0, 0}), false);
    EXPECT_FLOAT_EQ(moving.monitor().doppler, 5.5241666f / (-0.5f + 5.5241666f));
    state.velocity = {0, 0, 30};
    moving.update(state, chase_at({0, 0, 0}), false);
    EXPECT_LT(moving.monitor().doppler, 1.0f);
    EXPECT_FLOAT_EQ(moving.monitor().engine_gain, 0.32f);
}

TEST(CarSound, TheCockpitPlacesTheEngineByItsPlaceAndTheRearCueFlipsPhase) {
    Rig rig;
    CarSound car(rig.vfs, rig.mixer, nullptr, nullptr);
    SoundListener cockpit;
    cockpit.kind = SoundListener::Kind::cockpit;
    CarSoundState state;
    state.engine_place = 3;
    car.update(state, cockpit, true);
    EXPECT_EQ(car.monitor().view, 0);
    EXPECT_FLOAT_EQ(car.monitor().engine.front, -1.0f);  // a rear engine sits behind
    EXPECT_FLOAT_EQ(car.monitor().exhaust.front, -1.0f); // the exhaust too
    EXPECT_FLOAT_EQ(car.monitor().engine.gain, 32.0f / 1.25f);
    state.engine_place = 1;
    car.update(state, cockpit, true);
    EXPECT_FLOAT_EQ(car.monitor().engine.front, 1.0f);
    cockpit.heading = 1.5707964f; // a quarter turn: the engine ahead moves to the left
    car.update(state, cockpit, true);
    EXPECT_NEAR(car.monitor().engine.side, -1.0f, 1e-6f);

    // The rear cue: a sound behind on the right has its left channel's phase turned over.
    rig.mixer.rear_cue = true;
    CarSound cue(rig.vfs, rig.mixer, nullptr, nullptr);
    CarSoundState behind;
    behind.position = {5, 0, -5};
    cue.update(behind, chase_at({0, 0, 0}), false);
    EXPECT_LT(cue.monitor().engine.left, 0.0f);
    EXPECT_GT(cue.monitor().engine.right, 0.0f);
    rig.mixer.rear_cue = false;
    CarSound plain(rig.vfs, rig.mixer, nullptr, nullptr);
    plain.update(behind, chase_at({0, 0, 0}), false);
    EXPECT_GT(plain.monitor().engine.left, 0.0f);
}

TEST(CarSound, WheelNotesBySurface) {
    Rig rig;
    RaceMix mix;
    mix.tables.skid_scale = 1.0f;
    mix.tables.skid_level_low = 0.5f;
    mix.tables.skid_level_high = 1.5f;
    mix.tables.skid_cap = 10.0f;
    mix.tables.gains[3][11] = 0.5f;
    CarSound car(rig.vfs, rig.mixer, nullptr, nullptr);
    car.set_mix(std::make_shared<const RaceMix>(mix));
    CarSoundState state;
    const std::uint32_t surfaces[4] = {0, 20, 13, 11};
    for (std::size_t w = 0; w < 4; ++w) {
        state.wheels[w].position = {0, 0, 4}; // 4 m: inverse level 8, clamped to 1
        state.wheels[w].surface = surfaces[w];
        state.wheels[w].level = 0.8f;
        state.wheels[w].pitch = 1.2f;
        state.wheels[w].slip = 0.245f; // midway: skid level 1.0
        state.wheels[w].speed = 50.0f;
    }
    car.update(state, chase_at({0, 0, 0}), false);
    const auto& levels = car.monitor().wheel_levels;
    EXPECT_FLOAT_EQ(levels[0][0], 0.4f);       // road rolling note, G[11] 0.5 x 0.8
    EXPECT_FLOAT_EQ(levels[0][1], 0.25f);      // skid: 1.0 x (0.5)^2
    EXPECT_FLOAT_EQ(levels[1][2], 0.8f);       // wet note
    EXPECT_FLOAT_EQ(levels[2][5], 0.8f);       // pebbles
    EXPECT_FLOAT_EQ(levels[3][9], 0.8f);       // rumble3
    EXPECT_FLOAT_EQ(car.monitor().wheel_pitches[0][0], 1.2f);
    for (std::size_t n : {2u, 3u, 4u, 6u, 7u, 8u}) EXPECT_EQ(levels[0][n], 0.0f) << n;
    // Eased notes (3 to 9) take a rise at once and fall by 0.05 a frame; the others follow.
    state.wheels[1].level = 0;
    state.wheels[2].level = 0;
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_FLOAT_EQ(car.monitor().wheel_levels[2][5], 0.75f);
    EXPECT_EQ(car.monitor().wheel_levels[1][2], 0.0f);
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_FLOAT_EQ(car.monitor().wheel_levels[2][5], 0.7f);
    EXPECT_EQ(car.monitor().wheel_levels[0][0], 0.4f); // the road notes are not eased
    state.wheels[0].grounded = 0;
    car.update(state, chase_at({0, 0, 0}), false);
    EXPECT_EQ(car.monitor().wheel_levels[0][1], 0.0f);
}

TEST(CarSound, HeartbeatAndBackfires) {
    Rig rig;
    CarSound car(rig.vfs, rig.mixer, nullptr, nullptr);
    SoundListener cockpit;
    cockpit.kind = SoundListener::Kind::cockpit;
    CarSoundState state;
    state.heartbeat = true;
    // 0.8/60 a frame at a standstill: one beat in 75 frames.
    for (int i = 0; i < 74; ++i) car.update(state, cockpit, true);
    EXPECT_EQ(car.monitor().heartbeats, 0);
    for (int i = 0; i < 2; ++i) car.update(state, cockpit, true);
    EXPECT_EQ(car.monitor().heartbeats, 1);
    for (int i = 0; i < 75; ++i) car.update(state, cockpit, true);
    EXPECT_EQ(car.monitor().heartbeats, 2);

    // No backfire at a chance of 0.1 or less; at most one per rising edge of the lift-off.
    CarSoundState lift;
    lift.afterfire_chance = 0.1f;
    for (int i = 0; i < 50; ++i) {
        lift.lift_off = i % 2 == 0;
        car.update(lift, cockpit, true);
    }
    EXPECT_EQ(car.monitor().backfires, 0u);
    EXPECT_EQ(car.random_state(), 0x2545F491u);
    lift.afterfire_chance = 0.75f;
    std::uint32_t expected_state = 0x2545F491u, expected_fires = 0;
    for (int i = 0; i < 40; ++i) {
        lift.lift_off = (i / 3) % 2 == 0; // three frames up, three down
        const bool rising = lift.lift_off && (i == 0 || ((i - 1) / 3) % 2 != 0);
        if (rising) {
            expected_state = expected_state * 1103515245u + 12345u;
            if (static_cast<float>(expected_state >> 8) / 16777216.0f < 0.75f) {
                expected_state = expected_state * 1103515245u + 12345u;
                ++expected_fires;
            }
        }
        car.update(lift, cockpit, true);
    }
    EXPECT_EQ(car.random_state(), expected_state);
    EXPECT_EQ(car.monitor().backfires, expected_fires);
    EXPECT_GT(expected_fires, 0u);
}

} // namespace
} // namespace kelv::audio
