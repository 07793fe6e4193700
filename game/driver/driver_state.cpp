#include "game/driver/driver_state.h"

namespace kelv::race {

std::string character_driver_file(std::uint32_t, bool, std::size_t) { return {}; }

namespace posture {

void DriverState::reset(const Cockpit& seat, const GearLayout& gears, std::int32_t number) {
    steer = torv::ee::F{};
    shift = torv::ee::F{};
    blend = 0x3F800000u;
    gear = number;
    cockpit = seat;
    layout = gears;
}

void DriverState::step(const Cockpit&, torv::ee::F, float, const std::array<torv::ee::F, 11>&, const MotionInput&) {}

} // namespace posture
} // namespace kelv::race
