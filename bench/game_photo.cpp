// Speed of the picture arithmetic: a new colour level table (every call misses the cache)
// beside the same table worked with host powf (x_powf: the host's time over ours, so 1/20 is
// twenty times slower), a cached table, the photo writer on a 1280 x 960 picture beside
// `cjpeg -dct float -quality 95` on the same picture (x_cjpeg: cjpeg's time less its start-up
// over ours), and the exposure samples. The photo location: parsing a block of 4,096 cells
// (a 64 x 64 grid of squares, each its own shape), one cell_at plus move at the last cell of
// that grid, and one photo camera step in move mode. The photo-shoot map: one scanline fill of
// a ragged 4,096-edge ring over a window of 382 rows on SDL's software renderer. The photo
// shoot: one update of four steps over menus that do nothing, on a race world of the race
// world tests' disc with a one-cell photo location.

#include "bench/private_folder.h"
#include "engine/base/bytes.h"
#include "game/race/photo/film_records.h"
#include "game/race/photo/jpeg_writer.h"
#include "game/race/photo/photo_camera.h"
#include "game/race/photo/photo_course.h"
#include "game/race/photo/picture_helpers.h"
#include "game/app/app.h"
#include "game/race/photo_screen/photo_screen.h"
#include "game/race/photo_screen/photo_view.h"
#include "game/race/world/race_world.h"
#include "game/session/game_state.h"
#include "tests/support/game_volume.h"
#include "tests/support/program_fixtures.h"
#include "tests/support/race_world_disc.h"
#include "game/race/flow/picture_settings.h"

#include <SDL3/SDL.h>
#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Times the photo mode piece by piece, from colour tables, JPEG writing and location geometry up
// to a whole photo-shoot update and the film format. Helpers build the inputs in memory: a smooth
// test picture, two binary photo locations written field by field, and a film of sixteen cars.
// Most benchmarks prepare these before the loop, so that only the call under test is timed. The
// two comparisons with a reference, host powf and cjpeg, use manual timing and report medians as
// counters, while the loop's own time covers our side only.
double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Takes a copy because it sorts. An even count gives the upper of the two middle values, so {1, 2,
// 3, 4} gives 3, and an empty list gives 0 instead of reading past the end.
double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// The level table's formula on host floats.
kelv::race::LevelTable host_levels(const std::array<float, 3>& gammas, float black, float white, float out_max) {
    // Starts as zeros, so the levels at or below black, which the loop skips, stay 0.
    kelv::race::LevelTable t{};
    // Equal black and white would divide by zero; with inv at 0, x is 0 for each level above
    // black, and the whole table comes out 0.
    const float inv = white == black ? 0.0f : 1.0f / (white - black);
    for (int i = 0; i < 256; ++i) {
        const float v = static_cast<float>(i) / 255.0f;
        if (black >= v) continue;
        const float x = std::min((v - black) * inv, 1.0f);
        for (int j = 0; j < 3; ++j) {
            // With black 0, white 0.95 and gamma 0.9, level 128 gives v = 0.502 and x = 0.528,
            // raised to 1 / 0.9 this is 0.492, times 255 is 125.5, and the cast cuts it to 125.
            // From level 243 up x is held at 1 and the result is 255.
            const float o = std::min(powf(x, 1.0f / gammas[static_cast<std::size_t>(j)]) * 255.0f, out_max);
            // The three channels of a level lie side by side, so level 128 fills entries 384 to
            // 386. The lower clamp keeps a negative out_max from reaching the cast to an unsigned
            // byte.
            t[static_cast<std::size_t>(3 * i + j)] = static_cast<std::uint8_t>(std::max(o, 0.0f));
        }
    }
    return t;
}

void BM_NewLevelTable(benchmark::State& state) {
    // Added to the bit pattern of 1.0f, so each step moves the first gamma to the next float,
    // about 1.2e-7 higher. The arguments differ from one iteration to the next while the curve,
    // and so the work, stays practically the same.
    std::uint32_t step = 0;
    std::vector<double> ours, host;
    for (auto _ : state) {
        // A gamma never asked before: every call works the table.
        const std::array<float, 3> g{std::bit_cast<float>(0x3F800000u + ++step), 1.1f, 0.9f};
        auto start = Clock::now();
        benchmark::DoNotOptimize(kelv::race::correction_levels(g, 0.0f, 0.95f, 255.0f));
        ours.push_back(seconds_since(start));
        // Only our time is handed to the benchmark; the host's table, worked next with the same
        // arguments, shows up in the counters alone.
        state.SetIterationTime(ours.back());
        start = Clock::now();
        benchmark::DoNotOptimize(host_levels(g, 0.0f, 0.95f, 255.0f));
        host.push_back(seconds_since(start));
    }
    // Medians, so that a few iterations interrupted by the system do not shift the ratio.
    state.counters["ours_us"] = median(ours) * 1e6;
    state.counters["powf_us"] = median(host) * 1e6;
    state.counters["x_powf"] = median(host) / median(ours);
}
BENCHMARK(BM_NewLevelTable)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same arguments are asked once before the loop, so the first timed call already finds the
// table made.
void BM_CachedLevelTable(benchmark::State& state) {
    const std::array<float, 3> g{1.3f, 1.0f, 0.8f};
    (void)kelv::race::correction_levels(g, 0.0f, 1.0f, 255.0f);
    for (auto _ : state) benchmark::DoNotOptimize(kelv::race::correction_levels(g, 0.0f, 1.0f, 255.0f));
}
BENCHMARK(BM_CachedLevelTable)->Unit(benchmark::kNanosecond);

// As with the cached table, an untimed first call keeps any one-time work of grade() out of the
// loop.
void BM_RaceGrade(benchmark::State& state) {
    const kelv::race::PictureSettings settings{3, 1, -2, 2};
    (void)settings.grade();
    for (auto _ : state) benchmark::DoNotOptimize(settings.grade());
}
BENCHMARK(BM_RaceGrade)->Unit(benchmark::kNanosecond);

// A smooth picture with some detail, as photos are.
std::vector<std::uint8_t> photo_pixels(int w, int h) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 3);
    std::uint32_t s = 99;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            s = s * 1664525u + 1013904223u;
            // The top three bits of the generator give noise from 0 to 7; the low bits of such a
            // generator repeat after very short periods.
            const int noise = static_cast<int>(s >> 29);
            const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)) * 3;
            // The ramp can pass 255 at the right edge, and the mask wraps it: at x = 1279 of 1280
            // the ramp is 254, and noise 7 makes 261, stored as 5. Green stays within 27 to 234
            // and blue within 60 to 207, so they need no mask.
            rgb[at] = static_cast<std::uint8_t>((x * 255 / w + noise) & 255);
            rgb[at + 1] = static_cast<std::uint8_t>(static_cast<int>(127 + 100 * std::sin(x * 0.02 + y * 0.03)) + noise);
            rgb[at + 2] = static_cast<std::uint8_t>(((x / 40 + y / 40) % 2 != 0 ? 200 : 60) + noise);
        }
    return rgb;
}

// Counts the calling thread only; work that an encoder gave to other threads would not appear
// here.
double thread_cpu_seconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A running total over children that have ended and been waited for. std::system waits for its
// command, so the difference across one call is the cost of that command, its shell included.
double children_cpu_seconds() {
    rusage r{};
    getrusage(RUSAGE_CHILDREN, &r);
    const auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) * 1e-6; };
    return seconds(r.ru_utime) + seconds(r.ru_stime);
}

// The header is text and the samples after its last newline are raw bytes, hence the binary mode.
// rgb must hold w x h x 3 bytes, since nothing here compares its size with the header.
void write_ppm(const std::filesystem::path& path, const std::vector<std::uint8_t>& rgb, int w, int h) {
    std::ofstream out(path, std::ios::binary);
    out << "P6\n" << w << " " << h << "\n255\n";
    out.write(reinterpret_cast<const char*>(rgb.data()), static_cast<std::streamsize>(rgb.size()));
}

// CPU times on both sides, which a loaded machine disturbs less than wall time: ours the
// thread's, cjpeg's its process's less its start-up (measured on a 16 x 16 picture).
void BM_EncodeJpeg1280(benchmark::State& state) {
    const int w = 1280, h = 960;
    const std::vector<std::uint8_t> rgb = photo_pixels(w, h);
    const auto& dir = kelv::bench::private_folder();
    write_ppm(dir / "photo.ppm", rgb, w, h);
    write_ppm(dir / "tiny.ppm", photo_pixels(16, 16), 16, 16);
    // Without cjpeg on the path the benchmark still runs and simply leaves out the two comparison
    // counters.
    const bool have_cjpeg = std::system("command -v cjpeg >/dev/null 2>&1") == 0;
    std::vector<double> ours, theirs, startup;
    std::size_t bytes = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        const double cpu = thread_cpu_seconds();
        const auto file = kelv::photo::encode_jpeg(rgb, w, h, 95, std::nullopt);
        ours.push_back(thread_cpu_seconds() - cpu);
        // The reported iteration time is wall time, while ours_ms comes from the thread's CPU
        // time, so the two can differ on a busy machine.
        state.SetIterationTime(seconds_since(start));
        bytes = file.size();
        benchmark::DoNotOptimize(file.data());
        if (!have_cjpeg) continue;
        // The tiny picture is run right after the large one, so both meet a similar machine load.
        // A failed command ends the pair early, and the two lists may then differ in length, which
        // the separate medians allow.
        for (const auto* name : {"photo", "tiny"}) {
            const double cpu = children_cpu_seconds();
            const std::string command = "cjpeg -dct float -quality 95 -outfile /dev/null " + (dir / (std::string(name) + ".ppm")).string();
            if (std::system(command.c_str()) != 0) break;
            (std::string(name) == "photo" ? theirs : startup).push_back(children_cpu_seconds() - cpu);
        }
    }
    state.counters["ours_ms"] = median(ours) * 1e3;
    state.counters["bytes"] = static_cast<double>(bytes);
    if (!theirs.empty() && !startup.empty()) {
        // A median of 30 ms less a start-up of 4 ms leaves 26 ms; if ours is 13 ms, x_cjpeg is 2,
        // meaning we are twice as fast.
        const double cjpeg = median(theirs) - median(startup);
        state.counters["cjpeg_ms"] = cjpeg * 1e3;
        state.counters["x_cjpeg"] = cjpeg / median(ours);
    }
}
// The fixed count limits the run to 30 cjpeg processes and gives an odd number of samples, so the
// median is the eighth of 15.
BENCHMARK(BM_EncodeJpeg1280)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(15);

void BM_Samples32(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(kelv::photo::samples(32));
}
BENCHMARK(BM_Samples32)->Unit(benchmark::kMicrosecond);

// Writes at a given offset rather than appending; the callers size the vector for the whole block
// first.
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) { torv::put_le32_at(b, at, v); }

void putf(std::vector<std::uint8_t>& b, std::size_t at, float v) { put32(b, at, std::bit_cast<std::uint32_t>(v)); }

// 4,096 square cells of side 10 from (0, 0), each with two targets.
std::vector<std::uint8_t> grid_location() {
    // Offsets from the start of the block: a 96-byte header, then 64 bytes per cell, 16 per shape,
    // 40 per ring record and 16 per pair of targets. For 4,096 cells the shapes start at 262,240,
    // the rings at 327,776 and the targets at 491,616, and the block is 557,152 bytes long.
    constexpr std::size_t n = 4096, cells = 96, shapes = cells + 64 * n, rings = shapes + 16 * n;
    // A ring record is a point count, four points of two floats, and one more word that holds the
    // offset of the ring itself.
    constexpr std::size_t ring_size = 4 + 32 + 4, targets = rings + ring_size * n;
    std::vector<std::uint8_t> b(targets + 16 * n);
    b[0] = 'C', b[1] = 'R', b[2] = 'P', b[3] = 'M';
    put32(b, 0x18, n);
    put32(b, 0x1C, cells);
    put32(b, 0x20, n);
    put32(b, 0x24, shapes);
    putf(b, 0x38, 5), putf(b, 0x3C, 5), putf(b, 0x54, 640), putf(b, 0x58, 640);
    for (std::size_t i = 0; i < n; ++i) {
        // Column from the remainder, row from the quotient: i = 4095 gives column 63 and row 63, a
        // square from (630, 630) to (640, 640). The benchmarks below start at (635, 635), its
        // centre.
        const float x = static_cast<float>(i % 64) * 10, y = static_cast<float>(i / 64) * 10;
        const std::size_t ring = rings + ring_size * i;
        put32(b, ring, 4);
        const float v[8] = {x, y, x, y + 10, x + 10, y + 10, x + 10, y};
        for (std::size_t k = 0; k < 8; ++k) putf(b, ring + 4 + 4 * k, v[k]);
        // A shape does not point at its ring directly: it holds a ring count of 1 and the offset
        // of this word, and this word holds the offset of the ring.
        put32(b, ring + 36, static_cast<std::uint32_t>(ring));
        const std::size_t shape = shapes + 16 * i;
        b[shape + 2] = 1;
        put32(b, shape + 4, static_cast<std::uint32_t>(ring + 36));
        const std::size_t cell = cells + 64 * i;
        // The cell's number in two bytes, low byte first, because it goes past 255: 4095 is stored
        // as 0xFF, 0x0F.
        b[cell + 4] = static_cast<std::uint8_t>(i), b[cell + 5] = static_cast<std::uint8_t>(i >> 8);
        b[cell + 6] = 2;
        put32(b, cell + 0x10, static_cast<std::uint32_t>(targets + 16 * i));
        // The two targets lie 55 to either side of the cell's centre line and 100 further along y.
        // The point written at 0x18 of the cell is midway between them.
        putf(b, targets + 16 * i, x - 50), putf(b, targets + 16 * i + 4, y + 100);
        putf(b, targets + 16 * i + 8, x + 60), putf(b, targets + 16 * i + 12, y + 100);
        putf(b, cell + 0x18, x + 5), putf(b, cell + 0x1C, y + 100), putf(b, cell + 0x28, 100);
    }
    return b;
}

// The block is built once outside the loop, so only parsing is timed.
void BM_ParseLocation4096(benchmark::State& state) {
    const auto block = grid_location();
    for (auto _ : state) benchmark::DoNotOptimize(kelv::photo::PhotoCourse::parse(block));
}
BENCHMARK(BM_ParseLocation4096)->Unit(benchmark::kMillisecond);

void BM_CellAtAndMove4096(benchmark::State& state) {
    const auto course = kelv::photo::PhotoCourse::parse(grid_location());
    kelv::photo::BorderTrack track;
    const kelv::photo::Vec2 from{635, 635};
    for (auto _ : state) {
        // cell_at gets a fresh copy each time, and from stays constant for the reset and the move.
        kelv::photo::Vec2 p = from;
        const std::int32_t cell = course.cell_at(p, 1);
        track.reset(from);
        // The goal (641, 636) lies beyond the grid's edge at 640, so the move has to deal with the
        // border instead of ending inside the cell. The track is reset first, so that no iteration
        // inherits the border state of the one before.
        benchmark::DoNotOptimize(course.move(cell, from, {641, 636}, track));
    }
}
BENCHMARK(BM_CellAtAndMove4096)->Unit(benchmark::kMicrosecond);

void BM_CameraMoveStep(benchmark::State& state) {
    auto course = kelv::photo::PhotoCourse::parse(grid_location());
    // Replaces the start read from the block, the centre of the first cell, and has to come before
    // the camera is built from the course.
    course.camera_start = {635, 635};
    // The ground is a gentle slope found at every point, so no step is cut short by missing
    // ground; at (635, 635) its height is 12.7.
    kelv::photo::PhotoCamera camera(course, [](float x, float z, float, float& ground) {
        ground = 0.01f * (x + z);
        return true;
    });
    kelv::photo::Pad pad;
    pad.x = 1;
    int frame = 0;
    for (auto _ : state) {
        // Steps 0 to 59 push one way and 60 to 119 the other, so the camera does not stay pressed
        // against one side for the whole run.
        pad.x = (frame++ / 60) % 2 ? 1.0f : -1.0f; // back and forth across the cell and its border
        benchmark::DoNotOptimize(camera.step(kelv::photo::Mode::move, false, pad));
    }
}
BENCHMARK(BM_CameraMoveStep)->Unit(benchmark::kMicrosecond);

} // namespace

void BM_FillShape4096(benchmark::State& state) {
    SDL_Surface* surface = SDL_CreateSurface(640, 382, SDL_PIXELFORMAT_RGBA32);
    SDL_Renderer* renderer = SDL_CreateSoftwareRenderer(surface);
    kelv::photo::Shape shape;
    auto& ring = shape.rings.emplace_back();
    for (int i = 0; i < 4096; ++i) {
        // A round cell with a ragged border.
        const float a = 6.2831853f * static_cast<float>(i) / 4096.0f;
        // Neighbouring points are about 0.3 pixels apart along the circle but 4 apart in radius,
        // so a scanline crosses the border many times. With a centre at y = 191 and a radius of at
        // most 190 the shape spans 1 to 381 and fits the 382 rows.
        const float r = (i % 2 ? 186.0f : 190.0f);
        ring.push_back({320 + r * std::cos(a), 191 + r * std::sin(a)});
    }
    // Shape units are taken as pixels unchanged, so the map projection adds next to nothing to the
    // fill.
    const kelv::photo_view::MapPoint same = [](const kelv::photo::Vec2& p) { return SDL_FPoint{p.x, p.y}; };
    std::size_t rows = 0;
    for (auto _ : state) {
        rows = kelv::photo_view::fill_shape(renderer, shape, same, SDL_Rect{0, 0, 640, 382}, SDL_FColor{0.2f, 0.4f, 0.8f, 0.3f});
        // Without the flush the rectangles would only be queued, and the drawing itself could fall
        // outside the iteration that caused it.
        SDL_FlushRenderer(renderer);
    }
    state.counters["rects"] = static_cast<double>(rows);
    // The renderer draws into the surface, so it goes first.
    SDL_DestroyRenderer(renderer);
    SDL_DestroySurface(surface);
}
BENCHMARK(BM_FillShape4096)->Unit(benchmark::kMicrosecond);

// Menus that answer and do nothing.
struct IdleMenus final : kelv::PhotoMenus {
    // state() hands out a reference, so the game state has to live as long as the menus object.
    // The other answers are false, null or empty.
    kelv::menu::GameState game;
    kelv::menu::GameState& state() override { return game; }
    void set_shoot(std::shared_ptr<kelv::menu::PhotoShoot>) override {}
    void set_picture(std::shared_ptr<kelv::menu::PhotoPicture>) override {}
    std::shared_ptr<kelv::menu::PhotoPicture> picture() const override { return nullptr; }
    void start_project(const std::string&) override {}
    void send_input(const torv::MenuInput&, bool) override {}
    void step_pad(const torv::PadState&, kelv::menu::PhotoShoot&) override {}
    void step_menus() override {}
    bool render_face_open() override { return false; }
    void draw(torv::Ui&, float, float, const kelv::PhotoFaceDraw&) override {}
    bool finished() const override { return false; }
    void leave() override {}
    void photo_day(const std::string&) override {}
    std::vector<float> apertures() override { return {}; }
    std::string option_text(const std::string&) override { return {}; }
    void note(const std::string&) override {}
    void use_text_measure(bool) override {}
};

// One cell round the origin, the camera 10 south of it, the car at (20, 0).
std::vector<std::uint8_t> one_cell_location() {
    // The same format as the grid at its smallest: the header to 96, one cell to 160, its shape to
    // 176, the word leading to the ring at 176, the ring's count at 180 and its four points from
    // 184 to 216. The target count of the cell stays 0.
    std::vector<std::uint8_t> b(216);
    b[0] = 'C', b[1] = 'R', b[2] = 'P', b[3] = 'M';
    put32(b, 0x18, 1), put32(b, 0x1C, 96), put32(b, 0x20, 1), put32(b, 0x24, 160);
    // A box of 50 to each side of the origin, the same as the cell's ring; the second box, written
    // at 0x4C, reaches 10 further on each side.
    putf(b, 0x28, -50), putf(b, 0x2C, -50), putf(b, 0x30, 50), putf(b, 0x34, 50);
    putf(b, 0x3C, -10), putf(b, 0x40, 20);
    putf(b, 0x4C, -60), putf(b, 0x50, -60), putf(b, 0x54, 60), putf(b, 0x58, 60);
    putf(b, 96 + 0x28, 100);
    b[160 + 2] = 1;
    put32(b, 160 + 4, 176);
    put32(b, 176, 180);
    put32(b, 180, 4);
    const float v[8] = {-50, -50, 50, -50, 50, 50, -50, 50};
    for (std::size_t k = 0; k < 8; ++k) putf(b, 184 + 4 * k, v[k]);
    return b;
}

void BM_PhotoShootUpdate4Steps(benchmark::State& state) {
    namespace fs = std::filesystem;
    const fs::path folder = kelv::bench::private_folder() / "photo_shoot";
    // The disc's files have a folder of their own because the whole folder goes into the image;
    // the App's data and the image itself are kept outside it.
    fs::create_directories(folder / "disc");
    fs::create_directories(folder / "data");
    kelv::test::RaceDiscSpec spec;
    spec.cars = {{"first", "First", "m0"}, {"a", "Car A", "m1"}};
    spec.photo_location = one_cell_location();
    const kelv::test::SessionRaceDisc disc = kelv::test::session_race_disc(spec);
    const auto put = [&](const std::string& name, const std::string& bytes) {
        // The stream is a temporary, closed at the end of the statement, so each file is complete
        // on disk before xorriso reads it.
        std::ofstream(folder / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    put("VX4.VOL", kelv::test::paged_volume(disc.files));
    put("CORE.VX4", disc.program);
    put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    const std::string iso = (folder / "photo.iso").string();
    const std::string command = "xorriso -as mkisofs -quiet -o '" + iso + "' '" + (folder / "disc").string() +
                                "' >/dev/null 2>&1";
    // Any failure of the command skips the benchmark, a missing xorriso being the expected one.
    if (std::system(command.c_str()) != 0) return state.SkipWithError("no xorriso");
    kelv::App app;
    app.use_data_dir((folder / "data").string() + "/");
    // open_disc returns a message, and an empty one means the disc was opened.
    if (!app.open_disc(iso).empty()) return state.SkipWithError("no disc");
    kelv::WorldHooks hooks;
    hooks.tables = &kelv::test::fake_spec();
    kelv::menu::RaceRequest request;
    request.course_code = "c1";
    request.car_code = "a";
    auto screen = kelv::make_photo_screen(app, std::make_shared<IdleMenus>(), request, hooks);
    // The time passed is that of four steps of 1/60 s. The screen is declared after the App and so
    // is destroyed before it.
    for (auto _ : state) screen->update(app, 4.0 / 60.0);
}
BENCHMARK(BM_PhotoShootUpdate4Steps)->Unit(benchmark::kMicrosecond);


// ---- Photo films ----

namespace {

// A film of 16 cars and 2 frames, each car with both figures, gadgets in the last frame.
kelv::photo::film::Film sixteen_car_film() {
    namespace pf = kelv::photo::film;
    pf::Film film;
    film.course = "course";
    kelv::race::posture::Skeleton skeleton;
    // Each value differs by its place, for example 0.23 at i = 2, j = 3, so the figure payload is
    // not made of one repeated number.
    for (std::size_t i = 0; i < skeleton.values.size(); ++i)
        for (std::size_t j = 0; j < skeleton.values[i].size(); ++j)
            skeleton.values[i][j] = torv::ee::from_host(static_cast<float>(i) * 0.1f + static_cast<float>(j) * 0.01f);
    std::vector<kelv::race::CarState> states(16);
    for (std::size_t c = 0; c < states.size(); ++c) {
        states[c].position = {static_cast<float>(c) * 3, 0.5f, -10};
        film.cars.push_back({"car_" + std::to_string(c), "variation", static_cast<std::int32_t>(c)});
    }
    for (int f = 0; f < 2; ++f) {
        pf::Frame frame;
        for (const kelv::race::CarState& s : states) {
            pf::CarFrame car;
            // The first frame passes no second state and the second frame passes the same one, so
            // both branches of params_of that depend on it can be reached. The figure below needs
            // car.params.position, so this line has to come first.
            car.params = pf::params_of(s, f ? &s : nullptr);
            car.driver = pf::figure_payload(skeleton, car.params.position, s.side, s.up, s.forward);
            car.navigator = car.driver;
            frame.cars.push_back(std::move(car));
        }
        film.frames.push_back(std::move(frame));
    }
    // Needs the loop above to have added a frame, since back() on an empty list is undefined. Only
    // the last frame is given gadgets and particles here.
    film.frames.back().gadgets = pf::gadgets_payload(std::vector<pf::GadgetSlot>(pf::kGadgetSlots));
    film.frames.back().particles = pf::no_particles();
    return film;
}

} // namespace

// Writing and reading back are timed as one round trip; the decoded film is kept from being
// optimised away but not compared with the original.
void BM_FilmEncodeDecode16Cars(benchmark::State& state) {
    const kelv::photo::film::Film film = sixteen_car_film();
    for (auto _ : state) {
        const std::vector<std::uint8_t> bytes = film.encode();
        auto back = kelv::photo::film::Film::decode(bytes);
        benchmark::DoNotOptimize(back);
    }
}
BENCHMARK(BM_FilmEncodeDecode16Cars)->Unit(benchmark::kMicrosecond);

void BM_FigureOf(benchmark::State& state) {
    const kelv::photo::film::Film film = sixteen_car_film();
    // A reference into the film, which must therefore outlive the loop. The driver can be
    // dereferenced because sixteen_car_film sets one for each car.
    const auto& payload = *film.frames[0].cars[0].driver;
    const kelv::race::posture::Skeleton model;
    const kelv::race::CarState s;
    for (auto _ : state) {
        auto skeleton = kelv::photo::film::figure_of(payload, s.position, s.side, s.up, s.forward, model);
        benchmark::DoNotOptimize(skeleton);
    }
}
BENCHMARK(BM_FigureOf)->Unit(benchmark::kMicrosecond);

// Defines main for the program this file is linked into, so a second one among the linked
// benchmark files would clash.
BENCHMARK_MAIN();
