/*
 * Films one focus car in a chain of shots, drawing each at random and posing it frame by frame.
 * `load` fills the tables, and `reset` keeps them while restarting the rest. `step` then runs once
 * a frame: at a cut, or after a shot that failed, `begin_shot` draws the parameters, and the pose
 * method of the current kind turns them into a view from the car's present state. Kinds share
 * eases, wobbles and dampers, so a begin method or the first posed frame must set what the pose
 * reads. Adding or skipping a draw changes the shots that follow.
 */
#include "game/race/flow/dive_director.h"

#include "game/program/program_view.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/flow/picture_settings.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {
namespace {

constexpr std::uint32_t kGrades = 0x622700;
constexpr std::uint32_t kRareGrades = 0x6228F8;
constexpr std::uint32_t kPick = 0x6210A8;
constexpr std::array<std::uint32_t, 3> kWeights{0x6210B8, 0x6210E0, 0x621108};
// 21 rows of 24 bytes make 504 (0x1F8), exactly the distance from `kGrades` to `kRareGrades`, so a
// larger count would read rare rows as common ones.
constexpr int kGradeRows = 21;
constexpr int kRareGradeRows = 12;
constexpr std::uint32_t kGradeRow = 24;

// A word by its US address, moved for the JP release (quiet NaN outside the image).
float word(const ProgramView& view, std::uint32_t us) {
    // The offset between the releases changes at 0x622700: the pick and weight tables below it
    // move by 0x8AA0 (0x6210A8 becomes 0x618608), the two grade tables by 0x8AA8 (0x622700 becomes
    // 0x619C58).
    const std::uint32_t jp = us < 0x622700u ? us - 0x8AA0u : us - 0x8AA8u;
    float out = 0.0f;
    view.f32(view.pick(us, jp), out);
    return out;
}

// Stored red, green, blue, saturation, brightness, contrast.
DiveDirector::Grade grade_row(const ProgramView& view, std::uint32_t at) {
    DiveDirector::Grade g{};
    float w[6];
    for (std::uint32_t i = 0; i < 6; ++i) w[i] = word(view, at + 4 * i);
    // Saturation, stored fourth, goes last, which leaves brightness at index 3 and contrast at 4.
    // `color` and `grade` rely on these positions.
    g = {w[0], w[1], w[2], w[4], w[5], w[3]};
    return g;
}

bool grades_valid(const std::vector<DiveDirector::Grade>& rows) {
    for (const auto& row : rows)
        for (float v : row)
            if (!(std::isfinite(v) && std::fabs(v) < 10.0f)) return false;
    return true;
}

using torv::render::Vec3;

constexpr float kDegree = 57.295776f;

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 mul(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
float unit(float x) { return x > 0.0f ? (x < 1.0f ? x : 1.0f) : 0.0f; }
// A NaN fails `x > lo` and comes out as `lo`, so testing a clamped value with `isfinite` cannot
// reveal a bad input.
float clamp(float x, float lo, float hi) { return x > lo ? (x < hi ? x : hi) : lo; }
bool finite(Vec3 a) { return std::isfinite(a.x) && std::isfinite(a.y) && std::isfinite(a.z); }

float wrap360(float a) {
    a = std::fmod(a, 360.0f);
    return a < 0.0f ? a + 360.0f : a;
}

float lens_fov(float degrees) { return 2.0f * std::atan(std::tan(degrees / kDegree * 0.5f) * 1.4556166f); }

// Chances to go neutral, take a common grade, take a rare one, by the previous grade kind.
constexpr float kGradeChange[3][3] = {{0.0f, 0.35f, 0.15f}, {0.25f, 0.25f, 0.15f}, {0.25f, 0.15f, 0.05f}};

// The focus car's frame: P + x·right + (0, y, 0) − z·forward.
struct Frame {
    // Offsets are level with the world: y is plain height, and z counts backwards, so {0, 1, -2}
    // is one unit up and two ahead of the car.
    Vec3 origin, forward, right;
    Vec3 at(const std::array<float, 3>& o) const {
        return {origin.x + o[0] * right.x - o[2] * forward.x, origin.y + o[1],
                origin.z + o[0] * right.z - o[2] * forward.z};
    }
};

// Gives the shorter way round as a signed angle: 190 becomes 370, then 10, then -170.
float wrap180(float a) { return wrap360(a + 180.0f) - 180.0f; }
Vec3 position_of(const DiveDirector::Car& car) { return {car.body[12], car.body[13], car.body[14]}; }
Vec3 velocity_of(const CarState& state) { return {state.velocity[0], state.velocity[1], state.velocity[2]}; }
// A slope-eased curve that ends almost flat, its start slope rise / 0.1.
EaseCurve eased(float rise) { return EaseCurve(0.1f, rise, 1.0f, 0.01f); }
// A draw is below 1, so the product stays under 2^32 and the cast is defined; setting the low bit
// keeps the seed from being 0.
std::uint32_t damper_seed(float u) { return static_cast<std::uint32_t>(u * 4e9f) | 1u; }

// Only the heading and the body's position go in, so shots placed with this frame do not tilt when
// the body pitches or rolls. It reads `car.state` unchecked: callers must test it first.
Frame frame_of(const DiveDirector::Car& car) {
    const float h = car_heading(*car.state);
    return {{car.body[12], car.body[13], car.body[14]}, {std::sin(h), 0.0f, std::cos(h)}, {-std::cos(h), 0.0f, std::sin(h)}};
}

} // namespace

// Yaw 0 looks along -z and yaw 90 along +x; a positive pitch looks down. That is why the shots
// turn a direction D into a yaw of 180 - atan2(D.x, D.z) and negate the arc tangent for the pitch:
// D = (1, 0, 0) gives 180 - 90 = 90.
void set_view(ViewPose& pose, Vec3 eye, float yaw, float pitch, float roll) {
    const float y = yaw / kDegree, p = pitch / kDegree;
    const Vec3 forward{std::sin(y) * std::cos(p), -std::sin(p), -std::cos(y) * std::cos(p)};
    Vec3 right = cross(forward, {0.0f, 1.0f, 0.0f});
    const float n = length(right);
    // Looking straight up or down, the cross product with the vertical vanishes and cannot be
    // normalised, so a fixed right axis stands in.
    right = n < 1e-4f ? Vec3{1.0f, 0.0f, 0.0f} : mul(right, 1.0f / n);
    Vec3 up = cross(right, forward);
    if (roll != 0.0f) {
        const float r = roll / kDegree, c = std::cos(r), s = std::sin(r);
        const Vec3 turned = sub(mul(right, c), mul(up, s));
        up = add(mul(up, c), mul(right, s));
        right = turned;
    }
    set_view(pose, eye, right, up, forward);
}

// Halves the line from target to eye six times to find the farthest clear point. With a wall at
// 0.3 of the line, the clear tries are 0.25, 0.28125 and 0.296875, and the 5% margin makes the
// last one 0.282. The halving takes everything beyond the first obstacle as blocked.
Vec3 DiveDirector::clear_eye(const World& world, Vec3 target, Vec3 eye) {
    pull_ = 0.0f;
    if (!world.blocked || !world.blocked(target, eye)) return eye;
    const Vec3 line = sub(eye, target);
    const auto at = [&](float f) { return add(target, mul(line, f)); };
    float low = 0.0f, high = 1.0f, f = 0.0f;
    bool last_clear = false;
    for (int i = 0; i < 6; ++i) {
        const float middle = 0.5f * (low + high);
        last_clear = !world.blocked(target, at(middle));
        if (last_clear) low = middle;
        else high = middle;
        f = last_clear ? middle : low;
    }
    f = 0.95f * f;
    // The eye keeps at least 2 units from the target, and this outranks the clearance found above.
    // On a line shorter than 2 units the fraction would exceed 1, so the next step caps it at the
    // wanted eye.
    f = std::max(f, 2.0f / std::max(length(line), 0.1f));
    f = std::min(f, 1.0f);
    pull_ = 1.4f;
    return at(f);
}

// `world.ahead` is asked about the focus car, so `car` has to be that same car for the
// straight-line fallback to agree with it. Without a state the car counts as standing still.
Vec3 DiveDirector::ahead_of(const World& world, const Car& car, float seconds) const {
    if (world.ahead)
        if (const auto p = world.ahead(focus_car_, seconds)) return *p;
    const Vec3 position{car.body[12], car.body[13], car.body[14]};
    if (!car.state) return position;
    const auto& v = car.state->velocity;
    return add(position, mul(Vec3{v[0], v[1], v[2]}, seconds));
}

// Assigning a fresh object clears all fields but the tables, so a field added later restarts by
// its default value alone. Seeds 0 and 1 both give state 1.
void DiveDirector::reset(std::uint32_t seed, std::size_t car) {
    Tables kept = tables_;
    *this = DiveDirector{};
    tables_ = std::move(kept);
    draws_.state = seed <= 1 ? 1 : seed;
    focus_car_ = car;
}

bool DiveDirector::step(const World& world, bool cut, float length, ViewPose& pose) {
    ++shot_frames_;
    const std::int32_t n = frames_;
    ++frames_;
    cut_ = false;
    if (world.count == 0 || !world.car) return false;
    focus_car_ = std::min(focus_car_, world.count - 1);
    if (cut || kind_ == ShotKind::none) {
        // The focus may move to another car only at a cut from a running shot and after 240 steps
        // since the reset. The draw can return the same car, and it is not taken when the
        // condition fails.
        if (n >= 240 && kind_ != ShotKind::none)
            focus_car_ = static_cast<std::size_t>(draws_.below(static_cast<int>(std::min<std::size_t>(world.count, 0x7FFFFFFF))));
        begin_shot(world, length);
        cut_ = true;
        first_ = true;
        shot_frames_ = 0;
        trail_ = draws_.next() < 0.1f ? 0.5f + 0.5f * draws_.next() : 0.0f;
    }
    // Gets the caller's flag and not `cut_`: a shot that begins because the last one failed keeps
    // the color grade it had.
    color(cut);
    // Set back each frame because the pose methods write only what they need; `above_pose`, for
    // one, leaves depth of field alone.
    pose.depth_of_field = false;
    pose.focus = 100.0f;
    pose.f_number = 8.0f;
    pose.inside = false;
    pose.haze = false;
    // Made aside: a pose that is not finite (say an eye so far out that the view's translation
    // overflows) ends the shot and leaves the caller's pose.
    ViewPose out = pose;
    bool ok = false;
    switch (kind_) {
    case ShotKind::on_board: ok = on_board_pose(world, out); break;
    case ShotKind::round: ok = round_pose(world, out); break;
    case ShotKind::point: ok = point_pose(world, out); break;
    case ShotKind::above: ok = above_pose(world, out); break;
    case ShotKind::fixed:
        set_view(out, fixed_eye_, fixed_yaw_, fixed_pitch_, fixed_roll_);
        out.fov = lens_fov(fixed_lens_);
        ok = true;
        break;
    case ShotKind::none: break;
    }
    first_ = false;
    ok = ok && finite(out.eye) && std::isfinite(out.fov) && std::isfinite(out.focus) &&
         std::all_of(out.view.m.begin(), out.view.m.end(), [](float x) { return std::isfinite(x); });
    if (!ok) {
        // A fixed shot that cannot be posed ends like the others.
        kind_ = ShotKind::none;
        return false;
    }
    pose = out;
    return true;
}

void DiveDirector::begin_shot(const World& world, float length) {
    shot_length_ = length > 0.1f ? length : 0.1f;
    const auto& row = tables_.weights[shot_length_ < 2.0f ? 0 : shot_length_ > 7.8f ? 2 : 1];
    // Takes the weights off the draw until nothing is left. With weights 0.2 and 0.3 and a draw of
    // 0.4, 0.2 remains after the first and -0.1 after the second, so pick is 1. What the first
    // eight leave over goes to pick 8, the point shot.
    float u = draws_.next();
    int pick = 8;
    for (int i = 0; i < 8; ++i) {
        u -= row[static_cast<std::size_t>(i)];
        if (u <= 0.0f) {
            pick = i;
            break;
        }
    }
    if (pick == 0) return begin_on_board(world, shot_length_);
    if (pick >= 1 && pick <= 3) return begin_round(world, shot_length_, pick - 1);
    if (pick == 7) return begin_above();
    // These two can refuse, and they set `kind_` only on success. The round shot cannot refuse,
    // which makes it the fallback; draws that a refused fixed shot took are not given back.
    if (pick >= 4 && pick <= 6 ? begin_fixed(world, shot_length_, pick - 4) : begin_point(world, shot_length_)) return;
    begin_round(world, shot_length_, std::min(static_cast<int>(3.0f * draws_.next()), 2));
}

void DiveDirector::color(bool cut) {
    if (cut && !tables_.grades.empty() && !tables_.rare_grades.empty()) {
        // Finishes a drift still under way, so the new one starts from the old target and not from
        // halfway.
        current_ = target_;
        // The row is the kind of the grade now in use. From neutral (0, 0.35, 0.15), a draw of 0.4
        // misses the common share, leaves 0.05 and falls in the rare one; from 0.5 up no branch is
        // taken and the target stays.
        const float* chance = kGradeChange[std::clamp(grade_kind_, 0, 2)];
        const float u = draws_.next();
        if (u < chance[0]) {
            grade_kind_ = 0;
            target_ = kNeutral;
        } else if (u - chance[0] < chance[1]) {
            grade_kind_ = 1;
            target_ = tables_.grades[static_cast<std::size_t>(draws_.below(static_cast<int>(tables_.grades.size())))];
        } else if (u - chance[0] - chance[1] < chance[2]) {
            grade_kind_ = 2;
            target_ = tables_.rare_grades[static_cast<std::size_t>(draws_.below(static_cast<int>(tables_.rare_grades.size())))];
        }
        drifting_ = draws_.next() < 0.2f;
        grading_ = true;
    }
    if (drifting_) {
        const float t = 0.015f + 0.04f * draws_.next();
        // Color and saturation close 1.5% to 5.5% of the gap each frame, with a new draw every
        // time, while brightness and contrast jump to the target at once.
        for (std::size_t i : {0u, 1u, 2u, 5u}) current_[i] += (target_[i] - current_[i]) * t;
        current_[3] = target_[3];
        current_[4] = target_[4];
    } else {
        current_ = target_;
    }
}

// Frame 90 of a 3 s shot gives 90 / 180 = 0.5. When the cut comes late the value holds at 1, so
// the shots rest at their end values.
float DiveDirector::progress() const { return unit(static_cast<float>(shot_frames_) / (shot_length_ * 60.0f)); }

void DiveDirector::step_wobble(Wobble& w, float chance, float stiffness) {
    if (draws_.next() < chance) w.target = (2.0f * draws_.next() - 1.0f) * 128.0f;
    w.velocity += ((w.target - w.position) * stiffness - 10.0f * w.velocity) / 60.0f;
    w.position += w.velocity / 60.0f;
}

void DiveDirector::begin_round(const World& world, float length, int variant) {
    kind_ = ShotKind::round;
    round_variant_ = variant;
    float W = 0, Hb = 0, L = 0;
    if (world.car && world.count > 0) {
        const Car car = world.car(std::min(focus_car_, world.count - 1));
        W = car.box_max[0] - car.box_min[0];
        Hb = car.box_max[1] - car.box_min[1];
        L = car.box_max[2] - car.box_min[2];
    }
    float d[25];
    // All 24 values are drawn up front whatever the variant, so each round shot moves the random
    // source on by the same amount here.
    for (int i = 1; i <= 24; ++i) d[i] = draws_.next();
    split_ = d[1];
    // Start slope s from 0 to 3, end slope 0.01. The three coefficients must sum to 1 for the
    // curve to end at 1: s = 1.5 gives -0.49, -0.01 and 1.5.
    const float s = (0.3f * d[2]) / 0.1f;
    path_ease_.c3 = s + 0.01f - 2.0f;
    path_ease_.c2 = 3.0f - 2.0f * s - 0.01f;
    path_ease_.c1 = s;
    // The first knee lies on or below the diagonal (value at most its time) and the second on or
    // above it, so a two-phase shot runs slowly, then fast, then slowly again.
    knee1_t_ = 0.3f * d[3];
    knee2_t_ = std::max(0.7f + 0.3f * d[4], 0.0f);
    knee1_v_ = knee1_t_ * d[5];
    knee2_v_ = std::max(0.7f + 0.3f * d[6], knee2_t_);
    two_phase_ = d[7] < 0.3f;
    lens_ = 25.0f + 35.0f * d[8];
    roll_start_ = 40.0f * d[9] - 20.0f;
    roll_end_ = 40.0f * d[10] - 20.0f;
    orbit_start_ = 360.0f * d[11];
    // Variant 1 turns 20 to 180 degrees. The others turn further in longer shots, up to a length
    // of 5 s: 3 s with a draw of 0.5 gives 100 + 0.6 * 330 = 298 degrees.
    orbit_sweep_ = variant == 1 ? 20.0f + 160.0f * d[12] : 100.0f + 0.6f * (std::min(length, 5.0f) * 220.0f * d[12]);
    if (d[13] < 0.5f) orbit_sweep_ = -orbit_sweep_;
    orbit_offset_ = 360.0f * d[14];
    aim_end_ = {0.7f * W * d[15] - 0.35f * W, 0.8f * Hb * d[16], 3.0f * d[17] - 1.5f};
    aim_start_ = {0.7f * W * d[18] - 0.35f * W, 0.8f * Hb * d[19], 3.0f * d[20] - 1.5f};
    // The eye circles the aim point, not the car's centre. Adding the car's half diagonal `r` and
    // the largest lengthwise aim offset `a` to both distances accounts for the body and for an aim
    // near its nose or tail.
    const float r = std::max({std::sqrt((W / 2) * (W / 2) + (L / 2) * (L / 2)), W / 2, std::max(Hb, 0.8f)});
    const float a = std::max(std::fabs(aim_start_[2]), std::fabs(aim_end_[2]));
    // The extra distance shrinks as the lens widens: up to 4 units at 25 degrees but only up to
    // 0.8 at 60, so a wide lens ends closer to the car.
    eye_end_ = {0.0f, 2.0f * d[21] - 1.0f, 4.0f * d[22] * (0.2f + 0.8f * (1.0f - (lens_ - 25.0f) / 35.0f)) + a + r + 0.2f};
    eye_start_ = {0.0f, 3.0f * d[23] - 1.5f, 4.0f * d[24] + a + r + 0.2f};
    wobble_pitch_ = {};
    wobble_yaw_ = {};
    pull_ = 0.0f;
}

bool DiveDirector::round_pose(const World& world, ViewPose& pose) {
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    const Frame f = frame_of(car);
    // Runs backwards, from 1 at the cut to 0 at the end, as does `e` below. That is why the blends
    // start from the end values and add the start's share.
    float c = 1.0f - progress();
    if (two_phase_) {
        if (c < knee1_t_) c = knee1_t_ == 0.0f ? knee1_v_ : c * knee1_v_ / knee1_t_;
        else if (c <= knee2_t_) c = knee1_v_ + (c - knee1_t_) * (knee2_v_ - knee1_v_) / std::max(knee2_t_ - knee1_t_, 0.001f);
        else c = knee2_v_ + (c - knee2_t_) * (1.0f - knee2_v_) / std::max(1.0f - knee2_t_, 0.001f);
    }
    // Variant 2 freezes the path at one random point: the eye keeps its place relative to the car
    // and only the wobble moves the view.
    if (round_variant_ == 2) c = split_;
    const float e = 1.0f - path_ease_.at(unit(1.0f - c));
    V3 A;
    for (std::size_t i = 0; i < 3; ++i) A[i] = aim_end_[i] + (aim_start_[i] - aim_end_[i]) * e;
    const float y = eye_end_[1] + (eye_start_[1] - eye_end_[1]) * e;
    const float R = eye_end_[2] + (eye_start_[2] - eye_end_[2]) * e;
    float theta = wrap360(orbit_start_ + orbit_sweep_ * (two_phase_ ? e : c) + orbit_offset_);
    // Bends each quarter turn, with slope 1.43 at its start and 0.7 at its end. The mirrored
    // branches below bunch the angles around 90 and 270: 45 becomes 53.2 and 135 becomes 126.8, so
    // the orbit lingers there.
    const auto q = [](float x) {
        x = unit(x);
        return 90.0f * x * ((0.12857f * x - 0.55714f) * x + 1.428571f);
    };
    if (theta < 90.0f) theta = q(theta / 90.0f);
    else if (theta < 180.0f) theta = 180.0f - q((180.0f - theta) / 90.0f);
    else if (theta < 270.0f) theta = 180.0f + q((theta - 180.0f) / 90.0f);
    else theta = 360.0f - q((360.0f - theta) / 90.0f);
    // The random offset went in before the bending and comes out here, so the slow stretches fall
    // at a random angle around the car.
    theta = wrap360(theta - orbit_offset_) / kDegree;
    const Vec3 target = f.at(A);
    Vec3 eye = f.at({A[0] + R * std::sin(theta), A[1] + y, A[2] + R * std::cos(theta)});
    eye = clear_eye(world, target, eye);
    // The eye is lifted to 0.2 above the ground before the angles are worked out, so the view
    // still points at the target afterwards.
    float ground = 0.0f;
    if (world.ground && world.ground(eye, f.origin.y + 3.0f, ground) && std::isfinite(ground))
        eye.y = std::max(eye.y, ground + 0.2f);
    const Vec3 to = sub(target, eye);
    float pitch = clamp(-kDegree * std::atan2(to.y, std::sqrt(to.x * to.x + to.z * to.z)), -40.0f, 40.0f);
    float yaw = 180.0f - kDegree * std::atan2(to.x, to.z);
    // Both wobbles step in all three variants though variant 0 ignores them, which keeps the draws
    // per frame alike. With a 40 degree lens the sway reaches 2 degrees.
    step_wobble(wobble_pitch_, 0.1f, 40.25f);
    step_wobble(wobble_yaw_, 0.1f, 40.25f);
    if (round_variant_ == 1 || round_variant_ == 2) {
        yaw += clamp(wobble_yaw_.position / 128.0f, -1.0f, 1.0f) * lens_ / 20.0f;
        pitch += clamp(wobble_pitch_.position / 128.0f, -1.0f, 1.0f) * lens_ / 20.0f;
    }
    const float roll = roll_end_ + (roll_start_ - roll_end_) * e;
    if (!finite(eye) || !finite(target) || !std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll)) return false;
    set_view(pose, eye, yaw, pitch, roll);
    pose.fov = lens_fov(lens_);
    pose.depth_of_field = true;
    pose.f_number = 100.0f;
    pose.focus = std::max(length(to), 0.1f);
    return true;
}

void DiveDirector::begin_above() {
    kind_ = ShotKind::above;
    float d[15];
    for (int i = 1; i <= 14; ++i) d[i] = draws_.next();
    const float r1 = 1.0f + 6.0f * d[1], t1 = 2.0f * 3.1415927f * d[2];
    eye_start_ = {r1 * std::cos(t1), 3.0f + 4.0f * d[3], r1 * std::sin(t1)};
    const float r2 = 1.0f + 6.0f * d[4], t2 = 2.0f * 3.1415927f * d[5];
    eye_end_ = {r2 * std::cos(t2), 3.0f + 4.0f * d[6], r2 * std::sin(t2)};
    aim_start_ = {1.5f * d[7] - 0.75f, 0.4f + 0.6f * d[8], 3.0f * d[9] - 1.5f};
    aim_end_ = {1.5f * d[10] - 0.75f, 0.4f + 0.6f * d[11], 3.0f * d[12] - 1.5f};
    roll_start_ = 40.0f * d[13] - 20.0f;
    lens_ = 40.0f + 30.0f * d[14];
    // Start slope 3 and end slope 0.01: the eye leaves quickly and has almost stopped when the
    // shot ends.
    path_ease_.c3 = 1.01f;
    path_ease_.c2 = -3.01f;
    path_ease_.c1 = 3.0f;
    wobble_pitch_ = {};
    wobble_yaw_ = {};
    pull_ = 0.0f;
}

bool DiveDirector::above_pose(const World& world, ViewPose& pose) {
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    const Frame f = frame_of(car);
    const float g = path_ease_.at(progress());
    V3 eo, ao;
    for (std::size_t i = 0; i < 3; ++i) {
        eo[i] = eye_start_[i] + (eye_end_[i] - eye_start_[i]) * g;
        ao[i] = aim_start_[i] + (aim_end_[i] - aim_start_[i]) * g;
    }
    const Vec3 target = f.at(ao);
    const Vec3 eye = clear_eye(world, target, f.at(eo));
    const Vec3 to = sub(target, eye);
    const float heading = wrap360(180.0f - kDegree * std::atan2(to.x, to.z));
    const float pitch = -kDegree * std::atan2(to.y, std::sqrt(to.x * to.x + to.z * to.z));
    // Tested before the damper takes the heading in, since a bad value would stay in its state for
    // the following frames.
    if (!finite(eye) || !std::isfinite(heading) || !std::isfinite(pitch)) return false;
    float yaw = 0.0f;
    // The damper still holds the last shot's angle, so the first frame places it on the new
    // heading instead of swinging over.
    if (first_) {
        const float u = draws_.next();
        yaw_damper_.reset(heading, static_cast<std::uint32_t>(u * 4e9f) | 1u);
        yaw = yaw_damper_.angle;
    } else {
        yaw = yaw_damper_.step(heading, 0.2f);
    }
    step_wobble(wobble_pitch_, 0.3f, 115.0f);
    step_wobble(wobble_yaw_, 0.3f, 115.0f);
    set_view(pose, eye, yaw + 0.7f * clamp(wobble_yaw_.position / 128.0f, -1.0f, 1.0f),
             pitch + 0.7f * clamp(wobble_pitch_.position / 128.0f, -1.0f, 1.0f), roll_start_);
    pose.fov = lens_fov(lens_);
    return true;
}

bool DiveDirector::begin_point(const World& world, float length) {
    if (!world.script || world.script->spots.empty() || !(world.lap_length > 0.0f)) return false;
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    const float lap = world.lap_length;
    const float v = car.state->speed > 0.1f ? car.state->speed : 0.1f;
    const float c = car.state->distance;
    struct Candidate {
        std::size_t spot;
        float score;
        bool timely;
    };
    std::vector<Candidate> candidates;
    const auto& spots = world.script->spots;
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const float from = spots[i].from, to = spots[i].to;
        const auto inside = [&](float x) { return from <= x && x <= to; };
        // A spot's range may run across the start line. With a lap of 5000, a spot from 4900 to
        // 5100 and a car at 50, the car counts as being at 5050.
        float h = c;
        if (!inside(c)) {
            if (inside(c - lap)) h = c - lap;
            else if (inside(c + lap)) h = c + lap;
        }
        if (!(from - 500.0f <= h && h <= to)) continue;
        const float m = (from + to) / 2.0f;
        const float tm = std::max((m - h) / v, 0.0f);
        const float te = (to - h) / v;
        float score = 0.0f;
        // Best is a shot whose middle falls as the car passes the spot's middle. For a spot from
        // 1000 to 1200, a 4 s shot and speed 50, a car at 1000 has a = b = 1 and scores 0. At 900
        // it loses 1 for the late end, 1 for a = 2 and 6 for the imbalance: -8.
        if (te > length) score = -(te - length) / 2.0f;
        if (tm > length) score -= 4.0f * (tm - length);
        const float a = std::max(m - h, 0.0f) / std::max(m - from, 0.01f);
        const float b = std::max(h + length * v - m, 0.0f) / std::max(to - m, 0.01f);
        if (a > 1.0f) score -= a - 1.0f;
        if (b > 1.0f) score -= (b - 1.0f) / 3.0f;
        score -= 3.0f * std::fabs(a - b);
        // A score that is not a number cannot be ranked: the spot is left out.
        if (!std::isfinite(score)) continue;
        candidates.push_back({i, score, length / 10.0f < tm && tm < 0.9f * length});
    }
    if (candidates.empty()) return false;
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& x, const Candidate& y) { return x.score > y.score; });
    // Spots whose middle is passed too near the shot's start or end drop out, unless that would
    // drop all of them. The order by score stays.
    if (std::any_of(candidates.begin(), candidates.end(), [](const Candidate& x) { return x.timely; }))
        std::erase_if(candidates, [](const Candidate& x) { return !x.timely; });
    const float u = draws_.next();
    std::size_t pick = u <= tables_.pick[0] ? 0 : u <= tables_.pick[1] ? 1 : 2;
    // With fewer candidates than the drawn rank, the best one is taken.
    if (pick >= candidates.size()) pick = 0;
    spot_ = spots[candidates[pick].spot];

    zoom_ = draws_.next() >= 0.7f;
    rise_ease_ = eased(0.3f * draws_.next());
    // Maps 0..1 to 0..0.8 and is flattest near the middle, so the heights gather around 0.45.
    const auto rise = [](float x) { return 0.8f * x * (2.7f + x * (-4.6f + 2.9f * x)); };
    rise_start_ = rise(draws_.next());
    rise_end_ = rise(draws_.next());
    roll_ = Roll{};
    if (draws_.next() < 0.6f) {
        roll_.ease = eased(0.3f * draws_.next());
        roll_.to = 40.0f * draws_.next() - 20.0f;
        roll_.from = 40.0f * draws_.next() - 20.0f;
        roll_.duration = 0.2f + 0.5f * draws_.next();
    }
    pan_ = draws_.next() < 0.15f ? 200.0f * draws_.next() - 100.0f : 0.0f;
    pan_velocity_ = 0.0f;
    const float fa = draws_.next();
    const float fb = draws_.next();
    fade_start_ = 0.5f + 0.2f * fa;
    fade_end_ = 1.0f - 0.2f * fb;
    // Half of the shots do not fade: `progress` stops at 1 and so cannot get past a start of 1.
    if (draws_.next() < 0.5f) {
        fade_start_ = 1.0f;
        fade_end_ = 1.05f;
    }
    focus_start_ = draws_.next() - 0.5f;
    if (draws_.next() < 0.7f) focus_start_ = 1.0f;
    point_f_number_ = 1.4f + 20.6f * draws_.next();
    kind_ = ShotKind::point;
    return true;
}

bool DiveDirector::point_pose(const World& world, ViewPose& pose) {
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    const Vec3 P = position_of(car);
    const Vec3 V = velocity_of(*car.state);
    const Vec3 E{spot_.x, spot_.y, spot_.z};
    const float from = spot_.from, to = spot_.to;
    float b = car.state->distance;
    // Near the start line the car's distance may be a lap away from the spot's, so the reading
    // closest to the range's start is used.
    if (b < from || b > to) {
        const float lower = b - world.lap_length, upper = b + world.lap_length;
        const float now = std::fabs(b - from);
        if (std::fabs(lower - from) < now) b = lower;
        else if (std::fabs(upper - from) < now) b = upper;
    }
    const float f = unit((b - from) / std::max(to - from, 0.1f));
    const float t = progress();
    Vec3 aim = P;
    aim.y += 0.4f + rise_start_ + (rise_end_ - rise_start_) * rise_ease_.at(f);
    const Vec3 D = sub(aim, E);
    const float R = std::max(length(D), 0.1f);
    const float p = std::atan2(D.y, std::sqrt(D.x * D.x + D.z * D.z));
    const float Y = 180.0f - kDegree * std::atan2(D.x, D.z);
    // The direction to the car one frame earlier; the difference gives the turn in degrees per
    // frame, held within ±0.4.
    const Vec3 D0 = sub(sub(P, mul(V, 1.0f / 60.0f)), E);
    const float Y0 = 180.0f - kDegree * std::atan2(D0.x, D0.z);
    const float r = clamp(wrap180(Y - Y0), -0.4f, 0.4f);

    if (first_) {
        middle_ = clamp((from + to) / 2.0f, from, to);
        // Squared distance from the eye to the road at the spot's middle, by Pythagoras with the
        // road taken as straight. The lens at the other keys uses it again with their own distance
        // along the road.
        const float q = std::max(R * R - (middle_ - b) * (middle_ - b), 0.0f);
        // The angle that spans 1.5 to 11.5 units at distance d: x = 0 and d = 15 give 2 *
        // atan(0.05), about 5.7 degrees.
        const auto frame = [](float x, float d) {
            return 2.0f * std::atan((1.5f + 10.0f * x * ((0.42857143f * x - 0.42857143f) * x + 1.0f)) / (2.0f * std::max(d, 0.1f))) *
                   kDegree;
        };
        const float u1 = draws_.next();
        const float L1 = frame(u1, std::max(std::sqrt(q), 1.0f));
        const float u2 = draws_.next();
        const float u3 = draws_.next();
        const float L0 = frame(u3, std::max(std::sqrt((from - middle_) * (from - middle_) + q), 1.0f));
        three_keys_ = u2 >= 0.5f;
        if (three_keys_) {
            lens_keys_ = {{{0.0f, L0}, {(middle_ - from) / std::max(to - from, 0.001f), L1}, {1.0f, L1}}};
            lens_key_count_ = 3;
        } else {
            const float u4 = draws_.next();
            lens_keys_ = {{{0.0f, L0}, {1.0f, frame(u4, std::max(std::sqrt((to - middle_) * (to - middle_) + q), 1.0f))}, {}}};
            lens_key_count_ = 2;
        }
    }
    float lens = lens_keys_[static_cast<std::size_t>(lens_key_count_ - 1)][1];
    for (int i = 0; i + 1 < lens_key_count_; ++i) {
        const auto& k0 = lens_keys_[static_cast<std::size_t>(i)];
        const auto& k1 = lens_keys_[static_cast<std::size_t>(i + 1)];
        if (f <= k1[0]) {
            lens = k0[1] + (k1[1] - k0[1]) * (f - k0[0]) / std::max(k1[0] - k0[0], 0.001f);
            break;
        }
    }
    lens = clamp(lens, 2.0f, 70.0f);
    float g = 1.0f;
    if (t > fade_start_) g = clamp(1.0f - (t - fade_start_) / std::max(fade_end_ - fade_start_, 0.001f), 0.001f, 1.0f);
    // Outside the spot's range `f` is 0 or 1, so the grip target is 0 there as well as in the
    // first 1% and last 5%.
    const float grip = f < 0.01f || f > 0.95f ? 0.0f : g;
    if (first_) {
        const auto set = [](CameraSpring& s, float value) {
            s.position = s.target = value;
            s.velocity = 0.0f;
        };
        set(swing_, -r);
        set(yaw_grip_, grip);
        set(pitch_grip_, grip);
        set(focus_pull_, focus_start_);
    } else {
        swing_.step(-r);
        yaw_grip_.step(grip);
        pitch_grip_.step(grip);
    }
    // Leads the car: a turn of 0.4 a frame and a 20 degree lens shift the heading 4 degrees the
    // way the car moves. The pitch likewise aims up to 3 degrees above it.
    const float H = wrap360(Y - 0.5f * lens * swing_.position);
    const float A = wrap360(-kDegree * p - 0.15f * lens * std::cos(p));
    if (!std::isfinite(H) || !std::isfinite(A) || !finite(E)) return false;
    float yaw = 0.0f, pitch = 0.0f;
    if (first_) {
        yaw_damper_.reset(H, damper_seed(draws_.next()));
        pitch_damper_.reset(A, damper_seed(draws_.next()));
        // A zoom shot starts 3 to 18 times wider than the framing asks for, and the spring below
        // then narrows it.
        point_lens_ = zoom_ ? clamp(lens * (3.0f + 15.0f * draws_.next()), 2.0f, 90.0f) : lens;
        lens_velocity_ = 0.0f;
        yaw = yaw_damper_.angle;
        pitch = pitch_damper_.angle;
    } else {
        yaw = yaw_damper_.step(H, yaw_grip_.position);
        pitch = pitch_damper_.step(A, pitch_grip_.position);
        // Damping 20 against stiffness 100 is critical, so the lens settles without swinging past.
        // The clamp further down limits one frame's change: from 60 degrees it may reach only 54.6
        // to 61.8.
        lens_velocity_ += (100.0f * (lens - point_lens_) - 20.0f * lens_velocity_) / 60.0f;
        pan_velocity_ += (30.0f * (0.0f - pan_) - 10.0f * pan_velocity_) / 60.0f;
        const float old = point_lens_;
        point_lens_ = clamp(std::max(point_lens_ + lens_velocity_ / 60.0f, 0.001f), 0.91f * old, 1.03f * old);
        pan_ += pan_velocity_ / 60.0f;
    }
    // `pan_` is added to the roll: it tilts the picture about the view axis and does not turn the
    // camera sideways.
    const float roll = pan_ + roll_.at(t);
    const float k = first_ ? focus_pull_.position : focus_pull_.step(2.0f);
    const float focus = clamp(R * clamp(k, 0.0f, 1.0f), 0.001f, 100000.0f);
    if (!std::isfinite(yaw) || !std::isfinite(pitch) || !std::isfinite(roll) || !std::isfinite(point_lens_)) return false;
    set_view(pose, E, yaw, pitch, roll);
    pose.fov = lens_fov(point_lens_);
    pose.depth_of_field = true;
    pose.f_number = point_f_number_;
    pose.focus = focus;
    return true;
}

bool DiveDirector::begin_fixed(const World& world, float shot, int variant) {
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    const Frame fr = frame_of(car);
    const Vec3 P = fr.origin;
    const Vec3 V = velocity_of(*car.state);
    const float W = car.box_max[0] - car.box_min[0];
    const float L = car.box_max[2] - car.box_min[2];
    fixed_lens_ = 50.0f + 30.0f * draws_.next();
    Vec3 eye;
    float yaw = 0.0f;
    if (variant == 0) {
        // Stands within a unit, along x and z, of where the car will be in at most half a second,
        // and looks from the car through that place.
        const float t = std::min((0.05f + 0.15f * draws_.next()) * shot, 0.5f);
        const float d3 = draws_.next();
        const float d4 = draws_.next();
        eye = add(add(P, mul(V, t)), Vec3{2.0f * d3 - 1.0f, 0.0f, 2.0f * d4 - 1.0f});
        yaw = 180.0f - kDegree * std::atan2(eye.x - P.x, eye.z - P.z) + 20.0f * draws_.next() - 10.0f;
    } else if (variant == 1) {
        const float t = (0.5f + 0.35f * draws_.next()) * shot;
        const Vec3 A = ahead_of(world, car, t);
        // Points back along the path, from where the car will be towards where it was 0.1 s
        // before. A car that hardly moves gives no direction, and the shot is refused.
        const Vec3 D = sub(ahead_of(world, car, std::max(t - 0.1f, 0.0f)), A);
        if (!(length(D) >= 0.001f)) return false;
        float n = 2.0f + 5.0f * draws_.next();
        if (draws_.next() < 0.5f) n = -n;
        Vec3 side{-D.z, 0.0f, D.x};
        side = mul(side, 1.0f / length(side));
        eye = add(A, mul(side, n));
        if (world.blocked && world.blocked(add(A, {0.0f, 1.0f, 0.0f}), add(eye, {0.0f, 1.0f, 0.0f})))
            eye = add(A, mul(sub(eye, A), 0.4f));
        yaw = 180.0f - kDegree * std::atan2(D.x, D.z) + 20.0f * draws_.next() - 10.0f;
        const float Yc = 180.0f - kDegree * std::atan2(P.x - eye.x, P.z - eye.z);
        // Refuses the shot when the car's present place lies outside the lens angle around the
        // view.
        if (!(std::fabs(wrap360(Yc - yaw + 180.0f) - 180.0f) <= fixed_lens_ / 2.0f)) return false;
    } else {
        const float d2 = draws_.next(), d3 = draws_.next(), d4 = draws_.next(), d5 = draws_.next();
        float x = W * (0.7f + 1.5f * d2);
        if (d4 < 0.5f) x = -x;
        float z = L * d3;
        if (d5 < 0.5f) z = -z;
        eye = add(add(P, mul(fr.right, x)), mul(fr.forward, z));
        const Vec3 A = ahead_of(world, car, 1.0f + 2.0f * draws_.next());
        const float half = fixed_lens_ / 2.0f;
        // Tells on which side of the line to A the car is. The view turns half the lens angle that
        // way, which leaves A half a lens angle off centre: with 60 degrees, by 30.
        const float turn = (P.z - eye.z) * (A.x - eye.x) - (P.x - eye.x) * (A.z - eye.z);
        yaw = 180.0f - kDegree * std::atan2(A.x - eye.x, A.z - eye.z) + (turn >= 0.0f ? half : -half);
    }
    float base = P.y;
    if (world.ground) {
        float ground = 0.0f;
        // No ground under the eye, or ground over 5 units above or below the car, refuses the
        // shot.
        if (!world.ground(eye, P.y + 3.0f, ground) || !(std::fabs(ground - P.y) <= 5.0f)) return false;
        base = ground;
    }
    const float a = draws_.next();
    const float b = draws_.next();
    eye.y = base + 0.1f + a + 0.6f * b;
    if (!finite(eye) || !std::isfinite(yaw)) return false;
    // Stored only after the last check, as `step` poses the shot from these fields alone and the
    // eye stays put.
    fixed_eye_ = eye;
    fixed_yaw_ = yaw;
    fixed_pitch_ = 20.0f * draws_.next() - 15.0f;
    fixed_roll_ = 30.0f * draws_.next() - 15.0f;
    kind_ = ShotKind::fixed;
    return true;
}

void DiveDirector::begin_on_board(const World& world, float) {
    kind_ = ShotKind::on_board;
    Car car;
    if (world.car && world.count > 0) car = world.car(focus_car_);
    std::vector<int> views;
    for (int i = 3; i <= 25; ++i)
        if (static_cast<std::size_t>(i) < car.mounts.size() && i != 5 && i != 20 && (car.mounts[static_cast<std::size_t>(i)].flags & 1u))
            views.push_back(i);
    const float u = draws_.next();
    if (u < 0.3f) board_view_ = 0;
    else if (u < 0.6f || views.empty()) board_view_ = 5;
    else board_view_ = views[static_cast<std::size_t>(draws_.below(static_cast<int>(views.size())))];
    // Views 0 and 5 get a lens of their own and may look back. For the others 0 marks that the
    // lens comes from the mount's pose.
    if (board_view_ == 0 || board_view_ == 5) {
        board_lens_ = 60.0f + 20.0f * draws_.next();
        behind_ = draws_.next() < 0.5f;
    } else {
        board_lens_ = 0.0f;
        behind_ = false;
    }
    rolling_ = draws_.next() < 0.4f;
    if (rolling_) {
        roll_.ease = eased(0.3f * draws_.next());
        roll_.to = 40.0f * draws_.next() - 20.0f;
        const float r2 = draws_.next();
        // Only views 14 to 17 roll during the shot; the others start at the final angle and hold
        // it. The draw is taken either way.
        roll_.from = board_view_ >= 14 && board_view_ <= 17 ? 40.0f * r2 - 20.0f : roll_.to;
        roll_.duration = 0.2f + 0.5f * draws_.next();
    }
    if (car.state) camera_.reset(*car.state);
}

bool DiveDirector::on_board_pose(const World& world, ViewPose& pose) {
    if (!world.car || world.count == 0) return false;
    const Car car = world.car(focus_car_);
    if (!car.state) return false;
    camera_.step(*car.state, 1.0f / 60.0f);
    const auto index = static_cast<std::size_t>(board_view_);
    // The mounts are read anew each frame, so a view whose mount is gone falls back to view 0 for
    // that frame.
    const int view = index >= car.mounts.size() || car.mounts[index].flags == 0 ? 0 : board_view_;
    ViewPose out = camera_.pose(*car.state, car.body, car.mounts, view, behind_);
    if (board_lens_ > 0.0f) out.fov = lens_fov(board_lens_);
    else if (view >= 2) out.fov = 2.0f * std::atan(std::tan(out.fov / 2.0f) * 1.4556166f);
    if (rolling_) {
        const float a = roll_.at(progress()) / kDegree, c = std::cos(a), s = std::sin(a);
        // Turns the right and up rows of the view matrix. The fourth column must turn too, or the
        // eye would move with the roll.
        for (int column = 0; column < 4; ++column) {
            float& right = out.view[4 * column];
            float& up = out.view[4 * column + 1];
            const float r = right, u = up;
            right = r * c + u * s;
            up = u * c - r * s;
        }
    }
    if (!std::isfinite(out.fov) || !std::all_of(out.view.m.begin(), out.view.m.end(), [](float x) { return std::isfinite(x); }))
        return false;
    pose = out;
    return true;
}

torv::render::DrawOptions::PostGrade DiveDirector::grade(const PostGrade& scene) const {
    // Until a cut has chosen a grade from loaded tables, the scene's own grade passes through.
    if (!grading_) return scene;
    PostGrade g = correction_grade({current_[0], current_[1], current_[2]}, current_[3], current_[4], current_[5], 220.0f);
    g.enabled = 1;
    return g;
}

float DiveDirector::Roll::at(float t) const {
    // `duration` is a share of the shot: at 0.5 the roll reaches `to` halfway and then holds it.
    const float span = duration > 0.001f ? duration : 0.001f;
    const float x = t / span;
    float y = ease.at(x);
    y = y > 0.0f ? (y < 1.0f ? y : 1.0f) : 0.0f;
    return from + (to - from) * y;
}

bool DiveDirector::load(std::span<const std::uint8_t> image, std::uint32_t base,
                        std::optional<std::span<const sim::ReleaseCode>> records) {
    const ProgramView view(image, base, records);
    // Filled aside and moved in at the end, so a failed load leaves the earlier tables in use.
    Tables t;
    for (int r = 0; r < kGradeRows; ++r) t.grades.push_back(grade_row(view, kGrades + kGradeRow * r));
    for (int r = 0; r < kRareGradeRows; ++r) t.rare_grades.push_back(grade_row(view, kRareGrades + kGradeRow * r));
    for (std::uint32_t i = 0; i < 3; ++i) t.pick[i] = word(view, kPick + 4 * i);
    for (std::size_t row = 0; row < 3; ++row)
        for (std::uint32_t i = 0; i < 9; ++i) t.weights[row][i] = word(view, kWeights[row] + 4 * i);

    if (!grades_valid(t.grades) || !grades_valid(t.rare_grades)) return false;
    for (const auto& row : t.weights) {
        float sum = 0.0f;
        for (float w : row) {
            if (!(w >= 0.0f && w < 10.0f)) return false;
            sum += w;
        }
        // A draw is below 1, so a row must cover at least 1. `begin_shot` subtracts just the first
        // eight weights; the ninth counts here as the share left for the point shot.
        if (!(sum >= 1.0f)) return false;
    }
    if (!(0.0f < t.pick[0] && t.pick[0] < t.pick[1] && t.pick[1] < t.pick[2])) return false;
    tables_ = std::move(t);
    return true;
}

} // namespace kelv::race
