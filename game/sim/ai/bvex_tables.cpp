/*
 * Turns a record of counted experience into three skill factors for a driver. Weights and base and
 * slope pairs are loaded from the program's data; a performance value picks one of eight classes,
 * and counters of nearby classes are averaged into a progress figure. blend then turns progress
 * into each factor.
 */
#include "game/sim/ai/bvex_tables.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"

#include <algorithm>
#include <cstring>

namespace kelv::sim::ai {

using torv::ee::F;

namespace {

constexpr std::uint32_t kTable = 0x623E40u;
constexpr F kClassLow{0x3EB33333u};
constexpr F kClassSpan{0x3F0CCCCCu};
using torv::ee::constants::kOne;
using torv::ee::constants::kEight;
using torv::ee::constants::kHundred;
using torv::ee::constants::kThousand;

} // namespace

// The caller must supply at least as many bytes as the record holds.
BVexRecord BVexRecord::from_bytes(const std::uint8_t* bytes) {
    BVexRecord r;
    std::memcpy(r.bytes.data(), bytes, r.bytes.size());
    return r;
}

BVexTables BVexTables::load(const Program& program) {
    BVexTables t;
    if (!program.full_game) return t;
    auto at = [&](std::uint32_t k) { return program.b(kTable + k); };
    // Byte 0 becomes a 0 or 1 switch, bytes 1 to 8 the class weights and bytes 9 to 14 three base
    // and slope pairs.
    t.bytes[0] = at(8) != 0 ? 1 : 0;
    for (std::uint32_t k = 0; k < 8; ++k) t.bytes[1 + k] = at(k);
    for (std::uint32_t k = 0; k < 6; ++k) t.bytes[9 + k] = at(10 + k);
    return t;
}

int bvex_class(F value) {
    // Values from about 0.35 to 0.9 spread over the eight classes: 0.7 gives 0.636, times 8 is
    // 5.09, so class 5.
    F t = torv::ee::div(value - kClassLow, kClassSpan);
    if (t < F{}) return 0;
    if (t > kOne) t = kOne;
    if ((t.bits & 0x7F800000u) == 0) return 0;
    // The top value gives 8, which the cap returns to the last class.
    return std::min(torv::ee::to_int(t * kEight), 7);
}

// Base 80, slope 20 and progress 500 give 0.8 + 0.2 * 0.5 = 0.9.
F blend(std::uint8_t base, std::int8_t slope, std::uint32_t progress) {
    const F b = torv::ee::div(torv::ee::from_int(base), kHundred);
    const F s = torv::ee::div(torv::ee::from_int(slope), kHundred);
    const F p = torv::ee::div(torv::ee::from_int(static_cast<std::int32_t>(progress)), kThousand);
    return b + (s * p);
}

std::optional<std::array<F, 3>> bvex_skill(const BVexTables& tables, const BVexRecord& record, F value, bool course) {
    if (tables.bytes[0] != 1) return std::nullopt;
    const int c = bvex_class(value);
    std::uint32_t s1 = 0, s2 = 0, s3 = 0, w = 0;
    // The window is cut at the ends: class 1 reads classes 0 to 5.
    for (int k = std::max(0, c - 4); k <= std::min(7, c + 4); ++k) {
        const std::uint32_t weight = tables.bytes[static_cast<std::size_t>(1 + k)];
        const auto i = static_cast<std::size_t>(k);
        s1 += std::min<std::uint32_t>(record.counter(i), 1024) * weight;
        s2 += std::min<std::uint32_t>(record.counter(8 + i), 1024) * weight;
        s3 += std::min<std::uint32_t>(record.counter(16 + i), 256) * weight;
        w += weight;
    }
    auto mean = [w](std::uint32_t s, std::uint32_t top) {
        // Full counters give 700 and half-full ones 350. Eight capped counters at weight 255 keep
        // the product within 32 bits.
        return w == 0 ? 0u : std::min<std::uint32_t>((700u * s) / (top * w), 700u);
    };
    const std::uint32_t m1 = mean(s1, 1024), m2 = mean(s2, 1024), m3 = mean(s3, 256);
    std::uint32_t o1 = 300, o2 = 300;
    if (course) {
        // Two neighbouring classes share a course byte, which replaces the fixed 300: 255 gives
        // 300, 51 gives 60.
        const auto j = static_cast<std::size_t>(c / 2);
        o1 = record.bytes[49 + 2 * j] * 300u / 255u;
        o2 = record.bytes[57 + 2 * j] * 300u / 255u;
    }
    auto slope = [&](std::size_t at) { return static_cast<std::int8_t>(tables.bytes[at]); };
    return std::array<F, 3>{blend(tables.bytes[9], slope(10), o1 + m1), blend(tables.bytes[11], slope(12), o1 + m2),
                            blend(tables.bytes[13], slope(14), o2 + m3)};
}

} // namespace kelv::sim::ai
