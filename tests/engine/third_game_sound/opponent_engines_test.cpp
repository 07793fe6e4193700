/*
 * Checks the engine and wind sounds of a field of cars as heard by one listener. Field supplies
 * the sound banks from a disc in memory, load gives each car an EngineSound and a wind, and update
 * takes the listener, the car states and the camera for one frame. From these it ranks the cars by
 * distance, keeps the nearest ones within max_engines and max_winds sounding, and sets their gain,
 * pan, pitch and view. The tests read the results from the public members and ask the mixer about
 * the voices behind them.
 */
#include "engine/third_game_sound/opponent_engines.h"

#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/presented_cars.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <span>

namespace torv::race {
namespace {

using kelv::test::car_at;
using kelv::test::PresentedState;

std::string text(const kelv::test::Bytes& b) { return {b.begin(), b.end()}; }

// One engine bank of two layers and the wind bank, on a disc in memory.
struct Field {
    // Must stay declared before vfs: members are initialised in declaration order, and vfs is
    // built from a pointer held by volume.
    kelv::test::MemoryVolume volume;
    Vfs vfs;
    explicit Field(bool wind = true) : volume(files(wind)), vfs(volume.volume.get()) {}

    // Static because the constructor calls it while no member exists yet. Both engine numbers and
    // the wind share the same bank bytes, so the tests depend on which files exist, not on how
    // they differ.
    static std::vector<kelv::test::VolumeFile> files(bool wind) {
        const auto samples = *kelv::test::looping_constant(4, 3);
        const std::string bank =
            text(kelv::test::engine_bank({{1000, 500, 4000, 0x4000, 4096, 0}, {6000, 4500, 9000, 0x4000, 4096, 32}}, samples));
        std::vector<kelv::test::VolumeFile> out = {{"sound/engine/00001", bank}, {"sound/engine/00002", bank}};
        if (wind) out.push_back({"sound/rn_01.es", bank});
        return out;
    }
};

// The default engine 1 matches the file 00001 in Field. A number without a file gives a car that
// stays silent.
std::vector<OpponentEngines::Car> cars_of(std::size_t n, std::uint16_t engine = 1) {
    return std::vector<OpponentEngines::Car>(n, OpponentEngines::Car{engine, 0, {}, 1.0f});
}

constexpr sim::Vec3 kRight{1, 0, 0}, kForward{0, 0, 1}, kStill{0, 0, 0};
constexpr double kFrame = 1.0 / 60.0;

void frame(OpponentEngines& e, VoiceMixer& mixer, const std::vector<PresentedState>& cars,
           CameraSound camera = CameraSound::chase, std::size_t watched = 0) {
    // The listener rests at the origin, facing +z with +x to the right, so a car's z is its
    // distance straight ahead and the sign of its x is its side.
    e.update(mixer, kStill, kStill, kRight, kForward, std::span<const PresentedState>(cars), kFrame, camera, watched);
}

// Each side is made positive before adding, so that an inverted channel counts as loudness instead
// of cancelling the other.
int engine_level(const EngineSound& s) { return std::abs(s.engine_player.first.left) + std::abs(s.engine_player.first.right); }

TEST(OpponentEngines, DopplerRatios) {
    struct Case {
        const char* what;
        sim::Vec3 source, listener;
        float ratio;
    } cases[] = {
        {"source leaving at the speed of sound", {0, 0, 331.45f}, kStill, 331.45f / 497.175f},
        {"listener closing at 1000", kStill, {0, 0, 1000}, 1.5f},
        {"source closing at 1000", {0, 0, -1000}, kStill, 331.45f / 165.725f},
        {"both still", kStill, kStill, 1.0f},
        {"moving across", {50, 0, 0}, {0, 30, 0}, 1.0f},
        {"NaN velocity", {NAN, 0, NAN}, kStill, 1.0f},
        {"infinite velocities", {0, 0, -INFINITY}, {0, 0, INFINITY}, 3.0f},
    };
    // The direction points from the listener to the source, and each speed along it is limited to
    // half the speed of sound. A source leaving at 331.45 thus counts as 165.725, giving 331.45 /
    // 497.175 = 0.667 instead of 0.5. With both closing at the limit the ratio is 1.5 / 0.5 = 3. A
    // NaN velocity counts as standing still.
    for (const Case& c : cases)
        EXPECT_NEAR(OpponentEngines::doppler({0, 0, 1}, c.source, c.listener), c.ratio, 1e-5) << c.what;
    EXPECT_NEAR(OpponentEngines::doppler({0, 0, 1}, {0, 0, 331.45f}, kStill), 0.667f, 1e-3);

    std::mt19937 random(5);
    std::uniform_real_distribution<float> v(-2000, 2000);
    for (int i = 0; i < 2000; ++i) {
        sim::Vec3 dir{v(random), v(random), v(random)};
        const float n = std::sqrt(dir.x * dir.x + dir.y * dir.y + dir.z * dir.z);
        // doppler is given a unit direction, so the random vector is normalised first; otherwise
        // its length would scale the speeds.
        dir = {dir.x / n, dir.y / n, dir.z / n};
        const float r = OpponentEngines::doppler(dir, {v(random), v(random), v(random)}, {v(random), v(random), v(random)});
        // With both speeds limited the ratio runs from 0.5 / 1.5 = 0.333 to 3, which leaves room
        // on either side of these bounds.
        ASSERT_GE(r, 0.25f);
        ASSERT_LE(r, 3.99f);
    }
    EXPECT_FLOAT_EQ(OpponentEngines::attenuation(64), 0.5f);
    EXPECT_FLOAT_EQ(OpponentEngines::attenuation(0), 1.0f);
    EXPECT_FLOAT_EQ(OpponentEngines::attenuation(10), 1.0f);
}

TEST(OpponentEngines, ClosingCarsGrowLouder) {
    Field field;
    VoiceMixer mixer;
    OpponentEngines e;
    e.max_engines = 2;
    e.max_winds = 2;
    e.load(field.vfs, cars_of(2));
    ASSERT_TRUE(e.engines[0]->engine_bank);
    ASSERT_TRUE(e.winds[0]->player.bank);
    // Two cars drive down the road towards the listener at 40 m/s from 300 and 340 m ahead.
    std::vector<float> gains, levels;
    for (int f = 0; f < 600; ++f) {
        // At 40 m/s a car covers 2/3 m per frame, so about 436 frames pass before it comes nearer
        // than 10 m. The loop ends there, before the car passes the listener and the gain would
        // fall again.
        const float z = 300.0f - 40.0f * static_cast<float>(f) / 60.0f;
        if (z < 10) break;
        std::vector<PresentedState> cars = {car_at(-3, z, -40, 6000, 1), car_at(3, z + 40, -40, 6000, 1)};
        frame(e, mixer, cars);
        gains.push_back(e.engines[0]->gain);
        levels.push_back(static_cast<float>(engine_level(*e.engines[0])));
    }
    ASSERT_GT(gains.size(), 300u);
    for (std::size_t i = 1; i < gains.size(); ++i) ASSERT_GE(gains[i], gains[i - 1]) << i;
    // The gain is 0.5 at 64 m; falling in proportion to distance, it is 0.5 * 64 / 300 = 0.107 at
    // the start. At 10 m it has reached its ceiling of 1.
    EXPECT_LT(gains.front(), 0.11f);
    EXPECT_EQ(gains.back(), 1.0f);
    EXPECT_GT(levels.back(), 4 * levels[10]);
    EXPECT_TRUE(e.active[0] && e.active[1]);
    EXPECT_TRUE(mixer.playing(e.engines[0]->engine_player.first.voice));
    // Closing at nearly 40 m/s gives a ratio of about 331.45 / 293 = 1.13.
    EXPECT_GT(e.engines[0]->engine_player.first.pitch, 4096) << "closing raises the pitch";
    // Car 0 is the watched car by default in frame, so it gets the own view and car 1 the other
    // one.
    EXPECT_EQ(e.engines[0]->view, EngineSound::View::chase_own);
    EXPECT_EQ(e.engines[1]->view, EngineSound::View::chase_other);
    EXPECT_LT(e.engines[0]->pan, 0.0f);
    EXPECT_GT(e.engines[1]->pan, 0.0f);
    EXPECT_NE(e.winds[1]->player.first.voice, 0u);
}

TEST(OpponentEngines, NearestCarsWithinTheLimits) {
    Field field;
    struct Case {
        const char* what;
        std::size_t loaded;
        std::vector<float> distances; // straight ahead
        int max_engines, max_winds;
        // Indices of the loaded cars, nearest first. In the ten-car case the two cars at 1 m have
        // no engine loaded, so they are left out although they are nearest, and cars 7, 6 and 5
        // take the three places.
        std::vector<std::size_t> order;
        std::vector<bool> active;
        // A wind needs a place within both limits: with two engines and one wind allowed, the
        // second nearest car has an engine and no wind.
        std::vector<bool> wind;
    } cases[] = {
        {"ties keep the lower index first", 3, {50, 20, 20}, 2, 1, {1, 2, 0}, {false, true, true}, {false, true, false}},
        {"ten cars for eight engines", 8, {90, 80, 70, 60, 50, 40, 30, 20, 1, 1}, 3, 3, {7, 6, 5, 4, 3, 2, 1, 0},
         {false, false, false, false, false, true, true, true}, {false, false, false, false, false, true, true, true}},
        {"NaN is farthest", 3, {NAN, 30, 40}, 2, 2, {1, 2, 0}, {false, true, true}, {false, true, true}},
        {"negative limits count as none", 2, {10, 20}, -1, -5, {0, 1}, {false, false}, {false, false}},
        {"limits above the field", 2, {10, 20}, 99, 99, {0, 1}, {true, true}, {true, true}},
    };
    for (const Case& c : cases) {
        VoiceMixer mixer;
        OpponentEngines e;
        e.max_engines = c.max_engines;
        e.max_winds = c.max_winds;
        e.load(field.vfs, cars_of(c.loaded));
        std::vector<PresentedState> cars;
        for (float d : c.distances) cars.push_back(car_at(0, d, 30, 3000, 0.5f));
        // Index 99 matches no car, so none is treated as the listener's own.
        frame(e, mixer, cars, CameraSound::tv, 99);
        EXPECT_EQ(e.order(), c.order) << c.what;
        EXPECT_EQ(e.active, c.active) << c.what;
        for (std::size_t i = 0; i < c.loaded; ++i) {
            EXPECT_EQ(e.engines[i]->engine_player.first.voice != 0, c.active[i]) << c.what << " car " << i;
            EXPECT_EQ(e.winds[i]->player.first.voice != 0, c.wind[i]) << c.what << " wind " << i;
            if (c.active[i]) {
                EXPECT_EQ(e.engines[i]->view, EngineSound::View::tv) << c.what;
            }
        }
    }
}

TEST(OpponentEngines, CarsLeavingTheSetAreStoppedOnce) {
    Field field;
    VoiceMixer mixer;
    OpponentEngines e;
    e.max_engines = 3;
    e.max_winds = 3;
    e.load(field.vfs, cars_of(3));
    const std::vector<PresentedState> cars = {car_at(0, 10, 20, 3000, 1), car_at(0, 20, 20, 3000, 1),
                                              car_at(0, 30, 20, 3000, 1)};
    frame(e, mixer, cars);
    // The ids are copied now because stopping sets the players' handles to 0, and the mixer has to
    // be asked about the old voices by id.
    std::vector<VoiceId> voices;
    for (const auto& s : e.engines) voices.push_back(s->engine_player.first.voice);
    for (VoiceId v : voices) ASSERT_TRUE(mixer.playing(v));

    // max_winds stays at 3, yet the winds are expected to end as well: a car outside the engine
    // set keeps no wind.
    e.max_engines = 0;
    frame(e, mixer, cars);
    EXPECT_EQ(e.active, (std::vector<bool>{false, false, false}));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_TRUE(mixer.releasing(voices[i])) << i;
        EXPECT_EQ(e.engines[i]->engine_player.first.voice, 0u);
        EXPECT_EQ(e.winds[i]->player.first.voice, 0u);
    }
    // A car that comes back into the set starts again by itself.
    e.max_engines = 1;
    frame(e, mixer, cars);
    EXPECT_EQ(e.active, (std::vector<bool>{true, false, false}));
    EXPECT_TRUE(mixer.playing(e.engines[0]->engine_player.first.voice));

    // Besides releasing the voices, stop clears the active flags, so no car counts as sounding
    // until a later update.
    e.stop(mixer);
    EXPECT_EQ(e.active, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(e.engines[0]->engine_player.first.voice, 0u);
}

TEST(OpponentEngines, TheWatchedCarOnBoard) {
    Field field;
    VoiceMixer mixer;
    OpponentEngines e;
    e.max_engines = 2;
    e.max_winds = 2;
    e.load(field.vfs, cars_of(2));
    // The listener sits in car 1, which is off to the side of where the listener is placed.
    const std::vector<PresentedState> cars = {car_at(-20, 200, 50, 3000, 1), car_at(15, 90, 50, 7000, 1)};
    // By position, car 1 would be 5 m to the right and 10 m ahead, so the centred pan below shows
    // that its place is ignored. Car 0 is 30 m to the left and 120 m ahead, and is still heard
    // from where it is.
    const sim::Vec3 listener{10, 0, 80};
    for (int f = 0; f < 10; ++f)
        e.update(mixer, listener, sim::Vec3{0, 0, 50}, kRight, kForward, std::span<const PresentedState>(cars), kFrame,
                 CameraSound::onboard, 1);
    const EngineSound& own = *e.engines[1];
    EXPECT_EQ(own.view, EngineSound::View::onboard_own);
    EXPECT_EQ(own.gain, 1.0f);
    EXPECT_EQ(own.pan, 0.0f);
    // On board, the watched car's own wind has zero level on both sides.
    EXPECT_EQ(e.winds[1]->player.first.left, 0);
    EXPECT_EQ(e.winds[1]->player.first.right, 0);
    EXPECT_EQ(e.engines[0]->view, EngineSound::View::onboard_other);
    EXPECT_LT(e.engines[0]->gain, 1.0f);
    EXPECT_LT(e.engines[0]->pan, 0.0f);
    EXPECT_NE(e.winds[0]->player.first.left, 0) << "the other car's wind is heard";
}

TEST(OpponentEngines, MissingBanksStaySilent) {
    Field field(false);
    VoiceMixer mixer;
    OpponentEngines e;
    e.max_engines = 4;
    e.max_winds = 4;
    // Engine 0 and engine 7 have no file on the disc, while 2 does. A car without a bank does not
    // become active, even with the limits above the number of cars.
    std::vector<OpponentEngines::Car> field_cars = {{0, 0, {}, 1}, {7, 0, {}, 1}, {2, 0, {}, 1}};
    e.load(field.vfs, field_cars);
    const std::vector<PresentedState> cars = {car_at(0, 10, 20, 3000, 1), car_at(0, 20, 20, 3000, 1),
                                              car_at(0, 30, 20, 3000, 1)};
    // One damping value for three cars: the list may be shorter than the field, and car 2, which
    // has no entry, still sounds.
    std::vector<float> damping = {0.5f};
    e.update(mixer, kStill, kStill, kRight, kForward, std::span<const PresentedState>(cars), kFrame, CameraSound::chase,
             0, damping);
    EXPECT_EQ(e.active, (std::vector<bool>{false, false, true}));
    EXPECT_FALSE(e.winds[2]->player.bank);
    // The single voice is car 2's engine; with no wind bank loaded, no wind adds to the count.
    EXPECT_EQ(mixer.active_voices(), 1);
    // No cars at all, or states for fewer cars than loaded, touch nothing beyond.
    e.update(mixer, kStill, kStill, kRight, kForward, std::span<const PresentedState>(), kFrame, CameraSound::chase, 0);
    // Without states there is nothing to rank, so the flags keep their values from the previous
    // update instead of being cleared.
    EXPECT_EQ(e.active, (std::vector<bool>{false, false, true}));
}

} // namespace
} // namespace torv::race
