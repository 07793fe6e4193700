#pragma once

// The photo mode over a paused race or replay. The player picks one of the prepared shots,
// frames it with the shot camera behind the racephoto vector-movie menu and presses the
// shutter; the pause then exposes 32 frames of the frozen race (PhotoExposure) with lens
// shifts and motion blur, develops the picture and waits in state kReady until the race screen
// has saved it. The second constructor develops a saved film at once, without the menu. The
// pause reaches the race only through its Race callbacks.
//
// States: kComposing (menu and camera), kExposing (one frame per render), kReady (picture
// developed), kClosed (the race screen destroys the pause). A failed exposure frame returns to
// kComposing; a film that cannot be developed (see film_shot) closes the pause at once.
//
// Log lines: INFO "Photo pause: %zu cameras (%zu roadside), the replay's first"; INFO "Photo
// pause: camera %zu: the zoom stops at %.1f degrees (the eye by the car, 0x380C50)"; INFO
// "Photo pause: a photo of %d x %d, f = %d mm, F%.1f, 1/%d s, %+.1f EV, %.0f K, filter %d";
// INFO "Photo: a film developed (%s, %zu cars, %zu frames): f = %d mm, F%.1f, 1/%d s, %+.1f
// EV, %.0f K, filter %d"; WARN "Photo pause: menu/common/racephoto.strb: <error>"; WARN
// "Photo: a film cannot be developed: <reason>"; the photo output's warnings (write_photo_out).
//
// KELV_PHOTO_OUT, when set and not empty, names a host file that each developed photo's JPEG
// bytes are also written to.
//
// Threads: the race screen's thread only.

#include "engine/render/draw_item.h"
#include "game/race/photo/film.h"
#include "game/race/photo/film_shot.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_shoot.h"
#include "game/race/photo/picture_helpers.h"
#include "game/race/photo/photo_exposure.h"
#include "game/race/photo/photo_shots.h"
#include "game/race/world/race_world.h"
#include "game/race/movie/strobe_movie.h"
#include "game/race/movie/strobe_player.h"
#include "game/race/visuals/view_pose.h"

#include <SDL3/SDL_rect.h>
#include <SDL3/SDL_render.h>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace torv {
class Ui;
struct MenuInput;
struct PadState;
} // namespace torv

namespace kelv {

class App;
class RaceHud;
namespace menu {
class GameState;
}

inline constexpr const char* kRacePhotoMovie = "menu/common/racephoto.strb";
inline constexpr float kPhotoRatio = 1.3333334f;

// The racephoto menu movie from `read` (nothing: no such file). Nothing without a log line for
// a missing file, one under 192 bytes or without "STRB"; a read or parse that throws logs
// WARN "Photo pause: menu/common/racephoto.strb: <error>" and gives nothing.
using PhotoFileRead = std::function<std::optional<std::vector<std::uint8_t>>(const std::string&)>;
std::shared_ptr<const race::StrobeMovie> read_photo_movie(const PhotoFileRead& read);

// Writes the photo to a host path by replacing the file whole. Refused with WARN "Photo
// pause: the photo is not written to <path>: it is a symbolic link" or "...: it is not a
// regular file"; a failed write logs WARN "Cannot write <path>: <reason>". True when written.
bool write_photo_out(const std::string& path, std::span<const std::uint8_t> jpeg);

class RacePhotoPause {
public:
    using PostGrade = torv::render::DrawOptions::PostGrade;
    using Mat4 = torv::render::Mat4;
    using Vec3 = torv::render::Vec3;

    // What an exposure frame asks of the race view.
    using Lens = RaceWorld::Lens;

    struct Race {
        // The frozen race into the rectangle; time 0..1 within the exposure.
        std::function<void(torv::Ui&, const SDL_FRect&, const race::ViewPose&, const Lens*, const PostGrade&, float)>
            draw;
        std::function<float(const Vec3&, const Mat4&)> focus_at;
        std::function<std::optional<float>(const Mat4&, float, float)> auto_focus;
        std::function<bool(const Vec3&, float)> eye_blocked;
        // The picture's focus record for the camera view and the scales l and h.
        std::function<std::optional<photo::JpegFocus>(const Mat4&, float, float)> car_frame;
        // The race camera's view now, for a recomposed shot.
        std::function<std::optional<Mat4>()> motion;
    };

    static constexpr int kComposing = 0;
    static constexpr int kExposing = 1;
    static constexpr int kReady = 2;
    static constexpr int kClosed = 3;

    RacePhotoPause(App& app, RaceHud* hud, Race race, const race::photo::ShotScene& scene,
                   const menu::GameState* game);
    RacePhotoPause(App& app, RaceHud* hud, Race race, const photo::film::Film& film, const menu::GameState* game);
    ~RacePhotoPause();
    RacePhotoPause(const RacePhotoPause&) = delete;
    RacePhotoPause& operator=(const RacePhotoPause&) = delete;

    void update(const torv::MenuInput& input, const torv::PadState& pad, double dt);
    void render(torv::Ui& ui);
    void back_from_saving();

    int state() const { return state_; }
    const std::shared_ptr<menu::PhotoPicture>& picture() const { return picture_; }
    photo::film::Film film() const;
    photo::Correction correction() const;
    PostGrade grade() const;
    race::ViewPose pose(float ratio, float time) const;
    void expose(torv::Ui& ui);
    void step(const race::photo::PadButtons& buttons);
    void open_movie();
    void play(const char* sound);
    // The movie's host callback; names are compared in upper case.
    race::StrobePlayer::Value host(const std::string& name) ;
    // Three vertices a set guide bit, for a live view in `rect`.
    std::vector<SDL_Vertex> guide_arrows(const SDL_FRect& rect) const;

    // Read-outs.
    const std::vector<race::photo::Shot>& shots() const { return shots_; }
    std::size_t shot_index() const { return shot_; }
    const race::photo::ShotCamera& camera() const { return camera_; }
    race::photo::ShotCamera& camera() { return camera_; }
    int filter() const { return filter_; }
    int saturation_step() const { return saturation_step_; }
    int quality() const { return quality_; }
    bool wide() const { return wide_; }
    const PhotoExposure& exposure() const { return exposure_; }
    const std::optional<photo::MotionStart>& motion_start() const { return start_; }
    bool has_menu() const { return movie_ != nullptr; }
    bool developing_film() const { return developing_film_; }
    // The player asked to leave the pause (its leave counter runs).
    bool leave_asked() const { return leave_ > 0; }
    // The buttons of the last fixed step `update` ran (for the pause's own checks).
    const race::photo::PadButtons& last_buttons() const { return last_buttons_; }
    int steps_run() const { return steps_run_; }

private:
    struct Repeat {
        int direction = 0;
        double held = 0;
        int next(int direction, double dt);
    };

    void begin_exposure(int width, int height);
    race::photo::ShotCamera::World world() const;
    void finish_exposure();

    App& app_;
    RaceHud* hud_;
    Race race_;
    std::vector<race::photo::Shot> shots_;
    std::size_t shot_ = 0;
    race::photo::ShotCamera camera_;
    int filter_ = 0;
    int blink_ = -1;
    int saturation_step_ = 0;
    bool wide_ = false;
    int leave_ = 0;
    bool focus_trigger_ = false;
    Repeat repeat_step_;
    Repeat repeat_switch_;
    double accumulator_ = 0;
    // Presses and repeat steps of frames that ran no step, for the next step.
    std::uint16_t waiting_pressed_ = 0;
    int waiting_step_ = 0;
    int waiting_switch_ = 0;
    std::shared_ptr<const race::StrobeMovie> movie_;
    std::unique_ptr<race::StrobePlayer> player_;
    PhotoExposure exposure_;
    std::vector<photo::Sample> samples_;
    std::shared_ptr<menu::PhotoPicture> picture_;
    int quality_ = 50;
    std::optional<photo::MotionStart> start_;
    bool developing_film_ = false;
    std::optional<photo::JpegFocus> film_focus_;
    int state_ = kComposing;
    race::photo::PadButtons last_buttons_;
    int steps_run_ = 0;
};

} // namespace kelv
