/*
 * Turns an event record into the race configuration and derives a race's rules from it, the mode,
 * the course category and the release in force. The battle answers for catch-up and wear rewrite
 * configuration bytes, so they must run before the code that reads those bytes, such as the
 * catch-up parameters and mode. The remaining functions settle pits and course-outs and place the
 * stop zone within one lap. Apart from the configuration and the car passed in for marking,
 * results are returned by value and no state is kept between calls.
 */
#include "engine/third_game_exact/race_modes.h"

#include "engine/base/error.h"
#include "engine/course/ai_course.h"
#include "engine/sim/exact/table_readers.h"

#include <stdexcept>
#include <utility>

namespace torv::sim::exact {

namespace {

// Going through an unsigned byte means the result is never negative, so conductor_name needs only
// an upper bound check.
int mode_of(Conductor m) { return static_cast<int>(static_cast<std::uint8_t>(m)); }
bool battle(Conductor m) { return mode_of(m) == 4 || mode_of(m) == 5; }
bool early_judge(Program release) { return static_cast<std::uint8_t>(release) <= 2; }

} // namespace

const char* conductor_name(Conductor mode) {
    static constexpr const char* kNames[] = {
        "single player", "time trial",   "licence",       "free run",          "battle (split screen)",
        "battle (i.LINK)", "machine test", "free practice", "licence (pace car)"};
    const int m = mode_of(mode);
    return m < 9 ? kNames[m] : "?";
}

RaceConfig race_config(std::span<const std::uint8_t> event) {
    if (event.size() < kEventConfigBytes) throw FormatError("event record: too short for the race configuration");
    // {configuration byte, event byte}: bytes 0..27 lie at 408 on, the rest where listed.
    static constexpr std::pair<std::uint8_t, std::uint16_t> kMoved[] = {
        {32, 436}, {34, 438}, {36, 439}, {37, 440}, {38, 441}, {40, 444}, {41, 442}, {42, 443}, {44, 445},
        {45, 446}, {46, 447}, {47, 448}, {48, 449}, {51, 450}, {52, 451}, {56, 484}, {58, 486}, {59, 487}};
    // The size check above guarantees offsets up to 451, which leaves only the last three pairs of
    // the table able to run past a short record.
    const auto e = [&event](std::size_t i) -> std::uint8_t { return i < event.size() ? event[i] : 0; };
    RaceConfig c{};
    // Byte 3 is not copied and stays 0.
    for (std::size_t i = 0; i < 28; ++i)
        if (i != 3) c[i] = e(408 + i);
    for (const auto& [to, from] : kMoved) c[to] = e(from);
    // Derived from byte 44, so it has to follow the loop that fills that byte.
    c[49] = c[44] != 0 ? 4 : 0;
    return c;
}

std::uint8_t race_course_category(std::span<const std::uint8_t> course) {
    if (course.size() <= 8) throw FormatError("course record: too short");
    return course[8];
}

std::array<std::uint8_t, 16> driver_overrides(const RaceConfig& config) {
    std::array<std::uint8_t, 16> d{};
    for (std::size_t i = 0; i < 16; ++i) d[i] = config[12 + i];
    return d;
}

// Leaves bytes 32 and 34 alone, so the strength and the mode survive while both factors become
// zero.
void clear_rubber_band(RaceConfig& config) {
    for (std::size_t i : {36, 37, 38, 40, 41, 42}) config[i] = 0;
}

// Outside the battles the setting is ignored and the configuration stays as the event gave it. In
// a battle the setting replaces the event's bytes, and the answer tells whether catch-up is on.
bool rubber_band_answer(Conductor mode, RaceConfig& config, int setting, Program release) {
    if (!battle(mode)) return mode_of(mode) == 0 || mode_of(mode) == 8;
    // On ntsc_j the setting is a plain switch, so 1 acts as 2; elsewhere 1 and 2 choose different
    // strengths.
    const int c = release == Program::ntsc_j ? (setting != 0 ? 2 : 0) : setting;
    if (c == 2) {
        config[42] = 20;
        config[34] = 0;
        config[40] = 20;
        config[41] = 10;
        return true;
    }
    if (c == 1) {
        config[40] = 15;
        config[41] = 20;
        config[42] = 100;
        config[34] = 0;
        return true;
    }
    // Off stores 255 as the mode byte, which rubber_band_mode then returns for a battle, distinct
    // from the -1 of modes without catch-up.
    config[42] = 0;
    config[34] = 255;
    config[40] = 0;
    config[41] = 0;
    return false;
}

bool wear_answer(Conductor mode, RaceConfig& config, std::uint8_t course_category, int setting, Program release) {
    const bool dirt = dirt_course(course_category);
    if (mode_of(mode) == 0 || mode_of(mode) == 7) return !dirt;
    if (!battle(mode) || dirt) return false;
    // The reverse of the catch-up setting: here ntsc_j tells 1 from 2, and on the other releases
    // any nonzero setting picks the short list.
    const int e = release == Program::ntsc_j ? setting : (setting != 0 ? 2 : 0);
    static constexpr std::uint8_t kShort[] = {21, 30, 9, 2, 6, 4, 0, 15};
    static constexpr std::uint8_t kLong[] = {42, 30, 9, 2, 6, 8, 0, 30};
    if (e == 2 || e == 1) {
        const std::uint8_t* list = e == 2 ? kShort : kLong;
        for (std::size_t i = 0; i < 8; ++i) config[44 + i] = list[i];
        config[52] = 5;
    } else {
        // Byte 50 needs no clearing, because race_config leaves it 0 and both lists write 0 there.
        for (std::size_t i : {44, 45, 46, 47, 48, 49, 51, 52}) config[i] = 0;
    }
    return e != 0;
}

// Off gives zero factors with a strength of one. On, the factor bytes are hundredths and the full
// bytes are tens: battle setting 2 stores 20, 10 and 20 in bytes 40 to 42, giving a speed factor
// of about 0.2, from 10, full at 200.
RubberBand rubber_band_params(const RaceConfig& config, bool on) {
    RubberBand r{};
    if (!on) {
        r.strength = fixed::one;
        return r;
    }
    const auto scaled = [&config](std::size_t i, F k) { return config[i] == 0 ? F{} : ee::mul(ee::from_int(config[i]), k); };
    r.slow_factor = scaled(36, fixed::hundredth);
    r.slow_from = ee::from_int(config[37]);
    r.slow_full = scaled(38, fixed::ten);
    r.speed_factor = scaled(40, fixed::hundredth);
    r.speed_from = ee::from_int(config[41]);
    r.speed_full = scaled(42, fixed::ten);
    // A zero byte means the full 100 percent, not a strength of zero.
    r.strength = ee::mul(ee::from_int(config[32] == 0 ? 100 : config[32]), fixed::hundredth);
    return r;
}

std::int32_t rubber_band_mode(Conductor mode, const RaceConfig& config) {
    const int m = mode_of(mode);
    return m == 0 || m == 4 || m == 5 || m == 8 ? config[34] : -1;
}

bool rubber_band_cap(Conductor mode) { return mode_of(mode) == 5; }

bool has_pits(Conductor mode) {
    const int m = mode_of(mode);
    return m == 0 || m == 4 || m == 5 || m == 6 || m == 7;
}

std::int32_t pit_mode(Conductor mode, std::uint8_t course_category, Program release) {
    const int m = mode_of(mode);
    if (m == 1) return dirt_course(course_category) ? 0 : 3;
    if (m == 2 || m == 8) return early_judge(release) ? 3 : 0;
    return 0;
}

// Modes 0, 4, 5 and 7 match no branch and return the default rule.
CourseOut course_out_rule(Conductor mode, std::uint8_t course_category, Program release) {
    CourseOut r;
    const int m = mode_of(mode);
    const bool dirt = dirt_course(course_category);
    if (m == 3 || m == 6) {
        r.on = 1;
    } else if (m == 1) {
        r.on = 1;
        r.pit_reaction = 1;
        r.ground_reaction = dirt ? 0 : 1;
    } else if (m == 2 || m == 8) {
        r.on = 1;
        r.pit_reaction = 1;
        r.ground_reaction = early_judge(release) && !dirt ? 1 : 0;
    }
    return r;
}

CourseOut course_out_rule(Conductor mode, std::uint8_t course_category, const AiCourse& course, Program release) {
    CourseOut r = course_out_rule(mode, course_category, release);
    r.course_word = course.course_length.bits;
    const auto& points = course.lines[4];
    // With six points the stretch runs from point 1 to point 4, leaving out the first and last
    // points.
    if (points.size() > 5) {
        r.has_pit_stretch = 1;
        r.pit_from = points[1].distance;
        r.pit_to = points[points.size() - 2].distance;
    }
    return r;
}

F pit_box_heading(const AiCourse& course, int box) {
    const auto& points = course.lines[4];
    if (box < 0 || static_cast<std::size_t>(box) >= points.size()) return F{};
    return points[static_cast<std::size_t>(box)].heading;
}

void hit_course_out(Car& car, Conductor mode, int kind, F strength) {
    const int m = mode_of(mode);
    // Only a car still racing is marked, so contact after the finish cannot spoil the run.
    if ((m != 1 && m != 2 && m != 8) || car.index != 0 || car.finished != 0) return;
    if (kind == 2) {
        car.course_out |= 1;
    } else if (kind == 0) {
        // The comparison is strict, so a product of exactly 10 does not count.
        if (ee::compare(ee::mul(strength, car.p.inv_mass), fixed::ten) > 0) car.course_out |= 1;
    }
}

// A refused zone is returned inactive but still carries the car count, because the per-car stop
// points depend on that and not on the zone being active.
StopZone stop_zone_setup(const Behaviour& behaviour, std::uint8_t finish_kind, std::int32_t start, std::uint32_t length,
                         F lap_length, std::int32_t cars) {
    StopZone z;
    z.cars = cars;
    if (length == 0 || start == 0 || finish_kind != 5 || static_cast<std::uint8_t>(behaviour.follows(Rule::stop_zone)) < 3)
        return z;
    // A lap that is not positive, or one too small to move s, would never end the walk.
    if (ee::compare(lap_length, F{}) <= 0) return z;
    // Brings the start into one lap: with a lap of 5000, a start of -300 becomes 4700 and 5200
    // becomes 200. A start equal to the lap length is left there.
    F s = ee::from_int(start);
    while (ee::compare(s, F{}) < 0) {
        const F next = ee::add(s, lap_length);
        if (next.bits == s.bits) return z;
        s = next;
    }
    while (ee::compare(lap_length, s) < 0) {
        const F next = ee::sub(s, lap_length);
        if (next.bits == s.bits) return z;
        s = next;
    }
    const F len = ee::from_double(static_cast<double>(length));
    // The zone may end on the lap line but not cross it: with a lap of 5000 and a length of 20, a
    // start of 4980 is accepted and 4990 is refused.
    if (ee::compare(ee::add(s, len), lap_length) > 0) return z;
    z.active = 1;
    z.start = s;
    z.length = len;
    return z;
}

StopZone stop_zone_setup(const ProgramData& data, const Behaviour& behaviour, std::uint8_t finish_kind, F lap_length,
                         std::int32_t cars) {
    using Table = ProgramData::Table;
    if (!data.present(Table::stop_zone_switches)) {
        StopZone z;
        z.cars = cars;
        return z;
    }
    // Read as signed, so a start can be given backwards from the lap line: 0xFED4 is -300.
    const auto start = static_cast<std::int16_t>(data.h(Table::stop_zone_switches, 0));
    const std::uint32_t length = data.b(Table::stop_zone_switches, 2);
    return stop_zone_setup(behaviour, finish_kind, start, length, lap_length, cars);
}

} // namespace torv::sim::exact
