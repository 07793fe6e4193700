#include "engine/third_game_exact/race_field.h"

#include "engine/course/exact_course.h"

#include <atomic>

namespace torv::sim::exact {

F CoursePlan::lap_length() const { return query != nullptr ? query->course_length : F{}; }

void CoursePlan::replan(Car&, int) {}

void race_gap(const Car&, const Car&, F, int&, F&) {}

void rubber_band(std::span<Car>, std::span<const int>, int, const RubberBand&, F, bool) {}

void pass_by_step(PassByState&, const Proximity&, int, bool) {}

bool race_flow_gate(std::span<Car> cars, std::uint8_t gate, F level) {
    if (gate == 0) return true;
    bool any = false;
    for (Car& car : cars) {
        car.flow = car.flow - level;
        if (car.flow < F{}) {
            car.flow = car.flow + F{0x3F800000u};
            any = true;
        }
    }
    return any;
}

bool end_of_run_head(Car& car, int& kind) {
    if (kind == 4) kind = (car.x535 >> 3) & 2;
    if (car.finished == 0) {
        car.finished = 1;
        if (car.driver_kind == 2 || car.driver_kind == 3 || car.driver_kind == 4) return false;
    }
    return true;
}

void hit_mood(Car&, const MoodTables&, int, int) {}

bool sitting(const Car&) { return false; }

namespace {

std::atomic<ModeStart> mode_start_seam{nullptr};
std::atomic<FlowCar> flow_car_seam{nullptr};

} // namespace

void tick_until_collision(std::span<Car>, std::span<const CarInputs>, const RaceInputs&, CoursePlan&) {}

void tick_after_collision(std::span<Car> cars, std::span<const CarInputs> inputs, const RaceInputs&, Proximity*,
                          torv::Vu0Random& random, const ChassisCallback& on_outputs) {
    const std::size_t n = std::min(cars.size(), inputs.size());
    for (std::size_t k = 0; k < n; ++k) {
        if (inputs[k].posed != 0) continue;
        const ChassisOutputs outputs{};
        if (on_outputs) on_outputs(static_cast<int>(k), outputs, random);
    }
}

void set_flow_seam(ModeStart start, FlowCar car) {
    mode_start_seam.store(start);
    flow_car_seam.store(car);
}

void tick_flow(std::span<Car> cars, FlowStep& step, CoursePlan& plan) {
    if (step.flow == nullptr || step.events == nullptr) return;
    RaceFlowHooks hooks;
    hooks.replan = [&plan](Car& car, int line) { plan.replan(car, line); };
    hooks.extra_step = step.extra_step;
    hooks.save_body = step.save_body;
    hooks.restore_body = step.restore_body;
    if (step.normal_step == 1)
        if (const ModeStart start = mode_start_seam.load()) start(cars, step.flow_inputs, *step.events, hooks);
    const FlowCar per_car = flow_car_seam.load();
    if (per_car == nullptr || step.order == nullptr) return;
    const int count = std::min<int>(step.cars, kFlowCars);
    for (int i = step.nested ? 1 : 0; i < count; ++i) {
        const std::int32_t car = (*step.order)[static_cast<std::size_t>(i)];
        if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) continue;
        const bool quiet = static_cast<std::size_t>(car) < step.touched.size() && step.touched[static_cast<std::size_t>(car)] != 0;
        per_car(cars, car, quiet, step.flow_inputs, *step.flow, *step.events, hooks);
    }
}

} // namespace torv::sim::exact
