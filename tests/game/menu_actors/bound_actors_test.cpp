// The chase, anchor, button, text and switch actors, stepped through `step_actor`.

#include "tests/game/menu_actors/actor_classes_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// Radians in one degree, in single precision, so 90 * kRadians is about 1.5708. Expected values
// below use it in the same order of operations as the exact comparisons need.
constexpr float kRadians = 0.017453292f;

std::string text_of(const LiveWidget& w) { return w.get("text").as_string(); }

// ---- chase, full edition

TEST(ChaseActor, TheDefaultPeriodLeavesTheWidgetStill) {
    ActorClassKit k;
    k.begin({layout_button("A", 30, 40, 10, 10)});
    auto chase = k.on("MChaseActor", "A");
    // An integer `floating_wait` and a missing `ratio` are how these tests recognise the full
    // edition; the Forelap edition has a float and a `ratio` of 0.3.
    EXPECT_EQ(k.get(*chase, "floating_wait").kind, Kind::integer);
    EXPECT_EQ(chase->members.count("ratio"), 0u);
    // Gives the actor a range and starts it, so that the default period is what keeps the widget
    // in place.
    k.set(*chase, "floating_range_x", fv(10));
    k.call(*chase, "doStart");
    for (int i = 0; i < 100; ++i) {
        k.step(*chase);
        ASSERT_EQ(prop(*k.widget("A"), "x"), 30.0f);
        ASSERT_EQ(prop(*k.widget("A"), "y"), 40.0f);
    }
}

TEST(ChaseActor, PeriodOneBobsOnASixtyFrameCycleAndDoStopPutsItBack) {
    ActorClassKit k;
    k.begin({layout_button("A", 30, 40, 10, 10)});
    auto w = k.widget("A");
    auto chase = k.on("MChaseActor", "A");
    // Set as an integer and read back as a float.
    k.set(*chase, "period", iv(1));
    EXPECT_EQ(k.number(*chase, "period"), 1.0f);
    k.set(*chase, "floating_range_x", fv(10));
    k.call(*chase, "doStart");
    std::vector<std::pair<float, float>> seen;
    for (int i = 0; i < 120; ++i) {
        k.step(*chase);
        seen.emplace_back(prop(*w, "x"), prop(*w, "y"));
    }
    float low = 1e9f;
    float high = -1e9f;
    for (std::size_t i = 0; i < 60; ++i) {
        // Compared exactly, so the motion may not drift from one cycle to the next. y stays at or
        // above its rest position on screen because the sine's absolute value is subtracted from
        // 40.
        EXPECT_EQ(seen[i], seen[i + 60]) << i;
        EXPECT_LE(seen[i].second, 40.0f) << i;
        low = std::min(low, seen[i].first);
        high = std::max(high, seen[i].first);
    }
    // Sixty steps to a cycle is 6 degrees a step, so index 14, the 15th step, is at 90 degrees: x
    // = 30 + 10 = 40 and y = 40 - 16 = 24.
    EXPECT_EQ(seen[14].first, 30.0f + std::sin(90.0f * kRadians) * 10.0f); // 90 degrees on the 15th step
    EXPECT_EQ(seen[14].second, 40.0f - std::fabs(std::sin(90.0f * kRadians)) * 16.0f);
    EXPECT_NEAR(high - 30.0f, 10.0f, 0.001f);
    EXPECT_NEAR(30.0f - low, 10.0f, 0.001f);
    // The rest position is checked after one more step, which may be what writes it.
    k.call(*chase, "doStop");
    k.step(*chase);
    EXPECT_EQ(prop(*w, "x"), 30.0f);
    EXPECT_EQ(prop(*w, "y"), 40.0f);
}

// ---- chase, Forelap edition

struct ForelapChase {
    // Declared first and so destroyed last, after `label` and `chase`.
    ActorClassKit k;
    std::shared_ptr<menu::Actor> chase;
    std::string label;

    // `buttons` decides whether the page has anything that can take the focus; without them the
    // chaser has no target widget.
    explicit ForelapChase(bool buttons) {
        std::vector<LayoutWidget> widgets{layout_face("ImageFace", "Chaser", 10, 20, 40, 30)};
        if (buttons) {
            widgets.push_back(layout_button("B1", 100, 100, 20, 20));
            widgets.push_back(layout_button("B2", 300, 200, 60, 40));
        }
        // The second argument selects the Forelap edition; the full edition's tests leave it out.
        k.begin(widgets, true);
        auto chaser = k.widget("Chaser");
        // The handler does nothing, because the tests count the queued events and not its calls.
        chaser->define("onFocusChanged", k.rt->vm().native("changed", [](script::Vm&, const Value&, std::span<const Value>) {
            return Value{};
        }));
        label = chaser->path() + "::onFocusChanged";
        chase = k.on("MChaseActor", "Chaser");
        // Drops events queued during the set-up, so `queued()` counts from here.
        k.rt->clear_events();
    }
    // Counts by kind and label together, so other events in the queue don't disturb the result.
    int queued() const {
        int n = 0;
        for (const auto& e : k.rt->events()) n += e.kind == 2 && e.name == label ? 1 : 0;
        return n;
    }
    float x() const { return prop(*k.widget("Chaser"), "x"); }
    float y() const { return prop(*k.widget("Chaser"), "y"); }
};

TEST(ChaseActorForelap, AddsItsMembersAndQueuesOnFocusChangedOncePerChange) {
    ForelapChase f(true);
    auto& k = f.k;
    EXPECT_EQ(f.label, "Root::Page::Chaser::onFocusChanged");
    EXPECT_EQ(k.number(*f.chase, "ratio"), 0.3f);
    EXPECT_EQ(k.get(*f.chase, "floating").integer, 1);
    EXPECT_EQ(k.number(*f.chase, "floating_wait"), 1.0f);
    EXPECT_EQ(k.number(*f.chase, "floating_range_x"), 16.0f);
    EXPECT_EQ(k.number(*f.chase, "period"), 1.0f);
    // Shows that the member holds a fraction; the default of 1 is then put back before the steps.
    k.set(*f.chase, "floating_wait", fv(0.5f));
    EXPECT_EQ(k.number(*f.chase, "floating_wait"), 0.5f);
    k.set(*f.chase, "floating_wait", iv(1));

    k.rt->set_focus(*k.page(), k.widget("B1"));
    // Three steps after one change must queue one event, not three.
    k.step(*f.chase, 3);
    EXPECT_EQ(f.queued(), 1);
    const auto& e = k.rt->events().back();
    ASSERT_EQ(e.args.size(), 2u);
    // The second argument carries the widget that has just received the focus.
    EXPECT_EQ(e.args[1].heap, k.widget("B1"));
    k.rt->set_focus(*k.page(), k.widget("B2"));
    k.step(*f.chase, 3);
    EXPECT_EQ(f.queued(), 2);
    k.rt->set_focus(*k.page(), nullptr); // no focus: noted, nothing to call
    k.step(*f.chase, 3);
    EXPECT_EQ(f.queued(), 2);
}

TEST(ChaseActorForelap, FloatingStartsOnTheSixtiethStepAfterTheChange) {
    ForelapChase f(true);
    auto& k = f.k;
    k.rt->set_focus(*k.page(), k.widget("B2"));
    k.step(*f.chase); // sees the change
    // The centre of B2: 300 + 60 / 2 = 330 and 200 + 40 / 2 = 220. The chaser is 40 by 30, so its
    // corner ends at the centre minus 20 and minus 15, which is (310, 205).
    const float cx = 300 + 30;
    const float cy = 200 + 20;
    // Easing closes 0.3 of the gap per step, so 0.7 to the power of the step count remains. After
    // about 60 steps that is far below the tolerance of 0.01.
    k.step(*f.chase, 59);
    EXPECT_NEAR(f.x(), cx - 20, 0.01f);
    EXPECT_NEAR(f.y(), cy - 15, 0.01f);
    k.step(*f.chase);
    // The first floating step is at 6 degrees for x and 4 for y, giving about 311.67 and 203.88.
    // The sums are written in an order that reproduces the actor's rounding, since the comparison
    // is exact.
    EXPECT_EQ(f.x(), std::sin(6.0f * kRadians) * 16.0f + cx - 20.0f);
    EXPECT_EQ(f.y(), cy - std::fabs(std::sin(4.0f * kRadians)) * 16.0f - 15.0f);
}

TEST(ChaseActorForelap, WithoutFocusEasesTowardTheScreenCentreThenFloats) {
    ForelapChase f(false);
    auto& k = f.k;
    ASSERT_EQ(k.page()->focus_widget.lock(), nullptr);
    k.step(*f.chase);
    // The centre (30, 35) moves 0.3 of the way to (320, 240).
    EXPECT_EQ(f.x(), 30.0f + 0.3f * (320.0f - 30.0f) - 20.0f);
    // With numbers: x = 30 + 0.3 * 290 - 20 = 97 and y = 35 + 0.3 * 205 - 15 = 81.5.
    EXPECT_EQ(f.y(), 35.0f + 0.3f * (240.0f - 35.0f) - 15.0f);
    k.step(*f.chase, 59);
    EXPECT_NEAR(f.x(), 300.0f, 0.01f);
    EXPECT_NEAR(f.y(), 225.0f, 0.01f);
    // The 61st step in total, as in the test with a focus: one step, then 59 of easing, then the
    // first that floats.
    k.step(*f.chase);
    EXPECT_EQ(f.x(), std::sin(6.0f * kRadians) * 16.0f + 320.0f - 20.0f);
    EXPECT_EQ(f.queued(), 0);
}

// The mode is settled when the actor is made. Attaching it to a widget later, even in a Forelap
// runtime, adds no `ratio` and starts no chase.
TEST(ChaseActorForelap, MadeWithoutAWidgetStaysInTheFullEditionsMode) {
    ActorClassKit k;
    k.begin({layout_face("ImageFace", "Chaser", 10, 20, 40, 30)}, true);
    auto chase = k.make("MChaseActor");
    EXPECT_EQ(chase->members.count("ratio"), 0u);
    EXPECT_EQ(k.get(*chase, "floating_wait").kind, Kind::integer);
    menu::attach_actor(*k.widget("Chaser"), chase->as_value());
    k.step(*chase, 10);
    EXPECT_EQ(prop(*k.widget("Chaser"), "x"), 10.0f);
    EXPECT_EQ(prop(*k.widget("Chaser"), "y"), 20.0f);
}

// ---- anchor

TEST(AnchorActor, KeepsTheOffsetsMeasuredAtConstruction) {
    ActorClassKit k;
    k.begin({layout_button("A", 50, 60, 10, 10), layout_button("Anchor", 10, 20, 10, 10)});
    auto w = k.widget("A");
    auto anchor = k.widget("Anchor");
    // The offset in x is 50 - 10 = 40, so moving the anchor to 100 puts the widget at 140, and
    // moving it to 0 puts it at 40.
    auto a = k.on("MAnchorActor", "A", {anchor->as_value(), iv(1)});
    anchor->set_property("x", fv(100));
    anchor->set_property("y", fv(100));
    k.step(*a);
    EXPECT_EQ(prop(*w, "x"), 140.0f);
    EXPECT_EQ(prop(*w, "y"), 60.0f); // y is not followed
    // Attaching again measures nothing.
    menu::attach_actor(*w, Value{});
    menu::attach_actor(*w, a->as_value());
    anchor->set_property("x", fv(0));
    k.step(*a);
    EXPECT_EQ(prop(*w, "x"), 40.0f);
}

TEST(AnchorActor, MadeWithoutBothWidgetsNeverMovesAnything) {
    ActorClassKit k;
    k.begin({layout_button("A", 50, 60, 10, 10), layout_button("Anchor", 10, 20, 10, 10)});
    auto w = k.widget("A");
    auto anchor = k.widget("Anchor");
    // The first actor lacks the anchor and the second lacks the widget. Both are made before the
    // loop moves the anchor, and attaching them to `w` afterwards doesn't supply what was missing.
    for (const auto& made : {k.make("MAnchorActor", {w->as_value(), Value{}, iv(1), iv(1)}),
                             k.make("MAnchorActor", {Value{}, anchor->as_value(), iv(1), iv(1)})}) {
        menu::attach_actor(*w, made->as_value());
        anchor->set_property("x", fv(300));
        k.step(*made, 3);
        EXPECT_EQ(prop(*w, "x"), 50.0f);
        EXPECT_EQ(prop(*w, "y"), 60.0f);
    }
}

// ---- button

struct ButtonPage {
    ActorClassKit k;
    std::shared_ptr<menu::Actor> button;
    // The highlight is a child named "Active". Its alpha of 0.625 is exact in binary and differs
    // from 0 and 1, so a restored value can be told from a faded one.
    ButtonPage() {
        auto b = layout_button("B", 100, 100, 40, 20);
        auto active = layout_face("ImageFace", "Active", 0, 0, 40, 20);
        active.set("alpha", 0.625);
        b.child(active);
        k.begin({b});
        button = k.on("MButtonActor", "B");
    }
    LiveWidget& b() { return *k.widget("B"); }
    LiveWidget& active() { return *k.widget("B")->child("Active"); }
};

TEST(ButtonActor, AnInactiveButtonThatWasNeverActiveWritesNothing) {
    ButtonPage p;
    // A position other than the layout's, which would be lost if an idle actor wrote the rectangle
    // back.
    p.b().set_property("x", fv(7));
    ActorClassKit::step(*p.button, 20);
    EXPECT_EQ(prop(p.b(), "x"), 7.0f);
    EXPECT_EQ(prop(p.b(), "w"), 40.0f);
    EXPECT_EQ(prop(p.active(), "alpha"), 0.625f);
    EXPECT_FLOAT_EQ(p.k.number(*p.button, "period"), 0.5f);
}

TEST(ButtonActor, AnActiveButtonPulsesWhileItsHighlightFades) {
    ButtonPage p;
    p.b().set_state(menu::kStateActive, true);
    // A copy of the actor's arithmetic, advanced in step with it. On the first step progress is
    // 1/30, the scale 1.145, the width 45.8 and x 97.1, so the button grows about its centre.
    float progress = 0;
    bool wrapped = false;
    for (int i = 1; i <= 45; ++i) {
        ActorClassKit::step(*p.button);
        progress += 1.0f / 30.0f;
        // 45 steps of 1/30 add up to 1.5, so the wrap must happen within the loop; `wrapped`
        // proves that it did.
        if (progress > 1) {
            progress = 0;
            wrapped = true;
        }
        const float scale = 1.0f + (1.0f - progress) * 0.15f;
        ASSERT_EQ(prop(p.b(), "w"), 40.0f * scale) << i;
        ASSERT_EQ(prop(p.b(), "x"), 100.0f + (40.0f - 40.0f * scale) / 2.0f) << i;
        ASSERT_EQ(prop(p.active(), "alpha"), 1.0f - progress) << i;
        // True just on the wrapping step, because otherwise 1/30 has been added. The scale is then
        // 1.15 and the width 40 * 1.15 = 46.
        if (progress == 0) {
            EXPECT_EQ(prop(p.b(), "w"), 46.0f) << i; // 115 %
        }
    }
    EXPECT_TRUE(wrapped);
}

TEST(ButtonActor, StoppingMidPulseRestoresTheRectangleAndHighlightAtTheNextStep) {
    ButtonPage p;
    p.b().set_state(menu::kStateActive, true);
    // Ten steps bring progress to about 1/3 and the width to about 44, clearly off its rest value.
    ActorClassKit::step(*p.button, 10);
    EXPECT_NE(prop(p.b(), "w"), 40.0f);
    p.b().set_state(menu::kStateActive, false);
    ActorClassKit::step(*p.button);
    EXPECT_EQ(prop(p.b(), "x"), 100.0f);
    EXPECT_EQ(prop(p.b(), "y"), 100.0f);
    EXPECT_EQ(prop(p.b(), "w"), 40.0f);
    EXPECT_EQ(prop(p.b(), "h"), 20.0f);
    EXPECT_EQ(prop(p.active(), "alpha"), 0.625f);
    // The rectangle is put back once, at the step after the state changes; a later write by
    // someone else must survive.
    p.b().set_property("x", fv(3));
    ActorClassKit::step(*p.button);
    EXPECT_EQ(prop(p.b(), "x"), 3.0f);
}

// ---- text

LayoutWidget text_face(const std::string& text) {
    auto t = layout_face("TextFace", "T", 0, 0, 100, 20);
    t.set("text", text);
    return t;
}

TEST(TextActor, TypesAFiveByteTextAndEndsOnTheFifthStep) {
    ActorClassKit k;
    k.begin({text_face("hello")});
    auto t = k.on("MTextActor", "T");
    // The shown length grows by one byte per step from 0. The fifth step shows the whole text
    // instead of "hell", and both points become -1.
    const std::vector<std::string> expected{"", "h", "he", "hel"};
    for (const auto& e : expected) {
        k.step(*t);
        EXPECT_EQ(text_of(*k.widget("T")), e);
    }
    k.step(*t);
    EXPECT_EQ(text_of(*k.widget("T")), "hello");
    EXPECT_EQ(k.number(*t, "start_point"), -1.0f);
    EXPECT_EQ(k.number(*t, "end_point"), -1.0f);
    // With both points at -1 the actor no longer writes, so a text set from outside stays.
    k.widget("T")->set_property("text", Value::string("x"));
    k.step(*t, 3);
    EXPECT_EQ(text_of(*k.widget("T")), "x");
    // Setting the points types it again.
    k.set(*t, "start_point", iv(0));
    // 2.9 is cut to 2, giving "he". It is taken from "hello", not from the "x" now in the widget,
    // so the actor works from the text it kept.
    k.set(*t, "end_point", fv(2.9f));
    k.step(*t);
    EXPECT_EQ(text_of(*k.widget("T")), "he");
}

TEST(TextActor, CutsTwoByteCharactersInBytes) {
    ActorClassKit k;
    const std::string text = "\x82\xa0\x82\xa2\x82\xa4";
    k.begin({text_face(text)});
    auto t = k.on("MTextActor", "T");
    // The text is six bytes long, so steps one to five show 0 to 4 bytes and the sixth shows it
    // whole. At 1 and 3 bytes a character is cut in half.
    for (std::size_t shown = 0; shown < 5; ++shown) {
        k.step(*t);
        EXPECT_EQ(text_of(*k.widget("T")), text.substr(0, shown));
    }
    k.step(*t);
    EXPECT_EQ(text_of(*k.widget("T")), text);
}

TEST(TextActor, AStartPointOtherThanZeroNeverReportsTheEnd) {
    ActorClassKit k;
    k.begin({text_face("hello")});
    auto t = k.on("MTextActor", "T");
    // The first two bytes stay hidden, leaving "llo". The end point simply counts the 20 steps and
    // is not reset to -1, even though it passed the text's five bytes.
    k.set(*t, "start_point", iv(2));
    k.step(*t, 20);
    EXPECT_EQ(text_of(*k.widget("T")), "llo");
    EXPECT_EQ(k.number(*t, "start_point"), 2.0f);
    EXPECT_EQ(k.number(*t, "end_point"), 20.0f);
    // A negative start behaves like 0, so the whole text is shown.
    k.set(*t, "start_point", iv(-7));
    k.set(*t, "end_point", fv(1e30f)); // saturated
    // The literal rounds to 2147483648 as a float, so this compares at float precision.
    EXPECT_EQ(k.number(*t, "end_point"), 2147483647.0f);
    k.step(*t, 2);
    EXPECT_EQ(text_of(*k.widget("T")), "hello");
    // A start beyond the five bytes leaves nothing to show.
    k.set(*t, "start_point", iv(9));
    k.step(*t);
    EXPECT_EQ(text_of(*k.widget("T")), "");
}

TEST(TextActor, AnEmptyTextEndsAtOnce) {
    ActorClassKit k;
    k.begin({text_face("")});
    auto t = k.on("MTextActor", "T");
    // A length of 0 is reached on the first step, so the end is reported at once.
    k.step(*t);
    EXPECT_EQ(text_of(*k.widget("T")), "");
    EXPECT_EQ(k.number(*t, "end_point"), -1.0f);
}

// ---- switch

menu::SwitchColors test_colors() {
    // Red is index / 11 and thus identifies the entry. Blue lies above 1 and the alpha of entry 8
    // below 0, so clamping is tested at both ends.
    menu::SwitchColors c{};
    for (std::size_t i = 0; i < c.size(); ++i)
        c[i] = {static_cast<float>(i) / 11.0f, 0.5f, 1.5f, i == 8 ? -1.0f : 0.25f};
    return c;
}

std::vector<std::string> channels(std::size_t index) {
    const auto c = test_colors()[index];
    std::vector<std::string> out;
    // Clamps to 0..1, scales by 255 and cuts the fraction. Entry 8 gives 8 / 11 * 255 = 185.45, so
    // "185", then "127", "255" and "0".
    for (float v : c) out.push_back(std::to_string(static_cast<int>((v > 0 ? (v < 1 ? v : 1.0f) : 0.0f) * 255.0f)));
    return out;
}

struct SwitchPage {
    ActorClassKit k;
    std::shared_ptr<menu::Actor> sw;
    // Belongs to the page, and is handed to the actor's making below, so tests can inspect what
    // was asked and stored.
    menu::SwitchColorCache cache;

    // `colors`: the cache is filled with twelve colours before the first switch.
    explicit SwitchPage(bool colors) {
        // The frame's centre is (160, 120) and the switch's is (120, 110); the zoom positions
        // expected below are built from these.
        LayoutWidget frame("Window");
        frame.set("name", std::string("F")).set("geometry", "rect", {"0", "0", "320", "240"});
        LayoutWidget s("Window");
        s.set("name", std::string("S")).set("geometry", "rect", {"100", "100", "40", "20"});
        s.child(layout_face("ImageFace", "base", 0, 0, 40, 20));
        s.child(layout_face("TextFace", "text", 0, 0, 40, 20));
        s.child(layout_face("ImageFace", "ring", 0, 0, 40, 20));
        frame.child(s);
        k.begin({frame});
        if (colors) {
            // Marks the question as already answered, so making the switch uses the colours stored
            // on the next line.
            cache.asked = true;
            cache.colors = std::make_shared<const std::optional<menu::SwitchColors>>(test_colors());
        }
        // Made through the class table and not through `k.on`, so that this page's own cache is
        // used. Index 9 is MSwitchActor.
        const Value args[] = {s_widget()->as_value()};
        const menu::ActorMaking making{*k.rt, cache, args, s_widget()};
        sw = menu::actor_classes()[9].make(making);
        menu::attach_actor(*s_widget(), sw->as_value());
    }
    // Looks the switch up through its frame on every call, so it can't be used once the frame has
    // left the page.
    std::shared_ptr<LiveWidget> s_widget() const { return k.widget("F")->child("S"); }
    LiveWidget& part(const char* name) const { return *s_widget()->child(name); }
    // Reads the tint in whichever form the part holds: flat values in `text_color`, or a `color`
    // list with one item. An empty result means no tint.
    std::vector<std::string> color_of(const char* name) const {
        const auto& w = part(name).widget;
        if (const auto* p = w.find("text_color"); p && !p->is_list) return p->values;
        if (const auto* p = w.find("color"); p && p->is_list && p->items.size() == 1) return p->items[0].values;
        return {};
    }
};

TEST(SwitchActor, ZoomsInFromItsFrameWhileItsPartsFadeIn) {
    SwitchPage p(false);
    float progress = 0;
    for (int i = 1; i <= 10; ++i) {
        ActorClassKit::step(*p.sw);
        // Adding 0.1f ten times gives slightly more than 1, so the cap is needed to end exactly at
        // 1.
        progress = std::min(progress + 0.1f, 1.0f);
        // The scale falls from 1.6 to 1. On the first step it is 0.99 * 0.6 + 1 = 1.594, so x =
        // 160 - 63.76 - 20 = 76.24; on the tenth x = 160 - 40 - 20 = 100.
        const float scale = (1.0f - progress * progress) * 0.6f + 1.0f;
        ASSERT_EQ(prop(*p.s_widget(), "x"), 160.0f + scale * (120.0f - 160.0f) - 20.0f) << i;
        ASSERT_EQ(prop(*p.s_widget(), "y"), 120.0f + scale * (110.0f - 120.0f) - 10.0f) << i;
        for (const char* part : {"base", "text", "ring"}) ASSERT_EQ(prop(p.part(part), "alpha"), progress) << i;
    }
    EXPECT_EQ(prop(*p.s_widget(), "x"), 100.0f);
    EXPECT_EQ(prop(*p.s_widget(), "y"), 100.0f);
    EXPECT_TRUE(p.color_of("base").empty()); // no colours, no tint
    EXPECT_FALSE(has_prop(p.part("text"), "text_color"));

    // Runs the zoom backwards over ten steps, to scale 1.6 and x = 160 - 64 - 20 = 76. Five
    // further steps must leave the parts invisible.
    p.k.call(*p.sw, "end");
    ActorClassKit::step(*p.sw, 10);
    EXPECT_EQ(prop(*p.s_widget(), "x"), 160.0f + 1.6f * (120.0f - 160.0f) - 20.0f);
    for (const char* part : {"base", "text", "ring"}) EXPECT_EQ(prop(p.part(part), "alpha"), 0.0f) << part;
    ActorClassKit::step(*p.sw, 5);
    EXPECT_EQ(prop(p.part("base"), "alpha"), 0.0f);
    // With `warp` called before `start`, a single step reaches the final place and full alpha
    // instead of taking ten.
    p.k.call(*p.sw, "warp");
    p.k.call(*p.sw, "start");
    ActorClassKit::step(*p.sw);
    EXPECT_EQ(prop(*p.s_widget(), "x"), 100.0f);
    EXPECT_EQ(prop(p.part("ring"), "alpha"), 1.0f);
}

TEST(SwitchActor, WithoutALiveParentTheFrameIsTheScreen) {
    SwitchPage p(false);
    // Taken before the frame is removed: these pointers keep the switch alive and give the test
    // its last way to reach it.
    auto s = p.s_widget();
    auto f = p.k.widget("F");
    f->remove(s);
    p.k.page()->remove(f);
    f->clear();
    f.reset();
    ASSERT_EQ(s->parent_widget(), nullptr);
    // The switch must still hold the actor, or `step_actor` would skip it and the positions below
    // would not be written.
    ASSERT_EQ(s->actor, p.sw);
    ActorClassKit::step(*p.sw);
    const float scale = (1.0f - 0.1f * 0.1f) * 0.6f + 1.0f;
    // The centre used is now (320, 240). With scale 1.594, x = 320 - 318.8 - 20 = -18.8 and y =
    // 240 - 207.22 - 10 = 22.78.
    EXPECT_EQ(prop(*s, "x"), 320.0f + scale * (120.0f - 320.0f) - 20.0f);
    EXPECT_EQ(prop(*s, "y"), 240.0f + scale * (110.0f - 240.0f) - 10.0f);
}

TEST(SwitchActor, AFocusedRingBlinksFourFramesOfEightAndThreeOfNine) {
    SwitchPage p(true);
    p.s_widget()->set_state(menu::kStateFocus, true);
    std::string pattern;
    for (int i = 0; i < 20; ++i) {
        ActorClassKit::step(*p.sw);
        const auto c = p.color_of("ring");
        // '?' marks a tint that is neither of the two, so a wrong colour shows up in the pattern
        // at its step.
        pattern += c == channels(8) ? '8' : (c == channels(9) ? '9' : '?');
    }
    // A cycle lasts seven steps, four of entry 8 and three of entry 9. The first run of 8 has just
    // three steps.
    EXPECT_EQ(pattern, "88899988889998888999");
    EXPECT_EQ(channels(8), (std::vector<std::string>{"185", "127", "255", "0"}));
}

TEST(SwitchActor, TintsItsPartsByState) {
    struct Case {
        bool active;
        bool insensitive;
        std::size_t base;
        std::size_t ring;
    };
    // The base takes entry 0 or 1 by the active state, plus 2 when insensitive, and the text takes
    // the entry four places later. The unfocused ring takes 11, or 10 when insensitive, whatever
    // the active state.
    for (const Case c : {Case{true, false, 0, 11}, Case{false, false, 1, 11}, Case{true, true, 2, 10},
                         Case{false, true, 3, 10}}) {
        // A new page per case, so that no tint or alpha is left over from the case before.
        SwitchPage p(true);
        p.s_widget()->set_state(menu::kStateActive, c.active);
        p.s_widget()->set_state(menu::kStateInsensitive, c.insensitive);
        ActorClassKit::step(*p.sw, 2);
        EXPECT_EQ(p.color_of("base"), channels(c.base)) << c.base;
        EXPECT_EQ(p.color_of("text"), channels(4 + c.base)) << c.base;
        EXPECT_EQ(p.color_of("ring"), channels(c.ring)) << c.base;
        // The text face takes one RGBA value, the others a list of one.
        EXPECT_FALSE(p.part("text").widget.find("text_color")->is_list);
        EXPECT_TRUE(p.part("base").widget.find("color")->is_list);
        EXPECT_FALSE(has_prop(p.part("text"), "color"));
        // An insensitive ring keeps its alpha.
        EXPECT_EQ(has_prop(p.part("ring"), "alpha"), !c.insensitive) << c.base;
    }
}

TEST(SwitchActor, TintingRewritesTheChildsOwnLayoutNodeOnly) {
    SwitchPage p(true);
    ActorClassKit::step(*p.sw);
    // The runtime may have no project, and then there is no common layout to compare with.
    const menu::Widget* shared = p.k.rt->project() ? &p.k.rt->project()->layout : nullptr;
    if (shared) {
        const menu::Widget* base = shared->child("Page/F/S/base");
        ASSERT_NE(base, nullptr);
        // The tint goes to the live child's own node; had it been written to the project's layout,
        // `color` would be found here.
        EXPECT_EQ(base->find("color"), nullptr);
    }
    EXPECT_EQ(p.color_of("base"), channels(1));
}

TEST(SwitchActor, TheFirstSwitchOfAnInstallationAsksForTheColoursOnceAndLaterOnesShare) {
    SwitchPage p(false);
    // Making the switch in the constructor is enough to ask; no step is needed.
    EXPECT_TRUE(p.cache.asked);
    // The pointer is set even though the optional inside is empty, which separates "asked, nothing
    // found" from "not asked yet".
    ASSERT_TRUE(p.cache.colors);
    const auto first = p.cache.colors;
    EXPECT_FALSE(first->has_value()); // this disc's program holds no table
    const Value args[] = {Value{}};
    const menu::ActorMaking making{*p.k.rt, p.cache, args, nullptr};
    menu::actor_classes()[9].make(making);
    // Compares the pointers, so a second reading would be noticed even if it gave an equal result.
    // The switch made here has no widget and still leaves the cache as it was.
    EXPECT_EQ(p.cache.colors, first);
    // A cache answered with colours is used without asking again.
    SwitchPage q(true);
    ActorClassKit::step(*q.sw);
    EXPECT_EQ(q.color_of("ring"), channels(11));
}

} // namespace
} // namespace kelv::test
