#pragma once

// The car faces of menu pages: a "CarFace" widget shows one car of the database as a live 3D
// car. MenuCars owns what the faces share: the cars loaded for display (built on two worker
// threads in request order, uploaded on the drawing thread in slices of about 3 ms, cached by
// code and colour), the per-widget face records, the reflection textures, the car
// dimensions, the showroom stage and the faces' extra model sets. Its owner calls begin_frame,
// then draw for each face, then end_frame each frame.
//
// draw places the car by the face's layout, its script's car motion, a model stream or the
// stage's camera, lights it and adds its shadows, model sets and (off the stage) a floor
// mirror, and draws it with one shared 3D view over the whole page. Until the car is ready the
// face shows nothing, or the stage alone.
//
// A car that cannot be loaded is logged once as "Menu car %s: %s" and stays failed while its
// record lives. At most 32 ready cars are kept: beyond that the least recently used ones not
// used this frame are dropped, and load again when asked for.
//
// Threads: the drawing thread only; the workers touch nothing of the object but their queue.

#include "engine/gs/texture_pack.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_context.h"
#include "engine/render/view3d.h"
#include "game/display/display_layout.h"
#include "game/menu/layout.h"
#include "game/menu/model_stream.h"
#include "game/menu_pages/menu_car_light.h"
#include "game/menu_pages/menu_car_models.h"
#include "game/menu_pages/menu_car_stage.h"
#include "game/race/visuals/car_visual.h"

#include <SDL3/SDL.h>

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace kelv {

class App;
class MenuMovies;

namespace db {
class SpecDb;
}
namespace menu {
class LiveWidget;
class Project;
struct CarFaceSettings;
} // namespace menu
namespace script {
class Heap;
}
namespace sim {
struct Program;
}

class MenuCars {
public:
    // What the object takes of its owner; tests hand these in directly.
    struct Services {
        torv::render::GpuContext* gpu = nullptr;
        // The database, asked each time (opening another disc replaces it); null without one.
        std::function<db::SpecDb*()> db;
        // Reads a file of the virtual file system; none when it is missing.
        std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)> read;
        // Loads the console program tables of the disc; empty without a disc. Throws on failure.
        std::function<sim::Program()> load_program;
        // Nanosecond ticks; SDL's when empty.
        std::function<std::uint64_t()> ticks;
        // Starts a worker thread; std::thread when empty (tests make it fail).
        std::function<std::thread(std::function<void()>)> start_thread;
        // The 2D renderer the faces are drawn on.
        SDL_Renderer* renderer = nullptr;
        // The fixed render size of a page on screen; 0 by 0 for none.
        std::function<settings::PixelSize(const SDL_FRect&)> model_size;
        // The pictures that replace the stage's and the face model sets' textures, asked when
        // they are built; none when empty.
        torv::texture_pack::PackSource texture_pack;
    };

    struct Car {
        std::unique_ptr<race::CarVisual> visual;
        race::CarSpec spec;
        bool failed = false;
        std::future<std::unique_ptr<race::CarVisual>> job;
        std::unique_ptr<race::CarVisual> pending;
        std::uint64_t asked_at = 0;
        race::CarVisual::Shadow shadow;
        bool shadow_set = false;
        // The frame of the last car() call that returned or advanced it.
        std::uint64_t used = 0;
    };

    explicit MenuCars(App& app);
    explicit MenuCars(Services services);
    ~MenuCars();
    MenuCars(const MenuCars&) = delete;
    MenuCars& operator=(const MenuCars&) = delete;

    void begin_frame(std::uint64_t frame);
    // One "CarFace" widget: `rect` on the 640 x 480 page, `screen` the same in window pixels,
    // `pack` the page the widget's files are looked up under.
    void draw(const menu::LiveWidget& widget, menu::Project* project, const std::string& pack,
              const menu::Rect& rect, const SDL_FRect& screen, float alpha);
    // What draw does on the GPU after its work on the drawing thread: the backdrops (onto the
    // whole page `whole`), then for a ready car its mirror and the car's view over `page`.
    struct FacePass {
        torv::render::Mat4 view;
        torv::render::Mat4 projection;
        torv::render::Vec3 eye;
        SDL_FRect whole{};
        SDL_FRect page{};
        bool backdrops = false;
        bool car = false;
        bool mirror = false;
    };
    // The work of draw before its GPU passes: fills the draw list and options (and the mirror's
    // list); none when nothing is to be drawn.
    std::optional<FacePass> prepare(const menu::LiveWidget& widget, menu::Project* project, const std::string& pack,
                                    const menu::Rect& rect, const SDL_FRect& screen, float alpha);
    // Applies the widget's model stream ("model_stream") to the settings for this frame; true
    // when a stream drives the view. Sends "onStreamFinish" once when the stream has run out.
    bool stream_view(const menu::LiveWidget& widget, menu::CarFaceSettings& settings);
    // Drops the faces not drawn since begin_frame or whose widget is gone, and the ready cars
    // beyond the cache's size.
    void end_frame();

    // The loaded car, or null while it loads or when it cannot be loaded. Never blocks.
    Car* car(const std::string& code, int colour);
    SDL_GPUTexture* env_texture(menu::Project* project, const std::string& page, const std::string& image);
    // Metres in front of and behind the car's middle.
    std::pair<float, float> body_length(const std::string& code, const race::CarSpec& spec);
    // Metres the front and rear wheels hang when the car is lifted.
    std::pair<float, float> wheel_droop(const std::string& code);

    // The paint number of a colour index: the clamped colour without paints, else a paint of the
    // list chosen by the clamped colour.
    static std::int32_t paint_of(const std::vector<std::int32_t>& paints, int colour);

    // Marks a face drawn this frame (the drawing of faces calls it).
    void mark_drawn(const menu::LiveWidget& widget);

    // The movie faces' drawer, for model streams and the expanded film's reflection; none
    // without movies.
    MenuMovies* movies = nullptr;
    // Widget events ("onStreamFinish"); nothing is sent when empty.
    std::function<void(const menu::LiveWidget&, const std::string&)> on_event;

    static constexpr std::size_t kMaxReadyCars = 32;
    static constexpr std::uint64_t kUploadBudgetNs = 3'000'000;

    // For tests.
    std::size_t face_count() const { return faces_.size(); }
    std::size_t car_count() const { return cars_.size(); }
    std::size_t loads_started() const { return loads_started_; }
    Car* record(const std::string& key) {
        const auto found = cars_.find(key);
        return found == cars_.end() ? nullptr : found->second.get();
    }
    MenuCarStage* stage() { return stage_.get(); }
    MenuCarModels* car_models() { return models_.get(); }
    // The draw list of the last face drawn, and how many views were drawn.
    const std::vector<torv::render::DrawItem>& last_items() const { return items_; }
    const torv::render::DrawOptions& last_options() const { return options_; }
    int views_drawn = 0;
    int mirrors_drawn = 0;

private:
    struct Face {
        std::weak_ptr<const script::Heap> widget;
        bool drawn = false;
        std::uint64_t stepped = 0;
        std::string stream_name;
        std::optional<menu::ModelStream> stream;
        bool stream_finished = false;
        // The posed instances of the face's model motions.
        std::vector<std::unique_ptr<torv::render::GpuModel>> slots;
    };
    struct Sim;

    // Two workers taking loads in request order; queued loads are dropped on destruction.
    class Pool {
    public:
        explicit Pool(std::function<std::thread(std::function<void()>)> start) : start_(std::move(start)) {}
        ~Pool();
        // Throws std::system_error when no worker runs and none can start.
        void post(std::function<void()> task);

    private:
        void work();
        std::function<std::thread(std::function<void()>)> start_;
        std::mutex mutex_;
        std::condition_variable wake_;
        std::deque<std::function<void()>> queue_;
        std::vector<std::thread> threads_;
        bool stop_ = false;
    };

    std::uint64_t now() const;
    Face& face_of(const menu::LiveWidget& widget);
    void start_load(const std::string& code, int colour, Car& car);
    void evict_ready();

    Services services_;
    // Before the faces, whose posed instances must go first.
    std::unique_ptr<MenuCarModels> models_;
    std::unique_ptr<MenuCarStage> stage_;
    std::unique_ptr<torv::render::View3D> view_;
    std::unique_ptr<CarMirror> mirror_;
    std::map<std::string, std::unique_ptr<Car>> cars_;
    std::map<const menu::LiveWidget*, Face> faces_;
    std::uint64_t frame_ = 0;
    // The frame as the car model objects' clocks read it; they may outlive this object.
    std::shared_ptr<std::uint64_t> clock_ = std::make_shared<std::uint64_t>(0);
    std::string key_;
    std::set<std::string> streams_logged_;
    std::vector<torv::render::DrawItem> items_;
    std::vector<torv::render::DrawItem> model_items_;
    std::vector<torv::render::DrawItem> mirror_items_;
    std::vector<torv::render::DrawItem> scratch_;
    torv::render::DrawOptions options_;
    torv::render::DrawOptions mirror_options_;
    std::map<std::string, std::string> model_names_;
    bool names_read_ = false;
    std::map<const void*, std::pair<std::shared_ptr<const void>, SDL_GPUTexture*>> reflection_textures_;
    std::map<std::string, std::pair<float, float>> body_lengths_;
    std::map<std::string, std::pair<float, float>> wheel_droops_;
    std::unique_ptr<Sim> sim_;
    std::size_t loads_started_ = 0;
    // Last: destroyed first, so no worker outlives what it reads.
    std::unique_ptr<Pool> pool_;
};

} // namespace kelv
