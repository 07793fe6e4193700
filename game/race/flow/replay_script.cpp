/*
 * Decodes replay camera scripts and finds the shot for a distance. parse() narrows the data to the
 * declared block and reads the records, whose curves share one point budget; a bad record or curve
 * throws, while a bad spot or value table only leaves its vector empty. distance() maps a variant
 * and a distance to script distance, and find() and choose() look the shot up. They rely on
 * records standing in rising order of start, and parse() keeps the file's order.
 */
#include "game/race/flow/replay_script.h"

#include "engine/base/bytes.h"
#include "engine/base/error.h"
#include "engine/base/saturate.h"

#include <cmath>

namespace kelv::race {

namespace {

constexpr std::uint64_t kHeaderBytes = 64;
constexpr std::uint64_t kRecordBytes = 124;
constexpr std::uint64_t kSpotBytes = 48;

[[noreturn]] void fail(const char* message) { throw torv::FormatError(message); }

ReplayCurve read_curve(const torv::ByteView& block, std::uint32_t at, std::uint64_t& budget) {
    ReplayCurve curve;
    if (at == 0) return curve;
    if (!block.has(at, 4)) fail("REP4: a curve is outside the block");
    // The count is tested before anything is allocated. Fields that share an offset each get their
    // own copy of the points, so each read is charged to the budget again.
    const std::uint64_t n = block.u32(at);
    if (n > kMaxReplayCurvePoints || !block.has(std::uint64_t{at} + 4, 8 * n) || n > budget)
        fail("REP4: a curve is outside the block");
    budget -= n;
    curve.points.resize(n);
    for (std::uint64_t k = 0; k < n; ++k) {
        const std::uint64_t p = std::uint64_t{at} + 4 + 8 * k;
        curve.points[k] = {block.f32(p), block.f32(p + 4)};
    }
    return curve;
}

// The count limit is tested first, which keeps count * size small: at most 4096 * 48 = 196,608.
bool table_fits(const torv::ByteView& block, std::uint64_t count, std::uint64_t at, std::uint64_t size) {
    return count <= kMaxReplayTable && block.has(at, count * size);
}

} // namespace

float ReplayCurve::at(float t) const {
    if (points.empty()) return 0;
    // Written as a negated comparison so that NaN also ends here and never reaches the search.
    if (!(t > points.front().time)) return points.front().value;
    if (t >= points.back().time) return points.back().value;
    // First point whose time is greater than t; never the first, never past the last.
    std::size_t lo = 1, hi = points.size() - 1;
    // With times 0, 0.5, 1 and t = 0.5 the search ends at index 2, so the pair is points 1 and 2
    // and the result is exactly point 1's value.
    while (lo < hi) {
        const std::size_t mid = lo + (hi - lo) / 2;
        if (points[mid].time > t) hi = mid;
        else lo = mid + 1;
    }
    const Point& a = points[lo - 1];
    const Point& b = points[lo];
    // With rising times b is after t and a is not, so this cannot hold. It keeps a curve with
    // disordered times from dividing by zero.
    if (!(b.time > a.time)) return b.value;
    return a.value + (b.value - a.value) * ((t - a.time) / (b.time - a.time));
}

ReplayScript ReplayScript::parse(std::span<const std::uint8_t> bytes) {
    // The 64-byte minimum covers each fixed header field read below, the last of which ends at
    // byte 60.
    if (bytes.size() < kHeaderBytes || !torv::has_magic(bytes, "REP4")) fail("not a REP4 replay script");
    const torv::ByteView file(bytes);
    const std::uint64_t size = file.u32(12);
    if (size < kHeaderBytes || size > bytes.size()) fail("REP4: bad size");
    // Offsets are checked against the declared size from here on, so bytes after the block are not
    // reachable.
    const torv::ByteView block(bytes.first(size));

    ReplayScript script;
    script.lap = block.f32(20);
    script.end = block.f32(24);
    script.variants = block.u32(28);
    const std::uint64_t count = block.u32(32);
    const std::uint64_t table = block.u32(36);
    if (count > kMaxReplayRecords || !block.has(table, count * kRecordBytes)) fail("REP4: records outside the block");

    std::uint64_t budget = kMaxReplayScriptPoints;
    script.records.reserve(count);
    for (std::uint64_t i = 0; i < count; ++i) {
        const std::uint64_t r = table + kRecordBytes * i;
        ReplayRecord rec;
        rec.kind = block.u32(r);
        rec.start = block.f32(r + 4);
        rec.end = block.f32(r + 8);
        rec.haze = block.f32(r + 12) > 0;
        rec.depth_of_field = block.f32(r + 16) > 0;
        rec.transition = block.f32(r + 24);
        const float f_number = block.f32(r + 28);
        // NaN fails the comparison and also becomes 8.
        rec.f_number = f_number >= 1 ? f_number : 8.0f;
        rec.min_fov = block.f32(r + 92);
        const float max_fov = block.f32(r + 96);
        rec.max_fov = max_fov <= 0 ? 100.0f : max_fov;
        // The field holds an offset from the start of the block, not from the record.
        const auto curve = [&](std::uint64_t field) { return read_curve(block, block.u32(r + field), budget); };
        rec.eye_x = curve(52);
        rec.eye_y = curve(56);
        rec.eye_z = curve(60);
        rec.target_x = curve(64);
        rec.target_y = curve(68);
        rec.target_z = curve(72);
        rec.lens = curve(76);
        rec.shift_x = curve(80);
        rec.shift_y = curve(84);
        rec.follow_pitch = curve(100);
        rec.follow_yaw = curve(104);
        rec.tilt = curve(108);
        // The end is raised to the furthest record end, since period() and distance() work from
        // it: a header end of 5000 with a record ending at 5200 gives 5200.
        if (rec.end > script.end) script.end = rec.end;
        script.records.push_back(std::move(rec));
    }

    const std::uint64_t spots = block.u32(44), spot_table = block.u32(48);
    if (table_fits(block, spots, spot_table, kSpotBytes)) {
        script.spots.reserve(spots);
        for (std::uint64_t i = 0; i < spots; ++i) {
            const std::uint64_t s = spot_table + kSpotBytes * i;
            script.spots.push_back({block.u32(s), block.f32(s + 4), block.f32(s + 8), block.f32(s + 12),
                                    block.f32(s + 16), block.f32(s + 20), block.f32(s + 36)});
        }
    }
    const std::uint64_t values = block.u32(52), value_table = block.u32(56);
    if (table_fits(block, values, value_table, 4)) {
        script.values.reserve(values);
        for (std::uint64_t i = 0; i < values; ++i) script.values.push_back(block.f32(value_table + 4 * i));
    }
    return script;
}

// Whole laps between the first start and the end, less one. With lap 1000, first start 200 and end
// 3200 that is 3 - 0 - 1 = 2 laps, or 2000. A script within one lap gives -1000, so callers must
// test for a positive result.
float ReplayScript::period() const {
    if (records.empty() || !(lap > 0)) return 0;
    const float p = lap * (std::trunc(end / lap) - std::trunc(records.front().start / lap) - 1.0f);
    return std::isfinite(p) ? p : 0.0f;
}

int ReplayScript::variant_count() const {
    const float p = period();
    if (records.empty() || !(lap > 0) || !(p > 0)) return 1;
    // Adding 0.5 before the cast rounds to the nearest lap: 2000 / 1000 gives 2.
    const int n = torv::saturate_cast<int>(p / lap + 0.5f);
    return n < 2 ? 1 : n;
}

float ReplayScript::distance(int variant, float d) const {
    float r = d + static_cast<float>(variant) * lap;
    const float p = period();
    // Only distances at or past the end are folded back. With lap 1000, end 3200 and period 2000,
    // variant 1 at 2500 becomes 3500 and then 1500, while 2500 for variant 0 stays.
    if (r >= 0 && r >= end && p > 0) r -= p * std::trunc(r / p);
    return r;
}

const ReplayRecord* ReplayScript::find(float d) const {
    // Searching from the back lets the latest record begun by d decide alone. If that one has
    // ended the answer is null, even where an earlier, longer record still covers d.
    for (std::size_t i = records.size(); i-- > 0;)
        if (records[i].start <= d) return d < records[i].end ? &records[i] : nullptr;
    return nullptr;
}

const ReplayRecord* ReplayScript::choose(float d) const {
    if (const ReplayRecord* r = find(d)) return r;
    // Only a distance past the last record is retried, one period earlier; a gap between shots, or
    // NaN, gives null.
    if (records.empty() || !(d >= records.back().end)) return nullptr;
    const float p = period();
    if (p > 0) d -= p;
    for (const ReplayRecord& r : records) {
        // Starts rise, so a start beyond d means that d lies in a gap.
        if (d < r.start) return nullptr;
        if (d < r.end) return &r;
    }
    return nullptr;
}

} // namespace kelv::race
