#include "game/sim/rules/fuel.h"

namespace kelv::sim::rules {

void masses(const torv::sim::exact::Car& car, const FuelState& fuel, F& mass, F& second_mass) {
    const F fuel_mass = torv::ee::mul(fuel.fuel_amount, F{0x3F3D70A3u}); // 0.74
    mass = torv::ee::add(car.p.mass, fuel_mass);
    second_mass = torv::ee::add(fuel.base_mass, fuel_mass);
}

void fuel_use(torv::sim::exact::Car&, FuelState&, std::uint8_t, F) {}

void fuel_economy(torv::sim::exact::Car&, FuelState&, unsigned) {}

} // namespace kelv::sim::rules
