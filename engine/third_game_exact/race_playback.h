#pragma once

// Plays a race record into an exact race frame by frame: before each frame the changes that
// are due, then every car's recorded pad frame, with the race's extra-step hook serving the
// extra steps recorded for that frame in order. After the last frame the caller compares
// race_hash with the record's hash.
//
// Lifetime: the record must outlive the playback, and the race the playback's last `next`.
// The hook the playback installs refers to it; its destructor removes the hook from the last
// race it played (a race that must outlive the playback, or be told with `detach`).
//
// Threads: one thread at a time, the race's.

#include "engine/third_game_exact/exact_race.h"
#include "engine/third_game_exact/pad_frame.h"
#include "engine/third_game_exact/race_record.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace torv::sim::exact {

class RacePlayback {
public:
    explicit RacePlayback(const RaceRecord* record = nullptr) : record(record) {}
    RacePlayback(const RacePlayback&) = delete;
    RacePlayback& operator=(const RacePlayback&) = delete;
    ~RacePlayback();

    // The frames of the next frame, with its due changes applied and the hook set.
    std::span<const ThirdPadFrame> next(ExactRace& race);
    // Steps the race with next(race); false and nothing done past the record's end.
    bool step(ExactRace& race);
    // The playback at frame f; changes before it are not applied again. The race is not touched.
    void seek(std::uint32_t f);
    // Forgets the race the hook was set on, leaving its hook alone.
    void detach() { hooked = nullptr; }

    const RaceRecord* record = nullptr;
    std::uint32_t frame = 0;
    std::size_t next_change = 0;
    std::size_t next_extra = 0;
    std::vector<ThirdPadFrame> frames;

private:
    void extra(std::uint32_t f, std::span<ThirdPadFrame> out);
    ExactRace* hooked = nullptr;
};

} // namespace torv::sim::exact
