#pragma once

// Car snapshots: a car's running state in the fourth game's car work-area layout (4,256 bytes
// in replays and demonstrations), moved to and from a Record field by field. The exact car's
// elements find their bytes through `layout::place` (work-area places only); the 195 extra
// members sit at fixed offsets. Values are moved bit for bit and never checked, so a genuine
// snapshot resumes exactly; callers that resume from outside bytes check the result with
// `indices_in_range` and refuse a record that fails it.
//
// Six byte runs are named by two members each (the fuel capacity and amount with their aid
// copies, the fuel draw rate with a setup word, the aero and aid mode bytes, an input value
// with a tail word, the hybrid state with the mood bytes): loading puts the bytes into both,
// storing writes both in entry order, so the later entry's value stays.
//
// Threads: no state of their own; any thread, different records at once.

#include "game/sim/record/record.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace kelv::sim {

inline constexpr std::size_t kSnapshotSize = 4256;
inline constexpr std::size_t kSnapshotEntries = 195;

// One extra member of the snapshot: its offset within Extra, its work-area offset and width.
struct SnapshotEntry {
    std::uint32_t extra_offset;
    std::uint32_t work_offset;
    std::uint32_t width; // 1, 2 or 4
};

// The 195 entries in snapshot order.
std::span<const SnapshotEntry> snapshot_entries();

// Fills the members whose bytes lie wholly inside `snapshot` (of any length); every other
// member keeps its value. Never reads outside the span.
void load_car_record(Record& record, std::span<const std::uint8_t> snapshot);

// Writes the field bytes that lie wholly inside `snapshot`; no other byte of the span changes.
void store_car_record(const Record& record, std::span<std::uint8_t> snapshot);

// Whether the index members that the car steps use on arrays of the record itself lie inside
// them: the gear at most 9 (the ratio copies' last index) and every wheel's surface below
// 24. Members bounded by the session (car indices: the exact
// car's index and control, NearExtra contact_car and threat_car; road cells: road_seg, g.seg,
// InputExtra line_cell; the driver kind) are for the session's consumers to check.
bool indices_in_range(const Record& record);
// The same for a car and its extra apart.
bool indices_in_range(const torv::sim::exact::Car& car, const Extra& extra);

} // namespace kelv::sim
