/*
 * Draws the 3D models shown by menu widgets, each through a View3D of its own, and keeps every
 * widget's spin between frames. begin_frame sets the frame number and marks all faces unseen, draw
 * finds the model, steps the spin up to that frame and renders, and end_frame drops the faces that
 * draw did not reach or whose widget is gone. Models and reflection textures are cached until
 * destruction, which hands textures back to the GPU context, so that context must outlive this
 * object.
 */
#include "game/menu_pages/menu_models.h"

#include "engine/base/log.h"
#include "engine/render/uploader.h"
#include "game/app/app.h"
#include "game/mdls/convert.h"
#include "game/menu/project.h"
#include "game/menu_pages/menu_face3d.h"
#include "game/menu_widgets/widgets.h"

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

constexpr float kDegrees = 0.017453292f;
// The most spin steps one draw makes for a face that has fallen behind.
constexpr int kMaxCatchUp = 10;

MenuModels::Services app_services(App& app) {
    MenuModels::Services s;
    s.gpu = app.gpu();
    s.renderer = app.renderer();
    // Asked each time: opening another disc replaces the App's file system.
    s.read = [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        return vfs ? vfs->read(path) : std::nullopt;
    };
    s.model_size = [&app](const SDL_FRect& face) { return app.menu_model_size(face); };
    s.texture_pack = [&app] { return app.texture_pack(); };
    return s;
}

bool finite(const torv::render::Mat4& m) {
    return std::all_of(m.m.begin(), m.m.end(), [](float v) { return std::isfinite(v); });
}

} // namespace

std::optional<ModelFaceFrame> model_face_frame(const menu::ModelFaceSettings& settings, const menu::ModelSpin& spin,
                                               const menu::Rect& rect, const SDL_FRect& screen) {
    using namespace torv::render;
    ModelFaceFrame f;
    // The drawn area is the rect widened by its own size on every side and cut to the page, so a
    // turning model may reach past its rect. A 100 × 100 rect at (50, 200) gives x 0 to 250 and y
    // 100 to 400.
    const float x = rect.x, y = rect.y, w = rect.width, h = rect.height;
    const float x0 = std::max(x - w, 0.0f), y0 = std::max(y - h, 0.0f);
    const float x1 = std::min(x + 2 * w, 640.0f), y1 = std::min(y + 2 * h, 480.0f);
    // Written to refuse NaN sizes as well.
    if (!(x1 - x0 > 0) || !(y1 - y0 > 0)) return std::nullopt;
    f.viewport = {x0, y0, x1 - x0, y1 - y0};

    const auto& v = settings.view;
    const menu::FaceProjection p = menu::FaceProjection::of(v.view_angle, rect);
    // The projection belongs to the rect alone, and the edges express the widened area in it, so
    // widening shows more room around the model without scaling it. Page y grows downwards, hence
    // the bottom edge comes from y1.
    f.left = (x0 - p.cx) / p.fx;
    f.right = (x1 - p.cx) / p.fx;
    f.bottom = (p.cy - y1) / p.fy;
    f.top = (p.cy - y0) / p.fy;
    for (float t : {f.left, f.right, f.bottom, f.top})
        if (!std::isfinite(t)) return std::nullopt;
    if (!(f.right > f.left) || !(f.top > f.bottom)) return std::nullopt;
    f.projection = frustum(f.left, f.right, f.bottom, f.top, v.near, v.far);
    f.view = menu_face3d::view_of(v);
    f.eye = Vec3{v.camera_trans[0], v.camera_trans[1], v.camera_trans[2]};
    const auto& t = settings.model_translate;
    // Rotations do not commute, so the order of the factors is part of the pose. The spin holds
    // degrees.
    f.model = translate(Vec3{t[0], t[1], t[2]}) * rotate_z(spin.rotation[2] * kDegrees) *
              rotate_x(spin.rotation[0] * kDegrees) * rotate_y(spin.rotation[1] * kDegrees);
    // Catches NaN or infinite values from the widget's settings or the spin before they reach the
    // renderer.
    if (!finite(f.projection) || !finite(f.view) || !finite(f.model)) return std::nullopt;
    if (!std::isfinite(f.eye.x) || !std::isfinite(f.eye.y) || !std::isfinite(f.eye.z)) return std::nullopt;
    f.screen = menu_face3d::on_screen(f.viewport, rect, screen);
    if (!std::isfinite(f.screen.x) || !std::isfinite(f.screen.y) || !(f.screen.w > 0) || !(f.screen.h > 0) ||
        !std::isfinite(f.screen.w) || !std::isfinite(f.screen.h))
        return std::nullopt;
    return f;
}

MenuModels::MenuModels(App& app) : MenuModels(app_services(app)) {}

MenuModels::MenuModels(Services services) : services_(std::move(services)) {
    // Exists only with a GPU context, which is what draw tests before anything else.
    if (services_.gpu) shared_view_ = std::make_unique<torv::render::View3D>(*services_.gpu);
}

MenuModels::~MenuModels() {
    // The views go before the textures and models they drew with; the textures return to the
    // context they were acquired from.
    faces_.clear();
    shared_view_.reset();
    if (services_.gpu)
        for (auto& [key, env] : env_textures_) services_.gpu->release_texture(env.texture);
    models_.clear();
}

void MenuModels::begin_frame(std::uint64_t frame) {
    frame_ = frame;
    for (auto& [widget, face] : faces_) face.seen = false;
}

void MenuModels::end_frame() {
    // The map's key is a bare address, so an entry must not outlive its widget: a new widget could
    // be given the same address.
    std::erase_if(faces_, [](const auto& entry) { return !entry.second.seen || entry.second.widget.expired(); });
}

// Null when draw has made no face for the widget, for example because its model failed to load.
const menu::ModelSpin* MenuModels::spin_of(const menu::LiveWidget& widget) const {
    const auto found = faces_.find(&widget);
    return found == faces_.end() ? nullptr : &found->second.spin;
}

torv::render::GpuModel* MenuModels::model(menu::Project* project, const std::string& pack,
                                          const menu::ModelFaceSettings& settings) {
    // A model from disk gets an empty pack part, so all packs share one entry for it, such as
    // "|path" against "pack|path".
    const std::string key = (settings.model_set_from_disk ? std::string() : pack) + "|" + settings.model_set_path;
    if (const auto found = models_.find(key); found != models_.end()) return found->second.get();
    auto& entry = models_[key]; // empty first: a failure is not tried again
    try {
        std::optional<std::vector<std::uint8_t>> bytes;
        if (settings.model_set_from_disk) {
            std::string path = settings.model_set_path;
            // An empty or all-slash path becomes empty here, is not read and ends as "not found".
            path.erase(0, path.find_first_not_of('/'));
            if (services_.read && !path.empty()) bytes = services_.read(path);
        } else if (project) {
            bytes = project->entry(pack, settings.model_set_path);
        }
        if (!bytes) throw std::runtime_error("not found");
        mdls::Options options;
        if (services_.texture_pack) options.texture_pack = services_.texture_pack();
        const torv::scene::Model built = mdls::build_model(*bytes, options, settings.model_set_path);
        if (!services_.gpu) return nullptr;
        entry = std::make_unique<torv::render::GpuModel>(*services_.gpu, built, false);
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Menu model %s: %s", settings.model_set_path.c_str(), e.what());
    }
    return entry.get();
}

SDL_GPUTexture* MenuModels::env_texture(menu::Project* project, const std::string& pack, const std::string& image) {
    if (!project || image.empty()) return nullptr;
    menu::Picture picture;
    try {
        picture = project->image(pack, image);
    } catch (const std::exception& e) {
        // A damaged pack leaves the model without reflection; it is not read again.
        if (env_failed_.insert(pack + "|" + image).second)
            torv::log_message(torv::LogLevel::Warn, "Menu model picture %s: %s", image.c_str(), e.what());
        return nullptr;
    }
    if (!picture || picture->width == 0 || picture->height == 0) return nullptr;
    // Looked up by the picture's address; the entry stores the picture beside its texture, which
    // keeps that address from being reused.
    if (const auto found = env_textures_.find(picture.get()); found != env_textures_.end())
        return found->second.texture;
    if (!services_.gpu) return nullptr;
    // The context's pool keys by every pixel, so equal pictures share one texture.
    torv::render::Uploader uploader(services_.gpu->device());
    SDL_GPUTexture* texture = services_.gpu->acquire_texture(uploader, picture->width, picture->height, picture->pixels);
    // Submitted before the texture is handed out, so the upload comes ahead of the draw that
    // samples it.
    uploader.submit();
    env_textures_[picture.get()] = EnvTexture{picture, texture};
    return texture;
}

void MenuModels::draw(const menu::LiveWidget& widget, menu::Project* project, const std::string& pack,
                      const menu::Rect& rect, const SDL_FRect& screen, float alpha) {
    if (!shared_view_) return;
    const menu::ModelFaceSettings settings = menu::model_face_settings(widget.widget);
    if (settings.model_set_path.empty()) return;
    torv::render::GpuModel* gpu_model = model(project, pack, settings);
    if (!gpu_model) return;

    // Reached only with a loaded model, so widgets without one take up no face or view.
    Face& face = faces_[&widget];
    std::array<float, 3> rotate_v{};
    const int rotate_count = menu::face_floats(widget.widget, "rotate_v", rotate_v.data(), 3);
    // The address alone does not prove this is the same widget, so the stored weak pointer must
    // still lead to it. Another model path also starts the spin afresh.
    const bool kept = !face.widget.expired() && face.widget.lock().get() == &widget &&
                      face.model_path == settings.model_set_path;
    if (kept) {
        // A speed is applied only when its setting differs from the one last seen, so the spin's
        // own speed is not overwritten on every frame. If both settings change at once,
        // model_rotate_v is applied last and wins.
        if (rotate_count == 3 && rotate_v != face.rotate_v) {
            face.rotate_v = rotate_v;
            face.spin.speed = rotate_v;
        }
        if (settings.model_rotate_v != face.model_rotate_v) {
            face.model_rotate_v = settings.model_rotate_v;
            face.spin.speed = settings.model_rotate_v;
        }
    } else {
        face.spin = menu::ModelSpin{};
        face.spin.reset(settings.model_rotate.data());
        face.spin.speed = settings.model_rotate_v;
        // Only remembered on a fresh start: the first speed is model_rotate_v, and rotate_v counts
        // once it changes.
        face.rotate_v = rotate_v;
        face.model_rotate_v = settings.model_rotate_v;
        face.last_step = 0;
    }
    face.spin.easing = widget.widget.number("target_mode") != 0;
    face.widget = widget.weak_from_this();
    face.model_path = settings.model_set_path;
    face.seen = true;

    // A new face, or one ahead of the frame number, is set one frame back and so takes a single
    // step: at frame 100 it starts from 99.
    if (face.last_step == 0 || face.last_step > frame_) face.last_step = frame_ == 0 ? 0 : frame_ - 1;
    for (int n = 0; face.last_step < frame_ && n < kMaxCatchUp; ++n) {
        face.spin.step();
        ++face.last_step;
    }
    // Steps beyond the limit are dropped, not owed: after a jump of 30 frames, 10 are made and 20
    // forgotten.
    face.last_step = frame_;

    // Worked out after the steps, so a face that cannot be drawn now still turns and survives
    // end_frame.
    const std::optional<ModelFaceFrame> frame = model_face_frame(settings, face.spin, rect, screen);
    if (!frame) return;

    torv::render::DrawOptions options;
    options.clear_color = {0, 0, 0, 0};
    // NaN is tested first because clamp would pass it through.
    options.view_alpha = std::isnan(alpha) ? 0.0f : std::clamp(alpha, 0.0f, 1.0f);
    options.no_supersample = 1;
    options.alpha_cut = 1;
    menu_face3d::light(settings.view, options);
    if (SDL_GPUTexture* env = env_texture(project, pack, settings.env_image_path)) {
        options.env_sphere = env;
        options.env_amount = 1;
    }
    items_.clear();
    torv::render::DrawItem item;
    item.gpu_model = gpu_model;
    item.transform = frame->model;
    item.dest_alpha = 1;
    items_.push_back(item);

    // Made on a face's first draw and kept with it; the context is present because shared_view_
    // is.
    if (!face.view) face.view = std::make_unique<torv::render::View3D>(*services_.gpu);
    if (services_.model_size) {
        const settings::PixelSize size = services_.model_size(frame->screen);
        // An empty size leaves the options' default dimensions in place.
        if (size.width > 0 && size.height > 0) {
            options.fixed_width = size.width;
            options.fixed_height = size.height;
        }
    }
    if (face.view->draw(services_.renderer, frame->screen, frame->view, frame->projection, frame->eye, items_, options))
        ++views_drawn;
}

} // namespace kelv
