/*
 * Tests the timed on-screen messages by driving the display one tick at a time, a sixtieth of a
 * second each, and noting which texts are visible between ticks. Messages share eight slots and
 * differ in how they start: after the queue, at once, or after a delay from the group start. The
 * gap message can also bring an icon with its own blink counter, which works even when the message
 * finds no slot.
 */
#include "engine/third_game_menus/event_display.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <map>
#include <string>
#include <vector>

namespace kelv::test {
namespace {

using torv::race::EventDisplay;
using Message = EventDisplay::Message;

Message text(std::string s) {
    Message m;
    m.text = std::move(s);
    return m;
}

std::vector<std::string> shown(const EventDisplay& d) {
    std::vector<std::string> out;
    for (const Message* m : d.visible()) out.push_back(m->text);
    return out;
}

// For each message text, the first and last tick (from 0) at which it was visible.
struct Seen {
    // -1 means not seen yet, which is why run() sets the first tick only while it is negative.
    int first = -1;
    int last = -1;
};

std::map<std::string, Seen> run(EventDisplay& d, int ticks) {
    std::map<std::string, Seen> seen;
    for (int t = 0; t <= ticks; ++t) {
        // Looks before it ticks, so tick 0 is the state as queued. Texts are the keys, so two
        // messages with the same text would merge into one span.
        for (const std::string& s : shown(d)) {
            Seen& e = seen[s];
            if (e.first < 0) e.first = t;
            e.last = t;
        }
        d.tick();
    }
    return seen;
}

// Frames are 1/60 s: a start at s seconds shows from about frame 60 s.
void expect_shows(const std::map<std::string, Seen>& seen, const std::string& s, double from, double to) {
    ASSERT_TRUE(seen.contains(s)) << s;
    EXPECT_NEAR(seen.at(s).first, from * 60.0, 1.0) << s;
    EXPECT_NEAR(seen.at(s).last, to * 60.0, 1.0) << s;
}

TEST(EventDisplay, QueuedMessagesFollowOneAnotherAndAParallelOneStartsAtOnce) {
    EventDisplay d;
    d.queue(text("a"), 2.0f);
    d.queue(text("b"), 2.0f);
    d.queue(text("c"), 2.0f);
    d.parallel(text("p"), 1.0f);
    // Three messages of 2 s each; the parallel one does not lengthen the queue. The end falls back
    // to 0 once everything has run out, so later messages start at once.
    EXPECT_FLOAT_EQ(d.queue_end, 6.0f);
    EXPECT_EQ(shown(d), (std::vector<std::string>{"a", "p"}));
    const auto seen = run(d, 400);
    expect_shows(seen, "a", 0, 2);
    expect_shows(seen, "b", 2, 4);
    expect_shows(seen, "c", 4, 6);
    expect_shows(seen, "p", 0, 1);
    EXPECT_EQ(d.queue_end, 0.0f);
}

TEST(EventDisplay, EachAfterMovesTheGroupStart) {
    EventDisplay d;
    d.after(text("x"), 0.5f, 2.0f);
    d.after(text("y"), 0.5f, 2.0f);
    d.after(text("z"), -3.0f, 1.0f); // counts as no delay: starts with y
    // The delays add up: 0.5 for x, another 0.5 for y, and nothing for z. The queue ends with y at
    // 1 + 2 = 3 s, although z was added last and is over at 2 s.
    EXPECT_FLOAT_EQ(d.group_start, 1.0f);
    EXPECT_FLOAT_EQ(d.queue_end, 3.0f);
    const auto seen = run(d, 300);
    expect_shows(seen, "x", 0.5, 2.5);
    expect_shows(seen, "y", 1.0, 3.0);
    expect_shows(seen, "z", 1.0, 2.0);
}

TEST(EventDisplay, AWaitingMessageShowsFromTheTickItsTimeReachesZero) {
    EventDisplay d;
    d.after(text("w"), 2.0f / 60.0f, 1.0f);
    EXPECT_TRUE(d.visible().empty());
    d.tick();
    EXPECT_TRUE(d.visible().empty());
    d.tick();
    EXPECT_EQ(shown(d), (std::vector<std::string>{"w"}));
}

TEST(EventDisplay, ANinthMessageIsDroppedButAGapStillSetsItsIcon) {
    EventDisplay d;
    for (int i = 0; i < 8; ++i) d.queue(text(std::to_string(i)), 1.0f);
    const float end = d.queue_end;
    d.queue(text("ninth"), 1.0f);
    // All eight slots are taken, so the texts of the gap and of the lap notice are dropped and the
    // queue end stays put, but the icon is still set.
    d.gap(-500, true, 4);
    d.lap_down("down");
    EXPECT_EQ(d.queue_end, end);
    ASSERT_TRUE(d.icon());
    EXPECT_EQ(d.icon()->kind, 4);
    const auto seen = run(d, 600);
    EXPECT_EQ(seen.size(), 8u);
    EXPECT_FALSE(seen.contains("ninth"));
    // Slot order, not start order: a free slot 0 is reused first.
    d.queue(text("again"), 1.0f);
    EXPECT_EQ(d.slots[0].message.text, "again");
}

TEST(EventDisplay, GapMessages) {
    const struct {
        std::int64_t ms;
        bool with_icon;
        std::string text;
        std::array<int, 3> colour;
        float dx;
        float icon_dx;
    } cases[] = {
        {-1200, true, "\x7F" "0'01.200", {128, 128, 255}, -37.0f, 62.0f},
        {800, true, "+0'00.800", {240, 0, 0}, 37.0f, -62.0f},
        {0, false, "+0'00.000", {240, 0, 0}, 0.0f, 0.0f},
        {-5, false, "\x7F" "0'00.005", {128, 128, 255}, 0.0f, 0.0f},
    };
    for (const auto& c : cases) {
        EventDisplay d;
        d.gap(c.ms, c.with_icon, 3);
        const auto v = d.visible();
        ASSERT_EQ(v.size(), 1u);
        EXPECT_EQ(v[0]->text, c.text);
        EXPECT_EQ((std::array<int, 3>{v[0]->r, v[0]->g, v[0]->b}), c.colour) << c.ms;
        EXPECT_EQ(v[0]->dx, c.dx);
        EXPECT_EQ(v[0]->dy, 25.0f);
        EXPECT_FALSE(v[0]->large);
        EXPECT_FLOAT_EQ(d.queue_end, 3.0f);
        if (c.with_icon) {
            EXPECT_EQ(d.icon(), (EventDisplay::Icon{3, c.icon_dx, 20.0f}));
        } else {
            EXPECT_FALSE(d.icon());
        }
    }
}

TEST(EventDisplay, TheGapIconBlinksThreeTimesThenStaysUntilItsTimeIsOver) {
    EventDisplay d;
    d.gap(-1200, true, 3);
    std::string pattern;
    int frames_shown = 0;
    for (int t = 0; t < 200; ++t) {
        if (t < 72) pattern += d.icon() ? '#' : '.';
        if (d.icon()) ++frames_shown;
        d.tick();
    }
    // Shown while blink / 12 is even: blink 72 for one frame, then 71 to 60 hidden, 59 to 48 shown,
    // and so on down to 0.
    EXPECT_EQ(pattern, "#" + std::string(12, '.') + std::string(12, '#') + std::string(12, '.') + std::string(12, '#') +
                           std::string(12, '.') + std::string(11, '#'));
    // In the first 72 frames the icon shows for 1 + 12 + 12 + 11 = 36. After that it is steady
    // until the 3 s, or 180 frames, are over, which adds 108.
    EXPECT_NEAR(frames_shown, 36 + (180 - 72), 2);
    EXPECT_FALSE(d.icon());
}

// 180 single-precision sixtieths sum to 2.9999979, just short of the 3 s: the message is gone
// from the next tick on.
TEST(EventDisplay, AGapIsGoneAndItsSlotFreeOnceItsThreeSecondsAreTicked) {
    EventDisplay d;
    d.gap(300, false, 0);
    ASSERT_EQ(d.visible().size(), 1u);
    for (int t = 0; t < 180; ++t) d.tick();
    EXPECT_EQ(d.visible().size(), 1u);
    EXPECT_LT(d.slots[0].elapsed, d.slots[0].duration);
    d.tick();
    EXPECT_TRUE(d.visible().empty());
    EXPECT_GE(d.slots[0].elapsed, d.slots[0].duration);
}

TEST(EventDisplay, LapDownNoticeStartsWithTheGroup) {
    EventDisplay d;
    d.after(text("first"), 1.0f, 1.0f);
    d.lap_down("\x7F" "1 Lap");
    // A negative elapsed time is a wait: the notice starts 1 s from now, at the group start, and
    // its 3 s put the queue end at 4.
    EXPECT_EQ(d.slots[1].elapsed, -1.0f);
    EXPECT_EQ(d.slots[1].message.r, 240);
    EXPECT_EQ(d.slots[1].message.dy, 25.0f);
    EXPECT_FLOAT_EQ(d.queue_end, 4.0f);
}

TEST(EventDisplay, NanDurationsAndDelaysCountAsZeroAndClearResets) {
    EventDisplay d;
    // A NaN compares false with everything, so one that got into the times would keep later
    // comparisons from working. Both sums must stay at exactly 0.
    d.after(text("n"), std::nanf(""), std::nanf(""));
    d.parallel(text("m"), std::nanf(""));
    EXPECT_EQ(d.queue_end, 0.0f);
    EXPECT_EQ(d.group_start, 0.0f);
    EXPECT_TRUE(d.visible().empty());
    // Neither holds a slot: eight more all fit.
    for (int i = 0; i < 8; ++i) d.queue(text("q"), 1.0f);
    EXPECT_EQ(d.slots[7].message.text, "q");
    d.gap(-1, true, 2);
    d.clear();
    EXPECT_TRUE(d.visible().empty());
    EXPECT_FALSE(d.icon());
    EXPECT_EQ(d.queue_end, 0.0f);
    EXPECT_EQ(d.blink, 0);
    // The slots go back to their default message too, colour included, so nothing of the old texts
    // is left for the next one.
    EXPECT_EQ(d.slots[0].message.g, 204);
}

} // namespace
} // namespace kelv::test
