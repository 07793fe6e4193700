#pragma once

// Layered engine sounds on the voice mixer. A bank (ENGN) holds looped recordings made at
// one engine speed, each answering a range of speeds; a player sounds the layer covering the
// speed, or cross-fades the two around a gap, bending the pitch with the speed.
//
// EngineSound plays a car's engine bank ("sound/engine/" + the five-digit car number) and a
// variant bank ("sound/" + variant_dir + "/" + number) mixed by view, throttle, distance and
// direction, in fixed steps of 1/60 s (at most four an update; time beyond is dropped).
// EngineUnit is the same player over one bank, stepped once a call (the wind noise).
//
// Failures: load returns false and, when asked, writes "<path>: <error>" for a bank that
// could not be read or parsed, "no engine sound " and the number for a car without banks,
// and (EngineUnit) "<path> not found". A voice the mixer cannot give leaves the slot empty;
// the next step tries again. Floats that are NaN count as 0; a NaN, infinite or negative dt
// counts as 0.
//
// Threads: one caller thread an object; the voice mixer guards itself and the rear-cue
// switch is read atomically. Banks are shared immutable data.

#include "engine/audio/sound_banks.h"
#include "engine/audio/voice_mixer.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

namespace torv {

class Vfs;

using EngineBankPtr = std::shared_ptr<const sound::EngineBank>;
// Bank path to the shared bank, kept by the owner across cars.
using EngineBankCache = std::map<std::string, EngineBankPtr>;

namespace engine_sound {

struct Slot {
    std::int32_t layer = -1;
    VoiceId voice = 0;
    std::uint16_t pitch = 0;   // last pitch sent
    std::int32_t left = 0;     // last volumes sent
    std::int32_t right = 0;
};

struct Player {
    EngineBankPtr bank;
    Slot first;
    Slot second;
};

struct BankState {
    std::array<std::int32_t, 2> layers{-1, -1};
    std::array<float, 2> weights{}; // cross-fade gain / 4096
    std::array<std::uint16_t, 2> pitches{};
};

// The 14-bit volumes of a volume at a pan (-1 left, 1 right) by the sine law, each 0 to
// 0x3fff; returns the unclamped parts (sin × volume, cos × volume).
struct UnitParts {
    float sin_part = 0;
    float cos_part = 0;
};
UnitParts unit_volume(float volume, float pan, int& left, int& right);

// The rear-cue phase rule: in front (depth > 0) the bits are made equal, behind opposite,
// the channel on the pan's side leading. A set bit inverts that channel's level.
void rear_cue(float pan, float depth, std::uint8_t& phase_left, std::uint8_t& phase_right, int& left, int& right);

// One step of a player at an engine speed and pitch word with the two input levels.
void run_player(VoiceMixer& mixer, Player& player, int speed, std::uint16_t pitch_word, int left, int right,
                BankState& state);

// Reads a bank through the cache (when given) or the file system; null when the file does
// not exist. Parse errors propagate as FormatError.
EngineBankPtr load_bank(const Vfs& vfs, const std::string& path, EngineBankCache* cache);

} // namespace engine_sound

class EngineSound {
public:
    using Slot = engine_sound::Slot;
    using Player = engine_sound::Player;
    using BankState = engine_sound::BankState;

    enum class View : int { onboard_own = 0, onboard_other = 1, chase_own = 2, chase_other = 3, tv = 4 };
    static constexpr double kStep = 1.0 / 60.0;
    static constexpr int kMaxSteps = 4;

    EngineBankPtr engine_bank;
    EngineBankPtr variant_bank;
    Player engine_player;
    Player variant_player;
    View view = View::chase_own;
    float gain = 1;          // the owner's distance gain
    float pan = 0;           // -1 left to 1 right
    float depth = 1;         // forward part of the direction to the car
    std::uint8_t phase_left = 0;
    std::uint8_t phase_right = 0;
    bool engine_on = true;
    bool variant_on = true;
    double clock = 0;        // seconds not yet stepped
    std::array<std::int32_t, 2> smooth{};
    BankState engine_state;
    BankState variant_state;
    std::array<std::int32_t, 2> levels{};

    bool load(const Vfs& vfs, int car, int variant, std::string* error = nullptr, const std::string& folder = {},
              EngineBankCache* cache = nullptr);
    void set_banks(EngineBankPtr engine, EngineBankPtr variant);
    void set_position(float x, float z);
    void update(VoiceMixer& mixer, float rpm, float throttle, double dt, float pitch_scale, bool full);
    void stop(VoiceMixer& mixer);

    static float pan_for_offset(float x, float z);
    static engine_sound::UnitParts unit_volume(float volume, float pan, int& left, int& right) {
        return engine_sound::unit_volume(volume, pan, left, right);
    }
    static const char* view_name(View view);
    static std::string variant_dir(int variant);
    // kViewGain: the engine (0) and variant (1) bank's gain in a view; 0 for an unknown view.
    static float view_gain(View view, int bank);

private:
    void tick(VoiceMixer& mixer, float rpm, float throttle, float pitch_scale, bool full);
};

class EngineUnit {
public:
    using Player = engine_sound::Player;
    using BankState = engine_sound::BankState;

    Player player;
    BankState state;
    std::uint8_t phase_left = 0;
    std::uint8_t phase_right = 0;

    bool load(const Vfs& vfs, const std::string& path, std::string* error = nullptr, EngineBankCache* cache = nullptr);
    void set_bank(EngineBankPtr bank);
    void update(VoiceMixer& mixer, float rpm, float volume, float pan, float pitch_scale);
    void update_at(VoiceMixer& mixer, float rpm, float volume, float x, float z, float pitch_scale);
    void stop(VoiceMixer& mixer);
};

// The layered bank of the wind noise that CarExtraSounds and OpponentEngines play through an
// EngineUnit.
inline constexpr const char* kWindBank = "sound/rn_01.es";

} // namespace torv
