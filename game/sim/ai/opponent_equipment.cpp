/*
 * Builds the equipment of each car on a grid from the spec database, then picks paints for the
 * cars that have none decided. grid_equipment fills the cars one by one through entry_equipment,
 * marks undecided ones with paint byte 255, and hands the whole list to choose_paints. That
 * replaces the marks in car order, favouring colours unlike those the other cars have or could
 * still get, and each choice counts as fixed for the cars after it. Weights and colours are worked
 * in console floats, so the order of the operations is part of the result.
 */
#include "game/sim/ai/opponent_equipment.h"

#include "engine/base/bytes.h"
#include "engine/base/ee_constants.h"
#include "game/db/parts.h"
#include "game/db/race_events.h"
#include "game/db/spec_db.h"
#include "game/sim/gears.h"
#include "game/sim/stock.h"

#include <algorithm>
#include <cstring>

namespace kelv::sim::ai {

namespace ee = torv::ee;
using ee::F;

namespace {

using torv::ee::constants::kOne;
using torv::ee::constants::kZero;
constexpr F k255 = 0x437F0000u;
constexpr F kSqrt3 = 0x3FDDB3D7u;      // 1.7320508
constexpr F kWeightStep = 0x3F7C0000u; // 0.984375
constexpr F k10000 = 0x461C4000u;
// Held in the same byte as a real paint index; choose_paints takes a car with this value as still
// to be painted.
constexpr std::uint8_t kUnpainted = 255;

// Row bytes of the settings, in row order, and the equipment place of each.
constexpr std::array<std::uint8_t, 35> kRowByte = {0,  1,  2,  3,  4,  5,  6,  7,  8,  10, 12, 13,
                                                   14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 25,
                                                   26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};
// Paired by index with kRowByte, so both must keep the same length and order: entry 9 sends row
// byte 10 to place 323. Row bytes 9 and 11 are not copied.
constexpr std::array<std::uint16_t, 35> kPlace = {350, 351, 296, 297, 316, 317, 318, 319, 322, 323, 305, 306,
                                                  336, 338, 340, 337, 339, 341, 298, 313, 314, 320, 321, 326,
                                                  327, 328, 329, 330, 331, 332, 333, 334, 335, 343, 342};

// The three outputs are to be used on true alone, and even then `count` may be 0.
bool variation_rows(db::SpecDb& db, const Equipment& e, const db::Table*& table, std::size_t& first,
                    std::size_t& count) {
    const std::int64_t id = e.part(place::variation);
    if (id == kNoPart) return false;
    table = db.table("VARIATIONamerican");
    if (!table) return false;
    count = table->rows(static_cast<std::uint32_t>(id), first);
    return true;
}

// The paint choices of an undecided car: its paints, less the last when the car row holds it
// back (bit 1 of byte 18).
int paint_choices(db::SpecDb& db, const Equipment& e) {
    // The held-back paint is left out of the random choice alone: entry_equipment checks a named
    // paint against paint_count and so still accepts it.
    int n = paint_count(db, e);
    if (n > 0) {
        if (const db::Table* cars = db.table("GENERIC_CAR")) {
            const auto row = cars->row(static_cast<std::uint32_t>(e.part(place::car)));
            if (row.size() >= 19 && (row[18] & 0x02) != 0) --n;
        }
    }
    return n;
}

struct Candidate {
    int paint = 0;
    PaintColour colour{};
    F weight = kOne;
};

bool same(const PaintColour& a, const PaintColour& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.length == b.length;
}

// A colour with its unscaled form (direction x length), as the similarity reads it.
struct Shade {
    PaintColour colour;
    F x, y, z;
    explicit Shade(const PaintColour& c)
        : colour(c), x(ee::mul(c.x, c.length)), y(ee::mul(c.y, c.length)), z(ee::mul(c.z, c.length)) {}
};

// How near the unscaled colours of `a` and each `others[i]` for i in `at` are: (root of 3 less
// their distance) over the root of 3, into row[i]. The roots and divisions go through
// sqrt_each and div_each, which give sqrt's and div's results.
[[gnu::flatten]] void nearness(const Shade& a, std::span<const Shade> others, const std::vector<std::size_t>& at,
                               std::vector<F>& near, std::vector<F>& quotient, F* row) {
    // Writes just the places of `row` listed in `at`; choose_paints fills the others beforehand
    // with values it already has. `near` and `quotient` are scratch space that the caller keeps
    // between calls to save allocations.
    const std::size_t n = at.size();
    near.resize(n);
    quotient.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        const Shade& b = others[at[k]];
        const F dx = ee::sub(a.x, b.x);
        const F dy = ee::sub(a.y, b.y);
        const F dz = ee::sub(a.z, b.z);
        near[k] = ee::add(ee::add(ee::mul(dx, dx), ee::mul(dy, dy)), ee::mul(dz, dz));
    }
    ee::sqrt_each(near.data(), near.data(), n);
    // Colour parts run from 0 to 1, so the greatest distance is the root of 3. Black against white
    // gives 0; pure red against pure green is 1.414 apart and gives (1.732 - 1.414) / 1.732, about
    // 0.18.
    for (std::size_t k = 0; k < n; ++k) near[k] = ee::sub(kSqrt3, near[k]);
    ee::div_each(near.data(), kSqrt3, quotient.data(), n);
    for (std::size_t k = 0; k < n; ++k) row[at[k]] = quotient[k];
}

// The similarity of `a` to `b` given how near they are: 1.0 for an equal colour; otherwise the
// dot product of the directions times the nearness, clamped to [0, 1].
F similarity(const Shade& a, const Shade& b, F nearness) {
    // Black has a zero direction, so its dot product even with itself is 0; this test is what
    // makes two black cars count as equal.
    if (same(a.colour, b.colour)) return kOne;
    const F dot = ee::add(ee::add(ee::mul(a.colour.x, b.colour.x), ee::mul(a.colour.y, b.colour.y)),
                          ee::mul(a.colour.z, b.colour.z));
    // Full red against half red has a dot product of 1 and a distance of 0.5, so the similarity is
    // about 0.71. Red against green has a dot product of 0 and counts as wholly unlike, whatever
    // the nearness.
    return ee::min(ee::max(ee::mul(dot, nearness), kZero), kOne);
}

// 1 plus the similarity of candidate `self` to every other, one of a one-candidate car taken
// to the 64th power times 10000; `row` holds the nearness to each.
[[gnu::flatten]] F crowding(std::span<const Shade> shades, const std::vector<bool>& single, std::size_t self,
                            const F* row) {
    // Starting from 1 and adding terms that are not negative keeps the result at 1 or more, so the
    // caller can divide by it.
    F h = kOne;
    for (std::size_t i = 0; i < shades.size(); ++i) {
        if (i == self) continue;
        F v = similarity(shades[self], shades[i], row[i]);
        if (single[i]) {
            // Six squarings make the 64th power. An equal colour then adds 10000, a similarity of
            // 0.9 about 12 and one of 0.5 practically nothing, so a settled colour pushes away its
            // near copies and little else.
            for (int s = 0; s < 6; ++s) v = ee::mul(v, v);
            v = ee::mul(v, k10000);
        }
        h = ee::add(h, v);
    }
    return h;
}

// Every paint colour of each car, looked up once.
std::vector<std::vector<PaintColour>> car_colours(db::SpecDb& db, const std::vector<Equipment>& cars) {
    // Counts with paint_count rather than paint_choices, because a car with a named paint may wear
    // the held-back one.
    std::vector<std::vector<PaintColour>> out(cars.size());
    for (std::size_t k = 0; k < cars.size(); ++k) {
        const int n = paint_count(db, cars[k]);
        out[k].reserve(static_cast<std::size_t>(n));
        for (int j = 0; j < n; ++j) out[k].push_back(paint_colour(db, cars[k], j));
    }
    return out;
}

PaintColour colour_of(const std::vector<PaintColour>& colours, int paint) {
    return paint >= 0 && static_cast<std::size_t>(paint) < colours.size() ? colours[static_cast<std::size_t>(paint)]
                                                                         : PaintColour{};
}

} // namespace

int paint_count(db::SpecDb& db, const Equipment& equipment) {
    const db::Table* table = nullptr;
    std::size_t first = 0, count = 0;
    if (!variation_rows(db, equipment, table, first, count)) return 0;
    return static_cast<int>(std::min<std::size_t>(count, 0x7FFFFFFF));
}

PaintColour paint_colour(db::SpecDb& db, const Equipment& equipment, int paint) {
    const db::Table* table = nullptr;
    std::size_t first = 0, count = 0;
    if (!variation_rows(db, equipment, table, first, count)) return {};
    if (paint < 0 || static_cast<std::size_t>(paint) >= count) return {};
    // Rows number their paints from 1 and are searched by that number, so their order in the table
    // does not matter: paint 0 is the row numbered 1.
    const std::uint32_t number = static_cast<std::uint32_t>(paint) + 1;
    for (std::size_t k = 0; k < count; ++k) {
        const torv::ByteView row(table->at(first + k));
        if (row.size() < kPaintRow || row.u32(4) != number) continue;
        // Red is the lowest byte: 0x000080FF gives red 1.0, green about 0.5 and blue 0.
        const std::uint32_t rgb = row.u32(36);
        const F r = ee::div(ee::from_int(static_cast<std::int32_t>(rgb & 0xFF)), k255);
        const F g = ee::div(ee::from_int(static_cast<std::int32_t>(rgb >> 8 & 0xFF)), k255);
        const F b = ee::div(ee::from_int(static_cast<std::int32_t>(rgb >> 16 & 0xFF)), k255);
        F length = ee::sqrt(ee::add(ee::add(ee::mul(r, r), ee::mul(g, g)), ee::mul(b, b)));
        // Black has length 0; taking 1 instead avoids dividing by zero and leaves the direction at
        // zero.
        if (ee::is_zero(length)) length = kOne;
        return {ee::div(r, length), ee::div(g, length), ee::div(b, length), length};
    }
    return {};
}

EntrySettings EntrySettings::from_row(std::span<const std::uint8_t> row) {
    EntrySettings s;
    // A row that is too short gives settings with `present` false, which apply ignores.
    if (row.size() <= kSettingsRow) return s;
    for (std::size_t i = 0; i < kRowByte.size(); ++i) s.bytes[i] = row[kRowByte[i]];
    s.present = true;
    return s;
}

// With `first` false the first two settings, places 350 and 351, keep what the equipment already
// holds.
void EntrySettings::apply(Equipment& equipment, bool first) const {
    if (!present) return;
    for (std::size_t i = first ? 0 : 2; i < bytes.size(); ++i) equipment.bytes[kPlace[i]] = bytes[i];
}

// On false, `out` may already be partly filled, since some checks come after the parts are
// written.
bool opponent_equipment(db::SpecDb& db, const Program& program, const db::Opponent& opponent, Equipment& out) {
    const db::Table* cars = db.table("GENERIC_CAR");
    const db::Table* lists = db.table("DEFAULT_PARTS");
    if (!cars || !lists) return false;
    const auto car_row = cars->row(opponent.car);
    if (car_row.size() < kOpponentCarRow) return false;
    db::CarParts parts;
    parts.id = opponent.car;
    parts.generic_row.assign(car_row.begin(), car_row.end());
    const torv::ByteView list(lists->row(opponent.parts));
    if (list.size() < kOpponentPartsRow) return false;
    for (std::uint64_t k = 0; k < 26; ++k) {
        const std::uint32_t id = list.u32(8 * k);
        const std::uint32_t kind = list.u32(8 * k + 4);
        // The kind, not the position in the list, decides the slot: kind 3 goes to parts[2]. If a
        // kind is listed twice, the later one wins.
        if (kind >= 1 && kind <= 26 && id != db::kNoPart) parts.parts[kind - 1] = {id, kind};
    }
    if (!parts_equipment(db, parts, out)) return false;
    out.set_part(place::opponent, part_id(kOpponentTable, opponent.id));
    if (out.part(place::variation) == kNoPart) return false;
    if (const db::Table* params = db.table("DEFAULT_PARAM")) {
        const auto row = params->row(opponent.param);
        if (row.size() > kSettingsRow) EntrySettings::from_row(row).apply(out, true);
    }
    computed_gears(db, program, out);
    // There is no lower bound here: a signed -1 passes, and its low byte is 255, the undecided
    // mark that choose_paints looks for.
    if (opponent.paint < paint_count(db, out)) out.bytes[place::paint] = static_cast<std::uint8_t>(opponent.paint);
    return true;
}

bool entry_equipment(db::SpecDb& db, const Program& program, const db::RaceEvents& events, const GridEntry& entry,
                     Equipment& out) {
    // An enemy label that cannot be resolved falls through to the stock car. Once the opponent is
    // found, though, its result is final, and a failure there does not try the stock car.
    if (!entry.enemy.empty()) {
        if (const db::Labels* labels = db.labels("ENEMY_CARS")) {
            if (const auto id = labels->id(entry.enemy)) {
                if (auto opponent = events.opponent(*id)) {
                    // The paint of the grid entry replaces the one in the opponent's own record.
                    opponent->paint = entry.paint;
                    return opponent_equipment(db, program, *opponent, out);
                }
            }
        }
    }
    if (!stock_car(db, program, entry.car, out)) return false;
    if (entry.paint >= 0 && entry.paint < paint_count(db, out))
        out.bytes[place::paint] = static_cast<std::uint8_t>(entry.paint);
    return true;
}

std::vector<Equipment> grid_equipment(db::SpecDb& db, const Program& program, const db::RaceEvents& events,
                                      const std::vector<GridEntry>& entries, RaceRandom& random,
                                      const Equipment* player) {
    std::vector<Equipment> out(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        const GridEntry& entry = entries[i];
        if (player && entry.player)
            out[i] = *player;
        else
            entry_equipment(db, program, events, entry, out[i]);
        // Named opponents are left out here because opponent_equipment has already dealt with
        // their paint.
        if (!entry.player && entry.enemy.empty() && entry.paint < 0 && paint_count(db, out[i]) >= 1)
            out[i].bytes[place::paint] = kUnpainted;
    }
    // This has to wait until all cars are filled, as each choice is weighed against the cars after
    // it as well as those before.
    choose_paints(db, out, [&random] { return random.next(); });
    return out;
}

// The nearness of two colours does not depend on their order (the distance squares each
// difference), so each pair's is worked once: within a car's own candidates, and between a
// decided car's chosen paint and the candidates of the cars after it, kept from its turn.
void choose_paints(db::SpecDb& db, std::vector<Equipment>& cars, const std::function<float()>& random) {
    constexpr std::size_t kNoSlot = static_cast<std::size_t>(-1);
    const auto colours = car_colours(db, cars);
    // Every paint of every car has a slot; a candidate without a colour row has none.
    std::vector<std::size_t> first_slot(cars.size() + 1, 0);
    // Running totals: cars with 5, 3 and 4 paints start at slots 0, 5 and 8, and the last element,
    // 12, is the number of slots. Paint 2 of the second car is slot 7.
    for (std::size_t k = 0; k < cars.size(); ++k) first_slot[k + 1] = first_slot[k] + colours[k].size();
    auto slot_of = [&](std::size_t k, int paint) {
        return paint >= 0 && static_cast<std::size_t>(paint) < colours[k].size()
                   ? first_slot[k] + static_cast<std::size_t>(paint)
                   : kNoSlot;
    };
    // The nearness of each weighed car's chosen paint to every slot, from its turn.
    std::vector<std::vector<F>> kept(cars.size());
    std::vector<std::vector<Candidate>> lists(cars.size());
    std::vector<Shade> shades;
    std::vector<bool> single;
    std::vector<std::size_t> owner, slots, open;
    std::vector<F> rows, near, quotient;
    for (std::size_t c = 0; c < cars.size(); ++c) {
        if (cars[c].bytes[place::paint] != kUnpainted) continue;
        for (std::size_t k = 0; k < cars.size(); ++k) {
            std::vector<Candidate>& list = lists[k];
            list.clear();
            const std::uint8_t paint = cars[k].bytes[place::paint];
            // A decided car stands in the list with its one paint, which is what gives it the
            // steep form in crowding.
            if (paint != kUnpainted) {
                list.push_back({paint, colour_of(colours[k], paint), kOne});
                continue;
            }
            const int n = paint_choices(db, cars[k]);
            F weight = kOne;
            // Earlier paints start slightly ahead: three choices weigh 1, 0.984 and 0.969, which
            // become shares of about 0.339, 0.333 and 0.328.
            F sum = kZero;
            for (int j = 0; j < n; ++j) {
                list.push_back({j, colour_of(colours[k], j), weight});
                sum = ee::add(sum, weight);
                weight = ee::mul(weight, kWeightStep);
            }
            for (Candidate& candidate : list) candidate.weight = ee::div(candidate.weight, sum);
        }
        std::vector<Candidate>& own = lists[c];
        // Nothing to choose from: the car keeps its mark and draws no random number.
        if (own.empty()) continue;
        // Every candidate of every car in order, its car and slot, and which of them belong to
        // one-candidate cars.
        shades.clear();
        single.clear();
        owner.clear();
        slots.clear();
        std::size_t own_start = 0;
        for (std::size_t k = 0; k < lists.size(); ++k) {
            if (k == c) own_start = shades.size();
            for (const Candidate& candidate : lists[k]) {
                shades.emplace_back(candidate.colour);
                single.push_back(lists[k].size() == 1);
                owner.push_back(k);
                slots.push_back(slot_of(k, candidate.paint));
            }
        }
        const std::size_t count = shades.size();
        // One row for each of the car's own candidates, one column for each candidate on the grid.
        // Old values survive the resize, so each row is refilled below, except the candidate's own
        // column, which crowding skips.
        rows.resize(own.size() * count);
        F total = kZero;
        for (std::size_t I = 0; I < own.size(); ++I) {
            const std::size_t self = own_start + I;
            F* row = rows.data() + I * count;
            open.clear();
            for (std::size_t i = 0; i < count; ++i) {
                if (i == self) continue;
                // An earlier candidate of this car has its row finished, so the value is read from
                // there with row and column swapped. Cars weighed on earlier turns supply theirs
                // from `kept`.
                if (owner[i] == c && i < self)
                    row[i] = rows[(i - own_start) * count + self];
                else if (!kept[owner[i]].empty() && slots[self] != kNoSlot)
                    row[i] = kept[owner[i]][slots[self]];
                else
                    open.push_back(i);
            }
            nearness(shades[self], shades, open, near, quotient, row);
            const F h = crowding(shades, single, self, row);
            // A colour with nothing like it keeps its share, while one equal to a decided car's is
            // cut to less than a ten-thousandth.
            own[I].weight = ee::mul(own[I].weight, ee::div(kOne, h));
            total = ee::add(total, own[I].weight);
        }
        // The row of each paint, before the sort moves the candidates.
        std::vector<int> row_paint(own.size());
        for (std::size_t I = 0; I < own.size(); ++I) row_paint[I] = own[I].paint;
        // Sorts from lightest to heaviest; the strict comparison leaves equal weights in paint
        // order.
        for (std::size_t i = 1; i < own.size(); ++i) {
            const Candidate moved = own[i];
            std::size_t j = i;
            for (; j > 0 && moved.weight < own[j - 1].weight; --j) own[j] = own[j - 1];
            own[j] = moved;
        }
        for (Candidate& candidate : own) candidate.weight = ee::div(candidate.weight, total);
        std::size_t chosen = own.size() - 1;
        // Each candidate gets a fresh draw, and the heaviest takes what is left without one.
        // Weights 0.2, 0.3 and 0.5 are thus chosen with chances 0.2, 0.8 x 0.3 = 0.24 and 0.56.
        // The number of draws varies with the outcome, which shifts the generator for the cars
        // that follow.
        for (std::size_t i = 0; i + 1 < own.size(); ++i) {
            if (ee::from_host(random()) < own[i].weight) {
                chosen = i;
                break;
            }
        }
        cars[c].bytes[place::paint] = static_cast<std::uint8_t>(own[chosen].paint);
        // Keep the chosen paint's nearness to the candidates of the cars still to weigh.
        const std::size_t I = static_cast<std::size_t>(
            std::find(row_paint.begin(), row_paint.end(), own[chosen].paint) - row_paint.begin());
        // An undecided later car lists the same candidates on every turn up to its own, so the
        // slots it will ask for are all filled here; the rest stay zero.
        std::vector<F>& keep = kept[c];
        keep.assign(first_slot.back(), kZero);
        for (std::size_t i = 0; i < count; ++i)
            if (owner[i] > c && slots[i] != kNoSlot) keep[slots[i]] = rows[I * count + i];
    }
}

} // namespace kelv::sim::ai
