// The music-cut director's tables from a program image of the input. Bytes 0-3: the image's
// base (little-endian); the rest: the image. A load that answers true leaves finite, bounded
// tables; one that answers false leaves the tables it had. Then 600 steps over two scripted
// cars, every pose answered true finite: camera spots, mounts, the lap length, the ground, the
// blocking and the look ahead also come from the input.

#include "game/race/flow/dive_director.h"
#include "game/race/flow/replay_script.h"
#include "game/sim/state/simulation.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <span>

namespace {

void check(const kelv::race::DiveDirector::Tables& t) {
    if (t.grades.size() != 21 || t.rare_grades.size() != 12) std::abort();
    for (const auto* rows : {&t.grades, &t.rare_grades})
        for (const auto& row : *rows)
            for (float v : row)
                if (!std::isfinite(v) || std::fabs(v) >= 10.0f) std::abort();
    for (const auto& row : t.weights)
        for (float w : row)
            if (!(w >= 0.0f && w < 10.0f)) std::abort();
    if (!(0.0f < t.pick[0] && t.pick[0] < t.pick[1] && t.pick[1] < t.pick[2])) std::abort();
}

bool same(const kelv::race::DiveDirector::Tables& a, const kelv::race::DiveDirector::Tables& b) {
    const auto bits_equal = [](float x, float y) { return std::isnan(x) ? std::isnan(y) : x == y; };
    if (a.grades.size() != b.grades.size() || a.rare_grades.size() != b.rare_grades.size()) return false;
    for (std::size_t i = 0; i < 3; ++i)
        if (!bits_equal(a.pick[i], b.pick[i])) return false;
    return a.grades == b.grades && a.rare_grades == b.rare_grades && a.weights == b.weights;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    const std::uint32_t base = data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24;
    const std::span<const std::uint8_t> image(data + 4, size - 4);
    kelv::race::DiveDirector director;
    for (int pass = 0; pass < 2; ++pass) {
        const kelv::race::DiveDirector::Tables before = director.tables();
        if (director.load(image, base - 8 * static_cast<std::uint32_t>(pass))) check(director.tables());
        else if (!same(before, director.tables())) std::abort();
    }
    // The steps: the input's last bytes steer the cuts, the lengths, the ground and the blocking.
    kelv::race::CarState states[2];
    states[0].velocity = {30, 0, 0};
    states[1].velocity = {std::nanf(""), 0, 0};
    states[0].speed = 30;
    states[0].distance = float(data[size - 2]) * 4.0f;
    const std::uint8_t mode = data[size - 1];
    // Up to four camera spots of seven words each from the input's start.
    kelv::race::ReplayScript script;
    for (std::size_t i = 0; i < 4 && 4 + 28 * (i + 1) <= size; ++i) {
        float w[7];
        std::memcpy(w, data + 4 + 28 * i, sizeof w);
        kelv::race::ReplaySpot spot;
        spot.x = w[1];
        spot.y = w[2];
        spot.z = w[3];
        spot.from = w[4];
        spot.to = w[5];
        spot.extra = w[6];
        script.spots.push_back(spot);
    }
    std::vector<kelv::race::CameraMount> mounts(mode & 0x40 ? 26 : 0);
    for (std::size_t i = 0; i < mounts.size(); ++i) {
        mounts[i].offset = {0.3f, 1.0f, 0.5f};
        mounts[i].focal = float(data[i % size]) / 64.0f;
        mounts[i].flags = data[(i + 7) % size] & 3u;
    }
    kelv::race::DiveDirector::World world;
    world.count = 2;
    world.script = mode & 0x20 ? nullptr : &script;
    world.lap_length = mode & 0x10 ? (mode & 8 ? std::nanf("") : 0.0f) : 1000.0f;
    if (mode & 0x80)
        world.ahead = [mode](std::size_t, float t) {
            return t > 2.0f ? std::optional<torv::render::Vec3>{} : std::optional<torv::render::Vec3>{{30.0f * t, 0, 0}};
        };
    world.car = [&](std::size_t i) {
        kelv::race::DiveDirector::Car c;
        c.state = i < 2 ? &states[i] : nullptr;
        c.body = torv::render::translate({5.0f * float(i), 0, 0});
        c.box_min = {-1, 0, -2};
        c.box_max = {1, 1.2f, 2};
        c.mounts = mounts;
        return c;
    };
    world.ground = [mode](torv::render::Vec3, float, float& out) {
        out = mode & 1 ? 100.0f : -1.0f;
        return (mode & 2) != 0;
    };
    world.blocked = [mode](torv::render::Vec3, torv::render::Vec3) { return (mode & 4) != 0; };
    director.reset(base, base & 1);
    kelv::race::ViewPose pose;
    for (int f = 0; f < 600; ++f) {
        const std::uint8_t b = data[(4 + f) % size];
        const float length = b == 0xFF ? std::nanf("") : float(b) / 16.0f;
        if (director.step(world, (b & 7) == 0, length, pose)) {
            if (!std::isfinite(pose.eye.x) || !std::isfinite(pose.eye.y) || !std::isfinite(pose.eye.z) ||
                !std::isfinite(pose.fov))
                std::abort();
            for (float m : pose.view.m)
                if (!std::isfinite(m)) std::abort();
        }
        for (float v : director.current_grade())
            if (!std::isfinite(v)) std::abort();
        if (director.cut()) {
            const auto g = director.grade({});
            if (!std::isfinite(g.black) || !std::isfinite(g.white) || !std::isfinite(g.saturation)) std::abort();
        }
        states[0].position[0] += 0.5f;
        states[0].distance += 0.5f;
    }
    return 0;
}
