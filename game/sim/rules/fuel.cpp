/*
 * Tracks a car's fuel, nitrous and economy figure in one FuelState shared by the functions.
 * fuel_start has to come first, since it sets the amounts, marks and timers the others count from.
 * fuel_use then takes a burn from each torque evaluation, and fuel_economy compares burnt and
 * dist_total with the marks left by its last sample. The masses don't follow the burn by
 * themselves: after fuel_use, masses must be called again for the lighter car.
 */
#include "game/sim/rules/fuel.h"

#include "engine/base/ee_constants.h"

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::mul;
using torv::ee::sub;

constexpr F kLitreMass{0x3F3D70A3u};    // 0.74
using torv::ee::constants::kSixty;
constexpr F kMinute = kSixty; // 60.0
using torv::ee::constants::kTwoPi; // 2π as stored
constexpr F kPowerUnit{0x45DB5612u};    // 7018.7588
constexpr F kBurnUnit{0x4A229900u};     // 2664000.0
using torv::ee::constants::kOne;
using torv::ee::constants::kHundredth;
constexpr F kLeastDistance = kHundredth; // 0.01
constexpr F kLeastFuel{0x358637BDu};     // 0.000001
constexpr F kMostFigure{0x4479BFFFu};    // 998.99994
constexpr std::uint8_t kSampleSteps = 30;

// A value with a zero exponent counts as zero.
bool positive(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) == 0; }
bool negative(F a) { return !torv::ee::is_zero(a) && (a.bits & 0x80000000u) != 0; }

} // namespace

void masses(const torv::sim::exact::Car& car, const FuelState& fuel, F& mass, F& second_mass) {
    // 50 litres add 37 mass units to both masses.
    const F fuel_mass = mul(fuel.fuel, kLitreMass);
    mass = add(car.p.mass, fuel_mass);
    second_mass = add(fuel.base_mass, fuel_mass);
}

void fuel_start(torv::sim::exact::Car& car, FuelState& fuel, std::uint8_t fuel_flag, std::uint8_t margin, F& mass,
                F& second_mass) {
    fuel.burnt = F{};
    fuel.burnt_mark = F{};
    fuel.distance_mark = F{};
    // A timer of 1 makes the first fuel_economy call take a sample instead of waiting for thirty.
    fuel.economy_timer = 1;
    fuel.economy = 0;
    if (fuel_flag != 0 && fuel.tank_litres != 0) {
        fuel.tank = torv::ee::from_int(fuel.tank_litres);
        const F left = sub(fuel.tank, torv::ee::from_int(margin));
        // A margin above the tank size leaves an empty tank: 5 litres less 10 gives 0.
        fuel.fuel = negative(left) ? F{} : left;
    } else {
        fuel.tank = F{};
        fuel.fuel = F{};
    }
    masses(car, fuel, mass, second_mass);
    if (positive(fuel.nitrous_strength)) fuel.nitrous_left = fuel.nitrous_capacity;
    fuel.nitrous_timer = 0;
    fuel.nitrous_power = F{};
}

void fuel_use(torv::sim::exact::Car& car, FuelState& fuel, std::uint8_t hybrid_kind, F torque) {
    if (hybrid_kind == 3) return;
    fuel.nitrous_power = F{};
    // The old count decides whether the burst acts, so the step that takes the timer from 1 to 0
    // still gets its nitrous.
    const std::uint8_t t0 = fuel.nitrous_timer;
    if (t0 != 0) fuel.nitrous_timer = static_cast<std::uint8_t>(t0 - 1);
    if (!positive(torque)) return;
    const F rpm = div(mul(car.omega, kMinute), kTwoPi);
    const F power = div(mul(torque, rpm), kPowerUnit);
    if (t0 != 0) {
        // The nitrous part is s / (s + 1) of the power: strength 0.5 at power 300 gives 100.
        fuel.nitrous_power = div(mul(power, fuel.nitrous_strength), add(fuel.nitrous_strength, kOne));
        const F left = sub(fuel.nitrous_left, mul(fuel.nitrous_power, car.dt));
        if (positive(left)) {
            fuel.nitrous_left = left;
        } else {
            fuel.nitrous_left = F{};
            fuel.nitrous_timer = 0;
        }
    }
    const F burn = mul(mul(div(fuel.consumption, kBurnUnit), power), car.dt);
    // The burn is counted without a tank or during a hold too, so the economy figure works there;
    // just the tank level is spared.
    fuel.burnt = add(fuel.burnt, burn);
    if (positive(fuel.tank) && car.hold == 0) {
        const F left = sub(fuel.fuel, burn);
        fuel.fuel = negative(left) ? F{} : left;
    }
}

void fuel_economy(torv::sim::exact::Car& car, FuelState& fuel, unsigned unit) {
    const std::uint8_t t = fuel.economy_timer;
    fuel.economy_timer = static_cast<std::uint8_t>(t - 1);
    if (t != 1) return;
    // If dist_total has wrapped since the last sample this is negative, and the figure for that
    // sample is 0.
    const F distance = sub(car.dist_total, fuel.distance_mark);
    const F burnt = sub(fuel.burnt, fuel.burnt_mark);
    fuel.economy = static_cast<std::int16_t>(economy_value(distance, burnt, unit));
    fuel.economy_timer = kSampleSteps;
    fuel.burnt_mark = fuel.burnt;
    fuel.distance_mark = car.dist_total;
}

std::uint16_t economy_value(F distance, F fuel, unsigned) {
    // Distance is tested before fuel, so a standing car that burns nothing shows 0, not 999.
    if (torv::ee::is_zero(distance) || compare(distance, kLeastDistance) < 0) return 0;
    if (torv::ee::is_zero(fuel) || compare(fuel, kLeastFuel) < 0) return 999;
    // 1000 metres on 0.1 litre gives 100, which stands for 10.0 km a litre.
    const F q = div(mul(distance, kLeastDistance), fuel);
    if (compare(q, kMostFigure) > 0) return 999;
    return static_cast<std::uint16_t>(torv::ee::to_int(q));
}

void keep_fuel_copies(const FuelState& fuel, StartExtra& start, AidExtra& aid) {
    start.fuel_copy = {fuel.tank, fuel.fuel};
    aid.capacity_copy = fuel.tank;
    aid.amount_copy = fuel.fuel;
}

} // namespace kelv::sim::rules
