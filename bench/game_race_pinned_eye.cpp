// A race frame of the race tests' ring drawn by its world from the pinned eye, 1 cm off the
// plane of the ring's scenery triangle and looking along it, on an App with its window and GPU
// context (x11 on a private X server, Mesa's software Vulkan, the default settings: MSAA 4x,
// anisotropy 4x). Each iteration draws one frame with anisotropy 4 (its time is the
// iteration's) and one with anisotropy 1, in turn, so both see the same load. Counters: the
// median frame's milliseconds with and without anisotropy and `anisotropy_cost`, the first
// divided by the second (1 when anisotropy costs nothing here; on a quiet machine it stays
// under 2).

#include "engine/render/gpu_context.h"
#include "engine/ui/ui.h"
#include "game/app/app.h"
#include "game/race/screen/race_run.h"
#include "bench/private_folder.h"
#include "tests/support/game_volume.h"
#include "tests/support/pinned_eye.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

// The ring disc's image, made once.
std::string pinned_eye_disc() {
    namespace fs = std::filesystem;
    static const std::string made = [] {
        const fs::path dir = kelv::bench::private_folder() / "pinned_eye";
        fs::create_directories(dir / "disc");
        const auto put = [&](const std::string& name, const std::string& bytes) {
            std::ofstream(dir / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        };
        put("VX4.VOL", kelv::test::paged_volume(kelv::test::race_disc_files(kelv::test::two_car_ring())));
        put("CORE.VX4", kelv::test::program_file(0x100000, "program image contents"));
        put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
        const fs::path iso = dir / "game.iso";
        const std::string command =
            "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + (dir / "disc").string() + "' >/dev/null 2>&1";
        return std::system(command.c_str()) == 0 ? iso.string() : std::string();
    }();
    return made;
}

double median(std::vector<double> values) {
    if (values.empty()) return 0.0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void race_pinned_eye_frame(benchmark::State& state) {
    static kelv::test::Xvfb xvfb{"640x480x24"};
    if (xvfb.display().empty()) {
        state.SkipWithError("no X server");
        return;
    }
    const std::string iso = pinned_eye_disc();
    if (iso.empty()) {
        state.SkipWithError("xorriso could not make the disc");
        return;
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KELV_WINDOW", "320x240", 1);
    unsetenv("KELV_RACE");
    const std::filesystem::path data = kelv::bench::private_folder() / "pinned_eye_data";
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    setenv("KELV_DATA_DIR", data.c_str(), 1);
    SDL_LogOutputFunction previous = nullptr;
    void* previous_data = nullptr;
    SDL_GetLogOutputFunction(&previous, &previous_data);

    kelv::App app;
    std::vector<std::string> args = {"kelv", "--headless", "--pace", "off"};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    if (!app.init(static_cast<int>(argv.size()), argv.data()) || !app.gpu() || !app.open_disc(iso).empty()) {
        state.SkipWithError("no App with a GPU context on the disc");
        return;
    }
    SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr);
    torv::render::GpuContext& gpu = *app.gpu();
    {
        kelv::Setup setup;
        setup.course = "c1";
        setup.car = "car_a";
        setup.cars = 2;
        setup.opponents = {"car_b"};
        setup.countdown = 1;
        setup.laps = 1;
        kelv::Race run(app, setup, app.db()->cars());
        run.begin_run(false, false);
        for (int i = 0; i < 3; ++i) run.step({}, false);
        torv::Ui ui(app.renderer());
        const std::span<const kelv::race::CarState> cars =
            run.world && run.world->simulation ? run.world->simulation->cars() : std::span<const kelv::race::CarState>{};
        const std::optional<kelv::race::ViewPose> pose =
            run.world ? kelv::test::pinned_eye(*run.world, ui, cars) : std::nullopt;
        if (!pose) {
            state.SkipWithError("the world draws no scenery triangle");
        } else {
            const SDL_FRect rect{0, 0, 320, 240};
            const auto frame = [&](int level) {
                gpu.set_anisotropy(level);
                const auto start = std::chrono::steady_clock::now();
                SDL_RenderClear(app.renderer());
                run.world->render(ui, rect, cars, *pose, 0, -1, -1);
                SDL_RenderPresent(app.renderer());
                SDL_WaitForGPUIdle(gpu.device());
                return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            };
            for (const int level : {4, 1, 4}) frame(level);  // pipelines built on first use
            std::vector<double> with_anisotropy, without;
            for (auto _ : state) {
                with_anisotropy.push_back(frame(4));
                state.SetIterationTime(with_anisotropy.back() / 1000.0);
                without.push_back(frame(1));
            }
            const double with_ms = median(with_anisotropy);
            const double without_ms = median(without);
            state.counters["with_anisotropy_ms"] = with_ms;
            state.counters["without_anisotropy_ms"] = without_ms;
            state.counters["anisotropy_cost"] = without_ms > 0 ? with_ms / without_ms : 0.0;
        }
    }
    app.shutdown();
    SDL_SetLogOutputFunction(previous, previous_data);
    unsetenv("KELV_WINDOW");
}
BENCHMARK(race_pinned_eye_frame)->UseManualTime()->Unit(benchmark::kMillisecond);

} // namespace
