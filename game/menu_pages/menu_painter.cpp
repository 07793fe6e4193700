/*
 * Draws a Runtime's open pages and the cursor over them, then reads the pointer against what was
 * drawn. A draw hands the pass to the page drawer, which calls back through its face hook; that
 * callback picks a painter by the widget's class name. The same draw leaves its boxes, offset,
 * scale and Runtime behind, and the pointer step works only from these, so it has to follow a
 * draw. The cursor is advanced after the pages by the number of frames gone by, however often the
 * screen draws.
 */
#include "game/menu_pages/menu_painter.h"

#include "game/menu/object.h"
#include "game/menu/project.h"
#include "game/menu/runtime.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/pointer_input.h"
#include "game/menu_pages/logger_face.h"
#include "game/menu_pages/menu_cursor.h"
#include "game/menu_pages/menu_slides.h"
#include "game/menu_pages/page_pass.h"
#include "game/formats/menu_text.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "game/menu_widgets/text_measure.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kelv {

namespace {

// Limits the catch-up after a gap: if the frame count jumps from 100 to 150, the cursor takes 10
// steps and the other 40 are dropped, because draw() then sets stepped_ to 150.
constexpr std::uint64_t kMostCursorSteps = 10;

// The measure a painter installs; its drawer tells one painter's from another's.
struct PainterMeasure {
    PageDrawer* drawer = nullptr;
    void operator()(const menu::LiveWidget& widget, float& width, float& height) const {
        drawer->measure(widget, width, height);
    }
};

class RuntimePainter final : public MenuPainter {
public:
    explicit RuntimePainter(App& app)
        : drawer_(std::make_unique<PageDrawer>(app)), cars_(std::make_unique<MenuCars>(app)),
          models_(std::make_unique<MenuModels>(app)), photos_(std::make_unique<PhotoFaces>(app)) {
        hook_up();
    }
    explicit RuntimePainter(Services services)
        : drawer_(std::make_unique<PageDrawer>(std::move(services.drawer))),
          cars_(std::make_unique<MenuCars>(std::move(services.cars))),
          models_(std::make_unique<MenuModels>(std::move(services.models))),
          photos_(std::make_unique<PhotoFaces>(services.photos)) {
        hook_up();
    }

    ~RuntimePainter() override {
        if (installed_) {
            menu::TextMeasurer& measure = menu::text_measure().measure;
            // target() gives null when the measure is empty or holds some other callable. Another
            // painter's PainterMeasure still matches the type, so the drawer pointer decides. This
            // runs while drawer_ is still alive, which the installed measure points into.
            const PainterMeasure* held = measure.target<PainterMeasure>();
            if (held && held->drawer == drawer_.get()) measure = nullptr;
        }
    }

    void draw(menu::Runtime& runtime, float offset_x, float scale) override;
    void pointer(App& app, menu::Runtime& runtime) override;

private:
    void hook_up();
    void face(const menu::LiveWidget& widget, menu::Project& project, const std::string& page, const menu::Rect& rect,
              const SDL_FRect& pixels, float opacity);

    // Released bottom up: the faces before the drawer they draw into.
    std::unique_ptr<PageDrawer> drawer_;
    std::vector<menu::DrawnBox> boxes_;
    menu::PointerDrag drag_;
    float offset_x_ = 0;
    float scale_ = 0;
    std::unique_ptr<MenuCars> cars_;
    std::unique_ptr<MenuModels> models_;
    std::unique_ptr<PhotoFaces> photos_;
    PhotoFaceSource photo_source_;
    MenuCursor cursor_;
    // Not owned. draw() sets it before the pass because the photo callback reads the picture
    // through it; pointer() only compares the address.
    menu::Runtime* last_ = nullptr;
    std::uint64_t stepped_ = 0;
    bool installed_ = false;
};

// The hooks capture this, so the painter must stay at one address; both factories create it on the
// heap and hand out a pointer.
void RuntimePainter::hook_up() {
    drawer_->face_hook = [this](const menu::LiveWidget& widget, menu::Project& project, const std::string& page,
                                const menu::Rect& rect, const SDL_FRect& pixels, float opacity) {
        face(widget, project, page, rect, pixels, opacity);
    };
    photos_->picture = [this]() -> std::optional<PhotoFaces::Picture> {
        // Without a Runtime the source gets a null photo, forgets what it had decoded and returns
        // no picture.
        return photo_source_.picture(last_ ? last_->photo_picture() : nullptr);
    };
    menu::TextMeasurer& measure = menu::text_measure().measure;
    // With two painters alive, the second finds the first one's measure here and leaves it, so its
    // installed_ stays false and its destructor touches nothing.
    if (!measure) {
        measure = PainterMeasure{drawer_.get()};
        installed_ = true;
    }
}

void RuntimePainter::face(const menu::LiveWidget& widget, menu::Project& project, const std::string& page,
                          const menu::Rect& rect, const SDL_FRect& pixels, float opacity) {
    const std::string& kind = widget.widget.class_name;
    // A class name not listed here draws nothing, without a message.
    if (kind == "CarFace")
        cars_->draw(widget, &project, page, rect, pixels, opacity);
    else if (kind == "ModelFace")
        models_->draw(widget, &project, page, rect, pixels, opacity);
    else if (kind == "LoggerFace")
        draw_logger_face(*drawer_, widget, rect, opacity);
    else if (kind == "PhotoRenderFace")
        photos_->draw(rect, pixels, opacity);
    else if (kind == "RaceCourseMapFace" && course_map_drawer)
        course_map_drawer(widget, pixels, rect.width > 0 ? pixels.w / rect.width : scale_, opacity);
}

void RuntimePainter::draw(menu::Runtime& runtime, float offset_x, float scale) {
    last_ = &runtime;
    const menu::TransitionPicture picture =
        menu::transition_picture(runtime.vm().attribute(runtime.render_context(), "transition"));
    // The margin is in page units: an offset of 240 pixels at scale 2 is 120 units.
    drawer_->side_margin = scale > 0 ? offset_x / scale : 0;
    drawer_->frame = runtime.frame();
    cars_->begin_frame(runtime.frame());
    models_->begin_frame(runtime.frame());
    // Stored before the pass, since face() reads scale_ while the pages are being drawn.
    offset_x_ = offset_x;
    scale_ = scale;
    draw_open_pages(*drawer_, runtime, boxes_, offset_x, scale, page_zoom(picture.page_scale), picture.page_alpha);
    cars_->end_frame();
    models_->end_frame();

    // The cursor follows the Runtime's frames, not the draws; a frame count that went back
    // (another Runtime, a restart) counts again from 0.
    if (stepped_ > runtime.frame()) stepped_ = 0;
    for (std::uint64_t steps = std::min(runtime.frame() - stepped_, kMostCursorSteps); steps > 0; --steps)
        cursor_.step(runtime);
    stepped_ = runtime.frame();
    cursor_.draw(runtime, *drawer_, offset_x, scale);
}

void RuntimePainter::pointer(App& app, menu::Runtime& runtime) {
    // The boxes and the drag belong to the pages of the last drawn Runtime, so another one's input
    // must not be matched against them. Before the first draw last_ is null and the call returns
    // here too.
    if (&runtime != last_) return;
    menu_pointer_frame(app, runtime, boxes_, drag_, offset_x_, scale_);
}

} // namespace

std::unique_ptr<MenuPainter> make_menu_painter(App& app) { return std::make_unique<RuntimePainter>(app); }

std::unique_ptr<MenuPainter> make_menu_painter(MenuPainter::Services services) {
    return std::make_unique<RuntimePainter>(std::move(services));
}

} // namespace kelv
