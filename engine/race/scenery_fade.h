#pragma once

// Soft transitions of a view's visible scenery pieces: a piece entering the visibility list
// fades in and one leaving it fades out over 0.6 s. Each update sorts the pieces into
// `opaque` (drawn fully) and 15 groups of levels (k + 1) / 16, drawn with their level as
// opacity. The first update, one after an update without a list, and an eye move of 20 or
// more are jumps: every listed piece shows at once and every fading one vanishes.
//
// The last list is kept as a copy; its address only tells whether the caller passed the same
// list object again (then no piece starts fading, even if its contents changed).
//
// Threads: one fade per view, used by one thread.

#include <array>
#include <cstdint>
#include <vector>

namespace torv::race {

class SceneryFade {
public:
    using Vec3 = std::array<float, 3>;

    struct Group {
        float level = 0;
        std::vector<std::uint16_t> pieces;
    };

    static constexpr std::size_t kGroups = 15;
    static constexpr float kFadeSeconds = 0.6f;
    static constexpr float kJumpDistance = 20;

    // `visible` is the visibility table's list for the eye, or null; `elapsed` is the time
    // since the last update in seconds (below 0 counts as 0).
    void update(const std::vector<std::uint16_t>* visible, const Vec3& eye, float elapsed);

    const std::vector<float>& levels() const { return levels_; }
    const std::vector<std::uint16_t>& fading() const { return fading_; }
    const std::vector<std::uint16_t>& opaque() const { return opaque_; }
    const std::vector<Group>& groups() const { return groups_; }
    bool cleared() const { return cleared_; }

private:
    void place(std::uint16_t piece, float level);

    std::vector<float> levels_;
    std::vector<std::uint8_t> shown_;      // as long as levels_; all zero between updates
    std::vector<std::uint8_t> in_fading_;  // as long as levels_: 1 for the pieces in fading_
    std::vector<std::uint16_t> fading_;
    std::vector<std::uint16_t> previous_;
    const std::vector<std::uint16_t>* previous_address_ = nullptr;
    bool has_previous_ = false;
    Vec3 eye_{};
    bool has_eye_ = false;
    bool cleared_ = false;
    std::vector<std::uint16_t> opaque_;
    std::vector<Group> groups_;
};

} // namespace torv::race
