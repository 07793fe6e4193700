// The Forelap HUD's hybrid monitor values.

#include "game/race/screen/forelap_hybrid.h"

#include <cmath>
#include <vector>

namespace kelv::race {

// The pointer leads into the session's own vector, so it must not be kept past a change to
// car_parts.
const sim::forelap::CarPart* player_forelap_part(const sim::Session& session) {
    const std::vector<sim::forelap::CarPart>& parts = session.forelap_model.car_parts;
    if (session.step_set() != sim::Session::StepSet::forelap || parts.empty() || session.sim_cars.empty())
        return nullptr;
    return &parts[0];
}

std::int32_t run_mileage(const torv::sim::exact::Car& car, const sim::forelap::CarPart& part) {
    return car.p.d.kind == 3 ? sim::forelap::mileage(part.fuel_mark, part.dist_mark) : 0;
}

void put_hybrid(ForelapHud::Extra& extra, const torv::sim::exact::Car& car, const sim::forelap::CarPart& part,
                std::int32_t test_rule) {
    extra.hybrid = car.p.d.kind == 3;
    extra.flow_flags = part.hybrid.status();
    // Rounds to the nearest eighth: a charge of 0.3 gives 2.4, then 2.9, cut to 2, and so 0.25.
    extra.battery = std::trunc(torv::ee::to_host(part.hybrid.charge()) * 8.0f + 0.5f) / 8.0f;
    extra.fuel_used = torv::ee::to_host(part.fuel_total) / 740.0f;
    // The drive kind is tested first, so another car shows 0 whatever the rule. The figures are
    // whole tenths: 123 is shown as 12.3.
    if (!extra.hybrid) extra.mileage = 0;
    else if (test_rule >= 1) extra.mileage = static_cast<float>(run_mileage(car, part)) * 0.1f;
    else extra.mileage = static_cast<float>(part.mileage) * 0.1f;
}

} // namespace kelv::race
