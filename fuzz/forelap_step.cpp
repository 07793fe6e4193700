// A Forelap car's step over fuzzed bytes: a car record loaded from its console image, its
// car part, feel part, the step constants, wear rules and pit rule, stepped through the
// runner's stages. The steps read and write only inside their records and never fail; a
// flap ends within [-1, 1], an odometer at or below its cap stays there, and the pad stage
// leaves the HUD's full-throttle flag 0 or 1 and, for pad steering within ±4096, a player's
// steering percentage in ±100; the aid statuses end 0, 1 or 2. With the drive stages on,
// the counted wheels' brake heat stays within 0..1 and their smoke at most 1.0, the dirt at
// most 0x3F4CCCCC, the rumble level at most 127, and no hybrid record outlives a step.
//
// Input: 5,852 record bytes, then the wheel layout's 67 bytes, the tyre block's bytes, the
// speed part (kind byte, four floats), the feel part (share, three speeds, two state bytes,
// tilt), the step constants, the ten wear floats, the pit rule (on byte, mode word), the
// speed tables' lean and roll words and two floats, a start-hold byte, a flags byte (bit 0:
// place the car first; bit 1: run the pad stage; bit 2: run the steering, drive and feel
// stages; bit 3: no ground) and a step count byte (1 to 8); then, with bit 1, the pad frames
// of the steps (16 bytes each), the course kind, the controls record's bytes, the pedal easing
// byte, the aid tables' 13 bytes and the aid race record's 5; then, with bit 2, the car part's
// drivetrain and chassis blocks, hybrid state, gear class, body kind, force scales, offset
// rates and fuel, the tables' surface steering, tyre bytes, slip bytes, slip-force globals,
// body angles, brake heat, road and drive tables, the four grip-by-class bytes, the 220 force
// bytes, three filter kinds and the 528 slide bytes. Then the chassis stage's inputs: the bump
// rows (16 floats of amplitude and of wave number, 16 speed-scaled and 16 wave-kind bytes),
// the body tables' pitch bytes, six attitude words, the support switch and its seven floats.
// The car's two aid settings come with its record. Missing bytes are 0. Unless bit 3 is set
// the chassis stage's ground contact and body steps run on a synthetic road (a sloped plane
// of 40 x 40 squares of 5 m with a hole); there the flagged-ground bit of x535 stays clear
// while bit 0 of the pit rule is, and bump_mask holds only counted wheels in its low bits.
//
// Then a field: a car count byte (0 to 63) and a body count byte (0 to 63), each car's
// position, velocity, forward and lateral axes, body sizes, mass, yaw inertia, speed, time
// scale, heading, yaw rate, step time, ghost, x535, control, driver kind, steering and road
// segment, stepped by proximity and the collision adapter on a walled strip road for two
// steps: contacts are one per exchanged car with strengths at most 1, hits name bodies, zones
// are 0 to 2 and slipstream totals at most 1.

#include "engine/base/ee_float.h"
#include "engine/course/exact_course.h"
#include "engine/course/road.h"
#include "fuzz/support/fuzz_input.h"
#include "engine/sim/exact/car.h"
#include "game/sim/forelap/forelap.h"
#include "game/sim/rules/slide.h"
#include "game/sim/rules/steer_force.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/forelap_steps.h"

#include <array>
#include <cstdint>
#include <memory>
#include <vector>

namespace {

namespace fl = kelv::sim::forelap;
using torv::ee::F;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

constexpr std::uint32_t kOdometerCap = 3999999910u;

const torv::sim::exact::CourseGround& synthetic_road() {
    static const torv::sim::exact::CourseGround ground = [] {
        kelv::test::Vxrw v = kelv::test::flat_vxrw(40, 40, 5.0f, 1, -100, -100, 0.05f, -0.1f, 1.0f);
        std::uint32_t k = 0;
        for (auto& t : v.segments[0].triangles) {
            t.surface = k % 24;
            t.flags = (k / 3) % 4;
            ++k;
        }
        kelv::test::cut_hole(v, -20, -20, 0, 0);
        kelv::test::cover_every_triangle(v, {-100, 0, 100}, {-100, 0, 100});
        return torv::sim::exact::CourseGround(torv::course::Road::parse(v.bytes()));
    }();
    return ground;
}

const std::shared_ptr<const torv::course::Road>& walled_road() {
    static const std::shared_ptr<const torv::course::Road> road = std::make_shared<const torv::course::Road>(
        torv::course::Road::parse(kelv::test::walled_strip_vxrw(4, 10, 0).bytes()));
    return road;
}

void field_step(kelv::fuzz::FieldInput& in) {
    const std::size_t n = in.u8() % 64;
    const std::size_t bodies = in.u8() % 64;
    std::vector<fl::Car> cars(n);
    for (fl::Car& c : cars) {
        for (F* v : {&c.pos.x, &c.pos.y, &c.pos.z, &c.vel.x, &c.vel.y, &c.vel.z, &c.fwd.x, &c.fwd.y, &c.fwd.z,
                     &c.lat.x, &c.lat.y, &c.lat.z, &c.p.body_front, &c.p.body_rear, &c.p.body_width,
                     &c.p.body_height, &c.p.mass, &c.p.yaw_inertia, &c.speed, &c.time_scale, &c.heading,
                     &c.yaw_rate, &c.dt})
            *v = in.un(4);
        c.ghost = in.u8();
        c.x535 = in.u8();
        c.control = static_cast<std::int8_t>(in.u8());
        c.driver_kind = in.u8();
        c.steer_pct = static_cast<std::int8_t>(in.u8());
        c.road_seg = static_cast<std::int32_t>(in.un(4));
        c.emulation = torv::sim::own_behaviour(static_cast<torv::sim::Program>(in.u8() % 8));
    }
    std::vector<fl::Car> built(cars.begin(), cars.begin() + static_cast<std::ptrdiff_t>(std::min(n, bodies)));
    built.resize(bodies);
    fl::Collision collision(walled_road(), built);
    torv::sim::exact::Proximity near{};
    std::vector<fl::Collision::Contact> contacts;
    std::vector<kelv::sim::collide::Hit> hits;
    const std::size_t exchanged = std::min(n, bodies);
    for (int step = 0; step < 2; ++step) {
        fl::proximity(cars, near);
        for (std::size_t i = 0; i < n; ++i) {
            for (auto z : cars[i].ai.zone) check(z <= 2);
            if (i < 32) check(torv::ee::compare(cars[i].slip_target, F{0x3F800000u}) <= 0);
            check(torv::ee::compare(cars[i].ai.contact, F{0x3F800000u}) <= 0);
        }
        hits.clear();
        collision.step(cars, contacts, step == 0 ? &hits : nullptr);
        check(contacts.size() == exchanged);
        for (const auto& k : contacts) {
            check(k.strength <= 1.0f);
            check(k.other >= -1 && k.other < static_cast<std::int32_t>(exchanged));
        }
        for (const auto& h : hits) {
            // Every body steps, so a hit may name a body past the exchanged cars.
            check(h.car >= 0 && h.car < static_cast<std::int32_t>(bodies));
            check(h.other == -1 && h.part >= 0 && h.part < 16);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    kelv::fuzz::FieldInput in{data, size};
    kelv::test::ForelapField f(1);
    std::array<std::uint8_t, torv::sim::exact::kImageSize> image;
    in.fill(image);
    torv::sim::exact::load_image(f.cars[0], image);

    fl::CarPart& part = f.parts[0];
    in.fill(part.layout.bytes);
    in.fill(part.tire);
    part.part_kind = in.u8();
    for (F* v : {&part.part_low, &part.part_high, &part.part_rate, &part.part_down_coef}) *v = in.un(4);

    fl::FeelPart& feel = f.feels[0];
    feel.share = in.un(4);
    for (F& v : feel.near.x1078) v = in.un(4);
    in.fill(feel.near.speed_part_state);
    feel.near.level2 = in.un(4);

    for (F& v : f.step.slipstream.values) v = in.un(4);
    for (F& v : f.step.condition.values) v = in.un(4);
    for (F* v : {&f.step.flap_accel, &f.step.flap_kick, &f.step.flap_kick_chance, &f.step.flap_rough,
                 &f.step.flap_rough_chance, &f.step.flap_spring, &f.step.flap_damping})
        *v = in.un(4);
    auto& w = f.wear;
    for (F* v : {&w.start_wear, &w.start_grip_loss, &w.wear_a, &w.grip_a, &w.wear_b, &w.grip_b, &w.wear_limit,
                 &w.grip_limit, &w.grip_keep, &w.wear_scale})
        *v = in.un(4);
    f.pit.on = in.u8();
    f.pit.mode = in.un(4);
    auto& s = f.speed[0];
    s.lean_on = in.un(4);
    s.roll_on = in.un(4);
    s.lean_angle = in.un(4);
    s.lean_offset = in.un(4);
    f.start_hold = static_cast<std::int8_t>(in.u8());
    const std::uint8_t flags = in.u8();
    const int steps = 1 + in.u8() % 8;

    std::array<torv::sim::exact::PadFrame, 8> frames{};
    fl::Tables tables;
    if (flags & 2) {
        for (int k = 0; k < steps; ++k) in.fill(frames[static_cast<std::size_t>(k)]);
        f.course_kind = in.u8();
        in.fill(tables.controls);
        tables.pedal_ease = in.u8();
        in.fill(f.aid);
        fl::AidRace& race = f.aid_races[0];
        race.loose = in.u8();
        race.limit = {in.u8(), in.u8()};
        race.cap = in.u8();
        race.cap_on = in.u8();
        f.tables = &tables;
    }
    if (flags & 4) {
        in.fill(part.drive);
        part.drive.hybrid_car = nullptr;
        in.fill(part.chassis);
        in.fill(part.hybrid);
        part.gear_class = in.u8();
        part.body_kind = in.u8();
        for (F& v : part.xe_pair) v = in.un(4);
        for (F& v : part.steer_offset_rate) v = in.un(4);
        part.fuel_total = in.un(4);
        in.fill(tables.surface_steer);
        in.fill(tables.tire_bytes);
        in.fill(tables.slip);
        in.fill(tables.slip_force);
        for (F& v : tables.body_angles) v = in.un(4);
        for (F& v : tables.brake_heat.values) v = in.un(4);
        in.fill(tables.road);
        in.fill(tables.drive);
        for (auto& g : f.grip) g = static_cast<std::int8_t>(in.u8());
        std::array<std::uint8_t, fl::kForceBytes> force{};
        in.fill(force);
        for (int m = 0; m < 3; ++m)
            f.force.modes[static_cast<std::size_t>(m)] = kelv::sim::rules::force_mode(
                force.data(), tables.controls.wheel900_scale[0], tables.controls.wheel900_scale[1], m);
        in.fill(f.force.mode_bytes);
        std::array<std::uint8_t, kelv::sim::rules::kSlideBlockSize> slide{};
        in.fill(slide);
        f.slide = kelv::sim::rules::slide_tables(slide.data());
        f.drive = true;
        f.tables = &tables;
    }

    for (F& v : f.bumps.scales) v = in.un(4);
    for (F& v : f.bumps.rates) v = in.un(4);
    in.fill(f.bumps.bytes_a);
    in.fill(f.bumps.bytes_b);
    fl::Tables body;
    body.pitch_byte = in.u8();
    body.pitch_byte2 = in.u8();
    for (auto& w : body.attitude_words) w = in.un(4);
    body.susp_on = in.u8();
    for (F& v : body.susp) v = in.un(4);
    f.body_tables = &body;
    if ((flags & 8) == 0) f.ground = &synthetic_road();

    if (flags & 1) kelv::test::forelap_place(f, 0);
    const int wheels = part.layout.wheel_count();
    for (int k = 0; k < steps; ++k) {
        const std::uint32_t odometer = f.cars[0].odometer.bits;
        f.pads[0] = frames[static_cast<std::size_t>(k)];
        kelv::test::forelap_step(f);
        if (f.tables != nullptr) {
            check(f.cars[0].full_throttle <= 1);
            check(f.cars[0].tcs_status <= 2 && f.cars[0].ascc_status <= 2);
            const int raw = f.pads[0].pad_steer;
            if (f.cars[0].control == 0 && raw >= -4096 && raw <= 4096)
                check(f.cars[0].steer_pct >= -100 && f.cars[0].steer_pct <= 100);
        }
        if (odometer <= kOdometerCap) check(f.cars[0].odometer.bits <= kOdometerCap);
        if (f.drive) {
            const auto& car = f.cars[0];
            check(torv::ee::compare(car.dirt, F{0x3F4CCCCCu}) <= 0);
            check(f.rumble[0][1] <= 127);
            check(part.drive.hybrid_car == nullptr);
            for (int i = 0; i < wheels; ++i) {
                const auto& wh = car.w[static_cast<std::size_t>(i)];
                check(wh.brake_heat >= F{} && wh.brake_heat <= F{0x3F800000u});
                check(wh.smoke_emit <= F{0x3F800000u});
            }
        }
        if (f.ground != nullptr) {
            if ((f.pit.on & 1) == 0) check((f.cars[0].x535 & 0x10) == 0);
            check((f.cars[0].bump_mask & 0x0F & ~((1u << wheels) - 1)) == 0);
        }
        for (int i = 0; i < wheels; ++i) {
            const F flap = f.cars[0].w[static_cast<std::size_t>(i)].flap;
            check(flap >= F{0xBF800000u} && flap <= F{0x3F800000u});
        }
    }
    field_step(in);
    return 0;
}
