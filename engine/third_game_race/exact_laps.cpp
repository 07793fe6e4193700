/*
 * Answers lap questions about the race's first car, reading the live race state and turning its
 * milliseconds and ee floats into seconds and host floats. Answers taken from the car go through
 * car(), which is null while there is no race, and then fall back to zero, false or -1. The
 * lap-finished flag, the last lap time and the crossings come instead from what the latest step
 * left in the shared field.
 */
#include "engine/third_game_race/exact_field.h"

#include "engine/base/ee_float.h"

#include <algorithm>
#include <cmath>

namespace torv::race {
namespace {

using sim::exact::kNoTime;

int completed(const sim::exact::Car& c) { return static_cast<std::int16_t>(c.laps) - static_cast<int>(c.lap_base); }

} // namespace

const sim::exact::Car* ExactLaps::car() const {
    if (!field->race || field->race->cars.empty()) return nullptr;
    return &field->race->cars[0];
}

float ExactLaps::lap_length() const {
    if (!field->course || !field->course->query) return 0.0f;
    return torv::ee::to_host(field->course->query->course_length);
}

bool ExactLaps::lap_completed() const { return field->lap_completed; }

std::int32_t ExactLaps::laps_completed() const {
    const auto* c = car();
    // The difference already stands at 1 during the first lap, so laps 3 with base 0 gives two
    // laps done. The clamp covers a car that has not begun a lap, which would give -1.
    return c ? std::max(completed(*c) - 1, 0) : 0;
}

bool ExactLaps::lap_started() const {
    const auto* c = car();
    return c && c->laps > static_cast<std::int16_t>(c->lap_base);
}

double ExactLaps::current_lap_time(double now) const {
    const auto* c = car();
    if (!c) return 0.0;
    return std::max(now - static_cast<double>(c->x530) / 1000.0, 0.0);
}

double ExactLaps::last_lap_time() const { return field->last_lap_time; }

double ExactLaps::best_lap_time() const {
    const auto* c = car();
    if (!c || c->best_lap == kNoTime) return -1.0;
    return static_cast<double>(c->best_lap) / 1000.0;
}

float ExactLaps::lap_progress() const {
    const auto* c = car();
    const float length = lap_length();
    // Written as a negation so that a NaN length is turned away along with zero, before the
    // division.
    if (!c || !(length > 0.0f)) return 0.0f;
    return std::clamp(torv::ee::to_host(c->f3e4) / length, 0.0f, 1.0f);
}

bool ExactLaps::wrong_way() const {
    const auto* c = car();
    return c && (c->x535 & 1u) != 0;
}

std::vector<LapCrossing> ExactLaps::lap_crossings() const {
    std::vector<LapCrossing> out;
    for (const auto& c : field->crossings)
        if (c.slot == -1) out.push_back(c.crossing);
    return out;
}

double ExactLaps::race_distance() const {
    const auto* c = car();
    if (!c) return 0.0;
    // The fused form rounds once, so the last bit can differ from a product and sum that are
    // rounded separately.
    return std::fma(static_cast<double>(laps_completed()), static_cast<double>(lap_length()),
                    static_cast<double>(torv::ee::to_host(c->f3e4)));
}

} // namespace torv::race
