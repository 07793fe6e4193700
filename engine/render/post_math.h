#pragma once

#include "engine/render/draw_item.h"
#include "engine/render/render_math.h"
#include "engine/render/scene_encoding.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The CPU side of a 3D frame's post passes: single pixels in the console's 8-bit arithmetic
// (as the shaders compute them), the depth-of-field layer plan, the spin-copy rules and the
// frame-capture settings.
namespace torv::render {

// ---- Pixels ---------------------------------------------------------------------------------

// The colour grade of one pixel; red in bits 0-7, green 8-15, blue 16-23.
std::uint32_t post_grade_pixel(const DrawOptions::PostGrade& grade, std::uint8_t r, std::uint8_t g, std::uint8_t b);

// The console's 4-bit bilinear filter on a one-byte-per-texel image of stride texels per row.
std::uint8_t gs_bilinear_texel(const std::uint8_t* pixels, int stride, int rows, float u, float v);

// The console's texture modulation followed by its alpha blend over dest; packed as above.
std::uint32_t gs_pixel(const float texel[3], const float color[3], const std::uint8_t dest[3], float alpha);

// The picture term of the model programs on one value; additive for blends 2 and 4.
float picture_multiply_level(std::uint8_t x, float brightness, bool additive, int color_scale);

// ---- Depth of field -------------------------------------------------------------------------

// One layer of the depth-of-field composite: level 0-4, or -1 for the sharp frame.
struct DofLayer {
    std::int32_t level = -1;
    float weight = 1.0f;
    float distance = 0.0f;
};

struct DofSize {
    std::int32_t width = 1;
    std::int32_t height = 1;
};

inline constexpr int kDofPyramidLevels = 5;
// Frames taller than this use the high-resolution form.
inline constexpr std::int32_t kDofConsoleHeight = 448;

DofSize dof_level_size(int level, float aspect);
// sigma x, sigma y, shift x, shift y in pixels of a 640 by 448 picture.
std::array<float, 4> dof_level_blur(int level);
std::vector<DofLayer> dof_layers(const DrawOptions::DepthOfField& dof, float focal_scale, float near);
// The same, with focal scale and near plane read from a projection matrix.
std::vector<DofLayer> dof_layers(const DrawOptions::DepthOfField& dof, const Mat4& projection);
bool dof_console_form(std::int32_t frame_height, bool console_levels);

// One pyramid level's plan: used size and its downsampling factors (1 in the console form).
struct DofLevelPlan {
    std::int32_t width = 1;
    std::int32_t height = 1;
    std::int32_t factor_x = 1;
    std::int32_t factor_y = 1;
};
// The five pyramid levels then the scratch size (the last entry; untouched, 0 by 0, in the
// console form) for a frame of w by h pixels.
std::array<DofLevelPlan, kDofPyramidLevels + 1> dof_level_plan(float aspect, std::int32_t w, std::int32_t h,
                                                               bool console_levels);

// ---- Spin blur ------------------------------------------------------------------------------

// The 4 by 4 ordered pattern of cell classes, row by row.
inline constexpr std::array<std::uint8_t, 16> kCells{0, 8, 2, 10, 12, 4, 14, 6, 3, 11, 1, 9, 15, 7, 13, 5};

std::int32_t spin_copy_count(float sweep, float radius, int samples);
std::int32_t spin_copy_period(int cells);
std::int32_t spin_copy_at(int x, int y, int sample, int cells);

// A SpinRect's pixel rectangle and filter weight; empty (x0 == x1) when it is skipped.
struct SpinBox {
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    float weight = 0.0f;
};
SpinBox spin_box(const SpinRect& rect, std::int32_t width, std::int32_t height, std::int32_t samples);

// ---- Frame capture --------------------------------------------------------------------------

inline constexpr std::int32_t kCaptureMaxFrames = 600;

struct CaptureRequest {
    std::int32_t first = 0;
    std::int32_t count = 0;  // 0 arms nothing
    std::string path;
};

// first,count,path; null without a second comma. Counts are capped at kCaptureMaxFrames.
std::optional<CaptureRequest> parse_capture(std::string_view value);
// "-<index>" before the last full stop of the file name (not of a folder), else appended.
std::string capture_file_name(const std::string& path, std::size_t index);

} // namespace torv::render

namespace torv::render {

// The post pass's viewport for a source whose used size may differ from the frame: the
// source's used area lands on the frame area. draw is false when it exceeds the limits.
struct PostViewport {
    float width = 0.0f;
    float height = 0.0f;
    bool draw = false;
};
PostViewport post_viewport(std::int32_t target_width, std::int32_t target_height, std::int32_t frame_width,
                           std::int32_t frame_height, std::int32_t source_width, std::int32_t source_height);

} // namespace torv::render
