#pragma once

// One car's sound input for one frame, derived from the live simulation or from a presented
// car state, and the small positional rules the car sound uses: the listener, the gain row
// of a view, the distance law and pan of a sound, the wet-surface remap of wheels, the
// strength of a collision, the engine's place in the car, and the voice priority of a level.
//
// Threads: plain values and pure functions; any thread.

#include "game/sound/race_sound_tables.h"

#include <array>
#include <cstdint>

namespace kelv::race {
struct CarState;
}
namespace kelv::sim {
class Session;
struct Spec;
} // namespace kelv::sim

namespace kelv::audio {

// Where the race is heard from.
struct SoundListener {
    enum class Kind : std::uint8_t { cockpit = 0, chase = 1, outside = 2 };

    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    std::array<float, 3> forward{0, 0, 1};
    std::array<float, 3> up{0, 1, 0};
    std::array<float, 3> right{1, 0, 0};
    Kind kind = Kind::outside;
    // Yaw of the cockpit ear (radians); read only for the own car's cockpit row.
    float heading = 0;
};

// Where a sound sits for one listener.
struct Placement {
    float gain = 0;            // distance level
    float left = 0, right = 0; // cos and sin of the pan angle
    float side = 0;            // -1 left to +1 right
    float front = 0;           // -1 behind to +1 ahead
};

struct CarSoundState {
    struct Wheel {
        std::array<float, 3> position{};
        std::uint32_t surface = 0; // after sound_surface
        std::uint8_t grounded = 1;
        float level = 0;
        float pitch = 1.0f;
        float speed = 0; // m/s
        float slip = 0.2f;
        float bump = 0; // 0 to 1
    };

    std::array<float, 3> position{};
    std::array<float, 3> velocity{};
    float course_position = 0;
    std::int32_t order = 0; // crowd weighting, lower first
    float rpm = 0;
    float throttle = 0;
    // 0 to 127; -1: the car sound derives it.
    std::int32_t engine_level = -1;
    std::int32_t exhaust_level = -1;
    float engine_mix = 1.0f;
    float exhaust_mix = 0.6f;
    std::uint32_t engaged = 1;
    float speed = 0;
    float road_factor = 0.3f;
    float road_damp = 0;
    float cabin_damp = 0;
    std::int32_t engine_place = 1; // 1 front, 2 middle, 3 rear
    std::int32_t turbine_level = 0; // 128 is full
    std::int32_t turbine_pitch = 0; // 6144 is pitch 1
    float blow_off = 0;
    float axle_load = 0;
    float gear_ratio = 1.0f, first_ratio = 1.0f;
    float axle_speed = 0; // rad/s
    bool motor = false;
    float motor_level = 0, motor_pitch = 1.0f;
    bool heartbeat = false;
    bool nitrous = false;
    bool lift_off = false;
    float afterfire_chance = 0;
    float contact = 0; // 0 or 0.2 to 1
    std::int32_t contact_kind = 0;
    std::array<Wheel, 4> wheels{};
};

// The gain row 0 to 4 of a view: the own car's cockpit 0, another car from a cockpit 1, the
// own car chased 2, another car chased 3, any outside view 4.
int sound_view(SoundListener::Kind kind, bool own_car);
// `side` and `ahead` are the sound's offset along the listener's right and forward axes; a
// source within 0.25 m is pushed 0.25 m ahead.
Placement place_sound(const RaceSoundTables::Mic& mic, float side, float ahead, bool shift_front);
// A wet wheel (flag bit 1) on surfaces 0, 1, 7, 9, 10, 11, 12 sounds as 20, 21, 20, 22, 21, 21, 21.
std::uint32_t sound_surface(std::uint8_t surface, std::uint8_t flags);
// Kind 2 max(|force / 50|, 0.2), kind 1 2 force, kind 0 force / 50000, others 0; capped at 1,
// below 0.2 is 0.
float contact_strength(int kind, float force);
// Spec byte 3 when set (4 and above count as 1), else from the drive layout byte 296.
int engine_place(const sim::Spec& spec);
// At the car for a cockpit; six metres behind and 1.5 above for the other kinds.
SoundListener listener_at(const race::CarState& car, SoundListener::Kind kind);

// From a presented state: car-wide members beside its motion keep their defaults.
CarSoundState sound_state(const race::CarState& car);
// From the session's car: the presented state, then what the simulation car publishes for
// sound and the collision step's jolt; `tables` null gives no afterfire chance. Floats stay
// finite; a car past the session's lists takes the presented form or the defaults.
CarSoundState sound_state(const sim::Session& session, std::size_t car, const RaceSoundTables* tables);

} // namespace kelv::audio
