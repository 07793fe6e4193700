// The pit service log: holds, fuel, pace and flags turned into few events, the hold in effect
// at a tick, and the service record at the end of a car info block.

#include "game/net/service_log.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kelv::net {
namespace {

// A hold counter of one step each, starting at `tick`.
std::vector<ServiceEvent> holds(std::initializer_list<int> values, std::int32_t tick = 1000) {
    // end_step closes each step, as the log judges a hold by the value it expects one step after
    // the last.
    ServiceLog log;
    for (int v : values) {
        log.add({tick, 1, v});
        log.end_step(tick + 50);
        tick += 50;
    }
    return log.events();
}

// A hold is expected to drop by 1 each step, and a value that follows the countdown adds nothing.
// A second 60 is logged with bit 16 set, meaning that it stays, and further 60s are then expected.
// After 60 and 59 the log expects 58, so the 0 at tick 1100 is an event.
TEST(ServiceLog, HoldsCountingDownOrStayingGiveFewEvents) {
    EXPECT_EQ(holds({60, 59, 58, 57}), (std::vector<ServiceEvent>{{1000, 1, 60}}));
    EXPECT_EQ(holds({60, 60, 60, 60}), (std::vector<ServiceEvent>{{1000, 1, 60}, {1050, 1, 60 | 0x10000}}));
    EXPECT_EQ(holds({60, 59, 0}), (std::vector<ServiceEvent>{{1000, 1, 60}, {1100, 1, 0}}));
    EXPECT_TRUE(holds({0, 0}).empty());
}

// The value falls by one for each full 50 ticks since the event: one at 1099, so 9, and nine at
// 1499, so 1. It ends at 0 without going negative, and before the first event there is no hold.
TEST(ServiceLog, HoldAtCountsDownEveryStepUnlessItStays) {
    const std::vector<ServiceEvent> one = {{1000, 1, 10}};
    EXPECT_EQ(hold_at(one, 999), 0);
    EXPECT_EQ(hold_at(one, 1000), 10);
    EXPECT_EQ(hold_at(one, 1050), 9);
    EXPECT_EQ(hold_at(one, 1099), 9);
    EXPECT_EQ(hold_at(one, 1499), 1);
    EXPECT_EQ(hold_at(one, 1500), 0);
    EXPECT_EQ(hold_at(one, 90000), 0);
    const std::vector<ServiceEvent> stays = {{1000, 1, 10 | 0x10000}};
    EXPECT_EQ(hold_at(stays, 1000), 10);
    EXPECT_EQ(hold_at(stays, 1000000), 10);
    // The later event at or before the tick wins; other kinds are not holds.
    const std::vector<ServiceEvent> two = {{1000, 1, 10}, {1200, 8, 3}, {1200, 1, 3}};
    // 1150 still belongs to the first event, 10 - 3 = 7. At 1250 the hold of 3 set at 1200 has
    // lost one.
    EXPECT_EQ(hold_at(two, 1150), 7);
    EXPECT_EQ(hold_at(two, 1250), 2);
}

// The value is held back while each step brings a new one. The step ending at 300 had no add, so
// it writes the last value under the tick of its add, 200, and the step after it has nothing left
// to write.
TEST(ServiceLog, FuelIsLoggedOnceWithItsLastValue) {
    ServiceLog log;
    for (int step = 0; step < 5; ++step) {
        log.add({step * 50, 8, 100 + step});
        log.end_step(step * 50 + 50);
        EXPECT_TRUE(log.events().empty()) << step;
    }
    log.end_step(300);
    EXPECT_EQ(log.events(), (std::vector<ServiceEvent>{{200, 8, 104}}));
    EXPECT_TRUE(log.changed);
    log.end_step(350);
    EXPECT_EQ(log.events().size(), 1u);
}

// Kinds differ in what counts as a change. Kind 9 starts from 0, so a first 0 is no change, while
// the first 0 of kind 5 is logged. Kind 3 is logged at both adds although the value is equal.
TEST(ServiceLog, FlagsAndPaceAreLoggedWhenTheyChange) {
    ServiceLog log;
    log.add({0, 9, 0});
    EXPECT_FALSE(log.changed) << "a first flags value of 0 is not logged";
    log.add({50, 9, 4});
    log.add({100, 9, 4});
    log.add({100, 5, 0});
    log.add({150, 5, 0});
    log.add({200, 5, 0x0102});
    log.add({250, 3, 2});
    log.add({250, 3, 2});
    EXPECT_EQ(log.events(), (std::vector<ServiceEvent>{{50, 9, 4}, {100, 5, 0}, {200, 5, 0x0102}, {250, 3, 2},
                                                       {250, 3, 2}}));
}

// Events sort by tick, then by kind group, then by arrival. recent keeps what is at most 15000
// ticks old: at 15100 the events at 100 just stay and the one at 50 goes.
TEST(ServiceLog, EventsAreKeptInKeyOrder) {
    ServiceLog log;
    log.add({100, 4, 1});
    log.add({100, 6, 7}); // kinds above 5 come first at one tick
    log.add({50, 2, 3});
    log.add({100, 4, 2}); // a later equal key comes later
    EXPECT_EQ(log.events(), (std::vector<ServiceEvent>{{50, 2, 3}, {100, 6, 7}, {100, 4, 1}, {100, 4, 2}}));
    EXPECT_EQ(log.recent(15100), (std::vector<ServiceEvent>{{100, 6, 7}, {100, 4, 1}, {100, 4, 2}}));
}

// An add to a full log first removes events that are too old for recent: those at tick 0 go when
// 20000 arrives. In the second loop no event is old enough, and the size still stays at the bound.
TEST(ServiceLog, APastTheBoundDropsOnlyUnpublishedEventsFirst) {
    ServiceLog log;
    for (std::size_t k = 0; k < kMaxServiceEvents; ++k) log.add({0, 4, 1});
    log.add({20000, 4, 2});
    EXPECT_EQ(log.events(), (std::vector<ServiceEvent>{{20000, 4, 2}}));
    for (std::size_t k = 0; k < kMaxServiceEvents + 10; ++k) log.add({20000, 4, 3});
    ASSERT_EQ(log.events().size(), kMaxServiceEvents);
    EXPECT_EQ(log.events().back(), (ServiceEvent{20000, 4, 3}));
}

std::vector<std::uint8_t> record_of(const std::vector<std::uint8_t>& block, std::size_t base) {
    return {block.begin() + static_cast<std::ptrdiff_t>(base), block.end()};
}

// The record opens with a version, the race number in two bytes, low byte first, and the event
// count. An event is its kind, the steps since the previous event in two bytes, and its value.
// 0xFFFF in place of the steps means that a four-byte tick follows, so 65,534 is the largest
// difference, and a gap that is no multiple of 50 must be absolute.
TEST(ServiceRecord, TimesUseStepDifferencesWhereTheyFit) {
    const CarService service{7, {{100, 4, 1}, {140, 4, 2}, {190, 4, 3}, {190 + 3276700, 4, 4}, {3276890, 4, 5}}};
    const std::vector<std::uint8_t> base = {1, 2, 3};
    const auto block = with_service(base, service);
    const auto r = record_of(block, 3);
    // The closing 32 is the length without itself and the four letters: 4 for the head, 8 + 8 for
    // the absolute events and 4 + 4 + 4 for the others.
    const std::vector<std::uint8_t> want = {
        1, 7, 0, 5,
        4, 0xFF, 0xFF, 100, 0, 0, 0, 1, // the first: absolute
        4, 0xFF, 0xFF, 140, 0, 0, 0, 2, // 40 ticks: absolute
        4, 1, 0, 3,                     // 50 ticks: 1
        4, 0xFE, 0xFF, 4,               // 3,276,700 ticks: 65,534
        4, 0, 0, 5,                     // 0 ticks
        32, 0, 'V', '4', 'S', 'V'};
    EXPECT_EQ(r, want);
    const auto back = service_of(block);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, service);
}

TEST(ServiceRecord, EveryKindTravelsInItsForm) {
    const CarService service{65535, {{-40, 8, 0x41200000}, {0, 1, 60 | 0x10000}, {50, 2, 0x030201}, {50, 3, 2},
                                     {100, 4, 5}, {3000, 5, 0x0203}, {3000, 6, -1}, {3050, 7, 0x3F800000},
                                     {3100, 9, 0x15}}};
    const auto back = service_of(with_service({}, service));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, service);
    // Values keep only the bits their form carries.
    const CarService wide{1, {{0, 1, 0x7FFFF}, {0, 3, 7}, {0, 4, 0xFF}, {0, 2, 0xFFFFFF}}};
    const auto cut = service_of(with_service({}, wide));
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->events, (std::vector<ServiceEvent>{{0, 1, 0x1FFFF}, {0, 3, 3}, {0, 4, 15}, {0, 2, 0x3FFFF}}));
}

TEST(ServiceRecord, ReplacesTheRecordAndLeavesOldEventsOutToFit) {
    const std::vector<std::uint8_t> base(100, 0x55);
    const auto once = with_service(base, {1, {{0, 4, 1}}});
    const auto twice = with_service(once, {2, {{0, 4, 2}, {50, 4, 3}}});
    EXPECT_EQ(std::vector<std::uint8_t>(twice.begin(), twice.begin() + 100), base);
    // The head, one absolute event, one event a step later, then the length and letters. The
    // record from the first call is taken off before the new one is added, or the block would grow
    // with each call.
    EXPECT_EQ(twice.size(), 100u + 4 + 8 + 4 + 6);
    EXPECT_EQ(service_of(twice)->race_number, 2);

    // An empty record needs 4 + 6 = 10 bytes. 1020 + 10 is over the limit, so the block comes back
    // unchanged, while 1014 + 10 is exactly 1024.
    EXPECT_EQ(with_service(std::vector<std::uint8_t>(1020, 0), {1, {}}), std::vector<std::uint8_t>(1020, 0));
    EXPECT_EQ(with_service(std::vector<std::uint8_t>(1014, 0), {1, {}}).size(), 1024u);

    CarService many{3, {}};
    // Values stay within four bits, as kind 4 carries no more and the last event has to compare
    // equal.
    for (int k = 0; k < 300; ++k) many.events.push_back({k * 50, 4, k & 15});
    // n events take 100 + 4 + 8 + 4(n - 1) + 6 bytes, so 227 fit in 1024, filling 1022, and the 73
    // oldest are left out.
    const auto full = with_service(base, many);
    EXPECT_LE(full.size(), kCarInfoLimit);
    const auto kept = service_of(full);
    ASSERT_TRUE(kept);
    ASSERT_FALSE(kept->events.empty());
    EXPECT_EQ(kept->events.back(), many.events.back()) << "the newest events are kept";
    EXPECT_EQ(full.size() + 4 > kCarInfoLimit, true) << "as many as fit";
    // The count is a single byte, so 255 events are the bound even when the size limit is far
    // away.
    const auto unlimited = service_of(with_service({}, many, 100000));
    EXPECT_EQ(unlimited->events.size(), 255u);
}

TEST(ServiceRecord, RefusesBadRecords) {
    const CarService service{9, {{0, 4, 1}, {50, 6, 2}}};
    const auto good = with_service(std::vector<std::uint8_t>{9, 9}, service);
    ASSERT_TRUE(service_of(good));
    // The record's own length: the block less the 2 bytes before it and the 6 bytes of length and
    // letters.
    const std::size_t l = good.size() - 2 - 6;

    auto surplus = good;
    surplus.insert(surplus.end() - 6, 0);
    // The length grows with the inserted byte, so the refusal comes from the byte left over and
    // not from a length that disagrees. The low byte of the length still stands six from the end.
    surplus[surplus.size() - 6] = static_cast<std::uint8_t>(l + 1);
    EXPECT_FALSE(service_of(surplus)) << "one byte after the last event";

    auto past = good;
    // good.size() - 6 bytes stand before the length field, so this claims one too many.
    past[past.size() - 6] = static_cast<std::uint8_t>(good.size() - 5);
    EXPECT_FALSE(service_of(past)) << "a length past the block";
    auto small = good;
    // Less than the four bytes of the head.
    small[small.size() - 6] = 3;
    EXPECT_FALSE(service_of(small));
    auto version = good;
    version[2] = 2;
    EXPECT_FALSE(service_of(version));
    for (std::uint8_t kind : {0, 10, 255}) {
        auto bad = good;
        bad[2 + 4] = kind;
        EXPECT_FALSE(service_of(bad)) << int(kind);
    }
    auto count = good;
    count[2 + 3] = 3;
    EXPECT_FALSE(service_of(count)) << "more events than bytes";
    auto magic = good;
    magic.back() = 'W';
    EXPECT_FALSE(service_of(magic));
    // Cuts the block at each shorter length, from empty to one byte short; none of these may pass
    // as a record.
    for (std::size_t n = 0; n < good.size(); ++n)
        EXPECT_FALSE(service_of(std::vector<std::uint8_t>(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n))));
}

} // namespace
} // namespace kelv::net
