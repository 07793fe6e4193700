/*
 * Plays a short scene with three men around a car, from waiting to their reaction to a result. The
 * constructor loads motions and models, start places the men and resets the scene, and set_result
 * lets the state machine in run_state leave its first state. Each step advances the men's motions,
 * then the state, the brightness and the camera, in that order. camera and add_items only report
 * or draw what the last step left, so step comes before them in a frame. Positions are worked out
 * in the car's axes and then turned and moved to the current place.
 */
#include "game/race/scenery/license_scene.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "game/car/car_file.h"
#include "game/mdls/model_set.h"
#include "game/race/visuals/car_visual_build.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::ByteView;
using torv::FormatError;

constexpr std::size_t kHeader = 20;
constexpr std::uint64_t kInfoMinimum = 88;
constexpr std::uint64_t kPartsMinimum = 88;
constexpr float kHeadingFactor = 1.0005072f;
constexpr float kManScale = 0.94f;
// 1 / 0.94, the inverse of kManScale; change the two together.
constexpr float kUnscale = 1.0638298f;

} // namespace

LicenseScene::LicenseScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> file,
                           const std::shared_ptr<const torv::texture_pack::Pack>& pack)
    : gpu_(gpu) {
    if (file.size() < kHeader) throw FormatError("license scene file too short");
    const ByteView v(file);
    const std::uint32_t staff_at = v.u32(4), camera_at = v.u32(8), set_at = v.u32(12), shadow_at = v.u32(16);
    // The shadow offset is left out of this check because the shadow is optional: 0 or an offset
    // outside the file just means none.
    if (staff_at >= file.size() || camera_at >= file.size() || set_at >= file.size())
        throw FormatError("license scene file: section out of range");
    staff_motions_ = SkeletonMotion::parse_all(file.subspan(staff_at), staff_names_);
    // Every name that start or run_state can ask for is looked up now, so a bad file fails on
    // loading and not in the middle of the scene. The row's upper bound is not known here; step
    // checks it.
    for (const auto* table : {&kStand, &kSuccess, &kFailed})
        for (const char* name : *table) {
            const auto found = staff_names_.find(name);
            if (found == staff_names_.end() || found->second.row < 0 || found->second.motion < 0 ||
                std::size_t(found->second.motion) >= staff_motions_.size())
                throw FormatError("license scene file: a man's motion is missing");
        }
    // Without camera motions the scene still runs, but camera returns false throughout.
    if (SkeletonMotion::is_motion(file.subspan(camera_at)))
        camera_motions_ = SkeletonMotion::parse_all(file.subspan(camera_at), camera_names_);
    staff_set_.build(gpu_, file.subspan(set_at), "license staff", "license scene file without its men", 3, pack);
    if (shadow_at != 0 && shadow_at < file.size() && mdls::is_mdls(file.subspan(shadow_at)))
        shadow_set_.build(gpu_, file.subspan(shadow_at), "license staff's shadow", "license scene file without its men",
                          3, pack);
}

// Fills only the seat and side fields; the front x and z values that place_men also needs must
// come from the caller. The two explicit errors are thrown before any field is written.
void LicenseScene::read_car_file(std::span<const std::uint8_t> car4, CarSizes& sizes) {
    const std::uint32_t info = car::CarFile::parse(car4).info;
    const ByteView v(car4);
    if (info == 0 || !v.has(info, kInfoMinimum)) throw FormatError("car file without an info block");
    const std::uint64_t parts = car_build::parts_block(car4, info, kPartsMinimum);
    if (parts == 0) throw FormatError("car file without a parts block");
    sizes.seat_x = v.f32(parts + 52);
    sizes.seat_z = v.f32(parts + 60);
    sizes.side_x = v.f32(parts + 76);
}

void LicenseScene::start(std::vector<Place> places, const CarSizes& sizes, Ground ground) {
    // place_men reads the places, sizes and ground, so all three are stored before it is called.
    // camera_counter_ is not reset, so a later start goes on to the next camera.
    places_ = std::move(places);
    sizes_ = sizes;
    ground_ = std::move(ground);
    result_ = state_ = previous_state_ = 0;
    timer_ = 0.0f;
    brightness_ = 1.0f;
    brightness_speed_ = 0.0f;
    camera_row_ = -1;
    camera_time_ = 0.0f;
    shot_valid_ = previous_valid_ = false;
    men_placed_ = false;
    active_ = !places_.empty();
    if (!active_) return;
    // With two or more places the men wait in view at place 1 and move to place 0 for the result;
    // with one place they stay hidden until then.
    men_placed_ = places_.size() >= 2;
    place_men(places_.size() >= 2 ? 1 : 0);
    for (std::size_t i = 0; i < 3; ++i) set_motion(i, kStand[i]);
}

void LicenseScene::set_result(bool passed) {
    // The first result holds until the next start; 1 is passed, 2 failed, 0 none yet.
    if (!active_ || result_ != 0) return;
    result_ = passed ? 1 : 2;
}

void LicenseScene::set_motion(std::size_t man, const std::string& row) {
    if (man >= men_.size()) return;
    StaffSlot& slot = men_[man];
    const auto found = staff_names_.find(row);
    // An unknown name gives row -1, which step and add_items skip.
    slot.row = found == staff_names_.end() ? -1 : found->second.row;
    slot.motion = found == staff_names_.end() ? 0 : found->second.motion;
    slot.time = 0.0f;
}

void LicenseScene::place_men(std::size_t index) {
    if (index >= places_.size()) return;
    const Place& p = places_[index];
    stand_ = {p.x, p.y, p.z};
    // The place's own height stands when there is no ground function or it finds nothing.
    if (float h = 0.0f; ground_ && ground_(p.x, p.z, h, nullptr)) stand_.y = h;
    stand_heading_ = p.heading + 3.14f;
    // s points to the seat's side of the car. With s = 1, right front x 0.75 and left front x
    // -0.75, the men stand at x 1.25, 1.5 and -1.5: two on the seat's side, one across.
    const float s = sizes_.seat_x >= sizes_.side_x ? 1.0f : -1.0f;
    const float near_x = s > 0.0f ? sizes_.right_front_x : sizes_.left_front_x;
    const float far_x = s > 0.0f ? sizes_.left_front_x : sizes_.right_front_x;
    const float far_z = s > 0.0f ? sizes_.left_front_z : sizes_.right_front_z;
    const std::array<std::array<float, 2>, 3> spots{{{near_x + 0.5f * s, sizes_.seat_z},
                                                     {near_x + 0.75f * s, sizes_.seat_z + 1.0f},
                                                     {far_x - 0.75f * s, far_z}}};
    const Mat4 turn = torv::render::rotate_y(stand_heading_);
    for (std::size_t i = 0; i < 3; ++i) {
        const float x = spots[i][0], z = spots[i][1];
        StaffSlot& man = men_[i];
        // The direction from the man to the seat in the car's axes, plus the car's heading, so
        // each man faces the seat.
        man.heading = std::atan2(-(x - sizes_.seat_x), -(z - sizes_.seat_z)) + stand_heading_;
        const Vec3 turned = turn.transform_point({x, 0.0f, z});
        man.position = {turned.x + stand_.x, 0.0f, turned.z + stand_.z};
        man.normal = {0.0f, 1.0f, 0.0f};
        float h = 0.0f;
        if (ground_ && ground_(man.position.x, man.position.z, h, &man.normal)) {
            man.position.y = h;
        } else {
            // Height and normal are both set again, so nothing a failed lookup wrote is kept.
            man.position.y = 0.0f;
            man.normal = {0.0f, 1.0f, 0.0f};
        }
    }
}

// Height at p of the plane through the origin with normal n; p.y is ignored. Normal (0.6, 0.8, 0)
// and p.x = 1 give -0.75. A vertical plane has no such height and gives 0.
float LicenseScene::shadow_rise(Vec3 n, Vec3 p) {
    if (n.y == 0.0f) return 0.0f;
    return std::fma(-n.x, p.x, -(n.z * p.z)) / n.y;
}

// Plays the sequence once, then repeats its last entry. With a last entry from 2 lasting 1.5 and a
// length of 3.5, t = 3.4 and dt = 0.2 give 2 + fmod(1.6, 1.5) = 2.1. A last entry without duration
// holds at its start.
float LicenseScene::advance(const SkeletonMotion::Sequence& sequence, float t, float dt) const {
    if (sequence.entries.empty() || !(sequence.length > 0.0f)) return t + dt;
    if (t + dt < sequence.length) return sequence.advance(t, dt, 1);
    const SkeletonMotion::Sequence::Entry& last = sequence.entries.back();
    const float s = last.start, l = last.duration;
    return l > 0.0f ? s + std::fmod(t + dt - s, l) : s;
}

// No shadow is drawn until this has been called once; start does not clear it.
void LicenseScene::set_shadow_shift(Vec3 shift) {
    shadow_shift_ = shift;
    shadow_shift_set_ = true;
}

// Called only once a result is set. At most one state changes per call, and time beyond a limit is
// dropped with the timer.
void LicenseScene::run_state(float dt, bool& came_out) {
    switch (state_) {
    case 0:
        timer_ += dt;
        if (timer_ >= 2.0f) {
            state_ = 1;
            timer_ = 0.0f;
            // Half a unit per second over the 2 seconds of state 1 takes the brightness from 1 to
            // 0, so the men are moved while the picture is dark.
            brightness_speed_ = -0.5f;
        }
        return;
    case 1:
        timer_ += dt;
        if (timer_ >= 2.0f) {
            state_ = 2;
            timer_ = 0.0f;
            place_men(0);
            men_placed_ = true;
            for (std::size_t i = 0; i < 3; ++i) set_motion(i, result_ == 1 ? kSuccess[i] : kFailed[i]);
            const auto found = camera_names_.find(kCameras[std::size_t(camera_counter_ % 3)]);
            // Row -1 makes step_camera give no shot; the men still play.
            camera_row_ = found == camera_names_.end() ? -1 : found->second.row;
            camera_time_ = 0.0f;
            camera_counter_ = (camera_counter_ + 1) % 3;
            brightness_speed_ = 1.0f;
            // True for the one step of the cut, and passed on as step's result.
            came_out = true;
        }
        return;
    case 2:
        timer_ += dt;
        if (timer_ >= 1.0f) {
            state_ = 3;
            timer_ = 0.0f;
        }
        return;
    default:
        return;
    }
}

bool LicenseScene::step(float dt) {
    if (!active_) return false;
    // Motions advance before run_state, so those it sets are first drawn at time 0. The camera is
    // stepped afterwards and has already moved by dt.
    for (StaffSlot& man : men_) {
        if (man.row < 0 || man.motion < 0 || std::size_t(man.motion) >= staff_motions_.size()) continue;
        const SkeletonMotion& motion = staff_motions_[std::size_t(man.motion)];
        if (std::size_t(man.row) >= motion.sequences.size()) continue;
        man.time = advance(motion.sequences[std::size_t(man.row)], man.time, dt);
    }
    previous_state_ = state_;
    bool came_out = false;
    if (result_ != 0) run_state(dt, came_out);
    brightness_ = std::clamp(brightness_ + dt * brightness_speed_, 0.0f, 1.0f);
    step_camera(dt);
    return came_out;
}

void LicenseScene::step_camera(float dt) {
    // The old shot moves down before any early return, so a step without a shot also clears the
    // current flag. On the step of the cut the previous shot is therefore still invalid.
    previous_shot_ = shot_;
    previous_valid_ = shot_valid_;
    shot_valid_ = false;
    if (state_ < 2 || camera_motions_.empty()) return;
    const SkeletonMotion& motion = camera_motions_[0];
    if (camera_row_ < 0 || std::size_t(camera_row_) >= motion.sequences.size()) return;
    camera_time_ = advance(motion.sequences[std::size_t(camera_row_)], camera_time_, dt);
    SkeletonMotion::Camera view;
    view.view_angle = 1.0f;
    if (!motion.camera(motion.pose(camera_row_, camera_time_, 0.0f), view)) return;
    const Mat4 turn = torv::render::rotate_y(stand_heading_);
    const auto v3 = [](const std::array<float, 3>& a) { return Vec3{a[0], a[1], a[2]}; };
    const auto placed = [&](const std::array<float, 3>& a) {
        const Vec3 r = turn.transform_point(v3(a));
        return Vec3{r.x + stand_.x, r.y + stand_.y, r.z + stand_.z};
    };
    const Vec3 eye = placed(view.eye), target = placed(view.target);
    // A direction, so it is turned but not moved to the stand.
    const Vec3 up = turn.transform_point(v3(view.up));
    shot_.eye = eye;
    shot_.view = torv::render::look_at(eye, target, up);
    shot_.fov = view.view_angle;
    shot_valid_ = true;
}

// On false the caller's shot is left untouched.
bool LicenseScene::camera(CameraShot& shot, bool previous) const {
    if (!(previous ? previous_valid_ : shot_valid_)) return false;
    shot = previous ? previous_shot_ : shot_;
    return true;
}

void LicenseScene::add_items(std::vector<torv::render::DrawItem>& items) {
    if (!active_ || !men_placed_ || !gpu_) return;
    for (std::size_t i = 0; i < men_.size(); ++i) {
        const StaffSlot& man = men_[i];
        if (man.row < 0 || man.motion < 0 || std::size_t(man.motion) >= staff_motions_.size()) continue;
        const SkeletonMotion& motion = staff_motions_[std::size_t(man.motion)];
        // Applied right to left: scale, turn, then move.
        const Mat4 m = torv::render::translate(man.position) *
                       torv::render::rotate_y(man.heading * kHeadingFactor) *
                       torv::render::scale({kManScale, kManScale, kManScale});
        const auto nodes = motion.nodes(motion.pose(man.row, man.time, 0.0f), Mat4{});
        if (shadow_shift_set_ && shadow_set_.skinned >= 0) {
            // The world shift along the man's own x and z axes. These columns of m include the
            // 0.94 scale.
            float a = shadow_shift_.x * m[0] + shadow_shift_.z * m[2];
            float b = shadow_shift_.x * m[8] + shadow_shift_.z * m[10];
            cut_shadow_shift(a, b);
            // Back to world axes; kUnscale removes the scale that the second use of m adds. The
            // offset gives shadow_rise the ground's height there, so the flattened shadow follows
            // the slope.
            const Vec3 offset{(m[8] * b + a * m[0]) * kUnscale, 0.0f, (m[10] * b + a * m[2]) * kUnscale};
            const float c = shadow_rise(man.normal, offset);
            shadow_set_.draw(gpu_, i, m * shadow_flattening(a, c, b), nodes, items, scratch_);
        }
        staff_set_.draw(gpu_, i, m, nodes, items, scratch_);
    }
}

} // namespace kelv::race
