#include "game/sim/forelap/convert.h"

#include "engine/base/bytes.h"
#include "tests/support/ee_random.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace kelv::sim::forelap {
namespace {

using torv::ee::add;
using torv::ee::compare;
using torv::ee::div;
using torv::ee::from_int;
using torv::ee::mul;
using torv::ee::sub;

void put32(std::span<std::uint8_t> m, std::size_t at, std::uint32_t v) { torv::put_le32_at(m, at, v); }
std::uint32_t get32(std::span<const std::uint8_t> m, std::size_t at) { return torv::ByteView(m).u32(at); }

TEST(ForelapBlockOffset, TheBlockEdgesMapAsTheLayoutsDiffer) {
    const std::pair<std::uint32_t, std::uint32_t> cases[] = {{0, 0},       {919, 919},   {920, 920},   {1355, 1355},
                                                             {1356, 1360}, {3535, 3555}, {3536, 3560}, {3691, 3715},
                                                             {3692, 3736}, {3759, 3803}};
    for (const auto& [j, want] : cases) EXPECT_EQ(block_offset(j), want) << j;
    // Every packed offset lands on its own image byte.
    std::vector<int> hit(kImageSize, 0);
    for (std::uint32_t j = 0; j < kEngineImageSize; ++j) {
        ASSERT_LT(block_offset(j), kImageSize);
        ++hit[block_offset(j)];
    }
    int forelap_only = 0;
    for (std::size_t o = 0; o < kImageSize; ++o) {
        EXPECT_LE(hit[o], 1) << o;
        forelap_only += hit[o] == 0;
    }
    EXPECT_EQ(forelap_only, 44); // four bytes of each tyre block and 3716..3735
}

std::string hex(std::span<const std::uint8_t> b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (std::uint8_t v : b) s += {d[v >> 4], d[v & 15]};
    return s;
}

// The pointer words of the image: the torque pair and the records' x and y words.
std::vector<std::uint32_t> pointer_words() {
    std::vector<std::uint32_t> w = {316, 320};
    for (std::uint32_t r : {92u, 152u, 212u, 832u, 844u}) w.insert(w.end(), {r + 4, r + 8});
    for (std::uint32_t b = 0; b < 6; ++b)
        for (std::uint32_t t : {72u, 152u, 212u, 332u, 392u})
            w.insert(w.end(), {920 + 440 * b + t + 4, 920 + 440 * b + t + 8});
    return w;
}

TEST(ForelapEngineImage, AnOutsideModelPacksAndRepointsTheSameBytes) {
    std::mt19937 rng(227);
    std::vector<std::pair<std::uint32_t, Image>> cases;
    const std::uint32_t bases[] = {0x1000010u, 0, 0xFFFFF000u, 0xFFFFFFFFu - 100, 0x01234568u};
    for (int n = 0; n < 40; ++n) {
        const std::uint32_t base = bases[n % 5];
        Image image{};
        for (auto& v : image) v = static_cast<std::uint8_t>(rng());
        for (std::uint32_t at : pointer_words()) {
            std::uint32_t v = 0;
            switch (rng() % 6) {
            case 0: v = 0; break;
            case 1: v = base + static_cast<std::uint32_t>(rng() % kImageSize); break;
            case 2: v = base + 3716 + static_cast<std::uint32_t>(rng() % 20); break;       // Forelap-only
            case 3: v = base + 920 + 440 * (rng() % 6) + 436 + (rng() % 4); break;         // a block's tail
            case 4: v = base + kImageSize + static_cast<std::uint32_t>(rng() % 64); break; // just outside
            default: v = static_cast<std::uint32_t>(rng()); break;
            }
            put32(image, at, v);
        }
        cases.emplace_back(base, image);
    }
    std::string lines;
    for (const auto& [base, image] : cases) lines += std::to_string(base) + " " + hex(image) + "\n";
    test::TempDir dir;
    test::write_file(dir / "images.txt", lines);
    ASSERT_EQ(test::run_command("python3 '" KELV_ENGINE_IMAGE_MODEL "' < '" + (dir / "images.txt").string() + "' > '" +
                                (dir / "packed.txt").string() + "'"),
              0);
    std::istringstream model(test::read_file(dir / "packed.txt"));
    std::string want;
    int moved = 0;
    for (const auto& [base, image] : cases) {
        ASSERT_TRUE(std::getline(model, want));
        const auto packed = engine_image(image, base);
        EXPECT_EQ(hex(packed), want) << base;
        moved += get32(packed, 920 + 436 + 72 + 4) != get32(image, 920 + 440 + 72 + 4);
    }
    EXPECT_GT(moved, 0); // some pointers did move
}

TEST(ForelapEngineImage, PointersOutsideTheImageOrAtForelapOnlyBytesKeepTheirValue) {
    // The image runs past 2^32 in 64 bits: offsets from 2048 on wrap to small words, outside it.
    const std::uint32_t base = 0xFFFFF800u;
    const auto at = [&](std::uint32_t offset) { return static_cast<std::uint32_t>(base + offset); };
    Image image{};
    put32(image, 316, 0);
    put32(image, 320, at(kImageSize));
    put32(image, 92 + 4, at(1400));
    put32(image, 92 + 8, at(2000));
    put32(image, 920 + 440 + 72 + 4, at(920 + 440 + 438));
    put32(image, 920 + 440 + 72 + 8, at(3740));
    const auto p = engine_image(image, base);
    EXPECT_EQ(get32(p, 316), 0u);
    EXPECT_EQ(get32(p, 320), at(kImageSize));
    EXPECT_EQ(get32(p, 96), at(920 + 436 + 40));
    EXPECT_EQ(get32(p, 100), at(920 + 872 + 200));
    EXPECT_EQ(get32(p, 920 + 436 + 72 + 4), at(920 + 440 + 438));
    EXPECT_EQ(get32(p, 920 + 436 + 72 + 8), at(3740));
    // With room below 2^32 the same offset 3740 moves with its byte.
    Image low{};
    put32(low, 920 + 440 + 72 + 8, 0x1000u + 3740);
    EXPECT_EQ(get32(engine_image(low, 0x1000u), 920 + 436 + 72 + 8), 0x1000u + 3740 - 44);
}

// Plain lookups: one console operation a line, the operands in each variant's order.
F plain_scan(const std::vector<F>& xs, const std::vector<F>& ys, F x) {
    const int n = static_cast<int>(xs.size());
    if (compare(x, xs[0]) <= 0) return ys[0];
    if (compare(x, xs[n - 1]) >= 0) return ys[n - 1];
    int k = 1;
    while (k < n - 1 && !(compare(x, xs[k]) < 0)) ++k;
    const F offset = sub(x, xs[k - 1]);
    const F rise = sub(ys[k], ys[k - 1]);
    const F product = mul(offset, rise);
    const F run = sub(xs[k], xs[k - 1]);
    const F share = div(product, run);
    return add(ys[k - 1], share);
}

F plain_bisect(const std::vector<F>& xs, const std::vector<F>& ys, F x) {
    const int n = static_cast<int>(xs.size());
    if (compare(x, xs[0]) <= 0) return ys[0];
    if (compare(x, xs[n - 1]) >= 0) return ys[n - 1];
    int lo = 0, hi = n - 1;
    while (hi - lo >= 4) {
        const int mid = (lo + hi) / 2;
        if (compare(x, xs[mid]) < 0) {
            hi = mid;
        } else if (compare(x, xs[mid]) == 0) {
            return ys[mid];
        } else {
            lo = mid;
        }
    }
    int k = lo;
    while (k < hi && compare(x, xs[k]) >= 0) ++k;
    const F rise = sub(ys[k], ys[k - 1]);
    const F offset = sub(x, xs[k - 1]);
    const F product = mul(rise, offset);
    const F run = sub(xs[k], xs[k - 1]);
    const F share = div(product, run);
    return add(ys[k - 1], share);
}

struct Curve {
    Image image{};
    CurveRecord record;
    Ctx ctx() { return {nullptr, image, nullptr, nullptr, base}; }
    std::uint32_t base = 0x1000010u;
    void put(std::uint32_t r, std::int16_t count, std::uint32_t xo, std::uint32_t yo, const std::vector<F>& xs,
             const std::vector<F>& ys) {
        put_curve_record(image, r, {count, base + xo, base + yo});
        for (std::size_t k = 0; k < xs.size(); ++k) put32(image, xo + 4 * k, xs[k].bits);
        for (std::size_t k = 0; k < ys.size(); ++k) put32(image, yo + 4 * k, ys[k].bits);
    }
};

TEST(ForelapLookup, EachVariantEqualsItsPlainFormOnRandomCurves) {
    test::EeRandom random(2271);
    std::mt19937 rng(7);
    Curve c;
    for (int trial = 0; trial < 4000; ++trial) {
        const int n = 1 + static_cast<int>(rng() % 16);
        std::vector<F> xs, ys;
        float x0 = -50.0f + static_cast<float>(rng() % 100);
        for (int k = 0; k < n; ++k) {
            xs.push_back(trial % 10 == 0 ? random.f(-100.0f, 100.0f) : torv::ee::from_host(x0));
            x0 += 0.5f + static_cast<float>(rng() % 20);
            ys.push_back(random.f(-1000.0f, 1000.0f));
        }
        c.put(212, static_cast<std::int16_t>(n), 1000, 1100, xs, ys);
        const Ctx ctx = c.ctx();
        for (int q = 0; q < 8; ++q) {
            const F x = q < 2 ? xs[rng() % n] : random.f(-60.0f, 400.0f);
            ASSERT_EQ(p_lookup(ctx, 212, x, false).bits, plain_scan(xs, ys, x).bits) << trial;
            ASSERT_EQ(p_lookup(ctx, 212, x, true).bits, plain_bisect(xs, ys, x).bits) << trial;
        }
    }
}

TEST(ForelapLookup, AnInnerPointGivesItsOwnYInBothVariants) {
    Curve c;
    std::vector<F> xs, ys;
    for (int k = 0; k < 16; ++k) {
        xs.push_back(from_int(10 * k));
        ys.push_back(torv::ee::from_host(1.5f * static_cast<float>(k * k) + 0.25f));
    }
    c.put(92, 16, 2000, 2100, xs, ys);
    const Ctx ctx = c.ctx();
    for (int k = 1; k < 15; ++k) {
        EXPECT_EQ(p_lookup(ctx, 92, xs[k], false).bits, ys[k].bits) << k;
        EXPECT_EQ(p_lookup(ctx, 92, xs[k], true).bits, ys[k].bits) << k;
    }
    EXPECT_EQ(p_lookup(ctx, 92, from_int(-5), true).bits, ys[0].bits);
    EXPECT_EQ(p_lookup(ctx, 92, from_int(500), false).bits, ys[15].bits);
    EXPECT_FLOAT_EQ(torv::ee::to_host(p_lookup(ctx, 92, from_int(15), false)), (1.75f + 6.25f) / 2.0f);
}

TEST(ForelapLookup, BadCountsAndPointersStayInsideTheImage) {
    Curve c;
    const std::vector<F> xs = {from_int(1), from_int(2), from_int(3)}, ys = {from_int(7), from_int(8), from_int(9)};
    c.put(152, 3, 3000, 3100, xs, ys);
    Ctx ctx = c.ctx();
    EXPECT_EQ(p_lookup(ctx, 152, from_int(2), false).bits, from_int(8).bits);
    for (std::int16_t count : {std::int16_t{0}, std::int16_t{-1}, std::int16_t{-32768}}) {
        c.put(152, count, 3000, 3100, xs, ys);
        ctx = c.ctx();
        EXPECT_EQ(p_lookup(ctx, 152, from_int(2), false).bits, 0u) << count;
        EXPECT_EQ(p_lookup(ctx, 152, from_int(2), true).bits, 0u) << count;
    }
    // A count beyond the image is cut to the values that fit: arrays at the image's end.
    c.put(152, 32767, kImageSize - 8, kImageSize - 4, {from_int(1), from_int(5)}, {from_int(4)});
    ctx = c.ctx();
    EXPECT_EQ(p_lookup(ctx, 152, from_int(3), true).bits, from_int(4).bits);
    // Pointers below the base or past the image's end read nothing.
    put_curve_record(c.image, 152, {3, c.base - 4, c.base + 3100});
    EXPECT_EQ(p_lookup(ctx, 152, from_int(2), false).bits, 0u);
    put_curve_record(c.image, 152, {3, c.base + 3000, static_cast<std::uint32_t>(c.base + kImageSize)});
    EXPECT_EQ(p_lookup(ctx, 152, from_int(2), true).bits, 0u);
    // A record past the end of the image reads as empty.
    EXPECT_EQ(p_lookup(ctx, kImageSize - 6, from_int(2), false).bits, 0u);
    // Falling xs: both variants end inside the arrays and equal their plain forms.
    std::vector<F> fall, y;
    for (int k = 0; k < 12; ++k) {
        fall.push_back(from_int(100 - 9 * k));
        y.push_back(from_int(k));
    }
    c.put(152, 12, 3000, 3100, fall, y);
    ctx = c.ctx();
    for (int x = -20; x < 120; x += 7) {
        EXPECT_EQ(p_lookup(ctx, 152, from_int(x), false).bits, plain_scan(fall, y, from_int(x)).bits) << x;
        EXPECT_EQ(p_lookup(ctx, 152, from_int(x), true).bits, plain_bisect(fall, y, from_int(x)).bits) << x;
    }
}

// The layout record and the tyre size: plain forms over the core bytes.
struct Spec {
    CoreSpec core{};
    ConvertData data;
    ConvertIn in;
    std::array<std::uint8_t, 16> record{};
    Ctx ctx() { return {&core, record, &data, &in, 0}; }
};

TEST(ForelapLayout, EveryKindAndSubkindWritesItsRecord) {
    const F hundredth{0x3C23D70Au}, g{0x411CCCCCu};
    for (int t = 0; t <= 5; ++t)
        for (int s = 0; s <= 9; ++s)
            for (int lock : {0, 30, 50, 200})
                for (int v : {0, 12}) {
                    SCOPED_TRACE(testing::Message() << t << " " << s << " " << lock << " " << v);
                    Spec sp;
                    sp.data.diff_scale = 80;
                    sp.data.diff_torque = 7;
                    sp.core[178] = static_cast<std::uint8_t>(t);
                    sp.core[179] = static_cast<std::uint8_t>(s);
                    sp.core[180] = static_cast<std::uint8_t>(lock);
                    sp.core[181] = static_cast<std::uint8_t>(v);
                    sp.record.fill(0xEE);
                    Ctx ctx = sp.ctx();
                    layout(ctx, 2);
                    const auto& r = sp.record;
                    EXPECT_EQ(r[0], 0xEE);
                    EXPECT_EQ(r[2 + 1], 0xEE);
                    EXPECT_EQ(r[2 + 2], 0xEE);
                    EXPECT_EQ(r[14], 0xEE);
                    std::uint8_t kind = 0xEE, flag = 0xEE;
                    F want_lock, want_torque;
                    if (t == 0 || t == 3 || t == 4) {
                        kind = 0, flag = 1;
                    } else if (t == 1) {
                        kind = 1, flag = 0;
                    } else if (t == 2) {
                        const std::uint8_t kinds[] = {2, 3, 4, 5, 6, 7, 9, 8, 10, 0};
                        kind = kinds[s];
                        flag = s == 0 || s == 6 ? 0 : 1;
                        want_lock = lock ? mul(from_int(lock), hundredth) : F{};
                        const F torque_v = mul(from_int(10 * (v ? v : s == 2 ? 8 : 15)), g);
                        if (s == 2) {
                            if (lock >= 50) want_lock = F{0x3F800000u};
                            want_torque = torque_v;
                        } else if (s == 3) {
                            const F shared = mul(want_lock, F{0x3EB851EDu});
                            const F scale = div(from_int(80), from_int(100));
                            want_lock = mul(shared, scale);
                            want_torque = mul(from_int(70), g);
                        } else if (s == 4) {
                            if (lock) {
                                const F pct = mul(want_lock, from_int(100));
                                const F rad = mul(pct, F{0x3C8EFA34u});
                                want_lock = div(F{0x3F800000u}, rad);
                            }
                            want_torque = torque_v;
                        }
                    }
                    EXPECT_EQ(r[2], kind);
                    EXPECT_EQ(r[5], flag);
                    EXPECT_EQ(get32(r, 6), want_lock.bits);
                    EXPECT_EQ(get32(r, 10), want_torque.bits);
                }
}

TEST(ForelapTireSize, SizesComeFromTheBytesOrTheBodyRecord) {
    test::EeRandom random(5);
    for (int trial = 0; trial < 300; ++trial) {
        Spec sp;
        for (int k = 282; k < 288; ++k) sp.core[k] = static_cast<std::uint8_t>(random.u(4) == 0 ? 0 : random.u(256));
        sp.core[17] = static_cast<std::uint8_t>(random.u(6));
        sp.core[45] = static_cast<std::uint8_t>(random.u(5));
        for (auto& v : sp.data.rows) v = static_cast<std::uint8_t>(random.u(256));
        const Ctx ctx = sp.ctx();
        for (std::uint32_t axle = 0; axle < 2; ++axle) {
            F r, w, s;
            tire_size(ctx, axle, r, w, s);
            const auto& c = sp.core;
            F want_r, want_w, want_s;
            if (c[17] == 3 || c[17] == 4) {
                const std::uint32_t k = c[45] >= 3 ? 0 : c[45];
                want_r = F{get32(sp.data.rows, 336 + 120 * k + 8 * axle)};
                want_w = F{get32(sp.data.rows, 336 + 120 * k + 4 + 8 * axle)};
                want_s = mul(want_w, F{0x3F000000u});
            } else {
                const F inches = mul(from_int(c[284 + axle]), F{0x3CD013A9u});
                const F rim = mul(inches, F{0x3F000000u});
                want_w = mul(from_int(c[282 + axle] ? 5 * c[282 + axle] : 10), F{0x3A83126Eu});
                const F height = mul(want_w, from_int(c[286 + axle]));
                want_s = mul(height, F{0x3D4CCCCCu});
                want_r = add(rim, want_s);
            }
            EXPECT_EQ(r.bits, want_r.bits) << trial;
            EXPECT_EQ(w.bits, want_w.bits) << trial;
            EXPECT_EQ(s.bits, want_s.bits) << trial;
        }
    }
    Spec narrow;
    const Ctx ctx = narrow.ctx();
    F r, w, s;
    tire_size(ctx, 1, r, w, s);
    EXPECT_EQ(w.bits, mul(from_int(10), F{0x3A83126Eu}).bits);
}

TEST(ForelapConvert, TheFrameWritesTheLayoutRecordAndLeavesUnselectedTyreBlocksEmpty) {
    CoreSpec core{};
    core[178] = 2;
    core[179] = 2;
    core[180] = 60;
    ConvertData data;
    const ConvertIn in;
    Image image{};
    convert(core, data, in, 0x1000010u, image);
    EXPECT_EQ(image[kLayoutAt], 4);
    EXPECT_EQ(image[kLayoutAt + 3], 1);
    EXPECT_EQ(get32(image, kLayoutAt + 4), 0x3F800000u);
    // Every tyre kind byte is 0: compound 0 fills blocks 0 and 3 only.
    EXPECT_NE(get32(image, 920 + 72 + 4), 0u);
    EXPECT_NE(get32(image, 920 + 3 * 440 + 72 + 4), 0u);
    int written = 0;
    for (std::size_t b : {1u, 2u, 4u, 5u})
        for (std::size_t k = 920 + 440 * b; k < 920 + 440 * (b + 1); ++k) written += image[k] != 0;
    EXPECT_EQ(written, 0);
}

} // namespace
} // namespace kelv::sim::forelap
