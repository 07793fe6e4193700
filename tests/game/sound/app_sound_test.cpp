// The application sound on an audio engine without an output device (so offline mixes alone
// run the tick hook): the mixer's setup and its restoring, the driver's tick every 800
// frames, shared handles outliving the owner, the menus' recordings in the library's region,
// and previews of instrument and sequence banks for the asset browser.

#include "game/sound/app_sound.h"

#include "engine/audio/inst_bank.h"
#include "engine/audio/music_stream.h"
#include "engine/audio/seq_bank.h"
#include "engine/base/error.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/game/sound/menu_sound_kit.h"
#include "tests/support/sound_fixtures.h"
#include "tests/support/spu_samples.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace kelv::audio {
namespace {

using test::Access;
using torv::VoiceMixerTestAccess;

// Stands for an application start: a disc of sound files and an audio engine whose device source
// is NoDevices. Audio time therefore moves only when a test calls mix(). The AppSound is made
// after the rig in each test, so it ends while the engine and the disc's file system still exist.
struct Rig {
    explicit Rig(std::vector<test::VolumeFile> files = test::menu_sound_files()) : disc(std::move(files)) {}
    test::MenuSoundDisc disc;
    torv::AudioEngine engine{"", std::make_unique<test::NoDevices>()};
    std::vector<std::int16_t> out;
    void mix(std::size_t frames) {
        // Two samples per frame. The buffer is zeroed on every call, but the mixer's tick count
        // carries on from one call to the next, so two calls behave like one longer mix.
        out.assign(frames * 2, 0);
        engine.mixer()->mix(out.data(), frames);
    }
};

int slot_age(SoundDriver& driver) {
    // The first used slot in slot order serves as a tick counter, because its age grows by one
    // with each driver tick. -1 means no slot is in use, so a test first plays something and then
    // compares ages.
    for (const SoundDriver::Slot& s : Access::slots(driver))
        if (s.used) return s.age;
    return -1;
}

TEST(AppSound, SetsTheMixerUpAndTicksTheDriverEvery800Frames) {
    Rig rig;
    torv::VoiceMixer& mixer = *rig.engine.mixer();
    mixer.rear_cue = false;
    // Checked before the 0.7 is set, so that the value put back at the end can be told apart: 0.5
    // is the engine's own volume, 0.7 the one found when the sound was made.
    ASSERT_EQ(VoiceMixerTestAccess::master_volume(mixer), 0.5f); // the engine's own
    mixer.set_master_volume(0.7f);
    auto sound = std::make_unique<AppSound>(rig.engine, rig.disc.vfs);
    EXPECT_EQ(VoiceMixerTestAccess::master_volume(mixer), 1.0f);
    EXPECT_TRUE(mixer.rear_cue);
    EXPECT_FALSE(mixer.smooth_volume);
    EXPECT_EQ(sound->library().region(), "us");
    EXPECT_EQ(sound->shared_library().get(), sound->menu().library().get());
    ASSERT_TRUE(sound->menu().play("ok"));
    // The first tick runs before the first frame, the next after 800 frames, so 1600 frames give
    // two. The tick due at frame 1600 waits for the next mix: its 799 frames contain that one and
    // no other, which takes the age to 3.
    rig.mix(1600);
    EXPECT_EQ(slot_age(sound->driver()), 2);
    rig.mix(799);
    EXPECT_EQ(slot_age(sound->driver()), 3);

    // A race's handles keep the driver and voices alive; the driver then falls silent.
    const std::shared_ptr<SoundDriver> driver = sound->shared_driver();
    const std::shared_ptr<StreamVoices> voices = sound->shared_stream_voices();
    ASSERT_TRUE(sound->menu().play("ok"));
    // Ends the owner while the two handles above still hold the driver and the stream voices, so
    // the checks below read live objects.
    sound.reset();
    EXPECT_EQ(VoiceMixerTestAccess::master_volume(mixer), 0.5f) << "0.5, not the 0.7 found";
    EXPECT_FALSE(mixer.rear_cue);
    EXPECT_TRUE(mixer.smooth_volume);
    EXPECT_TRUE(Access::voices(*driver).empty()); // stopped all
    // The driver still accepts a note without its owner, and this gives slot_age a used slot to
    // read. The 4800 frames below would be six ticks at the old period, so an unchanged age shows
    // that the hook no longer reaches this driver.
    EXPECT_NE(driver->note_on(test::driver_bank(), 0, {}), 0u);
    const int age = slot_age(*driver);
    rig.mix(4800);
    EXPECT_EQ(slot_age(*driver), age);
    EXPECT_FALSE(voices->playing());
}

TEST(AppSound, ANewApplicationSoundTicksOnlyItsOwnDriver) {
    Rig rig;
    auto first = std::make_unique<AppSound>(rig.engine, rig.disc.vfs);
    const std::shared_ptr<SoundDriver> old = first->shared_driver();
    first.reset();
    AppSound second(rig.engine, rig.disc.vfs);
    // Both drivers hold a sound before the mix, so that both ages can be read. The 1600 frames are
    // two ticks for the new driver and none for the old one, although both are attached to the
    // same mixer.
    ASSERT_NE(old->note_on(test::driver_bank(), 0, {}), 0u);
    ASSERT_TRUE(second.menu().play("ok"));
    const int old_age = slot_age(*old);
    rig.mix(1600);
    EXPECT_EQ(slot_age(*old), old_age);
    EXPECT_EQ(slot_age(second.driver()), 2);
    second.stop();
    EXPECT_TRUE(Access::voices(second.driver()).empty());
}

// The engine's sequencer playing one long note from its first tick.
void play_engine_sequence(torv::AudioEngine& engine) {
    const auto sample = test::looping_constant(2, 4);
    const test::Bytes note{0x00, 0x80 | 60, 0x40, 0x8F, 0x00, 0x8F, 0x00, 0x00}; // delta, note, length, end
    // The banks are handed over as shared pointers to const, and both must be in place before
    // play() is asked for sequence 0.
    engine.sequencer().set_instruments(std::make_shared<const torv::sound::InstBank>(
        torv::sound::InstBank::parse(test::inst_bank_one_region(*sample))));
    engine.sequencer().set_sequences(std::make_shared<const torv::sound::SeqBank>(
        torv::sound::SeqBank::parse(test::seqg_bank({test::SeqRecord{0x4000, 500000, {note}}}))));
    // A failed ASSERT leaves this helper and not the calling test, so the callers check the
    // sequencer's updates or sounding notes themselves.
    ASSERT_TRUE(engine.sequencer().play(*engine.mixer(), 0));
}

TEST(AppSound, TheHookAdvancesTheSequencerBeforeTheDriver) {
    // Both start a note on their next tick; the mixer gives the first free voice to the one
    // that keys first.
    Rig rig;
    AppSound sound(rig.engine, rig.disc.vfs);
    play_engine_sequence(rig.engine);
    ASSERT_TRUE(sound.menu().start_music("midi"));
    ASSERT_EQ(rig.engine.mixer()->active_voices(), 0);
    // One frame is enough, since the hook runs before the first frame. The check for 0 active
    // voices above proves that neither side had keyed a voice earlier, which would make the voice
    // order below meaningless.
    rig.mix(1);
    ASSERT_EQ(rig.engine.sequencer().sounding_notes(), 1);
    ASSERT_EQ(rig.engine.sequencer().updates(), 1u);
    ASSERT_EQ(Access::voices(sound.driver()).size(), 1u);
    const SoundDriver::Voice& music = Access::voices(sound.driver()).front();
    EXPECT_EQ(music.kind, SoundDriver::Kind::music);
    // The low byte of a voice id is the voice's number in the mixer. Were the driver ticked first,
    // its music would hold voice 0 and this would read 0.
    EXPECT_EQ(music.id & 0xFF, 1u) << "the sequencer's note took voice 0 first";
    EXPECT_EQ(rig.engine.mixer()->active_voices(), 2);
}

TEST(AppSound, ItsEndPutsBackTheSequencerOnlyHookAt48000OverTheRate) {
    // The period is an integer division: 60 gives 800, 7 gives 6857 (6857.14 cut off) and 1000
    // gives 48. The rate of 60 matches the application's own period, so the other two show that
    // the period is really worked out again when the sound ends.
    for (const int rate : {60, 7, 1000}) {
        Rig rig;
        auto sound = std::make_unique<AppSound>(rig.engine, rig.disc.vfs);
        EXPECT_EQ(VoiceMixerTestAccess::tick_period(*rig.engine.mixer()), AppSound::kTickPeriod);
        rig.engine.sequencer().set_update_rate(rate);
        const std::shared_ptr<SoundDriver> driver = sound->shared_driver();
        sound.reset();
        const auto period = static_cast<std::uint32_t>(48000 / rate);
        EXPECT_EQ(VoiceMixerTestAccess::tick_period(*rig.engine.mixer()), period) << rate;
        play_engine_sequence(rig.engine);
        ASSERT_NE(driver->note_on(test::driver_bank(), 0, {}), 0u);
        const int age = slot_age(*driver);
        // At a rate of 7 this is 20572 frames, with updates at frames 0, 6857, 13714 and 20571.
        // Without the extra frame the fourth would not run.
        rig.mix(3 * period + 1); // before the first frame, then after each period
        EXPECT_EQ(rig.engine.sequencer().updates(), 4u) << rate;
        EXPECT_EQ(slot_age(*driver), age) << "the old driver is not ticked";
    }
}

TEST(AppSound, RestoresTheSavedRearCue) {
    Rig rig;
    // The first test starts from false and this one from true; together they show that the found
    // value is put back and not a fixed one.
    rig.engine.mixer()->rear_cue = true;
    { AppSound sound(rig.engine, rig.disc.vfs); }
    EXPECT_TRUE(rig.engine.mixer()->rear_cue);
}

// Two effect sequences, programs 0, 2 and 3 playable (1 starts with a tone without a sample).
test::Bytes preview_bank() {
    test::ShdBank b = test::driver_shd_bank({std::vector<test::Bytes>{test::fx_end(), test::fx_end()}});
    // The copy of program 0 goes to the end and becomes program 3, so a playable program follows
    // the gap at 1. The "3 programs" in the preview texts count the playable ones, not the highest
    // number.
    b.programs.push_back(b.programs[0]);
    return test::shd_bank(b);
}

std::vector<test::VolumeFile> preview_files() {
    std::vector<test::VolumeFile> files = test::menu_sound_files();
    files.push_back({"sound/preview.ins", test::as_text(preview_bank())});
    files.push_back({"sound/other.ins", test::as_text(preview_bank())});
    test::ShdBank silent = test::driver_shd_bank();
    // Keeps just the program whose first tone has no sample, and the next line drops the effect
    // programs, so the bank reads well but has nothing to play. The braces copy the element before
    // the vector is overwritten.
    silent.programs = {silent.programs[1]};
    silent.effect_programs.clear();
    files.push_back({"sound/silent.ins", test::as_text(test::shd_bank(silent))});
    files.push_back({"sound/junk.ins", std::string(300, '\x5A')});
    files.push_back({"sound/junk.sqt", std::string(300, '\x5A')});
    files.push_back({"sound/half.ins", test::as_text(test::driver_bank_file())});
    return files;
}

TEST(AppSound, PreviewsStepThroughABanksSounds) {
    Rig rig(preview_files());
    AppSound sound(rig.engine, rig.disc.vfs);
    // Effect sequences come first, then the playable programs under their own numbers (1 is
    // skipped), then the round starts again. The sixth entry is that wrap.
    const std::vector<std::string> want{
        ", effect sequence 1 of 2 (3 programs), playing",
        ", effect sequence 2 of 2 (3 programs), playing",
        ", program 0 (3 programs, 2 effect sequences), playing",
        ", program 2 (3 programs, 2 effect sequences), playing",
        ", program 3 (3 programs, 2 effect sequences), playing",
        ", effect sequence 1 of 2 (3 programs), playing",
    };
    for (std::size_t i = 0; i < want.size(); ++i) {
        // Item 2 is the first program, so item 3 is the first step with a program's note to key
        // off. No frames are mixed in between, hence a bound and not an exact count.
        const std::size_t notes_before = Access::notes(sound.driver()).size();
        EXPECT_EQ(sound.preview("sound/preview.ins"), want[i]) << i;
        // The last program's note is keyed off before each item.
        if (i >= 3) { EXPECT_LE(Access::notes(sound.driver()).size(), notes_before + 1) << i; }
    }
    // Same bytes under another path: the steps follow the path, so this begins at the first item
    // again.
    EXPECT_EQ(sound.preview("sound/other.ins"), want[0]);
    // Shorter than the extension itself, so the suffix test must cope with a path of three
    // characters. An empty text means the path is not previewed at all.
    EXPECT_EQ(sound.preview("x.i"), "");
    EXPECT_EQ(sound.preview("sound/preview.txt"), "");
    EXPECT_EQ(sound.preview("sound/other.ins"), want[1]); // path and count kept
    EXPECT_EQ(sound.preview("sound/silent.ins"), ", a bank without sounds");
    EXPECT_EQ(sound.preview("sound/missing.ins"), ", could not read this bank");
    // The wording follows the kind of bank asked for, and a missing file gives the same text as an
    // unreadable one.
    EXPECT_EQ(sound.preview("sound/junk.sqt"), ", could not read this sequence bank");
    EXPECT_EQ(sound.preview("sound/missing.sqt"), ", could not read this sequence bank");
    EXPECT_EQ(sound.preview("sound/half.ins"), ", program 0 (2 programs, 0 effect sequences), playing");
}

TEST(AppSound, PreviewsABankThatAModServes) {
    // Read in parts from the mod's host file: its bank stands for the disc's silent one, and
    // its cut bank is refused.
    Rig rig(preview_files());
    test::TempDir dir;
    const test::Bytes whole = preview_bank();
    // The disc has a silent.ins of its own, which would answer "a bank without sounds", so the
    // texts below can come only from the mod's file. The cut bank lacks just its last byte.
    test::make_mod(dir / "mods", "m", "",
                   {{"files/sound/silent.ins", test::as_text(whole)},
                    {"files/sound/cut.ins", std::string(whole.begin(), whole.end() - 1)}});
    rig.disc.vfs.scan_mods((dir / "mods").string(), nullptr);
    AppSound sound(rig.engine, rig.disc.vfs);
    EXPECT_EQ(sound.preview("sound/silent.ins"), ", effect sequence 1 of 2 (3 programs), playing");
    EXPECT_EQ(sound.preview("sound/silent.ins"), ", effect sequence 2 of 2 (3 programs), playing");
    EXPECT_EQ(sound.preview("sound/silent.ins"), ", program 0 (3 programs, 2 effect sequences), playing");
    EXPECT_EQ(sound.preview("sound/cut.ins"), ", could not read this bank");
}

TEST(AppSound, AnInsBesideASqtPreviewsMusic) {
    Rig rig(preview_files());
    AppSound sound(rig.engine, rig.disc.vfs);
    const SoundLibrary::Banks banks = sound.library().music_bank("music/us/midi");
    ASSERT_TRUE(banks.first && banks.second);
    ASSERT_EQ(banks.second->sequences.size(), 3u);
    const std::string first = sound.preview("music/us/midi.ins");
    // rfind with position 0 can match only at the start, so this is a prefix test and whatever
    // follows "playing" is left open.
    EXPECT_EQ(first.rfind(", sequence 1 of 3: 1 notes, loop of 0.0 s after 0.0 s, playing", 0), 0u) << first;
    EXPECT_TRUE(sound.driver().music_active());
    // The driver counts sequences from 0, the text from 1.
    EXPECT_EQ(sound.driver().music_number(), 0);
    EXPECT_NEAR(sound.driver().volume(SoundDriver::Kind::music), test::kMusicLevel, 1e-4);
    EXPECT_EQ(sound.preview("music/us/midi.ins").substr(0, 19), ", sequence 2 of 3: ");
    EXPECT_EQ(sound.preview("music/us/midi.sqt"), first); // another path starts again
    // A junk.sqt lies beside this junk.ins, so the pair is taken as music and the refusal names
    // the sequence bank, although the path ends in .ins.
    EXPECT_EQ(sound.preview("sound/junk.ins"), ", could not read this sequence bank");
}

TEST(AppSound, PreviewsOfTruncatedBanksGiveOneOfTheTexts) {
    const test::Bytes whole = preview_bank();
    std::vector<test::VolumeFile> files = test::menu_sound_files();
    // Cuts start at 0 bytes, an empty file. The loop below must use the same step: a name not on
    // the disc would also answer "could not read this bank" and pass without testing a cut.
    for (std::size_t n = 0; n < whole.size(); n += 7)
        files.push_back({"cut/" + std::to_string(n) + ".ins", std::string(whole.begin(), whole.begin() + static_cast<long>(n))});
    Rig rig(files);
    AppSound sound(rig.engine, rig.disc.vfs);
    for (std::size_t n = 0; n < whole.size(); n += 7) {
        const std::string text = sound.preview("cut/" + std::to_string(n) + ".ins");
        EXPECT_TRUE(text == ", could not read this bank" || text == ", a bank without sounds" ||
                    text.find("), playing") != std::string::npos)
            << n << ": " << text;
        EXPECT_LE(text.size(), 159u);
    }
}

} // namespace
} // namespace kelv::audio

namespace kelv::audio {
namespace {

// The disc songs' opener, as the music library's measuring calls it: a missing file gives no
// stream, a whole file plays to its end, and a body declared longer than the file throws
// when the read reaches past its bytes.
TEST(DiscPieceOpener, OpensTheTrackOrNothing) {
    const test::Bytes body = test::adpcm_body(2, 0x800, 4, 5);
    std::vector<test::VolumeFile> files = test::menu_sound_files();
    files.push_back({"bgm/us/r0.ads", test::as_text(test::ads_file(16, 44100, 2, 0x800, body))});
    files.push_back({"bgm/us/cut.ads", test::as_text(test::ads_file(16, 44100, 2, 0x800, body, 8 * 0x1000))});
    Rig rig(files);

    EXPECT_EQ(disc_piece_opener(rig.disc.vfs, "bgm/us/none.ads")(), nullptr);

    const torv::race::MusicLibrary::Opener open = disc_piece_opener(rig.disc.vfs, "bgm/us/r0.ads");
    // Each call must give a stream of its own that starts at the beginning. If the two shared a
    // position, the second would read 0 frames.
    for (int call = 0; call < 2; ++call) {
        const std::unique_ptr<torv::MusicStream> stream = open();
        ASSERT_NE(stream, nullptr);
        EXPECT_EQ(stream->sample_rate(), 44100u);
        EXPECT_EQ(stream->channels(), 2u);
        std::vector<short> out(2 * 1024);
        std::size_t frames = 0;
        for (std::size_t got; (got = stream->read(out.data(), 1024)) > 0;) frames += got;
        EXPECT_EQ(frames, stream->total_frames()) << "call " << call;
        EXPECT_GT(frames, 0u);
    }

    const std::unique_ptr<torv::MusicStream> cut = disc_piece_opener(rig.disc.vfs, "bgm/us/cut.ads")();
    // Opening succeeds in spite of the overlong declared size; the error comes from a later read.
    // The loop stops on a normal end as well, which is why the failure is added after it.
    ASSERT_NE(cut, nullptr);
    std::vector<short> out(2 * 1024);
    try {
        while (cut->read(out.data(), 1024) > 0) {
        }
        ADD_FAILURE() << "the read past the file's bytes went through";
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "read past the end of the piece");
    }
}

} // namespace
} // namespace kelv::audio
