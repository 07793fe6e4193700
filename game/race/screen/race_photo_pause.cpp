/*
 * Runs the photo pause as a small state machine driven by two calls. update turns raw input into
 * fixed 60 Hz steps that move the shot camera and can fire the shutter, while render adds one
 * exposure frame per call and draws the preview and menu. The shutter moves control from step
 * through begin_exposure and expose to finish_exposure, which leaves the picture for the owner
 * until back_from_saving. camera_, filter_, saturation_step_ and start_ are shared by preview,
 * exposure and the saved film, so a change to how one of them is used has to be matched in pose,
 * correction and film.
 */
#include "game/race/screen/race_photo_pause.h"

#include "engine/base/log.h"
#include "engine/input/pad_state.h"
#include "engine/ui/menu_input.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/flow/picture_settings.h"
#include "game/race/hud/race_hud.h"
#include "game/session/game_state.h"
#include "game/sound/app_sound.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

namespace kelv {
namespace {

using torv::render::Mat4;
using torv::render::Vec3;
namespace shots = race::photo;

const float kPi = std::bit_cast<float>(0x40490FDBu);
constexpr float kRadians = 0.017453292f;
// Divided by the tangent of half the lens angle, this gives the near distance in pose and the
// focal length in camera_of, so both grow as the angle narrows.
constexpr float kNearScale = 0.07002083f;
constexpr float kMenuStep = 0.083333336f;

bool bit(std::uint32_t word, int n) { return (word >> n & 1u) != 0; }

// Both middle bytes, 127 and 128, give exactly 0, so a resting stick does not drift; 0 gives -1
// and 255 gives 1.
float axis(std::uint8_t b) {
    return b >= 128 ? static_cast<float>(b - 128) / 127.0f : static_cast<float>(b - 127) / 127.0f;
}

// snprintf cuts the result at 63 characters, which leaves room for the terminator. The values must
// match the format exactly, since nothing converts them here.
std::string text(const char* format, auto... values) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, values...);
    return buffer;
}

// Adding a half before the cast rounds to the nearest whole number, so 0.008 s reads as 125. The
// shutter time must be above zero.
int per_second(float shutter) { return static_cast<int>(1.0f / shutter + 0.5f); }

// The rightmost factor acts first: the world is moved so the eye is the origin, then turned by
// yaw, pitch and roll. Angles are in degrees.
Mat4 view_of(const Vec3& eye, float yaw, float pitch, float roll) {
    return torv::render::rotate_z(roll * kRadians) * torv::render::rotate_x(pitch * kRadians) *
           torv::render::rotate_y(yaw * kRadians) * torv::render::translate({-eye.x, -eye.y, -eye.z});
}

// The projection's horizontal and vertical scales of a picture of ratio c seen through a lens
// of `angle` degrees.
std::pair<float, float> view_scales(float angle, float c) {
    // The angle spans the picture's shorter side. With e = 0.5, a ratio of 4/3 gives h = 2 and l =
    // 1.5, while a ratio of 0.75 gives h = 1.5 and l = 2.
    const float e = std::tan(angle * kRadians / 2.0f);
    const float h = 1.0f / (c >= 1.0f ? e : e / c);
    return {h / c, h};
}

// The first three rows of a view matrix are the camera's right, up and backward axes in world
// space; camera_of negates row 2 to get the viewing direction.
Vec3 row(const Mat4& m, int r) { return {m.at(r, 0), m.at(r, 1), m.at(r, 2)}; }

// Rebuilds the view's translation for a moved eye.
void place_eye(race::ViewPose& pose, const Vec3& eye) {
    // The eye and the matrix must change together. Elements 12 to 14 hold the translation, which
    // is minus the eye measured along each camera axis; the rotation is left as it was.
    pose.eye = eye;
    for (int r = 0; r < 3; ++r) {
        const Vec3 axis_row = row(pose.view, r);
        pose.view[12 + r] = -(axis_row.x * eye.x + axis_row.y * eye.y + axis_row.z * eye.z);
    }
}

std::string lower(std::string s) {
    // The cast to unsigned char is needed because tolower is undefined for negative char values
    // other than EOF.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

PhotoFileRead vfs_reader(App& app) {
    // The reader holds the App by reference, so it must not outlive it. The file system is looked
    // up at each call, and its absence reads like a missing file.
    return [&app](const std::string& path) -> std::optional<std::vector<std::uint8_t>> {
        torv::Vfs* vfs = app.vfs();
        if (!vfs) return std::nullopt;
        return vfs->read(path);
    };
}

// Builds one film camera from a pose and the lens settings of c. Both film frames take their lens
// from the same camera and differ only in pose.
photo::film::Camera camera_of(const Vec3& eye, float yaw, float pitch, float roll, const shots::ShotCamera& c) {
    const Mat4 view = view_of(eye, yaw, pitch, roll);
    const Vec3 back = row(view, 2);
    const Vec3 dir{-back.x, -back.y, -back.z};
    // At least 1 keeps the target apart from the position, so the film camera has a direction even
    // at a focus distance of 0. The gap between the two points is also what carries the focus
    // distance, as the field of that name gets a fixed value.
    const float reach = std::max(c.focus_distance(), 1.0f);
    photo::film::Camera out;
    out.target = {eye.x + dir.x * reach, eye.y + dir.y * reach, eye.z + dir.z * reach};
    out.position = {out.target.x - dir.x * reach, out.target.y - dir.y * reach, out.target.z - dir.z * reach};
    out.up = row(view, 1);
    const float half = std::tan(c.angle() * kRadians / 2.0f);
    // Dividing by 0.75 turns the short side's half tangent into the long side's, in degrees: a
    // half of 0.5 becomes 0.667, about 67.4 degrees.
    out.fov = 2.0f * std::atan(half / 0.75f) * 180.0f / kPi;
    out.aspect = 0.75f;
    out.focal_length = kNearScale / std::max(half, 0.0001f);
    out.focus_distance = 5000.0f;
    out.f_number = c.f_number();
    out.shutter = c.shutter_seconds();
    out.exposure = c.exposure();
    out.white_balance = c.kelvin();
    return out;
}

} // namespace

int RacePhotoPause::Repeat::next(int d, double dt) {
    if (d == 0) {
        direction = 0;
        held = 0;
        return 0;
    }
    if (d != direction) {
        direction = d;
        held = 0;
        return d;
    }
    held += dt;
    if (held >= 0.4) {
        held -= 0.1;
        return d;
    }
    return 0;
}

RacePhotoPause::RacePhotoPause(App& app, RaceHud* hud, Race race, const race::photo::ShotScene& scene,
                               const menu::GameState* game)
    : app_(app), hud_(hud), race_(std::move(race)) {
    shots_ = shots::make_shots(scene);
    // The camera and the menu's shot count need at least one shot, so an empty scene gets a
    // default one.
    if (shots_.empty()) shots_.push_back({});
    camera_.begin(shots_[0], kPhotoRatio);
    if (game) {
        saturation_step_ = game->option_int("photo_saturation", 0);
        wide_ = game->option_int("wide_mode", 0) != 0;
        quality_ = photo::jpeg_quality(game->option_text("photo_quality"));
        // The shutter sound is looked up by a lower-case name, whatever the case of the stored
        // option.
        if (audio::AppSound* sound = app_.sound()) sound->library().set_shutter(lower(game->option_text("photo_shutter")));
    }
    torv::log_message(torv::LogLevel::Info, "Photo pause: %zu cameras (%zu roadside), the replay's first", shots_.size(),
                      scene.roadside.size());
    open_movie();
}

RacePhotoPause::RacePhotoPause(App& app, RaceHud* hud, Race race, const photo::film::Film& film,
                               const menu::GameState* game)
    : app_(app), hud_(hud), race_(std::move(race)) {
    if (game) quality_ = photo::jpeg_quality(game->option_text("photo_quality"));
    std::string why;
    std::optional<photo::FilmShot> made = photo::film_shot(film, &why);
    if (!made) {
        torv::log_message(torv::LogLevel::Warn, "Photo: a film cannot be developed: %s", why.c_str());
        // The pause closes here, but shots_ and camera_ are still set up so that the read-outs
        // have a shot to work on.
        shots_.push_back({});
        camera_.begin(shots_[0], kPhotoRatio);
        state_ = kClosed;
        return;
    }
    shots_.push_back(made->shot);
    camera_.begin(shots_[0], kPhotoRatio);
    start_ = made->start;
    filter_ = made->filter;
    saturation_step_ = made->saturation_step;
    film_focus_ = made->focus;
    developing_film_ = true;
    // Must come after the camera, filter and saturation are set, because begin_exposure computes
    // the correction from them.
    begin_exposure(made->width, made->height);
    torv::log_message(torv::LogLevel::Info,
                      "Photo: a film developed (%s, %zu cars, %zu frames): f = %d mm, F%.1f, 1/%d s, %+.1f EV, %.0f K, "
                      "filter %d",
                      film.sequence.c_str(), film.cars.size(), film.frames.size(), static_cast<int>(camera_.focal_mm()),
                      static_cast<double>(camera_.f_number()), per_second(camera_.shutter_seconds()),
                      static_cast<double>(camera_.exposure()), static_cast<double>(camera_.kelvin()), filter_);
}

RacePhotoPause::~RacePhotoPause() = default;

void RacePhotoPause::begin_exposure(int width, int height) {
    // The correction is handed over once, at the start, so it holds for the whole photo.
    exposure_.begin(width, height, correction(), {});
    samples_ = photo::samples(kPhotoExposureFrames);
    state_ = kExposing;
}

// Gives the camera the three race queries it may use while stepping; the other callbacks stay with
// the pause.
race::photo::ShotCamera::World RacePhotoPause::world() const {
    return {race_.focus_at, race_.auto_focus, race_.eye_blocked};
}

void RacePhotoPause::update(const torv::MenuInput& input, const torv::PadState& pad, double dt) {
    // Presses kept from composing are dropped, so they cannot fire once the menu returns after a
    // photo.
    if (state_ != kComposing) {
        waiting_pressed_ = 0;
        waiting_step_ = waiting_switch_ = 0;
        return;
    }
    // A NaN would otherwise reach the cast to int below, which is undefined, and a negative time
    // would run the accumulator backwards.
    if (!std::isfinite(dt) || dt < 0) dt = 0;
    const std::uint16_t pressed = static_cast<std::uint16_t>(waiting_pressed_ | input.pressed);
    shots::PadButtons b;
    b.exposure_held = bit(input.held, 10);
    b.white_held = bit(input.held, 8);
    b.aperture_held = bit(input.held, 11);
    b.shutter_held = bit(input.held, 9);
    b.raise = bit(pad.buttons, 4);
    b.lower = bit(pad.buttons, 6);
    // The repeat timers run on frame time, once a call, not once a fixed step. If both buttons are
    // down, bit 6 wins over bit 4, and bit 5 over bit 7 below.
    b.step = repeat_step_.next(bit(pad.buttons, 6) ? 1 : bit(pad.buttons, 4) ? -1 : 0, dt);
    b.switch_step = repeat_switch_.next(bit(pad.buttons, 5) ? 1 : bit(pad.buttons, 7) ? -1 : 0, dt);
    // A step from an earlier frame that ran no fixed step is used when this frame has none of its
    // own.
    if (b.step == 0) b.step = waiting_step_;
    if (b.switch_step == 0) b.switch_step = waiting_switch_;
    b.turn_pressed = bit(pressed, 13);
    b.filter_pressed = bit(pressed, 12);
    b.focus_pressed = bit(pressed, 15);
    b.shoot_pressed = bit(pressed, 14);
    for (std::size_t i = 0; i < 4; ++i) b.sticks[i] = axis(pad.axes[i]);

    const double total = accumulator_ + dt;
    // Runs at most four steps a call. A dt of 0.04 s gives 2.4, so two steps run and about 0.0067
    // s is carried over; 0.1 s gives 6, so four run and the rest is dropped instead of being
    // caught up later.
    const int n = static_cast<int>(std::min(std::floor(total * 60.0), 4.0));
    accumulator_ = n < 4 ? total - n / 60.0 : 0.0;
    steps_run_ = 0;
    // On a fast display many frames run no step. With 0.007 s frames the first step comes on the
    // third, and a press on the first must survive until then.
    if (n <= 0) {
        waiting_pressed_ = pressed;
        waiting_step_ = b.step;
        waiting_switch_ = b.switch_step;
        return;
    }
    waiting_pressed_ = 0;
    waiting_step_ = waiting_switch_ = 0;
    // Set before the loop, so the first step of this call already sees it. Leaving takes two
    // steps: one moves leave_ from 1 to 2, the next closes the pause, and neither moves the
    // camera.
    if (bit(pressed, 0) && leave_ == 0) leave_ = 1;
    // Stops as soon as a step fires the shutter or closes the pause, so no later step changes the
    // camera under a running exposure.
    for (int i = 0; i < n && state_ == kComposing; ++i) {
        step(b);
        last_buttons_ = b;
        ++steps_run_;
        // Presses and repeat steps belong to the first step alone; otherwise one press could act
        // up to four times in a call. Held buttons and sticks stay for all steps.
        b.step = b.switch_step = 0;
        b.turn_pressed = b.filter_pressed = b.focus_pressed = b.shoot_pressed = 0;
    }
}

void RacePhotoPause::step(const race::photo::PadButtons& buttons) {
    // The focus signal lasts until the next step, or until the movie asks for it in host.
    focus_trigger_ = false;
    if (leave_ >= 1) {
        const int was = leave_++;
        if (was > 1) state_ = kClosed;
        return;
    }
    if (player_) player_->advance(kMenuStep);
    const shots::Pad reading = shots::read_pad(buttons);
    if (reading.filter) filter_ = (filter_ + 1) % 3;
    blink_ = shots::blinking(buttons);
    if (reading.switch_shot != 0 && !shots_.empty()) {
        const auto count = static_cast<long long>(shots_.size());
        // Signed arithmetic with a second modulo wraps both ways: from shot 0 of 5, a step of -1
        // gives -1, then 4.
        shot_ = static_cast<std::size_t>(((static_cast<long long>(shot_) + reading.switch_shot) % count + count) % count);
        camera_.begin(shots_[shot_], kPhotoRatio);
    }
    // Remembered before the step so the stop is logged once, when it begins, and not on each step
    // it lasts.
    const bool stopped = camera_.zoom_stopped();
    const std::uint32_t flags = camera_.step(reading, world());
    if (!stopped && camera_.zoom_stopped())
        torv::log_message(torv::LogLevel::Info,
                          "Photo pause: camera %zu: the zoom stops at %.1f degrees (the eye by the car, 0x380C50)",
                          shot_ + 1, static_cast<double>(camera_.zoom_stop_angle()));
    if (flags & shots::kShotRefused) play("disable");
    if (flags & shots::kShotFocused) focus_trigger_ = true;
    if (!(flags & shots::kShotShutter)) return;

    // Without a start pose the exposure uses a still camera. Clearing it keeps the movement of an
    // earlier photo out of this one.
    start_.reset();
    if (flags & shots::kShotRecompose) {
        if (race_.motion) {
            if (const std::optional<Mat4> view = race_.motion()) {
                // The camera before the recomposition, whether or not the camera moved.
                start_ = photo::MotionStart{camera_.position(), camera_.yaw(), camera_.pitch(), camera_.roll()};
                camera_.recompose(*view);
            }
        }
    }
    play("shutter");
    // The menu is not drawn or advanced during the exposure; open_movie builds a new player on
    // return to composing.
    player_.reset();
    begin_exposure(camera_.portrait() ? 960 : 1280, camera_.portrait() ? 1280 : 960);
}

// The one source of the picture's look: begin_exposure hands it to the photo and grade converts it
// for the preview, so the two agree. A saturation step of 3 gives 1.3, and the filter is applied
// after exposure and white balance.
photo::Correction RacePhotoPause::correction() const {
    const float saturation = 1.0f + static_cast<float>(saturation_step_) / 10.0f;
    const race::PictureSettings::Correction r =
        race::photo_filter(race::screen_correction(camera_.exposure(), 0, saturation, camera_.kelvin()), filter_);
    photo::Correction c;
    c.gamma_r = r.gamma_r;
    c.gamma_g = r.gamma_g;
    c.gamma_b = r.gamma_b;
    c.black = 0;
    c.white = r.white;
    c.saturation = r.saturation;
    return c;
}

RacePhotoPause::PostGrade RacePhotoPause::grade() const {
    const photo::Correction c = correction();
    // 0.5^(1/v) is where a gamma of v sends mid grey. A gamma of 1 gives 0.5 and a gamma of 2
    // about 0.91; the floor of 0.001 avoids a division by zero, and the clamp keeps the result
    // within 0 to 1.
    auto f = [](float v) { return std::clamp(2.0f * std::pow(2.0f, -1.0f / std::max(v, 0.001f)) - 0.5f, 0.0f, 1.0f); };
    PostGrade g;
    g.enabled = c.plain() ? 0 : 1;
    g.black = c.black;
    g.white = c.white;
    g.curve = {f(c.gamma_r), f(c.gamma_g), f(c.gamma_b)};
    g.saturation = c.saturation;
    g.table_enabled = 0;
    return g;
}

// Gives the view for a rectangle of this ratio. While exposing a recomposed shot it moves from
// start_ at time 0 to the camera at time 1; otherwise time has no effect. Roll is the final
// camera's throughout.
race::ViewPose RacePhotoPause::pose(float ratio, float time) const {
    race::ViewPose p;
    p.eye = camera_.position();
    p.view = camera_.view();
    if (state_ == kExposing && start_) {
        const float t = std::clamp(time, 0.0f, 1.0f);
        const Vec3 a = start_->eye, b = camera_.position();
        const Vec3 eye{a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t};
        const float yaw = start_->yaw + t * shots::difference(camera_.yaw(), start_->yaw);
        const float pitch = start_->pitch + (camera_.pitch() - start_->pitch) * t;
        p.eye = eye;
        p.view = view_of(eye, yaw, pitch, camera_.roll());
    }
    const float half = std::tan(camera_.angle() * kRadians / 2.0f);
    // The fov is the horizontal angle in radians. With half = 0.5, a ratio of 4/3 gives
    // 2·atan(0.667), and a ratio of 0.75 divides and multiplies by the ratio, leaving 2·atan(0.5).
    // Above 4/3 it stops growing.
    const float k = ratio < 1.0f ? half / ratio : half;
    p.fov = 2.0f * std::atan(k * std::min(ratio, kPhotoRatio));
    p.near = kNearScale / std::max(half, 0.0001f);
    return p;
}

// Adds one frame to the running exposure. Each frame looks from a slightly different point of the
// lens and a slightly later moment, and together they make the depth of field and motion blur.
void RacePhotoPause::expose(torv::Ui& ui) {
    if (!exposure_.active()) return;
    const int width = exposure_.width(), height = exposure_.height();
    const float c = static_cast<float>(width) / static_cast<float>(height);
    const auto [l, h] = view_scales(camera_.angle(), c);
    const int i = exposure_.frames();
    const photo::Sample sample = i < static_cast<int>(samples_.size()) ? samples_[static_cast<std::size_t>(i)] : photo::Sample{};
    const std::array<float, 4> shift =
        photo::lens_shift(sample, camera_.focus_distance(), camera_.f_number(), 32, c, l, h, width, height);
    // The share of the motion that the shutter lets through, spread over the frames. At 1/60 s or
    // slower it is the full range, and the last frame is at 31/32; at 1/120 s, frame 16 is at
    // 0.25.
    const float t = std::min(camera_.shutter_seconds() * 60.0f, 1.0f) * static_cast<float>(i) / 32.0f;

    Lens lens;
    lens.offset = {shift[2], shift[3]};
    const bool shot = exposure_.shoot(ui, [&](torv::Ui& u, const SDL_FRect& rect) {
        race::ViewPose p = pose(c, t);
        const Vec3 right = row(p.view, 0), up = row(p.view, 1);
        // The eye slides along the picture's own right and up axes by the first two shifts, while
        // the other two went into lens.offset above. The rotation stays that of pose.
        place_eye(p, {p.eye.x + right.x * shift[0] + up.x * shift[1], p.eye.y + right.y * shift[0] + up.y * shift[1],
                      p.eye.z + right.z * shift[0] + up.z * shift[1]});
        // The default grade is passed because the correction already went to exposure_ in
        // begin_exposure.
        if (race_.draw) race_.draw(u, rect, p, &lens, PostGrade{}, t);
    });
    if (!shot) {
        state_ = kComposing;
        open_movie();
        return;
    }
    if (exposure_.frames() >= kPhotoExposureFrames) finish_exposure();
}

// Picks the focus record, develops the frames and moves to kReady. That move does not depend on
// the result, so a reader of picture() must check it.
void RacePhotoPause::finish_exposure() {
    const int width = exposure_.width(), height = exposure_.height();
    std::optional<photo::JpegFocus> focus;
    // A film brings its own focus record, so the race is not asked. A live photo asks with the
    // same scales that expose used, so the record fits the picture.
    if (developing_film_) {
        focus = film_focus_;
    } else if (race_.car_frame) {
        const auto [sx, sy] = view_scales(camera_.angle(), static_cast<float>(width) / static_cast<float>(height));
        focus = race_.car_frame(camera_.view(), sx, sy);
    }
    picture_ = exposure_.develop(quality_, focus);
    torv::log_message(torv::LogLevel::Info,
                      "Photo pause: a photo of %d x %d, f = %d mm, F%.1f, 1/%d s, %+.1f EV, %.0f K, filter %d", width,
                      height, static_cast<int>(camera_.focal_mm()), static_cast<double>(camera_.f_number()),
                      per_second(camera_.shutter_seconds()), static_cast<double>(camera_.exposure()),
                      static_cast<double>(camera_.kelvin()), filter_);
    const char* out = std::getenv("KELV_PHOTO_OUT");
    if (out && *out && picture_ && !picture_->jpeg.empty()) write_photo_out(out, picture_->jpeg);
    state_ = kReady;
}

std::vector<SDL_Vertex> RacePhotoPause::guide_arrows(const SDL_FRect& rect) const {
    std::vector<SDL_Vertex> out;
    const std::uint8_t guides = camera_.guides();
    const float r = (camera_.shot ? camera_.shot->roll : 0.0f) * kRadians;
    const float cr = std::cos(r), sr = std::sin(r);
    const float cx = rect.x + rect.w / 2, cy = rect.y + rect.h / 2;
    // The 1.1 keeps the arrows inside the view: a tip at 1.05 lands at about 0.95 of the half
    // size, and the base at about 0.91.
    const float ux = rect.w / 2 / 1.1f, uy = rect.h / 2 / 1.1f;
    const SDL_FColor colour{0.8f, 0.0f, 0.0f, 0.5f};
    constexpr std::array<std::array<float, 2>, 4> kDirections{{{-1, 0}, {1, 0}, {0, -1}, {0, 1}}};
    for (std::size_t g = 0; g < 4; ++g) {
        if (!(guides >> g & 1u)) continue;
        const float x = kDirections[g][0], y = kDirections[g][1];
        // Turns the direction by the shot's roll so the arrow follows the tilted picture. At 90
        // degrees, right (1, 0) becomes (0, -1), which is up on the screen. The vector p below is
        // its perpendicular and spreads the base.
        const float dx = x * cr + y * sr, dy = -x * sr + y * cr;
        const float px = -dy, py = dx;
        auto vertex = [&](float vx, float vy) {
            SDL_Vertex v{};
            v.position = {cx + vx * ux, cy + vy * uy};
            v.color = colour;
            return v;
        };
        out.push_back(vertex(1.05f * dx, 1.05f * dy));
        out.push_back(vertex(dx + 0.05f * px, dy + 0.05f * py));
        out.push_back(vertex(dx - 0.05f * px, dy - 0.05f * py));
    }
    return out;
}

void RacePhotoPause::render(torv::Ui& ui) {
    // Comes before the fill and the preview, and may change state_, so the tests below see the
    // state after this frame.
    if (state_ == kExposing) expose(ui);
    SDL_Renderer* renderer = ui.renderer;
    if (!renderer) return;
    const race::DisplayRect canvas = RaceHud::canvas(0);
    const SDL_FRect whole{canvas.x, canvas.y, canvas.w, canvas.h};
    SDL_SetRenderDrawColor(renderer, 0, 0, 0, 255);
    SDL_RenderFillRect(renderer, &whole);
    if (state_ == kClosed || developing_film_) return;

    // The layout is written for a canvas 480 high. On one 960 high s is 2, so a landscape view is
    // 820 by 616, set 40 in from the corner.
    const float s = canvas.h / 480.0f;
    const bool portrait = camera_.portrait();
    const SDL_FRect view{canvas.x + 20 * s, canvas.y + 20 * s, (portrait ? 308 : 410) * s, (portrait ? 410 : 308) * s};
    Lens preview;
    // The preview is a single draw, so its depth of field comes from these settings and not from
    // shifted lens samples; for the same reason it takes grade() here.
    preview.dof_on = true;
    preview.dof_console = false;
    preview.dof = {camera_.f_number(), 35.0f, camera_.focus_distance(), 1000.0f};
    preview.top_quality = true;
    preview.large_cube = false;
    if (race_.draw) race_.draw(ui, view, pose(view.w / view.h, 0), &preview, grade(), 0);

    const std::vector<SDL_Vertex> arrows = guide_arrows(view);
    if (!arrows.empty()) {
        SDL_SetRenderDrawBlendMode(renderer, SDL_BLENDMODE_BLEND);
        SDL_RenderGeometry(renderer, nullptr, arrows.data(), static_cast<int>(arrows.size()), nullptr, 0);
    }
    if (state_ == kComposing && hud_ && movie_ && player_) hud_->draw_movie(*movie_, *player_);
}

void RacePhotoPause::back_from_saving() {
    // Acts only on a developed picture; in other states the call changes nothing.
    if (state_ != kReady) return;
    state_ = kComposing;
    picture_.reset();
    open_movie();
}

void RacePhotoPause::open_movie() {
    // The movie is read once and kept, and a failed read is tried again at the next opening. Each
    // opening gets a new player, so the menu starts afresh. Without a movie the pause still works,
    // with no menu drawn.
    if (!movie_) movie_ = read_photo_movie(vfs_reader(app_));
    if (!movie_) return;
    player_ = std::make_unique<race::StrobePlayer>(
        movie_, [this](const std::string& name, const std::vector<race::StrobePlayer::Value>&) { return host(name); });
}

void RacePhotoPause::play(const char* sound) {
    if (audio::AppSound* s = app_.sound()) s->menu().play(sound);
}

race::StrobePlayer::Value RacePhotoPause::host(const std::string& called) {
    using Value = race::StrobePlayer::Value;
    std::string name = called;
    for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (name == "GETZOOM") return Value::of(text("f = %dmm", static_cast<int>(camera_.focal_mm())));
    if (name == "GETIRIS") return Value::of(text("F %.1f", static_cast<double>(camera_.f_number())));
    if (name == "GETSHUTTER") return Value::of(text("1/%d''", per_second(camera_.shutter_seconds())));
    if (name == "GETEXPOSURE") {
        const float e = camera_.exposure();
        // The sign is printed apart from the size, so zero reads "+0.0 EV" and -0.3 reads "-0.3
        // EV".
        return Value::of(text("%c%.1f EV", e < 0 ? '-' : '+', static_cast<double>(std::fabs(e))));
    }
    if (name == "GETNCAM") return Value::of(text("%zu", shots_.size()));
    if (name == "GETCURCAM") return Value::of(text("%zu", shot_ + 1));
    if (name == "GETMF") return Value::of(camera_.manual_focus() ? 1.0 : 0.0);
    if (name == "ISPORTRAIT") return Value::of(camera_.portrait() ? 1.0 : 0.0);
    if (name == "ISWIDE") return Value::of(0.0);
    if (name == "GETBLINK") return Value::of(static_cast<double>(blink_));
    // Answers from the white balance, not from filter_: 0 below 5490 K, 2 above 5510 K and 1
    // between, a band that absorbs small rounding differences.
    if (name == "GETFILTER") {
        const float k = camera_.kelvin();
        return Value::of(k < 5490.0f ? 0.0 : k > 5510.0f ? 2.0 : 1.0);
    }
    // Asking uses the signal up: the first question after a focus plays the sound and gets 1, and
    // later ones get 0 until the camera focuses again.
    if (name == "ISFOCUSTRIGGER") {
        if (!focus_trigger_) return Value::of(0.0);
        play("zoom");
        focus_trigger_ = false;
        return Value::of(1.0);
    }
    return Value{};
}

// Describes the current photo so it can be developed again. It gives the settings and two camera
// frames; the car records are not filled in here.
photo::film::Film RacePhotoPause::film() const {
    photo::film::Film f;
    f.version = 1;
    f.width = 640;
    f.height = 480;
    f.scale_x = 2;
    f.scale_y = 2;
    f.aspect = kPhotoRatio;
    f.portrait = camera_.portrait();
    f.samples = 32;
    f.option_flag = true;
    // Must stay the same formula as the shutter share in expose, or the film would record another
    // blur than the photo has.
    f.motion_blur = std::min(camera_.shutter_seconds() * 60.0f, 1.0f);
    f.filter = filter_;
    f.saturation = 1.0f + static_cast<float>(saturation_step_) / 10.0f;
    f.exposure = camera_.exposure();
    f.white_balance = camera_.kelvin();
    f.sequence = "photo_drive";
    if (picture_ && picture_->focus) {
        photo::film::Writer w;
        w.u16_(1);
        w.u16_(0);
        w.u16_(static_cast<std::uint16_t>(photo::film::kFocusKind));
        w.u16_(0);
        for (std::uint32_t v : picture_->focus->values) w.u32_(v);
        // Copies exactly focus_block.size() bytes, so the four header words and the values must
        // fill at least that many.
        std::copy_n(w.bytes.begin(), f.focus_block.size(), f.focus_block.begin());
    }
    const photo::MotionStart now{camera_.position(), camera_.yaw(), camera_.pitch(), camera_.roll()};
    // Without a recomposition both frames hold the same pose, which means no camera movement.
    const photo::MotionStart first = start_.value_or(now);
    f.frames.push_back({camera_of(first.eye, first.yaw, first.pitch, first.roll, camera_)});
    f.frames.push_back({camera_of(now.eye, now.yaw, now.pitch, now.roll, camera_)});
    return f;
}

} // namespace kelv
