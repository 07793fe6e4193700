#pragma once

// Cars, feel records and effect tables for the exact feel outputs' tests and benchmarks: a
// car driving through a bend with its front wheels turned, loaded and slipping, on a road
// whose ground normals lean a little; a steering feel and effect tables of plain, ascending
// points; and seeded random cars, feel records, tables and sound scales that cover zeros,
// signed zeros, the largest values, odd patterns, point counts past the 8 stored and the
// rule variants of every release.

#include "engine/sim/exact/car.h"
#include "engine/sim/exact/table_readers.h"
#include "tests/support/body_cars.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kelv::test {

// Driving at 25 m/s through a left bend on surface 0, the fronts steered 0.1 rad.
inline torv::sim::exact::Car feel_car_driving(torv::sim::Program release, int steps_per_second) {
    using torv::ee::from_host;
    torv::sim::exact::Car car{};
    car.emulation = body_behaviour(release, steps_per_second);
    car.dt = from_host(1.0f / static_cast<float>(steps_per_second));
    car.fwd = {from_host(0.0f), from_host(1.0f), from_host(0.0f)};
    car.lat = {from_host(1.0f), from_host(0.0f), from_host(0.0f)};
    car.up = {from_host(0.0f), from_host(0.0f), from_host(1.0f)};
    car.vel = {from_host(1.2f), from_host(25.0f), from_host(0.0f)};
    car.speed = from_host(25.0f);
    car.steer_cmd = from_host(0.1f);
    car.x420 = from_host(1.0f);
    car.p.xe54 = from_host(4000.0f);
    car.p.susp[0].k = from_host(30000.0f);
    car.wheel_pos = 120;
    car.wheel_pos_prev = 118;
    car.clutch = 1;
    car.turbo_load = from_host(0.6f);
    car.turbo_spool = 90;
    car.blowoff = from_host(0.8f);
    for (int i = 0; i < 4; ++i) {
        auto& w = car.w[i];
        w.load = from_host(i < 2 ? 3300.0f : 2900.0f);
        w.steer = from_host(i < 2 ? 0.1f : 0.0f);
        w.slip_ratio = from_host(0.04f + 0.01f * static_cast<float>(i));
        w.fx_drive = from_host(i < 2 ? 900.0f : 1200.0f);
        w.fx_brake = from_host(i < 2 ? -200.0f : -150.0f);
        w.damper_f = from_host(i % 2 == 0 ? 900.0f : -600.0f);
        w.force_a = from_host(i < 2 ? 1500.0f : 1300.0f);
        w.hub_vx = from_host(1.5f);
        w.hub_vy = from_host(25.0f);
        w.rim_speed = from_host(24.0f);
        w.speed_ramp = from_host(25.0f);
        w.smoke_count = 6;
        car.t[i].slip_angle = from_host(i % 2 == 0 ? 0.06f : -0.05f);
        car.g[i].normal = {from_host(0.02f), from_host(0.999f), from_host(-0.03f)};
    }
    return car;
}

// Gains of a few tenths, limits of about a quarter, filter mode 0, a kind 1 force curve.
inline torv::sim::exact::SteerFeel feel_record() {
    using torv::ee::from_host;
    torv::sim::exact::SteerFeel feel;
    feel.values = {from_host(0.3f), from_host(0.6f), from_host(0.002f), from_host(0.8f),
                   from_host(0.25f), from_host(0.5f), from_host(0.2f)};
    feel.curve = {1, from_host(0.05f), from_host(0.1f), from_host(0.9f)};
    return feel;
}

// Four ascending points in each table, offsets and speed ramps of a few hundredths; side and
// slip speeds for the smoke, angles and ratios for the sound.
inline torv::sim::exact::EffectTables effect_tables_by_hand() {
    using torv::ee::from_host;
    torv::sim::exact::EffectTables t;
    for (int e = 0; e < 3; ++e) {
        for (int k = 0; k < 3; ++k) {
            auto& b = t.entries[3 * e + k];
            const float s = 1.0f + 0.25f * static_cast<float>(k) + 0.5f * static_cast<float>(e);
            b.first_count = 4;
            b.second_count = 4;
            for (int j = 0; j < 4; ++j) {
                b.first_x[j] = from_host(0.1f * static_cast<float>(j) * s);
                b.first_y[j] = from_host(0.2f * static_cast<float>(j));
                b.second_x[j] = from_host(-2.0f + 2.0f * static_cast<float>(j) * s);
                b.second_y[j] = from_host(0.15f * static_cast<float>(j * j));
            }
            b.hundredths = from_host(0.03f * static_cast<float>(e + 1));
            b.speed_share = from_host(10.0f * s);
            b.ratio = from_host(0.01f);
            t.kinds[3 * e + k] = e == 2 ? 1 : 0;
            t.flags[3 * e + k] = e == 2 ? 1 : 0;
        }
    }
    t.globals = {from_host(0.7f), from_host(5.0f), from_host(0.8f), from_host(40.0f), from_host(1.4f)};
    return t;
}

class FeelRandom : public BodyRandom {
public:
    using BodyRandom::BodyRandom;

    // The release and rate given; the feel rules and "the soft doubles" now and then
    // following another release.
    torv::sim::Behaviour feel_behaviour(torv::sim::Program release, int steps_per_second) {
        using torv::sim::Rule;
        torv::sim::Behaviour b = body_behaviour(release, steps_per_second);
        for (Rule r : {Rule::soft_doubles, Rule::pad_vibration, Rule::wheel_force, Rule::tyre_effects, Rule::car_draw_mode})
            if (u(4) == 0) b.overrides[static_cast<int>(r)] = static_cast<std::uint8_t>(u(8));
        return b;
    }

    // Mostly up to 8, now and then any count (counts above 32,767 too).
    std::uint16_t count() { return static_cast<std::uint16_t>(u(6) == 0 ? u(65536) : u(9)); }

    // Random image bytes under every field the feel outputs read, drawn over its range.
    torv::sim::exact::Car car(torv::sim::Program release, int steps_per_second) {
        torv::sim::exact::Car car{};
        const std::vector<std::uint8_t> image = random_bytes(torv::sim::exact::kImageSize, static_cast<unsigned>(rng_()));
        torv::sim::exact::load_image(car, image);
        car.emulation = feel_behaviour(release, steps_per_second);
        car.dt = u(8) == 0 ? f(0, 0.1f) : torv::ee::from_host(1.0f / static_cast<float>(steps_per_second));
        static constexpr std::array<std::int8_t, 5> controls{0, 1, 2, 3, -1};
        car.control = controls[u(5)];
        car.driver_kind = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : u(3));
        car.race_hold = static_cast<std::uint8_t>(u(3) == 0 ? 1 + u(255) : 0);
        car.ghost = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : 0);
        car.clutch = static_cast<std::uint8_t>(u(4));
        car.speed = f(-10, 90);
        car.hit_rumble = f(-0.5f, 2);
        car.fwd = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.lat = {f(-1, 1), f(-1, 1), f(-1, 1)};
        car.vel = u(4) == 0 ? torv::sim::exact::Vec3{f(-0.6f, 0.6f), f(-0.6f, 0.6f), f(-1, 1)}
                            : torv::sim::exact::Vec3{f(-80, 80), f(-80, 80), f(-20, 20)};
        car.steer_cmd = f(-0.6f, 0.6f);
        car.x420 = f(0, 1.5f);
        car.p.xe54 = f(500, 8000);
        car.p.susp[0].k = f(0, 90000);
        car.wheel_pos = static_cast<std::int16_t>(u(3) == 0 ? u(65536) : u(200));
        car.wheel_pos_prev = u(3) == 0 ? car.wheel_pos : static_cast<std::int16_t>(u(3) == 0 ? u(65536) : u(200));
        car.ffb = f(-1.5f, 1.5f);
        car.ffb_count = static_cast<std::int32_t>(u(8) == 0 ? rng_() : u(70));
        car.turbo_load = f(-0.5f, 1.6f);
        car.blowoff = f(0, 2);
        for (int i = 0; i < 4; ++i) {
            auto& w = car.w[i];
            w.slip_ratio = f(-1.5f, 1.5f);
            w.fx_drive = f(-6000, 6000);
            w.fx_brake = f(-25000, 6000);
            w.damper_f = f(-30000, 30000);
            w.load = u(4) == 0 ? torv::ee::F{} : f(0, 9000);
            w.surface = static_cast<std::uint8_t>(u(5) == 0 ? u(256) : u(16));
            w.steer = f(-0.6f, 0.6f);
            w.force_a = f(-12000, 12000);
            w.hub_vx = f(-10, 10);
            w.hub_vy = f(-80, 80);
            w.rim_speed = f(-80, 80);
            w.speed_ramp = f(0, 90);
            w.smoke_count = static_cast<std::uint8_t>(u(4) == 0 ? u(256) : u(8));
            car.t[i].slip_angle = f(-1, 1);
            car.g[i].normal = {f(-1, 1), f(-1, 1), f(-1, 1)};
        }
        return car;
    }

    torv::sim::exact::SteerFeel feel() {
        torv::sim::exact::SteerFeel s;
        s.values = {f(-1, 1), f(-2, 2), f(-0.01f, 0.01f), f(-2, 2), f(-0.5f, 0.5f), f(-1, 1), f(-0.5f, 0.5f)};
        s.b55 = static_cast<std::uint8_t>(u(2));
        s.b57 = static_cast<std::uint8_t>(u(5) == 0 ? u(256) : u(4));
        s.curve = {u(4) == 0 ? static_cast<std::uint32_t>(rng_()) : u(4), f(-0.2f, 0.5f), f(-0.5f, 0.5f), f(-2, 2)};
        return s;
    }

    // Ascending points mostly, any patterns now and then.
    torv::sim::exact::EffectTables tables() {
        torv::sim::exact::EffectTables t;
        for (auto& b : t.entries) {
            b.first_count = count();
            b.second_count = count();
            const bool ordered = u(4) != 0;
            for (int j = 0; j < 8; ++j) {
                const float at = static_cast<float>(j);
                b.first_x[j] = ordered ? torv::ee::from_host(0.15f * at) : f(-1, 3);
                b.first_y[j] = f(-0.5f, 2);
                b.second_x[j] = ordered ? torv::ee::from_host(-6.0f + 3.0f * at) : f(-20, 20);
                b.second_y[j] = f(-0.5f, 2);
            }
            b.hundredths = f(-0.5f, 0.5f);
            b.speed_share = f(0, 60);
            b.ratio = f(-0.05f, 0.05f);
        }
        for (auto& k : t.kinds) k = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(2));
        for (auto& k : t.flags) k = static_cast<std::uint8_t>(u(3) == 0 ? u(256) : u(2));
        t.globals = {f(0, 2), f(0, 30), f(0, 2), f(10, 80), f(0, 3)};
        return t;
    }

    std::array<torv::ee::F, 4> scales() { return {f(0, 2), f(0, 2), f(0, 2), f(0, 2)}; }
};

} // namespace kelv::test
