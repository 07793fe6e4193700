/*
 * Turns crossing times into events for the display and into lap and sector records.
 * race_mode_sector picks a slot for the mode and calls sector_time, which stores the split in the
 * car's entry; lap_time later copies those splits beside a best lap, so a lap's sectors must be
 * stored before its lap time. In the order modes race_mode_sector_order keeps a sorted list per
 * sector line, and race_mode_display sends the gaps not yet sent and marks them shown. Lists,
 * entries and the race's best lap are shared through the caller's RaceFlow.
 */
#include "engine/third_game_exact/lap_times.h"

#include "engine/third_game_exact/flow_queries.h"

#include <algorithm>

namespace torv::sim::exact {

namespace {

constexpr std::uint32_t kShownTimeMax = 0xFFFFFFFu;


bool valid(std::span<Car> cars, int car) { return car >= 0 && static_cast<std::size_t>(car) < cars.size(); }

void push_time(std::vector<RaceEvent>& events, int car, std::uint32_t time) {
    push_event(events, 14, car, 2, static_cast<std::int32_t>(std::min(time, kShownTimeMax)));
}

// The unsigned difference wraps and the cast makes it signed: 61000 against a reference of 61500
// gives -500, a gain.
void push_diff(std::vector<RaceEvent>& events, int car, std::uint32_t time, std::uint32_t reference) {
    push_event(events, 15, car, 2, static_cast<std::int32_t>(time - reference));
}

// Grows the entries on demand, so the car must already be checked as non-negative. A later call
// for a higher car may move the vector and leave this reference dangling.
EntryRecords& entry(RaceFlow& flow, int car) {
    if (flow.entries.size() <= static_cast<std::size_t>(car)) flow.entries.resize(static_cast<std::size_t>(car) + 1);
    return flow.entries[static_cast<std::size_t>(car)];
}

// records_locked with the endless test reading the whole byte.
bool sector_locked(const Car& car, const RaceFlowInputs& inputs) {
    if (car.ghost != 0) return records_locked(car, inputs);
    if (inputs.flow_gate != 0) return true;
    if ((inputs.no_records & 1u) != 0) return true;
    // An endless byte of 3 does not lock here, although new_record's test of bit 0 would stop on
    // it.
    return inputs.endless == 1;
}

bool order_mode(std::uint8_t mode) { return mode == 0 || mode == 4 || mode == 5; }

int course_sectors(const RaceFlowInputs& inputs) { return inputs.course != nullptr ? inputs.course->sectors() : 0; }

} // namespace

// lap_time calls this before its release, ghost and lock tests, so laps dropped there still count
// for the car.
void keep_best_lap(Car& car, std::uint32_t time) { car.best_lap = std::min(car.best_lap, time); }

void store_slot(EntryRecords& record, int slot, std::uint32_t time) {
    switch (slot) {
    case 0:
    case 1:
    case 2:
    case 3: record.splits[static_cast<std::size_t>(slot)] = time; return;
    case 4: record.last_lap = time; return;
    case 5: record.best_clean = time; return;
    case 969: record.top_speed = F{time}; return;
    default: record.extra[static_cast<int>(4572u + 4u * static_cast<std::uint32_t>(slot))] = time; return;
    }
}

// Under release 1 a ghost's lap leaves no event. Release 2 sends no time event and lets a locked
// car go on to its entry's last and best lap, while the lap count, the history and the race's best
// stay closed to it.
void lap_time(std::span<Car> cars, int car, int lap, std::uint32_t time, std::uint8_t course_out,
              const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (!valid(cars, car)) return;
    Car& c = cars[static_cast<std::size_t>(car)];
    keep_best_lap(c, time);
    const int r = release(inputs, Rule::lap_time);
    if (r == 1 && c.ghost != 0) return;
    const bool locked = records_locked(c, inputs);
    push_event(events, 11, car, 2, 0, lap);
    if (r != 2) push_time(events, car, time);
    if (locked && r != 2) return;
    EntryRecords& e = entry(flow, car);
    if (!locked) {
        e.laps += 1;
        if (e.no_history == 0) {
            e.total += time;
            if (e.history.size() >= kLapHistory) {
                // The oldest lap leaves the history but stays in total; dropped counts the laps
                // removed this way.
                e.dropped += 1;
                e.history.erase(e.history.begin());
            }
            e.history.push_back(time);
        }
        if (course_out != 0) return;
        if (e.best_clean == kNoTime || e.best_clean > time) e.best_clean = std::min(time, kNoTime);
    } else if (course_out != 0) {
        return;
    }
    e.last_lap = time;
    // kNoTime marks an empty record. An equal time keeps the earlier lap and its splits.
    if (e.best_lap == kNoTime || e.best_lap > time) {
        e.best_splits = e.splits;
        e.best_lap = time;
    }
    if (!locked && (flow.best_lap == kNoTime || flow.best_lap > time)) {
        flow.best_splits = e.splits;
        flow.best_lap = e.last_lap;
    }
}

void sector_time(std::span<Car> cars, int car, int lap, int slot, std::uint32_t time, std::uint8_t course_out,
                 const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (!valid(cars, car)) return;
    const Car& c = cars[static_cast<std::size_t>(car)];
    const int s = release(inputs, Rule::sector_time);
    if (s == 1 && c.ghost != 0) return;
    push_event(events, 12, car, 2, 0, lap, slot);
    if (s != 2) push_time(events, car, time);
    // A car off the course gets its events but no stored time; release 2 passes over the record
    // lock, not over that test.
    if (course_out != 0 || (sector_locked(c, inputs) && s != 2)) return;
    store_slot(entry(flow, car), slot, time);
}

void lap_diff(std::span<Car> cars, int car, std::uint32_t time, const RaceFlowInputs& inputs, std::uint32_t best,
              std::vector<RaceEvent>& events) {
    if (!valid(cars, car)) return;
    if (inputs.flow_gate != 0 && release(inputs, Rule::lap_difference) != 2) return;
    if (cars[static_cast<std::size_t>(car)].course_out == 0 && best != kNoTime) push_diff(events, car, time, best);
}

void new_record(std::uint8_t index, std::uint32_t time, const RaceFlowInputs& inputs, RaceFlow& flow,
                std::vector<RaceEvent>& events) {
    if (index != 0 || (inputs.endless & 1u) != 0 || inputs.flow_gate != 0 || time == kNoTime || inputs.logger_times)
        return;
    // licence_end calls this before lap_time, while flow.best_lap is still the old best;
    // afterwards the lap could be compared with itself. Equalling a best of 60000 is a record
    // except under release 1, which needs 59999.
    const bool record = release(inputs, Rule::lap_record) == 1 ? time < flow.best_lap : time <= flow.best_lap;
    if (!record) return;
    flow.new_record = 1;
    if (flow.licence_grade != 0) push_event(events, 19);
}

void race_mode_sector(std::span<Car> cars, int car, int laps, int sector, std::uint32_t time,
                      const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (!valid(cars, car)) return;
    const std::uint8_t out = cars[static_cast<std::size_t>(car)].course_out;
    const bool listed = sector >= 0 && sector <= 3;
    const auto best = [&] { return flow.best_splits[static_cast<std::size_t>(sector)]; };
    switch (inputs.conductor) {
    case 1:
    case 3:
        if ((inputs.flow_gate == 0 || release(inputs, Rule::sector_difference) == 2) && listed && out == 0 &&
            best() != kNoTime)
            push_diff(events, car, time, best());
        sector_time(cars, car, laps - 1, sector, time, out, inputs, flow, events);
        return;
    case 2:
    case 8:
        // Sectors are numbered through the whole run: with 3 sectors, sector 0 of lap 2 gets slot
        // 3 * 1 + 0 = 3.
        sector_time(cars, car, 1, course_sectors(inputs) * (laps - 1) + sector, time, out, inputs, flow, events);
        return;
    case 6:
        if ((inputs.endless & 1u) != 0) return;
        sector_time(cars, car, laps, sector, time, out, inputs, flow, events);
        return;
    case 7:
        if (out == 0) {
            // On the course a sector above 3 is dropped; off it, sector_time still sends the
            // events.
            if (sector > 3) return;
            if (sector >= 0 && best() != kNoTime) push_diff(events, car, time, best());
        }
        sector_time(cars, car, laps, sector, time, out, inputs, flow, events);
        return;
    default: sector_time(cars, car, laps - 1, sector, time, out, inputs, flow, events); return;
    }
}

void race_mode_sector_order(std::span<Car>, int car, int lap, int sector, std::uint32_t time,
                            const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (!order_mode(inputs.conductor) || sector < 0 || sector > 3) return;
    const auto s = static_cast<std::size_t>(sector);
    auto& times = flow.sector_times[s];
    auto& listed = flow.sector_cars[s];
    const int leading = flow.sector_lap[s];
    // The first car on a newer lap restarts this line's list; cars on an older lap only report how
    // many laps they are behind.
    if (leading < lap) {
        flow.sector_lap[s] = static_cast<std::int16_t>(lap);
        flow.sector_count[s] = 1;
        flow.sector_shown[s] = 0;
        times[0] = time;
        listed[0] = static_cast<std::int8_t>(car);
        return;
    }
    if (leading > lap) {
        push_event(events, 16, car, 2, leading - lap);
        return;
    }
    const int n = flow.sector_count[s];
    if (n > kListedSectorTimes - 1) return;
    const int shown = flow.sector_shown[s];
    // The search stops at the entries already shown, so their order holds. With times 100, 105,
    // 110 and one shown, 103 goes to index 1, and so would 98. Equal times stay behind the earlier
    // arrival.
    int p = n;
    while (p > shown && times[static_cast<std::size_t>(p - 1)] > time) --p;
    for (int q = n; q > p; --q) {
        times[static_cast<std::size_t>(q)] = times[static_cast<std::size_t>(q - 1)];
        listed[static_cast<std::size_t>(q)] = listed[static_cast<std::size_t>(q - 1)];
    }
    times[static_cast<std::size_t>(p)] = time;
    listed[static_cast<std::size_t>(p)] = static_cast<std::int8_t>(car);
    flow.sector_count[s] = static_cast<std::uint8_t>(n + 1);
}

void race_mode_display(std::span<Car>, const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (!order_mode(inputs.conductor)) return;
    const int n = course_sectors(inputs);
    if (n < 1) return;
    for (std::size_t s = 0; s < static_cast<std::size_t>(std::min(n, 4)); ++s) {
        if (flow.sector_shown[s] == flow.sector_count[s]) continue;
        const auto& times = flow.sector_times[s];
        const auto& listed = flow.sector_cars[s];
        const int count = std::min<int>(flow.sector_count[s], kListedSectorTimes);
        // Entry 0 is the reference and has no gap until a second car arrives. Times 1000 and 1250
        // then send 250 for the second car and -250 for the first.
        for (int j = std::max<int>(flow.sector_shown[s], 1); j < count; ++j) {
            const auto at = static_cast<std::size_t>(j);
            push_diff(events, listed[at], times[at], times[0]);
            if (j == 1) push_diff(events, listed[0], times[0], times[1]);
        }
        flow.sector_shown[s] = flow.sector_count[s];
    }
}

} // namespace torv::sim::exact
