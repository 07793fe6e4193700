/*
 * Keeps a small mood state machine in a special car's spare bytes and turns it into display
 * values. Requests from the step, from hits and from callers end in enter, which records the
 * change and may start a transition delay that holds off later requests. mood_step then counts
 * time and delay down and moves the level and the sway; special_look only reads the result. The
 * standstill counter lives in the same bytes but is stepped separately.
 */
#include "engine/third_game_exact/driver_moods.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_exact/autopilot.h"
#include "engine/third_game_exact/race_field.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace torv::sim::exact {

namespace {

bool fifty(const Car& car) { return car.emulation.steps_per_second == 50; }
const std::array<int, 5>& steps(const Car& car) { return fifty(car) ? kSteps50 : kSteps60; }
int sit_limit(const Car& car) { return fifty(car) ? 29 : 34; }

// A delay starts only when the two moods have different flags: leaving flag 0 takes the short one
// (24 steps at 60 per second), leaving another flag the long one (36). With equal flags a running
// delay goes on untouched.
void delay_rule(Car& car, const MoodTables& t, int from, int to) {
    MoodBytes m = mood_bytes(car);
    const auto old_look = t.delay_flags[static_cast<std::size_t>(from & 15)];
    if (old_look != t.delay_flags[static_cast<std::size_t>(to & 15)])
        m.mood_delay = static_cast<std::int8_t>(old_look == 0 ? steps(car)[1] : steps(car)[2]);
}

// Entering the current mood again only renews its time. A real change moves the old mood to the
// high bits, so 5 followed by 2 gives 0x52.
void enter(Car& car, const MoodTables& t, int mood, int time) {
    MoodBytes m = mood_bytes(car);
    const int old = m.mood & 15;
    if (mood != old) {
        m.mood_changed = static_cast<std::uint8_t>(mood);
        m.mood = static_cast<std::uint8_t>((mood & 15) | (old << 4));
    }
    m.mood_time = static_cast<std::uint8_t>(time);
    delay_rule(car, t, old, mood);
}

int hold(const MoodTables& t, int mood) { return t.mood_timers[static_cast<std::size_t>(mood & 15)]; }

// Entered only once no delay runs and no mood time is left.
void enter_when_open(Car& car, const MoodTables& t, int mood) {
    MoodBytes m = mood_bytes(car);
    if (m.mood_delay > 0 || m.mood_time != 0) return;
    enter(car, t, mood, 0);
}

// Triangle wave around zero: with period 48 it climbs to 12 at phase 12, falls through 0 at 24 to
// -12 at 36, and is back at -1 at 47.
int sway(int v, int period) {
    if (v <= period / 4) return v;
    if (v <= 3 * period / 4) return period / 2 - v;
    return v - period;
}

} // namespace

MoodBytes mood_bytes(Car& car) {
    auto& s = car.later.special;
    return {s[0],
            s[1],
            s[2],
            reinterpret_cast<std::int8_t&>(s[3]),
            s[4],
            reinterpret_cast<std::int8_t&>(s[5]),
            s[6]};
}

std::uint8_t stop_count(const Car& car) { return car.later.special[0]; }
int current_mood(const Car& car) { return car.later.special[1] & 15; }

// A time of 255 gets past a running delay, but a mood already held at 255 is not replaced here. A
// time of 0 gives way to a timed mood, and -1 takes the time from the table.
void set_mood(Car& car, const MoodTables& tables, int mood, int time) {
    if (car.p.special != 1) return;
    MoodBytes m = mood_bytes(car);
    if (time != 255 && m.mood_delay > 0) return;
    if (m.mood_time == 255) return;
    if (time == 0 && m.mood_time != 0) return;
    enter(car, tables, mood, time == -1 ? hold(tables, mood) : time);
}

void mood_step(Car& car, const MoodTables& t, int rival, bool soft) {
    if (car.p.special != 1) return;
    MoodBytes m = mood_bytes(car);
    const auto& s = steps(car);
    m.mood_changed = 0;
    // The first matching condition wins, so a finished car no longer reacts to rivals or slip.
    if (car.finished != 0) {
        enter_when_open(car, t, car.rank == 1 ? 2 : 7);
    } else if (car.x51c == 1) {
        enter_when_open(car, t, 6);
    } else if ((car.x535 & 0x10) != 0) {
        enter_when_open(car, t, 3);
    } else if (rival == 5) {
        set_mood(car, t, 1, s[0]);
    } else if ((car.slip_filter.bits & 0x7FFFFFFFu) == 0x3F800000u) {
        set_mood(car, t, 2, s[0]);
    } else if (soft) {
        set_mood(car, t, 10, 0);
    } else if (m.mood_time == 0) {
        set_mood(car, t, 0, -1);
    }
    if (m.mood_time != 0 && m.mood_time != 255) {
        --m.mood_time;
        // If a delay still runs when the time ends, the mood stays with time 0, and the chain
        // above replaces it once the delay is over.
        if (m.mood_time == 0 && m.mood_delay <= 0) {
            const int old = m.mood & 15;
            if (old != 0) {
                m.mood_changed = 0;
                m.mood = static_cast<std::uint8_t>(old << 4);
            }
            m.mood_time = static_cast<std::uint8_t>(hold(t, 0));
            delay_rule(car, t, old, 0);
        }
    }
    const int cur = m.mood & 15;
    if (m.mood_delay > 0) {
        --m.mood_delay;
        // Toward a flag 0 mood the long delay is cut at the short one's length: 36 ends after 12
        // steps, which is the fade-out length in special_look.
        if (t.delay_flags[static_cast<std::size_t>(cur)] == 0 && m.mood_delay <= s[1]) m.mood_delay = 0;
    }
    const int drive = t.mood_kinds[static_cast<std::size_t>(cur)];
    const int period = s[4], limit = s[3];
    const int w = sway(m.phase, period);
    // The level moves only while the sway is centred, and the phase below advances only while the
    // level is 0, so a sway under way first swings back to the centre before the car leans.
    if (w == 0) {
        if (drive == -1) m.level = static_cast<std::int8_t>(std::max(m.level - 1, -limit));
        else if (drive == 1) m.level = static_cast<std::int8_t>(std::min(m.level + 1, limit));
        else if (m.level > 0) --m.level;
        else if (m.level < 0) ++m.level;
    }
    if (m.level == 0 && (drive == 2 || w != 0)) {
        ++m.phase;
        if (m.phase >= period) m.phase = 0;
    }
}

void hit_mood(Car& car, const MoodTables& t, int kind, int code) {
    if (car.p.special != 1 || release(car, Rule::collision_report) < 3) return;
    MoodBytes m = mood_bytes(car);
    const int c = fifty(car) ? 175 : 210;
    auto enter_unless_held = [&](int mood) {
        if (m.mood_delay > 0 || m.mood_time == 255) return;
        enter(car, t, mood, hold(t, mood));
    };
    // The order of the tests matters: codes 5 and 6 are taken out before the range up to 7, and 12
    // to 14 fall through to the last case.
    if (kind == 2 || (kind == 1 && (code == 1 || code == 2))) {
        enter_unless_held(5);
    } else if (kind == 1) {
        if (code == 5 || code == 6) set_mood(car, t, 8, -1);
        else if (code <= 7) set_mood(car, t, 4, -1);
        else if (code >= 8 && code <= 10) set_mood(car, t, 5, c);
        else if (code == 11 || code == 15) set_mood(car, t, 4, c);
        else set_mood(car, t, 8, c);
    } else if (kind == 0) {
        enter_unless_held(9);
    }
}

void stop_count_step(Car& car) {
    if (car.p.special != 1) return;
    MoodBytes m = mood_bytes(car);
    using torv::ee::add;
    using torv::ee::mul;
    const F ground = torv::ee::sqrt(add(mul(car.lat_speed, car.lat_speed), mul(car.speed, car.speed)));
    const F kmh{release(car, Rule::special1_stops) == 6 ? 0x3E8E38E3u : 0x3E8E38E4u};
    // The limit is 1/3.6, about 0.278. The count rises by one per step at rest and falls by one
    // otherwise, so a short movement does not reset it.
    if (torv::ee::compare(car.handbrake, F{0x3F800000u}) >= 0 &&
        (torv::ee::is_zero(ground) || torv::ee::compare(ground, kmh) <= 0)) {
        m.stop_count = static_cast<std::uint8_t>(std::min(m.stop_count + 1, sit_limit(car)));
    } else if (m.stop_count > 0) {
        --m.stop_count;
    }
}

// Equality is enough because stop_count_step caps the count at this limit. For special kinds 2, 8,
// 9 and 10 the same byte is part of a float.
bool sitting(const Car& car) { return car.later.special[0] == sit_limit(car); }

SpecialLook special_look(const Car& car, const MoodTables& t) {
    SpecialLook look;
    const int kind = car.p.special;
    if (kind == 2 || kind == 8 || kind == 9 || kind == 10) {
        F wing;
        std::memcpy(&wing.bits, car.later.special.data(), 4);
        look.angle = torv::ee::to_host(wing);
    } else if (kind == 1) {
        const auto& s = steps(car);
        const int c = s[1];
        const int d = static_cast<std::int8_t>(car.later.special[3]);
        const int cur = car.later.special[1] & 15, prev = car.later.special[1] >> 4;
        // In the first part of a long delay the previous look fades from 1 to 0; after that the
        // current look fades from 0 to 1 over the short delay.
        if (d > c) {
            look.look = t.delay_flags[static_cast<std::size_t>(prev)];
            look.fade = static_cast<float>(d - c) / (fifty(car) ? 10.0f : 12.0f);
        } else {
            look.look = t.delay_flags[static_cast<std::size_t>(cur)];
            look.fade = static_cast<float>(c - d) / static_cast<float>(c);
        }
        const int level = static_cast<std::int8_t>(car.later.special[5]);
        // Maps the level limits to 0 and 1: at 60 steps per second, 30 gives 0 and -30 gives 1.
        look.tilt = 0.5f - static_cast<float>(level) / (fifty(car) ? 50.0f : 60.0f);
        const int w = sway(car.later.special[4], s[4]);
        look.sway = static_cast<float>(w) / static_cast<float>(s[4] / 2) + 0.5f;
        look.mood = cur;
        look.changed = car.later.special[6];
    }
    return look;
}

} // namespace torv::sim::exact
