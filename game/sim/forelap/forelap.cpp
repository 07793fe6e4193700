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

void wheel_steer(Car&, CarPart&, const Tables&) { note("wheel_steer"); }
void slip_ratios(Car&, CarPart&, const rules::WheelLayout&, const Tables&) { note("slip_ratios"); }
void dynamics(Car&, CarPart&, const torv::sim::exact::Statics&, const Tables&) { note("dynamics"); }
void brake_heat(Car&, const rules::WheelLayout&, const torv::sim::exact::BrakeHeatConsts&) { note("brake_heat"); }
void clear_hit(Car&) { note("clear_hit"); }
void proximity(std::vector<Car>&, Proximity&) { note("proximity"); }
void pad_rumble(Car&, const rules::WheelLayout&, std::array<std::uint8_t, 2>&) { note("pad_rumble"); }
void steer_force(Car&, FeelPart&, CarPart&, const ForceTables&, std::uint8_t, int) { note("steer_force"); }
void tire_effects(Car&, const rules::WheelLayout&, const rules::SlideTables&, std::uint8_t) {
    note("tire_effects");
}
std::uint8_t draw_mode(const Car&, int, int) {
    note("draw_mode");
    return 0;
}
bool hit_penalty(Car&, const std::array<std::uint8_t, 4>&, int, int, F, bool) {
    note("hit_penalty");
    return false;
}

} // namespace kelv::sim::forelap
