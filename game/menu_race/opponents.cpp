/*
 * Picks a race's opponents and offers the steps of that pick as separate functions. `pick` filters
 * candidates by category, sorts them strongest first, finds a window around the player's strength
 * with two searches, draws places in it, moves them on for dirt and draws paints. Strengths travel
 * with an index that leads back to the label. The generator is shared state, so changing the order
 * or number of draws changes later results.
 */
#include "game/menu_race/opponents.h"

#include "game/menu_cars/program_random.h"

#include <algorithm>
#include <cstddef>
#include <utility>

namespace kelv::menu::opponents {

namespace {

using torv::ee::F;
using Index = std::ptrdiff_t;

// The sort moves (value, index) pairs: the same exchanges as of whole records, cheaper.
struct Entry {
    F value;
    std::int32_t index;
};

// x stands before y: x is the stronger.
bool before(const Entry& x, const Entry& y) { return torv::ee::compare(x.value, y.value) > 0; }
// Negative when x comes first, as in a qsort comparison; swapping the arguments makes the order
// descending.
int order(const Entry& x, const Entry& y) { return torv::ee::compare(y.value, x.value); }

// A swap needs a strictly stronger right neighbour, so equal values keep their order here.
void insertion(std::vector<Entry>& l, Index first, Index n) {
    for (Index i = first + 1; i < first + n; ++i)
        for (Index j = i; j > first && before(l[j], l[j - 1]); --j) std::swap(l[j - 1], l[j]);
}

// Gives the index of the middle value: for 5, 3, 4 the first test holds, 3 > 4 fails and 5 > 4
// answers c.
Index med3(const std::vector<Entry>& l, Index a, Index b, Index c) {
    const auto v = [&](Index i) { return l[i].value; };
    const auto gt = [](F x, F y) { return torv::ee::compare(x, y) > 0; };
    if (gt(v(a), v(b))) return gt(v(b), v(c)) ? b : gt(v(a), v(c)) ? c : a;
    return gt(v(c), v(b)) ? b : gt(v(a), v(c)) ? a : c;
}

void vecswap(std::vector<Entry>& l, Index a, Index b, Index n) {
    for (Index i = 0; i < n; ++i) std::swap(l[a + i], l[b + i]);
}

// Bentley and McIlroy's engineered quicksort as 4.4BSD's qsort has it: descending by value.
void quicksort(std::vector<Entry>& l, Index first, Index n) {
    for (;;) {
        if (n < 7) {
            insertion(l, first, n);
            return;
        }
        Index pm = first + n / 2;
        if (n > 7) {
            Index pl = first;
            Index pn = first + n - 1;
            if (n > 40) {
                const Index d = n / 8;
                pl = med3(l, pl, pl + d, pl + 2 * d);
                pm = med3(l, pm - d, pm, pm + d);
                pn = med3(l, pn - 2 * d, pn - d, pn);
            }
            pm = med3(l, pl, pm, pn);
        }
        // The pivot waits at `first` while the rest is split. During the scan [first, pa) and the
        // entries after pd equal it, [pa, pb) holds the stronger and (pc, pd] the weaker ones.
        std::swap(l[first], l[pm]);
        Index pa = first + 1, pb = first + 1;
        Index pc = first + n - 1, pd = first + n - 1;
        bool swapped = false;
        for (;;) {
            int r;
            while (pb <= pc && (r = order(l[pb], l[first])) <= 0) {
                if (r == 0) {
                    std::swap(l[pa], l[pb]);
                    ++pa;
                    swapped = true;
                }
                ++pb;
            }
            while (pb <= pc && (r = order(l[pc], l[first])) >= 0) {
                if (r == 0) {
                    std::swap(l[pc], l[pd]);
                    --pd;
                    swapped = true;
                }
                --pc;
            }
            if (pb > pc) break;
            std::swap(l[pb], l[pc]);
            swapped = true;
            ++pb;
            --pc;
        }
        // With no exchange at all, the range was already split around the pivot, and insertion
        // finishes it.
        if (!swapped) {
            insertion(l, first, n);
            return;
        }
        const Index pn = first + n;
        // Brings the equal values from both ends into the middle. Taking the smaller block size
        // keeps the swapped ranges apart: with 2 equal and 5 stronger entries, 2 pairs are
        // exchanged.
        Index r = std::min(pa - first, pb - pa);
        vecswap(l, first, pb - r, r);
        r = std::min(pd - pc, pn - pd - 1);
        vecswap(l, pb, pn - r, r);
        if (pb - pa > 1) quicksort(l, first, pb - pa);
        // The weaker part goes round the loop instead of into a second recursive call; one entry
        // or none is already sorted.
        if (pd - pc <= 1) return;
        const Index rest = pd - pc;
        first = pn - rest;
        n = rest;
    }
}

// The generator's next number times the scale, the generator's number first.
F draw_times(ProgramRandom& random, F scale) { return torv::ee::mul(torv::ee::from_host(random.next01()), scale); }

std::vector<Entry> entries_of(const std::vector<Candidate>& list) {
    std::vector<Entry> entries;
    entries.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) entries.push_back({list[i].value, static_cast<std::int32_t>(i)});
    return entries;
}

template <class ValueAt>
std::int32_t search_in(ValueAt value_at, std::int32_t lo, std::int32_t hi, F target) {
    // The bounds are 64-bit so that low + high cannot overflow.
    std::int64_t low = lo, high = hi;
    // For values 9, 7, 5, 3 over [0, 4) and target 5, mid 2 raises low to 2, mid 3 lowers high to
    // 3, and the next mid, 2, equals low and ends the loop.
    for (std::int64_t mid = (low + high) / 2; mid != low; mid = (low + high) / 2) {
        if (torv::ee::compare(value_at(mid), target) < 0)
            high = mid;
        else
            low = mid;
    }
    return static_cast<std::int32_t>(low);
}

template <class LabelAt>
void adjust_for_dirt(std::vector<std::int32_t>& places, std::size_t size, LabelAt label_at, std::int32_t skip,
                     const std::function<std::int32_t(const std::string&)>& dirt_check) {
    for (std::int32_t& place : places) {
        if (place < 0) return;
        for (std::int64_t i = place;; ++i) {
            if (i >= static_cast<std::int64_t>(size)) return;
            // The check runs for `skip` too, so a negative answer there also ends the adjustment.
            // A return leaves this place and the later ones as they were.
            const std::int32_t r = dirt_check(label_at(static_cast<std::size_t>(i)));
            if (r < 0) return;
            if (i != skip && r != 0) {
                place = static_cast<std::int32_t>(i);
                break;
            }
        }
    }
}

} // namespace

std::int32_t match_category(std::int32_t category) {
    const std::int32_t r = category % 100;
    return r == 3 ? 0 : r;
}

bool category_allowed(std::int32_t player, std::int32_t candidate) {
    return player == candidate || (player == 2 && candidate == 1);
}

void sort(std::vector<Candidate>& list) {
    std::vector<Entry> entries = entries_of(list);
    quicksort(entries, 0, static_cast<Index>(entries.size()));
    std::vector<Candidate> sorted;
    sorted.reserve(list.size());
    // The entries hold each index once, so no record is moved from twice.
    for (const Entry& e : entries) sorted.push_back(std::move(list[static_cast<std::size_t>(e.index)]));
    list = std::move(sorted);
}

std::int32_t search(const std::vector<Candidate>& list, std::int32_t lo, std::int32_t hi, F target) {
    return search_in([&](std::int64_t i) { return list.at(static_cast<std::size_t>(i)).value; }, lo, hi, target);
}

std::vector<std::int32_t> draw(ProgramRandom& random, std::int32_t first, std::int32_t end, std::int32_t count,
                               std::int32_t exclude) {
    if (count < 1) return {};
    std::vector<std::int32_t> slots(static_cast<std::size_t>(count), -1);
    std::int64_t remaining = std::int64_t{end} - first;
    if (remaining < 1) return slots;
    const F scale = torv::ee::from_int(static_cast<std::int32_t>(std::min<std::int64_t>(remaining, INT32_MAX)));
    std::size_t filled = 0;
    for (;;) {
        // With a place excluded, the last one left may be that place, and the loop would never
        // end. For [2, 5), five slots and 3 excluded, it stops after 2 and 4 and leaves three
        // slots at -1.
        if (exclude >= 0 && remaining < 2) break;
        // For [2, 5) a generator number of 0.7 gives 2.1, which becomes 2 and then place 4.
        const std::int64_t i = std::int64_t{torv::ee::to_int(draw_times(random, scale))} + first;
        if (i != exclude && std::find(slots.begin(), slots.begin() + static_cast<Index>(filled), i) ==
                                slots.begin() + static_cast<Index>(filled)) {
            slots[filled++] = static_cast<std::int32_t>(i);
            --remaining;
        }
        if (filled >= slots.size() || remaining < 1) break;
    }
    return slots;
}

void dirt_places(std::vector<std::int32_t>& places, const std::vector<Candidate>& list, std::int32_t skip,
                 const std::function<std::int32_t(const std::string&)>& dirt_check) {
    adjust_for_dirt(places, list.size(), [&](std::size_t i) -> const std::string& { return list[i].label; }, skip,
                    dirt_check);
}

std::vector<Opponent> pick(const PickInput& input, ProgramRandom& random) {
    const std::int32_t m = std::min(input.count, kMaxOpponents);
    const std::int32_t base = match_category(input.player_category);
    // A candidate whose category is not known is judged by the last known one, at first the
    // player's own.
    std::int32_t current = input.player_category;
    std::vector<const std::string*> labels;
    std::vector<Entry> list;
    for (const std::string& label : input.candidates) {
        if (input.category_of) {
            std::int32_t out = 0;
            if (input.category_of(label, out)) current = out;
        }
        if (!category_allowed(base, match_category(current))) continue;
        // The index leads into `labels`, which points into input.candidates, so sorting moves no
        // strings.
        list.push_back({input.stock_evaluation_of ? input.stock_evaluation_of(label) : F(0),
                        static_cast<std::int32_t>(labels.size())});
        labels.push_back(&label);
        if (list.size() == INT32_MAX) break;
    }
    const auto count = static_cast<std::int32_t>(list.size());
    const F target = torv::ee::add(input.player_evaluation, input.first_tuning);
    quicksort(list, 0, count);
    const auto label_at = [&](std::size_t i) -> const std::string& {
        return *labels[static_cast<std::size_t>(list[i].index)];
    };
    const auto value_at = [&](std::int64_t i) { return list[static_cast<std::size_t>(i)].value; };

    const std::int32_t lo = search_in(value_at, 0, count, torv::ee::add(target, input.second_tuning));
    // Flipping the sign bit negates the tuning, so this search finds the window's weaker end.
    const std::int32_t lo2 =
        search_in(value_at, 0, count, torv::ee::add(target, F(input.second_tuning.bits ^ 0x80000000u)));
    // A window of at most m places is widened toward m + 1, which leaves room for the player's own
    // car: first to the weaker side, then, if the list ends too soon, to the stronger. With 20
    // entries, m 5, lo 8 and lo2 10 it becomes [8, 14); with lo 17 and lo2 18, [13, 19).
    const std::int64_t end = std::int64_t{lo2} - lo <= m && lo2 < count - 1
                                 ? std::min<std::int64_t>(std::int64_t{lo} + m + 1, count - 1)
                                 : lo2;
    const std::int64_t start = lo > 0 && m >= end - lo ? std::max<std::int64_t>(0, end - m - 1) : lo;
    // Stays -1 when the player's car is not in the window, and `draw` then excludes nothing.
    std::int32_t own = -1;
    for (std::int64_t i = start; i < end; ++i)
        if (label_at(static_cast<std::size_t>(i)) == input.player_code) {
            own = static_cast<std::int32_t>(i);
            break;
        }

    std::vector<std::int32_t> places =
        draw(random, static_cast<std::int32_t>(start), static_cast<std::int32_t>(end), m, own);
    if (input.dirt_race && input.dirt_ability_of)
        adjust_for_dirt(places, list.size(), label_at, own, input.dirt_ability_of);

    std::vector<std::int32_t> paints;
    paints.reserve(places.size());
    for (const std::int32_t place : places) {
        // An empty slot or a paint count of 0 still takes a generator step, with scale 0, so the
        // steps spent here depend only on the number of slots.
        F scale(0);
        if (place >= 0 && place < count && input.paint_count_of)
            if (const std::int32_t c = input.paint_count_of(label_at(static_cast<std::size_t>(place))); c != 0)
                scale = torv::ee::from_int(c);
        paints.push_back(torv::ee::to_int(draw_times(random, scale)));
    }
    // Descending order also sinks the empty slots to the end: 4, -1, 9 becomes 9, 4, -1.
    for (std::size_t i = 1; i < places.size(); ++i)
        for (std::size_t j = i; j > 0 && places[j - 1] < places[j]; --j) std::swap(places[j - 1], places[j]);

    std::vector<Opponent> picked;
    for (std::size_t k = 0; k < places.size(); ++k)
        if (places[k] >= 0) picked.push_back({label_at(static_cast<std::size_t>(places[k])), paints[k]});
    return picked;
}

} // namespace kelv::menu::opponents
