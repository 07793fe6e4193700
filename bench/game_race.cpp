// Speed of the in-race vector movies: parsing a 1 MB movie of 10,000 paths, cutting a
// 2,000-point polygon into triangles, a run of 200,000 actions, and one played frame over 300
// clips whose enter-frame events each run a short list. The HUD's placement of a point and
// of a text start, reading every layout and face table of a program image, and the lap time
// text beside snprintf of the same format.

#include "game/race/dial_faces.h"
#include "game/race/display_layout.h"
#include "game/race/strobe_player.h"
#include "tests/support/strb_builder.h"
#include "game/race/replay_camera.h"
#include "game/race/replay_script.h"
#include "tests/support/rep4_builder.h"
#include "game/race/drive_camera.h"
#include "game/race/simulation.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace {

using kelv::race::StrobeMovie;
using kelv::race::StrobePlayer;
using namespace kelv::test;

std::vector<std::uint8_t> paths_movie() {
    StrbMovie m;
    // 100 shapes of 100 groups, each one path of four segments, every other one curved.
    for (int s = 0; s < 100; ++s) {
        StrbShape shape{{0, 0, 100, 100}, {}, {}};
        for (int g = 0; g < 100; ++g) {
            const float x = static_cast<float>(g % 10) * 10, y = static_cast<float>(g / 10) * 10;
            StrbPath p;
            p.start_x = x;
            p.start_y = y;
            const float bend = g % 2 ? 3.0f : 0.0f;
            p.segments = {{x + 4, y - bend, x + 8, y},
                          {x + 8 + bend, y + 4, x + 8, y + 8},
                          {x + 4, y + 8 + bend, x, y + 8},
                          {x - bend, y + 4, x, y}};
            shape.paths.push_back({p});
        }
        m.shapes.push_back(std::move(shape));
    }
    return strb_file(m);
}

void parse_movie(benchmark::State& state) {
    const auto bytes = paths_movie();
    for (auto _ : state) benchmark::DoNotOptimize(StrobeMovie::parse(bytes));
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(parse_movie)->Unit(benchmark::kMillisecond);

void triangulate_2000(benchmark::State& state) {
    std::vector<StrobeMovie::Point> polygon;
    for (int i = 0; i < 2000; ++i) {
        const double a = i * 6.283185307179586 / 2000;
        const double r = i % 2 ? 100 : 96;
        polygon.push_back({static_cast<float>(std::cos(a) * r), static_cast<float>(std::sin(a) * r)});
    }
    std::vector<StrobeMovie::Point> out;
    for (auto _ : state) {
        out.clear();
        std::uint64_t work = ~std::uint64_t{0};
        kelv::race::strobe_triangulate(polygon, out, work);
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["triangles"] = static_cast<double>(out.size() / 3);
}
BENCHMARK(triangulate_2000)->Unit(benchmark::kMillisecond);

void run_200000_actions(benchmark::State& state) {
    StrbCode loop;
    loop.label("top").push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment);
    loop.op(StrbCode::SetVariable).jump("top");
    StrbMovie m;
    m.actions = {loop.bytes()};
    m.frame_actions = {{0, 0}};
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    // go_to queues the frame's list again and runs it: one run of 200,000 actions.
    for (auto _ : state) player.go_to(0);
}
BENCHMARK(run_200000_actions)->Unit(benchmark::kMillisecond);

void advance_300_clips(benchmark::State& state) {
    StrbCode tick;
    tick.push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    StrbMovie m;
    m.loop_frames = 60;
    m.actions = {tick.bytes()};
    for (int i = 0; i < 300; ++i) {
        StrbAnimator t;
        t.kind = 2;
        t.shape = 1;
        t.third = 60;
        t.depth = static_cast<std::uint16_t>(i);
        t.events = {{0x0002, 0}};
        t.keys = {{1, 1, static_cast<float>(i), 0}};
        m.animators.push_back(t);
    }
    m.sprites.push_back({{}, {}, {}, 30});
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    for (auto _ : state) player.advance(1.0f / 30);
}
BENCHMARK(advance_300_clips)->Unit(benchmark::kMicrosecond);

// An image from 0x6A0800 holding every place table (16 places each where they fit) and the
// three face tables with their names.
std::vector<std::uint8_t> hud_image() {
    constexpr std::uint32_t base = 0x6A0800;
    std::vector<std::uint8_t> image(0x3C00, 0);
    auto put32 = [&image](std::uint32_t address, std::uint32_t v) {
        for (int i = 0; i < 4; ++i) image[address - base + i] = static_cast<std::uint8_t>(v >> (8 * i));
    };
    const std::uint32_t tables[6][2] = {{0x6A0838, 4}, {0x6A08F0, 4}, {0x6A09A8, 12}, {0x6A0BA0, 14}, {0x6A0DE0, 13}, {0x6A0FD8, 16}};
    const std::uint32_t ids[] = {5016, 4864, 4360, 5176, 5288, 5512, 5624};
    for (const auto& [at, rows] : tables) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t row = at + 36 * r;
            put32(row, (r < 7 ? ids[r] : 300 + r) + 1);
            put32(row + 8, 20 * r);
            put32(row + 12, 30 * r);
            put32(row + 24, r % 16);
        }
    }
    const char names[] = "speed_a\0speed_b\0r1";
    for (std::size_t i = 0; i < sizeof names; ++i) image[0x3800 + i] = static_cast<std::uint8_t>(names[i]);
    for (std::uint32_t t : {0x6A3C50u, 0x6A3C88u}) {
        put32(t, 0x43480000);
        put32(t + 4, 0x43480000);
        put32(t + 8, base + 0x3800);
        put32(t + 12, 0x7FFFFFFF);
        put32(t + 16, 0x43C80000);
        put32(t + 20, base + 0x3808);
    }
    put32(0x6A3D38, 0x7FFFFFFF);
    put32(0x6A3D3C, 0x461C4000);
    put32(0x6A3D44, base + 0x3810);
    return image;
}

void hud_frame_place(benchmark::State& state) {
    const kelv::race::DisplayFrame frame = kelv::race::single_frame(106.67f);
    float x = 13.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::race::frame_place(frame, x, 200.25f));
        x += 0.75f;
    }
}
BENCHMARK(hud_frame_place)->Unit(benchmark::kNanosecond);

void hud_text_start(benchmark::State& state) {
    const kelv::race::DisplayFrame frame = kelv::race::stacked_frame(0, 50);
    float x = 13.5f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::race::text_start(frame, x, 120.5f, 3, 84.0f, 14, 20, 1.25f));
        x += 0.75f;
    }
}
BENCHMARK(hud_text_start)->Unit(benchmark::kNanosecond);

// Each reader names the release first, as the HUD does.
void hud_read_all_tables(benchmark::State& state) {
    const std::vector<std::uint8_t> image = hud_image();
    for (auto _ : state) {
        const kelv::race::ProgramView view(image, 0x6A0800);
        benchmark::DoNotOptimize(kelv::race::read_single_race_layout(view));
        benchmark::DoNotOptimize(kelv::race::read_total_race_layout(view));
        benchmark::DoNotOptimize(kelv::race::read_mode1_layout(view));
        benchmark::DoNotOptimize(kelv::race::read_split_layout(view, false));
        benchmark::DoNotOptimize(kelv::race::read_split_layout(view, true));
        benchmark::DoNotOptimize(kelv::race::read_rev_faces(view));
        benchmark::DoNotOptimize(kelv::race::read_speed_faces(view, false));
        benchmark::DoNotOptimize(kelv::race::read_speed_faces(view, true));
    }
}
BENCHMARK(hud_read_all_tables)->Unit(benchmark::kMicrosecond);

void hud_format_lap_time(benchmark::State& state) {
    std::int64_t ms = 61234;
    for (auto _ : state) {
        benchmark::DoNotOptimize(kelv::race::format_lap_time(ms));
        ms = (ms * 7 + 13) % 3600000;
    }
}
BENCHMARK(hud_format_lap_time)->Unit(benchmark::kNanosecond);

// The reference for the lap time text: snprintf of the same format into a string.
void hud_snprintf_lap_time(benchmark::State& state) {
    std::int64_t ms = 61234;
    for (auto _ : state) {
        char text[24];
        std::snprintf(text, sizeof text, "%d'%02d.%03d", static_cast<int>(ms / 60000), static_cast<int>(ms / 1000 % 60),
                      static_cast<int>(ms % 1000));
        benchmark::DoNotOptimize(std::string(text));
        ms = (ms * 7 + 13) % 3600000;
    }
}
BENCHMARK(hud_snprintf_lap_time)->Unit(benchmark::kNanosecond);
// Replay cameras: parsing a script of 4,096 records with a 16-point curve each, and one shot
// pose of a moving, tilted shot in the car's frame.
std::string full_replay_script() {
    Rep4Script s;
    s.lap = 5000;
    for (int i = 0; i < 4096; ++i) {
        Rep4Record r;
        r.start = static_cast<float>(i);
        r.end = r.start + 1;
        for (int k = 0; k < 16; ++k) r.lens.push_back({static_cast<float>(k) / 15, 20 + static_cast<float>(k)});
        r.eye_z = {{0, 5}};
        s.records.push_back(r);
    }
    return rep4_file(s).bytes;
}

void parse_replay_script_4096(benchmark::State& state) {
    const std::string b = full_replay_script();
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::ReplayScript::parse(bytes));
}
BENCHMARK(parse_replay_script_4096)->Unit(benchmark::kMillisecond);

void shot_pose_moving(benchmark::State& state) {
    kelv::race::ReplayRecord r;
    r.kind = 1 | 4;
    r.eye_x.points = {{0, -3}, {1, 3}};
    r.eye_z.points = {{0, 8}};
    r.lens.points = {{0, 20}, {0.5f, 30}, {1, 25}};
    r.shift_x.points = {{0, 0.3f}};
    r.shift_y.points = {{0, -0.2f}};
    r.tilt.points = {{0, 4}};
    const torv::render::Mat4 body = torv::render::translate({100, 2, -40}) * torv::render::rotate_y(0.7f);
    float x = 0;
    for (auto _ : state) {
        kelv::race::ViewPose pose;
        benchmark::DoNotOptimize(kelv::race::shot_pose(r, x, &body, pose, true));
        benchmark::DoNotOptimize(pose);
        x = x > 1 ? 0 : x + 0.001f;
    }
}
BENCHMARK(shot_pose_moving)->Unit(benchmark::kMicrosecond);

// The drive camera: one step and one in-car pose of a car driving a curve with tyre noise
// and impacts.
void drive_camera_step_and_pose(benchmark::State& state) {
    kelv::race::CarState car;
    for (auto& w : car.wheels) {
        w.slip_angle = 0.1f;
        w.slip_ratio = 0.2f;
    }
    car.speed = 30;
    car.velocity = {0, 0, -30};
    car.effect_on = 1;
    car.effect = {0.3f, 0.2f};
    kelv::race::DriveCamera cam;
    cam.reset(car);
    const std::vector<kelv::race::CameraMount> mounts;
    float t = 0;
    for (auto _ : state) {
        t = t > 100 ? 0 : t + 1.0f / 60;
        car.forward = {std::sin(t), 0, -std::cos(t)};
        car.right = {std::cos(t), 0, std::sin(t)};
        const torv::render::Mat4 body = torv::render::translate({t, 0, -t});
        cam.step(car, 1.0f / 60);
        benchmark::DoNotOptimize(cam.pose(car, body, mounts, kelv::race::kInCarView, false));
    }
}
BENCHMARK(drive_camera_step_and_pose)->Unit(benchmark::kNanosecond);

// The replay camera: one pose of a following shot, the car moving through 20 shots.
void replay_camera_pose_following(benchmark::State& state) {
    kelv::race::ReplayScript script;
    script.lap = 1000;
    script.end = 3000;
    for (int i = 0; i < 20; ++i) {
        kelv::race::ReplayRecord r;
        r.kind = 4;
        r.start = static_cast<float>(i) * 50;
        r.end = r.start + 50;
        r.eye_x.points = {{0, -20}, {1, 20}};
        r.eye_y.points = {{0, 5}};
        r.eye_z.points = {{0, r.start + 25}};
        r.lens.points = {{0, 20}, {1, 30}};
        r.shift_x.points = {{0, 0.1f}};
        r.tilt.points = {{0, 2}};
        script.records.push_back(r);
    }
    kelv::race::ReplayCamera cam;
    kelv::race::CarState car;
    car.lap = -1;
    for (auto _ : state) {
        car.lap_distance = car.lap_distance > 990 ? 0 : car.lap_distance + 0.5f;
        const torv::render::Mat4 body = torv::render::translate({0, 0, car.lap_distance});
        kelv::race::ViewPose pose;
        benchmark::DoNotOptimize(cam.pose(script, car, body, pose, {}));
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(replay_camera_pose_following)->Unit(benchmark::kMicrosecond);

} // namespace
