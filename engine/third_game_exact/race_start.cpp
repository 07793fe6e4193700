/*
 * Orders the cars of a race and derives a few per-car values from car state and catalogue data.
 * The ranking permutes a caller-held array of car indices and writes places back into the cars,
 * which themselves never move. The nose point and the ranking's progress comparison use the `ee`
 * arithmetic, while the electric figures are worked out in host doubles and converted at the end.
 */
#include "engine/third_game_exact/race_start.h"

#include "engine/course/exact_course.h"
#include "engine/third_game_data/car_database.h"

#include <algorithm>
#include <cmath>
#include <string>

namespace torv::sim::exact {

namespace {

// Looks at the first n entries only, so unused -1 slots behind them do no harm; n must not exceed
// kGridSlots. Duplicates pass.
bool all_cars(std::span<const Car> cars, const std::array<std::int32_t, kGridSlots>& order, std::size_t n) {
    return std::all_of(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(n),
                       [&cars](std::int32_t i) { return i >= 0 && static_cast<std::size_t>(i) < cars.size(); });
}

} // namespace

void rank(std::span<Car> cars, std::array<std::int32_t, kGridSlots>& order) {
    const std::size_t n = std::min<std::size_t>(cars.size(), kGridSlots);
    if (!all_cars(cars, order, n)) return;
    const auto beats = [&cars](std::int32_t i, std::int32_t j) {
        const Car& a = cars[static_cast<std::size_t>(i)];
        const Car& b = cars[static_cast<std::size_t>(j)];
        const int la = a.laps - a.lap_base, lb = b.laps - b.lap_base;
        if (la != lb) return la > lb;
        const bool fa = a.finished != 0, fb = b.finished != 0;
        if (!fa && !fb) return ee::compare(a.f3e4, b.f3e4) > 0;
        if (fa != fb) return fb;
        // Subtracting before the sign test survives a counter wrap: 0xFFFFFFF0 against 0x10 gives
        // -32, so the first still counts as earlier.
        return static_cast<std::int32_t>(a.x530 - b.x530) < 0;
    };
    for (std::size_t i = 1; i < n; ++i) {
        const std::int32_t moving = order[i];
        std::size_t at = i;
        // `beats` is strict, so a tied car stops here and keeps its place. With order {0, 1, 2}
        // and only car 2 ahead, 1 and 0 shift right and 2 lands at index 0.
        while (at > 0 && beats(moving, order[at - 1])) {
            order[at] = order[at - 1];
            --at;
        }
        order[at] = moving;
    }
    for (std::size_t k = 0; k < n; ++k) cars[static_cast<std::size_t>(order[k])].rank = static_cast<std::int8_t>(k + 1);
}

void clear_course_out(Car& car) {
    car.course_out = 0;
    car.off_count = 0;
}

F nose_progress(const Car& car, const CourseQuery& course) {
    const F x = ee::add(car.pos.x, ee::mul(car.p.body_front, car.fwd.x));
    const F y = ee::add(car.pos.y, ee::mul(car.p.body_front, car.fwd.y));
    const F z = ee::add(car.pos.z, ee::mul(car.p.body_front, car.fwd.z));
    // The course query takes the height last and negated, hence x, z, -y.
    return course.progress(x, z, -y, car.road_seg);
}

Electric electric_drive(const data::CarDatabase* database, const Equipment& equipment) {
    if (database == nullptr) return Electric{};
    const std::string label = database->names().name(equipment.car);
    const data::ModCar* mod = database->mod_car(label);
    const data::Car* car = database->car(label);
    const std::uint64_t engine = equipment.part[static_cast<std::size_t>(data::TableId::engine)];
    if (mod == nullptr || mod->powertrain != data::Powertrain::electric || car == nullptr ||
        engine != car->parts[data::slot::engine])
        return Electric{};
    // Torque keeps two decimals, and kilowatts become whole watts: 60.1234 gives 60123.
    const double torque = std::round(static_cast<double>(mod->regen_torque_nm) * 100.0) / 100.0;
    const double power = std::round(static_cast<double>(mod->regen_kw) * 1000.0);
    // A value no console float holds gives no regeneration.
    const auto holds = [](double v) { return std::isfinite(v) && std::fabs(v) <= 3.4028234663852886e38; };
    // Must precede the casts below, since converting a double beyond float's range is undefined in
    // C++.
    if (!holds(torque) || !holds(power)) return Electric{};
    Electric e;
    e.on = 1;
    e.max_torque = ee::from_host(static_cast<float>(torque));
    e.power = ee::from_host(static_cast<float>(power));
    return e;
}

} // namespace torv::sim::exact
