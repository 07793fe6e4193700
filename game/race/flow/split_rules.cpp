/*
 * Holds the split-screen race's settings and its two timing records. The options become a
 * SplitRules, whose boost level is written into an event row by put_boost and carried from such a
 * row into the pace by take_boost. ArrivalBoard keeps, for each timing point, the arrivals of the
 * highest lap count seen there, and notes cars that come through on a lower one. SplitLists does
 * the same by column and also keeps each car's best sector times, which pace_up and the other
 * queries read. Its reset must come first, since passes are ignored while there are no columns.
 */
#include "game/race/flow/split_rules.h"

#include "engine/base/ee_float.h"

#include <algorithm>
#include <limits>

namespace kelv::race {

SplitRules SplitRules::from_options(const menu::OptionMap& options) {
    SplitRules r;
    const auto take = [&](const char* key, std::int32_t& out) {
        const auto it = options.find(key);
        // A value of another type leaves the default in place, just as a missing key does.
        if (it != options.end())
            if (const auto* v = std::get_if<std::int32_t>(&it->second)) out = *v;
    };
    take("split_race_laps", r.laps);
    take("split_tire_damage", r.tire_damage);
    take("split_handicap", r.handicap);
    take("split_boost_level", r.boost_level);
    return r;
}

void put_boost(std::span<std::uint8_t> row, std::int32_t level) {
    if (row.size() < 107) return;
    const bool on = level == 1 || level == 2;
    // Bytes 100 and 104 to 106 become 0, 7, 20, 20 for level 1 and 0, 20, 10, 20 for level 2. Any
    // other level gives 255, 0, 0, 0.
    row[100] = on ? 0 : 255;
    row[104] = level == 1 ? 7 : level == 2 ? 20 : 0;
    row[105] = level == 1 ? 20 : level == 2 ? 10 : 0;
    row[106] = on ? 20 : 0;
}

void take_boost(std::span<const std::uint8_t> row, sim::ai::Pace& pace) {
    if (row.size() < 107) return;
    pace.balance_bytes[1] = row[100];
    for (std::size_t k = 5; k <= 7; ++k) pace.balance_bytes[k] = row[99 + k];
}

std::optional<CarStart> handicap_start(std::int32_t h, bool this_car) {
    if (h == 0) return std::nullopt;
    CarStart s;
    s.kind = 1;
    // Called with the same h for both cars: 30 puts this car at -30 and the other at -10, and -30
    // swaps them. The handicapped car stands at least 20 back, so h 5 still gives -20.
    if (h > 0)
        s.distance = this_car ? -std::max(h, 20) : -10;
    else
        s.distance = this_car ? -10 : std::min(h, -20);
    return s;
}

std::int32_t split_tire(std::int32_t kind, std::int32_t value) {
    if (kind == 2) return 11;
    if (kind == 3) return 12;
    return value;
}

std::array<float, 8> split_view(bool side_by_side, int half) {
    // Side by side, both halves share one layout and `half` is not read. Stacked, the halves
    // differ only in the mirror's y.
    if (side_by_side) return {1.0f, 90, 41, 140, 46, 1.3f, 320, 448};
    return {1.2f, 200, half == 0 ? 16.0f : 8.0f, 240, 40, 2.0f, 640, 224};
}

void ArrivalBoard::arrive(std::uint64_t car, std::int32_t laps, std::int64_t i, std::int64_t time) {
    if (i < 0 || static_cast<std::uint64_t>(i) >= points.size()) return;
    Point& p = points[static_cast<std::size_t>(i)];
    // A higher lap count replaces the point's list, and `told` returns to 0 with it because it
    // counts entries of that list.
    if (laps > p.laps) {
        p.laps = laps;
        p.told = 0;
        p.arrivals = {{car, time}};
    } else if (laps == p.laps) {
        // Announced arrivals keep their places, so a late report cannot push one past the `told`
        // mark. With told 1 and times 100 and 300, a new 50 goes in second. Equal times keep their
        // order of arrival.
        const std::size_t floor = static_cast<std::size_t>(std::min<std::uint64_t>(p.told, p.arrivals.size()));
        std::size_t at = p.arrivals.size();
        while (at > floor && p.arrivals[at - 1].time > time) --at;
        p.arrivals.insert(p.arrivals.begin() + static_cast<std::ptrdiff_t>(at), Arrival{car, time});
    } else {
        // Taken in 64 bits because the difference of two 32-bit counts can exceed 32 bits.
        const std::int64_t down = std::int64_t{p.laps} - laps;
        laps_down.push_back({car, static_cast<std::int32_t>(std::min<std::int64_t>(down, INT32_MAX))});
    }
}

void SplitLists::reset(int columns) {
    lists_.assign(static_cast<std::size_t>(std::max(columns, 0)), List{});
    cars_.clear();
}

void SplitLists::pass(std::int32_t car, std::int32_t lap, std::int32_t column, std::int64_t time) {
    if (car < 0 || column < 0 || static_cast<std::size_t>(column) >= lists_.size()) return;
    const std::size_t n = lists_.size();
    if (cars_.size() <= static_cast<std::size_t>(car)) cars_.resize(static_cast<std::size_t>(car) + 1);
    Car& c = cars_[static_cast<std::size_t>(car)];
    if (c.best.size() != n || c.best_round.size() != n) {
        c.best.assign(n, kNoBest);
        c.best_round.assign(n, -1);
    }
    // The time since the car's previous pass in any column, taken on the low 32 bits so that
    // wrapping is well defined. On a car's first pass last_time is 0, so the sector equals the
    // time itself.
    const auto d = static_cast<std::int32_t>(static_cast<std::uint32_t>(time) - static_cast<std::uint32_t>(c.last_time));
    c.last_time = time;
    const auto col = static_cast<std::size_t>(column);
    // A tie keeps the earlier lap as the best round.
    if (d < c.best[col]) {
        c.best[col] = d;
        c.best_round[col] = static_cast<std::int16_t>(lap);
    }
    List& list = lists_[col];
    // Lists start at lap -1, so lap 0 already opens one. A pass on a lap older than the list's is
    // not entered, though it has counted towards the car's best above.
    if (lap > list.lap) {
        list.lap = lap;
        list.passes = {{car, time}};
    } else if (lap == list.lap) {
        // upper_bound puts an equal time after those present, so the car reported first stays
        // ahead.
        const auto at = std::upper_bound(list.passes.begin(), list.passes.end(), time,
                                         [](std::int64_t t, const auto& p) { return t < p.second; });
        list.passes.insert(at, {car, time});
    }
}

std::int64_t SplitLists::time(std::int32_t column, std::int32_t car) const {
    if (column < 0 || static_cast<std::size_t>(column) >= lists_.size()) return -1;
    for (const auto& p : lists_[static_cast<std::size_t>(column)].passes)
        if (p.first == car) return p.second;
    return -1;
}

std::int64_t SplitLists::best(std::int32_t car, std::int32_t column) const {
    if (car < 0 || column < 0 || static_cast<std::size_t>(car) >= cars_.size()) return -1;
    const Car& c = cars_[static_cast<std::size_t>(car)];
    // The kNoBest marker is turned into -1 so that callers do not take it for a time.
    if (static_cast<std::size_t>(column) >= c.best.size() || c.best[static_cast<std::size_t>(column)] == kNoBest) return -1;
    return c.best[static_cast<std::size_t>(column)];
}

std::int32_t SplitLists::best_round(std::int32_t car, std::int32_t column) const {
    if (car < 0 || column < 0 || static_cast<std::size_t>(car) >= cars_.size()) return -1;
    const Car& c = cars_[static_cast<std::size_t>(car)];
    if (static_cast<std::size_t>(column) >= c.best_round.size()) return -1;
    return c.best_round[static_cast<std::size_t>(column)];
}

bool SplitLists::pace_up(std::int32_t car, std::int32_t other, std::int32_t c, std::int32_t lap) const {
    if (lap == 0 || (c == 0 && lap == 1) || lists_.empty()) return false;
    const auto count = static_cast<std::int32_t>(lists_.size());
    // Here c counts from 1, and anything below 1 means the last column.
    if (c < 1) c = count;
    if (c > count) return false;
    // Index of the column before c, wrapping round the lap: with 4 columns, c 3 compares index 2
    // with index 1, and c 1 compares index 0 with index 3.
    const std::int32_t p = c == 1 ? count - 1 : c - 2;
    const std::int64_t t1 = time(c - 1, car), t2 = time(c - 1, other);
    if (t1 < 0 || t2 < 0 || t1 - t2 <= 0) return false;
    const std::int64_t u1 = time(p, car), u2 = time(p, other);
    if (u1 < 0 || u2 < 0) return false;
    // True when the car is behind the other but by less than one column earlier: 300 ms now
    // against 500 ms before. Being level or ahead has already answered false.
    return t1 - t2 < u1 - u2;
}

std::uint32_t sector_color(std::int32_t column, bool has_value, std::int32_t position, std::int32_t count) {
    if (!has_value) {
        // Cells without a value are dark grey, alternating by column so neighbours stay
        // distinguishable.
        const std::uint32_t g = column % 2 != 0 ? 24 : 40;
        return g | g << 8 | g << 16 | 0x80u << 24;
    }
    using torv::ee::F;
    // Conversion to a byte drops the fraction, so the last bit of these constants matters: an
    // ordinary 0.2f would make the first position's green 51 instead of 50.
    const F fifth{kSectorFifth};
    const F two_fifths{kSectorTwoFifths};
    const F one = torv::ee::from_host(1.0f);
    const F full = torv::ee::from_host(255.0f);
    const F place = torv::ee::from_int(position);
    const F last = torv::ee::from_int(static_cast<std::int32_t>(std::int64_t{count} - 1 < INT32_MIN ? INT32_MIN
                                                                                                 : std::int64_t{count} - 1));
    // Runs from 0 for the first position to 1 for the last. With 3 cars, position 1 gives 0.5 and
    // the colour (127, 25, 76).
    const F t = torv::ee::div(place, last);
    const F u = torv::ee::sub(one, t);
    const F red = torv::ee::mul(full, u);
    const F u_fifth = torv::ee::mul(u, fifth);
    const F green = torv::ee::mul(full, u_fifth);
    const F t_part = torv::ee::mul(t, two_fifths);
    const F u_part = torv::ee::mul(u, fifth);
    const F blue_share = torv::ee::add(t_part, u_part);
    const F blue = torv::ee::mul(full, blue_share);
    const auto byte = [](F v) { return static_cast<std::uint32_t>(torv::ee::to_int(v)) & 0xFFu; };
    return byte(red) | byte(green) << 8 | byte(blue) << 16 | 0x80u << 24;
}

} // namespace kelv::race
