#include "engine/third_game_physics/field_inputs.h"

namespace torv::sim::exact {

namespace {

// The stop count of special car 1: the first of its mood bytes.
std::uint8_t stop_count(const Car& car) { return car.later.special[0]; }

} // namespace

F pod_spring(const Car& car, int wheel, F rate) {
    const std::uint8_t count = stop_count(car);
    if (car.p.special != 1 || static_cast<int>(car.emulation.follows(Rule::special1_springs)) < 3 || count == 0)
        return rate;
    int g = (car.index + wheel) % 4;
    if ((car.index & 4u) != 0) g = 3 - g;
    g *= car.emulation.steps_per_second == 50 ? 6 : 7;
    if (count < g) return rate;
    return torv::ee::mul(rate, count == g ? F{0x3F800000u} : F{});
}

} // namespace torv::sim::exact
