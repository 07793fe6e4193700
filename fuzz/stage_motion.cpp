// StageMotion::parse (and through it the race's Mot1 clip reader) over arbitrary bytes; every
// bound value and channel sampled at a few times, the last 8 bytes giving two of them.

#include "engine/base/error.h"
#include "game/menu_widgets/stage_motion.h"

#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    try {
        const kelv::menu::StageMotion m = kelv::menu::StageMotion::parse(bytes);
        float times[4] = {0.0f, 0.5f, m.length(), -1.0f};
        if (size >= 8) {
            std::memcpy(&times[0], data + size - 8, 4);
            std::memcpy(&times[1], data + size - 4, 4);
        }
        volatile float sink = 0;
        for (float t : times) {
            for (const auto& v : m.camera) sink = sink + m.at(v, t);
            sink = sink + m.at(m.view_angle, t);
            for (const auto& [number, light] : m.lights) {
                for (const auto& v : light.position) sink = sink + m.at(v, t);
                for (const auto& v : light.diffuse) sink = sink + m.at(v, t);
            }
            for (const auto& [name, v] : m.named) sink = sink + m.named_at(name, t, 1.0f);
            for (const auto& clip : m.motion.clips)
                for (const auto& channel : clip.channels) sink = sink + channel.at(t);
        }
    } catch (const torv::FormatError&) {
    }
    return 0;
}
