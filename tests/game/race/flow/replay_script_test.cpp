/*
 * Checks the REP4 replay script reader and the queries a parsed script answers. The parsing tests
 * fill in a Rep4Script, let rep4_file turn it into bytes, often overwrite single 32-bit words at
 * fixed offsets, and then compare either the resulting ReplayScript or the refusal message. They
 * rely on one layout: a 64-byte header, then records of 124 bytes that hold the offsets of their
 * curves. The later tests leave the bytes aside: they evaluate ReplayCurve directly and build a
 * script by hand for find, choose, period and distance.
 */
#include "game/race/flow/replay_script.h"

#include "tests/support/case_name.h"
#include "tests/support/format_error.h"
#include "tests/support/rep4_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <span>
#include <string>

namespace {

using kelv::race::ReplayCurve;
using kelv::race::ReplayScript;
using kelv::test::error_of;
using kelv::test::Rep4Record;
using kelv::test::Rep4Script;
using kelv::test::rep4_put32;
using kelv::test::rep4_put_float;

// These are compared as whole strings, so a reworded message in the parser must be changed here as
// well.
constexpr char kNotRep4[] = "not a REP4 replay script";
constexpr char kBadSize[] = "REP4: bad size";
constexpr char kRecords[] = "REP4: records outside the block";
constexpr char kCurve[] = "REP4: a curve is outside the block";

// The span borrows the string's storage. Tests pass temporaries and read the result afterwards, so
// a parsed script has to own everything it keeps.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

ReplayScript parse(const std::string& s) { return ReplayScript::parse(bytes_of(s)); }
// Gives the refusal message, or an empty string when parsing succeeds, so one comparison covers
// both outcomes.
std::string error(const std::string& s) { return error_of([&] { parse(s); }); }

Rep4Record shot(float start, float end) {
    Rep4Record r;
    r.start = start;
    r.end = end;
    return r;
}

TEST(ReplayScript, ReadsRecordsCurvesSpotsAndValues) {
    Rep4Script s;
    s.lap = 1000;
    s.end = 50;
    s.variants = 3;
    Rep4Record r = shot(100, 400);
    r.kind = 0x105;
    // Both flags come from numbers: 0.5 reads as a set haze, while -1 reads as a cleared depth of
    // field and the 1 in the second record as a set one.
    r.haze = 0.5f;
    r.depth_of_field = -1;
    r.transition = 1.25f;
    r.f_number = 0.5f;
    r.min_fov = 5;
    r.max_fov = -1;
    r.eye_x = {{0, 1}, {1, 2}};
    r.tilt = {{0.5f, 7}};
    s.records = {r, shot(500, 900)};
    s.records[1].f_number = 2.8f;
    s.records[1].depth_of_field = 1;
    s.spots = {{9, 1, 2, 3, 10, 20, 4.5f}};
    s.values = {1.5f, -2};
    const ReplayScript got = parse(kelv::test::rep4_file(s).bytes);
    EXPECT_EQ(got.lap, 1000);
    EXPECT_EQ(got.end, 900); // raised to the largest record end
    EXPECT_EQ(got.variants, 3u);
    ASSERT_EQ(got.records.size(), 2u);
    const auto& a = got.records[0];
    EXPECT_EQ(a.kind, 0x105u);
    EXPECT_EQ(a.start, 100);
    EXPECT_EQ(a.end, 400);
    EXPECT_TRUE(a.haze);
    EXPECT_FALSE(a.depth_of_field);
    EXPECT_EQ(a.transition, 1.25f);
    EXPECT_EQ(a.f_number, 8);  // below 1
    EXPECT_EQ(a.max_fov, 100); // 0 or less
    EXPECT_EQ(a.min_fov, 5);
    ASSERT_EQ(a.eye_x.points.size(), 2u);
    EXPECT_EQ(a.eye_x.points[1].value, 2);
    EXPECT_TRUE(a.eye_y.empty());
    // A single point holds for all times, so time 0 already gives 7 although the point sits at
    // 0.5.
    EXPECT_EQ(a.tilt.at(0), 7);
    EXPECT_EQ(got.records[1].f_number, 2.8f);
    EXPECT_TRUE(got.records[1].depth_of_field);
    ASSERT_EQ(got.spots.size(), 1u);
    EXPECT_EQ(got.spots[0].word, 9u);
    EXPECT_EQ(got.spots[0].z, 3);
    EXPECT_EQ(got.spots[0].to, 20);
    EXPECT_EQ(got.spots[0].extra, 4.5f);
    EXPECT_EQ(got.values, (std::vector<float>{1.5f, -2}));
}

// One overwritten word: value goes to byte offset at, and message is the refusal it must cause.
// The name only labels a failure.
struct Damage {
    const char* name;
    std::size_t at;
    std::uint32_t value;
    const char* message;
};

TEST(ReplayScript, RefusesEachBoundWithItsMessage) {
    Rep4Script s;
    Rep4Record r = shot(0, 10);
    r.eye_x = {{0, 1}};
    s.records = {r};
    const auto file = kelv::test::rep4_file(s);
    const std::size_t size = file.bytes.size();
    const std::size_t curve = file.first_curve;
    // The bounds are missed by as little as possible. A 124-byte record placed at size - 123 ends
    // one byte past the block, and so does a 4-byte curve count read at size - 3. The values near
    // 2^32 catch bounds checks done in 32 bits, where offset plus length would wrap to a small
    // number and pass.
    const Damage cases[] = {
        {"magic", 0, 0x34504552 + 1, kNotRep4},
        {"block_below_64", 12, 63, kBadSize},
        {"block_past_data", 12, static_cast<std::uint32_t>(size + 1), kBadSize},
        {"block_near_2_32", 12, 0xFFFFFFFF, kBadSize},
        {"records_4097", 32, 4097, kRecords},
        {"records_near_2_32", 32, 0xFFFFFFFF, kRecords},
        {"record_table_past_block", 36, static_cast<std::uint32_t>(size - 123), kRecords},
        {"record_table_near_2_32", 36, 0xFFFFFFF0, kRecords},
        {"curve_count_4097", curve, 4097, kCurve},
        {"curve_points_past_block", curve, 2, kCurve},
        {"curve_offset_past_block", 64 + 52, static_cast<std::uint32_t>(size - 3), kCurve},
        {"curve_offset_near_2_32", 64 + 52, 0xFFFFFFFE, kCurve},
    };
    for (const Damage& d : cases) {
        // A fresh copy per case keeps the damage to one word, so the message can be traced to that
        // word.
        std::string b = file.bytes;
        rep4_put32(b, d.at, d.value);
        EXPECT_EQ(error(b), d.message) << d.name;
    }
    // One byte short of a header is refused as not REP4 even though the magic is right. The
    // undamaged file is parsed last to show that the refusals come from the damage.
    EXPECT_EQ(error(std::string(63, 'x').replace(0, 4, "REP4")), kNotRep4);
    EXPECT_EQ(error(file.bytes), "");
}

TEST(ReplayScript, FullRecordTableParsesAndOneMoreIsRefused) {
    Rep4Script s;
    for (int i = 0; i < 4096; ++i) s.records.push_back(shot(static_cast<float>(i), static_cast<float>(i) + 1));
    std::string b = kelv::test::rep4_file(s).bytes;
    EXPECT_EQ(parse(b).records.size(), 4096u);
    // Only the count changes here, from the largest accepted value to one above it.
    rep4_put32(b, 32, 4097);
    EXPECT_EQ(error(b), kRecords);
}

// Every curve of every record pointing at one full curve asks for far more points than the
// file holds: the script's budget refuses it instead of allocating gigabytes.
TEST(ReplayScript, AliasedCurvesAreCappedByTheScriptBudget) {
    Rep4Script s;
    for (int i = 0; i < 4096; ++i) s.records.push_back(shot(0, 1));
    s.records[0].eye_x.assign(4096, {0, 1});
    const auto file = kelv::test::rep4_file(s);
    std::string b = file.bytes;
    // The twelve offsets are the curve fields of a record. Pointing them all at the 4096-point
    // curve asks for 12 · 4096 · 4096 = 201,326,592 points, although each curve on its own is
    // within its limit.
    for (std::size_t i = 0; i < 4096; ++i)
        for (std::size_t field : {52, 56, 60, 64, 68, 72, 76, 80, 84, 100, 104, 108})
            rep4_put32(b, 64 + 124 * i + field, file.first_curve);
    EXPECT_EQ(error(b), kCurve);
    // Under the budget the shared curve is read for each user.
    std::string few = file.bytes;
    // Field 76 is the lens curve. Eight users add 8 · 4096 = 32,768 points to the 4096 of the
    // first record's eye_x, which the budget still allows.
    for (std::size_t i = 0; i < 8; ++i) rep4_put32(few, 64 + 124 * i + 76, file.first_curve);
    EXPECT_EQ(parse(few).records[7].lens.points.size(), 4096u);
}

TEST(ReplayScript, OversizedOrStraySpotAndValueTablesAreSkipped) {
    Rep4Script s;
    s.records = {shot(0, 10)};
    s.spots = {{1, 0, 0, 0, 0, 1, 0}};
    s.values = {3};
    std::string b = kelv::test::rep4_file(s).bytes;
    // Damage to the spot and value tables drops those tables and keeps the records, whereas damage
    // to records or curves refuses the whole script.
    rep4_put32(b, 44, 5000);
    rep4_put32(b, 52, 0xFFFFFFFF);
    const ReplayScript got = parse(b);
    EXPECT_EQ(got.records.size(), 1u);
    EXPECT_TRUE(got.spots.empty());
    EXPECT_TRUE(got.values.empty());
}

// Cut anywhere, with the block size claiming the cut length or the whole: a message or a
// script of no more records than fit.
TEST(ReplayScript, EveryCutFailsCleanlyOrKeepsWhatFits) {
    Rep4Script s;
    s.lap = 100;
    for (int i = 0; i < 3; ++i) {
        Rep4Record r = shot(10.0f * static_cast<float>(i), 10.0f * static_cast<float>(i) + 5);
        r.lens = {{0, 20}, {1, 40}};
        r.eye_z = {{0, -3}};
        s.records.push_back(r);
    }
    s.spots = {{1, 0, 0, 0, 0, 1, 0}};
    const std::string whole = kelv::test::rep4_file(s).bytes;
    for (std::size_t n = 0; n < whole.size(); ++n) {
        std::string cut = whole.substr(0, n);
        // The header still claims the full length here, so every cut is refused before any record
        // is looked at.
        const std::string e1 = error(cut);
        EXPECT_TRUE(e1 == kNotRep4 || e1 == kBadSize) << n << ": " << e1;
        // Shorter cuts have no complete header, and for the shortest the write at offset 12 would
        // fall outside the string.
        if (n < 64) continue;
        // With the claimed size matching the cut, the size check passes and the record and curve
        // bounds have to catch what is missing.
        rep4_put32(cut, 12, static_cast<std::uint32_t>(n));
        try {
            const ReplayScript got = parse(cut);
            // All three records need 64 + 3 · 124 = 436 bytes, so a shorter cut must not return
            // them.
            EXPECT_LE(64 + 124 * got.records.size(), n);
        } catch (const torv::FormatError& e) {
            const std::string m = e.what();
            EXPECT_TRUE(m == kRecords || m == kCurve) << n << ": " << m;
        }
    }
}

struct CurveCase {
    const char* name;
    std::vector<ReplayCurve::Point> points;
    float t;
    float want;
};

class ReplayCurveAt : public testing::TestWithParam<CurveCase> {};

TEST_P(ReplayCurveAt, GivesTheWorkedValue) {
    ReplayCurve c;
    c.points = GetParam().points;
    EXPECT_FLOAT_EQ(c.at(GetParam().t), GetParam().want);
}

const float kNaN = std::numeric_limits<float>::quiet_NaN();
// Two points share time 0.5, which makes the curve jump from 20 to 30 there.
const std::vector<ReplayCurve::Point> kRamp{{0, 10}, {0.5f, 20}, {0.5f, 30}, {1, 40}};

INSTANTIATE_TEST_SUITE_P(
    Cases, ReplayCurveAt,
    testing::Values(CurveCase{"empty", {}, 0.3f, 0}, CurveCase{"one_point", {{0.5f, 7}}, 0.9f, 7},
                    CurveCase{"before_first", kRamp, -1, 10}, CurveCase{"after_last", kRamp, 2, 40},
                    CurveCase{"quarter", kRamp, 0.25f, 15}, CurveCase{"equal_times_take_later", kRamp, 0.5f, 30},
                    CurveCase{"past_jump", kRamp, 0.75f, 35}, CurveCase{"nan_gives_first", kRamp, kNaN, 10}),
    [](const auto& info) { return std::string(info.param.name); });

// lap 1000; shots [1100, 1400), [1500, 1900), [3100, 3400): the period is
// 1000·(trunc(3.4) − trunc(1.1) − 1) = 1000.
ReplayScript lapped() {
    ReplayScript s;
    s.lap = 1000;
    // Set by hand, since no parse runs here to raise it to the last record's end.
    s.end = 3400;
    for (auto [a, b] : {std::pair{1100.0f, 1400.0f}, {1500.0f, 1900.0f}, {3100.0f, 3400.0f}}) {
        kelv::race::ReplayRecord r;
        r.start = a;
        r.end = b;
        s.records.push_back(r);
    }
    return s;
}

TEST(ReplayScript, PositionQueriesOverALappedScript) {
    const ReplayScript s = lapped();
    EXPECT_EQ(s.period(), 1000);
    EXPECT_EQ(s.variant_count(), 1);
    // Results are compared by address: a query returns a pointer into the script's own records, so
    // it is valid only while that vector is unchanged.
    EXPECT_EQ(s.find(1200), &s.records[0]);
    EXPECT_EQ(s.find(1450), nullptr); // gap
    EXPECT_EQ(s.find(1000), nullptr); // before the first
    EXPECT_EQ(s.choose(3200), &s.records[2]);
    EXPECT_EQ(s.choose(4200), &s.records[2]); // one period back lands in the last shot
    EXPECT_EQ(s.choose(2600), nullptr);       // gap, not past the end
    EXPECT_EQ(s.choose(3500), nullptr);       // 2500 lies before the last shot
    // The variant counts laps: 2 · 1000 + 600 = 2600, which is not past the end at 3400 and stays
    // as it is.
    EXPECT_EQ(s.distance(2, 600), 2600);
    EXPECT_EQ(s.distance(3, 700), 700); // 3700 − 1000·trunc(3.7)
    EXPECT_EQ(s.distance(0, -50), -50);
}

TEST(ReplayScript, PeriodsAndVariants) {
    ReplayScript s = lapped();
    // The first shot now starts in lap 0, so trunc(100 / 1000) is 0 and the period grows to four
    // laps, one variant for each.
    s.records[0].start = 100;
    s.end = 5000; // 1000·(5 − 0 − 1)
    EXPECT_EQ(s.period(), 4000);
    EXPECT_EQ(s.variant_count(), 4);
    s.lap = 0; // never wraps
    EXPECT_EQ(s.period(), 0);
    EXPECT_EQ(s.variant_count(), 1);
    EXPECT_EQ(s.choose(6000), nullptr);
    EXPECT_EQ(ReplayScript{}.period(), 0);
    EXPECT_EQ(ReplayScript{}.choose(1), nullptr);
}

TEST(ReplayScript, HugeOrNonFiniteDistancesStayFinite) {
    ReplayScript s = lapped();
    // The end divided by the lap is about 1e60, beyond the largest float, so the period falls back
    // to 0 and the variant count to 1.
    s.lap = 1e-30f;
    s.end = 1e30f;
    EXPECT_EQ(s.period(), 0); // not representable: no wrapping
    EXPECT_EQ(s.variant_count(), 1);
    EXPECT_TRUE(std::isfinite(s.distance(3, 1e30f)));
    // NaN compares false with every bound, so a search must end without a shot instead of falling
    // through to one.
    EXPECT_EQ(s.choose(kNaN), nullptr);
    const ReplayScript t = lapped();
    EXPECT_EQ(t.choose(kNaN), nullptr);
    EXPECT_EQ(t.choose(std::numeric_limits<float>::infinity()), nullptr);
}

} // namespace
