#include "engine/third_game_exact/race_field.h"

#include "engine/course/exact_course.h"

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

} // namespace torv::sim::exact
