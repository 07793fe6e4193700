// The body levels report on CAR4 files built in code: the level switch, the levels built, their
// triangles, sizes and thinness, and the readers' errors.

#include "game/race/visuals/body_lods.h"

#include "engine/base/bytes.h"
#include "tests/support/car_file_builder.h"
#include "tests/support/format_error.h"
#include "tests/support/mdls_builder.h"
#include "tests/support/vif_writer.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

namespace kelv::race {
namespace {

using Bytes = std::vector<std::uint8_t>;

void put_f(Bytes& p, float f) { torv::put_u32(p, std::bit_cast<std::uint32_t>(f)); }

// Shape k holds packets[k] strips of 64 vertices (62 triangles each) spanning 2s x 0.3s x 4s
// with s = k + 1.
std::uint32_t sheet_shape(test::MdlsSet& set, std::uint32_t packets, float s) {
    std::vector<test::MdlsSet::Packet> list;
    for (std::uint32_t k = 0; k < packets; ++k) {
        std::vector<std::array<float, 3>> p;
        std::vector<std::array<float, 2>> uv;
        std::vector<std::array<std::uint8_t, 4>> c;
        for (std::uint32_t v = 0; v < 64; ++v) {
            p.push_back({v % 2 == 0 ? -s : s, 0.1f * s * float(v % 4), 4.0f * s * float(v / 2) / 31.0f});
            uv.push_back({float(v % 2), float(v) / 64});
            c.push_back({120, 120, 120, 128});
        }
        Bytes count;
        for (std::uint32_t w : {64u, 0u, 0u})
            torv::put_u32(count, w);
        test::VifWriter vif;
        const std::array<std::uint32_t, 1> strip{64};
        vif.command(test::unpack_code(2, 0, 192, 1), count).positions(p).uvs(uv).colours(c).strips(strip);
        list.push_back({vif.packet(), 512, {}});
    }
    return set.shape(0, 1.0f, list);
}

// A body whose program is `before`, then (with `branches` > 0) a level switch of that many
// branches, branch b drawing shape min(b, shapes - 1); without a switch it draws shape 0.
Bytes body_set(const std::vector<std::uint32_t>& packets, std::uint8_t branches, const Bytes& before = {}) {
    test::MdlsSet set;
    std::vector<std::uint32_t> shapes;
    for (std::size_t k = 0; k < packets.size(); ++k) shapes.push_back(sheet_shape(set, packets[k], float(k + 1)));
    set.shape_table(shapes);
    set.materials({2.5f, 1.0f});
    Bytes p = before;
    if (branches == 0) {
        p.insert(p.end(), {4, 0, 0, 0});
    } else {
        p.push_back(7);
        for (float f : {1.5f, -2.0f, 3.25f, 12.0f}) put_f(p, f);
        p.push_back(branches);
        const std::size_t table = p.size();
        const std::size_t draws = table + 2u * branches;
        for (std::size_t b = 0; b < branches; ++b) {
            const auto rel = static_cast<std::uint16_t>(draws + 4 * b - (table + 2 * b));
            p.push_back(static_cast<std::uint8_t>(rel));
            p.push_back(static_cast<std::uint8_t>(rel >> 8));
        }
        for (std::size_t b = 0; b < branches; ++b)
            p.insert(p.end(), {4, static_cast<std::uint8_t>(std::min(b, packets.size() - 1)), 0, 0});
    }
    set.models({p});
    set.put_u16(30, 1);
    const std::uint32_t lists = set.append({0, 0, 0, 0});
    set.put_u32(68, set.append({static_cast<std::uint8_t>(lists), static_cast<std::uint8_t>(lists >> 8), 0, 0}));
    return set.finish();
}

Bytes car(Bytes body) {
    test::CarParts parts;
    parts.body = std::move(body);
    return test::car_of(parts);
}

TEST(BodyLods, WithoutASwitchOnlyLevelZero) {
    const BodyLods r = body_lods(car(body_set({3}, 0)));
    EXPECT_FALSE(r.has_select);
    EXPECT_EQ(r.branches, 0);
    EXPECT_EQ(r.size, 0.0f);
    EXPECT_EQ(r.centre, (std::array<float, 3>{}));
    EXPECT_FALSE(r.wheels_in_body);
    ASSERT_EQ(r.level_stats.size(), 1u);
    EXPECT_EQ(r.level_stats[0].level, 0);
    EXPECT_EQ(r.level_stats[0].triangles, 3 * 62);
    EXPECT_NEAR(r.level_stats[0].size_x, 2.0f, 1e-5f);
    EXPECT_NEAR(r.level_stats[0].size_y, 0.3f, 1e-5f);
    EXPECT_NEAR(r.level_stats[0].size_z, 4.0f, 1e-5f);
    EXPECT_FALSE(r.level_stats[0].thin);
}

TEST(BodyLods, FiveBranchesBuildThreeLevelsEachItsOwn) {
    // Level 1 (62 triangles) falls short of a tenth of level 0's 682; level 2 (124) does not.
    const BodyLods r = body_lods(car(body_set({11, 1, 2, 5}, 5)));
    EXPECT_TRUE(r.has_select);
    EXPECT_EQ(r.centre, (std::array<float, 3>{1.5f, -2.0f, 3.25f}));
    EXPECT_EQ(r.size, 12.0f);
    EXPECT_EQ(r.branches, 5);
    ASSERT_EQ(r.selects.size(), 1u);
    EXPECT_EQ(r.selects[0].branches, 5u);
    EXPECT_EQ(r.selects[0].depth, 0);
    ASSERT_EQ(r.level_stats.size(), 3u);
    const std::int32_t triangles[] = {11 * 62, 62, 2 * 62};
    const bool thin[] = {false, true, false};
    for (std::int32_t i = 0; i < 3; ++i) {
        const auto& l = r.level_stats[static_cast<std::size_t>(i)];
        const float s = float(i + 1);
        EXPECT_EQ(l.level, i);
        EXPECT_EQ(l.triangles, triangles[i]) << i;
        EXPECT_EQ(l.thin, thin[i]) << i;
        EXPECT_NEAR(l.size_x, 2 * s, 1e-5f) << i;
        EXPECT_NEAR(l.size_y, 0.3f * s, 1e-5f) << i;
        EXPECT_NEAR(l.size_z, 4 * s, 1e-5f) << i;
    }
}

TEST(BodyLods, BranchCountsChooseTheLevels) {
    for (const auto& [branches, levels] : {std::pair{1, 1}, std::pair{2, 2}, std::pair{3, 3}}) {
        const BodyLods r = body_lods(car(body_set({2, 2, 2}, static_cast<std::uint8_t>(branches))));
        EXPECT_EQ(r.level_stats.size(), static_cast<std::size_t>(levels)) << branches;
        for (const auto& l : r.level_stats) EXPECT_FALSE(l.thin) << branches;
    }
}

TEST(BodyLods, ReadingTheWheelRegisterIsReported) {
    const BodyLods r = body_lods(car(body_set({2}, 2, {89, 46})));
    EXPECT_TRUE(r.wheels_in_body);
    EXPECT_EQ(r.level_stats.size(), 2u);
}

TEST(BodyLods, ReadersErrorsPassThrough) {
    EXPECT_EQ(test::error_of([] { body_lods(Bytes(63, 'x')); }), "not a CAR4 car file");
    test::CarParts no_body;
    no_body.wheel = test::box_model_set({0, 0, 0}, {1, 1, 1});
    EXPECT_EQ(test::error_of([&] { body_lods(test::car_of(no_body)); }), "CAR4: no body");
}

} // namespace
} // namespace kelv::race
