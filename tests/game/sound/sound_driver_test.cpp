// The sound driver's voices: slot claims and steals, notes and their levels and pitch terms,
// layer voices, volumes and mono, stop_all, on a real voice mixer rendered offline.

#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/game/sound/sound_driver_kit.h"

#include "game/sound/voice_levels.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>
#include <string>

namespace kelv::audio {
namespace {

using test::Access;
using test::DriverRig;
using Claim = SoundDriver::Claim;

// Everything but the priority keeps its default, so notes made this way differ for the slot claim
// in priority alone.
SoundParams with_priority(int priority) {
    SoundParams p;
    p.priority = priority;
    return p;
}

// 46 looping notes, slot i at the priority given for it.
void fill(DriverRig& rig, const std::shared_ptr<const sound::InstBank>& bank, const std::function<int(int)>& priority) {
    // A failed ASSERT returns from this helper only, not from the test that called it.
    for (int i = 0; i < SoundDriver::kSlots; ++i) ASSERT_NE(rig.driver.note_on(bank, 0, with_priority(priority(i))), 0u) << i;
    // With as many mixer voices sounding as there are slots, the next note can only steal or be
    // refused.
    ASSERT_EQ(rig.mixer.active_voices(), SoundDriver::kSlots);
}

// One steal decision: arrange edits the slots of a full driver in place, then a note of priority 5
// is started and the slot at index stolen has to give way.
struct StealCase {
    std::string name;
    std::function<void(std::array<SoundDriver::Slot, SoundDriver::kSlots>&)> arrange;
    int stolen; // -1: nothing sounds
};

// A slot can be taken only if its priority is at or below the new note's. Among those the lowest
// priority goes first, then the greatest age, then the highest index. In the first case slots 7
// and 30, at 2 and 3, are both open to a note of 5, and 7 goes because 2 is lower.
TEST(SoundDriverClaims, NoteStealsByPriorityThenAgeThenIndex) {
    const auto bank = test::driver_bank();
    const std::vector<StealCase> cases = {
        {"lowest priority not above", [](auto& s) { s[7].priority = 2; s[30].priority = 3; }, 7},
        {"greatest age among the lowest",
         [](auto& s) {
             s[3].priority = s[20].priority = 1;
             s[3].age = 9;
             s[20].age = 4;
         },
         3},
        {"equal priority and age: the higher index",
         [](auto& s) {
             s[3].priority = s[20].priority = 1;
             s[3].age = s[20].age = 9;
         },
         20},
        {"priority equal to the note's, oldest",
         [](auto& s) {
             // The rest go up to 9, so only slots 11 and 12, equal to the note's 5, are left to
             // choose from. Age 2 against age 1 then decides for 11.
             for (auto& slot : s) slot.priority = 9;
             s[11].priority = s[12].priority = 5;
             s[11].age = 2;
             s[12].age = 1;
         },
         11},
        {"every slot above", [](auto& s) { for (auto& slot : s) slot.priority = 6; }, -1},
    };
    for (const StealCase& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRig rig;
        // Priority 8 is above the note's 5, so a slot that arrange leaves alone can't be stolen.
        fill(rig, bank, [](int) { return 8; });
        auto& slots = Access::slots(rig.driver);
        // Equal ages make sure that only what arrange sets decides the case.
        for (auto& s : slots) s.age = 0;
        c.arrange(slots);
        // The voice ids are copied before the steal, because the stolen slot will hold the new
        // note's voice afterwards.
        std::vector<torv::VoiceId> before;
        for (const auto& s : slots) before.push_back(s.voice);
        const std::uint32_t handle = rig.driver.note_on(bank, 0, with_priority(5));
        if (c.stolen < 0) {
            EXPECT_EQ(handle, 0u);
            // A refused note must not cut a voice first and fail later: all 46 still sound.
            for (int i = 0; i < SoundDriver::kSlots; ++i) EXPECT_TRUE(rig.mixer.playing(before[static_cast<std::size_t>(i)]));
            continue;
        }
        ASSERT_NE(handle, 0u);
        for (int i = 0; i < SoundDriver::kSlots; ++i) {
            const bool is_stolen = i == c.stolen;
            EXPECT_EQ(rig.mixer.playing(before[static_cast<std::size_t>(i)]), !is_stolen) << i;
        }
        // The slot takes over the new note's priority and starts again at age 0. Had it kept its
        // old age, such as the 9 in the second case, the note just started would look like the
        // oldest and be the next to go.
        EXPECT_EQ(slots[static_cast<std::size_t>(c.stolen)].priority, 5);
        EXPECT_EQ(slots[static_cast<std::size_t>(c.stolen)].age, 0);
        EXPECT_TRUE(rig.driver.note_playing(handle));
    }
}

// These claims choose by owner and serial instead of priority and age. The third value of Claim is
// the owner to steal from, with -1 for any, and the fourth leaves out protected slots.
TEST(SoundDriverClaims, StealByOwnerSerialAndProtection) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    fill(rig, bank, [](int) { return 1; });
    auto& slots = Access::slots(rig.driver);
    // Slots 4, 9 and 17 belong to group 3; 4 is claimed first but protected.
    for (int i = 0; i < SoundDriver::kSlots; ++i) slots[static_cast<std::size_t>(i)].serial = 100 + i;
    slots[4].owner = slots[9].owner = slots[17].owner = 3;
    // Serial 1 is the smallest of all, so slot 4 wins any claim that is open to it; only its flag
    // keeps it out of the protected one.
    slots[4].serial = 1;
    slots[4].flags = 1;
    slots[9].serial = 60;
    slots[17].serial = 50;
    // Serial 2 is below the 50 and 60 of group 3, so a claim that looked at serials before owners
    // would wrongly land here.
    slots[30].serial = 2; // another owner, earlier still
    // Slot 4 is protected and slot 30 has another owner, which leaves 9 with serial 60 and 17 with
    // serial 50. The smaller serial is the earlier claim.
    EXPECT_EQ(Access::claim(rig.driver, Claim{true, -1, 3, true}), 17);
    EXPECT_EQ(slots[17].owner, -1); // reset for the new sound
    // Without protection the protected slot is the earliest of the group.
    EXPECT_EQ(Access::claim(rig.driver, Claim{true, -1, 3, false}), 4);
    // Any owner: the smallest serial over all slots; claims just made got serials 46 and 47.
    EXPECT_EQ(Access::claim(rig.driver, Claim{true, -1, -1, false}), 30);
    // Equal serials: the lowest index.
    for (auto& s : slots) s.serial = 7;
    // Ties go to the lowest index here, the opposite of the steal by priority and age, where the
    // highest index goes.
    EXPECT_EQ(Access::claim(rig.driver, Claim{true, -1, -1, false}), 0);
    // No slot of the owner: none.
    EXPECT_EQ(Access::claim(rig.driver, Claim{true, -1, 99, false}), -1);
}

// Serials stay in 0 to 2,147,483,647. Starting one below the top, three claims get 2,147,483,646,
// then 2,147,483,647, then 0. A plain signed increment past the top would overflow, which is
// undefined in C++.
TEST(SoundDriverClaims, SerialWrapsToZeroAfterTheLargest) {
    DriverRig rig;
    Access::next_serial(rig.driver) = std::numeric_limits<std::int32_t>::max() - 1;
    // A default Claim on an empty driver takes free slots in index order, so the serials can be
    // read from slots 0, 1 and 2.
    const int a = Access::claim(rig.driver, Claim{});
    const int b = Access::claim(rig.driver, Claim{});
    const int c = Access::claim(rig.driver, Claim{});
    ASSERT_EQ(a, 0);
    ASSERT_EQ(b, 1);
    ASSERT_EQ(c, 2);
    const auto& slots = Access::slots(rig.driver);
    EXPECT_EQ(slots[0].serial, std::numeric_limits<std::int32_t>::max() - 1);
    EXPECT_EQ(slots[1].serial, std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(slots[2].serial, 0);
    EXPECT_EQ(Access::next_serial(rig.driver), 1);
}

// A free slot is not enough, since the mixer must have a free voice too. Two outside voices and 44
// notes make 46, so the mixer is full while two slots are still free, and the next note has to
// steal from the driver's own.
TEST(SoundDriverClaims, FreeSlotUnusedWhileTheMixerIsFull) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    // Two voices held outside the driver.
    torv::VoiceParams outside;
    outside.sample = bank->samples;
    ASSERT_NE(rig.mixer.key_on(outside), 0u);
    ASSERT_NE(rig.mixer.key_on(outside), 0u);
    for (int i = 0; i < SoundDriver::kSlots - 2; ++i) ASSERT_NE(rig.driver.note_on(bank, 0, with_priority(3)), 0u);
    ASSERT_EQ(rig.mixer.active_voices(), 46);
    ASSERT_EQ(Access::free_slots(rig.driver).size(), 2u);
    auto& slots = Access::slots(rig.driver);
    // All the notes share priority 3, so age alone makes slot 12 the one to go.
    slots[12].age = 50;
    const torv::VoiceId old = slots[12].voice;
    ASSERT_NE(rig.driver.note_on(bank, 0, with_priority(3)), 0u);
    // Still two: the new note took over slot 12 and did not use up a free one.
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 2u);
    EXPECT_FALSE(rig.mixer.playing(old));
    EXPECT_NE(slots[12].voice, old);
    EXPECT_TRUE(rig.mixer.playing(slots[12].voice));
}

// A note that can't be started returns 0 and must give back all it took on the way: slots, voices,
// its note record and its handle number.
TEST(SoundDriverNotes, RefusalsLeaveNothingBehind) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    EXPECT_EQ(rig.driver.note_on(bank, 1, with_priority(3)), 0u); // first tone silent, second not
    // The bank's programs here are 0 to 2, so -1 and 3 are the first numbers outside on either
    // side.
    EXPECT_EQ(rig.driver.note_on(bank, -1, {}), 0u);
    EXPECT_EQ(rig.driver.note_on(bank, 3, {}), 0u);
    EXPECT_EQ(rig.driver.note_on(nullptr, 0, {}), 0u);
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 46u);
    for (const auto& s : Access::slots(rig.driver)) EXPECT_FALSE(s.used);
    EXPECT_TRUE(Access::voices(rig.driver).empty());
    EXPECT_TRUE(Access::notes(rig.driver).empty());
    EXPECT_EQ(rig.driver.note_on(bank, 0, {}), 1u); // no handle was used up
    EXPECT_FALSE(rig.driver.note_playing(0));
    // A refused note's 0 can be handed straight to the other calls, which do nothing with it. Note
    // 1 still plays afterwards, so 0 does not reach another note either.
    rig.driver.note_off(0);
    rig.driver.set_note(0, {});
    EXPECT_TRUE(rig.driver.note_playing(1));
}

// A note lasts as long as its voice, and the driver drops it during a tick. Program 0 loops until
// it is released, while program 2 plays once and is over within three ticks.
TEST(SoundDriverNotes, NoteLivesUntilItsVoiceEnds) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    const std::uint32_t looping = rig.driver.note_on(bank, 0, with_priority(4));
    const std::uint32_t once = rig.driver.note_on(bank, 2, with_priority(4));
    ASSERT_EQ(looping, 1u);
    ASSERT_EQ(once, 2u);
    ASSERT_EQ(rig.driver.voices(), 2);
    rig.tick(3);
    EXPECT_TRUE(rig.driver.note_playing(looping));
    EXPECT_FALSE(rig.driver.note_playing(once));
    ASSERT_EQ(Access::notes(rig.driver).size(), 1u);
    EXPECT_EQ(Access::notes(rig.driver)[0].handle, looping);
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 45u);
    EXPECT_EQ(rig.driver.voices(), 1);
    // set_note moves the level, pan, pitch and the slot's priority.
    SoundParams p = with_priority(9);
    // Gains are scaled by 16,383 and cut toward zero: 0.5 gives 8,191.5 and so 8,191. -2.5 gives
    // -40,957.5, which stops at the 16-bit limit of -32,768.
    p.left = 0.5f;
    p.right = -2.5f;
    p.pan = 10;
    // Pitch 1.0 is 4,096, so 2.0 is stored as 8,192.
    p.pitch = 2.0f;
    rig.driver.set_note(looping, p);
    // A reference into the driver's own list, good only while the voice is there. It isn't read
    // after the 20 ticks below, which end the note.
    const auto& v = Access::voices(rig.driver)[0];
    EXPECT_EQ(v.left, 8191);
    EXPECT_EQ(v.right, -32768);
    EXPECT_EQ(v.pan_a, 10);
    EXPECT_EQ(v.pitch_scale, 8192);
    EXPECT_TRUE(v.dirty);
    EXPECT_EQ(Access::slots(rig.driver)[static_cast<std::size_t>(v.slot)].priority, 9);
    rig.driver.note_off(looping);
    // note_off only starts the release. The voice sounds on for a while, and note and slot are
    // given up once it has ended.
    EXPECT_TRUE(rig.mixer.releasing(v.id));
    rig.tick(20);
    EXPECT_FALSE(rig.driver.note_playing(looping));
    EXPECT_TRUE(Access::notes(rig.driver).empty());
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 46u);
    rig.driver.note_off(looping); // ended: nothing
}

TEST(SoundDriverNotes, ReverbUnlessDry) {
    test::ShdBank b;
    const auto loop = test::looping_constant(2, 3);
    b.samples.assign(loop->begin(), loop->end());
    test::ShdTone tone;
    tone.flags = 0x01; // any flag sends a note to the reverb
    b.programs.push_back(test::ShdProgram{test::first_match_layout(1), 127, 0, 0, 2, 0, 127, {tone}});
    const auto bank = std::make_shared<const sound::InstBank>(sound::InstBank::parse(test::shd_bank(b)));
    DriverRig rig;
    rig.driver.note_on(bank, 0, {});
    // Same bank and program as the first note, so dry is the only difference between the two
    // voices.
    SoundParams dry;
    dry.dry = true;
    rig.driver.note_on(bank, 0, dry);
    const auto& voices = Access::voices(rig.driver);
    ASSERT_EQ(voices.size(), 2u);
    // The low eight bits of a voice id are the index of the mixer voice.
    EXPECT_TRUE(torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(voices[0].id & 255)).reverb);
    EXPECT_FALSE(torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(voices[1].id & 255)).reverb);
}

// A voice at the tone's own pitch: centre key 60 played at key 60, no bend, no glide.
SoundDriver::Voice plain_voice(SoundDriver::Kind kind) {
    // Keys are counted in sixteenths of a semitone: key 60 is 60 x 16 = 960, and an octave is 12 x
    // 16 = 192.
    SoundDriver::Voice v;
    v.kind = kind;
    v.center = 960;
    v.note = 960;
    return v;
}

TEST(SoundDriverTerms, BendTermRoundsByKind) {
    for (const auto kind : {SoundDriver::Kind::music, SoundDriver::Kind::effect, SoundDriver::Kind::note}) {
        SoundDriver::Voice v = plain_voice(kind);
        // One step below the centre of 64, times the range of 2, gives the -2 that is then divided
        // by 4.
        v.bend = 63;
        v.bend_range = 2;
        // The expected pitch is made by putting the rounded bend into fine, so the test needn't
        // repeat the pitch formula.
        SoundDriver::Voice expected = plain_voice(kind);
        // -2 / 4 is 0 toward zero for music; -2 >> 2 is -1 otherwise.
        expected.fine = kind == SoundDriver::Kind::music ? 0 : -1;
        EXPECT_EQ(SoundDriver::voice_pitch(v), SoundDriver::voice_pitch(expected));
    }
    // Guards the loop above: if one sixteenth down made no difference to the pitch, 0 and -1 would
    // both pass there for every kind.
    EXPECT_NE(SoundDriver::voice_pitch(plain_voice(SoundDriver::Kind::effect)),
              [] {
                  auto v = plain_voice(SoundDriver::Kind::effect);
                  v.fine = -1;
                  return SoundDriver::voice_pitch(v);
              }());
    // The tone's own pitch: chip pitch 3,763, the game pitch 4,096.
    EXPECT_EQ(SoundDriver::voice_pitch(plain_voice(SoundDriver::Kind::note)), 4096);
}

TEST(SoundDriverTerms, PitchScaleAndGlide) {
    auto v = plain_voice(SoundDriver::Kind::effect);
    // A scale of 4,096 leaves the pitch alone, so 8,192 doubles the chip pitch: 2 x 3,763 = 7,526.
    v.pitch_scale = 8192; // an octave up: chip 7,526
    EXPECT_EQ(SoundDriver::voice_pitch(v), sound::game_pitch_for_spu(7526));
    v.pitch_scale = -1; // a negative product reads as a huge unsigned value
    EXPECT_EQ(SoundDriver::voice_pitch(v), sound::game_pitch_for_spu(0x3FFF));
    // The product is far beyond the chip's range and must stop at 0x3FFF, not wrap round to some
    // low pitch.
    v.pitch_scale = std::numeric_limits<std::int32_t>::max();
    EXPECT_EQ(SoundDriver::voice_pitch(v), sound::game_pitch_for_spu(0x3FFF));
    v = plain_voice(SoundDriver::Kind::effect);
    v.glide = 144.0f; // 192 sixteenths: an octave
    EXPECT_EQ(SoundDriver::voice_pitch(v), sound::game_pitch_for_spu(7526));
    // Not-a-number counts as no glide, since turning it into an integer is undefined in C++. v
    // keeps this glide for the two checks that follow, where fine alone then moves the pitch.
    v.glide = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(SoundDriver::voice_pitch(v), 4096);
    // Offsets at the 32-bit limits: silent below, the highest pitch above.
    v.fine = std::numeric_limits<std::int32_t>::min();
    EXPECT_EQ(SoundDriver::voice_pitch(v), 0);
    // With the note's own 960 added, this comes to exactly the largest 32-bit value.
    v.fine = std::numeric_limits<std::int32_t>::max() - 960;
    EXPECT_EQ(SoundDriver::voice_pitch(v), sound::game_pitch_for_spu(0x3FFF));
}

TEST(SoundDriverTerms, PanGainsAndMono) {
    SoundDriver::Voice v = plain_voice(SoundDriver::Kind::note);
    v.tone_level = 16384;
    // 16,384 stands for a factor of one in these levels and gains, so each one set to it drops out
    // of the product.
    v.level = 16384;
    v.left = v.right = 16384;
    std::int16_t l = 0, r = 0;
    // Pan terms 64, 64, 64: pan 64 gives 120 and 120, so (120 x 16,384) / 127 = 15,480.
    SoundDriver::voice_levels(v, 16384, false, l, r);
    EXPECT_EQ(l, 15480);
    EXPECT_EQ(r, 15480);
    // A gain of 17,340 makes (120 x g) / 127 exactly 16,384: the outputs are the voice's gains.
    v.tone_level = 17340;
    // Gains of opposite sign show that the sign survives in stereo.
    v.left = 1000;
    v.right = -3000;
    SoundDriver::voice_levels(v, 16384, false, l, r);
    EXPECT_EQ(l, 1000);
    EXPECT_EQ(r, -3000);
    // Mono gives both sides the mean of the magnitudes, (1,000 + 3,000) / 2 = 2,000. The signed
    // mean would be -1,000, and equal gains of opposite sign would cancel to silence.
    SoundDriver::voice_levels(v, 16384, true, l, r);
    EXPECT_EQ(l, 2000);
    EXPECT_EQ(r, 2000);
    // Clamped to -16,384..16,383.
    v.left = 40000;
    v.right = -40000;
    SoundDriver::voice_levels(v, 16384, false, l, r);
    EXPECT_EQ(l, 16383);
    EXPECT_EQ(r, -16384);
    // Hard left: pan terms summing to 128 give gains 127 and 0.
    v.left = v.right = 16384;
    // The three pan terms are added and 128 is taken off: 0 + 64 + 64 - 128 = 0, hard left, where
    // three times 64 gave the centre, 64.
    v.pan_a = 0;
    SoundDriver::voice_levels(v, 16384, false, l, r);
    // The left gain of 127 / 127 leaves the full 17,340, which the clamp cuts to 16,383. The right
    // side is multiplied by 0.
    EXPECT_GT(l, 16383 - 1);
    EXPECT_EQ(r, 0);
}

TEST(SoundDriverVolumes, StoredClampedAndSaturated) {
    DriverRig rig;
    const auto music = SoundDriver::Kind::music;
    rig.driver.set_volume(music, 1.5f);
    EXPECT_EQ(Access::volumes(rig.driver)[1], 16383);
    EXPECT_EQ(rig.driver.volume(music), 1.0f);
    rig.driver.set_volume(music, -0.2f);
    EXPECT_EQ(Access::volumes(rig.driver)[1], 0);
    EXPECT_EQ(rig.driver.volume(music), 0.0f);
    rig.driver.set_volume(SoundDriver::Kind::effect, 0.5f);
    EXPECT_EQ(Access::volumes(rig.driver)[2], 8191);
    // Not-a-number must end up as silence, and infinity as full level, before the conversion to an
    // integer, which is undefined for both.
    rig.driver.set_volume(SoundDriver::Kind::note, std::numeric_limits<float>::quiet_NaN());
    EXPECT_EQ(Access::volumes(rig.driver)[5], 0);
    rig.driver.set_volume(SoundDriver::Kind::note, std::numeric_limits<float>::infinity());
    EXPECT_EQ(Access::volumes(rig.driver)[5], 16383);
    EXPECT_EQ(Access::volumes(rig.driver)[0], 16383); // kinds not touched keep full level
}

// q14 and note_gain share the scale of 16,383 and the cut toward zero but differ in their limits.
// q14 stops at -16,384 and 16,383, while note_gain has the whole 16-bit range, so 1.5 gives 24,574
// in one and would be clamped in the other.
TEST(SoundDriverVolumes, ConversionsSaturate) {
    EXPECT_EQ(SoundDriver::q14(1.0f), 16383);
    EXPECT_EQ(SoundDriver::q14(0.5f), 8191);
    EXPECT_EQ(SoundDriver::q14(-1.0f), -16383);
    EXPECT_EQ(SoundDriver::q14(-3.0f), -16384);
    EXPECT_EQ(SoundDriver::q14(1e30f), 16383);
    EXPECT_EQ(SoundDriver::q14(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(SoundDriver::q14(-std::numeric_limits<float>::infinity()), -16384);
    EXPECT_EQ(SoundDriver::note_gain(1.5f), 24574);
    EXPECT_EQ(SoundDriver::note_gain(-3.0f), -32768);
    EXPECT_EQ(SoundDriver::note_gain(3.0f), 32767);
    EXPECT_EQ(SoundDriver::note_gain(std::numeric_limits<float>::quiet_NaN()), 0);
    EXPECT_EQ(level_priority(0.5f), 1073741760u);
    // The sign is dropped, so a gain of inverted phase ranks as high as its positive twin.
    EXPECT_EQ(level_priority(-0.5f), 1073741760u);
}

TEST(SoundDriverVolumes, HostileNoteParamsSaturate) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    for (const float x : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), -1e38f, 1e38f}) {
        SoundParams p;
        p.left = p.right = p.pitch = x;
        // The pan is added to other terms, and at the largest integer a plain 32-bit sum would
        // overflow.
        p.pan = std::numeric_limits<std::int32_t>::max();
        p.priority = std::numeric_limits<std::int32_t>::min();
        const std::uint32_t h = rig.driver.note_on(bank, 0, p);
        ASSERT_NE(h, 0u);
        rig.driver.set_note(h, p);
        rig.tick();
    }
    // One looping note for each of the four values: extreme parameters neither refuse a note nor
    // end it.
    EXPECT_EQ(rig.driver.voices(), 4);
}

TEST(SoundDriverVolumes, VolumeAndMonoReachTheChip) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    SoundParams p;
    p.left = 1.0f;
    p.right = 0.25f;
    ASSERT_NE(rig.driver.note_on(bank, 0, p), 0u);
    const auto& v = Access::voices(rig.driver)[0];
    const int index = static_cast<int>(v.id & 255);
    // Reads the mixer's voice anew at each call, so the checks see the targets as of the latest
    // tick.
    const auto chip = [&] { return torv::VoiceMixerTestAccess::voice(rig.mixer, index); };
    const std::int32_t full_left = chip().target_left;
    const std::int32_t full_right = chip().target_right;
    // The gains are four to one; asking only for more than three leaves room for rounding.
    EXPECT_GT(full_left, 3 * full_right);
    rig.driver.set_volume(SoundDriver::Kind::note, 0.5f);
    rig.tick();
    // Half volume is stored as 8,191 of 16,383 and the products are cut to integers, hence the
    // margin of 2.
    EXPECT_NEAR(chip().target_left, full_left / 2, 2);
    rig.driver.set_volume(SoundDriver::Kind::music, 0.0f); // another kind: no change
    rig.tick();
    EXPECT_NEAR(chip().target_left, full_left / 2, 2);
    rig.driver.set_mono(true);
    rig.tick();
    EXPECT_EQ(chip().target_left, chip().target_right);
    EXPECT_TRUE(Access::mono(rig.driver));
}

// A layer voice takes a slot and competes by the priority given to key_layer. It gets no voice or
// note record in the driver, so only ageing notices that it has ended.
TEST(SoundDriverLayers, ClaimPriorityAgeingAndRefusal) {
    DriverRig rig;
    const auto bank = test::driver_bank();
    torv::VoiceParams once;
    once.sample = bank->samples;
    once.start = 32;
    once.priority = 200;
    const torv::VoiceId id = rig.driver.key_layer(once, 7);
    ASSERT_NE(id, 0u);
    const auto& slots = Access::slots(rig.driver);
    EXPECT_TRUE(slots[0].used);
    EXPECT_EQ(slots[0].voice, id);
    EXPECT_EQ(slots[0].priority, 7);
    EXPECT_EQ(slots[0].owner, -1);
    // The 200 in the parameters isn't passed on: the mixer's voice gets 0, and the slot's 7 is
    // what counts for steals.
    EXPECT_EQ(torv::VoiceMixerTestAccess::voice(rig.mixer, static_cast<int>(id & 255)).priority, 0);
    EXPECT_EQ(rig.driver.voices(), 0); // layer voices have no driver voice
    rig.driver.set_layer_priority(id, 12);
    EXPECT_EQ(slots[0].priority, 12);
    rig.driver.set_layer_priority(0, 3);
    EXPECT_EQ(slots[0].priority, 12);
    // The voice ends by itself; the next tick's ageing frees its slot.
    std::vector<std::int16_t> out(2 * 800);
    // Without the tick hook, mixing runs no driver update. The voice can then end while its slot
    // is still marked used, and the explicit update below is seen to free it.
    rig.mixer.set_tick_hook({}, 0);
    rig.mixer.mix(out.data(), 800);
    ASSERT_FALSE(rig.mixer.playing(id));
    EXPECT_TRUE(slots[0].used);
    rig.driver.update();
    EXPECT_FALSE(slots[0].used);
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 46u);
    // A sample too short: the slot is released.
    torv::VoiceParams bad = once;
    // Only eight entries of the sample data are left from here, so the voice can't start after the
    // slot has been claimed.
    bad.start = static_cast<std::uint32_t>(bank->samples->size()) - 8;
    EXPECT_EQ(rig.driver.key_layer(bad, 7), 0u);
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 46u);
    // None to be had: every slot above the layer's priority.
    fill(rig, bank, [](int) { return 9; });
    EXPECT_EQ(rig.driver.key_layer(once, 5), 0u);
    EXPECT_NE(rig.driver.key_layer(once, 9), 0u); // at equal priority it steals
}

TEST(SoundDriverLifecycle, StopAllLeavesNothingButSettings) {
    DriverRig rig;
    const auto bank = test::driver_bank({std::vector<test::Bytes>{test::cat({test::fx_note(60, 100, 0), {0}, test::fx_end()})}});
    test::SssqWriter w;
    // The music note is held for 2,000 sequence ticks, so it still sounds when stop_all is called.
    w.program(0, 0).delta(0).note_on(0, 60, 100).delta(2000).end();
    rig.driver.note_on(bank, 0, {});
    torv::VoiceParams layer;
    layer.sample = bank->samples;
    rig.driver.key_layer(layer, 3);
    rig.driver.play_music(bank, test::music_bank({{480, w.bytes()}}), 0);
    const std::uint32_t fx = rig.driver.play_effect(bank, 0, 0, {});
    rig.driver.set_volume(SoundDriver::Kind::effect, 0.5f);
    rig.driver.set_mono(true);
    rig.tick(2);
    // Three for the note, the music and the effect. The layer voice counts only in the mixer,
    // which therefore has four.
    ASSERT_EQ(rig.driver.voices(), 3);
    ASSERT_EQ(rig.mixer.active_voices(), 4);
    // These counters must run on through stop_all. If handles began again at 1, a caller still
    // holding an old handle would reach a new sound with it.
    const std::uint32_t handle = Access::next_handle(rig.driver);
    const std::uint64_t key_ons = Access::key_ons(rig.driver);
    const std::int32_t serial = Access::next_serial(rig.driver);
    rig.driver.stop_all();
    EXPECT_EQ(rig.mixer.active_voices(), 0);
    EXPECT_TRUE(Access::voices(rig.driver).empty());
    EXPECT_TRUE(Access::notes(rig.driver).empty());
    for (const auto& s : Access::slots(rig.driver)) EXPECT_FALSE(s.used);
    EXPECT_EQ(Access::free_slots(rig.driver).size(), 46u);
    EXPECT_FALSE(rig.driver.music_active());
    EXPECT_EQ(rig.driver.music_number(), -1);
    EXPECT_FALSE(rig.driver.effect_playing(fx));
    for (const auto& e : Access::effects(rig.driver)) EXPECT_EQ(e.state, SoundDriver::State::stopped);
    // Half volume comes back as 8,191 / 16,383, a little under 0.5, because the stored integer is
    // what is read.
    EXPECT_EQ(rig.driver.volume(SoundDriver::Kind::effect), 8191.0f / 16383.0f);
    EXPECT_TRUE(Access::mono(rig.driver));
    EXPECT_EQ(Access::next_handle(rig.driver), handle);
    EXPECT_EQ(Access::key_ons(rig.driver), key_ons);
    EXPECT_EQ(Access::next_serial(rig.driver), serial);
    // The driver goes on serving.
    EXPECT_EQ(rig.driver.note_on(bank, 0, {}), handle);
}

} // namespace
} // namespace kelv::audio
