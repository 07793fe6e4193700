// The Forelap parameter conversion over a fuzzed core spec, conversion data, event bytes and
// base: every section runs, the image is packed, and the engine routines are asked at fuzzed
// speeds. The conversion reads and writes only inside its arrays and never fails.
//
// Input: 994 core-spec bytes, 44 event bytes, 4 kind bytes, 4 base bytes, 288 globals bytes,
// 696 rows bytes, 8 aux bytes, the suspension, scale and torque bytes, eight speeds and torques
// as console floats, then the air scale, the rolling-resistance count, its eight speeds and
// eight coefficients and the surface factor (missing bytes are 0).

#include "game/sim/forelap/convert.h"

#include <cstring>

namespace {

namespace fl = kelv::sim::forelap;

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
    std::uint32_t u32() {
        std::uint8_t b[4];
        take(b, 4);
        return b[0] | b[1] << 8 | b[2] << 16 | std::uint32_t{b[3]} << 24;
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in{data, size};
    fl::CoreSpec core;
    in.take(core.data(), core.size());
    fl::ConvertIn ci;
    in.take(ci.rules.data(), ci.rules.size());
    ci.kind = static_cast<std::int32_t>(in.u32());
    const std::uint32_t base = in.u32();
    fl::ConvertData cd;
    in.take(cd.globals.data(), cd.globals.size());
    in.take(cd.rows.data(), cd.rows.size());
    in.take(cd.aux.data(), cd.aux.size());
    in.take(&cd.susp_byte, 1);
    in.take(&cd.diff_scale, 1);
    in.take(&cd.diff_torque, 1);

    std::uint32_t probes[16];
    for (auto& p : probes) p = in.u32();
    cd.scale0 = fl::F{in.u32()};
    cd.rr_count = in.u32();
    for (auto& v : cd.rr_speed) v = fl::F{in.u32()};
    for (auto& v : cd.rr_coef) v = fl::F{in.u32()};
    cd.surface_factor0 = fl::F{in.u32()};

    fl::Image image{};
    fl::convert(core, cd, ci, base, image);
    check(core[178] <= 4);
    const auto packed = fl::engine_image(image, base);
    check(packed.size() == fl::kEngineImageSize);
    // Every record's count stays within its arrays.
    for (std::uint32_t b = 0; b < 6; ++b) {
        const std::uint32_t T = 920 + 440 * b;
        check(fl::curve_record(image, T + 72).count <= 8 && fl::curve_record(image, T + 152).count <= 6);
        check(fl::curve_record(image, T + 212).count <= 11 && fl::curve_record(image, T + 392).count <= 4);
    }
    for (std::uint32_t r : {92u, 152u, 212u}) check(fl::curve_record(image, r).count <= 6);
    for (std::uint32_t r : {832u, 844u}) check(fl::curve_record(image, r).count <= 4);

    fl::Ctx ctx{&core, image, &cd, &ci, base};
    for (int k = 0; k < 8; ++k) {
        const fl::F w{probes[2 * k]}, t{probes[2 * k + 1]};
        const fl::F torque = fl::torque_at(ctx, w);
        (void)fl::capped_torque(ctx, torque, w);
        (void)fl::capped_torque(ctx, t, w);
        (void)fl::boost(ctx, static_cast<std::int32_t>(w.bits));
    }
    return 0;
}
