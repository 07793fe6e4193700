/*
 * Loads the showroom stage once, runs its clock, and turns both into a camera, a reflection
 * texture and a backdrop picture. A caller sets the frame number, then calls load_stage and
 * step_stage before asking for anything else, because the camera and the cross-fade weights are
 * sampled at time_. One set of weights mixes the backdrop models and the reflection maps, so the
 * two fade together. The maps are built on a separate thread that shares a stop flag and a promise
 * with the stage, and the drawing thread collects them without waiting.
 */
#include "game/menu_pages/menu_car_stage.h"

#include "engine/base/bytes.h"
#include "engine/base/log.h"
#include "engine/render/uploader.h"
#include "game/app/app.h"
#include "game/db/spec_db.h"
#include "game/mdls/convert.h"
#include "game/menu/layout.h"
#include "game/menu/project.h"
#include "game/menu_actors/face_3d.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace kelv {

namespace {

constexpr float kDegrees = 0.017453292f;
constexpr std::uint64_t kMaxStageSteps = 10;
// A layer fainter than this is left out of the draw list, though its weight still counts in the
// running total of layers().
constexpr float kMinLayer = 1.0f / 128;
constexpr std::uint32_t kBackdropFlag = 0x40;
constexpr std::uint32_t kTyreFlags = 0x28;

// A target's side from a float size: at least 1, and small enough for any renderer to refuse
// rather than overflow.
int side_of(float size) {
    // The test is negated so that NaN also ends here with 1. A size of 639.6 becomes 640.1 and is
    // cut to 640.
    if (!(size + 0.5f >= 1.0f)) return 1;
    // The limit comes before the cast, since converting a float beyond the range of int is
    // undefined.
    return static_cast<int>(std::min(size + 0.5f, 65536.0f));
}

// Works on the CPU alone and hands back a scene model, so the reflection thread can call it as
// well as load_stage. Exceptions pass through to the caller.
torv::scene::Model build(std::span<const std::uint8_t> bytes, const std::shared_ptr<const torv::texture_pack::Pack>& pack,
                         std::int32_t index, const std::string& name) {
    mdls::Options options;
    options.model = index;
    options.texture_pack = pack;
    return mdls::build_model(bytes, options, name);
}

// blend_maps reads a run of RGB triples as one flat run of floats, which holds only while the
// triple has no padding.
static_assert(sizeof(std::array<float, 3>) == 3 * sizeof(float));

// Both comparisons are false for NaN, so NaN ends as 0.
float limited(float weight) { return weight > 0 ? (weight < 1 ? weight : 1.0f) : 0.0f; }

// Kept apart so the clone built for processors with fused multiply-adds does them in hardware.
__attribute__((target_clones("fma", "default"))) void blend_into(std::span<float> sums, std::span<const float> map,
                                                                float weight) {
    const std::size_t n = std::min(sums.size(), map.size());
    // std::fma rounds once in either clone, so the sums do not depend on the processor.
    for (std::size_t k = 0; k < n; ++k) sums[k] = std::fma(weight, map[k], sums[k]);
}

// Limited to 0..255 (NaN to 0) and truncated.
__attribute__((target_clones("avx2", "default"))) void to_bytes(std::span<const float> sums,
                                                                std::span<std::int32_t> out) {
    const std::size_t n = std::min(sums.size(), out.size());
    for (std::size_t k = 0; k < n; ++k) {
        float v = sums[k] > 0 ? sums[k] : 0.0f;
        v = v < 255 ? v : 255.0f;
        out[k] = static_cast<std::int32_t>(v);
    }
}

} // namespace

// Shared by the stage and the thread's closure, so the flag outlives whichever lets go first. The
// thread must be joined before the last owner goes, because destroying a joinable std::thread ends
// the program.
struct MenuCarStage::ReflectionJob {
    std::atomic<bool> stop{false};
    std::thread thread;
};

torv::render::DrawOptions car_face_options(bool forelap) {
    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 0};
    options.no_supersample = 1;
    options.alpha_cut = 1;
    options.sort_translucent = 1;
    // Any other database gets the lift forced to 0; for Forelap the renderer's default stays.
    if (!forelap) options.sheen_lift = 0;
    return options;
}

// The GPU context and the renderer are taken once, here, while the functions ask the App again on
// each call. They hold the App by reference, so it must outlive the stage.
MenuCarStage::Services MenuCarStage::services_of(App& app) {
    Services s;
    s.gpu = app.gpu();
    s.renderer = app.renderer();
    // Asked each time: opening another disc replaces the App's file system and database.
    s.read = [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        return vfs ? vfs->read(path) : std::nullopt;
    };
    s.forelap = [&app] {
        db::SpecDb* db = app.db();
        return db && db->forelap();
    };
    s.texture_pack = [&app] { return app.texture_pack(); };
    return s;
}

MenuCarStage::MenuCarStage(Services services) : services_(std::move(services)) {}

MenuCarStage::~MenuCarStage() {
    // The thread is ended first, before any member is torn down.
    stop_reflection();
    backdrop_view_.reset();
    for (SDL_Texture* texture : {backdrop_target_, glow_[0], glow_[1]})
        if (texture) SDL_DestroyTexture(texture);
    if (services_.gpu && reflection_) services_.gpu->release_texture(reflection_);
}

// Does nothing when no thread was started. The flag is looked at between models and is also given
// to sphere_map, so the join waits for whatever work remains after that.
void MenuCarStage::stop_reflection() {
    if (!reflection_task_) return;
    reflection_task_->stop = true;
    // Joining a thread that is not joinable throws, and start_thread may hand back such a one.
    if (reflection_task_->thread.joinable()) reflection_task_->thread.join();
    reflection_task_.reset();
}

std::size_t MenuCarStage::model_count(std::span<const std::uint8_t> bytes) {
    // The count itself ends at byte 24, yet a file of exactly 24 bytes still counts as having no
    // models.
    if (bytes.size() < 25) return 0;
    return torv::ByteView(bytes).u16(22);
}

void MenuCarStage::load_stage() {
    if (tried_) return;
    // Set before any reading, so a load that throws is not tried again on the next frame. Parts
    // finished before the exception stay in use.
    tried_ = true;
    const auto read = [this](const char* path) -> std::optional<std::vector<std::uint8_t>> {
        return services_.read ? services_.read(path) : std::nullopt;
    };
    const std::shared_ptr<const torv::texture_pack::Pack> pack = services_.texture_pack ? services_.texture_pack() : nullptr;
    try {
        // Without a GPU context the models are skipped, but the motions are still parsed and the
        // reflection maps still computed.
        if (services_.gpu) {
            if (const auto bytes = read("menu/select/bg.mdl")) {
                const std::size_t count = std::min(model_count(*bytes), kMaxBackdrops);
                for (std::size_t i = 0; i < count; ++i) {
                    torv::scene::Model model = build(*bytes, pack, static_cast<std::int32_t>(i), "bg" + std::to_string(i));
                    for (auto& mesh : model.meshes)
                        for (auto& primitive : mesh.primitives) primitive.flags |= kBackdropFlag;
                    backdrop_models_.push_back(std::make_unique<torv::render::GpuModel>(*services_.gpu, model, false));
                }
            }
            if (const auto bytes = read("menu/select/tire.mdl")) {
                torv::scene::Model model = build(*bytes, pack, -1, "tire");
                for (auto& mesh : model.meshes) {
                    // The contact patches are plain opaque black, so vertex colours and textures
                    // from the file are overwritten. The flags are replaced here, whereas the
                    // backdrop keeps its own and gains one.
                    for (auto& vertex : mesh.vertices) vertex.color = 0xFF000000u;
                    for (auto& primitive : mesh.primitives) {
                        primitive.texture = -1;
                        primitive.flags = kTyreFlags;
                    }
                }
                tyre_model_ = std::make_unique<torv::render::GpuModel>(*services_.gpu, model, false);
            }
        }
        if (const auto bytes = read("menu/select/camera.mot"))
            camera_motion_ = std::make_unique<menu::StageMotion>(menu::StageMotion::parse(*bytes));
        if (const auto bytes = read("menu/select/light.mot"))
            light_motion_ = std::make_unique<menu::StageMotion>(menu::StageMotion::parse(*bytes));
        auto env = read("menu/select/env.mdl");
        torv::render::Mat4 view, projection;
        torv::render::Vec3 eye;
        // The camera motion must already be parsed at this point, since the sphere maps need the
        // camera's orientation. Without a camera no thread is started and stage_environment stays
        // null.
        if (env && stage_camera(view, projection, eye)) {
            // The rotation part of the view matrix at the current stage time. The maps are
            // computed once, so they keep this orientation even when the camera moves later.
            menu::SphereBasis rows;
            for (int r = 0; r < 3; ++r)
                for (int c = 0; c < 3; ++c) rows[r][c] = view.at(r, c);
            auto job = std::make_shared<ReflectionJob>();
            // std::function needs a closure that can be copied and std::promise cannot be, so the
            // promise is held through a shared pointer.
            auto promise = std::make_shared<std::promise<std::vector<StageMap>>>();
            std::future<std::vector<StageMap>> future = promise->get_future();
            // The closure owns or shares all it uses and does not capture the stage itself.
            std::function<void()> work = [bytes = std::move(*env), pack, rows, job, promise]() {
                // An exception leaving a thread would end the program. It travels through the
                // promise instead and is thrown again by get() in stage_environment.
                try {
                    promise->set_value(environment_maps(bytes, pack, rows, kMapSize, &job->stop));
                } catch (...) {
                    promise->set_exception(std::current_exception());
                }
            };
            // If the thread cannot start, this throws before the two members below are set, so no
            // reflection is left pending and the failure is logged below.
            job->thread = services_.start_thread ? services_.start_thread(std::move(work)) : std::thread(std::move(work));
            reflection_task_ = std::move(job);
            reflection_job_ = std::move(future);
        }
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Car stage: %s", e.what());
    }
}

std::vector<StageMap> MenuCarStage::environment_maps(std::span<const std::uint8_t> bytes,
                                                     const std::shared_ptr<const torv::texture_pack::Pack>& pack,
                                                     const menu::SphereBasis& rows, int size,
                                                     const std::atomic<bool>* stop) {
    std::vector<StageMap> maps;
    const std::size_t count = std::min(model_count(bytes), kMaxBackdrops);
    for (std::size_t i = 0; i < count; ++i) {
        // A stopped run returns the maps finished so far.
        if (stop && stop->load()) break;
        const torv::scene::Model model = build(bytes, pack, static_cast<std::int32_t>(i), "env" + std::to_string(i));
        // The position in the list is the model's index, which stage_environment pairs with
        // weight(i); skipping a model would shift the later ones onto wrong weights.
        maps.push_back(menu::sphere_map(model, {0.0f, 0.8f, 0.0f}, rows, size, stop));
    }
    return maps;
}

// Several faces may call this in one frame: after the first call the elapsed count is 0, so the
// clock moves once.
void MenuCarStage::step_stage() {
    const std::uint64_t f = frame_, s = stage_frame_;
    // The last step at frame 100 and now 103 gives 3 frames, or 0.05 s; now 400 gives 300, limited
    // to 10. A first step, or a frame number that has gone backwards, counts as one frame.
    const std::uint64_t elapsed = (s >= 1 && s <= f) ? f - s : (f == 0 ? 0 : 1);
    time_ += static_cast<float>(std::min(elapsed, kMaxStageSteps)) / 60.0f;
    stage_frame_ = f;
    if (light_motion_) {
        const float length = light_motion_->length();
        // The overshoot is kept so the loop has no jerk: with length 10 and loop start 4, a time
        // of 10.02 becomes 4.02.
        if (length > 0 && time_ > length) time_ = time_ - (length - light_motion_->loop_start);
    }
}

// The motion's nine camera tracks are the eye, the point looked at and the up direction, three
// each. On false the outputs are left untouched, which MenuCars::prepare relies on to keep the
// face's own camera.
bool MenuCarStage::stage_camera(torv::render::Mat4& view, torv::render::Mat4& projection,
                                torv::render::Vec3& eye) const {
    using namespace torv::render;
    if (!camera_motion_ || !camera_motion_->has_camera) return false;
    const menu::StageMotion& m = *camera_motion_;
    const auto value = [&](int i) { return m.at(m.camera[static_cast<std::size_t>(i)], time_); };
    eye = Vec3{value(0), value(1), value(2)};
    view = look_at(eye, Vec3{value(3), value(4), value(5)}, Vec3{value(6), value(7), value(8)});
    // Motions give the angle in radians and FaceProjection takes degrees; the fallback of 0.45 is
    // about 25.8 degrees.
    const float angle = m.has_view_angle ? m.at(m.view_angle, time_) : 0.45f;
    const menu::FaceProjection p = menu::FaceProjection::of(angle / kDegrees, menu::Rect{0, 0, 640, 480});
    // The page's edges measured from the projection centre in focal lengths. Page rows run
    // downwards, so with the centre at 240 the bottom is -240 / fy and the top 240 / fy.
    projection = frustum((0 - p.cx) / p.fx, (640 - p.cx) / p.fx, (p.cy - 480) / p.fy, p.cy / p.fy, 0.1f, 100.0f);
    return true;
}

float MenuCarStage::weight(std::size_t i) const {
    if (!light_motion_) return i == 0 ? 1.0f : 0.0f;
    return limited(light_motion_->named_at("Alpha" + std::to_string(i), time_, i == 0 ? 1.0f : 0.0f));
}

// Clamping waits until all maps of a block are summed. Two maps at weight 0.5 with values 200 and
// 101 give 150.5, stored as 150. Texels that no map reaches come out opaque black.
void MenuCarStage::blend_maps(std::span<const StageMap> maps, std::span<const float> weights,
                              std::span<std::uint32_t> pixels) {
    // A block of texels at a time, so the sums stay in the first-level cache while every map
    // is added in order.
    constexpr std::size_t kBlock = 1024;
    std::array<float, 3 * kBlock> sums;
    std::array<std::int32_t, 3 * kBlock> bytes;
    const std::size_t count = std::min(maps.size(), weights.size());
    for (std::size_t start = 0; start < pixels.size(); start += kBlock) {
        const std::size_t n = std::min(kBlock, pixels.size() - start);
        const std::span<float> block(sums.data(), 3 * n);
        std::fill(block.begin(), block.end(), 0.0f);
        for (std::size_t i = 0; i < count; ++i) {
            // A map may be shorter than the picture; this also keeps the index below within the
            // map.
            if (maps[i].size() <= start) continue;
            const std::size_t have = std::min(n, maps[i].size() - start);
            blend_into(block.first(3 * have), std::span<const float>(maps[i][start].data(), 3 * have), weights[i]);
        }
        to_bytes(block, std::span<std::int32_t>(bytes.data(), 3 * n));
        // Red goes into the lowest byte: (255, 128, 0) becomes 0xFF0080FF.
        for (std::size_t t = 0; t < n; ++t)
            pixels[start + t] = 0xFF000000u | static_cast<std::uint32_t>(bytes[3 * t]) |
                                static_cast<std::uint32_t>(bytes[3 * t + 1]) << 8 |
                                static_cast<std::uint32_t>(bytes[3 * t + 2]) << 16;
    }
}

SDL_GPUTexture* MenuCarStage::stage_environment() {
    // A wait of zero seconds only asks whether the maps are ready, so drawing never stalls on the
    // thread.
    if (reflection_job_.valid() &&
        reflection_job_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
        try {
            // get() leaves the future invalid even when it throws, so the result or the failure is
            // taken once.
            maps_ = reflection_job_.get();
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car stage's reflection: %s", e.what());
        }
    }
    if (maps_.empty() || !light_motion_) return nullptr;
    // A blend made at frame 100 serves 101 to 103 and is redone at 104. The first comparison keeps
    // the unsigned difference from wrapping when the frame number restarts.
    if (reflection_ && frame_ >= reflection_frame_ && frame_ - reflection_frame_ < kReflectionFrames)
        return reflection_;
    reflection_frame_ = frame_;
    std::vector<float> weights(maps_.size());
    for (std::size_t i = 0; i < maps_.size(); ++i) weights[i] = weight(i);
    pixels_.resize(static_cast<std::size_t>(kMapSize) * kMapSize);
    blend_maps(maps_, weights, pixels_);
    if (!services_.gpu) return nullptr;
    torv::render::Uploader uploader(services_.gpu->device());
    // The texture is rewritten in place, so the pointer handed out stays the same from blend to
    // blend.
    if (reflection_)
        uploader.update_rgba(reflection_, kMapSize, kMapSize, pixels_, false, true);
    else
        reflection_ = uploader.texture_rgba(kMapSize, kMapSize, pixels_, false);
    uploader.submit();
    return reflection_;
}

// Each opacity is the weight divided by the sum of weights so far. For 0.5, 0.3 and 0.2 that gives
// 1, 0.375 and 0.2; drawn over each other, the layers keep 0.5, 0.3 and 0.2 of the picture.
std::vector<std::pair<std::size_t, float>> MenuCarStage::layers(std::span<const float> weights, float& strength) {
    float sum = 0;
    for (float w : weights) sum += w;
    // A sum below 1 darkens the whole backdrop: weights 0.3 and 0.2 give a strength of 0.5.
    strength = std::min(sum, 1.0f);
    std::vector<std::pair<std::size_t, float>> out;
    float total = 0;
    for (std::size_t i = 0; i < weights.size(); ++i) {
        if (!(weights[i] > 0)) continue;
        total += weights[i];
        const float a = weights[i] / total;
        if (a >= kMinLayer) out.emplace_back(i, a);
    }
    return out;
}

std::vector<torv::render::DrawItem> MenuCarStage::backdrops() const {
    std::vector<torv::render::DrawItem> items;
    if (!light_motion_) return items;
    std::vector<float> weights(backdrop_models_.size());
    for (std::size_t i = 0; i < weights.size(); ++i) weights[i] = weight(i);
    float strength = 0;
    for (const auto& [index, opacity] : layers(weights, strength)) {
        torv::render::DrawItem item;
        // The item points into the stage's own models, so the list must not outlive the stage.
        item.gpu_model = backdrop_models_[index].get();
        item.opacity = opacity;
        item.brightness = strength;
        item.lod = -2;
        mark_stage_layer(item);
        items.push_back(item);
    }
    return items;
}

// After a failure the pointer is null, so the next call tries again.
bool MenuCarStage::ensure_target(SDL_Texture*& texture, int width, int height) {
    if (texture && texture->w == width && texture->h == height) return true;
    if (texture) SDL_DestroyTexture(texture);
    texture = SDL_CreateTexture(services_.renderer, SDL_PIXELFORMAT_ABGR8888, SDL_TEXTUREACCESS_TARGET, width, height);
    if (!texture) return false;
    SDL_SetTextureScaleMode(texture, SDL_SCALEMODE_LINEAR);
    return true;
}

// Leaves `to` as the render target; glow_from puts the earlier one back. Blending is off for the
// first copy so that it replaces what `to` held.
void MenuCarStage::blur_pass(SDL_Texture* from, SDL_Texture* to, bool horizontal) {
    SDL_Renderer* renderer = services_.renderer;
    SDL_SetRenderTarget(renderer, to);
    SDL_SetTextureBlendMode(from, SDL_BLENDMODE_NONE);
    SDL_SetTextureAlphaModFloat(from, 1.0f);
    SDL_RenderTexture(renderer, from, nullptr, nullptr);
    SDL_SetTextureBlendMode(from, SDL_BLENDMODE_BLEND);
    const float w = kGlowWidth, h = kGlowHeight;
    // Later copies cover earlier ones, so the alphas are not the final shares: for opaque pixels
    // the unshifted copy keeps about 0.195 of the result. Reordering the taps changes the blur.
    for (const auto& [shift, alpha] : kGlowTaps) {
        const float d = static_cast<float>(std::abs(shift));
        SDL_FRect source{0, 0, w, h}, target{0, 0, w, h};
        float& source_at = horizontal ? source.x : source.y;
        float& target_at = horizontal ? target.x : target.y;
        float& source_size = horizontal ? source.w : source.h;
        float& target_size = horizontal ? target.w : target.h;
        // Source and target shrink alike, so the copy is moved and not scaled. Shift 2 takes
        // columns 0 to 318 to 2 to 320; shift -2 takes 2 to 320 to 0 to 318.
        source_size -= d;
        target_size -= d;
        (shift > 0 ? target_at : source_at) = d;
        SDL_SetTextureAlphaModFloat(from, alpha);
        SDL_RenderTexture(renderer, from, &source, &target);
    }
    SDL_SetTextureAlphaModFloat(from, 1.0f);
}

bool MenuCarStage::glow_from(SDL_Texture* source) {
    SDL_Renderer* renderer = services_.renderer;
    if (!renderer || !source) return false;
    if (!ensure_target(glow_[0], kGlowWidth, kGlowHeight) || !ensure_target(glow_[1], kGlowWidth, kGlowHeight))
        return false;
    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    SDL_SetRenderTarget(renderer, glow_[0]);
    SDL_SetTextureBlendMode(source, SDL_BLENDMODE_NONE);
    SDL_RenderTexture(renderer, source, nullptr, nullptr);
    // The passes go back and forth between the two targets, so the finished glow ends in glow_[0],
    // the one draw_backdrops shows.
    blur_pass(glow_[0], glow_[1], true);
    blur_pass(glow_[1], glow_[0], false);
    SDL_SetRenderTarget(renderer, previous);
    return true;
}

void MenuCarStage::draw_backdrops(const std::vector<torv::render::DrawItem>& items, const torv::render::Mat4& view,
                                  const torv::render::Mat4& projection, const torv::render::Vec3& eye,
                                  const SDL_FRect& screen, float alpha) {
    SDL_Renderer* renderer = services_.renderer;
    if (!services_.gpu || !renderer) return;
    if (!backdrop_view_) backdrop_view_ = std::make_unique<torv::render::View3D>(*services_.gpu);
    const int width = side_of(screen.w), height = side_of(screen.h);
    // All targets are made before any renderer state changes, so these early returns have nothing
    // to put back.
    if (!ensure_target(backdrop_target_, width, height)) return;
    if (!ensure_target(glow_[0], kGlowWidth, kGlowHeight) || !ensure_target(glow_[1], kGlowWidth, kGlowHeight))
        return;

    SDL_Texture* previous = SDL_GetRenderTarget(renderer);
    if (!SDL_SetRenderTarget(renderer, backdrop_target_)) return;
    // The page drawer's own drawing state is put back afterwards.
    SDL_BlendMode blend = SDL_BLENDMODE_NONE;
    Uint8 r = 0, g = 0, b = 0, a8 = 0;
    SDL_GetRenderDrawBlendMode(renderer, &blend);
    SDL_GetRenderDrawColor(renderer, &r, &g, &b, &a8);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderClear(renderer);
    SDL_SetRenderDrawBlendMode(renderer, blend);
    SDL_SetRenderDrawColor(renderer, r, g, b, a8);
    torv::render::DrawOptions options = car_face_options(forelap());
    options.clear_color = {0, 0, 0, 1};
    options.view_alpha = 1;
    // The renderer's alpha cut would leave the target's alpha at 0 wherever the opaque view
    // lands, and the stage would never show.
    options.alpha_cut = 0;
    backdrop_view_->draw(renderer, SDL_FRect{0, 0, static_cast<float>(width), static_cast<float>(height)}, view,
                         projection, eye, items, options);
    SDL_SetRenderTarget(renderer, previous);
    glow_from(backdrop_target_);

    // std::clamp hands NaN back unchanged, so it is caught first.
    const float a = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    SDL_SetTextureBlendMode(backdrop_target_, SDL_BLENDMODE_BLEND);
    SDL_SetTextureAlphaModFloat(backdrop_target_, a);
    SDL_RenderTexture(renderer, backdrop_target_, nullptr, &screen);
    SDL_SetTextureBlendMode(glow_[0], SDL_BLENDMODE_BLEND);
    // The glow lies over the sharp picture at 76/128 of the face's alpha: 0.5 gives about 0.3.
    SDL_SetTextureAlphaModFloat(glow_[0], a * 76.0f / 128.0f);
    SDL_RenderTexture(renderer, glow_[0], nullptr, &screen);
    SDL_SetTextureAlphaModFloat(glow_[0], 1.0f);
}

const menu::StageMotion* MenuCarStage::option_motion(menu::Project* project, const std::string& pack,
                                                     const std::string& name) {
    // The empty entry goes in before the file is read, so a missing or damaged motion is
    // remembered as null and not read again.
    const auto [entry, made] = option_motions_.try_emplace(pack + ":" + name);
    if (made && project) {
        try {
            const std::optional<std::vector<std::uint8_t>> bytes = project->entry(pack, name);
            if (bytes && bytes->size() >= 32 && std::memcmp(bytes->data(), "Mot1", 4) == 0)
                entry->second = std::make_unique<menu::StageMotion>(menu::StageMotion::parse(*bytes));
        } catch (const std::exception& e) {
            torv::log_message(torv::LogLevel::Warn, "Car face motion %s: %s", name.c_str(), e.what());
        }
    }
    const menu::StageMotion* motion = entry->second.get();
    // A motion without a camera stays cached but is reported as null.
    return motion && motion->has_camera ? motion : nullptr;
}

} // namespace kelv
