#include "engine/third_game_exact/race_start.h"

#include "engine/third_game_exact/flow_queries.h"

#include <algorithm>
#include <atomic>

namespace torv::sim::exact {

namespace {

std::atomic<StartCars> g_placer{nullptr};

bool all_cars(std::span<const Car> cars, const std::array<std::int32_t, kGridSlots>& order, std::size_t n) {
    return std::all_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                       [&cars](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < cars.size(); });
}

} // namespace

StartResult start_cars(const StartRace& start, std::span<const StartEntry> entries) {
    if (const StartCars placer = g_placer.load()) return placer(start, entries);
    StartResult r;
    r.images.assign(entries.size(), std::vector<std::uint8_t>(kImageSize, 0));
    r.later.assign(entries.size(), Car::Later{});
    for (std::size_t i = 0; i < r.order.size(); ++i) r.order[i] = static_cast<std::int32_t>(i);
    return r;
}

void set_start_cars(StartCars placer) { g_placer.store(placer); }

void rank(std::span<Car> cars, std::array<std::int32_t, kGridSlots>& order) {
    const std::size_t n = std::min<std::size_t>(cars.size(), kGridSlots);
    if (!all_cars(cars, order, n)) return;
    const auto ahead = [&cars](std::int32_t i, std::int32_t j) {
        const Car& a = cars[static_cast<std::size_t>(i)];
        const Car& b = cars[static_cast<std::size_t>(j)];
        const int la = a.laps - a.lap_base, lb = b.laps - b.lap_base;
        if (la != lb) return la > lb;
        const bool fa = a.finished != 0, fb = b.finished != 0;
        if (fa != fb) return fa;
        if (fa) return a.x530 < b.x530;
        return ee::compare(a.f3e4, b.f3e4) > 0;
    };
    std::stable_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n), ahead);
    for (std::size_t k = 0; k < n; ++k) cars[static_cast<std::size_t>(order[k])].rank = static_cast<std::int8_t>(k + 1);
}

void clear_course_out(Car& car) {
    car.course_out = 0;
    car.off_count = 0;
}

F nose_progress(const Car& car, const CourseQuery& course) { return car_progress(car, course); }

Electric electric_drive(const data::CarDatabase*, const Equipment&) { return Electric{}; }

} // namespace torv::sim::exact
