/*
 * Checks the rules that bind a menu actor to a widget (attaching, moving, replacing, detaching,
 * stepping) and the registration of the native classes. The frame tests put a StepActor in a
 * widget's `actor` member and call `rt.update()`; a step adds 1 to the widget's x, so x and the
 * step count together tell which actor ran and on which widget. Other tests call
 * `menu::step_actor` directly, also on objects that are not actors. Ownership matters throughout:
 * the runtime's list holds weak entries, so an actor lives through widget slots and the tests' own
 * pointers.
 */
#include "game/menu_actors/actor.h"
#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_actors/actor_services.h"
#include "game/script/vm.h"
#include "tests/game/menu_actors/menu_actors_kit.h"

#include <gtest/gtest.h>

#include <set>
#include <utility>
#include <vector>

namespace kelv::test {
namespace {

using menu::LiveWidget;
using script::Kind;
using script::Value;

float x_of(const LiveWidget& w) { return menu::widget_number(w, "x"); }

// Goes through the member slot's setter, as an assignment by name would, so these tests cover the
// slot's attaching as well as `menu::attach_actor`.
void assign_actor(menu::Runtime& rt, LiveWidget& w, const Value& v) {
    w.member(rt.vm(), w.as_value(), "actor")->set(rt.vm(), v);
}

// Looks the method up by name and calls it with no arguments.
Value call(menu::Runtime& rt, menu::Object& o, const std::string& name) {
    return rt.vm().call(o.member(rt.vm(), o.as_value(), name)->get(rt.vm()));
}

// Expired entries can stay in the list until a later update, so `actors().size()` alone doesn't
// tell how many actors are alive.
std::size_t live_entries(const menu::Runtime& rt) {
    std::size_t n = 0;
    for (const auto& a : rt.actors()) n += a.expired() ? 0 : 1;
    return n;
}

TEST(MenuActor, AttachingTwiceListsTheActorOnceAndStepsItEveryFrame) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10)});
    auto a = k.widget("A");
    auto actor = StepActor::make();
    assign_actor(rt, *a, actor->as_value());
    menu::attach_actor(*a, actor->as_value());
    EXPECT_EQ(rt.actors().size(), 1u);
    // Both attachments reach the actor, one from the assignment and one from the direct call,
    // though the list has one entry.
    EXPECT_EQ(actor->attached_to, (std::vector<std::string>{"A", "A"}));
    rt.update();
    rt.update();
    EXPECT_EQ(actor->steps, 2);
    // 5 + 2 = 7. A second list entry would step the actor twice per frame and give 9.
    EXPECT_EQ(x_of(*a), 7.0f);
}

TEST(MenuActor, AttachingToASecondWidgetMovesIt) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10), layout_button("B", 50, 0, 10, 10)});
    auto a = k.widget("A");
    auto b = k.widget("B");
    auto actor = StepActor::make();
    assign_actor(rt, *a, actor->as_value());
    rt.update();
    assign_actor(rt, *b, actor->as_value());
    EXPECT_EQ(a->actor, actor); // the first slot still holds it
    EXPECT_EQ(rt.actors().size(), 1u);
    rt.update();
    rt.update();
    // One update ran before the move and two after it, hence x is 5 + 1 = 6 on A and 50 + 2 = 52
    // on B. Holding the actor in A's slot is not enough to have it stepped there.
    EXPECT_EQ(actor->stepped_on, (std::vector<std::string>{"A", "B", "B"}));
    EXPECT_EQ(x_of(*a), 6.0f);
    EXPECT_EQ(x_of(*b), 52.0f);
}

TEST(MenuActor, AReplacedActorStopsButItsRewindStillReachesItsWidget) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10)});
    auto a = k.widget("A");
    auto first = StepActor::make();
    auto second = StepActor::make();
    assign_actor(rt, *a, first->as_value());
    rt.update();
    assign_actor(rt, *a, second->as_value());
    rt.update();
    EXPECT_EQ(first->steps, 1);
    EXPECT_EQ(second->steps, 1);
    // One step from each actor: 5 to 6 by `first`, then 6 to 7 by `second`.
    EXPECT_EQ(x_of(*a), 7.0f);
    EXPECT_EQ(call(rt, *first, "rewind").kind, Kind::nil);
    EXPECT_EQ(first->rewinds, 1);
    EXPECT_EQ(x_of(*a), 0.0f);
    // Moves x away from 0, so that the 0 below must come from `initialize` and not from the
    // earlier `rewind`.
    a->set_property("x", menu::args::of_float(9));
    EXPECT_EQ(call(rt, *first, "initialize").kind, Kind::nil);
    EXPECT_EQ(first->rewinds, 2);
    EXPECT_EQ(x_of(*a), 0.0f);
}

TEST(MenuActor, AttachingNoActorDetachesAndReattachingResumes) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10)});
    auto a = k.widget("A");
    auto actor = StepActor::make();
    assign_actor(rt, *a, actor->as_value());
    rt.update();
    // An empty value, a number, a text, an object of another class and a widget all count as "no
    // actor". The first of them detaches; the others show that the slot stays empty.
    for (const Value& none : {Value{}, Value::of_int(3), Value::string("actor"),
                              std::make_shared<menu::Object>("MOther")->as_value(), a->as_value()}) {
        assign_actor(rt, *a, none);
        EXPECT_EQ(a->actor, nullptr);
        rt.update();
    }
    EXPECT_EQ(actor->steps, 1);
    EXPECT_EQ(x_of(*a), 6.0f);
    // The actor keeps its count while detached, so the next step is its second and x goes on from
    // 6. The list must not gain a second entry.
    assign_actor(rt, *a, actor->as_value());
    rt.update();
    EXPECT_EQ(actor->steps, 2);
    EXPECT_EQ(x_of(*a), 7.0f);
    EXPECT_EQ(rt.actors().size(), 1u);
}

// Uses a bare Vm with no runtime or page, so nothing here may rely on either.
TEST(MenuActor, AnActorWithoutAWidgetAnswersItsMembersAndMovesNothing) {
    script::Vm vm;
    auto actor = StepActor::make();
    EXPECT_EQ(actor->get("name").kind, Kind::text);
    EXPECT_EQ(actor->get("name").as_string(), "");
    actor->member(vm, actor->as_value(), "name")->set(vm, Value::string("spinner"));
    EXPECT_EQ(actor->get("name").as_string(), "spinner");
    for (const char* m : {"rewind", "initialize"}) {
        const Value f = actor->get(m);
        ASSERT_EQ(f.kind, Kind::function) << m;
        EXPECT_EQ(static_cast<script::Function&>(*f.heap).name, std::string("MStepActor.") + m);
        // The extra argument is ignored and the call still returns nil.
        EXPECT_EQ(vm.call(f, std::vector<Value>{Value::of_int(1)}).kind, Kind::nil);
    }
    EXPECT_EQ(actor->rewinds, 2);
    menu::step_actor(*actor);
    EXPECT_EQ(actor->steps, 0);
    // The methods keep no reference of their own.
    const Value rewind = actor->get("rewind");
    std::weak_ptr<StepActor> weak = actor;
    actor.reset();
    EXPECT_TRUE(weak.expired());
    // The method value outlives its actor, so the call must notice that the actor is gone and
    // return nil.
    EXPECT_EQ(vm.call(rewind).kind, Kind::nil);
}

TEST(MenuActor, AnActorWhoseWidgetIsGoneIsNotSteppedAndLeavesTheList) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10), layout_button("B", 5, 0, 10, 10)});
    auto actor = StepActor::make();
    auto other = StepActor::make();
    assign_actor(rt, *k.widget("A"), actor->as_value());
    assign_actor(rt, *k.widget("B"), other->as_value());
    rt.update();
    std::weak_ptr<LiveWidget> gone;
    {
        // The scope matters: `a` must be released after the removal and the clear, or this local
        // pointer would keep the widget alive and `gone` would not expire.
        auto a = k.widget("A");
        gone = a;
        k.page()->remove(a);
        a->clear();
    }
    EXPECT_TRUE(gone.expired());
    rt.update();
    EXPECT_EQ(actor->steps, 1);
    EXPECT_EQ(other->steps, 2);
    EXPECT_EQ(live_entries(rt), 2u); // the test still holds the actor
    // With the test's pointer dropped, expiry proves that the runtime's list does not own the
    // actor. The next update then removes the dead entry, leaving `other` alone in the list.
    std::weak_ptr<StepActor> weak = actor;
    actor.reset();
    EXPECT_TRUE(weak.expired());
    rt.update();
    EXPECT_EQ(rt.actors().size(), 1u);
    EXPECT_EQ(other->steps, 3);
}

TEST(MenuActor, StepActorIgnoresOtherObjects) {
    ActorsKit k;
    auto& rt = k.start({layout_button("A", 5, 0, 10, 10)});
    auto a = k.widget("A");
    auto plain = std::make_shared<menu::Object>("MOther");
    plain->set("x", Value::of_int(4));
    auto text = std::make_shared<script::Text>("t");
    auto actor = StepActor::make();
    assign_actor(rt, *a, actor->as_value());
    // Before and after a real actor, so that the kept cast answers of each type are read too.
    for (int round = 0; round < 2; ++round) {
        menu::step_actor(*plain);
        menu::step_actor(*text);
        menu::step_actor(*a);
        menu::step_actor(*actor);
    }
    // Steps are called directly here, without `rt.update()`, so two rounds give two steps and x
    // goes from 5 to 7.
    EXPECT_EQ(actor->steps, 2);
    EXPECT_EQ(x_of(*a), 7.0f);
    EXPECT_EQ(plain->class_name, "MOther");
    ASSERT_EQ(plain->members.size(), 1u);
    EXPECT_EQ(plain->get("x").kind, Kind::integer);
    EXPECT_EQ(plain->get("x").integer, 4);
    EXPECT_EQ(text->text, "t");
    EXPECT_EQ(a->actor, actor);
}

// Classes enough to pass the number of types whose cast answer is kept: actors (each a class
// of its own below a class between) and other native objects.
class SeeingActor : public menu::Actor {
public:
    using Actor::Actor;
    // Records the widget the step reaches.
    void step() override {
        std::shared_ptr<LiveWidget> hold;
        seen.push_back(target(hold));
    }
    // Raw addresses, used for comparison and not dereferenced; null records a step that found no
    // widget.
    std::vector<LiveWidget*> seen;
};

// Each N makes a distinct C++ type, although the instances share one script class name. An answer
// kept per type therefore can't be reused from one N to the next.
template <int N>
class NumberedActor final : public SeeingActor {
public:
    NumberedActor() : SeeingActor("MNumberedActor") {}
};

// The same for objects that are not actors, so both cast answers occur among many types.
template <int N>
class NumberedObject final : public menu::Object {
public:
    NumberedObject() : Object("MNumberedObject") {}
};

// The pack expansion makes one actor and one plain object per N; 40 values of N give 80 types.
template <int... N>
void step_many_classes(std::integer_sequence<int, N...>) {
    script::Vm vm;
    std::vector<std::shared_ptr<SeeingActor>> actors{std::make_shared<NumberedActor<N>>()...};
    std::vector<std::shared_ptr<menu::Object>> others{std::make_shared<NumberedObject<N>>()...};
    std::vector<std::shared_ptr<LiveWidget>> widgets;
    for (auto& a : actors) {
        // The name uses the size before the push, so widget "w0" belongs to actor 0, and so on.
        widgets.push_back(std::make_shared<LiveWidget>("w" + std::to_string(widgets.size()), vm.root));
        menu::attach_actor(*widgets.back(), a->as_value());
    }
    // Alternates a non-actor with an actor, so the two answers are interleaved. The first round
    // meets the types; the next two meet them again.
    for (int round = 0; round < 3; ++round) {
        for (std::size_t i = 0; i < actors.size(); ++i) {
            menu::step_actor(*others[i]);
            menu::step_actor(*actors[i]);
        }
    }
    for (std::size_t i = 0; i < actors.size(); ++i) {
        actors[i]->step(); // outside `step_actor` the actor finds its widget by itself
        // Three rounds and the direct step make four entries, which must name the same widget.
        const std::vector<LiveWidget*> expected(4, widgets[i].get());
        EXPECT_EQ(actors[i]->seen, expected) << i;
    }
    // A widget that no longer holds the actor is not stepped; a direct step still finds it.
    widgets[0]->actor.reset();
    menu::step_actor(*actors[0]);
    EXPECT_EQ(actors[0]->seen.size(), 4u);
    // Clearing and then dropping the vector's pointers ends the widgets while the actors live on.
    // The fifth entry of actor 1 must then be null and not a stale address.
    for (auto& w : widgets) w->clear();
    widgets.clear();
    actors[1]->step(); // its widget is gone
    ASSERT_EQ(actors[1]->seen.size(), 5u);
    EXPECT_EQ(actors[1]->seen.back(), nullptr);
}

TEST(MenuActor, StepActorTellsActorsOfManyClassesFromOtherObjects) {
    step_many_classes(std::make_integer_sequence<int, 40>{});
}

// The order is part of the contract: bound_actors_test.cpp picks the switch actor as
// `actor_classes()[9]`, so inserting a class before it would break that test.
TEST(MenuActorNatives, RegistersTheTransitionsAndTheWatcherAndTheTenActorNamesInOrder) {
    const std::vector<std::string> expected{"MFadeActor",  "MMoveActor",    "MBlinkActor",  "MRotateActor",
                                            "MChaseActor", "MAnchorActor",  "MMagnifyActor", "MButtonActor",
                                            "MTextActor",  "MSwitchActor"};
    std::vector<std::string> names;
    for (const auto& c : menu::actor_classes()) names.push_back(c.name);
    EXPECT_EQ(names, expected);

    ActorsKit k;
    auto& rt = k.start({});
    auto module = std::make_shared<script::Module>("menu", rt.vm().root);
    menu::install_actor_natives(rt, module);
    for (const char* name : {"MColorTransition", "MCrossTransition", "MBlockTransition", "MScriptWatcher"}) {
        const auto v = module->find(name);
        ASSERT_TRUE(v) << name;
        // The arguments are deliberately of no use to a constructor, which must still return an
        // object that prints as its name in angle brackets.
        const Value made = rt.vm().call(v->value, std::vector<Value>{Value::of_int(1), Value::string("x")});
        ASSERT_EQ(made.kind, Kind::object) << name;
        EXPECT_EQ(made.to_string(), std::string("<") + name + ">");
    }
    // The actor classes are just looked up here, not made.
    for (const auto& c : menu::actor_classes()) EXPECT_TRUE(module->find(c.name)) << c.name;
}

} // namespace
} // namespace kelv::test
