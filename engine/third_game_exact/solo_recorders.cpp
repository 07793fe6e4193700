/*
 * Records and replays pad frames for the player, the ghost, the current lap and the best lap. The
 * managers track positions while the bytes sit in two stores, so each recorder call must be given
 * the store its manager belongs to. Frames go in and out through player_frame, lap_frame and
 * ghost_frame, inputs reports the state to the race flow, and apply carries the flow's events
 * back. When a lap moves to the best or ghost slot, its bytes and its snapshot are copied together
 * so that recording and time stay matched.
 */
#include "engine/third_game_exact/solo_recorders.h"

#include "engine/base/bytes.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace torv::sim::exact {

namespace {

constexpr std::uint32_t kBestSlot = 2;
constexpr std::uint32_t kLapFramesLimit = 36000;

// Clearing first leaves zeros, not the old recording's tail, behind a shorter one. The store keeps
// its size.
void fill_store(std::vector<std::uint8_t>& store, std::span<const std::uint8_t> bytes) {
    std::fill(store.begin(), store.end(), std::uint8_t{0});
    const std::size_t n = std::min<std::size_t>(bytes.size(), store.size());
    // An empty span may have a null data pointer, which memcpy must not be given.
    if (n != 0) std::memcpy(store.data(), bytes.data(), n);
}

} // namespace

SoloRecorders::SoloRecorders(bool free_run_mode, bool later)
    : run_store(kPadPoolBytes, 0), ghost_store(kPadPoolBytes, 0), later_layout(later ? 1 : 0),
      free_run(free_run_mode ? 1 : 0) {
    for (ControlManager* m : {&player, &ghost, &lap, &best}) {
        m->recorder.rewind();
        m->later = later;
    }
    player.mode = 0;
    player.bind_pool(0);
    lap.mode = 2;
    lap.bind_pool(1);
    lap.bind_store(1);
    best.mode = 2;
    best.bind_pool(1);
    best.bind_store(kBestSlot);
    // Possible only after bind_store, because slot_of derives the slot from the manager's base.
    snapshot_of(best).time = kNoTime;
    // The same mark also goes into the slot's bytes, at offset 16; stores_empty has to leave these
    // four bytes out of its test.
    put_le32_at(ghost_store, slot_of(best) * kPadSlotBytes + 16, kNoTime);
    ghost.mode = 0;
    ghost.bind_pool(1);
    if (free_run) ghost.mode = 2;
    restart_all();
}

void SoloRecorders::restart_all() {
    lap.restart();
    best.restart();
    if (free_run && ghost_empty) ghost.bind_store(0);
    player.restart();
    ghost.restart();
}

void SoloRecorders::start() { restart_all(); }

// The player closes against the run store, the other three against the shared slot store.
void SoloRecorders::end() {
    player.recorder.close(run_store);
    ghost.recorder.close(ghost_store);
    lap.recorder.close(ghost_store);
    best.recorder.close(ghost_store);
}

bool SoloRecorders::stores_empty() const {
    if (!ghost_empty || lap.recorder.written || best.recorder.written || snapshot_of(best).time != kNoTime) return false;
    const std::size_t marker = slot_of(best) * kPadSlotBytes + 16;
    for (std::size_t i = 0; i < ghost_store.size(); ++i)
        if (ghost_store[i] != 0 && (i < marker || i >= marker + 4)) return false;
    return true;
}

void SoloRecorders::set_layout(bool later) {
    // Asking for the current layout returns early, so it never throws or rewinds a recorder.
    if ((later_layout != 0) == later) return;
    if (free_run && !stores_empty())
        throw std::runtime_error("the free run's recordings are another program's (the store layout differs)");
    later_layout = later ? 1 : 0;
    for (ControlManager* m : {&player, &ghost, &lap, &best}) m->later = later;
    // Each manager is bound again to the slot it already had, now with the new flag set, and
    // starts from the beginning.
    for (ControlManager* m : {&lap, &best}) {
        m->bind_store(slot_of(*m));
        m->recorder.rewind();
    }
    if (ghost.mode != 0) {
        ghost.bind_store(slot_of(ghost));
        ghost.recorder.rewind();
    }
}

ThirdPadFrame SoloRecorders::player_frame(const ThirdPadFrame& frame) {
    // During analysis the live frame is ignored and the stored run is played instead.
    if (analysing) return pad_of(player.recorder.read(run_store));
    player.recorder.write(run_store, raw_pad(frame));
    return frame;
}

ThirdPadFrame SoloRecorders::ghost_frame() {
    if (ghost_empty) return ThirdPadFrame{};
    return pad_of(ghost.recorder.read(ghost_store));
}

void SoloRecorders::lap_frame(const ThirdPadFrame& frame) { lap.recorder.write(ghost_store, raw_pad(frame)); }

SoloInputs SoloRecorders::inputs(const Behaviour& behaviour) const {
    SoloInputs in;
    // The program picks whose closed flag counts, the player's or the lap's; the frame count below
    // is always the lap's.
    const ControlRecorder& check =
        behaviour.follows(Rule::free_run_lap_check) == Program::ntsc_j ? player.recorder : lap.recorder;
    // 35999 frames still count as recorded, 36000 do not.
    in.lap_recorded = check.closed ? false : lap.recorder.frames < kLapFramesLimit;
    in.best_recorded = snapshot_of(best).time;
    in.has_ghost = ghost_empty == 0;
    if (ghost.mode != 0) {
        in.ghost_lap = snapshot_of(ghost).time;
        // Points into this object's snapshots, so the result must not outlive or be kept across a
        // move of the recorders.
        in.ghost_start = &snapshot_of(ghost);
    }
    in.best_start = &snapshot_of(lap);
    in.best_to_ghost = best_goes_to_ghost;
    return in;
}

void SoloRecorders::copy_slot(std::uint32_t to, std::uint32_t from) {
    if (to == from) return;
    std::memcpy(ghost_store.data() + to * kPadSlotBytes, ghost_store.data() + from * kPadSlotBytes, kPadSlotBytes);
}

void SoloRecorders::best_to_ghost(bool restart) {
    // With restart set, the copy depends on the best_goes_to_ghost setting; without it, the copy
    // is unconditional and the ghost's playback is not restarted.
    if (restart && best_goes_to_ghost != 1) return;
    copy_slot(0, kBestSlot);
    snapshots[0] = snapshots[kBestSlot];
    ghost_empty = 0;
    if (restart) ghost.restart();
}

bool SoloRecorders::ghost_from_best(const SoloRecorders& other) {
    if (other.snapshot_of(other.best).time == kNoTime || other.best.recorder.header_frames(other.ghost_store) == 0)
        return false;
    // A differing layout is adopted only while this object holds no recordings, so a false return
    // leaves everything here as it was.
    if (other.later_layout != later_layout) {
        if (!stores_empty()) return false;
        set_layout(other.later_layout != 0);
    }
    std::memcpy(ghost_store.data(), other.ghost_store.data() + slot_of(other.best) * kPadSlotBytes, kPadSlotBytes);
    snapshots[0] = other.snapshot_of(other.best);
    ghost_empty = 0;
    return true;
}

void SoloRecorders::run_to_ghost(std::span<const std::uint8_t> bytes) {
    fill_store(ghost_store, bytes);
    ghost_empty = 0;
}

void SoloRecorders::apply(const RecorderEvent& event) {
    switch (event.kind) {
    case 0: lap.recorder.close(ghost_store); break;
    case 1: snapshot_of(lap).time = event.value; break;
    case 2:
        // Needs to happen before event kind 5 for the same lap, which replaces the lap's snapshot.
        copy_slot(slot_of(best), slot_of(lap));
        snapshot_of(best) = snapshot_of(lap);
        break;
    case 3: best_to_ghost(true); break;
    case 4: ghost.restart(); break;
    case 5: {
        Snapshot& s = snapshot_of(lap);
        // The event's state replaces the whole snapshot, so the slot's own time and input words
        // are saved first and put back.
        const std::uint32_t time = s.time, input = s.input, delta = s.input_delta;
        s = event.state;
        s.time = time;
        s.input = input;
        s.input_delta = delta;
        lap.restart();
        break;
    }
    default: break;
    }
}

void SoloRecorders::analysis(std::span<const std::uint8_t> run, std::span<const std::uint8_t> ghost_bytes) {
    fill_store(run_store, run);
    analysing = 1;
    ghost.mode = 0;
    ghost.bind_pool(1);
    fill_store(ghost_store, ghost_bytes);
    // Emptiness is judged from the given span, since the store itself always has its full size.
    ghost_empty = ghost_bytes.empty() ? 1 : 0;
    restart_all();
}

std::vector<std::uint8_t> SoloRecorders::run_recording() const {
    if (!player.recorder.closed || !player.recorder.written) return {};
    // The word at byte 4 is the index of the last byte used: 99 returns 100 bytes, and all bits
    // set means no recording.
    const std::uint32_t w = ByteView(run_store).u32(4);
    if (w == 0xFFFFFFFFu) return {};
    // The sum is made in 64 bits so it cannot wrap, then capped at the store's size.
    const std::size_t n = std::min<std::uint64_t>(std::uint64_t{w} + 1, run_store.size());
    return {run_store.begin(), run_store.begin() + static_cast<std::ptrdiff_t>(n)};
}

} // namespace torv::sim::exact
