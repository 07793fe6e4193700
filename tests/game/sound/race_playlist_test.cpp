// The race playlist: its generator, building in list order and shuffled, choosing the next
// song, and both against a plain model written from the rules (every probe and every pass
// walked one entry at a time) on random playlists, including damaged ones.

#include "game/sound/race_playlist.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace kelv::audio {
namespace {

using Entry = RacePlaylist::Entry;

std::vector<int> orders(const RacePlaylist& p) {
    std::vector<int> out;
    for (const Entry& e : p.entries) out.push_back(e.order);
    return out;
}

// ---- the plain model

std::uint32_t plain_step(std::uint32_t& s) {
    // The state moves to s × 17 + 17 modulo 2^32. The result is the state xored with itself turned
    // by 16 bits, so its two halves are equal, but the state itself stays unmixed for the next
    // step.
    s = s * 17u + 17u;
    const std::uint32_t rotated = (s << 16) | (s >> 16);
    return s ^ rotated;
}

// Builds the float bit by bit. With z leading zeros the exponent field 126 - z puts the result in
// [2^-(z+1), 2^-z), so it stays below 1. The mantissa skips the leading one and also the bit after
// it: 0xC0000000 gives 0.5 just like 0x80000000, while 0xA0000000, with the third bit set, gives
// 0.75.
float plain_float(std::uint32_t v) {
    // Zero has no leading one, and the search below needs a set bit to stop at.
    if (v == 0) return 0.0f;
    int z = 0;
    while (!(v & (0x80000000u >> z))) ++z;
    // At z = 30 the shift is 32 % 32 = 0 and the value stays as it is. For 3 the two set bits are
    // then below the 23 that are copied, which gives 2^-31.
    const std::uint32_t shifted = static_cast<std::uint32_t>(static_cast<std::uint64_t>(v) << ((z + 2) % 32));
    std::uint32_t bits = 0;
    bits |= static_cast<std::uint32_t>(126 - z) << 23;
    for (int b = 9; b < 32; ++b)
        if (shifted & (1u << b)) bits |= 1u << (b - 9);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

// Holds the same state as RacePlaylist. plain_of fills it by position, so the order of these
// fields matters.
struct Plain {
    std::vector<Entry> e;
    std::int32_t cursor = 0;
    bool shuffle = false, done = false;
    std::uint16_t seed = 0;

    bool any() const {
        for (const Entry& x : e)
            if (x.enabled) return true;
        return false;
    }
    void clear_marks() {
        // next() does not look at enabled when it picks, so this mark is what keeps entries out of
        // the list from being returned, even one that a shuffle has numbered.
        for (Entry& x : e) x.played = !x.enabled;
        done = !any();
    }
    void build() {
        clear_marks();
        cursor = 0;
        const std::size_t n = e.size();
        int number = 0;
        if (!shuffle) {
            for (Entry& x : e) x.order = x.enabled ? number++ : -1;
            return;
        }
        for (Entry& x : e) x.order = -1;
        std::uint32_t s = seed;
        // An empty list still takes one draw, so its seed moves on too.
        for (std::size_t round = 0; round < std::max<std::size_t>(n, 1); ++round) {
            const std::uint32_t v = plain_step(s);
            const float f = plain_float(v);
            if (n == 0) continue;
            const float product = f * static_cast<float>(n);
            std::size_t i = static_cast<std::size_t>(product);
            if (i >= n) i = 0;
            // When the probe finds no enabled entry without a place, end stays at the drawn index.
            // That happens once the k songs in the list hold places 0 to k - 1; the rounds left
            // may then number disabled entries from k up.
            std::size_t end = i;
            for (std::size_t look = 0; look < n; ++look) {
                const std::size_t j = (i + look) % n;
                if (e[j].enabled && e[j].order == -1) {
                    end = j;
                    break;
                }
            }
            if (e[end].order == -1) e[end].order = number++;
        }
        // One more draw after the rounds gives the next seed. The float is below 1, so 65536 times
        // it fits 16 bits.
        const std::uint32_t v = plain_step(s);
        seed = v == 0 ? 0 : static_cast<std::uint16_t>(static_cast<int>(plain_float(v) * 65536.0f));
    }
    int next() {
        const std::size_t n = e.size();
        if (n == 0) {
            done = true;
            return -1;
        }
        int k = 0;
        for (const Entry& x : e) k += x.enabled;
        if (k == 0) {
            done = true;
            return -1;
        }
        // Only the low 16 bits count, which also makes a negative cursor usable: -1 becomes 65535,
        // and with four songs 65535 % 4 = 3. This comes before the test of done, so the cursor can
        // change even when the call gives -1.
        cursor = (cursor & 0xFFFF) % k;
        if (done) return -1;
        // A played match moves the cursor on, and the pass continues from the next index, so a
        // place held by an earlier entry needs another pass. The bound ends the search when no
        // entry holds the cursor's place.
        for (std::size_t pass = 0; pass < 4 * n + 4; ++pass) {
            for (std::size_t j = 0; j < n; ++j) {
                if (e[j].order != cursor) continue;
                if (e[j].played) {
                    ++cursor;
                    continue;
                }
                e[j].played = true;
                cursor = (cursor + 1) % k;
                // Back at place 0 the marks are cleared but the places stay, so the next cycle
                // repeats the same order.
                if (cursor == 0) {
                    clear_marks();
                    cursor = 0;
                }
                return static_cast<int>(j);
            }
        }
        return -1;
    }
};

Plain plain_of(const RacePlaylist& p) { return {p.entries, p.position, p.shuffle, p.done, p.seed}; }

// A failed ASSERT leaves only this function, not the calling test. The size check comes first
// because the loop indexes both lists.
void expect_same(const RacePlaylist& p, const Plain& m, const char* what) {
    ASSERT_EQ(p.entries.size(), m.e.size()) << what;
    for (std::size_t j = 0; j < m.e.size(); ++j) {
        EXPECT_EQ(p.entries[j].enabled, m.e[j].enabled) << what << " entry " << j;
        EXPECT_EQ(p.entries[j].played, m.e[j].played) << what << " entry " << j;
        EXPECT_EQ(p.entries[j].order, m.e[j].order) << what << " entry " << j;
    }
    EXPECT_EQ(p.position, m.cursor) << what;
    EXPECT_EQ(p.done, m.done) << what;
    EXPECT_EQ(p.seed, m.seed) << what;
}

// ---- the generator

TEST(RacePlaylistRandom, StepFromZero) {
    std::uint32_t state = 0;
    EXPECT_EQ(RacePlaylist::random_step(state), 0x00110011u);
    EXPECT_EQ(state, 17u);
    // 17 × 17 + 17 = 0x132.
    EXPECT_EQ(RacePlaylist::random_step(state), 0x01320132u);
    EXPECT_EQ(state, 0x132u);
}

TEST(RacePlaylistRandom, FloatsFromTheBitsBelowTheLeadingOneButOne) {
    struct Case {
        std::uint32_t v;
        float f;
    };
    const Case cases[] = {
        {0x80000000u, 0.5f}, {0xC0000000u, 0.5f}, {0xA0000000u, 0.75f},        {0, 0.0f},
        {1u, 0x1p-32f},      {0x40000000u, 0.25f}, {0xFFFFFFFFu, 0x1.fffffep-1f}, {0x00000003u, 0x1p-31f},
    };
    for (const Case& c : cases) EXPECT_EQ(RacePlaylist::random_float(c.v), c.f) << std::hex << c.v;
    std::mt19937 random(7);
    for (int i = 0; i < 100000; ++i) {
        // The random shift to the right spreads the values over all counts of leading zeros.
        const std::uint32_t v = random() >> (random() % 32);
        const float f = RacePlaylist::random_float(v);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(f), std::bit_cast<std::uint32_t>(plain_float(v))) << std::hex << v;
        if (v == 0) continue;
        const int z = std::countl_zero(v);
        ASSERT_GE(f, std::ldexp(1.0f, -(z + 1))) << std::hex << v;
        ASSERT_LT(f, std::ldexp(1.0f, -z)) << std::hex << v;
    }
}

// ---- building and choosing

TEST(RacePlaylist, InListOrderTheCursorWrapsAfterTheLastSong) {
    RacePlaylist p(3);
    p.entries[0].enabled = p.entries[2].enabled = true;
    p.seed = 77;
    p.build();
    EXPECT_EQ(orders(p), (std::vector<int>{0, -1, 1}));
    EXPECT_TRUE(p.entries[1].played) << "out of the list counts as played";
    EXPECT_EQ(p.seed, 77) << "an unshuffled build keeps the seed";
    const int want[] = {0, 2, 0, 2, 0, 2};
    const int cursor[] = {1, 0, 1, 0, 1, 0};
    for (int i = 0; i < 6; ++i) {
        // Taking entry 2 moves the cursor from 1 to (1 + 1) % 2 = 0, so two songs are left again
        // and not none.
        EXPECT_EQ(p.next(), want[i]) << i;
        EXPECT_EQ(p.position, cursor[i]) << i;
        EXPECT_EQ(songs_left(p), cursor[i] == 0 ? 2u : 1u) << "a wrap clears the marks";
    }
    EXPECT_FALSE(p.done);
}

TEST(RacePlaylist, WithoutSongsInTheListNextGivesNoneAtOnce) {
    for (std::size_t n : {0u, 1u, 5u}) {
        RacePlaylist p(n);
        p.shuffle = n == 5;
        p.build();
        EXPECT_TRUE(p.done) << n;
        // build() has already set done; resetting it shows that next() notices the missing songs
        // by itself.
        p.done = false;
        EXPECT_EQ(p.next(), -1) << n;
        EXPECT_TRUE(p.done) << n;
        EXPECT_FALSE(has_songs(p));
        EXPECT_EQ(songs_left(p), 0u);
    }
}

TEST(RacePlaylist, AShuffleFromSeedZeroStartsAtItsFirstDraw) {
    // random_float(0x00110011) = 2^-12 × (1 + 0x100110 / 2^23) = 0.00027466...: of 10,000
    // entries the draw starts at index 2, so entry 2 gets place 0; with entries 0 to 4 out of
    // the list the probe moves on to entry 5.
    EXPECT_EQ(RacePlaylist::random_float(0x00110011u), 0x1.200220p-12f);
    for (std::size_t out : {0u, 5u}) {
        RacePlaylist p(10000);
        for (std::size_t j = out; j < p.size(); ++j) p.entries[j].enabled = true;
        p.shuffle = true;
        p.build();
        EXPECT_EQ(p.entries[out == 0 ? 2 : 5].order, 0) << out;
        EXPECT_NE(p.seed, 0);
        Plain m = plain_of(p);
        // The model was copied from the finished list. Putting back the seed and spoiling the
        // places makes it work out both itself.
        m.seed = 0;
        for (Entry& e : m.e) e.order = 99;
        m.build();
        expect_same(p, m, "seed 0");
        const std::uint16_t drawn = p.seed;
        p.build();
        EXPECT_NE(p.seed, drawn) << "every build draws a new seed";
    }
}

TEST(RacePlaylist, AShuffledCycleRepeatsUntilTheNextBuild) {
    RacePlaylist p(6);
    for (auto& e : p.entries) e.enabled = true;
    p.entries[3].enabled = false;
    p.shuffle = true;
    p.seed = 513;
    p.build();
    std::vector<int> first, second;
    for (int i = 0; i < 5; ++i) first.push_back(p.next());
    for (int i = 0; i < 5; ++i) second.push_back(p.next());
    EXPECT_EQ(first, second);
    std::vector<int> sorted = first;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(sorted, (std::vector<int>{0, 1, 2, 4, 5}));
    // The rounds after the songs in the list may number the entry out of the list from 5 up.
    EXPECT_TRUE(p.entries[3].order == -1 || p.entries[3].order >= 5) << p.entries[3].order;
}

TEST(RacePlaylist, InOrderTakesEachIndexOnceInItsOrder) {
    // 7 and -1 lie outside the five entries, and the second 3 already has a place. Skipped items
    // use up no number, so 3, 1 and 0 get places 0, 1 and 2.
    RacePlaylist p = RacePlaylist::in_order(5, {3, 1, 7, 3, -1, 0});
    EXPECT_EQ(orders(p), (std::vector<int>{2, 1, -1, 0, -1}));
    EXPECT_EQ(songs_left(p), 3u);
    EXPECT_TRUE(has_songs(p));
    EXPECT_FALSE(p.shuffle);
    EXPECT_EQ(p.next(), 3);
    EXPECT_EQ(p.next(), 1);
    EXPECT_EQ(p.next(), 0);
    EXPECT_EQ(p.next(), 3);
}

TEST(RacePlaylist, DamagedPlacesEndTheSearchWithNone) {
    // No entry holds the cursor's place: nothing is played and the cursor stays.
    RacePlaylist p(3);
    for (auto& e : p.entries) {
        e.enabled = true;
        e.order = 5;
    }
    EXPECT_EQ(p.next(), -1);
    EXPECT_EQ(p.position, 0);
    EXPECT_EQ(songs_left(p), 3u);
    // Places falling with the index: every match takes another pass, still found.
    RacePlaylist q(400);
    for (std::size_t j = 0; j < q.size(); ++j) {
        q.entries[j].enabled = true;
        q.entries[j].played = j != 0;
        q.entries[j].order = static_cast<int>(q.size() - 1 - j);
    }
    Plain m = plain_of(q);
    // Entry 399 holds place 0 and entry 0 holds place 399. With all but entry 0 played, each pass
    // moves the cursor by one, so the song is found in pass 400, within the model's bound of 4 ×
    // 400 + 4.
    EXPECT_EQ(q.next(), 0);
    EXPECT_EQ(m.next(), 0);
    expect_same(q, m, "falling places");
}

TEST(RacePlaylist, BuildAndNextAgreeWithThePlainRules) {
    std::mt19937 random(2026);
    for (int round = 0; round < 1500; ++round) {
        const std::size_t n = random() % 40;
        RacePlaylist p(n);
        const unsigned density = random() % 5;
        // Density 0 leaves every entry out of the list and density 4 puts every entry in.
        for (Entry& e : p.entries) e.enabled = random() % 4 < density;
        p.shuffle = random() % 3 != 0;
        p.seed = static_cast<std::uint16_t>(random());
        if (round % 3 == 0) {
            // Damaged state, as a stored list may hold it.
            for (Entry& e : p.entries) {
                e.played = random() % 2;
                // Places from -2 to n, which may repeat or leave gaps.
                e.order = static_cast<int>(random() % (n + 3)) - 2;
            }
            p.position = static_cast<std::int32_t>(random() % 200000) - 100000;
            p.done = random() % 8 == 0;
        } else {
            Plain m = plain_of(p);
            p.build();
            m.build();
            expect_same(p, m, "build");
        }
        // Copied anew after the build or the damage, so both sides start from the same state and a
        // difference comes from next().
        Plain m = plain_of(p);
        for (int call = 0; call < 50; ++call) {
            const int got = p.next();
            ASSERT_EQ(got, m.next()) << "round " << round << " call " << call;
            if (got >= 0) {
                ASSERT_LT(static_cast<std::size_t>(got), n);
            }
        }
        expect_same(p, m, "next");
        // Failures inside expect_same do not end this test, so the flag is checked to stop at the
        // first bad round.
        if (::testing::Test::HasFailure()) return;
    }
}

} // namespace
} // namespace kelv::audio
