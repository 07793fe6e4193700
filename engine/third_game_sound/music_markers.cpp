/*
 * Turns a playback position into per-track marker events, and makes up a marker set for pieces
 * that have none. start takes a copy of a piece's markers and clears the per-track state; step
 * then runs once per position update and rewrites fired and time_left for every track. Without
 * accepted markers, step reports nothing due.
 */
#include "engine/third_game_sound/music_markers.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace torv::race {
namespace {

// The gap in beats to the next accent: 1, 2, 4 or 8 with chances of 15, 25, 45 and 15 percent.
std::uint64_t accent_step(std::mt19937_64& random) {
    const std::uint64_t r = random() % 100;
    if (r < 15) return 1;
    if (r < 40) return 2;
    if (r < 85) return 4;
    return 8;
}

float seconds(std::uint64_t units, std::uint32_t rate) {
    return static_cast<float>(units) / static_cast<float>(rate);
}

} // namespace

sound::MadsMarkers fallback_markers(double length, std::uint64_t seed) {
    // A NaN length fails the comparison too and takes the default.
    double l = length > 0 ? length : kFallbackDefaultLength;
    l = std::min(l, kFallbackMaxLength);
    sound::MadsMarkers m;
    m.rate = 1000;
    m.loop_length = saturate_cast<std::uint32_t>(l * 1000);
    const std::uint64_t beats = saturate_cast<std::uint64_t>(l / kFallbackBeat);
    std::mt19937_64 random(seed);
    std::uint64_t accent = accent_step(random);
    for (std::uint64_t i = 1; i < beats; ++i) {
        // Computed from the beat number rather than summed, so rounding doesn't build up: beat 1
        // is at 462 ms and beat 20 at 9231 ms.
        const double at = static_cast<double>(i) * kFallbackBeat * 1000;
        const std::uint32_t t = saturate_round<std::uint32_t>(at);
        m.tracks[1].push_back(t);
        if (i % 4 == 0) m.tracks[2].push_back(t);
        if (i == accent) {
            m.tracks[3].push_back(t);
            accent = i + accent_step(random);
        }
    }
    m.tracks[4] = m.tracks[3];
    return m;
}

void MusicMarkers::start(const std::optional<sound::MadsMarkers>& piece) {
    markers.reset();
    if (piece && piece->any() && piece->rate != 0) markers = *piece;
    next_index.fill(0);
    time_left.fill(kNothingDue);
    fired.fill(false);
    fresh = true;
}

void MusicMarkers::step(double position) {
    const bool first = fresh;
    fresh = false;
    time_left.fill(kNothingDue);
    fired.fill(false);
    if (!markers) return;
    const float now = static_cast<float>(position) + kMarkerLookAhead;
    const std::uint32_t rate = markers->rate;
    for (std::size_t k = 0; k < kTracks; ++k) {
        const auto& track = markers->tracks[k];
        if (track.empty()) continue;
        const float wrap = seconds(std::uint64_t{track.front()} + markers->loop_length, rate) - now;
        // The first step after start fires every track that has markers, wherever the position is;
        // the index stays at the first marker, which can fire again when it is reached.
        if (first) {
            next_index[k] = 0;
            fired[k] = true;
            time_left[k] = seconds(track.front(), rate) - now;
            continue;
        }
        if (next_index[k] >= track.size()) {
            time_left[k] = wrap;
            continue;
        }
        const float m = seconds(track[next_index[k]], rate);
        if (m < now) {
            fired[k] = true;
            ++next_index[k];
            // In the firing step the time is that of the marker just passed, so below 0: a marker
            // at 0.462 s seen from position 0.44 gives about -0.011. After the last marker it is
            // the time to the first one of the next loop.
            time_left[k] = next_index[k] >= track.size() ? wrap : m - now;
        } else {
            time_left[k] = m - now;
        }
    }
}

} // namespace torv::race
