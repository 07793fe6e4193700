/*
 * Joins the race field to the course and holds its rules between cars. The `CoursePlan` methods
 * pass driver and pit questions on to the AI course, with plain answers when there is none.
 * `race_gap` and `rubber_band` compare cars by laps and course distance, the latter walking the
 * running order outwards from a reference car. The last two functions pace the race flow and open
 * a car's end of run.
 */
#include "engine/third_game_exact/race_field.h"

#include "engine/base/ee_constants.h"
#include "engine/course/ai_course.h"
#include "engine/course/exact_course.h"
#include "engine/third_game_exact/corner_speed.h"
#include "engine/third_game_exact/pair_rules.h"

namespace torv::sim::exact {

F CoursePlan::braking(Car& car) {
    return course != nullptr ? ai_braking(car, *course, wear, zone, query) : ee::constants::kOne;
}

F CoursePlan::target(const Car& car, int line, int section, F distance, F& x, F& y) const {
    return course != nullptr ? ai_target(car, *course, line, section, distance, x, y, nullptr) : distance;
}

F CoursePlan::line_heading(const Car&, int line, int section, F position) const {
    return course != nullptr ? ai_line_heading(*course, line, section, position) : F{};
}

void CoursePlan::speed_control(Car& car, F target_speed, F gain) const { ai_speed_control(car, target_speed, gain); }

bool CoursePlan::request_line(Car& car, int line, bool force) const {
    // Without a course every request is refused, so callers leave the driving state alone.
    return course != nullptr && ai_request_line(car, *course, wear, line, force);
}

void CoursePlan::replan(Car& car) const {
    if (course != nullptr) ai_replan(car, *course, wear);
}

int CoursePlan::lane_left(int line, int section, F position) const {
    return course != nullptr ? course->lane_left(line, section, position) : -1;
}

int CoursePlan::lane_right(int line, int section, F position) const {
    return course != nullptr ? course->lane_right(line, section, position) : -1;
}

F CoursePlan::lap_length() const { return course != nullptr ? course->course_length : F{}; }

int CoursePlan::stop_count() const { return course != nullptr ? static_cast<int>(course->lines[4].size()) : 0; }

F CoursePlan::stop_distance(int i) const {
    // The range check also guards the pointer: without a course the count is 0 and every index is
    // turned away.
    if (i < 0 || i >= stop_count()) return F{};
    return course->lines[4][static_cast<std::size_t>(i)].distance;
}

void race_gap(const Car& a, const Car& b, F lap_length, int& laps, F& gap) {
    const int c = lap_count(a) - lap_count(b);
    const F d = ee::sub(a.f3e4, b.f3e4);
    laps = c;
    gap = d;
    // Lap count and distance disagree in sign when the cars lie on either side of the line. With a
    // lap of 4000, a on lap 4 at 3900 and b on lap 5 at 100 give -1 and 3800, corrected to 0 laps
    // and -200.
    if (c < 0 && d > F{}) {
        laps = c + 1;
        gap = ee::sub(d, lap_length);
    } else if (c > 0 && d < F{}) {
        laps = c - 1;
        gap = ee::add(d, lap_length);
    }
}

void rubber_band(std::span<Car> cars, std::span<const int> order, int mode, const RubberBand& band, F lap_length,
                 bool cap) {
    const int n = static_cast<int>(cars.size());
    // The car at a place of the running order; none for a place past the order or an entry
    // naming no car.
    auto at = [&](int place) -> Car* {
        if (place < 0 || place >= n || static_cast<std::size_t>(place) >= order.size()) return nullptr;
        const int k = order[static_cast<std::size_t>(place)];
        return k >= 0 && k < n ? &cars[static_cast<std::size_t>(k)] : nullptr;
    };
    if (n == 0) return;
    // The first car in the running order whose `control` is not 2 is the reference; car 0 stands
    // in when there is none.
    Car* reference = &cars[0];
    for (int p = 0; p < n; ++p) {
        Car* c = at(p);
        if (c != nullptr && c->control != 2) {
            reference = c;
            break;
        }
    }
    const F one{0x3F800000u};
    if (mode == 1) {
        for (Car& car : cars)
            if (&car != reference) band_scale(band, *reference, car, lap_length, one, cap);
        return;
    }
    if (mode != 0 && mode != 2) return;
    // The rank counts from 1, places from 0: for rank 3 the reference is at place 2, the cars
    // ahead at 1 and 0, those behind from 3.
    const int k = reference->rank;
    if (k < 1 || k > n) return;
    auto pair = [&](int ahead_of, int place, F scale) {
        Car* r = at(ahead_of);
        Car* c = at(place);
        // A gap in the order hands the scale on unchanged, so the chain goes on past it.
        return r != nullptr && c != nullptr ? band_scale(band, *r, *c, lap_length, scale, cap) : scale;
    };
    if (mode == 2) {
        for (int p = 0; p <= k - 2; ++p) pair(p + 1, p, one);
        for (int p = k; p < n; ++p) pair(p - 1, p, one);
        return;
    }
    // Here each pair's result feeds the next one outwards, where mode 2 starts every pair from 1;
    // the cars behind begin again from 1.
    F s = one;
    for (int p = k - 2; p >= 0; --p) s = pair(p + 1, p, s);
    s = one;
    for (int p = k; p < n; ++p) s = pair(p - 1, p, s);
}

bool race_flow_gate(std::span<Car> cars, std::uint8_t gate, F level) {
    if (gate == 0) return true;
    bool any = false;
    for (Car& car : cars) {
        // Each car's `flow` runs down by the level and wraps once: 0.25 less 0.5 gives -0.25, then
        // 0.75, and the gate opens. The loop does not stop early, as every car must be counted
        // down.
        car.flow = car.flow - level;
        if (car.flow < F{}) {
            car.flow = car.flow + F{0x3F800000u};
            any = true;
        }
    }
    return any;
}

bool end_of_run_head(Car& car, int& kind) {
    // Kind 4 is settled by bit 4 of `x535`: 2 when it is set, 0 when not.
    if (kind == 4) kind = (car.x535 >> 3) & 2;
    if (car.finished == 0) {
        car.finished = 1;
        // A car in the pit lane is marked finished but told to wait; `pit_lane` starts its
        // end-of-run drive when it crosses the exit. A later call returns true, as the mark is
        // already set.
        if (car.driver_kind == 2 || car.driver_kind == 3 || car.driver_kind == 4) return false;
    }
    return true;
}

} // namespace torv::sim::exact
