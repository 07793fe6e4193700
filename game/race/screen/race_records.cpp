// The records a live step keeps after the flow's step: the lap leaders and the lap popup,
// the player's wrong way, the split points, the sector times, the pit log, the g meter and
// the demonstration logs.

#include "game/race/screen/race_records.h"

#include "game/race/screen/race_run.h"

#include "engine/base/ee_float.h"
#include "engine/base/log.h"
#include "game/sim/ai/field.h"

#include <algorithm>
#include <cmath>

namespace kelv {

using torv::LogLevel;


bool takes_split_times(race::RunMode mode, std::size_t cars, std::int32_t laps, std::size_t points,
                       std::uint8_t release) {
    if (mode == race::RunMode::kLaps) return true;
    // Timed laps pass with any number of cars; the other modes need exactly one.
    if (mode != race::RunMode::kTimedLaps && cars != 1) return false;
    // Widened to 64 bits so that a huge lap count cannot overflow. Five laps with 2 points make 5
    // * 3 = 15, which passes the limit of 16 but not the limit of 4.
    const std::int64_t count = static_cast<std::int64_t>(std::max(laps, 1)) * (static_cast<std::int64_t>(points) + 1);
    return count <= (release == 2 ? 4 : 16);
}

// On a 1000 m lap, 100 to 90 is back by 10 and counts. 990 to 5 falls by 985, which is the line
// crossed forwards, and does not count. 5 to 990 rises by 985 and counts. No movement gives false.
bool went_backwards(float before, float now, float lap) {
    if (before > now) return before - now < lap / 2;
    return now - before > lap / 2;
}

// The order of the tests matters: a forward move or a near standstill clears the flag even when
// `keep` is set. `keep` just stops a backward move from changing it.
bool next_wrong_way(bool wrong_way, float before, float now, float lap, float speed, bool keep) {
    if (!went_backwards(before, now, lap)) return false;
    if (speed < 0.8333333f) return false;
    // Between the two speeds the old value holds, so the flag does not flicker as a car hovers
    // around one threshold.
    if (speed <= 1.3888888f || keep) return wrong_way;
    return true;
}

// The range is open at `before` and closed at `now`, so a point reached exactly counts once: with
// a point at 500, the move 490 to 500 passes it and 500 to 510 does not. A move that wraps over
// the line, 990 to 5, passes nothing.
std::vector<std::size_t> passed_points(std::span<const float> points, float before, float now) {
    std::vector<std::size_t> passed;
    for (std::size_t j = 0; j < points.size(); ++j)
        if (before < points[j] && points[j] <= now) passed.push_back(j);
    return passed;
}

// A gain of 0.1635 m/s along `side` in one step is 9.81 m/s², so the value is -1 and a meter at 0
// moves to -0.2.
float next_g_meter(float g_meter, const std::array<float, 3>& before, const std::array<float, 3>& now,
                   const std::array<float, 3>& side, std::optional<float> reported) {
    if (reported) return *reported / -9.81f;
    float along = 0;
    for (int k = 0; k < 3; ++k) along += (now[k] - before[k]) / (1.0f / 60.0f) * side[k];
    const float value = std::clamp(along / -9.81f, -4.0f, 4.0f);
    // Infinities were already cut to the range by the clamp, so this stops NaN, which would
    // otherwise stay in the meter through every later blend.
    if (!std::isfinite(value)) return g_meter;
    return g_meter + 0.2f * (value - g_meter);
}

// With the maps empty, the next car to complete a lap or pass a point becomes its leader again,
// and a new demonstration can log its end.
void Race::clear_records() {
    results.lap_leaders_.clear();
    results.split_leaders_.clear();
    results.split_progress_.clear();
    demo.end_logged_ = false;
}

// Most sections compare a value stored by the previous call with the current one and then
// overwrite it, so this must run once per step. A second call in the same step would see no
// movement.
void Race::keep_records(const race::RaceFlow::Events& events, std::int32_t countdown, bool computer) {
    const std::span<const race::CarState> cars = world->simulation->cars();
    // The simulation and the flow keep separate car lists; loops that read both stop at the
    // shorter one.
    const std::size_t count = std::min(cars.size(), flow.cars.size());
    const float lap = world->lap_length();
    const bool watching_other = bvex_mode && !replaying && !standing;
    // Car 0 is the watched car unless another one is being followed live.
    const std::size_t watched = watching_other ? static_cast<std::size_t>(bvex_recorder.focus_) : 0;
    const std::int64_t clock_ms = player_clock_ms();

    // The g meter.
    if (!cars.empty()) {
        const race::CarState& c = cars[0];
        // A session that keeps its own filtered acceleration of the car reports it.
        std::optional<float> reported;
        torv::ee::F own{};
        if (world->session && !world->session->cars().empty() && sim::ai::SessionCars(*world->session).lat_filter(0, own))
            reported = torv::ee::to_host(own);
        results.g_meter_ = next_g_meter(results.g_meter_, results.velocity_before_, c.velocity, c.side, reported);
        // Stored after its use above; the other way round the change would be zero on each step.
        results.velocity_before_ = c.velocity;
    }

    // Wrong way.
    if (!cars.empty()) {
        const race::CarState& c = cars[0];
        const float d = c.distance, p = license.distance_before_;
        // Stored even while the move is not judged, so the first judged move is one step long. A
        // negative `p` means there is no earlier distance.
        license.distance_before_ = d;
        if (p >= 0 && countdown <= 1) {
            const float speed =
                std::sqrt(c.velocity[0] * c.velocity[0] + c.velocity[1] * c.velocity[1] + c.velocity[2] * c.velocity[2]);
            const bool keep = computer || world->computer_drives_player || c.layout_wheels != 0 ||
                              player_finished() || (flow.since_go < 0 && in_rolling_start());
            results.wrong_way_ = next_wrong_way(results.wrong_way_, p, d, lap, speed, keep);
        }
    }

    // The demonstration's logs.
    if (demo.run_) {
        // player_finished() stays true after the end, so end_logged_ keeps this to one line per
        // run.
        if (player_finished() && !demo.end_logged_) {
            demo.end_logged_ = true;
            torv::log_message(LogLevel::Info,
                              "Drive: the demonstration %s ended at step %zu: %s %lld ms (recorded %d ms)",
                              demo.run_->name().c_str(), static_cast<std::size_t>(demo.step_ - 1),
                              license.test_failed_ ? "failed" : "timed", static_cast<long long>(flow.run_ms(0)),
                              static_cast<int>(demo.run_->demonstration().run_ms));
        }
        if (!flow.cars.empty() && std::find(events.lapped.begin(), events.lapped.end(), 0u) != events.lapped.end())
            torv::log_message(LogLevel::Info, "Drive: the demonstration %s: lap %d in %lld ms, at step %zu",
                              demo.run_->name().c_str(), flow.cars[0].laps,
                              static_cast<long long>(flow.cars[0].last_lap_ms),
                              static_cast<std::size_t>(demo.step_ - 1));
    }

    // Lap leaders.
    results.laps_seen_.resize(flow.cars.size(), 0);
    for (std::size_t i = 0; i < flow.cars.size(); ++i) {
        const std::int32_t n = flow.cars[i].laps;
        if (n <= static_cast<std::int32_t>(results.laps_seen_[i])) continue;
        results.laps_seen_[i] = static_cast<std::uint32_t>(n);
        // try_emplace leaves an existing entry alone, so the first car to complete lap n stays its
        // leader and later cars get that entry back. Cars that complete it in the same step are
        // taken in index order.
        const auto [entry, made] =
            results.lap_leaders_.try_emplace(n, Leader{flow.cars[i].mark_ms, static_cast<std::int64_t>(i)});
        // Leaders are kept for all cars, the gap for the watched one.
        if (i != watched) continue;
        if (made) {
            results.lap_gap_ms_ = 0;
            results.lap_gap_car_ = -1;
        } else {
            // With a leader's mark of 61200 ms and the watched car's 62050 ms, the gap is 850 ms.
            // A watched car that leads gets gap 0 and car -1 instead.
            results.lap_gap_ms_ = flow.cars[i].mark_ms - entry->second.time;
            results.lap_gap_car_ = static_cast<std::int32_t>(entry->second.car);
        }
    }

    // The lap popup.
    if (std::find(events.lapped.begin(), events.lapped.end(), static_cast<std::uint64_t>(watched)) != events.lapped.end() &&
        watched < flow.cars.size()) {
        results.since_end_ = 0;
        results.shown_laps_ = flow.cars[watched].laps;
        results.split_since_ = -1;
        // A test's result set by this step's judging stays shown.
        if (!events.player_finished) results.result_ms_ = -1;
    }

    const bool started = flow.since_go >= 0;
    // Split points.
    if (started && !results.split_points_.empty() &&
        takes_split_times(flow.setup().run_mode, flow.cars.size(), flow.setup().race_laps, results.split_points_.size(),
                          release)) {
        // New slots start at -1, which the test below reads as no earlier distance, so a car's
        // first step passes no points.
        results.split_last_.resize(count, -1);
        for (std::size_t i = 0; i < count; ++i) {
            const float p = results.split_last_[i], d = cars[i].distance;
            // Stored before the skips below, so a car that is passed over now still has a fresh
            // distance next time.
            results.split_last_[i] = d;
            const std::int32_t c = flow.cars[i].crossings;
            // Written as !(p >= 0) and !(d > p) so that NaN is rejected too. The second test also
            // drops standing still, reversing and the wrap at the line.
            if (!(p >= 0) || c < 1 || !(d > p) || flow.cars[i].finished) continue;
            for (const std::size_t j : passed_points(results.split_points_, p, d)) {
                // The key pairs the crossing count with the point, so each lap has its own leader
                // at each point.
                const auto [entry, made] = results.split_leaders_.try_emplace(
                    std::pair{c, static_cast<std::int32_t>(j)}, Leader{clock_ms, static_cast<std::int64_t>(i)});
                if (i != watched) continue;
                results.split_point_ = static_cast<std::int32_t>(j);
                results.split_lap_ms_ = flow.lap_ms(i);
                results.split_since_ = 0;
                if (made) {
                    results.split_gap_ms_ = 0;
                    results.split_gap_car_ = -1;
                } else {
                    results.split_gap_ms_ = clock_ms - entry->second.time;
                    results.split_gap_car_ = static_cast<std::int32_t>(entry->second.car);
                }
            }
        }
    }

    // Sector times.
    if (setup.conductor == 0 && started) {
        results.split_progress_.resize(count, {-1.0f, 0});
        const std::int32_t last = static_cast<std::int32_t>(results.splits_.lists().size()) - 1;
        for (std::size_t i = 0; i < count; ++i) {
            // A copy, not a reference: the slot is overwritten just below, and the old distance
            // and count are still needed.
            const auto [p, c0] = results.split_progress_[i];
            const float d = cars[i].distance;
            const std::int32_t c = flow.cars[i].crossings;
            results.split_progress_[i] = {d, c};
            if (!(p >= 0) || flow.cars[i].finished) continue;
            const auto car = static_cast<std::int32_t>(i);
            // A risen count means lap c0 has just ended, so its time goes to the last list. The
            // stretch before the first crossing has c0 = 0 and is left out.
            if (c0 < c && c0 >= 1) results.splits_.pass(car, c0, last, clock_ms);
            if (c >= 1 && p < d)
                for (const std::size_t j : passed_points(results.split_points_, p, d))
                    results.splits_.pass(car, c, static_cast<std::int32_t>(j), clock_ms);
        }
    }

    // The pit log.
    const std::int32_t mark = 0; // the session's car records carry no pit mark in this form
    const std::int32_t stage = world->pit_stage(0);
    // Logs changes alone, so a car that stays in one pit stage does not add a line per step.
    if (mark != results.pit_mark_seen_ || stage != results.pit_stage_seen_) {
        torv::log_message(LogLevel::Info, "Drive: the player's pit mark %d, pit stage %d at %.1f m, %.2f s", mark, stage,
                          cars.empty() ? 0.0 : static_cast<double>(cars[0].distance),
                          static_cast<double>(clock_ms) / 1000.0);
        results.pit_mark_seen_ = mark;
        results.pit_stage_seen_ = stage;
    }
}

} // namespace kelv
