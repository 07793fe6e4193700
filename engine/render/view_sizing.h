#pragma once

#include <cstdint>

// How a 3D view sizes its frame and its supersampled target from its pixel size.
namespace torv::render {

inline constexpr float kInitialSupersampleCap = 4.0f;

struct ViewSize {
    float factor = 1.0f;        // supersampling factor c
    float frame_scale = 1.0f;   // e
    float target_scale = 1.0f;  // t
    std::int32_t frame_width = 1;
    std::int32_t frame_height = 1;
    std::int32_t target_width = 1;
    std::int32_t target_height = 1;
};

struct SizingInputs {
    float pixel_width = 0.0f;
    float pixel_height = 0.0f;
    float cap = kInitialSupersampleCap;
    bool no_supersample = false;
    float render_scale = 1.0f;
    float render_ceiling = 1.0f;
    std::int32_t fixed_width = 0;  // both above 0: frame and target exactly this size
    std::int32_t fixed_height = 0;
};

ViewSize size_view(const SizingInputs& in);

// The cap after a target could not be made at target scale t: lowered to the larger of
// 0.75 t and 1 when supersampling was in use (t above 1, no fixed size), else unchanged.
float lowered_cap(float cap, float target_scale, std::int32_t fixed_width);

} // namespace torv::render
