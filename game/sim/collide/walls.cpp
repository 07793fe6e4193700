#include "game/sim/collide/walls.h"

#include "game/course/runway.h"
#include "game/sim/road_ground.h"

namespace kelv::sim::collide {

Walls::Walls(std::shared_ptr<const course::Runway> runway, std::shared_ptr<const RoadGround> road)
    : runway_(std::move(runway)), road_(std::move(road)) {}

void step_all(std::vector<Body>&, const std::vector<CarIn>&, const Walls& walls, std::vector<Hit>*) { ++walls.steps_; }

} // namespace kelv::sim::collide
