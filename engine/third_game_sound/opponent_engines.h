#pragma once

// The engines and the wind of every car of a race field: an EngineSound and a wind EngineUnit
// ("sound/rn_01.es") per car, of which only the nearest `max_engines` cars sound their engines
// and the nearest `max_winds` their wind. Each audible car is placed around the listener by its
// view, distance gain and Doppler shift; a car that falls out of the set is stopped once.
//
// The distance order is ascending, ties by index; a NaN distance sorts as farthest. A car
// without an engine number or whose engine files are missing has no banks and stays silent; a
// missing wind bank leaves that car's wind silent. Extra car states beyond the loaded cars are
// not looked at.
//
// Threads: one caller thread; the voice mixer guards itself.

#include "engine/third_game_race/sim_vec.h"
#include "engine/third_game_sound/engine_sound.h"
#include "engine/third_game_sound/sound_rules.h"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace torv::race {

// The race camera the listener follows; any value but the first two is a replay or TV camera.
enum class CameraSound : int { onboard = 0, chase = 1, tv = 2 };

// What the engines read of a car's presented state.
struct OpponentMotion {
    sim::Vec3 position;
    sim::Vec3 velocity;
    float rpm = 0;
    float throttle = 0;
    float speed_kmh = 0;
};

class OpponentEngines {
public:
    static constexpr float kSpeedOfSound = 331.45f; // metres per second

    struct Car {
        std::uint16_t engine = 0;  // car number of its engine sound, 0 for none
        std::uint16_t variant = 0; // its variant bank number
        std::string folder;        // a host folder with its engine files, empty for the disc's
        float wind_gain = 1;
    };

    std::int32_t max_engines = 0; // negative counts as 0
    std::int32_t max_winds = 0;
    std::vector<std::unique_ptr<EngineSound>> engines;
    std::vector<std::unique_ptr<EngineUnit>> winds;
    std::vector<float> wind_gains;
    std::vector<bool> active;

    static float attenuation(float distance);
    // Ratio of heard to sent pitch, 0.25 to 3.99; dir points from the listener to the source.
    static float doppler(const sim::Vec3& dir, const sim::Vec3& source_velocity, const sim::Vec3& listener_velocity);

    void load(const Vfs& vfs, const std::vector<Car>& cars, EngineBankCache* cache = nullptr);

    // `cars` are the presented vehicle states (position, velocity, rpm, throttle, speed_kmh);
    // `wind_damping` may be empty.
    template <class State>
    void update(VoiceMixer& mixer, const sim::Vec3& listener, const sim::Vec3& listener_velocity,
                const sim::Vec3& right, const sim::Vec3& forward, std::span<const State> cars, double dt,
                CameraSound camera, std::size_t watched, std::span<const float> wind_damping = {}) {
        motion_.resize(cars.size());
        for (std::size_t i = 0; i < cars.size(); ++i)
            motion_[i] = {cars[i].position, cars[i].velocity, cars[i].rpm, cars[i].throttle, cars[i].speed_kmh};
        update_motion(mixer, listener, listener_velocity, right, forward, motion_, dt, camera, watched, wind_damping);
    }
    void update_motion(VoiceMixer& mixer, const sim::Vec3& listener, const sim::Vec3& listener_velocity,
                       const sim::Vec3& right, const sim::Vec3& forward, std::span<const OpponentMotion> cars,
                       double dt, CameraSound camera, std::size_t watched, std::span<const float> wind_damping = {});
    void stop(VoiceMixer& mixer);

    // The cars of the last update, nearest first (index into the field).
    const std::vector<std::size_t>& order() const { return order_; }

private:
    std::vector<OpponentMotion> motion_;
    std::vector<std::pair<float, std::size_t>> by_distance_;
    std::vector<std::size_t> order_;
    std::vector<std::uint8_t> in_engines_;
    std::vector<std::uint8_t> in_winds_;
};

} // namespace torv::race
