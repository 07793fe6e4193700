#pragma once

// The lock-torque transfer between the two wheels of a differential: the faster wheel gives
// the torque to the slower one. Shared by the car models' wheel-speed steps. Pure; any
// thread.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

namespace torv::sim::exact {

// `difference` is the first wheel's rim speed minus the second's. Called with a torque T: a
// negative difference adds T to the first wheel's torque and takes it from the second's, a
// positive one the other way, a zero one (either sign) changes nothing. Both may be one
// wheel's block (a one-wheel pair), which then gains and loses T in that order.
struct LockTransfer {
    torv::ee::F difference;
    TireForce& a;
    TireForce& b;

    void operator()(torv::ee::F torque) const {
        const int s = torv::ee::compare(difference, torv::ee::F{});
        if (s < 0) {
            a.torque = torv::ee::add(a.torque, torque);
            b.torque = torv::ee::sub(b.torque, torque);
        } else if (s > 0) {
            a.torque = torv::ee::sub(a.torque, torque);
            b.torque = torv::ee::add(b.torque, torque);
        }
    }
};

} // namespace torv::sim::exact
