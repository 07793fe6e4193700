// Every actor class under hostile scripts: members written with values of every kind,
// extreme geometry, and widgets, children, anchors and focused widgets destroyed between
// frames. Nothing may crash, raise an error or touch a widget that is gone.

#include "tests/game/menu_actors/actor_classes_kit.h"

#include <gtest/gtest.h>

#include <limits>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

// forelap picks the edition that ActorClassKit::begin sets up, and name becomes the suffix of the
// test's name.
struct BadCase {
    std::string name;
    bool forelap;
};

class ActorBadInput : public testing::TestWithParam<BadCase> {};

// The values include integer limits, NaN, infinities, a string that stops inside a UTF-8 sequence,
// and the actor and widget themselves. The widget comes last, so it is the final value written to
// each member, which matters for the expiry check at the end of the test.
std::vector<Value> hostile_values(const std::shared_ptr<LiveWidget>& widget, menu::Actor& actor) {
    constexpr float kInf = std::numeric_limits<float>::infinity();
    return {Value{},
            iv(0),
            iv(-1),
            iv(std::numeric_limits<std::int32_t>::max()),
            iv(std::numeric_limits<std::int32_t>::min()),
            fv(std::numeric_limits<float>::quiet_NaN()),
            fv(kInf),
            fv(-kInf),
            fv(1e30f),
            fv(-1e30f),
            fv(0.5f),
            fv(-0.0f),
            Value::string(""),
            Value::string("\xe3\x81"),
            Value::array({iv(1), fv(2)}),
            actor.as_value(),
            widget->as_value()};
}

// Names are copied out so that the caller can run the methods without iterating over members,
// which a call might change.
std::vector<std::string> function_members(menu::Actor& a) {
    std::vector<std::string> out;
    for (const auto& [name, ref] : a.members) {
        if (a.get(name).kind == Kind::function) out.push_back(name);
    }
    return out;
}

TEST_P(ActorBadInput, SurvivesHostileMembersAndVanishingWidgets) {
    for (const auto& c : menu::actor_classes()) {
        SCOPED_TRACE(c.name);
        ActorClassKit k;
        LayoutWidget w("Window");
        w.set("name", std::string("W")).set("geometry", "rect", {"10", "10", "40", "20"}).set("text", std::string("ab\x82"));
        for (const char* child : {"Active", "base", "ring"}) w.child(layout_face("ImageFace", child, 0, 0, 40, 20));
        w.child(layout_face("TextFace", "text", 0, 0, 40, 20));
        k.begin({w, layout_button("Anchor", 5, 5, 10, 10), layout_button("B1", 100, 100, 20, 20)}, GetParam().forelap);
        auto widget = k.widget("W");
        // on puts W in front of these, so the constructor receives W, Anchor, 1 and 1.
        auto actor = k.on(c.name, "W", {k.widget("Anchor")->as_value(), iv(1), iv(1)});
        ASSERT_TRUE(actor);
        widget->set_state(menu::kStateActive | menu::kStateFocus, true);
        k.rt->set_focus(*k.page(), k.widget("B1"));

        // Collected before hostile values overwrite the members, because the same list is used
        // again at the end.
        const auto methods = function_members(*actor);
        for (const auto& m : methods) k.call(*actor, m);
        k.step(*actor, 3);

        // Extreme geometry.
        for (const Value& v : {fv(std::numeric_limits<float>::quiet_NaN()), fv(1e38f), fv(-1e38f)}) {
            for (const char* p : {"x", "y", "w", "h"}) widget->set_property(p, v);
            k.step(*actor, 2);
        }

        std::vector<std::string> names;
        for (const auto& [name, ref] : actor->members) names.push_back(name);
        for (const auto& name : names) {
            for (const Value& v : hostile_values(widget, *actor)) {
                k.set(*actor, name, v);
                // Stepping after each write lets the actor run with the value before the next one
                // replaces it.
                k.step(*actor, 2);
            }
        }

        // Parts vanish one by one, then the focus, the anchor and the widget itself.
        for (const char* child : {"Active", "base", "text", "ring"}) {
            auto part = widget->child(child);
            ASSERT_TRUE(part);
            widget->remove(part);
            // The local pointer keeps the part allocated during the steps, so the actor meets a
            // detached and cleared widget rather than a freed one.
            part->clear();
            k.step(*actor, 2);
        }
        for (const char* gone : {"B1", "Anchor"}) {
            auto g = k.widget(gone);
            k.page()->remove(g);
            g->clear();
            k.step(*actor, 2);
        }
        // Unlike the parts, the widget must really be freed before the next steps. Its own value
        // was the last written to the members, so expiry also shows that none of them keeps it
        // alive.
        std::weak_ptr<LiveWidget> weak = widget;
        k.page()->remove(widget);
        widget->clear();
        widget.reset();
        ASSERT_TRUE(weak.expired());
        k.step(*actor, 2);
        actor->step();
        actor->rewind();
        for (const auto& m : methods) {
            // A hostile write may have replaced a method with a number or a string, so only
            // members that are still functions are called.
            if (actor->get(m).kind == Kind::function) k.call(*actor, m);
        }
    }
}

// googletest wants only letters, digits and underscores in these names, which both cases keep to.
INSTANTIATE_TEST_SUITE_P(Editions, ActorBadInput, testing::Values(BadCase{"full", false}, BadCase{"forelap", true}),
                         [](const auto& info) { return info.param.name; });

TEST(ActorBadInput, ActorsMadeWithoutArgumentsStepAndAnswerTheirMembers) {
    ActorClassKit k;
    k.begin({});
    for (const auto& c : menu::actor_classes()) {
        // The page is empty and the first argument, where on passes a widget, is text;
        // construction must still give an actor.
        auto a = k.make(c.name, {Value::string("not a widget"), Value::array({}), Value{}});
        ASSERT_TRUE(a) << c.name;
        EXPECT_EQ(a->class_name, c.name);
        EXPECT_EQ(a->get("name").kind, Kind::text) << c.name;
        // The results are discarded: reading each member without an error is the check.
        for (const auto& [name, ref] : a->members) (void)k.get(*a, name);
        a->step();
        k.step(*a);
        a->rewind();
    }
}

} // namespace
} // namespace kelv::test
