// The licence staff scene over arbitrary bytes: construction without a GPU context, start with
// up to four places taken from the input's last 64 bytes (cycled; some NaN), a ground that
// answers from the same bytes (false everywhere for some inputs), the result, 400 steps with
// the camera, add_items, a second start and more steps; read_car_file over the same bytes.

#include "engine/base/error.h"
#include "game/race/scenery/license_scene.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

using kelv::race::LicenseScene;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    LicenseScene::CarSizes sizes;
    try {
        LicenseScene::read_car_file(bytes, sizes);
    } catch (const torv::FormatError&) {
    }
    std::optional<LicenseScene> scene;
    try {
        scene.emplace(nullptr, bytes);
    } catch (const torv::FormatError&) {
        return 0;
    }
    const std::size_t control = size < 64 ? size : 64;
    const std::uint8_t* tail = data + size - control;
    const auto at = [&](std::size_t i) -> std::uint8_t { return control ? tail[i % control] : 0; };
    const auto value = [&](std::size_t i) {
        const std::uint8_t b = at(i);
        return b == 0xFF ? std::numeric_limits<float>::quiet_NaN() : float(std::int8_t(b)) * 0.25f;
    };
    std::vector<LicenseScene::Place> places(at(0) % 5);
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i] = {value(4 * i + 1), value(4 * i + 2), value(4 * i + 3), value(4 * i + 4)};
    const bool ground_fails = (at(17) & 3) == 0;
    LicenseScene::Ground ground = [&](float x, float z, float& height, LicenseScene::Vec3* normal) {
        if (ground_fails) return false;
        height = value(18) + 0.01f * x;
        if (normal) *normal = {value(19), value(20), value(21)};
        return !std::isnan(x + z);
    };
    sizes.left_front_x = value(22);
    sizes.right_front_z = value(23);
    scene->set_shadow_shift({value(24), 0.0f, value(25)});
    std::vector<torv::render::DrawItem> items;
    for (int run = 0; run < 2; ++run) {
        scene->start(places, sizes, (at(26) & 1) ? ground : LicenseScene::Ground{});
        long outs = 0;
        for (std::size_t s = 0; s < 400; ++s) {
            if (s == at(27 + run)) scene->set_result((at(29) & 1) != 0);
            outs += scene->step(1.0f / 60.0f);
            LicenseScene::CameraShot shot;
            (void)scene->camera(shot, (s & 1) != 0);
            if (s % 50 == 0) scene->add_items(items);
        }
        if (outs > 1) __builtin_trap();
    }
    return items.empty() ? 0 : -1;
}
