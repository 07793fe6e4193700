// A Forelap car's step over fuzzed bytes: a car record loaded from its console image, its
// car part, feel part, the step constants, wear rules and pit rule, stepped through the
// runner's stages. The steps read and write only inside their records and never fail; a
// flap ends within [-1, 1] and an odometer at or below its cap stays there.
//
// Input: 5,852 record bytes, then the wheel layout's 67 bytes, the tyre block's bytes, the
// speed part (kind byte, four floats), the feel part (share, three speeds, two state bytes,
// tilt), the step constants, the ten wear floats, the pit rule (on byte, mode word), the
// speed tables' lean and roll words and two floats, a start-hold byte, a flags byte (bit 0:
// place the car first) and a step count byte (1 to 8). Missing bytes are 0.

#include "engine/base/ee_float.h"
#include "engine/sim/exact/car.h"
#include "game/sim/forelap/forelap.h"
#include "tests/support/forelap_steps.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace {

namespace fl = kelv::sim::forelap;
using torv::ee::F;

void check(bool ok) {
    if (!ok) __builtin_trap();
}

struct Input {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t at = 0;
    void take(void* out, std::size_t n) {
        std::memset(out, 0, n);
        const std::size_t k = at < size ? std::min(n, size - at) : 0;
        if (k) std::memcpy(out, data + at, k);
        at += n;
    }
    template <class T>
    T get() {
        static_assert(std::is_trivially_copyable_v<T>);
        T v;
        take(&v, sizeof v);
        return v;
    }
};

constexpr std::uint32_t kOdometerCap = 3999999910u;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    kelv::test::ForelapField f(1);
    std::vector<std::uint8_t> image(torv::sim::exact::kImageSize);
    in.take(image.data(), image.size());
    torv::sim::exact::load_image(f.cars[0], image);

    fl::CarPart& part = f.parts[0];
    in.take(part.layout.bytes.data(), part.layout.bytes.size());
    part.tire = in.get<kelv::sim::rules::TireExtra>();
    part.part_kind = in.get<std::uint8_t>();
    for (F* v : {&part.part_low, &part.part_high, &part.part_rate, &part.part_down_coef}) *v = in.get<std::uint32_t>();

    fl::FeelPart& feel = f.feels[0];
    feel.share = in.get<std::uint32_t>();
    for (F& v : feel.near.x1078) v = in.get<std::uint32_t>();
    in.take(feel.near.speed_part_state.data(), feel.near.speed_part_state.size());
    feel.near.level2 = in.get<std::uint32_t>();

    for (F& v : f.step.slipstream.values) v = in.get<std::uint32_t>();
    for (F& v : f.step.condition.values) v = in.get<std::uint32_t>();
    for (F* v : {&f.step.flap_accel, &f.step.flap_kick, &f.step.flap_kick_chance, &f.step.flap_rough,
                 &f.step.flap_rough_chance, &f.step.flap_spring, &f.step.flap_damping})
        *v = in.get<std::uint32_t>();
    auto& w = f.wear;
    for (F* v : {&w.start_wear, &w.start_grip_loss, &w.wear_a, &w.grip_a, &w.wear_b, &w.grip_b, &w.wear_limit,
                 &w.grip_limit, &w.grip_keep, &w.wear_scale})
        *v = in.get<std::uint32_t>();
    f.pit.on = in.get<std::uint8_t>();
    f.pit.mode = in.get<std::uint32_t>();
    auto& s = f.speed[0];
    s.lean_on = in.get<std::uint32_t>();
    s.roll_on = in.get<std::uint32_t>();
    s.lean_angle = in.get<std::uint32_t>();
    s.lean_offset = in.get<std::uint32_t>();
    f.start_hold = static_cast<std::int8_t>(in.get<std::uint8_t>());
    const std::uint8_t flags = in.get<std::uint8_t>();
    const int steps = 1 + in.get<std::uint8_t>() % 8;

    if (flags & 1) kelv::test::forelap_place(f, 0);
    const int wheels = part.layout.wheel_count();
    for (int k = 0; k < steps; ++k) {
        const std::uint32_t odometer = f.cars[0].odometer.bits;
        kelv::test::forelap_step(f);
        if (odometer <= kOdometerCap) check(f.cars[0].odometer.bits <= kOdometerCap);
        for (int i = 0; i < wheels; ++i) {
            const F flap = f.cars[0].w[static_cast<std::size_t>(i)].flap;
            check(flap >= F{0xBF800000u} && flap <= F{0x3F800000u});
        }
    }
    return 0;
}
