#pragma once

// The console game's sound driver on the voice mixer: 46 voice slots with priorities, ages,
// owners, protect flags and claim serials decide which sound takes a chip voice and which one
// it steals; single notes of a program; layer voices that the engine sound starts with its own
// parameters; one music sequence (16 channels, controllers, loops, tempo, fades) and 12 effect
// sequence players, all advanced one tick at a time by update().
//
// Levels inside are Q14 integers (16,383 full, negative inverts the phase), pitch factors Q12,
// pitch offsets sixteenths of a semitone. Caller floats convert through torv::saturate_cast
// (NaN gives 0) before the clamps.
//
// Outside bytes: music events come from a sequence bank's data, effect events from an
// instrument bank's header bytes. No read leaves those bytes: a read past their end gives 0
// and ends the sequence. A sequence that handles more than kEventBudget events in one tick
// (a loop that takes no time) ends with its voices keyed off and one warning, "Sound driver:
// music %d runs away" or "Sound driver: effect %u runs away". Nothing throws; bad numbers,
// null banks and unknown handles play nothing and return 0.
//
// Threads: every public call takes the driver's mutex for its whole length, so the main thread
// may call anything while the audio thread runs update() from the mixer's tick hook. Under the
// mutex the driver calls the mixer's voice operations (lock order: driver, then mixer).

#include "engine/audio/voice_mixer.h"
#include "game/sound/vx4_bank.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kelv::sound {
struct SqtBank;
}

namespace kelv::audio {

// A caller's parameters of a note or effect.
struct SoundParams {
    float left = 1.0f; // 1.0 is full level
    float right = 1.0f;
    float pitch = 1.0f; // factor on the tone's own pitch
    std::int32_t pan = 64;
    // Higher is more important; for effects -1 lets the tones' groups and priorities decide.
    std::int32_t priority = -1;
    bool dry = false; // a note does not go to the reverb
};

class SoundDriver {
public:
    static constexpr int kSlots = 46;
    static constexpr int kEffectPlayers = 12;
    static constexpr int kChannels = 16;
    static constexpr int kEventBudget = 4096; // events one sequence may handle in one tick

    enum class Kind : std::uint8_t { music = 1, effect = 2, note = 5 };
    enum class Fade : std::int32_t { up = 0, down = 1, down_stop = 2 };
    enum class State : std::int32_t { stopped = 0, playing = 2, ending = 3 };

    struct Slot {
        torv::VoiceId voice = 0;
        bool used = false;
        std::int32_t priority = -1;
        std::int32_t owner = -1; // voice group; 0 music and other effects; -1 notes, layers, free
        std::uint8_t flags = 0;  // bit 0: protected from claims made with `protect`
        std::int32_t age = 0;    // ticks sounding
        std::int32_t serial = 0; // claim serial, smaller is earlier
    };

    struct Claim {
        bool steal = false; // the earliest-claimed slot rather than by priority
        std::int32_t priority = 0;
        std::int32_t owner = -1; // -1 for any
        bool protect = false;    // pass over protected slots
    };

    struct SlotSetup {
        std::int32_t priority = 0;
        std::int32_t owner = -1;
        std::uint8_t flags = 0;
    };

    // One sounding tone of the driver.
    struct Voice {
        torv::VoiceId id = 0;
        std::int32_t slot = -1;
        Kind kind = Kind::note;
        std::uint32_t owner = 0; // 0 music, else the effect's or note's handle
        std::int32_t channel = 0; // music channel or effect program
        std::int32_t key = 60;
        std::int32_t tone_level = 0; // tone volume x program volume
        std::int32_t level = 16383;
        std::int32_t volume = 127;
        std::int32_t expression = 127;
        std::int32_t velocity = 127;
        std::int32_t left = 16383;
        std::int32_t right = 16383;
        std::int32_t pan_a = 64;
        std::int32_t pan_b = 64;
        std::int32_t pan_c = 64;
        std::int32_t pitch_scale = 4096;
        std::int32_t center = 0; // center key x 16
        std::int32_t note = 960; // key x 16
        std::int32_t fine = 0;
        std::int32_t bend_range = 0;
        std::int32_t bend = 64;
        float glide_target = 0.0f; // one unit is 1.3333334 sixteenths of a semitone
        float glide_step = 0.0f;
        float glide = 0.0f;
        bool gliding = false;
        bool dirty = false;
        std::uint64_t order = 0; // smaller is older
    };

    struct Note {
        std::uint32_t handle = 0;
        std::shared_ptr<const sound::InstBank> bank;
    };

    struct Sequence {
        State state = State::stopped;
        std::shared_ptr<const sound::InstBank> bank;
        std::shared_ptr<const std::vector<std::uint8_t>> data;
        std::size_t start = 0;
        std::size_t position = 0;
        std::uint8_t status = 0;
        float resolution = 0.0f;
        float ticks = 0.0f;
        float tempo = 0.0f; // ticks added per driver tick
        float next = 0.0f;  // tick at which the next event is due
        std::int32_t loop_counter = 0;
        std::int32_t level = 16383;
        SoundParams params;
        std::int32_t events = 0; // handled in the current tick
    };

    struct Effect : Sequence {
        std::uint32_t handle = 0;
        bool skip_delta = false; // the last event set `next` itself
        std::uint64_t order = 0;
    };

    struct Channel {
        std::uint8_t program = 0;
        std::uint8_t sustain = 0;
        std::uint8_t volume = 127;
        std::uint8_t expression = 127;
        std::uint8_t pan = 64;
        std::uint8_t modulation = 0;
        std::uint8_t breath = 0;
        std::uint8_t bend = 64;
        std::uint8_t reverb = 0;
        std::int32_t left = 16383;
        std::int32_t right = 16383;
        const sound::Program* program_ref = nullptr; // into the held bank
    };

    struct Music : Sequence {
        std::array<Channel, kChannels> channels{};
        std::shared_ptr<const sound::SqtBank> sequences;
        std::int32_t number = -1;
        std::size_t loop_position = 0;
        std::uint8_t loop_status = 0;
        float loop_ticks = 0.0f;
        float loop_next = 0.0f;
        bool loop_set = false;
        std::uint32_t loops = 0;
        std::int32_t fade = -1; // a Fade, -1 when none runs
        std::int32_t fade_target = 0;
        std::int32_t fade_step = 0;
        std::int32_t fade_level = 0;
    };

    explicit SoundDriver(torv::VoiceMixer& mixer);
    ~SoundDriver();
    SoundDriver(const SoundDriver&) = delete;
    SoundDriver& operator=(const SoundDriver&) = delete;

    // Stops every sound at once; volumes, mono and counters stay.
    void stop_all();

    // The first tone of the program at key 60; the note's handle, 0 when nothing sounds.
    std::uint32_t note_on(std::shared_ptr<const sound::InstBank> bank, int program, const SoundParams& params);
    void set_note(std::uint32_t handle, const SoundParams& params);
    void note_off(std::uint32_t handle);
    bool note_playing(std::uint32_t handle);

    // A chip voice of the caller's parameters in a slot of the priority; 0 when none is had.
    // The caller sets its volume and pitch on the mixer; the slot frees once the voice ends.
    torv::VoiceId key_layer(const torv::VoiceParams& params, int priority);
    void set_layer_priority(torv::VoiceId id, int priority);

    void set_volume(Kind kind, float volume); // 0 to 1
    float volume(Kind kind);
    void set_mono(bool on);
    // The driver's voices the mixer reports as sounding (layer voices not counted).
    int voices();

    void play_music(std::shared_ptr<const sound::InstBank> bank, std::shared_ptr<const sound::SqtBank> sequences,
                    int number);
    void stop_music(bool at_once);
    void fade_music(Fade kind, float target, float step);
    bool music_playing();
    bool music_active(); // playing or ending
    int music_number();  // -1 when stopped
    std::uint32_t music_loops();
    float music_ticks();

    // Effect sequence `sequence` of effect `effect`; its handle, 0 when nothing plays.
    std::uint32_t play_effect(std::shared_ptr<const sound::InstBank> bank, int effect, int sequence,
                              const SoundParams& params);
    void set_effect(std::uint32_t handle, const SoundParams& params);
    void stop_effect(std::uint32_t handle);
    bool effect_playing(std::uint32_t handle);

    // One driver tick (60 a second, from the mixer's tick hook).
    void update();

    // Q14 levels, trunc(x x 16,383): q14 clamps to -16,384..16,383, note_gain to 16 bits.
    static std::int16_t q14(float level);
    static std::int16_t note_gain(float level);

    // The chip levels and game pitch of a voice given its kind's volume and the mono switch.
    static void voice_levels(const Voice& voice, std::int32_t kind_volume, bool mono, std::int16_t& left,
                             std::int16_t& right);
    static std::uint16_t voice_pitch(const Voice& voice);

private:
    friend struct SoundDriverTestAccess;

    // Voices and notes; all run under the mutex.
    int claim(const Claim& claim);
    void release_slot(int index);
    bool has_free() const;
    // Keys a chip voice on into a claimed slot, releasing the slot when the mixer refuses.
    torv::VoiceId key_slot(int slot, const torv::VoiceParams& params);
    Voice* key_on(const sound::InstBank& bank, const sound::Program& program, const sound::Tone& tone, Voice voice,
                  bool reverb, const Claim& claim, const SlotSetup& setup);
    void levels(const Voice& voice, std::int16_t& left, std::int16_t& right) const;
    void update_voices();
    void age_slots();
    void drop_ended_notes();
    bool owns_voice(Kind kind, std::uint32_t owner) const;
    void release(Kind kind, std::uint32_t owner, bool at_once);

    // Sequences; all run under the mutex.
    Effect* effect(std::uint32_t handle);
    void tick_music();
    void music_event();
    void music_note_on(int channel, int key, int velocity);
    void music_note_off(int channel, int key);
    void music_control(int controller, int value, int channel);
    void tick_effect(Effect& effect);
    void effect_event(Effect& effect);
    void effect_note_on(Effect& effect, int program, int key, int velocity);
    static void set_tempo(Sequence& sequence, float bpm);
    static std::uint8_t byte(Sequence& sequence);
    static std::uint32_t number(Sequence& sequence);
    // Counts an event against the tick's budget; false (and the sequence ending) once spent.
    bool within_budget(Sequence& sequence, Kind kind, std::uint32_t owner);
    void stop_music_locked(bool at_once);
    void stop_all_locked();

    torv::VoiceMixer& mixer_;
    std::mutex mutex_;
    std::vector<Voice> voices_;
    std::array<Slot, kSlots> slots_{};
    std::vector<std::int32_t> free_slots_; // a stack, slot 0 on top at first
    std::int32_t next_serial_ = 0;
    Music music_;
    std::array<Effect, kEffectPlayers> effect_players_{};
    std::vector<Note> notes_;
    std::array<std::int32_t, 8> volumes_{};
    bool mono_ = false;
    std::uint32_t next_handle_ = 1;
    std::uint64_t key_ons_ = 0;
};

} // namespace kelv::audio
