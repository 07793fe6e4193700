/*
 * Records what a car did between logger marks, in one position-to-snapshot map per car inside the
 * shared RaceFlow. Starting a stretch stores a copy of the car with a base input value; ending it
 * at the same position subtracts that base, so the start has to come first for the difference to
 * mean anything. The entry number is worked out separately from the lap and mark counters.
 */
#include "engine/third_game_exact/data_logger.h"

#include "engine/course/exact_course.h"

namespace torv::sim::exact {

namespace {

// Grows the table on demand. A negative car would turn into a huge size, so callers check the
// index first.
std::map<int, Snapshot>& car_map(RaceFlow& flow, int car) {
    if (flow.logger.size() <= static_cast<std::size_t>(car)) flow.logger.resize(static_cast<std::size_t>(car) + 1);
    return flow.logger[static_cast<std::size_t>(car)];
}

} // namespace

int logger_entry(const Car& car, bool after, const RaceFlowInputs& inputs) {
    const bool licence = inputs.conductor == 2 || inputs.conductor == 8;
    // Entries run on across laps here. With 3 marks a lap takes 4 entries, so lap 2 at x493 = 1
    // gives 1 * 4 + 1 = 5, or 4 when after is set.
    if (licence && inputs.finish_kind == 3 && inputs.event_laps != 1) {
        const int marks = inputs.course != nullptr ? inputs.course->logger_marks() : 0;
        return (car.laps - 1) * (marks + 1) + car.x493 - (after ? 1 : 0);
    }
    return car.x493;
}

void logger_end(std::span<Car> cars, int car, int position, std::uint32_t time, const RaceFlowInputs& inputs,
                RaceFlow& flow, std::vector<RaceEvent>& events) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    push_event(events, 13, cars[static_cast<std::size_t>(car)].index);
    if (!inputs.logger_snapshots) return;
    Snapshot& s = car_map(flow, car)[position];
    s.time = time;
    // Unsigned subtraction, so an input counter that wrapped still gives the right difference.
    s.input_delta = static_cast<std::uint32_t>(inputs.logger_inputs[static_cast<std::size_t>(car & 31)]) - s.input;
}

void logger_start(std::span<Car> cars, int car, int position, std::uint32_t rest, F u, const RaceFlowInputs& inputs,
                  RaceFlow& flow, const RaceFlowHooks& hooks) {
    if (car < 0 || static_cast<std::size_t>(car) >= cars.size()) return;
    auto& entries = car_map(flow, car);
    const auto slot = static_cast<std::size_t>(car & 31);
    auto v = static_cast<std::uint32_t>(inputs.logger_inputs[slot]);
    // Later positions are stored relative to entry 0: if that holds 1000 and the input now reads
    // 1500, 500 is kept.
    if (inputs.logger_flags[slot] && position != 0) {
        const auto first = entries.find(0);
        if (first != entries.end()) v -= first->second.input;
    }
    Snapshot& s = entries[position];
    const Car& c = cars[static_cast<std::size_t>(car)];
    const std::uint8_t index = c.index;
    // The car is looked up by its own index, which may differ from its place in the span; the
    // passed car is the fallback.
    s.car = index < cars.size() ? cars[index] : c;
    if (hooks.save_body) hooks.save_body(index, s);
    s.units = static_cast<std::uint8_t>(rest);
    s.input = v;
    s.fraction = u;
    s.phase = static_cast<std::uint8_t>((clock_units(inputs.behaviour) + flow.clock) % 3u);
}

} // namespace torv::sim::exact
