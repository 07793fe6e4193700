// The third game's track model on a road of 50,000 triangles (250 x 100 squares of 4 m in 50
// segments, 250 gates, walls along both edges): building the track, ground probes, lap places
// with and without a hint, wall contacts, and the lap timer's update. The "allocations"
// counter is what the timed calls allocated in all. The opponent draw: 16 opponents from an
// event pool of 32 entries, 8 of them not offered in the database's language. The presented
// records of a car that has driven two seconds up the phase road: its state, its telemetry
// (throttle and brake both pressed, so that every vibration rule runs), the blend of two of
// its states, and a human pad frame with all four pedal buttons pressed through the pedal
// curves (a square-root brake curve: a console square root per curve call). The race's data
// fingerprint of 32 cars in a database of 3,000 rows, beside plain FNV-1a over the bytes of
// the rows it reads, and the course cache key over 4 MiB. The build of an exact field of 8 cars
// (the player and seven computer cars of the drive tests' car on a grid of 8) on a course
// already in the course cache, as a race screen's second race meets it.

#include "engine/base/game_random.h"
#include "engine/third_game_race/lap_timer.h"
#include "engine/third_game_race/opponent_pool.h"
#include "engine/third_game_race/track.h"
#include "engine/third_game_race/demo_replay.h"
#include "engine/third_game_race/exact_adapters.h"
#include "engine/third_game_race/human_pad.h"
#include "engine/third_game_race/state_blend.h"
#include "engine/third_game_race/exact_setup.h"
#include "engine/base/fnv1a.h"
#include "engine/third_game_race/exact_field.h"
#include "tests/support/exact_field_fixture.h"
#include "tests/support/phase_road.h"
#include "tests/support/phase_road_car.h"
#include "tests/support/phase_road_drive.h"
#include "tests/support/third_car_database.h"
#include "tests/support/engine_course_files.h"
#include "tests/support/vx2k_encoder.h"
#include "bench/allocation_count.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace {

using torv::track::Track;

// The squares run from x = -300 to 700, so each wall has 251 points (i = 0 to 250), 4 m apart. The
// first point of each wall carries that count and the others carry 0, so the two walls stand in
// wall_points as two runs, one after the other. A change to the 250 squares has to reach the loop
// bound and the 251 as well.
torv::course::Road road_50000() {
    torv::course::Road road = torv::course::Road::parse(kelv::test::gridded_road(250, 100, 50));
    for (float z : {-200.0f, 200.0f}) {
        for (int i = 0; i <= 250; ++i) {
            const float x = -300.0f + 4.0f * static_cast<float>(i);
            road.wall_points.push_back({{x, 5.0f, z}, i == 0 ? 251u : 0u});
        }
    }
    return road;
}

// Built on the first call and then shared by the probe, locate, wall and lap timer benchmarks.
// Each of them fetches it before its loop, so the build is not in their times. The benchmark
// library may enter a function several times while it settles on an iteration count, and the
// static spares it a new track each time.
const Track& track_50000() {
    static const Track track(road_50000(), torv::course::AiLines{}, "bench");
    return track;
}

void BM_TrackBuild(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        // The track takes the road by move, so each iteration needs a fresh one. It is made while
        // the clock is stopped, so that only the Track constructor is timed.
        torv::course::Road road = road_50000();
        state.ResumeTiming();
        auto track = std::make_unique<Track>(std::move(road), torv::course::AiLines{}, "bench");
        benchmark::DoNotOptimize(track->length);
        state.PauseTiming();
        state.counters["triangles"] = static_cast<double>(track->road.triangle_count());
        // The track is destroyed by hand while the clock is stopped. Left to the end of the scope,
        // its destructor would run after ResumeTiming and count as build time.
        track.reset();
        state.ResumeTiming();
    }
}

void BM_TrackProbe(benchmark::State& state) {
    const Track& track = track_50000();
    std::mt19937 random(3);
    // The points keep 1 m inside the outer edges of the road (x from -300 to 700, z from -200 to
    // 200). With a fixed seed every run probes the same 4,096 places, and drawing them before the
    // loop keeps the generator out of the time.
    std::uniform_real_distribution<float> x(-299.0f, 699.0f), z(-199.0f, 199.0f);
    std::vector<std::pair<float, float>> points(4096);
    for (auto& p : points) p = {x(random), z(random)};
    std::size_t i = 0, hits = 0;
    // Read after the points are allocated, so that the vector does not show up in the counter.
    const long long before = allocation_count();
    for (auto _ : state) {
        const auto& [px, pz] = points[i++ % points.size()];
        const torv::track::TrackProbe p = track.probe(px, pz, 1e30f);
        hits += p.hit;
        benchmark::DoNotOptimize(p);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    // i has gone up once per iteration, so it is the number of probes, even after the index has
    // wrapped round the 4,096 points.
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(i);
    state.SetLabel(track.index_source());
}

// The shared body of the two locate benchmarks. Both use the same seed and so the same points,
// which leaves the hint as the only difference between their times and mean errors.
void locate(benchmark::State& state, bool hinted) {
    const Track& track = track_50000();
    std::mt19937 random(4);
    std::uniform_real_distribution<float> x(-299.0f, 695.0f), z(-150.0f, 150.0f);
    std::vector<torv::sim::Vec3> points(4096);
    for (auto& p : points) p = {x(random), 5.0f, z(random)};
    std::size_t i = 0;
    double error = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const torv::sim::Vec3& p = points[i++ % points.size()];
        // The road runs straight along x from -300, so the true distance along it is x + 300 and
        // needs no search. A point at x = -100 has the truth 200: the hinted run passes 197, 3 m
        // short of the answer, and the unhinted run passes -1.
        const float truth = p.x + 300.0f;
        const torv::track::TrackPlace place = track.locate(p, hinted ? truth - 3.0f : -1.0f, 150.0f);
        error += std::abs(place.distance - truth);
        benchmark::DoNotOptimize(place);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["mean_error_m"] = error / static_cast<double>(i);
}
void BM_TrackLocateHinted(benchmark::State& state) { locate(state, true); }
void BM_TrackLocateUnhinted(benchmark::State& state) { locate(state, false); }

void BM_TrackWallContact(benchmark::State& state) {
    const Track& track = track_50000();
    std::mt19937 random(5);
    std::uniform_real_distribution<float> x(-299.0f, 699.0f), z(-1.5f, 1.5f);
    std::vector<torv::sim::Vec3> points(4096);
    for (std::size_t k = 0; k < points.size(); ++k)
        points[k] = {x(random), 5.0f, (k % 2 ? 200.0f : -200.0f) + z(random)};
    std::size_t i = 0, hits = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const torv::track::WallContact c = track.wall_contact(points[i++ % points.size()], 2.0f);
        hits += c.hit;
        benchmark::DoNotOptimize(c);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["hit_share"] = static_cast<double>(hits) / static_cast<double>(i);
}

void BM_LapTimerUpdate(benchmark::State& state) {
    const Track& track = track_50000();
    torv::track::LapTimer timer(track, 3);
    double t = 0;
    long long step = 0;
    // Warms the timer up before anything is counted. Each update moves 1 m and 0.02 s on, and x
    // jumps back from 695 to -300 after 996 updates, so 2,000 updates hold two jumps back to the
    // start (at k = 996 and 1992). Whatever the timer allocates or counts here stays out of the
    // counters, as both starting values are read afterwards.
    for (int k = 0; k < 2000; ++k) {
        timer.update({-300.0f + static_cast<float>(k % 996), 5.0f, 3.0f}, t);
        t += 0.02;
    }
    const int laps_before = timer.laps;
    const long long before = allocation_count();
    for (auto _ : state) {
        // The position starts again from -300 with step, but t goes on from the warm-up, so the
        // timer never sees time run backwards.
        const bool lap = timer.update({-300.0f + static_cast<float>(step++ % 996), 5.0f, 3.0f}, t);
        t += 0.02;
        benchmark::DoNotOptimize(lap);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["laps"] = static_cast<double>(timer.laps - laps_before);
}

void BM_DrawOpponents(benchmark::State& state) {
    kelv::test::ThirdCarDatabaseBuilder b;
    kelv::test::ThirdEventRecord event{.label = "event"};
    for (int i = 0; i < 32; ++i) {
        const std::string car = "car_" + std::to_string(i);
        // Every fourth car (3, 7, up to 31) gets region 7, which makes the 8 entries that are not
        // offered and leaves 24 to draw 16 from. The event names variants, not cars, so each car
        // also needs its "_r" variant record.
        b.add_car_record({.label = car, .region = static_cast<std::uint8_t>(i % 4 == 3 ? 7 : 0)});
        b.add_variant_record(torv::data::TableId::car_variant, car + "_r", car, {});
        event.opponents.push_back(car + "_r");
        event.colors.push_back(static_cast<std::uint32_t>(i));
    }
    b.add_event_record(event);
    const auto db = b.build();
    const torv::data::Event& e = db.events().front();
    torv::GameRandom random{0x87654321u};
    std::vector<int> colors;
    // One draw is checked before timing, so a pool that is filtered too far ends in an error and
    // not in a fast result. After SkipWithError the timed loop does not run.
    if (torv::race::draw_opponents(db, e, 16, random, &colors).size() != 16 || colors.size() != 16)
        state.SkipWithError("the draw does not give 16 opponents");
    // The same generator runs on through all iterations, so the draws differ from one to the next,
    // and colors is used again each time.
    for (auto _ : state) benchmark::DoNotOptimize(torv::race::draw_opponents(db, e, 16, random, &colors));
}

} // namespace

// A car two seconds into a drive up the phase road, with both pedals pressed.
struct DrivenCar {
    torv::sim::exact::Car car;
    torv::sim::VehicleSetup setup;
    // The state one tick before car's, which gives the blend two neighbouring states to work
    // between.
    torv::sim::VehicleState before;
};

const DrivenCar& driven_car() {
    // Driven once, on first use, and then only read, so the state, telemetry and blend benchmarks
    // all measure the same car.
    static const DrivenCar driven = [] {
        using torv::ee::from_host;
        kelv::test::DriveCar made = kelv::test::drive_car(torv::sim::Program::ntsc_u, true);
        kelv::test::phase_road_tables(made.inputs);
        kelv::test::PhaseRoadRace race(made.inputs);
        kelv::test::place_on_phase_road(made.car, -40.0f, 0.0f);
        race.enter(made.car);
        DrivenCar d;
        d.setup = torv::race::exact_setup(made.car);
        // 120 ticks are two seconds at 60 a second. The state is taken before each tick and
        // overwrites the last one, so after the loop d.before is the state ahead of the 120th tick
        // while made.car is the car after it.
        for (int n = 0; n < 120; ++n) {
            torv::race::exact_state(made.car, d.setup, d.before, nullptr);
            race.tick(made.car, {from_host(0.4f), 0u, from_host(0.01f)});
        }
        // The pedals are set after the last tick, so they change what the state and telemetry
        // calls read but not how the car has moved.
        made.car.throttle_pedal = from_host(0.6f);
        made.car.brake_pedal = from_host(0.3f);
        made.car.tcs_status = 2;
        d.car = made.car;
        return d;
    }();
    return driven;
}

void BM_ExactState(benchmark::State& state) {
    const DrivenCar& d = driven_car();
    const torv::sim::exact::MoodTables moods{};
    torv::sim::VehicleState out;
    const long long before = allocation_count();
    for (auto _ : state) {
        torv::race::exact_state(d.car, d.setup, out, &moods);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["speed_kmh"] = out.speed_kmh;
}

void BM_ExactTelemetry(benchmark::State& state) {
    const DrivenCar& d = driven_car();
    torv::sim::VehicleTelemetry out;
    const long long before = allocation_count();
    for (auto _ : state) {
        torv::race::exact_telemetry(d.car, true, 0.5f, out);
        benchmark::DoNotOptimize(out);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    state.counters["drive_shake"] = out.drive_shake;
}

void BM_Interpolate(benchmark::State& state) {
    const DrivenCar& d = driven_car();
    torv::sim::VehicleState after;
    // Worked out once, outside the loop, so that only the blend is timed. It differs from d.before
    // by one tick and by the pedals and tcs_status set after the drive.
    torv::race::exact_state(d.car, d.setup, after, nullptr);
    float t = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        const torv::sim::VehicleState r = torv::race::interpolate(d.before, after, t);
        // t climbs from 0 in steps of 0.01 and goes back to 0 once it is past 0.99. As 0.01 is
        // added only to values up to 0.99, it stays between 0 and 1, and the blend is timed over
        // the whole range and not at one weight.
        t = t > 0.99f ? 0.0f : t + 0.01f;
        benchmark::DoNotOptimize(r);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
}

void BM_ExactPadFrame(benchmark::State& state) {
    using torv::sim::exact::ProgramData;
    ProgramData program = ProgramData::synthetic(torv::sim::Program::ntsc_u);
    // The settings are changed before the loop, so every timed frame reads the same tables.
    program.poke(ProgramData::Table::controller_settings, 6, 10);
    program.poke(ProgramData::Table::controller_settings, 44, 1);
    program.poke(ProgramData::Table::controller_settings, 45, 60);
    program.poke(ProgramData::Table::controller_settings, 48, 2);
    program.poke(ProgramData::Table::controller_settings, 49, 40);
    torv::race::ExactHuman human;
    human.wheel_type = 2;
    torv::PadState pad;
    pad.set_axis(torv::PadAxis::LX, -0.3f);
    pad.press(torv::PadButton::Cross, 0.7f);
    pad.press(torv::PadButton::Square, 0.4f);
    pad.press(torv::PadButton::Circle, 0.2f);
    pad.press(torv::PadButton::Triangle, 0.9f);
    std::uint32_t sum = 0;
    const long long before = allocation_count();
    for (auto _ : state) {
        // The new Cross pressure depends on the sum of the earlier frames, so each call has to
        // wait for the one before and none can be lifted out of the loop. The remainder keeps it
        // from 1 to 255: a sum of 0 gives 1, 254 gives 255 and 255 gives 1 again. It therefore
        // fits the byte and is never 0. This replaces the pressure that press gave Cross; the
        // other three buttons keep theirs.
        pad.pressure[static_cast<std::size_t>(torv::PadButton::Cross)] = static_cast<std::uint8_t>(1 + sum % 255);
        const auto frame = torv::race::exact_pad_frame(pad, human, program);
        sum += frame.cross + frame.square;
        benchmark::DoNotOptimize(frame);
    }
    state.counters["allocations"] = static_cast<double>(allocation_count() - before);
    benchmark::DoNotOptimize(sum);
}

// A demonstration of 36,000 frames (ten minutes at 60 steps a second): steering that sweeps and
// is held, pedals changed every few steps, a gear shift now and then.
static void BM_DemoReplayParse(benchmark::State& state) {
    std::vector<kelv::test::DemoChannels> frames;
    kelv::test::DemoChannels c{0x1F, 2, 0, 0, 0, 0, 0, 0, 0};
    std::mt19937 rng(36000);
    // c is carried over from frame to frame, so a channel holds its value until its next change.
    // Channel 3 is redrawn every 7 frames, 5 every 4 and 6 every 9; channel 2 is 1 for a single
    // frame in every 600, 60 times in all. At frame 28, for example, channels 3 and 5 change and 6
    // keeps the value from frame 27.
    for (int j = 0; j < 36000; ++j) {
        c[2] = j % 600 == 0 ? 1 : 0;
        if (j % 7 == 0) c[3] = std::uniform_int_distribution<std::int32_t>(-4096, 4096)(rng);
        if (j % 4 == 0) c[5] = std::uniform_int_distribution<std::int32_t>(0, 4096)(rng);
        if (j % 9 == 0) c[6] = std::uniform_int_distribution<std::int32_t>(0, 4096)(rng);
        frames.push_back(c);
    }
    const auto file = kelv::test::vx2k_file(frames);
    std::size_t parsed = 0;
    for (auto _ : state) {
        auto replay = torv::race::DemoReplay::parse(file);
        // Checked in every iteration, so a parse that stops early cannot pass for a fast one. The
        // replay is destroyed at the end of each iteration, and freeing it is part of the time.
        if (!replay || replay->frames.size() != frames.size()) {
            state.SkipWithError("the replay did not parse");
            break;
        }
        parsed += replay->frames.size();
        benchmark::DoNotOptimize(replay);
    }
    state.counters["frames"] = static_cast<double>(frames.size());
    state.counters["file_bytes"] = static_cast<double>(file.size());
    benchmark::DoNotOptimize(parsed);
}

namespace {

struct FingerprintFixture {
    // The rows below are spans that own no bytes, so the database they were looked up in is kept
    // beside them for as long as they are used.
    torv::data::CarDatabase database;
    std::vector<torv::sim::exact::StartEntry> entries;
    std::vector<std::uint8_t> course = std::vector<std::uint8_t>(200000, 7);
    // The rows the fingerprint reads, in its order.
    std::vector<std::span<const std::uint8_t>> rows;
    std::size_t row_count = 0;
};

const FingerprintFixture& fingerprint_fixture() {
    static const FingerprintFixture f = [] {
        using torv::data::TableId;
        kelv::test::ThirdCarDatabaseBuilder b;
        std::vector<std::string> labels;
        for (std::uint32_t seed = 1; seed <= 32; ++seed) labels.push_back(kelv::test::add_full_third_car(b, seed).label);
        std::size_t count = 0;
        // Counts what the 32 cars have put into all the tables, then fills up with engine rows to
        // 3,000. If the cars gave 2,000 rows, 1,000 fillers would follow; at 3,000 or more there
        // would be none.
        for (const auto& table : b.contents().tables) count += table.size();
        for (std::size_t i = 0; count < 3000; ++i, ++count)
            b.add(TableId::engine, "filler_" + std::to_string(i), kelv::test::third_record_bytes(96, static_cast<std::uint32_t>(i)));
        FingerprintFixture out;
        out.database = b.build();
        out.row_count = count;
        for (const std::string& label : labels) {
            torv::sim::exact::StartEntry entry;
            entry.equipment = *torv::race::exact_equipment(out.database, {label, std::nullopt, std::nullopt, -1}, nullptr);
            out.entries.push_back(entry);
        }
        const auto add = [&](TableId table, std::uint64_t id) {
            // An id with no row in its table is passed over, so rows can hold fewer entries than
            // there were lookups. A row that two cars share is added once for each of them.
            if (auto row = out.database.record(table, id)) out.rows.push_back(*row);
        };
        for (const auto& entry : out.entries) {
            add(TableId::car, entry.equipment.car);
            for (std::size_t i = 0; i < entry.equipment.part.size(); ++i) {
                // The index of a part is also the number of its table, so the order of the part
                // array has to match that of TableId.
                add(static_cast<TableId>(i), entry.equipment.part[i]);
                // Parts from index 28 on are tyres, whose rows hold the ids of further rows. The
                // last id starts at byte 80 and ends at byte 87, so a row needs at least 88 bytes
                // before any of them is read.
                if (i < 28) continue;
                const auto tyre = out.database.record(static_cast<TableId>(i), entry.equipment.part[i]);
                if (!tyre || tyre->size() <= 87) continue;
                const std::pair<std::size_t, TableId> subs[] = {
                    {32, TableId::tire_compound}, {64, TableId::tire_force_vol}, {40, TableId::tire_compound},
                    {72, TableId::tire_force_vol}, {48, TableId::tire_compound}, {80, TableId::tire_force_vol},
                    {24, TableId::tire_size}};
                for (const auto& [offset, table] : subs) {
                    std::uint64_t id = 0;
                    // Puts the 8-byte id together with its lowest byte first: bytes 0x2C, 0x01 and
                    // six zeros give 44 + 256 = 300. Each byte is widened before the shift,
                    // because a shift of up to 56 bits would be too wide for an int.
                    for (int k = 0; k < 8; ++k) id |= static_cast<std::uint64_t>((*tyre)[offset + k]) << (8 * k);
                    add(table, id);
                }
            }
        }
        return out;
    }();
    return f;
}

void BM_DataFingerprint(benchmark::State& state) {
    const FingerprintFixture& f = fingerprint_fixture();
    // 32 * 31 is 992 rows, an average of 31 a car. Fewer would mean that many lookups had found
    // nothing, and the row-bytes benchmark would then hash too little to compare with.
    if (f.entries.size() != 32 || f.row_count < 3000 || f.rows.size() < 32 * 31)
        state.SkipWithError("the fixture does not hold 32 cars over 3,000 rows");
    // The same course is hashed with the cars and without them. Equal results would mean that the
    // car rows had no effect, and the time would say nothing about reading them.
    if (torv::race::exact_data_fingerprint(f.database, f.entries, f.course) ==
        torv::race::exact_data_fingerprint(f.database, {}, f.course))
        state.SkipWithError("the cars do not reach the fingerprint");
    for (auto _ : state) benchmark::DoNotOptimize(torv::race::exact_data_fingerprint(f.database, f.entries, f.course));
    state.counters["rows_read"] = static_cast<double>(f.rows.size());
}

// Plain FNV-1a over the course and the same row bytes: the floor the fingerprint is held to.
void BM_DataFingerprintRowBytes(benchmark::State& state) {
    const FingerprintFixture& f = fingerprint_fixture();
    for (auto _ : state) {
        std::uint64_t h = torv::fnv1a64(f.course, 0x14650fb0739d0383ull);
        // Each row is hashed from the same start value and XORed in, so the order of the rows does
        // not affect h. The result is only there to keep the work from being optimised away; it is
        // not compared with the real fingerprint.
        for (const auto row : f.rows) h ^= torv::fnv1a64(row, 0x14650fb0739d0383ull);
        benchmark::DoNotOptimize(h);
    }
}

void BM_CourseKey(benchmark::State& state) {
    std::vector<std::uint8_t> bytes(4u << 20);
    std::mt19937 rng(5);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(rng());
    // Two names over the same 4 MiB have to give two keys, as courses with equal bytes would
    // otherwise share one.
    if (torv::race::exact_course_key(bytes, "a") == torv::race::exact_course_key(bytes, "b"))
        state.SkipWithError("the name does not reach the key");
    for (auto _ : state) benchmark::DoNotOptimize(torv::race::exact_course_key(bytes, "course_a"));
    // Lets the library report a rate as well as a time: 100 iterations would count as 419,430,400
    // bytes. Both factors are 64-bit before they are multiplied.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_MakeExactField(benchmark::State& state) {
    // Static, so that the world is set up once, however often the library enters this function.
    static const kelv::test::ExactFieldFixture world;
    torv::race::FieldConfig config = world.config();
    // The seven rivals and opponent_count have to agree. With the player they make the 8 cars that
    // are checked after each build.
    for (int n = 1; n <= 7; ++n) config.opponents.push_back(kelv::test::fixture_rival(n));
    config.opponent_count = 7;
    std::size_t cars = 0;
    for (auto _ : state) {
        std::string error;
        auto field = kelv::test::make_fixture_field(world.database, config, &error);
        if (!field || field->race->cars.size() != 8) {
            // The joined message is a temporary string that lives until the SkipWithError call is
            // over, so its c_str() is valid for as long as the call reads it.
            state.SkipWithError(field ? "the field has another number of cars" : ("the field did not build: " + error).c_str());
            break;
        }
        cars += field->race->cars.size();
        benchmark::DoNotOptimize(field);
    }
    state.counters["cars"] = 8;
    benchmark::DoNotOptimize(cars);
}

} // namespace

// The count is fixed at 10 because every iteration also makes a road off the clock. Left to
// itself, the library would choose the count from the timed part alone, and the untimed work would
// stretch the run.
BENCHMARK(BM_TrackBuild)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_TrackProbe);
BENCHMARK(BM_TrackLocateHinted);
BENCHMARK(BM_TrackLocateUnhinted);
BENCHMARK(BM_TrackWallContact);
BENCHMARK(BM_LapTimerUpdate);
BENCHMARK(BM_DrawOpponents)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ExactState);
BENCHMARK(BM_ExactTelemetry);
BENCHMARK(BM_Interpolate);
BENCHMARK(BM_ExactPadFrame);
BENCHMARK(BM_DemoReplayParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DataFingerprint)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DataFingerprintRowBytes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CourseKey)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_MakeExactField)->Unit(benchmark::kMillisecond);
