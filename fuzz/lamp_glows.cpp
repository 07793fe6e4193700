// Both lamp glow loads over sections cut from the input (no renderer, no GPU), then their adds
// with lines of sight hidden or clear as the input's bits say: format errors only, at most 100
// lamps drawn, every batch index inside the batch.
#include "engine/base/error.h"
#include "engine/base/log.h"
#include "engine/race/course_lights.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

namespace {

using Bytes = std::span<const std::uint8_t>;

// Four sections: the first 16 bytes hold their sizes (u32 each), the rest is cut in order.
std::vector<Bytes> cut(const std::uint8_t* data, std::size_t size) {
    std::vector<Bytes> out(4);
    if (size < 16) return out;
    std::size_t at = 16;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint32_t n;
        std::memcpy(&n, data + 4 * i, 4);
        const std::size_t take = std::min<std::size_t>(n, size - at);
        out[i] = Bytes(data + at, take);
        at += take;
    }
    return out;
}

void check(const torv::render::ScreenBatch& batch) {
    for (std::uint32_t i : batch.indices)
        if (i >= batch.vertices.size()) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const std::vector<Bytes> s = cut(data, size);
    std::size_t bit = 0;
    const torv::race::Blocked blocked = [&](const torv::render::Vec3&, const torv::render::Vec3&) {
        const std::size_t at = bit++ % (size * 8 + 1);
        return at < size * 8 && (data[at / 8] >> (at % 8) & 1) != 0;
    };
    const torv::render::Frustum frustum{-0.6f, 0.6f, -0.42f, 0.42f};
    const SDL_FRect view{0.0f, 0.0f, 640.0f, 448.0f};
    torv::render::Mat4 projection;
    projection[10] = -0.5f;
    projection[14] = 0.25f;

    torv::race::LampGlows lamps;
    try {
        lamps.load(nullptr, nullptr, s[0], s[1], s[2], s[3]);
    } catch (const torv::FormatError&) {
    }
    if (lamps.count() == 0 && !lamps.lists.empty()) __builtin_trap();
    torv::race::CarLampGlows cars;
    cars.load(nullptr, nullptr, s[1], s[3]);

    torv::race::CarLampSet set = torv::race::CarLampSet::parse(s[2]);
    std::vector<torv::race::CarLampGlows::Car> field(5, torv::race::CarLampGlows::Car{&set, {}, 0.75f, true});
    field[1].body = torv::render::translate({1.0f, -2.0f, -8.0f});
    const torv::render::Mat4* with_depth = &projection;
    for (const torv::render::Mat4* p : {static_cast<const torv::render::Mat4*>(nullptr), with_depth}) {
        torv::render::ScreenBatch batch;
        lamps.add(batch, view, torv::render::Mat4{}, {}, frustum, blocked, p);
        lamps.add(batch, view, torv::render::Mat4{}, {}, frustum, torv::race::Blocked{}, p);
        if (batch.vertices.size() > 2 * 100 * 2 * (28 + 64 * 256)) __builtin_trap();
        cars.add(batch, view, torv::render::Mat4{}, {}, frustum, field, blocked, p);
        check(batch);
    }
    return 0;
}
