#pragma once

// Converted drive cars handed to the exact race's start: a grid of cars standing on a
// synthetic course facing along it, installed as the start placer while a GridPlacer lives.
// Header-only; one grid a thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/race_start.h"
#include "engine/third_game_physics/body_axes.h"
#include "tests/support/phase_road_car.h"

#include <cstdint>
#include <mutex>
#include <span>
#include <utility>
#include <vector>

namespace kelv::test {

inline thread_local std::vector<torv::sim::exact::Car> exact_grid;

inline torv::sim::exact::StartedCars place_exact_grid(const torv::sim::exact::StartRace&,
                                                      std::span<const torv::sim::exact::StartEntry> entries) {
    torv::sim::exact::StartedCars r;
    for (std::size_t i = 0; i < entries.size() && i < exact_grid.size(); ++i) {
        std::vector<std::uint8_t> image(torv::sim::exact::kImageSize, 0);
        torv::sim::exact::store_image(exact_grid[i], image);
        r.images.push_back(image);
        r.laters.push_back(exact_grid[i].later);
        r.order[i] = static_cast<std::int32_t>(i);
    }
    return r;
}

inline int grid_steps(torv::sim::Program release) { return torv::sim::is_50hz(release) ? 50 : 60; }

// The car standing at (x, along) on the course, facing along it: course Z is the plan's
// -y, the direction of travel at heading pi is (0, -1).
inline torv::sim::exact::Car grid_car(torv::sim::Program release, float x, float along) {
    using torv::ee::from_host;
    using torv::ee::to_host;
    torv::sim::exact::Car car = drive_car(release, true, grid_steps(release)).car;
    car.heading = torv::ee::F{0x40490FDBu};
    const float r0 = to_host(car.p.ride_height[0]), r1 = to_host(car.p.ride_height[1]);
    const float df = to_host(car.p.dist_front), dr = to_host(car.p.dist_rear);
    car.pitch = from_host((r0 - r1) / (df + dr));
    car.pos = {from_host(x), from_host(-along), from_host(r0 - (r0 - r1) * df / (df + dr))};
    torv::sim::exact::body_axes(car);
    car.ground_fwd = car.fwd;
    car.ground_lat = car.lat;
    car.ground_up = car.up;
    for (auto& g : car.g) g.seg = -1;
    return car;
}

// Installs `cars` as this thread's grid and the start placer; removes the placer when gone.
// The placer is one for the process and reads the calling thread's grid, so grids living
// on several threads at once share it: the first to come installs it, the last to go puts
// back what was there before.
struct GridPlacer {
    explicit GridPlacer(std::vector<torv::sim::exact::Car> cars) {
        exact_grid = std::move(cars);
        const std::lock_guard lock(mutex_);
        if (users_++ == 0) previous_ = torv::sim::exact::set_start_cars(place_exact_grid);
    }
    ~GridPlacer() {
        const std::lock_guard lock(mutex_);
        if (--users_ == 0) torv::sim::exact::set_start_cars(previous_);
    }
    GridPlacer(const GridPlacer&) = delete;
    GridPlacer& operator=(const GridPlacer&) = delete;

private:
    inline static std::mutex mutex_;
    inline static int users_ = 0; // live placers in the process
    inline static torv::sim::exact::StartCars previous_ = nullptr;
};

} // namespace kelv::test
