/*
 * Lets the photo-shoot screen drive and draw the menus of an existing Runtime without touching it
 * directly. Many calls pass straight through to the Runtime; the rest add a page drawer, photo
 * faces and a cursor. During a draw, the page pass calls the face hook, which paints the photo
 * itself and passes the map window and view faces to the callback the screen gave for that draw.
 * The screen can also swap its drawer in as the process's text measure, and the previous one comes
 * back when it is switched off or the object is destroyed.
 */
#include "game/menu_pages/menu_photo.h"

#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/menu/photo_file.h"
#include "game/menu/runtime.h"
#include "game/menu/live_widget.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/photo_widgets.h"
#include "game/menu_pages/menu_cursor.h"
#include "game/menu_pages/menu_input.h"
#include "game/menu_pages/menu_slides.h"
#include "game/menu_pages/page_pass.h"
#include "game/menu_widgets/text_measure.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <algorithm>

namespace kelv {

namespace {

class RuntimePhotoMenus final : public PhotoMenus {
public:
    RuntimePhotoMenus(menu::Runtime& runtime, std::unique_ptr<PageDrawer> drawer, SDL_Renderer* photos)
        : runtime_(runtime), drawer_(std::move(drawer)), faces_(photos) {
        faces_.picture = [this]() -> std::optional<PhotoFaces::Picture> {
            const auto& shoot = runtime_.photo_shoot();
            // While the shoot is rendering, the photo face stays empty even if the Runtime already
            // holds a picture. The source is not asked, so its decoded picture is kept for
            // afterwards.
            if (shoot && shoot->rendering) return std::nullopt;
            return source_.picture(runtime_.photo_picture());
        };
        drawer_->face_hook = [this](const menu::LiveWidget& widget, menu::Project&, const std::string&,
                                   const menu::Rect& rect, const SDL_FRect& pixels, float opacity) {
            if (widget.is("PhotoRenderFace")) {
                faces_.draw(rect, pixels, opacity);
                return;
            }
            // The callback is set only for the length of draw(); a page pass at another time skips
            // these faces.
            if (!faces_draw_) return;
            const PhotoPageRect page{rect.x, rect.y, rect.width, rect.height};
            if (widget.is("PhotoMapWindow")) faces_draw_(PhotoFace::map_window, page, pixels, opacity);
            else if (widget.is("PhotoViewFace")) faces_draw_(PhotoFace::view_face, page, pixels, opacity);
        };
    }

    ~RuntimePhotoMenus() override {
        // The installed measure holds a bare pointer to the drawer, so it has to be taken out
        // before drawer_ is released.
        if (measuring_) use_text_measure(false);
    }

    menu::GameState& state() override { return runtime_.state(); }
    void set_shoot(std::shared_ptr<menu::PhotoShoot> shoot) override { runtime_.set_photo_shoot(std::move(shoot)); }
    void set_picture(std::shared_ptr<menu::PhotoPicture> picture) override {
        runtime_.set_photo_picture(std::move(picture));
    }
    std::shared_ptr<menu::PhotoPicture> picture() const override { return runtime_.photo_picture(); }
    void start_project(const std::string& name) override { runtime_.start_project(name, ""); }

    void send_input(const torv::MenuInput& input, bool direction_keys) override {
        send_menu_directions(runtime_, input, direction_keys);
        send_menu_buttons(runtime_, input.pressed);
    }
    void step_pad(const torv::PadState& pad, menu::PhotoShoot& shoot) override {
        // The pad is stored in the Runtime first because the map step gets no pad argument, only
        // the Runtime and the shoot.
        runtime_.set_pad(menu_runtime_pad(pad));
        menu::step_photo_map(runtime_, shoot);
    }
    void step_menus() override {
        runtime_.update();
        // One cursor step per update, with no catch-up: the cursor's pace is set by how often
        // step_menus() is called, not by the draws.
        cursor_.step(runtime_);
    }
    bool render_face_open() override { return menu::photo_render_face(runtime_) != nullptr; }

    void draw(torv::Ui& ui, float x0, float scale, const PhotoFaceDraw& faces) override {
        faces_draw_ = faces;
        const menu::TransitionPicture picture =
            menu::transition_picture(runtime_.vm().attribute(runtime_.render_context(), "transition"));
        drawer_->frame = runtime_.frame();
        drawer_->side_margin = scale > 0 ? x0 / scale : 0;
        // The identity transform leaves the pages at full size: of the transition only its alpha
        // is used here, not its page scale.
        draw_open_pages(*drawer_, runtime_, boxes_, x0, scale, menu::Affine{}, picture.page_alpha);
        cursor_.draw(runtime_, *drawer_, x0, scale);
        const float cover = runtime_.fade_cover();
        if (cover > 0) {
            // A cover of 0.5 gives alpha 127, shifted into the top byte over a colour of zero, so
            // the fill is black at about half strength. The cap at 1 keeps alpha within 255; a
            // larger value would lose its high bits in the shift. Drawn last, the fill also dims
            // the cursor.
            const auto alpha = static_cast<std::uint32_t>(std::min(cover, 1.0f) * 255.0f);
            ui.fill(x0, 0, 480, 360, alpha << 24);
        }
        faces_draw_ = nullptr;
    }

    bool finished() const override { return runtime_.finished(); }
    void leave() override { runtime_.finish(); }
    void photo_day(const std::string& course) override { menu::photo_day(runtime_, course); }
    std::vector<float> apertures() override { return menu::photo_apertures(runtime_); }
    std::string option_text(const std::string& name) override { return runtime_.state().option_text(name); }
    void note(const std::string& text) override { runtime_.note(text); }

    void use_text_measure(bool on) override {
        menu::TextMeasurer& measure = menu::text_measure().measure;
        // measuring_ makes repeated calls harmless: a second "on" would otherwise save this
        // object's own measure over the one to be restored. Switching off puts the saved measure
        // back whatever is installed by then, so other swaps of the measure must nest inside an
        // on/off pair.
        if (on && !measuring_) {
            // May be an empty function when nothing was installed; restoring it then leaves the
            // process without a measure, as before.
            saved_measure_ = measure;
            PageDrawer* drawer = drawer_.get();
            measure = [drawer](const menu::LiveWidget& widget, float& width, float& height) {
                drawer->measure(widget, width, height);
            };
            measuring_ = true;
        } else if (!on && measuring_) {
            measure = std::move(saved_measure_);
            saved_measure_ = nullptr;
            measuring_ = false;
        }
    }

private:
    menu::Runtime& runtime_;
    std::unique_ptr<PageDrawer> drawer_;
    PhotoFaces faces_;
    PhotoFaceSource source_;
    MenuCursor cursor_;
    std::vector<menu::DrawnBox> boxes_;
    PhotoFaceDraw faces_draw_;
    menu::TextMeasurer saved_measure_;
    bool measuring_ = false;
};

} // namespace

std::shared_ptr<PhotoMenus> photo_menus_of(menu::Runtime& runtime, PageDrawer::Services services,
                                           SDL_Renderer* photos) {
    return std::make_shared<RuntimePhotoMenus>(runtime, std::make_unique<PageDrawer>(std::move(services)), photos);
}

std::shared_ptr<PhotoMenus> photo_menus_of(App& app, menu::Runtime& runtime) {
    return std::make_shared<RuntimePhotoMenus>(runtime, std::make_unique<PageDrawer>(app), app.renderer());
}

} // namespace kelv
