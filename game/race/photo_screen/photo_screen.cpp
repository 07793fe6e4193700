/*
 * Runs the photo shoot as a screen: it loads the course's photo location, builds a world with the
 * one car and lets the menus drive a shared shoot state. Each update feeds input to the menus in
 * fixed steps and brings the world's car into line with the shoot. Each render adds at most one
 * exposure to a photo in progress, then has the menus draw their pages, which call back for the
 * map and the live view. Both the live view and the exposures draw the same world, so each sets
 * the lens and grade it needs beforehand. A failed start leaves a screen that shows the error and
 * waits for a button.
 */
#include "game/race/photo_screen/photo_screen.h"

#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/render/gpu_model.h"
#include "engine/render/view3d.h"
#include "engine/ui/ui.h"
#include "engine/vfs/vfs.h"
#include "game/app/app.h"
#include "game/course/course_file.h"
#include "game/mdls/convert.h"
#include "game/race/photo/photo_course.h"
#include "game/race/photo_screen/photo_view.h"
#include "game/race/visuals/car_visual.h"
#include "game/race/photo/photo_exposure.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/flow/race_setup.h"
#include "game/race/world/race_world.h"
#include "game/race/sources/world_sources.h"
#include "game/session/game_state.h"

#include <SDL3/SDL_render.h>

#include <algorithm>
#include <cmath>

namespace kelv {

namespace {

using torv::render::Mat4;
using torv::render::Vec3;

constexpr float kPi = 3.14159265358979f;
// Exposures in one photo: the length of the sample list and the frame count at which the picture
// is developed.
constexpr int kSamples = 32;

// With strength 0 its alpha is 0 everywhere; it takes the first of the two vignette places, in the
// live view and in the photo alike.
const photo::Vignette kPlainVignette{0, 200, 420};

class PhotoScreen final : public Screen {
public:
    PhotoScreen(App& app, std::shared_ptr<PhotoMenus> menus) : app_(app), menus_(std::move(menus)) {}

    // The shoot's ground probe holds a bare pointer to world_, so the menus' slots are emptied
    // here, before the members go. The text measure is given back only if set_up got as far as
    // switching it on.
    ~PhotoScreen() override {
        if (menus_) {
            menus_->set_shoot(nullptr);
            menus_->set_picture(nullptr);
            if (measuring_) menus_->use_text_measure(false);
        }
    }

    void set_up(const menu::RaceRequest& request, const WorldHooks& hooks);

    void update(App& app, double seconds) override;
    void render(App& app, torv::Ui& ui) override;
    bool follows_aspect() const override { return true; }
    torv::TouchLayout touch_layout() const override { return torv::TouchLayout::Menu; }

private:
    void stand_car();
    void leave();
    void begin_exposure();
    void step_face();
    void shoot_sample(torv::Ui& ui);
    void draw_face(PhotoFace face, const SDL_FRect& pixels);
    void draw_map(const SDL_FRect& rect);
    void draw_view(const SDL_FRect& rect);
    void expose(torv::Ui& ui, const SDL_FRect& rect, const std::array<float, 4>& shift);
    race::ViewPose pose() const;
    const torv::race::Occluder* occluder() const { return world_ && world_->scene ? &world_->scene->occluder : nullptr; }
    // The fog's draw distance where the course has a positive one, otherwise 750; the live view's
    // depth of field takes it as its last value.
    float far_distance() const {
        if (world_ && world_->scene && world_->scene->fog && world_->scene->fog->draw_distance > 0)
            return world_->scene->fog->draw_distance;
        return 750.0f;
    }

    App& app_;
    std::shared_ptr<PhotoMenus> menus_;
    // Set only while render runs, for the drawing callbacks; null otherwise.
    torv::Ui* ui_ = nullptr;
    std::unique_ptr<RaceWorld> world_;
    // A copy of the simulation's car states. Steering is written into the copy, and the copy is
    // what gets drawn.
    std::vector<race::CarState> cars_;
    // The car pose last put into the world; update compares it with the camera's to see whether
    // the car has to be stood again.
    photo::Vec2 stood_car_pos_;
    float stood_car_heading_ = 0;
    std::unique_ptr<torv::render::GpuModel> map_model_;
    std::unique_ptr<torv::render::View3D> map_view_;
    std::vector<torv::render::DrawItem> map_items_;
    std::shared_ptr<menu::PhotoShoot> shoot_;
    bool measuring_ = false;
    // Seconds passed but not yet spent on fixed steps.
    double step_time_ = 0;
    // Whether the render face was open at the last step, so that step_face acts on the change and
    // not on the state.
    bool face_shown_ = false;
    // Not empty means that set_up failed; update and render test it before they touch the shoot.
    std::string error_;
    // Replaced by a fresh object instead of being reset, so it is not null.
    std::unique_ptr<PhotoExposure> exposure_ = std::make_unique<PhotoExposure>();
    std::vector<photo::Sample> samples_;
};

// Catches every standard exception and keeps its text in error_, so the caller gets a usable
// screen even when the course, the car or the menus are lacking.
void PhotoScreen::set_up(const menu::RaceRequest& request, const WorldHooks& hooks) {
    try {
        if (!menus_) throw std::runtime_error("no menus asked for the photo shoot");
        if (request.car_code.empty()) throw torv::FormatError("The photo shoot names no car.");
        // The code becomes part of the file name below, so a code that names a path is refused
        // before anything is read.
        if (request.course_code.empty() || names_a_path(request.course_code))
            throw torv::FormatError("The photo shoot's course names a path: " + request.course_code);
        if (names_a_path(request.car_code))
            throw torv::FormatError("The photo shoot's car names a path: " + request.car_code);
        const std::string path = "crs/" + request.course_code;
        std::optional<std::vector<std::uint8_t>> bytes = app_.vfs() ? app_.vfs()->read(path) : std::nullopt;
        if (!bytes) throw torv::FormatError("There is no course file " + path + ".");
        const course::CourseFile file = course::CourseFile::parse(*bytes);
        const std::span<const std::uint8_t> block = file.section(*bytes, 51);
        if (block.empty()) throw torv::FormatError("This place has no photo location.");
        const photo::PhotoCourse location = photo::PhotoCourse::parse(block);

        const WorldSetup setup = photo_world_setup(request, menus_->state());
        world_ = std::make_unique<RaceWorld>(world_sources(app_), setup, hooks);
        world_->quiet();

        RaceWorld* world = world_.get();
        // The camera asks for ground heights through this probe. It answers false while the world
        // has no scene, and it is valid only as long as world_ lives.
        photo::PhotoCamera::Probe probe = [world](float x, float z, float top, float& ground) {
            return world->scene && world->scene->runway.height_at(x, z, top, ground, nullptr);
        };
        shoot_ = std::make_shared<menu::PhotoShoot>(location, std::move(probe));
        shoot_->course_code = request.course_code;
        shoot_->car_label = request.car_code;
        shoot_->apertures = menus_->apertures();
        menus_->set_shoot(shoot_);
        menus_->set_picture(std::make_shared<menu::PhotoPicture>());
        // Needs both the world and the shoot, since it writes the car's box into the shoot's
        // camera.
        stand_car();

        // An offset of 0 means the location has no map. The map is optional: a model that fails to
        // build is logged and dropped, and the shoot goes on with a black map behind the marks.
        if (location.map_offset != 0) {
            try {
                mdls::Options map_options;
                map_options.texture_pack = world_->impl->texture_pack; // the world's pack
                const torv::scene::Model model =
                    mdls::build_model(block.subspan(location.map_offset), map_options, request.course_code + "/map");
                // Without a GPU context the map has no model to draw.
                if (app_.gpu()) map_model_ = std::make_unique<torv::render::GpuModel>(*app_.gpu(), model);
            } catch (const std::exception& e) {
                torv::log_message(torv::LogLevel::Warn, "Photo map: %s", e.what());
                map_model_.reset();
            }
        }
        if (app_.gpu()) map_view_ = std::make_unique<torv::render::View3D>(*app_.gpu());
        menus_->use_text_measure(true);
        measuring_ = true;
        menus_->state().next_sequence.clear();
        menus_->start_project("photo_shoot");
    } catch (const std::exception& e) {
        error_ = e.what();
        // An exception with an empty text would otherwise look like a successful start, because
        // error_ is tested for emptiness.
        if (error_.empty()) error_ = "unknown error";
        torv::log_message(torv::LogLevel::Warn, "Photo shoot: %s", error_.c_str());
    }
}

// Moves the world's car to the camera's car pose, takes fresh copies of the states and derives the
// box that the camera code uses. Without a car or its visual it returns before noting the pose, so
// update may try again at its next step.
void PhotoScreen::stand_car() {
    if (!world_ || !shoot_) return;
    photo::PhotoCamera& camera = shoot_->camera;
    world_->stand_car(0, camera.car_pos.x, camera.car_pos.y, camera.car_heading * kPi / 180.0f);
    cars_.clear();
    if (world_->simulation) {
        const auto states = world_->simulation->cars();
        cars_.assign(states.begin(), states.end());
    }
    if (cars_.empty() || world_->cars.empty() || !world_->cars[0]) return;
    stood_car_pos_ = camera.car_pos;
    stood_car_heading_ = camera.car_heading;
    const race::CarVisual& visual = *world_->cars[0];
    const Mat4 m = visual.body_matrix(cars_[0]);
    photo::CarBox& box = camera.car_box;
    // The matrix's fourth column is the car's origin and the first three are its axes. The car
    // faces along negative z, so forward is the third column negated.
    box.centre = {m.at(0, 3), m.at(1, 3), m.at(2, 3)};
    box.right = {m.at(0, 0), m.at(1, 0), m.at(2, 0)};
    box.up = {m.at(0, 1), m.at(1, 1), m.at(2, 1)};
    box.forward = {-m.at(0, 2), -m.at(1, 2), -m.at(2, 2)};
    // visual.box holds the three minima, then the three maxima. A smallest z of −2.1 gives a front
    // of 2.1, and the height is the largest y, measured from the origin and not from the box's
    // bottom.
    box.front = -visual.box[2];
    box.rear = visual.box[5];
    box.width = visual.box[3] - visual.box[0];
    box.height = visual.box[4];
}

// Tells the menus where to go next, ends the project and pops the screen. A next project already
// chosen is kept; otherwise the major one is used, or "vxmode" when that is empty too. The pop
// comes last, and the callers return straight after it.
void PhotoScreen::leave() {
    menu::GameState& state = menus_->state();
    if (state.next_menu_project.empty())
        state.next_menu_project = state.major_menu_project.empty() ? "vxmode" : state.major_menu_project;
    state.next_menu_arg = state.major_menu_page;
    state.next_sequence = "menu";
    menus_->leave();
    app_.pop();
}

void PhotoScreen::update(App& app, double seconds) {
    using torv::PadButton;
    using torv::pad_bit;
    const torv::MenuInput& input = app.menu_input();
    // After a failed start only Cross and Triangle do anything. The menus themselves may be what
    // was lacking, so leave is used only when they exist.
    if (!error_.empty()) {
        if (input.pressed & (pad_bit(PadButton::Cross) | pad_bit(PadButton::Triangle))) {
            if (menus_) leave();
            else app.pop();
        }
        return;
    }
    if ((input.held & pad_bit(PadButton::Select)) && (input.pressed & pad_bit(PadButton::Start))) {
        leave();
        return;
    }
    step_time_ += seconds;
    // Time is spent in steps of 1/60 s, at most four per frame. 0.04 s is 2.4 ticks: two steps run
    // and about 0.0067 s stays. 0.1 s is 6 ticks: four steps run and the rest is dropped, so a
    // long stall is not caught up. The limit of 1e6 keeps the conversion to int in range, and a
    // time that is not finite starts again from 0.
    const double ticks = std::trunc(step_time_ * 60.0);
    const int n = std::isfinite(ticks) && ticks > 0 ? static_cast<int>(std::min(ticks, 1e6)) : 0;
    const int steps = std::min(n, 4);
    step_time_ = n > 3 || !std::isfinite(step_time_) ? 0.0 : step_time_ - steps / 60.0;
    try {
        const bool direction_keys = !shoot_ || shoot_->mode == photo::Mode::none || shoot_->mode == photo::Mode::map_zoom;
        // Sent once per frame, outside the step loop, so a press is neither lost in a frame
        // without a step nor repeated in a frame with four. In modes other than none and map_zoom,
        // directions are not passed on as key presses.
        menus_->send_input(input, direction_keys);
        torv::PadState pad;
        if (torv::InputManager* manager = app.input()) pad = manager->menu_pad(0);
        for (int i = 0; i < steps; ++i) {
            if (shoot_) {
                // The order matters: the pad may move the car or the camera, the world's car
                // follows, and the face and the subject distance are then worked out from the new
                // state.
                menus_->step_pad(pad, *shoot_);
                const photo::PhotoCamera& camera = shoot_->camera;
                if (camera.car_pos.x != stood_car_pos_.x || camera.car_pos.y != stood_car_pos_.y ||
                    camera.car_heading != stood_car_heading_)
                    stand_car();
                // Has to follow stand_car, which refills cars_ and would overwrite the steering.
                // The angle is in degrees and the wheels take radians.
                if (!cars_.empty())
                    cars_[0].wheels[0].steer = cars_[0].wheels[1].steer = shoot_->wheel_angle * kPi / 180.0f;
                step_face();
                shoot_->subject_distance = photo_view::subject_distance(*shoot_, occluder());
            }
            menus_->step_menus();
        }
        if (menus_->finished()) {
            menus_->photo_day(shoot_ ? shoot_->course_code : std::string());
            app.pop();
        }
    } catch (const std::exception& e) {
        menus_->note(std::string("stopped: ") + e.what());
        torv::log_message(torv::LogLevel::Warn, "Photo shoot: %s", e.what());
    }
}

// Opening the render face starts a new photo; closing it stops the exposures and puts an empty
// picture in the slot. While it stays open nothing is restarted, so a developed picture remains in
// place.
void PhotoScreen::step_face() {
    const bool open = menus_->render_face_open();
    if (open && !face_shown_) {
        shoot_->rendering = true;
        begin_exposure();
    } else if (!open && face_shown_) {
        shoot_->rendering = false;
        menus_->set_picture(std::make_shared<menu::PhotoPicture>());
    }
    face_shown_ = open;
}

// The photo has twice the aspect's size, with the sides swapped when the camera stands upright.
// The filters are read once here, so the whole photo gets one correction and one vignette. An
// empty picture fills the slot until the photo is developed.
void PhotoScreen::begin_exposure() {
    int width = 2 * shoot_->aspect.width, height = 2 * shoot_->aspect.height;
    if (shoot_->stand) std::swap(width, height);
    const photo::Filters filters = shoot_->filters();
    exposure_ = std::make_unique<PhotoExposure>();
    exposure_->begin(width, height, photo::correction(filters), {kPlainVignette, photo::vignette(filters)});
    samples_ = photo::samples(kSamples);
    menus_->set_picture(std::make_shared<menu::PhotoPicture>());
}

race::ViewPose PhotoScreen::pose() const {
    const photo_view::Scales s = photo_view::scales(*shoot_);
    race::ViewPose pose;
    const photo::PhotoCamera& camera = shoot_->camera;
    pose.eye = {camera.eye.x, camera.eye.height, camera.eye.z};
    pose.view = camera.view();
    // Both branches give a tangent of min(a, 4/3) / sy. With sy = 2, a ratio of 1 gives 53.1
    // degrees, and 1.5 is held at 4/3 and gives 67.4.
    pose.fov = 2.0f * std::atan(s.a < 4.0f / 3.0f ? s.a / s.sy : 1.0f / (0.75f * s.sy));
    // The near plane comes closer as the view widens: about 0.169 up to 45 degrees and 0.070 at
    // 90.
    pose.near = 0.07002083f / std::max(std::tan(std::max(camera.fov, 45.0f) * kPi / 360.0f), 0.0001f);
    // Left off because blur comes from elsewhere: from the shifted exposures in a photo and from
    // the world's lens in the live view.
    pose.depth_of_field = false;
    pose.focus = 100.0f;
    pose.f_number = 8.0f;
    return pose;
}

// Adds one exposure per rendered frame, and develops the picture in the frame that completes the
// set.
void PhotoScreen::shoot_sample(torv::Ui& ui) {
    const photo_view::Scales s = photo_view::scales(*shoot_);
    float nearest = 0;
    // These stand when the car is out of view. At f/500 the lens radius is tiny, so the exposures
    // differ almost only within the pixel and the picture stays sharp.
    float focus = 10, aperture = 500;
    if (photo_view::car_in_view(*shoot_, nearest)) {
        aperture = static_cast<float>(shoot_->camera.lens.aperture) / 100.0f;
        focus = shoot_->camera.lens.focus;
        // A focus of 0 or less means automatic: it is derived from the nearest distance, taken as
        // at least 0.1, and is itself at least 1. The aperture is stored in hundredths, 280 for
        // f/2.8.
        if (focus <= 0) focus = std::max(photo::auto_focus(std::max(nearest, 0.1f), aperture, s.sy), 1.0f);
    }
    if (samples_.empty()) samples_ = photo::samples(kSamples);
    const std::size_t index = static_cast<std::size_t>(std::clamp(exposure_->frames(), 0, kSamples - 1));
    const std::array<float, 4> shift = photo::lens_shift(samples_[index], focus, aperture, 32, s.a, s.sx, s.sy,
                                                         exposure_->width(), exposure_->height());
    const bool shot = exposure_->shoot(ui, [this, shift](torv::Ui& target, const SDL_FRect& rect) {
        expose(target, rect, shift);
    });
    // A failed exposure ends the photo: with rendering off, the next frame does not try again, and
    // the fresh object drops what was gathered.
    if (!shot) {
        exposure_ = std::make_unique<PhotoExposure>();
        samples_.clear();
        shoot_->rendering = false;
        return;
    }
    if (exposure_->active() && exposure_->frames() > kSamples - 1) {
        // Switched off before developing, so an exception from there does not bring the next frame
        // back to the same work.
        shoot_->rendering = false;
        const int quality = photo::jpeg_quality(menus_->option_text("photo_quality"));
        std::shared_ptr<menu::PhotoPicture> picture = exposure_->develop(quality, photo_view::focus_rect(*shoot_));
        picture->course_label = shoot_->course_code;
        picture->car_label = shoot_->car_label;
        menus_->set_picture(std::move(picture));
    }
}

// Draws the world once from a slightly moved lens point. The lens's own depth of field is off,
// since the blur arises from adding up the exposures, and the grade is cleared because
// begin_exposure already handed the correction to the exposure.
void PhotoScreen::expose(torv::Ui& ui, const SDL_FRect& rect, const std::array<float, 4>& shift) {
    if (!world_) return;
    RaceWorld::Lens lens;
    lens.offset = {shift[2], shift[3]};
    lens.dof_on = false;
    lens.dof = {10.0f, 35.0f, 10.0f, 1000.0f};
    lens.top_quality = true;
    lens.large_cube = true;
    world_->lens = lens;
    world_->post_grade = {};
    race::ViewPose p = pose();
    const Mat4 view = p.view;
    // The shift is applied after the view, hence in camera axes; the eye has to move the opposite
    // way in the world, or it would no longer agree with the matrix.
    p.view = torv::render::translate({shift[0], shift[1], 0}) * view;
    // R transposed times the shift: the shift along the view's first two rows.
    p.eye = {p.eye.x - (view.at(0, 0) * shift[0] + view.at(1, 0) * shift[1]),
             p.eye.y - (view.at(0, 1) * shift[0] + view.at(1, 1) * shift[1]),
             p.eye.z - (view.at(0, 2) * shift[0] + view.at(1, 2) * shift[1])};
    world_->render(ui, rect, cars_, p, 0, -1, -1);
    world_->lens.reset();
}

void PhotoScreen::draw_face(PhotoFace face, const SDL_FRect& pixels) {
    if (!ui_ || !shoot_) return;
    // Written as a negated comparison so that a width or height that is not a number is turned
    // away too.
    if (!(pixels.w > 1) || !(pixels.h > 1) || !std::isfinite(pixels.w) || !std::isfinite(pixels.h) ||
        !std::isfinite(pixels.x) || !std::isfinite(pixels.y))
        return;
    if (face == PhotoFace::map_window) draw_map(pixels);
    else draw_view(pixels);
}

void PhotoScreen::draw_map(const SDL_FRect& rect) {
    SDL_Renderer* renderer = ui_->renderer;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer, &rect);
    const photo::PhotoCamera& camera = shoot_->camera;
    if (map_model_ && map_view_ && camera.window.x > 0 && camera.window.y > 0) {
        const float span = camera.map_span;
        Mat4 projection;
        // The span is the height shown, and the width follows the window: a span of 300 in a 200 ×
        // 100 window shows 600 across.
        const float across = span * camera.window.x / camera.window.y;
        if (across != 0 && std::isfinite(across)) {
            // x' = 2 (x - cx) / across, y' = -2 (z - cy) / max(span, 1), depth 0.5.
            projection = Mat4{};
            // Builds a flat view from above. Smaller z lies higher in the picture: with span 200
            // and centre z 50, a point at z = −50 lands on the top edge. The constant depth makes
            // a point's height irrelevant.
            for (float& v : projection.m) v = 0;
            projection.m[0] = 2.0f / across;
            projection.m[12] = -2.0f * camera.map_centre.x / across;
            projection.m[9] = -2.0f / std::max(span, 1.0f);
            projection.m[13] = 2.0f * camera.map_centre.y / std::max(span, 1.0f);
            projection.m[14] = 0.5f;
            projection.m[15] = 1.0f;
            map_items_.assign(1, {});
            map_items_[0].gpu_model = map_model_.get();
            map_items_[0].pinned = 1;
            map_items_[0].backdrop = 1;
            map_view_->draw(renderer, rect, Mat4{}, projection, {camera.map_centre.x, 100.0f, camera.map_centre.y},
                            map_items_, torv::render::DrawOptions{});
        }
    }
    // The marks are drawn even without a map model, and are kept inside the window's rectangle.
    const photo_view::RectClip clip(renderer, rect);
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
    photo_view::draw_map_marks(renderer, *shoot_, rect);
}

void PhotoScreen::draw_view(const SDL_FRect& rect) {
    if (!world_) return;
    SDL_Renderer* renderer = ui_->renderer;
    SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_NONE);
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer, &rect);
    const photo::PhotoCamera& camera = shoot_->camera;
    // In camera mode without a pointer cell the view stays black.
    if (shoot_->mode == photo::Mode::camera && camera.pointer_cell < 0) return;
    const photo_view::Scales s = photo_view::scales(*shoot_);
    float nearest = 0, aperture = 200, focus = 10;
    if (photo_view::car_in_view(*shoot_, nearest)) {
        aperture = static_cast<float>(camera.lens.aperture) / 100.0f;
        focus = camera.lens.focus;
        if (focus <= 0) focus = std::max(photo::auto_focus(std::max(nearest, 0.1f), aperture, s.sy), 1.0f);
    }
    RaceWorld::Lens lens;
    lens.offset = {0, 0};
    lens.dof_on = true;
    // Unlike the photo, the live view is a single drawing, so its blur is left to the world's
    // depth of field, with the same focus rule as shoot_sample.
    lens.dof = {aperture, 35.0f, focus, far_distance()};
    world_->lens = lens;
    const photo::Correction c = photo::correction(shoot_->filters());
    world_->post_grade = race::correction_grade({c.gamma_r, c.gamma_g, c.gamma_b}, c.black, c.white, c.saturation, 255);
    // A correction that changes nothing switches the grade off.
    if (c.plain()) world_->post_grade.enabled = 0;
    world_->render(*ui_, rect, cars_, pose(), 0, -1, -1);
    // Lens and grade belong to this one drawing and are taken back, so they do not carry over to
    // the next use of the world.
    world_->lens.reset();
    world_->post_grade = {};
    photo_view::draw_vignette(renderer, rect, kPlainVignette);
    photo_view::draw_vignette(renderer, rect, photo::vignette(shoot_->filters()));
    if (shoot_->mode == photo::Mode::car || camera.inside_car()) photo_view::draw_box_lines(renderer, *shoot_, rect);
}

void PhotoScreen::render(App&, torv::Ui& ui) {
    ui.fill(0, 0, ui.width, 360, torv::rgba(0, 0, 0, 255));
    if (!error_.empty()) {
        ui.text_center(170, "The photo shoot could not start: " + error_, torv::Color{0xff505af0u});
        ui.footer("{Cross}: back");
        return;
    }
    ui_ = &ui;
    try {
        // Comes before the menus draw, so a picture finished in this frame is already in their
        // slot.
        if (shoot_ && shoot_->rendering) shoot_sample(ui);
        // Centres pages 480 units wide: a width of 640 leaves 80 on the left.
        const float x0 = (ui.width - 480.0f) / 2.0f;
        menus_->draw(ui, x0, 0.75f, [this](PhotoFace face, const PhotoPageRect&, const SDL_FRect& pixels, float) {
            draw_face(face, pixels);
        });
    } catch (const std::exception& e) {
        torv::log_message(torv::LogLevel::Warn, "Photo shoot: %s", e.what());
    }
    ui_ = nullptr;
}

} // namespace

// Describes a world with the requested car as its single entry. A garage slot of 0 or more adds
// that car's equipment and condition, each only if the game state has it; a negative colour
// becomes 0.
WorldSetup photo_world_setup(const menu::RaceRequest& request, const menu::GameState& game) {
    WorldSetup setup;
    setup.course = request.course_code;
    WorldEntry entry;
    entry.car = request.car_code;
    entry.colour = std::max(request.car_color, 0);
    if (request.garage_slot >= 0) {
        if (auto equipment = menu::race_equipment(game, request.garage_slot)) {
            entry.equipment = *equipment;
            entry.has_equipment = true;
        }
        if (auto condition = menu::race_condition(game, request.garage_slot)) {
            for (std::size_t k = 0; k < 4; ++k)
                for (std::size_t b = 0; b < 4; ++b) {
                    const auto byte = [&](std::size_t at) {
                        return static_cast<std::uint32_t>((*condition)[at]) << (8 * b);
                    };
                    // Packs 32 condition bytes into eight integers, lowest byte first: bytes 0 to
                    // 15 into first, 16 to 31 into second. For k = 1 and b = 2, byte 6 goes to
                    // bits 16 to 23 of first[1] and byte 22 to the same bits of second[1]. The
                    // bytes are combined by OR, so the fields have to start at 0.
                    entry.condition.first[k] = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(entry.condition.first[k]) | byte(k * 4 + b));
                    entry.condition.second[k] = static_cast<std::int32_t>(
                        static_cast<std::uint32_t>(entry.condition.second[k]) | byte(16 + k * 4 + b));
                }
            entry.condition.flag = 1;
        }
    }
    setup.entries.push_back(std::move(entry));
    setup.sound_options = sound_options_of(game.options);
    return setup;
}

ScreenPtr make_photo_screen(App& app, std::shared_ptr<PhotoMenus> menus, const menu::RaceRequest& request) {
    return make_photo_screen(app, std::move(menus), request, WorldHooks{});
}

ScreenPtr make_photo_screen(App& app, std::shared_ptr<PhotoMenus> menus, const menu::RaceRequest& request,
                            const WorldHooks& hooks) {
    // The screen is returned whether or not set_up succeeded; a failure shows up as its error
    // page.
    auto screen = std::make_unique<PhotoScreen>(app, std::move(menus));
    screen->set_up(request, hooks);
    return screen;
}

} // namespace kelv
