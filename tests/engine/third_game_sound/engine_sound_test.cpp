/*
 * Tests the engine sound in layers, from plain arithmetic to finished audio. The car_sound
 * functions are checked as formulas; an EngineUnit plays one bank through two slots and is checked
 * against hand-worked integers and a Python model; an EngineSound joins an engine bank and a
 * variant bank and adds the fixed-step clock, smoothing, placement and loading. Banks are built in
 * memory over tiny looping samples, so expected pitches and volumes follow from the layer numbers.
 * The last tests mix ten seconds of a rising engine and judge the samples themselves.
 */
#include "engine/third_game_sound/engine_sound.h"

#include "engine/audio/ps_adpcm.h"
#include "engine/audio/voice_mixer.h"
#include "engine/base/error.h"
#include "engine/base/wav.h"
#include "engine/third_game_sound/car_sound.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <sstream>

namespace torv {
namespace {

using kelv::test::EngineBankLayer;

// A looping sample of `frames` constant frames, as bytes.
kelv::test::Bytes constant_sample(int frames) { return *kelv::test::looping_constant(frames, 3); }

EngineBankPtr bank_of(const std::vector<EngineBankLayer>& layers, const kelv::test::Bytes& samples) {
    // The layers are turned into file bytes and parsed again, so these tests also depend on the
    // parser accepting the bank.
    return std::make_shared<const sound::EngineBank>(sound::EngineBank::parse(kelv::test::engine_bank(layers, samples)));
}

const VoiceMixer::Voice& voice_of(VoiceMixer& mixer, VoiceId id) {
    // The low byte of an id is the slot index. The rest of the id is not checked here, so a stale
    // id would show whichever voice holds the slot now.
    return VoiceMixerTestAccess::voice(mixer, static_cast<int>(id & 0xFF));
}

TEST(CarSound, LevelRules) {
    // Numbers 0 to 3 are the normal folders and the turbo ones follow, so 6 is turbo2. Values
    // outside the range take the nearest end.
    EXPECT_EQ(EngineSound::variant_dir(-3), "normal0");
    EXPECT_EQ(EngineSound::variant_dir(6), "turbo2");
    EXPECT_EQ(EngineSound::variant_dir(40), "turbo3");
    EXPECT_EQ(EngineSound::variant_dir(3), "normal3");

    // The rate stays between 2500 and 7500. A negative speed still has a faint level of 0.001, but
    // NaN gives exactly 0, so the two cases are not the same silence.
    struct WindCase {
        float speed;
        int rate;
        float level;
    } winds[] = {{30, 3613, 0.5f}, {-1, 2500, 0.001f}, {200, 7500, 0.5f}, {NAN, 2500, 0}};
    for (const WindCase& c : winds) {
        const car_sound::Wind w = car_sound::wind(c.speed, 0, 1);
        EXPECT_EQ(w.rate, c.rate) << c.speed;
        EXPECT_FLOAT_EQ(w.level, c.level) << c.speed;
    }
    const car_sound::InCar in = car_sound::in_car(100, 0, 1);
    EXPECT_FLOAT_EQ(in.pitch, 1.5f);
    EXPECT_FLOAT_EQ(in.level, 2.0f);
    EXPECT_FLOAT_EQ(car_sound::in_car(1, 0, 1).pitch, 0.9f);

    const car_sound::Whine whine = car_sound::whine(true, 1, 600, 1, 1, 1047.1976f);
    EXPECT_FLOAT_EQ(whine.level, 1.0f);
    EXPECT_FLOAT_EQ(whine.pitch, 3.5f);
    const car_sound::Whine off = car_sound::whine(true, 0, 600, 1, 1, 1047.1976f);
    EXPECT_EQ(off.level, 0);
    EXPECT_EQ(off.pitch, 1);
    EXPECT_FLOAT_EQ(car_sound::whine(true, 1, 600, 1, 0, 0).level, 0.3f); // no load scale: t is 0
}

TEST(CarSound, TurboKeepsTheLargerBlowOffOfTwoSteps) {
    // Both orders must give the same result; keeping just the first or just the last blow-off
    // would pass one of them and fail the other.
    for (bool larger_first : {true, false}) {
        car_sound::Turbo turbo;
        const float boosts[2] = {larger_first ? 2.8f : 1.8f, larger_first ? 1.8f : 2.8f};
        turbo.step(true, 0.5f, boosts[0], 0, 100, 10, 20);
        EXPECT_TRUE(turbo.released);
        turbo.step(true, 0.95f, 0.5f, 0, 100, 10, 20); // the throttle comes back: ready again
        EXPECT_FALSE(turbo.released);
        turbo.step(true, 0.5f, boosts[1], 0, 100, 10, 20);
        turbo.tick();
        // Worked through: 2.8 - 0.8 = 2, divided by 256 and times 2.5 is about 0.0195. The release
        // at 1.8 leaves no share in it.
        EXPECT_FLOAT_EQ(turbo.blow_off, (2.8f - 0.8f) / 256.0f * 2.5f) << larger_first;
        EXPECT_EQ(turbo.charge, 0);
    }
    car_sound::Turbo turbo;
    turbo.step(true, 1, 1.75f, 0, 294, 0x12345, 7);
    EXPECT_EQ(turbo.pitch, 0x2345);       // pitch_a is taken as 16 bits
    EXPECT_EQ(turbo.level, 32);           // (1 × 294 / 588)² × 128
    turbo.tick();
    // A tick lets the level fall, here from 32 to 6, until a step sets it again.
    EXPECT_EQ(turbo.level, 6);
    turbo.step(false, 1, 3, 0, 294, 1, 1);
    EXPECT_EQ(turbo.level, 0);
}

// Two layers, 1000 to 3000 and 4000 to 6000, each over its own looping frames.
EngineBankPtr two_layers() {
    // A layer is base speed, low end, high end, volume, pitch and the byte offset of its sample.
    // ADPCM frames are 16 bytes long, so 32 is the start of the third frame. The speeds between
    // 3000 and 4000 belong to neither layer.
    return bank_of({{2000, 1000, 3000, 0x4000, 4096, 0}, {5000, 4000, 6000, 0x4000, 4096, 32}}, constant_sample(4));
}

TEST(EngineSound, LayersCrossFadeAcrossAGapAndHoldOutsideTheBank) {
    VoiceMixer mixer;
    EngineUnit unit;
    unit.set_bank(two_layers());
    // Left only: the input levels are (16383, 0).
    unit.update(mixer, 3500, 1, -1, 1);
    EXPECT_EQ(unit.state.layers, (std::array<std::int32_t, 2>{0, 1}));
    // 3500 is the middle of the gap, where both gains are 2896 of 4096, about 0.7071. The squares
    // add up to one, so the loudness holds through the fade.
    EXPECT_EQ(unit.state.weights[0], 2896.0f / 4096.0f);
    EXPECT_EQ(unit.state.weights[1], 2896.0f / 4096.0f);
    EXPECT_EQ(unit.state.pitches[0], 7168); // 4096 × 3500 / 2000
    EXPECT_EQ(unit.state.pitches[1], 2867); // 4096 × 3500 / 5000, truncated
    const VoiceId first = unit.player.first.voice;
    const VoiceId second = unit.player.second.voice;
    ASSERT_NE(first, 0u);
    ASSERT_NE(second, 0u);
    // Gain 2896 of 4096 at unity layer volume: ((2896 × 16383) >> 12) = 11583, then × 16383 >> 14.
    EXPECT_EQ(voice_of(mixer, first).target_left, 11582);
    EXPECT_EQ(voice_of(mixer, first).target_right, 0);
    EXPECT_EQ(voice_of(mixer, second).target_left, 11582);

    // 2000 lies inside the first layer alone, so the second slot is emptied and its voice
    // released, while the first keeps its voice and takes on the base pitch.
    unit.update(mixer, 2000, 1, -1, 1);
    EXPECT_EQ(unit.state.layers, (std::array<std::int32_t, 2>{0, -1}));
    EXPECT_EQ(unit.state.weights[0], 1.0f);
    EXPECT_EQ(unit.state.pitches[0], 4096);
    EXPECT_EQ(unit.player.first.voice, first);
    EXPECT_EQ(unit.player.second.layer, -1);
    EXPECT_EQ(unit.player.second.voice, 0u);
    EXPECT_TRUE(mixer.releasing(second));
    // The slot began at its target of 11582 when the voice was started; after that changes are
    // limited, so it now stands at 15678 and not yet at 16382.
    EXPECT_EQ(unit.player.first.left, 11582 + 4096); // towards 16382 by at most 4096 a step

    const auto before = unit.state;
    const auto slot = unit.player.first;
    // One speed above and one below the whole bank. The update then leaves everything as it was:
    // even the volume stops on its way, at 15678, instead of moving on to 16382.
    for (float rpm : {7000.0f, 500.0f}) {
        unit.update(mixer, rpm, 1, -1, 1);
        EXPECT_EQ(unit.state.layers, before.layers) << rpm;
        EXPECT_EQ(unit.state.pitches, before.pitches) << rpm;
        EXPECT_EQ(unit.player.first.left, slot.left) << rpm;
        EXPECT_EQ(unit.player.first.voice, first) << rpm;
    }
}

// One layer over every speed: 4096 at 1000 rpm, so the pitch word shows the steps run (it may
// at most double from one step to the next).
EngineBankPtr wide_layer() { return bank_of({{1000, 0, 30000, 0x4000, 4096, 0}}, constant_sample(2)); }

TEST(EngineSound, StepsAtSixtyAStepAndDropsTimeBeyondFour) {
    VoiceMixer mixer;
    EngineSound sound;
    sound.set_banks(wide_layer(), nullptr);
    sound.update(mixer, 200, 1, 0, 1, true); // set_banks leaves one step due
    EXPECT_EQ(sound.engine_state.pitches[0], 819);
    sound.update(mixer, 0, 1, 0, 1, true);
    EXPECT_EQ(sound.engine_state.pitches[0], 819);

    // One second is sixty steps, but four are run and the rest is forgotten, so the clock ends at
    // 0. The speed asks for 81920, so each step doubles the pitch: 1638, 3276, 6552, 13104.
    sound.update(mixer, 20000, 1, 1.0, 1, true);
    EXPECT_EQ(sound.engine_state.pitches[0], 13104); // 819 doubled four times
    EXPECT_EQ(sound.clock, 0);

    // 0.01 is less than a sixtieth, so no step runs and the time is saved up. The next 0.01 makes
    // 0.02: one step runs and about 0.0033 stays on the clock. Doubling 13104 would give 26208,
    // which is held at 16383.
    sound.update(mixer, 20000, 1, 0.01, 1, true);
    EXPECT_EQ(sound.engine_state.pitches[0], 13104);
    sound.update(mixer, 20000, 1, 0.01, 1, true);
    EXPECT_EQ(sound.engine_state.pitches[0], 16383);
    EXPECT_NEAR(sound.clock, 0.02 - 1.0 / 60, 1e-12);

    // Time that runs backwards or is not finite must leave the clock alone; one NaN added to it
    // would stay there for good.
    for (double dt : {-1.0, double(NAN), double(INFINITY), -double(INFINITY)}) {
        const double clock = sound.clock;
        sound.update(mixer, 20000, 1, dt, 1, true);
        EXPECT_EQ(sound.clock, clock) << dt;
    }
    sound.update(mixer, 20000, 1, 3600.0 * 5, 1, true); // hours: four steps, the rest dropped
    EXPECT_EQ(sound.clock, 0);

    // Stopping releases the voices and forgets the slots; the smoothing and the clock stay.
    const VoiceId id = sound.engine_player.first.voice;
    ASSERT_TRUE(mixer.playing(id));
    const auto smooth = sound.smooth;
    // Set by hand to a value that is neither 0 nor a full step, so any reset by stop would show.
    sound.clock = 0.005;
    sound.stop(mixer);
    EXPECT_TRUE(mixer.releasing(id));
    EXPECT_EQ(sound.engine_player.first.voice, 0u);
    EXPECT_EQ(sound.engine_player.first.layer, -1);
    EXPECT_EQ(sound.engine_state.layers[0], -1);
    EXPECT_EQ(sound.smooth, smooth);
    EXPECT_EQ(sound.clock, 0.005);
}

// Below 200 rpm both players sound the layer as at 200: 4096 × 200 / 1000 = 819.
TEST(EngineSound, AStepBelowTwoHundredRpmPlaysAtTwoHundred) {
    // The fixed-step player and the bare unit are both tried, since either can be used on its own.
    for (float rpm : {0.0f, 150.0f, 199.9f, -500.0f}) {
        VoiceMixer mixer;
        EngineSound sound;
        sound.set_banks(wide_layer(), nullptr);
        sound.update(mixer, rpm, 1, 0, 1, true); // the step set_banks leaves due
        EXPECT_EQ(sound.engine_state.layers[0], 0) << rpm;
        EXPECT_EQ(sound.engine_state.pitches[0], 819) << rpm;
        EngineUnit unit;
        unit.set_bank(wide_layer());
        unit.update(mixer, rpm, 1, 0, 1);
        EXPECT_EQ(unit.state.pitches[0], 819) << rpm;
    }
}

TEST(EngineSound, RearCueInvertsOneChannelOfACarBehindAndKeepsItsBits) {
    VoiceMixer mixer;
    mixer.rear_cue = true;
    EngineSound sound;
    sound.set_banks(wide_layer(), wide_layer());
    sound.pan = 0.5f;
    sound.depth = -0.5f;
    // Repeated, because the phase bits have to hold while the car stays behind. A bit that flipped
    // at each step would pass the first round and fail the second.
    for (int step = 0; step < 3; ++step) {
        sound.update(mixer, 3000, 1, 1.0 / 60, 1, true);
        EXPECT_EQ(sound.phase_left, 1) << step;
        EXPECT_EQ(sound.phase_right, 0) << step;
        for (VoiceId id : {sound.engine_player.first.voice, sound.variant_player.first.voice}) {
            ASSERT_NE(id, 0u);
            EXPECT_LT(voice_of(mixer, id).target_left, 0) << step;
            EXPECT_GT(voice_of(mixer, id).target_right, 0) << step;
        }
    }
    sound.depth = 0.5f; // in front again: the bits agree, and no channel is inverted
    sound.update(mixer, 3000, 1, 1.0 / 60, 1, true);
    EXPECT_EQ(sound.phase_left, sound.phase_right);
    EXPECT_GT(voice_of(mixer, sound.engine_player.first.voice).target_right, 0);

    // The same place behind the listener, but without the cue both channels keep their sign.
    mixer.rear_cue = false;
    EngineSound plain;
    plain.set_banks(wide_layer(), nullptr);
    plain.pan = 0.5f;
    plain.depth = -0.5f;
    plain.update(mixer, 3000, 1, 0, 1, true);
    EXPECT_GT(voice_of(mixer, plain.engine_player.first.voice).target_left, 0);
}

TEST(EngineSound, PlacementAndUnitVolumes) {
    struct Case {
        float volume, pan;
        int left, right;
    } cases[] = {
        {1, -1, 16383, 0}, {1, 1, 0, 16383}, {1, 0, 11585, 11585}, {1, -5, 16383, 0},
        {0.5f, 0, 5792, 5792}, {-1, 0, 0, 0}, {NAN, 0, 0, 0}, {1, NAN, 11585, 11585}, {INFINITY, 1, 0, 16383},
    };
    for (const Case& c : cases) {
        // Starting from -7 shows that both outputs are written in each case, silence included.
        int left = -7, right = -7;
        EngineSound::unit_volume(c.volume, c.pan, left, right);
        EXPECT_EQ(left, c.left) << c.volume << " " << c.pan;
        EXPECT_EQ(right, c.right) << c.volume << " " << c.pan;
    }
    EngineSound sound;
    sound.set_position(3, -4);
    // The offset is divided by its length: 3 / 5 and -4 / 5. Length 0 is a case of its own below,
    // since it would divide by zero.
    EXPECT_FLOAT_EQ(sound.pan, 0.6f);
    EXPECT_FLOAT_EQ(sound.depth, -0.8f);
    sound.set_position(0, 0);
    EXPECT_EQ(sound.pan, 0);
    EXPECT_EQ(sound.depth, 0);
    sound.set_position(NAN, INFINITY);
    EXPECT_EQ(sound.pan, 0);
    EXPECT_FLOAT_EQ(EngineSound::pan_for_offset(-10, 0), -1);
    EXPECT_STREQ(EngineSound::view_name(EngineSound::View::tv), "replay / TV");
    EXPECT_STREQ(EngineSound::view_name(static_cast<EngineSound::View>(9)), "?");
}

TEST(EngineSound, ViewThrottleAndSwitchesSetTheLevels) {
    // One step moves the smoothed value half of the way from 0, in whole numbers. At full throttle
    // the engine target is 127 × 0.13 = 16.51, cut to 16 and halved to 8; a car without full sound
    // starts from half of that, 8.25, and gets 4. The tv row gives 0.375 × 16.51 = 6.19, so 6 and
    // then 3.
    struct Case {
        EngineSound::View view;
        float throttle;
        bool full, engine_on;
        int smooth0, smooth1;
        int left; // engine voice, centre pan, after one step
    } cases[] = {
        // Engine target trunc(k × (|t − 0.375| + 0.375) × 127 × 0.13), variant trunc((3t + 1) × 32 × 0.13), halved.
        {EngineSound::View::onboard_own, 1, true, true, 8, 8, 4344},  // 8 / 64 × 3.0 × 0.7071 × 16384
        {EngineSound::View::chase_own, 1, false, true, 4, 8, 724},    // 4 / 64 × 1.0
        {EngineSound::View::tv, 0.375f, true, true, 3, 4, 271},       // 3 / 64 × 0.5
        {EngineSound::View::onboard_own, 1, true, false, 8, 8, 0},    // engine off
        {static_cast<EngineSound::View>(7), 1, true, true, 8, 8, 0},  // no such view: silent
    };
    for (const Case& c : cases) {
        VoiceMixer mixer;
        EngineSound sound;
        sound.set_banks(wide_layer(), wide_layer());
        sound.view = c.view;
        sound.engine_on = c.engine_on;
        // A time of 0 still runs one step, because set_banks leaves one due. The numbers in the
        // table hold for just that step.
        sound.update(mixer, 3000, c.throttle, 0, 1, c.full);
        EXPECT_EQ(sound.levels[0], c.smooth0) << static_cast<int>(c.view);
        EXPECT_EQ(sound.levels[1], c.smooth1) << static_cast<int>(c.view);
        // The layer's full gain gives s = 16383, so the voice gets (16383 × input) >> 14.
        const VoiceId id = sound.engine_player.first.voice;
        // Even the silent rows must have a voice: it is started at level 0, and the smoothing goes
        // on, so sound can return without a jump.
        ASSERT_NE(id, 0u);
        EXPECT_NEAR(voice_of(mixer, id).target_left, c.left, 1) << static_cast<int>(c.view);
    }
}

TEST(EngineSound, StolenVoicesAreStartedAgainAtTheNextStep) {
    VoiceMixer mixer;
    EngineUnit unit;
    unit.set_bank(wide_layer());
    unit.update(mixer, 3000, 1, 0, 1);
    const VoiceId old = unit.player.first.voice;
    ASSERT_TRUE(mixer.playing(old));
    VoiceParams other;
    other.sample = kelv::test::looping_constant(2, 1);
    // As many new voices as the mixer has general slots, so the engine's voice is sure to be taken
    // over.
    for (int i = 0; i < VoiceMixer::kGeneralVoices; ++i) ASSERT_NE(mixer.key_on(other), 0u);
    ASSERT_FALSE(mixer.playing(old)); // taken over: the id is stale
    // The unit still holds the stale id. It has to notice that this voice no longer plays and
    // start another, instead of sending levels to a slot that now belongs to a different sound.
    unit.update(mixer, 3000, 1, 0, 1);
    EXPECT_NE(unit.player.first.voice, old);
    EXPECT_TRUE(mixer.playing(unit.player.first.voice));
    unit.stop(mixer);
    EXPECT_EQ(unit.player.first.voice, 0u);
    EXPECT_EQ(unit.state.layers[0], -1);
}

TEST(EngineSound, BadFloatsNeverReachTheVoices) {
    VoiceMixer mixer;
    EngineSound sound;
    sound.set_banks(two_layers(), wide_layer());
    // The large finite values matter as much as NaN: in C++, converting a float to an integer type
    // that cannot hold it is undefined.
    for (float bad : {NAN, INFINITY, -INFINITY, 1e30f, -1e30f}) {
        sound.gain = bad;
        sound.set_position(bad, bad);
        // The time stays valid on purpose: with a bad time no step would run, and the other values
        // would not be tried.
        sound.update(mixer, bad, bad, 1.0 / 60, bad, true);
        for (int k = 0; k < 2; ++k) {
            EXPECT_LE(sound.engine_state.pitches[static_cast<std::size_t>(k)], 16383);
            EXPECT_LE(sound.variant_state.pitches[static_cast<std::size_t>(k)], 16383);
        }
    }
    std::vector<std::int16_t> out(256 * 2);
    // Mixes with whatever the loop left behind, so the voices have to be usable and not just the
    // pitch numbers.
    mixer.mix(out.data(), 256);
}

kelv::test::MemoryVolume volume_of(const std::vector<kelv::test::VolumeFile>& files) {
    return kelv::test::MemoryVolume(files);
}

std::string text(const kelv::test::Bytes& b) { return {b.begin(), b.end()}; }

TEST(EngineSound, LoadsTheCarsBanksAndSaysWhatIsMissing) {
    // The bank's one layer reaches from 0 to 9000. Its bytes are used for the engine, the variant
    // and the wind, as all three share one format.
    const std::string bank = text(kelv::test::engine_bank({{1000, 0, 9000, 0x4000, 4096, 0}}, constant_sample(2)));
    const auto disc = volume_of({{"sound/engine/00042", bank}, {"sound/turbo1/00042", bank},
                                 {"sound/engine/00007", "ENGN broken"}, {"sound/rn_01.es", bank}});
    // The Vfs is given a raw pointer, so disc has to stay alive for the rest of the test.
    Vfs vfs(disc.volume.get());
    EngineBankCache cache;

    EngineSound a;
    std::string error;
    // Car numbers are padded to five digits, 42 to 00042, and variant 5 is the folder turbo1.
    ASSERT_TRUE(a.load(vfs, 42, 5, &error, {}, &cache)) << error;
    EXPECT_TRUE(a.engine_bank);
    EXPECT_TRUE(a.variant_bank);
    // One full step is due after loading, so the first update sounds even when no time has passed.
    EXPECT_EQ(a.clock, EngineSound::kStep);
    EngineSound b;
    ASSERT_TRUE(b.load(vfs, 42, 0, &error, {}, &cache)) << error; // no normal0 bank: the engine alone
    EXPECT_EQ(b.engine_bank, a.engine_bank);                       // shared through the cache
    EXPECT_FALSE(b.variant_bank);

    EngineSound none;
    EXPECT_FALSE(none.load(vfs, 41, 0, &error));
    EXPECT_EQ(error, "no engine sound 00041");
    EXPECT_FALSE(none.engine_bank);
    // Car 7 has a file, but it does not parse. The message then names the file, which tells a
    // broken bank from an absent one.
    EXPECT_FALSE(none.load(vfs, 7, 0, &error));
    EXPECT_EQ(error, "sound/engine/00007: not an ENGN bank");
    EXPECT_FALSE(none.load(vfs, 41, 0)); // no error text asked for

    EngineUnit wind;
    EXPECT_TRUE(wind.load(vfs, "sound/rn_01.es", &error, &cache));
    // The cache is keyed by the path inside the volume.
    EXPECT_EQ(cache.count("sound/rn_01.es"), 1u);
    EngineUnit missing;
    EXPECT_FALSE(missing.load(vfs, "sound/rn_02.es", &error));
    EXPECT_EQ(error, "sound/rn_02.es not found");
    EXPECT_FALSE(missing.load(vfs, "sound/engine/00007", &error));
    EXPECT_EQ(error, "sound/engine/00007: not an ENGN bank");

    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "turbo3/00042", bank);
    EngineSound host;
    // Variant 7 is turbo3, the one bank in the folder. Load succeeds with a variant and no engine,
    // as it did above with an engine and no variant.
    ASSERT_TRUE(host.load(vfs, 42, 7, &error, dir.path().string())) << error;
    EXPECT_FALSE(host.engine_bank); // the folder's files alone, not the disc's
    EXPECT_TRUE(host.variant_bank);
}

// One line of the ramp model: both slots' layer, cross-fade gain, pitch, left and right.
struct ModelStep {
    // Index 0 is the first slot and index 1 the second; an empty slot has layer -1.
    int layer[2], gain[2], pitch[2], left[2], right[2];
};

TEST(EngineSound, ARampMatchesAModelWrittenFromTheRules) {
    if (!kelv::test::require_program("python3")) return;
    // The second and third layer overlap from 4400 to 4500, while gaps lie at 2500 to 3000 and
    // 7000 to 7030, so the ramp meets both kinds of border.
    const std::vector<EngineBankLayer> layers = {
        {1000, 800, 2500, 0x4000, 3000, 0}, {3500, 3000, 4500, 0x3000, 5000, 16},
        {6000, 4400, 7000, 0x4000, 4096, 32}, {8500, 7030, 9000, 0x4000, 6000, 48}};
    std::ostringstream table;
    for (const EngineBankLayer& l : layers)
        table << l.base_rpm << ' ' << l.low << ' ' << l.high << ' ' << l.volume << ' ' << l.pitch << '\n';
    kelv::test::TempDir dir;
    kelv::test::write_file(dir / "layers.txt", table.str());
    // These three must equal the first three arguments of the script below. The speed runs from
    // 300 to 300 + 599 × 16 = 9884, so it starts below the lowest layer and ends above the
    // highest.
    const int steps = 600, first = 300, step = 16;
    // The last two arguments are the input levels the unit works out for itself from volume 0.75
    // and pan -1: 0.75 × 16384 = 12288 on the left and 0 on the right.
    const auto out = kelv::test::command_output("python3 " KELV_THIRD_GAME_SOUND_TEST_DIR "/engine_ramp.py 600 300 16 1.1 12288 0 < " +
                                                (dir / "layers.txt").string());
    ASSERT_EQ(out.status, 0);
    std::istringstream lines(out.out);

    VoiceMixer mixer;
    EngineUnit unit;
    unit.set_bank(bank_of(layers, constant_sample(4)));
    int fades = 0, sounding = 0;
    for (int i = 0; i < steps; ++i) {
        ModelStep m{};
        for (int k = 0; k < 2; ++k) lines >> m.layer[k] >> m.gain[k] >> m.pitch[k] >> m.left[k] >> m.right[k];
        // Fails on missing or unreadable numbers; otherwise a short output would be compared as
        // zeros.
        ASSERT_TRUE(lines) << "the model stopped at step " << i;
        unit.update(mixer, static_cast<float>(first + i * step), 0.75f, -1, 1.1f);
        const engine_sound::Slot* slots[2] = {&unit.player.first, &unit.player.second};
        for (int k = 0; k < 2; ++k) {
            const auto at = static_cast<std::size_t>(k);
            // Slots carry over from step to step, so one difference would spread to the following
            // steps. The assertions therefore stop at the first one.
            ASSERT_EQ(unit.state.layers[at], m.layer[k]) << "step " << i << " slot " << k;
            // Exact comparison works here: a whole number divided by 4096 has an exact float
            // value.
            ASSERT_EQ(unit.state.weights[at], static_cast<float>(m.gain[k]) / 4096.0f) << "step " << i << " slot " << k;
            ASSERT_EQ(unit.state.pitches[at], m.pitch[k]) << "step " << i << " slot " << k;
            ASSERT_EQ(slots[k]->left, m.left[k]) << "step " << i << " slot " << k;
            ASSERT_EQ(slots[k]->right, m.right[k]) << "step " << i << " slot " << k;
        }
        // Counts the steps with a second layer and those with a first one, because a model and a
        // unit that both stayed silent would agree as well.
        fades += m.layer[1] >= 0;
        sounding += m.layer[0] >= 0;
    }
    EXPECT_GT(fades, 20);     // the ramp crossed the gaps
    EXPECT_GT(sounding, 500); // and sounded most of the way
}

// A looped sine of `period` samples, 28 × `frames` samples long.
SampleBytes sine_sample(int frames, int period) {
    // An ADPCM frame holds 28 samples. For a loop without a jump, 28 × frames must be a multiple
    // of the period: 16 frames are 448 samples, seven periods of 64.
    std::vector<std::int16_t> pcm(static_cast<std::size_t>(28 * frames));
    for (std::size_t i = 0; i < pcm.size(); ++i)
        pcm[i] = static_cast<std::int16_t>(std::lround(12000 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / period)));
    std::vector<std::uint8_t> flags(static_cast<std::size_t>(frames), 0);
    // Flag 4 marks the frame where the loop starts, and 3 the last frame, from which the voice
    // jumps back there.
    flags.front() = 4;
    flags.back() = 3;
    return std::make_shared<const std::vector<std::uint8_t>>(kelv::test::encoded_sample(pcm, flags));
}

// The text after "<name>:" on the line that starts with the name (blanks trimmed), or empty.
std::string field(const std::string& text, const std::string& name) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (line.compare(0, name.size(), name) != 0) continue;
        // The first colon ends the name, so a value with colons of its own, such as a duration,
        // stays whole. A line that starts with the name but has no colon is passed over.
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto begin = line.find_first_not_of(' ', colon + 1);
        // The value exists whenever begin was found, so end lies at or after it. The carriage
        // return is trimmed along with the blanks.
        const auto end = line.find_last_not_of(" \r");
        return begin == std::string::npos ? std::string() : line.substr(begin, end + 1 - begin);
    }
    return {};
}

struct Window {
    double rms = 0;
    int crossings = 0;
};

// Looks at the left channel of interleaved stereo; from and frames count stereo frames, not single
// samples. frames must not be 0, since the sum is divided by it.
Window measure(const std::vector<std::int16_t>& out, std::size_t from, std::size_t frames) {
    Window w;
    double sum = 0;
    for (std::size_t i = from; i < from + frames; ++i) {
        const double v = out[2 * i];
        sum += v * v;
        // The first frame has no predecessor inside the window and is left out. A pure tone
        // crosses zero twice in a period, so the count follows its pitch.
        if (i > from && (out[2 * (i - 1)] < 0) != (out[2 * i] < 0)) ++w.crossings;
    }
    w.rms = std::sqrt(sum / static_cast<double>(frames));
    return w;
}

// Ten seconds of one engine with the throttle and the engine speed rising together.
std::vector<std::int16_t> ramp_output() {
    const auto sample = sine_sample(16, 64);
    const kelv::test::Bytes bytes(sample->begin(), sample->end());
    VoiceMixer mixer;
    EngineSound sound;
    sound.set_banks(bank_of({{2000, 500, 9000, 0x4000, 4096, 0}}, bytes), nullptr);
    sound.set_position(0, 10);
    std::vector<std::int16_t> out(480000 * 2);
    // 48000 / 60 = 800 frames belong to one update, so the clock of the engine and the mixed audio
    // advance together, and 600 blocks fill the 480000 frames exactly.
    const std::size_t frames = 800;
    for (std::size_t block = 0; block < 600; ++block) {
        const float t = static_cast<float>(block) / 600.0f;
        sound.update(mixer, 1500 + 4500 * t, 0.4f + 0.6f * t, 1.0 / 60, 1, true);
        mixer.mix(out.data() + 2 * block * frames, frames);
    }
    return out;
}

TEST(EngineSound, RisingEngineSpeedPlaysLouderAndHigher) {
    const auto out = ramp_output();
    // From 0.5 to 1 second, past the start of the smoothing, against the last half second.
    const Window early = measure(out, 24000, 24000);
    const Window late = measure(out, 480000 - 24000, 24000);
    ASSERT_GT(early.crossings, 50); // the engine sounded from the start
    EXPECT_GT(late.rms, 1.5 * early.rms);
    // The engine speed averages about 1834 in the first window and 5884 in the second, a ratio of
    // 3.2. The pitch word reaches at most 12288 on the way, below its limit of 16383, so the ratio
    // is not flattened.
    EXPECT_GT(late.crossings, 3 * early.crossings);
}

TEST(EngineSound, AnOfflineRampIsAWavFileSoxReads) {
    if (!kelv::test::require_program("sox")) return;
    const auto out = ramp_output();
    // A silent file would have the right rate, channels and length too.
    ASSERT_GT(measure(out, 0, 480000).rms, 100); // something was mixed
    kelv::test::TempDir dir;
    const auto wav = encode_wav(48000, 2, out);
    kelv::test::write_file(dir / "ramp.wav", std::string(wav.begin(), wav.end()));
    const std::string path = (dir / "ramp.wav").string();
    const auto info = kelv::test::command_output("sox --i '" + path + "'");
    ASSERT_EQ(info.status, 0);
    EXPECT_EQ(field(info.out, "Sample Rate"), "48000") << info.out;
    EXPECT_EQ(field(info.out, "Channels"), "2") << info.out;
    // sox prints more after the time, so just the first eleven characters are compared.
    EXPECT_EQ(field(info.out, "Duration").substr(0, 11), "00:00:10.00") << info.out;
    // The stat effect writes its figures to the error stream, which has to be joined to the output
    // to be read here.
    const auto stat = kelv::test::command_output("sox '" + path + "' -n stat 2>&1");
    ASSERT_EQ(stat.status, 0);
    const std::string peak_text = field(stat.out, "Maximum amplitude");
    // stod throws on an empty text, so a line that was not found has to end the test first.
    ASSERT_FALSE(peak_text.empty()) << stat.out;
    const double peak = std::stod(peak_text);
    EXPECT_GT(peak, 0.01);
    // A peak below 1.0 means that the mix did not reach full scale.
    EXPECT_LT(peak, 1.0);
}

} // namespace
} // namespace torv
