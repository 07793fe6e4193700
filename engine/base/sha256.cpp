/*
 * Computes SHA-256 digests, in pieces through Sha256 or in one call. update passes whole 64-byte
 * blocks to the function held in blocks_ and keeps the remainder, which finish pads, hashes and
 * writes out as big-endian words. The block function is chosen once per process: the SHA
 * instructions where an x86-64 processor reports them, otherwise the portable loop. Both take and
 * leave the state as the same eight words, so they are interchangeable.
 */
#include "engine/base/sha256.h"

#include "engine/base/text.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace torv {
namespace {

// The 16-byte alignment is required by _mm_load_si128 in compress_extensions, which reads four
// constants at a time.
alignas(16) constexpr std::uint32_t kRound[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr std::uint32_t kInitial[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

// n must be 1 to 31; 0 would shift left by 32, which is undefined.
inline std::uint32_t rotr(std::uint32_t x, int n) { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t load_be(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
}

// Used where the processor has no SHA instructions.
void compress_portable(std::uint32_t state[8], const std::uint8_t* data, std::size_t blocks) {
    for (; blocks > 0; --blocks, data += 64) {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t) w[t] = load_be(data + 4 * t);
        for (int t = 16; t < 64; ++t) {
            const std::uint32_t s0 = rotr(w[t - 15], 7) ^ rotr(w[t - 15], 18) ^ (w[t - 15] >> 3);
            const std::uint32_t s1 = rotr(w[t - 2], 17) ^ rotr(w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }
        std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        std::uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t) {
            const std::uint32_t t1 = h + (rotr(e, 6) ^ rotr(e, 11) ^ rotr(e, 25)) + ((e & f) ^ (~e & g)) + kRound[t] + w[t];
            const std::uint32_t t2 = (rotr(a, 2) ^ rotr(a, 13) ^ rotr(a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            // The words move down from h to a, each copied before it is overwritten. t1 and t2 are
            // computed beforehand because they need the old values.
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        // Adding the result to the incoming state chains the blocks, so they must be processed in
        // order.
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#if defined(__x86_64__)
// The processor's SHA extensions do two rounds an instruction; the state is kept as the
// word pairs ABEF and CDGH that the instructions expect.
__attribute__((target("sha,sse4.1,ssse3"))) void compress_extensions(std::uint32_t state[8], const std::uint8_t* data,
                                                                     std::size_t blocks) {
    // Reverses the bytes within each 32-bit lane, doing for four words what load_be does for one.
    const __m128i swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    // From the highest lane down, tmp holds CDAB and state1 holds EFGH. The align then joins AB
    // with EF, and the blend joins CD with GH.
    __m128i tmp = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0xB1);
    __m128i state1 = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4)), 0x1B);
    __m128i state0 = _mm_alignr_epi8(tmp, state1, 8);
    state1 = _mm_blend_epi16(state1, tmp, 0xF0);

    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abef = state0;
        const __m128i cdgh = state1;
        __m128i w[4];
#pragma GCC unroll 16
        // Each pass does four rounds. w is a ring of the last 16 schedule words, four to a vector.
        for (int g = 0; g < 16; ++g) {
            if (g < 4) {
                w[g] = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * g)), swap);
            } else {
                // At g = 4, w[0] still holds words 0-3 and is replaced by words 16-19. The align
                // picks words 9-12, the t - 7 terms of the portable schedule.
                __m128i next = _mm_sha256msg1_epu32(w[g & 3], w[(g - 3) & 3]);
                next = _mm_add_epi32(next, _mm_alignr_epi8(w[(g - 1) & 3], w[(g - 2) & 3], 4));
                w[g & 3] = _mm_sha256msg2_epu32(next, w[(g - 1) & 3]);
            }
            __m128i msg = _mm_add_epi32(w[g & 3], _mm_load_si128(reinterpret_cast<const __m128i*>(kRound + 4 * g)));
            // The instruction uses the low two words of msg and returns the new ABEF, while the
            // old ABEF serves as the new CDGH. The registers therefore swap roles, and the second
            // call, fed the upper two words, swaps them back.
            state1 = _mm_sha256rnds2_epu32(state1, state0, msg);
            msg = _mm_shuffle_epi32(msg, 0x0E);
            state0 = _mm_sha256rnds2_epu32(state0, state1, msg);
        }
        state0 = _mm_add_epi32(state0, abef);
        state1 = _mm_add_epi32(state1, cdgh);
    }

    tmp = _mm_shuffle_epi32(state0, 0x1B);
    state1 = _mm_shuffle_epi32(state1, 0xB1);
    state0 = _mm_blend_epi16(tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8(state1, tmp, 8);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), state0);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), state1);
}

bool have_extensions() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Saved before the next query overwrites c. SSSE3 and SSE4.1 are checked too because the byte
    // shuffle, align and blend need them.
    const bool sse = (c & bit_SSSE3) && (c & bit_SSE4_1);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return sse && (b & bit_SHA);
}
#endif

using CompressFn = void (*)(std::uint32_t*, const std::uint8_t*, std::size_t);

CompressFn pick_compress() {
#if defined(__x86_64__)
    if (have_extensions()) return compress_extensions;
#endif
    return compress_portable;
}

} // namespace

Sha256::Sha256() : Sha256(nullptr) {}

Sha256::Sha256(BlockFn blocks) : blocks_(blocks) {
    // A function-local static is initialised once even with concurrent callers, so the processor
    // is queried a single time.
    static const CompressFn best = pick_compress();
    if (!blocks_) blocks_ = best;
    std::memcpy(hash_, kInitial, sizeof hash_);
}

void Sha256::update(std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t n = bytes.size();
    if (n == 0) return;
    total_ += n;
    // Held bytes come first in the message, so their block is completed before new input is hashed
    // directly. With 10 held and 150 arriving, 54 complete the block, 64 are hashed in place and
    // 32 are kept.
    if (buffered_ > 0) {
        const std::size_t take = std::min(n, sizeof block_ - buffered_);
        std::memcpy(block_ + buffered_, p, take);
        buffered_ += take;
        p += take;
        n -= take;
        if (buffered_ < sizeof block_) return;
        blocks_(hash_, block_, 1);
        buffered_ = 0;
    }
    if (n >= 64) {
        blocks_(hash_, p, n / 64);
        p += n / 64 * 64;
        n %= 64;
    }
    if (n > 0) std::memcpy(block_, p, n);
    buffered_ = n;
}

// Padding is hashed into hash_ and nothing is reset, so the object must not be updated or finished
// again.
Sha256Digest Sha256::finish() {
    const std::uint64_t bits = total_ * 8;
    std::uint8_t tail[128] = {};
    std::memcpy(tail, block_, buffered_);
    tail[buffered_] = 0x80;
    // The 0x80 byte and the 8-byte length must fit after the held bytes: 55 held fill one block
    // exactly, 56 need a second.
    const std::size_t length = buffered_ + 1 + 8 <= 64 ? 64 : 128;
    for (int i = 0; i < 8; ++i) tail[length - 1 - i] = static_cast<std::uint8_t>(bits >> (8 * i));
    blocks_(hash_, tail, length / 64);
    Sha256Digest digest;
    for (int i = 0; i < 8; ++i) {
        digest[4 * i] = static_cast<std::uint8_t>(hash_[i] >> 24);
        digest[4 * i + 1] = static_cast<std::uint8_t>(hash_[i] >> 16);
        digest[4 * i + 2] = static_cast<std::uint8_t>(hash_[i] >> 8);
        digest[4 * i + 3] = static_cast<std::uint8_t>(hash_[i]);
    }
    return digest;
}

Sha256Digest sha256(std::span<const std::uint8_t> bytes) {
    Sha256 state;
    state.update(bytes);
    return state.finish();
}

// Passing the function explicitly skips the processor check, so the portable loop runs on every
// machine.
Sha256Digest sha256_portable(std::span<const std::uint8_t> bytes) {
    Sha256 state(compress_portable);
    state.update(bytes);
    return state.finish();
}

std::string sha256_hex(std::span<const std::uint8_t> bytes) { return to_hex(sha256(bytes)); }

} // namespace torv
