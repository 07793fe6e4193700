/*
 * Computes on the CPU the numbers behind the post effects: colour grading, console-style texel and
 * pixel arithmetic, depth-of-field layers and level sizes, spin blur boxes and copy counts,
 * capture requests and the post viewport. The functions keep no state, so call order does not
 * matter, but some feed others: dof_level_plan builds on dof_level_size or dof_level_blur,
 * depending on dof_console_form. Much of the pixel math floors after each step, and merging steps
 * would change results by a level or more. Floats that become sizes or indices are mostly clamped
 * first, with NaN given a fixed outcome.
 */
#include "engine/render/post_math.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace torv::render {

namespace {

// Float to an integer without undefined behaviour for NaN or out-of-range values.
std::int32_t clamp_to_int(float v, std::int32_t lo, std::int32_t hi) {
    // Both limits are tested before the cast, because converting an out-of-range float to an
    // integer is undefined.
    if (!(v >= static_cast<float>(lo))) return lo;  // also NaN
    if (v >= static_cast<float>(hi)) return hi;
    return static_cast<std::int32_t>(v);
}

// Red lands in the lowest byte and the top byte stays 0: (1, 2, 3) becomes 0x030201.
std::uint32_t pack(std::int32_t r, std::int32_t g, std::int32_t b) {
    return static_cast<std::uint32_t>(std::clamp(r, 0, 255)) |
           (static_cast<std::uint32_t>(std::clamp(g, 0, 255)) << 8) |
           (static_cast<std::uint32_t>(std::clamp(b, 0, 255)) << 16);
}

// Halves go away from zero, so 2.5 gives 3 and -2.5 gives -3. NaN ends at the lower limit.
std::int32_t round_away(float v) { return clamp_to_int(std::round(v), std::numeric_limits<std::int32_t>::min() / 2, std::numeric_limits<std::int32_t>::max() / 2); }

// One output curve's value for an input level, as the shader computes it.
float curve_value(const DrawOptions::PostGrade& grade, int channel, int level, float inv) {
    // The table replaces black, white and curve altogether.
    if (grade.table_enabled) return static_cast<float>(grade.table[static_cast<std::size_t>(level)][static_cast<std::size_t>(channel)]);
    float t = (static_cast<float>(level) / 255.0f - grade.black) * inv;
    // With black 0.1, white 1 and curve 0, input 0 gives t = -0.111, whose square times 255 floors
    // to 3 instead of 0.
    if (level > 0) t = std::clamp(t, 0.0f, 1.0f);  // input 0 stays unclamped: the console's look
    const float g = std::clamp(grade.curve[static_cast<std::size_t>(channel)], 0.0f, 1.0f);
    // A quadratic curve from 0 to 1 with g as its middle control value. At g = 0.5 it reduces to
    // t, a straight line; at g = 1 a t of 0.5 rises to 0.75.
    return std::floor(std::clamp((t * t + 2.0f * g * t * (1.0f - t)) * 255.0f, 0.0f, 255.0f));
}

// One blur level: its size in pixels, a base spread per axis that dof_level_blur adds to as a
// variance, and a shift it passes on unchanged.
struct ConsoleBlur {
    float width, height, base_x, base_y, shift_x, shift_y;
};
constexpr std::array<ConsoleBlur, 5> kBlur{{
    {320, 224, 0.25f, 0.25f, 0.5f, 0.5f},
    {320, 112, 1.25f, 1.25f, 1.5f, 0.5f},
    {160, 112, 2.25f, 5.25f, 1.5f, 2.5f},
    {160, 56, 6.25f, 9.25f, 3.5f, 2.5f},
    {160, 56, 10.25f, 25.25f, 5.5f, 6.5f},
}};

// Picks a power-of-two reduction from a blur width in pixels; each threshold doubles the last. NaN
// fails every test and would give 16, so dof_level_plan replaces it beforehand.
std::int32_t dof_bucket(float v) {
    if (v < 2.4f) return 1;
    if (v < 4.8f) return 2;
    if (v < 9.6f) return 4;
    if (v < 19.2f) return 8;
    return 16;
}

// Rounds up so the last partial block keeps a pixel: 1080 over 16 gives 68, not 67.
std::int32_t ceil_div(std::int32_t a, std::int32_t b) { return std::max<std::int32_t>(1, (a + b - 1) / b); }

} // namespace

std::uint32_t post_grade_pixel(const DrawOptions::PostGrade& grade, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
    const float span = grade.white - grade.black;
    // With black equal to white the inverse is 0, so without a table each input above 0 maps to 0
    // rather than dividing by zero.
    const float inv = span == 0.0f ? 0.0f : 1.0f / span;
    // Here 128 stands for one. Saturation 1 gives sp 128 and m 0, so each channel keeps only
    // itself. Saturation 0 gives weights 38, 75 and 14, a sum of 127, so white comes out as 251 on
    // a straight curve. Above 1, m stays 0 and the channels are simply scaled up.
    const float sp = std::min(128.0f * grade.saturation, 255.0f);
    const float m = std::max(128.0f - sp, 0.0f);
    const std::array<float, 3> weight{0.3f, 0.59f, 0.11f};
    std::array<float, 3> off{};
    std::array<float, 3> diag{};
    for (std::size_t y = 0; y < 3; ++y) {
        off[y] = std::floor(weight[y] * m);
        diag[y] = std::floor(std::clamp(sp + weight[y] * m, 0.0f, 255.0f));
    }
    const std::array<int, 3> in{r, g, b};
    std::array<std::int32_t, 3> out{};
    for (std::size_t x = 0; x < 3; ++x) {
        float sum = 0.0f;
        for (std::size_t y = 0; y < 3; ++y) {
            const float factor = x == y ? diag[x] : off[y];
            // The curve belongs to the output channel x and is applied to all three inputs, so it
            // cannot be computed once per input. Each product is floored before it is added.
            sum += std::floor(curve_value(grade, static_cast<int>(x), in[y], inv) * factor / 128.0f);
        }
        out[x] = clamp_to_int(std::min(sum, 255.0f), 0, 255);
    }
    return pack(out[0], out[1], out[2]);
}

std::uint8_t gs_bilinear_texel(const std::uint8_t* pixels, int stride, int rows, float u, float v) {
    if (!pixels || stride <= 0 || rows <= 0) return 0;
    // Splits a coordinate into two neighbouring indices and a weight in sixteenths. A u of 2.25
    // arrives as 1.75 and gives texels 1 and 2 with weight 12. The small addend keeps a fraction
    // just below a step from dropping to the one beneath. Each index is clamped separately, so
    // edges repeat.
    auto split = [](float t, int size, int& i0, int& i1, int& f) {
        const float base = std::floor(t);
        f = std::min(clamp_to_int(std::floor((t - base) * 16.0f + 0.001f), 0, 15), 15);
        // The 64-bit index leaves room for i + 1; infinite or NaN coordinates use texel 0.
        const std::int64_t i = std::isfinite(base) ? static_cast<std::int64_t>(std::clamp(base, -2.0e9f, 2.0e9f)) : 0;
        i0 = static_cast<int>(std::clamp<std::int64_t>(i, 0, size - 1));
        i1 = static_cast<int>(std::clamp<std::int64_t>(i + 1, 0, size - 1));
    };
    int x0, x1, fx, y0, y1, fy;
    split(u - 0.5f, stride, x0, x1, fx);
    split(v - 0.5f, rows, y0, y1, fy);
    auto at = [&](int x, int y) { return static_cast<int>(pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(stride) + static_cast<std::size_t>(x)]); };
    // Arithmetic shift: a floor for negative differences, as the chip does.
    auto lerp = [](int a, int b, int w) { return a + ((w * (b - a)) >> 4); };
    const int top = lerp(at(x0, y0), at(x1, y0), fx);
    const int bottom = lerp(at(x0, y1), at(x1, y1), fx);
    return static_cast<std::uint8_t>(lerp(top, bottom, fy) & 0xFF);
}

// A colour of 128 leaves the texel as it is, while alpha counts 256 as full. Texel 200 with colour
// 64 gives 100; over a destination of 50 at alpha 128 the result is 75. The product is capped at
// 255 before blending.
std::uint32_t gs_pixel(const float texel[3], const float color[3], const std::uint8_t dest[3], float alpha) {
    std::array<std::int32_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        const float t = std::min(std::floor(color[i] * std::floor(texel[i] + 0.05f) / 128.0f + 0.001f), 255.0f);
        const float d = static_cast<float>(dest[i]);
        out[i] = clamp_to_int(std::floor((t - d) * alpha / 256.0f + d + 0.001f), 0, 255);
    }
    return pack(out[0], out[1], out[2]);
}

float picture_multiply_level(std::uint8_t x, float brightness, bool additive, int color_scale) {
    const int cs = std::clamp(color_scale, 0, 255);
    const float q = std::floor(brightness * 128.0f);
    const float m = std::clamp(q, 128.0f, 255.0f);
    // k is the gain beyond one and o an offset subtracted in units of 255. The special cases come
    // first because the general formula has no offset: at full brightness and scale 128, a
    // non-additive 100 becomes 2 * 100 - 1 = 199.
    float k = 0.0f;
    float o = 0.0f;
    if (q >= 255.0f && cs == 127) {
        k = additive ? 0.9921875f : 1.0f;
        o = additive ? 0.0f : 3.0f / 255.0f;
    } else if (q <= 128.0f && cs == 127) {
        k = 0.0f;
        o = additive ? 0.0f : 1.0f / 255.0f;
    } else if (q >= 255.0f && cs == 128 && !additive) {
        k = 1.0f;
        o = 1.0f / 255.0f;
    } else {
        // Scale 128 with m 128 gives exactly 0, leaving the level unchanged.
        k = static_cast<float>(cs) * m / 16384.0f - 1.0f;
    }
    const float v = static_cast<float>(x);
    const float result = v + v * k - 255.0f * o;
    return std::isnan(result) ? 0.0f : std::clamp(result, 0.0f, 255.0f);
}

DofSize dof_level_size(int level, float aspect) {
    const ConsoleBlur& row = kBlur[static_cast<std::size_t>(std::clamp(level, 0, 4))];
    const float a = std::max(aspect, 0.1f) * 0.75f;  // NaN aspect falls to 0.1
    // Only the width follows the aspect. Level 0 is 320 wide at 4:3 and 427 at 16:9, with 224 rows
    // in both cases.
    return {std::max(1, round_away((std::isnan(a) ? 0.075f : a) * row.width)), static_cast<std::int32_t>(row.height)};
}

std::array<float, 4> dof_level_blur(int level) {
    const ConsoleBlur& row = kBlur[static_cast<std::size_t>(std::clamp(level, 0, 4))];
    // The ratios are the level's pixel size on a 640 by 448 picture. A triangular filter reaching
    // r to either side has variance r * r / 6, which adds to the base. Level 0 gives sqrt(0.25 + 4
    // / 6), about 0.96.
    const float rx = 640.0f / row.width;
    const float ry = 448.0f / row.height;
    return {std::sqrt(row.base_x + rx * rx / 6.0f), std::sqrt(row.base_y + ry * ry / 6.0f), row.shift_x, row.shift_y};
}

std::vector<DofLayer> dof_layers(const DrawOptions::DepthOfField& dof, float focal_scale, float near) {
    std::vector<DofLayer> layers;
    layers.reserve(11);
    const float s = dof.film_height * 0.001f / 1.6664f;
    const float a = 0.5f * s * focal_scale;
    const float a2 = a * a;
    const float c = s / 448.0f;
    // The thin-lens depth-of-field limit: the distance at which the blur spot spans k of 448
    // picture lines, with a as the focal length. Positive k lies in front of the focus, negative k
    // behind it.
    auto d = [&](float k) { return dof.focus * a2 / (a2 + dof.f_number * c * k * (dof.focus - a)); };

    float last = 0.0f;
    // Strongest blur first, so the distances grow and each layer starts where the last one ended.
    // A limit in front of the near plane is skipped, and the next layer then starts at 0 in its
    // place.
    const std::array<std::pair<float, int>, 3> near_side{{{4.0f, 2}, {2.0f, 1}, {1.0f, 0}}};
    for (const auto& [k, level] : near_side) {
        const float e = d(k);
        if (e >= near) {
            layers.push_back({level, 1.0f, last});
            last = e;
        }
    }
    // Level -1 marks the span around the focus, from the last near limit to the first far one.
    layers.push_back({-1, 1.0f, last});
    for (int j = 1; j <= 7; ++j) {
        // The blur grows by a factor of sqrt(2) each step, from 1 to 8 lines, so two steps share a
        // level, the first at 0.5. Beyond a certain blur the denominator turns negative and so
        // does the distance, which ends the loop. With 3 near layers and the middle one, the 7
        // steps reach the reserved 11.
        const float e = d(-std::exp2(static_cast<float>(j - 1) / 2.0f));
        if (!(e <= dof.far) || e < 0.0f) break;  // NaN stops too
        layers.push_back({(j - 1) / 2, (j - 1) % 2 == 0 ? 0.5f : 1.0f, e});
    }
    return layers;
}

std::vector<DofLayer> dof_layers(const DrawOptions::DepthOfField& dof, const Mat4& projection) {
    // Solves (m[14] - m[10] * n) / n = 1 for n, the distance whose depth is 1. With m[10] = 0 and
    // m[14] = 0.1 that is 0.1. The lower bound avoids dividing by zero.
    const float near = projection.m[14] / std::max(projection.m[10] + 1.0f, 0.000001f);
    return dof_layers(dof, projection.m[5], near);
}

bool dof_console_form(std::int32_t frame_height, bool console_levels) {
    return console_levels || frame_height <= kDofConsoleHeight;
}

std::array<DofLevelPlan, kDofPyramidLevels + 1> dof_level_plan(float aspect, std::int32_t w, std::int32_t h,
                                                               bool console_levels) {
    std::array<DofLevelPlan, kDofPyramidLevels + 1> plan{};
    w = std::max(w, 1);
    h = std::max(h, 1);
    // Console form takes the fixed level sizes with factors of 1 and leaves the scratch entry, the
    // last one, at zero size.
    if (dof_console_form(h, console_levels)) {
        for (int i = 0; i < kDofPyramidLevels; ++i) {
            const DofSize size = dof_level_size(i, aspect);
            plan[static_cast<std::size_t>(i)] = {size.width, size.height, 1, 1};
        }
        plan[kDofPyramidLevels] = {0, 0, 1, 1};
        return plan;
    }
    // At 1920 by 1080 and 16:9, px is 2.25 and py about 2.41. In this branch level 0 stays full
    // size, while level 4 has blurs of about 8.1 and 14.4 pixels, hence factors 4 and 8 and a size
    // of 480 by 135.
    const float px = static_cast<float>(w) / (aspect * 480.0f);
    const float py = static_cast<float>(h) / 448.0f;
    DofLevelPlan& scratch = plan[kDofPyramidLevels];
    for (int i = 0; i < kDofPyramidLevels; ++i) {
        const auto blur = dof_level_blur(i);
        DofLevelPlan& level = plan[static_cast<std::size_t>(i)];
        level.factor_x = dof_bucket(std::isnan(px) ? 0.0f : blur[0] * px);
        level.factor_y = dof_bucket(blur[1] * py);
        level.width = ceil_div(w, level.factor_x);
        level.height = ceil_div(h, level.factor_y);
        // The scratch entry must hold any level, so it takes the largest width and height
        // separately.
        scratch.width = std::max(scratch.width, level.width);
        scratch.height = std::max(scratch.height, level.height);
    }
    return plan;
}

std::int32_t spin_copy_count(float sweep, float radius, int samples) {
    std::int32_t n = std::max(samples, 1);
    // The count doubles while the radius has room and the sweep exceeds 1.5 per copy. With 4
    // samples, radius 60 and sweep 20, the limit is 40 and n goes 4, 8, 16, then stops as 24 is
    // not below 20. Samples of 0 or less give 1.
    const float limit = std::min(radius / 1.5f, 64.0f);
    while (limit >= 2.0f * static_cast<float>(n) && n < 16 * samples && 1.5f * static_cast<float>(n) < sweep) n *= 2;
    return n;
}

std::int32_t spin_copy_period(int cells) {
    if (cells <= 1) return 1;
    if (cells <= 4) return 2;
    return 4;
}

std::int32_t spin_copy_at(int x, int y, int sample, int cells) {
    // Adding 4 before the second remainder wraps negative coordinates too: -1 becomes 3. A table
    // value of 9 with 4 cells scales to 2, so sample 3 yields 14.
    const int cell = kCells[static_cast<std::size_t>(((y % 4 + 4) % 4) * 4 + ((x % 4 + 4) % 4))];
    return sample * cells + cell * cells / 16;
}

SpinBox spin_box(const SpinRect& rect, std::int32_t width, std::int32_t height, std::int32_t samples) {
    SpinBox box;
    const float s = static_cast<float>(std::max(samples, 1));
    box.weight = rect.level >= 2 ? std::min(rect.sweep / s, 1.0f) : 0.0f;
    // Written as a negated test so that a NaN weight also returns the empty box, as do levels
    // below 2.
    if (!(box.weight >= 0.02f)) return {};
    const float w = static_cast<float>(width);
    const float h = static_cast<float>(height);
    auto edge = [](float v, std::int32_t limit) { return clamp_to_int(v, 0, limit); };
    // Maps -1..1 to pixels, rounding outwards so partly covered pixels are included; -0.5 to 0.5
    // on a width of 100 gives 25 to 75. Y is flipped, so the top edge comes from rect[3].
    box.x0 = edge(std::floor((0.5f * rect.rect[0] + 0.5f) * w), width);
    box.y0 = edge(std::floor((0.5f - 0.5f * rect.rect[3]) * h), height);
    box.x1 = edge(std::ceil((0.5f * rect.rect[2] + 0.5f) * w), width);
    box.y1 = edge(std::ceil((0.5f - 0.5f * rect.rect[1]) * h), height);
    if (box.x0 >= box.x1 || box.y0 >= box.y1) return {};
    return box;
}

namespace {

// Leading digits after an optional sign, saturating; 0 when there are none.
std::int64_t leading_number(std::string_view text) {
    std::size_t i = 0;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    std::int64_t value = 0;
    // Capping after each digit keeps value * 10 within 64 bits however long the text is.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min<std::int64_t>(value * 10 + (text[i] - '0'), std::numeric_limits<std::int32_t>::max());
    return negative ? -value : value;
}

} // namespace

// Expects first,count,path. Only the first two commas separate, so the path may contain more:
// "10,3,a,b.png" gives path "a,b.png". Fields without digits read as 0.
std::optional<CaptureRequest> parse_capture(std::string_view value) {
    const std::size_t first_comma = value.find(',');
    if (first_comma == std::string_view::npos) return std::nullopt;
    const std::size_t second_comma = value.find(',', first_comma + 1);
    if (second_comma == std::string_view::npos) return std::nullopt;
    CaptureRequest request;
    request.first = static_cast<std::int32_t>(leading_number(value.substr(0, first_comma)));
    request.count = static_cast<std::int32_t>(
        std::clamp<std::int64_t>(leading_number(value.substr(first_comma + 1, second_comma - first_comma - 1)), 0,
                                 kCaptureMaxFrames));
    request.path = std::string(value.substr(second_comma + 1));
    return request;
}

std::string capture_file_name(const std::string& path, std::size_t index) {
    const std::size_t slash = path.find_last_of("/\\");
    const std::size_t name_start = slash == std::string::npos ? 0 : slash + 1;
    const std::size_t dot = path.rfind('.');
    const std::string number = "-" + std::to_string(index);
    // A dot in a folder name is no extension: "dir.v1/shot" with index 2 becomes "dir.v1/shot-2",
    // while "a.png" becomes "a-2.png".
    if (dot == std::string::npos || dot < name_start) return path + number;
    return path.substr(0, dot) + number + path.substr(dot);
}

} // namespace torv::render

namespace torv::render {

PostViewport post_viewport(std::int32_t target_width, std::int32_t target_height, std::int32_t frame_width,
                           std::int32_t frame_height, std::int32_t source_width, std::int32_t source_height) {
    if (source_width <= 0 || source_height <= 0) return {};
    PostViewport v{static_cast<float>(target_width), static_cast<float>(target_height), true};
    if (source_width != frame_width || source_height != frame_height) {
        // The product is formed in 64 bits because two large sizes can overflow 32. A frame of
        // 1280 with a source of 640 and a target of 1280 gives a viewport 2560 wide.
        v.width = static_cast<float>(std::int64_t{frame_width} * target_width) / static_cast<float>(source_width);
        v.height = static_cast<float>(std::int64_t{frame_height} * target_height) / static_cast<float>(source_height);
        // A viewport may exceed the target up to 4096; beyond the larger of the two, the size is
        // still returned but draw is cleared.
        if (v.width > static_cast<float>(std::max(target_width, 4096)) ||
            v.height > static_cast<float>(std::max(target_height, 4096)))
            v.draw = false;
    }
    return v;
}

} // namespace torv::render
