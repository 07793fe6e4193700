#pragma once

// The race benchmarks that draw on an App with its window and GPU context over the race tests'
// ring: x11 on a private X server, Mesa's software Vulkan, SDL's dummy audio driver.

#include "bench/private_folder.h"
#include "game/app/app.h"
#include "tests/support/game_volume.h"
#include "tests/support/race_world_disc.h"
#include "tests/support/spec_files.h"
#include "tests/support/xvfb.h"

#include <benchmark/benchmark.h>

#include <SDL3/SDL.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace kelv::bench {

// The two-car ring of `radius` on a disc image in `folder` under the private folder, made once
// a folder; empty when xorriso could not make it.
inline std::string ring_disc_image(const std::string& folder, float radius) {
    namespace fs = std::filesystem;
    static std::map<std::string, std::string> made;
    if (const auto found = made.find(folder); found != made.end()) return found->second;
    const fs::path dir = private_folder() / folder;
    fs::create_directories(dir / "disc");
    const auto put = [&](const std::string& name, const std::string& bytes) {
        std::ofstream(dir / "disc" / name, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
    };
    put("VX4.VOL", test::paged_volume(test::race_disc_files(test::two_car_ring(radius))));
    put("CORE.VX4", test::program_file(0x100000, "program image contents"));
    put("SYSTEM.CNF", "BOOT2 = cdrom0:\\ABCD_123.45;1\nVER = 1.01\nVMODE = NTSC\n");
    const fs::path iso = dir / "game.iso";
    const std::string command =
        "xorriso -as mkisofs -quiet -o '" + iso.string() + "' '" + (dir / "disc").string() + "' >/dev/null 2>&1";
    return made[folder] = std::system(command.c_str()) == 0 ? iso.string() : std::string();
}

// Points the App to come at the program's private X server with a `window` ("320x240") and
// makes the ring's disc image (ring_disc_image): the image's path, or empty with the state told
// why.
inline std::string ring_gpu_setup(benchmark::State& state, const std::string& folder, float radius,
                                  const char* window) {
    static test::Xvfb xvfb{"640x480x24"};
    if (xvfb.display().empty()) {
        state.SkipWithError("no X server");
        return {};
    }
    const std::string iso = ring_disc_image(folder, radius);
    if (iso.empty()) {
        state.SkipWithError("xorriso could not make the disc");
        return {};
    }
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 0);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    setenv("KELV_WINDOW", window, 1);
    return iso;
}

// SDL's log output as it was made, put back by restore(); quiet() drops every message.
struct KeptLogOutput {
    SDL_LogOutputFunction function = nullptr;
    void* data = nullptr;
    KeptLogOutput() { SDL_GetLogOutputFunction(&function, &data); }
    static void quiet() { SDL_SetLogOutputFunction([](void*, int, SDL_LogPriority, const char*) {}, nullptr); }
    void restore() const { SDL_SetLogOutputFunction(function, data); }
};

// Empties the folder `name` under the private folder and makes it the data folder of the App
// to come.
inline void fresh_data_folder(const std::string& name) {
    const std::filesystem::path data = private_folder() / name;
    std::filesystem::remove_all(data);
    std::filesystem::create_directories(data);
    setenv("KELV_DATA_DIR", data.c_str(), 1);
}

// Starts `app` headless at `pace` ("off", "60") on the disc image `iso` and quiets SDL's log;
// false, with the state told why, when the App has no GPU context or the disc did not open.
inline bool start_gpu_app(benchmark::State& state, App& app, const char* pace, const std::string& iso) {
    std::vector<std::string> args = {"kelv", "--headless", "--pace", pace};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    if (!app.init(static_cast<int>(argv.size()), argv.data()) || !app.gpu() || !app.open_disc(iso).empty()) {
        state.SkipWithError("no App with a GPU context on the disc");
        return false;
    }
    KeptLogOutput::quiet();
    return true;
}

} // namespace kelv::bench
