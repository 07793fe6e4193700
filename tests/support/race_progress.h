#pragma once

// Whether a race fixture's run was a race: fed the cars' states step by step (and the laps a
// flow or a run counted), it fails the run when a car of the field did not finish or a car
// left the course: no car above 0 m/s, a car of the field (every car the states held) that
// did not complete the asked laps within the run, a height outside the course's
// bounds (less a metre below the lowest road, five metres above the highest: a car stands
// on the road, it does not fly or fall), a speed above 1,000 km/h, or a value that is not a
// number. Tests check it before they pin a digest or a golden file; benchmarks before they
// time a step. Pure code without GoogleTest, so benchmarks can use it too.

#include "game/course/runway.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace kelv::test {

class RaceProgress {
public:
    static constexpr float kBelow = 1.0f, kAbove = 5.0f;
    static constexpr float kFastest = 1000.0f / 3.6f; // m/s

    // The course's lowest and highest road heights.
    RaceProgress(float lowest, float highest) : lowest_(lowest), highest_(highest) {}
    explicit RaceProgress(const course::Runway& runway) : RaceProgress(runway.bounds_min[1], runway.bounds_max[1]) {}

    // One step's states of every car.
    void see(std::span<const race::CarState> cars) {
        ++steps_;
        if (laps_.size() < cars.size()) laps_.resize(cars.size(), 0);
        for (std::size_t i = 0; i < cars.size(); ++i) {
            const race::CarState& c = cars[i];
            const float y = c.position[1];
            if (!std::isfinite(y) || !std::isfinite(c.speed) || !std::isfinite(c.position[0]) ||
                !std::isfinite(c.position[2])) {
                note("car " + std::to_string(i) + " has a value that is not a number at step " + std::to_string(steps_));
                continue;
            }
            top_speed_ = std::max(top_speed_, c.speed);
            if (c.speed > kFastest)
                note("car " + std::to_string(i) + " at " + std::to_string(c.speed * 3.6f) + " km/h at step " +
                     std::to_string(steps_));
            if (y < lowest_ - kBelow || y > highest_ + kAbove)
                note("car " + std::to_string(i) + " at height " + std::to_string(y) + " outside " +
                     std::to_string(lowest_) + " to " + std::to_string(highest_) + " at step " + std::to_string(steps_));
        }
    }
    // The laps a car has completed so far, as the race's flow or run counts them.
    void laps(std::size_t car, std::int32_t completed) {
        if (laps_.size() <= car) laps_.resize(car + 1, 0);
        laps_[car] = std::max(laps_[car], completed);
    }

    float top_speed() const { return top_speed_; }
    std::int32_t most_laps() const { return laps_.empty() ? 0 : *std::max_element(laps_.begin(), laps_.end()); }
    std::int32_t laps_of(std::size_t car) const { return car < laps_.size() ? laps_[car] : 0; }

    // The cars the states held (or laps were given for): the field that must finish.
    std::size_t field() const { return laps_.size(); }

    // Empty when the run made progress and every car of the field completed `laps` laps;
    // otherwise what it lacked. 0 for runs too short to complete one.
    std::string failure(std::int32_t laps = 1) const {
        return failure(std::vector<std::int32_t>(field(), laps));
    }
    // The same with each car's own laps, one for every car of the field: 0 for a car the run
    // asks to do something else (stop under its recorded brake).
    std::string failure(const std::vector<std::int32_t>& asked) const {
        if (steps_ == 0) return "no step was seen";
        if (!first_.empty()) return first_;
        if (!(top_speed_ > 0)) return "no car moved (top speed 0)";
        if (asked.size() != field())
            return "laps asked of " + std::to_string(asked.size()) + " cars of a field of " + std::to_string(field());
        if (asked.empty() || *std::max_element(asked.begin(), asked.end()) < 1) return {};
        if (most_laps() < 1) return "no car completed a lap";
        for (std::size_t i = 0; i < asked.size(); ++i)
            if (laps_[i] < asked[i])
                return "car " + std::to_string(i) + " completed " + std::to_string(laps_[i]) + " of " +
                       std::to_string(asked[i]) + " laps (field of " + std::to_string(field()) + ")";
        return {};
    }
    // A lap count, not a yes or no.
    std::string failure(bool) const = delete;

private:
    void note(const std::string& what) {
        if (first_.empty()) first_ = what;
    }

    float lowest_, highest_;
    std::uint64_t steps_ = 0;
    float top_speed_ = 0;
    std::vector<std::int32_t> laps_;
    std::string first_;
};

} // namespace kelv::test
