#include "engine/sim/exact/car.h"
#include "game/sim/ai/field.h"

// Least forms of the parameter setup, the decisions, proximity and line queries: outputs stay zero, corner speeds
// are the car's top speed.

namespace kelv::sim::ai {

void Field::setup(Driver&) {}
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

} // namespace kelv::sim::ai
