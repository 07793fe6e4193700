// Speed of the course occluder and the scenery fade: building the hierarchy over 200,000
// triangles of a course-like scene, 2,000 eye-to-light lines through it beside the plain loop
// over every triangle for the same lines (x_plain: the loop's time over ours), 2,000 camera
// segments, and one fade
// update over 4,096 pieces, reading an environment block, and the light effects.

#include "engine/race/course_lights.h"
#include "engine/race/heat_haze.h"
#include "engine/race/menu_time_text.h"
#include "engine/race/occluder.h"
#include "engine/race/scenery_fade.h"
#include "engine/race/sun_params.h"
#include "tests/support/flare_file.h"
#include "tests/support/lamp_file.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using torv::race::Occluder;
using torv::race::Vec3;

// The ground's height in metres, between -6 and 6, defined for any x and z. The scene, the
// eye-to-light lines and the camera segments all take their heights from it, so an eye set 1.5 m
// over hill(x, z) stands over the ground that was built; changing it moves all three together.
float hill(float x, float z) { return 6 * std::sin(x * 0.01f) * std::cos(z * 0.013f); }

// A course-like scene of `triangles` triangles in meshes of at most 1,200: a hilly ground of
// 2 km square as a grid (half the triangles), and boxes of 12 triangles, 3 to 12 m wide and
// up to 20 m high, standing on it at random places (the other half).
std::vector<torv::scene::Mesh> scene(std::size_t triangles) {
    std::vector<torv::scene::Mesh> meshes;
    // Hands out the mesh that takes the next triangle. Triangles add three indices each, so a mesh
    // closes at exactly 3,600 indices, or 1,200 triangles. The reference is good until the next
    // emplace_back into meshes, so triangle fetches it afresh on each call and does not keep it.
    const auto mesh = [&]() -> torv::scene::Mesh& {
        if (meshes.empty() || meshes.back().indices.size() >= 3600) {
            meshes.emplace_back();
            meshes.back().primitives.emplace_back();
        }
        return meshes.back();
    };
    // Adds one triangle with three vertices of its own, so neighbouring triangles share none and
    // each index equals the vertex's position in the list. The index is taken before the push; the
    // other way round it would point one past the vertex.
    const auto triangle = [&](const Vec3& a, const Vec3& b, const Vec3& c) {
        torv::scene::Mesh& m = mesh();
        for (const Vec3& p : {a, b, c}) {
            torv::scene::Vertex v;
            v.position = p;
            m.indices.push_back(static_cast<std::uint32_t>(m.vertices.size()));
            m.vertices.push_back(v);
        }
        // Each mesh has a single primitive, and its count grows with the indices so that it covers
        // the whole mesh after every triangle, also in the last, partly filled mesh.
        m.primitives.back().index_count = static_cast<std::uint32_t>(m.indices.size());
    };
    // A cell makes two triangles, so a quarter of the count as cells gives half of it as ground.
    // For 200,000 triangles the root of 50,000 is cut to 223 cells a side, each about 8.97 m wide,
    // which makes 99,458 ground triangles.
    const auto cells = static_cast<int>(std::sqrt(static_cast<double>(triangles / 4)));
    const float size = 2000.0f / static_cast<float>(cells);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const float x0 = -1000 + size * static_cast<float>(i), z0 = -1000 + size * static_cast<float>(j);
            const float x1 = x0 + size, z1 = z0 + size;
            const Vec3 a{x0, hill(x0, z0), z0}, b{x1, hill(x1, z0), z0}, c{x1, hill(x1, z1), z1}, d{x0, hill(x0, z1), z1};
            triangle(a, b, c);
            triangle(a, c, d);
        }
    // A fixed seed gives the same boxes on each call, so the build and both query benchmarks work
    // on one and the same scene.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ground(-1000, 1000), width(3, 12), height(2, 20);
    std::size_t made = static_cast<std::size_t>(cells) * static_cast<std::size_t>(cells) * 2;
    // Boxes are added whole, so the total can fall short of the request by up to 11 but never
    // passes it. For 200,000: 99,458 ground triangles leave room for 8,378 boxes, and the scene
    // ends at 199,994.
    while (made + 12 <= triangles) {
        // The base lies 1 m below the ground at the box's first corner. The hills change by at
        // most about 0.94 m across a box 12 m wide, so no corner of the base hangs in the air
        // where a line could slip under it.
        const float x = ground(rng), z = ground(rng), w = width(rng), h = height(rng), y = hill(x, z) - 1;
        const Vec3 p[8] = {{x, y, z},     {x + w, y, z},     {x + w, y, z + w},     {x, y, z + w},
                           {x, y + h, z}, {x + w, y + h, z}, {x + w, y + h, z + w}, {x, y + h, z + w}};
        // Corners 0 to 3 go round the base and 4 to 7 round the top in the same order. Base and
        // top are therefore wound alike and one of them faces into the box; the plain loop counts
        // hits from either side, so the facing does not change its answer.
        const int faces[6][4] = {{0, 1, 2, 3}, {4, 5, 6, 7}, {0, 1, 5, 4}, {1, 2, 6, 5}, {2, 3, 7, 6}, {3, 0, 4, 7}};
        for (const auto& f : faces) {
            triangle(p[f[0]], p[f[1]], p[f[2]]);
            triangle(p[f[0]], p[f[2]], p[f[3]]);
        }
        made += 12;
    }
    return meshes;
}

// The direction is not normalized: it spans the whole way from the eye to the light, so the
// parameter 1 along the line is the light itself. That is why blocked is called with 1 as its last
// argument.
struct Line {
    Vec3 origin, direction;
};

// From an eye 1.5 m over the ground to a light 4 to 15 m over it, 20 to 300 m away.
std::vector<Line> lines(std::size_t n) {
    // The generator is local and its seed fixed, so each call with the same n returns the same
    // lines, and the plain loop and the hierarchy can be compared hit for hit.
    std::mt19937 rng(6);
    std::uniform_real_distribution<float> ground(-900, 900), lift(4, 15), reach(20, 300), turn(0, 6.2831853f);
    std::vector<Line> out(n);
    for (Line& l : out) {
        const float x = ground(rng), z = ground(rng);
        l.origin = {x, hill(x, z) + 1.5f, z};
        const float r = reach(rng), a = turn(rng);
        // With an eye up to 900 m out and a reach of 300 m, a light can stand as far as 1,200 m
        // out, beyond the ground's edge at 1,000 m. hill still gives a height there, but no ground
        // triangle lies below it.
        const float tx = x + r * std::cos(a), tz = z + r * std::sin(a);
        l.direction = {tx - x, hill(tx, tz) + lift(rng) - l.origin[1], tz - z};
    }
    return out;
}

// The reference answer: the Möller-Trumbore test against each triangle in turn, stopping at the
// first hit. For p0 (0, 0, 5), e1 (1, 0, 0), e2 (0, 1, 0) and a line from (0.25, 0.25, 0) along
// (0, 0, 10), det is -10, u and v are both 0.25 and tt is 0.5, so the line is blocked halfway.
bool plain(const std::vector<Occluder::Triangle>& tris, const Line& l) {
    for (const auto& t : tris) {
        const Vec3& d = l.direction;
        const Vec3 p{d[1] * t.e2[2] - d[2] * t.e2[1], d[2] * t.e2[0] - d[0] * t.e2[2], d[0] * t.e2[1] - d[1] * t.e2[0]};
        const float det = t.e1[0] * p[0] + t.e1[1] * p[1] + t.e1[2] * p[2];
        // A determinant near zero means the line runs parallel to the triangle or the triangle has
        // no area. Leaving here also keeps the divisions below from blowing up. The absolute value
        // lets triangles seen from behind count.
        if (std::fabs(det) < 1e-8f) continue;
        const Vec3 s{l.origin[0] - t.p0[0], l.origin[1] - t.p0[1], l.origin[2] - t.p0[2]};
        const float u = (s[0] * p[0] + s[1] * p[1] + s[2] * p[2]) / det;
        if (u < 0 || u > 1) continue;
        const Vec3 q{s[1] * t.e1[2] - s[2] * t.e1[1], s[2] * t.e1[0] - s[0] * t.e1[2], s[0] * t.e1[1] - s[1] * t.e1[0]};
        const float v = (d[0] * q[0] + d[1] * q[1] + d[2] * q[2]) / det;
        if (v < 0 || u + v > 1) continue;
        const float tt = (t.e2[0] * q[0] + t.e2[1] * q[1] + t.e2[2] * q[2]) / det;
        // tt is a fraction of the line, not metres: hits in the first twentieth are ignored, which
        // is 1 m on a 20 m line and 15 m on a 300 m one. The hit counts are compared later, so a
        // different window here would make the two sides disagree.
        if (tt > 0.05f && tt < 1) return true;
    }
    return false;
}

void occluder_build_200000(benchmark::State& state) {
    const auto meshes = scene(200000);
    for (auto _ : state) {
        // A new occluder each time, so build never starts from an earlier hierarchy. The copying
        // done by add and the freeing at the end of the iteration are part of the measured time;
        // making the scene is not.
        Occluder o;
        o.add(meshes);
        o.build();
        benchmark::DoNotOptimize(o.nodes().data());
    }
}
BENCHMARK(occluder_build_200000)->Unit(benchmark::kMillisecond);

void occluder_blocked_2000(benchmark::State& state) {
    Occluder o;
    o.add(scene(200000));
    o.build();
    const auto queries = lines(2000);
    // The plain loop over every triangle, once, for the same lines.
    const auto start = std::chrono::steady_clock::now();
    // The loop runs once per call of this function, outside the timed loop, because 2,000 lines
    // against nearly 200,000 triangles can take up to 400 million triangle tests. The library may
    // call the function several times while it looks for an iteration count, and this work is then
    // repeated.
    std::size_t plain_hits = 0;
    for (const Line& l : queries) plain_hits += plain(o.triangles(), l);
    const double plain_seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::size_t hits = 0;
    double ours = 0;
    for (auto _ : state) {
        // The pass is timed by hand as well, since the x_plain counter needs the mean time in
        // seconds inside this function, where the library's own figure is not at hand.
        const auto from = std::chrono::steady_clock::now();
        // Starting from zero each pass leaves the hits of one pass in the variable after the loop,
        // which is what plain_hits can be compared with.
        hits = 0;
        for (const Line& l : queries) hits += o.blocked(l.origin, l.direction, 1);
        benchmark::DoNotOptimize(hits);
        ours += std::chrono::duration<double>(std::chrono::steady_clock::now() - from).count();
    }
    // A speed-up means nothing if the answers differ, so a mismatch marks the run as failed. It
    // compares the totals, not line by line.
    if (hits != plain_hits) state.SkipWithError("the hierarchy and the plain loop disagree");
    state.counters["blocked"] = static_cast<double>(hits);
    // Time of the one plain pass over the mean time of a hierarchy pass. For example, 2 s against
    // 4 ms a pass gives 500.
    state.counters["x_plain"] = plain_seconds / (ours / static_cast<double>(state.iterations()));
}
BENCHMARK(occluder_blocked_2000)->Unit(benchmark::kMicrosecond);

// The cameras' test from a car to an eye: 2,000 segments from a point 1 m over the ground to
// an eye 3 to 40 m away and 1 to 10 m up, one in twenty of them far outside the course;
// s_query is the time of one query.
void occluder_blocked_between_2000(benchmark::State& state) {
    Occluder o;
    o.add(scene(200000));
    o.build();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> ground(-950, 950), reach(3, 40), lift(1, 10), turn(0, 6.2831853f);
    std::vector<std::pair<Vec3, Vec3>> segments(2000);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        float x = ground(rng), z = ground(rng);
        // Indices 0, 20, 40 and so on, 100 of the 2,000, are moved 5,000 m along x. They start at
        // x of 4,050 or more, while the scene ends near 1,012, so these queries should find
        // nothing.
        const float far = i % 20 == 0 ? 5000.0f : 0.0f;
        x += far;
        const Vec3 car{x, hill(x, z) + 1, z};
        const float r = reach(rng), a = turn(rng);
        const float ex = x + r * std::cos(a), ez = z + r * std::sin(a);
        segments[i] = {car, {ex, hill(ex, ez) + lift(rng), ez}};
    }
    std::size_t hits = 0;
    for (auto _ : state) {
        hits = 0;
        for (const auto& [from, to] : segments) hits += o.blocked_between(from, to);
        benchmark::DoNotOptimize(hits);
    }
    state.counters["blocked"] = static_cast<double>(hits);
    // The invariant rate multiplies 2,000 by the iterations and divides by the time; the invert
    // flag turns that into seconds per query. A pass of 1 ms gives 0.0000005 s, or 500 ns.
    state.counters["s_query"] = benchmark::Counter(static_cast<double>(segments.size()),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(occluder_blocked_between_2000)->Unit(benchmark::kMicrosecond);

// A frame in the same visibility cell: the table hands out the same list object.
void scenery_fade_4096_same_list(benchmark::State& state) {
    std::vector<std::uint16_t> list;
    for (std::uint16_t i = 0; i < 4096; ++i) list.push_back(static_cast<std::uint16_t>(i * 3));
    torv::race::SceneryFade fade;
    // The first update, with no time passed, brings the list in before the timed loop, so the loop
    // measures frames in which the same address comes again and just the position moves.
    fade.update(&list, {0, 0, 0}, 0);
    float x = 0;
    for (auto _ : state) {
        x += 0.001f;
        fade.update(&list, {x, 0, 0}, 1.0f / 60);
        benchmark::DoNotOptimize(fade.opaque().data());
    }
}
BENCHMARK(scenery_fade_4096_same_list)->Unit(benchmark::kMicrosecond);

// The worst frame: two lists of 4,096 pieces sharing half, swapped every frame, so 2,048
// pieces fade in and 2,048 fade out each time.
void scenery_fade_4096_half_changing(benchmark::State& state) {
    std::vector<std::uint16_t> a, b;
    // List a holds 0 to 4095 and b holds 2048 to 6143, so the upper half of a is the lower half of
    // b.
    for (std::uint16_t i = 0; i < 4096; ++i) {
        a.push_back(i);
        b.push_back(static_cast<std::uint16_t>(i + 2048));
    }
    torv::race::SceneryFade fade;
    fade.update(&a, {0, 0, 0}, 0);
    bool flip = false;
    float x = 0;
    for (auto _ : state) {
        // The fade starts on a, and the flip comes before the update, so the first timed frame
        // already goes to b and no timed frame repeats the list before it.
        flip = !flip;
        x += 0.001f;
        fade.update(flip ? &b : &a, {x, 0, 0}, 1.0f / 60);
        benchmark::DoNotOptimize(fade.opaque().data());
    }
}
BENCHMARK(scenery_fade_4096_half_changing)->Unit(benchmark::kMicrosecond);

// Reading a whole 3,900-byte environment block with every light on.
void sun_params_from_env0(benchmark::State& state) {
    std::vector<std::uint8_t> block(3900, 0);
    std::memcpy(block.data(), "Env0", 4);
    // Sets the low 15 bits of the word at offset 0x10. Apart from the tag and this word the block
    // is zero, so the reader goes through its work with zeros for the values.
    const std::uint32_t flags = 0x7FFF;
    std::memcpy(block.data() + 0x10, &flags, 4);
    for (auto _ : state) {
        const auto sun = torv::race::SunParams::from_env0(block);
        benchmark::DoNotOptimize(sun.car_light_mask);
    }
}
BENCHMARK(sun_params_from_env0)->Unit(benchmark::kMicrosecond);

// The menu time text against snprintf of the same formats and values (at most 1.5 times).
void menu_time_text_1000(benchmark::State& state) {
    for (auto _ : state) {
        for (unsigned int i = 0; i < 1000; ++i) {
            // The product peaks at 3,696,300,999 for i = 999, still inside 32 bits, so nothing
            // wraps before the remainder. Ten of the 1,000 times fall below one hour and take the
            // short form; i = 1 gives 3,700,001 ms, or 1:01'40.001.
            const unsigned int t = i * 3'700'001u % 400'000'000u;
            benchmark::DoNotOptimize(torv::race::menu_time_text(t));
        }
    }
}
BENCHMARK(menu_time_text_1000)->Unit(benchmark::kMicrosecond);

// The yardstick for menu_time_text_1000. It must walk through the same values of t as that
// benchmark, or the ratio of the two times would compare different texts.
void snprintf_time_1000(benchmark::State& state) {
    for (auto _ : state) {
        for (unsigned int i = 0; i < 1000; ++i) {
            const unsigned int t = i * 3'700'001u % 400'000'000u;
            // The longest text comes from a time just under 400,000,000 ms, 111 hours and some
            // minutes, which takes 13 characters. The buffer therefore never cuts the text, and n
            // can be used as its length.
            char text[32];
            int n = t >= 3'600'000u ? std::snprintf(text, sizeof text, "%u:%02u'%02u.%03u", t / 3'600'000u,
                                                    (t / 60'000u) % 60u, (t / 1'000u) % 60u, t % 1'000u)
                                    : std::snprintf(text, sizeof text, "%u'%02u.%03u", t / 60'000u,
                                                    (t / 1'000u) % 60u, t % 1'000u);
            benchmark::DoNotOptimize(std::string(text, static_cast<std::size_t>(n)));
        }
    }
}
BENCHMARK(snprintf_time_1000)->Unit(benchmark::kMicrosecond);

// The light effects: lamp glows and car lamp glows into a batch, the haze's lenses, a flare parse.
const torv::render::Frustum kLightFrustum{-0.6f, 0.6f, -0.42f, 0.42f};
const SDL_FRect kLightView{0.0f, 0.0f, 640.0f, 448.0f};

// Builds a flare file holding the given number of copies of one mesh. Its 12 points lie on a unit
// circle at angles of 0 to 11 radians, so they go round about one and three quarter times instead
// of once in even steps.
std::vector<std::uint8_t> bench_flare(int meshes) {
    kelv::test::FlareMeshData m;
    for (int i = 0; i < 12; ++i) {
        m.positions.push_back({std::cos(float(i)), std::sin(float(i)), 0.0f});
        m.colours.push_back({255, 200, 100, 255});
    }
    m.strip_sizes = {30};
    return kelv::test::flare_file(std::vector<kelv::test::FlareMeshData>(static_cast<std::size_t>(meshes), m));
}

// A fake occluder: a line is hidden when its end lies left of a slanted plane.
const torv::race::Blocked kFakeOccluder = [](const torv::render::Vec3&, const torv::render::Vec3& to) {
    // Only the end's x and y count. An end at (-2, 0) gives -2 and is hidden; one at the origin
    // gives 0 and is seen. It does no search through triangles, so the glow benchmarks hardly
    // measure any occlusion cost.
    return to.x + 0.3f * to.y < -1.0f;
};

void lamp_glows_add_100(benchmark::State& state) {
    std::array<kelv::test::LampStyleRecord, 8> styles;
    for (auto& s : styles) s.halo_radius = 0.5f, s.halo_strength = 1.0f, s.facing_power = 1.0f;
    std::vector<kelv::test::LampEntry> lamps;
    for (int i = 0; i < 100; ++i) {
        kelv::test::LampEntry l;
        l.style_word = static_cast<std::uint32_t>(i);
        // A grid of 10 by 10, 1 m apart across and 0.3 m up, at seven depths from 5 to 11 m. Lamp
        // 37 stands at (2.5, -0.6, -7). For lines that end at the lamps, the fake occluder hides
        // the four left columns.
        l.position = {float(i % 10) - 4.5f, float(i / 10) * 0.3f - 1.5f, -5.0f - float(i % 7)};
        l.direction = {0.0f, 0.0f, -1.0f};
        lamps.push_back(l);
    }
    const auto file = kelv::test::lamp_file({lamps});
    const auto env = kelv::test::lamp_env(styles).bytes();
    const auto flare = bench_flare(1);
    torv::race::LampGlows glows;
    glows.load(nullptr, nullptr, file, env, {}, flare);
    for (auto _ : state) {
        // A new batch each time, so the growth of its vertex storage from empty is part of the
        // measured cost.
        torv::render::ScreenBatch batch;
        glows.add(batch, kLightView, torv::render::Mat4{}, {}, kLightFrustum, kFakeOccluder, nullptr);
        benchmark::DoNotOptimize(batch.vertices.data());
    }
}
BENCHMARK(lamp_glows_add_100)->Unit(benchmark::kMicrosecond);

void car_lamp_glows_add_16x20(benchmark::State& state) {
    kelv::test::Env0 e;
    // The size must reach past the last float set below: offset 0xA18 plus its 4 bytes is 0xA1C,
    // which is 2,588.
    e.size = 2588;
    e.flags = 1u << 15;
    e.floats = {{0x9F0, 1.0f}, {0x9F4, 0.9f}, {0x9F8, 0.8f}, {0x9FC, 1.0f}, {0xA00, 0.05f},
                {0xA04, 0.5f}, {0xA08, 1.0f}, {0xA0C, 1.0f}, {0xA18, 500.0f}};
    const auto env = e.bytes();
    const auto flare = bench_flare(1);
    torv::race::CarLampGlows glows;
    glows.load(nullptr, nullptr, env, flare);
    torv::race::CarLampSet set;
    for (int i = 0; i < 20; ++i) {
        torv::race::CarLampRecord r;
        // Five lamps in a row and four rows deep, through the integer division by 5. Lamp 7 lies
        // at x = 0 and z = -1, in the car's own space.
        r.position = r.halo_point = {float(i % 5) * 0.3f - 0.6f, 0.5f, float(i / 5) - 2.0f};
        r.direction = {0.0f, 0.0f, 1.0f};
        r.axis = {1.0f, 0.0f, 0.0f};
        r.size_a = 1.0f;
        r.size_b = i % 2 ? 1.0f : 0.5f;
        r.tint = {1.0f, 1.0f, 1.0f};
        r.facing_power = 2;
        (i < 10 ? set.glow_lamps : set.halo_lamps).push_back(r);
    }
    std::vector<torv::race::CarLampGlows::Car> cars;
    for (int c = 0; c < 16; ++c) {
        torv::race::CarLampGlows::Car car;
        // All 16 cars point at the same set, which has to outlive the list. One add therefore
        // walks through 320 lamps, 160 of each kind.
        car.lamps = &set;
        car.body = torv::render::translate({float(c % 4) * 3.0f - 4.5f, -1.0f, -10.0f - float(c / 4) * 6.0f});
        cars.push_back(car);
    }
    for (auto _ : state) {
        torv::render::ScreenBatch batch;
        glows.add(batch, kLightView, torv::render::Mat4{}, {}, kLightFrustum, cars, kFakeOccluder, nullptr);
        benchmark::DoNotOptimize(batch.vertices.data());
    }
}
BENCHMARK(car_lamp_glows_add_16x20)->Unit(benchmark::kMicrosecond);

void heat_haze_lenses_800(benchmark::State& state) {
    torv::race::SunParams s;
    s.haze_on = true;
    s.haze_count = 800;
    s.haze_values = {3.0f, 40.0f, 12.0f, 20.0f, 0.25f, 0.02f};
    torv::race::HeatHaze haze;
    haze.setup(s);
    const auto projection = torv::render::perspective(1.0f, 640.0f / 448.0f, 0.5f, 1000.0f);
    // The vector lives outside the loop, so storage grown in the first iteration can serve the
    // later ones. The setup call is left out of the timing too.
    std::vector<torv::race::HazeLens> lenses;
    for (auto _ : state) {
        haze.lenses(torv::render::Mat4{}, projection, lenses);
        benchmark::DoNotOptimize(lenses.data());
    }
}
BENCHMARK(heat_haze_lenses_800)->Unit(benchmark::kMicrosecond);

void flare_parse_64(benchmark::State& state) {
    const auto file = bench_flare(64);
    for (auto _ : state) {
        auto meshes = torv::race::Flare::parse(file);
        benchmark::DoNotOptimize(meshes.data());
    }
}
BENCHMARK(flare_parse_64)->Unit(benchmark::kMicrosecond);

} // namespace

// The course effects that own GPU models, on Mesa's software Vulkan under a private X server:
// tyre smoke with every puff alive, billboards turning 5,000 sprites, and the wet road's
// buffer items with 16 cars' lamp streaks.
#include "bench/gpu_window.h"
#include "engine/race/billboards.h"
#include "engine/race/tyre_smoke.h"
#include "engine/race/wet_road.h"
#include "engine/render/gpu_context.h"
#include "tests/support/blbd_builder.h"
#include "tests/support/effect_files.h"

#include <cstdlib>
#include <memory>

namespace {

kelv::bench::GpuWindow& effects_gpu() {
    // Made on the first call and kept to the end of the program, so the three benchmarks below
    // share one window and context. The context can be null, and each of them checks that before
    // using it.
    static kelv::bench::GpuWindow setup{"640x480x24"};
    return setup;
}

void tyre_smoke_add_items_256(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = effects_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    std::array<kelv::test::SmokeKindRecord, 6> kinds{};
    for (auto& k : kinds) k.density = 0.5f;
    torv::race::TyreSmoke smoke;
    if (!smoke.load(gpu.context.get(), kelv::test::smoke_env(kinds).bytes(), kelv::test::solid_tex1(5, 5, 0x80FFFFFFu))) {
        state.SkipWithError("no smoke");
        return;
    }
    std::mt19937 rng(171);
    std::uniform_real_distribution<float> spread(-20.0f, 20.0f);
    // Emits as many puffs as the store holds, 10 to 50 m ahead of a view that looks down -z. The
    // fixed seed above puts them in the same places in every run.
    for (std::size_t i = 0; i < torv::race::TyreSmoke::kParticles; ++i)
        smoke.emit({spread(rng), 0.0f, spread(rng) - 30.0f}, 1, 1.0f, 0.5f, i % 2 == 0);
    // The index is worked out from the address, so the sizes rise step by step: the first puff
    // gets 1.00 and the tenth 1.09.
    for (auto& p : smoke.particles) p.size = 1.0f + 0.01f * static_cast<float>(&p - smoke.particles.data());
    torv::race::SmokeView view;
    view.direction = {0.0f, 0.0f, -1.0f};
    view.near = 0.1f;
    view.far = 1000.0f;
    view.near_scale = 1.0f;
    std::vector<torv::render::DrawItem> items;
    for (auto _ : state) {
        items.clear();
        smoke.add_items(items, {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, view, false);
        benchmark::DoNotOptimize(items.data());
    }
    // Shows in the results how many puffs were alive after the loop, so that a time which is low
    // because puffs died can be recognized.
    state.counters["live"] = static_cast<double>(smoke.live());
    // The same frame's vertices without the upload, for the split between the two.
    std::size_t kept = 0;
    const auto start = std::chrono::steady_clock::now();
    // Two hundred passes timed by hand and averaged, in microseconds. Subtracting fill_us from the
    // benchmark's own time leaves roughly the upload's share.
    for (int i = 0; i < 200; ++i)
        kept += smoke.fill_vertices({0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, view, false);
    const std::chrono::duration<double, std::micro> spent = std::chrono::steady_clock::now() - start;
    state.counters["fill_us"] = spent.count() / 200.0;
    benchmark::DoNotOptimize(kept);
}
BENCHMARK(tyre_smoke_add_items_256)->Unit(benchmark::kMicrosecond);

void billboards_add_items_5000(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = effects_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    kelv::test::Blbd b;
    b.types.resize(2);
    b.types[1].u = {0.1f, 0.9f, 0.9f, 0.1f};
    b.lists.resize(10);
    // Each list gets 500 sprites. A list takes every tenth index, and these are all even or all
    // odd, so each list holds a single type. The places form a grid 71 wide and 71 deep, the last
    // row not full.
    for (int i = 0; i < 5000; ++i)
        b.lists[static_cast<std::size_t>(i % 10)].push_back(
            {static_cast<std::uint16_t>(i % 2), 0, {static_cast<float>(i % 71), 0.0f, static_cast<float>(i / 71)}});
    torv::race::Billboards boards;
    if (!boards.load(gpu.context.get(), b.bytes(), "bench") || boards.count() != 5000) {
        state.SkipWithError("no billboards");
        return;
    }
    std::vector<torv::render::DrawItem> items;
    bool turn = false;
    for (auto _ : state) {
        items.clear();
        // The view direction changes on each call, so work done for the direction before cannot
        // simply be used again.
        turn = !turn;
        boards.add_items(items, turn ? torv::render::Vec3{1.0f, 0.0f, 0.2f} : torv::render::Vec3{0.9f, 0.0f, -0.3f},
                         nullptr, 1.0f);
        benchmark::DoNotOptimize(items.data());
    }
}
BENCHMARK(billboards_add_items_5000)->Unit(benchmark::kMicrosecond);

void wet_road_add_buffer_items_16(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = effects_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    torv::race::WetRoad road;
    // The road is put together by hand from its public members instead of being loaded. The
    // context pointer is borrowed from the shared window, which outlives this function.
    road.context = gpu.context.get();
    road.settings.streak_intensity = 1.0f;
    road.settings.streak_width_full = 0.3f;
    road.settings.streak_width_none = 0.1f;
    road.settings.streak_top = 0.5f;
    road.settings.streak_length = 2.0f;
    road.reflection_model = torv::race::make_quad(*gpu.context, {torv::render::Vec3{0, 0, 0}, torv::render::Vec3{1, 0, 0}, torv::render::Vec3{1, 1, 0}, torv::render::Vec3{0, 1, 0}},
                                                  {{{0, 0}, {1, 0}, {1, 1}, {0, 1}}}, 0xFFFFFFFFu, 0);
    torv::scene::Texture picture;
    picture.width = 8;
    picture.height = 8;
    picture.texels.assign(64, 0xFFFFFFFFu);
    const torv::scene::Model streaks = torv::race::WetRoad::streak_model_of(picture);
    road.streak_vertices = streaks.meshes[0].vertices;
    road.streak_model = std::make_unique<torv::render::GpuModel>(*gpu.context, streaks);
    // Each car: two glowing lamps, two switched (one by the level) and two halos: 96 streaks.
    torv::race::CarLampSet set;
    for (int i = 0; i < 2; ++i) {
        torv::race::CarLampRecord lamp;
        lamp.halo_point = {i == 0 ? -0.7f : 0.7f, 0.6f, -2.1f};
        lamp.direction = {0.0f, 0.0f, -1.0f};
        lamp.size_a = 0.2f;
        lamp.tint = {1.0f, 0.9f, 0.8f};
        set.glow_lamps.push_back(lamp);
        set.halo_lamps.push_back(lamp);
        // Set after the lamp has gone into the glow and halo lists, so it marks just the first of
        // the two switched lamps. Moving it up would change the other lists as well.
        lamp.uses_level = i == 0;
        set.switched_lamps.push_back(lamp);
    }
    std::vector<torv::race::WetRoad::Car> cars;
    for (int c = 0; c < 16; ++c)
        cars.push_back({&set, torv::render::Mat4{},
                        torv::render::translate({static_cast<float>(c % 4) * 4.0f - 6.0f, 0.0f,
                                                 -10.0f - static_cast<float>(c / 4) * 8.0f}),
                        0.8f, true});
    // The eye here, (0, 2, 5), is passed again to add_buffer_items below; the two have to be
    // changed together.
    const torv::render::Mat4 view = torv::render::look_at({0.0f, 2.0f, 5.0f}, {0.0f, 0.0f, -20.0f}, {0.0f, 1.0f, 0.0f});
    std::vector<torv::render::DrawItem> items;
    for (auto _ : state) {
        items.clear();
        road.add_buffer_items(items, view, {0.0f, 2.0f, 5.0f}, cars);
        benchmark::DoNotOptimize(items.data());
    }
    // Six lamps for each of 16 cars should show as 96; a smaller number means that some streaks
    // were left out and the time covers less work.
    state.counters["streaks"] = static_cast<double>(road.streak_count);
}
BENCHMARK(wet_road_add_buffer_items_16)->Unit(benchmark::kMicrosecond);

} // namespace
