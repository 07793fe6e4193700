#pragma once

// One car's effect sounds, from its presented state each update:
// - CarSfx: six loops under each of the four wheels (squeal on and off road, off-road noise,
//   rumble strips, road noise, rain), the mood voice of a car that shows a mood, and the clash
//   of a wall ("clash") or car ("clash2") impact;
// - CarExtraSounds: the wind (the layered bank "sound/rn_01.es"), the gear whine ("turbine2"),
//   the turbo ("turbine"), the in-car rumble ("in_car") and the turbo blow-off ("b_off").
// Effects come from the race's RaceSfx; each loop is placed around the listener and, with the
// mixer's rear-cue switch on, keeps its own phase bits. Both bind their loops at the first
// update after the effect bank names effects; an effect the index does not name, or whose bank
// is missing, stays silent. A missing wind bank logs WARN "Race: wind bank: %s" at load and the
// wind is then skipped. A step without its state, wheel parameters or telemetry changes nothing.
//
// Threads: one caller thread an object; the rear-cue switch is read atomically at each use.

#include "engine/third_game_race/sim_vec.h"
#include "engine/third_game_sound/car_sound.h"
#include "engine/third_game_sound/engine_sound.h"
#include "engine/third_game_sound/loop_effect.h"
#include "engine/third_game_sound/race_sfx.h"
#include "engine/third_game_sound/sound_rules.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

namespace torv::race {

struct WheelParams {
    float spin_to_speed = 0; // the wheel's spin times this is its rolling speed, m/s
    float roughness = 0;     // fed to road noise
};

// What was last sent to a loop.
struct SentLevel {
    float left = 0;
    float right = 0;
    float pitch = 1;
    std::int32_t priority = 255;
    bool operator==(const SentLevel&) const = default;
};

using PhaseBits = std::array<std::uint8_t, 2>;

// Places a loop at (x, z) in the listener's frame and sends it; returns what was sent.
SentLevel place_loop(VoiceMixer& mixer, LoopEffect& loop, PhaseBits& phase, float x, float z, float volume,
                     float pitch);

// The wheel surface kind for the tyre loops: wet road kinds become 12 to 14, others the low
// byte limited to 15.
int wheel_surface(std::uint32_t word);

class CarSfx {
public:
    static constexpr int kWheels = 4;
    static constexpr int kHold = 6; // steps of the touching hold

    // One car's input for an update: the presented state and telemetry records (any records
    // with the presented members read below) and the listener.
    template <class State, class Telemetry>
    struct Step {
        const State* state = nullptr;
        const WheelParams* wheel_params = nullptr; // four
        const Telemetry* telemetry = nullptr;
        SoundView view = SoundView::chase_own;
        sim::Vec3 listener;
        sim::Vec3 right{1, 0, 0};
        sim::Vec3 forward{0, 0, 1};
        float pitch_scale = 1;
        float wall_force = 0;
        float car_force = 0;
    };

    // The members of the records an update reads.
    struct Wheel {
        sim::Vec3 position;
        float spin = 0; // radians per second
        float load = 0;
        bool contact = false;
        std::uint32_t surface = 0;
        float squeal_level = 0;
        float squeal_pitch = 1;
        WheelParams params;
    };
    struct Input {
        std::array<Wheel, kWheels> wheels;
        sim::Vec3 body;
        std::int32_t mood = 0;
        SoundView view = SoundView::chase_own;
        sim::Vec3 listener;
        sim::Vec3 right{1, 0, 0};
        sim::Vec3 forward{0, 0, 1};
        float pitch_scale = 1;
        float wall_force = 0;
        float car_force = 0;
    };

    bool bound = false;
    std::array<std::int32_t, kWheels> contact{};
    std::array<WheelSound, kWheels> wheels{};
    std::array<std::array<LoopEffect, kTyreLoops>, kWheels> loops;
    std::array<std::array<PhaseBits, kTyreLoops>, kWheels> loop_phase{};
    std::array<std::array<SentLevel, kTyreLoops>, kWheels> loop_levels{};
    LoopEffect mood;
    PhaseBits mood_phase{};

    bool bind(const std::vector<std::shared_ptr<const sound::InstBank>>& banks,
              const std::vector<sound::SoundEffect>& index);

    template <class State, class Telemetry>
    void update(RaceSfx& sfx, VoiceMixer& mixer, const Step<State, Telemetry>& step) {
        if (!step.state || !step.wheel_params || !step.telemetry) return;
        Input in;
        for (int i = 0; i < kWheels; ++i) {
            const auto& w = step.state->wheels[i];
            Wheel& out = in.wheels[static_cast<std::size_t>(i)];
            out.position = {w.contact_x, w.ground, w.contact_z};
            out.spin = w.angular_speed;
            out.load = w.load;
            out.contact = w.contact;
            out.surface = static_cast<std::uint32_t>(w.surface);
            out.squeal_level = step.telemetry->slip_intensity[i];
            out.squeal_pitch = step.telemetry->skid_pitch[i];
            out.params = step.wheel_params[i];
        }
        in.body = step.state->position;
        in.mood = step.state->look.mood;
        in.view = step.view;
        in.listener = step.listener;
        in.right = step.right;
        in.forward = step.forward;
        in.pitch_scale = step.pitch_scale;
        in.wall_force = step.wall_force;
        in.car_force = step.car_force;
        update_input(sfx, mixer, in);
    }
    void update_input(RaceSfx& sfx, VoiceMixer& mixer, const Input& in);
    void stop(VoiceMixer& mixer);
};

class CarExtraSounds {
public:
    struct Step {
        bool fitted = false;
        float throttle = 0;
        float boost = 0;
        float spin = 0;
        std::int32_t pitch_a = 0;
        std::int32_t pitch_b = 0;
    };

    struct Frame {
        float speed = 0;    // m/s
        float damping = 0;  // 0 to 1
        float gain = 1;
        bool whine_on = false;
        std::int32_t whine_active = 0;
        float load = 0, factor = 0, load_scale = 0, spin = 0;
        float x = 0, z = 0;
        float blow_x = 0, blow_z = 0;
        float pitch_scale = 1;
        bool wind_on = false;
        SoundView view = SoundView::chase_own;
    };

    bool bound = false;
    EngineUnit wind;
    LoopEffect whine_loop, turbo_loop, in_car_loop;
    std::array<PhaseBits, 3> phase{};
    std::array<SentLevel, 3> levels{};
    car_sound::Turbo turbo;
    float last_boost = 0;

    bool load(const Vfs& vfs, EngineBankCache* cache = nullptr);
    // From the car's presented telemetry (throttle, boost, spin and the two turbo pitch words).
    template <class Telemetry>
    static Step step_inputs(const Telemetry& t, bool fitted) {
        return {fitted, t.throttle, t.boost, t.spin, static_cast<std::int32_t>(t.turbo_lag[0]),
                static_cast<std::int32_t>(t.turbo_lag[1])};
    }
    void step(const Step& s);
    bool bind(const std::vector<std::shared_ptr<const sound::InstBank>>& banks,
              const std::vector<sound::SoundEffect>& index);
    void update(RaceSfx& sfx, VoiceMixer& mixer, const Frame& f);
    void stop(VoiceMixer& mixer);
};

} // namespace torv::race
