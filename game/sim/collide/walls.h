#pragma once

// The course's wall index for the collision step, and the step of all bodies. Least form:
// the index keeps the course and the step moves nothing; each step is counted in `steps`.
//
// Threads: a Walls is read-only once built; step_all on one body vector at a time.

#include "game/sim/collide/body.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace kelv::course {
struct Runway;
}
namespace kelv::sim {
class RoadGround;
}

namespace kelv::sim::collide {

class Walls {
public:
    Walls(std::shared_ptr<const course::Runway> runway, std::shared_ptr<const RoadGround> road);

    const course::Runway* runway() const { return runway_.get(); }
    std::uint64_t steps() const { return steps_; }

private:
    friend void step_all(std::vector<Body>&, const std::vector<CarIn>&, const Walls&, std::vector<Hit>*);
    std::shared_ptr<const course::Runway> runway_;
    std::shared_ptr<const RoadGround> road_;
    mutable std::uint64_t steps_ = 0;
};

void step_all(std::vector<Body>& bodies, const std::vector<CarIn>& inputs, const Walls& walls, std::vector<Hit>* hits);

} // namespace kelv::sim::collide
