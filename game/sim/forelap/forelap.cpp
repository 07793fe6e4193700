#include "game/sim/forelap/forelap.h"

namespace kelv::sim::forelap {

namespace {

void note(const char* name) {
    auto& c = calls();
    if (c.size() < 4096) c.emplace_back(name);
}

} // namespace

std::vector<std::string>& calls() {
    thread_local std::vector<std::string> c;
    return c;
}

Collision::Collision(std::shared_ptr<const torv::course::Road>, const std::vector<Car>&) { note("collision"); }

void Collision::step(std::vector<Car>&, std::vector<Contact>&, std::vector<Hit>&) { note("collision_step"); }

void clear_hit(Car&) { note("clear_hit"); }
void proximity(std::vector<Car>&, Proximity&) { note("proximity"); }
bool hit_penalty(Car&, const std::array<std::uint8_t, 4>&, int, int, F, bool) {
    note("hit_penalty");
    return false;
}

} // namespace kelv::sim::forelap
