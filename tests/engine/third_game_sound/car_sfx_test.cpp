/*
 * Drives the per-car sounds (CarSfx) and the extra sounds (CarExtraSounds) with hand-made car
 * states against a real VoiceMixer. The fixture builds an in-memory disc with an effect index and
 * small looping banks, and loads a RaceSfx from it before each test. A test then fills a step or
 * frame, calls update, and looks at the voice ids the car holds, the levels it sent and the state
 * of the mixer. Tests that count voices from zero make their own mixer and RaceSfx instead of
 * using the shared ones.
 */
#include "engine/third_game_sound/car_sfx.h"

#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/presented_cars.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torv::race {
namespace {

using kelv::test::car_at;
using kelv::test::PresentedState;
using kelv::test::PresentedTelemetry;
using Step = CarSfx::Step<PresentedState, PresentedTelemetry>;

std::string text(const kelv::test::Bytes& b) { return {b.begin(), b.end()}; }

// Four looping regions over one sample.
std::string effect_bank() {
    // The same bytes serve as every bank file on the disc, so the region numbers in the index must
    // stay within 0 to 3.
    std::vector<kelv::test::InstRegionRecord> regions(4);
    return text(kelv::test::inst_bank(regions, *kelv::test::looping_constant(2, 3)));
}

// The effects of the car sounds: the tyre loops in banks 1 and 2, the moods in bank 3, the
// clashes (one region for a wall, two for a car) and the extra sounds.
std::string effect_index(bool with_rain = true) {
    using kelv::test::vxse_packed;
    // The numbers after a name are the bank and the first and last region. Both ends count: clash
    // covers 0 to 0 and starts one voice, clash2 covers 0 to 1 and starts two, which is how the
    // clash test tells them apart.
    std::vector<kelv::test::VxseEntry> e = {
        vxse_packed("on_skill", 1, 0, 0),  vxse_packed("off_skill", 1, 1, 1), vxse_packed("off_roadnoiz", 1, 2, 2),
        vxse_packed("rumble", 1, 3, 3),    vxse_packed("on_road", 2, 0, 0),   vxse_packed("clash", 0, 0, 0),
        vxse_packed("clash2", 0, 0, 1),    vxse_packed("turbine2", 2, 2, 2),  vxse_packed("turbine", 2, 3, 3),
        vxse_packed("in_car", 0, 2, 2),    vxse_packed("b_off", 0, 3, 3)};
    // Leaving out this one name gives an index against which binding cannot find everything.
    if (with_rain) e.push_back(vxse_packed("rain_noiz", 2, 1, 1));
    for (int m = 1; m <= 10; ++m) e.push_back(vxse_packed(mood_effect(m), 3, 0, 0));
    return text(kelv::test::vxse_index(e));
}

struct Disc {
    // The Vfs works on a raw pointer into the volume, so the volume must be declared first: it is
    // then built before the Vfs and destroyed after it.
    kelv::test::MemoryVolume volume;
    Vfs vfs;
    explicit Disc(const std::vector<kelv::test::VolumeFile>& files) : volume(files), vfs(volume.volume.get()) {}
};

std::vector<kelv::test::VolumeFile> sound_files(bool with_rain = true, bool wind = true) {
    const std::string bank = effect_bank();
    std::vector<kelv::test::VolumeFile> files = {{"sound/se.inf", effect_index(with_rain)},
                                                 {"sound/vx3sys.ins", bank},
                                                 {"sound/vx3se01.ins", bank},
                                                 {"sound/vx3se02.ins", bank},
                                                 {"sound/vx3pod.ins", bank}};
    if (wind) {
        const auto samples = *kelv::test::looping_constant(4, 3);
        // One layer from 0 to 9000, wide enough for the wind's rates, which lie between 2500 and
        // 7500.
        files.push_back({"sound/rn_01.es", text(kelv::test::engine_bank({{2500, 0, 9000, 0x4000, 4096, 0}}, samples))});
    }
    return files;
}

class CarSounds : public ::testing::Test {
protected:
    // A fatal failure here keeps the test body from running against effects that did not load.
    void SetUp() override { ASSERT_TRUE(sfx.load(disc.vfs)); }

    // The step keeps the addresses of the state and the telemetry, so both must outlive it. The
    // listener sits six units behind the origin, where most tests put the car.
    Step step_for(const PresentedState& s, const PresentedTelemetry& t) {
        Step step;
        step.state = &s;
        step.wheel_params = params;
        step.telemetry = &t;
        step.view = SoundView::chase_own;
        step.listener = {0, 0, -6};
        return step;
    }
    // The tyre loops of a wheel that have a voice.
    std::vector<int> sounding(const CarSfx& car, std::size_t wheel) {
        std::vector<int> out;
        for (int k = 0; k < kTyreLoops; ++k) {
            const LoopEffect& loop = car.loops[wheel][static_cast<std::size_t>(k)];
            // Id 0 means no voice. A non-zero id alone is not enough, because the voice may have
            // ended or been taken over since it was started.
            if (loop.voice != 0 && mixer.playing(loop.voice)) out.push_back(k);
        }
        return out;
    }

    Disc disc{sound_files()};
    RaceSfx sfx;
    VoiceMixer mixer;
    WheelParams params[4] = {{0.3f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.2f}, {0.3f, 0.2f}};
};

TEST_F(CarSounds, MissingRecordsChangeNothing) {
    CarSfx car;
    // The value 3 is neither 0 nor the 6 that a touching wheel gets, so both a countdown and a
    // fresh contact would show.
    car.contact = {3, 3, 3, 3};
    PresentedState s = car_at(0, 0, 20, 3000, 1);
    PresentedTelemetry t;
    t.slip_intensity = {1, 1, 1, 1};
    for (int missing = 0; missing < 3; ++missing) {
        Step step = step_for(s, t);
        if (missing == 0) step.telemetry = nullptr;
        if (missing == 1) step.state = nullptr;
        if (missing == 2) step.wheel_params = nullptr;
        // Strong enough for a clash in a complete step, so the voice count also proves that the
        // update stops before the clashes.
        step.wall_force = 60000;
        car.update(sfx, mixer, step);
        EXPECT_EQ(car.contact, (std::array<std::int32_t, 4>{3, 3, 3, 3})) << missing;
        EXPECT_FALSE(car.bound);
        EXPECT_EQ(mixer.active_voices(), 0);
    }
}

TEST_F(CarSounds, AWheelStaysTouchingForFiveUpdates) {
    CarSfx car;
    PresentedTelemetry t;
    PresentedState s = car_at(0, 0, 20, 3000, 1);
    std::vector<bool> touching;
    for (int f = 0; f < 8; ++f) {
        // The wheel leaves the ground after one update with contact. The hold is then 6, and
        // updates 1 to 5 still touch; update 6 is the first that does not. Wheel 1 keeps its load
        // and must be unaffected.
        if (f == 1) {
            s.wheels[0].load = 0;
            s.wheels[0].contact = false;
        }
        car.update(sfx, mixer, step_for(s, t));
        touching.push_back(car.wheels[0].touching);
        EXPECT_TRUE(car.wheels[1].touching);
    }
    EXPECT_EQ(touching, (std::vector<bool>{true, true, true, true, true, true, false, false}));
    // A NaN load is no load; the contact bit alone touches.
    s.wheels[0].load = NAN;
    car.update(sfx, mixer, step_for(s, t));
    EXPECT_FALSE(car.wheels[0].touching);
    s.wheels[0].contact = true;
    car.update(sfx, mixer, step_for(s, t));
    // Contact sets the hold back to its full 6 at once, even though the load is still NaN.
    EXPECT_EQ(car.contact[0], 6);
}

TEST_F(CarSounds, SurfacesChooseTheLoop) {
    // With 0x0200 set, low bytes 0 and 7 give surface 12, 1 gives 13 and 9 gives 14, while 5 and
    // 10 keep their own number. Low bytes 0x14 and 0xFF both end at 15, which has no loop. Without
    // the bit, 0 and 2 stay as they are and choose the two skid loops.
    struct Case {
        std::uint32_t word;
        int surface;
        std::vector<int> loops;
    } cases[] = {
        {0x0207, 12, {static_cast<int>(TyreLoop::rain)}},
        {0x0205, 5, {static_cast<int>(TyreLoop::off_road)}},
        {0x0014, 15, {}},
        {0x0200, 12, {static_cast<int>(TyreLoop::rain)}},
        {0x0201, 13, {static_cast<int>(TyreLoop::rumble)}},
        {0x0209, 14, {static_cast<int>(TyreLoop::rain)}},
        {0x0002, 2, {static_cast<int>(TyreLoop::off_skid)}},
        {0x0000, 0, {static_cast<int>(TyreLoop::on_skid)}},
        {0x020A, 10, {}},
        {0xFFFFFFFF, 15, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(wheel_surface(c.word), c.surface) << std::hex << c.word;
        CarSfx car;
        PresentedState s = car_at(0, 0, 0, 3000, 1); // no rolling: no road noise
        // The wheel stores the word as a signed number, so the last case arrives as -1 and must
        // still give 15.
        for (auto& w : s.wheels) w.surface = static_cast<std::int32_t>(c.word);
        PresentedTelemetry t;
        // Full slip on a standing car: a surface that has a slip loop must sound it, and nothing
        // else can join in.
        t.slip_intensity = {1, 1, 1, 1};
        car.update(sfx, mixer, step_for(s, t));
        EXPECT_EQ(car.wheels[0].surface, c.surface);
        EXPECT_EQ(sounding(car, 0), c.loops) << std::hex << c.word;
        // The cases share one mixer, so the voices of this car are ended before the next car
        // starts its own.
        car.stop(mixer);
    }
}

TEST_F(CarSounds, RollingOnTheRoadSoundsRoadNoise) {
    CarSfx car;
    PresentedTelemetry t;
    PresentedState s = car_at(0, 0, 30, 3000, 1);
    car.update(sfx, mixer, step_for(s, t));
    // The telemetry reports no slip, so rolling at 30 brings in the road noise alone.
    EXPECT_EQ(sounding(car, 2), (std::vector<int>{static_cast<int>(TyreLoop::on_road)}));
    EXPECT_NEAR(car.wheels[2].speed, 30.0f, 1e-3);
    // Placement: the left wheels louder on the left.
    const SentLevel& left_wheel = car.loop_levels[0][static_cast<std::size_t>(TyreLoop::on_road)];
    EXPECT_GT(left_wheel.left, left_wheel.right);
    EXPECT_LT(left_wheel.priority, 255);
}

TEST_F(CarSounds, Clashes) {
    // One update plays one of the two effects, not both: 60000 with 7500 gives two voices, not
    // three. The forces are not compared as raw numbers, since the car's 7500 wins over the wall's
    // 60000, yet 3000 loses to 30000. A wall force of 9000 is too weak for a sound, NaN counts as
    // no force, and infinities still sound.
    struct Case {
        float wall, car;
        std::size_t voices; // 1 for "clash", 2 for "clash2"
    } cases[] = {{60000, 7500, 2}, {9000, 0, 0},       {60000, 0, 1}, {0, 1500, 2},        {10000, 1500, 2},
                 {NAN, NAN, 0},    {INFINITY, 0, 1},   {-INFINITY, -INFINITY, 2}, {30000, 3000, 1}};
    for (const Case& c : cases) {
        // A fresh mixer and effect set for each case, so that shots holds the voices of this clash
        // and no earlier ones.
        VoiceMixer m;
        RaceSfx bank;
        ASSERT_TRUE(bank.load(disc.vfs));
        CarSfx car;
        PresentedState s = car_at(0, 0, 0, 3000, 1);
        PresentedTelemetry t;
        Step step = step_for(s, t);
        step.wall_force = c.wall;
        step.car_force = c.car;
        car.update(bank, m, step);
        EXPECT_EQ(bank.shots.size(), c.voices) << c.wall << " " << c.car;
    }
}

TEST_F(CarSounds, MoodsRestartEveryUpdate) {
    CarSfx car;
    PresentedState s = car_at(0, 0, 0, 3000, 1);
    PresentedTelemetry t;
    s.look.mood = 4;
    car.update(sfx, mixer, step_for(s, t));
    const VoiceId first = car.mood.voice;
    ASSERT_NE(first, 0u);
    car.update(sfx, mixer, step_for(s, t));
    EXPECT_NE(car.mood.voice, first);
    // The old voice is let go into its release and not cut, so for a while both can be heard.
    EXPECT_TRUE(mixer.releasing(first));
    // Without a mood the voice follows the car and is not started again.
    const VoiceId second = car.mood.voice;
    // Moods run from 1 to 10, so these values lie on both sides of the range.
    for (int mood : {0, 11, -1}) {
        s.look.mood = mood;
        car.update(sfx, mixer, step_for(s, t));
        EXPECT_EQ(car.mood.voice, second) << mood;
    }
    car.stop(mixer);
    EXPECT_EQ(car.mood.voice, 0u);
    // The mood is still -1 from the loop, so nothing may bring the voice back after the stop.
    car.update(sfx, mixer, step_for(s, t));
    EXPECT_EQ(car.mood.voice, 0u);
}

TEST_F(CarSounds, BindingAndStopping) {
    Disc no_rain(sound_files(false));
    RaceSfx bank;
    ASSERT_TRUE(bank.load(no_rain.vfs));
    CarSfx car;
    // The index lacks rain_noiz, so bind reports failure, yet the car counts as bound: the flag
    // says that binding was done, not that each effect was found.
    EXPECT_FALSE(car.bind(bank.banks, bank.index));
    EXPECT_TRUE(car.bound);
    CarSfx full;
    EXPECT_TRUE(full.bind(sfx.banks, sfx.index));

    // Bound lazily, only once the bank names effects.
    RaceSfx empty;
    CarSfx lazy;
    PresentedState s = car_at(0, 0, 30, 3000, 1);
    PresentedTelemetry t;
    t.slip_intensity = {1, 1, 1, 1};
    Step step = step_for(s, t);
    // This RaceSfx was not loaded and names no effects. Marking the car as bound now would leave
    // it silent once the real effects arrive in the next update.
    lazy.update(empty, mixer, step);
    EXPECT_FALSE(lazy.bound);
    EXPECT_EQ(mixer.active_voices(), 0);
    lazy.update(sfx, mixer, step);
    EXPECT_TRUE(lazy.bound);
    EXPECT_EQ(mixer.active_voices(), 8); // squeal and road noise under each wheel

    lazy.stop(mixer);
    for (std::size_t w = 0; w < 4; ++w) {
        EXPECT_TRUE(sounding(lazy, w).empty());
        // The remembered levels go back to their defaults together with the voices.
        for (const SentLevel& l : lazy.loop_levels[w]) EXPECT_EQ(l, SentLevel{});
    }
    EXPECT_EQ(lazy.contact[0], 6) << "the contact hold stays";
    EXPECT_TRUE(lazy.bound);
    // Starting again needs no new binding: the squeal and the road noise return in one update.
    lazy.update(sfx, mixer, step);
    EXPECT_EQ(sounding(lazy, 0).size(), 2u);
}

TEST_F(CarSounds, RearCueInvertsOneChannelBehind) {
    mixer.rear_cue = true;
    CarSfx car;
    // The listener is at z = -6, so the car is 14 units behind it and 3 to the right.
    PresentedState s = car_at(3, -20, 30, 3000, 1); // behind the listener, on the right
    PresentedTelemetry t;
    car.update(sfx, mixer, step_for(s, t));
    const SentLevel& l = car.loop_levels[1][static_cast<std::size_t>(TyreLoop::on_road)];
    // Compares the two signs: exactly one of the channels must be negative.
    EXPECT_TRUE((l.left < 0) != (l.right < 0)) << l.left << " " << l.right;
    mixer.rear_cue = false;
    car.update(sfx, mixer, step_for(s, t));
    const SentLevel& m = car.loop_levels[1][static_cast<std::size_t>(TyreLoop::on_road)];
    EXPECT_GT(m.left, 0.0f);
    EXPECT_GT(m.right, 0.0f);
}

CarExtraSounds::Frame extra_frame() {
    CarExtraSounds::Frame f;
    f.speed = 40;
    f.x = 0;
    f.z = 5;
    f.wind_on = true;
    f.view = SoundView::onboard_own;
    return f;
}

TEST_F(CarSounds, ABlowOffCollectedTwicePlaysOnceWithTheLarger) {
    // Feeds the steps, updates once and returns the left level of each voice started. The second
    // update finds the blow-off already back at 0, so it must add no voice.
    auto run = [&](const std::vector<CarExtraSounds::Step>& steps) {
        VoiceMixer m;
        RaceSfx bank;
        bank.load(disc.vfs);
        CarExtraSounds extra;
        for (const auto& s : steps) extra.step(s);
        extra.update(bank, m, extra_frame());
        std::vector<std::int32_t> levels;
        // The low byte of a voice id is the index of its slot in the mixer.
        for (VoiceId id : bank.shots) levels.push_back(VoiceMixerTestAccess::voice(m, static_cast<int>(id & 0xFF)).target_left);
        EXPECT_EQ(extra.turbo.blow_off, 0.0f);
        extra.update(bank, m, extra_frame());
        EXPECT_EQ(bank.shots.size(), levels.size()) << "played once";
        return levels;
    };
    // The turbo sees the previous step's boost: a release at 1.5 bar, re-armed, then one at 2.5.
    const CarExtraSounds::Step boost15{true, 1, 1.5f, 300, 0, 0}, boost25{true, 1, 2.5f, 300, 0, 0};
    // A release is the throttle dropping from 1 to 0.5 after a step with boost.
    auto lift = [](CarExtraSounds::Step s) {
        s.throttle = 0.5f;
        return s;
    };
    const auto twice = run({boost15, lift(boost15), boost25, lift(boost25)});
    const auto larger = run({boost25, lift(boost25)});
    const auto smaller = run({boost15, lift(boost15)});
    ASSERT_EQ(twice.size(), 1u);
    // Equal levels show that the release at 1.5 bar neither adds to the one at 2.5 nor replaces
    // it.
    EXPECT_EQ(twice, larger);
    ASSERT_EQ(smaller.size(), 1u);
    EXPECT_GT(larger[0], smaller[0]);
    EXPECT_TRUE(run({boost25}).empty()) << "no release, no blow-off";
}

TEST_F(CarSounds, WindNeedsItsBankAndItsSwitch) {
    CarExtraSounds extra;
    ASSERT_TRUE(extra.load(disc.vfs));
    extra.update(sfx, mixer, extra_frame());
    const VoiceId wind = extra.wind.player.first.voice;
    ASSERT_NE(wind, 0u);
    CarExtraSounds::Frame off = extra_frame();
    off.wind_on = false;
    extra.update(sfx, mixer, off);
    // Switching the wind off releases its voice; the bank stays loaded.
    EXPECT_TRUE(mixer.releasing(wind));

    // The same disc without the wind file: load fails and says so in the log, but update must
    // still be possible.
    Disc no_wind(sound_files(true, false));
    kelv::test::LogCapture log;
    CarExtraSounds bare;
    EXPECT_FALSE(bare.load(no_wind.vfs));
    EXPECT_TRUE(log.has("Race: wind bank: sound/rn_01.es not found")) << testing::PrintToString(log.texts());
    // A voice the unit holds is neither updated nor stopped without a bank.
    VoiceParams p;
    p.sample = kelv::test::looping_constant(2, 3);
    const VoiceId held = mixer.key_on(p);
    // A foreign voice is put into the unit by hand, so that any access to it would show in its
    // state or its level.
    bare.wind.player.first.voice = held;
    bare.update(sfx, mixer, extra_frame());
    EXPECT_TRUE(mixer.playing(held));
    EXPECT_FALSE(mixer.releasing(held));
    EXPECT_EQ(VoiceMixerTestAccess::voice(mixer, static_cast<int>(held & 0xFF)).target_left, 16383);
}

TEST_F(CarSounds, ExtraLoopsFollowTheirRules) {
    CarExtraSounds extra;
    PresentedTelemetry t;
    t.throttle = 1;
    t.boost = 1.6f;
    t.spin = 700;
    t.turbo_lag = {3000, 4000};
    const CarExtraSounds::Step s = CarExtraSounds::step_inputs(t, true);
    EXPECT_EQ(s.pitch_a, 3000);
    EXPECT_EQ(s.pitch_b, 4000);
    EXPECT_EQ(s.spin, 700.0f);
    extra.step(s);
    // The turbo works from the boost of the step before, so the first step just stores 1.6 and the
    // second one uses it.
    extra.step(s);
    EXPECT_EQ(extra.last_boost, 1.6f);
    CarExtraSounds::Frame f = extra_frame();
    f.whine_on = true;
    f.whine_active = 1;
    f.load = 490;
    f.factor = 1;
    f.load_scale = 1;
    f.spin = 500;
    extra.update(sfx, mixer, f);
    EXPECT_TRUE(extra.bound);
    // Pointers to the three loops, so that one check covers whine, turbo and in-car rumble.
    for (const LoopEffect* loop : {&extra.whine_loop, &extra.turbo_loop, &extra.in_car_loop})
        EXPECT_TRUE(loop->voice != 0 && mixer.playing(loop->voice));
    EXPECT_NEAR(extra.levels[1].pitch, 4000.0f / 6144.0f, 1e-6) << "the turbo's pitch is not scaled";
    // In the chase view the turbo and the in-car rumble are silent.
    f.view = SoundView::chase_own;
    extra.update(sfx, mixer, f);
    EXPECT_EQ(extra.turbo_loop.voice, 0u);
    EXPECT_EQ(extra.in_car_loop.voice, 0u);
    // The whine does not depend on the view and keeps its voice.
    EXPECT_NE(extra.whine_loop.voice, 0u);
    extra.stop(mixer);
    EXPECT_EQ(extra.whine_loop.voice, 0u);
    EXPECT_EQ(extra.levels[0], SentLevel{});
}

} // namespace
} // namespace torv::race
