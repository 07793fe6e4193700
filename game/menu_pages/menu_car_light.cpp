/*
 * Lights a car on a menu page and builds its shadows and its mirror image on the floor. The
 * stage's motion, sampled at a time, fills the view's lights and a small light record, and that
 * record then decides between one plain shadow and a stack of soft layers. The mirror is separate:
 * it draws the items upside down into its own texture and adds that over the page.
 */
#include "game/menu_pages/menu_car_light.h"

#include "game/menu_pages/menu_car_stage.h"
#include "game/menu_widgets/stage_motion.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv {

namespace {

using torv::render::DrawItem;
using torv::render::Mat4;

constexpr float kDegrees = 0.017453292f;

// The value, or the fallback when it is not a number.
float number_or(float value, float fallback) { return std::isnan(value) ? fallback : value; }

// Flattens onto y = h along the slant: points land on the plane, directions on y = 0.
Mat4 flatten(const std::array<float, 3>& slant, float h) {
    Mat4 m;
    m[4] = slant[0];
    m[5] = 0;
    m[6] = slant[2];
    m[13] = h;
    return m;
}

// Bit for bit, so that a member that is not a number does not count as a change every frame.
bool same_bits(const race::CarVisual::Shadow& a, const race::CarVisual::Shadow& b) {
    return a.on == b.on && std::memcmp(a.colour.data(), b.colour.data(), sizeof a.colour) == 0 &&
           std::memcmp(&a.strength, &b.strength, sizeof a.strength) == 0 &&
           std::memcmp(&a.factor, &b.factor, sizeof a.factor) == 0;
}

} // namespace

float soft_layer_strength(float bottom) {
    // Works in steps of 1/64: 0.7 gives 44.8, rounded to 45, so 0.703. The smallest answer for a
    // number is 1/64 and never 0, which `car_face_shadow` relies on when it divides by the
    // strength.
    const float g = bottom < 0.01f ? 0.64f : std::min(bottom, 1.0f) * 64.0f;
    return std::round(g) / 64.0f;
}

CarFaceLight stage_light(menu::FaceView& view, const menu::StageMotion* motion, float time) {
    CarFaceLight out;
    // Without stage lights the view keeps the lights it had, and the default record is returned.
    if (!motion || motion->lights.empty()) return out;
    for (int i = 0; i < 3; ++i) {
        menu::FaceLight& slot = view.lights[static_cast<std::size_t>(i)];
        const auto found = motion->lights.find(i);
        if (found == motion->lights.end()) {
            slot.enabled = false;
            continue;
        }
        const menu::StageMotion::Light& light = found->second;
        slot.enabled = true;
        for (std::size_t k = 0; k < 3; ++k) {
            slot.position[k] = motion->at(light.position[k], time);
            slot.ambient[k] = motion->at(light.ambient[k], time);
            slot.diffuse[k] = motion->at(light.diffuse[k], time);
            slot.specular[k] = motion->at(light.specular[k], time);
        }
        slot.position[3] = 0;
    }
    view.world_ambient = {0, 0, 0};

    std::array<float, 3> l{view.lights[0].position[0], view.lights[0].position[1], view.lights[0].position[2]};
    const float length = std::sqrt(l[0] * l[0] + l[1] * l[1] + l[2] * l[2]);
    // A vector of length 0 is left as it is, since scaling it would divide by zero; it then fails
    // the height test for the slant.
    if (!std::isfinite(length)) l = {0, 0, 0}; // a light that is not a number casts no slant or layers
    else if (length > 0)
        for (float& v : l) v /= length;
    out.light = l;
    // The shadow falls away from the light: a direction of (0.6, 0.8, 0) gives -0.75 in x for each
    // unit of height. A light at 0.2 or lower keeps the default slant, because the quotient grows
    // without bound towards the horizon.
    if (l[1] > 0.2f) out.slant = {-l[0] / l[1], 0, -l[2] / l[1]};

    const float bottom = number_or(motion->named_at("bottomShadow", time, 0.7f), 0.7f);
    out.darkness = std::clamp(number_or(motion->named_at("shadowDarkness0", time, 0.6f), 0.6f), 0.0f, 1.0f);
    out.blur = std::max(number_or(motion->named_at("shadowBlur0", time, 0.0f), 0.0f), 0.0f);
    out.strength = soft_layer_strength(bottom);
    out.soft = true;
    return out;
}

race::CarVisual::Shadow car_face_shadow(const menu::FaceView& view, const CarFaceLight& light,
                                        std::optional<float> shadow_opacity) {
    race::CarVisual::Shadow shadow;
    shadow.on = true;
    if (light.soft) {
        shadow.colour = {0, 0, 0};
        shadow.strength = light.strength;
        shadow.factor = 1.0f / light.strength;
    } else {
        const auto& sdw = view.lights[0].shadow;
        shadow.colour = {sdw[0], sdw[1], sdw[2]};
        shadow.strength = shadow_opacity ? *shadow_opacity : sdw[3];
        shadow.factor = 0;
    }
    return shadow;
}

void give_shadow(race::CarVisual& visual, const race::CarVisual::Shadow& shadow, race::CarVisual::Shadow& last,
                 bool& given) {
    // The shadow is passed on only when a bit of it changed; `given` makes the first call go
    // through whatever `last` holds.
    if (given && same_bits(shadow, last)) return;
    visual.set_shadow(shadow);
    last = shadow;
    given = true;
}

void set_reflection(torv::render::DrawOptions& options, SDL_GPUTexture* texture, bool stage) {
    if (!texture) return;
    options.env_sphere = texture;
    options.env_amount = stage ? 1.5f : 1.3f;
    options.reflection_amount = stage ? 8.0f / 15.0f : 11.0f / 13.0f;
}

void add_car_shadows(std::vector<DrawItem>& items, race::CarVisual& visual, const race::CarState& state,
                     const CarFaceLight& light, const torv::render::GpuModel* tyre, std::vector<DrawItem>& scratch) {
    // Set afresh at each call, because the soft layers below leave their own slant in the visual.
    visual.slant = light.slant;
    if (!light.soft) {
        visual.add_shadow_items(items, state, nullptr);
        return;
    }
    scratch.clear();
    visual.add_shadow_items(scratch, state, nullptr);
    // Only the first item is spread into layers; with nothing after it the list is passed on as it
    // came.
    if (scratch.size() <= 1) {
        items.insert(items.end(), scratch.begin(), scratch.end());
        return;
    }
    // The base items after the body's; the scratch list is refilled for every layer below.
    const std::vector<DrawItem> rest(scratch.begin() + 1, scratch.end());

    const auto& l = light.light;
    const float side = std::sqrt(l[0] * l[0] + l[2] * l[2]);
    // A level direction at right angles to the light, along which the layers are spread. With the
    // light straight overhead both parts are 0 and the layers fall on each other.
    float sx = -l[2], sz = l[0];
    if (side > 0) {
        sx /= side;
        sz /= side;
    }
    static constexpr int kPhase[5] = {1, -2, 2, -3, 3};
    const auto& spec = visual.spec();
    float covered = 0;
    int n = 0;
    for (int m = 1; m <= 5; ++m) {
        // The spread widens from 11/16 of the blur angle in the first round to 15/16 in the fifth;
        // a blur of 0 puts every layer in the same place.
        const float t = std::tan(light.blur * static_cast<float>(m + 10) * 0.0625f * kDegrees);
        // Written so that a light that is not a number casts no layers either.
        if (!(l[1] >= 0.1f)) continue;
        // Comes to darkness * 2^-m / 4, so the four layers of round m add up to darkness * 2^-m
        // and all five rounds to 31/32 of the darkness. With darkness at most 1, `covered`
        // therefore stays below 1 and the division below is never by 0.
        const float a = light.darkness * std::ldexp(1.0f, 7 - m) / 128.0f * 0.25f;
        const float p = static_cast<float>(kPhase[m - 1]) * 0.125f;
        for (int s = 0; s < 4; ++s) {
            const float u = t * std::sin(((static_cast<float>(s) + 0.125f) * 0.25f + p) * 3.1415927f);
            visual.slant = {(-sx * u - l[0]) / l[1], 0, (-sz * u - l[2]) / l[1]};
            scratch.clear();
            visual.add_shadow_items(scratch, state, nullptr);
            if (scratch.empty()) continue;
            DrawItem layer = scratch.front();
            // Raised to make up for the layers already laid, so that each takes the same share `a`
            // of the full light: at darkness 1 the first has 0.125 and the second 0.125 / 0.875,
            // about 0.143.
            layer.opacity = a / (1.0f - covered);
            mark_stage_layer(layer);
            if (tyre) {
                // Each layer lies 0.0005 above the one before, with its tyre shadows a further
                // 0.00025 up, so that no two share a height. The count n skips layers that gave no
                // item.
                const float h = static_cast<float>(n) * 0.0005f + 0.00025f;
                const Mat4 onto = flatten(visual.slant, h);
                for (int k = 0; k < 4; ++k) {
                    const bool front = k < 2;
                    const float width = front ? spec.front_tyre_width : spec.rear_tyre_width;
                    const float radius = front ? spec.front_tyre_radius : spec.rear_tyre_radius;
                    const auto& centre = state.wheels[static_cast<std::size_t>(k)].position;
                    // Places the tyre model at the wheel: its x axis runs along the axle scaled by
                    // the width, the other two are scaled by the radius, and the origin moves back
                    // half a width from the wheel's centre.
                    Mat4 frame;
                    for (int r = 0; r < 3; ++r) {
                        const auto i = static_cast<std::size_t>(r);
                        frame[r] = width * state.side[i];
                        frame[4 + r] = radius * state.up[i];
                        frame[8 + r] = -radius * state.forward[i];
                        frame[12 + r] = centre[i] - frame[r] * 0.5f;
                    }
                    DrawItem contact;
                    contact.gpu_model = tyre;
                    // The tyre is placed in the world first and flattened after; the other order
                    // would tilt the flat shadow with the wheel.
                    contact.transform = onto * frame;
                    contact.opacity = layer.opacity;
                    mark_stage_layer(contact);
                    items.push_back(contact);
                }
                layer.transform =
                    torv::render::translate({0, static_cast<float>(n) * 0.0005f - 0.02f, 0}) * layer.transform;
            }
            items.push_back(layer);
            covered += a;
            ++n;
        }
    }
    items.insert(items.end(), rest.begin(), rest.end());
}

CarMirror::~CarMirror() {
    view_.reset();
    if (target_) SDL_DestroyTexture(target_);
}

bool CarMirror::draw(const SDL_FRect& page, const std::vector<DrawItem>& items, const Mat4& view,
                     const Mat4& projection, const torv::render::Vec3& eye, const torv::render::DrawOptions& options) {
    if (!gpu_ || !renderer_) return false;
    const float fw = page.w + 0.5f, fh = page.h + 0.5f;
    // Written so that NaN sizes give the smallest target, and huge ones stay within int.
    const int width = fw >= 1 ? static_cast<int>(std::min(fw, 16384.0f)) : 1;
    const int height = fh >= 1 ? static_cast<int>(std::min(fh, 16384.0f)) : 1;
    // The texture is kept between frames and made again only when the size in whole pixels
    // changes.
    if (!target_ || width != width_ || height != height_) {
        if (target_) SDL_DestroyTexture(target_);
        target_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
        width_ = target_ ? width : 0;
        height_ = target_ ? height : 0;
    }
    if (!target_) return false;
    if (!view_) view_ = std::make_unique<torv::render::View3D>(*gpu_);
    SDL_Texture* previous = SDL_GetRenderTarget(renderer_);
    if (!SDL_SetRenderTarget(renderer_, target_)) return false;
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    SDL_GetRenderDrawBlendMode(renderer_, &blend);
    // Cleared to black with blending off, because the texture is added to the page at the end and
    // black adds nothing where no item was drawn.
    SDL_SetRenderDrawBlendMode(renderer_, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
    SDL_SetRenderDrawBlendMode(renderer_, blend);
    torv::render::DrawOptions mirrored = options;
    // The texture is drawn at full opacity; the page's alpha is applied once, when it is laid over
    // the page.
    mirrored.view_alpha = 1;
    mirrored.mirror = 1;
    view_->draw(renderer_, SDL_FRect{0, 0, static_cast<float>(width), static_cast<float>(height)},
                view * torv::render::scale({1, -1, 1}), projection, {eye.x, -eye.y, eye.z}, items, mirrored);
    SDL_SetRenderTarget(renderer_, previous);
    SDL_SetTextureBlendMode(target_, SDL_BLENDMODE_ADD);
    const float opacity = std::isnan(options.view_alpha) ? 0.0f : std::clamp(options.view_alpha, 0.0f, 1.0f);
    // The reflection shows at 0.3 of the page's opacity, so a page at 0.5 gives 0.15.
    SDL_SetTextureAlphaModFloat(target_, opacity * 0.3f);
    SDL_RenderTexture(renderer_, target_, nullptr, &page);
    return true;
}

} // namespace kelv
