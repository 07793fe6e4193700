// The exact race's lap and sector times, licence ends, pod race stops, race clock and data
// logger marks over outside bytes: cars, flow inputs and flow records of any content (sector
// counts, shown places and leading laps included) and calls with any car index, lap, sector,
// slot and time. Nothing may read or write outside a vector or array.

#include "engine/third_game_exact/data_logger.h"
#include "engine/third_game_exact/lap_times.h"
#include "engine/third_game_exact/licence_clock.h"
#include "fuzz/support/fuzz_input.h"

#include <vector>

using namespace torv::sim::exact;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    // One to six cars. The list must not be empty, because the loop below takes a remainder by its
    // size.
    std::vector<Car> cars(1 + in.u8() % 6);
    for (Car& c : cars) {
        // The index is independent of the car's place in the vector: it may repeat, or reach 8
        // when there are only six cars. Code that uses it as a subscript has to check it first.
        c.index = in.u8() % 9;
        c.ghost = in.u8() % 2;
        c.control = static_cast<std::int8_t>(in.u8() % 4);
        c.driver_kind = in.u8() % 6;
        c.course_out = in.u8() % 4;
        c.finished = in.u8() % 2;
        c.laps = static_cast<std::int16_t>(in.un(2));
        c.x493 = in.u8();
        c.x530 = in.un(4);
        c.best_lap = in.un(4);
        c.vel.x = F{in.un(4)};
        c.f3e4 = F{in.un(4)};
        for (auto& g : c.g) g.flags = in.u8();
        c.emulation.overrides.fill(in.u8() % 9);
    }
    RaceFlowInputs inputs;
    inputs.conductor = in.u8() % 10;
    inputs.flow_gate = in.u8() % 3;
    inputs.finish_kind = in.u8() % 4;
    inputs.event_laps = in.u8() % 4;
    inputs.endless = in.u8() % 4;
    inputs.no_records = in.u8() % 2;
    inputs.unjudged = in.u8() % 3;
    inputs.logger_times = in.u8() % 2 == 1;
    inputs.logger_snapshots = in.u8() % 2 == 1;
    // The byte is shifted down by two, giving -2 to 253, so negative counts are covered too.
    inputs.start_count = static_cast<std::int32_t>(in.un(1)) - 2;
    inputs.flying_start = in.u8() % 2;
    for (auto& l : inputs.licence_limits) l = in.un(4);
    for (auto& v : inputs.logger_inputs) v = static_cast<std::int32_t>(in.un(1));
    for (auto& f : inputs.logger_flags) f = in.u8() % 2 == 1;
    inputs.behaviour.overrides.fill(in.u8() % 9);
    inputs.behaviour.steps_per_second = in.u8() % 2 == 0 ? 60 : 50;

    RaceFlow flow;
    flow.clock = in.un(4);
    flow.best_lap = in.un(4);
    // Zero to three entries, regardless of how many cars there are, each with a history of zero to
    // two elements. A car may therefore have no entry, and an entry no history.
    flow.entries.resize(in.u8() % 4);
    for (auto& e : flow.entries) {
        e.no_history = in.u8() % 2;
        e.history.resize(in.u8() % 3, 1);
    }
    // The four slots get unrestricted values: counts and shown places up to 255, and car numbers
    // from -128 to 127.
    for (std::size_t s = 0; s < 4; ++s) {
        flow.sector_lap[s] = static_cast<std::int16_t>(in.un(2));
        flow.sector_count[s] = in.u8();
        flow.sector_shown[s] = in.u8();
        for (auto& car : flow.sector_cars[s]) car = static_cast<std::int8_t>(in.u8());
    }
    flow.stop_zone.active = in.u8() % 2;
    for (auto& s : flow.stop_zone.stops) s = in.u8();
    flow.logger.resize(in.u8() % 3);

    std::vector<RaceEvent> events;
    RaceFlowHooks hooks;
    // The hooks do nothing, but they must be set so that a call through them has a target.
    hooks.end_drive = [](Car&, int, int) {};
    hooks.save_body = [](int, Snapshot&) {};
    // Cars, flow and events carry over from one call to the next, so later calls meet states that
    // earlier ones produced. The loop ends only when the input does.
    while (in.more()) {
        // The sign is kept on purpose: byte 255 becomes car -1, and the functions below receive it
        // unclamped.
        const int car = static_cast<int>(static_cast<std::int8_t>(in.u8()));
        const int a = static_cast<int>(static_cast<std::int16_t>(in.un(2)));
        const int b = static_cast<int>(static_cast<std::int16_t>(in.un(2)));
        const std::uint32_t time = in.un(4);
        const std::uint8_t out = in.u8() % 3;
        // Calls that take a Car reference need a real one, so the number is masked and wrapped: -1
        // becomes 127, and with six cars 127 % 6 picks car 1.
        Car& any = cars[static_cast<std::size_t>(car & 0x7F) % cars.size()];
        switch (in.u8() % 11) {
        case 0: lap_time(cars, car, a, time, out, inputs, flow, events); break;
        case 1: sector_time(cars, car, a, b, time, out, inputs, flow, events); break;
        case 2: lap_diff(cars, car, time, inputs, flow.best_lap, events); break;
        case 3: new_record(static_cast<std::uint8_t>(car), time, inputs, flow, events); break;
        case 4: race_mode_sector(cars, car, a, b, time, inputs, flow, events); break;
        case 5: race_mode_sector_order(cars, car, a, b, time, inputs, flow, events); break;
        case 6: race_mode_display(cars, inputs, flow, events); break;
        case 7: race_mode_clock(cars, inputs, flow, events, hooks); break;
        case 8: licence_end(cars, car, time, inputs, flow, events, hooks); break;
        case 9: licence_out(any, car, inputs, flow, events, hooks); break;
        default:
            stop_made(cars, car, flow.stop_zone, events);
            logger_end(cars, car, a, time, inputs, flow, events);
            logger_start(cars, car, b, time, F{time}, inputs, flow, hooks);
            break;
        }
        // The calls append to events and nothing here consumes them, so the list is emptied past
        // 4096 to keep memory bounded on long inputs.
        if (events.size() > 4096) events.clear();
    }
    return 0;
}
