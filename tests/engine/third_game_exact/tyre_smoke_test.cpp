// Tyre smoke: the thresholds that draw nothing, the six draws of an accepted request in
// their order, the shade base, the rate's range, the saturating conversions of any number
// pattern, the short block's error, and every field checked bit for bit against the plain
// form of the formulas on random requests.

#include "engine/third_game_exact/tyre_smoke.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

using namespace torv::sim::exact;
using torv::ee::F;
using torv::ee::from_host;
namespace ee = torv::ee;

// Long enough for the sixteen 68-byte entries from 1232 up to 2320 and for the shade base word at
// 2320, with some bytes to spare.
constexpr std::size_t kBlock = 2540;

// Stores a word low byte first, the order rd32 reads back: 0x3F800000 becomes 00 00 80 3F. The
// index isn't checked, so at + 3 must lie inside the vector.
void put(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
}
std::uint32_t bits(float f) { return from_host(f).bits; }

// Owns the data that the code under test sees through view(). Tests change words here between
// calls to move one entry or the shade base at a time.
struct Tables {
    std::vector<std::uint8_t> env0 = std::vector<std::uint8_t>(kBlock, 0);
    std::array<std::uint32_t, 16> kinds{};
    std::array<F, 8> scales{};

    Tables() {
        // Spreads the sixteen surface values over the three entries filled below, so any surface
        // reaches an entry with a usable threshold.
        for (std::uint32_t k = 0; k < 16; ++k) kinds[k] = k % 3;
        // Eight scales from 0.5 to 2.25 in steps of 0.25, all different, so a wrong index shows in
        // the intensity.
        for (std::size_t j = 0; j < 8; ++j) scales[j] = from_host(0.5f + 0.25f * static_cast<float>(j));
        for (std::size_t k = 0; k < 3; ++k) {
            const std::size_t e = 1232 + 68 * k;
            put(env0, e + 0, bits(0.9f));
            put(env0, e + 4, bits(0.6f + 0.1f * static_cast<float>(k)));
            put(env0, e + 8, bits(0.3f));
            put(env0, e + 12, bits(0.05f));
            put(env0, e + 16, bits(1.5f));
            put(env0, e + 24, bits(2.0f));
            put(env0, e + 48, bits(0.25f));
            // This word is an integer, not a float: 0, 3 and 6 for the three entries, so the zero
            // case is covered too.
            put(env0, e + 64, static_cast<std::uint32_t>(3 * k));
        }
        put(env0, 2320, bits(0.4f));
    }
    // Hands out pointers into this object, so the Tables must outlive the view; the tests take a
    // new view for each call.
    SmokeTables view() const { return {env0, &kinds, &scales}; }
    std::uint32_t word(std::size_t k, std::size_t at) const { return torv::rd32(env0, 1232 + 68 * k + at); }
};

TyreEffect request(float smoke) {
    TyreEffect e;
    e.wheel = 3;
    // Only the low four bits choose the kind: 0x11 & 15 = 1, and kinds[1] is 1. Tests that alter
    // the entry at 1232 + 68 rely on this.
    e.surface = 0x11; // kind 1
    e.x = from_host(1.5f);
    e.ground = from_host(0.25f);
    e.z = from_host(-4.0f);
    e.ground_attr = from_host(0.5f);
    e.normal = {from_host(0.1f), from_host(0.99f), from_host(-0.05f)};
    e.plane_d = from_host(0.3f);
    e.smoke = from_host(smoke);
    return e;
}

// The formulas as the race states them, one console operation a line.
SmokePuff plain(const Tables& t, int car, const TyreEffect& e, torv::Vu0Random& random) {
    const std::size_t k = t.kinds[e.surface & 15];
    const F one{0x3F800000u};
    SmokePuff p;
    p.car = car;
    p.wheel = static_cast<std::uint32_t>(e.wheel);
    p.kind = static_cast<std::uint8_t>(k);
    // The six draws must stay in this order, since each moves the generator on: scale, variation,
    // angle, rate, variant, tint.
    F r = from_host(random.next());
    const F r8 = ee::mul(r, F{0x41000000u});
    std::int32_t j = ee::to_int(r8);
    // Keeps the index inside the eight scales even if the product reaches 8.
    if (j > 7) j = 7;
    const F y = ee::mul(e.smoke, t.scales[static_cast<std::size_t>(j)]);
    // The scale index fills the low bits and the wheel's lowest bit goes to bit 5: index 3 on
    // wheel 3 gives 3 | 32 = 35.
    p.scale = static_cast<std::uint8_t>(j | ((e.wheel & 1) << 5));
    p.intensity = y;
    const F g{torv::rd32(t.env0, 2320)};
    // Negates by flipping the sign bit, then adds. Each console operation rounds by itself, so
    // regrouping these steps could change the last bit and break the exact comparison.
    const F minus_g = F{g.bits ^ 0x80000000u};
    const F one_less_g = ee::add(one, minus_g);
    const F shaded = ee::mul(e.ground_attr, one_less_g);
    // The shade runs from the base g toward 1 with the ground attribute: 0.5 x (1 - 0.4) + 0.4 =
    // 0.7.
    const F u = ee::add(shaded, g);
    std::uint32_t colour = 0;
    for (std::size_t c = 0; c < 3; ++c) {
        const F cu = ee::mul(F{t.word(k, 4 * c)}, u);
        F x = ee::mul(cu, F{0x43000000u});
        // A negative shade or entry colour must not reach the integer conversion, where it would
        // spill into the bytes of other channels.
        if (ee::compare(x, F{}) < 0) x = F{};
        const F half = ee::add(x, F{0x3F000000u});
        // Capped at 255 for the same reason. With entry 1 and a shade of 0.7 the first channel is
        // 0.9 x 0.7 x 128 + 0.5 = 81.1, stored as 81.
        const std::uint32_t byte = ee::compare(half, F{0x437F0000u}) >= 0 ? 255u : static_cast<std::uint32_t>(ee::to_int(half));
        colour |= byte << (8 * c);
    }
    p.colour = colour;
    p.amount = ee::mul(y, F{t.word(k, 16)});
    r = from_host(random.next());
    const F shifted = ee::add(r, F{0xBE4CCCCDu});
    const F spread = ee::mul(shifted, F{0x3E99999Au});
    const F around = ee::add(one, spread);
    // The draw less 0.2, times 0.3, plus 1 gives a factor from 0.94 to just under 1.24, so an
    // entry value of 2 varies between 1.88 and 2.48.
    p.variation = ee::mul(F{t.word(k, 24)}, around);
    r = from_host(random.next());
    p.angle = ee::mul(r, F{0x43B40000u});
    const F rest = ee::sub(one, y);
    const F weighted = ee::mul(rest, F{t.word(k, 48)});
    // Blends from the entry's word at 48 to 1 as the intensity goes from 0 to 1; above 1 the
    // weight of the entry turns negative.
    p.mix = ee::add(weighted, y);
    r = from_host(random.next());
    const std::uint32_t n = t.word(k, 64);
    // float(n) toward zero; from 2^31 on, half of n converted and doubled keeps the same top bits.
    const F whole = n >= 0x80000000u ? ee::mul(ee::from_int(static_cast<std::int32_t>(n >> 1)), F{0x40000000u})
                                     : ee::from_int(static_cast<std::int32_t>(n));
    // The draw is scaled by the word plus 0.2, so a zero word still varies a little. With n = 3
    // and a draw of 0.5 the rate is 1 + 0.5 x 3.2 = 2.6, stored as 2.6 x 256 = 665.
    const F a = n == 0 ? F{0x3E4CCCCDu} : ee::add(whole, F{0x3E4CCCCDu});
    const F ra = ee::mul(r, a);
    F rate = ee::add(one, ra);
    if (ee::compare(rate, F{0x437F0000u}) >= 0) rate = F{0x437F0000u};
    p.rate = static_cast<std::int16_t>(ee::to_int(ee::mul(rate, F{0x43800000u})));
    r = from_host(random.next());
    p.variant = static_cast<std::int8_t>(ee::to_int(ee::mul(r, F{0x42800000u})));
    r = from_host(random.next());
    const F centred = ee::add(r, F{0xBF000000u});
    const F fifth = ee::mul(centred, F{0x3E4CCCCDu});
    const F lifted = ee::add(fifth, one);
    // The factor lies between 0.9 and 1.1, so the product runs from 115 to 140. The cast keeps the
    // low byte, and 128 is stored as -128.
    p.tint = static_cast<std::int8_t>(ee::to_int(ee::mul(lifted, F{0x43000000u})));
    p.point = {e.x, e.ground, e.z};
    p.normal = {e.normal.x, e.normal.y, e.normal.z};
    p.floor = e.plane_d;
    const F nxx = ee::mul(e.normal.x, e.x);
    const F nzz = ee::mul(e.normal.z, e.z);
    const F sum = ee::add(nxx, nzz);
    const F with_floor = ee::add(sum, e.plane_d);
    const F flipped = F{with_floor.bits ^ 0x80000000u};
    // Solves the ground plane for its height at x and z: -(nx x + nz z + d) / ny. For request()
    // that is -(0.15 + 0.2 + 0.3) / 0.99, about -0.657.
    p.plane_height = ee::div(flipped, e.normal.y);
    return p;
}

// Sets the generator's state directly, as the bits of a float from 1 up to 2. The mantissa must
// fit in 23 bits, or it would change the exponent.
torv::Vu0Random seeded(std::uint32_t mantissa = 0x4CCCCDu) {
    torv::Vu0Random r;
    r.r = 0x3F800000u | mantissa;
    return r;
}

TEST(Smoke, BelowTheSmokeFloorOrTheThresholdNothingIsDrawn) {
    Tables t;
    std::vector<SmokePuff> out;
    struct Case {
        float smoke;
        std::uint32_t threshold;
        bool accepted;
    };
    // Smoke must exceed 0.001; exactly that value is refused. The two neighbouring patterns
    // 0x3C23D709 and 0x3C23D70A pin the least accepted threshold at 0.01, and a denormal or
    // negative threshold is refused as well.
    const Case cases[] = {{0.0009f, bits(0.05f), false}, {0.001f, bits(0.05f), false}, {0.0011f, bits(0.05f), true},
                          {-1.0f, bits(0.05f), false},   {0.0f, bits(0.05f), false},   {0.5f, 0x3C23D709u, false},
                          {0.5f, 0x3C23D70Au, true},     {0.5f, 0x00400000u, false},   {0.5f, bits(-2.0f), false}};
    for (const auto& c : cases) {
        put(t.env0, 1232 + 68 + 12, c.threshold);
        auto r = seeded();
        const std::uint32_t before = r.r;
        out.clear();
        EXPECT_EQ(smoke(t.view(), 0, request(c.smoke), r, out), c.accepted) << c.smoke << " " << c.threshold;
        EXPECT_EQ(out.size(), c.accepted ? 1u : 0u);
        if (!c.accepted) {
            // A refused request must leave the generator untouched, or every later draw would
            // shift.
            EXPECT_EQ(r.r, before);
        }
    }
}

TEST(Smoke, AnAcceptedRequestDrawsExactlySix) {
    Tables t;
    auto r = seeded();
    auto six = seeded();
    for (int i = 0; i < 6; ++i) six.next();
    std::vector<SmokePuff> out;
    ASSERT_TRUE(smoke(t.view(), 2, request(0.5f), r, out));
    EXPECT_EQ(r.r, six.r);
}

TEST(Smoke, MatchesThePlainFormBitForBitOnRandomRequests) {
    // A fixed seed, so a failing index can be run again with the same requests.
    Tables t;
    std::mt19937 gen(312);
    std::uniform_real_distribution<float> any(-3.0f, 3.0f);
    std::uniform_int_distribution<std::uint32_t> word;
    int accepted = 0;
    for (int i = 0; i < 4000; ++i) {
        TyreEffect e = request(0.0f);
        e.wheel = static_cast<std::int32_t>(word(gen));
        e.surface = word(gen);
        e.x = from_host(any(gen) * 50);
        e.z = from_host(any(gen) * 50);
        // Every seventh request takes a raw bit pattern, which reaches huge values and exponents
        // that ordinary floats from -3 to 3 don't.
        e.ground_attr = i % 7 == 0 ? F{word(gen)} : from_host(any(gen));
        e.normal = {from_host(any(gen)), from_host(any(gen)), from_host(any(gen))};
        e.plane_d = from_host(any(gen));
        e.smoke = from_host(std::abs(any(gen)));
        if (i % 5 == 0) {
            // Entry words of any pattern, the rate word up to 2^32 - 1.
            for (std::size_t at : {0u, 4u, 8u, 16u, 24u, 48u, 64u}) put(t.env0, 1232 + 68 * (i % 3) + at, word(gen));
            put(t.env0, 2320, i % 10 == 0 ? word(gen) : bits(any(gen)));
        }
        auto r1 = seeded(word(gen) & 0x7FFFFFu);
        // Both forms start from the same state; comparing the states at the end shows that they
        // drew equally often.
        auto r2 = r1;
        std::vector<SmokePuff> out;
        if (!smoke(t.view(), i, e, r1, out)) continue;
        ++accepted;
        ASSERT_EQ(out.size(), 1u);
        const SmokePuff want = plain(t, i, e, r2);
        ASSERT_EQ(out[0], want) << i;
        EXPECT_EQ(r1.r, r2.r);
    }
    // Refused requests skip the comparison, so this makes sure that enough of them were compared.
    EXPECT_GT(accepted, 2000);
}

TEST(Smoke, AShadeBaseOfOneGivesTheEntrysColour) {
    Tables t;
    // With a base of 1 the attribute is multiplied by 1 - 1 = 0, and the shade is 1 whatever the
    // ground says.
    put(t.env0, 2320, 0x3F800000u);
    for (float attr : {0.0f, 0.7f, -5.0f}) {
        TyreEffect e = request(0.5f);
        e.ground_attr = from_host(attr);
        auto r = seeded();
        std::vector<SmokePuff> out;
        ASSERT_TRUE(smoke(t.view(), 0, e, r, out));
        // 0.9 x 128 + 0.5 = 115.7; 0.7 x 128 + 0.5 = 90.1; 0.3 x 128 + 0.5 = 38.9
        EXPECT_EQ(out[0].colour, 115u | 90u << 8 | 38u << 16) << attr;
    }
}

TEST(Smoke, AZeroRateWordGivesARateFrom256To307) {
    Tables t;
    put(t.env0, 1232 + 68 + 64, 0);
    int low = 1 << 20, high = 0;
    // Walks the state's mantissa in 257 even steps, so the draws spread over their range. The
    // limits follow from 1 x 256 and 1.2 x 256 = 307.2.
    for (std::uint32_t m = 0; m < 0x7FFFFFu; m += 0x7FFFu) {
        auto r = seeded(m);
        std::vector<SmokePuff> out;
        ASSERT_TRUE(smoke(t.view(), 0, request(0.5f), r, out));
        low = std::min<int>(low, out[0].rate);
        high = std::max<int>(high, out[0].rate);
    }
    EXPECT_GE(low, 256);
    EXPECT_LE(high, 307);
    EXPECT_GT(high, 300);
    // A huge word caps t at 255: 255 x 256 does not fit 16 bits and wraps.
    put(t.env0, 1232 + 68 + 64, 0xFFFFFFFFu);
    auto r = seeded(0x7FFFFFu);
    std::vector<SmokePuff> out;
    ASSERT_TRUE(smoke(t.view(), 0, request(0.5f), r, out));
    // The cast wraps 65280 to 65280 - 65536 = -256.
    EXPECT_EQ(out[0].rate, static_cast<std::int16_t>(65280));
}

TEST(Smoke, UnsignedWordsConvertTowardZeroKeepingTheirTopBits) {
    // 0x1FFFFFF has 25 bits and a float keeps 24, so the last one is dropped; rounding to nearest
    // would carry up to 0x4C000000. Likewise 0xFFFFFFFF must stay below 2^32.
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {
        {0u, 0u}, {1u, 0x3F800000u}, {3u, 0x40400000u}, {0xFFFFFFu, 0x4B7FFFFFu}, {0x1FFFFFFu, 0x4BFFFFFFu},
        {0x80000000u, 0x4F000000u}, {0xFFFFFFFFu, 0x4F7FFFFFu}};
    for (const auto& [n, want] : cases) EXPECT_EQ(unsigned_float(n).bits, want) << n;
}

TEST(Smoke, ABlockTooShortForTheEntryOrTheShadeBaseIsAFormatError) {
    Tables t;
    std::vector<SmokePuff> out;
    auto r = seeded();
    t.kinds[1] = 20; // 1232 + 68 x 20 lies past 2540
    try {
        smoke(t.view(), 0, request(0.5f), r, out);
        FAIL();
    } catch (const torv::FormatError& e) {
        EXPECT_STREQ(e.what(), "read past end of buffer");
    }
    Tables shortened;
    // The shade base takes bytes 2320 to 2323 and needs 2324 in all. Entry 1 still fits, so only
    // this read can fail.
    shortened.env0.resize(2323);
    EXPECT_THROW(smoke(shortened.view(), 0, request(0.5f), r, out), torv::FormatError);
    EXPECT_TRUE(out.empty());
    // In 32 bits 68 x 0xFFFFFFFF wraps to -68, and 1232 - 68 = 1164 would lie inside the block, so
    // the offset has to be worked out in a wider type.
    t.kinds[1] = 0xFFFFFFFFu; // no wrap past the check
    EXPECT_THROW(smoke(t.view(), 0, request(0.5f), r, out), torv::FormatError);
}

} // namespace
