// The opponent pick: hand-derived cases of each step, and the whole pick against a plain
// transcription of its rules over seeded candidate lists, with the results pinned as digests.

#include "game/menu_cars/program_random.h"
#include "game/menu_race/opponents.h"
#include "tests/support/ee_plain.h"
#include "tests/support/ee_random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using menu::ProgramRandom;
using menu::opponents::Candidate;
using menu::opponents::Opponent;
using menu::opponents::PickInput;
using torv::ee::F;

// Checks the opponent pick in two ways: small cases worked out by hand for its rules, and whole
// picks compared with plain_pick, a second and straightforward implementation. Both get the same
// PickInput and a generator in the same state, and must agree on the cars, the paint numbers and
// the generator's final state, so an extra or missing random step counts as a difference. Seeded
// builds the random inputs, and the results are folded into one pinned digest per list size.
F f(float v) { return torv::ee::from_host(v); }

std::string labels_of(const std::vector<Candidate>& list) {
    std::string out;
    for (const Candidate& c : list) out += c.label;
    return out;
}

// Text form of a pick, one "code=value " for each car. The digests are taken over this text, so a
// change to its format changes the pinned values.
std::string picked(const std::vector<Opponent>& list) {
    std::string out;
    for (const Opponent& o : list) out += o.code + "=" + std::to_string(o.value) + " ";
    return out;
}

// State of a generator after a given number of draws, used to check how many random numbers a pick
// consumed and not just what it chose.
std::uint32_t after_steps(std::uint32_t state, int steps) {
    ProgramRandom r{state};
    for (int i = 0; i < steps; ++i) r.next01();
    return r.state;
}

// Candidates with the strengths given, all of the player's category.
PickInput input_of(const std::map<std::string, float>& strengths, const std::vector<std::string>& order) {
    PickInput in;
    in.candidates = order;
    in.category_of = [](const std::string&, std::int32_t& out) {
        out = 0;
        return true;
    };
    in.stock_evaluation_of = [strengths](const std::string& label) { return f(strengths.at(label)); };
    in.paint_count_of = [](const std::string&) { return 4; };
    return in;
}

TEST(OpponentRules, Categories) {
    using menu::opponents::match_category;
    // A category is taken modulo 100, then 3 counts as 0: 103 gives 3 and so 0. The remainder
    // keeps its sign, so -103 gives -3, which is not turned into 0.
    const std::pair<std::int32_t, std::int32_t> cases[] = {{103, 0}, {3, 0},     {101, 1}, {2, 2},  {0, 0},
                                                           {250, 50}, {-103, -3}, {-3, -3}, {199, 99}};
    for (const auto& [category, match] : cases) EXPECT_EQ(match_category(category), match) << category;
    EXPECT_TRUE(menu::opponents::category_allowed(2, 1));
    EXPECT_FALSE(menu::opponents::category_allowed(1, 2));
    EXPECT_TRUE(menu::opponents::category_allowed(4, 4));
    EXPECT_FALSE(menu::opponents::category_allowed(0, 1));

    // Through the pick: a category-2 player meets category-1 cars, a category-1 player not the
    // reverse; a candidate without a category takes the one read last.
    const std::map<std::string, std::int32_t> categories = {{"a", 1}, {"b", 101}, {"c", 2}};
    // The strengths fall from a to e. Read in this order, d and e have no category of their own
    // and inherit c's 2, so they are open to player category 2 and closed to 1.
    PickInput in = input_of({{"a", 3}, {"b", 2}, {"c", 1}, {"d", 0.5f}, {"e", 0.25f}}, {"a", "b", "c", "d", "e"});
    in.category_of = [&](const std::string& label, std::int32_t& out) {
        const auto it = categories.find(label);
        if (it == categories.end()) return false;
        out = it->second;
        return true;
    };
    in.player_evaluation = f(2);
    in.second_tuning = f(10);
    for (const auto& [category, allowed] : std::vector<std::pair<std::int32_t, std::string>>{{2, "abcde"}, {1, "ab"},
                                                                                          {102, "abcde"}}) {
        in.player_category = category;
        std::string seen;
        for (std::uint32_t seed = 1; seed < 200; ++seed) {
            ProgramRandom random{seed};
            for (const Opponent& o : menu::opponents::pick(in, random))
                if (seen.find(o.code) == std::string::npos) seen += o.code;
        }
        std::sort(seen.begin(), seen.end());
        // The weakest of the kept list is never drawn.
        const std::string expected = allowed.substr(0, allowed.size() - 1);
        EXPECT_EQ(seen, expected) << "player category " << category;
    }
}

TEST(OpponentRules, SortKeepsEqualsInOrderOnlyBelowSeven) {
    const auto sorted = [](std::vector<std::pair<const char*, float>> values) {
        std::vector<Candidate> list;
        for (const auto& [label, v] : values) list.push_back({label, f(v)});
        menu::opponents::sort(list);
        return labels_of(list);
    };
    // Six cars or fewer keep the input order of equals, as an insertion sort does; from seven on a
    // pivot is moved about and equals can change places.
    EXPECT_EQ(sorted({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}}), "abcdef");
    EXPECT_EQ(sorted({{"a", 1}, {"b", 2}, {"c", 1}, {"d", 3}, {"e", 1}, {"f", 2}}), "dbface");
    // Seven: the middle element is the pivot, moved to the front, the equal ones gathered after it.
    EXPECT_EQ(sorted({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}}), "dbcaefg");
    EXPECT_NE(sorted({{"a", 1}, {"b", 1}, {"c", 1}, {"d", 1}, {"e", 1}, {"f", 1}, {"g", 1}}), "abcdefg");
    // Zeros of both signs and zero-exponent patterns are equal: input order below seven.
    std::vector<Candidate> zeros = {{"p", F{0x80000000u}}, {"q", F{0}}, {"r", F{0x00000005u}}, {"s", f(-1)}};
    menu::opponents::sort(zeros);
    EXPECT_EQ(labels_of(zeros), "pqrs");
    std::vector<Candidate> empty;
    menu::opponents::sort(empty);
    EXPECT_TRUE(empty.empty());
}

TEST(OpponentRules, SearchFindsTheLastAtLeastTheTarget) {
    const std::vector<Candidate> list = {{"a", f(9)}, {"b", f(7)}, {"c", f(5)}, {"d", f(3)}, {"e", f(1)}};
    const std::pair<float, std::int32_t> cases[] = {{10, 0}, {9, 0}, {8, 0}, {7, 1}, {6, 1}, {5, 2},
                                                    {3, 3},  {2, 3}, {1, 4}, {0, 4}, {-5, 4}};
    for (const auto& [target, index] : cases) EXPECT_EQ(menu::opponents::search(list, 0, 5, f(target)), index) << target;
    EXPECT_EQ(menu::opponents::search({}, 0, 0, f(1)), 0);
}

TEST(OpponentRules, WantedOfZeroOrLessTakesNoStep) {
    PickInput in = input_of({{"a", 1}, {"b", 2}, {"c", 3}}, {"a", "b", "c"});
    for (const std::int32_t wanted : {0, -1, INT32_MIN}) {
        in.count = wanted;
        ProgramRandom random{77};
        EXPECT_TRUE(menu::opponents::pick(in, random).empty());
        EXPECT_EQ(random.state, 77u) << wanted;
        EXPECT_TRUE(menu::opponents::draw(random, 0, 3, wanted, -1).empty());
        EXPECT_EQ(random.state, 77u);
    }
}

TEST(OpponentRules, NoSuitableCandidateStepsOncePerPaint) {
    PickInput in = input_of({{"a", 1}, {"b", 2}}, {"a", "b"});
    // Category 4 matches only 4, so both cars, of category 0, drop out. The places stay empty but
    // each still costs one paint step, up to five: 9 wanted cars step 5 times.
    in.player_category = 4;
    for (const std::int32_t wanted : {1, 3, 5, 9}) {
        in.count = wanted;
        ProgramRandom random{1234};
        EXPECT_TRUE(menu::opponents::pick(in, random).empty());
        EXPECT_EQ(random.state, after_steps(1234, std::min(wanted, 5))) << wanted;
    }
}

TEST(OpponentRules, TheWeakestIsNeverDrawn) {
    PickInput in = input_of({{"a", 3}, {"b", 2}, {"c", 1}}, {"c", "a", "b"});
    in.player_evaluation = f(2);
    in.second_tuning = f(5);
    int drawn = 0;
    for (std::uint32_t seed = 1; seed < 300; ++seed) {
        ProgramRandom random{seed};
        for (const Opponent& o : menu::opponents::pick(in, random)) {
            EXPECT_NE(o.code, "c");
            ++drawn;
        }
    }
    EXPECT_GT(drawn, 300) << "both stronger cars are drawn";
}

TEST(OpponentRules, AWindowOfThePlayersCarAloneDrawsNothing) {
    PickInput in = input_of({{"me", 0.5f}, {"x", 0.1f}}, {"x", "me"});
    // The window holds just "me", the weakest car "x" being left out. As the player's own car it
    // can't be drawn, and the place draw ends before it takes a random number.
    in.player_code = "me";
    in.player_evaluation = f(0.5f);
    ProgramRandom random{99};
    EXPECT_TRUE(menu::opponents::pick(in, random).empty());
    EXPECT_EQ(random.state, after_steps(99, 5)) << "only the paints step";
    in.player_code = "someone";
    random = ProgramRandom{99};
    // For another player the same window yields "me": the first number chooses the place, and the
    // second, times the 4 paints, gives the paint.
    EXPECT_EQ(picked(menu::opponents::pick(in, random)), "me=" + std::to_string([] {
                  ProgramRandom r{99};
                  r.next01();
                  return torv::ee::to_int(torv::ee::mul(torv::ee::from_host(r.next01()), torv::ee::from_int(4)));
              }()) + " ");
}

TEST(OpponentRules, DrawSkipsRepeatsAndTheExcludedPlace) {
    ProgramRandom random{5};
    const auto places = menu::opponents::draw(random, 10, 14, 5, 12);
    // The three places beside the excluded one are drawn; then only the excluded is left.
    ASSERT_EQ(places.size(), 5u);
    std::vector<std::int32_t> drawn(places.begin(), places.begin() + 3);
    std::sort(drawn.begin(), drawn.end());
    EXPECT_EQ(drawn, (std::vector<std::int32_t>{10, 11, 13}));
    EXPECT_EQ(places[3], -1);
    EXPECT_EQ(places[4], -1);
    const auto all = menu::opponents::draw(random, 0, 3, 5, -1);
    EXPECT_EQ(std::count(all.begin(), all.end(), -1), 2);
    EXPECT_EQ((std::vector<std::int32_t>{-1, -1}), menu::opponents::draw(random, 4, 4, 2, -1));
}

TEST(OpponentRules, DirtAdjustment) {
    const std::vector<Candidate> list = {{"a", f(5)}, {"b", f(4)}, {"c", f(3)}, {"d", f(2)}, {"e", f(1)}};
    // 0 means look further down the list, 1 means take this car, and -1 ends the whole adjustment.
    // For {0, 1} both places walk past a and b and land on c, index 2.
    const std::map<std::string, std::int32_t> fit = {{"a", 0}, {"b", 0}, {"c", 1}, {"d", -1}, {"e", 1}};
    const auto check = [&](const std::string& label) { return fit.at(label); };
    struct Case {
        std::vector<std::int32_t> places;
        std::int32_t skip;
        std::vector<std::int32_t> after;
    };
    const Case cases[] = {
        {{0, 1}, -1, {2, 2}},        // two places may end on one car
        {{0, 4}, 2, {0, 4}},          // past the skipped "c" lies "d", whose -1 stops all
        {{4, 0, 1}, -1, {4, 2, 2}},
        {{3, 0}, -1, {3, 0}},         // a negative check ends the adjustment for later places too
        {{-1, 0}, -1, {-1, 0}},       // a negative place stops it
        {{2, 1}, 2, {2, 1}},          // "c" is skipped, "d" stops
    };
    for (const Case& c : cases) {
        std::vector<std::int32_t> places = c.places;
        menu::opponents::dirt_places(places, list, c.skip, check);
        EXPECT_EQ(places, c.after) << ::testing::PrintToString(c.places);
    }
    std::vector<std::int32_t> places = {0};
    EXPECT_THROW(menu::opponents::dirt_places(places, list, -1, {}), std::bad_function_call);
}

TEST(OpponentRules, APaintCountOfZeroGivesPaintZero) {
    PickInput in = input_of({{"a", 3}, {"b", 2}, {"c", 1}}, {"a", "b", "c"});
    in.player_evaluation = f(2);
    in.second_tuning = f(5);
    in.count = 2;
    PickInput zero = in;
    zero.paint_count_of = [](const std::string&) { return 0; };
    int nonzero = 0;
    for (std::uint32_t seed = 1; seed < 50; ++seed) {
        ProgramRandom four{seed}, none{seed};
        const auto with = menu::opponents::pick(in, four);
        const auto without = menu::opponents::pick(zero, none);
        ASSERT_EQ(with.size(), without.size());
        for (std::size_t k = 0; k < with.size(); ++k) {
            EXPECT_EQ(with[k].code, without[k].code);
            EXPECT_EQ(without[k].value, 0);
            nonzero += with[k].value != 0;
        }
        EXPECT_EQ(four.state, none.state) << "the paints step all the same";
    }
    EXPECT_GT(nonzero, 0);
}

TEST(OpponentRules, EmptyCallablesAndOddLists) {
    PickInput in;
    in.candidates.assign(100'000, "same");
    in.player_evaluation = F{0x80000000u};
    ProgramRandom random{3};
    const auto result = menu::opponents::pick(in, random);
    EXPECT_LE(result.size(), 5u);
    for (const Opponent& o : result) {
        EXPECT_EQ(o.code, "same");
        EXPECT_EQ(o.value, 0);
    }
    PickInput none;
    EXPECT_TRUE(menu::opponents::pick(none, random).empty());
    in.dirt_race = true;
    in.candidates.resize(10);
    EXPECT_LE(menu::opponents::pick(in, random).size(), 5u) << "no dirt check: no adjustment";
}

// --- the plain transcription ---

namespace plain_pick {

using plain::gt;
using plain::lt;

struct Car {
    std::string label;
    F value;
};

// qsort's comparison: negative when x goes first.
int cmp(const Car& x, const Car& y) {
    if (gt(x.value, y.value)) return -1;
    if (lt(x.value, y.value)) return 1;
    return 0;
}

void swap_cars(std::vector<Car>& a, std::ptrdiff_t i, std::ptrdiff_t j) {
    const Car t = a[i];
    a[i] = a[j];
    a[j] = t;
}

// Index of the middle one of three by cmp, with fixed answers for ties: three equal cars give z.
// For values 3, 1, 2 at x, y, z the answer is z, which holds 2.
std::ptrdiff_t med3(std::vector<Car>& a, std::ptrdiff_t x, std::ptrdiff_t y, std::ptrdiff_t z) {
    return cmp(a[x], a[y]) < 0 ? (cmp(a[y], a[z]) < 0 ? y : (cmp(a[x], a[z]) < 0 ? z : x))
                               : (cmp(a[y], a[z]) > 0 ? y : (cmp(a[x], a[z]) < 0 ? x : z));
}

// Sorts n cars from base in place, strongest first. Equal cars are not kept in order, and where
// each of them lands decides which car a drawn index names. Pivot choice, swaps and their order
// are therefore part of the result, and std::sort or std::stable_sort can't stand in for them.
void qsort(std::vector<Car>& a, std::ptrdiff_t base, std::ptrdiff_t n) {
    if (n < 7) {
        for (std::ptrdiff_t pm = base + 1; pm < base + n; pm++)
            for (std::ptrdiff_t pl = pm; pl > base && cmp(a[pl - 1], a[pl]) > 0; pl--) swap_cars(a, pl, pl - 1);
        return;
    }
    std::ptrdiff_t pm = base + n / 2;
    if (n > 7) {
        std::ptrdiff_t pl = base;
        std::ptrdiff_t pn = base + n - 1;
        // Above 40 the pivot is a median of three medians: 41 cars give d = 5 and look at 0, 5,
        // 10, then 15, 20, 25, then 30, 35, 40 from base.
        if (n > 40) {
            const std::ptrdiff_t d = n / 8;
            pl = med3(a, pl, pl + d, pl + 2 * d);
            pm = med3(a, pm - d, pm, pm + d);
            pn = med3(a, pn - 2 * d, pn - d, pn);
        }
        pm = med3(a, pl, pm, pn);
    }
    swap_cars(a, base, pm);
    std::ptrdiff_t pa = base + 1, pb = base + 1;
    std::ptrdiff_t pc = base + n - 1, pd = base + n - 1;
    int swap_cnt = 0;
    for (;;) {
        int r;
        // Cars that go before the pivot stay on the left, and those equal to it are collected at
        // the front, below pa. The loop after this one mirrors it from the right, with equals
        // above pd.
        while (pb <= pc && (r = cmp(a[pb], a[base])) <= 0) {
            if (r == 0) {
                swap_cnt = 1;
                swap_cars(a, pa, pb);
                pa++;
            }
            pb++;
        }
        while (pb <= pc && (r = cmp(a[pc], a[base])) >= 0) {
            if (r == 0) {
                swap_cnt = 1;
                swap_cars(a, pc, pd);
                pd--;
            }
            pc--;
        }
        if (pb > pc) break;
        swap_cars(a, pb, pc);
        swap_cnt = 1;
        pb++;
        pc--;
    }
    // No exchange was made and no equal car was met, so the range was already split around the
    // pivot; insertion sort finishes it without recursion.
    if (swap_cnt == 0) {
        for (std::ptrdiff_t q = base + 1; q < base + n; q++)
            for (std::ptrdiff_t pl = q; pl > base && cmp(a[pl - 1], a[pl]) > 0; pl--) swap_cars(a, pl, pl - 1);
        return;
    }
    const std::ptrdiff_t pn = base + n;
    // Moves the equals from both ends to the middle. Swapping as many cars as the shorter of two
    // neighbouring blocks holds is enough, and the swapped parts never overlap.
    std::ptrdiff_t r = std::min(pa - base, pb - pa);
    for (std::ptrdiff_t i = 0; i < r; i++) swap_cars(a, base + i, pb - r + i);
    r = std::min(pd - pc, pn - pd - 1);
    for (std::ptrdiff_t i = 0; i < r; i++) swap_cars(a, pb + i, pn - r + i);
    // pb - pa cars go before the pivot and pd - pc after it. Only these are sorted further; the
    // equals between them are in place, so a list of nothing but equals ends here.
    if ((r = pb - pa) > 1) qsort(a, base, r);
    if ((r = pd - pc) > 1) qsort(a, pn - r, r);
}

// Binary search in a list sorted strongest first, for the last car at or above the target. With 9,
// 7, 5, 3, 1 and target 6: mid 2 holds 5, so hi = 2; mid 1 holds 7, so lo = 1; the middle is now
// lo and 1 is returned. An empty range returns lo without reading.
int search(const std::vector<Car>& a, int lo, int hi, F target) {
    while ((lo + hi) / 2 != lo) {
        const int mid = (lo + hi) / 2;
        if (lt(a[mid].value, target))
            hi = mid;
        else
            lo = mid;
    }
    return lo;
}

// Takes exactly one generator step, also when the scale is zero, which is why empty places and
// cars without paints still advance the state.
F times(ProgramRandom& random, F scale) {
    const F r = torv::ee::from_host(random.next01());
    return torv::ee::mul(r, scale);
}

// Filters the candidates by category, sorts them, finds a window around the player's strength,
// draws places in it, adjusts them for dirt and draws paints. The random order is fixed: the
// places first, then one paint per place.
std::vector<Opponent> pick(const PickInput& in, ProgramRandom& random) {
    const int m = in.count < 5 ? in.count : 5;
    // Carried from car to car: a candidate without a category takes the last one read, or the
    // player's if none was read yet.
    int current = in.player_category;
    std::vector<Car> list;
    for (const std::string& label : in.candidates) {
        if (in.category_of) {
            int out = 0;
            if (in.category_of(label, out)) current = out;
        }
        int mine = in.player_category % 100;
        if (mine == 3) mine = 0;
        int theirs = current % 100;
        if (theirs == 3) theirs = 0;
        if (!(mine == theirs || (mine == 2 && theirs == 1))) continue;
        list.push_back({label, in.stock_evaluation_of ? in.stock_evaluation_of(label) : F{}});
    }
    const int count = static_cast<int>(list.size());
    const F target = torv::ee::add(in.player_evaluation, in.first_tuning);
    qsort(list, 0, count);
    const F high = torv::ee::add(target, in.second_tuning);
    const int lo = search(list, 0, count, high);
    const F low = torv::ee::add(target, plain::neg(in.second_tuning));
    const int lo2 = search(list, 0, count, low);
    // n is one past the window. If the range holds too few cars it is stretched to m + 1, which
    // leaves room for the player's own car, but never past count - 1, so the weakest car stays
    // out. With lo = 3, lo2 = 5, m = 5 and 20 cars, n is 9.
    int n = lo2;
    if (lo2 - lo <= m && lo2 < count - 1) n = std::min(lo + m + 1, count - 1);
    int o = lo;
    // Near the end of the list the window grows towards the stronger cars instead: lo = 8, n = 9
    // and m = 5 give o = 3, again six cars.
    if (lo > 0 && m >= n - lo) o = std::max(0, n - m - 1);
    int own = -1;
    // Only the first entry with the player's label is shut out; the same label further on can
    // still be drawn.
    for (int i = o; i < n && own < 0; i++)
        if (list[i].label == in.player_code) own = i;

    std::vector<int> places;
    if (m >= 1) {
        // Slots fill from the front and unfilled ones keep -1, so the first negative place marks
        // the end of the drawn ones.
        places.assign(m, -1);
        int remaining = n - o;
        if (remaining >= 1) {
            // The scale stays at the full window size while remaining shrinks, so later draws hit
            // taken places more often; each such miss costs a random step.
            const F scale = torv::ee::from_int(remaining);
            int filled = 0;
            while (true) {
                // The player's car is never accepted, yet it is counted in remaining. Once it is
                // the last one left, drawing on would never end.
                if (own >= 0 && remaining < 2) break;
                const F t = times(random, scale);
                const int i = torv::ee::to_int(t) + o;
                bool repeated = i == own;
                for (int k = 0; k < filled; k++) repeated = repeated || places[k] == i;
                if (!repeated) {
                    places[filled] = i;
                    filled++;
                    remaining--;
                }
                if (filled >= m) break;
                if (remaining < 1) break;
            }
        }
    }
    if (in.dirt_race && in.dirt_ability_of) {
        bool stop = false;
        for (int k = 0; k < static_cast<int>(places.size()) && !stop; k++) {
            if (places[k] < 0) break;
            for (int i = places[k];; i++) {
                // Running off the list, like a negative answer, ends the adjustment for the later
                // places too and leaves this one where it was.
                if (i >= count) {
                    stop = true;
                    break;
                }
                // The player's own car is asked as well, before it is skipped, so a negative
                // answer for it also stops everything.
                const int r = in.dirt_ability_of(list[i].label);
                if (r < 0) {
                    stop = true;
                    break;
                }
                if (i != own && r != 0) {
                    places[k] = i;
                    break;
                }
            }
        }
    }
    // Paints are drawn in the order the places were drawn, before the sort below, and places of -1
    // take a step too.
    std::vector<int> paints;
    for (const int place : places) {
        F scale{};
        if (place >= 0 && place < count && in.paint_count_of) {
            const int c = in.paint_count_of(list[place].label);
            if (c != 0) scale = torv::ee::from_int(c);
        }
        paints.push_back(torv::ee::to_int(times(random, scale)));
    }
    // Insertion sort, highest index first, so the weakest car leads and the -1 places go last. The
    // paints don't move along: places 2, 5 with paints 1, 3 come out as 5 with paint 1 and 2 with
    // paint 3.
    for (std::size_t i = 1; i < places.size(); i++) {
        const int v = places[i];
        std::size_t j = i;
        while (j > 0 && places[j - 1] < v) {
            places[j] = places[j - 1];
            j--;
        }
        places[j] = v;
    }
    std::vector<Opponent> out;
    for (std::size_t k = 0; k < places.size(); k++)
        if (places[k] >= 0) out.push_back({list[places[k]].label, paints[k]});
    return out;
}

} // namespace plain_pick

// A seeded pick: strengths from EeRandom (zeros of both signs, odd patterns and ordinary
// values), categories of four kinds, paint counts from -1 to 5, a few dirt checks below 0.
struct Seeded {
    std::map<std::string, F> values;
    std::map<std::string, std::int32_t> categories;
    std::map<std::string, std::int32_t> dirt;
    std::map<std::string, std::int32_t> paints;
    PickInput in;

    Seeded(std::uint32_t seed, std::size_t size) {
        EeRandom r(seed);
        for (std::size_t i = 0; i < size; ++i) {
            // Labels come from twice as many numbers as there are cars, so some can repeat; a
            // repeat overwrites the strength, dirt and paint values for both entries.
            const std::string label = "c" + std::to_string(r.u(static_cast<std::uint32_t>(size) * 2));
            in.candidates.push_back(label);
            // About a third of the strengths are whole numbers from 0 to 3, which makes ties
            // common and lets the order of equal cars matter.
            values[label] = r.u(3) == 0 ? torv::ee::from_int(static_cast<std::int32_t>(r.u(4))) : r.f(0.0f, 1.0f);
            if (r.u(8) != 0) categories[label] = static_cast<std::int32_t>(r.u(4) + 100 * r.u(3));
            dirt[label] = static_cast<std::int32_t>(r.u(20)) - 1;
            paints[label] = static_cast<std::int32_t>(r.u(7)) - 1;
        }
        in.player_code = in.candidates[r.u(static_cast<std::uint32_t>(size))];
        in.player_category = static_cast<std::int32_t>(r.u(3));
        in.player_evaluation = r.f(0.0f, 1.0f);
        in.first_tuning = r.f(-0.05f, 0.05f);
        in.second_tuning = r.u(2) ? r.f(0.0f, 0.3f) : F{0x3B03126Eu};
        in.count = static_cast<std::int32_t>(r.u(8)) - 1;
        in.dirt_race = r.u(2) == 0;
        in.category_of = [this](const std::string& label, std::int32_t& out) {
            const auto it = categories.find(label);
            if (it == categories.end()) return false;
            out = it->second;
            return true;
        };
        in.stock_evaluation_of = [this](const std::string& label) { return values.at(label); };
        in.dirt_ability_of = [this](const std::string& label) { return dirt.at(label); };
        in.paint_count_of = [this](const std::string& label) { return paints.at(label); };
    }
    // The callables in the input hold this object's address, so a copy would go on reading the
    // maps of the object it was made from.
    Seeded(const Seeded&) = delete;
};

// FNV-1a over the bytes, starting from h so that calls can be chained. The cast keeps bytes of
// 0x80 and up from being sign-extended before the xor.
std::uint64_t fnv(std::uint64_t h, std::string_view bytes) {
    for (const char c : bytes) h = (h ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return h;
}

TEST(OpponentPick, AgreesWithThePlainRulesAndThePinnedDigests) {
    // The sizes aim at different paths of the sort: under seven, seven itself, and over 40. The
    // category filter may still shorten a list before it is sorted.
    const std::pair<std::size_t, std::uint64_t> sizes[] = {
        {5, 0x4254930D9E2D57E1ull}, {7, 0x5E80B6C4ED01AD4Aull}, {41, 0x53B9FAE70BF77711ull}, {800, 0x9669F0535E2D9206ull}};
    for (const auto& [size, pinned] : sizes) {
        std::uint64_t digest = 0xCBF29CE484222325ull;
        std::size_t chosen = 0;
        for (std::uint32_t seed = 1; seed <= 60; ++seed) {
            const Seeded s(seed * 7919u + static_cast<std::uint32_t>(size), size);
            ProgramRandom ours{seed * 2654435761u};
            ProgramRandom theirs = ours;
            const auto a = menu::opponents::pick(s.in, ours);
            const auto b = plain_pick::pick(s.in, theirs);
            ASSERT_EQ(picked(a), picked(b)) << size << " candidates, seed " << seed;
            ASSERT_EQ(ours.state, theirs.state) << size << " candidates, seed " << seed;
            chosen += a.size();
            // The state goes into the digest as well. The pinned value also catches a change made
            // alike to both implementations, which the comparisons above would let through.
            digest = fnv(digest, picked(a) + std::to_string(ours.state) + ";");
        }
        EXPECT_GT(chosen, 20u) << "the picks chose cars";
        EXPECT_EQ(digest, pinned) << size << " candidates";
    }
}

TEST(OpponentPick, TheSortAgreesWithThePlainQuicksort) {
    for (const std::size_t size : {6u, 7u, 8u, 40u, 41u, 42u, 300u, 2000u}) {
        EeRandom r(static_cast<std::uint32_t>(size));
        std::vector<Candidate> ours;
        std::vector<plain_pick::Car> theirs;
        for (std::size_t i = 0; i < size; ++i) {
            const F v = r.u(2) ? torv::ee::from_int(static_cast<std::int32_t>(r.u(5))) : r.f(-2.0f, 2.0f);
            // The input position serves as the label, so the order of equal strengths shows in the
            // comparison below.
            ours.push_back({std::to_string(i), v});
            theirs.push_back({std::to_string(i), v});
        }
        menu::opponents::sort(ours);
        plain_pick::qsort(theirs, 0, static_cast<std::ptrdiff_t>(theirs.size()));
        for (std::size_t i = 0; i < size; ++i) ASSERT_EQ(ours[i].label, theirs[i].label) << size << " at " << i;
        for (std::size_t i = 1; i < size; ++i) ASSERT_GE(torv::ee::compare(ours[i - 1].value, ours[i].value), 0);
    }
}

} // namespace
} // namespace kelv::test
