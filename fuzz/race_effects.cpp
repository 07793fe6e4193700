// The course effects' parses from one input (no GPU): billboards, the smoke kinds and picture,
// the wet-road settings and streak picture, the reflection colour; then puffs emitted and
// stepped and streaks made with values from the input. Bounded results, no puff that is not a
// number left alive, no streak beyond the frame's 128.
#include "engine/base/log.h"
#include "engine/race/billboards.h"
#include "engine/race/car_lamp_set.h"
#include "engine/race/tyre_smoke.h"
#include "engine/race/wet_road.h"
#include "game/race/scenery/road_reflection.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <span>
#include <vector>

namespace {

using Bytes = std::span<const std::uint8_t>;
// Sections by index: 0 billboards, 1 the environment bytes (read for the wet road, the reflection
// colour and the smoke), 2 the smoke's second input, 3 the streak picture, 4 the car lamps.
constexpr std::size_t kSections = 5;

// The first 20 bytes hold five section sizes (u32 each); the sections follow in order and the
// rest drives the puffs and streaks.
struct Input {
    // Sized up front, so an input too short for the header still gives five empty sections and
    // each parse runs on an empty span.
    std::vector<Bytes> sections = std::vector<Bytes>(kSections);
    Bytes rest;
};

Input cut(const std::uint8_t* data, std::size_t size) {
    Input in;
    if (size < 4 * kSections) return in;
    std::size_t at = 4 * kSections;
    for (std::size_t i = 0; i < kSections; ++i) {
        std::uint32_t n;
        std::memcpy(&n, data + 4 * i, 4);
        // Clamping keeps at <= size, so size - at can't wrap. With size 30 and a first length of
        // 100, section 0 takes 10 bytes and the later sections and rest are empty.
        const std::size_t take = std::min<std::size_t>(n, size - at);
        in.sections[i] = Bytes(data + at, take);
        at += take;
    }
    in.rest = Bytes(data + at, size - at);
    return in;
}

struct Reader {
    Bytes bytes;
    std::size_t at = 0;
    bool more() const { return at + 4 <= bytes.size(); }
    // Past the end it gives 0 but still advances, so a tail of 1 to 3 bytes is skipped and a
    // following b() also gives 0.
    float f() {
        float v = 0.0f;
        if (more()) std::memcpy(&v, bytes.data() + at, 4);
        at += 4;
        return v;
    }
    std::uint8_t b() { return at < bytes.size() ? bytes[at++] : 0; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = (torv::log_set_level(torv::LogLevel::Error), true);
    (void)quiet;
    const Input in = cut(data, size);
    const Bytes boards = in.sections[0];
    const Bytes env = in.sections[1];

    torv::race::Billboards billboards;
    billboards.load(nullptr, boards, "f");
    if (billboards.vertices.size() != 4 * billboards.sprites.size()) __builtin_trap();
    // A sprite must be backed by at least 16 input bytes: 40 bytes allow two at most.
    if (billboards.sprites.size() > boards.size() / 16) __builtin_trap();
    billboards.face({0.0f, 0.0f, 1.0f});
    // Nothing is checked after a NaN direction; the call only has to return.
    billboards.face({std::nanf(""), 0.0f, 0.0f});

    const auto wet = torv::race::WetRoadSettings::parse(env);
    if (wet && (wet->width < 8 || wet->width > 1024 || wet->height < 8 || wet->height > 1024 ||
                wet->blur_passes < 0 || wet->blur_passes > 16))
        __builtin_trap();
    const std::uint32_t color = kelv::race::road_reflection_color(env);
    if (color > 0xFFFFFFu) __builtin_trap();
    try {
        // Only this parse may refuse by throwing; an exception from the others escapes and ends
        // the run.
        const auto texture = torv::race::WetRoad::parse_streak_texture(in.sections[3], nullptr);
        if (texture.texels.size() != std::uint64_t{texture.width} * texture.height) __builtin_trap();
    } catch (const std::exception&) {
    }

    Reader r{in.rest};
    torv::race::TyreSmoke smoke;
    smoke.load(nullptr, env, in.sections[2]);
    // A full step reads 51 bytes. more() is asked only at its start, so a step that runs dry
    // finishes on zeros.
    for (int step = 0; step < 64 && r.more(); ++step) {
        const torv::render::Vec3 at{r.f(), r.f(), r.f()};
        const int surface = r.b() % 16;
        const float amount = r.f();
        const float light = r.f();
        smoke.emit(at, surface, amount, light, (r.b() & 1) != 0);
        smoke.update(r.f());
        for (const auto& p : smoke.particles)
            if (p.alive && !(p.strength > 0.0f)) __builtin_trap();
        torv::race::SmokeView view;
        view.direction = {r.f(), r.f(), r.f()};
        view.near = r.f();
        view.far = r.f();
        view.near_scale = r.f();
        if (smoke.fill_vertices({0.0f, 1.0f, 5.0f}, {1.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f}, view, (r.b() & 1) != 0) >
            smoke.live())
            __builtin_trap();
    }

    torv::race::WetRoad road;
    if (wet) road.settings = *wet;
    // make_streaks gets a buffer already at full size, and the last check requires that it kept
    // that size.
    road.streak_vertices.resize(torv::race::WetRoad::kStreakVertices);
    const torv::race::CarLampSet lamps = torv::race::CarLampSet::parse(in.sections[4]);
    std::vector<torv::race::WetRoad::Car> cars(20);
    for (auto& car : cars) {
        // The cars share one lamp set by pointer, so lamps must outlive them.
        car.lamps = &lamps;
        car.b = torv::render::translate({r.f(), r.f(), r.f()});
        car.level = r.f();
        car.lit = (r.b() & 1) != 0;
    }
    // With the input used up the eye is the origin, the same point as the target, so make_streaks
    // must also cope with a degenerate view.
    const torv::render::Mat4 view = torv::render::look_at({r.f(), r.f(), r.f()}, {0.0f, 0.0f, 0.0f}, {0.0f, 1.0f, 0.0f});
    if (road.make_streaks(view, {0.0f, 0.0f, 0.0f}, cars) > torv::race::WetRoad::kMaxStreaks) __builtin_trap();
    if (road.streak_vertices.size() != torv::race::WetRoad::kStreakVertices) __builtin_trap();
    return 0;
}
