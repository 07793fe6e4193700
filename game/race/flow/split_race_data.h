#pragma once

// What the split-screen battle reads of its race row and of the course scene's sections:
// the start kind and value of the row, whether tyre damage goes into it, and the replay
// script (section 44, at least 64 bytes beginning "REP4"), the start and replay start
// motions (52 and 53, at least 32 bytes beginning "Mot1") and the checkpoint distances (55).
// A section too short or without its magic is ignored; one that does not parse logs WARN
// "Split: the cameras: %s" or "Split: the start's shots: %s" and stays empty.
//
// Threads: plain functions over the caller's bytes.

#include "game/race/flow/camera_motion.h"
#include "game/race/flow/race_flow.h"
#include "game/race/flow/replay_script.h"

#include <cstdint>
#include <functional>
#include <span>
#include <utility>
#include <vector>

namespace kelv::race {

// The row's start type capped at the start at once, min(row[64], 3), and its hold seconds
// row[65] for a row longer than 65 bytes; else the standing start and 0.
std::pair<StartType, std::int32_t> capped_row_start(std::span<const std::uint8_t> row);
// Tyre damage goes into the row only off surface kinds 2 and 3 with the course's flag set.
bool row_takes_tire_damage(std::int32_t surface_kind, bool damage_flag);

struct SplitSections {
    ReplayScript replay;
    CameraMotion start_motion;
    CameraMotion replay_motion;
    std::vector<float> checkpoints;
};
SplitSections read_split_sections(const std::function<std::span<const std::uint8_t>(int)>& section);

} // namespace kelv::race
