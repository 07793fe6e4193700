#include "game/sim/rules/tire.h"

namespace kelv::sim::rules {

SlipBytes slip_bytes(const std::array<std::uint8_t, 8>& bytes) {
    SlipBytes s;
    s.fade_speed = {bytes[0], bytes[1]};
    s.gain_mode = {bytes[2], bytes[3]};
    s.gain_floor = {bytes[4], bytes[5]};
    s.gain_speed = {bytes[6], bytes[7]};
    return s;
}

} // namespace kelv::sim::rules
