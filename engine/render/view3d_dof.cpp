// Depth of field of a 3D view: the blur pyramid built with resample passes and the layers
// composited at their distances against the scene's depth.
#include "engine/base/log.h"
#include "engine/render/post_math.h"
#include "engine/render/view3d.h"
#include "engine/render/view3d_passes.h"

#include <algorithm>
#include <cmath>

namespace torv::render {

namespace {

using view3d_passes::kColorFormat;
// Each level is drawn into by one pass and sampled by a later one, so it needs both usages.
constexpr SDL_GPUTextureUsageFlags kLevelUsage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;

float fl(std::int32_t v) { return static_cast<float>(v); }

// A one-tap read of the used w by h area of a texture allocated at cw by ch, clamped half a
// texel inside.
View3D::Resample level_read(std::int32_t w, std::int32_t h, std::int32_t cw, std::int32_t ch) {
    return View3D::resample_copy(w, h, cw, ch);
}

// The Gaussian left to add after a box downsample by f: its spread in level texels.
float residual_spread(float sigma, float p, float f) {
    // Variances of successive blurs add, so the wanted (sigma p)² is reduced by (f² - 1)/12, the
    // variance of f equal samples, and by f²/6, that of a triangle reaching f to each side. With
    // sigma 2, p 2, f 2 that is 16 - 0.25 - 0.67 = 15.08, whose root 3.88 over f gives 1.94 level
    // texels. The floor keeps the root real when the box alone already blurs more than asked.
    const float v = std::max((sigma * p) * (sigma * p) + (1.0f - f * f) / 12.0f - f * f / 6.0f, 0.0625f);
    return std::sqrt(v) / f;
}

// An odd count keeps one tap in the centre, with 2.5 spreads covered on each side: 1.94 gives 1 +
// 2 * 5 = 11 taps. From a spread of 2.8 upwards the cap of 15 holds.
float gaussian_taps(float g) { return std::min(1.0f + 2.0f * std::ceil(2.5f * g), 15.0f); }

} // namespace

View3D::Resample View3D::resample_down(float fx, float fy, std::int32_t frame_w, std::int32_t frame_h,
                                       std::int32_t cw, std::int32_t ch, std::int32_t lw, std::int32_t lh) {
    Resample r = resample_copy(frame_w, frame_h, cw, ch);
    // The span is the level's size times the factor, not the frame's size, so each level texel
    // covers exactly fx by fy source texels. A frame 101 wide halved into 51 texels spans 102, and
    // the clamp set by resample_copy bounds the reads past the edge.
    r.uv_scale = {fx * fl(lw) / fl(std::max(cw, 1)), fy * fl(lh) / fl(std::max(ch, 1))};
    // One filtered tap can average two texels, so half the factor is enough taps: a factor of 3
    // takes 2 taps 1.5 texels apart, a factor of 8 takes 4 taps 2 apart.
    const float nx = std::clamp(std::ceil(fx / 2.0f), 1.0f, 8.0f);
    const float ny = std::clamp(std::ceil(fy / 2.0f), 1.0f, 8.0f);
    // std::clamp passes NaN through, hence the separate test.
    r.taps = {std::isnan(nx) ? 1.0f : nx, std::isnan(ny) ? 1.0f : ny};
    r.step = {fx / r.taps[0] / fl(std::max(cw, 1)), fy / r.taps[1] / fl(std::max(ch, 1))};
    return r;
}

bool View3D::ensure_dof_texture(DofLevel& level, std::int32_t w, std::int32_t h) {
    w = std::max(w, 1);
    h = std::max(h, 1);
    // A large enough texture is reused and only the used size changes, so readers must scale their
    // coordinates by used size over capacity.
    if (level.texture && level.capacity_width >= w && level.capacity_height >= h) {
        level.width = w;
        level.height = h;
        return true;
    }
    // Taken per axis, and before the capacity is zeroed below: a 640x360 texture asked for 320x400
    // becomes 640x400, so alternating shapes do not reallocate every time.
    const std::int32_t cw = std::max(level.capacity_width, w);
    const std::int32_t ch = std::max(level.capacity_height, h);
    release(level.texture);
    level.capacity_width = level.capacity_height = 0;
    if (gpu_test_hooks().refuse_view_dof)
        SDL_SetError("depth-of-field texture refused");
    else
        level.texture = make_texture(SDL_GPU_TEXTURETYPE_2D, kColorFormat, kLevelUsage, cw, ch, 1,
                                     SDL_GPU_SAMPLECOUNT_1);
    if (!level.texture) {
        log_message(LogLevel::Warn, "Depth of field target %dx%d: %s", cw, ch, SDL_GetError());
        // One failure drops all levels, including those made earlier in the same call; encode_dof
        // then finds a texture missing and returns before drawing.
        release_dof_levels();
        return false;
    }
    ++gpu_test_hooks().dof_textures_made;
    level.capacity_width = cw;
    level.capacity_height = ch;
    level.width = w;
    level.height = h;
    return true;
}

void View3D::release_dof_levels() {
    for (DofLevel& level : dof_levels_) {
        release(level.texture);
        level = DofLevel{};
    }
}

bool View3D::ensure_dof_levels(float aspect, std::int32_t w, std::int32_t h, bool console_levels) {
    const auto plan = dof_level_plan(aspect, w, h, console_levels);
    // encode_dof chooses the form again from the frame height and the options, so both calls must
    // see the same height and flag.
    const bool console = dof_console_form(std::max(h, 1), console_levels);
    for (int i = 0; i < kDofPyramidLevels; ++i) {
        const DofLevelPlan& p = plan[static_cast<std::size_t>(i)];
        DofLevel& level = dof_levels_[static_cast<std::size_t>(i)];
        if (!ensure_dof_texture(level, p.width, p.height)) return false;
        level.factor_x = console ? 1 : p.factor_x;
        level.factor_y = console ? 1 : p.factor_y;
    }
    if (console) return true;
    // The plan's entry after the pyramid levels is the scratch size. Both scratch textures are
    // shared by all levels, so it must hold the largest of them.
    const DofLevelPlan& scratch = plan[kDofPyramidLevels];
    return ensure_dof_texture(dof_levels_[kDofScratchA], scratch.width, scratch.height) &&
           ensure_dof_texture(dof_levels_[kDofScratchB], scratch.width, scratch.height);
}

void View3D::encode_dof(SDL_GPUCommandBuffer* commands, const DrawOptions& options, const Mat4& projection,
                        float aspect, SDL_GPUTexture* destination, bool cycle) {
    if (!commands || !destination || !dof_target_ || !ensure_quad()) return;
    const std::int32_t fw = frame_width_;
    const std::int32_t fh = frame_height_;
    const std::int32_t tw = target_width_;
    const std::int32_t th = target_height_;
    if (fw < 1 || fh < 1) return;
    for (int i = 0; i < kDofPyramidLevels; ++i)
        if (!dof_levels_[static_cast<std::size_t>(i)].texture) return;
    const bool console = dof_console_form(fh, options.dof.console_levels != 0);
    // Offsets divide by the aspect; a degenerate one is read as the narrowest level's.
    const float safe_aspect = std::isnan(aspect) ? 0.1f : std::max(aspect, 0.1f);

    // Every step gets its own render pass because it samples what an earlier step wrote, and a
    // texture cannot be sampled while it is the pass's target.
    auto level_pass = [&](DofLevel& target, SDL_GPUTexture* source, const Resample& r) {
        SDL_GPURenderPass* pass =
            view3d_passes::begin_unloaded(commands, target.texture, target.width, target.height, cycle);
        if (!pass) return;
        encode_resample(commands, pass, source, r, 1.0f, 0.0f, true, nullptr);
        SDL_EndGPURenderPass(pass);
    };

    if (console) {
        DofLevel& first = dof_levels_[0];
        level_pass(first, dof_target_,
                   resample_down(fl(fw) / fl(first.width), fl(fh) / fl(first.height), fw, fh, tw, th, first.width,
                            first.height));
        // Each further level reads the one before it with a single tap. At an exact halving the
        // tap falls on the corner between four texels, so linear filtering averages them.
        for (int i = 0; i + 1 < kDofPyramidLevels; ++i) {
            const DofLevel& from = dof_levels_[static_cast<std::size_t>(i)];
            DofLevel& to = dof_levels_[static_cast<std::size_t>(i + 1)];
            Resample r = level_read(from.width, from.height, from.capacity_width, from.capacity_height);
            // An axis that keeps its size is averaged over two neighbours by the offset.
            if (to.width == from.width) r.uv_offset[0] = 0.5f / fl(from.capacity_width);
            if (to.height == from.height) r.uv_offset[1] = 0.5f / fl(from.capacity_height);
            level_pass(to, from.texture, r);
        }
    } else {
        DofLevel& a = dof_levels_[kDofScratchA];
        DofLevel& b = dof_levels_[kDofScratchB];
        if (!a.texture || !b.texture) return;
        // Blur widths count in 1/448 of the frame height and 1/(480 aspect) of its width; these
        // factors turn them into frame pixels. A frame 896 high has py = 2.
        const float px = fl(fw) / (aspect * 480.0f);
        const float py = fl(fh) / 448.0f;
        // Unlike the console form, every level is filtered from the full target, not from the
        // level before it.
        for (int i = 0; i < kDofPyramidLevels; ++i) {
            DofLevel& level = dof_levels_[static_cast<std::size_t>(i)];
            a.width = b.width = level.width;
            a.height = b.height = level.height;
            const float fx = fl(level.factor_x);
            const float fy = fl(level.factor_y);
            level_pass(a, dof_target_, resample_down(fx, fy, fw, fh, tw, th, a.width, a.height));
            const auto blur = dof_level_blur(i);
            // An aspect of zero or NaN makes px infinite or NaN, which std::max in residual_spread
            // would let through; zero falls to its floor instead.
            const float gx = residual_spread(blur[0], std::isfinite(px) ? px : 0.0f, fx);
            const float gy = residual_spread(blur[1], py, fy);

            Resample across = level_read(a.width, a.height, a.capacity_width, a.capacity_height);
            // The Gaussian is split into a row pass and a column pass, so 11 taps each way cost 22
            // reads instead of 121. Steps are one texel of the allocated size, since coordinates
            // span the whole texture.
            across.taps = {gaussian_taps(gx), 1.0f};
            across.step = {1.0f / fl(a.capacity_width), 0.0f};
            across.spread = {gx, 0.0f};
            level_pass(b, a.texture, across);

            Resample down = level_read(b.width, b.height, b.capacity_width, b.capacity_height);
            down.taps = {1.0f, gaussian_taps(gy)};
            down.step = {0.0f, 1.0f / fl(b.capacity_height)};
            down.spread = {0.0f, gy};
            level_pass(level, b.texture, down);
        }
    }

    // The layers, nearest first, each covering what lies at or beyond its plane.
    const SDL_FColor black{0.0f, 0.0f, 0.0f, 1.0f};
    SDL_GPURenderPass* pass = begin_over_depth(commands, destination, &black, cycle, true, true, fw, fh);
    if (!pass) return;
    const float p10 = projection.m[10];
    const float p14 = projection.m[14];
    for (const DofLayer& layer : dof_layers(options.dof, projection)) {
        // This is the depth the projection gives a point at that distance: with p10 = 0 and p14 =
        // 0.1, distance 10 lands at 0.01. Depth is reversed, so a distance of zero or less takes
        // 1, the near end, and the layer covers everything.
        const float z = layer.distance > 0.0f ? std::clamp((p14 - p10 * layer.distance) / layer.distance, 0.0f, 1.0f)
                                              : 1.0f;
        // A negative level means the unblurred picture, drawn at full opacity whatever the layer's
        // weight.
        if (layer.level < 0) {
            encode_resample(commands, pass, dof_target_, level_read(fw, fh, tw, th), 1.0f, z, false, nullptr);
            continue;
        }
        const DofLevel& level = dof_levels_[static_cast<std::size_t>(std::clamp(layer.level, 0, 4))];
        Resample r = level_read(level.width, level.height, level.capacity_width, level.capacity_height);
        if (console) {
            r.uv_offset = {-0.5f / (safe_aspect * 480.0f) * r.uv_scale[0], -0.5f / 448.0f * r.uv_scale[1]};
        } else {
            // Dividing by the exact factor undoes resample_down: a frame 101 wide at factor 2
            // reads 50.5 of the level's 51 texels, so the blurred picture stays aligned with the
            // sharp one.
            r.uv_scale = {fl(fw) / (fl(level.factor_x) * fl(level.capacity_width)),
                          fl(fh) / (fl(level.factor_y) * fl(level.capacity_height))};
            const auto blur = dof_level_blur(layer.level);
            // The shift is a share of the frame, so it is multiplied by uv_scale and must come
            // after that is replaced.
            r.uv_offset = {-blur[2] / (safe_aspect * 480.0f) * r.uv_scale[0], -blur[3] / 448.0f * r.uv_scale[1]};
        }
        encode_resample(commands, pass, level.texture, r, layer.weight, z, false, nullptr);
    }
    SDL_EndGPURenderPass(pass);
}

} // namespace torv::render
