/*
 * Turns a decoded film into the values needed to develop it, or refuses it with a reason.
 * film_shot checks the frames, picture size and cameras first, and only then does shot_of turn the
 * last camera into a shot and, with two or more frames, the first into the start of the motion
 * blur. Free camera values such as f-number and shutter time are snapped to the nearest table
 * entry.
 */
#include "game/race/photo/film_shot.h"

#include "engine/base/saturate.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kelv::photo {
namespace {

using torv::render::Vec3;
namespace shots = race::photo;

const float kPi = std::bit_cast<float>(0x40490FDBu);

// A film ends up with an index into this table, so reordering the entries changes the aperture
// that a shot selects.
constexpr std::array<float, 16> kFNumbers{1.4f, 1.8f, 2.0f, 2.2f, 2.5f, 2.8f, 3.2f, 3.5f,
                                          4.0f, 4.8f, 5.6f, 6.7f, 8.0f, 11.0f, 16.0f, 22.0f};

// The first entry of least distance to v (ties keep the earlier one; NaN keeps entry 0).
template <typename Values, typename Of>
std::int32_t nearest(const Values& values, float v, Of of) {
    std::int32_t best = 0;
    float best_distance = std::fabs(of(values[0]) - v);
    for (std::size_t i = 1; i < values.size(); ++i) {
        const float d = std::fabs(of(values[i]) - v);
        if (d < best_distance) {
            best_distance = d;
            best = static_cast<std::int32_t>(i);
        }
    }
    return best;
}

bool finite(const Vec3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

Vec3 sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
// A zero vector gives zero, not NaN; roll_of relies on this to notice a vertical view.
Vec3 unit(const Vec3& v) {
    const float l = std::sqrt(dot(v, v));
    return l > 0 ? Vec3{v.x / l, v.y / l, v.z / l} : Vec3{};
}

// focal_length and focus_distance are not tested, and shot_of does not read them.
bool finite_camera(const film::Camera& c) {
    return finite(c.position) && finite(c.target) && finite(c.up) && std::isfinite(c.fov) &&
           std::isfinite(c.aspect) && std::isfinite(c.f_number) && std::isfinite(c.shutter) &&
           std::isfinite(c.exposure) && std::isfinite(c.white_balance);
}

// The roll that turns the level camera's up axis into `up`, degrees.
float roll_of(const Vec3& direction, const Vec3& up) {
    const Vec3 d = unit(direction);
    Vec3 right = unit(cross(d, {0, 1, 0}));
    // Looking straight up or down, the cross product vanishes and no level right axis exists, so x
    // is taken.
    if (dot(right, right) == 0) right = {1, 0, 0};
    const Vec3 level_up = cross(right, d);
    return std::atan2(dot(up, right), dot(up, level_up)) * 180.0f / kPi;
}

shots::Shot shot_of(const film::Camera& c, bool portrait) {
    shots::Shot s;
    const Vec3 d = sub(c.target, c.position);
    s.position = c.position;
    s.yaw = shots::yaw_of(d);
    s.pitch = shots::pitch_of(d);
    // A portrait shot carries its quarter turn in upright, so it is taken out of the roll here;
    // film_shot adds it back for the blur start.
    s.roll = roll_of(d, c.up) - (portrait ? 90.0f : 0.0f);
    s.upright = portrait ? 1 : 0;
    // The aspect is height over width, so it scales the tangent of the half angle, not the angle:
    // 90 degrees at 0.75 gives 2·atan(0.75), about 73.74.
    const float half = c.fov * kPi / 360.0f;
    s.fov = 2.0f * std::atan(std::tan(half) * c.aspect) * 180.0f / kPi;
    // The lower bound keeps the distance above zero when eye and target coincide.
    s.focus_distance = std::max(std::sqrt(dot(d, d)), 0.1f);
    s.distance = s.focus_distance;
    s.aperture_index = nearest(kFNumbers, c.f_number, [](float f) { return f; });
    s.shutter_index = nearest(shots::kShutters, c.shutter, [](std::int32_t code) { return shots::shutter_seconds(code); });
    return s;
}

} // namespace

std::optional<FilmShot> film_shot(const film::Film& film, std::string* error) {
    auto refuse = [&](const char* why) -> std::optional<FilmShot> {
        if (error) *error = why;
        return std::nullopt;
    };
    if (film.frames.empty()) return refuse("the film has no frames");
    const long long w = static_cast<long long>(film.width) * film.scale_x;
    const long long h = static_cast<long long>(film.height) * film.scale_y;
    if (w < 1 || h < 1 || w > kMaxPictureSide || h > kMaxPictureSide)
        return refuse("the film's picture size is out of range");
    // Every frame is tested, though only the first and last are used; a Film built in memory may
    // hold more than two.
    for (const film::Frame& f : film.frames)
        if (!finite_camera(f.camera)) return refuse("a camera of the film is not finite");

    FilmShot out;
    // 640 by 480 at scale 2 gives 1280 by 960, and portrait swaps the sides.
    out.width = static_cast<int>(film.portrait ? h : w);
    out.height = static_cast<int>(film.portrait ? w : h);
    out.shot = shot_of(film.frames.back().camera, film.portrait);
    out.shot.exposure_index = nearest(shots::kExposures, film.exposure, [](float e) { return e; });
    out.shot.white_index = nearest(shots::kBalances, film.white_balance, [](float k) { return k; });
    if (film.frames.size() > 1) {
        const shots::Shot first = shot_of(film.frames.front().camera, film.portrait);
        out.start = MotionStart{first.position, first.yaw + first.pan, first.pitch + first.tilt,
                                     first.roll + (film.portrait ? 90.0f : 0.0f)};
    }
    out.filter = film.filter;
    // Steps are tenths away from 1.0: 1.3 gives 3 and 0.5 gives -5. Saturation is not covered by
    // the finite tests above.
    out.saturation_step = torv::saturate_round<std::int32_t>((film.saturation - 1.0f) * 10.0f);
    if (film::focus_kind(film.focus_block) == film::kFocusKind)
        out.focus = JpegFocus{film::focus_values(film.focus_block)};
    return out;
}

} // namespace kelv::photo
