// The pit crew scene over arbitrary bytes: construction without a GPU context, four cars, reset,
// then 600 steps whose stages, kinds, services and refuelling come from the input's last 64
// bytes (cycled), with a counting callback, the loose wheels, shots and hoses of every stop and
// the draw items (none without a context; at most eight loose wheels); read_car_file over the
// same bytes.

#include "engine/base/error.h"
#include "game/race/scenery/pit_scene.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

using kelv::race::PitScene;

// Reads the same bytes first as a car file and then as the scene, and plays the scene for ten
// seconds of sixtieth-second steps. Sizes and a reset go in before the first step, and each step
// is followed by queries on the stops it left. A refused scene ends the run, while a refused car
// file does not.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    PitScene::CarSizes sizes;
    try {
        // After a format error the run goes on with whatever `sizes` holds by then.
        PitScene::read_car_file(bytes, sizes);
    } catch (const torv::FormatError&) {
    }
    std::optional<PitScene> scene;
    try {
        scene.emplace(bytes);
    } catch (const torv::FormatError&) {
        return 0;
    }
    for (std::size_t car = 0; car < 4; ++car) scene->set_car(car, sizes);
    scene->reset();

    const std::size_t control = size < 64 ? size : 64;
    const std::uint8_t* tail = data + size - control;
    // The zero test prevents a modulo by zero on empty input.
    const auto at = [&](std::size_t i) -> std::uint8_t { return control ? tail[i % control] : 0; };
    std::vector<PitScene::Car> cars(5);
    for (std::size_t j = 0; j < cars.size(); ++j) {
        PitScene::Car& car = cars[j];
        car.has_box = j != 3;
        car.box_position = {float(j), 0.0f, 2.0f * float(j)};
        car.wheel_local = {{{-0.8f, 0.3f, -1.3f}, {0.8f, 0.3f, -1.3f}, {-0.8f, 0.3f, 1.3f}, {0.8f, 0.3f, 1.3f}}};
    }
    // The loop below rewrites only position.y, so the NaN and the infinity last through all 600
    // steps.
    cars[2].position = {std::numeric_limits<float>::quiet_NaN(), 0.0f, 0.0f};
    cars[2].wheel_spin = {std::numeric_limits<float>::infinity(), 0.0f, 0.0f, 0.0f};
    std::vector<torv::render::DrawItem> items;
    std::vector<PitScene::Wheel> wheels;
    long events = 0;
    const PitScene::Events count = [&events](const char*) { ++events; };
    for (std::size_t s = 0; s < 600; ++s) {
        for (std::size_t j = 0; j < cars.size(); ++j) {
            // Values hold for 20 steps. At step 40 car 1 reads byte 2 + 7 = 9, and its service
            // comes from bytes 10 and 11.
            const std::uint8_t b = at(s / 20 + 7 * j);
            PitScene::Car& car = cars[j];
            // Mostly 0 to 6, but a byte with its low three bits set goes in raw as signed: 0xFF
            // gives -1 and 0x7F gives 127.
            car.stage = b % 8 == 7 ? std::int8_t(b) : b % 7;
            car.kind = std::uint8_t(b >> 3) % 6;
            car.service = std::uint16_t(at(s / 20 + 7 * j + 1) | (at(s / 20 + 7 * j + 2) << 8));
            car.refuelling = (b & 0x80) != 0;
            car.position.y = float(std::int8_t(at(s / 20 + 3))) * 0.01f;
        }
        // Every fiftieth step passes an empty callback, so the scene must also run with none to
        // call.
        scene->step(cars, at(s) % 6, 1.0f / 60.0f, s % 50 == 49 ? PitScene::Events{} : count);
        for (const PitScene::Stop& stop : scene->stops()) {
            for (int i = 0; i < 6; ++i) (void)scene->pose_of(stop, i);
            torv::render::Mat4 m;
            for (int w = 0; w < 4; ++w)
                for (int side = 0; side < 2; ++side) (void)scene->wheel_frame(stop, w, side, m);
        }
        if (s % 10 == 0) {
            const float g = float(std::int8_t(at(s + 5))) * 0.02f;
            const std::array<torv::render::Vec3, 4> guns{{{-1.5f, 0.5f, g}, {1.5f + g, 0.5f, 0.0f}, {g, g, g}, {0, 0, 0}}};
            torv::scene::Mesh mesh;
            (void)scene->hose_mesh(scene->stops()[s % 4], guns, {true, true, (s & 16) != 0, true}, mesh);
        }
        PitScene::CameraShot shot;
        (void)scene->camera(s % 6, shot, (s & 1) != 0);
        if (s % 7 == 0) {
            // Emptied first so that the limits below judge a single call's output.
            items.clear();
            wheels.clear();
            scene->add_items(items, wheels, s % 6);
            if (wheels.size() > 8 || !items.empty()) __builtin_trap();
        }
    }
    // Resets again from whatever state the last step left.
    scene->reset();
    // The count only rises from zero, so this returns 0.
    return events < 0;
}
