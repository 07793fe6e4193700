/*
 * Books race and championship results into the career state: counters, credits, best positions,
 * points and trophies, then the prize cars they unlock. record_race handles a single race;
 * start_championship opens a series and record_round scores it round by round until the last one
 * settles the title. Best positions live in state.race_results, where 0 is a win, and the league,
 * series and all-races queries read their wins there. Results must therefore be stored before
 * award_prizes runs.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/ee_float.h"
#include "engine/third_game_menus/championship_points.h"

#include <algorithm>
#include <limits>

namespace torv::game {

namespace {

constexpr std::uint32_t kTrophyCurve = 0x4325553Fu; // 165.333
constexpr std::array<std::int32_t, 10> kTrophyBases = {400, 350, 250, 450, 2, 160, 1, 500, 25, 120};

// Adds in 64 bits and clamps, so extreme totals stop at the 32-bit limits where a signed overflow
// would be undefined.
std::int32_t add_points(std::int32_t total, std::int32_t points) {
    const std::int64_t sum = std::int64_t{total} + points;
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(sum, std::numeric_limits<std::int32_t>::min(),
                                                              std::numeric_limits<std::int32_t>::max()));
}

} // namespace

bool ends(const std::string& key) { return key.size() >= 5 && key.compare(key.size() - 5, 5, "_0000") == 0; }

// Maps a round to its championship by replacing the last two characters: "abc_0103" becomes
// "abc_0100". A key shorter than two characters is kept whole and gets the zeros appended.
std::string championship_key(const std::string& key) {
    return (key.size() < 2 ? key : key.substr(0, key.size() - 2)) + "00";
}

// Adds 165.333 times the cube of the fraction to each base weight, which evens out the odds as the
// fraction grows. At 0 the weights total 2258 and index 6 has a share of 1; at 1 they total about
// 3911 and its share is about 166.
std::int32_t pick_trophy_index(float fraction, std::uint32_t& random) {
    using ee::F;
    const F x = ee::from_host(fraction);
    F c = ee::mul(ee::mul(ee::mul(x, F(kTrophyCurve)), x), x);
    // A negative fraction would otherwise pull the small weights below zero and make the running
    // sum fall.
    if (ee::compare(c, F(0u)) < 0) c = F(0u);
    std::array<F, 10> weights;
    for (std::size_t k = 0; k < weights.size(); ++k) weights[k] = ee::add(ee::from_int(kTrophyBases[k]), c);
    F total(0u);
    for (const F w : weights) total = ee::add(total, w);
    const F r = ee::mul(total, ee::from_host(GameRandom::rand01(random)));
    F sum(0u);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        sum = ee::add(sum, weights[k]);
        if (ee::compare(sum, r) >= 0) return static_cast<std::int32_t>(k);
    }
    return 0;
}

bool VxMode::won(const std::string& key) const {
    const auto it = state.race_results.find(key);
    return it != state.race_results.end() && it->second == 0;
}

// A new key starts at kArcadeNoPosition and the smaller value stays, so a later fourth place can't
// replace a win. Callers must pass no negative position, since it would stick as the best.
void VxMode::record_position(const std::string& key, std::int32_t position) {
    auto [it, added] = state.race_results.emplace(key, kArcadeNoPosition);
    it->second = std::min(it->second, position);
}

void VxMode::note_race_prize(const EventRules& rules, std::int32_t position, std::int64_t money) {
    if (rules.trophy_kind < 5 || rules.trophy_kind > 8 || money <= 0 || position < 0) return;
    if (position <= 2) {
        ++state.trophies;
        // Kinds 5 to 8 with positions 0 to 2 fill bits 0 to 11; kind 6 at position 1 sets bit 4.
        // Lower paid positions share bit 16.
        state.arcade_extra |= 1u << (position + 3 * rules.trophy_kind - 15);
    } else {
        state.arcade_extra |= 1u << 16;
    }
}

Award VxMode::record_race(const std::string& key, std::int32_t position) {
    Award award;
    award.position = position;
    ++state.races;
    const std::optional<EventRules> r = rules(key);
    // A race without rules or without a finishing position still counts in state.races, but pays
    // nothing and leaves the best position alone.
    if (!r || position < 0) return award;
    const std::int64_t prize =
        position <= 5 ? std::int64_t{static_cast<std::uint32_t>(r->prizes[static_cast<std::size_t>(position)])} : 0;
    award.money = prize;
    note_race_prize(*r, position, prize);
    state.credits += prize;
    state.prize_money += prize;
    if (position == 0) ++state.wins;
    // Must come before award_prizes, whose tests ask won() for this key.
    record_position(key, position);
    if (position == 0) {
        award.prize_cars = award_prizes(key);
        award.gave_prizes = true;
    }
    return award;
}

bool VxMode::start_championship(const std::string& key) {
    const RaceSeries* series = data->catalog.series_for(key);
    if (series == nullptr || series->championship.empty()) return false;
    Championship championship;
    championship.name = series->title;
    championship.events = series->events;
    for (std::size_t i = 0; i < series->events.size(); ++i)
        if (series->events[i] == key) championship.round = static_cast<std::int32_t>(i);
    state.championship = std::move(championship);
    state.championship.entrants = pick_opponents(key, race_info_random(), nullptr);
    // Points index 0 is the player; the opponents follow from 1 in the order of entrants.
    state.championship.points.assign(state.championship.entrants.size() + 1, 0);
    return true;
}

std::vector<std::int32_t> VxMode::points_table(const std::string& key) const {
    const data::ModEvent* event = db().mod_event(key);
    return event == nullptr ? std::vector<std::int32_t>() : event->def.points;
}

Award VxMode::record_round(std::int32_t position, const std::vector<std::int32_t>& order) {
    Championship& ch = state.championship;
    // A negative round can only come from a loaded save; it counts as no championship.
    if (ch.name.empty() || ch.round < 0 || static_cast<std::size_t>(ch.round) >= ch.events.size()) return Award();
    const std::string key = ch.events[static_cast<std::size_t>(ch.round)];
    Award award;
    award.position = position;
    const std::optional<EventRules> r = rules(key);
    ++state.races;
    // Missing rules or an unplaced player only cancel the prize here. The round is still scored
    // and advanced, or the championship would stall.
    const std::int64_t prize = r && position >= 0 && position <= 5
                                   ? std::int64_t{static_cast<std::uint32_t>(r->prizes[static_cast<std::size_t>(position)])}
                                   : 0;
    award.money = prize;
    if (r) note_race_prize(*r, position, prize);
    state.credits += prize;
    state.prize_money += prize;
    if (position == 0) ++state.wins;
    const bool placed = position >= 0;
    if (placed) record_position(key, position);

    const auto n = static_cast<std::int32_t>(std::min<std::size_t>(ch.points.size(), std::numeric_limits<std::int32_t>::max()));
    std::vector<std::int32_t> used = order;
    // Without a given order the opponents finish by index and the player is inserted at their
    // position: 4 entrants and position 2 give 1, 2, 0, 3. An unplaced player is left out.
    if (order.empty() && n > 0) {
        for (std::int32_t f = 1; f < n; ++f) used.push_back(f);
        if (placed) used.insert(used.begin() + std::min(n - 1, position), 0);
    }
    const std::vector<std::int32_t> table = points_table(key);
    for (std::size_t i = 0; i < used.size(); ++i) {
        const std::int32_t f = used[i];
        // A skipped entry still uses up its place, so those behind it score for where they
        // finished.
        if (f < 0 || f >= n || (f == 0 && !placed)) continue;
        const auto place = static_cast<std::int32_t>(std::min<std::size_t>(i, std::numeric_limits<std::int32_t>::max()));
        ch.points[static_cast<std::size_t>(f)] =
            add_points(ch.points[static_cast<std::size_t>(f)], race::championship_points(place, table));
    }

    ++ch.round;
    if (static_cast<std::size_t>(ch.round) < ch.events.size()) return award;

    award.championship_over = true;
    // The player needs strictly more points than each opponent, so a tie loses the title. Testing
    // n < 2 first also keeps begin() + 1 from being formed on an empty list.
    award.champion = n < 2 || std::all_of(ch.points.begin() + 1, ch.points.end(),
                                          [&](std::int32_t p) { return ch.points[0] > p; });
    if (!award.champion) {
        ch = Championship();
        return award;
    }
    ++state.trophies;
    const std::int64_t bonus = r ? r->bonus : 0;
    award.bonus = bonus;
    // The award shows prize and bonus together, while only the bonus is added to the credits
    // below, as the prize was booked above.
    award.money = prize + bonus;
    state.credits += bonus;
    state.prize_money += bonus;
    // Drawn before the title is stored, so the completion that shapes the odds doesn't include it
    // yet.
    award.trophy = pick_trophy();
    const std::string champ = championship_key(key);
    // Stored before award_prizes because league_complete looks for a championship's win under this
    // key.
    state.race_results[champ] = 0;
    award.prize_cars = award_prizes(champ);
    award.gave_prizes = true;
    state.championship = Championship();
    return award;
}

std::int32_t VxMode::pick_trophy() {
    stir_random();
    const std::int32_t index = pick_trophy_index(completion(), state.rng);
    state.trophy_flags |= 1u << (6 + index);
    return index;
}

// A championship series counts through its championship key alone; other series need each event
// won. Series without events, or whose first event starts with X, are passed over, and a league
// with nothing left to check is not complete.
bool VxMode::league_complete(const std::string& league) const {
    bool looked = false;
    for (const RaceSeries& series : data->catalog.series) {
        if (series.league != league || series.events.empty()) continue;
        if (series.events.front().starts_with('X')) continue;
        if (!series.championship.empty()) {
            if (!won(championship_key(series.events.front()))) return false;
        } else if (!std::all_of(series.events.begin(), series.events.end(), [&](const std::string& e) { return won(e); })) {
            return false;
        }
        looked = true;
    }
    return looked;
}

// For "abc_0000" this counts codes of the same length starting with "abc_", except those ending in
// _0000. A code found in both lists raises both numbers alike, so comparing them for equality
// still works.
std::pair<std::int32_t, std::int32_t> VxMode::series_results(const std::string& key) const {
    const std::string prefix = key.substr(0, key.size() < 4 ? 0 : key.size() - 4);
    std::int32_t won_count = 0;
    std::int32_t count = 0;
    const auto look = [&](const std::string& e) {
        if (e.size() != key.size() || !e.starts_with(prefix) || ends(e)) return;
        ++count;
        if (won(e)) ++won_count;
    };
    for (const std::string& e : data->result_codes) look(e);
    for (const std::string& e : data->event_codes) look(e);
    return {won_count, count};
}

bool VxMode::all_races_won() const {
    // all_of is true for an empty list, which would make a career without codes count as fully
    // won.
    if (data->result_codes.empty()) return false;
    return std::all_of(data->result_codes.begin(), data->result_codes.end(), [&](const std::string& e) { return won(e); });
}

} // namespace torv::game
