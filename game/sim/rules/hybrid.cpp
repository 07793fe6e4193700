#include "game/sim/rules/hybrid.h"

#include "game/sim/program.h"
#include "game/sim/rules/engine.h"

namespace kelv::sim::rules {

HybridTables hybrid_tables(const Program&) { return HybridTables{}; }

MotorTables motor_tables(const Program& program) {
    MotorTables m;
    for (std::uint32_t i = 0; i < m.bytes.size(); ++i) m.bytes[i] = program.b(kMotorTablesAt + i);
    const F two = torv::ee::from_int(2);
    const F b0 = torv::ee::from_int(m.bytes[0]);
    const F b1 = torv::ee::from_int(m.bytes[1]);
    const F b7 = torv::ee::from_int(m.bytes[7]);
    m.capacity = torv::ee::mul(b7, torv::ee::add(torv::ee::mul(two, b0), b1));
    return m;
}

F hybrid_box(torv::sim::exact::Car&, const HybridCar&, HybridState&, const HybridTables&, std::uint16_t) { return F{}; }

F hybrid_box(torv::sim::exact::Car&, DriveExtra&, HybridState&, const HybridTables&, std::uint16_t) { return F{}; }

F motor_engine_throttle(const torv::sim::exact::Car& car, const MotorTables&) { return car.throttle; }

F rear_motor(torv::sim::exact::Car&, HybridState&, const MotorTables&) { return F{}; }

F idle_charge(torv::sim::exact::Car& car, DriveExtra& extra, const MotorTables&) {
    return engine_torque(car, extra, car.throttle);
}

void front_motors(torv::sim::exact::Car&, DriveExtra&, const TireExtra&, const WheelLayout&, const MotorTables&) {}

} // namespace kelv::sim::rules
