#include "game/sim/collide/step_all.h"

#include "game/sim/rules/step_forms.h"

namespace kelv::sim::collide {

void step_all(std::vector<Body>&, std::vector<CarIn>&, const Walls&, std::vector<Hit>*) {
    rules::note_step_call("step_all");
}

} // namespace kelv::sim::collide
