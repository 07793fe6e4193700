#pragma once

// The model faces of menu pages: a "ModelFace" widget shows a model set of the disc turning on
// its own, lit by the face's lights. MenuModels loads and caches the models and environment
// pictures on the GPU, keeps per face the turning, and renders each face through a 3D view of
// its own laid into the page. Its owner calls begin_frame, draw for each face met, end_frame.
//
// A model set that fails to load is logged once as "Menu model %s: %s" and its face stays
// empty; without a GPU context nothing is drawn.
//
// Threads: the main thread only.

#include "engine/render/gpu_context.h"
#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "engine/gs/tex1.h"
#include "engine/gs/texture_pack.h"
#include "game/display/display_layout.h"
#include "game/menu_actors/face_3d.h"

#include <SDL3/SDL.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kelv {

class App;

namespace menu {
class LiveWidget;
class Project;
} // namespace menu
namespace script {
class Heap;
} // namespace script

// What one frame of a model face draws: its viewport on the page, projection, camera and
// model placement. None when nothing is to be drawn (a viewport cut away by the page, or a
// projection that is not finite).
struct ModelFaceFrame {
    menu::Rect viewport;
    float left = 0, right = 0, bottom = 0, top = 0; // frustum tangents
    torv::render::Mat4 projection;
    torv::render::Mat4 view;
    torv::render::Vec3 eye;
    torv::render::Mat4 model;
    SDL_FRect screen{}; // the viewport in window pixels
};
std::optional<ModelFaceFrame> model_face_frame(const menu::ModelFaceSettings& settings, const menu::ModelSpin& spin,
                                               const menu::Rect& rect, const SDL_FRect& screen);

class MenuModels {
public:
    // What the drawer takes of its owner; tests hand these in directly.
    struct Services {
        torv::render::GpuContext* gpu = nullptr;
        SDL_Renderer* renderer = nullptr;
        // Reads a file of the virtual file system; empty without one.
        std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> read;
        // The fixed render size of a face on screen; 0 by 0 for none.
        std::function<settings::PixelSize(const SDL_FRect&)> model_size;
        // The pictures that replace the models' textures, asked when a model is built; none
        // when empty.
        torv::texture_pack::PackSource texture_pack;
    };

    explicit MenuModels(App& app);
    explicit MenuModels(Services services);
    ~MenuModels();
    MenuModels(const MenuModels&) = delete;
    MenuModels& operator=(const MenuModels&) = delete;

    void begin_frame(std::uint64_t frame);
    // `rect` is the face on the 640 x 480 page, `screen` the same in window pixels.
    void draw(const menu::LiveWidget& widget, menu::Project* project, const std::string& pack,
              const menu::Rect& rect, const SDL_FRect& screen, float alpha);
    // Drops the faces not drawn since begin_frame, or whose widget is gone.
    void end_frame();

    torv::render::GpuModel* model(menu::Project* project, const std::string& pack,
                                  const menu::ModelFaceSettings& settings);
    SDL_GPUTexture* env_texture(menu::Project* project, const std::string& pack, const std::string& image);

    // For tests.
    std::size_t face_count() const { return faces_.size(); }
    const menu::ModelSpin* spin_of(const menu::LiveWidget& widget) const;
    std::size_t model_count() const { return models_.size(); }
    int views_drawn = 0;

private:
    struct Face {
        std::weak_ptr<const script::Heap> widget;
        std::string model_path;
        menu::ModelSpin spin;
        std::array<float, 3> rotate_v{};
        std::array<float, 3> model_rotate_v{};
        bool seen = false;
        std::uint64_t last_step = 0;
        std::unique_ptr<torv::render::View3D> view;
    };
    struct EnvTexture {
        std::shared_ptr<const torv::Tex1::Image> picture; // keeps the key's address in use
        SDL_GPUTexture* texture = nullptr;
    };

    Services services_;
    std::unique_ptr<torv::render::View3D> shared_view_;
    std::uint64_t frame_ = 0;
    std::map<const menu::LiveWidget*, Face> faces_;
    std::map<std::string, std::unique_ptr<torv::render::GpuModel>, std::less<>> models_;
    std::map<const torv::Tex1::Image*, EnvTexture> env_textures_;
    std::set<std::string> env_failed_; // pack|image whose pack could not be read
    std::vector<torv::render::DrawItem> items_;
};

} // namespace kelv
