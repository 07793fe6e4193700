// The rail line over the input: a host float lap length, then an RNW4 runway. The runway's
// RailLine, 60 rail steps of four cars driven by follow_line, and the licence rules read from
// the whole input. Nothing crashes or hangs; from a runway of modest finite figures every car
// state stays finite.
#include "game/course/runway.h"
#include "game/race/flow/license_rules.h"
#include "game/race/flow/rail_line.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

bool modest(float v) { return std::isfinite(v) && std::fabs(v) < 1.0e5f; }

bool modest_road(const kelv::course::Runway& r) {
    if (!modest(r.lap_length)) return false;
    for (const auto& v : r.vertices)
        if (!modest(v.x) || !modest(v.y) || !modest(v.z)) return false;
    for (const auto& c : r.checkpoints)
        for (const auto* p : {&c.first_side, &c.centre, &c.second_side})
            for (float v : *p)
                if (!modest(v)) return false;
    for (const auto& c : r.checkpoints)
        if (!modest(c.distance)) return false;
    for (const auto& p : r.places)
        if (!modest(p.x) || !modest(p.y) || !modest(p.z)) return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace kelv::race;
    const std::span<const std::uint8_t> all(data, size);
    const LicenseRules rules = LicenseRules::from_row(all);
    if (size < 140) check(rules.extra == -1 && rules.kind == 0);
    else check(rules.extra >= -1 && rules.rivals >= 0);
    if (size < 4) return 0;
    float lap = 0;
    std::memcpy(&lap, data, 4);
    kelv::course::Runway runway;
    try {
        runway = kelv::course::Runway::parse(all.subspan(4));
    } catch (const std::exception&) {
        return 0;
    }
    runway.lap_length = lap;
    RailSimulation sim(runway, std::vector<RailCar>(4, RailCar{2.5f, 0.75f, 0.75f, 0.3f, 0.3f, 70, 6, 8000, 5}));
    const RailLine& line = sim.line();
    if (line.usable()) check(line.points().size() > 2);
    std::vector<CarInput> inputs(4);
    for (int k = 0; k < 60; ++k) {
        for (std::size_t i = 0; i < 4; ++i)
            inputs[i] = follow_line(line, sim.cars()[i], static_cast<float>(i) - 1.5f, 0.25f * static_cast<float>(i));
        sim.step(inputs, 1.0f / 60);
    }
    if (modest_road(runway))
        for (const CarState& s : sim.cars())
            check(std::isfinite(s.position[0]) && std::isfinite(s.position[1]) && std::isfinite(s.position[2]) &&
                  std::isfinite(s.speed) && std::isfinite(s.engine_rpm) && std::isfinite(s.forward[0]));
    return 0;
}
