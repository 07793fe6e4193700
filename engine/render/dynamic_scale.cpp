/*
 * Sums frame and present times into windows of at least one second and decides at the end of each
 * whether the scale holds, rises by 0.05 or falls. A raise is a probe: the next judged window
 * either lets it stand or restores the previous scale and blocks the failed one for a while.
 * reset() sets the limits and the budget that frame() measures against.
 */
#include "engine/render/dynamic_scale.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

void DynamicScale::reset(float max_scale, double refresh_hz, float start) {
    *this = DynamicScale{};
    max_scale_ = std::isfinite(max_scale) ? std::clamp(max_scale, kMin, 4.0f) : 1.0f;
    scale_ = start > 0.0f ? std::clamp(start, kMin, max_scale_) : max_scale_;
    if (refresh_hz > 1.0) {
        period_ms_ = 1000.0 / refresh_hz;
        // The 0.05 keeps rates just below a whole multiple from costing an extra refresh. At 144
        // Hz, 16.67 / 6.94 - 0.05 = 2.35 rounds up to three refreshes, 20.83 ms.
        budget_ms_ = period_ms_ * std::ceil(1000.0 / 60.0 / period_ms_ - 0.05);
    }
}

float DynamicScale::frame(double frame_ms, double present_ms) {
    if (!(frame_ms > 0.0)) return scale_;
    if (frame_ms > 250.0) {
        long_frame_ms_ = 0.0;
        window_frame_ms_ = window_present_ms_ = 0.0;
        window_frames_ = window_misses_ = 0;
        skip_windows_ = 5;
        probing_ = false;
        settling_ = true;
        return scale_;
    }

    window_frame_ms_ += frame_ms;
    window_present_ms_ += present_ms;
    ++window_frames_;
    // A late frame counts only if the next one does not make up for it: at 60 Hz, 33.3 + 16.7 ms
    // passes the limit of 45.8, 33.3 + 8 does not.
    if (long_frame_ms_ > 0.0 && long_frame_ms_ + frame_ms > 2.0 * budget_ms_ + 0.75 * period_ms_) ++window_misses_;
    long_frame_ms_ = frame_ms > 1.25 * budget_ms_ ? frame_ms : 0.0;
    if (window_frame_ms_ < 1000.0) return scale_;

    const std::int32_t misses = window_misses_;
    const double average = window_frame_ms_ / window_frames_;
    const double frame_sum = window_frame_ms_;
    const double present_sum = window_present_ms_;
    window_frame_ms_ = window_present_ms_ = 0.0;
    window_frames_ = window_misses_ = 0;

    const bool skipping = skip_windows_ >= 1;
    if (skipping) {
        --skip_windows_;
        if (!settling_) return scale_;
    }
    if (block_windows_ >= 1 && --block_windows_ == 0) blocked_scale_ = 1e9f;

    if (probing_) {
        probing_ = false;
        if (misses > 1 || average > 1.05 * budget_ms_) {
            blocked_scale_ = scale_;
            // The first failure raises the wait from 5 to 10 windows and blocks this scale for 60.
            hold_windows_ = std::min(2 * hold_windows_, 30);
            steady_windows_ = 0;
            block_windows_ = 6 * hold_windows_;
            scale_ = prev_scale_;
            skip_windows_ = 1;
            settling_ = false;
            return scale_;
        }
    }

    if (average <= 1.1 * budget_ms_ && misses < 3) {
        if (misses >= 1) {
            steady_windows_ = 0;
            return scale_;
        }
        float candidate = std::min(scale_ + 0.05f, max_scale_);
        ++steady_windows_;
        if (steady_windows_ >= (settling_ ? 1 : hold_windows_) && candidate > scale_ + 0.0001f &&
            candidate < blocked_scale_ - 0.0001f) {
            prev_scale_ = scale_;
            scale_ = candidate;
            steady_windows_ = 0;
            probing_ = true;
        }
        return scale_;
    }

    steady_windows_ = 0;
    if (skipping) return scale_;
    if (present_sum >= frame_sum / 4.0) {
        float ratio = static_cast<float>(std::sqrt(budget_ms_ / average));
        // Cost is taken to grow with the square of the scale. From scale 1, 25 ms against 16.67
        // gives 0.816, floored to 0.80.
        float target = std::floor(scale_ * ratio / 0.05f + 0.001f) * 0.05f;
        float lowered = std::clamp(std::min(scale_ - 0.05f, target), kMin, max_scale_);
        if (lowered != scale_) {
            scale_ = lowered;
            skip_windows_ = 1;
            settling_ = false;
        }
    }
    return scale_;
}

} // namespace torv::render
