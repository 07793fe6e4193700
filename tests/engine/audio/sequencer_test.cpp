/*
 * Drives Sequencer with small hand-written tracks and watches the voices it starts, changes and
 * releases in a VoiceMixer. Factories build an instrument bank and a sequence bank, Rig joins them
 * with a mixer, and each update advances the sequence by a fixed share of time. Most tests never
 * mix, so they look at the state of the voices and not at sound. The last group runs
 * render_sequence, which does both, and checks frame positions, length and peaks. Tracks alternate
 * a waiting time in ticks with an event.
 */
#include "engine/audio/sequencer.h"

#include "engine/audio/seq_events.h"
#include "engine/audio/voice_signal.h"
#include "tests/engine/audio/voice_mixer_access.h"
#include "tests/support/log_capture.h"
#include "tests/support/spu_samples.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using kelv::test::LogCapture;
using torv::Sequencer;
using torv::VoiceMixer;
using torv::VoiceMixerTestAccess;
using torv::sound::InstBank;
using torv::sound::InstProgram;
using torv::sound::InstRegion;
using torv::sound::SeqBank;
using Bytes = std::vector<std::uint8_t>;

constexpr torv::VoiceId kFirstVoice = 2 << 8; // voice 0 after its first key-on

// Answers to every key unless told otherwise. The root is note 60, so long_note() sounds at the
// original pitch.
InstRegion region(std::uint8_t low = 0, std::uint8_t high = 127) {
    InstRegion r;
    r.sample_offset = 0;
    r.volume = 16384;
    r.root = 60 * 256;
    r.pan = 64;
    r.key_low = low;
    r.key_high = high;
    r.bend_down = 2;
    r.bend_up = 12;
    r.adsr1 = 0x000F;
    r.adsr2 = 0x1FC0; // holds until released, then ends fast
    return r;
}

// Each inner list holds the region indices of one program; they are stored unchecked, so tests can
// name regions that do not exist. All regions share one looping sample, whose level is set by
// nibble.
std::shared_ptr<const InstBank> instruments(std::vector<InstRegion> regions = {region()},
                                            std::vector<std::vector<std::uint8_t>> programs = {{0}},
                                            std::uint8_t nibble = 4) {
    auto bank = std::make_shared<InstBank>();
    bank->regions = std::move(regions);
    for (auto& list : programs) {
        InstProgram p;
        p.pan = 64;
        p.volume = 16384;
        p.regions = list;
        bank->programs.push_back(p);
    }
    bank->sample_data = kelv::test::looping_constant(2, nibble);
    return bank;
}

// Sequences given as their tracks' bytes; the data starts with 16 bytes that no track uses.
std::shared_ptr<const SeqBank> sequences(const std::vector<std::vector<Bytes>>& tracks_of_sequences,
                                         std::uint32_t tempo = 500000) {
    auto bank = std::make_shared<SeqBank>();
    Bytes data(16, 0xEE);
    for (const auto& tracks : tracks_of_sequences) {
        torv::sound::Sequence s;
        s.volume = 16384;
        s.tempo = tempo;
        for (std::size_t t = 0; t < tracks.size(); ++t) {
            // An empty track keeps the default offset. The filler ensures that a track with bytes
            // starts at 16 or later.
            if (tracks[t].empty()) continue;
            s.tracks[t] = static_cast<std::uint32_t>(data.size());
            data.insert(data.end(), tracks[t].begin(), tracks[t].end());
        }
        bank->sequences.push_back(s);
    }
    bank->data = std::make_shared<const Bytes>(std::move(data));
    return bank;
}

struct Rig {
    VoiceMixer mixer;
    Sequencer sequencer;
    // Both banks are moved in, so the Rig keeps no reference of its own and a test can see when
    // the last user lets go.
    Rig(std::shared_ptr<const SeqBank> seqs, std::shared_ptr<const InstBank> inst = instruments()) {
        sequencer.set_instruments(std::move(inst));
        sequencer.set_sequences(std::move(seqs));
    }
    // Advances the sequencer only. Where a test needs a voice's envelope to run on, it must call
    // mix itself.
    void updates(int n) {
        for (int i = 0; i < n; ++i) sequencer.update(mixer);
    }
};

// A note of velocity 0x40 and a long length (1,920 ticks).
Bytes long_note(std::uint8_t n = 60) { return {static_cast<std::uint8_t>(0x80 | n), 0x40, 0x8F, 0x00}; }

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

TEST(Sequencer, SixteenTicksAnUpdateAtRate60AndTempo500000) {
    // An update brings 8,000,000 units and a tick costs the tempo: 8,000,000 / 500,000 = 16.
    Rig rig(sequences({{cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}})}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(10);
    EXPECT_EQ(rig.sequencer.ticks(), 160u);
    EXPECT_EQ(rig.sequencer.updates(), 10u);
    EXPECT_EQ(rig.sequencer.tempo(), 500000u);
}

TEST(Sequencer, OverlongTempoCarriesItsOvershoot) {
    // 8,000,000 / 3,000,000 per update: 3 ticks, then 2 (the overshoot of 1,000,000 carried), ...
    Rig rig(sequences({{cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}})}}, 3000000));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(3);
    EXPECT_EQ(rig.sequencer.ticks(), 8u); // 3 + 3 + 2: ceil(8/3), ceil(7/3), ceil(6/3)
    // The three budgets of 8, 7 and 6 million repeat, because the third is used up exactly. 303
    // updates are 101 such rounds of 8 ticks, so 808 shows that no time is lost or gained.
    rig.updates(300);
    EXPECT_EQ(rig.sequencer.ticks(), 808u);
}

TEST(Sequencer, TempoEventsBelowTwoMeanOne) {
    // A tick that costs nothing would never use up the update's time, so 0 is raised to 1.
    for (std::uint32_t tempo : {0u, 1u}) {
        const Bytes track = cat({{0x00, 0x06, 0x00, 0x00, static_cast<std::uint8_t>(tempo), 0x00}, long_note(), {0x8F, 0x00, 0x00}});
        Rig rig(sequences({{track}}));
        ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
        rig.updates(1);
        EXPECT_EQ(rig.sequencer.tempo(), 1u) << tempo;
    }
    Rig zero(sequences({{cat({{0x00}, long_note(), {0x00, 0x00}})}}, 0));
    ASSERT_TRUE(zero.sequencer.play(zero.mixer, 0));
    // A starting tempo of 0 is corrected by play itself, before any update.
    EXPECT_EQ(zero.sequencer.tempo(), 1u);
}

TEST(Sequencer, LoopCounts) {
    struct Case {
        Bytes track;
        int notes;
    };
    // The note lasts far longer than the update, so each pass through the body leaves one more
    // note sounding and their number is the number of passes. A pass takes one tick, so all of
    // them fit into the 16 ticks of a single update. The count in a loop event is the number of
    // repeats, hence 0x21, with count 2, plays three times.
    const Case cases[] = {
        // 0x21: the body plays three times.
        {cat({{0x00, 0x21, 0x00}, long_note(), {0x01, 0x02, 0x00, 0x00}}), 3},
        // 01 00: once.
        {cat({{0x00, 0x01, 0x00, 0x00}, long_note(), {0x01, 0x02, 0x00, 0x00}}), 1},
        // A loop-end without a loop is ignored.
        {cat({{0x00, 0x02, 0x00}, long_note(), {0x01, 0x00}}), 1},
        // Four open loops (the fourth repeating once); the fifth (0x22) is ignored, so its
        // loop-end closes the fourth and the body plays twice.
        {cat({{0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x01, 0x00, 0x00, 0x20, 0x00, 0x22, 0x00},
              long_note(),
              {0x01, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x02, 0x00, 0x00}}),
         2},
    };
    for (const Case& c : cases) {
        Rig rig(sequences({{c.track}}));
        ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
        rig.updates(1);
        EXPECT_EQ(rig.sequencer.sounding_notes(), c.notes);
        EXPECT_EQ(rig.mixer.active_voices(), c.notes);
        EXPECT_FALSE(rig.sequencer.running()) << "the track reached its end";
        // running follows the tracks and active also the notes: the sequence stays active while
        // its notes still sound.
        EXPECT_TRUE(rig.sequencer.active());
    }
}

TEST(Sequencer, TrackWithoutTimeInItsLoopStopsAlone) {
    LogCapture log;
    // An endless loop whose waiting times are all 0. Without a guard, the first update would never
    // return.
    const Bytes stuck = {0x00, 0x01, 0xFF, 0x00, 0x02, 0x00};
    const Bytes fine = cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}});
    Rig rig(sequences({{stuck, fine}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(1);
    EXPECT_TRUE(log.has("sequence 0 track 0: no time passes in its loop; stopped"));
    // The second track goes on: the stop concerns the looping track alone.
    EXPECT_TRUE(rig.sequencer.running());
    EXPECT_EQ(rig.sequencer.sounding_notes(), 1);
    rig.updates(5);
    EXPECT_EQ(rig.sequencer.sounding_notes(), 1);
}

// Of several tracks with endless loops, the loops of the first to complete one are counted.
TEST(Sequencer, OnlyTheFirstCompletedEndlessLoopCounts) {
    const Bytes slow = {0x00, 0x01, 0xFF, 0x64, 0x02, 0x00}; // 100 ticks a loop
    const Bytes fast = {0x00, 0x01, 0xFF, 0x1E, 0x02, 0x00}; // 30 ticks a loop
    // The 30 updates pass 30 * 16 = 480 ticks.
    auto loops_after = [](std::vector<Bytes> tracks) {
        Rig rig(sequences({tracks}));
        EXPECT_TRUE(rig.sequencer.play(rig.mixer, 0));
        rig.updates(30);
        return rig.sequencer.loops_completed();
    };
    const auto fast_alone = loops_after({fast});
    const auto slow_alone = loops_after({slow});
    // 480 ticks: loop-ends due at ticks 30, 60, ... 480 and 100 ... 400.
    EXPECT_EQ(fast_alone, 16u);
    EXPECT_EQ(slow_alone, 4u);
    // The result is 16 and not 16 + 4, so the tracks are not summed. Both orders are tried to show
    // that the time of the first loop-end decides and not the track number.
    EXPECT_EQ(loops_after({slow, fast}), fast_alone) << "track 1 completes first";
    EXPECT_EQ(loops_after({fast, slow}), fast_alone);
}

TEST(Sequencer, NoteIsReleasedOneUpdateAfterItsLength) {
    // A note of 16 ticks at 16 ticks an update.
    Rig rig(sequences({{{0x00, 0xBC, 0x40, 0x10, 0x8F, 0x00, 0x00}}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    // This update passes all 16 ticks, yet the voice is still held; the release comes with the
    // next one.
    rig.updates(1);
    EXPECT_TRUE(rig.mixer.playing(kFirstVoice));
    EXPECT_FALSE(rig.mixer.releasing(kFirstVoice));
    rig.updates(1);
    EXPECT_TRUE(rig.mixer.releasing(kFirstVoice));
}

TEST(Sequencer, PlayAndStopReleaseSoundingNotes) {
    Rig rig(sequences({{cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}})}, {cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}})}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(1);
    ASSERT_TRUE(rig.mixer.playing(kFirstVoice));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 1));
    EXPECT_TRUE(rig.mixer.releasing(kFirstVoice)) << "the old notes fade by their release";
    // The sequencer forgets released notes at once, while the mixer still counts their voices, as
    // the checks after stop show.
    EXPECT_EQ(rig.sequencer.sounding_notes(), 0);
    EXPECT_EQ(rig.sequencer.current(), 1);
    rig.updates(1);
    EXPECT_EQ(rig.sequencer.sounding_notes(), 1);
    rig.sequencer.stop(rig.mixer);
    EXPECT_FALSE(rig.sequencer.active());
    EXPECT_FALSE(rig.sequencer.running());
    EXPECT_EQ(rig.sequencer.current(), -1);
    EXPECT_EQ(rig.sequencer.sounding_notes(), 0);
    EXPECT_EQ(rig.mixer.active_voices(), 2) << "released, not cut";
    rig.updates(3);
    // One update ran for each sequence, yet the count is 1: play starts it afresh, and the three
    // idle calls add nothing.
    EXPECT_EQ(rig.sequencer.updates(), 1u) << "an idle sequencer does not update";
}

TEST(Sequencer, VolumePanAndBendReachTheVoice) {
    // Note at tick 0; 20 ticks later pan 64, volume 0 and a full bend up.
    Rig rig(sequences({{cat({{0x00}, long_note(60), {0x14, 0x05, 0x40, 0x00, 0x7F, 0xFF, 0x00, 0x04, 0x40, 0x8F, 0x00, 0x00}})}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(1);
    const auto& v = VoiceMixerTestAccess::voice(rig.mixer, 0);
    // Pans 64 + 64 + 0 give 128: full left. Velocity 0x40 scales the gain before it is squared.
    EXPECT_GT(v.target_left, 0);
    EXPECT_EQ(v.target_right, 0);
    // Copied as a number, because v can refer to the live voice, which the next update changes.
    const int first_left = v.target_left;
    EXPECT_EQ(v.pitch, torv::hardware_pitch(4096));
    rig.updates(1);
    const auto& after = VoiceMixerTestAccess::voice(rig.mixer, 0);
    // A full bend of 8191 with a range of 12 semitones gives (8191 * 12) >> 5 = 3071 units, one
    // short of an octave.
    EXPECT_EQ(after.pitch, torv::hardware_pitch(torv::sound::note_to_pitch(60 * 256 + ((8191 * 12) >> 5), 60 * 256)));
    EXPECT_GT(after.target_right, 0) << "centre pan";
    EXPECT_LT(after.target_left, first_left);
    // Volume 0x40: about half, and squared to about a quarter.
    EXPECT_NEAR(after.target_left, first_left * 0.71 / 4, first_left * 0.03);
}

TEST(Sequencer, MasterVolumeAndRateAreClamped) {
    Sequencer s;
    s.set_master_volume(20000);
    EXPECT_EQ(s.master_volume(), 16383);
    s.set_master_volume(-4);
    EXPECT_EQ(s.master_volume(), 0);
    // The rate divides time into updates, so 0 must not get through; it becomes 1.
    s.set_update_rate(0);
    EXPECT_EQ(s.update_rate(), 1);
    s.set_update_rate(100000);
    EXPECT_EQ(s.update_rate(), 48000);
    EXPECT_FALSE(s.ready());
}

TEST(SequencerBadInput, PlayRefusals) {
    VoiceMixer mixer;
    Sequencer s;
    // play needs both banks and refuses until the second is set, whichever is missing.
    EXPECT_FALSE(s.play(mixer, 0));
    s.set_sequences(sequences({{cat({{0x00}, long_note(), {0x8F, 0x00, 0x00}})}}));
    EXPECT_FALSE(s.play(mixer, 0)) << "no instruments";
    s.set_instruments(instruments());
    EXPECT_TRUE(s.ready());
    ASSERT_TRUE(s.play(mixer, 0));
    s.update(mixer);
    // The index is checked before anything is released, so the sequence already playing goes on
    // untouched.
    EXPECT_FALSE(s.play(mixer, -1));
    EXPECT_FALSE(s.play(mixer, 1));
    EXPECT_EQ(s.current(), 0);
    EXPECT_TRUE(s.running());
    EXPECT_EQ(s.sounding_notes(), 1) << "a refused play leaves the notes alone";
}

TEST(SequencerBadInput, BrokenTracksAreLoggedAndIdled) {
    LogCapture log;
    auto bank = std::make_shared<SeqBank>();
    Bytes data(16, 0);
    // Starts at offset 16. The note's length is missing, so the decoder reads on into the 0x80
    // that belongs to track 1, which asks for yet another byte, and only then reaches the end.
    data.insert(data.end(), {0x00, 0x90, 0x40}); // runs off inside a note
    data.push_back(0x80);                        // a leading number that never ends
    torv::sound::Sequence s;
    // The offsets are set by hand because sequences() only makes ones that lie inside the data.
    s.tracks[0] = 16;
    s.tracks[1] = 19;
    s.tracks[2] = 5000;       // beyond the data
    s.tracks[3] = 0xFFFFFFFF; // near 2^32
    bank->sequences.push_back(s);
    bank->data = std::make_shared<const Bytes>(data);
    Rig rig(bank);
    // play accepts the sequence although no track can be read; the faults end the tracks one by
    // one and never reach the caller.
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    EXPECT_TRUE(rig.sequencer.running());
    rig.updates(2);
    EXPECT_FALSE(rig.sequencer.running());
    EXPECT_TRUE(log.has("sequence 0 track 0: SEQG: track runs off the end of the file"));
    EXPECT_TRUE(log.has("sequence 0 track 1: SEQG: track runs off the end of the file"));
    EXPECT_TRUE(log.has("sequence 0 track 2: SEQG: track runs off the end of the file"));
    EXPECT_TRUE(log.has("sequence 0 track 3: SEQG: track runs off the end of the file"));

    auto empty = std::make_shared<SeqBank>();
    // Here bank->data is null, so the sequencer has to cope with a missing buffer as well as with
    // a short one.
    empty->sequences.push_back(s); // no data at all
    Rig none(empty);
    ASSERT_TRUE(none.sequencer.play(none.mixer, 0));
    none.updates(1);
    EXPECT_FALSE(none.sequencer.running());
}

TEST(SequencerBadInput, MissingProgramsRegionsAndSamplesPlayNothing) {
    const Bytes note_track = cat({{0x00}, long_note(60), {0x8F, 0x00, 0x00}});
    const Bytes program_5 = cat({{0x00, 0x03, 0x05, 0x00}, long_note(60), {0x8F, 0x00, 0x00}});
    InstRegion far = region();
    // 16 bytes below 2^32: adding one 16-byte sample block in 32 bits would wrap to 0 and seem to
    // lie inside the data.
    far.sample_offset = 0xFFFFFFF0u;
    struct Case {
        const char* what;
        Bytes track;
        std::shared_ptr<const InstBank> bank;
        int notes;
    };
    // Works on a copy of the bank, so that dropping the samples affects this case alone.
    auto no_samples = std::make_shared<InstBank>(*instruments());
    no_samples->sample_data.reset();
    // Notes are counted per region that sounds, not per event. In the second case indices 7 and
    // 200 are passed over and region 0 still plays. Key ranges include both ends, so note 60 fits
    // 0 to 60 as well as 60 to 127 and starts two voices.
    const Case cases[] = {
        {"program beyond the table", program_5, instruments(), 0},
        {"region index beyond the table", note_track, instruments({region()}, {{7, 0, 200}}), 1},
        {"note outside every key range", note_track, instruments({region(0, 59), region(61, 127)}), 0},
        {"two regions answer", note_track, instruments({region(0, 60), region(60, 127)}, {{0, 1}}), 2},
        {"sample offset beyond the data", note_track, instruments({far}), 0},
        {"no sample data", note_track, no_samples, 0},
    };
    for (const Case& c : cases) {
        Rig rig(sequences({{c.track}}), c.bank);
        ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0)) << c.what;
        rig.updates(2);
        EXPECT_EQ(rig.sequencer.sounding_notes(), c.notes) << c.what;
        EXPECT_EQ(rig.mixer.active_voices(), c.notes) << c.what;
    }
}

// Sounding notes hold the bank's samples; replacing or dropping the bank while they sound
// leaves them to finish by their gate.
TEST(SequencerBadInput, InstrumentsReplacedWhileNotesSound) {
    auto bank = instruments({region(), region()}, {{0}, {1}});
    // A weak pointer watches the samples without keeping them alive. With the bank moved into the
    // Rig, only the sequencer and the voices can hold them.
    const std::weak_ptr<const std::vector<std::uint8_t>> samples = bank->sample_data;
    // Program 1, a note of 40 ticks, then a bend and a volume change that need the bank.
    Rig rig(sequences({{cat({{0x00, 0x03, 0x01, 0x00, 0xBC, 0x40, 0x28, 0x14, 0x7F, 0xFF, 0x00, 0x04, 0x20}, {0x8F, 0x00, 0x00}})}}),
            std::move(bank));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(1);
    ASSERT_EQ(rig.sequencer.sounding_notes(), 1);
    // Program 1 and region 1 are gone now, but the note started from them. The bend and the volume
    // change at tick 20 come in the next update and must not look them up in the new bank.
    rig.sequencer.set_instruments(instruments()); // only region 0 and program 0
    rig.updates(1);
    rig.sequencer.set_instruments(nullptr);
    EXPECT_FALSE(samples.expired()) << "the voice keeps the old samples";
    // Four updates have passed 64 ticks, beyond the note's 40, so the release happens without any
    // bank set.
    rig.updates(2);
    EXPECT_TRUE(rig.mixer.releasing(kFirstVoice));
    std::vector<std::int16_t> out(2 * 800);
    // 800 frames are one update at 48,000 Hz. Mixing lets the release run out; after one more
    // update the note is gone and the samples are freed.
    rig.mixer.mix(out.data(), 800);
    rig.updates(1);
    EXPECT_EQ(rig.sequencer.sounding_notes(), 0);
    EXPECT_TRUE(samples.expired());
}

TEST(SequencerBadInput, MoreNotesThanSlots) {
    Bytes track = {0x00};
    for (int i = 0; i < 60; ++i) {
        auto n = long_note(static_cast<std::uint8_t>(i));
        track.insert(track.end(), n.begin(), n.end());
        // The waiting time of 0 keeps all notes on one tick. The last note gets none, because the
        // long wait appended below follows it.
        if (i < 59) track.push_back(0x00);
    }
    track.insert(track.end(), {0x8F, 0x00, 0x00});
    Rig rig(sequences({{track}}));
    ASSERT_TRUE(rig.sequencer.play(rig.mixer, 0));
    rig.updates(3);
    EXPECT_EQ(rig.sequencer.sounding_notes(), 46) << "47 slots, but 46 general voices";
    EXPECT_EQ(rig.mixer.active_voices(), 46);
}

TEST(RenderSequence, StopsAfterTheAskedLoops) {
    // An endless loop of 480 ticks (30 updates) with one note inside.
    const Bytes track = {0x00, 0x01, 0xFF, 0x00, 0xBC, 0x40, 0x83, 0x00, 0x83, 0x60, 0x02, 0x00};
    torv::SequenceRenderOptions options;
    options.loops = 2;
    options.seconds = 10;
    options.tail = 0.5;
    options.reverb_mode = 4;
    options.reverb_depth = 4095;
    const auto r = torv::render_sequence(instruments(), sequences({{track}}), 0, options);
        // The loop-end at tick 480 is due in update 30, before that update's frames are mixed.
    EXPECT_EQ(r.loop_frames, (std::vector<std::uint64_t>{23200, 47200}));
    EXPECT_EQ(r.end_frame, 47200u);
    // Two channels of 47,200 frames plus a tail of 0.5 s, which is 24,000 frames.
    EXPECT_EQ(r.samples.size(), 2u * (47200 + 24000));
    EXPECT_EQ(r.peak_voices, 1);
    EXPECT_GT(r.peak, 1000);
    EXPECT_EQ(r.clipped, 0u);
}

TEST(RenderSequence, EndsWhenTheNotesAreDoneAndCountsClipping) {
    // Eight notes at once, released after 16 ticks, at master volume 2.
    Bytes track = {0x00};
    for (int i = 0; i < 8; ++i) track.insert(track.end(), {static_cast<std::uint8_t>(0x80 | (50 + i)), 0x7F, 0x10, 0x00});
    // Turns the last waiting time from 0 into 16 ticks; the byte pushed next is the end event.
    track.back() = 0x10;
    track.push_back(0x00);
    torv::SequenceRenderOptions options;
    options.loops = 1;
    options.seconds = 10;
    options.tail = 0;
    options.master_volume = 2.0f;
    const auto r = torv::render_sequence(instruments({region()}, {{0}}, 7), sequences({{track}}), 0, options);
    EXPECT_TRUE(r.loop_frames.empty());
    EXPECT_GT(r.end_frame, 0u);
    // Below 0.2 s, so the render ended with its notes and did not run for the 10 s allowed.
    EXPECT_LT(r.end_frame, 48000u / 5);
    EXPECT_EQ(r.samples.size(), 2 * r.end_frame);
    EXPECT_EQ(r.peak_voices, 8);
    // Eight equal voices at double volume exceed 16 bits; the samples are held at the limit and
    // counted, and do not wrap round.
    EXPECT_EQ(r.peak, 32767);
    EXPECT_GT(r.clipped, 0u);
}

TEST(RenderSequence, UnplayableIsEmpty) {
    torv::SequenceRenderOptions options;
    // The bank holds one sequence, so index 3 is refused and the result stays empty.
    const auto r = torv::render_sequence(instruments(), sequences({{{0x00, 0x00}}}), 3, options);
    EXPECT_TRUE(r.samples.empty());
    EXPECT_EQ(r.end_frame, 0u);
    const auto none = torv::render_sequence(nullptr, sequences({{{0x00, 0x00}}}), 0, options);
    EXPECT_TRUE(none.samples.empty());
    options.seconds = -1;
    // NaN fails every ordered comparison, so a plain range check could let it through to a frame
    // count. It must count as no tail, just as negative seconds mean no time.
    options.tail = std::numeric_limits<double>::quiet_NaN();
    const auto nothing = torv::render_sequence(instruments(), sequences({{{0x00, 0x00}}}), 0, options);
    EXPECT_TRUE(nothing.samples.empty());
}

} // namespace
