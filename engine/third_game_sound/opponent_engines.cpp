/*
 * Sounds the engines and wind of a field of cars around a moving listener. load builds one engine,
 * one wind unit and one gain per car, all under the car's index, and update_motion ranks the cars
 * by distance, marks the nearest ones and then refreshes or stops each car. The active flags carry
 * over between updates, so a car that drops out is stopped on that change and not on every frame.
 * stop silences the field but keeps the loaded sounds for the next update.
 */
#include "engine/third_game_sound/opponent_engines.h"

#include "engine/third_game_sound/car_sound.h"

#include <algorithm>
#include <cmath>

namespace torv::race {
namespace {

float dot(const sim::Vec3& a, const sim::Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

sim::Vec3 minus(const sim::Vec3& a, const sim::Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// A projection onto the direction, limited to half the speed of sound; NaN counts as 0.
float projection(const sim::Vec3& v, const sim::Vec3& dir) {
    const float p = dot(v, dir);
    // Half the speed of sound is 165.725, so the divisor in doppler can't reach 0 and the ratio
    // stays within 1/3 to 3.
    const float limit = OpponentEngines::kSpeedOfSound * 0.5f;
    return std::isnan(p) ? 0.0f : std::clamp(p, -limit, limit);
}

SoundView view_of(CameraSound camera, bool watched) {
    switch (camera) {
    case CameraSound::onboard: return watched ? SoundView::onboard_own : SoundView::onboard_other;
    case CameraSound::chase: return watched ? SoundView::chase_own : SoundView::chase_other;
    default: return SoundView::tv;
    }
}

std::size_t limit(std::int32_t wanted, std::size_t n) {
    // Negative limits are caught before the cast, which would turn -1 into a huge count.
    return wanted <= 0 ? 0 : std::min(static_cast<std::size_t>(wanted), n);
}

} // namespace

float OpponentEngines::attenuation(float distance) { return std::min(1.0f, 32.0f / std::max(distance, 0.25f)); }

float OpponentEngines::doppler(const sim::Vec3& dir, const sim::Vec3& source_velocity,
                               const sim::Vec3& listener_velocity) {
    // A source coming closer has a negative projection on dir, which shrinks the divisor and
    // raises the pitch: at 33.145 m/s towards a still listener the ratio is 331.45 / 298.305,
    // about 1.11.
    const float ratio =
        (kSpeedOfSound + projection(listener_velocity, dir)) / (kSpeedOfSound + projection(source_velocity, dir));
    return std::clamp(ratio, 0.25f, 3.99f);
}

// There is no mixer here to release voices with, so a field that is sounding needs stop before it
// is loaded again.
void OpponentEngines::load(const Vfs& vfs, const std::vector<Car>& cars, EngineBankCache* cache) {
    engines.clear();
    winds.clear();
    wind_gains.clear();
    active.assign(cars.size(), false);
    for (const Car& car : cars) {
        auto engine = std::make_unique<EngineSound>();
        if (car.engine != 0) engine->load(vfs, car.engine, car.variant, nullptr, car.folder, cache);
        auto wind = std::make_unique<EngineUnit>();
        wind->load(vfs, kWindBank, nullptr, cache);
        engines.push_back(std::move(engine));
        winds.push_back(std::move(wind));
        wind_gains.push_back(car.wind_gain);
    }
}

void OpponentEngines::update_motion(VoiceMixer& mixer, const sim::Vec3& listener, const sim::Vec3& listener_velocity,
                                    const sim::Vec3& right, const sim::Vec3& forward,
                                    std::span<const OpponentMotion> cars, double dt, CameraSound camera,
                                    std::size_t watched, std::span<const float> wind_damping) {
    const std::size_t n = std::min(engines.size(), cars.size());
    if (active.size() < engines.size()) active.resize(engines.size(), false);

    by_distance_.clear();
    for (std::size_t i = 0; i < n; ++i) {
        const sim::Vec3 rel = minus(cars[i].position, listener);
        by_distance_.emplace_back(std::sqrt(dot(rel, rel)), i);
    }
    // NaN sorts after every number, so the order stays a strict weak one.
    std::sort(by_distance_.begin(), by_distance_.end(), [](const auto& a, const auto& b) {
        const bool na = std::isnan(a.first), nb = std::isnan(b.first);
        if (na != nb) return nb;
        if (!na && a.first != b.first) return a.first < b.first;
        return a.second < b.second;
    });
    order_.clear();
    in_engines_.assign(n, 0);
    in_winds_.assign(n, 0);
    // The limits count places in the distance order, so a car without banks still uses up its
    // place.
    const std::size_t ne = limit(max_engines, n), nw = limit(max_winds, n);
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t i = by_distance_[k].second;
        order_.push_back(i);
        if (k < ne) in_engines_[i] = 1;
        if (k < nw) in_winds_[i] = 1;
    }

    for (std::size_t i = 0; i < n; ++i) {
        EngineSound& engine = *engines[i];
        EngineUnit* wind = i < winds.size() ? winds[i].get() : nullptr;
        // A car outside the engine set leaves the loop here, before its wind is looked at. Wind
        // therefore needs a place in both sets, and a max_winds above max_engines adds nothing.
        if (!in_engines_[i] || (!engine.engine_bank && !engine.variant_bank)) {
            if (active[i]) {
                engine.stop(mixer);
                if (wind) wind->stop(mixer);
            }
            active[i] = false;
            continue;
        }
        const OpponentMotion& car = cars[i];
        const sim::Vec3 rel = minus(car.position, listener);
        const float w = std::sqrt(dot(rel, rel));
        // At almost no distance, or a NaN one, the division would give no usable direction, so a
        // fixed unit vector stands in.
        const sim::Vec3 dir = w > 0.001f ? sim::Vec3{rel.x / w, rel.y / w, rel.z / w} : sim::Vec3{0, 0, 1};
        const bool own = i == watched;
        const SoundView view = view_of(camera, own);
        float x = 0, z = 0;
        // The watched car heard from on board stays at the listener's own position, with x and z
        // at 0.
        if (!(own && camera == CameraSound::onboard)) {
            x = dot(rel, right);
            z = dot(rel, forward);
        }
        // The cast goes by number, so SoundView and EngineSound::View have to keep matching
        // values.
        engine.view = static_cast<EngineSound::View>(view);
        engine.set_position(x, z);
        engine.gain = distance_gain(x, z);
        const float ratio = doppler(dir, car.velocity, listener_velocity);
        engine.update(mixer, car.rpm, car.throttle, dt, ratio, true);

        if (wind) {
            if (!in_winds_[i]) {
                wind->stop(mixer);
            } else if (wind->player.bank) {
                const float damping = i < wind_damping.size() ? wind_damping[i] : 0.0f;
                const float gain = i < wind_gains.size() ? wind_gains[i] : 0.0f;
                // The speed goes in as metres per second: 180 km/h becomes 50. A car beyond the
                // end of wind_damping counts as undamped.
                const car_sound::Wind air = car_sound::wind(car.speed_kmh / 3.6f, damping, gain);
                wind->update_at(mixer, static_cast<float>(air.rate),
                                sfx_gain(view, SfxChannel::wind) * distance_gain(x, z) * air.level, x, z, ratio);
            }
        }
        active[i] = true;
    }
}

void OpponentEngines::stop(VoiceMixer& mixer) {
    for (auto& e : engines) e->stop(mixer);
    for (auto& w : winds) w->stop(mixer);
    std::fill(active.begin(), active.end(), false);
}

} // namespace torv::race
