// The driver's level and pitch terms against a plain transcription of their rules, one
// operation a line in the rules' order, over 100,000 seeded voices whose members lie within
// and beyond their ranges. Products and sums wrap in 32 bits as the console's registers do.

#include "game/sound/sound_driver.h"
#include "game/sound/voice_levels.h"
#include "game/sound/vx4_bank.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace kelv::audio {
namespace {

using Voice = SoundDriver::Voice;

// The unsigned casts keep the low 32 bits and C++20 reads them back as two's complement, so
// 2147483648 becomes -2147483648 without signed overflow.
std::int32_t wrap(std::int64_t x) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(static_cast<std::uint64_t>(x))); }

// Rounds toward minus infinity, as an arithmetic shift right by two does.
std::int32_t floor_quarter(std::int32_t b) {
    std::int64_t q = b / 4;
    // C++ division truncates toward zero, which is one too high for a negative value with a
    // remainder: -5 / 4 gives -1, and this step makes it -2.
    if (b % 4 != 0 && b < 0) q = q - 1;
    return static_cast<std::int32_t>(q);
}

// The pan table: c is the pan clamped to 0..127.
void plain_pan(std::int32_t pan, std::int32_t& left, std::int32_t& right) {
    std::int32_t c = pan;
    if (c < 0) c = 0;
    if (c > 127) c = 127;
    if (c < 64) {
        left = 127;
        // Hard left needs its own case, since 2 * c - 2 would give -2 here.
        if (c == 0) right = 0;
        else if (c <= 48) right = 2 * c - 2;
        else right = c + 47;
    } else if (c == 64) {
        left = 120;
        right = 120;
    } else {
        // The left gain mirrors the right one about 64: pan 80 gives left 94 just as pan 48 gives
        // right 94.
        if (c < 80) left = 175 - c;
        else left = 254 - 2 * c;
        right = 127;
    }
}

// Bits are dropped after each factor, so merging or reordering the steps changes the result. With
// tone_level 16129, level and kind_volume 16383, the next three factors 127 and centred pans, g
// becomes 16128, then 16127; the gain of 120 makes 15238, and a left of 16383 gives 15237.
void plain_levels(const Voice& v, std::int32_t kind_volume, bool mono, std::int32_t& out_left, std::int32_t& out_right) {
    std::int32_t g = wrap(static_cast<std::int64_t>(v.tone_level) * v.level);
    // A shift rounds negative values down while the divisions by 127 truncate toward zero: -1 >>
    // 14 stays -1, but -1 / 127 is 0.
    g = g >> 14;
    g = wrap(static_cast<std::int64_t>(g) * kind_volume);
    g = g >> 14;
    g = wrap(static_cast<std::int64_t>(g) * v.volume);
    g = g / 127;
    g = wrap(static_cast<std::int64_t>(g) * v.expression);
    g = g / 127;
    g = wrap(static_cast<std::int64_t>(g) * v.velocity);
    g = g / 127;
    std::int32_t pan = wrap(static_cast<std::int64_t>(v.pan_a) + v.pan_b);
    pan = wrap(static_cast<std::int64_t>(pan) + v.pan_c);
    // Three centred pans of 64 add up to 192, and taking off 128 brings them back to the centre,
    // 64.
    pan = wrap(static_cast<std::int64_t>(pan) - 128);
    std::int32_t gain_left = 0, gain_right = 0;
    plain_pan(pan, gain_left, gain_right);
    std::int32_t l = wrap(static_cast<std::int64_t>(gain_left) * g);
    l = l / 127;
    l = wrap(static_cast<std::int64_t>(l) * v.left);
    l = l >> 14;
    // A side factor of 32767 nearly doubles the level, so 15238 would reach 30475 without this
    // limit.
    if (l > 16383) l = 16383;
    if (l < -16384) l = -16384;
    std::int32_t r = wrap(static_cast<std::int64_t>(gain_right) * g);
    r = r / 127;
    r = wrap(static_cast<std::int64_t>(r) * v.right);
    r = r >> 14;
    if (r > 16383) r = 16383;
    if (r < -16384) r = -16384;
    if (mono) {
        // Absolute values keep sides of opposite sign from cancelling. Two sides at -16384 give
        // 16384, one above the stereo limit.
        std::int32_t both = (l < 0 ? -l : l) + (r < 0 ? -r : r);
        both = both >> 1;
        l = both;
        r = both;
    }
    out_left = l;
    out_right = r;
}

// The float product truncated toward zero; NaN gives 0 and values past the range its limit.
std::int32_t plain_truncate(float x) {
    // The three tests must come before the cast, because converting NaN or an out-of-range float
    // to an integer is undefined in C++.
    if (std::isnan(x)) return 0;
    if (x >= 2147483648.0f) return std::numeric_limits<std::int32_t>::max();
    if (x <= -2147483648.0f) return std::numeric_limits<std::int32_t>::min();
    return static_cast<std::int32_t>(x);
}

std::uint16_t plain_pitch(const Voice& v) {
    std::int32_t b = wrap(static_cast<std::int64_t>(v.bend) - 64);
    b = wrap(static_cast<std::int64_t>(b) * v.bend_range);
    std::int32_t bend_term = 0;
    // Music truncates toward zero and the other kinds round down, so b = -5 gives -1 for music and
    // -2 for an effect.
    if (v.kind == SoundDriver::Kind::music) bend_term = b / 4;
    else bend_term = floor_quarter(b);
    // Offsets count sixteenths of a semitone: a glide of 12 becomes 16, one whole semitone.
    const float glide = v.glide * 1.3333334f;
    const std::int32_t glide_term = plain_truncate(glide);
    std::int32_t offset = wrap(static_cast<std::int64_t>(v.fine) + v.note);
    offset = wrap(static_cast<std::int64_t>(offset) + glide_term);
    offset = wrap(static_cast<std::int64_t>(offset) - v.center);
    offset = wrap(static_cast<std::int64_t>(offset) + bend_term);
    const std::int64_t p = sound::pitch_for_offset(offset);
    const std::int64_t product = static_cast<std::int64_t>(v.pitch_scale) * p;
    // A negative product takes the ceiling, not 0.
    std::int64_t q = 0x3FFF;
    if (product >= 0) q = product >> 12;
    // For q = 4096 the estimate below is 4458, which the mixer turns into 4095, so the search
    // settles on 4459.
    if (q > 0x3FFF) q = 0x3FFF;
    // The smallest game pitch that the mixer turns into at least chip pitch q.
    std::int64_t n = (q * 4096) / 3763;
    while (n > 0 && ((n - 1) * 3763) / 4096 >= q) n = n - 1;
    while ((n * 3763) / 4096 < q) n = n + 1;
    if (n > 65535) n = 65535;
    return static_cast<std::uint16_t>(n);
}

class Members : public test::EeRandom {
public:
    using EeRandom::EeRandom;
    // Within lo..hi mostly; otherwise an edge just past the range, a limit, or any value.
    std::int32_t in(std::int32_t lo, std::int32_t hi) {
        // Seven of the ten cases fall to the default and stay in range; the other three try the
        // wrapping and clamping paths.
        switch (u(10)) {
        case 0: return static_cast<std::int32_t>(rng_());
        case 1: {
            static constexpr std::int32_t kEdges[] = {std::numeric_limits<std::int32_t>::min(), std::numeric_limits<std::int32_t>::max(), -1, 0};
            return kEdges[u(4)];
        }
        case 2: return u(2) ? lo - 1 : hi + 1;
        default: return lo + static_cast<std::int32_t>(u(static_cast<std::uint32_t>(hi - lo) + 1));
        }
    }
    float host(float lo, float hi) { return std::bit_cast<float>(f(lo, hi).bits); }
};

TEST(SoundDriverPlain, LevelsAndPitchMatchTheRules) {
    Members r(0x5D192u);
    int mono_seen = 0, clamped = 0, steep = 0;
    for (int i = 0; i < 100000; ++i) {
        Voice v;
        static constexpr SoundDriver::Kind kKinds[] = {SoundDriver::Kind::music, SoundDriver::Kind::effect, SoundDriver::Kind::note};
        v.kind = kKinds[r.u(3)];
        v.tone_level = r.in(0, 127 * 127);
        v.level = r.in(-16384, 16383);
        v.volume = r.in(0, 127);
        v.expression = r.in(0, 127);
        v.velocity = r.in(0, 127);
        v.left = r.in(-32768, 32767);
        v.right = r.in(-32768, 32767);
        v.pan_a = r.in(0, 127);
        v.pan_b = r.in(0, 127);
        v.pan_c = r.in(0, 127);
        v.pitch_scale = r.in(0, 4 * 4096);
        // Keys are scaled to sixteenths of a semitone; the product wraps because in() can return
        // any 32-bit value.
        v.center = wrap(static_cast<std::int64_t>(r.in(0, 127)) * 16);
        v.note = wrap(static_cast<std::int64_t>(r.in(0, 127)) * 16);
        v.fine = r.in(-128, 127);
        v.bend_range = r.in(0, 127);
        v.bend = r.in(0, 127);
        v.glide = r.host(-300.0f, 300.0f);
        const std::int32_t kind_volume = r.in(0, 16383);
        const bool mono = r.u(4) == 0;
        std::int32_t want_left = 0, want_right = 0;
        plain_levels(v, kind_volume, mono, want_left, want_right);
        std::int16_t left = 0, right = 0;
        SoundDriver::voice_levels(v, kind_volume, mono, left, right);
        ASSERT_EQ(left, want_left) << i;
        ASSERT_EQ(right, want_right) << i;
        const std::uint16_t want_pitch = plain_pitch(v);
        ASSERT_EQ(SoundDriver::voice_pitch(v), want_pitch) << i;
        mono_seen += mono;
        clamped += want_left == 16383 || want_left == -16384;
        steep += want_pitch == 65535 || want_pitch == sound::game_pitch_for_spu(0x3FFF);
    }
    // The draw reached the mono switch, the clamps and the pitch limits.
    EXPECT_GT(mono_seen, 10000);
    // These counts keep the comparison from passing on voices that seldom reach a limit.
    EXPECT_GT(clamped, 1000);
    EXPECT_GT(steep, 1000);
}

} // namespace
} // namespace kelv::audio
