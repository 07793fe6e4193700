/*
 * Checks how a looping effect holds one mixer voice from frame to frame. Most tests bind a region
 * of the shared five-region bank with set, then drive update, follow, restart and stop against a
 * VoiceMixer. They look at both sides of the link: the id kept in loop.voice, where 0 means no
 * voice, and the state of that voice in the mixer. The static helpers for levels, pitch, voice
 * parameters, one-shots and name lookup are checked against tables of inputs.
 */
#include "engine/third_game_sound/loop_effect.h"

#include "engine/audio/voice_mixer.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <cmath>

namespace torv {
namespace {

using Bank = std::shared_ptr<const sound::InstBank>;

// Five regions: 0 to 3 loop over frames 0 and 1 (root and key 60, so pitch 4096 at scale 1),
// region 4 plays frame 2 once. Region 1 has its own priority 9, region 2 half volume and the
// reverb bit, region 3 a key an octave above its root.
Bank five_regions() {
    kelv::test::Bytes samples = *kelv::test::looping_constant(2, 3);
    const auto once = kelv::test::adpcm_frame(0, 1, 5);
    // An ADPCM frame is 16 bytes, so the one-shot frame lands at byte 32, after the two looping
    // ones. Region 4 addresses it in units of 8 bytes: 4 * 8 = 32.
    samples.insert(samples.end(), once.begin(), once.end());
    std::vector<kelv::test::InstRegionRecord> regions(5);
    regions[1].priority = 9;
    regions[2].volume = 0x2000;
    regions[2].flags = 1;
    regions[3].key_low = 72;
    regions[4].address = 4; // byte 32
    return std::make_shared<const sound::InstBank>(sound::InstBank::parse(kelv::test::inst_bank(regions, samples)));
}

const VoiceMixer::Voice& voice_of(VoiceMixer& mixer, VoiceId id) {
    // The low byte of an id is the slot number. The rest of the id is not compared here, so an old
    // id reads whatever its slot holds now.
    return VoiceMixerTestAccess::voice(mixer, static_cast<int>(id & 0xFF));
}

void render(VoiceMixer& mixer, std::size_t frames) {
    // The output is stereo, so a frame takes two 16-bit values.
    std::vector<std::int16_t> out(frames * 2);
    mixer.mix(out.data(), frames);
}

TEST(LoopEffect, ARegionOutOfRangeBindsNothing) {
    const Bank bank = five_regions();
    VoiceMixer mixer;
    // With five regions, 5 is the first index past the end. -1 is also the value that marks an
    // effect with no region.
    for (int region : {5, -1, 1000}) {
        LoopEffect loop;
        loop.set(bank, region);
        EXPECT_EQ(loop.region, -1) << region;
        // Both levels are 1, so it is the missing region, not silence, that keeps these calls from
        // starting a voice.
        loop.update(mixer, 1, 1, 1, -1);
        loop.restart(mixer, 1, 1, 1, -1);
        EXPECT_EQ(loop.voice, 0u) << region;
    }
    LoopEffect unbound;
    unbound.set(nullptr, 0);
    EXPECT_EQ(unbound.region, -1);
    EXPECT_EQ(mixer.active_voices(), 0);
    EXPECT_EQ(LoopEffect::play_once(mixer, bank, 5, 1, 1, 1, -1), 0u);
    EXPECT_EQ(LoopEffect::play_once(mixer, nullptr, 0, 1, 1, 1, -1), 0u);
}

TEST(LoopEffect, StartsWhenAudibleAndReleasesWhenSilent) {
    const Bank bank = five_regions();
    VoiceMixer mixer;
    LoopEffect loop;
    loop.set(bank, 0);
    loop.update(mixer, 0, 0, 1, -1);
    EXPECT_EQ(loop.voice, 0u);
    // One audible side is enough to start. Half level on a full-volume region gives 0.5 * 16384 =
    // 8192 on the right, while the left stays 0.
    loop.update(mixer, 0, 0.5f, 1, -1);
    const VoiceId id = loop.voice;
    ASSERT_TRUE(mixer.playing(id));
    EXPECT_EQ(voice_of(mixer, id).target_left, 0);
    EXPECT_EQ(voice_of(mixer, id).target_right, 8192);
    loop.update(mixer, 0, 0.25f, 1.5f, 40);
    EXPECT_EQ(loop.voice, id); // kept, refreshed
    EXPECT_EQ(voice_of(mixer, id).target_right, 4096);
    EXPECT_EQ(voice_of(mixer, id).priority, 40);
    loop.update(mixer, 0, 0, 1, -1);
    EXPECT_EQ(loop.voice, 0u);
    // The handle is cleared at once while the mixer is still releasing the voice, so the id saved
    // earlier is needed to see it.
    EXPECT_TRUE(mixer.releasing(id));
    // A tiny level still gives a product below 16384: silent as well.
    loop.update(mixer, 0.00001f, 0, 1, -1);
    EXPECT_EQ(loop.voice, 0u);
    // An inverted channel is not silent.
    loop.update(mixer, -0.5f, 0, 1, -1);
    EXPECT_NE(loop.voice, 0u);
    EXPECT_EQ(voice_of(mixer, loop.voice).target_left, -8192);
}

TEST(LoopEffect, LevelsAndPitchWords) {
    const Bank bank = five_regions();
    const sound::InstRegion& unity = bank->regions[0];
    struct Level {
        float level;
        std::int16_t out;
    } levels[] = {{1.0f, 16383}, {-1.0f, -16384}, {0.5f, 8192}, {4.0f, 16383}, {-4.0f, -16384},
                  {NAN, 0}, {INFINITY, 16383}, {-INFINITY, -16384}};
    // The two ends of the range differ: 1.0 gives 16384 and saturates at 16383, while -1.0 reaches
    // -16384. NaN has to be turned into 0 before the conversion to an integer, which is undefined
    // for it.
    for (const Level& c : levels) EXPECT_EQ(LoopEffect::region_level(unity, c.level), c.out) << c.level;
    EXPECT_EQ(LoopEffect::region_level(bank->regions[2], 1.0f), 8192);

    struct Pitch {
        int region;
        float scale;
        std::uint16_t out;
    } pitches[] = {{0, 1.0f, 4096}, {0, 0.5f, 2048}, {0, 0.0f, 0}, {0, -2.0f, 0}, {0, NAN, 0},
                   {3, 1.0f, 8192}, {3, 4.0f, 32768}, {3, 16.0f, 0xffff}, {0, 1e9f, 0xffff}};
    // Region 3 plays 12 semitones above its root, which doubles 4096 to 8192. A scale of 4 makes
    // that 32768, and 16 would make it 131072, beyond 16 bits, so it stops at 0xffff.
    for (const Pitch& c : pitches)
        EXPECT_EQ(LoopEffect::region_pitch(bank->regions[static_cast<std::size_t>(c.region)], c.scale), c.out)
            << c.region << " " << c.scale;

    // The levels come out unchanged although region 2 has half volume: params expects them already
    // scaled. Priority 300 is capped at 255, and -1 further down selects the region's own, 9 for
    // region 1.
    const VoiceParams p = LoopEffect::params(*bank, 2, 100, -200, 0.5f, 300, bank->sample_data);
    EXPECT_EQ(p.pitch, 2048);
    EXPECT_EQ(p.volume_left, 100);
    EXPECT_EQ(p.volume_right, -200);
    EXPECT_TRUE(p.reverb);
    EXPECT_EQ(p.priority, 255);
    EXPECT_EQ(p.bus, VoiceBus::effects);
    EXPECT_EQ(LoopEffect::params(*bank, 1, 0, 0, 1, -1, bank->sample_data).priority, 9);
    EXPECT_EQ(LoopEffect::params(*bank, 4, 0, 0, 1, -1, bank->sample_data).start, 32u);
}

TEST(LoopEffect, FollowLetsAnEndedVoiceGoAndUpdateStartsItAgain) {
    const Bank bank = five_regions();
    VoiceMixer mixer;
    LoopEffect loop;
    loop.set(bank, 4); // one frame, no loop
    loop.follow(mixer, 1, 1, 1, -1);
    EXPECT_EQ(loop.voice, 0u); // follow never starts
    loop.update(mixer, 1, 1, 1, -1);
    const VoiceId first = loop.voice;
    ASSERT_NE(first, 0u);
    // One ADPCM frame decodes to 28 samples, so 4800 output frames at pitch 4096 run far past its
    // end.
    render(mixer, 4800);
    ASSERT_FALSE(mixer.playing(first)); // the sample ended and its voice went idle
    loop.follow(mixer, 1, 1, 1, -1);
    EXPECT_EQ(loop.voice, 0u);
    EXPECT_EQ(mixer.active_voices(), 0);
    loop.update(mixer, 1, 1, 1, -1);
    EXPECT_NE(loop.voice, 0u);
    // The new id must differ, or a handle kept from the ended voice would match the new one.
    EXPECT_NE(loop.voice, first);

    const VoiceId before = loop.voice;
    // Where update keeps a sounding voice, restart releases it and starts another under a new id.
    loop.restart(mixer, 1, 1, 1, -1);
    EXPECT_NE(loop.voice, before);
    EXPECT_TRUE(mixer.releasing(before));
    loop.stop(mixer);
    EXPECT_EQ(loop.voice, 0u);
}

TEST(LoopEffect, NoFreeVoiceLeavesItEmptyAndTheNextUpdateRetries) {
    const Bank bank = five_regions();
    VoiceMixer mixer;
    VoiceParams busy;
    busy.sample = kelv::test::looping_constant(2, 1);
    std::vector<VoiceId> others;
    for (int i = 0; i < VoiceMixer::kGeneralVoices; ++i) others.push_back(mixer.key_on(busy));
    LoopEffect loop;
    loop.set(bank, 0);
    loop.update(mixer, 1, 1, 1, 200); // less important than every sounding voice
    EXPECT_EQ(loop.voice, 0u);
    // The region stays bound after the failed start, so once a voice is given up the same update
    // call succeeds without another set.
    mixer.stop(others[3]);
    loop.update(mixer, 1, 1, 1, 200);
    EXPECT_NE(loop.voice, 0u);
    // A zero level still starts a one-shot.
    mixer.stop(others[4]);
    EXPECT_NE(LoopEffect::play_once(mixer, bank, 0, 0, 0, 1, 200), 0u);
}

TEST(LoopEffect, ResolveTakesTheFirstOfANameAndTheEndAskedFor) {
    const std::vector<sound::SoundEffect> effects = {
        {"skid", 1, 3, 7}, {"skid", 2, 0, 0}, {"skidding", 0, 1, 1}};
    struct Case {
        const char* name;
        int end;
        bool found;
        int bank, region;
    } cases[] = {{"skid", 2, true, 1, 7}, {"skid", 0, true, 1, 3}, {"skid", 1, true, 1, 3},
                 {"skidding", 2, true, 0, 1}, {"ski", 0, false, -5, -5}, {"", 0, false, -5, -5}};
    // End 2 picks the last number of an entry, 7 for the first skid, while 0 and 1 pick the number
    // before it, 3. A prefix such as "ski" does not match, and a failed lookup leaves both outputs
    // at the -5 they held.
    for (const Case& c : cases) {
        int bank = -5, region = -5;
        EXPECT_EQ(LoopEffect::resolve(effects, c.name, c.end, bank, region), c.found) << c.name;
        EXPECT_EQ(bank, c.bank) << c.name;
        EXPECT_EQ(region, c.region) << c.name;
    }
}

} // namespace
} // namespace torv
