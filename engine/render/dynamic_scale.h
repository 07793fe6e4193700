#pragma once

#include <cstdint>

// Dynamic resolution: watches frame and present times and moves the render scale of 3D
// views in steps of 0.05 so that frames fit a budget of whole display refreshes near
// 60 Hz. Lowers quickly when the GPU is the bottleneck, raises cautiously after steady
// windows of about a second, and remembers a raise that failed. Main thread only.
namespace torv::render {

class DynamicScale {
public:
    static constexpr float kMin = 0.5f;

    void reset(float max_scale, double refresh_hz, float start);
    // One presented frame (milliseconds); answers the scale to use.
    float frame(double frame_ms, double present_ms);

    float scale() const { return scale_; }
    float max_scale() const { return max_scale_; }
    double budget_ms() const { return budget_ms_; }
    double period_ms() const { return period_ms_; }
    std::int32_t hold_windows() const { return hold_windows_; }
    std::int32_t block_windows() const { return block_windows_; }
    float blocked_scale() const { return blocked_scale_; }
    std::int32_t skip_windows() const { return skip_windows_; }
    bool settling() const { return settling_; }
    bool probing() const { return probing_; }

private:
    double budget_ms_ = 1000.0 / 60.0;
    double period_ms_ = 1000.0 / 60.0;
    double long_frame_ms_ = 0.0;
    float max_scale_ = 1.0f;
    float scale_ = 1.0f;
    float prev_scale_ = 1.0f;
    double window_frame_ms_ = 0.0;
    double window_present_ms_ = 0.0;
    std::int32_t window_frames_ = 0;
    std::int32_t window_misses_ = 0;
    std::int32_t steady_windows_ = 0;
    std::int32_t hold_windows_ = 5;
    float blocked_scale_ = 1e9f;
    std::int32_t block_windows_ = 0;
    bool probing_ = false;
    bool settling_ = true;
    std::int32_t skip_windows_ = 0;
};

} // namespace torv::render
