#include "game/sim/ai/steering.h"

#include "engine/base/ee_math.h"

namespace kelv::sim::ai {

using torv::ee::F;

F atan2(F y, F x) {
    if (torv::ee::is_zero(x) && torv::ee::is_zero(y)) return F{0u};
    const F ay{y.bits & torv::ee::kMaxMagnitude};
    const F ax{x.bits & torv::ee::kMaxMagnitude};
    F t;
    if (ay < ax)
        t = torv::ee::atan(torv::ee::div(ay, ax));
    else
        t = F{0x3FC90FDAu} - torv::ee::atan(torv::ee::div(ax, ay));
    if (x < F{0u}) t = F{0x40490FDAu} - t;
    if (y < F{0u}) return -t;
    return t;
}

} // namespace kelv::sim::ai
