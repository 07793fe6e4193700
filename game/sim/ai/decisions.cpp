#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"

// Least forms of the decisions, proximity, line queries and the Forelap drivers' operations: outputs stay zero,
// corner speeds are the car's top speed, a Forelap grid slot starts on line 6.

namespace kelv::sim::ai {

void Field::decide(Driver&) {}
void Field::idle(Driver&) {}
void Field::blip(Driver&, unsigned) {}
void Field::incidents_after(Driver&) {}

Field::F Field::corner_speed(const Driver& d, std::size_t) const {
    return d.car < view_->size() ? view_->record(static_cast<std::size_t>(d.car)).p.top_speed : F{};
}

Field::F Field::line_heading(const Driver&, int, F) const { return F{}; }

void Field::proximity() {}
void Field::rubber_band() {}

void Field::forelap_setup(Driver&) {}
void Field::forelap_start(Driver&, int) {}
int Field::forelap_grid_line(const Driver&, int) const { return 6; }
void Field::forelap_finish_event(Driver&) {}
void Field::forelap_release_hold(Driver&) {}

} // namespace kelv::sim::ai
