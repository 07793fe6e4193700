#include "engine/race/scenery_fade.h"

#include <algorithm>
#include <cmath>

namespace torv::race {

inline void SceneryFade::place(std::uint16_t piece, float level) {
    // level x 16 is exact, so the sum rounds once, as a fused multiply-add would.
    const int a = static_cast<int>(level * 16.0f + 0.5f);
    if (a > 15) opaque_.push_back(piece);
    else if (a >= 1) groups_[static_cast<std::size_t>(a - 1)].pieces.push_back(piece);
}

void SceneryFade::update(const std::vector<std::uint16_t>* visible, const Vec3& eye, float elapsed) {
    bool jump = true;
    if (has_eye_ && !cleared_) {
        const float dx = eye[0] - eye_[0], dy = eye[1] - eye_[1], dz = eye[2] - eye_[2];
        jump = !(std::sqrt(dx * dx + dy * dy + dz * dz) < kJumpDistance);
    }
    has_eye_ = true;
    eye_ = eye;
    opaque_.clear();

    groups_.resize(kGroups);
    for (std::size_t k = 0; k < kGroups; ++k) {
        groups_[k].level = static_cast<float>(k + 1) * 0.0625f;
        groups_[k].pieces.clear();
    }

    if (visible == nullptr) {
        cleared_ = true;
        has_previous_ = false;
        previous_address_ = nullptr;
        previous_.clear();
        levels_.clear();
        shown_.clear();
        in_fading_.clear();
        fading_.clear();
        return;
    }
    cleared_ = false;

    // The per-piece arrays grow only; every mark set here is cleared again below, so `shown_`
    // stays all zero between updates. The loops work through plain pointers: the byte arrays'
    // stores would otherwise make the compiler reload every vector's bounds after each one.
    std::size_t size = levels_.size();
    for (const std::uint16_t i : *visible) size = std::max(size, std::size_t{i} + 1);
    if (size > levels_.size()) {
        levels_.resize(size, 0.0f);
        in_fading_.resize(size, 0);
    }
    if (shown_.size() < size) shown_.resize(size, 0);
    float* const levels = levels_.data();
    std::uint8_t* const shown = shown_.data();
    std::uint8_t* const in_fading = in_fading_.data();
    for (const std::uint16_t i : *visible) shown[i] = 1;

    const auto unmark = [shown, in_fading](std::uint16_t i) {
        if (shown[i]) {
            in_fading[i] = 0;
            return true;
        }
        return false;
    };
    fading_.erase(std::remove_if(fading_.begin(), fading_.end(), unmark), fading_.end());

    if (has_previous_ && previous_address_ != visible) {
        for (const std::uint16_t i : previous_) {
            if (shown[i] || levels[i] <= 0 || in_fading[i]) continue;
            in_fading[i] = 1;
            fading_.push_back(i);
        }
    }

    previous_.assign(visible->begin(), visible->end());
    previous_address_ = visible;
    has_previous_ = true;

    // Below 0, and not a number, count as 0.
    const float step = jump ? 1.0f : (elapsed > 0 ? elapsed : 0.0f) / kFadeSeconds;
    for (const std::uint16_t f : *visible) {
        const float level = std::min(levels[f] + step, 1.0f);
        levels[f] = level;
        if (level >= 1.0f) opaque_.push_back(f);
        else place(f, level);
    }
    for (const std::uint16_t f : *visible) shown[f] = 0;
    for (const std::uint16_t f : fading_) {
        const float level = std::max(levels[f] - step, 0.0f);
        levels[f] = level;
        place(f, level);
    }
    const auto gone = [levels, in_fading](std::uint16_t i) {
        if (levels[i] <= 0) {
            in_fading[i] = 0;
            return true;
        }
        return false;
    };
    fading_.erase(std::remove_if(fading_.begin(), fading_.end(), gone), fading_.end());
}

} // namespace torv::race
