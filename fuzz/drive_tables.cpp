// The hybrid drive's and the electric motors' tables read from program bytes of any content,
// then the hybrid gearbox and the motor steps on fuzzed car records: nothing may read outside
// the tables or records (the sanitizers watch), `charge` must stay within 0..1 and the motor
// store within 0..capacity (traps otherwise). The store's bound holds for step times and
// full-throttle torques that are not negative, so those two are taken by magnitude.
// Input: a flags byte (bit 0 the full edition); the full edition's window [0x620400,
// 0x620D00) and the Forelap edition's [0x504500, 0x504700); 27 motor bytes; a car record;
// then steps to the end, each a throttle, a brake, a speed and an energy word, an rpm
// half-word and a gear byte.

#include "fuzz/support/rules_input.h"
#include "engine/sim/exact/lookup.h"
#include "game/sim/rules/drive_start.h"
#include "game/sim/rules/engine.h"
#include "game/sim/rules/hybrid.h"

#include <array>
#include <memory>
#include <span>

using namespace kelv;
namespace rules = kelv::sim::rules;
using torv::ee::F;

namespace {

constexpr std::uint32_t kFullLoad = 0x620400, kFullEnd = 0x620D00;
constexpr std::uint32_t kForelapLoad = 0x504500, kForelapEnd = 0x504700;

template <std::uint32_t Load, std::uint32_t End>
sim::Program window(fuzz::RulesInput& in, bool full) {
    const std::shared_ptr<torv::CoreImage>& image = fuzz::window_image<Load, End>();
    for (std::uint8_t& b : image->memory) b = in.byte();
    sim::Program p;
    p.image = image;
    p.base = Load;
    p.full_game = full;
    return p;
}

F magnitude(F a) { return F{a.bits & 0x7FFFFFFFu}; }

bool in_range(F v, F lo, F hi) { return torv::ee::compare(v, lo) >= 0 && torv::ee::compare(v, hi) <= 0; }

void check_charge(const rules::HybridState& s) {
    if (!in_range(s.charge(), F{}, F{0x3F800000u})) __builtin_trap();
}

void check_store(const rules::HybridState& s, const rules::MotorTables& m) {
    if (!in_range(s.store(), F{}, m.capacity)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::RulesInput in(data, size);
    const bool full = (in.byte() & 1) != 0;
    const sim::Program full_program = window<kFullLoad, kFullEnd>(in, full);
    const sim::Program forelap_program = window<kForelapLoad, kForelapEnd>(in, false);
    const rules::HybridTables hybrid = rules::hybrid_tables(full_program);
    const rules::HybridTables forelap = rules::hybrid_tables(forelap_program, rules::kForelapHybridTablesAt);
    std::array<std::uint8_t, rules::kMotorTableBytes> bytes{};
    for (auto& b : bytes) b = in.byte();
    const rules::MotorTables from_bytes = rules::motor_tables(std::span<const std::uint8_t, 27>(bytes));
    const rules::MotorTables motors = rules::motor_tables(full_program);

    auto record = std::make_unique<sim::Record>();
    in.record(*record);
    auto& car = record->car;
    auto& drive = record->extra.drive;
    car.dt = magnitude(car.dt);
    car.torque_wot = magnitude(car.torque_wot);
    const bool electric = (bytes[0] & 1) != 0;
    const rules::MotorTables& m = (bytes[1] & 1) != 0 ? from_bytes : motors;
    if (electric) rules::motor_start(drive.hybrid, m);

    int burns = 0;
    rules::HybridCar hc;
    hc.kind = drive.d.x247;
    hc.axle = drive.d.driven_axle;
    hc.gear_ratio = drive.d.ratio[car.gear < 10 ? car.gear : 9];
    hc.engine_torque_at = [&](F t) { return rules::engine_torque(car, drive, t); };
    hc.engine_speed_for_power = [&](F p) {
        const auto t = rules::hybrid_engine_speeds(drive.e.torque);
        return torv::sim::exact::lookup_bisect(t.n, t.x.data(), t.y.data(), p);
    };
    hc.burnt = &drive.fuel.burnt;
    hc.per_hour = 1;
    hc.on_burn = [&burns] { ++burns; };

    for (int step = 0; step < 64 && in.left() > 0; ++step) {
        car.throttle = in.f();
        car.brake_pedal = in.f();
        car.speed = in.f();
        const F energy = magnitude(in.f());
        car.rpm = static_cast<std::int16_t>(in.byte() | in.byte() << 8);
        car.gear = in.byte();
        rules::hybrid_clutch_request(car);
        if (!electric) {
            (void)rules::hybrid_box(car, drive, drive.hybrid, (step & 1) != 0 ? forelap : hybrid, drive.e.idle);
            check_charge(drive.hybrid);
            (void)rules::hybrid_box(car, hc, drive.hybrid, hybrid, static_cast<std::uint16_t>(car.rpm));
            check_charge(drive.hybrid);
            (void)rules::motor_torque(car.gear, car.speed);
            (void)rules::battery_charge(car.throttle, car.speed, car.gear, car.dt);
            continue;
        }
        rules::front_motors(car, drive, record->extra.tire, record->layout, m);
        check_store(drive.hybrid, m);
        (void)rules::rear_motor(car, drive.hybrid, m);
        check_store(drive.hybrid, m);
        (void)rules::idle_charge(car, drive, m);
        check_store(drive.hybrid, m);
        (void)rules::motor_engine_throttle(car, m);
        (void)rules::motor_wanted_lateral(car, record->extra.tire, record->layout);
        (void)rules::motor_demand(car, drive.hybrid, m);
        (void)rules::motor_level(drive.hybrid, m);
        (void)((step & 1) != 0 ? rules::motor_charge(drive.hybrid, m, energy) : rules::motor_draw(drive.hybrid, m, energy));
        check_store(drive.hybrid, m);
    }
    return burns < 0;
}
