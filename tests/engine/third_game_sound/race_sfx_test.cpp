/*
 * Loads RaceSfx from small in-memory sound volumes and checks what reaches a VoiceMixer.
 * effect_bank builds a four-region bank, standard_index names effects over it, all_banks puts both
 * under their disc paths, and Disc mounts them. The tests then go from load through key_on, play
 * and hold to stop_all, reading RaceSfx's own tables and, through voice_of, the mixer's slots.
 * load comes before the sound calls, since names resolve only to effects it registered.
 */
#include "engine/third_game_sound/race_sfx.h"

#include "engine/audio/se_index.h"
#include "engine/audio/seq_events.h"
#include "engine/audio/voice_mixer.h"
#include "engine/vfs/vfs.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/engine/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace torv::race {
namespace {

using kelv::test::Bytes;
using kelv::test::InstRegionRecord;

std::string text(const Bytes& b) { return {b.begin(), b.end()}; }

// Regions 0 to 2 loop over frames 0 and 1; region 3 plays frame 2 once. Region 1 is an
// octave above its root at pan 100 with the reverb bit, region 2 inverted at half volume.
Bytes effect_bank() {
    // The two looping frames come first and the single one is appended after them, so it becomes
    // frame 2. Region 3's address of 4 selects it, which makes one address step half a frame.
    // Changing the number of looping frames means changing that address too.
    Bytes samples = *kelv::test::looping_constant(2, 3);
    const auto once = kelv::test::adpcm_frame(0, 1, 5);
    samples.insert(samples.end(), once.begin(), once.end());
    std::vector<InstRegionRecord> regions(4);
    regions[1].key_low = 72;
    regions[1].pan = 100;
    regions[1].flags = 1;
    regions[1].priority = 3;
    // Unity volume is 0x4000, so 0x2000 is half, and the minus sign inverts the wave.
    regions[2].volume = -0x2000;
    regions[3].address = 4;
    return kelv::test::inst_bank(regions, samples);
}

std::string index_of(const std::vector<kelv::test::VxseEntry>& entries) { return text(kelv::test::vxse_index(entries)); }

// Each entry gives a name, a bank number and the first and last region. The second crash is a
// duplicate, past spans regions 2 to 4, and none asks for bank 7 where only 0 to 3 exist.
std::string standard_index() {
    using kelv::test::vxse_packed;
    return index_of({vxse_packed("crash", 0, 0, 2), vxse_packed("crash", 1, 0, 0), vxse_packed("on_skill", 1, 0, 0),
                     vxse_packed("far", 2, 0, 0), vxse_packed("pod_wink", 3, 1, 1), vxse_packed("past", 0, 2, 4),
                     vxse_packed("shot", 0, 3, 3), vxse_packed("none", 7, 0, 0)});
}

// volume is declared before vfs because members initialise in declaration order and vfs is built
// from a pointer taken out of volume. Swapping them would read volume before it exists.
struct Disc {
    kelv::test::MemoryVolume volume;
    Vfs vfs;
    explicit Disc(const std::vector<kelv::test::VolumeFile>& files) : volume(files), vfs(volume.volume.get()) {}
};

// Tests edit the result by position: entry 0 is the index and entry n + 1 is bank n, so a new
// order here would remove or break the wrong file there.
std::vector<kelv::test::VolumeFile> all_banks(const std::string& index) {
    const std::string bank = text(effect_bank());
    return {{"sound/se.inf", index}, {"sound/vx3sys.ins", bank}, {"sound/vx3se01.ins", bank},
            {"sound/vx3se02.ins", bank}, {"sound/vx3pod.ins", bank}};
}

// Takes the low byte of the id as the slot number and ignores the rest, so an id whose voice has
// ended shows whatever the slot holds now.
const VoiceMixer::Voice& voice_of(VoiceMixer& mixer, VoiceId id) {
    return VoiceMixerTestAccess::voice(mixer, static_cast<int>(id & 0xFF));
}

TEST(RaceSfx, RegistersEffectsWhoseBankAndRegionsExist) {
    auto files = all_banks(standard_index());
    files.erase(files.begin() + 3); // no bank 2
    Disc disc(files);
    kelv::test::LogCapture log;
    RaceSfx sfx;
    // A missing bank does not fail the load. Its place in banks stays as an empty entry, so the
    // later banks keep the numbers the index uses.
    ASSERT_TRUE(sfx.load(disc.vfs));
    ASSERT_EQ(sfx.banks.size(), 4u);
    EXPECT_FALSE(sfx.banks[2]);
    // index keeps all eight entries, the duplicate and the unplayable ones included; only effects
    // is filtered.
    EXPECT_EQ(sfx.index.size(), 8u);
    EXPECT_EQ(sfx.effects.size(), 4u); // crash (the first), on_skill, pod_wink, shot
    ASSERT_EQ(sfx.effects.count("crash"), 1u);
    EXPECT_EQ(sfx.effects.at("crash").bank, 0);
    EXPECT_EQ(sfx.effects.at("crash").last, 2);
    EXPECT_EQ(sfx.effects.count("far"), 0u);  // its bank is missing
    EXPECT_EQ(sfx.effects.count("past"), 0u); // region 4 is past the bank's four
    EXPECT_EQ(sfx.effects.count("shot"), 1u);
    EXPECT_EQ(sfx.effects.count("none"), 0u);
    EXPECT_TRUE(log.has("Race sfx: 4 named effects")) << testing::PrintToString(log.texts());
}

TEST(RaceSfx, BrokenFilesAreLoggedAndLeaveTheirPartEmpty) {
    {
        auto files = all_banks(standard_index());
        files[2].bytes = "INST broken";
        Disc disc(files);
        kelv::test::LogCapture log;
        RaceSfx sfx;
        EXPECT_TRUE(sfx.load(disc.vfs));
        EXPECT_FALSE(sfx.banks[1]);
        EXPECT_EQ(sfx.effects.count("on_skill"), 0u);
        EXPECT_TRUE(log.has("Race sfx: sound/vx3se01.ins: not an INST bank")) << testing::PrintToString(log.texts());
    }
    {
        Disc disc(all_banks("VXSE but broken"));
        kelv::test::LogCapture log;
        RaceSfx sfx;
        EXPECT_FALSE(sfx.load(disc.vfs));
        EXPECT_TRUE(sfx.effects.empty());
        EXPECT_EQ(log.count_containing("Race sfx: se.inf: "), 1) << testing::PrintToString(log.texts());
        EXPECT_TRUE(log.has("Race sfx: 0 named effects"));
        VoiceMixer mixer;
        // With no effects registered, play and hold meet an unknown name and start no voice.
        sfx.play(mixer, "crash", 1, 1, 0);
        sfx.hold(mixer, "k", "crash", 1, 1, 0);
        EXPECT_EQ(mixer.active_voices(), 0);
    }
    {
        auto files = all_banks(standard_index());
        files.erase(files.begin());
        Disc disc(files);
        RaceSfx sfx;
        EXPECT_FALSE(sfx.load(disc.vfs)); // no index: nothing to name
        EXPECT_EQ(sfx.banks.size(), 4u);
    }
}

TEST(RaceSfx, OneShotsSoundEveryRegionWithItsOwnSettings) {
    Disc disc(all_banks(standard_index()));
    RaceSfx sfx;
    ASSERT_TRUE(sfx.load(disc.vfs));
    VoiceMixer mixer;
    // key_on returns one id per region in region order, so voices[n] belongs to region n below.
    const auto voices = sfx.key_on(mixer, sfx.effects.at("crash"), 1, 1, 0);
    ASSERT_EQ(voices.size(), 3u);
    int gl = 0, gr = 0;
    sound::pan_gains(64, gl, gr);
    // Region 0: unity volume at the centre, pitch 4096.
    EXPECT_EQ(voice_of(mixer, voices[0]).target_left, gl * 0x4000 >> 14);
    EXPECT_EQ(voice_of(mixer, voices[0]).target_right, gr * 0x4000 >> 14);
    EXPECT_FALSE(voice_of(mixer, voices[0]).reverb);
    // Region 1: pan 100, reverb, priority 3, an octave up.
    sound::pan_gains(100, gl, gr);
    EXPECT_EQ(voice_of(mixer, voices[1]).target_right, gr);
    EXPECT_TRUE(voice_of(mixer, voices[1]).reverb);
    EXPECT_EQ(voice_of(mixer, voices[1]).priority, 3);
    // The expected value is the pitch word times 3763, shifted right by 12: 8192 becomes 7526.
    EXPECT_EQ(voice_of(mixer, voices[1]).pitch, 8192 * 3763 >> 12);
    // Region 2: inverted at half volume stays inverted.
    EXPECT_LT(voice_of(mixer, voices[2]).target_left, 0);

    struct Case {
        float volume, pitch, pan;
        float factor;   // the volume after its limits
        int position;   // region 0's pan position after the shift
        int word;       // its pitch word
    } cases[] = {
        {2, 1, 0, 2, 64, 4096},
        {9, 0.5f, 0, 4, 64, 2048},   // volume at most 4
        {1, 100, -1, 1, 1, 16383},   // 63 steps left; pitch at most 16383
        {1, NAN, 5, 1, 127, 1},      // a NaN pitch counts as 0, then at least 1
        {-1, 0, 0, 0, 64, 1},
    };
    // A fresh mixer keeps earlier voices out of each case. Even volume -1 yields three voices:
    // key_on limits it to 0 but does not skip silent sounds, as play and hold do.
    for (const Case& c : cases) {
        VoiceMixer m;
        const auto v = sfx.key_on(m, sfx.effects.at("crash"), c.volume, c.pitch, c.pan);
        ASSERT_EQ(v.size(), 3u);
        int l = 0, r = 0;
        sound::pan_gains(c.position, l, r);
        // Region 0 has unity volume, so the factor scales its pan gains directly; the product is
        // cut to an integer and held at 16383.
        EXPECT_EQ(voice_of(m, v[0]).target_left, std::min(16383, static_cast<int>(c.factor * static_cast<float>(l))))
            << c.volume << " " << c.pan;
        EXPECT_EQ(voice_of(m, v[0]).target_right, std::min(16383, static_cast<int>(c.factor * static_cast<float>(r))))
            << c.volume << " " << c.pan;
        // The lowest pitch word, 1, comes out as 0 here because 3763 >> 12 is 0; the highest,
        // 16383, comes out as 15051.
        EXPECT_EQ(voice_of(m, v[0]).pitch, c.word * 3763 >> 12) << c.pitch;
    }
}

TEST(RaceSfx, PlayKeepsOneShotsUntilTheyEnd) {
    Disc disc(all_banks(standard_index()));
    RaceSfx sfx;
    ASSERT_TRUE(sfx.load(disc.vfs));
    VoiceMixer mixer;
    sfx.play(mixer, "shot", 1, 1, 0);
    ASSERT_EQ(sfx.shots.size(), 1u);
    const VoiceId shot = sfx.shots[0];
    sfx.play(mixer, "shot", 0.01f, 1, 0); // too quiet
    sfx.play(mixer, "shot", NAN, 1, 0);
    sfx.play(mixer, "nothing", 1, 1, 0);
    EXPECT_EQ(sfx.shots.size(), 1u);
    // Two samples a frame, left and right. Mixing 4800 frames takes the shot past its end before
    // the next play.
    std::vector<std::int16_t> out(4800 * 2);
    mixer.mix(out.data(), 4800);
    ASSERT_FALSE(mixer.playing(shot));
    sfx.play(mixer, "crash", 1, 1, 0);
    EXPECT_EQ(sfx.shots.size(), 3u); // the ended shot went, the crash's three came
    EXPECT_EQ(std::count(sfx.shots.begin(), sfx.shots.end(), shot), 0);
    sfx.stop_all(mixer);
    EXPECT_TRUE(sfx.shots.empty());
    // No mix follows stop_all, so a voice may still be in its release here.
    for (int i = 0; i < VoiceMixer::kVoices; ++i) {
        const auto state = VoiceMixerTestAccess::voice(mixer, i).state;
        EXPECT_TRUE(state == VoiceMixer::State::off || state == VoiceMixer::State::release) << i;
    }
}

TEST(RaceSfx, HeldSoundsKeepTheirVoicesUntilOneEnds) {
    Disc disc(all_banks(standard_index()));
    RaceSfx sfx;
    ASSERT_TRUE(sfx.load(disc.vfs));
    VoiceMixer mixer;

    // A silent hold still makes the entry under its key but keys on nothing; voices start when the
    // volume rises.
    sfx.hold(mixer, "wheel0", "crash", 0, 1, 0);
    ASSERT_EQ(sfx.held.count("wheel0"), 1u);
    EXPECT_TRUE(sfx.held.at("wheel0").voices.empty());
    sfx.hold(mixer, "wheel0", "crash", 1, 1, 0);
    // This is a copy, so the checks after later hold calls can compare against the first ids.
    const auto voices = sfx.held.at("wheel0").voices;
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(sfx.held.at("wheel0").effect, "crash");

    sfx.hold(mixer, "wheel0", "crash", 0.5f, 2, 0);
    EXPECT_EQ(sfx.held.at("wheel0").voices, voices); // same voices, new settings
    int gl = 0, gr = 0;
    sound::pan_gains(64, gl, gr);
    EXPECT_EQ(voice_of(mixer, voices[0]).target_left, static_cast<int>(0.5f * static_cast<float>(gl)));
    EXPECT_EQ(voice_of(mixer, voices[0]).pitch, 8192 * 3763 >> 12);
    EXPECT_EQ(voice_of(mixer, voices[1]).pitch, 16383 * 3763 >> 12); // an octave up, then the limit
    EXPECT_EQ(voice_of(mixer, voices[2]).pitch, 8192 * 3763 >> 12);

    mixer.stop(voices[1]); // one region ended: the whole effect starts again
    sfx.hold(mixer, "wheel0", "crash", 1, 1, 0);
    const auto again = sfx.held.at("wheel0").voices;
    ASSERT_EQ(again.size(), 3u);
    // No old id comes back, and voices[0], which was still sounding, is released rather than
    // reused.
    for (VoiceId id : again) EXPECT_EQ(std::count(voices.begin(), voices.end(), id), 0);
    EXPECT_TRUE(mixer.releasing(voices[0]));

    sfx.hold(mixer, "wheel0", "on_skill", 1, 1, 0); // a changed name restarts too
    EXPECT_EQ(sfx.held.at("wheel0").effect, "on_skill");
    EXPECT_EQ(sfx.held.at("wheel0").voices.size(), 1u);
    sfx.hold(mixer, "wheel0", "unknown", 1, 1, 0); // an unknown name releases the entry
    EXPECT_TRUE(sfx.held.at("wheel0").voices.empty());
    EXPECT_EQ(sfx.held.count("wheel0"), 1u);

    sfx.hold(mixer, "wheel1", "crash", 1, 1, 0);
    // wheel0 has no voices by now and wheel1 has three; both entries go.
    sfx.stop_all(mixer);
    EXPECT_TRUE(sfx.held.empty());
}

} // namespace
} // namespace torv::race
