/*
 * Feeds a race from a record: `next` applies the due changes, fills the pads and installs a hook,
 * and the race's step may then call that hook for extra steps. Its three cursors move forward
 * only, so frames are played in order unless `seek` resets them.
 */
#include "engine/third_game_exact/race_playback.h"

#include "engine/third_game_exact/race_changes.h"

#include <algorithm>

namespace torv::sim::exact {

RacePlayback::~RacePlayback() {
    if (hooked != nullptr) hooked->extra_step_hook = nullptr;
}

std::span<const ThirdPadFrame> RacePlayback::next(ExactRace& race) {
    frames.assign(race.cars.size(), ThirdPadFrame{});
    if (record == nullptr) return frames;
    const auto& changes = record->changes;
    while (next_change < changes.size() && changes[next_change].frame <= frame) apply_change(race, changes[next_change++]);
    for (std::size_t i = 0; i < frames.size(); ++i) frames[i] = record->pad(static_cast<int>(i), frame);
    const auto& extras = record->extra_steps;
    while (next_extra < extras.size() && extras[next_extra].frame < frame) ++next_extra;
    // The hook keeps its own copy of the number, because `frame` has already moved on when the
    // race steps.
    const std::uint32_t f = frame;
    race.extra_step_hook = [this, f](std::span<ThirdPadFrame> out) { extra(f, out); };
    hooked = &race;
    ++frame;
    return frames;
}

void RacePlayback::extra(std::uint32_t f, std::span<ThirdPadFrame> out) {
    const auto& extras = record->extra_steps;
    // Each call serves one recorded entry. With none left for this frame, `out` keeps what the
    // caller put there.
    if (next_extra >= extras.size() || extras[next_extra].frame != f) return;
    const auto& recorded = extras[next_extra++].frames;
    std::copy_n(recorded.begin(), std::min(recorded.size(), out.size()), out.begin());
}

bool RacePlayback::step(ExactRace& race) {
    if (record == nullptr || frame >= record->frames) return false;
    const auto pads = next(race);
    race.step(pads);
    return true;
}

void RacePlayback::seek(std::uint32_t f) {
    frame = f;
    // Both cursors restart from zero, so seeking backwards works too.
    next_change = 0;
    next_extra = 0;
    if (record == nullptr) return;
    while (next_change < record->changes.size() && record->changes[next_change].frame < f) ++next_change;
    while (next_extra < record->extra_steps.size() && record->extra_steps[next_extra].frame < f) ++next_extra;
}

} // namespace torv::sim::exact
