#pragma once

// Lap and sector times: a car's lap and sector records, the race's best lap and splits, the
// difference to a reference time, the record test of the player's lap, and the order in
// which the cars of a race passed each sector line with the gaps shown to the display.
//
// Bad input: a car index outside the span, a negative sector and flow records of any content
// read and write no memory outside their vectors and arrays.
//
// Threads: free functions over the caller's values.

#include "engine/sim/exact/car.h"
#include "engine/third_game_exact/race_flow.h"

#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

void keep_best_lap(Car& car, std::uint32_t time);
void lap_time(std::span<Car> cars, int car, int lap, std::uint32_t time, std::uint8_t course_out,
              const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events);
void sector_time(std::span<Car> cars, int car, int lap, int slot, std::uint32_t time, std::uint8_t course_out,
                 const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events);
void lap_diff(std::span<Car> cars, int car, std::uint32_t time, const RaceFlowInputs& inputs, std::uint32_t best,
              std::vector<RaceEvent>& events);
void new_record(std::uint8_t index, std::uint32_t time, const RaceFlowInputs& inputs, RaceFlow& flow,
                std::vector<RaceEvent>& events);
void race_mode_sector(std::span<Car> cars, int car, int laps, int sector, std::uint32_t time,
                      const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events);
void race_mode_sector_order(std::span<Car> cars, int car, int lap, int sector, std::uint32_t time,
                            const RaceFlowInputs& inputs, RaceFlow& flow, std::vector<RaceEvent>& events);
void race_mode_display(std::span<Car> cars, const RaceFlowInputs& inputs, RaceFlow& flow,
                       std::vector<RaceEvent>& events);

// Stores `time` into sector slot `slot` of the record: 0..3 the splits, 4 the last lap, 5 the
// best clean lap, 969 the top speed's bits, any other slot in `extra` under 4572 + 4 slot.
void store_slot(EntryRecords& record, int slot, std::uint32_t time);

} // namespace torv::sim::exact
