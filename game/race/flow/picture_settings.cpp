/*
 * Turns picture settings into a colour grade by way of a correction. The menu numbers are scaled
 * to an exposure, a contrast, a saturation and a colour temperature, screen_correction makes
 * gammas and a white level of them, and correction_grade packs those with a level table. A table
 * comes from a small shared cache or is computed as exp(ln(x) / gamma) with the series below. The
 * order of the arithmetic is part of the result: regrouping a sum or replacing a division by a
 * product can change the last bit and so a table byte.
 */
#include "game/race/flow/picture_settings.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>

namespace kelv::race {
namespace {

using torv::ee::F;
using torv::ee::add;
using torv::ee::div;
using torv::ee::from_host;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

using torv::ee::constants::kOne;
constexpr F kLn2 = 0x3F317217u;       // 0.6931471
constexpr F kLog2e = 0x3FB8AA3Bu;     // 1.442695
using torv::ee::constants::kHalf;
// Factors of r^2 to r^8 in exp's series, 1/2, 1/6, 1/24 and on to 1/40320, cut off rather than
// rounded to nearest. Writing 1.0f / 6 for kC3 would give 0x3E2AAAAB, one bit higher.
constexpr F kC2 = kHalf; // 0.5
constexpr F kC3 = 0x3E2AAAAAu;
constexpr F kC4 = 0x3D2AAAAAu;
constexpr F kC5 = 0x3C088888u;
constexpr F kC6 = 0x3AB60B60u;
constexpr F kC7 = 0x39500D00u;
constexpr F kC8 = 0x37D00D00u;
constexpr F kKelvinScale = 0x3E4CCCCCu;   // 0.19999999
using torv::ee::constants::kTenth;
constexpr F kContrastScale = kTenth; // 0.099999994
constexpr F kOne255th = 0x3B808080u;      // 0.003921568

F whole(std::int32_t v) { return from_int(v); }

// A console result carried in a host float, pattern unchanged.
float carry(F v) { return std::bit_cast<float>(v.bits); }

// The logarithm's numerator over its denominator for a mantissa m in [1, 2).
F ln_fraction(F m, bool divide_directly) {
    // The powers are built from these particular products because another grouping, such as m * m3
    // for m4, may round differently. At m = 1 the numerator's terms cancel to 0; at m = 2 the
    // quotient is 34997 / 50490, about 0.693147.
    const F m2 = mul(m, m);
    const F m3 = mul(m, m2);
    const F m4 = mul(m2, m2);
    const F m5 = mul(m2, m3);
    F d = add(whole(30), mul(whole(750), m));
    d = add(d, mul(whole(3000), m2));
    d = add(d, mul(whole(3000), m3));
    d = add(d, mul(whole(750), m4));
    d = add(d, mul(whole(30), m5));
    F n = sub(whole(-137), mul(whole(1625), m));
    n = sub(n, mul(whole(2000), m2));
    n = add(n, mul(whole(2000), m3));
    n = add(n, mul(whole(1625), m4));
    n = add(n, mul(whole(137), m5));
    // Multiplying by the reciprocal rounds twice and dividing rounds once, so the two forms can
    // differ in the last bit and are not interchangeable.
    return divide_directly ? div(n, d) : mul(n, div(kOne, d));
}

// Splits x into 2^e * m and returns e * ln 2 + ln m. For 0.25 the exponent field is 125, so e =
// -2, m = 1 and the result is about -1.386. Zero needs no special case: its field of 0 gives e =
// -127 and m = 1, hence about -88.03.
F ln(F x) {
    const std::int32_t field = static_cast<std::int32_t>(torv::ee::exponent_field(x));
    const F e = whole(field - 127);
    const F m = (x.bits & ~0x7F800000u) | 0x3F800000u;
    return add(mul(e, kLn2), ln_fraction(m, false));
}

// ln(2) as screen_correction works it: e = 1, m = 1, the numerator divided directly.
F ln2_of_screen() { return add(mul(whole(1), kLn2), ln_fraction(kOne, true)); }

// Puts k + 127 straight into the exponent field, so k = 1 gives 0x40000000. The field is capped at
// 255 to stay out of the sign bit; k must be at least -127, which exp ensures by returning first
// for smaller values.
F power_of_two(std::int32_t k) {
    const std::int64_t field = std::min<std::int64_t>(std::int64_t{k} + 127, 255);
    return static_cast<std::uint32_t>(field) << 23;
}

// The series and its scaling by 2^k; levels_order picks correction_levels' order of terms.
F exp(F y, bool levels_order) {
    const F q = mul(y, kLog2e);
    // Truncation leaves r with the sign of y and a size below about ln 2. For y = -1, q is about
    // -1.4427, k = -1 and r about -0.3069; the series gives 0.7358, and halving it gives 0.3679.
    const std::int32_t k = torv::ee::to_int(q);
    const F r = sub(y, mul(from_int(k), kLn2));
    const F r2 = mul(r, r);
    const F r3 = mul(r, r2);
    const F r4 = mul(r2, r2);
    const F r5 = mul(r2, r3);
    const F r6 = mul(r3, r3);
    const F r7 = mul(r3, r4);
    const F r8 = mul(r4, r4);
    // The levels order starts from r and adds the 1 last, the other starts from 1 + r. The sums
    // round at different points, so callers must keep to their own order.
    F s = levels_order ? mul(r, kOne) : add(kOne, r);
    s = add(s, mul(r2, kC2));
    s = add(s, mul(r3, kC3));
    s = add(s, mul(r4, kC4));
    s = add(s, mul(r5, kC5));
    s = add(s, mul(r6, kC6));
    s = add(s, mul(r7, kC7));
    s = add(s, mul(r8, kC8));
    if (levels_order) s = add(s, mul(kOne, kOne));
    // These results are too small for a normal exponent field. They become zero here, before
    // power_of_two could be handed a negative field.
    if (k < -127) return 0u;
    if (k == -127) return s.bits & torv::ee::kSignBit;
    return mul(s, power_of_two(k));
}

struct CacheEntry {
    std::array<std::uint32_t, 6> inputs{};
    LevelTable table{};
};

struct LevelCache {
    std::mutex mutex;
    std::array<CacheEntry, 4> entries{};
    // Slot the next store overwrites, going round the four. A hit does not move it, so eviction
    // follows the order of storing, not of use.
    int next = 0;
    int count = 0;
};

// Initialising a function-local static is thread-safe, so threads making their first call together
// get the same cache.
LevelCache& level_cache() {
    // Made on first use and kept to the end of the program, past every static destructor.
    static LevelCache* cache = new LevelCache;
    return *cache;
}

LevelTable compute_levels(const std::array<float, 3>& gammas, float black, float white, float out_max) {
    LevelTable table{};
    const F b = from_host(black);
    const F w = from_host(white);
    // With black equal to white the factor is 0 rather than a division by zero, so x is 0 for
    // inputs above black, and a gamma of 1 gives level 0 there.
    const F inv_range = b == w ? F{0u} : div(kOne, sub(w, b));
    std::array<F, 3> inv_gamma{};
    for (int j = 0; j < 3; ++j) {
        const F g = from_host(gammas[static_cast<std::size_t>(j)]);
        // Zero and negative gammas divide by zero: the largest console value.
        inv_gamma[static_cast<std::size_t>(j)] = g > F{0u} ? div(kOne, g) : F{torv::ee::kMaxMagnitude};
    }
    // Holding the limit within 0..255 is what keeps the later cast to a byte in range.
    F limit = from_host(out_max);
    if (limit <= F{0u}) limit = 0u;
    else if (limit > whole(255)) limit = whole(255);
    for (int i = 0; i < 256; ++i) {
        const F v = i == 0 ? F{0u} : mul(whole(i), kOne255th);
        // Skipped entries stay 0 from the table's initialisation. With black 0.5, input 127
        // (0.498) is skipped and 128 (0.502) is the first one worked.
        if (b >= v) continue;
        F x = mul(sub(v, b), inv_range);
        // Inputs beyond white saturate: with black 0 and white 0.5, input 200 gives x of about
        // 1.57, taken as 1. The test is on the magnitude, so x below -1 also becomes 1.
        if (F{x.bits & torv::ee::kMaxMagnitude} > kOne) x = kOne;
        const F l = ln(x);
        for (int j = 0; j < 3; ++j) {
            // One logarithm serves the three channels. With black 0, white 1 and gamma 2, input 64
            // has x = 0.251, whose root 0.501 times 255 is 127.75, stored as 127.
            const F p = exp(mul(l, inv_gamma[static_cast<std::size_t>(j)]), true);
            F o = mul(p, whole(255));
            if (o < F{0u}) o = 0u;
            if (limit < o) o = limit;
            table[static_cast<std::size_t>(3 * i + j)] = static_cast<std::uint8_t>(torv::ee::to_int(o));
        }
    }
    return table;
}

float clamp_unit(float v) { return std::clamp(v, -1.0f, 1.0f); }

} // namespace

PictureSettings PictureSettings::of(const menu::PictureNumbers& numbers) {
    // Filled by position, so reordering the struct's fields would silently swap settings.
    return PictureSettings{numbers[0], numbers[1], numbers[2], numbers[3]};
}

// Brightness 10 is one stop, contrast 5 becomes 3, saturation -10 becomes 0 and 0 becomes 1, and
// white step 5 becomes 6500 kelvin. A saturation of 5 leaves here as 1.5; correction_grade later
// stores it as 1.
PictureSettings::Correction PictureSettings::correction() const {
    const F a = div(whole(brightness), whole(10));
    const F b = div(mul(whole(std::clamp(contrast, -5, 5)), whole(3)), whole(5));
    const F s = div(add(whole(saturation), whole(10)), whole(10));
    const F k = add(div(mul(whole(std::clamp(white_step, -5, 5)), whole(2000)), whole(10)), whole(5500));
    return screen_correction(carry(a), carry(b), carry(s), carry(k));
}

PostGrade PictureSettings::grade() const {
    const Correction c = correction();
    return correction_grade(c.gammas(), 0.0f, c.white, c.saturation, 255.0f);
}

PictureSettings::Correction screen_correction(float exposure, float contrast, float saturation, float kelvin) {
    const F x = from_host(exposure);
    const F z = torv::ee::is_zero(x) ? kOne : exp(mul(x, ln2_of_screen()), false);
    // At 6500 kelvin t is about 0.1, so red's gamma is scaled by 0.9 and blue's by 1.1. Contrast 3
    // lowers white to about 0.7, which brightens the picture by reaching full output sooner.
    const F t = div(mul(sub(from_host(kelvin), whole(5500)), kKelvinScale), whole(2000));
    PictureSettings::Correction c;
    c.gamma_r = carry(mul(z, sub(kOne, t)));
    c.gamma_g = carry(z);
    c.gamma_b = carry(mul(z, add(kOne, t)));
    c.white = carry(sub(kOne, mul(from_host(contrast), kContrastScale)));
    c.saturation = saturation;
    return c;
}

PictureSettings::Correction photo_filter(const PictureSettings::Correction& c, int filter) {
    PictureSettings::Correction out = c;
    if (filter == 1 || filter == 4) {
        // Filter 1 uses the row of ones. Filter 4 uses about 1.5, 0.95 and 0.6; a larger gamma
        // lifts mid levels, so red rises and blue falls.
        static constexpr std::array<std::array<std::uint32_t, 3>, 2> kGammaScale{
            {{0x3F800000u, 0x3F800000u, 0x3F800000u}, {0x3FC00000u, 0x3F733333u, 0x3F199999u}}};
        const auto& row = kGammaScale[filter == 4 ? 1 : 0];
        out.gamma_r = carry(mul(from_host(c.gamma_r), row[0]));
        out.gamma_g = carry(mul(from_host(c.gamma_g), row[1]));
        out.gamma_b = carry(mul(from_host(c.gamma_b), row[2]));
        out.white = carry(from_host(c.white));
        out.saturation = carry(mul(from_host(c.saturation), filter == 4 ? F{0x3E999999u} : F{0x3F199999u}));
    } else if (filter == 2) {
        out.saturation = 0.0f;
    }
    return out;
}

PostGrade correction_grade(const std::array<float, 3>& gammas, float black, float white, float saturation, float out_max) {
    PostGrade g;
    // Tested on the saturation before its clamp, so 1.5 enables the grade although 1 is stored.
    // The table is filled in either case.
    g.enabled = out_max < 255.0f || saturation != 1.0f || white != 1.0f || black != 0.0f || gammas[0] != 1.0f ||
                gammas[1] != 1.0f || gammas[2] != 1.0f;
    g.black = black;
    g.white = white;
    g.curve = {0.5f, 0.5f, 0.5f};
    g.saturation = clamp_unit(saturation);
    g.table_enabled = 1;
    const LevelTable table = correction_levels(gammas, black, white, out_max);
    for (std::size_t i = 0; i < 256; ++i)
        for (std::size_t j = 0; j < 3; ++j) g.table[i][j] = table[3 * i + j];
    return g;
}

LevelTable correction_levels(const std::array<float, 3>& gammas, float black, float white, float out_max) {
    const std::array<std::uint32_t, 6> key{std::bit_cast<std::uint32_t>(gammas[0]), std::bit_cast<std::uint32_t>(gammas[1]),
                                           std::bit_cast<std::uint32_t>(gammas[2]), std::bit_cast<std::uint32_t>(black),
                                           std::bit_cast<std::uint32_t>(white), std::bit_cast<std::uint32_t>(out_max)};
    LevelCache& cache = level_cache();
    {
        const std::lock_guard lock(cache.mutex);
        // The bound by count matters: an unfilled slot holds six zero patterns, which is also the
        // key of six 0.0 inputs. The table is copied out before the lock is released, since a
        // later store may overwrite the slot.
        for (int i = 0; i < cache.count; ++i)
            if (cache.entries[static_cast<std::size_t>(i)].inputs == key) return cache.entries[static_cast<std::size_t>(i)].table;
    }
    const LevelTable table = compute_levels(gammas, black, white, out_max);
    const std::lock_guard lock(cache.mutex);
    CacheEntry& slot = cache.entries[static_cast<std::size_t>(cache.next)];
    slot.inputs = key;
    slot.table = table;
    // After four stores next is back at 0 and count stays 4, so the fifth replaces slot 0. Both
    // fours must match the size of entries.
    cache.next = (cache.next + 1) % 4;
    cache.count = std::min(cache.count + 1, 4);
    return table;
}

namespace detail {

std::uint32_t console_ln(std::uint32_t x) { return ln(x).bits; }
std::uint32_t console_exp_levels(std::uint32_t y) { return exp(y, true).bits; }

std::vector<std::array<std::uint32_t, 6>> level_cache_inputs() {
    LevelCache& cache = level_cache();
    const std::lock_guard lock(cache.mutex);
    std::vector<std::array<std::uint32_t, 6>> out;
    // Once the slots have wrapped, slot order is no longer age order: after a fifth store the
    // newest key comes first.
    for (int i = 0; i < cache.count; ++i) out.push_back(cache.entries[static_cast<std::size_t>(i)].inputs);
    return out;
}

} // namespace detail

} // namespace kelv::race
