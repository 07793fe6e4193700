#pragma once

// The course's driving line (RailLine), made from the runway's checkpoint centres, and the
// simulation that drives cars on rails over it when no session can be set up
// (RailSimulation). This form keeps the line's points and lap length and holds the cars
// still at their start places.
//
// Threads: a RailLine is built on any thread from a runway nothing changes meanwhile; the
// simulation is used by one thread.

#include "game/course/runway.h"
#include "game/race/car_figures.h"
#include "game/race/simulation.h"

#include <array>
#include <vector>

namespace kelv::race {

class RailLine {
public:
    RailLine() = default;
    explicit RailLine(const course::Runway& runway);

    struct Point {
        std::array<float, 3> position{};
        float distance = 0;
    };
    const std::vector<Point>& points() const { return points_; }
    float lap_length() const { return lap_length_; }

private:
    std::vector<Point> points_;
    float lap_length_ = 0;
};

class RailSimulation : public Simulation {
public:
    // Car i starts at the runway's start place i (the last one past them, the origin without any).
    RailSimulation(const course::Runway& runway, std::vector<RailCar> cars);
    void step(std::span<const CarInput> inputs, float seconds) override;
    std::span<const CarState> cars() const override { return states_; }
    void release_start(int car) override;
    const std::vector<RailCar>& rail_cars() const { return cars_; }

private:
    std::vector<RailCar> cars_;
    std::vector<CarState> states_;
};

} // namespace kelv::race
