/*
 * Decides which prize sets the career has earned, draws a car and paint from each, and computes
 * the completion figure some sets depend on. award_prizes tests the sets against the key just won,
 * award_earned_prizes against the career state alone; both run through give_prizes, which adds the
 * car, marks the set in state.prizes and keeps the roll in last_rolls. Draws advance state.rng, so
 * their order is part of the result. Completion is counted afresh on each call from licences, time
 * trial ranks, race results and arcade bests.
 */
#include "engine/third_game_career/vx_mode.h"

#include "engine/base/ee_constants.h"
#include "engine/base/ee_float.h"
#include "engine/base/log.h"

#include <algorithm>
#include <cstdio>
#include <functional>
#include <limits>
#include <map>
#include <string>
#include <vector>

namespace torv::game {

namespace {

using ee::constants::kHalf;
using ee::constants::kHundred;
using ee::constants::kOne;
using ee::constants::kTen;
using ee::constants::kThousand;
constexpr ee::F kCompletionCap{0x3F7D70A4u}; // 0.99

const char* const kArcadeCompulsory = "arcade_compulsory_complete";

// Only the upper end is clamped, which is enough for the counts passed here, as none is negative.
std::int32_t clamp32(std::int64_t n) {
    return static_cast<std::int32_t>(std::min<std::int64_t>(n, std::numeric_limits<std::int32_t>::max()));
}

// How many codes have position 0 in the results: one hash and a probe or two a code where the
// map compares strings at every level. A won key placed lies within kProbes slots of its hash;
// once one finds no room, the codes the table misses ask the map, so colliding keys stay cheap.
std::int64_t count_won(const std::map<std::string, std::int32_t>& results, const std::vector<std::string>& codes) {
    constexpr std::size_t kProbes = 8;
    // A power of two at least twice the number of results, so the mask can replace a modulo and
    // free slots remain: 20 results give 64 slots.
    std::size_t slots = 16;
    while (slots < 2 * results.size()) slots *= 2;
    const std::size_t mask = slots - 1;
    const std::hash<std::string> hash;
    std::vector<const std::string*> table(slots, nullptr);
    bool overflow = false;
    for (const auto& [key, position] : results) {
        if (position != 0) continue;
        const std::size_t home = hash(key);
        std::size_t probe = 0;
        while (probe < kProbes && table[(home + probe) & mask] != nullptr) ++probe;
        if (probe < kProbes) table[(home + probe) & mask] = &key;
        else overflow = true;
    }
    std::int64_t won = 0;
    for (const std::string& code : codes) {
        const std::size_t home = hash(code);
        bool found = false;
        for (std::size_t probe = 0; probe < kProbes && !found; ++probe) {
            const std::string* key = table[(home + probe) & mask];
            // A gap ends the search: a key goes into the first free slot from its home and none is
            // removed, so a placed key can't lie beyond an empty slot.
            if (key == nullptr) break;
            found = *key == code;
        }
        if (!found && overflow) {
            const auto it = results.find(code);
            found = it != results.end() && it->second == 0;
        }
        if (found) ++won;
    }
    return won;
}

// The completion an achievement key asks for, or -1 for no achievement key.
float achievement_need(const std::string& key) {
    if (key == "achieve_half") return 0.5F;
    if (key == "achieve_3_quoter") return 0.75F;
    if (key == "achieve_complete") return 1.0F;
    return -1.0F;
}

// The colour queries of the career data; a broken car row counts as no colours.
template <typename Fn>
std::uint32_t color_query(const std::string& label, std::uint32_t fallback, Fn fn) {
    try {
        return fn();
    } catch (const std::exception& e) {
        log_message(LogLevel::Warn, "vx mode: prize colour of '%s': %s", label.c_str(), e.what());
        return fallback;
    }
}

} // namespace

std::string league_key_tier(const std::string& key) {
    if (key == "vxmode_pro_complete") return "pro";
    if (key == "vxmode_dirt_complete") return "dirt";
    if (key == "vxmode_enduro_complete") return "end";
    if (key == "vxmode_amateur_complete") return "amateur";
    if (key == "vxmode_beginner_complete") return "beginner";
    return "";
}

// Returns the first index whose running sum reaches a random share of the total. Weights below 2,
// zero and negative ones included, count as 1 in both loops, which must agree. Weights 0, 3 and 6
// total 10; a draw of 0.35 gives 3.5, beyond the first sum 1 but within the second, 4, so index 1.
// An empty list also yields 0, so callers must rule it out before indexing.
std::int32_t pick_weighted(const std::vector<std::int32_t>& weights, std::uint32_t& random) {
    using ee::F;
    F total(0u);
    for (const std::int32_t w : weights) total = ee::add(total, w < 2 ? kOne : ee::from_int(w));
    const F r = ee::mul(total, ee::from_host(GameRandom::rand01(random)));
    F sum(0u);
    for (std::size_t i = 0; i < weights.size(); ++i) {
        sum = ee::add(sum, weights[i] < 2 ? kOne : ee::from_int(weights[i]));
        if (ee::compare(sum, r) >= 0) return static_cast<std::int32_t>(i);
    }
    return 0;
}

// The added half lets high draws run past the end, and those fall back to 0. With 4 paints a draw
// of 0.4 gives 2.1 and index 2, while 0.9 gives 4.1, which is out of range and becomes 0. A count
// of 0 yields 0 too.
std::int32_t prize_paint_index(std::uint32_t count, std::uint32_t& random) {
    using ee::F;
    const F n = ee::from_int(clamp32(count));
    const std::int32_t r = ee::to_int(ee::add(ee::mul(n, ee::from_host(GameRandom::rand01(random))), kHalf));
    return static_cast<std::uint32_t>(r) < count ? r : 0;
}

std::int32_t VxMode::pick_prize(const PrizeSet& set) {
    std::vector<std::int32_t> weights;
    weights.reserve(set.cars.size());
    for (const PrizeCar& car : set.cars) weights.push_back(car.param);
    return pick_weighted(weights, state.rng);
}

// A fixed colour is looked up from id to index and back, and the index is used only if it leads to
// the same id. Otherwise the paint is drawn at random. A fixed colour that is found takes no
// random number.
std::int32_t VxMode::prize_paint(const PrizeCar& car) {
    if (car.color_id >= 0) {
        const std::uint32_t index = color_query(car.label, 0, [&] { return data->color_index(car.label, car.color_id); });
        const std::uint32_t id = color_query(car.label, race::kNoColor, [&] {
            return data->color_id(car.label, static_cast<std::int32_t>(index));
        });
        if (id == static_cast<std::uint32_t>(car.color_id)) return static_cast<std::int32_t>(index);
    }
    const std::uint32_t count = color_query(car.label, 0, [&] { return data->color_count(car.label); });
    return prize_paint_index(count, state.rng);
}

std::vector<std::int32_t> VxMode::give_prizes(const std::function<bool(const PrizeSet&)>& accept) {
    last_rolls.clear();
    std::vector<std::int32_t> given;
    if (!prizes_enabled) return given;
    bool stirred = false;
    for (const PrizeSet& set : data->prize_sets) {
        if (set.cars.empty() || !accept(set)) continue;
        // The generator is stirred once, at the first accepted set, so a call that accepts nothing
        // leaves it untouched.
        if (!stirred) {
            stir_random();
            stirred = true;
        }
        // Tested again for each set, because an earlier prize may have filled the garage. The set
        // stays out of state.prizes, so earned_prizes can still list it.
        if (garage_full()) {
            ++prizes_missed;
            continue;
        }
        PrizeRoll roll;
        roll.key = set.name;
        for (const PrizeCar& car : set.cars) roll.cars.push_back(data->prize_candidate(car));
        // Each candidate gets its paint before the car is picked. Painting only the chosen car
        // would use fewer draws and change the outcome for the same seed.
        for (const PrizeCar& car : roll.cars) roll.colors.push_back(prize_paint(car));
        roll.chosen = pick_prize(set);
        const auto chosen = static_cast<std::size_t>(roll.chosen);
        if (add_prize_car_paint(roll.cars[chosen].label, roll.colors[chosen], set.name) < 0) continue;
        state.prizes.insert(set.name);
        // The newest car counts as position 0 and pushes the earlier ones back by one, so three
        // prizes end up as 2, 1, 0.
        for (std::int32_t& index : given) ++index;
        given.push_back(0);
        last_rolls.push_back(std::move(roll));
    }
    return given;
}

bool VxMode::time_trials_cleared() const {
    return std::all_of(state.arcade_rank.begin(), state.arcade_rank.end(), [](std::int32_t r) { return r == 0; });
}

// The first branch that fits the set's name decides, so a name equal to the key never reaches the
// series or league tests. A set with one car is then given once; a set with several may be given
// repeatedly, but only when its name is the key itself.
bool VxMode::award_accepts(const PrizeSet& set, const std::string& key) const {
    const std::string& name = set.name;
    // Dropping four characters leaves the series part: key "abc_0300" gives "abc_", which fits a
    // set named "abc_0000".
    const std::string pattern = key.size() < 5 ? key : key.substr(0, key.size() - 4);
    bool condition = false;
    if (name == kArcadeCompulsory) {
        condition = time_trials_cleared();
    } else if (name == key) {
        const std::int32_t license = license_index_of(name);
        condition = license != -1 ? license_all_gold(license) : won(key) || ends(name);
    } else if (ends(name) && name.compare(0, name.size() - 4, pattern) == 0 && license_index_of(name) == -1) {
        const auto [won_count, count] = series_results(name);
        condition = won_count == count;
    } else if (const std::string tier = league_key_tier(name); !tier.empty()) {
        // The key just won must belong to the same league, so a win elsewhere doesn't trigger the
        // prize.
        condition = code_league(key) == tier && league_complete(tier);
    } else if (const float need = achievement_need(name); need >= 0.0F) {
        condition = completion() >= need;
    } else if (name == "vxmode_complete") {
        condition = vx_mode_code(key) && all_races_won();
    }
    if (!condition) return false;
    if (set.cars.size() == 1) return !state.prizes.contains(name);
    return name == key;
}

std::vector<std::int32_t> VxMode::award_prizes(const std::string& prize_key) {
    return give_prizes([&](const PrizeSet& set) { return award_accepts(set, prize_key); });
}

// Judges a set by the career state alone, with no key just won. Licence names are tested before
// the series suffix, so they are never measured by series results.
bool VxMode::prize_earned(const PrizeSet& set) const {
    const std::string& name = set.name;
    if (name == kArcadeCompulsory) return time_trials_cleared();
    if (const std::int32_t license = license_index_of(name); license != -1) return license_all_gold(license);
    if (const std::string tier = league_key_tier(name); !tier.empty()) return league_complete(tier);
    if (const float need = achievement_need(name); need >= 0.0F) return completion() >= need;
    if (name == "vxmode_complete") return all_races_won();
    if (ends(name)) {
        const auto [won_count, count] = series_results(name);
        // A series without events reports 0 of 0, which would pass for complete without the test
        // on count.
        return count > 0 && won_count == count;
    }
    return won(name);
}

// Checks state.prizes whatever the size of the set, so sets with several cars are given only once
// on this path.
std::vector<std::int32_t> VxMode::award_earned_prizes() {
    return give_prizes([&](const PrizeSet& set) { return !state.prizes.contains(set.name) && prize_earned(set); });
}

// The pointers refer to elements of data->prize_sets and hold only while that list is unchanged.
std::vector<const PrizeSet*> VxMode::earned_prizes() const {
    std::vector<const PrizeSet*> out;
    for (const PrizeSet& set : data->prize_sets)
        if (!set.cars.empty() && !state.prizes.contains(set.name) && prize_earned(set)) out.push_back(&set);
    return out;
}

// arcade_best stores one block of n courses per level, so with 36 courses, course 5 of level 2
// lies at 2 * 36 + 5 = 77. A stored 0 is a win.
std::int32_t VxMode::arcade_completion() const {
    const auto n = static_cast<std::size_t>(arcade_course_count());
    std::int32_t done = 0;
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t level = 0; level < 3; ++level)
            if (state.arcade_best[level * n + i] == 0) ++done;
    return done;
}

float VxMode::completion() const {
    std::int64_t done = 0;
    for (const auto& license : state.licenses)
        for (const LicenseResult& test : license)
            if (test.result >= 0 && test.result <= 2) ++done;
    done += std::count(state.arcade_rank.begin(), state.arcade_rank.end(), 0);
    done += count_won(state.race_results, data->result_codes);
    done += arcade_completion();
    const std::int64_t total = 160 + static_cast<std::int64_t>(data->result_codes.size());
    // Up to 108 arcade results count where the total leaves room for 102: a full career can
    // pass the total, and counts as complete.
    if (done >= total) return 1.0F;
    const ee::F ratio = ee::div(ee::from_int(clamp32(done)), ee::from_int(clamp32(total)));
    // The cap keeps an unfinished career visibly below the end: 999 of 1000 is reported as 0.99.
    // Only the early return yields exactly 1.0F, which completion_text relies on when it compares
    // for equality.
    return ee::to_host(ee::min(ratio, kCompletionCap));
}

std::string VxMode::completion_text() const {
    const float c = completion();
    if (c == 1.0F) return "100.0 %";
    // Works in tenths of a percent: 0.4562 becomes 456 and prints as "45.6 %".
    const std::int32_t v = std::min(ee::to_int(ee::mul(ee::from_host(c), kThousand)), 999);
    char text[32];
    std::snprintf(text, sizeof text, "%d.%d %%", v / 10, v % 10);
    return text;
}

float VxMode::completion_percent() const { return ee::to_host(ee::mul(ee::from_host(completion()), kHundred)); }

// Takes a percentage, not a fraction, and prints no space before the sign: 45.62 becomes 456
// tenths and then "45.6%".
std::string VxMode::completion_file_text(float percent) {
    const std::int32_t a = ee::to_int(ee::mul(ee::from_host(percent), kTen));
    char text[32];
    std::snprintf(text, sizeof text, "%d.%01d%%", a / 10, a % 10);
    return text;
}

} // namespace torv::game
