#include "engine/third_game_exact/race_field.h"

#include "engine/course/exact_course.h"

namespace torv::sim::exact {

F CoursePlan::lap_length() const { return query != nullptr ? query->course_length : F{}; }

void CoursePlan::replan(Car&, int) {}

void race_gap(const Car&, const Car&, F, int&, F&) {}

void rubber_band(std::span<Car>, std::span<const int>, int, const RubberBand&, F, bool) {}

void pass_by_step(PassByState&, const Proximity&, int, bool) {}

} // namespace torv::sim::exact
