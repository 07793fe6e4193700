#include "engine/video/idct.h"

namespace torv::video {

namespace {

// Unsigned arithmetic wraps where hostile coefficients would overflow 32 bits; for every
// input of a valid stream it equals the signed computation.
using U = std::uint32_t;

inline void transform(U i0, U i1, U i2, U i3, U i4, U i5, U i6, U i7, U out[8]) {
    U z1 = (i2 + i6) * 4433u;
    const U t2 = z1 - i6 * 15137u;
    const U t3 = z1 + i2 * 6270u;
    const U t0 = (i0 + i4) << 13;
    const U t1 = (i0 - i4) << 13;
    const U e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

    U o0 = i7, o1 = i5, o2 = i3, o3 = i1;
    const U z5 = (o0 + o1 + o2 + o3) * 9633u;
    z1 = (o0 + o3) * static_cast<U>(-7373);
    const U z2 = (o1 + o2) * static_cast<U>(-20995);
    const U z3 = (o0 + o2) * static_cast<U>(-16069) + z5;
    const U z4 = (o1 + o3) * static_cast<U>(-3196) + z5;
    o0 = o0 * 2446u + z1 + z3;
    o1 = o1 * 16819u + z2 + z4;
    o2 = o2 * 25172u + z2 + z3;
    o3 = o3 * 12299u + z1 + z4;

    out[0] = e0 + o3;
    out[7] = e0 - o3;
    out[1] = e1 + o2;
    out[6] = e1 - o2;
    out[2] = e2 + o1;
    out[5] = e2 - o1;
    out[3] = e3 + o0;
    out[4] = e3 - o0;
}

inline std::int32_t descale(U x, U round, int shift) {
    return static_cast<std::int32_t>(x + round) >> shift;
}

} // namespace

void idct_row_pass(const std::int16_t block[64], std::int32_t work[64]) {
    for (int r = 0; r < 8; ++r) {
        const std::int16_t* in = block + 8 * r;
        std::int32_t* w = work + 8 * r;
        if ((in[1] | in[2] | in[3] | in[4] | in[5] | in[6] | in[7]) == 0) {
            const std::int32_t dc = in[0] * 4;
            for (int i = 0; i < 8; ++i) w[i] = dc;
            continue;
        }
        U out[8];
        transform(static_cast<U>(in[0]), static_cast<U>(in[1]), static_cast<U>(in[2]), static_cast<U>(in[3]),
                  static_cast<U>(in[4]), static_cast<U>(in[5]), static_cast<U>(in[6]), static_cast<U>(in[7]), out);
        for (int i = 0; i < 8; ++i) w[i] = descale(out[i], 1024u, 11);
    }
}

void idct_8x8(std::int16_t block[64]) {
    std::int32_t work[64];
    idct_row_pass(block, work);
    for (int c = 0; c < 8; ++c) {
        U out[8];
        transform(static_cast<U>(work[c]), static_cast<U>(work[8 + c]), static_cast<U>(work[16 + c]),
                  static_cast<U>(work[24 + c]), static_cast<U>(work[32 + c]), static_cast<U>(work[40 + c]),
                  static_cast<U>(work[48 + c]), static_cast<U>(work[56 + c]), out);
        for (int i = 0; i < 8; ++i) block[8 * i + c] = static_cast<std::int16_t>(descale(out[i], 131072u, 18));
    }
}

} // namespace torv::video
