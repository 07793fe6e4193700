/*
 * Turns a runway into a line of points with a lap length, and stands cars at its start places,
 * where stepping leaves them.
 */
#include "game/race/rail_line.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

RailLine::RailLine(const course::Runway& runway) {
    points_.reserve(runway.checkpoints.size());
    for (const auto& checkpoint : runway.checkpoints) {
        points_.push_back({checkpoint.centre, checkpoint.distance});
        if (std::isfinite(checkpoint.distance) && checkpoint.distance > lap_length_) lap_length_ = checkpoint.distance;
    }
    // A positive length given by the runway wins over the farthest checkpoint.
    if (runway.lap_length > 0) lap_length_ = runway.lap_length;
}

// cars_ is declared before states_, so the count is read after the move.
RailSimulation::RailSimulation(const course::Runway& runway, std::vector<RailCar> cars)
    : cars_(std::move(cars)), states_(cars_.size()) {
    for (std::size_t i = 0; i < states_.size() && !runway.places.empty(); ++i) {
        // With 4 places, cars 3, 4 and 5 all stand at place 3.
        const auto& place = runway.places[std::min(i, runway.places.size() - 1)];
        states_[i].position = {place.x, place.y, place.z};
        states_[i].forward = {-std::sin(place.heading), 0.0f, std::cos(place.heading)};
        states_[i].side = {std::cos(place.heading), 0.0f, std::sin(place.heading)};
    }
}

void RailSimulation::step(std::span<const CarInput>, float) {}

void RailSimulation::release_start(int) {}

} // namespace kelv::race
