/*
 * Turns one step's ground counts into a verdict and applies it to the car. A reaction counts only
 * when all four wheels stand on flagged or on soft ground, and the larger one wins when both
 * apply.
 */
#include "engine/third_game_physics/course_out.h"

#include "engine/base/ee_constants.h"

#include <algorithm>

namespace torv::sim::exact {

bool in_pit_stretch(const CourseOut& rule, F distance) {
    if (rule.has_pit_stretch != 1) return false;
    const F length{rule.course_word};
    F d = distance;
    // With a lap of 4000, distance 100 is tested as 4100, so a stretch from 3800 to 4200 contains
    // it.
    if (ee::compare(d, ee::mul(length, ee::constants::kHalf)) < 0) d = ee::add(d, length);
    return ee::compare(rule.pit_from, d) < 0 && ee::compare(d, rule.pit_to) < 0;
}

void course_out(Car& car, const CourseOut& rule, const GroundCounts& counts) {
    if (rule.on != 1 || car.course_out != 0 || car.control != 0) return;
    std::int32_t a = 0;
    if (counts.flagged == 4 && in_pit_stretch(rule, car.f3e4)) a = std::max(rule.pit_reaction, 0);
    const std::int32_t b = counts.soft == 4 ? std::max(a, rule.ground_reaction) : a;
    if (b == 1) {
        const bool was_full = car.off_count == 255;
        ++car.off_count;
        if (!was_full) car.course_out = 2;
    } else if (b == 2) {
        car.off_count = 255;
        car.course_out = 2;
    } else {
        car.off_count = 0;
    }
}

} // namespace torv::sim::exact
