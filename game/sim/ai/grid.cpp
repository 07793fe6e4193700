/*
 * Turns a race request into an ordered list of starting cars, and an event's pace bytes into
 * driver settings. Opponents come from the labels in the request or else from random draws out of
 * the event's pool, and the player is appended last. Each draw runs from the 32-bit state through
 * next_f to draw_index, so the same state and pool give the same opponents. A draw moves the state
 * on, so an added or removed draw changes those after it.
 */
#include "game/sim/ai/grid.h"

#include "game/db/race_events.h"

#include <array>
#include <bit>

namespace kelv::sim::ai {

using torv::ee::F;

torv::ee::F RaceRandom::next_f() {
    state = state * 17u + 17u;
    const std::uint32_t r = std::rotl(state, 16);
    // Equal halves would make x zero; the leading-zero count would then be 32 and the shift below
    // wider than the word.
    if (r == state) return F{};
    const std::uint32_t x = state ^ r;
    // x is not zero here, and its halves are equal, so its leading one lies in the upper half.
    const int n = std::countl_zero(x);
    // The shift drops the leading one and the bit after it, and the next 23 bits become the
    // mantissa. With n = 0 the exponent field is 126, a result from 0.5 up to 1; with n = 15 it is
    // 111, just above 2^-16.
    const std::uint32_t mantissa = (x << (n + 2)) >> 9;
    return F{(static_cast<std::uint32_t>(126 - n) << 23) | mantissa};
}

float RaceRandom::next() { return std::bit_cast<float>(next_f().bits); }

RaceRandom& race_random() {
    static RaceRandom random;
    return random;
}

namespace {

constexpr std::int64_t kMaxEntrants = 255;

// Scales a draw to the pool: 0.5 with g = 8 gives index 4. The result stays below g, as the caller
// indexes with it unchecked; g must not be 0, or the remainder would divide by zero.
std::size_t draw_index(RaceRandom& random, std::size_t g) {
    const F u = random.next_f();
    const F p = torv::ee::mul(u, torv::ee::from_int(static_cast<std::int32_t>(g)));
    const std::int32_t t = torv::ee::compare(p, F{0x3F800000u}) < 0 ? 0 : torv::ee::to_int(p);
    const std::size_t v = static_cast<std::size_t>(t < 0 ? 0 : t);
    return v < g ? v : v % g;
}

const std::string& text(const std::string* label) {
    static const std::string none;
    return label ? *label : none;
}

} // namespace

std::vector<GridEntry> grid_for(const db::RaceEvents& events, const GridRequest& request, RaceRandom& random) {
    std::vector<GridEntry> grid;
    // Once this branch is taken the race code is not looked at, even if every label is skipped. A
    // skipped label still uses up its place: a count of 3 with one "nil" among them gives two
    // cars.
    if (request.overwrite_enemy_num >= 1 && request.entry_cars.size() >= 2) {
        const std::size_t last = static_cast<std::size_t>(request.overwrite_enemy_num);
        for (std::size_t i = 1; i < request.entry_cars.size() && i <= last; ++i) {
            const std::string& label = request.entry_cars[i];
            if (label.empty() || label == "nil") continue;
            GridEntry entry;
            entry.car = label;
            grid.push_back(std::move(entry));
        }
    } else if (!request.race_code.empty()) {
        if (const auto event = events.event_grid(request.race_code)) {
            const std::vector<db::OpponentEntry> pool = events.pool_entries(event->id);
            const std::size_t g = pool.size();
            std::int64_t b = event->grid;
            if (b < 1) b = request.max_entry;
            // An event row holds at most 255 entrants; a request's count beyond that draws no more.
            if (b > kMaxEntrants) b = kMaxEntrants;
            // b counts the player's place too, so a grid of 6 draws 5 opponents. An empty pool
            // draws none.
            if (g != 0 && b > 1) {
                grid.reserve(static_cast<std::size_t>(b));
                // Which opponents were drawn: on the stack for the usual pools.
                std::array<std::uint8_t, 64> few{};
                std::vector<std::uint8_t> many;
                std::uint8_t* used = few.data();
                if (g > few.size()) {
                    many.assign(g, 0);
                    used = many.data();
                }
                std::size_t unused = g;
                for (std::int64_t k = 0; k < b - 1; ++k) {
                    std::size_t index = draw_index(random, g);
                    // A drawn opponent already used moves on to the next unused one, wrapping at
                    // the end; the count guarantees that the search ends. With a pool of 3 and 5
                    // draws, the first three differ and the last two may repeat.
                    if (unused > 0) {
                        while (used[index]) index = index + 1 == g ? 0 : index + 1;
                        used[index] = 1;
                        --unused;
                    }
                    // Each entry's labels copied straight from the lists, in place where the
                    // compiler builds aggregates from parentheses (no zeroing, no temporary).
                    const db::OpponentEntry& o = pool[index];
#if defined(__cpp_aggregate_paren_init)
                    grid.emplace_back(text(o.car_label), o.paint, text(o.parts_label), text(o.param_label),
                                      text(o.label), false);
#else
                    grid.push_back(GridEntry{text(o.car_label), o.paint, text(o.parts_label), text(o.param_label),
                                             text(o.label), false});
#endif
                }
            }
        }
    }
    if (!request.car_code.empty()) {
        GridEntry entry;
        entry.car = request.car_code;
        entry.paint = request.car_color;
        entry.player = true;
        grid.push_back(std::move(entry));
    }
    return grid;
}

std::vector<GridEntry> grid_for(const db::RaceEvents& events, const GridRequest& request, std::uint32_t seed) {
    RaceRandom random;
    random.state = seed == 0 ? RaceRandom::kSeed : seed;
    return grid_for(events, request, random);
}

Pace pace_for(const db::RaceEvent& event) {
    Pace pace;
    for (std::size_t i = 0; i < 4; ++i) {
        pace.line_pace[i] = event.throttle[i];
        pace.line_pace[4 + i] = event.braking[i];
        pace.line_pace[8 + i] = event.arcs[i];
    }
    pace.balance_bytes = {event.band,    event.mode,     event.slow_pct,  event.slow_from,
                          event.slow_to, event.fast_pct, event.fast_from, event.fast_to};
    pace.draw_keep = 1;
    pace.staggered = 1;
    pace.threat_on = 1;
    // Byte 145 is the highest one read, hence 146 bytes; a shorter row leaves all delays 0. Byte
    // 145 goes to entry 0, bytes 140 to 144 to entries 1 to 5.
    if (event.row.size() >= kStartDelayRow) {
        pace.start_delays[0] = event.row[145];
        for (std::size_t i = 0; i < 4; ++i) pace.start_delays[1 + i] = event.row[140 + i];
        pace.start_delays[5] = event.row[144];
    }
    return pace;
}

} // namespace kelv::sim::ai
