#include "engine/video/idct.h"

#include <cstring>

// Eight lanes of 32 bits: one AVX2 register where the processor has it (chosen at load time),
// two SSE2 registers otherwise.
#if defined(__x86_64__) && (defined(__clang__) ? __clang_major__ >= 14 : defined(__GNUC__))
#define KELV_IDCT_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define KELV_IDCT_CLONES
#endif

namespace torv::video {

namespace {

// Unsigned arithmetic wraps where hostile coefficients would overflow 32 bits; for every
// input of a valid stream it equals the signed computation.
using V = std::uint32_t __attribute__((vector_size(32)));
using VI = std::int32_t __attribute__((vector_size(32)));
using VS = std::int16_t __attribute__((vector_size(16)));

constexpr std::uint32_t neg(std::uint32_t c) { return 0u - c; }

// The one-dimensional transform of x[0..7], one independent transform per lane.
__attribute__((always_inline)) inline void transform(const V x[8], V out[8]) {
    V z1 = (x[2] + x[6]) * 4433u;
    const V t2 = z1 - x[6] * 15137u;
    const V t3 = z1 + x[2] * 6270u;
    const V t0 = (x[0] + x[4]) << 13;
    const V t1 = (x[0] - x[4]) << 13;
    const V e0 = t0 + t3, e3 = t0 - t3, e1 = t1 + t2, e2 = t1 - t2;

    V o0 = x[7], o1 = x[5], o2 = x[3], o3 = x[1];
    const V z5 = (o0 + o1 + o2 + o3) * 9633u;
    z1 = (o0 + o3) * neg(7373);
    const V z2 = (o1 + o2) * neg(20995);
    const V z3 = (o0 + o2) * neg(16069) + z5;
    const V z4 = (o1 + o3) * neg(3196) + z5;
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

// Rows as lanes: y[i] holds output i of every row.
__attribute__((always_inline)) inline void rows(const std::int16_t block[64], VI y[8]) {
    alignas(32) std::int32_t t[8][8];
    for (int r = 0; r < 8; ++r)
        for (int k = 0; k < 8; ++k) t[k][r] = block[8 * r + k];
    V x[8], out[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&x[k], t[k], sizeof(V));
    transform(x, out);
    for (int i = 0; i < 8; ++i) y[i] = reinterpret_cast<VI>(out[i] + 1024u) >> 11;
}

} // namespace

void idct_row_pass(const std::int16_t block[64], std::int32_t work[64]) {
    VI y[8];
    rows(block, y);
    for (int i = 0; i < 8; ++i)
        for (int r = 0; r < 8; ++r) work[8 * r + i] = y[i][r];
}

KELV_IDCT_CLONES void idct_8x8(std::int16_t block[64]) {
    VI y[8];
    rows(block, y);
    // Columns as lanes: input k of column c is output c of row k.
    alignas(32) std::int32_t t[8][8];
    for (int k = 0; k < 8; ++k)
        for (int c = 0; c < 8; ++c) t[k][c] = y[c][k];
    V x[8], out[8];
    for (int k = 0; k < 8; ++k) std::memcpy(&x[k], t[k], sizeof(V));
    transform(x, out);
    for (int i = 0; i < 8; ++i) {
        const VS s = __builtin_convertvector(reinterpret_cast<VI>(out[i] + 131072u) >> 18, VS);
        std::memcpy(block + 8 * i, &s, sizeof s);
    }
}

} // namespace torv::video
