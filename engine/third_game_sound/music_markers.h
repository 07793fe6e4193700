#pragma once

// Following the timing markers of the playing music piece: per track, whether a marker was
// just reached (looking 1/30 s ahead) and how far away the next one is. A piece without
// markers gets fallback markers on a steady 130 beats a minute with random accents.
//
// Threads: one caller thread an object; fallback_markers is pure.

#include "engine/third_game_menus/mads_index.h"

#include <array>
#include <cstdint>
#include <optional>

namespace torv::race {

inline constexpr double kFallbackBeat = 0.46153846153846156; // seconds, 60 / 130
inline constexpr double kFallbackDefaultLength = 1800;      // seconds, for a length of 0 or less
inline constexpr double kFallbackMaxLength = 21600;          // seconds
inline constexpr float kMarkerLookAhead = 0.033333335f;      // seconds
inline constexpr float kNothingDue = 3.4028235e38f;          // FLT_MAX

// Markers in milliseconds: track 1 every beat, 2 every fourth beat, 3 the accents and 4 a
// copy of 3; the other tracks empty, and all empty with fewer than two beats.
sound::MadsMarkers fallback_markers(double length, std::uint64_t seed);

class MusicMarkers {
public:
    static constexpr std::size_t kTracks = sound::kMadsMarkerTracks;

    std::optional<sound::MadsMarkers> markers;
    std::array<std::uint64_t, kTracks> next_index{};
    std::array<float, kTracks> time_left{};
    std::array<bool, kTracks> fired{};
    bool fresh = false;

    MusicMarkers() { time_left.fill(kNothingDue); }

    // Copies markers that have a marker and a rate; resets every track.
    void start(const std::optional<sound::MadsMarkers>& piece);
    // Advances to the audible position in seconds; at most one marker a track fires a step.
    void step(double position);
};

} // namespace torv::race
