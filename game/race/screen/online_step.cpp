/*
 * Carries data between the local race and the online race around each live step. attach_online
 * prepares the pit log and the session; online_before_step then gives a clock that the caller must
 * keep and pass to online_after_step. The later hook sends out progress, pit services, input and
 * finishes, and applies the finishes claimed by others to the flow.
 */
#include "game/race/screen/online_step.h"

#include <algorithm>
#include <utility>

namespace kelv {

std::int64_t online_step_clock(std::int32_t countdown, std::int64_t flow_clock) {
    // With 50 ticks a step, a countdown of 3 gives 2 x -50 = -100; at 1 the flow's own clock takes
    // over.
    if (countdown > 1) return static_cast<std::int64_t>(countdown - 1) * -race::kTicksPerStep;
    return flow_clock;
}

std::vector<double> online_progress(const race::RaceFlow& flow, std::span<const race::CarState> cars, float lap_length) {
    // Sized by the flow and started at 0, so rows without a car in the world still have an entry.
    std::vector<double> progress(flow.cars.size(), 0.0);
    const double lap = static_cast<double>(lap_length);
    const std::size_t n = std::min(flow.cars.size(), cars.size());
    for (std::size_t i = 0; i < n; ++i) {
        const std::int32_t crossings = flow.cars[i].crossings;
        const double distance = static_cast<double>(cars[i].distance);
        // A car waiting behind the start line has a distance near the lap's end. At 4990 m of a
        // 5000 m lap with no crossing, progress is -10, not 4990.
        const double back = crossings <= 0 && distance > lap / 2 ? lap : 0.0;
        progress[i] = static_cast<double>(crossings) * lap + distance - back;
    }
    return progress;
}

void attach_online(net::NetRace* online, OnlineWorld world, const net::NetRace::TireChange& tire_change) {
    // The struct is passed by value but holds references, so these writes reach the world's own
    // switch and list.
    world.pit_log_on = online != nullptr;
    world.pit_log.clear();
    if (!online) return;
    online->set_tire_change(tire_change);
    if (world.session) online->attach(*world.session);
}

std::int64_t online_before_step(net::NetRace& online, const race::RaceFlow& flow) {
    const std::int64_t clock = online_step_clock(flow.hold_left, flow.clock);
    online.before_step(clock);
    return clock;
}

void online_after_step(net::NetRace& online, OnlineWorld world, race::RaceFlow& flow, const race::RaceFlow::Events& events,
                       std::int64_t clock_before, std::span<const race::CarState> cars, float lap_length,
                       const race::CarInput& input) {
    // Read again because the flow has stepped since clock_before was taken.
    const std::int64_t clock = online_step_clock(flow.hold_left, flow.clock);
    // 1. Progress.
    const std::vector<double> progress = online_progress(flow, cars, lap_length);
    online.set_progress(progress, static_cast<double>(lap_length));
    // 2. Remote cars' opacity.
    if (online.field && online.field->cars.size() >= 2)
        for (std::size_t i = 1; i < online.field->cars.size(); ++i) {
            // Slots added here start fully opaque; the loop begins at 1 and leaves the player's
            // car alone.
            if (world.car_opacities.size() < i + 1) world.car_opacities.resize(i + 1, 1.0f);
            world.car_opacities[i] = online.field->cars[i].ghost ? 0.5f : 1.0f;
        }
    // 3. Pit services.
    const std::vector<RaceWorld::PitEvent> events_now = std::exchange(world.pit_log, {});
    // The log was emptied as it was taken, so each event is sent once.
    for (const RaceWorld::PitEvent& e : events_now) {
        net::ServiceEvent service;
        // Events with flag 1 carry the clock after the step, the others the clock before it.
        service.time = static_cast<std::int32_t>(static_cast<std::uint32_t>(e.flag == 1 ? clock : clock_before));
        service.kind = e.kind;
        service.value = static_cast<std::int32_t>(e.payload);
        online.services.add(service);
    }
    online.services.end_step(clock);
    // 4. The player's snapshot.
    online.after_step(clock, input, flow.cars.empty() ? 0 : flow.cars[0].laps);
    // 5. This step's finishes.
    for (const std::uint64_t car : events.finished) {
        if (car >= flow.cars.size()) continue;
        if (car == 0) {
            // Milliseconds become ticks: 90000 ms is sent as 270000. A negative time is sent as
            // -1, without scaling.
            const std::int64_t total_ms = flow.run_ms(0);
            online.finished(flow.cars[0].finish_ticks, total_ms < 0 ? -1 : total_ms * 3);
        } else {
            online.observed_finish(static_cast<std::size_t>(car), flow.cars[car].finish_ticks);
        }
    }
    // 6. Claimed finishes.
    const std::vector<net::FinishClaim> claims = std::exchange(online.claims, {});
    // The reverse conversion: a total of 270001 ticks becomes 90000 ms, and a negative total stays
    // -1.
    for (const net::FinishClaim& claim : claims)
        flow.claim_finish(claim.car, claim.clock, claim.total >= 0 ? claim.total / 3 : -1);
}

} // namespace kelv
