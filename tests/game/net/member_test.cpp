// The lobby member record: its size and layout, the host block's readings, string limits, the
// car choice inside it, and records cut or refused.

#include "game/net/member.h"

#include <gtest/gtest.h>

namespace kelv::net {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The place of the flags byte in a record with empty strings but the style "play".
constexpr std::size_t kFlagsAt = 54;

Member full_member() {
    Member m;
    m.account_name = "Ann";
    m.style = "race";
    m.target = "t";
    m.course = "course";
    m.car_name = "car";
    m.car_color = 4;
    m.sequence = 8;
    m.client_count = 3;
    m.time = 0xA1B2C3D4;
    m.ready = 1;
    for (std::size_t k = 0; k < 8; ++k) m.entry[k] = static_cast<std::uint32_t>(k * 1000 + 1);
    m.sync_step = 7;
    m.menu_end = 6;
    m.closed = true;
    m.race_number = 500;
    m.laps = 12;
    m.tire_damage = true;
    m.handicap = -3;
    m.boost = 2;
    m.penalty = 1;
    m.heavy = 4;
    m.ghost_ms = 300;
    m.limits = {450, false, true};
    CarChoice c;
    c.label = "full";
    c.tuned = true;
    c.garage_tail[3] = 3;
    c.digest = 77;
    m.car = c;
    return m;
}

TEST(MemberRecord, ADefaultRecordIs55Bytes) {
    const Bytes b = encode_member(Member{}, false);
    ASSERT_EQ(b.size(), 55u);
    EXPECT_EQ(b[0], 1);
    EXPECT_EQ(b[2], 4); // style "play"
    EXPECT_EQ(b[kFlagsAt], 0);
    EXPECT_EQ(encode_member(Member{}, true).size(), 55u + 13);
    const auto back = decode_member(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->style, "play");
    EXPECT_EQ(back->laps, 2);
    EXPECT_EQ(back->ghost_ms, 150);
    EXPECT_FALSE(back->car);
}

TEST(MemberRecord, EveryFieldRoundTrips) {
    const Member m = full_member();
    const auto back = decode_member(encode_member(m, true));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == m);
    EXPECT_EQ(back->handicap, -3);
    EXPECT_EQ(back->limits, m.limits);
    ASSERT_TRUE(back->car);
    EXPECT_EQ(back->car->garage_tail[3], 3);
    // A joiner's record keeps the host block's defaults wherever it is read.
    const auto joiner = decode_member(encode_member(m, false));
    ASSERT_TRUE(joiner);
    EXPECT_EQ(joiner->limits, LobbyLimits{});
    EXPECT_EQ(joiner->race_number, 1);
    EXPECT_EQ(joiner->account_name, "Ann");
    EXPECT_TRUE(joiner->closed);
    EXPECT_TRUE(joiner->car);
}

TEST(MemberRecord, HostBlockReadings) {
    Member m;
    m.handicap = -3;
    Bytes b = encode_member(m, true);
    const std::size_t block = kFlagsAt + 1;
    EXPECT_EQ(b[block + 4], 253); // handicap
    struct Case {
        std::uint8_t byte;
        int laps;
    };
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{99, 99}, Case{100, 99}, Case{200, 99}, Case{255, 99}}) {
        b[block + 2] = c.byte;
        const auto back = decode_member(b);
        ASSERT_TRUE(back);
        EXPECT_EQ(back->laps, c.laps) << int{c.byte};
    }
    b[block + 3] = 5; // tyre damage: any byte but 0
    b[block + 12] = 2; // limit flags: any car only
    const auto back = decode_member(b);
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->tire_damage);
    EXPECT_FALSE(back->limits.garage_cars);
    EXPECT_TRUE(back->limits.any_car);
}

TEST(MemberRecord, StringsAreCutTo63AndLongerOnesRefused) {
    Member m;
    m.account_name = std::string(70, 'n');
    const Bytes b = encode_member(m, false);
    EXPECT_EQ(b[1], 63);
    const auto back = decode_member(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->account_name, std::string(63, 'n'));
    // Another writer's 64-byte string, in each of the five places.
    for (std::size_t field = 0; field < 5; ++field) {
        Bytes record = {1};
        for (std::size_t k = 0; k < 5; ++k) {
            const std::size_t n = k == field ? 64 : 0;
            record.push_back(static_cast<std::uint8_t>(n));
            record.insert(record.end(), n, 'x');
        }
        record.insert(record.end(), 3 + 4 + 1 + 32 + 4 + 1, 0);
        EXPECT_FALSE(decode_member(record)) << field;
    }
}

TEST(MemberRecord, HostBlockDifferencesCompareUnequal) {
    Member a, b;
    b.ghost_ms = 151;
    EXPECT_EQ(encode_member(a, false), encode_member(b, false));
    EXPECT_FALSE(a == b);
    b = a;
    b.limits.any_car = false;
    EXPECT_FALSE(a == b);
    b = a;
    EXPECT_TRUE(a == b);
}

TEST(MemberRecord, CutWrongOrRefusedRecordsGiveNothing) {
    const Bytes whole = encode_member(full_member(), true);
    ASSERT_TRUE(decode_member(whole));
    for (std::size_t n = 0; n < whole.size(); ++n)
        EXPECT_FALSE(decode_member(std::span(whole).first(n))) << n;
    Bytes more = whole;
    more.push_back(9); // bytes after the record are ignored
    EXPECT_TRUE(decode_member(more));
    Bytes version = whole;
    version[0] = 2;
    EXPECT_FALSE(decode_member(version));
    // A tuned flag over too few bytes, and a refused choice inside.
    Member m;
    CarChoice c;
    c.label = "x";
    m.car = c;
    const std::size_t choice = kFlagsAt + 1; // label "x" in two bytes, then paint
    Bytes tuned = encode_member(m, false);
    ASSERT_TRUE(decode_member(tuned));
    tuned[choice + 4] |= 16; // the choice's flags
    EXPECT_FALSE(decode_member(tuned));
    Bytes assist = encode_member(m, false);
    assist[choice + 5] = 3;
    EXPECT_FALSE(decode_member(assist));
    Bytes tires = encode_member(m, false);
    tires[choice + 3] = 255;
    EXPECT_FALSE(decode_member(tires));
}

} // namespace
} // namespace kelv::net
