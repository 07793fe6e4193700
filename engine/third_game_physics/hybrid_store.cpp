/*
 * Keeps the hybrid's energy and flow meter as raw bytes in the car and moves both together.
 * Charging and drawing first step the meter by the requested amount, then bound the store and
 * report what really went in or out, which callers can use to scale their torque. hybrid_start has
 * to run before the first step, since it sets the store and clears the meter.
 */
#include "engine/third_game_physics/hybrid_store.h"

#include "engine/third_game_physics/console_ops.h"

namespace torv::sim::exact {

namespace {

constexpr std::size_t kEnergyAt = 0, kAuxAt = 4, kFlowAt = 5;

// amount x flow_scale truncated to whole meter steps, added and held to -100..100.
void flow(Car& car, const Hybrid& h, F amount) {
    // Truncation drops amounts under one meter step, so 0.9 adds nothing and no remainder is
    // carried over. The 64-bit sum cannot overflow before it is held.
    const std::int64_t sum = std::int64_t{hybrid_flow(car)} + ee::to_int(ee::mul(amount, h.r_per_t));
    set_hybrid_flow(car, static_cast<std::int8_t>(sum < -100 ? -100 : sum > 100 ? 100 : sum));
}

} // namespace

F hybrid_store(const Car& car) {
    const auto& s = car.later.special;
    return std::uint32_t{s[kEnergyAt]} | std::uint32_t{s[kEnergyAt + 1]} << 8 | std::uint32_t{s[kEnergyAt + 2]} << 16 |
           std::uint32_t{s[kEnergyAt + 3]} << 24;
}

void set_hybrid_store(Car& car, F energy) {
    for (std::size_t k = 0; k < 4; ++k) car.later.special[kEnergyAt + k] = static_cast<std::uint8_t>(energy.bits >> (8 * k));
}

std::uint8_t special_aux(const Car& car) { return car.later.special[kAuxAt]; }
void set_special_aux(Car& car, std::uint8_t value) { car.later.special[kAuxAt] = value; }
std::int8_t hybrid_flow(const Car& car) { return static_cast<std::int8_t>(car.later.special[kFlowAt]); }
void set_hybrid_flow(Car& car, std::int8_t value) { car.later.special[kFlowAt] = static_cast<std::uint8_t>(value); }

bool hybrid_car(const Car& car, const Hybrid& h) {
    return h.present != 0 && car.p.d.layout == 7 && static_cast<int>(car.emulation.follows(Rule::layout7_step)) > 2;
}

void hybrid_start(Car& car, const Hybrid& h) {
    set_hybrid_store(car, ee::is_zero(h.power) ? F(h.power.bits & ee::kSignBit) : ee::mul(kOne, h.power));
    set_special_aux(car, 0);
    set_hybrid_flow(car, 0);
}

F hybrid_charge(Car& car, const Hybrid& h, F amount) {
    const F old = hybrid_store(car);
    flow(car, h, amount);
    const F sum = ee::add(old, amount);
    if (h.power >= sum) {
        set_hybrid_store(car, sum);
        return amount;
    }
    set_hybrid_store(car, h.power);
    // With a capacity of 100, a store of 95 and an amount of 10, the sum is 105 and 5 is returned,
    // though the meter moved by the full 10.
    return ee::sub(amount, ee::sub(sum, h.power));
}

F hybrid_draw(Car& car, const Hybrid& h, F amount) {
    const F old = hybrid_store(car);
    flow(car, h, -amount);
    if (old < amount) {
        set_hybrid_store(car, F{});
        return ee::sub(amount, ee::sub(amount, old));
    }
    set_hybrid_store(car, ee::sub(old, amount));
    return amount;
}

F hybrid_level(const Car& car, const Hybrid& h) {
    const F energy = hybrid_store(car);
    const F low = h.power_shares[0], high = h.power_shares[1];
    if (energy >= high) return kOne;
    if (low >= energy) return F{};
    // Both tests above have failed, so low < energy < high and the divisor is above zero even when
    // the settings hold equal levels.
    return ee::div(ee::sub(energy, low), ee::sub(high, low));
}

} // namespace torv::sim::exact
