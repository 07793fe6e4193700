#pragma once

// Licence tests and missions: the rules read from the event's race row (LicenseRules), what
// one step shows of the player's car (LicenseStep), the judge that fails a test on a hit, on
// leaving the course or on entering the pit (LicenseJudge), how the player's car ends the test,
// the stop box, and the shorter edition's variants (forelap).
//
// Threads: plain values; a judge is used by one thread.

#include "game/race/flow/race_flow.h"
#include "game/sim/state/simulation.h"
#include "game/program/program_tables.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>

namespace kelv::sim {
struct Program;
}
namespace kelv::sim::ai {
struct CourseLines;
}

namespace kelv::race {

struct LicenseRules {
    std::int32_t kind = 0;        // 6: the player must lead
    std::int32_t rivals = 0;      // the other cars of the test
    std::int32_t end_style = 0;   // 1, 2 or 3 fix how the car ends the test
    std::int32_t time_limit = 0;  // seconds, 0 = none
    std::int32_t cone_target = 0; // 0: touching any cone fails
    std::int32_t car_limit = 0;   // hundredths; 0 any contact fails, 255 no limit
    std::int32_t wall_limit = 0;  // 0 any contact fails, 255 no limit
    std::int32_t row136 = 0;
    std::int32_t extra = 0; // negative reads as -1

    // Every field 0 and `extra` -1 for a row shorter than 140 bytes.
    static LicenseRules from_row(std::span<const std::uint8_t> row);
    // The race flow's run mode of this kind: the kind's number.
    RunMode run_mode() const { return static_cast<RunMode>(kind); }
};

struct LicenseStep {
    std::int32_t wheels = 4;
    std::int32_t wheels_off = 0;
    std::int32_t wheels_in_pit = 0;
    bool course_out = false; // leaving the course fails the test
    float wall = 0;          // wall impact a unit of mass
    float car = 0;           // impact with other cars
    std::int32_t cones = 0;  // cones touched since the previous step
};

enum LicenseFail : std::int32_t { off_course = 3, hit = 4, in_pit = 5, failed = 6 };

// End styles.
inline constexpr std::int32_t kCoastDown = 1;
inline constexpr std::int32_t kBrakeToStop = 2;
inline constexpr std::int32_t kDriveOn = 3;

// A surface code byte counted as off the course.
using OffSurface = std::function<bool(std::uint8_t)>;

// Console address of the 32 surface words whose non-zero entries the judge counts as off
// the course.
inline constexpr std::uint32_t kLicenceSurfaceWords = 0x622430;
inline constexpr std::uint32_t kLicenceSurfaceCount = 32;
using LicenceSurfaces = std::array<std::uint32_t, kLicenceSurfaceCount>;

// The program's off-course surface words; all zero for the Forelap edition's program.
LicenceSurfaces licence_surface_words(const sim::Program& program);

// The wall and car impacts are the state's two hit figures, the strongest wall and car hits of
// the step: the floats in the first and last four bytes of `road_extra`.
LicenseStep license_step(const CarState& state, const OffSurface& off, std::int32_t course_rule, float mass,
                         std::int32_t cones);

// The moment within the step (0 to 1) at which the car stands still in the stop box; none
// unless every wheel has the stop-box mark and the speed is within the release's threshold.
std::optional<float> stopped_in_box(const CarState& state, sim::Release release);

// The stop-box mark: bit 2 of a road triangle's flags byte and of a wheel's mark byte.
inline constexpr std::uint8_t kStopBoxMark = 4;

// 1.5 km/h and 1 km/h in metres a second, as 0.41666663 and 0.27777776.
inline constexpr std::uint32_t kStopBoxEurope = 0x3ED55554u;
inline constexpr std::uint32_t kStopBoxOther = 0x3E8E38E3u;

// The tolerance rule: limit 0 always over, 255 never, else the value's integer part >= limit.
bool hit_over(std::int32_t limit, float value);

class LicenseJudge {
public:
    explicit LicenseJudge(const LicenseRules& rules) : rules_(rules) {}

    // 0 while running, else the LicenseFail once (then 0 and nothing changes).
    std::int32_t step(const LicenseStep& s);
    void count_time(bool running);
    // -1 without a limit or before any counted step.
    std::int32_t seconds_left() const;

    const LicenseRules& rules() const { return rules_; }
    std::uint8_t marks() const { return marks_; }
    std::int32_t held() const { return held_; }
    std::int32_t cones_touched() const { return cones_touched_; }
    std::int32_t time_steps() const { return time_steps_; }
    std::uint8_t result() const { return result_; }

private:
    LicenseRules rules_;
    std::uint8_t marks_ = 0; // bit 0 hit, 1 off the course, 2 in the pit
    std::int32_t held_ = 0;
    std::int32_t cones_touched_ = 0;
    std::int32_t time_steps_ = 0;
    std::uint8_t result_ = 0;
};

// `b`: the disc's program is release 2.
std::int32_t license_end_mode(const LicenseRules& rules, bool a, bool b);
std::int32_t license_fail_mode(const LicenseRules& rules, std::int32_t fail, bool b);

namespace forelap {

struct PitZone {
    float length = 0;
    float start = 0;
    float end = 0;
    // The zone may run across the line.
    bool holds(float distance) const;
};

// From the pit line's points: its second and its third from the end; 0 and 0 under 6 points.
PitZone pit_zone(const sim::ai::CourseLines& lines);
LicenseStep license_step(const CarState& state, const PitZone& zone, std::int32_t course_rule, float mass,
                         std::int32_t cones);
std::int32_t end_mode(const LicenseRules& rules, bool several);
std::int32_t fail_mode(const LicenseRules& rules, bool several, std::int32_t fail);

// 0 gold, 1 silver, 2 bronze, 3 none. A reference time of 0 or less is met by every run.
std::int32_t grade(const std::array<std::int32_t, 3>& times, std::int32_t run, const LicenseRules& rules,
                   std::int32_t rank, std::int32_t amount, std::int32_t required);

} // namespace forelap

} // namespace kelv::race
