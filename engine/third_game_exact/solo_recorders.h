#pragma once

// The pad recordings of the solo modes (time trial and free run): the player's run in a
// 128 KiB pool, and in a second store of four 32 KiB slots the ghost (slot 0), the lap being
// driven (slot 1) and the best lap (slot 2), each slot with its snapshot, whose `time` is the
// slot's lap time (kNoTime none). Recorder events of the race flow move laps between slots.
//
// Errors: set_layout throws std::runtime_error "the free run's recordings are another
// program's (the store layout differs)" when a free run holding recordings would change its
// store layout, changing nothing. Spans longer than a store are cut at its size; recordings
// read from outside bytes go through the pad recorder, which never reads past a store.
//
// Threads: a plain value; one thread at a time.

#include "engine/sim/exact/program.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/pad_recorder.h"
#include "engine/third_game_exact/race_flow.h"
#include "engine/third_game_exact/snapshot.h"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

struct SoloRecorders {
    std::vector<std::uint8_t> run_store;
    std::vector<std::uint8_t> ghost_store;
    std::array<Snapshot, 4> snapshots{};
    ControlManager player;
    ControlManager ghost;
    ControlManager lap;
    ControlManager best;
    std::uint8_t later_layout = 0;
    std::uint8_t ghost_empty = 1;
    std::uint8_t analysing = 0;
    std::uint8_t best_goes_to_ghost = 1; // a new best lap becomes the ghost
    std::uint8_t free_run = 0;

    SoloRecorders(bool free_run, bool later_layout);

    void start();
    void end();
    bool stores_empty() const;
    void set_layout(bool later);

    ThirdPadFrame player_frame(const ThirdPadFrame& frame);
    ThirdPadFrame ghost_frame();
    void lap_frame(const ThirdPadFrame& frame);

    SoloInputs inputs(const Behaviour& behaviour) const;

    void best_to_ghost(bool restart);
    bool ghost_from_best(const SoloRecorders& other);
    void run_to_ghost(std::span<const std::uint8_t> bytes);
    void apply(const RecorderEvent& event);
    void analysis(std::span<const std::uint8_t> run, std::span<const std::uint8_t> ghost_bytes);
    std::vector<std::uint8_t> run_recording() const;

    // The slot a manager is bound to, and that slot's snapshot.
    static std::uint32_t slot_of(const ControlManager& manager) { return (manager.base / kPadSlotBytes) & 3u; }
    Snapshot& snapshot_of(const ControlManager& m) { return snapshots[slot_of(m)]; }
    const Snapshot& snapshot_of(const ControlManager& m) const { return snapshots[slot_of(m)]; }

private:
    void restart_all();
    void copy_slot(std::uint32_t to, std::uint32_t from);
};

} // namespace torv::sim::exact
