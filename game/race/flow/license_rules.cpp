/*
 * Judges a licence test step by step and decides how the car finishes it. `from_row` reads the
 * rules, `license_step` condenses a car state into wheel tallies and impacts, and
 * `LicenseJudge::step` turns those into a failure code that stays latched. The end and fail modes
 * then map rules and outcome to a way of stopping. The `forelap` functions follow the same path,
 * reusing the shared `license_step` and correcting its result.
 */
#include "game/race/flow/license_rules.h"

#include "engine/base/ee_float.h"
#include "game/program/program.h"
#include "game/sim/ai/course_lines.h"

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

namespace kelv::race {

namespace {

// The integer part of a float, saturated (NaN as 0).
std::int64_t whole(float v) {
    // Casting a NaN or an out-of-range float to an integer is undefined, so those cases are
    // answered before the cast.
    if (std::isnan(v)) return 0;
    if (v >= 9.0e18f) return std::numeric_limits<std::int64_t>::max();
    if (v <= -9.0e18f) return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(v);
}

// One of the state's hit figures: the float at byte `at` of its road memory.
float hit_figure(const CarState& state, std::size_t at) {
    std::uint32_t bits = 0;
    std::memcpy(&bits, state.road_extra.data() + at, sizeof bits);
    return std::bit_cast<float>(bits);
}

} // namespace

LicenseRules LicenseRules::from_row(std::span<const std::uint8_t> row) {
    LicenseRules r;
    if (row.size() < 140) {
        r.extra = -1;
        return r;
    }
    r.kind = row[68];
    // The row's count is one more than the rivals: 4 gives 3, and 0 stays 0 instead of becoming
    // -1.
    r.rivals = row[62] == 0 ? 0 : row[62] - 1;
    r.end_style = row[134];
    r.time_limit = row[135];
    r.cone_target = row[117];
    r.car_limit = row[139];
    r.wall_limit = row[138];
    r.row136 = row[136];
    const auto e = static_cast<std::int8_t>(row[137]);
    r.extra = e < 0 ? -1 : e;
    return r;
}

LicenceSurfaces licence_surface_words(const sim::Program& program) {
    LicenceSurfaces words{};
    if (program.forelap) return words;
    for (std::uint32_t k = 0; k < kLicenceSurfaceCount; ++k) words[k] = program.u32(kLicenceSurfaceWords + 4 * k);
    return words;
}

LicenseStep license_step(const CarState& state, const OffSurface& off, std::int32_t course_rule, float mass,
                         std::int32_t cones) {
    const float wall_impact = hit_figure(state, 0);
    const float car_impact = hit_figure(state, 4);
    LicenseStep s;
    for (const CarState::Wheel& w : state.wheels) {
        // A wheel without contact enters neither tally while `wheels` stays 4, so one such wheel
        // keeps the judge from finding the whole car off the course or in the pit.
        if (w.contact != 1) continue;
        if (off(w.surface)) ++s.wheels_off;
        if (w.surface_flags & 1) ++s.wheels_in_pit;
    }
    s.course_out = course_rule != 2 && course_rule != 3;
    // An impact of 3000 on a mass of 1500 gives 2. Without a usable mass the value is large enough
    // to pass any limit but 255.
    if (wall_impact > 0) s.wall = mass > 0 ? wall_impact / mass : 1.0e9f;
    s.car = car_impact;
    s.cones = cones;
    return s;
}

std::optional<float> stopped_in_box(const CarState& state, sim::Release release) {
    for (const CarState::Wheel& w : state.wheels)
        if ((w.surface_flags & kStopBoxMark) == 0) return std::nullopt;
    using torv::ee::F;
    const F vx = torv::ee::from_host(state.velocity[0]);
    const F vy = torv::ee::from_host(state.velocity[1]);
    const F vz = torv::ee::from_host(state.velocity[2]);
    const F xx = torv::ee::mul(vx, vx);
    const F zz = torv::ee::mul(vz, vz);
    const F yy = torv::ee::mul(vy, vy);
    // The order x, z, then y matters: float addition rounds at each step, so another order could
    // move a speed lying right at the threshold.
    const F flat = torv::ee::add(xx, zz);
    const F square = torv::ee::add(flat, yy);
    const F speed = torv::ee::sqrt(square);
    const F threshold{release == sim::Release::europe ? kStopBoxEurope : kStopBoxOther};
    // A speed equal to the threshold still counts as stopped, so the ratio returned stays within 0
    // to 1.
    if (torv::ee::compare(speed, threshold) > 0) return std::nullopt;
    return torv::ee::to_host(torv::ee::div(speed, threshold));
}

// Limit 0 answers true even for a value of 0, so the caller must already know there was contact.
bool hit_over(std::int32_t limit, float value) {
    if (limit == 0) return true;
    if (limit == 255) return false;
    return whole(value) >= limit;
}

// A hit is settled first and skips the surface test. Otherwise all wheels must be in the pit or
// off the course, and the pit wins when both hold. Once a result is set, later steps return 0 and
// change nothing.
std::int32_t LicenseJudge::step(const LicenseStep& s) {
    if (result_ != 0) return 0;
    bool hit = false;
    if (s.wall > 0) hit = rules_.wall_limit == 0 || (rules_.wall_limit != 255 && whole(s.wall) >= rules_.wall_limit);
    // The limit is in hundredths: an impact of 0.25 becomes 25 and fails a limit of 25, but passes
    // one of 26.
    if (s.car > 0)
        hit = hit || rules_.car_limit == 0 || (rules_.car_limit != 255 && whole(s.car * 100.0f) >= rules_.car_limit);
    if (s.cones > 0) {
        if (rules_.cone_target < 1)
            hit = true;
        else
            cones_touched_ = static_cast<std::int32_t>(
                std::min<std::int64_t>(std::int64_t{cones_touched_} + s.cones, rules_.cone_target));
    }
    if (hit) {
        marks_ |= 1;
    } else if (marks_ == 0) {
        const bool all_pit = s.wheels > 0 && s.wheels_in_pit == s.wheels;
        const bool all_off = s.wheels > 0 && s.wheels_off == s.wheels && s.course_out && !all_pit;
        if (all_pit || all_off) {
            if (held_ == -1) {
                held_ = 0;
                return 0;
            }
            if (held_ < std::numeric_limits<std::int32_t>::max()) ++held_;
            marks_ = all_pit ? 4 : 2;
        } else {
            held_ = 0;
            return 0;
        }
    }
    if (marks_ & 2)
        result_ = off_course;
    else if (marks_ & 4)
        result_ = in_pit;
    else if (marks_ & 1)
        result_ = LicenseFail::hit;
    return result_;
}

void LicenseJudge::count_time(bool running) {
    if (!running) {
        time_steps_ = 0;
        return;
    }
    // Sixty steps make a second, and the count stops at the limit: 30 seconds hold at 1800 steps.
    if (rules_.time_limit != 0 && time_steps_ < rules_.time_limit * 60) ++time_steps_;
}

std::int32_t LicenseJudge::seconds_left() const {
    if (rules_.time_limit == 0 || time_steps_ == 0) return -1;
    // Whole elapsed seconds are taken off, so with a limit of 30 the steps 1 to 59 show 30, step
    // 60 shows 29 and step 1800 shows 0.
    return rules_.time_limit - time_steps_ / 60;
}

// The first rule that applies wins: a fixed end style, then rivals, then a cone target, and only
// then the kind.
std::int32_t license_end_mode(const LicenseRules& rules, bool a, bool b) {
    switch (rules.end_style) {
    case 1: return kDriveOn;
    case 2: return kCoastDown;
    case 3: return kBrakeToStop;
    default: break;
    }
    if (rules.rivals != 0) return kDriveOn;
    if (rules.cone_target != 0) return kBrakeToStop;
    switch (rules.kind) {
    case 3:
    case 4: return kDriveOn;
    case 1: return a || b ? kCoastDown : kBrakeToStop;
    case 6: return kDriveOn;
    default: return kCoastDown;
    }
}

std::int32_t license_fail_mode(const LicenseRules& rules, std::int32_t fail, bool b) {
    if (fail != off_course && fail != hit && fail != failed) return kBrakeToStop;
    // A plain kind 1 coasts down whatever the end mode's flags say.
    const bool plain_kind_one = (rules.end_style < 1 || rules.end_style > 3) && rules.rivals == 0 &&
                                rules.cone_target == 0 && rules.kind == 1;
    const std::int32_t m = plain_kind_one ? kCoastDown : license_end_mode(rules, false, b);
    // A failed car with no rivals does not drive on: kind 3 alone changes from driving on to
    // coasting down, but with rivals it drives on.
    return m == kDriveOn && rules.rivals == 0 ? kCoastDown : m;
}

namespace forelap {

bool PitZone::holds(float d) const {
    if (!(start < end)) return false;
    // Distances in the first half of the lap are moved one lap up, to match a zone that crosses
    // the line. With length 4000, start 3900 and end 4100, a distance of 50 becomes 4050 and lies
    // inside.
    const float e = d < length * 0.5f ? d + length : d;
    return start < e && e < end;
}

PitZone pit_zone(const sim::ai::CourseLines& lines) {
    PitZone z;
    z.length = lines.lap;
    const auto& pit = lines.lines[4];
    // Too few points leave start and end equal, and `holds` then answers false everywhere.
    if (pit.size() < 6) return z;
    z.start = torv::ee::to_host(pit[1].distance);
    z.end = torv::ee::to_host(pit[pit.size() - 3].distance);
    return z;
}

LicenseStep license_step(const CarState& state, const PitZone& zone, std::int32_t course_rule, float mass,
                         std::int32_t cones) {
    const auto off = [](std::uint8_t code) { return code == 2 || code == 3 || code == 4 || code == 6; };
    LicenseStep s = race::license_step(state, off, course_rule, mass, cones);
    // Pit marks count only inside the zone. Clearing the tally elsewhere also lets a car with all
    // wheels on marked ground be judged off the course.
    if (!zone.holds(state.distance)) s.wheels_in_pit = 0;
    s.course_out = course_rule != 2;
    return s;
}

std::int32_t end_mode(const LicenseRules& rules, bool several) {
    switch (rules.end_style) {
    case 1: return kDriveOn;
    case 2: return kCoastDown;
    case 3: return kBrakeToStop;
    default: break;
    }
    if (several) return kDriveOn;
    if (rules.cone_target > 0) return kBrakeToStop;
    if (rules.kind == 3 || rules.kind == 4) return kDriveOn;
    return kCoastDown;
}

std::int32_t fail_mode(const LicenseRules& rules, bool several, std::int32_t fail) {
    // Unlike `license_fail_mode`, the code `failed` brakes to a stop here.
    if (fail != off_course && fail != hit) return kBrakeToStop;
    const std::int32_t m = end_mode(rules, several);
    return m == kDriveOn && !several ? kCoastDown : m;
}

// With three or more rivals the rank alone sets the grade, rank 1 giving 0. Otherwise the times
// are tried from the best down: against 60, 62 and 65, a run of 61 gives 1. One or two rivals add
// the demand that nobody finished ahead. Falling short of `required` overrides everything with 3.
std::int32_t grade(const std::array<std::int32_t, 3>& times, std::int32_t run, const LicenseRules& rules,
                   std::int32_t rank, std::int32_t amount, std::int32_t required) {
    std::int32_t g = 3;
    if (rules.rivals >= 3) {
        g = rank > 3 || rank < 1 ? 3 : rank - 1; // a rank below 1 has no grade
    } else {
        const auto met = [run](std::int32_t reference) { return reference <= 0 || run <= reference; };
        g = met(times[0]) ? 0 : met(times[1]) ? 1 : met(times[2]) ? 2 : 3;
        if (rules.rivals > 0 && rank > 1) g = 3;
    }
    if (required > 0 && amount < required) g = 3;
    return g;
}

} // namespace forelap

} // namespace kelv::race
