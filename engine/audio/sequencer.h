#pragma once

// Plays the note sequences of a sequence bank with the instruments of an instrument bank on
// the voice mixer: up to 16 tracks on a tick clock driven by a tempo, notes mapped to regions
// by key range, pitch bend, track volume and pan, nested loops, and 47 note slots that follow
// the voices they started.
//
// Threads: every public call takes the sequencer's mutex, so update() may run from the
// mixer's tick hook on the audio thread while play(), stop() and the queries come from
// another thread. The sequencer calls the mixer while holding its mutex; the mixer never
// calls back except through the tick hook.

#include "engine/audio/voice_mixer.h"
#include "engine/audio/inst_bank.h"
#include "engine/audio/seq_bank.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace torv {

class Sequencer {
public:
    static constexpr int kTracks = 16;
    static constexpr int kSlots = 47;
    static constexpr int kMaxEventsPerUpdate = 65536;

    struct Track {
        std::uint64_t position = 0; // next event in the bank's data; 0 = idle
        std::int32_t wait = 0;      // ticks until the next event
        std::uint16_t volume = 16384;
        std::uint16_t level = 0;    // volume × the sequencer's effective volume >> 14
        std::int16_t bend = 0;
        std::uint8_t pan = 0;
        std::uint8_t program = 0;
        std::int32_t loop_depth = -1;
        std::array<std::uint64_t, 4> loop_position{};
        std::array<std::uint8_t, 4> loop_count{}; // 255 = endless
    };

    struct Slot {
        VoiceId voice = 0; // 0 = free
        std::int32_t track = -1;
        std::int32_t region = -1;
        std::uint8_t program = 0;
        std::uint8_t note = 0;
        std::uint8_t velocity = 0;
        std::int16_t bend = 0;   // as last sent to the voice
        std::uint16_t level = 0;
        std::uint8_t pan = 0;
        std::int32_t gate = 0;   // ticks until the note is released
    };

    Sequencer();
    Sequencer(const Sequencer&) = delete;
    Sequencer& operator=(const Sequencer&) = delete;

    void set_instruments(std::shared_ptr<const sound::InstBank> bank);
    void set_sequences(std::shared_ptr<const sound::SeqBank> bank);
    bool ready() const;

    // False without banks or for an index out of range (a playing sequence then plays on).
    bool play(VoiceMixer& mixer, int index);
    // Releases the sounding notes and idles every track.
    void stop(VoiceMixer& mixer);
    void update(VoiceMixer& mixer);
    void set_master_volume(int volume); // 0 to 16,383
    void set_update_rate(int rate);     // updates a second, 1 to 48,000

    bool active() const;
    bool running() const; // active with a track still playing
    int current() const;
    int master_volume() const;
    int update_rate() const;
    std::uint32_t tempo() const;
    std::uint64_t ticks() const;
    std::uint64_t updates() const;
    std::uint32_t loops_completed() const;
    int sounding_notes() const;

private:
    void release_all(VoiceMixer& mixer);
    void apply_master_locked();
    void start_locked(int index);
    void run_track(VoiceMixer& mixer, int track);
    void note_on(VoiceMixer& mixer, int track, std::uint8_t note, std::uint8_t velocity, std::int64_t gate);
    void update_notes(VoiceMixer& mixer);
    std::uint16_t note_pitch(const Slot& slot, std::int16_t bend) const;
    void note_volume(const Slot& slot, const Track& track, std::int16_t& left, std::int16_t& right) const;
    void idle_track(Track& t);

    mutable std::mutex mutex_;
    std::shared_ptr<const sound::InstBank> instruments_;
    std::shared_ptr<const sound::SeqBank> sequences_;
    std::uint32_t rate_ = 60;
    std::uint32_t master_ = 16383;
    std::int32_t sequence_index_ = -1;
    std::uint32_t sequence_volume_ = 16384;
    std::uint16_t volume_ = 0;
    std::uint32_t tempo_value_ = 0;
    std::int64_t tick_budget_ = 0;
    std::uint32_t step_ticks_ = 0;
    std::array<Track, kTracks> tracks_;
    std::array<Slot, kSlots> slots_;
    std::atomic<std::int32_t> next_slot_{0};
    std::uint64_t ticks_played_ = 0;
    std::uint64_t update_count_ = 0;
    std::uint32_t loops_done_ = 0;
    std::int32_t loop_track_ = -1;
};

struct SequenceRenderOptions {
    std::int32_t loops = 1;       // stop after this many endless loops
    double seconds = 600.0;       // the longest render before the tail
    double tail = 2.0;            // seconds rendered after the notes are released
    std::int32_t reverb_mode = 0;
    std::int16_t reverb_depth = 0; // both sides
    VoiceMixer::Interpolation interpolation = VoiceMixer::Interpolation::gaussian;
    float master_volume = 0.5f;
    std::int32_t rate = 60;       // sequencer updates a second
};

struct SequenceRender {
    std::vector<std::int16_t> samples;      // interleaved stereo at 48,000 Hz
    std::vector<std::uint64_t> loop_frames; // frames at which endless loops completed
    std::uint64_t end_frame = 0;            // frames before the tail
    std::int32_t peak_voices = 0;
    std::int32_t peak = 0;                  // largest magnitude, up to 32,768
    std::uint64_t clipped = 0;              // samples of magnitude 32,767 or more
};

// Renders one sequence offline with a mixer and a sequencer of its own; empty when the
// sequence cannot be played.
SequenceRender render_sequence(std::shared_ptr<const sound::InstBank> instruments,
                               std::shared_ptr<const sound::SeqBank> sequences, int index,
                               const SequenceRenderOptions& options);

} // namespace torv
