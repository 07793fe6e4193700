/*
 * Runs the rules of a race from the cars' distances along the lap: the start hold, line crossings,
 * laps, times, finishes and running order. begin() resets the state from a setup, then step()
 * advances it by one fixed step, comparing each car's previous distance with its new one. cross()
 * decides what that movement means and hands starts to start_car() and finishes to end_car(),
 * which record times and fill the step's events. The clock counts thirds of a millisecond, 50 to a
 * step, so times are divided by 3 on the way to milliseconds. The queries at the end read the
 * records and the order that the last sort left.
 */
#include "game/race/flow/race_flow.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kelv::race {

namespace {

using torv::ee::F;

using torv::ee::constants::kHalf;
// The ticks of a step as a console float (whole numbers convert exactly).
constexpr F kStepTicks{std::bit_cast<std::uint32_t>(static_cast<float>(kTicksPerStep))};
// back_crossings stops growing here, so a car reversing over the line again and again cannot run
// the counter up without bound.
constexpr std::uint8_t kMaxBackCrossings = 250;

// Positions are compared as console floats, like the sums they are compared with, so a decision at
// the very edge agrees with the arithmetic.
bool ee_lt(F a, F b) { return torv::ee::compare(a, b) < 0; }
bool ee_le(F a, F b) { return torv::ee::compare(a, b) <= 0; }
bool ee_gt(F a, F b) { return torv::ee::compare(a, b) > 0; }

// The integer part of part / whole × 50.
std::int64_t step_ticks(F part, F whole) {
    // Dividing before scaling fixes where rounding happens. A part of 30 in a whole of 120 is 0.25
    // of the step, 12.5 ticks, returned as 12.
    const F fraction = torv::ee::div(part, whole);
    const F scaled = torv::ee::mul(fraction, kStepTicks);
    return torv::ee::to_int(scaled);
}

// Negative means no time. Compared raw, -1 would sort ahead of real times.
std::int64_t time_or_none(std::int64_t ms) { return ms < 0 ? kNoTimeMs : ms; }

} // namespace

// Steps run at 60 a second, so 600 is ten seconds and 480 eight. The timed start multiplies in 64
// bits and caps the result: 40,000,000 seconds would be 2.4 billion steps, more than an int32
// holds. Negative seconds count as 0.
int start_hold_steps(StartType type, std::int32_t seconds) {
    switch (type) {
    case StartType::kStanding: return 600;
    case StartType::kStandingShort: return 480;
    case StartType::kStandingTimed: return static_cast<int>(std::min<std::int64_t>(std::max(seconds, 0) * std::int64_t{60}, INT32_MAX));
    default: return 0;
    }
}

// Tells whether a car placed on the track already counts as over the line (1) or has still to
// cross it (0). On a lap of 4000 without marks or point, a car at 100 gets 1 and one at 3900,
// waiting behind the line, gets 0. With 0, its first crossing is a start and not a lap.
std::int32_t start_crossings_at(std::span<const float> marks, float lap_length, float point, float distance) {
    // Written as a negation so that a NaN length also returns 0.
    if (!(lap_length > 0)) return 0;
    for (float m : marks)
        if (distance < m) return 1;
    if (point >= 0 && distance < point) return 1;
    return distance < lap_length * 0.5f ? 1 : 0;
}

RaceFlow::RaceFlow(const FlowSetup& setup, std::span<const CarState> states) { begin(setup, states); }

void RaceFlow::begin(const FlowSetup& setup, std::span<const CarState> states) {
    setup_ = setup;
    const std::size_t n = states.size();
    cars.assign(n, CarRecord{});
    for (std::size_t i = 0; i < n; ++i) {
        CarRecord& r = cars[i];
        r.distance = states[i].distance;
        if (i < setup_.start_crossings.size())
            r.crossings = setup_.start_crossings[i];
        else if (setup_.count_from_position)
            r.crossings = start_crossings_at(setup_.start_marks, setup_.lap_length, setup_.target_point, r.distance);
        // Overrides both sources above. The per-car lists may be shorter than the field; cars past
        // their end keep the record's defaults.
        if (i < setup_.line_taken.size() && setup_.line_taken[i]) r.crossings = 1;
        if (i < setup_.timed_from_point.size()) r.point_state = setup_.timed_from_point[i];
        if (i < setup_.start_back.size()) r.back_crossings = setup_.start_back[i];
    }
    qualify_order.clear();
    // Qualifying order is used only with exactly one key per car. An empty qualify_order is what
    // start_car, sort_order and lap_ms take to mean an ordinary race.
    if (setup_.qualify_keys.size() == n && n > 0) {
        qualify_order.resize(n);
        for (std::size_t i = 0; i < n; ++i) qualify_order[i] = i;
        std::stable_sort(qualify_order.begin(), qualify_order.end(), [&](std::uint64_t a, std::uint64_t b) {
            return setup_.qualify_keys[a] < setup_.qualify_keys[b];
        });
    }
    go_request = false;
    claims.clear();
    hold_left = hold_steps = start_hold_steps(setup_.start_type, setup_.hold_seconds);
    clock = 0;
    finishers = 0;
    player_finished_steps = -1;
    const bool moving =
        setup_.start_type == StartType::kOnTheMove || setup_.start_type == StartType::kOnTheMoveOwnTimes;
    // -1 means the go is still to come; from 0 on it counts steps since the go.
    since_go = moving || hold_left != 0 ? -1 : 0;
    // A moving start without own start times leaves the clock stopped until start_car sees the
    // first car cross.
    clock_running = setup_.start_type != StartType::kOnTheMove || setup_.own_start_times;
    order.resize(n);
    // Must come after the records are filled, because the sort reads crossings and, in qualifying,
    // best times.
    sort_order(states);
}

RaceFlow::Events RaceFlow::step(std::span<const CarState> states) {
    Events ev;
    // A list of the wrong length changes nothing: the clock stands still and no event is reported.
    if (states.size() != cars.size()) return ev;
    if (go_request) {
        go_request = false;
        if (since_go < 0) {
            ev.go = true;
            since_go = 0;
        }
    }
    // Taken before the crossings, which may themselves give the go, and after the request above. A
    // requested go outside a hold therefore ends this step at 1, while a go from the end of the
    // hold or from a crossing ends it at 0.
    const std::int32_t since_go_before = since_go;
    const bool held = hold_left > 0;
    if (held) {
        const std::int32_t old = hold_left--;
        if (hold_left != 0) {
            // Beeps fall where hold_left reaches 180, 120 and 60, that is three, two and one
            // seconds before the go.
            if (old <= 240 && hold_left % 60 == 0) ev.count_beep = true;
            // Distances are kept current during the hold, so the first crossing test after it
            // spans a single step.
            for (std::size_t i = 0; i < cars.size(); ++i) cars[i].distance = states[i].distance;
            return ev;
        }
        // The step that ends the hold goes on below: it tests crossings and advances the clock
        // like a normal one.
        ev.go = true;
    }
    if (setup_.lap_length > 0) {
        for (std::size_t i = 0; i < cars.size(); ++i) {
            // cross() needs the old distance, so the record is updated after it. The clock is also
            // advanced later, so inside cross() it still shows the time at the start of the step.
            cross(i, cars[i].distance, states[i].distance, ev);
            cars[i].distance = states[i].distance;
        }
    }
    if (clock_running) clock = clock >= kClockCeilingFrom ? kClockCeiling : clock + kTicksPerStep;
    if (!held && since_go_before >= 0)
        since_go = since_go_before == INT32_MAX ? INT32_MAX : since_go_before + 1;
    else if (ev.go)
        since_go = 0;
    // Skipped in the step of the finish itself, so that step ends with the count at 0.
    if (player_finished_steps >= 0 && !ev.player_finished && player_finished_steps < INT32_MAX)
        ++player_finished_steps;
    sort_order(states);
    return ev;
}

// Reads one step's movement from a to b. A fall of more than half a lap is the line crossed
// forwards, a rise of more than half a lap is the line crossed backwards, and a smaller rise is
// driving on, which may pass the start or target point. Smaller falls are reversing and change
// nothing. On a lap of 4000, 3990 to 10 is a forward crossing and 10 to 3990 a backward one.
void RaceFlow::cross(std::size_t i, float a_host, float b_host, Events& ev) {
    CarRecord& r = cars[i];
    // A distance that is not a number or not finite says nothing about the line.
    if (!std::isfinite(a_host) || !std::isfinite(b_host)) return;
    const F a = torv::ee::from_host(a_host);
    const F b = torv::ee::from_host(b_host);
    const F lap = torv::ee::from_host(setup_.lap_length);
    const F half = torv::ee::mul(lap, kHalf);
    if (ee_gt(a, b)) {
        const F ahead = torv::ee::add(b, half);
        if (!ee_lt(ahead, a)) return;
        // A car that reversed over the line must first undo that. This crossing pays one back and
        // earns neither a lap nor a time.
        if (r.back_crossings > 0) {
            --r.back_crossings;
            return;
        }
        if (r.finished) return;
        // Distance left to the line over distance covered gives the moment within the step. From
        // 3990 to 10 on a lap of 4000 that is 10 / 20, so 25 ticks after the clock.
        const F before = torv::ee::sub(lap, a);
        const F whole = torv::ee::add(before, b);
        const std::int64_t t = clock + step_ticks(before, whole);
        const std::int64_t t_ms = t / 3;
        const std::int32_t crossed_before = r.crossings;
        if (r.crossings < INT32_MAX) ++r.crossings;
        // The first crossing starts the car and completes no lap. From then on, crossed_before
        // equals the number of the lap just completed.
        if (crossed_before == 0) {
            start_car(i, t_ms, ev);
            return;
        }
        if (r.laps < INT32_MAX) ++r.laps;
        const RunMode mode = setup_.run_mode;
        if (mode == RunMode::kLaps || mode == RunMode::kTimedLaps || cars.size() <= 1) {
            r.last_lap_ms = t_ms - r.mark_ms;
            if (r.best_lap_ms < 0 || r.best_lap_ms > r.last_lap_ms) r.best_lap_ms = r.last_lap_ms;
            ev.lapped.push_back(i);
        }
        if (mode == RunMode::kLaps) {
            // The order is still the one sorted at the end of the previous step, as sorting
            // follows the crossings.
            const std::size_t leader = order.empty() ? i : order.front();
            const bool leader_done = leader < cars.size() && cars[leader].finished;
            const bool laps_done = setup_.race_laps > 0 && crossed_before >= setup_.race_laps;
            const bool time_done = setup_.time_limit_ms > 0 && t_ms >= setup_.time_limit_ms && leader == i;
            // Once the leader has finished, other cars end at their next counted crossing,
            // whatever their lap. The time limit ends the race through the leader alone. With
            // race_laps 3 a car that began at 0 crossings ends on its fourth.
            if (leader_done || laps_done || time_done) end_car(i, t, ev);
            // This mode alone moves the mark at each lap, so in the others it stays at the start
            // and run_ms can measure from it.
            r.mark_ms = t_ms;
        } else if (mode == RunMode::kTimedCrossings || mode == RunMode::kTimedLaps) {
            if (crossed_before == setup_.race_laps) end_car(i, t, ev);
        }
        return;
    }
    const F behind = torv::ee::add(a, half);
    if (ee_lt(behind, b)) {
        if (r.back_crossings < kMaxBackCrossings) ++r.back_crossings;
        return;
    }
    // The points count only for a car that is under way, has no backward crossing to pay back and
    // is not finished.
    if (r.back_crossings != 0 || r.crossings < 1 || r.finished) return;
    // Both tests below require a < point <= b. A car standing still never meets that, so it does
    // not reach the division by d. Leaving a out and taking b in also means a car stopping exactly
    // on a point triggers it once.
    const F d = torv::ee::sub(b, a);
    const F start_point = torv::ee::from_host(setup_.start_point);
    if (r.point_state == 1 && setup_.start_point > 0 && ee_lt(a, start_point) && ee_le(start_point, b)) {
        const std::int64_t ticks = step_ticks(torv::ee::sub(start_point, a), d);
        // start_car sets the mark of an own-times start only in state 0, so the state is lowered
        // for the call. Ending at 2 keeps the point from starting the car again.
        r.point_state = 0;
        start_car(i, (clock + ticks) / 3, ev);
        r.point_state = 2;
    }
    const F target = torv::ee::from_host(setup_.target_point);
    if (setup_.target_point > 0 && (setup_.run_mode == RunMode::kToPoint || setup_.machine_test != 0) &&
        ee_lt(a, target) && ee_le(target, b)) {
        const std::int64_t ticks = step_ticks(torv::ee::sub(target, a), d);
        end_car(i, clock + ticks, ev);
        // Must follow end_car, because run_ms reads the finish time stored there.
        if (setup_.machine_test != 0) r.best_lap_ms = run_ms(i);
    }
}

// Records a car's start at t_ms and, depending on the start type, sets its mark, starts the clock
// or gives the go. Called for a first crossing of the line and for passing the start point.
void RaceFlow::start_car(std::size_t i, std::int64_t t_ms, Events& ev) {
    CarRecord& r = cars[i];
    ev.started.push_back(i);
    // In qualifying a start sets just the car's own mark; the clock and the go are left alone.
    if (!qualify_order.empty()) {
        r.mark_ms = t_ms;
        return;
    }
    const StartType type = setup_.start_type;
    if (type == StartType::kOnTheMove) {
        if (setup_.own_start_times) {
            // Both begin equal, but the mark moves with the laps of a lap race while start_ms
            // stays for run_ms.
            r.mark_ms = r.start_ms = t_ms;
            ev.clock_started = i == setup_.player;
        }
        // The first car over starts the clock for the whole field. step() advances the clock after
        // the crossings, so this step is already counted in it.
        if (!clock_running) {
            clock_running = true;
            ev.clock_started = true;
        }
    } else if (type == StartType::kOnTheMoveOwnTimes) {
        // A car in state 1 gets no mark at the line, since its time begins at the start point.
        if (r.point_state == 0) r.mark_ms = setup_.clock_start || setup_.clock_start_also ? 0 : t_ms;
    }
    const bool moving = type == StartType::kOnTheMove || type == StartType::kOnTheMoveOwnTimes;
    if (moving && i == setup_.player && since_go < 0) {
        ev.go = true;
        since_go = 0;
    }
}

void RaceFlow::end_car(std::size_t i, std::int64_t t, Events& ev) {
    CarRecord& r = cars[i];
    r.finished = true;
    r.finish_place = finishers++;
    r.line_ticks = t;
    // A claimed time replaces the measured one, which stays in line_ticks. With claims present,
    // the places given by order of arrival are then worked out again.
    r.finish_ticks = i < claims.size() && claims[i] >= 0 ? claims[i] : t;
    if (!claims.empty()) order_finishers();
    ev.finished.push_back(i);
    if (i == setup_.player) {
        ev.player_finished = true;
        player_finished_steps = 0;
    }
}

// Takes a finish time reported for another car. It may come before or after that car's finish
// here: the stored claim is used by end_car later, or finish_ticks is replaced at once.
void RaceFlow::claim_finish(std::size_t car, std::int64_t ticks, std::int64_t best_ms) {
    // Car 0 is the local player's, finished here; others' claims never move it.
    if (car == 0 || car >= cars.size()) return;
    // New entries are -1, no claim; claims already made are kept.
    claims.resize(cars.size(), -1);
    claims[car] = ticks;
    if (best_ms >= 0) cars[car].best_lap_ms = best_ms;
    // A claim of no time leaves the car's own crossing time.
    if (cars[car].finished && ticks >= 0) cars[car].finish_ticks = ticks;
    order_finishers();
}

// Renumbers the finished cars from 0: more crossings first, then the earlier finish time, then the
// lower index.
void RaceFlow::order_finishers() {
    std::vector<std::size_t> done;
    for (std::size_t i = 0; i < cars.size(); ++i)
        if (cars[i].finished) done.push_back(i);
    std::stable_sort(done.begin(), done.end(), [&](std::size_t a, std::size_t b) {
        if (cars[a].crossings != cars[b].crossings) return cars[a].crossings > cars[b].crossings;
        return cars[a].finish_ticks < cars[b].finish_ticks;
    });
    for (std::size_t k = 0; k < done.size(); ++k) cars[done[k]].finish_place = static_cast<std::int32_t>(k);
}

// Finishes a car without a line crossing, at a fraction of the step just completed. It reports no
// event and leaves the order to the next step.
void RaceFlow::finish_now(std::size_t car, float fraction) {
    if (car >= cars.size() || cars[car].finished) return;
    CarRecord& r = cars[car];
    r.finished = true;
    r.finish_place = finishers++;
    const F f = torv::ee::min(torv::ee::max(torv::ee::from_host(fraction), F{0u}), F{0x3F800000u});
    const std::int64_t ticks = torv::ee::to_int(torv::ee::mul(f, kStepTicks));
    // The clock already includes the completed step, so one step is taken off. At clock 1000 and
    // fraction 0.5 the finish is 1000 + 25 - 50 = 975.
    r.finish_ticks = std::max<std::int64_t>(0, clock + ticks - kTicksPerStep);
    if (car == setup_.player) player_finished_steps = 0;
}

// Puts one car back into a race under way. The hold, clock and go are shared, so they change for
// the whole field, while the order is refreshed by the next step.
void RaceFlow::resume(std::size_t car, std::int32_t crossings, std::int64_t mark_ms, std::int64_t clock_ticks,
                      float distance) {
    if (car >= cars.size()) return;
    cars[car].crossings = crossings;
    // The laps completed are the crossings after the start crossing.
    cars[car].laps = std::max(crossings, 1) - 1;
    cars[car].mark_ms = mark_ms;
    cars[car].distance = distance;
    cars[car].back_crossings = 0;
    hold_left = 0;
    clock = clock_ticks;
    clock_running = true;
    since_go = 0;
}

void RaceFlow::sort_order(std::span<const CarState> states) {
    const std::size_t n = cars.size();
    if (!qualify_order.empty()) {
        // Stable, so cars with equal times or none keep the places they had.
        std::stable_sort(qualify_order.begin(), qualify_order.end(), [&](std::uint64_t a, std::uint64_t b) {
            return time_or_none(cars[a].best_lap_ms) < time_or_none(cars[b].best_lap_ms);
        });
        order = qualify_order;
        return;
    }
    keys_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const float p = progress(i, states[i]);
        // NaN compares false with everything, which would let it block the insertion below; as
        // minus infinity it sorts last among otherwise equal cars.
        keys_[i] = std::isnan(p) ? -std::numeric_limits<float>::infinity() : p;
    }
    order.resize(n);
    for (std::size_t i = 0; i < n; ++i) order[i] = i;
    const bool finished_car_first = setup_.run_mode == RunMode::kToPoint || setup_.finished_first;
    // Insertion keeps equal cars in index order and allocates nothing.
    auto before = [&](std::uint64_t x, std::uint64_t y) {
        const CarRecord& a = cars[x];
        const CarRecord& b = cars[y];
        if (a.crossings != b.crossings) return a.crossings > b.crossings;
        // Reached with equal crossings: the setting decides whether a finished car stands ahead of
        // one still racing.
        if (a.finished != b.finished) return a.finished == finished_car_first;
        if (a.finished) return a.finish_place < b.finish_place;
        return keys_[x] > keys_[y];
    };
    for (std::size_t k = 1; k < n; ++k) {
        const std::uint64_t car = order[k];
        std::size_t j = k;
        while (j > 0 && before(car, order[j - 1])) {
            order[j] = order[j - 1];
            --j;
        }
        order[j] = car;
    }
}

// Distance covered since the line, comparable across laps. A car yet to cross that sits in the
// second half of the lap counts as behind the line: 3900 on a lap of 4000 is -100. Two crossings
// and 100 give 8100.
float RaceFlow::progress(std::size_t car, const CarState& state) const {
    if (car >= cars.size()) return 0;
    const float lap = setup_.lap_length;
    float d = state.distance;
    if (cars[car].crossings == 0 && d > lap * 0.5f) d -= lap;
    return std::fma(static_cast<float>(cars[car].crossings), lap, d);
}

// Total time of a finished car. It runs from the car's own start if those are kept, from the mark
// outside the lap mode, and otherwise from clock zero.
std::int64_t RaceFlow::run_ms(std::size_t car) const {
    if (car >= cars.size()) return 0;
    const CarRecord& r = cars[car];
    const std::int64_t base = setup_.own_start_times ? r.start_ms : setup_.run_mode != RunMode::kLaps ? r.mark_ms : 0;
    return r.finish_ticks / 3 - base;
}

// The running lap time, or 0 while nothing is being timed for the car. A finished car's value is
// frozen at its last lap, or at finish minus mark if no lap was timed. One test is a range of
// StartType values, so it depends on the order of the enumerators.
std::int64_t RaceFlow::lap_ms(std::size_t car) const {
    if (car >= cars.size()) return 0;
    const CarRecord& r = cars[car];
    if (r.finished) return r.last_lap_ms >= 0 ? r.last_lap_ms : r.finish_ticks / 3 - r.mark_ms;
    const StartType type = setup_.start_type;
    if (hold_left > 0 || !clock_running) return 0;
    if (setup_.own_start_times && r.crossings == 0) return 0;
    if (!qualify_order.empty() && r.crossings == 0) return 0;
    if (type == StartType::kOnTheMoveOwnTimes && !setup_.clock_start && !setup_.clock_start_also &&
        (r.crossings == 0 || r.point_state == 1))
        return 0;
    // The standing starts and the start at once: nothing runs before the go.
    if (type >= StartType::kStandingTimed && type <= StartType::kAtOnce && since_go < 0) return 0;
    return clock / 3 - r.mark_ms;
}

// Laps completed plus one, held at race_laps: after the third lap of three it still shows 3.
int RaceFlow::lap_shown(std::size_t car) const {
    if (car >= cars.size()) return 0;
    const std::int32_t laps = cars[car].laps;
    int shown = laps < 0 ? 1 : laps == INT32_MAX ? INT32_MAX : laps + 1;
    if (setup_.race_laps > 0) shown = std::min(shown, setup_.race_laps);
    return shown;
}

// Counted from 1; 0 means the car is not in the order.
int RaceFlow::place(std::size_t car) const {
    for (std::size_t k = 0; k < order.size(); ++k)
        if (order[k] == car) return static_cast<int>(k + 1);
    return 0;
}

bool RaceFlow::everyone_finished() const {
    // True for an empty field as well.
    return std::all_of(cars.begin(), cars.end(), [](const CarRecord& r) { return r.finished; });
}

std::vector<RaceFlow::ResultRow> RaceFlow::results() const {
    std::int32_t most = 0;
    for (const CarRecord& r : cars) most = std::max(most, r.laps);
    std::vector<ResultRow> rows;
    rows.reserve(order.size());
    for (std::uint64_t car : order) {
        if (car >= cars.size()) continue;
        const CarRecord& r = cars[car];
        ResultRow row;
        row.car = car;
        row.finished = r.finished;
        row.time_ms = r.finished ? run_ms(car) : -1;
        // Subtracted in 64 bits so the difference cannot overflow. With the most laps at 5, an
        // unfinished car on 3 is 2 behind; a finished car is given 0.
        const std::int64_t behind = std::max<std::int64_t>(std::int64_t{most} - r.laps, 0);
        row.laps_behind = r.finished ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(behind, INT32_MAX));
        row.best_lap_ms = r.best_lap_ms;
        rows.push_back(row);
    }
    return rows;
}

// Gives places from 0, in the order of the input. A place is the number of smaller times, and
// equal times take the next free one by index: 80, 70, 80 gives 1, 0, 2.
std::vector<int> qualify_places(std::span<const std::int64_t> times_ms) {
    const std::size_t n = times_ms.size();
    std::vector<int> places(n, 0);
    std::vector<bool> taken(n, false);
    for (std::size_t i = 0; i < n; ++i) {
        std::size_t smaller = 0;
        for (std::size_t j = 0; j < n; ++j)
            if (time_or_none(times_ms[j]) < time_or_none(times_ms[i])) ++smaller;
        std::size_t p = smaller;
        while (p < n && taken[p]) ++p;
        if (p == n) {
            p = 0;
            while (taken[p]) ++p;
        }
        taken[p] = true;
        places[i] = static_cast<int>(p);
    }
    return places;
}

std::int64_t row_time_limit_ms(std::span<const std::uint8_t> row) {
    // The minutes are a 16-bit value at offset 24, so the row must reach byte 25. A shorter row
    // means no limit.
    if (row.size() < 26) return 0;
    const std::int64_t minutes = torv::ByteView(row).u16(24);
    return minutes * 60'000;
}

// Formats 83456 as 1'23.456 behind a space or a plus. Negative times show as zero, and minutes run
// on past 59 because there is no hours field.
std::string result_time(std::int64_t ms, bool plus) {
    const std::int64_t t = std::max<std::int64_t>(ms, 0);
    char text[48];
    std::snprintf(text, sizeof text, "%c%lld'%02d.%03d", plus ? '+' : ' ', static_cast<long long>(t / 60'000),
                  static_cast<int>(t / 1000 % 60), static_cast<int>(t % 1000));
    return text;
}

} // namespace kelv::race
