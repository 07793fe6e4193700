// Speed of the in-race vector movies: parsing a 1 MB movie of 10,000 paths, cutting a
// 2,000-point polygon into triangles, a run of 200,000 actions, and one played frame over 300
// clips whose enter-frame events each run a short list. The HUD's placement of a point and
// of a text start, reading every layout and face table of a program image, and the lap time
// text beside snprintf of the same format.

#include "engine/base/bytes.h"
#include "game/race/sources/world_sources.h"
#include "game/race/flow/demo_run.h"
#include "engine/audio/song_skip_hold.h"
#include "game/net/net_race.h"
#include "game/session/lap_time.h"
#include "game/sim/session.h"
#include "game/race/screen/online_step.h"
#include "game/race/screen/race_music.h"
#include "game/race/hud/dial_faces.h"
#include "game/race/hud/display_layout.h"
#include "game/race/hud/race_hud.h"
#include "game/race/movie/strobe_player.h"
#include "game/race/scenery/gadget_bodies.h"
#include "tests/support/course_files.h"
#include "tests/game/race/hud/race_hud_fixture.h"
#include "tests/support/strb_builder.h"
#include "game/race/flow/replay_camera.h"
#include "game/race/flow/replay_script.h"
#include "tests/support/rep4_builder.h"
#include "game/race/flow/dive_director.h"
#include "game/race/flow/drive_camera.h"
#include "game/race/scenery/animated_models.h"
#include "game/sim/state/simulation.h"
#include "engine/base/log.h"
#include "tests/support/mdls_script_builder.h"
#include <bit>
#include "game/race/photo/photo_exposure.h"
#include "game/race/flow/race_results.h"
#include <SDL3/SDL_surface.h>
#include <cstring>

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
        // The groups stand on a 10 by 10 grid with a pitch of 10, and their outlines are 8 wide,
        // so they do not touch: g = 37 starts at x = 70, y = 30.
        for (int g = 0; g < 100; ++g) {
            const float x = static_cast<float>(g % 10) * 10, y = static_cast<float>(g / 10) * 10;
            StrbPath p;
            p.start_x = x;
            p.start_y = y;
            // The first point of a segment is the middle of that side, pushed outwards by bend.
            // With bend 0 it lies on the side and the segment stays straight; g = 37 is odd and
            // bulges by 3. The fourth segment ends at the start point, which closes the outline.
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
    // The file's real size is reported beside the time, since it follows from the builder's
    // encoding and is not fixed here.
    state.counters["bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(parse_movie)->Unit(benchmark::kMillisecond);

void triangulate_2000(benchmark::State& state) {
    std::vector<StrobeMovie::Point> polygon;
    for (int i = 0; i < 2000; ++i) {
        const double a = i * 6.283185307179586 / 2000;
        // Odd points lie at radius 100 and even ones at 96, which makes a star with 1,000 inward
        // corners. A plain circle would be convex and much easier to cut.
        const double r = i % 2 ? 100 : 96;
        polygon.push_back({static_cast<float>(std::cos(a) * r), static_cast<float>(std::sin(a) * r)});
    }
    std::vector<StrobeMovie::Point> out;
    for (auto _ : state) {
        // Clearing keeps the capacity, so after the first round the output list need not grow
        // again and the time is that of the cutting.
        out.clear();
        // Set afresh in each round, so no round depends on what the call before left in it. The
        // start value is the largest 64 bits can hold, which keeps the limit out of the way.
        std::uint64_t work = ~std::uint64_t{0};
        kelv::race::strobe_triangulate(polygon, out, work);
        benchmark::DoNotOptimize(out.data());
    }
    // Three points make one triangle. A simple polygon of 2,000 corners splits into 1,998
    // triangles, so a smaller count here tells that the cut stopped early.
    state.counters["triangles"] = static_cast<double>(out.size() / 3);
}
BENCHMARK(triangulate_2000)->Unit(benchmark::kMillisecond);

// A call's budget of work in one run: the longest a plain counting loop may take in a call.
void run_a_calls_budget_of_actions(benchmark::State& state) {
    StrbCode loop;
    // The name is pushed twice because GetVariable uses up one copy for reading and SetVariable
    // needs the other for writing. The jump back has no condition, so the list does not end by
    // itself and just the budget stops it.
    loop.label("top").push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment);
    loop.op(StrbCode::SetVariable).jump("top");
    StrbMovie m;
    m.actions = {loop.bytes()};
    m.frame_actions = {{0, 0}};
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    // go_to queues the frame's list again and runs it until the call's budget is spent.
    for (auto _ : state) player.go_to(0);
}
BENCHMARK(run_a_calls_budget_of_actions)->Unit(benchmark::kMillisecond);

// The body of a list that branches back on itself, by kind: 0 the 40-byte counting list that
// ends 9d 02 00 d8 ff; 1 a script function defined and called each round; 2 two 63-byte texts
// joined; 3 an array of 64 numbers made from one Push; 4 a seven-part path that names nothing.
StrbCode endless_body(std::int64_t kind) {
    StrbCode c;
    switch (kind) {
    case 0:
        c.push("this._x").push("this._x").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
        // Pads the body to exactly 30 bytes: the 3 stands for the filler action's own code byte
        // and two length bytes. A body of 27 bytes gets a filler without data. The body must not
        // be longer than 27 bytes, or the count of zeros would fall below nothing.
        c.action(0x9E, std::vector<std::uint8_t>(30 - 3 - c.size(), 0));
        break;
    case 1: {
        StrbCode add;
        add.push("a").op(StrbCode::GetVariable).push(1.0).op(StrbCode::Add2).op(StrbCode::Return);
        // The call's operands go on the stack in the order argument, argument count, function
        // name. The first "this._x" waits below them as the target of SetVariable, so one round
        // does this._x = step(this._x), which adds 1.
        c.function("step", {"a"}, add).push("this._x").push("this._x").op(StrbCode::GetVariable).push(1.0);
        c.push("step").op(StrbCode::CallFunction).op(StrbCode::SetVariable);
        break;
    }
    case 2:
        // "t" goes first because SetVariable takes the value from the top and the name from under
        // it. Each round makes a new text of 126 characters and drops the one before.
        c.push("t").push(std::string(63, 'a')).push(std::string(63, 'b')).op(StrbCode::Add2).op(StrbCode::SetVariable);
        break;
    case 3: {
        std::vector<std::uint8_t> numbers;
        // One number takes five bytes, a kind byte of 7 and a little-endian 32-bit value, so the
        // single Push carries 64 * 5 = 320 bytes. The count of 64 pushed after them tells
        // InitArray how many to take.
        for (int i = 0; i < 64; ++i) numbers.insert(numbers.end(), {7, static_cast<std::uint8_t>(i), 0, 0, 0});
        c.push("list").action(0x96, numbers).push(64.0).op(StrbCode::InitArray).op(StrbCode::SetVariable);
        break;
    }
    // The Pop removes the lookup's result. Without it the stack would grow by one value a round
    // for as long as the budget lasts.
    default: c.push("_root.a.b.c.d.e.f.g").op(StrbCode::GetVariable).op(StrbCode::Pop); break;
    }
    return c;
}

// One race frame's advance of a movie whose every frame runs an endless list: at most one
// call's budget of work, against the 16.7 ms of a frame at 60 a second.
void endless_list_frame(benchmark::State& state) {
    const StrbMovie m = strb_endless_loop_movie(endless_body(state.range(0)));
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    // A trial step before the timing: if 1/30 s did not move the movie to another frame, its list
    // would not run and the loop would measure an idle player.
    const int before = player.frame();
    player.advance(1.0f / 30);
    if (player.frame() == before) {
        state.SkipWithError("the movie did not play its frame");
        return;
    }
    // The library reports a mean, in which one slow frame disappears. A race frame is spoilt by
    // the slowest step, so the longest one is tracked with a clock of its own and reported as
    // counters.
    double longest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        player.advance(1.0f / 30);
        longest = std::max(longest, std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["longest_ms"] = longest;
    // A share of 1 would fill a whole frame at 60 a second; a longest step of 5 ms, for example,
    // gives 0.3.
    state.counters["share_of_16.7ms"] = longest / (1000.0 / 60);
}
// The range makes five runs, one for each kind that endless_body knows, with 4 falling to its
// default case.
BENCHMARK(endless_list_frame)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A restart of the counting movie: its first frame's list runs within one call's budget too.
void endless_list_restart(benchmark::State& state) {
    const StrbMovie m = strb_endless_loop_movie(endless_body(0));
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    // Building the player must already have run the first frame's list, which counts this._x up. A
    // value below 1 means that the list did not run, and a restart would then time nothing of
    // interest.
    if (player.variable("this._x").to_number() < 1) {
        state.SkipWithError("the movie's list did not run");
        return;
    }
    for (auto _ : state) player.restart();
}
BENCHMARK(endless_list_restart)->Unit(benchmark::kMillisecond);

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
        // The depths run from 0 to 299 without a repeat, so no clip takes the place of another at
        // the same depth.
        t.depth = static_cast<std::uint16_t>(i);
        // Ties the clip's event to action list 0, the tick list above. The 300 clips share that
        // one list, so the movie stays small while the list still runs for each clip.
        t.events = {{0x0002, 0}};
        t.keys = {{1, 1, static_cast<float>(i), 0}};
        m.animators.push_back(t);
    }
    m.sprites.push_back({{}, {}, {}, 30});
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    for (auto _ : state) player.advance(1.0f / 30);
}
BENCHMARK(advance_300_clips)->Unit(benchmark::kMicrosecond);

// A sprite of 8 shape tracks (cycling over the movie's first `shapes` shapes), a text field
// and an external place, placed by 100 clips: the display-list benchmarks' 1,000 records.
void add_clip_rows(StrbMovie& m, std::int16_t shapes) {
    StrbSprite row;
    for (std::int16_t i = 0; i < 10; ++i) {
        StrbAnimator t;
        t.kind = i < 8 ? 0 : i == 8 ? 5 : 7;
        // With two shapes the eight tracks alternate 0, 1, 0, 1 and so on, four of each. With one
        // shape every track shows shape 0.
        t.shape = i < 8 ? static_cast<std::int16_t>(i % shapes) : 0;
        t.third = 1;
        t.depth = static_cast<std::uint16_t>(i);
        t.keys = {{1, 1, static_cast<float>(i) * 12, 0}};
        row.tracks.push_back(t);
    }
    m.sprites.push_back(row);
    // The clips all place the one row sprite, so its ten tracks become 100 * 10 = 1,000 display
    // records although the file holds just 110 animators and tracks.
    for (int i = 0; i < 100; ++i) {
        StrbAnimator t;
        t.kind = 2;
        t.shape = 1;
        t.third = 1;
        t.depth = static_cast<std::uint16_t>(i);
        t.keys = {{1, 1, 0, static_cast<float>(i) * 4}};
        m.animators.push_back(t);
    }
}

// 100 sprite clips, each of 8 shapes, a text field and an external place: 1,000 records.
void draw_list_1000_records(benchmark::State& state) {
    StrbMovie m;
    m.shapes = {{{0, 0, 10, 10}, {0}, {}}};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 0, "Lap"}};
    m.externals = {{{}, "car"}};
    add_clip_rows(m, 1);
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    std::size_t records = 0;
    for (auto _ : state) {
        const auto list = player.draw_list();
        // The count is taken from the list itself, so the counter shows whether the movie still
        // yields the 1,000 records that the benchmark's name promises.
        records = list.size();
        benchmark::DoNotOptimize(list.data());
    }
    state.counters["records"] = static_cast<double>(records);
}
BENCHMARK(draw_list_1000_records)->Unit(benchmark::kMicrosecond);

// 50 buttons stacked, each setting a variable when it takes the focus; every key moves the
// focus down (wrapping at the lowest).
void key_50_buttons(benchmark::State& state) {
    StrbCode focus;
    focus.set("focused", 1.0);
    StrbMovie m;
    m.shapes = {{{0, 0, 100, 20}, {0}, {}}};
    m.actions = {focus.bytes()};
    StrbAnimator area;
    area.third = 1;
    // The sprite is the buttons' area, built from the single 100 by 20 shape. The button record
    // refers to it, so the 50 placed buttons share one area and one event list.
    m.sprites.push_back({{area}, {}, {}, 1});
    m.buttons = {{1, 1, 1, 1, {{0x0001, 0}}}};
    for (int i = 0; i < 50; ++i) {
        StrbAnimator t;
        t.kind = 6;
        t.third = 1;
        t.depth = static_cast<std::uint16_t>(i);
        // The buttons are 24 apart and their area is 20 high, so they do not overlap and have a
        // clear order from top to bottom. Button 3 starts at y = 72.
        t.keys = {{1, 1, 0, static_cast<float>(i) * 24}};
        m.animators.push_back(t);
    }
    StrobePlayer player(std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m))), {});
    for (auto _ : state) player.key(40);
}
BENCHMARK(key_50_buttons)->Unit(benchmark::kMicrosecond);

// An image from 0x6A0800 holding every place table (16 places each where they fit) and the
// three face tables with their names.
std::vector<std::uint8_t> hud_image() {
    constexpr std::uint32_t base = 0x6A0800;
    std::vector<std::uint8_t> image(0x3C00, 0);
    // Callers give addresses as the program sees them, and the base is taken off here: 0x6A0838
    // lands at offset 0x38. An address below the base would wrap to a huge offset, so none may be
    // used.
    auto put32 = [&image](std::uint32_t address, std::uint32_t v) {
        torv::put_le32_at(image, address - base, v);
    };
    // Each pair is a table's address and its number of rows. A row is 36 bytes, and the tables
    // must not run into each other: the first ends at 0x6A0838 + 4 * 36 = 0x6A08C8, before the
    // second at 0x6A08F0.
    const std::uint32_t tables[6][2] = {{0x6A0838, 4}, {0x6A08F0, 4}, {0x6A09A8, 12}, {0x6A0BA0, 14}, {0x6A0DE0, 13}, {0x6A0FD8, 16}};
    const std::uint32_t ids[] = {5016, 4864, 4360, 5176, 5288, 5512, 5624};
    for (const auto& [at, rows] : tables) {
        for (std::uint32_t r = 0; r < rows; ++r) {
            const std::uint32_t row = at + 36 * r;
            // The first seven rows take their ids from the list and later ones count on from 300,
            // each stored one higher. Row 2 holds 4361 and row 8 holds 309, with 160 and 240 in
            // the two words that follow from its number.
            put32(row, (r < 7 ? ids[r] : 300 + r) + 1);
            put32(row + 8, 20 * r);
            put32(row + 12, 30 * r);
            put32(row + 24, r % 16);
        }
    }
    const char names[] = "speed_a\0speed_b\0r1";
    // sizeof counts the zero bytes inside the literal and the one at its end, 19 in all, so the
    // three names are stored with their terminators. They begin at 0x3800, 0x3808 and 0x3810, the
    // offsets that the tables below refer to.
    for (std::size_t i = 0; i < sizeof names; ++i) image[0x3800 + i] = static_cast<std::uint8_t>(names[i]);
    for (std::uint32_t t : {0x6A3C50u, 0x6A3C88u}) {
        put32(t, 0x43480000);
        put32(t + 4, 0x43480000);
        // Names are referred to by program address, not by offset into the image, so the base is
        // added back here.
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
        // Moving x gives each round a different argument, so the compiler cannot work the place
        // out once and reuse it.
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
        // The view is made inside the loop, so its cost is part of the figure. The image is made
        // before it and has to outlive the views.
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
        // Steps through a fixed chain of times below one hour: 61234, shown as 1'01.234, is
        // followed by 61234 * 7 + 13 = 428651. The reference below walks the same chain, so both
        // format the same values.
        ms = (ms * 7 + 13) % 3600000;
    }
}
BENCHMARK(hud_format_lap_time)->Unit(benchmark::kNanosecond);

// The reference for the lap time text: snprintf of the same format into a string.
void hud_snprintf_lap_time(benchmark::State& state) {
    std::int64_t ms = 61234;
    for (auto _ : state) {
        // The chain keeps ms under 3,600,000, so the longest text is like 59'59.999, nine
        // characters and a terminator, and 24 bytes are enough.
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
    // The records cover 0 to 4096 without gaps, one unit each. A lap of 5000 keeps the last of
    // them inside the lap.
    s.lap = 5000;
    for (int i = 0; i < 4096; ++i) {
        Rep4Record r;
        r.start = static_cast<float>(i);
        r.end = r.start + 1;
        // The curve's positions run evenly from 0 to 1 (k / 15) and its values from 20 to 35, so
        // the sixteen points are in rising order.
        for (int k = 0; k < 16; ++k) r.lens.push_back({static_cast<float>(k) / 15, 20 + static_cast<float>(k)});
        r.eye_z = {{0, 5}};
        s.records.push_back(r);
    }
    return rep4_file(s).bytes;
}

void parse_replay_script_4096(benchmark::State& state) {
    const std::string b = full_replay_script();
    // The parser takes bytes and the builder returns a string. The span merely looks at the
    // string's memory, so b must stay alive and unchanged as long as bytes is used.
    const std::span<const std::uint8_t> bytes(reinterpret_cast<const std::uint8_t*>(b.data()), b.size());
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::ReplayScript::parse(bytes));
}
BENCHMARK(parse_replay_script_4096)->Unit(benchmark::kMillisecond);

void shot_pose_moving(benchmark::State& state) {
    kelv::race::ReplayRecord r;
    r.kind = 1 | 4;
    r.eye_x.points = {{0, -3}, {1, 3}};
    r.eye_z.points = {{0, 8}};
    // Three points make the curve bend in the middle, so the sweep of x below passes through two
    // different stretches. The curves with one point have no stretch to pass through.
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
        // Sweeps the shot from its start to its end in steps of 0.001 and begins again once x has
        // passed 1, about a thousand rounds for one sweep.
        x = x > 1 ? 0 : x + 0.001f;
    }
}
BENCHMARK(shot_pose_moving)->Unit(benchmark::kMicrosecond);

// The drive camera: one step and one in-car pose of a car driving a curve with tyre noise
// and impacts.
void drive_camera_step_and_pose(benchmark::State& state) {
    kelv::race::CarState car;
    for (auto& w : car.wheels) {
        w.tyre_value = 0.1f;
        w.wheel_value = 0.2f;
    }
    car.speed = 30;
    car.velocity = {0, 0, -30};
    car.forward = {0, 0, -1};
    car.extra_flag = 1;
    car.extra_a = 0.3f;
    car.extra_b = 0.2f;
    kelv::race::DriveCamera cam;
    // The camera takes its start from the car before the first step, so the steps do not begin
    // from a camera that has never seen a car.
    cam.reset(car);
    const std::vector<kelv::race::CameraMount> mounts;
    float t = 0;
    for (auto _ : state) {
        t = t > 100 ? 0 : t + 1.0f / 60;
        // Forward and side turn together with t and stay at right angles: their product is sin t *
        // cos t - cos t * sin t = 0. If just one of them turned, the car's frame would be skewed.
        car.forward = {std::sin(t), 0, -std::cos(t)};
        car.side = {std::cos(t), 0, std::sin(t)};
        const torv::render::Mat4 body = torv::render::translate({t, 0, -t});
        // The body follows the same t, so the position changes from step to step. When t passes
        // 100 it returns to 0 and the car jumps back to the start.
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
        // The shots are 50 long and lie end to end, so 20 of them fill the lap of 1000. Shot 3
        // runs from 150 to 200 and has its eye at z = 175, the middle of its stretch.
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
    car.crossings = -1;
    for (auto _ : state) {
        // Half a unit a round gives 100 poses within one shot before the next one takes over.
        // Going back to 0 after 990 stays short of the lap's end at 1000, and the last shot is
        // still reached.
        car.distance = car.distance > 990 ? 0 : car.distance + 0.5f;
        const torv::render::Mat4 body = torv::render::translate({0, 0, car.distance});
        kelv::race::ViewPose pose;
        benchmark::DoNotOptimize(cam.pose(script, car, body, pose, {}));
        benchmark::DoNotOptimize(pose);
    }
}
BENCHMARK(replay_camera_pose_following)->Unit(benchmark::kMicrosecond);

} // namespace

// One step of the course's gadget bodies: 500 cones in rows on a flat road, 16 cars driving
// through them in columns (so bodies rest, fly and settle), with the road's ground and walls.
namespace {

void gadget_step_500_bodies_16_cars(benchmark::State& state) {
    using kelv::race::GadgetBodies;
    using kelv::race::Gadgets;
    // 32 by 32 cells of size 8 starting at -128 reach to +128 both ways. The cones, the cars'
    // paths and the walls at 120 lie within that square, so there is ground under all of them.
    kelv::test::Rnw4 road = kelv::test::flat_road(32, 32, 8, -128, -128);
    kelv::test::face_up(road);
    road.walls = {{-120, 0, -120, 0}, {120, 0, -120, 0}, {120, 0, 120, 0}, {-120, 0, 120, -4}};
    const kelv::course::Runway runway = kelv::course::Runway::parse(road.bytes());
    Gadgets g;
    Gadgets::Kind cone;
    cone.flags = 0;
    cone.inertia = {0.2f, 0.3f, 0.4f};
    cone.parts = {{0.3f, 0, 0}, {-0.2f, 0, 0.25f}, {-0.2f, 0, -0.25f}, {0, 0.8f, 0}};
    cone.part_count = 4;
    cone.radius = 0.6f;
    cone.mass = 3;
    g.kinds = {cone};
    // Twenty rows of 25 cones, 8 apart. Cone 137 is column 12 of row 5 and stands at x = 0, z =
    // -40.
    for (int i = 0; i < 500; ++i)
        g.placements.push_back({0, {static_cast<float>(i % 25) * 8 - 96, 0, static_cast<float>(i / 25) * 8 - 80}, {0, 0, 0}});
    // Counts every placement as one of the road's, so it has to come after the loop that adds
    // them.
    g.road_placement_count = g.placements.size();
    GadgetBodies bodies;
    bodies.reset(g, runway);
    std::vector<GadgetBodies::Car> cars(16);
    for (std::size_t c = 0; c < cars.size(); ++c) {
        // The cars are 12 apart and the cone columns 8, so cars with an even number start in line
        // with a column and those with an odd number pass midway between two. Both the hitting and
        // the missing case are in each step.
        cars[c].position = {static_cast<float>(c) * 12 - 96, 0, -100};
        cars[c].velocity = {0, 0, 30};
        cars[c].front = 2;
        cars[c].rear = 2;
        cars[c].half_width = 0.9f;
    }
    std::size_t moving = 0, steps = 0;
    for (auto _ : state) {
        for (auto& c : cars) {
            // Half a metre in 1/60 s agrees with the velocity of 30 given above; the two must be
            // changed together. A car drives from -100 to 100 in 400 steps and is then put back in
            // front of the cones.
            c.position[2] += 0.5f;
            if (c.position[2] > 100) c.position[2] = -100;
        }
        benchmark::DoNotOptimize(bodies.step(g, &runway, cars, 1.0f / 60));
        // Sums the moving bodies over the steps for the mean below, which tells whether the cones
        // were really in motion. The walk over the bodies is inside the timing.
        for (const auto& b : bodies.bodies) moving += b.moving;
        ++steps;
    }
    state.counters["moving"] = static_cast<double>(moving) / static_cast<double>(steps);
}
BENCHMARK(gadget_step_500_bodies_16_cars)->Unit(benchmark::kMicrosecond);

} // namespace

// The hybrid monitor's frame (asked for at most 0.2 ms): the waved palette and every pixel of a
// 256 x 256 monitor turned into its palette word.
#include "game/race/hud/forelap_meters.h"
#include "game/race/hud/forelap_monitor.h"

#include <random>

namespace {

void forelap_monitor_frame(benchmark::State& state) {
    kelv::race::ForelapMonitor monitor;
    monitor.width = monitor.height = 256;
    // The fixed seed gives the same picture and palette in each run, so two results can be
    // compared.
    std::mt19937 rng(163);
    monitor.indices.resize(256 * 256);
    for (auto& i : monitor.indices) i = static_cast<std::uint8_t>(rng());
    for (auto& c : monitor.palette) c = rng();
    // The word list lives outside the loop and is handed to every frame, so its memory can be used
    // again.
    std::vector<std::uint32_t> words;
    float phase = 0;
    for (auto _ : state) {
        // The phase is fed back into the next call, so the palette differs from frame to frame and
        // has to be made anew as in a live race.
        phase = kelv::race::forelap_flow_phase(phase, 1.0 / 60);
        const auto palette = kelv::race::forelap_flow_palette(monitor.palette, 0x3F, 0.6f, phase);
        kelv::race::forelap_monitor_words(monitor, palette, words);
        benchmark::DoNotOptimize(words.data());
    }
}
BENCHMARK(forelap_monitor_frame)->Unit(benchmark::kMicrosecond);

// A warm 20-glyph text through the console frame on a software renderer with a 1 x 1 target,
// so that rasterising does not count.
void hud_draw_text_20_glyphs(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    // The renderer draws into the surface and refers to it, so it is destroyed first at the end
    // and the surface after it.
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        // The disc is declared before the HUD because sources.vfs is a plain pointer into it. The
        // inner block ends before the renderer is destroyed, so the HUD lets go of what it holds
        // of the renderer while that still exists.
        const kelv::test::HudDisc disc = kelv::test::hud_disc(kelv::test::usual_hud_files());
        kelv::RaceHud::Sources sources;
        sources.renderer = renderer;
        sources.vfs = disc.vfs.get();
        sources.program = kelv::test::program_with_places();
        kelv::RaceHud hud(sources, {});
        const kelv::RaceHud::FontSpec font = hud.font("hm_16", 100, 0);
        if (!hud.ready() || !font.font) state.SkipWithError("the HUD did not load");
        // Draws the same text once before the timing, so that the loop finds its glyphs already
        // prepared.
        hud.draw_text(font, 100, 100, 4, 0x80FFFFFF, 1, "ABABABABABABABABABAB");
        for (auto _ : state) benchmark::DoNotOptimize(hud.draw_text(font, 100, 100, 4, 0x80FFFFFF, 1, "ABABABABABABABABABAB"));
        // SDL queues drawing commands. The flush carries out what the loop has queued while the
        // HUD and its textures still exist.
        SDL_FlushRenderer(renderer);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(hud_draw_text_20_glyphs)->Unit(benchmark::kMicrosecond);

// A full frame of the race HUD with warm caches on a software renderer with a 1 x 1 target,
// so that rasterising does not count: one player (argument 0) or a split-screen frame of
// both players (1).
void hud_draw_frame(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        const kelv::test::HudDisc disc = kelv::test::hud_disc(kelv::test::frame_hud_files());
        kelv::RaceHud::Sources sources;
        sources.renderer = renderer;
        sources.vfs = disc.vfs.get();
        sources.program = kelv::test::program_with(kelv::test::usual_places());
        sources.region = "eu";
        kelv::RaceHud hud(sources, kelv::test::frame_course_map());
        if (!hud.split_ready()) state.SkipWithError("the HUD did not load");
        kelv::HudState s;
        s.speed = 40;
        s.rpm = 6500;
        s.gear = 4;
        s.laps = 3;
        s.lap_ms = 61234;
        s.best_lap_ms = 60111;
        s.last_lap_ms = 60999;
        s.total_ms = 123456;
        s.map_points = {{0, 0}, {10, 5}, {-10, 5}, {20, -5}};
        s.map_colors = {0, 1, 2, 3};
        s.event_text = "AB";
        s.event_alpha = 1;
        s.message = "BA";
        s.message_alpha = 1;
        s.show_tires = true;
        s.signs[0] = 3;
        const bool split = state.range(0) == 1;
        // Captures the state by reference, so the clock that the loop moves on is seen by the next
        // frame.
        auto frame = [&] {
            if (!split) {
                hud.draw(s, kelv::race::wide_push());
                return;
            }
            // Both halves are drawn from the same values and differ in split_player alone. One
            // round is therefore a whole split frame of two draws, not the cost for one player.
            for (int player = 0; player < 2; ++player) {
                s.split_mode = 1;
                s.split_player = player;
                hud.draw(s, kelv::race::wide_push());
            }
        };
        // Fills the caches outside the timing. Both halves are drawn here too when split is on, so
        // neither player's first draw is measured.
        frame();
        for (auto _ : state) {
            frame();
            // Moves the HUD's clock on by one frame at 60 a second, so that whatever depends on
            // time does not stand still over the rounds.
            s.clock_s += 1.0 / 60;
        }
        SDL_FlushRenderer(renderer);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(hud_draw_frame)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);

} // namespace

// The shorter edition's HUD with warm caches on a software renderer with a 1 x 1 target, so
// that rasterising does not count (asked for at most 0.5 ms a live frame, and at most 0.2 ms
// for the hybrid monitor's flows over 256 x 256 pixels).
#include "engine/race_hud/hud_tables.h"
#include "engine/ui/ui.h"
#include "game/race/hud/forelap_hud.h"
#include "tests/game/race/hud/forelap_hud_fixture.h"

namespace {

// Fills in what the rows of this benchmark have in common, the variant and a size of 100 by 100;
// part, sub and place are what a caller chooses.
kelv::test::HudDetail forelap_row(std::uint16_t part, std::uint16_t sub, std::int16_t x, std::int16_t y) {
    kelv::test::HudDetail d;
    d.part = part;
    d.sub = sub;
    d.variant = 127;
    d.x = x;
    d.y = y;
    d.w = 100;
    d.h = 100;
    return d;
}

// Argument 0: a live race frame with the dial meters; 1: the hybrid monitor and its flows.
void forelap_hud_draw(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        const bool hybrid = state.range(0) == 1;
        kelv::test::ForelapDiscSpec spec;
        // The hybrid case has a single row and a large monitor set, so its time is mainly the
        // monitor's. The other case lists nine rows and no monitor set, and e.dials and e.hybrid
        // below follow the same choice.
        if (hybrid) {
            spec.rows = {{0, forelap_row(3, 1, 0, 0)}};
            spec.monitor = kelv::test::forelap_big_monitor_set();
        } else {
            spec.rows = {{0, forelap_row(1, 0, 40, 60)},   {0, forelap_row(2, 0, 40, 110)},
                         {0, forelap_row(3, 0, 0, 0)},     {0, forelap_row(7, 0, 320, 150)},
                         {0, forelap_row(9, 0, 500, 40)},  {0, forelap_row(11, 2, 600, 60)},
                         {0, forelap_row(11, 3, 600, 80)}, {0, forelap_row(11, 5, 600, 100)},
                         {0, forelap_row(26, 0, 320, 200)}};
        }
        const kelv::test::HudDisc disc = kelv::test::hud_disc(kelv::test::forelap_hud_files(spec));
        kelv::ForelapHud::Sources sources;
        sources.renderer = renderer;
        sources.vfs = disc.vfs.get();
        sources.faces = kelv::test::forelap_test_faces();
        std::uint64_t now = 0;
        // The HUD reads the time through this function, which refers to the local above. That
        // makes the time between frames exact and free of the machine's real speed, and now has to
        // outlive the HUD.
        sources.now_ns = [&now] { return now; };
        kelv::ForelapHud hud(sources, kelv::test::frame_course_map());
        if (!hud.ready()) state.SkipWithError("the HUD did not load");
        torv::Ui ui(renderer);
        kelv::HudState s;
        s.speed = 40;
        s.rpm = 6500;
        s.gear = 4;
        s.place = 2;
        s.laps = 3;
        s.lap_ms = 61234;
        s.best_lap_ms = 60111;
        s.total_ms = 123456;
        s.map_points = {{0, 0}, {10, 5}, {-10, 5}, {20, -5}};
        s.event_text = "AB";
        s.event_alpha = 1;
        kelv::ForelapHud::Extra e;
        e.live = true;
        e.dials = !hybrid;
        e.hybrid = hybrid;
        e.boost_shown = true;
        e.boost = 1;
        e.flow_flags = 0x3F;
        e.battery = 0.6f;
        e.since_start = 0.5;
        // The first draw is left out of the timing, as it has to prepare what later frames find
        // ready.
        hud.draw(ui, s, e);
        for (auto _ : state) {
            // 16,666,667 ns is one frame at 60 a second, so the flows advance by the same amount
            // in each round however long a draw takes.
            now += 16'666'667;
            hud.draw(ui, s, e);
        }
        SDL_FlushRenderer(renderer);
    }
    // The call takes no argument, so what it clears is kept outside the HUD object. It comes after
    // the block in which the HUD is destroyed, and a later benchmark does not meet this one's
    // tables.
    torv::race::clear_hud_tables();
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(forelap_hud_draw)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
}

#include <array>

namespace {

// A movie's display list of 1,000 records (100 sprite clips of 4 solid and 4 gradient
// rectangles, a text field and an external place) painted with warm caches on a software
// renderer with a 1 x 1 target, so that rasterising does not count; the queue is run each
// frame as a frame's present would.
void draw_movie_1000_records(benchmark::State& state) {
    StrbMovie m;
    // Style 0 is a plain colour and style 1 a gradient, which takes the matrix and the gradient at
    // index 0 below. The loop over style makes one rectangle shape for each.
    m.styles = {{0, 0, 0x80FFFFFFu}, {1, 0, 0}};
    std::array<float, 16> u = strb_matrix();
    u[0] = 1.0f / 10;
    m.matrices = {u};
    m.gradients = {{{0.25f, 0x800000FFu}, {0.75f, 0x80FF0000u}}};
    for (std::int16_t style = 0; style < 2; ++style)
        m.shapes.push_back({{0, 0, 10, 10}, {style}, {{strb_polygon({{-2, 0}, {12, 0}, {12, 10}, {-2, 10}})}}});
    m.fonts = {"hm_16"};
    m.text_fields = {{{0, 0, 100, 20}, 0x80FFFFFFu, 0, 240, 0, "AB"}};
    m.externals = {{{}, "car"}};
    add_clip_rows(m, 2);
    const auto movie = std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m)));
    // The player and the HUD's draw call use the same parsed movie. The shared pointer keeps it
    // alive for both.
    StrobePlayer player(movie, {});
    SDL_Surface* surface = SDL_CreateSurface(1, 1, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    {
        const kelv::test::HudDisc disc = kelv::test::hud_disc(kelv::test::usual_hud_files());
        kelv::RaceHud::Sources sources;
        sources.renderer = renderer;
        sources.vfs = disc.vfs.get();
        sources.program = kelv::test::program_with_places();
        kelv::RaceHud hud(sources, {});
        if (!hud.ready()) state.SkipWithError("the HUD did not load");
        std::vector<kelv::RaceHud::MovieExternal> externals;
        // This call both warms the caches and fills the list that the next check counts. A movie
        // with 100 clips must hand out 100 external places, one for each clip.
        hud.draw_movie(*movie, player, &externals);
        if (player.draw_list().size() != 1000 || externals.size() != 100) state.SkipWithError("not 1,000 records");
        for (auto _ : state) {
            // Empties the list but keeps its memory, so a frame ends with its own 100 places and
            // not with those of earlier frames as well.
            externals.clear();
            hud.draw_movie(*movie, player, &externals);
            benchmark::DoNotOptimize(externals.data());
            // The renderer's queue runs once a frame (against the 1 x 1 target).
            SDL_FlushRenderer(renderer);
        }
        SDL_FlushRenderer(renderer);
    }
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(draw_movie_1000_records)->Unit(benchmark::kMicrosecond);

// The music-cut director over two cars, callbacks that answer at once: one step of each shot
// kind (0 on-board, 1 round, 2 point, 3 above, 4 fixed), a new shot every 5 s.
struct DiveScene {
    kelv::race::CarState cars[2];
    std::vector<kelv::race::CameraMount> mounts = std::vector<kelv::race::CameraMount>(26);
    kelv::race::ReplayScript script;
    kelv::race::DiveDirector::World world;

    explicit DiveScene(std::size_t spots) {
        for (auto& m : mounts) {
            m.offset = {0.3f, 1.1f, 0.4f};
            m.focal = 1.4f;
            m.flags = 1;
        }
        for (std::size_t i = 0; i < spots; ++i) {
            kelv::race::ReplaySpot s;
            s.x = 8;
            s.y = 3;
            // Spot i covers 60 units from 4 * i, with its z in the middle, so neighbours overlap
            // widely. At distance 100 the spots 10 to 25 apply, sixteen to choose from.
            s.from = 4.0f * float(i);
            s.to = s.from + 60;
            s.z = s.from + 30;
            script.spots.push_back(s);
        }
        for (auto& c : cars) {
            c.velocity = {0, 0, 30};
            c.speed = 30;
        }
        world.count = 2;
        world.car = [this](std::size_t i) {
            kelv::race::DiveDirector::Car c;
            c.state = &cars[i];
            // The body is taken from the car's position at the time of the call, so it follows
            // advance() without being stored anywhere.
            c.body = torv::render::translate({cars[i].position[0], cars[i].position[1], cars[i].position[2]});
            c.box_min = {-0.9f, 0, -2.2f};
            c.box_max = {0.9f, 1.3f, 2.3f};
            c.mounts = mounts;
            return c;
        };
        world.script = &script;
        // The last spot ends at 4 * (spots - 1) + 60, so the lap is always longer than the stretch
        // with spots. With 40 spots that is 216 of 260.
        world.lap_length = 4.0f * float(spots) + 100;
        // Ground is found everywhere, one unit below the asked point, and the view is never
        // blocked. No shot is turned down for its surroundings, so the time is that of the
        // director itself.
        world.ground = [](torv::render::Vec3 p, float, float& h) {
            h = p.y - 1;
            return true;
        };
        world.blocked = [](torv::render::Vec3, torv::render::Vec3) { return false; };
    }
    void advance() {
        for (auto& c : cars) {
            c.position[2] += 0.5f;
            c.distance += 0.5f;
            // Distance and z go back to 0 together, since they stand for the same way travelled
            // and must not drift apart.
            if (c.distance > world.lap_length) c.distance = c.position[2] = 0;
        }
    }
};

void dive_director_step(benchmark::State& state) {
    DiveScene scene(40);
    kelv::race::DiveDirector d;
    d.reset(12345, 0);
    const auto begin = [&] {
        switch (state.range(0)) {
        case 0: d.begin_on_board(scene.world, 5); break;
        case 1: d.begin_round(scene.world, 5, 1); break;
        case 2: d.begin_point(scene.world, 5); break;
        case 3: d.begin_above(); break;
        default:
            // Tries the variants 0, 1 and 2 in turn and stops at the first that begin_fixed
            // accepts. If none is accepted, the loop ends after three tries and the director goes
            // on with what it has.
            for (int v = 0; v < 3 && !d.begin_fixed(scene.world, 5, v % 3); ++v) {}
        }
    };
    begin();
    kelv::race::ViewPose pose;
    int frame = 0;
    for (auto _ : state) {
        // 300 steps of 1/60 s make the 5 s of a shot.
        if (++frame == 300) {
            frame = 0;
            begin();
        }
        // A step that returns false gets a new shot of the same kind at once, so the loop does not
        // go on timing a director without one. The frame count goes on, so the regular change
        // still comes when it is due.
        if (!d.step(scene.world, false, 5, pose)) begin();
        benchmark::DoNotOptimize(pose);
        scene.advance();
    }
}
BENCHMARK(dive_director_step)->DenseRange(0, 4)->Unit(benchmark::kMicrosecond);

void dive_begin_point_1000_spots(benchmark::State& state) {
    DiveScene scene(1000);
    kelv::race::DiveDirector d;
    d.reset(777, 0);
    for (auto _ : state) {
        benchmark::DoNotOptimize(d.begin_point(scene.world, 5));
        // Moving the cars makes the next search start from another distance. The lap is 4,100 long
        // here, so the choice is asked for all along it and not at one lucky place.
        scene.advance();
    }
}
BENCHMARK(dive_begin_point_1000_spots)->Unit(benchmark::kMicrosecond);
// One step's car input of a demonstration at the European rate, over a minute of records.
void BM_DemoRunInput(benchmark::State& state) {
    std::vector<kelv::replay::PadRecord> pads(3000);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        // The subtraction is done in unsigned numbers and comes out right after the cast to 16
        // bits: record 0 gives -4096 and record 1 gives -4089. The values stay between -4096 and
        // 4095.
        pads[i].steering = static_cast<std::int16_t>(i * 7 % 8192 - 4096);
        pads[i].throttle = static_cast<std::int16_t>(i * 13 % 4097);
        pads[i].button_signed = static_cast<std::int8_t>(i % 3) - 1;
    }
    const kelv::sim::ai::DemoRun run("uk_demo", std::move(pads), 50);
    std::size_t step = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run.input(step));
        // 3,000 records at 50 a second last 60 s, which is 3,600 steps at 60 a second. The index
        // goes back to 0 after 3599, so the run is not asked for a step past its end.
        step = step == 3599 ? 0 : step + 1;
    }
}
BENCHMARK(BM_DemoRunInput);

} // namespace

// A car's draw items, its display motion and its light.
#include "game/race/visuals/car_light.h"
#include "game/race/visuals/car_visual.h"
#include "tests/support/car_file_builder.h"

namespace {

std::unique_ptr<torv::render::GpuModel> record_model() {
    return std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
}

// The box car with every body, wing, brake, glow and wheel slot filled by a model without
// GPU objects.
std::unique_ptr<kelv::race::CarVisual> bench_car() {
    auto car = kelv::race::CarVisual::make_unuploaded(nullptr, kelv::test::box_car(), {}, kelv::race::CarSpec{}, {}, "B");
    // Runs before the slots are filled, so nothing it does can replace the models set below.
    car->upload();
    for (auto& b : car->bodies) b = record_model();
    car->wing = record_model();
    for (std::size_t w = 0; w < 4; ++w) {
        car->brakes[w] = record_model();
        car->brake_glows[w] = record_model();
        car->wheels[w][0] = record_model();
        car->wheels[w][1] = record_model();
    }
    car->glow_scale = 1;
    return car;
}

void car_add_items(benchmark::State& state) {
    auto car = bench_car();
    kelv::race::CarState s;
    for (std::size_t w = 0; w < 4; ++w) {
        // Odd wheels are at +0.75 and even ones at -0.75; the first two are at z = -1.3 and the
        // last two at 1.3.
        s.wheels[w].position = {w % 2 ? 0.75f : -0.75f, 0.31f, w < 2 ? -1.3f : 1.3f};
        s.wheels[w].brake_heat = 0.5f;
        s.wheels[w].spin_rate = 10;
    }
    const kelv::race::LodView view{{0, 0, 1}, 700};
    std::vector<torv::render::DrawItem> items;
    // Room for 64 items is more than the car adds, so the list does not allocate during the
    // timing.
    items.reserve(64);
    for (auto _ : state) {
        items.clear();
        car->add_items(items, s, {0, 1, -6}, 1.0f / 60, &view, true, nullptr);
        benchmark::DoNotOptimize(items.data());
    }
    // The last round's list is checked after the loop. A car that left out some of its parts would
    // look faster, so any other count discards the result.
    if (items.size() != 14) state.SkipWithError("not 14 items");
}
BENCHMARK(car_add_items)->Unit(benchmark::kMicrosecond);

// The morph of a step whose weights changed: 5,000 band vertices under 4 weights (the upload
// that follows needs a GPU and is not part of it).
void car_band_morph_5000(benchmark::State& state) {
    auto car = bench_car();
    car->moving = std::make_unique<kelv::race::CarVisual::Moving>();
    auto& band = car->moving->bands[0];
    torv::scene::Mesh mesh;
    mesh.vertices.resize(5000);
    for (std::size_t v = 0; v < mesh.vertices.size(); ++v) mesh.vertices[v].position = {float(v), 1, 2};
    band.meshes = {mesh};
    // A target holds one vertex list for each mesh of the band, here one. The four start as copies
    // of the base mesh, and the next loop lifts them by 1 so that the weights have a difference to
    // blend.
    band.targets.assign(4, {mesh.vertices});
    for (auto& t : band.targets)
        for (auto& v : t[0]) v.position[1] += 1;
    std::vector<float> weights{0.25f, 0.5f, 0.75f, 1.0f};
    for (auto _ : state) {
        // The first weight switches between 0.25 and 0.5, so it has changed in every round. Both
        // numbers are exact in binary, which makes the comparison with == reliable.
        weights[0] = weights[0] == 0.25f ? 0.5f : 0.25f;
        auto meshes = car->morphed_band(0, weights);
        benchmark::DoNotOptimize(meshes.data());
    }
}
BENCHMARK(car_band_morph_5000)->Unit(benchmark::kMicrosecond);

// car_light in lamp mode over a flat road whose vertices each list eight point lamps.
void car_light_eight_lamps(benchmark::State& state) {
    kelv::test::Rnw4 r = kelv::test::flat_road(1, 1, 100.0f, -50, -50);
    kelv::test::face_up(r);
    // All vertices start at entry 0 of the shared list of references and read eight from there, so
    // they list the same lamps 0 to 7. Lamps, references and lamps_per_vertex must agree in
    // number.
    for (auto& v : r.vertices) v.lamp_start = 0;
    for (int k = 0; k < 8; ++k) {
        kelv::test::Rnw4::Lamp l;
        // The eight lamps go through the kinds 0 to 3 twice, so no single kind decides the time.
        l.kind = static_cast<std::uint32_t>(k % 4);
        l.position = {float(k) * 3 - 12, 5, float(k)};
        l.direction = {0, 1, 0};
        l.positional = 1;
        r.lamps.push_back(l);
        r.lamp_refs.push_back(static_cast<std::int16_t>(k));
    }
    r.lamps_per_vertex = 8;
    const kelv::course::Runway runway = kelv::course::Runway::parse(r.bytes());
    torv::race::SunParams sun;
    sun.valid = true;
    for (auto& l : sun.car_lights) {
        l.tail[0] = 2;
        l.tail[1] = 60;
        l.tail[2] = 1;
        l.tail[3] = 0.1f;
        l.tail[8] = 0.5f;
    }
    for (auto _ : state) {
        auto light = kelv::race::car_light(runway, sun, {1, 0, 2}, 1);
        benchmark::DoNotOptimize(light.lights.count);
    }
}
BENCHMARK(car_light_eight_lamps)->Unit(benchmark::kMicrosecond);
}

// Replay files and console recordings: encoding and decoding a 10-minute 8-car replay beside
// zlib's compress2 (level 6) and uncompress of the same body, coding and reading a control
// stream of 36,000 records, and deciphering a 1 MiB recording body.

#include "game/race/flow/control_stream.h"
#include "game/race/flow/demonstration.h"
#include "game/race/flow/replay_file.h"
#include "tests/support/cipher_fixtures.h"

#include <zlib.h>

namespace {

constexpr std::size_t kReplaySteps = 36000; // 10 minutes at 60 steps a second

const kelv::race::ReplayFile& ten_minute_replay() {
    // A static inside a function is built once, at the first call. The encoding, decoding and zlib
    // benchmarks thus share one replay, and as they fetch it before their loops its making is not
    // timed.
    static const kelv::race::ReplayFile f = [] {
        kelv::race::ReplayFile r;
        r.course = "r02";
        r.sequence = "race";
        r.event = "e1";
        r.laps = 5;
        for (int c = 0; c < 8; ++c) r.entries.push_back({"car" + std::to_string(c), static_cast<std::uint32_t>(c)});
        r.steps.resize(kReplaySteps);
        for (std::size_t t = 0; t < kReplaySteps; ++t) {
            r.steps[t].resize(8);
            for (std::size_t c = 0; c < 8; ++c) {
                kelv::race::CarState& s = r.steps[t][c];
                // The angle grows by 0.002 a step and each car is one radian ahead of the one
                // before, 300 m along the circle. The values change smoothly from step to step, as
                // those of a driven car do.
                const float a = static_cast<float>(t) * 0.002f + static_cast<float>(c);
                s.position = {300 * std::cos(a), 1.5f, 300 * std::sin(a)};
                s.forward = {-std::sin(a), 0, std::cos(a)};
                s.side = {std::cos(a), 0, std::sin(a)};
                s.velocity = {-40 * std::sin(a), 0, 40 * std::cos(a)};
                s.speed = 40 + static_cast<float>(c);
                s.engine_rpm = 6000 + 1000 * std::sin(a * 7);
                s.gear = 3 + static_cast<int>(c % 3);
                s.throttle = 0.8f;
                s.steering = 0.1f * std::sin(a * 3);
                for (auto& w : s.wheels) {
                    w.spin_angle = std::fmod(a * 50, 6.28f);
                    w.spin_rate = 120;
                    w.travel = 0.01f * std::sin(a * 11);
                }
                s.distance = std::fmod(a * 300, 4000.0f);
                // The count rises every 7,200 steps, two minutes, and ends at 4.
                s.crossings = static_cast<std::int32_t>(t / 7200);
            }
        }
        return r;
    }();
    return f;
}

void replay_encode_10_minutes_8_cars(benchmark::State& state) {
    const auto& f = ten_minute_replay();
    for (auto _ : state) benchmark::DoNotOptimize(f.encode().data());
}
BENCHMARK(replay_encode_10_minutes_8_cars)->Unit(benchmark::kMillisecond);

void replay_zlib_compress2_same_body(benchmark::State& state) {
    const auto body = ten_minute_replay().encode_body();
    // compressBound gives the largest size that compress2 can need for this input, so the call
    // does not run out of room even if the body does not shrink.
    std::vector<std::uint8_t> out(compressBound(body.size()));
    for (auto _ : state) {
        // compress2 reads the room from n and writes the packed size back into it. It has to be
        // set to the full room again in each round, or the next call would believe it has less.
        uLongf n = out.size();
        if (compress2(out.data(), &n, body.data(), body.size(), 6) != Z_OK) state.SkipWithError("compress2 failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(replay_zlib_compress2_same_body)->Unit(benchmark::kMillisecond);

void replay_decode_10_minutes_8_cars(benchmark::State& state) {
    const auto file = ten_minute_replay().encode();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::ReplayFile::decode(file).steps.data());
}
BENCHMARK(replay_decode_10_minutes_8_cars)->Unit(benchmark::kMillisecond);

void replay_zlib_uncompress_same_body(benchmark::State& state) {
    const auto body = ten_minute_replay().encode_body();
    std::vector<std::uint8_t> packed(compressBound(body.size()));
    uLongf packed_size = packed.size();
    // Packs the body once outside the timing. From here on packed_size holds the packed length,
    // not the size of the buffer.
    compress2(packed.data(), &packed_size, body.data(), body.size(), 6);
    for (auto _ : state) {
        // Into fresh memory, as a decoder's body is.
        std::vector<std::uint8_t> out(body.size());
        // Goes in as the room in out and comes back as the number of bytes unpacked, hence set
        // anew in each round.
        uLongf n = out.size();
        if (uncompress(out.data(), &n, packed.data(), packed_size) != Z_OK) state.SkipWithError("uncompress failed");
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(replay_zlib_uncompress_same_body)->Unit(benchmark::kMillisecond);

std::vector<kelv::replay::PadRecord> race_pads() {
    std::vector<kelv::replay::PadRecord> pads(36000);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        auto& r = pads[i];
        r.steering = static_cast<std::int16_t>(2000 * std::sin(static_cast<double>(i) * 0.01));
        // A cycle of 400 records: full throttle for 300, nothing for 20, then the brake for 80.
        // The steering swings over about 628 records, so the two do not stay in step and their
        // combinations vary.
        r.throttle = static_cast<std::int16_t>(i % 400 < 300 ? 4096 : 0);
        r.brake = static_cast<std::int16_t>(i % 400 >= 320 ? 3000 : 0);
        // The comparison gives 1 for every 900th record, beginning with record 0, and 0 for the
        // others.
        r.button_a = static_cast<std::uint8_t>(i % 900 == 0);
    }
    return pads;
}

void encode_stream_36000_records(benchmark::State& state) {
    const auto pads = race_pads();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::replay::encode_stream(pads, std::nullopt).data());
}
BENCHMARK(encode_stream_36000_records)->Unit(benchmark::kMillisecond);

void read_stream_36000_records(benchmark::State& state) {
    const auto bytes = kelv::replay::encode_stream(race_pads(), std::nullopt);
    for (auto _ : state) {
        const auto s = kelv::replay::read_stream(bytes, kelv::replay::kDeltaBases);
        // The result is empty when the stream cannot be read, so it is tested before use. The
        // count makes sure that all the records were read and not a first part of them.
        if (!s || s->pads.size() != 36000) state.SkipWithError("not 36,000 records");
        benchmark::DoNotOptimize(s->pads.data());
    }
}
BENCHMARK(read_stream_36000_records)->Unit(benchmark::kMillisecond);

void decipher_1_mib(benchmark::State& state) {
    const auto tables = kelv::test::cipher_tables_of(7);
    std::vector<std::uint8_t> plain(1 << 20);
    for (std::size_t i = 0; i < plain.size(); ++i) plain[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    std::uint32_t key = 0;
    // The body is enciphered before the timing with the same key variable, tables and last value
    // that the loop hands to decipher_body. The two calls undo each other just when these agree.
    const auto body = kelv::replay::encipher_body(plain, key, tables, 0x3F);
    for (auto _ : state) {
        const auto out = kelv::replay::decipher_body(body, key, tables, 0x3F);
        if (!out) state.SkipWithError("the body did not decipher");
        benchmark::DoNotOptimize(out->data());
    }
}
BENCHMARK(decipher_1_mib)->Unit(benchmark::kMillisecond);

} // namespace

#include "tests/support/car_model_files.h"

namespace {

// A third-game car of three levels of 250 strips of 80 triangles, four wheels with 18-segment
// tyres; built without a context, so no upload is timed.
void build_vx3_three_levels_20k_triangles(benchmark::State& state) {
    std::vector<std::vector<kelv::test::StripMesh>> levels(3);
    for (std::size_t l = 0; l < levels.size(); ++l)
        for (int k = 0; k < 250; ++k) {
            kelv::test::StripMesh strip;
            // A strip of 82 points gives 80 triangles, since each point after the second adds one.
            // Points alternate by 0.01 in x and move on in z every second one, from -2 at j = 0 to
            // 2 at j = 81.
            for (int j = 0; j < 82; ++j)
                strip.positions.push_back({-0.9f + 1.8f * static_cast<float>(k) / 249.0f + 0.01f * static_cast<float>(j % 2),
                                           0.2f + 0.005f * static_cast<float>(l) + 0.01f * static_cast<float>(k % 7),
                                           -2.0f + 4.0f * static_cast<float>(j / 2) / 40.0f});
            levels[l].push_back(std::move(strip));
        }
    const auto rim = kelv::test::vxtw_file(kelv::test::strip_model({{{{0, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {}}}));
    const auto file = kelv::test::car_model_file(kelv::test::vxci_block({}), kelv::test::level_model(levels),
                                                 kelv::test::vxtr_block(0, 0, 8.0f), rim);
    // If the file were not recognised as this kind of car, another way of building it would be
    // timed under this name.
    if (!kelv::race::CarVisual::is_vx3_car(file)) state.SkipWithError("not a third-game car file");
    for (auto _ : state) {
        auto car = kelv::race::CarVisual::make_unuploaded(nullptr, file, {}, kelv::race::CarSpec{}, {}, "V");
        // Tested in each round, because an upload would add GPU work to what is meant to be the
        // building alone.
        if (car->uploaded() != 0) state.SkipWithError("a model was uploaded");
        benchmark::DoNotOptimize(car.get());
    }
}
BENCHMARK(build_vx3_three_levels_20k_triangles)->Unit(benchmark::kMillisecond);

} // namespace

// A race world's construction over the least forms, from a disc made by xorriso: 16 cars with
// four visual keys, and four car builds held 40 ms each on 16 hardware threads (the jobs
// overlap each other and the course scene).
#include "bench/private_folder.h"
#include "game/app/app.h"
#include "game/race/world/race_world.h"
#include "tests/support/race_world_disc.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

// Writes three files, has xorriso pack them into an image and opens that in an App. open stays
// false if the packing fails, and callers have to test it before they use app.
struct WorldDisc {
    kelv::App app;
    bool open = false;
    WorldDisc() {
        namespace fs = std::filesystem;
        const fs::path folder = kelv::bench::private_folder() / "race_world";
        fs::create_directories(folder / "disc");
        fs::create_directories(folder / "data");
        kelv::test::RaceDiscSpec spec;
        spec.cars = {{"a", "Car A", "m1", 4}};
        const auto put = [&](const std::string& name, const std::string& bytes) {
            // The stream is a temporary and closes at the end of the statement, so the file is
            // complete on disk before xorriso reads it. The size is given because the contents may
            // hold zero bytes.
            std::ofstream(folder / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        };
        put("VX4.VOL", kelv::test::paged_volume(kelv::test::race_disc_files(spec)));
        put("CORE.VX4", kelv::test::program_file(0x100000, "program image contents"));
        put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        const std::string iso = (folder / "race.iso").string();
        // The paths stand in single quotes, so that the shell takes a folder name with spaces as
        // one word.
        const std::string command = "xorriso -as mkisofs -quiet -o '" + iso + "' '" + (folder / "disc").string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        app.use_data_dir((folder / "data").string() + "/");
        // open_disc returns a text that is empty on success. The data folder is set before the
        // disc is opened.
        open = app.open_disc(iso).empty();
    }
};

kelv::WorldSetup sixteen_cars() {
    kelv::WorldSetup setup;
    setup.course = "c1";
    setup.entries.resize(16);
    for (std::size_t i = 0; i < 16; ++i) {
        setup.entries[i].car = "a";
        // Four cars share each colour, and all have the same model. The 16 entries thus come to
        // four different looks, which is where the four car builds come from.
        setup.entries[i].colour = static_cast<std::int32_t>(i % 4);
    }
    return setup;
}

void race_world_16_cars_4_keys(benchmark::State& state) {
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    const auto setup = sixteen_cars();
    for (auto _ : state) {
        kelv::RaceWorld world(kelv::world_sources(disc.app), setup);
        benchmark::DoNotOptimize(world.cars.data());
    }
}
// Building runs partly on other threads, whose work does not show in this thread's CPU time. Real
// time tells how long a caller waits.
BENCHMARK(race_world_16_cars_4_keys)->Unit(benchmark::kMillisecond)->UseRealTime();

void race_world_4_jobs_of_40ms(benchmark::State& state) {
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    const auto setup = sixteen_cars();
    kelv::WorldHooks hooks;
    // A fixed thread count in place of the machine's own, so that the division into jobs does not
    // depend on where the benchmark runs.
    hooks.hardware_threads = 16;
    hooks.build = [](torv::render::GpuContext* gpu, std::span<const std::uint8_t> model,
                     std::span<const std::uint8_t> pattern, const kelv::race::CarSpec& spec,
                     const kelv::race::CarVisual::Options& options, const std::string& label) {
        // Sleeping costs time but no CPU, so four builds can overlap even on a small machine. One
        // after another they would take 160 ms; a result near 40 ms shows that they ran side by
        // side.
        std::this_thread::sleep_for(std::chrono::milliseconds(40));
        return kelv::race::CarVisual::make_unuploaded(gpu, model, pattern, spec, options, label);
    };
    for (auto _ : state) {
        kelv::RaceWorld world(kelv::world_sources(disc.app), setup, hooks);
        benchmark::DoNotOptimize(world.cars.data());
    }
}
BENCHMARK(race_world_4_jobs_of_40ms)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// One race flow step of 16 and of 64 cars lapping a 1,000 m course at speeds from 40 to 71
// m/s, so that crossings, lap times and a changing place order come in every few steps.
#include "game/race/flow/race_flow.h"

namespace {

void race_flow_step(benchmark::State& state) {
    const auto n = static_cast<std::size_t>(state.range(0));
    kelv::race::FlowSetup setup;
    setup.start_type = kelv::race::StartType::kAtOnce;
    setup.lap_length = 1000;
    setup.race_laps = 0;
    setup.line_taken.assign(n, true);
    std::vector<kelv::race::CarState> cars(n);
    // The cars start 7 m apart behind 990 m. Car 0 needs 10 m to the line at 40 / 60 m a step, so
    // it crosses after about 15 steps.
    for (std::size_t i = 0; i < n; ++i) cars[i].distance = 990.0f - static_cast<float>(i) * 7.0f;
    kelv::race::RaceFlow flow(setup, cars);
    for (auto _ : state) {
        for (std::size_t i = 0; i < n; ++i) {
            float d = cars[i].distance + (40.0f + static_cast<float>(i % 32)) / 60.0f;
            // Subtracts the lap instead of setting 0, so the way past the line is kept: 1000.4
            // becomes about 0.4. Setting 0 would give each lap a slightly different length.
            if (d >= 1000.0f) d -= 1000.0f;
            cars[i].distance = d;
        }
        auto events = flow.step(cars);
        benchmark::DoNotOptimize(events);
    }
}
BENCHMARK(race_flow_step)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// 50 animated models of 1,000 vertices, each blended by a weight and moved, per frame.
void animated_meshes_50(benchmark::State& state) {
    kelv::test::ScriptCode c;
    // Floats go onto the script's stack as their 32-bit pattern. The code leaves 0.5 in register 0
    // and 30 in register 1, the two registers that the models name below as their weight and their
    // move.
    c.push(std::bit_cast<std::uint32_t>(0.5f)).op16(0x14, kelv::test::reg_ref(0));
    c.push(std::bit_cast<std::uint32_t>(30.0f)).op16(0x14, kelv::test::reg_ref(1)).ret();
    kelv::test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 4;
    for (int i = 0; i < 50; ++i) s.entries.push_back({-1, -1, i == 0 ? 0 : -1});
    auto script = kelv::mdls::Script::parse(kelv::test::script_model_set(s));
    std::vector<kelv::race::AnimatedModels::Animated> models(50);
    for (std::size_t i = 0; i < models.size(); ++i) {
        auto& m = models[i];
        m.record = std::uint32_t(i);
        m.weight_register = 0;
        m.moves = {{'J', 1}};
        torv::scene::Mesh a, b;
        for (int v = 0; v < 1000; ++v) {
            torv::scene::Vertex x;
            x.position = {float(v), 0, 0};
            x.color = 0xFF000000u | std::uint32_t(v);
            torv::scene::Vertex y = x;
            // The second mesh is the first one lifted by 1 and with other colours, so that both
            // the place and the colour of a vertex have to be blended. Both meshes need the same
            // number of vertices in the same order.
            y.position = {float(v), 1, 0};
            y.color = 0xFF000000u | std::uint32_t(v * 3);
            a.vertices.push_back(x);
            b.vertices.push_back(y);
        }
        a.indices.assign(3000, 0);
        b.indices.assign(3000, 0);
        m.keys.push_back({a, b});
    }
    // The script and the models are moved in and are empty afterwards; anything to be read from
    // them has to be read before.
    kelv::race::AnimatedModels animated(std::move(script), std::move(models));
    for (auto _ : state) benchmark::DoNotOptimize(animated.meshes({}));
}
BENCHMARK(animated_meshes_50)->Unit(benchmark::kMicrosecond);

// A set whose one model has a 64-way switch: 64 batches, converted on 1 or 3 tasks.
void animated_build_64_batches(benchmark::State& state) {
    std::vector<std::uint8_t> p = {0x4D, 0, 0, 64};
    for (std::size_t k = 0; k < 64; ++k) {
        // The offsets count from their own place in the table, which starts at byte 4, to byte 132
        // behind it. Entry 0 stores 132 - 4 = 128 and entry 63, at byte 130, stores 2. A changed
        // table size must be changed here as well.
        const auto rel = static_cast<std::uint16_t>(4 + 128 - (4 + 2 * k));
        p.push_back(std::uint8_t(rel));
        p.push_back(std::uint8_t(rel >> 8));
    }
    // The byte at 132, where all 64 branches meet.
    p.push_back(0);
    kelv::test::ScriptCode c;
    c.ret();
    kelv::test::ScriptSet s;
    s.code = c.bytes;
    s.registers = 4;
    s.entries = {{-1, 0, -1}};
    s.programs = {p};
    const auto set = kelv::test::script_model_set(s);
    torv::log_set_level(torv::LogLevel::Warn);
    for (auto _ : state) {
        // The last argument is the number of tasks, taken from the benchmark's argument, so the
        // runs with 1 and 3 differ in nothing else.
        kelv::race::AnimatedModels m(set, 1.0f, {}, unsigned(state.range(0)));
        benchmark::DoNotOptimize(m.decoded());
    }
}
BENCHMARK(animated_build_64_batches)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

} // namespace

// The rail line, the rail simulation, the simple driver and the licence judge.
#include "game/race/flow/license_rules.h"
#include "game/race/flow/rail_line.h"

namespace {

kelv::course::Runway rail_ring(float radius, int gates) {
    kelv::test::Rnw4 road = kelv::test::ring_road(radius, gates, 5);
    road.places = {{radius, 0, 1, 0}};
    kelv::course::Runway r = kelv::course::Runway::parse(road.bytes());
    // Set after parsing, to the length of the ring at this radius: 628.3 m for a radius of 100 and
    // 1,885 m for 300. Distances round the ring thus begin again after one turn.
    r.lap_length = 6.2831853f * radius;
    return r;
}

kelv::race::RailCar rail_bench_car() { return {2.5f, 0.75f, 0.75f, 0.32f, 0.33f, 70, 6, 8000, 5}; }

void rail_line_1000_checkpoints(benchmark::State& state) {
    const kelv::course::Runway road = rail_ring(300, 1000);
    for (auto _ : state) {
        // The line is built from the road inside the loop, so the time is that of the
        // construction. The road is parsed once before it.
        kelv::race::RailLine line(road);
        benchmark::DoNotOptimize(line.points().data());
    }
}
BENCHMARK(rail_line_1000_checkpoints)->Unit(benchmark::kMillisecond);

void rail_step_16_cars(benchmark::State& state) {
    const kelv::course::Runway road = rail_ring(100, 64);
    kelv::race::RailSimulation sim(road, std::vector<kelv::race::RailCar>(16, rail_bench_car()));
    std::vector<kelv::race::CarInput> inputs(16);
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        // The throttle goes from 0.5 for car 0 to 0.95 for car 15, and the steering takes -0.1, 0
        // and 0.1 in turn. The cars spread out and do not all go the same way through the step.
        inputs[i].throttle = 0.5f + 0.03f * static_cast<float>(i);
        inputs[i].steer = 0.1f * static_cast<float>(i % 3) - 0.1f;
    }
    for (auto _ : state) {
        sim.step(inputs, 1.0f / 60);
        benchmark::DoNotOptimize(sim.cars().data());
    }
}
BENCHMARK(rail_step_16_cars)->Unit(benchmark::kMicrosecond);

void rail_follow_line(benchmark::State& state) {
    const kelv::course::Runway road = rail_ring(100, 64);
    const kelv::race::RailLine line(road);
    kelv::race::CarState car;
    car.position = {100, 0, -3};
    car.speed = 20;
    float x = 0;
    for (auto _ : state) {
        // Shifts the car from 0 to a little over 2 m across the ring at z = -3, so that following
        // the line has to correct different offsets.
        car.position[0] = 100 + x;
        benchmark::DoNotOptimize(kelv::race::follow_line(line, car, 0.5f, 0.8f));
        x = x > 2 ? 0 : x + 0.01f;
    }
}
BENCHMARK(rail_follow_line)->Unit(benchmark::kMicrosecond);

void license_judge_step(benchmark::State& state) {
    kelv::race::LicenseRules rules;
    rules.wall_limit = 40;
    rules.car_limit = 40;
    rules.cone_target = 3;
    kelv::race::LicenseJudge judge(rules);
    kelv::race::LicenseStep step;
    step.wheels_off = 2;
    step.course_out = true;
    step.car = 0.1f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(judge.step(step));
        // The wall value climbs by 0.5 to 30.5 and goes back to 0. As a single value it stays
        // below the limit of 40 set above.
        step.wall = step.wall > 30 ? 0 : step.wall + 0.5f;
    }
}
BENCHMARK(license_judge_step)->Unit(benchmark::kNanosecond);

} // namespace

#include "game/race/scenery/course_scene.h"
#include "tests/support/mdls_builder.h"

// The cones and boards of a course scene's draw items: 500 gadgets with their light and ground
// plane cached by an earlier call, a shadow each (a model of mesh records only: no GPU).
static void course_add_items_500_gadgets(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    kelv::race::CourseScene scene(nullptr, kelv::test::course_file({{1, kelv::test::sample_model_set(0)}}, 64), "b", -1);
    kelv::test::Rnw4 road = kelv::test::flat_road(32, 32, 8, -128, -128);
    kelv::test::face_up(road);
    scene.runway = kelv::course::Runway::parse(road.bytes());
    kelv::race::Gadgets::Kind cone;
    cone.parts = {{0.3f, 0, 0}, {-0.2f, 0, 0.25f}, {0, 0.8f, 0}};
    cone.part_count = 3;
    // The kind comes first, since the placements, the mesh lists and the shadow lists below refer
    // to it by index 0.
    scene.gadgets.kinds = {cone};
    for (int i = 0; i < 500; ++i)
        scene.gadgets.placements.push_back(
            {0, {static_cast<float>(i % 25) * 8 - 96, 0, static_cast<float>(i / 25) * 8 - 80}, {0, 0.5f, 0}});
    scene.gadget_meshes = {{0}};
    scene.gadget_shadows = {{1}};
    // A model without GPU objects; the draw items just need one to refer to.
    scene.gadget_model = std::make_unique<torv::render::GpuModel>(std::vector<torv::render::MeshInfo>{});
    scene.sun.shadow_valid = true;
    scene.sun.shadow_elevation = 50;
    scene.sun.shadow_azimuth = 30;
    scene.sun.car_light_mask = 1;
    std::vector<torv::render::DrawItem> items;
    // This first call works out and keeps what depends on the gadgets' places, so the loop
    // measures frames after the first.
    scene.add_items(items, {0, 2, 0}, 0, nullptr);
    for (auto _ : state) {
        items.clear();
        scene.add_items(items, {0, 2, 0}, 0, nullptr);
        benchmark::DoNotOptimize(items.data());
    }
    // Reports how many items the last round made, so a change in speed can be told from a change
    // in the amount of work.
    state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(course_add_items_500_gadgets)->Unit(benchmark::kMicrosecond);

// A 16-car race world's step with rolling starts, so the limiter runs: its own share over a
// simulation that only counts (no field, so none of Field::step's time), and whole on the rail
// simulation round a ring of 64 gates (rail_step_16_cars is that simulation's own step); and
// the world's restart over the least forms.
namespace {

// Puts a world onto the ring road. The order counts: the old line is dropped before the road
// changes, as it belongs to the old one, and the restart comes last so that it works from the new
// road.
void ring_course(kelv::RaceWorld& world) {
    // The world may still be building its line over the old road: wait for it first.
    world.rail_line_task = {};
    world.rail_line.reset();
    world.scene->runway = rail_ring(100, 64);
    world.restart();
}

kelv::WorldSetup sixteen_rolling_cars() {
    kelv::WorldSetup setup = sixteen_cars();
    setup.any_release = true;
    // All cars get the same speed to start with, which is what makes these rolling starts.
    for (auto& entry : setup.entries) entry.start_speed = 20;
    return setup;
}

// A simulation whose step only counts: the world's own share of a step.
class CountingSimulation : public kelv::race::Simulation {
public:
    explicit CountingSimulation(std::size_t cars) : states_(cars) {
        for (std::size_t i = 0; i < cars; ++i) {
            states_[i].distance = 400 + 10 * static_cast<float>(i); // the lap's second half
            states_[i].speed = 15;
        }
    }
    // Adds the number of inputs and not 1, so sixteen cars count as 16 a step. The cars themselves
    // are left as they are.
    void step(std::span<const kelv::race::CarInput> inputs, float) override { steps_ += inputs.size(); }
    std::span<const kelv::race::CarState> cars() const override { return states_; }
    std::size_t steps_ = 0;

private:
    std::vector<kelv::race::CarState> states_;
};

void race_world_step_16_cars_own_time(benchmark::State& state) {
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::RaceWorld world(kelv::world_sources(disc.app), sixteen_rolling_cars());
    ring_course(world);
    CountingSimulation counting(16);
    // The world keeps a plain pointer here and does not own the simulation behind it.
    world.simulation = &counting;
    std::vector<kelv::race::CarInput> inputs(16);
    for (auto& input : inputs) input.throttle = 1;
    for (auto _ : state) {
        world.step(inputs, false, false, 0);
        benchmark::DoNotOptimize(counting.steps_);
    }
    // counting is declared after world and so is destroyed before it. Going back to the world's
    // own simulation means that the world does not end with a pointer to an object that is gone.
    world.simulation = world.rail_simulation.get();
}
BENCHMARK(race_world_step_16_cars_own_time)->Unit(benchmark::kMicrosecond);

void race_world_step_16_cars(benchmark::State& state) {
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::RaceWorld world(kelv::world_sources(disc.app), sixteen_rolling_cars());
    ring_course(world);
    std::vector<kelv::race::CarInput> inputs(16);
    for (auto& input : inputs) input.throttle = 1;
    for (auto _ : state) {
        world.step(inputs, false, false, 0);
        benchmark::DoNotOptimize(world.simulation->cars().data());
    }
    // The distance of car 0 at the end shows that the cars moved and that the steps did not act on
    // a standing field.
    state.counters["metres"] = world.simulation->cars()[0].distance;
}
BENCHMARK(race_world_step_16_cars)->Unit(benchmark::kMicrosecond);

void race_world_restart_16_cars(benchmark::State& state) {
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::RaceWorld world(kelv::world_sources(disc.app), sixteen_rolling_cars());
    ring_course(world);
    for (auto _ : state) {
        world.restart();
        // The restart is what is timed; the world and its ring road are made once before the loop.
        benchmark::DoNotOptimize(world.simulation);
    }
}
BENCHMARK(race_world_restart_16_cars)->Unit(benchmark::kMillisecond);

} // namespace
// The scripted race text of a sweep: 40 items of every kind, read from the environment.
#include "game/race/flow/race_setup.h"

static void race_setup_from_env_40_items(benchmark::State& state) {
    // Eight items here and 32 in the list below make the 40. view, start, cars and laps come
    // twice, and the last item has a name of its own, so repeats and an item called unknown go
    // through the reader as well.
    std::string text = "course=c1,car=car_a,cars=12,laps=5,view=back,start=rolling,picture=1:-2:3:4,eye=1:2:3:4:5:6";
    const char* more[] = {"ai=0", "drive=auto", "pit=1", "mt=0", "asm=1", "tcs=0", "bvex=0", "skip=30", "replay=0",
                          "hud=1", "photo=0", "smoke=1", "driver=1", "reflection=0", "sim=physics", "wing=w2",
                          "menus=single_race", "race=ev1", "entries=", "replay_file=", "save=0", "limit=0",
                          "auto_after=0", "penalty=1", "paint=3", "opponents=car_b/car_c/car_d", "qualify=0",
                          "start=8", "view=10", "cars=40", "laps=250", "unknown=1"};
    for (const char* item : more) text += std::string(",") + item;
    // The last argument overwrites a value that is already set. The reader takes its text from the
    // environment of the whole process, so it is set before the loop and removed after it.
    setenv("KELV_RACE", text.c_str(), 1);
    for (auto _ : state) {
        kelv::Setup setup = kelv::setup_from_env();
        benchmark::DoNotOptimize(setup);
    }
    unsetenv("KELV_RACE");
}
BENCHMARK(race_setup_from_env_40_items)->Unit(benchmark::kMicrosecond);
#include "bench/gpu_window.h"
#include "engine/render/gpu_context.h"
#include "game/race/scenery/license_scene.h"
#include "game/race/scenery/license_trophy.h"
#include "game/race/scenery/pit_scene.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/pit_files.h"

#include <SDL3/SDL.h>

#include <cstdlib>

namespace {

// One window and GPU context shared by the crew benchmarks, kept to the process's end: after
// this program's other benchmarks the software driver is torn down by the exit handlers before
// a static's destructor could release the device, which then crashes.
kelv::bench::GpuWindow& crew_gpu() {
    // Made at the first call, so a run that leaves out the crew benchmarks does not open a window.
    static kelv::bench::GpuWindow* gpu = new kelv::bench::GpuWindow("640x480x24");
    return *gpu;
}

using Bytes = std::vector<std::uint8_t>;

// A man as a skinned box (and a rigid one at "body" for the staff).
Bytes crew_man_set(bool rigid) {
    const Bytes boxes = kelv::test::box_model_set({-0.2f, 0.0f, -0.2f}, {0.2f, 1.8f, 0.2f}, {200, 200, 200, 128}, 2);
    return rigid ? kelv::test::with_symbols(boxes, {{"SKINNING", 0}, {"body", 1}})
                 : kelv::test::with_symbols(boxes, {{"SKINNING", 0}});
}

kelv::race::PitScene::Car pit_car(std::int32_t stage, float x) {
    kelv::race::PitScene::Car car;
    car.stage = stage;
    car.kind = 3;
    car.service = 0x1C0;
    car.has_box = true;
    car.box_position = {x, 0.0f, 0.0f};
    // Entry 12 is the x shift in a matrix stored by columns. It has to agree with box_position and
    // stop_position, so that the car stands exactly where its stop is.
    car.body[12] = x;
    car.position = car.box_position;
    car.stop_position = car.box_position;
    car.wheel_local = {{{-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}, {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}}};
    return car;
}

// Sixteen stops, each car walking through the stages of a stop, the player's raising events.
void pit_step_16_cars(benchmark::State& state) {
    kelv::race::PitScene scene(kelv::test::pit_file({kelv::test::pit_crew_motions(kelv::test::pit_crew_object()),
                                                     kelv::test::pit_camera_motions({0, 1, 2}),
                                                     kelv::test::MdlsSet().finish(), {}})
                                   .bytes);
    // Each car is made known to the scene before the reset, and the steps come after it.
    for (std::size_t i = 0; i < 16; ++i) scene.set_car(i, {});
    scene.reset();
    std::vector<kelv::race::PitScene::Car> cars;
    for (int i = 0; i < 16; ++i) cars.push_back(pit_car(0, 10.0f * float(i)));
    long events = 0;
    // The counter gives the callback an effect, and its total is used after the loop, so raising
    // events cannot be dropped as dead work.
    const kelv::race::PitScene::Events count = [&events](const char*) { ++events; };
    std::uint64_t n = 0;
    for (auto _ : state) {
        // A stage lasts 120 steps, 2 s at 60 a second, and each car is one stage ahead of the one
        // before. At the start car 7 is in stage 1. Over the run every car passes through the
        // stages 0 to 5.
        for (std::size_t i = 0; i < cars.size(); ++i) cars[i].stage = std::int32_t((n / 120 + i) % 6);
        scene.step(cars, 0, 1.0f / 60.0f, count);
        ++n;
    }
    benchmark::DoNotOptimize(events);
}
BENCHMARK(pit_step_16_cars)->Unit(benchmark::kMicrosecond);

// One stop's draw items while the pit shot shows it: six skinned men with shadows and hoses.
void pit_add_items_one_stop(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = crew_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    kelv::test::Mot1Object object = kelv::test::pit_crew_object();
    kelv::test::Mot1Program p;
    using kelv::test::mot1_constant;
    p.push().op(5, {mot1_constant(0), mot1_constant(0), mot1_constant(0.37f)}).node("tire1").pop();
    p.push().op(5, {mot1_constant(0), mot1_constant(1.2f), mot1_constant(0.5f)}).node("gun").pop();
    object.program = p.end();
    const Bytes set = crew_man_set(false);
    kelv::race::PitScene scene(gpu.context.get(),
                               kelv::test::pit_file({kelv::test::pit_crew_motions(object),
                                                     kelv::test::pit_camera_motions({0}), set, set})
                                   .bytes);
    scene.set_car(0, {});
    scene.set_shadow_shift({0.5f, 0.0f, 0.5f});
    scene.reset();
    // Walks the stop into stage 2 by way of 0 and 1, because the scene carries its state from step
    // to step. It is not stepped in the loop, so all rounds draw the same moment.
    for (std::int32_t stage : {0, 1, 1, 2}) {
        const std::vector<kelv::race::PitScene::Car> cars{pit_car(stage, 0.0f)};
        scene.step(cars, 0, 1.0f / 60.0f, {});
    }
    std::vector<torv::render::DrawItem> items;
    std::vector<kelv::race::PitScene::Wheel> wheels;
    for (auto _ : state) {
        items.clear();
        // Both lists are filled by add_items and emptied here, so that they hold one frame's
        // entries and keep their memory.
        wheels.clear();
        scene.add_items(items, wheels, 0);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["items"] = static_cast<double>(items.size());
}
// The CPU time of the whole process is taken, because a software driver may do its work on threads
// of its own.
BENCHMARK(pit_add_items_one_stop)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

std::vector<kelv::race::LicenseScene::Place> license_places() {
    return {{10.0f, 0.5f, 20.0f, 0.0f}, {-4.0f, 1.5f, 8.0f, 1.0f}};
}

// The licence staff's step after the result, with the cameras running.
void license_step(benchmark::State& state) {
    kelv::race::LicenseScene scene(nullptr, kelv::test::sample_license_file());
    scene.start(license_places(), {}, {});
    scene.set_result(true);
    // 300 steps are 5 s, which takes the scene well past the result before the timing starts.
    for (int i = 0; i < 300; ++i) scene.step(1.0f / 60.0f);
    for (auto _ : state) benchmark::DoNotOptimize(scene.step(1.0f / 60.0f));
}
BENCHMARK(license_step)->Unit(benchmark::kNanosecond);

// Three men with shadows, each a rigid and a skinned model.
void license_add_items(benchmark::State& state) {
    kelv::bench::GpuWindow& gpu = crew_gpu();
    if (!gpu.context) {
        state.SkipWithError("no GPU context");
        return;
    }
    const Bytes set = crew_man_set(true);
    kelv::race::LicenseScene scene(gpu.context.get(),
                                   kelv::test::pit_file({kelv::test::license_staff_motions(),
                                                         kelv::test::license_camera_motions(), set, set})
                                       .bytes);
    scene.set_shadow_shift({0.5f, 0.0f, 0.5f});
    scene.start(license_places(), {}, [](float, float, float& h, torv::render::Vec3* n) {
        h = 0.5f;
        // The caller may pass no place for the normal, so the pointer is tested first. The normal
        // is sloped but of length 1, as 0.64 + 0.36 = 1, so the shadows are laid on tilted ground.
        if (n) *n = {0.0f, 0.8f, 0.6f};
        return true;
    });
    std::vector<torv::render::DrawItem> items;
    for (auto _ : state) {
        items.clear();
        scene.add_items(items);
        benchmark::DoNotOptimize(items.data());
    }
    state.counters["items"] = static_cast<double>(items.size());
}
BENCHMARK(license_add_items)->Unit(benchmark::kMicrosecond)->MeasureProcessCPUTime();

void license_trophy_step(benchmark::State& state) {
    kelv::race::LicenseTrophy trophy;
    trophy.start(3);
    for (auto _ : state) {
        trophy.step(1.0f / 120.0f);
        benchmark::DoNotOptimize(trophy.yaw.value);
    }
}
BENCHMARK(license_trophy_step)->Unit(benchmark::kNanosecond);

// The photo exposure at 1280 x 960: one frame blended as the photo pause blends it (a tabled
// correction, no vignettes), the same with saturation and two vignettes, a memcpy of the same
// frame, begin with two vignettes, and develop (with its JPEG encoding, which
// photo_jpeg_encode times alone).
SDL_Surface* photo_frame() {
    SDL_Surface* frame = SDL_CreateSurface(1280, 960, SDL_PIXELFORMAT_ABGR8888);
    auto* p = static_cast<std::uint8_t*>(frame->pixels);
    // pitch is the length of a row in memory and may be more than 1280 * 4 bytes, so the loop
    // fills by pitch. The caller owns the surface and has to destroy it.
    for (int i = 0; i < frame->pitch * 960; ++i) p[i] = static_cast<std::uint8_t>(i * 7 + (i >> 9));
    return frame;
}

kelv::photo::Correction photo_correction() {
    kelv::photo::Correction c;
    c.gamma_r = 1.2f;
    c.saturation = 1.3f;
    return c;
}

const std::vector<kelv::photo::Vignette> kPhotoVignettes{{0.8f, 150.0f, 400.0f}, {0.3f, 50.0f, 500.0f}};

void photo_exposure_add(benchmark::State& state) {
    SDL_Surface* frame = photo_frame();
    kelv::PhotoExposure exposure;
    kelv::photo::Correction tabled = photo_correction();
    // A saturation of 1 leaves the gamma as the sole correction in the plain case. The other case
    // below takes the 1.3 from photo_correction.
    tabled.saturation = 1.0f;
    if (state.range(0) != 0) exposure.begin(1280, 960, photo_correction(), kPhotoVignettes);
    else exposure.begin(1280, 960, tabled, {});
    for (auto _ : state) {
        // One exposure goes on collecting frames through all the rounds, and begin is not called
        // again, so the figure is that of the blending alone.
        exposure.add(*frame);
        benchmark::DoNotOptimize(exposure.accumulator().data());
    }
    SDL_DestroySurface(frame);
}
BENCHMARK(photo_exposure_add)->ArgName("saturated_vignetted")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void photo_frame_memcpy(benchmark::State& state) {
    SDL_Surface* frame = photo_frame();
    // The same number of bytes as the frame holds, with the padding of its rows. That makes the
    // copy a lower bound to set the blending against.
    std::vector<std::uint8_t> copy(static_cast<std::size_t>(frame->pitch) * 960);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame->pixels, copy.size());
        benchmark::DoNotOptimize(copy.data());
        // Tells the compiler that memory may be read from here on. Without it the repeated copying
        // to the same place could be dropped.
        benchmark::ClobberMemory();
    }
    SDL_DestroySurface(frame);
}
BENCHMARK(photo_frame_memcpy)->Unit(benchmark::kMillisecond);

void photo_exposure_begin(benchmark::State& state) {
    kelv::PhotoExposure exposure;
    for (auto _ : state) {
        exposure.begin(1280, 960, photo_correction(), kPhotoVignettes);
        benchmark::DoNotOptimize(exposure.accumulator().data());
    }
}
BENCHMARK(photo_exposure_begin)->Unit(benchmark::kMillisecond);

void photo_exposure_develop(benchmark::State& state) {
    SDL_Surface* frame = photo_frame();
    kelv::PhotoExposure exposure;
    for (auto _ : state) {
        // develop is given a newly begun exposure of one frame in each round. Making that is not
        // part of what is measured, so the timing pauses for it.
        state.PauseTiming();
        exposure.begin(1280, 960, std::nullopt, {});
        exposure.add(*frame);
        state.ResumeTiming();
        benchmark::DoNotOptimize(exposure.develop(50, std::nullopt));
    }
    SDL_DestroySurface(frame);
}
BENCHMARK(photo_exposure_develop)->Unit(benchmark::kMillisecond);

void photo_jpeg_encode(benchmark::State& state) {
    SDL_Surface* frame = photo_frame();
    kelv::PhotoExposure exposure;
    exposure.begin(1280, 960, std::nullopt, {});
    exposure.add(*frame);
    // Takes the data from an exposure of a single frame without correction, with the same size and
    // the same 50 as above. The difference between the two results is what develop does besides
    // the encoding.
    const std::vector<std::uint8_t> rgb = exposure.accumulator();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::photo::encode_jpeg(rgb, 1280, 960, 50, std::nullopt));
    SDL_DestroySurface(frame);
}
BENCHMARK(photo_jpeg_encode)->Unit(benchmark::kMillisecond);

} // namespace
// Presenting and collecting a race of 16 cars over the least forms (no GPU): the draw list of
// one main view, reused every frame, and one frame of presentation.
namespace {

std::vector<kelv::race::CarState> sixteen_states() {
    std::vector<kelv::race::CarState> states(16);
    for (std::size_t i = 0; i < states.size(); ++i) {
        // A grid of four by four: x goes from -6 to 6 and z from -5 to -23. Car 6 is at x = 2, z =
        // -11. The view below looks along -z from z = 2, so all cars are in front of it.
        states[i].position = {static_cast<float>(i % 4) * 4.0f - 6.0f, 0.0f, -static_cast<float>(i / 4) * 6.0f - 5.0f};
        for (auto& wheel : states[i].wheels) {
            wheel.steer = 0.1f * static_cast<float>(i % 3);
            wheel.slip = 0.8f;
            wheel.spin_rate = 60.0f;
        }
    }
    return states;
}

void race_world_collect_16_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::RaceWorld world(kelv::world_sources(disc.app), sixteen_cars());
    const auto states = sixteen_states();
    kelv::race::ViewPose pose;
    kelv::race::set_view(pose, {0.0f, 1.5f, 2.0f}, {1, 0, 0}, {0, 1, 0}, {0, 0, -1});
    // The first call lets the item list grow to its size. The capacity noted next is compared
    // after the loop, and list_grew is 1 if the list had to be allocated again during it.
    world.collect(states, pose, 0, -1, -1, 4.0f / 3.0f, 480.0f);
    const std::size_t capacity = world.impl->items.capacity();
    for (auto _ : state) {
        auto scene = world.collect(states, pose, 0, -1, -1, 4.0f / 3.0f, 480.0f);
        benchmark::DoNotOptimize(scene.course_items);
    }
    state.counters["items"] = static_cast<double>(world.impl->items.size());
    state.counters["list_grew"] = world.impl->items.capacity() != capacity ? 1.0 : 0.0;
}
BENCHMARK(race_world_collect_16_cars)->Unit(benchmark::kMicrosecond);

void race_world_present_16_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::RaceWorld world(kelv::world_sources(disc.app), sixteen_cars());
    const auto states = sixteen_states();
    kelv::audio::SoundListener listener;
    for (auto _ : state) world.present(states, &listener, 0, true, nullptr);
    state.counters["drivers"] = static_cast<double>(world.impl->moving_drivers.size());
}
BENCHMARK(race_world_present_16_cars)->Unit(benchmark::kMicrosecond);

} // namespace

#include "game/db/spec_db.h"
#include "game/disc/disc.h"
#include "game/race/flow/forelap_run.h"
#include "game/race/flow/recorded_race.h"
#include "game/save/scrambler.h"
#include "tests/support/driving_recorded_race.h"
#include "tests/support/race_progress.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/recorded_race_disc.h"

#include <unistd.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>

namespace {

// A Forelap run of 36,000 records in one stream (no mail, bytes 6 and 7 zero, so the full
// edition's writer codes it as the Forelap reader reads it), stored inverted behind its header.
std::vector<std::uint8_t> forelap_run_36000() {
    std::vector<kelv::replay::PadRecord> pads(36000);
    for (std::size_t i = 0; i < pads.size(); ++i) {
        pads[i].steering = static_cast<std::int16_t>((i * 37) % 8192) - 4096;
        pads[i].throttle = static_cast<std::int16_t>((i * 13) % 4097);
        pads[i].brake = static_cast<std::int16_t>(i % 50 == 0 ? 4096 : 0);
        pads[i].button_signed = static_cast<std::int8_t>(i % 300 == 0 ? 1 : 0);
    }
    // Everything up to the place of the recorders is zero except the four letters at byte 4, and
    // the coded stream is put directly behind it.
    std::vector<std::uint8_t> body(kelv::replay::forelap::kRecordersAt, 0);
    std::memcpy(body.data() + 4, "VX2K", 4);
    const auto stream = kelv::replay::encode_stream(pads, std::nullopt);
    body.insert(body.end(), stream.begin(), stream.end());
    // The body is inverted as a whole before the checksum is taken, so the checksum covers the
    // bytes as they are stored. The other way round it would not fit the file.
    for (std::uint8_t& b : body) b = static_cast<std::uint8_t>(~b);
    std::vector<std::uint8_t> file(64, 0);
    // The header's first two words are its own length of 64 and the body's length. The checksum
    // goes to byte 12.
    const std::uint32_t words[2] = {64, static_cast<std::uint32_t>(body.size())};
    std::memcpy(file.data(), words, 8);
    file[10] = 4;
    const std::uint32_t crc = kelv::save::crc32(body);
    std::memcpy(file.data() + 12, &crc, 4);
    file.insert(file.end(), body.begin(), body.end());
    return file;
}

void forelap_run_parse_36000_records(benchmark::State& state) {
    const auto file = forelap_run_36000();
    std::size_t records = 0;
    for (auto _ : state) {
        const auto run = kelv::replay::forelap::Run::parse(file, kelv::replay::kDeltaBases);
        // A file that does not parse gives 0 records, and the counter then shows that the time is
        // not that of reading the 36,000.
        records = run ? run->recorders[0].pads.size() : 0;
        benchmark::DoNotOptimize(records);
    }
    state.counters["records"] = static_cast<double>(records);
    state.counters["bytes"] = static_cast<double>(file.size());
}
BENCHMARK(forelap_run_parse_36000_records)->Unit(benchmark::kMillisecond);

// The reference the parse is held to: zlib's crc32 and a byte-inverting copy of the same body.
void forelap_run_crc_and_invert_reference(benchmark::State& state) {
    const auto file = forelap_run_36000();
    // Skips the 64 bytes of the header. The span points into file, which has to stay alive through
    // the loop.
    const std::span<const std::uint8_t> body = std::span(file).subspan(64);
    std::vector<std::uint8_t> copy(body.size());
    for (auto _ : state) {
        const uLong crc = ::crc32(0L, body.data(), static_cast<uInt>(body.size()));
        for (std::size_t i = 0; i < body.size(); ++i) copy[i] = static_cast<std::uint8_t>(~body[i]);
        benchmark::DoNotOptimize(crc);
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(forelap_run_crc_and_invert_reference)->Unit(benchmark::kMillisecond);

// The recorded-race tests' driving disc (course c1 a ring, the cars the driving database car)
// as an ISO made by xorriso, once. Its races are B-Vex runs: the computer drives every car,
// car 0 as the others, so all cars lap (car 0's recorded pad frames carry no steering the
// test program follows).
struct RecordedDisc {
    kelv::test::RecordedVolume volume;
    std::unique_ptr<kelv::Disc> disc;
    std::filesystem::path folder;
    RecordedDisc() {
        namespace fs = std::filesystem;
        kelv::test::driving_recorded_volume(volume);
        folder = kelv::bench::private_folder() / "recorded_race";
        const fs::path root = folder / "root";
        fs::create_directories(root);
        const auto write = [](const fs::path& path, const std::string& bytes) {
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        };
        write(root / "CORE.VX4", kelv::test::race_program(kelv::test::driving_recorded_program_bytes()));
        write(root / "SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        write(root / "VX4.VOL", kelv::test::paged_volume(volume.files));
        const fs::path iso = folder / "disc.iso";
        const std::string command = "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + root.string() + "'";
        if (std::system(command.c_str()) == 0) disc = kelv::Disc::open(iso.string());
    }
    ~RecordedDisc() { std::filesystem::remove_all(folder); }
    kelv::sim::ai::DemoRun run(std::size_t cars) {
        kelv::race::RecordingSetup setup;
        setup.event_key = kelv::test::event_key(1);
        setup.course_key = kelv::test::course_key(1);
        setup.laps = 50; // the cars keep racing while the step is timed
        setup.mode = 1;
        std::vector<kelv::replay::PadRecord> pads(4000);
        // There are fewer records than 4,097, so the throttle rises from 0 to 3999 and does not
        // begin again.
        for (std::size_t i = 0; i < pads.size(); ++i) pads[i].throttle = static_cast<std::int16_t>(i % 4097);
        return kelv::test::recorded_run(setup, volume.car, cars, pads);
    }
    std::unique_ptr<kelv::race::RecordedRace> race(std::size_t cars) {
        return std::make_unique<kelv::race::RecordedRace>(*disc, volume.parts.db(), run(cars), kelv::test::fake_spec());
    }
    // An 8-car race stepped past its start hold until every car has completed a lap, the
    // progress check seeing each step; null (the benchmark skipped with the reason) without
    // the image or when the cars do not race.
    std::unique_ptr<kelv::race::RecordedRace> race_past_hold(benchmark::State& state) {
        if (!disc) {
            state.SkipWithError("xorriso could not make the image");
            return nullptr;
        }
        auto r = race(8);
        kelv::test::RaceProgress progress(*r->session().runway);
        const auto lapped = [&] {
            for (std::size_t i = 0; i < 8; ++i)
                if (progress.laps_of(i) < 1) return false;
            return true;
        };
        // At most 12,000 steps, 200 s at 60 a second, so a race whose cars stand still ends the
        // search. The check takes the cars after each step and the laps from the flow, in that
        // order.
        for (int s = 0; s < 12000 && !lapped(); ++s) {
            r->step();
            progress.see(r->session().cars());
            for (std::size_t i = 0; i < r->flow.cars.size(); ++i) progress.laps(i, r->flow.cars[i].laps);
        }
        // The text says why the race does not count as driven and is empty when every car has done
        // its one lap.
        const std::string failure = progress.failure(1);
        if (!failure.empty()) {
            state.SkipWithError(("the recorded race does not race: " + failure).c_str());
            return nullptr;
        }
        // Metres a second times 3.6 gives km/h. With the number of steps it tells how the cars
        // drove before the timing began.
        state.counters["top_speed_kmh"] = progress.top_speed() * 3.6f;
        state.counters["steps_to_lap"] = static_cast<double>(r->step_count);
        return r;
    }
};

void recorded_race_build_8_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    RecordedDisc d;
    // The race made here is thrown away at once. It proves that this disc gives a race in which
    // the cars do drive, since a construction that ends in standing cars would not be worth
    // timing.
    if (!d.race_past_hold(state)) return;
    // The run is made once outside the loop, so the rounds measure the building of the race and
    // not the making of its records.
    const kelv::sim::ai::DemoRun run = d.run(8);
    for (auto _ : state) {
        kelv::race::RecordedRace race(*d.disc, d.volume.parts.db(), run, kelv::test::fake_spec());
        benchmark::DoNotOptimize(race.session().cars().data());
    }
}
BENCHMARK(recorded_race_build_8_cars)->Unit(benchmark::kMillisecond);

// One step of an 8-car recorded race past its start hold and every car's first lap, and beside
// it the session's and the field's own step on a race built alike (the difference is what the recorded race adds).
void recorded_race_step_8_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    RecordedDisc d;
    const auto race = d.race_past_hold(state);
    if (!race) return;
    for (auto _ : state) race->step();
}
BENCHMARK(recorded_race_step_8_cars)->Unit(benchmark::kMicrosecond);

void recorded_race_field_step_8_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    RecordedDisc d;
    const auto race = d.race_past_hold(state);
    if (!race) return;
    std::vector<kelv::race::CarInput> inputs(8);
    for (auto _ : state) {
        // The inputs are set back to their defaults before each step, so nothing left in them by
        // one step can steer the next.
        for (auto& in : inputs) in = kelv::race::CarInput{};
        race->field()->step(race->session(), inputs, -1, 0);
    }
}
BENCHMARK(recorded_race_field_step_8_cars)->Unit(benchmark::kMicrosecond);

} // namespace

// The race start's database steps of one start: the test car, the grid of a 16-car licence
// event (every opponent's equipment built) and the race tyres, over a database in memory.
#include "game/db/parts.h"
#include "game/race/flow/race_grid.h"
#include "tests/support/spec_fixtures.h"
#include "tests/support/spec_files.h"

namespace {

struct StartDb {
    kelv::test::PartDb parts;
    kelv::sim::Program program = kelv::test::spec_program({});
    StartDb() {
        using kelv::test::DbBytes;
        using kelv::test::db_row;
        using kelv::test::poke32;
        std::vector<std::pair<std::string, std::uint32_t>> cars, rivals;
        DbBytes list = db_row(208, {});
        // 26 pairs of two 32-bit words fill the 208 bytes. Just the first pair names a part, 3 and
        // 1; the others are marked as having none.
        for (std::size_t j = 0; j < 26; ++j) {
            poke32(list, 8 * j, j == 0 ? 3 : kelv::db::kNoPart);
            poke32(list, 8 * j + 4, j == 0 ? 1 : kelv::db::kNoPart);
        }
        parts.table_row("DEFAULT_PARTS", 500, list);
        parts.labels("DEFAULT_PARTS", {{"parts_a", 500}});
        parts.table_row("DEFAULT_PARAM", 600, DbBytes(37, 0));
        parts.labels("DEFAULT_PARAM", {{"param_a", 600}});
        // A head of 8 bytes with the count at its start, then 16 bytes for each opponent, 264 in
        // all. The count and the loop below must agree.
        DbBytes file = db_row(8, {{0, 16}});
        for (std::uint32_t i = 1; i <= 16; ++i) {
            parts.car_parts("car_" + std::to_string(i), i, DbBytes(24, 0), 100 + i, {{1, 3}});
            // The rows refer to each other by number: car 3 has its variations in row 203, and
            // rival 3 is row 13, which leads back to car 3 and to the rows 500 and 600 above.
            parts.table_row("CAR_VARIATION_american", i, db_row(8, {{0, 200 + i}}));
            // Multiplying by 0x10101 repeats one byte three times. The greatest product, 4 * 16 =
            // 64, gives 0x404040, so nothing carries into the next byte and the 64 colours are
            // greys.
            for (std::uint32_t j = 1; j <= 4; ++j) parts.variation(200 + i, db_row(40, {{4, j}, {36, 0x10101 * j * i}}));
            parts.table_row("ENEMY_CARS", 10 + i, db_row(24, {{0, i}, {8, 500}, {16, 600}}));
            rivals.push_back({"rival_" + std::to_string(i), 10 + i});
            const DbBytes entry = db_row(16, {{0, 10 + i}, {4, 38}, {8, 0}});
            file.insert(file.end(), entry.begin(), entry.end());
        }
        parts.labels("ENEMY_CARS", rivals, 38);
        DbBytes row(151, 0);
        row[62] = 16;
        parts.table_row("RACE", 5, row);
        parts.labels("RACE", {{"l0b0005", 5}}, 35);
        char name[32];
        // Table 35 and row 5 in hexadecimal give RACES/0000002300000005, 22 characters. The
        // numbers must match the RACE labels and row above, or the grid's file would not be found.
        std::snprintf(name, sizeof name, "RACES/%08X%08X", 35u, 5u);
        parts.tree().add(std::string(kelv::test::kPartDbFolder) + name, file);
    }
};

void race_start_database_steps(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    StartDb d;
    kelv::RaceData data;
    data.db = &d.parts.db();
    data.disc = true;
    data.read = d.parts.tree().reader();
    data.program = [&d] { return d.program; };
    kelv::menu::RaceRequest request;
    request.sequence = "license";
    request.race_code = "l0b0005";
    request.car_code = "car_1";
    request.car_color = 1;
    std::size_t opponents = 0;
    std::size_t equipped = 0;
    for (auto _ : state) {
        // A new setup in each round, because the three steps write into it and would otherwise
        // find the opponents of the round before.
        kelv::Setup setup;
        setup.car = "car_1";
        kelv::test_car(data, setup, request);
        kelv::draw_grid(data, setup, request);
        // Changed after the grid is drawn and before the tyres are chosen, so each of the two
        // works with its own kind of race.
        setup.sequence = "single_race";
        kelv::race_tires(data, setup, 4);
        opponents = setup.opponents.size();
        equipped = 0;
        // Counts the opponents that did get equipment. Equal counters mean that the whole grid was
        // equipped in the timed rounds.
        for (const auto& e : setup.opponent_equipment) equipped += e ? 1 : 0;
        benchmark::DoNotOptimize(setup.opponent_equipment.data());
    }
    state.counters["opponents"] = static_cast<double>(opponents);
    state.counters["equipped"] = static_cast<double>(equipped);
    // The log level belongs to the whole process and is put back to Info for the benchmarks that
    // follow.
    torv::log_set_level(torv::LogLevel::Info);
}
BENCHMARK(race_start_database_steps)->Unit(benchmark::kMillisecond);

} // namespace

// The photo pause's shots: the list over 63 roadside places heights-from-ground and over the
// random group alone, each with both scene functions; one shot camera step with every control
// held and the three world functions present (the pause may run four a frame).
#include "game/race/photo/photo_shots.h"

namespace {

kelv::race::photo::ShotScene photo_scene(int roadside) {
    kelv::race::photo::ShotScene s;
    s.subject = {10, 1, 20};
    s.side = {1, 0, 0};
    s.forward = {0, 0, 1};
    s.eye = {10, 3, 14};
    s.view = torv::render::look_at(s.eye, s.subject, {0, 1, 0});
    s.fov = 0.7f;
    // A fixed seed makes the random group of shots the same in each round and each run.
    s.seed = 4242;
    for (int i = 0; i < roadside; ++i)
        s.roadside.push_back({4, {static_cast<float>(i) - 30, 4, -30 + static_cast<float>(i % 7)}});
    s.ground = [](float x, float z, float, float& h) {
        // The ground is a gentle slope and not a flat plane, so heights depend on the place: at
        // the subject, x = 10 and z = 20, it is 0.1 - 0.4 = -0.3.
        h = 0.01f * x - 0.02f * z;
        return true;
    };
    s.sight = [](const torv::render::Vec3& from, const torv::render::Vec3& to) {
        // The sight always ends after nine tenths of the way: looking from x = 0 to x = 10 it
        // gives 9. Shots thus have to deal with an obstacle each time.
        return torv::render::Vec3{from.x + (to.x - from.x) * 0.9f, to.y, from.z + (to.z - from.z) * 0.9f};
    };
    return s;
}

void photo_make_shots_63_roadside(benchmark::State& state) {
    const auto scene = photo_scene(63);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::photo::make_shots(scene));
    // The list is made once more after the loop for its size, outside the timing.
    state.counters["shots"] = static_cast<double>(kelv::race::photo::make_shots(scene).size());
}
BENCHMARK(photo_make_shots_63_roadside)->Unit(benchmark::kMicrosecond);

void photo_make_shots_random(benchmark::State& state) {
    const auto scene = photo_scene(0);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::photo::make_shots(scene));
    state.counters["shots"] = static_cast<double>(kelv::race::photo::make_shots(scene).size());
}
BENCHMARK(photo_make_shots_random)->Unit(benchmark::kMicrosecond);

void photo_shot_camera_step(benchmark::State& state) {
    using namespace kelv::race::photo;
    auto shots = make_shots(photo_scene(0));
    ShotCamera camera;
    // Takes the second shot, so the list must hold at least two even without roadside places.
    camera.begin(shots[1], 1.3333334f);
    ShotCamera::World world;
    world.focus_at = [](const Vec3&, const Mat4&) { return 6.0f; };
    world.auto_focus = [](const Mat4&, float, float) -> std::optional<float> { return 6.0f; };
    world.eye_blocked = [](const Vec3& eye, float distance) { return eye.y < distance * 0.01f; };
    Pad pad;
    int i = 0;
    for (auto _ : state) {
        // Sticks swing both ways so the clamps and the roll rest all run.
        const float swing = (i++ & 64) ? 1.0f : -1.0f;
        pad.pan = swing;
        pad.tilt = -swing;
        pad.roll = swing;
        pad.zoom = swing * 0.5f;
        pad.height = static_cast<std::int8_t>(swing);
        benchmark::DoNotOptimize(camera.step(pad, world));
    }
}
BENCHMARK(photo_shot_camera_step)->Unit(benchmark::kNanosecond);


// The online race's two hooks of one step: 16 cars, 256 pit-service events, a field of 16.
void online_step_hooks(benchmark::State& state) {
    kelv::race::FlowSetup setup;
    setup.start_type = kelv::race::StartType::kAtOnce;
    setup.lap_length = 2000;
    setup.race_laps = 3;
    setup.line_taken.assign(16, true);
    std::vector<kelv::race::CarState> cars(16);
    for (std::size_t i = 0; i < cars.size(); ++i) cars[i].distance = 100.0f * static_cast<float>(i);
    kelv::race::RaceFlow flow(setup, cars);
    kelv::net::NetRace online(std::make_shared<kelv::net::OnlineRace>());
    // The session without cars just serves to construct the field, whose 16 cars come from the
    // list beside it.
    kelv::sim::Session no_cars;
    online.field = std::make_unique<kelv::net::NetField>(no_cars, std::vector<kelv::net::NetField::CarInfo>(16));
    // No car is a ghost but car 3, so the hooks meet both kinds in one step.
    for (auto& car : online.field->cars) car.ghost = false;
    online.field->cars[3].ghost = true;
    bool pit_on = true;
    std::vector<kelv::RaceWorld::PitEvent> pits;
    std::vector<float> opacities(16, 1.0f);
    const kelv::race::RaceFlow::Events events;
    const kelv::race::CarInput input{};
    for (auto _ : state) {
        // The list of 256 events is put back and the services are emptied in each round, so a
        // round does the same work whatever the one before used up or added.
        pits.assign(256, kelv::RaceWorld::PitEvent{1, 4, 7});
        online.services.clear();
        // The value from before the step has to be handed to the hook after it, as the pair
        // compares the two sides of one step. No flow step is made between them here.
        const std::int64_t before = kelv::online_before_step(online, flow);
        kelv::online_after_step(online, {pit_on, pits, opacities, nullptr}, flow, events, before, cars, 2000, input);
        benchmark::DoNotOptimize(online.services.events().data());
    }
}
BENCHMARK(online_step_hooks)->Unit(benchmark::kMicrosecond);

// The song hold and the frame's song direction (the App-free part of the song controls).
void song_hold_update(benchmark::State& state) {
    torv::race::SongSkipHold hold;
    std::uint32_t i = 0;
    for (auto _ : state) {
        // The bits change every 16 rounds and go through 0, 1, 2 and 3, so 64 rounds hold neither,
        // either and both directions.
        const std::uint8_t bits = static_cast<std::uint8_t>((i >> 4) & 3);
        // pressed is set in the first round of 16 alone, held in all of them. At i = 16 both see
        // 1, and from 17 to 31 just held does, which is how a key kept down looks from frame to
        // frame.
        const int pressed = kelv::race::song_direction((i & 15) == 0 ? bits : 0, 0, true, 0);
        const int held = kelv::race::song_direction(bits, 0, true, 0);
        benchmark::DoNotOptimize(hold.update(pressed, held, 1.0 / 60.0));
        ++i;
    }
}
BENCHMARK(song_hold_update)->Unit(benchmark::kNanosecond);

} // namespace
// The race world's pit scene step for 16 cars: a session with a field over the tests' course
// and drivers' file (stock parts, the full edition's program), the crew scene made without a
// GPU (stepping is the same).
#include "game/db/parts.h"
#include "game/race/scenery/pit_scene.h"
#include "tests/support/pit_files.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/spec_fixtures.h"


namespace {

// Does the same as WorldDisc with a disc that also has the drivers' file and a program that fits
// it, from which a world can make its field. A folder of its own keeps the two images apart.
struct FieldWorldDisc {
    kelv::App app;
    bool open = false;
    FieldWorldDisc() {
        namespace fs = std::filesystem;
        const fs::path folder = kelv::bench::private_folder() / "race_world_field";
        fs::create_directories(folder / "disc");
        fs::create_directories(folder / "data");
        kelv::test::RaceDiscSpec spec;
        spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
        spec.drivers = true;
        const kelv::test::SessionRaceDisc disc = kelv::test::session_race_disc(spec);
        const auto put = [&](const std::string& name, const std::string& bytes) {
            std::ofstream(folder / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        };
        put("VX4.VOL", kelv::test::paged_volume(disc.files));
        put("CORE.VX4", disc.program);
        put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        const std::string iso = (folder / "race.iso").string();
        const std::string command = "xorriso -as mkisofs -quiet -o '" + iso + "' '" + (folder / "disc").string() +
                                    "' >/dev/null 2>&1";
        if (std::system(command.c_str()) != 0) return;
        app.use_data_dir((folder / "data").string() + "/");
        open = app.open_disc(iso).empty();
    }
};

void race_world_step_pit_scene_16_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    FieldWorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::WorldSetup setup;
    setup.course = "c1";
    setup.skip_settle = true;
    setup.entries.resize(16);
    for (auto& entry : setup.entries) entry.car = "a";
    kelv::WorldHooks hooks;
    hooks.tables = &kelv::test::fake_spec();
    kelv::RaceWorld world(kelv::world_sources(disc.app), setup, hooks);
    // Without a field and pit stops there would be no cars for the scene to show, and the step
    // would look fast for doing nothing.
    if (!world.field || !world.pit_stops) return state.SkipWithError("no field");
    world.impl->pit_scene = std::make_unique<kelv::race::PitScene>(kelv::test::sample_pit_file());
    // Every car's size is given to the scene before it is reset, as its steps go over the same
    // cars.
    for (std::size_t i = 0; i < world.impl->pit_car_sizes.size(); ++i)
        world.impl->pit_scene->set_car(i, world.impl->pit_car_sizes[i]);
    world.impl->pit_scene->reset();
    for (auto _ : state) {
        world.step_pit_scene();
        benchmark::DoNotOptimize(world.impl->pit_cars.data());
    }
    std::size_t boxes = 0;
    // The number of cars with a box tells how much of the step had a real stop to work on.
    for (const auto& car : world.impl->pit_cars) boxes += car.has_box ? 1 : 0;
    state.counters["cars"] = static_cast<double>(world.impl->pit_cars.size());
    state.counters["boxes"] = static_cast<double>(boxes);
}
BENCHMARK(race_world_step_pit_scene_16_cars)->Unit(benchmark::kMicrosecond);

} // namespace
// One fixed race step of a race run with 16 cars on a simulation that does nothing: the
// inputs (the line followed by 15 cars after the countdown), the pad frame, the world's step
// around the simulation, the flow, the cameras and the kept frame (cleared every 30,000 steps
// so the frame list keeps growing as a live race's does).
#include "game/race/screen/race_run.h"

namespace {

class StillSimulation final : public kelv::race::Simulation {
public:
    // Takes a copy of the states, so the cars keep their places after the simulation they came
    // from is changed or gone.
    explicit StillSimulation(std::span<const kelv::race::CarState> cars) : cars_(cars.begin(), cars.end()) {}
    void step(std::span<const kelv::race::CarInput>, float) override {}
    std::span<const kelv::race::CarState> cars() const override { return cars_; }

private:
    std::vector<kelv::race::CarState> cars_;
};

void race_step_16_cars_still_simulation(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 16;
    setup.start_type = kelv::race::StartType::kStandingTimed;
    setup.countdown = 0;
    setup.smoke = false;
    kelv::Race race(disc.app, setup, disc.app.db()->cars());
    StillSimulation still(race.world->simulation->cars());
    race.world->simulation = &still;
    race.begin_run(false, false);
    // Set a second time because starting a run may choose the simulation again. The steps below
    // must reach the one that does nothing.
    race.world->simulation = &still;
    const kelv::input::RaceInput input{};
    std::size_t steps = 0;
    for (auto _ : state) {
        race.step(input, false);
        // 30,000 steps are more than eight minutes of racing. The frames and the pit frames are
        // cleared together, outside the timing, so the lists do not fill the memory in a long run.
        if (++steps % 30000 == 0) {
            state.PauseTiming();
            race.frames.clear();
            race.pit_frames.clear();
            state.ResumeTiming();
        }
    }
    state.counters["cars"] = static_cast<double>(race.inputs.size());
}
BENCHMARK(race_step_16_cars_still_simulation)->Unit(benchmark::kMicrosecond);

} // namespace

namespace {

// The end-of-race timing summary over ten minutes of frames (36,000 of each list).
void race_report_timing_36000_frames(benchmark::State& state) {
    std::vector<float> work(36'000), frame(36'000);
    for (auto _ : state) {
        // The lists are filled again in each round, so the call gets the same unsorted values even
        // if it changes their order. Filling is not part of the timing.
        state.PauseTiming();
        work.resize(36'000);
        frame.resize(36'000);
        for (std::size_t i = 0; i < frame.size(); ++i) {
            // The products modulo 1000 and 500 jump about instead of rising. Entry 1 is 9.19 of
            // work and a frame of 18.29; work lies from 0 to 9.99 and frames from 16 to 20.99.
            work[i] = static_cast<float>((i * 7919) % 1000) / 100.0f;
            frame[i] = 16.0f + static_cast<float>((i * 104'729) % 500) / 100.0f;
        }
        state.ResumeTiming();
        benchmark::DoNotOptimize(kelv::race::timing_lines(work, frame));
    }
}
BENCHMARK(race_report_timing_36000_frames)->Unit(benchmark::kMicrosecond);

} // namespace
// ---- Replays, demonstration commands and recorded races ----
#include "game/race/screen/race_recorded_load.h"
#include "game/race/screen/race_run.h"
#include "game/race/flow/race_setup.h"

namespace {

kelv::Setup sixteen_car_race() {
    kelv::Setup setup;
    setup.course = "c1";
    setup.car = "a";
    setup.cars = 16;
    setup.opponents = {"a"};
    setup.start_type = kelv::race::StartType::kStandingTimed;
    setup.countdown = 1;
    setup.laps = 3;
    return setup;
}

} // namespace

// One replay step of 16 cars from the kept frames, no recording beside it.
void replay_step_16_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::Race race(disc.app, sixteen_car_race(), disc.app.db()->cars());
    // 600 steps are 10 s at 60 a second and leave the kept frames that the replay below plays.
    // Without them there would be nothing to step through.
    for (int i = 0; i < 600; ++i) race.step(kelv::input::RaceInput{}, true);
    // The race is stopped first and the replay started after it, so the timed steps read frames
    // and do not drive the cars.
    race.stand(false);
    race.start_replay(true);
    const kelv::input::RaceInput none{};
    for (auto _ : state) race.step(none, false);
    state.counters["cars"] = static_cast<double>(race.frames.front().size());
}
BENCHMARK(replay_step_16_cars)->Unit(benchmark::kMicrosecond);

void demo_commands_cycle(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Warn);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::Race race(disc.app, sixteen_car_race(), disc.app.db()->cars());
    const std::array<std::array<std::uint8_t, 6>, 4> commands{{
        {1, 2, 3, 1, 4, 2}, {0, 0, 0, 0, 5, 1}, {2, 0, 0, 0, 6, 1}, {0, 0, 0, 0, 4, 9}}};
    std::size_t i = 0;
    // The mask takes the four rows in turn and works because their number is a power of two.
    for (auto _ : state) race.demo_commands(commands[i++ & 3]);
    benchmark::DoNotOptimize(race.bvex_recorder.pace());
}
BENCHMARK(demo_commands_cycle)->Unit(benchmark::kMicrosecond);

// The setup rewrite of a 16-car recording (the full edition's reader cannot take a recording
// until the console's scrambler values are known, so the demonstration is made in place).
void recorded_race_setup_16_cars(benchmark::State& state) {
    torv::log_set_level(torv::LogLevel::Error);
    WorldDisc disc;
    if (!disc.open) return state.SkipWithError("no disc");
    kelv::replay::Demonstration d;
    d.kind = "RaceLicense";
    d.entries.resize(16);
    kelv::replay::ControlStream stream;
    // One recorder with ten minutes of records, although the entries are 16 cars. It is made once,
    // outside the loop.
    stream.pads.resize(36000);
    d.recorders.push_back(stream);
    const auto run = kelv::sim::ai::DemoRun::from_demonstration("bench", d, 60);
    for (auto _ : state) {
        // The setup is made again in each round because the call rewrites it. Its making is a
        // small part of the time.
        kelv::Setup setup = sixteen_car_race();
        kelv::setup_from_recording(disc.app, setup, run);
        benchmark::DoNotOptimize(setup.cars);
    }
}
BENCHMARK(recorded_race_setup_16_cars)->Unit(benchmark::kMicrosecond);

namespace {

// A race of 16 standing cars for the drawing's CPU side.
struct DrawnRace {
    // The disc is declared first and so is destroyed last, because the race uses its App. race
    // stays null without a disc, and that is what the benchmarks test.
    WorldDisc disc;
    std::unique_ptr<kelv::Race> race;
    std::unique_ptr<StillSimulation> still;
    DrawnRace() {
        torv::log_set_level(torv::LogLevel::Warn);
        if (!disc.open) return;
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "a";
        setup.cars = 16;
        setup.start_type = kelv::race::StartType::kStandingTimed;
        setup.countdown = 0;
        setup.smoke = false;
        race = std::make_unique<kelv::Race>(disc.app, setup, disc.app.db()->cars());
        still = std::make_unique<StillSimulation>(race->world->simulation->cars());
        race->world->simulation = still.get();
        race->begin_run(false, false);
        // Put back after the start of the run, so the one step that follows, and the drawing after
        // it, use cars that stand still.
        race->world->simulation = still.get();
        race->step(kelv::input::RaceInput{}, false);
    }
};

void race_fill_16_cars(benchmark::State& state) {
    DrawnRace d;
    if (!d.race) return state.SkipWithError("no disc");
    // Made without a renderer or files, as the fill needs a HUD to refer to but nothing is drawn
    // here.
    kelv::RaceHud hud(kelv::RaceHud::Sources{}, {});
    kelv::HudState hud_state;
    for (auto _ : state) {
        d.race->fill(hud_state, hud);
        benchmark::DoNotOptimize(hud_state.map_points.data());
    }
}
BENCHMARK(race_fill_16_cars)->Unit(benchmark::kMicrosecond);

// Without a GPU context: smoothing, pose, labels and the world's item lists.
void race_render_cpu_16_cars(benchmark::State& state) {
    DrawnRace d;
    if (!d.race) return state.SkipWithError("no disc");
    torv::Ui ui(nullptr);
    // Halfway between two steps, so the smoothing has to mix both states and cannot just take one
    // of them.
    d.race->drawing.set_step_fraction(0.5f);
    d.race->view = 0;
    for (auto _ : state) {
        d.race->render(ui, SDL_FRect{0, 0, 640, 480}, false, true);
        benchmark::DoNotOptimize(d.race->drawing.photo_cars().data());
    }
}
BENCHMARK(race_render_cpu_16_cars)->Unit(benchmark::kMicrosecond);

} // namespace
// A 10-minute replay of 16 cars (36,000 steps) encoded straight from the race's frames, beside
// python3's zlib.compress of the same body at the same level, timed once in this run; the
// counter "python_s" is python's time and "ratio" this encoding's time over it.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {
namespace replay_fs = std::filesystem;

void encode_replay_16_cars_10_minutes(benchmark::State& state) {
    constexpr std::size_t kSteps = 36000, kCars = 16;
    // 36,000 steps of 16 cars are 576,000 states, made once and used for both the body and the
    // encoding.
    std::vector<std::vector<kelv::race::CarState>> frames(kSteps, std::vector<kelv::race::CarState>(kCars));
    for (std::size_t t = 0; t < kSteps; ++t)
        for (std::size_t i = 0; i < kCars; ++i) {
            kelv::race::CarState& c = frames[t][i];
            // Time in seconds, with each car 0.37 s ahead of the one before. The cars follow the
            // same curves but do not have equal values in the same step.
            const float s = static_cast<float>(t) / 60.0f + static_cast<float>(i) * 0.37f;
            c.position = {100 * std::sin(s * 0.05f), 1.2f, 100 * std::cos(s * 0.05f)};
            c.velocity = {std::cos(s), 0, -std::sin(s)};
            c.speed = 30 + 10 * std::sin(s * 0.3f);
            c.engine_rpm = 4000 + 2000 * std::sin(s);
            // Changes every 600 steps, 10 s, and stays between 1 and 6: step 1250 of car 3 gives 1
            // + (2 + 3) % 6 = 6.
            c.gear = 1 + static_cast<std::int32_t>(t / 600 + i) % 6;
            c.throttle = 0.5f + 0.5f * std::sin(s * 2);
            c.distance = std::fmod(s * 30, 3000.0f);
            for (auto& w : c.wheels) w.spin_angle = std::fmod(s * 40, 6.2831f);
        }
    kelv::race::ReplayFile file;
    file.course = "c1";
    file.laps = 3;
    for (std::size_t i = 0; i < kCars; ++i) file.entries.push_back({"car_" + std::to_string(i), static_cast<std::uint32_t>(i)});
    const std::vector<std::uint8_t> body = file.encode_body(frames);
    const replay_fs::path folder = kelv::bench::private_folder() / "replay_encode";
    replay_fs::create_directories(folder);
    {
        std::ofstream out(folder / "body.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(body.data()), static_cast<std::streamsize>(body.size()));
    }
    // The clock starts after the file is read and stops after the compression, so python's own
    // start and the reading do not count.
    const std::string script = "import sys, time, zlib\n"
                               "b = open(sys.argv[1], 'rb').read()\n"
                               "t = time.perf_counter(); zlib.compress(b, 6); print(time.perf_counter() - t)\n";
    std::ofstream(folder / "time.py") << script;
    const std::string command = "python3 " + (folder / "time.py").string() + " " + (folder / "body.bin").string() +
                                " > " + (folder / "python_s.txt").string();
    if (std::system(command.c_str()) != 0) return state.SkipWithError("python3 did not run");
    // Stays 0 if no number can be read, and the ratio below is then given as 0 instead of dividing
    // by it.
    double python_s = 0;
    std::ifstream(folder / "python_s.txt") >> python_s;
    double ours_s = 0;
    std::size_t encoded = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::uint8_t> bytes = file.encode(frames);
        // Summed with a clock of its own, because the ratio is worked out here, before the library
        // has its result.
        ours_s += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        encoded = bytes.size();
        benchmark::DoNotOptimize(bytes.data());
    }
    state.counters["python_s"] = python_s;
    // The mean time of a round over python's time: two rounds of 1.2 s together against 0.8 s give
    // 0.75. Below 1 this encoding is the faster one.
    state.counters["ratio"] = python_s > 0 ? ours_s / static_cast<double>(state.iterations()) / python_s : 0;
    state.counters["body_MB"] = static_cast<double>(body.size()) / 1e6;
    state.counters["encoded_MB"] = static_cast<double>(encoded) / 1e6;
}

} // namespace
// A fixed number of rounds keeps the library from calling the function again to find one, so the
// frames and python's time are made once.
BENCHMARK(encode_replay_16_cars_10_minutes)->Unit(benchmark::kMillisecond)->Iterations(2);
