#pragma once

// The music-cut director: the camera of the music video played over a running or recorded
// race. Its shot and colour-grade tables come from the game program image; before any load
// they are empty (no colour grading, all weights 0) and a failed load keeps them.
//
// Tables in the image (US and EU addresses; JP v1.05: every address below 0x622700 is
// 0x8AA0 lower, every one from it on 0x8AA8 lower), little-endian f32 words each read by its
// own address (outside the image: quiet NaN): 21 grade rows at 0x622700 and 12 rare rows
// at 0x6228F8, each red, green, blue, saturation, brightness, contrast; three pick
// thresholds at 0x6210A8; nine weights each for short, middle and long shots at 0x6210B8,
// 0x6210E0 and 0x621108.
//
// Main thread only.

#include "game/race/dive_clock.h"
#include "game/sim/program_tables.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace kelv::race {

class DiveDirector {
public:
    // A timed ease between two values.
    struct Roll {
        EaseCurve ease{1.0f, 1.0f, 1.0f, 1.0f}; // linear
        float to = 0.0f;
        float from = 0.0f;
        float duration = 0.5f; // fraction of the shot (0..1)

        float at(float t) const;
    };

    // A colour grade: tint (red, green, blue), brightness, contrast, saturation.
    using Grade = std::array<float, 6>;

    struct Tables {
        std::vector<Grade> grades;
        std::vector<Grade> rare_grades;
        std::array<float, 3> pick{0.7f, 0.95f, 2.0f};
        std::array<std::array<float, 9>, 3> weights{}; // short, middle, long shots
    };

    // Takes the tables from the decoded program image when they are valid; false keeps the
    // tables. `records`: the identification records to name the release by (none: shipped).
    bool load(std::span<const std::uint8_t> image, std::uint32_t base,
              std::optional<std::span<const sim::ReleaseCode>> records = std::nullopt);

    const Tables& tables() const { return tables_; }

private:
    Tables tables_;
};

} // namespace kelv::race
