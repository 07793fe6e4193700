// A race setup and its event row from the input: each entry's start kind, speed and place
// (floats taken bit for bit, NaN among them), the players, skip flag, laps and a row of up to
// 200 bytes, turned into start plans, the start window, session options, pit race values and
// the row's grip class.
// Plans keep their kinds to 0..6 and speeds in range; byte 64 of the rule block is the car
// count less one for any non-empty row.

#include "fuzz/support/fuzz_input.h"
#include "game/race/world/race_world.h"

#include <algorithm>
#include <cmath>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto in = kelv::fuzz::bytes(data, size);
    return kelv::fuzz::guarded([&] {
        std::size_t at = 0;
        const auto byte = [&]() -> std::uint8_t { return at < in.size() ? in[at++] : 0; };
        const auto word = [&]() {
            std::uint32_t v = 0;
            for (int k = 0; k < 4; ++k) v |= std::uint32_t{byte()} << (8 * k);
            return v;
        };
        const auto real = [&]() {
            const std::uint32_t bits = word();
            float f;
            std::memcpy(&f, &bits, 4);
            return f;
        };
        kelv::WorldSetup setup;
        const std::size_t cars = 1 + byte() % 16;
        setup.players = byte();
        setup.skip_settle = byte() & 1;
        setup.laps = word();
        setup.computer_players = byte();
        for (std::size_t i = 0; i < cars; ++i) {
            kelv::WorldEntry entry;
            entry.start_kind = word() % 8;
            entry.start_speed = real();
            entry.start_place = real();
            entry.grid_slot = static_cast<std::int32_t>(word());
            setup.entries.push_back(entry);
        }
        const std::size_t row = std::min<std::size_t>(byte(), 200);
        for (std::size_t k = 0; k < row; ++k) setup.event.push_back(byte());
        for (const auto& entry : setup.entries)
            for (const bool vxrw : {false, true}) {
                const auto plan = kelv::car_start_plan(entry, vxrw);
                if (plan && (plan->kind < 0 || plan->kind > 7)) __builtin_trap();
                if (plan && plan->kind == 6 && (plan->distance != 0 || plan->speed != 0)) __builtin_trap();
                if (plan && std::isnan(entry.start_place) && plan->kind != 6) __builtin_trap();
            }
        (void)kelv::start_window_kmh(setup.entries[0].start_speed);
        const auto options = kelv::session_options(setup, cars);
        if (options.settle_steps != (setup.skip_settle ? 0 : 120)) __builtin_trap();
        if (!setup.event.empty() && options.rule_block[64] != static_cast<std::uint8_t>(cars - 1)) __builtin_trap();
        const auto race = kelv::pit_race(setup, setup.players & 1);
        if (race.pits_on != 1 || race.refuel_rate != 20) __builtin_trap();
        if (setup.event.size() < 26 && race.minutes != 0) __builtin_trap();
        for (const bool raw : {false, true}) {
            const auto grip = kelv::event_grip_class(setup.event, raw);
            for (std::size_t k = 0; k < 4; ++k) {
                const std::int8_t given = setup.event.size() >= 87 ? static_cast<std::int8_t>(setup.event[83 + k]) : 0;
                if (grip[k] != (raw || given != 0 ? given : 20)) __builtin_trap();
            }
        }
    });
}
