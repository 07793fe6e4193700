// Turning a stepped race into sound and pictures: present, render with collect and draw_view,
// the draw options, the driver skeletons, the music markers and the pit scene's side.

#include "game/race/world/race_world.h"

#include "engine/base/log.h"
#include "engine/ui/ui.h"
#include "game/db/parts.h"
#include "game/db/spec_db.h"
#include "game/race/scenery/course_env.h"
#include "game/sound/music_index.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace kelv {
namespace {

using torv::LogLevel;
using torv::render::DrawItem;
using torv::render::Mat4;
using torv::render::Vec3;
namespace ee = torv::ee;

constexpr float kFrame = 1.0f / 60.0f;
// Used by collect when the course has no fog or its fog gives no draw distance.
constexpr float kDefaultDistance = 750.0f;
// The level of detail scale at a 90 degree field of view, where tan(fov / 2) is 1, for a picture
// of the reference height. A full view 720 high doubles it to 853.33.
constexpr float kLodBase = 426.66666f;
constexpr float kReferenceHeight = 360.0f;
// Half a turn, added to a crew spot's heading so that the car's stop heading points the opposite
// way.
constexpr float kCrewTurn = 3.1415f;

Vec3 vec(const race::CarState::V3& v) { return {v[0], v[1], v[2]}; }

// The colour an item keeps through the brightness scale: only unfixed items are divided.
void scale_items(std::vector<DrawItem>& items, std::size_t from, float scale) {
    // Starts at from, so a caller can scale just the items it has appended. Pinned items keep
    // their tint.
    for (std::size_t i = from; i < items.size(); ++i) {
        if (items[i].pinned) continue;
        for (int c = 0; c < 3; ++c) items[i].tint[static_cast<std::size_t>(c)] /= scale;
    }
}

// Zero, negative, infinite and NaN scales are refused, as dividing by them would ruin the colours.
// 1 is refused because it changes nothing.
bool usable_scale(float scale) { return scale > 0.0f && scale != 1.0f && std::isfinite(scale); }

// Goes together with scale_items: the fog colour must be divided by the same scale as the items it
// blends with. The clear colour is left undivided.
void divide_options(torv::render::DrawOptions& options, float scale) {
    options.brightness = scale;
    for (float& c : options.fog_color) c /= scale;
}

// A quaternion (x, y, z, w) of the rotation whose columns are side, up and forward.
std::array<float, 4> quaternion(const race::CarState& s) {
    // Named by row and column: the three axes are the columns, so each row gathers one coordinate
    // of side, up and forward.
    const float m00 = s.side[0], m01 = s.up[0], m02 = s.forward[0];
    const float m10 = s.side[1], m11 = s.up[1], m12 = s.forward[1];
    const float m20 = s.side[2], m21 = s.up[2], m22 = s.forward[2];
    const float trace = m00 + m11 + m22;
    std::array<float, 4> q{0, 0, 0, 1};
    // Each branch divides by a k built from a component that is large for that rotation, which
    // keeps the divisor away from zero. With the identity the trace is 3, k is 4 and w comes out
    // as 1. After a half turn the trace is -1, and the largest diagonal entry picks the branch
    // instead.
    if (trace > 0) {
        const float k = std::sqrt(trace + 1.0f) * 2.0f;
        q = {(m21 - m12) / k, (m02 - m20) / k, (m10 - m01) / k, 0.25f * k};
    } else if (m00 > m11 && m00 > m22) {
        const float k = std::sqrt(1.0f + m00 - m11 - m22) * 2.0f;
        q = {0.25f * k, (m01 + m10) / k, (m02 + m20) / k, (m21 - m12) / k};
    } else if (m11 > m22) {
        const float k = std::sqrt(1.0f + m11 - m00 - m22) * 2.0f;
        q = {(m01 + m10) / k, 0.25f * k, (m12 + m21) / k, (m02 - m20) / k};
    } else {
        const float k = std::sqrt(1.0f + m22 - m00 - m11) * 2.0f;
        q = {(m02 + m20) / k, (m12 + m21) / k, 0.25f * k, (m10 - m01) / k};
    }
    // One NaN or infinite part, as from broken axes, turns the whole result into the identity
    // rotation.
    for (float& v : q)
        if (!std::isfinite(v)) return {0, 0, 0, 1};
    return q;
}

// The share of nine lines of sight around the sun direction, spaced by `spacing` radians, that
// the occluder leaves clear within 6000 m.
float sun_visibility(const torv::race::Occluder& occluder, const Vec3& eye, const Vec3& sun, float spacing) {
    const float length = std::sqrt(sun.x * sun.x + sun.y * sun.y + sun.z * sun.z);
    // Written as a negated test so that a NaN length is caught as well as zero. Without a
    // direction the sun counts as fully clear.
    if (!(length > 0.0f)) return 1.0f;
    const Vec3 d{sun.x / length, sun.y / length, sun.z / length};
    // Two axes across the direction.
    Vec3 a{d.z, 0.0f, -d.x};
    float la = std::sqrt(a.x * a.x + a.z * a.z);
    // With the sun straight overhead or below, the horizontal axis vanishes, and x stands in for
    // it to avoid dividing by zero.
    if (la < 1e-6f) a = {1, 0, 0}, la = 1;
    a = {a.x / la, a.y / la, a.z / la};
    // The cross product of two unit vectors at right angles, so b has unit length without being
    // normalised.
    const Vec3 b{d.y * a.z - d.z * a.y, d.z * a.x - d.x * a.z, d.x * a.y - d.y * a.x};
    int clear = 0;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j) {
            // A three by three grid around the sun, its middle line aimed straight at it. Each
            // line is normalised again, since the offset lengthens it. With five of the nine clear
            // the result is 5 / 9, about 0.56.
            Vec3 p{d.x + (a.x * i + b.x * j) * spacing, d.y + (a.y * i + b.y * j) * spacing,
                   d.z + (a.z * i + b.z * j) * spacing};
            const float lp = std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z);
            p = {p.x / lp, p.y / lp, p.z / lp};
            if (!occluder.blocked({eye.x, eye.y, eye.z}, {p.x, p.y, p.z}, 6000.0f)) ++clear;
        }
    return static_cast<float>(clear) / 9.0f;
}

// The gate of the car's fitted transmission part; no lever movement without its row.
race::posture::GearLayout fitted_gear_layout(db::SpecDb* db, const sim::Equipment& equipment) {
    const std::int64_t id = equipment.part(sim::place::gear);
    // Without a database or a fitted part the default layout is returned.
    if (!db || id == sim::kNoPart) return {};
    // The part id packs two 32-bit numbers, upper and lower half, which part_row takes separately.
    // The unsigned copy keeps the shift from dragging a sign bit along.
    const auto bits = static_cast<std::uint64_t>(id);
    return race::posture::gear_layout(
        db::part_row(*db, static_cast<std::uint32_t>(bits >> 32), static_cast<std::uint32_t>(bits)));
}

} // namespace

// Turns a car's kind and hold timer into the stage the pit scene plays. For kind 3, 721 gives 1,
// 720 down to 645 gives 2, 644 to 60 gives 3 and 59 to 1 gives 4. At 0 the service bits decide: 1
// with work still set, 5 with none. Kinds other than 2, 3 and 4 give 0.
int pit_stage_of(int kind, std::uint16_t timer, std::uint16_t service) {
    switch (kind) {
    case 2: return 1;
    case 3:
        // Must come before the test for 645 and above, which would otherwise take 721 as stage 2.
        if (timer == 721) return 1;
        if (timer == 0) return service != 0 ? 1 : 5;
        if (timer >= 645) return 2;
        if (timer >= 60) return 3;
        return 4;
    case 4: return 5;
    default: return 0;
    }
}

// Compares squared distances, which order the same as real ones and need no root. Returns -1 for
// an empty list, so callers must test before indexing.
int nearest_crew_spot(std::span<const race::CourseScene::CrewSpot> spots, const Vec3& point) {
    int best = -1;
    float best_distance = std::numeric_limits<float>::infinity();
    for (std::size_t i = 0; i < spots.size(); ++i) {
        const float dx = spots[i].position[0] - point.x;
        const float dy = spots[i].position[1] - point.y;
        const float dz = spots[i].position[2] - point.z;
        const float d = dx * dx + dy * dy + dz * dz;
        // The strict comparison keeps the earlier of two equally near spots.
        if (best < 0 || d < best_distance) {
            best = static_cast<int>(i);
            best_distance = d;
        }
    }
    return best;
}

// Swaps the song's extension for the marker file's: "music/one.abc" becomes "music/one.adm".
std::optional<std::string> marker_file_path(const std::string& song_path) {
    const std::size_t slash = song_path.rfind('/');
    const std::size_t dot = song_path.rfind('.');
    // A dot before the last slash belongs to a folder, as in "set.a/one", so such a name has no
    // extension to swap and gives no path.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
    return song_path.substr(0, dot) + ".adm";
}

// Leaves motion untouched when the probe has no target, so the gaze setting the caller passed in
// stands.
void driver_gaze(const sim::ai::Field::Probe& probe, float height, race::posture::MotionInput& motion) {
    // The mask drops the sign bit, so that both +0 and -0 count as zero. Both coordinates must be
    // zero to mean no target.
    if ((probe.target_x.bits & 0x7FFFFFFFu) == 0 && (probe.target_y.bits & 0x7FFFFFFFu) == 0) return;
    motion.gaze_on = true;
    // The probe is a flat point whose second coordinate is the world's negated z. The height has
    // to come from the caller.
    motion.gaze = {ee::to_host(probe.target_x), height, -ee::to_host(probe.target_y)};
}

// One frame of a damped spring that pulls the lean towards an angle set by both front wheels'
// steer. With 0.1 on each wheel the target is -1.125. From rest the acceleration is -225, the rate
// becomes -3.75 and the angle -0.0625.
void lean_step(ee::F steer0, ee::F steer1, ee::F& angle, ee::F& rate) {
    // The constants are converted once. From there the sums stay in ee arithmetic, so replacing a
    // step with host floats could change the result.
    static const ee::F kGain = ee::from_host(-5.625f);
    static const ee::F kSpring = ee::from_host(200.0f);
    static const ee::F kDamp = ee::from_host(20.0f);
    static const ee::F kDt = ee::from_host(kFrame);
    const ee::F target = ee::mul(ee::add(steer0, steer1), kGain);
    const ee::F accel = ee::sub(ee::mul(kSpring, ee::sub(target, angle)), ee::mul(kDamp, rate));
    // The rate is updated before the angle and the angle uses the new rate. Swapping the two would
    // make the spring less stable.
    rate = ee::add(rate, ee::mul(accel, kDt));
    angle = ee::add(angle, ee::mul(rate, kDt));
}

// The mean of the two front wheels with its sign turned: 0.1 and 0.3 give -0.2.
float gaze_steer(float steer0, float steer1) { return (steer0 + steer1) * -0.5f; }

// Slip up to 0.6 makes no smoke and the strength then rises by 1.25 for each unit, so a slip of
// 1.0 gives 0.5. There is no upper limit here.
float smoke_strength(float slip, float radius, float spin_rate, bool front, bool smoking_surface) {
    float s = std::max(slip - 0.6f, 0.0f) * 1.25f;
    if (smoking_surface) {
        // On a smoking surface a rolling tyre smokes without slip, by its rim speed. Radius 0.3 at
        // a spin rate of 50 gives 15 / 120 = 0.125, or 0.0625 for a front wheel. The cap of 0.25
        // is reached at a rim speed of 30.
        float m = std::min(radius * std::fabs(spin_rate) / 120.0f, 0.25f);
        if (front) m *= 0.5f;
        // The stronger of the two causes wins. They are not added together.
        s = std::max(s, m);
    }
    return s;
}

// The kind sits in the low five bits of the surface byte, so the upper three must be masked off.
// Kind 0 becomes 12 when the 0x02 flag is set. present reads a result of 0 as a surface that does
// not smoke by itself.
int smoke_kind(std::uint8_t surface, std::uint8_t flags) {
    const int kind = surface & 0x1F;
    if (kind == 0 && (flags & 0x02)) return 12;
    return kind;
}

// Scales tan(fov / 2) to get the vertical angle. From 4:3 upwards the factor is fixed, so wider
// pictures show more at the sides. Below that it is 1 / ratio, which joins on at 0.75: a square
// view gives 1 and a ratio of 0.5 gives 2. The floor of 0.1 limits it to 10.
float view_ratio_factor(float ratio) {
    if (ratio >= 1.3333334f) return 0.75f;
    return 1.0f / std::max(ratio, 0.1f);
}

// Returns a bit for each cube face to draw. A usable cube gets one face a frame, in turn: counter
// 8 gives 8 % 6 = 2, so the mask is 4. A new cube, a new size or a jump of more than 20 needs all
// six at once, or the faces would show different places.
std::uint32_t env_cube_faces(bool valid, const Vec3& old_centre, std::int32_t old_size, const Vec3& centre,
                             std::int32_t size, std::uint64_t counter) {
    const float dx = centre.x - old_centre.x, dy = centre.y - old_centre.y, dz = centre.z - old_centre.z;
    // Compares squares to avoid a root. collect stores the centre after each drawn cube, so this
    // measures the move since the last drawing, not since the last full one.
    const bool near = dx * dx + dy * dy + dz * dz <= 20.0f * 20.0f;
    if (valid && near && size == old_size) return 1u << (counter % 6);
    return 0x3Fu;
}

// The options shared by the main view, the reflection, the environment cube and the pipeline list.
// Callers change their copy afterwards. Without fog on the course, the fog fields and clear colour
// stay at their defaults.
torv::render::DrawOptions draw_options(const race::CourseScene& course, float distance, bool full_edition) {
    torv::render::DrawOptions options;
    options.far = distance;
    options.near_guard = 0.1f;
    if (full_edition) options.sheen_lift = 0.0f;
    if (course.fog) {
        const auto& fog = *course.fog;
        options.fog_on = 1;
        // The stored value counts the other way round: 0.25 in the course becomes a fog amount of
        // 0.75.
        options.fog_amount = 1.0f - std::clamp(fog.value, 0.0f, 1.0f);
        for (std::size_t c = 0; c < 3; ++c) options.fog_color[c] = std::clamp(fog.colour[c], 0.0f, 1.0f);
        // The background takes the clamped fog colour, so that empty sky matches the fogged
        // distance. Its alpha is only kept from going negative and may exceed 1.
        options.clear_color = {options.fog_color[0], options.fog_color[1], options.fog_color[2],
                               std::max(fog.colour[3], 0.0f)};
        // The daylight car lights of a course that switches any on.
        if (course.sun.car_light_mask != 0) course.sun.day_car_lights(options);
        options.fog_start = fog.range[0];
        options.fog_end = fog.range[1];
    }
    options.env_sky = course.sky_upper_color;
    options.env_horizon = course.sky_lower_color;
    options.env_ground = course.scenery_color;
    options.reflection_amount = race::read_course_env(course.section(course::kSectionEnvironment)).reflection;
    options.brightness = 1.0f;
    return options;
}

void apply_multiply_fix(std::span<DrawItem> items, std::uint32_t multiply_fix) {
    // 128 is the neutral value, so the items keep the colour scale they have.
    if (multiply_fix == 128) return;
    // The minimum is taken while the number is still unsigned, so a huge value becomes 255 and
    // cannot turn negative in the cast.
    for (DrawItem& item : items)
        if (!item.pinned) item.color_scale = static_cast<std::int32_t>(std::min<std::uint32_t>(multiply_fix, 255));
}

// ---- The pit scene's side ----

void place_pit_box(race::PitScene::Car& car, int box, std::span<const sim::ai::LinePoint> line,
                   std::span<const race::CourseScene::CrewSpot> spots) {
    // Cleared first because the car record is reused from frame to frame, and an earlier box would
    // otherwise remain. The caller passes -1 for a car without one.
    car.has_box = false;
    if (box < 0 || static_cast<std::size_t>(box) >= line.size()) return;
    const sim::ai::LinePoint& point = line[static_cast<std::size_t>(box)];
    car.has_box = true;
    // The line's z runs opposite to the world's, hence the minus sign.
    car.box_position = {ee::to_host(point.x), ee::to_host(point.ground_y), -ee::to_host(point.z)};
    car.box_heading = ee::to_host(point.heading);
    // The box itself is the stop until a crew spot is found, so a course without crew spots still
    // gives a position and heading.
    car.stop_position = car.box_position;
    car.stop_heading = car.box_heading;
    const int spot = nearest_crew_spot(spots, car.box_position);
    if (spot < 0) return;
    const auto& crew = spots[static_cast<std::size_t>(spot)];
    car.stop_position = {crew.position[0], crew.position[1], crew.position[2]};
    car.stop_heading = crew.heading + kCrewTurn;
}

// Can be called again for each race. A scene that was already built is only reset, which saves
// reading the file and building its models anew.
void RaceWorld::open_pit_scene() {
    if (impl->pit_scene) {
        impl->pit_scene->reset();
        return;
    }
    torv::Vfs* vfs = sources.vfs;
    if (!sources.gpu || !field || field->lines.lines[4].empty() || !vfs) return;
    const auto bytes = vfs->read("pit/pit_001");
    if (!bytes) return;
    // A file that cannot be used costs the race its pit crew and a warning, not the race itself.
    try {
        impl->pit_scene = std::make_unique<race::PitScene>(sources.gpu, *bytes, impl->texture_pack);
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Drive: no pit crew (%s)", e.what());
        return;
    }
    // Sizes were gathered before the scene existed, so they are handed over now.
    for (std::size_t i = 0; i < impl->pit_car_sizes.size(); ++i) impl->pit_scene->set_car(i, impl->pit_car_sizes[i]);
    // The crew's shadows fall along the cars' ground direction.
    if (scene && scene->shadow) {
        const auto d = car_shadow(*scene->shadow, scene->scale, lamps_lit).direction;
        impl->pit_scene->set_shadow_shift({d[0], d[1], d[2]});
    }
    impl->pit_scene->reset();
}

void RaceWorld::step_pit_scene() {
    race::PitScene* pit = impl->pit_scene.get();
    if (!pit || !pit_stops || !field) return;
    const std::span<const race::CarState> states = simulation ? simulation->cars() : std::span<const race::CarState>{};
    const std::size_t count = std::min(cars.size(), states.size());
    // Resizing keeps the records of the cars already there. Their old stage must survive to the
    // next frame, or the change test below would report a new stage each time.
    impl->pit_cars.resize(count);
    const auto& line = field->lines.lines[4];
    const float lap = field->lines.lap;
    for (std::size_t i = 0; i < count; ++i) {
        race::PitScene::Car& car = impl->pit_cars[i];
        const sim::ai::PitCar* record = i < pit_stops->cars.size() ? &pit_stops->cars[i] : nullptr;
        const int kind = field->kind(i);
        int stage = 0;
        // Being in the stretch is not enough: the car also needs an offer slot, a non-zero kind
        // and the pit zone flag. Failing one of these, the stage is 0.
        if (record && pit_stops->in_stretch(i, lap) && i < pit_offers.size() && kind != 0 &&
            (record->flags & sim::ai::PitCar::kInPitZone))
            stage = pit_stage_of(kind, record->hold, record->service);
        const std::uint16_t service = record ? record->service : 0;
        const std::uint16_t hold = record ? record->hold : 0;
        if (stage != car.stage) {
            torv::log_message(LogLevel::Info, "Drive: car %zu's pit stop: stage %d to %d (service %03X, hold %03X)", i,
                              car.stage, stage, service, hold);
            car.stage = stage;
        }
        car.kind = static_cast<std::uint8_t>(kind);
        car.service = service;
        // Fuel flows only while the refuel bit is set and the hold lies from 90 to 645, both
        // included. 646 and 89 are outside.
        car.refuelling = record && i < pit_offers.size() && (service & sim::ai::PitCar::kRefuel) && hold >= 90 &&
                         hold <= 645;
        race::PitScene::place_car(car, *cars[i], states[i]);
        place_pit_box(car, record ? record->box : -1, line,
                      scene ? std::span<const race::CourseScene::CrewSpot>(scene->crew_spots)
                            : std::span<const race::CourseScene::CrewSpot>{});
    }
    // Sounds are not played here. The cues are collected and present plays them, then empties the
    // list. A null cue is stored as an empty string, since a std::string cannot be built from
    // null.
    pit->step(impl->pit_cars, static_cast<std::size_t>(impl->pit_scene_mode), kFrame,
              [this](const char* cue) { impl->pit_cues.emplace_back(cue ? cue : ""); });
}

// False leaves the pose unchanged, so the caller's own camera can stay.
bool RaceWorld::pit_camera(std::size_t car, race::ViewPose& pose, bool previous) const {
    if (!impl->pit_scene) return false;
    race::PitScene::CameraShot shot;
    // A starting value for the case that the scene's camera sets only the eye and view.
    shot.fov = 1.0f;
    if (!impl->pit_scene->camera(car, shot, previous)) return false;
    race::set_shot(pose, shot.eye, shot.view, shot.fov);
    return true;
}

void screen_effect_options(const RaceWorld& world, torv::render::DrawOptions& options) {
    options.grade = world.post_grade;
    // With the filter off, the glow settings already in options are left alone.
    if (world.glow_filter.on) {
        const race::GlowFilter& g = world.glow_filter;
        options.glow = {1, g.a, g.radius, g.points, g.sum, g.gain, g.steps};
    }
    // Every frame is kept as the previous picture. A camera transition lays the last picture
    // before it over the new shot, by the share still to run; the motion trail lays the
    // previous picture over this one, by its strength (at most 0.8).
    options.trail_keep = 1;
    options.trail_shift = world.transition_start ? 1 : 0;
    // A NaN would pass through clamp unchanged, so finiteness is tested first and the share falls
    // back to 0.
    options.trail_older = std::isfinite(world.transition_share) ? std::clamp(world.transition_share, 0.0f, 1.0f) : 0.0f;
    const bool effect = world.effect_on || world.effect_strength > 0.0f;
    options.trail_previous =
        effect && std::isfinite(world.effect_strength) ? std::clamp(world.effect_strength, 0.0f, 0.8f) : 0.0f;
}

// Overwrites the depth of field fields, so draw_view calls it last to let the lens win over
// settings made earlier. The four numbers in lens.dof have a fixed order: f-number, film height,
// focus, far.
void lens_options(const RaceWorld::Lens& lens, torv::render::DrawOptions& options) {
    options.dof.enabled = lens.dof_on ? 1 : 0;
    options.dof.console_levels = lens.dof_console ? 1 : 0;
    options.dof.f_number = lens.dof[0];
    options.dof.film_height = lens.dof[1];
    options.dof.focus = lens.dof[2];
    options.dof.far = lens.dof[3];
    options.lens_value = lens.last;
}

// ---- Driver skeletons and music markers ----

namespace {

// A moving driver's posture of the frame, at the seat frame's origin.
race::posture::PostureInput driving_posture_of(const RaceWorld::Impl::MovingDriver& driver) {
    // Used for drawing in collect and for the answer of driver_skeleton, so both start from the
    // same posture.
    return race::posture::driving_posture(driver.cockpit, driver.state.record, {}, {}, driver.second_seat, true);
}

} // namespace

// Answers from the first source that has one: a stored skeleton, the driving posture, then the
// figure on the car. A car or seat without a moving driver goes straight to its visual, and an
// unknown one gives nothing.
std::optional<race::posture::Skeleton> RaceWorld::driver_skeleton(std::size_t car, std::size_t seat) const {
    if (car >= cars.size()) return std::nullopt;
    for (const auto& driver : impl->moving_drivers) {
        if (driver.car != car || (driver.second_seat ? 1u : 0u) != seat) continue;
        if (driver.stored) return driver.stored;
        // The frame's posture solved on a copy of the rest skeleton.
        if (driver.figure) {
            race::posture::Skeleton skeleton = driver.figure->data;
            race::solve_posture(driving_posture_of(driver), skeleton);
            return skeleton;
        }
        if (driver.visual && seat < driver.visual->drivers.size() && driver.visual->drivers[seat])
            return driver.visual->drivers[seat]->skeleton();
        return std::nullopt;
    }
    const race::CarVisual* visual = cars[car];
    if (visual && seat < visual->drivers.size() && visual->drivers[seat]) return visual->drivers[seat]->skeleton();
    return std::nullopt;
}

// Fixes a driver's pose from outside. From then on the stored skeleton comes before the driving
// posture, both in collect and in driver_skeleton. Only moving drivers are reached.
void RaceWorld::set_driver_skeleton(std::size_t car, std::size_t seat, const race::posture::Skeleton& skeleton) {
    for (auto& driver : impl->moving_drivers) {
        if (driver.car != car || (driver.second_seat ? 1u : 0u) != seat) continue;
        driver.stored = skeleton;
        // Without this a figure already posed for the frame would keep its old pose in the next
        // view collected.
        driver.posed = false;
        if (driver.visual) driver.visual->set_still_skeleton(seat, skeleton);
    }
}

// A song with no marker file, or one that cannot be parsed, gives an empty result, so callers need
// no error path.
RaceWorld::MusicMarkers RaceWorld::music_markers(const std::string& song_path) const {
    MusicMarkers out;
    const auto path = marker_file_path(song_path);
    torv::Vfs* vfs = sources.vfs;
    if (!path || !vfs) return out;
    const auto bytes = vfs->read(*path);
    if (!bytes) return out;
    sound::MadsMarkers markers;
    try {
        markers = sound::parse_markers(*bytes);
    } catch (const std::exception& e) {
        torv::log_message(LogLevel::Warn, "Markers of %s: %s", path->c_str(), e.what());
        return out;
    }
    // Leaves before the divisions below, which turn sample counts into seconds.
    if (markers.rate == 0) return out;
    const double rate = markers.rate;
    // Marks are joined list after list and not sorted, so the times need not rise from one to the
    // next. Mark 96000 at a rate of 48000 becomes 2.0.
    for (const auto& list : markers.lists)
        for (std::uint32_t mark : list) out.times.push_back(static_cast<float>(mark / rate));
    out.length = static_cast<float>(markers.loop_length / rate);
    return out;
}

// ---- Present ----

void RaceWorld::quiet() {
    if (impl->sound) impl->sound->stop();
}

audio::RaceSound* RaceWorld::sound() { return impl->sound.get(); }

// For several listeners: the first becomes the main one, with car 0 as the viewed car. The others
// are handed over beforehand, so that the sound update already knows them.
void RaceWorld::present(std::span<const race::CarState> states, std::span<const audio::SoundListener> listeners,
                        bool live) {
    if (impl->sound && listeners.size() > 1) impl->sound->set_extra_listeners(listeners.subspan(1));
    present(states, listeners.empty() ? nullptr : &listeners[0], 0, live, nullptr);
}

// Advances what is heard and seen by one frame: sound, visual animations, car motion, drivers,
// then tyre smoke. Call it once for each stepped frame and before render, because the steps are
// fixed at 1/60 and collect draws the state left here.
void RaceWorld::present(std::span<const race::CarState> states, const audio::SoundListener* listener, int view_car,
                        bool live, const sim::Session* given) {
    Impl& in = *impl;
    // Remembered for collect, which adds the pit crew and licence staff only to a live race.
    in.live = live;
    replay_effects.haze.step();

    if (listener && in.sound) {
        // The sound follows the world's own session while live, then the given session, and only
        // without either the bare car states.
        audio::RaceSound& sound = *in.sound;
        if (live && session)
            sound.update(*session, *listener, view_car);
        else if (given)
            sound.update(*given, *listener, view_car);
        else
            sound.update(states, *listener, view_car);
        // A picture that is not live has no fuel sound, and its jack and cue sounds are skipped as
        // well.
        if (!live) {
            sound.refueling(false);
        } else if (view_car >= 0 && pit_stops && static_cast<std::size_t>(view_car) < pit_stops->cars.size()) {
            const float volume = sound.mix().effect_level;
            // Held by reference because the jack bit is cleared in the pit record itself. That
            // makes the sound play once for each time the bit is set.
            std::uint16_t& service = pit_stops->cars[static_cast<std::size_t>(view_car)].service;
            if (service & sim::ai::PitCar::kJackDown) {
                service = static_cast<std::uint16_t>(service & ~sim::ai::PitCar::kJackDown);
                sound.play_effect("jackdown", volume);
            }
            for (const std::string& name : in.pit_cues) sound.play_effect(name, volume);
            sound.refueling(in.pit_scene && in.pit_scene->refuelling_player);
        }
    }
    // Emptied even when nothing was played. Cues would otherwise pile up while there is no sound
    // and all start late.
    in.pit_cues.clear();

    // Goes over the visuals instead of the cars, so a visual moves on by one frame however many
    // cars use it.
    for (auto& [key, visual] : in.visuals)
        if (visual) visual->animate(kFrame);

    const std::size_t moving = std::min(in.motions.size(), states.size());
    for (std::size_t i = 0; i < moving && i < cars.size(); ++i) {
        if (!in.motions[i]) continue;
        const race::CarState& s = states[i];
        race::CarVisual::MotionInput input;
        input.brake = s.brake;
        // The rpm is cut to a whole number towards zero, 6543.9 to 6543, and a NaN or infinite one
        // counts as 0.
        input.engine_rpm = std::isfinite(s.engine_rpm) ? std::trunc(s.engine_rpm) : 0.0f;
        input.pedal_left = 0.0f;
        input.pedal_right = 0.0f;
        input.tail_lamps = s.braking != 0;
        cars[i]->step_motion(*in.motions[i], kFrame, input);
    }

    // The gear hands follow the race's own session while live, else the one given.
    const sim::Session* gears = live && session ? session.get() : given;
    // Prepares the gear hand's input for one driver. The result refers to the driver's own
    // gear_input, so the pointer kept in motion stays valid after the call. The caller must check
    // driver.car against both session lists first.
    const auto gear_step = [&](Impl::MovingDriver& driver, const sim::Session& sim,
                               const sim::ai::Field* aims) -> const race::posture::GearInput& {
        const torv::sim::exact::Car& car = sim.sim_cars[driver.car];
        // The gate comes from the database and is read only once for each driver. The posture and
        // the shown rpm start from the car's current gear and rpm, so the hand does not move from
        // some other gear.
        if (!driver.layout_loaded) {
            driver.layout = fitted_gear_layout(sources.db, sim.equipments[driver.car]);
            driver.state.reset(driver.cockpit, driver.layout, car.gear);
            driver.shown_rpm.start(car.rpm);
            driver.layout_loaded = true;
        }
        driver.shown_rpm.step(car.rpm, ee::from_host(kFrame));
        race::posture::ShiftInputs shift;
        shift.rpm = driver.shown_rpm.whole();
        shift.top_gear = car.p.d.gears;
        shift.gear = car.gear;
        shift.throttle = car.throttle_pedal;
        shift.brake = car.brake_pedal;
        // Only a live field knows the speed the car is heading for. Without it, wanted_gear keeps
        // its default.
        if (aims)
            if (const std::optional<ee::F> speed = aims->least_target(driver.car))
                shift.wanted_gear = sim.gear_for_speed(driver.car, *speed);
        // The car record's own shift points; gears past the table take its last entry.
        shift.up_rpm = car.p.d.up_rpm;
        // Gear 2 reads entry 0 and gear 3 entry 1. Gears 0 and 1 have no shift down, so the
        // default remains. The subtraction would wrap around for them, which is why the test comes
        // first.
        if (car.gear >= 2)
            shift.down_rpm = car.p.d.down_rpm[std::min<std::size_t>(car.gear - 2u, car.p.d.down_rpm.size() - 1)];
        const race::posture::ShiftReach reach = race::posture::shift_reach(shift);
        race::posture::GearInput& input = driver.gear_input;
        input.layout = driver.layout;
        input.gear = car.gear;
        input.up_soon = reach.up_soon;
        input.down_soon = reach.down_soon;
        input.skip_down = reach.skip_down;
        input.hold_clutch = false;
        return input;
    };
    if (setup.driver_figures)
        for (auto& driver : in.moving_drivers) {
            if (driver.car >= states.size()) continue;
            const race::CarState& s = states[driver.car];
            // The lean is stepped even when the hand speeds are not loaded, so it is already
            // settled whenever the posture uses it.
            lean_step(ee::from_host(s.wheels[0].steer), ee::from_host(s.wheels[1].steer), driver.lean,
                      driver.lean_rate);
            race::posture::MotionInput motion;
            motion.position = s.position;
            motion.velocity = s.velocity;
            motion.rotation = quaternion(s);
            // A level car has side[1] = 0 and up[1] = 1, which gives no roll. A side axis rising
            // by 0.1 against an up of 0.995 gives about -0.1.
            motion.roll = -std::atan2(s.side[1], s.up[1]);
            motion.steer = gaze_steer(s.wheels[0].steer, s.wheels[1].steer);
            motion.seat = driver.second_seat ? 1 : 0;
            // Only a car driven by the field has a probe to look along. The target is set at the
            // height of the car itself.
            if (field && field->driver(driver.car) && driver.car < field->near.size())
                driver_gaze(field->probe_get(driver.car), s.position[1], motion);
            // These bounds cover both lists that gear_step indexes with driver.car.
            if (gears && gears->wear_on && driver.car < gears->sim_cars.size() &&
                driver.car < gears->equipments.size())
                motion.gear_input = &gear_step(driver, *gears, live ? field.get() : nullptr);
            // Without the game program's hand speeds a hand that sets off would never arrive.
            if (driver_speeds_loaded) driver.state.step(driver.cockpit, driver.lean, kFrame, driver_speeds, motion);
        }

    if (setup.tyre_smoke && scene) {
        const std::size_t count = std::min(cars.size(), states.size());
        for (std::size_t i = 0; i < count; ++i) {
            const race::CarState& s = states[i];
            const race::CarSpec& spec = cars[i]->spec();
            for (std::size_t w = 0; w < 4; ++w) {
                const race::CarState::Wheel& wheel = s.wheels[w];
                // A wheel off the ground neither smokes nor needs the road looked up.
                if (!wheel.contact) continue;
                const bool front = w < 2;
                const float radius = front ? spec.front_tyre_radius : spec.rear_tyre_radius;
                // The bottom of the tyre lies one radius down the car's own up axis, not the
                // world's, so it stays right on banked or tilted cars.
                const Vec3 p{wheel.position[0] - radius * s.up[0], wheel.position[1] - radius * s.up[1],
                             wheel.position[2] - radius * s.up[2]};
                // Stays 0, a surface that does not smoke by itself, when no road triangle is
                // found.
                int kind = 0;
                float height = 0;
                int triangle = -1;
                // Starts 1 above the tyre's bottom, so that a tyre slightly sunk into the road
                // still finds it.
                if (scene->runway.height_at(p.x, p.z, p.y + 1.0f, height, &triangle) && triangle >= 0 &&
                    static_cast<std::size_t>(triangle) < scene->runway.triangles.size()) {
                    const auto& cell = scene->runway.triangles[static_cast<std::size_t>(triangle)];
                    kind = smoke_kind(cell.surface, cell.flags);
                }
                const float strength = smoke_strength(wheel.slip, radius, wheel.spin_rate, front, kind != 0);
                in.tyre_smoke.emit(p, kind, strength, 1.0f, w == 1 || w == 3);
            }
        }
        // Runs once, after the wheels of all the cars have emitted.
        in.tyre_smoke.update(kFrame);
    }
}

// ---- Collect and draw ----

RaceWorld::Scene RaceWorld::collect(std::span<const race::CarState> states, const race::ViewPose& pose,
                                    std::size_t view_car, int hidden_car, int view_kind, float ratio, float height) {
    Impl& in = *impl;
    Scene out;
    // view_kind is negative for a single picture, 0 for the first split view and above 0 for the
    // second. Many of the tests below depend on this.
    out.split_view = view_kind >= 0;
    out.hidden_car = hidden_car;
    const bool top = lens && lens->top_quality;
    const int quality = out.split_view ? 2 : (top ? 4 : 0);
    float base = kDefaultDistance;
    if (scene && scene->fog && scene->fog->draw_distance > 0.0f) base = scene->fog->draw_distance;
    // A split view sees half as far: 750 becomes 375.
    out.draw_distance = base * (out.split_view ? 0.5f : 1.0f);
    in.viewed_car = view_car;
    // Without a course the item list is left as it was and the result holds only the fields set so
    // far.
    if (!scene) return out;

    // True for the first view of a frame. The second split view reuses the uploaded animations and
    // the driver poses made for the first.
    if (view_kind <= 0) {
        scene->upload_animations(states);
        for (auto& driver : in.moving_drivers) driver.posed = false;
    }
    // A single picture and the first split view share slot 0, each with its own fade, cube and
    // frame count carried on from the last frame.
    Impl::ViewState& slot = in.views[view_kind > 0 ? 1 : 0];
    const Vec3 eye = pose.eye;
    const auto* visible = scene->visibility[static_cast<std::size_t>(quality)].visible(eye.x, eye.y, eye.z);
    // The fade between visible lists takes many frames at 1/60, but at top quality it moves by 0.6
    // at each call.
    slot.fade.update(visible, {eye.x, eye.y, eye.z}, top ? 0.6f : kFrame);

    // One list serves all views to save allocation, so a view must be drawn before the next one is
    // collected.
    auto& items = in.items;
    items.clear();
    scene->add_items(items, eye, quality, &slot.fade);
    {
        // The sun disc's items go right after the first item, without a list of their own.
        const std::size_t before = items.size();
        // The first two rows of the view matrix are the camera's right and up axes in the world,
        // which the disc uses to face the eye.
        const Vec3 axis_x{pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
        const Vec3 axis_y{pose.view.at(1, 0), pose.view.at(1, 1), pose.view.at(1, 2)};
        in.sun_disc.add_items(items, eye, axis_x, axis_y);
        const auto at = items.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(1, before));
        // Moves the new items forward and keeps both groups in order. With 5 items before and 2
        // added, the order becomes 0, 5, 6, 1, 2, 3, 4. With an empty list it changes nothing.
        std::rotate(at, items.begin() + static_cast<std::ptrdiff_t>(before), items.end());
    }
    // Billboards, when this view's side shows them: the fully shown lists, then each fading group
    // at its level.
    const std::size_t side = view_kind < 0 ? 0 : (view_kind == 0 ? 1 : 2);
    // The course has a flag for each kind of view: entry 0 for a single picture, 1 and 2 for the
    // split views. Only the lowest bit is tested.
    if (in.billboards.count() > 0 && (scene->sun.billboard_flags[side] & 1)) {
        const Vec3 right{pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
        in.billboards.add_items(items, right, slot.fade.cleared() ? nullptr : &slot.fade.opaque(), 1.0f);
        if (!slot.fade.cleared())
            for (const auto& group : slot.fade.groups())
                if (!group.pieces.empty()) in.billboards.add_items(items, right, &group.pieces, group.level);
    }
    // Marks the end of the course's items. draw_view puts the road reflection in here, so nothing
    // may be inserted before this point later.
    out.course_items = items.size();
    const race::CourseEnv env = race::read_course_env(scene->section(course::kSectionEnvironment));
    const bool has_reflection = !scene->reflection_data.empty() && setup.reflections;
    out.reflection = has_reflection && (!out.split_view || env.split_reflection);
    // Done before cars are added, so it reaches only the course's items.
    apply_multiply_fix(items, scene->multiply_fix);

    const std::size_t count = std::min(cars.size(), states.size());
    in.car_lights.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        const Vec3 p = vec(states[i].position);
        // Sampled 1 above the car's position, so that the lookup finds the road below it even when
        // the position lies on or slightly under the surface.
        in.car_lights[i] = race::car_light(scene->runway, scene->sun, {p.x, p.y + 1.0f, p.z}, p.y + 1.0f);
    }
    // Shadows go in before all car bodies, in a loop of their own, so that a later car's shadow
    // does not follow an earlier car's body.
    if (!cars_hidden)
        for (std::size_t i = 0; i < count; ++i) {
            const bool hidden = static_cast<std::int64_t>(i) == hidden_car;
            // A hidden car, as seen from its own cockpit, still casts its shadow unless its visual
            // says otherwise.
            if (hidden && cars[i]->own_shadow_hidden) continue;
            cars[i]->add_shadow_items(items, states[i], &in.car_lights[i]);
        }

    race::LodView lod;
    // The camera looks along its negative z axis, so the third row of the view matrix is turned
    // round.
    lod.forward = {-pose.view.at(2, 0), -pose.view.at(2, 1), -pose.view.at(2, 2)};
    // A narrower field of view enlarges distant cars, so the scale grows to keep their detail. The
    // floor keeps a zero field of view from dividing by zero.
    lod.scale = kLodBase / std::max(std::tan(pose.fov / 2.0f), 0.001f);
    // A taller picture needs more detail: 720 against 360 doubles the scale. Split views leave the
    // height out.
    if (!out.split_view) lod.scale *= std::max(height, 1.0f) / kReferenceHeight;

    // The car's light: its colour as the items' tint, and the light record while it is on.
    const auto light_items = [&](std::size_t from, const race::CarLight& light) {
        // Works on the items added since from. They keep a pointer into car_lights, so that list
        // must not be resized until the view is drawn.
        for (std::size_t k = from; k < items.size(); ++k) {
            for (std::size_t c = 0; c < 3; ++c) items[k].tint[c] *= light.scales[c];
            if (light.lit) items[k].lights = &light.lights;
        }
    };
    if (!cars_hidden)
        for (std::size_t i = 0; i < count; ++i) {
            if (static_cast<std::int64_t>(i) == hidden_car) continue;
            const std::size_t first = items.size();
            race::CarVisual& visual = *cars[i];
            // Moving drivers are posed here; the car visual adds their figures' items.
            for (auto& driver : in.moving_drivers) {
                // A driver who cannot be seen at this distance is not posed, which saves solving
                // the skeleton.
                if (driver.car != i || !driver.visual || !visual.driver_shows(states[i], eye, &lod)) continue;
                const std::size_t seat = driver.second_seat ? 1 : 0;
                if (seat >= visual.drivers.size() || !visual.drivers[seat]) continue;
                race::DriverFigure& figure = *visual.drivers[seat];
                // One pose serves both split views, as the flag is cleared only for the first view
                // of a frame.
                if (!driver.posed) {
                    if (driver.stored) {
                        figure.set_skeleton(*driver.stored);
                    } else {
                        figure.pose(driving_posture_of(driver));
                    }
                    driver.posed = true;
                }
            }
            // The crew's shots of the wheel change draw the loose wheels instead.
            const bool wheels = !(in.live && in.pit_scene && i == view_car && in.pit_scene->wheels_off(i));
            const race::CarVisual::Motion* motion = i < in.motions.size() ? in.motions[i].get() : nullptr;
            visual.add_items(items, states[i], eye, in.clock, &lod, wheels, motion);
            // Applied before the crew's items are added, so a fading car does not make its crew
            // see-through.
            if (i < car_opacities.size() && car_opacities[i] < 1.0f)
                for (std::size_t k = first; k < items.size(); ++k) items[k].opacity = car_opacities[i];
            // The crew of the viewed car's box and the wheels they carry.
            if (in.live && in.pit_scene && i == view_car) {
                in.loose_wheels.clear();
                in.pit_scene->add_items(items, in.loose_wheels, i);
                for (const race::PitScene::Wheel& wheel : in.loose_wheels)
                    visual.add_loose_wheel(items, wheel.wheel, wheel.matrix);
            }
            // The licence staff belong to car 0: they are added in its turn and take its light,
            // and are left out with it when it is the hidden car.
            if (i == 0 && in.live && in.license_scene) in.license_scene->add_items(items);
            // Comes last, so that the crew, loose wheels and staff added above are lit like the
            // car.
            light_items(first, in.car_lights[i]);
        }

    // The ghost borrows car 0's visual with its own state and opacity. It also takes that car's
    // light, not one sampled at its own place.
    if (ghost && !cars_hidden && !cars.empty()) {
        const std::size_t first = items.size();
        cars[0]->add_items(items, *ghost, eye, in.clock, &lod, true, nullptr);
        for (std::size_t k = first; k < items.size(); ++k) items[k].opacity = ghost_opacity;
        if (!in.car_lights.empty()) light_items(first, in.car_lights[0]);
    }
    if (!out.split_view) scene->add_after_items(items);
    {
        const float ratio_limit = std::max(ratio, 0.001f);
        // The same vertical angle render works out. A fov of 60 degrees on a wide picture gives
        // tan(30) x 0.75 = 0.433, so about 46.8 degrees.
        const float vfov = 2.0f * std::atan(std::tan(pose.fov / 2.0f) * view_ratio_factor(ratio));
        torv::race::SmokeView smoke;
        smoke.direction = {lod.forward[0], lod.forward[1], lod.forward[2]};
        // One over the tangent of half the horizontal angle, which is the vertical tangent times
        // the ratio.
        smoke.near_scale = 1.0f / (std::tan(vfov / 2.0f) * ratio_limit);
        smoke.near = 0.01f;
        // Uses the full distance, not the one halved for split views.
        smoke.far = base;
        const Vec3 right{pose.view.at(0, 0), pose.view.at(0, 1), pose.view.at(0, 2)};
        const Vec3 up{pose.view.at(1, 0), pose.view.at(1, 1), pose.view.at(1, 2)};
        in.tyre_smoke.add_items(items, eye, right, up, smoke, false);
    }

    out.options = draw_options(*scene, out.draw_distance, !sources.db || !sources.db->forelap());
    out.options.grade = post_grade;
    // Waits until the whole list is filled, so that items and fog are divided by the same scale
    // exactly once.
    if (usable_scale(scene->color_scale)) {
        divide_options(out.options, scene->color_scale);
        scale_items(items, 0, scene->color_scale);
    }

    // The environment cube is drawn here, ahead of the main picture that reflects it. It needs a
    // car to stand at and a view to draw with.
    if (count > 0 && slot.view) {
        const race::CarState& viewed = states[std::min(view_car, count - 1)];
        // The cube is seen from 0.8 above the viewed car's position. An index past the end takes
        // the last car.
        const Vec3 centre{viewed.position[0], viewed.position[1] + 0.8f, viewed.position[2]};
        const float ax = scene->env_angles[0] * 3.14159265f / 180.0f;
        const float ay = scene->env_angles[1] * 3.14159265f / 180.0f;
        const Mat4 turn = torv::render::rotate_y(ay) * torv::render::rotate_x(ax);
        in.env_items.clear();
        if (scene->add_env_items(in.env_items, centre, turn)) {
            auto options = draw_options(*scene, out.draw_distance, true);
            if (usable_scale(scene->color_scale)) {
                divide_options(options, scene->color_scale);
                scale_items(in.env_items, 0, scene->color_scale);
            }
            // The cube cannot reflect itself while it is being drawn.
            options.env_cube = nullptr;
            options.fog_on = 0;
            options.far = 0.0f;
            options.clear_color = {0.0f, 0.0f, 0.0f, 1.0f};
            options.ambient_level = 1.0f;
            options.cull_distance = 200.0f;
            options.fresnel = 0.0f;
            const std::int32_t size = lens && lens->large_cube ? 256 : 128;
            const std::uint32_t faces =
                env_cube_faces(slot.cube_valid, slot.cube_centre, slot.cube_size, centre, size, slot.frames);
            // The slot remembers the cube only when one was drawn. After a failure cube_valid
            // keeps its old value and the picture gets no new cube.
            if (SDL_GPUTexture* cube = slot.view->render_env_cube(centre, in.env_items, options, size, faces)) {
                out.options.env_cube = cube;
                slot.cube_valid = true;
                slot.cube_centre = centre;
                slot.cube_size = size;
                slot.cube = cube;
            }
        }
    }
    // The clocks move with the first view only. Otherwise a split screen would run them twice as
    // fast.
    if (view_kind <= 0) {
        in.clock += kFrame;
        in.lamp_glows.clock += kFrame;
    }
    return out;
}

// Draws what collect has just left in the shared list. It adds the reflection, fills the screen
// batch and settles the options in that order, then removes its insertions from the list.
void RaceWorld::draw_view(SDL_Renderer* renderer, const SDL_FRect& rect, Scene& scene_out,
                          std::span<const race::CarState> states, const race::ViewPose& pose, const Mat4& projection,
                          float vfov, int view_kind) {
    Impl& in = *impl;
    Impl::ViewState& slot = in.views[view_kind > 0 ? 1 : 0];
    if (!slot.view) return;
    // Every car's lamps are lit on a course with lit lamps; elsewhere only the pace car's.
    const auto car_lamps_lit = [this](std::size_t car) {
        return lamps_lit || (car < setup.entries.size() && setup.entries[car].car == kPaceCar);
    };
    const float ratio = rect.w / std::max(rect.h, 1.0f);
    const float t = std::tan(vfov / 2.0f);
    // The edges of the picture at distance 1, in the order left, right, bottom, top.
    const torv::render::Frustum frustum{-t * ratio, t * ratio, -t, t};
    const std::size_t count = std::min(cars.size(), states.size());

    // The road reflection: the reflection sky, the cars' mirror images and the wet road drawn
    // into its buffer, then its frame items laid in after the course's.
    std::size_t inserted = 0;
    if (scene_out.reflection && scene && in.road_reflection.loaded()) {
        auto& reflected = in.reflection_items;
        reflected.clear();
        scene->add_reflection_sky_items(reflected, pose.eye);
        if (in.road_reflection.settings.cars && !cars_hidden)
            for (std::size_t i = 0; i < count; ++i) {
                if (static_cast<std::int64_t>(i) == scene_out.hidden_car) continue;
                const race::CarVisual::Motion* motion = i < in.motions.size() ? in.motions[i].get() : nullptr;
                cars[i]->add_mirror_items(reflected, states[i], pose.eye, motion);
            }
        // Rebuilt for each view, since the hidden car differs between views. The entries point at
        // the lamps of the cars' visuals and are used only while this view is drawn.
        in.streaking_cars.clear();
        if (!cars_hidden)
            for (std::size_t i = 0; i < count; ++i) {
                if (static_cast<std::int64_t>(i) == scene_out.hidden_car) continue;
                torv::race::WetRoad::Car car;
                car.lamps = &cars[i]->lamps;
                car.b = cars[i]->body_matrix(states[i]);
                car.level = states[i].braking ? 1.0f : 0.0f;
                car.lit = car_lamps_lit(i);
                in.streaking_cars.push_back(car);
            }
        in.road_reflection.add_buffer_items(reflected, pose.view, pose.eye, in.streaking_cars);
        // Its own mode lays the reflection colour on in the composite; otherwise the items take it.
        if (!in.road_reflection.own_mode)
            for (auto& item : reflected)
                for (std::size_t c = 0; c < 3; ++c) item.tint[c] *= scene->reflection_strength;
        auto reflection_options = draw_options(*scene, scene_out.draw_distance, !sources.db || !sources.db->forelap());
        if (usable_scale(scene->color_scale)) {
            divide_options(reflection_options, scene->color_scale);
            // Comes after the reflection strength has been multiplied in, so both factors end up
            // in the tint.
            scale_items(reflected, 0, scene->color_scale);
        }
        reflection_options.mirror = 1;
        SDL_GPUTexture* picture =
            in.road_reflection.render(*slot.view, pose.view, projection, pose.eye, reflected, reflection_options);
        in.frame_items.clear();
        // Without a picture nothing is inserted, and the view is drawn with no reflection.
        if (picture) in.road_reflection.add_frame_items(in.frame_items, pose.view, frustum, picture);
        // These items were not there when collect applied the fix to the course, so they need it
        // here to match the road around them.
        apply_multiply_fix(in.frame_items, scene->multiply_fix);
        const std::size_t at = std::min(scene_out.course_items, in.items.size());
        // Placed between the course and the cars, so that the reflection lies over the road but
        // not over the car bodies.
        in.items.insert(in.items.begin() + static_cast<std::ptrdiff_t>(at), in.frame_items.begin(),
                        in.frame_items.end());
        inserted = in.frame_items.size();
    }

    torv::render::DrawOptions options = scene_out.options;
    torv::render::ScreenBatch& batch = in.screen;
    // The batch lives in impl and is emptied for each view. options points to it, so it must stay
    // unchanged until the draw below.
    batch.vertices.clear();
    batch.indices.clear();
    batch.draws.clear();
    batch.origin[0] = rect.x;
    batch.origin[1] = rect.y;
    batch.size[0] = rect.w;
    batch.size[1] = rect.h;
    const torv::race::Occluder* occluder = scene ? &scene->occluder : nullptr;
    const bool occluded = occluder && !occluder->triangles().empty();
    const torv::race::Blocked blocked = [occluder, occluded](const Vec3& from, const Vec3& to) {
        // On a course without occluder triangles nothing counts as blocked, so every lamp glow may
        // show.
        return occluded && occluder->blocked_between({from.x, from.y, from.z}, {to.x, to.y, to.z});
    };
    if (in.sun_glare.loaded()) {
        // The spread of the test lines grows with the field of view and the glare size, so a
        // narrow view tests a narrower patch of sky. Without an occluder the sun is taken as fully
        // clear.
        const float b = occluded ? sun_visibility(*occluder, pose.eye, in.sun_disc.direction,
                                                  2.0f * std::atan(std::tan(pose.fov / 2.0f) * 0.75f) *
                                                      std::max(in.sun_glare.params.glare_size, 1.0f) * 0.5f / 448.0f)
                                 : 1.0f;
        in.sun_glare.add(batch, rect, pose.view, frustum, b);
    }
    in.lamp_glows.add(batch, rect, pose.view, pose.eye, frustum, blocked, &projection);
    if (!cars_hidden) {
        in.glowing_cars.clear();
        for (std::size_t i = 0; i < count; ++i) {
            const torv::race::CarLampSet& lamps = cars[i]->lamps;
            // Cars with no lamps in any of the three lists are left out, as is the car the view
            // sits in.
            if (static_cast<std::int64_t>(i) == scene_out.hidden_car ||
                (lamps.glow_lamps.empty() && lamps.halo_lamps.empty() && lamps.switched_lamps.empty()))
                continue;
            torv::race::CarLampGlows::Car car;
            car.lamps = &cars[i]->lamps;
            car.body = cars[i]->body_matrix(states[i]);
            car.level = states[i].braking ? 1.0f : 0.0f;
            car.lit = car_lamps_lit(i);
            in.glowing_cars.push_back(car);
        }
        // The course's own look when it switches car lamps on, else the lit look.
        const torv::race::CarLampGlows& glows = in.car_lamp_glows.loaded() ? in.car_lamp_glows : in.lit_car_lamp_glows;
        glows.add(batch, rect, pose.view, pose.eye, frustum, in.glowing_cars, blocked, &projection);
    }
    options.screen_after = &batch;
    // The order counts where the steps touch the same field: the world's screen effects first,
    // then the replay's, and the lens last.
    screen_effect_options(*this, options);
    replay_effects.apply(options, pose, projection, effect_view, effect_settings, scene_out.draw_distance);
    if (lens) lens_options(*lens, options);
    slot.view->draw(renderer, rect, pose.view, projection, pose.eye, in.items, options);
    // Takes the inserted items out again, so the shared list is back to what collect built.
    if (inserted > 0) {
        const auto at = in.items.begin() + static_cast<std::ptrdiff_t>(std::min(scene_out.course_items, in.items.size()));
        in.items.erase(at, at + static_cast<std::ptrdiff_t>(inserted));
    }
}

// Draws one view in full. collect comes first, because its draw distance sets the projection and
// its items and options feed draw_view.
void RaceWorld::render(torv::Ui& ui, const SDL_FRect& rect, std::span<const race::CarState> states,
                       const race::ViewPose& pose, std::size_t view_car, int hidden_car, int view_kind) {
    Impl& in = *impl;
    Impl::ViewState& slot = in.views[view_kind > 0 ? 1 : 0];
    // Made on the slot's first use and before collect, which already draws the environment cube
    // with it.
    if (!slot.view && sources.gpu) slot.view = std::make_unique<torv::render::View3D>(*sources.gpu);
    const float ratio = rect.w / std::max(rect.h, 1.0f);
    Scene drawn = collect(states, pose, view_car, hidden_car, view_kind, ratio, rect.h);
    const float k = view_ratio_factor(ratio);
    const float vfov = 2.0f * std::atan(std::tan(pose.fov / 2.0f) * k);
    // The far plane lies at 100 times the draw distance, 75,000 for 750, so that the sky and other
    // distant items are not cut off.
    Mat4 projection = torv::render::perspective(vfov, ratio, pose.near, drawn.draw_distance * 100.0f);
    if (lens) {
        // The offset goes in before draw_view, so the main picture, the reflection and the lamp
        // glows all use the same shifted projection.
        projection[8] += lens->offset[0];
        projection[9] += lens->offset[1];
    }
    draw_view(ui.renderer, rect, drawn, states, pose, projection, vfov, view_kind);
    // Logs once for each slot, on its sixth frame, as the count starts at 0 and rises at the end.
    if (slot.frames == 5 && !slot.logged && slot.view && !states.empty()) {
        slot.logged = true;
        const race::CarState& s = states[std::min(view_car, states.size() - 1)];
        const auto& counters = slot.view->counters();
        torv::log_message(LogLevel::Info,
                          "Drive: the car at (%.1f, %.1f, %.1f) heading (%.2f, %.2f), eye (%.1f, %.1f, %.1f); %d "
                          "meshes drawn, %zu triangles",
                          s.position[0], s.position[1], s.position[2], s.forward[0], s.forward[2], pose.eye.x,
                          pose.eye.y, pose.eye.z, counters.visible, static_cast<std::size_t>(counters.triangles));
    }
    // collect also uses this count to pick the next cube face, so it must rise by one for each
    // view drawn.
    ++slot.frames;
}

} // namespace kelv
