#pragma once

// One car's sound for one listener each frame: the engine, variant (muffler and turbo) and
// road-noise layer banks on the voice mixer, and the levels, pans and pitches of the turbo
// spool, gear or motor whine, in-car noise, nitrous, the four wheels' tyre and surface notes
// and the one-shot effects (blow-off, bumps, heartbeat, collisions, backfires), placed with
// the race mix's gains and microphone laws. Held notes and single notes go through the
// sound driver; without one only the layer players sound, and the monitor still says what
// every note would be.
//
// Threads: the race sound's thread; the mixer locks inside.

#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"
#include "game/sound/car_sound_state.h"
#include "game/sound/layer_player.h"
#include "game/sound/race_sound_tables.h"
#include "game/sound/vx4_bank.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <string_view>

namespace torv {
class Vfs;
}
namespace kelv::sim {
struct Equipment;
}

namespace kelv::audio {

class SoundLibrary;
class SoundDriver;
struct SoundParams;

// Bank path to bank (empty when it did not load), so every path is read once per race.
using EngineBankCache = std::map<std::string, std::shared_ptr<const torv::sound::EngineBank>>;

class CarSound {
public:
    struct Effect {
        std::shared_ptr<const sound::InstBank> bank;
        std::int32_t program = -1;
    };
    struct Loop {
        std::uint32_t note = 0; // the driver's held note, 0 none
        float level = 0;        // eased where easing applies
    };
    // Wheel notes in order.
    static constexpr std::size_t kWheelNotes = 10;
    // "on_skill", "on_road", "rain_noiz", "off_roadnoiz", "off_skill", "pebble", "sand",
    // "rumble", "rumble2", "rumble3"; empty outside 0..9.
    static std::string wheel_note_name(int index);

    // The last frame, for inspection.
    struct Monitor {
        int view = 0;
        float doppler = 1;
        Placement engine, effects, exhaust; // Pe, Pn, Px after the rear cue
        float engine_gain = 0, effects_gain = 0, exhaust_gain = 0; // Pe', Pn', Px'
        std::int32_t engine_level = 0, exhaust_level = 0;          // 0 to 127
        float road_level = 0, road_rpm = 0;
        float turbine_level = 0, turbine_pitch = 1;
        float whine_level = 0, whine_pitch = 1;
        float cabin_level = 0, cabin_pitch = 1;
        float nitrous_level = 0;
        std::array<std::array<float, kWheelNotes>, 4> wheel_levels{};
        std::array<std::array<float, kWheelNotes>, 4> wheel_pitches{};
        // The single notes asked for this frame (0 when none) and how many started in all.
        float blow_off = 0, clash = 0, bump = 0, heartbeat = 0, backfire = 0;
        std::int32_t clash_kind = 0;
        std::int32_t backfire_kind = 0; // 0 "backfire", 1 "backfire2"
        std::uint32_t backfires = 0;    // backfires fired
        std::uint32_t single_notes = 0; // single notes started
        std::int32_t heartbeats = 0;
    };

    CarSound(torv::Vfs& vfs, torv::VoiceMixer& mixer, SoundDriver* driver, std::shared_ptr<const SoundLibrary> library);
    ~CarSound();
    CarSound(const CarSound&) = delete;
    CarSound& operator=(const CarSound&) = delete;

    // Ignores an empty pointer.
    void set_mix(std::shared_ptr<const RaceMix> mix);
    void set_bank_cache(std::shared_ptr<EngineBankCache> cache) { bank_cache_ = std::move(cache); }
    // False when the engine file is empty; the label and equipment forms look the files up
    // in the car database over the file system.
    bool load(const CarSoundFiles& files);
    bool load(const std::string& car_label);
    bool load(const sim::Equipment& equipment);
    // True when the engine bank or the variant bank loaded.
    bool load(int engine, int variant);
    void update(const CarSoundState& state, const SoundListener& listener, bool own_car);
    // Keys off the three layer players and releases every held note.
    void stop();

    const CarSoundFiles& files() const { return files_; }
    const Monitor& monitor() const { return monitor_; }
    const LayerPlayer& engine_player() const { return engine_player_; }
    const LayerPlayer& variant_player() const { return variant_player_; }
    const LayerPlayer& road_player() const { return road_player_; }
    std::uint32_t random_state() const { return random_; }
    // The resolved effect of a named effect or wheel note (empty for other names).
    const Effect& named_effect(std::string_view name) const;
    float heart_phase() const { return heart_phase_; }

private:
    struct Cue {
        bool a = false, b = false;
    };
    void resolve();
    Effect effect(const char* name) const;
    void send(Loop& loop, const Effect& effect, float level, const Placement& placement, float pitch);
    bool play_once(const Effect& effect, float level, float gain, const Placement& placement);
    static float ease(Loop& loop, float target);
    void feed(LayerPlayer& player, std::int32_t rpm, float level, const Placement& placement, float pitch_scale);
    void stop_loops();
    std::shared_ptr<const torv::sound::EngineBank> bank(const std::string& path);
    void cue(Placement& p, Cue& flags) const;

    torv::Vfs& vfs_;
    torv::VoiceMixer& mixer_;
    SoundDriver* driver_;
    std::shared_ptr<const SoundLibrary> library_;
    std::shared_ptr<const RaceMix> mix_;
    CarSoundFiles files_;
    LayerPlayer engine_player_, variant_player_, road_player_;
    std::shared_ptr<EngineBankCache> bank_cache_;
    bool road_loaded_ = false;
    bool resolved_ = false;
    std::int32_t engine_smooth_ = 0, exhaust_smooth_ = 0;
    bool last_lift_ = false;
    std::uint32_t random_ = 0x2545F491u;
    float heart_phase_ = 0;
    Effect turbine_, turbine2_, in_car_, nos_, b_off_, on_bound_, backfire_, backfire2_, heartbeat_, clash_, clash2_,
        clash4_;
    std::array<Effect, kWheelNotes> wheel_effects_;
    Loop turbine_loop_, whine_loop_, cabin_loop_, nitrous_loop_;
    std::array<std::array<Loop, kWheelNotes>, 4> wheel_loops_;
    std::array<Cue, 3> cues_{};
    std::array<Cue, 4> wheel_cues_{};
    Monitor monitor_;
};

// The single program an effect index entry names, with its bank: empty (program -1) for a
// missing name, an effect sequence, or a bank or program the disc lacks.
CarSound::Effect single_effect(const SoundLibrary& library, const char* name);
// Keeps a held note at the parameters: updated while the driver still plays it, else started
// again (0 when nothing sounds).
void hold_note(SoundDriver& driver, std::uint32_t& note, const CarSound::Effect& effect, const SoundParams& params);

} // namespace kelv::audio
