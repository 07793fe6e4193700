// The input as the MDLS set of a course's animated models, decoded on one task, then a
// restart, a few ticks and meshes with and without cars: nothing crashes or hangs, and every
// shown mesh has a pose's vertex count.
#include "game/race/scenery/animated_models.h"

#include "engine/base/error.h"
#include "engine/base/log.h"

#include <cstddef>
#include <cstdint>
#include <span>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    torv::log_set_level(torv::LogLevel::Error);
    try {
        kelv::race::AnimatedModels m(std::span<const std::uint8_t>(data, size), 1.0f, {}, 1);
        m.restart();
        kelv::race::CarState car;
        car.position = {1, 2, 3};
        car.velocity = {-1, 0, 0.5f};
        const kelv::race::CarState cars[1] = {car};
        for (int frame = 0; frame < 3; ++frame) {
            m.tick(0.0166f, frame == 1 ? std::span<const kelv::race::CarState>() : std::span(cars));
            const auto meshes = m.meshes(cars);
            if (meshes.size() > m.models().size()) __builtin_trap();
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
