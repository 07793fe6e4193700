// The race world's sound over its session, on SDL's dummy audio driver: two cars driven into
// each other on the flat course sound their contact in the frame of the hit.

#include "game/race/sources/world_sources.h"
#include "game/race/world/race_world.h"

#include "engine/audio/audio_engine.h"
#include "engine/vfs/vfs.h"
#include "game/sim/session.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/race_sound.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/dummy_audio.h"
#include "tests/support/race_run_fixtures.h"
#include "tests/support/race_world_app.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace kelv {
namespace {

// This constant exists for its initialiser: registering at namespace scope runs before main, so
// the dummy driver's environment is set up before any test opens audio. GoogleTest takes ownership
// of the object and deletes it, so nothing here may.
const auto* const kEnvironment = ::testing::AddGlobalTestEnvironment(new test::DummyAudio);

TEST(RaceWorldSound, TwoCarsDrivenIntoEachOtherSoundTheirContactInTheFrameOfTheHit) {
    test::SessionApp disc(test::stock_cars());
    WorldSetup setup = test::world_setup(2);
    setup.entries[1].car = "b";
    setup.skip_settle = true;
    RaceWorld world(kelv::world_sources(disc.app), setup, test::fake_tables());
    ASSERT_NE(world.session, nullptr);
    sim::Session& session = *world.session;
    ASSERT_EQ(session.sim_cars.size(), 2u);

    test::MemoryVolume volume({});
    torv::Vfs vfs(volume.volume.get());
    torv::AudioEngine engine{""};
    world.impl->sound = std::make_unique<audio::RaceSound>(vfs, engine, nullptr, audio::RaceSoundTables{},
                                                           audio::StreamPlayer{});
    audio::RaceSound& sound = *world.impl->sound;
    // The order of these calls gives the cars their sound indices: the first answers to
    // car_sound(0) and heard[0], the second to index 1, matching session.sim_cars.
    sound.add_car(42, 0);
    sound.add_car(42, 0);

    const std::vector<race::CarInput> inputs(2);
    // One frame steps the world first and reads the cars afterwards, so the sound gets the states
    // this step produced. Each present adds one entry to recorded(), which is why 30 calls leave
    // 30 entries.
    const auto frame = [&] {
        world.step(inputs, false, false, 0);
        const auto states = session.cars();
        const audio::SoundListener ear = audio::listener_at(states[0], audio::SoundListener::Kind::cockpit);
        world.present(states, &ear, 0, true, nullptr);
    };
    // The sound fades in with the cars standing apart: nothing collides.
    for (int i = 0; i < 30; ++i) frame();
    ASSERT_EQ(sound.recorded().size(), 30u);
    for (const audio::CarSoundState& s : sound.recorded().back()) EXPECT_EQ(s.contact, 0.0f);

    // Car 1 three metres to car 0's side, driving at it at 12 m/s.
    torv::sim::exact::Car& a = session.sim_cars[0];
    torv::sim::exact::Car& b = session.sim_cars[1];
    using torv::ee::from_host;
    using torv::ee::to_host;
    // The side axis of car 0 serves as the line of approach. With lat = (0, 1), car 1 is put at y
    // + 3 with velocity (0, -12), so the centres would meet after 3 / 12 = 0.25 s. The arithmetic
    // runs in host floats and is converted back to the simulation's own number type.
    const float dx = to_host(a.lat.x), dy = to_host(a.lat.y);
    b.pos = {from_host(to_host(a.pos.x) + 3.0f * dx), from_host(to_host(a.pos.y) + 3.0f * dy), a.pos.z};
    // Heading and all three axes are copied together, so that car 1's orientation agrees with
    // itself and the cars meet side to side.
    b.heading = a.heading;
    b.fwd = a.fwd;
    b.lat = a.lat;
    b.up = a.up;
    b.vel = {from_host(-12.0f * dx), from_host(-12.0f * dy), torv::ee::F{}};

    int hit = -1;
    // The loop ends in the very frame that marks a body with jolt kind 1. No later frame is
    // presented, so the last recorded entry below belongs to the hit itself.
    for (int i = 0; i < 40 && hit < 0; ++i) {
        frame();
        if (session.bodies[0].jolt_kind == 1 || session.bodies[1].jolt_kind == 1) hit = i;
    }
    ASSERT_GE(hit, 0) << "the cars never met";
    const std::vector<audio::CarSoundState>& heard = sound.recorded().back();
    ASSERT_EQ(heard.size(), 2u);
    EXPECT_GT(heard[0].contact, 0.0f);
    EXPECT_GT(heard[1].contact, 0.0f);
    EXPECT_EQ(heard[0].contact_kind, 1); // another car
    EXPECT_EQ(heard[1].contact_kind, 1);
    // The monitor shows that the contact also reached the car's playing sound, beyond the state
    // recorded for it.
    const audio::CarSound& own = *sound.car_sound(0);
    EXPECT_GT(own.monitor().clash, 0.0f);
    EXPECT_EQ(own.monitor().clash_kind, 1);
}

} // namespace
} // namespace kelv
