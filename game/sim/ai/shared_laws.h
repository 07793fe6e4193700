#pragma once

// Steps that the full edition's laws and the Forelap laws take operation for operation
// alike, written once. Console float arithmetic; pure apart from the record they are given.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"

namespace kelv::sim::ai {

// The steering moved toward target by at most step, never past it; equal stays.
torv::ee::F steer_toward(torv::ee::F steer, torv::ee::F target, torv::ee::F step);
// True when the car's speed is at most 0.25 km/h and its turn rate at most 3 degrees a second.
bool standing(const torv::sim::exact::Car& car);
// The corner's grip reach G × |r|, eased by a bank that leans against the turn.
torv::ee::F radius_reach(torv::ee::F grip, torv::ee::F radius, torv::ee::F bank);

} // namespace kelv::sim::ai
