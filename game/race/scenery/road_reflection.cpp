/*
 * Puts a second blur and a tinted final quad on top of the engine's wet road. load comes first: it
 * picks the mode and sets the size, pass count and colour that the later steps share. render then
 * feeds the base class's picture through the blur passes, and add_frame_items swaps the model of
 * the item the base added for a quad cached by composite. With own_mode off there is no blur quad
 * and no swap, so the base class's results go through untouched.
 */
#include "game/race/scenery/road_reflection.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <vector>

namespace kelv::race {

namespace {

using torv::render::Frustum;
using torv::render::Vec3;
using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kColorBytes = 3104;

// min(max(scale × channel, 0) × 128 + 0.5, 255), truncated; a value that is not a number is 0.
std::array<std::uint8_t, 3> color_bytes(Bytes env) {
    const float scale = std::bit_cast<float>(torv::rd32(env, 3100));
    std::array<std::uint8_t, 3> out{};
    for (std::size_t c = 0; c < 3; ++c) {
        // With scale 1, a channel of 0.5 gives 64.5 and so 64, and 1.0 gives 128: the value 128
        // stands for full strength.
        const float scaled = scale * std::bit_cast<float>(torv::rd32(env, 3088 + 4 * c));
        // The comparison is false for NaN, which therefore becomes 0 here; casting NaN to an
        // integer would be undefined.
        const float positive = scaled > 0.0f ? scaled : 0.0f;
        out[c] = static_cast<std::uint8_t>(std::min(positive * 128.0f + 0.5f, 255.0f));
    }
    return out;
}

// The tolerance lets a frustum that differs only by rounding reuse its cached quad instead of
// building a new one.
bool same(const Frustum& a, const Frustum& b) {
    return std::fabs(a.left - b.left) <= 1e-5f && std::fabs(a.right - b.right) <= 1e-5f &&
           std::fabs(a.bottom - b.bottom) <= 1e-5f && std::fabs(a.top - b.top) <= 1e-5f;
}

} // namespace

// For 64 texels and 2 passes the drift is 1.5 and the result is (62.5, 1.5, -0.5). With no passes
// the drift is -0.5, so the extent is 64.5.
std::array<float, 3> road_reflection_extent(int texels, int blur) {
    const float drift = static_cast<float>(blur) - 0.5f;
    return {static_cast<float>(texels) - drift, drift, -0.5f};
}

std::uint32_t road_reflection_color(Bytes environment) {
    // color_bytes reads up to byte 3103 with no check of its own, so the size has to be tested
    // before the call.
    if (environment.size() < kColorBytes) return 0x808080u;
    const auto c = color_bytes(environment);
    return std::uint32_t{c[0]} | std::uint32_t{c[1]} << 8 | std::uint32_t{c[2]} << 16;
}

bool RoadReflection::load(torv::render::GpuContext& gpu, const torv::Vfs& vfs, Bytes course, Bytes environment,
                          bool own, const torv::texture_pack::Pack* pack) {
    own_context = &gpu;
    own_mode = own;
    blur_passes = 0;
    blur_quad.reset();
    // Cached quads carry the colour and texture coordinates of the previous load, but composite
    // looks them up by frustum alone, so they must go before new values are set.
    for (Slot& slot : composite_slots) slot = Slot{};
    if (!own_mode) return WetRoad::load(gpu, vfs, course, environment, pack);

    if (environment.size() < torv::race::WetRoadSettings::kEnvBytes) return false;
    // The minimum is taken unsigned, so a count with its top bit set becomes 16 and not a negative
    // number.
    blur_passes = static_cast<std::int32_t>(std::min<std::uint32_t>(torv::rd32(environment, 3116), 16));
    color = color_bytes(environment);
    std::vector<std::uint8_t> copy(environment.begin(), environment.end());
    // The base class gets a copy with the pass count zeroed, because render runs the passes itself
    // from blur_passes.
    std::fill_n(copy.begin() + 3116, 4, std::uint8_t{0});
    if (!WetRoad::load(gpu, vfs, course, copy, pack)) return false;

    texels = {settings.width, settings.height};
    // Both axes run from half a texel to 1 plus half a texel, which gives each pass its shift; for
    // 64 texels s is 0.0078.
    const float s = 0.5f / static_cast<float>(texels[0]);
    const float t = 0.5f / static_cast<float>(texels[1]);
    blur_quad = torv::race::make_quad(
        gpu, {Vec3{-1.0f, 1.0f, 0.0f}, Vec3{1.0f, 1.0f, 0.0f}, Vec3{1.0f, -1.0f, 0.0f}, Vec3{-1.0f, -1.0f, 0.0f}},
        {{{s, t}, {s + 1.0f, t}, {s + 1.0f, t + 1.0f}, {s, t + 1.0f}}}, 0xFFFFFFFFu, 0x68u);
    torv::log_message(torv::LogLevel::Info,
                      "Road reflection: VX4's %d blur pass(es) and composite (0 .. %.1f x %.1f texels, color %d %d %d)",
                      blur_passes, static_cast<double>(road_reflection_extent(texels[0], blur_passes)[0]),
                      static_cast<double>(road_reflection_extent(texels[1], blur_passes)[0]), color[0], color[1],
                      color[2]);
    return true;
}

SDL_GPUTexture* RoadReflection::render(torv::render::View3D& view3d, const torv::render::Mat4& view,
                                       const torv::render::Mat4& projection, const Vec3& eye,
                                       const std::vector<torv::render::DrawItem>& items,
                                       const torv::render::DrawOptions& options) {
    SDL_GPUTexture* texture = WetRoad::render(view3d, view, projection, eye, items, options);
    if (!texture || !blur_quad || blur_passes == 0) return texture;
    for (int i = 0; i < blur_passes; ++i) {
        SDL_GPUTexture* next = blur_pass(view3d, *blur_quad, texture, i);
        // A failed pass ends the chain and keeps the last good picture. Each pass reads the output
        // of the one before.
        if (!next) break;
        texture = next;
    }
    return texture;
}

// Maps the frustum's sides to 0 .. su and its top to bottom to 0 .. sv, after moving each corner
// 1% outward from the axis. For sides -1 and 1, 64 texels and 2 passes, su is 0.977 and u runs
// from -0.005 to 0.981. Left and right must differ, as must top and bottom.
std::array<std::array<float, 2>, 4> RoadReflection::composite_uv(const Frustum& f) const {
    const float su = road_reflection_extent(texels[0], blur_passes)[0] / static_cast<float>(texels[0]);
    const float sv = road_reflection_extent(texels[1], blur_passes)[0] / static_cast<float>(texels[1]);
    auto at = [&](float x, float y) {
        return std::array<float, 2>{(1.01f * x - f.left) / (f.right - f.left) * su,
                                    (f.top - 1.01f * y) / (f.top - f.bottom) * sv};
    };
    return {at(f.left, f.top), at(f.right, f.top), at(f.right, f.bottom), at(f.left, f.bottom)};
}

std::uint32_t RoadReflection::composite_color() const {
    std::uint32_t out = 0xFF000000u;
    // Adding 127 rounds up: 64 becomes 128 and 128 becomes 255. Bytes above 128 would pass 255 and
    // spill into the next channel without the minimum.
    for (std::size_t c = 0; c < 3; ++c)
        out |= std::min<std::uint32_t>(255, (std::uint32_t{color[c]} * 255 + 127) / 128) << (8 * c);
    return out;
}

// The slot owns the returned model, so the pointer lasts until that slot is refilled or load runs
// again. Two slots let two frustums alternate without rebuilding.
const torv::render::GpuModel* RoadReflection::composite(const Frustum& frustum) {
    if (!own_context) return nullptr;
    for (int i = 1; i >= 0; --i) {
        Slot& slot = composite_slots[static_cast<std::size_t>(i)];
        if (slot.model && same(slot.frustum, frustum)) {
            slot.stamp = ++composite_counter;
            return slot.model.get();
        }
    }
    // The lower stamp is the older use; on a tie, as just after load, slot 0 is taken.
    Slot& slot = composite_slots[1].stamp < composite_slots[0].stamp ? composite_slots[1] : composite_slots[0];
    slot.frustum = frustum;
    auto model = torv::race::make_quad(*own_context, torv::race::frame_corners(frustum), composite_uv(frustum),
                                       composite_color(), 0x69u);
    // If no quad could be made the slot holds null, which the search above skips, so the next call
    // tries again.
    slot.model = std::move(model);
    slot.stamp = ++composite_counter;
    return slot.model.get();
}

void RoadReflection::add_frame_items(std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& view,
                                     const Frustum& frustum, SDL_GPUTexture* texture) {
    const std::size_t before = items.size();
    WetRoad::add_frame_items(items, view, frustum, texture);
    // The base class may add nothing, so the last item is changed only if the list grew and that
    // item draws this texture. When composite gives null, the base's own model stays.
    if (items.size() == before || !own_context || !own_mode || items.back().texture_override != texture) return;
    if (const torv::render::GpuModel* model = composite(frustum)) items.back().gpu_model = model;
}

} // namespace kelv::race
