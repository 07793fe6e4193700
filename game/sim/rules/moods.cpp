/*
 * Runs a car's race rules on records the caller owns and keeps no state of its own. Each step,
 * moods picks a mood by fixed priority, counts the timer and change delay down, then moves the
 * lean or nod to suit. Requests from hits pass through set_mood, which can refuse them, to enter,
 * which packs old and new mood into one byte. hit also counts incidents, may give a penalty and
 * keeps the strongest level; hit_steps and clear_hit wind these down.
 */
#include "game/sim/rules/moods.h"

#include "engine/base/ee_constants.h"
#include "game/program/program.h"
#include "game/sim/record/record.h"
#include "game/sim/rules/speed_part.h"

#include <algorithm>

namespace kelv::sim::rules {

namespace {

using torv::ee::add;
using torv::ee::div;
using torv::ee::is_zero;
using torv::ee::mul;

using torv::ee::constants::kZero;
using torv::ee::constants::kOne;
using torv::ee::constants::kHundred;
using torv::ee::constants::kFifty;
constexpr F kWallScale{0x47435000u}; // 50000.0
constexpr F kLevelFloor{0x3E4CCCCCu}; // 0.19999999
constexpr F kStill{0x3E8E38E4u};      // 0.2777778, 1 km/h

constexpr std::uint8_t kHoldTimer = 255;
constexpr std::uint8_t kPitLaneBit = 0x10;
constexpr std::uint8_t kMaxStopped = 34;
constexpr std::uint8_t kMaxIncidents = 100;
constexpr std::uint8_t kAllOff = 0x01;
constexpr std::uint8_t kRecentHit = 0x02;
constexpr std::uint8_t kHitWindow = 60;
constexpr int kNodSteps = 48;
constexpr int kLeanLimit = 30;

struct MoodBytes {
    std::array<std::uint8_t, 8>& b;
    std::uint8_t current() const { return b[mood_at::mood] & 15; }
    std::uint8_t& timer() { return b[mood_at::timer]; }
    std::int8_t delay() const { return static_cast<std::int8_t>(b[mood_at::delay]); }
    void set_delay(int v) { b[mood_at::delay] = static_cast<std::uint8_t>(v); }
    std::int8_t lean() const { return static_cast<std::int8_t>(b[mood_at::lean]); }
    void set_lean(int v) { b[mood_at::lean] = static_cast<std::uint8_t>(v); }
};

bool flag(const MoodTables& t, int mood) { return t.delay_flags[mood & 15] != 0; }

// The delay that a change from mood c to mood m starts.
void change_delay(MoodBytes m, const MoodTables& t, int from, int to) {
    // Only a change between a flagged and an unflagged mood starts a delay. Leaving a flagged mood
    // sets 36, of which moods runs 12 steps, since it drops the rest on reaching 25 or less;
    // entering one sets 24.
    if (flag(t, from) != flag(t, to)) m.set_delay(flag(t, from) ? 36 : 24);
}

void enter(MoodBytes m, const MoodTables& t, int mood, std::uint8_t timer) {
    const int c = m.current();
    // Entering the mood already in force renews its timer but reports no event. A change from 2 to
    // 7 stores 7 + 16 * 2 = 39: new mood in the low nibble, old in the high.
    if (mood != c) {
        m.b[mood_at::event] = static_cast<std::uint8_t>(mood);
        m.b[mood_at::mood] = static_cast<std::uint8_t>(mood + 16 * c);
    }
    m.timer() = timer;
    change_delay(m, t, c, mood);
}

} // namespace

int wheel_count(const WheelLayout& layout) { return std::min<int>(layout.wheels(), 4); }

MoodTables mood_tables(const Program& program) {
    MoodTables t;
    for (int i = 0; i < 16; ++i) {
        t.mood_timers[i] = program.b(kMoodTablesAt + i);
        t.mood_kinds[i] = static_cast<std::int8_t>(program.b(kMoodTablesAt + 16 + i));
        t.delay_flags[i] = program.b(kMoodTablesAt + 32 + i);
    }
    return t;
}

bool pod(const Extra& extra) { return extra.aid.car_category == 1; }

void set_mood(Extra& extra, const MoodTables& tables, int mood, int timer) {
    if (!pod(extra)) return;
    MoodBytes m{extra.phase.mood};
    // Three gates in order: a running delay refuses all but a request for the hold timer, a held
    // mood refuses everything, and a request with timer 0 gives way to a timer still running.
    if (timer != kHoldTimer && m.delay() > 0) return;
    if (m.timer() == kHoldTimer) return;
    if (timer == 0 && m.timer() != 0) return;
    enter(m, tables, mood, timer == -1 ? tables.mood_timers[mood & 15] : static_cast<std::uint8_t>(timer));
}

// A triangle wave over 48 phases: up to 12 at phase 12, through 0 at phase 24, down to -12 at
// phase 36 and up to -1 at phase 47.
int nod(std::uint8_t phase) {
    if (phase < 13) return phase;
    if (phase < 37) return 24 - phase;
    return phase - kNodSteps;
}

bool all_soft(const Car& car, const WheelLayout& layout, const Surfaces& surfaces) {
    const int n = wheel_count(layout);
    for (int i = 0; i < n; ++i)
        if (surfaces[car.g[i].material & 31] == 0) return false;
    return true;
}

void moods(const Car& car, Extra& extra, const MoodTables& tables, const WheelLayout& layout, const Surfaces& surfaces,
           int request) {
    if (!pod(extra)) return;
    MoodBytes m{extra.phase.mood};
    m.b[mood_at::event] = 0;
    // The first three cases wait for this. A held timer is 255, not 0, so it blocks them too,
    // whereas request 5 may replace a mood whose timer still runs.
    const bool settled = m.delay() <= 0 && m.timer() == 0;
    if (extra.phase.judge_off != 0) {
        if (settled) enter(m, tables, car.rank == 1 ? 2 : 7, 0);
    } else if (extra.phase.phase_byte == 1) {
        if (settled) enter(m, tables, 6, 0);
    } else if ((car.x535 & kPitLaneBit) != 0) {
        if (settled) enter(m, tables, 3, 0);
    } else if (request == 5) {
        if (m.delay() <= 0 && m.timer() != kHoldTimer) enter(m, tables, 1, 120);
    } else if (car.slip_filter == kOne) {
        set_mood(extra, tables, 2, 120);
    } else if (all_soft(car, layout, surfaces)) {
        set_mood(extra, tables, 10, 0);
    } else if (m.timer() == 0) {
        set_mood(extra, tables, 0, -1);
    }

    // A timer set above is counted in the same step, so 120 reads 119 afterwards. If it runs out
    // under a delay, the mood stays until a later step chooses again.
    if (m.timer() >= 1 && m.timer() <= 254) {
        --m.timer();
        if (m.timer() == 0 && m.delay() <= 0) {
            const int c = m.current();
            if (c != 0) {
                // Event 0 is both mood 0 and no entry, so this fall back is not announced. The old
                // mood still moves to the high nibble: 5 becomes 0x50.
                m.b[mood_at::event] = 0;
                m.b[mood_at::mood] = static_cast<std::uint8_t>(16 * c);
            }
            m.timer() = tables.mood_timers[0];
            change_delay(m, tables, c, 0);
        }
    }

    if (m.delay() > 0) {
        const int before = m.delay();
        m.set_delay(before - 1);
        if (before <= 25 && !flag(tables, m.current())) m.set_delay(0);
    }

    const int k = tables.mood_kinds[m.current()];
    auto& phase = m.b[mood_at::nod_phase];
    auto advance = [&] { phase = phase + 1 == kNodSteps ? 0 : static_cast<std::uint8_t>(phase + 1); };
    // With the lean at 0, a nod that has left 0 runs on, whatever the mood is now, until it next
    // crosses 0. Only there may the lean move, one unit a step; kind 2 brings it back to 0 before
    // starting a nod.
    if (nod(phase) != 0) {
        if (m.lean() == 0) advance();
    } else {
        const int lean = m.lean();
        if (k == -1) m.set_lean(std::max(lean - 1, -kLeanLimit));
        else if (k == 1) m.set_lean(std::min(lean + 1, kLeanLimit));
        else m.set_lean(lean > 0 ? lean - 1 : lean < 0 ? lean + 1 : 0);
        if (m.lean() == 0 && k == 2) advance();
    }
}

bool standing(const Car& car, const Extra& extra) {
    if (!pod(extra) || !(car.handbrake >= kOne)) return false;
    const F s = torv::ee::sqrt(add(mul(car.speed, car.speed), mul(car.lat_speed, car.lat_speed)));
    return is_zero(s) || s < kStill;
}

void stop_count(const Car& car, Extra& extra) {
    if (!pod(extra)) return;
    auto& stopped = extra.phase.mood[mood_at::stopped_steps];
    // Moving takes one step off instead of clearing the count, so 34 standing steps followed by 4
    // moving ones leave 30.
    if (standing(car, extra)) stopped = static_cast<std::uint8_t>(std::min<int>(stopped + 1, kMaxStopped));
    else if (stopped > 0) --stopped;
}

void course_out(const Car& car, Extra& extra, const WheelLayout& layout, const Surfaces& surfaces) {
    const int wheels = wheel_count(layout);
    int off = 0, pit = 0;
    for (int i = 0; i < wheels; ++i) {
        const auto& g = car.g[i];
        // A skipped wheel counts as neither off nor in the pit, yet the test below needs the full
        // wheel count, so one skipped wheel is enough to prevent a new incident.
        if (g.miss != 0) continue;
        off += surfaces[g.material & 31] != 0;
        pit += g.flags & 1;
    }
    PhaseExtra& p = extra.phase;
    p.wheels_out[0] = static_cast<std::uint8_t>(off);
    p.wheels_out[1] = static_cast<std::uint8_t>(pit);
    if (car.driver_kind != 0) return;
    // The flag makes one trip off the course one incident: it clears only when no wheel is off, so
    // going from four wheels off to two and back to four counts once.
    if (p.hit_flags & kAllOff) {
        if (off == 0) p.hit_flags &= static_cast<std::uint8_t>(~kAllOff);
    } else if (off == wheels) {
        p.hit_flags |= kAllOff;
        if (p.hit_count <= 99) ++p.hit_count;
    }
}

void hit_mood(Extra& extra, const MoodTables& tables, int kind, int part) {
    if (!pod(extra)) return;
    // Parts 1, 2, 5 and 6 are taken first, so the later test for 7 or below meets only the parts
    // left over. Car hits on parts above 7 ask for 210 steps instead of the table's timer.
    if (kind == kConeHit || (kind == kCarHit && (part == 1 || part == 2))) set_mood(extra, tables, 5, -1);
    else if (kind == kCarHit && (part == 5 || part == 6)) set_mood(extra, tables, 8, -1);
    else if (kind == kWallHit) set_mood(extra, tables, 9, -1);
    else if (kind == kCarHit) {
        if (part <= 7) set_mood(extra, tables, 4, -1);
        else if (part <= 10) set_mood(extra, tables, 5, 210);
        else if (part == 11 || part == 15) set_mood(extra, tables, 4, 210);
        else set_mood(extra, tables, 8, 210);
    }
}

void hit_record(PhaseExtra& phase, const HitRules& rules, int kind, int part, F s) {
    F level = kZero;
    F e = kZero;
    bool from_e = false;
    switch (kind) {
    case kWallHit:
        e = div(s, kWallScale);
        from_e = true;
        break;
    case kCarHit:
        e = twice(s);
        from_e = true;
        break;
    case kConeHit: {
        if (rules.cone_rule == 0) return;
        const F g = div(s, kFifty);
        const F magnitude = g.bits & torv::ee::kMaxMagnitude;
        // A weak cone hit is raised to the floor, while a weak wall or car hit drops to 0 below. A
        // cone with s = 5 gives 0.1 and takes the floor; a wall with s = 5000 also gives 0.1 but
        // ends at 0.
        if (is_zero(g) || magnitude < kLevelFloor) {
            level = kLevelFloor;
        } else {
            e = magnitude;
            from_e = true;
        }
        break;
    }
    case -1: return;
    default: break;
    }
    if (from_e) level = e > kOne ? kOne : e >= kLevelFloor ? e : kZero;
    if (phase.hit_strength < level) {
        phase.hit_value = static_cast<std::uint8_t>(part);
        phase.hit_strength = level;
        phase.hit_kind = static_cast<std::uint8_t>(kind);
    }
}

int part_class(int part) {
    static constexpr std::array<std::uint8_t, 16> kClasses{2, 1, 1, 2, 3, 4, 4, 3, 1, 1, 1, 3, 4, 4, 4, 3};
    return part >= 0 && part < 16 ? kClasses[part] : 4;
}

bool past_limit(std::uint8_t limit, F value) {
    if (limit == 0) return true;
    if (limit == 255) return false;
    return torv::ee::to_int(value) >= limit;
}

void penalty(const Car& car, Extra& extra, const HitRules& rules, int kind, int part, F s) {
    if (car.control != 0 || extra.phase.judge_off != 0 || car.driver_kind != 0) return;
    const std::uint8_t t = rules.penalty_time;
    if (t == 0) return;
    if (t == 255 ? extra.phase.penalty_flag != 0 : extra.aid.penalty_steps != 0) return;
    if (!(part >= 0 && part <= 3) && !(part >= 8 && part <= 10)) return;
    bool passed;
    // Car strength is tested in hundredths, so 0.5 counts as 50; wall strength is taken per unit
    // of mass, so 25000 on a mass of 1250 counts as 20.
    if (kind == kCarHit) passed = past_limit(rules.car_limit, mul(s, kHundred));
    else if (kind == kWallHit) passed = past_limit(rules.wall_limit, div(s, car.p.mass));
    else return;
    if (!passed) return;
    if (t == 255) extra.phase.penalty_flag = 1;
    else extra.aid.penalty_steps = static_cast<std::uint16_t>(t * 60);
}

void hit(const Car& car, Extra& extra, const MoodTables& tables, const HitRules& rules, Judge judge, short*, int kind,
         int part, F strength) {
    if (kind == kWallHit || kind == kCarHit || kind == kConeHit) hit_mood(extra, tables, kind, part);
    PhaseExtra& p = extra.phase;
    if (car.driver_kind == 0) {
        // Tested before the flag is set below, or no hit would count. Each hit restarts the
        // window, so a scrape with hits less than 60 steps apart is one incident.
        if ((p.hit_flags & kRecentHit) == 0 && p.hit_count < kMaxIncidents) ++p.hit_count;
        p.hit_steps = kHitWindow;
        p.hit_flags |= kRecentHit;
    }
    if (judge == Judge::race) penalty(car, extra, rules, kind, part, strength);
    hit_record(p, rules, kind, part, strength);
}

void clear_hit(PhaseExtra& phase) {
    // A cone's level outlives this call, so a weaker hit later cannot take its place.
    if (phase.hit_kind != kConeHit) phase.hit_strength = kZero;
}

void hit_steps(PhaseExtra& phase) {
    if (phase.hit_steps == 0) return;
    const std::uint8_t was = phase.hit_steps--;
    if (was == 1) phase.hit_flags &= static_cast<std::uint8_t>(~kRecentHit);
}

} // namespace kelv::sim::rules
