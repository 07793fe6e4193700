/*
 * Shows a list of named models beside an orbit view of one of them. update moves the selection and
 * calls load once it has rested or Cross is pressed; load builds the model, counts its detail
 * levels, frames the camera and uploads it to the GPU. render draws whatever load left behind: the
 * model, a note or an error text. The preset parsed from the environment sets the starting state,
 * and load applies its camera and level values again for each model.
 */
#include "game/screens/model_viewer.h"

#include "engine/base/log.h"
#include "engine/base/saturate.h"
#include "engine/base/text.h"
#include "engine/input/input_manager.h"
#include "engine/render/draw_item.h"
#include "engine/render/gpu_model.h"
#include "engine/render/orbit_camera.h"
#include "engine/render/render_math.h"
#include "engine/render/test_models.h"
#include "engine/render/view3d.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/app/row_pointer.h"
#include "game/screens/page_header.h"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <limits>
#include <memory>
#include <utility>

namespace kelv {

namespace {

using torv::PadButton;
using torv::pad_bit;
namespace colors = torv::colors;
namespace render = torv::render;

// 26 rows of 12 units fill 312, the height of the view beside the list.
constexpr int kRows = 26;
// Seconds the selection must rest before it loads, so that scrolling through the list doesn't
// build each model on the way.
constexpr double kRest = 0.25;

// strtof needs a terminated string, which a piece of a longer text is not, hence the copy. "12abc"
// reads as 12, while "abc" and "inf" give 0.
float preset_value(std::string_view text) {
    const std::string copy(text);
    const float v = std::strtof(copy.c_str(), nullptr);
    return std::isfinite(v) ? v : 0.0f;
}

// Two indices drive the screen: selected_ is the highlighted name, loaded_ the one last handed to
// the loader. They differ while a selection rests.
class ModelViewerScreen final : public Screen {
public:
    ModelViewerScreen(std::string title, std::vector<std::string> names, ModelLoader loader, const ViewerPreset& p)
        : title_(std::move(title)), names_(std::move(names)), loader_(std::move(loader)) {
        selected_ = p.selected;
        full_ = p.full;
        grid_ = p.grid;
        clean_ = p.clean;
        camera_.auto_spin = p.spin;
        options_.wireframe = p.wireframe;
        // Kept whole, because the level, yaw, pitch and zoom can only be applied in load, after
        // the camera has been framed.
        preset_ = p;
    }

    // Frees the GPU models before the view that draws them.
    ~ModelViewerScreen() override {
        model_.reset();
        grid_model_.reset();
        view_.reset();
    }

    // Two readings of the input are used: menu_input gives the presses that switch modes and
    // options, while the pad state goes to the camera at the end.
    void update(App& app, double dt) override {
        const int count = static_cast<int>(names_.size());
        // Without an input manager the camera gets a default pad state.
        torv::PadState pad;
        if (torv::InputManager* manager = app.input()) pad = manager->menu_pad(0);
        const std::uint16_t pressed = app.menu_input().pressed;
        const auto hit = [pressed](PadButton b) { return (pressed & pad_bit(b)) != 0; };
        if (full_) {
            // In the full view these buttons only return to the list; leaving the screen takes a
            // Triangle there.
            if (hit(PadButton::Triangle) || hit(PadButton::Circle))
                full_ = false;
            else if (hit(PadButton::Cross))
                camera_.auto_spin = !camera_.auto_spin;
        } else {
            // An empty list must skip this: clamping to 0..-1 is not allowed.
            if (count > 0) {
                const int before = selected_;
                selected_ = std::clamp(selected_ + app.menu_input().vertical(), 0, count - 1);
                rows_.pick(app, 0, selected_, count);
                hovered_ = rows_.over(app, 0);
                // A changed selection starts its rest anew.
                if (selected_ != before) rest_ = 0.0;
            }
            // Beside the list, directions and the left stick belong to the selection. They are set
            // to neutral in this copy of the pad, so the camera doesn't turn while the list moves;
            // the other controls still reach it.
            pad.buttons &= static_cast<std::uint16_t>(~(pad_bit(PadButton::Up) | pad_bit(PadButton::Right) |
                                                         pad_bit(PadButton::Down) | pad_bit(PadButton::Left)));
            pad.axes[static_cast<std::size_t>(torv::PadAxis::LX)] = 0x80;
            pad.axes[static_cast<std::size_t>(torv::PadAxis::LY)] = 0x80;
            pad.fine[static_cast<std::size_t>(torv::PadAxis::LX)] = 0.0f;
            pad.fine[static_cast<std::size_t>(torv::PadAxis::LY)] = 0.0f;
            if (hit(PadButton::Cross) && count > 0) {
                // Cross does not wait for the rest. A model that is already loaded is kept, not
                // built again.
                if (selected_ != loaded_) load(app, selected_);
                full_ = true;
            }
            if (hit(PadButton::Triangle)) {
                app.pop();
                // Returns at once, so nothing of this screen is used after the pop.
                return;
            }
        }
        rest_ += dt;
        // rest_ starts at 1.0, so the first model loads in the first update without a wait.
        if (count > 0 && selected_ != loaded_ && rest_ > kRest) load(app, selected_);
        if (hit(PadButton::Square)) options_.wireframe = static_cast<std::uint8_t>((options_.wireframe + 1) % 3);
        if (hit(PadButton::Select)) {
            // Steps from -1 (all levels) through 0 to highest_ and back to -1: with highest_ 1 the
            // order is -1, 0, 1, -1.
            options_.lod = options_.lod < highest_ ? options_.lod + 1 : -1;
            show_level();
        }
        if (hit(PadButton::L3)) grid_ = !grid_;
        camera_.update(pad, dt);
    }

    // A click or wheel turn counts for the camera only inside the view, so that using the list
    // doesn't move it. Other events pass unfiltered, among them the motion and release that belong
    // to a drag which has left the view.
    void on_event(App&, const SDL_Event& event) override {
        float x = 0, y = 0;
        bool pointed = false;
        if (event.type == SDL_EVENT_MOUSE_BUTTON_DOWN) {
            x = event.button.x;
            y = event.button.y;
            pointed = true;
        } else if (event.type == SDL_EVENT_MOUSE_WHEEL) {
            x = event.wheel.mouse_x;
            y = event.wheel.mouse_y;
            pointed = true;
        }
        if (pointed) {
            const SDL_FRect r = view_rect();
            if (x < r.x || y < r.y || x >= r.x + r.w || y >= r.y + r.h) return;
        }
        camera_.handle_event(event);
    }

    void render(App& app, torv::Ui& ui) override {
        // Made at the first render that finds a GPU; without one it stays null and the panel below
        // takes the place of the model.
        if (!view_ && app.gpu()) view_ = std::make_unique<render::View3D>(*app.gpu());
        // The clean mode is for pictures: the model alone over the whole 640 by 360 page, without
        // header, grid, counts or error text.
        if (clean_) {
            if (view_ && model_) draw_model(app, {0, 0, 640, 360}, 1.7777778f, false);
            return;
        }
        const int count = static_cast<int>(names_.size());
        // loaded_ is -1 before the first load, so the first name stands in the header until then.
        page_header(app, ui, "3D VIEWER: " + title_,
                    count > 0 ? names_[static_cast<std::size_t>(std::max(loaded_, 0))] : "", "< Back");
        const SDL_FRect r = view_rect();
        if (view_ && model_) {
            draw_model(app, r, r.w / std::max(r.h, 1.0f), grid_);
        } else {
            ui.fill(r.x, r.y, r.w, r.h, colors::kPanel);
            // The order matters: a load error hides the note, and a missing GPU is told before an
            // empty list, since loading could not help there.
            const char* note = !message_.empty() ? nullptr
                               : !app.gpu()      ? "3D drawing is not available on this system"
                               : count == 0      ? "Nothing to show"
                                                 : "Loading...";
            if (note) ui.text_center_in(r.x, r.w, r.y + r.h / 2 - 4, note, colors::kDim);
        }
        if (!message_.empty()) ui.text(r.x + 6, r.y + 6, torv::Ui::elide(message_, r.w - 12), colors::kBad);
        if (!full_) {
            const int first = torv::Ui::list_window(count, selected_, kRows);
            const int shown = std::min(count - first, kRows);
            rows_.clear();
            // The pointer areas repeat the geometry drawn below, from y 24 with a pitch of 12 and
            // a width of 146. Change both together, or clicks land on the wrong name.
            rows_.rows(0, first, shown, 4, 24, 146, 12);
            ui.fill(0, 22, 152, 316, torv::rgba(14, 15, 20, 255));
            for (int k = 0; k < shown; ++k) {
                const int index = first + k;
                const float y = 26 + 12.0f * static_cast<float>(k);
                if (index == selected_)
                    ui.fill(4, y - 2, 146, 12, colors::kHighlight);
                else if (index == hovered_)
                    ui.fill(4, y - 2, 146, 12, colors::kPanel);
                ui.text(8, y, torv::Ui::elide(names_[static_cast<std::size_t>(index)], 138),
                        index == loaded_ ? colors::kAccent : colors::kText);
            }
        }
        const float y = r.y + r.h - 12;
        ui.fill(r.x, y - 4, r.w, 16, torv::rgba(10, 11, 14, 170));
        ui.text(r.x + 6, y, stats_line(), colors::kText);
        ui.footer(full_ ? "Stick: orbit  {L1}/{R1}: zoom  {Cross}: spin  {Square}: wireframe  {Select}: detail level  "
                          "{Triangle}: back"
                        : "{Up/Down}: select  {Cross}: view  {Square}: wireframe  {L1}/{R1}: zoom  {Triangle}: back");
    }

private:
    SDL_FRect view_rect() const { return full_ ? SDL_FRect{0, 20, 640, 320} : SDL_FRect{156, 24, 480, 312}; }

    std::string stats_line() const {
        char level[48];
        if (options_.lod < 0)
            std::snprintf(level, sizeof level, "all");
        else
            std::snprintf(level, sizeof level, "%d of %d", options_.lod + 1, highest_ + 1); // counted from 1
        char line[256];
        std::snprintf(line, sizeof line, "%zu meshes  %zu vertices  %zu triangles  %zu textures  detail level %s",
                      static_cast<std::size_t>(shown_.meshes), static_cast<std::size_t>(shown_.vertices),
                      static_cast<std::size_t>(shown_.triangles), static_cast<std::size_t>(shown_.textures), level);
        return line;
    }

    // levels_[0] holds the counts of all levels together and levels_[k + 1] those of level k, so
    // lod -1 reads entry 0 and lod 2 entry 3. Before a model is loaded, or for a lod outside the
    // table, the counts are zero.
    void show_level() {
        const std::size_t entry = static_cast<std::size_t>(options_.lod + 1);
        shown_ = options_.lod + 1 >= 0 && entry < levels_.size() ? levels_[entry] : render::ModelStats{};
    }

    // Needs view_ and model_, which both callers check. The grid is added only if asked for and
    // built.
    void draw_model(App& app, const SDL_FRect& rect, float ratio, bool with_grid) {
        const render::Vec3 eye = camera_.eye();
        const render::Mat4 view = render::look_at(eye, camera_.target, {0, 1, 0});
        // The items borrow raw pointers from model_ and grid_model_. They are rebuilt for each
        // draw, because load may have replaced the models since the last one.
        items_.assign(1, {});
        items_[0].gpu_model = model_.get();
        items_[0].lod = -2;
        if (with_grid && grid_model_) {
            items_.emplace_back();
            items_.back().gpu_model = grid_model_.get();
            items_.back().lod = -1;
        }
        view_->draw(app.renderer(), rect, view, camera_.projection(ratio), eye, items_, options_);
    }

    // `index` must be a valid position in names_. A failure at any step ends in message_ with no
    // model left, so the screen stays usable.
    void load(App& app, int index) {
        // Set before the loader runs, so that a model that fails is not tried again in each frame.
        // Another one has to be loaded before it gets a second try.
        loaded_ = index;
        rest_ = 0.0;
        message_.clear();
        // The old models are released before the new one is built, so the two never take up GPU
        // memory together.
        model_.reset();
        grid_model_.reset();
        shown_ = {};
        levels_.clear();
        const std::string& name = names_[static_cast<std::size_t>(index)];
        try {
            const torv::scene::Model model = loader_(app, static_cast<unsigned long>(index));
            float lo[3] = {0, 0, 0}, hi[3] = {0, 0, 0};
            // False until all three axes of the first vertex are stored. That vertex seeds both
            // corners; otherwise the box would always include the origin. A single vertex (5, 1,
            // 2) gives lo = hi = (5, 1, 2), a model without vertices a box of zeros.
            bool any = false;
            for (const torv::scene::Mesh& mesh : model.meshes)
                for (const torv::scene::Vertex& v : mesh.vertices)
                    for (int a = 0; a < 3; ++a) {
                        const float p = v.position[static_cast<std::size_t>(a)];
                        lo[a] = any ? std::min(lo[a], p) : p;
                        hi[a] = any ? std::max(hi[a], p) : p;
                        if (a == 2) any = true;
                    }
            // The entry for all levels goes first; show_level relies on this order.
            levels_.push_back(render::model_stats(model, -1));
            highest_ = levels_[0].max_lod;
            for (std::int32_t k = 0; k <= highest_; ++k) levels_.push_back(render::model_stats(model, k));
            // The level chosen for the last model carries over. If this one has fewer levels, it
            // falls back to level 0.
            if (options_.lod > highest_) options_.lod = 0;
            camera_.frame({lo[0], lo[1], lo[2]}, {hi[0], hi[1], hi[2]});
            // The preset wins over the carried level at every load, limited to what the model has:
            // lod=9 with a highest level of 2 shows level 2.
            if (preset_.lod != -2) options_.lod = std::min(highest_, preset_.lod);
            // Applied after frame, which could otherwise overwrite them. Zoom is a factor on the
            // distance, so 0.5 halves it.
            if (preset_.has_yaw) camera_.yaw = preset_.yaw;
            if (preset_.has_pitch) camera_.pitch = preset_.pitch;
            if (preset_.has_zoom) camera_.distance *= preset_.zoom;
            // Must follow the level choice above, and comes before the upload so that the counts
            // also appear without a GPU.
            show_level();
            if (render::GpuContext* gpu = app.gpu()) {
                model_ = std::make_unique<render::GpuModel>(*gpu, model, false);
                // The grid is made for each model, from the same box as the camera framing.
                grid_model_ = std::make_unique<render::GpuModel>(*gpu, render::make_ground_grid(lo, hi), false);
            }
            torv::log_message(torv::LogLevel::Info, "Viewer: loaded '%s' (%zu meshes, %zu vertices, %zu triangles, %zu textures)",
                              name.c_str(), static_cast<std::size_t>(shown_.meshes),
                              static_cast<std::size_t>(shown_.vertices), static_cast<std::size_t>(shown_.triangles),
                              static_cast<std::size_t>(shown_.textures));
        } catch (const std::exception& e) {
            message_ = e.what();
            model_.reset();
            grid_model_.reset();
            torv::log_message(torv::LogLevel::Warn, "Viewer: could not load '%s': %s", name.c_str(), e.what());
        }
    }

    std::string title_;
    std::vector<std::string> names_;
    ModelLoader loader_;
    RowPointer rows_;
    int hovered_ = -1;
    int selected_ = 0;
    // -1 until the first load; also set for a model that failed.
    int loaded_ = -1;
    std::int32_t highest_ = 0;
    double rest_ = 1.0;
    bool full_ = false;
    bool grid_ = true;
    bool clean_ = false;
    std::string message_;
    ViewerPreset preset_;
    render::ModelStats shown_;
    std::vector<render::ModelStats> levels_;
    render::OrbitCamera camera_;
    render::DrawOptions options_;
    std::vector<render::DrawItem> items_;
    std::unique_ptr<render::View3D> view_;
    std::unique_ptr<render::GpuModel> model_;
    std::unique_ptr<render::GpuModel> grid_model_;
};

} // namespace

// Entries apply from left to right, so a repeated key takes its last value.
ViewerPreset parse_viewer_preset(std::string_view text, std::size_t count) {
    ViewerPreset p;
    for (std::string_view entry : torv::split(text, ',')) {
        const std::size_t eq = entry.find('=');
        if (entry.empty() || eq == std::string_view::npos) continue;
        const std::string_view key = entry.substr(0, eq);
        const float v = preset_value(entry.substr(eq + 1));
        if (key == "lod") {
            // Any whole number is taken here, since the highest level is known only once a model
            // is loaded.
            p.lod = torv::saturate_cast<std::int32_t>(v);
        } else if (key == "yaw") {
            p.yaw = v;
            p.has_yaw = true;
        } else if (key == "pitch") {
            p.pitch = v;
            p.has_pitch = true;
        } else if (key == "zoom") {
            p.zoom = v;
            p.has_zoom = true;
        } else if (key == "item") {
            // The last valid index, limited to the int range before the cast. With 10 names
            // item=99 selects 9; with none or one it is 0.
            const int last = count < 2 ? 0 : static_cast<int>(std::min<std::size_t>(count - 1, 0x7fffffff));
            p.selected = std::clamp(torv::saturate_cast<int>(v), 0, last);
        } else if (key == "wire") {
            p.wireframe = static_cast<std::uint8_t>(std::clamp(torv::saturate_cast<int>(v), 0, 2));
        } else if (key == "full") {
            p.full = v != 0;
        } else if (key == "spin") {
            p.spin = v != 0;
        } else if (key == "grid") {
            p.grid = v != 0;
        } else if (key == "clean") {
            p.clean = v != 0;
            // Clean implies the full view; clean=0 does not take back a full set earlier.
            if (p.clean) p.full = true;
        }
    }
    return p;
}

ScreenPtr make_model_viewer(std::string title, std::vector<std::string> names, ModelLoader loader) {
    ViewerPreset preset;
    // The preset is parsed while `names` still holds its entries; the call below moves them away.
    if (const char* text = SDL_getenv("KELV_VIEWER")) preset = parse_viewer_preset(text, names.size());
    return std::make_unique<ModelViewerScreen>(std::move(title), std::move(names), std::move(loader), preset);
}

} // namespace kelv
