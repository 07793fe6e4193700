/*
 * Runs a six-man pit crew for each car: the men's places and animation, the wheels they swap, the
 * air hoses and a scripted camera. The constructor reads motions and models, set_car() gives each
 * car its measures, and place_car() turns a simulation state into the input of step(). step()
 * compares the car's stage with the last one, moves the places, the six clocks and the camera, and
 * leaves the results in that car's Stop. add_items() and camera() read that Stop afterwards, so
 * they show the last step. One random sequence is shared by all cars, so the order of the draws
 * affects what follows.
 */
#include "game/race/scenery/pit_scene.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"
#include "game/car/car_file.h"
#include "game/mdls/model_set.h"
#include "game/race/visuals/car_visual.h"
#include "game/race/visuals/car_visual_build.h"
#include "game/sim/state/simulation.h"

#include <algorithm>
#include <cmath>

namespace kelv::race {

namespace {

using torv::ByteView;
using torv::FormatError;

constexpr std::size_t kHeader = 20;
constexpr const char* kRefusal = "pit file without its crew";
constexpr std::uint64_t kInfoMinimum = 88;
// The furthest field read from the parts block is point_b, 12 bytes at 184, and 184 + 12 = 196.
constexpr std::uint64_t kPartsMinimum = 196;

// Headings in radians built from 3.1415: half of it is 1.57075 and one and a half times it is
// 4.71225. wheel_frame() uses its own, finer quarter turn.
constexpr float kQuarter = 1.57075f;
constexpr float kHalf = 3.1415f;
constexpr float kThreeQuarters = 4.7122498f;
// The length of the release and fix windows, one sixth of a second.
constexpr float kWindow = 0.16666666f;
// Per tyre man, the delay from the start of his "release" or "fix" entry to the moment when the
// wheel leaves or joins the car.
constexpr std::array<float, 4> kReleaseOffsets{0.71666664f, 1.2666667f, 0.39999998f, 0.48333332f};
constexpr std::array<float, 4> kFixOffsets{1.9f, 2.4333332f, 2.1666667f, 2.35f};

// Pairs an event channel in a man's motion with the name handed to the caller's callback.
struct EventName {
    const char* motion;
    const char* callback;
};
constexpr std::array<EventName, 4> kEvents{{{"wheel_gun", "wheelgun"},
                                            {"wheel_nut", "dropnut"},
                                            {"tire_sound2", "droptire"},
                                            {"jack_up", "jackup"}}};

// A section's offset, or 0 when it is absent (0, or at or past the end).
std::uint32_t section(std::span<const std::uint8_t> file, std::uint64_t at) {
    // The word is returned as read; the constructor compares it with the file size before using
    // it.
    return ByteView(file).u32(at);
}

// Men 0 to 3 serve the wheel of the same index, even on the left and odd on the right, front pair
// first. Man 4 refuels, and man 5 takes his cue from the tyre men.
bool tyre_man(int crew) { return crew <= 3; }

// A sway pair (position, speed) driven by a channel's acceleration.
void sway(float& p, float& v, float accel, float dt) {
    // Small accelerations count as none, so that channel noise does not keep the cable moving.
    if (std::fabs(accel) < 0.01f) accel = 0.0f;
    // A damped spring: a = accel - 10 p - 2.59 v. A steady acceleration of 5 therefore comes to
    // rest at p = 0.5. The speed is updated before the position, which uses the new speed.
    float a = std::fma(p, -10.0f, accel);
    a = std::fma(v, -2.59f, a);
    v = std::fma(dt, a, v);
    p = std::fma(dt, v, p);
    // At the end of its travel the cable stops dead; without clearing the speed it would keep
    // pushing against the limit.
    if (std::fabs(p) >= 1.0f) {
        p = p < 0.0f ? -1.0f : 1.0f;
        v = 0.0f;
    }
}

} // namespace

// Crew motions and the model set are required, cameras and shadows optional. The motion indices
// must be filled before the window loop, because motion_of() and row_of() look them up.
PitScene::PitScene(torv::render::GpuContext* gpu, std::span<const std::uint8_t> file,
                   const std::shared_ptr<const torv::texture_pack::Pack>& pack)
    : gpu_(gpu) {
    if (file.size() < kHeader) throw FormatError("pit file too short");
    const std::uint32_t crew_at = section(file, 4);
    const std::uint32_t camera_at = section(file, 8);
    const std::uint32_t set_at = section(file, 12);
    const std::uint32_t shadow_at = section(file, 16);
    if (crew_at >= file.size() || set_at >= file.size()) throw FormatError("pit file: section out of range");

    std::map<std::string, SkeletonMotion::Name> names;
    crew_motions_ = SkeletonMotion::parse_all(file.subspan(crew_at), names);
    for (std::size_t i = 0; i < kSequences.size(); ++i) {
        // kSequences is in crew order, so entry i becomes man i's motion and row. A name that is
        // absent or points outside the motions refuses the file.
        const auto found = names.find(kSequences[i]);
        if (found == names.end() || found->second.row < 0 || found->second.motion < 0 ||
            std::size_t(found->second.motion) >= crew_motions_.size())
            throw FormatError("pit file: a crew's motion is missing");
        motions_[i] = {found->second.motion, found->second.row};
    }
    // Finds when each tyre man lets go of the old wheel and fixes the new one. For man 0 a
    // "release" entry starting at 2.0 gives a window from about 2.717 to 2.883. If a name occurs
    // twice in the row, the later entry wins.
    for (int j = 0; j < 4; ++j) {
        const SkeletonMotion& motion = motion_of(j);
        const SkeletonMotion::Sequence& row = row_of(j);
        ReleaseFix& w = windows_[std::size_t(j)];
        for (const SkeletonMotion::Sequence::Entry& entry : row.entries) {
            if (entry.name == "release") {
                w.release_start = entry.start + kReleaseOffsets[std::size_t(j)];
                w.release_end = w.release_start + kWindow;
            } else if (entry.name == "fix") {
                w.fix_start = entry.start + kFixOffsets[std::size_t(j)];
                w.fix_end = w.fix_start + kWindow;
            }
        }
        // Measures how far along z the new tyre is held in the row's first pose, with no size
        // blend. wheel_frame() scales the hold against this distance to suit the tyre's width.
        const auto nodes = motion.nodes(motion.pose(motions_[std::size_t(j)].row, 0.0f, 0.0f), Mat4{});
        if (const auto tire = nodes.find("tire1"); tire != nodes.end()) w.tire_reach = tire->second[14];
    }

    // Data here that is not a motion means no cameras: the list stays empty and step_camera()
    // returns before making a shot.
    if (camera_at != 0 && camera_at < file.size() && SkeletonMotion::is_motion(file.subspan(camera_at)))
        camera_motions_ = SkeletonMotion::parse_all(file.subspan(camera_at), camera_names_);

    crew_set_.build(gpu_, file.subspan(set_at), "pit crew", kRefusal, 6, pack);
    if (shadow_at != 0 && shadow_at < file.size() && mdls::is_mdls(file.subspan(shadow_at)))
        shadow_set_.build(gpu_, file.subspan(shadow_at), "pit crew's shadow", kRefusal, 6, pack);
}

// Fills value, the three points and from_file, and leaves the wheel and body sizes alone; these
// have to come from the caller. Throws when the info or parts block is missing or too short.
void PitScene::read_car_file(std::span<const std::uint8_t> car4, CarSizes& sizes) {
    const std::uint32_t info = car::CarFile::parse(car4).info;
    const ByteView v(car4);
    if (info == 0 || !v.has(info, kInfoMinimum)) throw FormatError("car file without an info block");
    const std::uint64_t parts = car_build::parts_block(car4, info, kPartsMinimum);
    if (parts == 0) throw FormatError("car file without a parts block");
    const auto f3 = [&](std::uint64_t at) { return std::array<float, 3>{v.f32(at), v.f32(at + 4), v.f32(at + 8)}; };
    sizes.value = v.u16(info);
    sizes.point_a = f3(parts + 172);
    sizes.point_b = f3(parts + 184);
    sizes.point_c = f3(parts + 52);
    // Set last, after the reads. step_camera() chooses a refuelling view only for sizes marked
    // this way.
    sizes.from_file = true;
}

void PitScene::place_car(Car& car, const CarVisual& visual, const CarState& state) {
    place_car(car, visual.body_matrix(state), state);
}

// Copies the pose part of a Car from the simulation state. Box, stop position, stage, kind and
// service are not touched, so the caller sets them separately.
void PitScene::place_car(Car& car, const Mat4& body, const CarState& state) {
    const auto v3 = [](const std::array<float, 3>& a) { return Vec3{a[0], a[1], a[2]}; };
    car.body = body;
    car.position = v3(state.position);
    car.axis_x = v3(state.side);
    car.axis_y = v3(state.up);
    // The car's frame has z pointing backwards, hence the negated forward vector; points ahead of
    // the car have negative z throughout this code.
    car.axis_z = {-state.forward[0], -state.forward[1], -state.forward[2]};
    car.velocity = v3(state.velocity);
    for (std::size_t w = 0; w < 4; ++w) {
        const auto& wheel = state.wheels[w];
        // Takes the wheel's offset from the body's origin and projects it on the body's three axis
        // columns. For a body matrix without scale this undoes body, so that body * wheel_local
        // gives the wheel's world position again.
        const float dx = wheel.position[0] - body[12];
        const float dy = wheel.position[1] - body[13];
        const float dz = wheel.position[2] - body[14];
        const auto dot = [&](int c) { return std::fma(dz, body[4 * c + 2], std::fma(dx, body[4 * c], dy * body[4 * c + 1])); };
        car.wheel_local[w] = {dot(0), dot(1), dot(2)};
        car.wheel_steer[w] = wheel.steer;
        car.wheel_spin[w] = wheel.spin_angle;
    }
}

void PitScene::set_car(std::size_t index, const CarSizes& sizes) {
    // Grows the list as needed and keeps the state of a stop already there. step() passes over
    // cars beyond this list, so each car needs its set_car() first.
    if (index >= stops_.size()) stops_.resize(index + 1);
    stops_[index].sizes = sizes;
}

void PitScene::reset() {
    for (Stop& stop : stops_) {
        // The sizes outlive a reset, since they belong to the car and not to the stop; phases,
        // clocks, skips and the camera choice return to their defaults.
        const CarSizes sizes = stop.sizes;
        stop = Stop{};
        stop.sizes = sizes;
    }
    refuelling_player = false;
}

float PitScene::random(float a, float b) {
    // A linear congruential step, then the low 8 bits are dropped and the rest scaled by 2^-24. A
    // state of 0x80000000 gives r = 0.5, so random(0.1, 0.25) returns about 0.175. Each call
    // advances the shared state, so adding or moving a call changes the later draws.
    random_state_ = random_state_ * 151048969u + 1u;
    const float r = static_cast<float>(random_state_ >> 8) * 0x1p-24f;
    return std::fma(b - a, r, a);
}

const SkeletonMotion& PitScene::motion_of(int crew) const {
    return crew_motions_[std::size_t(motions_[std::size_t(crew)].motion)];
}

const SkeletonMotion::Sequence& PitScene::row_of(int crew) const {
    static const SkeletonMotion::Sequence none;
    const SkeletonMotion& motion = motion_of(crew);
    const std::int32_t row = motions_[std::size_t(crew)].row;
    // A row outside the motion, a negative one included, yields a shared empty sequence, so
    // callers can use the reference without a test.
    return std::size_t(row) < motion.sequences.size() ? motion.sequences[std::size_t(row)] : none;
}

// Translates the car's stage into the numbered step that a man's row should play towards; -1 means
// no step. It reads the skip and tire_done flags, so these must be up to date.
std::int32_t PitScene::number(const Stop& stop, int crew) const {
    const std::int32_t s = stop.stage;
    if (s < 1 || s > 5) return -1;
    if (tyre_man(crew)) return s == 1 ? 0 : s == 2 ? 1 : 2;
    if (crew == 4) {
        if (s <= 2) return 0;
        // During stage 3 the fuel man waits at 0, holds at 1 while fuel flows, and goes to 2 once
        // it has stopped after having started.
        if (s == 3) return stop.car.refuelling ? 1 : stop.refuelled ? 2 : 0;
        return 2;
    }
    if (s == 1) return 0;
    bool done = true;
    // Man 5 waits for the tyre men: a skipped man counts as finished. With all four finished he
    // gets 2 before stage 5; otherwise 1 in stages 2 and 3, and 3 from stage 4.
    for (int i = 0; i < 4; ++i) done = done && (stop.crew[std::size_t(i)].skip || stop.crew[std::size_t(i)].tire_done);
    if (s < 5 && done) return 2;
    return s > 3 ? 3 : 1;
}

// Puts each tyre man at the outer face of his wheel, half a tyre width out from its centre, with
// the two sides facing opposite ways. Wheels 0 and 1 use the front width, 2 and 3 the rear width.
void PitScene::working_places(Stop& stop) {
    const float hf = stop.sizes.wheels[0] / 2.0f, hr = stop.sizes.wheels[1] / 2.0f;
    const auto& w = stop.car.wheel_local;
    const std::array<float, 4> x{w[0].x - hf, w[1].x + hf, w[2].x - hr, w[3].x + hr};
    for (std::size_t i = 0; i < 4; ++i) {
        stop.crew[i].place = {x[i], 0.0f, w[i].z};
        stop.crew[i].heading = i % 2 == 0 ? kQuarter : kThreeQuarters;
    }
}

void PitScene::waiting_places(Stop& stop) {
    const float hf = stop.sizes.wheels[0] / 2.0f, hr = stop.sizes.wheels[1] / 2.0f;
    const auto& w = stop.car.wheel_local;
    for (std::size_t i = 0; i < 4; ++i) {
        stop.crew[i].place = {0.0f, 0.0f, w[i].z};
        stop.crew[i].heading = i % 2 == 0 ? kQuarter : kThreeQuarters;
    }
    // The outermost tyre face on each side over both axles, so a waiting man stays clear of the
    // wider one.
    const float left = std::min(w[2].x - hr, w[0].x - hf);
    const float right = std::max(w[1].x + hf, w[3].x + hr);
    if (stop.sizes.value & 0x10) {
        stop.crew[0].place.x = left - 1.0f;
        stop.crew[2].place.x = left - 1.0f;
        stop.crew[1].place.x = right + random(0.1f, 0.25f);
    } else {
        // The front man waits nearer than the rear man. With left at -0.9, man 0 stands between
        // -1.0 and -1.15 and man 2 between -1.5 and -1.6.
        stop.crew[0].place.x = left - random(0.1f, 0.25f);
        stop.crew[1].place.x = right + random(0.1f, 0.25f);
        stop.crew[2].place.x = left - random(0.6f, 0.7f);
    }
    stop.crew[3].place.x = right + random(0.6f, 0.7f);
}

// Finds the fuel man's place from the strongest horizontal direction of point_b; he stands on the
// side it points away from. The tyre men's places must already be set, because side_z() keeps him
// clear of them.
void PitScene::fuel_place(Stop& stop, bool waiting) {
    const CarSizes& z = stop.sizes;
    CrewSlot& man = stop.crew[4];
    const float a = z.point_b[0], c = z.point_b[2];
    // m is the larger of |a| and |c|, and the branches below compare it with the very values it
    // was taken from, so exact equality works. With point_b = (-0.9, 0, 0.2), m is 0.9 = -a and he
    // goes to the right side. On a tie the earlier branch wins.
    const float m = std::max(std::max(-a, -c), std::max(a, c));
    // Drawn even when he is not waiting, so each call uses one number of the shared sequence.
    const float r = random(0.0f, 1.0f);
    const float reach = std::fma(0.100000024f, r, 1.0999999f);
    const auto side_z = [&](float g, float h, float& theta) {
        const float l = z.point_a[2];
        float o = l;
        // Keeps him 0.45 from both tyre men, moving him to 0.5 from the one he crowds, or midway
        // if that brings him back to the first. With men at -1.3 and 1.3 and the filler at 1.1 he
        // moves to 0.8.
        if (std::fabs(o - g) < 0.45f) o = l > g ? g + 0.49999997f : g - 0.49999997f;
        if (std::fabs(o - h) < 0.45f) o = o > h ? h + 0.49999997f : h - 0.49999997f;
        if (std::fabs(o - g) < 0.45f) o = (g + h) * 0.5f;
        // Having been moved, he turns back towards the filler, by at most 30 degrees either way.
        // In the case of 0.8 against 1.1 the angle is -1.25 and is cut to -0.52.
        theta = std::clamp(std::atan2(o - l, 0.1f), -0.5235833f, 0.5235833f);
        return o;
    };
    if (m == -a) {
        float theta = 0.0f;
        const float zf = side_z(stop.crew[1].place.z, stop.crew[3].place.z, theta);
        const float x = z.sizes[2] * 0.5f + 0.1f;
        man.place = {waiting ? (x + 0.1f) + reach : x, 0.0f, zf};
        man.heading = kThreeQuarters - theta;
    } else if (m == -c) {
        if (waiting) {
            const Vec3 w3 = stop.car.wheel_local[3];
            man.place = {(w3.x + 0.1f) + reach, 0.0f, w3.z + 0.75f};
            man.heading = kThreeQuarters;
        } else {
            man.place = {z.point_a[0], 0.0f, z.sizes[1] + 0.1f};
            man.heading = kHalf;
        }
    } else if (m == a) {
        float theta = 0.0f;
        const float zf = side_z(stop.crew[0].place.z, stop.crew[2].place.z, theta);
        const float x = z.sizes[2] * -0.5f - 0.1f;
        man.place = {waiting ? (x - 0.1f) - reach : x, 0.0f, zf};
        man.heading = theta + kQuarter;
    } else if (waiting) {
        man.place = {z.point_a[0], 0.0f, (-0.1f - z.sizes[0]) - reach};
        man.heading = 0.0f;
    }
}

// A small state machine for where the crew stands: 0 idle, 1 needs the box, 2 waiting, 4 working,
// 5 leaving. One call makes at most one move, apart from 0 running on into 1.
void PitScene::place(Stop& stop, std::int32_t stage) {
    const Car& car = stop.car;
    switch (stop.phase) {
    case 0:
        if (stage != 0) return;
        stop.phase = 1;
        stop.stop_spin = {};
        // Runs on so that the waiting places are taken in the same call if the box is already
        // known; otherwise phase 1 tries again at the next call.
        [[fallthrough]];
    case 1:
        if (!car.has_box) return;
        stop.origin = car.box_position;
        stop.origin_heading = car.box_heading;
        // Tyre men first: fuel_place() reads their z and, on one branch, shares the space beside
        // wheel 3.
        waiting_places(stop);
        fuel_place(stop, true);
        stop.crew[5].place = {std::max(stop.sizes.sizes[2] * 0.5f, 1.708f), 0.0f, -1.0f - stop.sizes.sizes[0]};
        stop.crew[5].heading = 0.0f;
        stop.phase = 2;
        return;
    case 2:
        if (stage < 2) return;
        // Only x and z follow the car. The height and heading stay those of the box, so the crew
        // stands on the box's ground and not on the car's moving body.
        stop.origin.x = car.body[12];
        stop.origin.z = car.body[14];
        // Freezes the roll angle at which the wheels stopped; the wheels in the men's hands keep
        // it.
        stop.stop_spin = car.wheel_spin;
        working_places(stop);
        fuel_place(stop, false);
        stop.phase = 4;
        return;
    case 4:
        // Recorded at each call up to stage 3 and then left alone, so stop_body and stop_wheels
        // hold the last pose before the car leaves. wheel_frame() puts the old wheels there
        // afterwards.
        if (stage >= 1 && stage <= 3) {
            stop.origin.x = car.body[12];
            stop.origin.z = car.body[14];
            stop.stop_body = car.body;
            stop.stop_wheels = car.wheel_local;
        } else {
            stop.phase = 5;
        }
        return;
    case 5:
        stop.phase = 0;
        return;
    default:
        return;
    }
}

float PitScene::blend_of(const Stop& stop, int crew) const {
    if (!tyre_man(crew)) return 0.0f;
    const float radius = stop.sizes.wheels[2 + std::size_t(crew / 2)];
    // Turns the tyre's diameter into a weight between the motion's two sizes: 0.827 or more gives
    // 0, 0.456 or less gives 1. A radius of 0.32 gives (0.64 - 0.456) / -0.371 + 1, about 0.5.
    const float b = std::fma(radius, 2.0f, -0.45599997f) / -0.371f + 1.0f;
    return std::clamp(b, 0.0f, 1.0f);
}

SkeletonMotion::Pose PitScene::pose_of(const Stop& stop, int crew) const {
    const float time = stop.crew[std::size_t(crew)].time;
    return motion_of(crew).pose(motions_[std::size_t(crew)].row, time, blend_of(stop, crew));
}

// Moves one man's clock towards step n and returns false for a skipped man, whose clock stands
// still. Cables sway for every car, but events are reported for the player's car alone.
bool PitScene::advance(std::size_t j, Stop& stop, int crew, std::int32_t n, float dt, std::size_t player,
                       const Events& events) {
    CrewSlot& slot = stop.crew[std::size_t(crew)];
    if (slot.skip) return false;
    const SkeletonMotion& motion = motion_of(crew);
    const std::int32_t row = motions_[std::size_t(crew)].row;
    const float t0 = slot.time;
    slot.time = row_of(crew).advance(t0, dt, n);
    if (tyre_man(crew)) {
        const SkeletonMotion::Pose pose = motion.pose(row, slot.time, blend_of(stop, crew));
        auto& cable = stop.cable[std::size_t(crew)];
        sway(cable[0], cable[1], motion.named("cable_accel_x", pose, 0.0f), dt);
        sway(cable[2], cable[3], motion.named("cable_accel_z", pose, 0.0f), dt);
    }
    if (j == player && events)
        for (const EventName& e : kEvents)
            if (motion.events(row, e.motion, t0, slot.time, dt) > 0.0f) events(e.callback);
    return true;
}

// Per car the order matters: stage change, places, skip requests, men, camera. The men's numbers
// depend on the flags set before them, and the camera reads tire_done after the men have moved.
void PitScene::step(std::span<const Car> cars, std::size_t player, float dt, const Events& events) {
    refuelling_player = false;
    for (std::size_t j = 0; j < cars.size() && j < stops_.size(); ++j) {
        Stop& stop = stops_[j];
        stop.car = cars[j];
        stop.previous_stage = stop.stage;
        stop.stage = stop.car.stage;
        if (stop.stage != stop.previous_stage) {
            // A request made during stage 1 takes effect here, at the next stage change; until
            // then the man goes on playing his row.
            for (CrewSlot& slot : stop.crew) slot.skip = slot.skip_request;
            // The stage jumped instead of rising by one. The clocks are set to the start of each
            // man's step and the places are walked through from 0: a jump from 0 to 3 runs stages
            // 0, 1, 2 and 3 in turn. The 64-bit sum cannot overflow at the largest stage.
            if (stop.stage != 0 && std::int64_t{stop.stage} != std::int64_t{stop.previous_stage} + 1) {
                for (int i = 0; i < 6; ++i) stop.crew[std::size_t(i)].time = row_of(i).start_of(number(stop, i));
                // Stages past 4 all act alike and the phases settle within five calls, so a
                // far stage walks no further than 8.
                for (std::int32_t k = 0; k <= std::min(stop.stage, 8); ++k) place(stop, k);
            }
        }
        place(stop, stop.stage);

        const std::uint8_t kind = stop.car.kind;
        // Not on the step that goes from 0 to 1, but from the next one on while stage 1 lasts.
        // Requests are only set here, and are cleared when the stage leaves 1 to 5.
        if (stop.stage == 1 && stop.previous_stage != 0 && (kind == 2 || kind == 3 || kind == 4)) {
            if (kind == 4) {
                for (CrewSlot& slot : stop.crew) slot.skip_request = true;
            } else {
                const std::uint16_t s = stop.car.service;
                const auto bit = [s](int b) { return (s >> b) & 1u; };
                // Two readings of the service bits. With bits 0 and 4 clear, bits 6, 7 and 8 keep
                // the front pair, rear pair and fuel man: 0x40 leaves men 2, 3 and 4 out.
                // Otherwise bit 1 or 2 keeps all tyre men, and bit 1 or 3 the fuel man.
                if (!bit(0) && !bit(4)) {
                    if (!bit(6)) stop.crew[0].skip_request = stop.crew[1].skip_request = true;
                    if (!bit(7)) stop.crew[2].skip_request = stop.crew[3].skip_request = true;
                    if (!bit(8)) stop.crew[4].skip_request = true;
                } else {
                    if (!bit(1) && !bit(2))
                        for (std::size_t i = 0; i < 4; ++i) stop.crew[i].skip_request = true;
                    if (!bit(1) && !bit(3)) stop.crew[4].skip_request = true;
                }
            }
        }

        for (int i = 0; i < 6; ++i) {
            CrewSlot& slot = stop.crew[std::size_t(i)];
            const std::size_t u = std::size_t(i);
            // Outside a stop all is put back for the next one. slot.skip is not cleared here; it
            // follows the request at the next stage change.
            if (stop.stage < 1 || stop.stage > 5) {
                slot.time = 0.0f;
                slot.skip_request = false;
                slot.tire_done = false;
                if (i == 4) stop.refuelled = false;
                if (tyre_man(i)) {
                    stop.old_wheel[u] = 1.0f;
                    stop.new_wheel[u] = 0.0f;
                    stop.cable[u] = {};
                }
                continue;
            }
            const std::int32_t n = number(stop, i);
            const SkeletonMotion::Sequence& row = row_of(i);
            if (tyre_man(i)) {
                if (!slot.tire_done) {
                    // A tyre counts as done once the clock has passed the "tire_end" entry: the
                    // entries before the active one are searched. The pointer test works because
                    // at() returns an entry of this same row. The flag stays set until the stop is
                    // over.
                    if (const auto* active = row.at(slot.time))
                        for (const auto& entry : row.entries) {
                            if (&entry == active) break;
                            if (entry.name == "tire_end") slot.tire_done = true;
                        }
                }
                const ReleaseFix& w = windows_[u];
                const float t = slot.time;
                // Falls from 1 to 0 across the release window: with a window from 2.717 to 2.883,
                // a clock at 2.8 gives 0.5. It is read before advance() moves the clock.
                stop.old_wheel[u] = t < w.release_start ? 1.0f
                                    : t < w.release_end ? (w.release_end - t) / (w.release_end - w.release_start)
                                                        : 0.0f;
                stop.new_wheel[u] = t < w.fix_start ? 0.0f
                                    : t < w.fix_end     ? 1.0f - (w.fix_end - t) / (w.fix_end - w.fix_start)
                                                        : 1.0f;
                advance(j, stop, i, n, dt, player, events);
            } else if (i == 4) {
                if (stop.car.refuelling) stop.refuelled = true;
                bool moves = true;
                const auto* active = row.at(slot.time);
                if (active && active->name == "refuel") {
                    const float s0 = active->start, s1 = active->start + active->duration;
                    if (n >= 2) {
                        // On leaving, the time is mirrored about the entry's end: a man 0.6 short
                        // of it resumes 0.6 past it. That skips the rest of the entry; dt is taken
                        // off ahead of the advance() below.
                        slot.time = std::fma(s1 - slot.time, 2.0f, slot.time) - dt;
                    } else {
                        // The filler's height decides how far into the entry he stops. A height of
                        // 0.145 gives k = 0.5, so an entry from 3 to 4 holds at 3.5. The clamp
                        // keeps the hold inside the entry.
                        const float height = (stop.car.position.y + stop.sizes.point_a[1]) + -0.612f;
                        const float k = std::clamp(height / 0.28999996f, 0.01f, 0.98999995f);
                        const float hold = std::fma(s1 - s0, k, s0);
                        if (hold < slot.time) {
                            // Past the hold the clock is not advanced, so he stays in that pose.
                            // For the player's car the public flag is raised; step() clears it at
                            // the start of each call.
                            moves = false;
                            if (j == player) refuelling_player = true;
                        }
                    }
                }
                if (moves) advance(j, stop, i, n, dt, player, events);
                // The event is sent on both edges, when refuelling starts and when it ends. The
                // state is kept for every car, but only the player's is reported, and not when the
                // man is skipped.
                const bool oiltank = n == 1;
                if (oiltank != stop.oiltank_state) {
                    stop.oiltank_state = oiltank;
                    if (j == player && !slot.skip && events) events("oiltank");
                }
            } else {
                advance(j, stop, i, n, dt, player, events);
            }
        }
        step_camera(stop, dt);
    }
}

namespace {

// With skip_only it asks whether all four tyre men are left out; without it, a finished tyre
// counts as well.
bool all_tyres(const PitScene::Stop& stop, bool skip_only) {
    for (std::size_t i = 0; i < 4; ++i)
        if (!stop.crew[i].skip && (skip_only || !stop.crew[i].tire_done)) return false;
    return true;
}

// The z term fused onto the x term fused onto the y product.
float dot3(const PitScene::Vec3& d, const PitScene::Vec3& a) {
    return std::fma(d.z, a.z, std::fma(d.x, a.x, d.y * a.y));
}

PitScene::Vec3 plus(PitScene::Vec3 a, PitScene::Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

PitScene::Vec3 turned(float heading, PitScene::Vec3 p) {
    const torv::render::Vec3 r = torv::render::rotate_y(heading).transform_point(p);
    return r;
}

} // namespace

// Picks the camera row's step from the stage and the distance to the box; -1 means no camera. It
// depends on camera_phase, the number chosen last time.
std::int32_t PitScene::camera_number(const Stop& stop, bool& restart) const {
    restart = false;
    const std::int32_t s = stop.stage;
    const Vec3 p = stop.car.position, b = stop.car.box_position;
    const float dx = p.x - b.x, dy = p.y - b.y, dz = p.z - b.z;
    const float d2 = std::fma(dz, dz, std::fma(dx, dx, dy * dy));
    const std::int32_t last = stop.camera_phase;
    if (s < 1) return -1;
    if (s == 1) {
        if (stop.camera_restart || last == 8) return 8;
        // 4 is the approach and 8 follows within 5 units of the box, but only after a step on 4.
        // Once reached, 8 is kept even if the car moves off again.
        return d2 <= 25.0f && last == 4 ? 8 : 4;
    }
    // After the stop the view lasts while the car is within 30 units of the box. After a -1 it
    // does not come back.
    if (s >= 5) return d2 <= 900.0f && last != -1 ? 20 : -1;
    const std::int32_t n = all_tyres(stop, false) ? 16 : s == 2 ? 12 : 14;
    // With no tyre man at work the row jumps straight to the new step instead of playing on to it.
    restart = n != last && all_tyres(stop, true);
    return n;
}

// Takes a point or direction from the frame that the motion names into the world: 0 the moving
// car, 1 the box, 2 to 5 a wheel, 6 around point_c, 7 the car as it stood at the cut. Another
// number returns false and leaves out unset.
bool PitScene::camera_point(const Stop& stop, std::int32_t frame, Vec3 p, bool direction, Vec3& out) const {
    const Car& car = stop.car;
    const auto live = [&](Vec3 q) {
        const Vec3 r{std::fma(q.z, car.axis_z.x, std::fma(q.x, car.axis_x.x, q.y * car.axis_y.x)),
                     std::fma(q.z, car.axis_z.y, std::fma(q.x, car.axis_x.y, q.y * car.axis_y.y)),
                     std::fma(q.z, car.axis_z.z, std::fma(q.x, car.axis_x.z, q.y * car.axis_y.z))};
        return direction ? r : plus(r, car.position);
    };
    switch (frame) {
    case 0:
        out = live(p);
        break;
    case 1:
        out = direction ? turned(car.box_heading, p) : plus(turned(car.box_heading, p), car.box_position);
        break;
    case 2:
    case 3:
    case 4:
    case 5: {
        const std::size_t w = std::size_t(frame - 2);
        if (direction) {
            out = turned(stop.shot_heading, p);
        } else {
            // Wheel frames use the car's x and z from the cut, but the box's ground plus the tyre
            // radius for height, so the view does not rise with a jacked-up car.
            const float radius = stop.sizes.wheels[2 + w / 2];
            out = plus(turned(stop.shot_heading, plus(p, stop.camera_wheels[w])),
                       {stop.shot_position.x, car.box_position.y + radius, stop.shot_position.z});
        }
        break;
    }
    case 6: {
        const auto& v = stop.sizes.point_c;
        out = direction ? live(p)
                        : live({p.x + v[0], std::min(p.y + (v[1] + 1.0f), 1.625f), p.z + v[2]});
        break;
    }
    case 7:
        out = direction ? turned(stop.shot_heading, p) : plus(turned(stop.shot_heading, p), stop.shot_position);
        break;
    default:
        return false;
    }
    if (direction) {
        // Directions are made unit length; one that is nearly zero is left as it is, to avoid
        // dividing by almost nothing.
        const float l2 = dot3(out, out);
        if (!(l2 < 9.999999e-05f)) {
            const float l = std::sqrt(l2);
            out = {out.x / l, out.y / l, out.z / l};
        }
    }
    return true;
}

void PitScene::step_camera(Stop& stop, float dt) {
    // The last shot is put aside before the new one is made, for camera() with previous set.
    // shot_valid goes back to true only at the end, so each early return below means no picture
    // for this step.
    stop.previous_shot = stop.shot;
    stop.previous_valid = stop.shot_valid;
    stop.shot_valid = false;
    if (camera_motions_.empty()) return;
    const Car& car = stop.car;
    // Chosen once and kept until reset(), so the sizes must be final before the car's first step.
    if (!stop.camera_chosen) {
        stop.camera_chosen = true;
        const CarSizes& z = stop.sizes;
        const float a = z.point_b[0], c = z.point_b[2];
        const float m = std::max(std::max(-a, -c), std::max(a, c));
        std::string name = "pitcam_tire_unknown_seq";
        if (z.from_file && !(z.value & 0x8)) {
            // Uses the same strongest-direction test as fuel_place(), so the view matches the side
            // where the man stands. With point_b mostly towards -x and point_a at z = 1.2 the name
            // is pitcam_fuel_RR_seq.
            const bool front = z.point_a[2] < 0.0f;
            if (z.value & 0x4) name = "pitcam_fuel_unknown_seq";
            else if (m == -a) name = front ? "pitcam_fuel_FR_seq" : "pitcam_fuel_RR_seq";
            else if (m == -c) name = "pitcam_fuel_R_seq";
            else if (m == a) name = front ? "pitcam_fuel_FL_seq" : "pitcam_fuel_RL_seq";
            else name = "pitcam_fuel_F_seq";
        }
        auto found = camera_names_.find(name);
        if (found == camera_names_.end()) found = camera_names_.find("pitcam_tire_unknown_seq");
        stop.camera_row = found == camera_names_.end() ? -1 : found->second.row;
        for (std::size_t w = 0; w < 4; ++w) {
            // body may differ from position and axes, so the wheels go through the world and are
            // measured again along the car's axes, the frame in which camera_point() uses them.
            const Vec3 world = car.body.transform_point(car.wheel_local[w]);
            const Vec3 d{world.x - car.position.x, world.y - car.position.y, world.z - car.position.z};
            stop.camera_wheels[w] = {dot3(d, car.axis_x), dot3(d, car.axis_y), dot3(d, car.axis_z)};
        }
    }
    const SkeletonMotion& motion = camera_motions_[0];
    if (stop.camera_row < 0 || std::size_t(stop.camera_row) >= motion.sequences.size()) return;
    const SkeletonMotion::Sequence& row = motion.sequences[std::size_t(stop.camera_row)];
    if (stop.stage == 1 && car.kind == 3) stop.camera_restart = true;
    bool restart = false;
    const std::int32_t n = camera_number(stop, restart);
    stop.camera_phase = n;
    if (n < 0) {
        stop.camera_time = 0.0f;
        stop.camera_step_start = -1.0f;
        stop.camera_shot_id = -1;
        stop.camera_restart = false;
        return;
    }
    stop.camera_time = restart ? row.start_of(n) : row.advance(stop.camera_time, dt, n);
    const SkeletonMotion::Sequence::Entry* entry = row.at(stop.camera_time);
    if (!entry || entry->clips.empty()) return;
    // A new entry of the row has begun, recognised by its start time; the variant is drawn once
    // and held until the entry changes.
    if (entry->start != stop.camera_step_start) {
        stop.camera_step_start = entry->start;
        const std::size_t c = entry->clips.size();
        if (c >= 2) {
            const float r = random(0.0f, 1.0f);
            // With two or more clips the first is passed over. Four clips and r = 0.7 give 0.7 * 3
            // = 2.1, so 2, and variant 3. The remainder keeps the index in range if the product
            // rounds up to c - 1.
            const auto k = static_cast<std::int64_t>((r + 0.0f) * static_cast<float>(c - 1));
            stop.camera_variant = static_cast<std::int32_t>(k % std::int64_t(c - 1)) + 1;
        } else {
            stop.camera_variant = 0;
        }
    }
    const std::int32_t v = entry->clips[std::size_t(stop.camera_variant)];
    if (v != stop.camera_shot_id) {
        // A change of clip is a cut: heading and position are frozen here for frames 2 to 5 and 7,
        // and the counter lets a reader of the shot notice it.
        stop.camera_shot_id = v;
        stop.shot_heading = std::atan2(car.axis_z.x, car.axis_z.z);
        stop.shot_position = car.position;
        ++stop.shot.cut;
    }
    const SkeletonMotion::Pose pose =
        motion.pose(stop.camera_row, stop.camera_time, static_cast<float>(stop.camera_variant));
    SkeletonMotion::Camera view;
    view.view_angle = 1.0f;
    if (!motion.camera(pose, view)) return;
    const auto frame = [&](const char* name) {
        // Frame numbers are stored as float channels; adding 0.5 before the cast rounds them, so
        // 1.9999 becomes 2. An absent channel counts as 0, the car's frame.
        return torv::saturate_cast<std::int32_t>(motion.named(name, pose, 0.0f) + 0.5f);
    };
    const std::int32_t e = frame("CameraCoord"), t = frame("TargetCoord");
    const auto v3 = [](const std::array<float, 3>& a) { return Vec3{a[0], a[1], a[2]}; };
    Vec3 eye, target, up;
    if (!camera_point(stop, e, v3(view.eye), false, eye) || !camera_point(stop, t, v3(view.target), false, target) ||
        !camera_point(stop, e, v3(view.up), true, up))
        return;
    // During the approach step 4 the clock, variant and cut are kept up, but no shot is given.
    if (n < 5) return;
    for (std::size_t axis = 0; axis < 2; ++axis) {
        // On each step, with a chance of 0.15, the sway gets a new goal between -1 and 1, then
        // closes 4 percent of the gap (0.1 * 0.4). The rate is per call and does not depend on dt.
        if (random(0.0f, 1.0f) < 0.15f) stop.sway_target[axis] = random(0.0f, 1.0f) * 2.0f - 1.0f;
        stop.sway[axis] = std::fma((stop.sway_target[axis] - stop.sway[axis]) * 0.1f, 0.4f, stop.sway[axis]);
    }
    // The sway grows with the view angle, so it takes up a similar share of the picture at each
    // zoom. It is applied after look_at, as a turn of the camera itself.
    const float s = (view.view_angle * 1.4f) / 80.0f;
    stop.shot.eye = eye;
    stop.shot.view = torv::render::rotate_x(s * std::clamp(stop.sway[0], -1.0f, 1.0f)) *
                     torv::render::rotate_y(s * std::clamp(stop.sway[1], -1.0f, 1.0f)) *
                     torv::render::look_at(eye, target, up);
    stop.shot.fov = view.view_angle;
    stop.shot_valid = true;
}

// Builds the world matrix of one wheel handled by the crew: side 0 is the wheel coming off, side 1
// the one going on. Returns false when that wheel is not to be drawn now.
bool PitScene::wheel_frame(const Stop& stop, int w, int side, Mat4& out) const {
    using torv::render::rotate_x;
    using torv::render::rotate_y;
    using torv::render::translate;
    if (w < 0 || w > 3) return false;
    const std::size_t u = std::size_t(w);
    const CrewSlot& man = stop.crew[u];
    const std::int32_t s = stop.stage;
    const Car& car = stop.car;
    const Vec3 p = car.wheel_local[u];
    const float width = stop.sizes.wheels[u / 2];
    constexpr float kLift = 0.45999995f;
    constexpr float kRight = 1.5707964f;
    // A skipped man's wheel appears as side 1 during stage 3 alone. Otherwise the new wheel shows
    // in stages 1 to 3 and the old one from stage 3, so both are visible in stage 3.
    if (man.skip ? !(side == 1 && s == 3) : (s < 1 || (side == 0 ? s < 3 : s > 3))) return false;
    Mat4 base;
    if (side == 0) {
        // The old wheel follows the live body in stage 3, then stays where the car last stood, so
        // it does not drive off with the car.
        base = s == 3 ? car.body * translate({p.x, p.y - kLift, p.z})
                      : stop.stop_body * translate({stop.stop_wheels[u].x, stop.stop_wheels[u].y - kLift, stop.stop_wheels[u].z});
    } else if (s == 3) {
        const Vec3 t{car.body[12], car.body[13], car.body[14]};
        // Turns the body about its own origin until its heading is the crew's. The new wheel keeps
        // the car's height and tilt but lines up with the man holding it.
        base = translate(t) * rotate_y(stop.origin_heading - std::atan2(car.body[8], car.body[10])) *
               translate({-t.x, -t.y, -t.z}) * car.body * translate({p.x, p.y - kLift, p.z});
    } else if (s == 2) {
        base = translate({car.body[12], stop.origin.y, car.body[14]}) * rotate_y(stop.origin_heading) *
               translate({p.x, 0.0f, p.z});
    } else {
        base = translate(stop.origin) * rotate_y(stop.origin_heading) * translate({p.x, 0.0f, p.z});
    }
    Mat4 hold;
    if (man.skip) {
        // Gives back the lift taken from the base: p.y - 0.46 + 0.46 leaves the wheel at its own
        // height on the car.
        hold = translate({0.0f, kLift, 0.0f});
    } else {
        const SkeletonMotion& motion = motion_of(w);
        const auto nodes = motion.nodes(pose_of(stop, w), Mat4{});
        const auto node = nodes.find(side == 1 ? "tire1" : "tire0");
        if (node == nodes.end()) return false;
        hold = node->second;
        const float reach = windows_[u].tire_reach;
        // Adjusts the distance for the tyre's width: with reach 0.5 and width 0.309 the factor is
        // 0.45 / 0.5 = 0.9. A reach of 0 is left alone, since it would be divided by.
        if (side == 1 && reach != 0.0f) hold[14] *= (reach + (0.25899997f - width)) / reach;
    }
    // Turns to the man's side, applies his hold about a point half a width off the wheel's centre,
    // and turns back. With an identity hold a left wheel ends unturned and a right one turned half
    // round.
    out = base * rotate_y(w % 2 == 0 ? kRight : -kRight) * translate({0.0f, 0.0f, width / 2.0f}) * hold *
          translate({0.0f, 0.0f, -width / 2.0f}) * rotate_y(-kRight);
    // The share of the car's steering the wheel takes: the old one loses it during release, the
    // new one gains it during fixing.
    const float g = man.skip ? 1.0f : side == 0 ? stop.old_wheel[u] : stop.new_wheel[u];
    if (g > 0.0f) out = out * rotate_y(-(car.wheel_steer[u] * g));
    const float spin = man.skip ? car.wheel_spin[u] : stop.stop_spin[u];
    // Right wheels are turned half round by the step above, so their spin has the opposite sign to
    // roll the same way.
    out = out * rotate_x(w % 2 == 0 ? -spin : spin);
    return true;
}

// Builds one mesh of all hoses, each from an overhead anchor down to the ground and up to a man's
// gun. Guns without their flag are left out; with none left it returns false.
bool PitScene::hose_mesh(const Stop& stop, const std::array<Vec3, 4>& guns, const std::array<bool, 4>& flags,
                         torv::scene::Mesh& mesh) const {
    using Channel = SkeletonMotion::Channel;
    constexpr std::array<float, 4> kAnchors{-1.5f, 1.5f, -1.375f, 1.375f};
    const Car& car = stop.car;
    const Mat4 place = torv::render::translate(car.stop_position) * torv::render::rotate_y(car.stop_heading);
    mesh = {};
    mesh.name = "hoses";
    const auto unit = [](Vec3 v) {
        const float l = std::sqrt(dot3(v, v));
        return Vec3{v.x / l, v.y / l, v.z / l};
    };
    for (std::size_t i = 0; i < 4; ++i) {
        if (!flags[i]) continue;
        const Vec3 g = guns[i];
        const float a = kAnchors[i];
        const auto anchor = [&](int r) {
            return std::fma(place[r], a, 2.125f * place[4 + r]) + place[8 + r] * 0.0f + place[12 + r];
        };
        const Vec3 A{anchor(0), anchor(1), anchor(2)};
        // The two inner points lie 40 and 60 percent of the way from anchor to gun, seen from
        // above.
        float c1x = std::fma(0.6f, A.x, 0.4f * g.x), c1z = std::fma(0.6f, A.z, 0.4f * g.z);
        float c2x = std::fma(0.4f, A.x, 0.6f * g.x), c2z = std::fma(0.4f, A.z, 0.6f * g.z);
        float sx = stop.cable[i][0] * 6.24f, sz = stop.cable[i][2] * 6.24f;
        if (sx != 0.0f || sz != 0.0f) {
            float dx = g.x - A.x, dz = g.z - A.z;
            const float d2 = std::fma(dz, dz, dx * dx);
            if (d2 >= 9.999999e-05f) {
                const float l = std::sqrt(d2);
                dx /= l;
                dz /= l;
            }
            if (d2 < 0.0024999995f) {
                // Within 0.01 of the anchor the fade would turn negative: no sway there.
                const float fade = std::max((d2 - 9.999999e-05f) / 0.0023999994f, 0.0f);
                sx *= fade;
                sz *= fade;
            }
            // Turns the sway into the hose's own direction: for a hose running along +z it is
            // added unchanged as (sx, sz). The point nearer the gun takes half of it.
            const float u = std::fma(dz, sx, dx * sz), v = dz * sz - dx * sx;
            c1x += u;
            c1z += v;
            c2x += u * 0.5f;
            c2z += v * 0.5f;
        }
        const auto flat = [](float start, float c1, float c2, float end) {
            Channel c;
            c.start_time = 0.0f;
            c.start_value = start;
            // Three curve pieces ending at 0.4, 0.6 and 1.0, passing through c1 and c2; the middle
            // one is close to a straight line between them.
            c.pieces = {{start, 0.5f * c1 + 0.5f * start, 0.4f, c1},
                        {0.333f * c2 + 0.667f * c1, 0.666f * c2 + 0.334f * c1, 0.6f, c2},
                        {0.5f * c2 + 0.5f * end, end, 1.0f, end}};
            return c;
        };
        const Channel cx = flat(A.x, c1x, c2x, g.x), cz = flat(A.z, c1z, c2z, g.z);
        const float ground = car.box_position.y + 0.02f;
        Channel cy;
        cy.start_value = A.y;
        // The height falls from the anchor to 0.02 above the box's ground, stays there from 0.4 to
        // 0.6, then rises to the gun.
        cy.pieces = {{ground, 0.1f * A.y + 0.9f * ground, 0.4f, ground},
                     {0.333f * ground + 0.667f * ground, 0.666f * ground + 0.334f * ground, 0.6f, ground},
                     {0.9f * ground + 0.1f * g.y, ground, 1.0f, g.y}};
        std::array<Vec3, 24> points;
        for (std::size_t j = 0; j < 24; ++j) {
            // 24 points make 23 spans of 1/23 each; the last is set to exactly 1 so that the hose
            // ends at the gun in spite of rounding.
            const float t = j == 23 ? 1.0f : static_cast<float>(j) * 0.043478258f;
            points[j] = {cx.at(t), cy.at(t), cz.at(t)};
        }
        const auto first = static_cast<std::uint32_t>(mesh.vertices.size());
        Vec3 q1{1.0f, 0.0f, 0.0f}, q2{0.0f, 0.0f, -1.0f};
        for (std::size_t j = 0; j < 24; ++j) {
            // The last point has no next one and reuses the previous point's directions.
            if (j < 23) {
                const Vec3 step{points[j + 1].x - points[j].x, points[j + 1].y - points[j].y,
                                points[j + 1].z - points[j].z};
                if (dot3(step, step) > 0.0f) {
                    const Vec3 d = unit(step);
                    // Picks a vector at right angles to d without a zero result where possible: d
                    // = (0, 1, 0) gives (-1, 0, 0). For d along z the old q1's x serves. The cross
                    // product then gives the second direction.
                    const Vec3 n = d.x != 0.0f   ? Vec3{-d.y, d.x, 0.0f}
                                   : d.y != 0.0f ? Vec3{0.0f, -d.z, d.y}
                                                 : Vec3{q1.x, 0.0f, 0.0f};
                    // A fallback without length keeps the previous pair.
                    const float n2 = dot3(n, n);
                    if (n2 > 0.0f && std::isfinite(n2)) {
                        q1 = unit(n);
                        q2 = {d.y * q1.z - d.z * q1.y, d.z * q1.x - d.x * q1.z, d.x * q1.y - d.y * q1.x};
                    }
                }
            }
            const Vec3 pt = points[j];
            // Four vertices per point, 0.01 to either side along q1 and q2, which form two
            // crossing ribbons visible from all round.
            for (const auto& [q, sign] : {std::pair{q1, 1.0f}, std::pair{q1, -1.0f}, std::pair{q2, 1.0f}, std::pair{q2, -1.0f}}) {
                torv::scene::Vertex v;
                v.position = {pt.x + sign * 0.01f * q.x, pt.y + sign * 0.01f * q.y, pt.z + sign * 0.01f * q.z};
                v.normal = {0.0f, 1.0f, 0.0f};
                v.uv = {0.0f, 0.0f};
                v.color = 0xCC000000u;
                mesh.vertices.push_back(v);
            }
        }
        for (std::uint32_t j = 1; j < 24; ++j) {
            // Each span joins its four vertices to the next four, one quad per ribbon. A hose has
            // 96 vertices, so a second one starts at index 96 and first shifts its indices.
            const std::uint32_t b = first + 4 * (j - 1);
            for (const std::uint32_t z : {b, b + 2})
                mesh.indices.insert(mesh.indices.end(), {z, z + 1, z + 4, z + 1, z + 5, z + 4});
        }
    }
    if (mesh.indices.empty()) return false;
    torv::scene::Primitive primitive;
    primitive.index_count = static_cast<std::uint32_t>(mesh.indices.size());
    primitive.texture = -1;
    primitive.flags = 0x29;
    mesh.primitives = {primitive};
    return true;
}

bool PitScene::camera(std::size_t car, CameraShot& shot, bool previous) const {
    if (car >= stops_.size()) return false;
    const Stop& stop = stops_[car];
    // shot is left untouched when there is no valid picture, so callers must look at the result.
    if (!(previous ? stop.previous_valid : stop.shot_valid)) return false;
    shot = previous ? stop.previous_shot : stop.shot;
    return true;
}

void PitScene::set_shadow_shift(Vec3 shift) {
    shadow_shift_ = shift;
    shadow_shift_set_ = true;
}

void PitScene::add_hoses(std::vector<torv::render::DrawItem>& items, const Stop& stop, const std::array<Vec3, 4>& guns,
                         const std::array<bool, 4>& flags) {
    if (!gpu_ || !hose_mesh(stop, guns, flags, hose_scratch_)) return;
    const std::span<const torv::scene::Mesh> meshes(&hose_scratch_, 1);
    // The models are built from the first hoses that appear; later calls rewrite the geometry of
    // the second one. If that update is refused, no hoses are drawn.
    if (!hose_models_[0]) {
        torv::scene::Model model;
        model.name = "pit hoses";
        model.meshes = {hose_scratch_};
        model.compute_bounds();
        hose_models_[0] = std::make_unique<torv::render::GpuModel>(*gpu_, model, false);
        hose_models_[1] = std::make_unique<torv::render::GpuModel>(*gpu_, *hose_models_[0]);
    }
    if (!hose_models_[1]->update_geometry(meshes)) return;
    torv::render::DrawItem item;
    // The item holds a plain pointer into this scene, so the scene must live until the items are
    // drawn.
    item.gpu_model = hose_models_[1].get();
    items.push_back(item);
}

// Appends the draw items of one car's crew and hoses, and hands its wheels back as matrices for
// the caller to draw. Neither list is cleared here.
void PitScene::add_items(std::vector<torv::render::DrawItem>& items, std::vector<Wheel>& wheels, std::size_t car) {
    using torv::render::rotate_y;
    using torv::render::translate;
    if (car >= stops_.size()) return;
    const Stop& stop = stops_[car];
    // Nothing is drawn until the camera has passed the approach step, which matches the steps for
    // which step_camera() can give a shot.
    if (stop.stage < 1 || stop.camera_phase < 5) return;
    const Mat4 s = translate(stop.origin) * rotate_y(stop.origin_heading);
    std::array<Vec3, 4> guns{};
    std::array<bool, 4> flags{};
    for (int i = 0; i < 6; ++i) {
        const CrewSlot& man = stop.crew[std::size_t(i)];
        if (stop.stage > 5 || man.skip) continue;
        const Mat4 m = s * translate(man.place) * rotate_y(man.heading) * torv::render::scale({0.94f, 0.94f, 0.94f});
        const auto nodes = motion_of(i).nodes(pose_of(stop, i), Mat4{});
        if (tyre_man(i))
            if (const auto gun = nodes.find("gun"); gun != nodes.end()) {
                const Mat4& g = gun->second;
                const auto row = [&](int r) {
                    // The gun's position in the world, the translation column of m * g, which
                    // hose_mesh() needs for the hose's end.
                    return m[r] * g[12] + m[4 + r] * g[13] + m[8 + r] * g[14] + m[12 + r] * g[15];
                };
                guns[std::size_t(i)] = {row(0), row(1), row(2)};
                flags[std::size_t(i)] = true;
            }
        if (shadow_shift_set_ && shadow_set_.skinned >= 0) {
            // The shift is given in world directions and is projected on the man's x and z axes,
            // because the flattening is applied inside his own frame, to the right of m.
            float u = m[0] * shadow_shift_.x + m[2] * shadow_shift_.z;
            float v = m[8] * shadow_shift_.x + m[10] * shadow_shift_.z;
            cut_shadow_shift(u, v);
            shadow_set_.draw(gpu_, std::size_t(i), m * shadow_flattening(u, 0.0f, v), nodes, items, scratch_);
        }
        crew_set_.draw(gpu_, std::size_t(i), m, nodes, items, scratch_);
    }
    // After the loop, since the gun positions are gathered there; skipped men leave their flag
    // false and so get no hose.
    add_hoses(items, stop, guns, flags);
    for (int w = 0; w < 4; ++w)
        for (int side = 0; side < 2; ++side) {
            Mat4 matrix;
            if (wheel_frame(stop, w, side, matrix)) wheels.push_back({w, matrix});
        }
}

} // namespace kelv::race
