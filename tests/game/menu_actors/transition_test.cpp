/*
 * Drives menu transitions step by step without a screen and pins the phase, cover and picture they
 * show after a given number of steps. A pan starts in phase 0 or 1, each step may move it to the
 * next phase, and -1 means it is not running; the free functions in menu work on a script value,
 * while the checks also look into the object behind it. The early tests step a transition by hand,
 * and the last two let a runtime do it through the render context's "transition" attribute.
 * Expected step counts follow from the default period of 0.25 seconds, which is 15 frames at 60 a
 * second.
 */
#include "game/menu_actors/transition.h"

#include "engine/base/ee_float.h"
#include "game/menu/object.h"
#include "game/menu_actors/actor_natives.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/adch.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/case_name.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

namespace kelv::test {
namespace {

using menu::Transition;
using menu::TransitionPicture;
using script::Kind;
using script::Value;

// Both members refer to one object: stepping goes through value, and the result can then be read
// from the fields behind t, such as cross, cells or seed.
struct Made {
    std::shared_ptr<Transition> t;
    Value value;
};

Made made(const std::string& class_name) {
    auto t = menu::make_transition(class_name);
    return {t, t->as_value()};
}

// Looks the member up as a script would and calls what it yields with no arguments, so this covers
// the script binding as well as the pan itself. Tests that call t->pan() directly skip that layer.
void call_member(script::Vm& vm, const Made& m, const std::string& name) {
    vm.call(m.t->member(vm, m.value, name)->get(vm));
}

Value read(script::Vm& vm, const Made& m, const std::string& name) { return m.t->member(vm, m.value, name)->get(vm); }
void write(script::Vm& vm, const Made& m, const std::string& name, const Value& v) {
    m.t->member(vm, m.value, name)->set(vm, v);
}

// Script floats are held as EE bit patterns, so they have to be converted before they can be
// compared with host floats; of_float is the way back.
float host(const Value& v) { return torv::ee::to_host(v.float_bits); }
Value of_float(float f) { return Value::of_float(torv::ee::from_host(f)); }

// Phase after each step, "e" once the transition has ended.
std::string phases(const Value& v, int steps) {
    std::string out;
    for (int i = 0; i < steps; ++i) {
        menu::step_transition(v);
        const int p = menu::transition_phase(v);
        // Both branches are of type char, so one character is appended per step and not a number.
        // Phase 2 adds '2' and -1 adds 'e', which makes the string's length equal to the number of
        // steps.
        out += p < 0 ? 'e' : static_cast<char>('0' + p);
    }
    return out;
}

TEST(MenuTransition, ColourPanOutCoversAtTheFifteenthStepAndWaitsForAPage) {
    script::Vm vm;
    const Made m = made("MColorTransition");
    EXPECT_EQ(menu::transition_phase(m.value), -1);
    call_member(vm, m, "panOut");
    EXPECT_EQ(menu::transition_phase(m.value), 0);
    // The default speed is 1/15 a step, so fourteen steps give about 0.933 and the cover must
    // still be below 1.
    for (int step = 1; step <= 14; ++step) {
        menu::step_transition(m.value);
        EXPECT_LT(menu::transition_cover(m.value), 1.0f) << step;
        EXPECT_EQ(menu::transition_phase(m.value), 0) << step;
    }
    menu::step_transition(m.value);
    EXPECT_EQ(menu::transition_cover(m.value), 1.0f); // exactly 1, not above it
    // Reaching full cover and leaving phase 0 are separate steps: the fifteenth completes the
    // cover, and the sixteenth changes the phase. A fully black frame is therefore shown before
    // anything reacts to phase 1.
    EXPECT_EQ(menu::transition_phase(m.value), 0);
    EXPECT_EQ(menu::transition_picture(m.value).cover, 1.0f);
    menu::step_transition(m.value);
    EXPECT_EQ(menu::transition_phase(m.value), 1);
    menu::transition_page_opened(m.value); // covered in phase 1: the page ends it
    EXPECT_EQ(menu::transition_cover(m.value), 0.0f);
    EXPECT_EQ(menu::transition_phase(m.value), -1);
}

TEST(MenuTransition, ColourPanOutEndsAtTheSeventeenthStepAndStaysBlack) {
    const Made m = made("MColorTransition");
    // The pan numbers are 0 for out, 1 for in and 2 for out-in, matching the script methods
    // panOut, panIn and panOutIn.
    m.t->pan(0);
    EXPECT_EQ(phases(m.value, 18), "000000000000000" "1ee");
    EXPECT_EQ(menu::transition_cover(m.value), 1.0f);
    // The picture is neutral once it ended; the viewer draws the cover from the fade.
    EXPECT_EQ(menu::transition_picture(m.value).cover, 0.0f);
    // Panning again restarts an ended transition in phase 0. A page opened in that phase must not
    // cut the pan short, whereas after end() the same call has to leave the cover at 0.
    m.t->pan(0);
    menu::transition_page_opened(m.value); // still covering: nothing
    EXPECT_EQ(menu::transition_phase(m.value), 0);
    m.t->end();
    menu::transition_page_opened(m.value);
    EXPECT_EQ(menu::transition_cover(m.value), 0.0f);
}

TEST(MenuTransition, ColourPanInFallsToZeroAtTheSixteenthFallingStep) {
    const Made m = made("MColorTransition");
    m.t->pan(1);
    EXPECT_EQ(menu::transition_cover(m.value), 1.0f);
    EXPECT_EQ(menu::transition_phase(m.value), 1);
    // The first step moves from phase 1 to phase 2 and does not count as a falling step, so the
    // whole pan takes 17 steps: this one and the sixteen below.
    menu::step_transition(m.value);
    EXPECT_EQ(menu::transition_phase(m.value), 2);
    // In exact arithmetic fifteen falls of 1/15 would already give 0. The check requires a
    // remainder after the fifteenth, and the sixteenth then brings the cover to exactly 0 and ends
    // the pan.
    for (int fall = 1; fall <= 15; ++fall) {
        menu::step_transition(m.value);
        EXPECT_EQ(menu::transition_phase(m.value), 2) << fall;
        EXPECT_GT(menu::transition_cover(m.value), 0.0f) << fall;
    }
    menu::step_transition(m.value);
    EXPECT_EQ(menu::transition_phase(m.value), -1);
    EXPECT_EQ(menu::transition_cover(m.value), 0.0f);
    menu::transition_page_opened(m.value); // not an out pan: nothing changes
    EXPECT_EQ(m.t->mode, 1);
}

TEST(MenuTransition, ColourPanOutInRisesHoldsOneFrameAndFallsWithoutAPage) {
    const Made m = made("MColorTransition");
    m.t->pan(2);
    // Adds up to 33 steps: 15 rising, one in phase 1, 16 in phase 2 and the one that ends it.
    // Unlike the plain out pan, it finishes uncovered with no page opened.
    EXPECT_EQ(phases(m.value, 33), std::string(15, '0') + "1" + std::string(16, '2') + "e");
    EXPECT_EQ(menu::transition_cover(m.value), 0.0f);
}

TEST(MenuTransition, CrossAndBlockPanOutEndAtTheSecondStep) {
    for (const char* name : {"MCrossTransition", "MBlockTransition"}) {
        const Made m = made(name);
        m.t->pan(0);
        // The picture has to be taken before the step, because reading it also uses up the
        // cells_fresh mark. A further read added ahead of this one would make the check on
        // first.cells_fresh fail.
        const TransitionPicture first = menu::transition_picture(m.value);
        menu::step_transition(m.value);
        const TransitionPicture second = menu::transition_picture(m.value);
        EXPECT_EQ(menu::transition_phase(m.value), 1) << name;
        menu::step_transition(m.value);
        EXPECT_EQ(menu::transition_phase(m.value), -1) << name;
        EXPECT_EQ(menu::transition_cover(m.value), 0.0f) << name;
        // Kind 1 is the cross transition, which leaves the page untouched during an out pan. The
        // other branch is the block transition, the one that hands out cells.
        if (m.t->kind == 1) {
            for (const TransitionPicture& p : {first, second}) {
                EXPECT_EQ(p.page_alpha, 1.0f);
                EXPECT_EQ(p.page_scale, 1.0f);
                EXPECT_FALSE(p.magnify);
                EXPECT_EQ(p.cells, nullptr);
            }
        } else {
            ASSERT_NE(first.cells, nullptr);
            EXPECT_EQ(first.cells->size(), 768u);
            EXPECT_TRUE(first.cells_fresh);
            // Compares pointers, not contents: both pictures refer to the same cell list, and
            // cells_fresh tells the reader whether it has to be taken over again.
            EXPECT_EQ(second.cells, first.cells);
            EXPECT_FALSE(second.cells_fresh); // answered once
            EXPECT_EQ(second.cover, 0.0f);
        }
    }
}

TEST(MenuTransition, BlockPanInHasNoCellsAndEndsAtTheSecondStep) {
    const Made m = made("MBlockTransition");
    // Fills the cells first, so that the pan in has something to clear. The picture then still
    // holds a list, but an empty one, which differs from the null pointer of the other kinds.
    m.t->pan(0);
    m.t->pan(1);
    const TransitionPicture p = menu::transition_picture(m.value);
    ASSERT_NE(p.cells, nullptr);
    EXPECT_TRUE(p.cells->empty());
    EXPECT_EQ(phases(m.value, 3), "2ee");
}

TEST(MenuTransition, BlockPanOutInDissolvesEveryCellThenEnds) {
    const Made m = made("MBlockTransition");
    m.t->pan(2);
    // Must be read after pan(2), which fills the list, and before stepping, which changes the
    // values. With an empty list max_element would return end(), which may not be dereferenced.
    const float largest = *std::max_element(m.t->cells.begin(), m.t->cells.end());
    menu::step_transition(m.value);
    menu::step_transition(m.value);
    ASSERT_EQ(menu::transition_phase(m.value), 2);
    int steps = 0;
    // The limit of 1000 keeps a dissolve that never finishes from hanging the test; the phase
    // check after the loop then reports it.
    while (menu::transition_phase(m.value) == 2 && steps < 1000) {
        for (const float c : m.t->cells) EXPECT_LE(c, largest);
        menu::step_transition(m.value);
        ++steps;
    }
    EXPECT_EQ(menu::transition_phase(m.value), -1);
    EXPECT_TRUE(m.t->cells.empty());
    // The slowest cell, largest / speed frames, sets the length.
    EXPECT_NEAR(steps, largest / menu::kBlockSpeed, 1.0);
}

TEST(MenuTransition, CrossPanInZoomsTheNewPageAndHoldsZeroOneFrame) {
    script::Vm vm;
    const Made m = made("MCrossTransition");
    write(vm, m, "magnify_ratio", of_float(1.5f));
    write(vm, m, "magnify_diff", of_float(-12.0f));
    write(vm, m, "with_black", Value::of_int(0));
    call_member(vm, m, "panIn");
    EXPECT_EQ(menu::transition_picture(m.value).page_scale, 1.0f); // phase 1 draws nothing
    menu::step_transition(m.value);
    ASSERT_EQ(menu::transition_phase(m.value), 2);
    TransitionPicture p = menu::transition_picture(m.value);
    // With cross at 1 the new page starts invisible and at double size: alpha is 1 - 1 = 0 and
    // scale is 1 + 1 * 1 = 2. As cross falls, both approach 1, the scale along a square.
    EXPECT_EQ(p.page_alpha, 0.0f);
    EXPECT_EQ(p.page_scale, 2.0f);
    EXPECT_TRUE(p.magnify);
    EXPECT_EQ(p.magnify_alpha, 1.0f);
    EXPECT_EQ(p.magnify_inset, -12.0f);
    EXPECT_FALSE(p.with_black);
    menu::step_transition(m.value);
    p = menu::transition_picture(m.value);
    const float c = m.t->cross;
    EXPECT_FLOAT_EQ(c, 1.0f - menu::kCrossSpeed);
    EXPECT_FLOAT_EQ(p.page_alpha, 1.0f - c);
    EXPECT_FLOAT_EQ(p.page_scale, 1.0f + c * c);
    write(vm, m, "type", Value::string("capture"));
    p = menu::transition_picture(m.value);
    EXPECT_FALSE(p.magnify);
    EXPECT_EQ(p.magnify_alpha, 0.0f);
    EXPECT_FALSE(p.with_black);
    // Counts the steps that leave cross at 0 while still in phase 2. Exactly one is expected, so
    // the page is drawn once at full alpha and scale 1 before the transition ends.
    int zero_frames = 0;
    for (int i = 0; i < 100 && menu::transition_phase(m.value) == 2; ++i) {
        menu::step_transition(m.value);
        if (menu::transition_phase(m.value) == 2 && m.t->cross == 0) ++zero_frames;
    }
    EXPECT_EQ(zero_frames, 1);
    EXPECT_EQ(menu::transition_phase(m.value), -1);
}

TEST(MenuTransition, PeriodAndTypeProperties) {
    script::Vm vm;
    const Made m = made("MColorTransition");
    EXPECT_FLOAT_EQ(host(read(vm, m, "period")), 0.25f);
    struct Case {
        // Speed is the inverse of the period in frames: 0.5 seconds is 30 frames and gives 1/30,
        // and the integer 1 gives 1/60. Zero, negative and non-numeric values fall to the floor,
        // and the string "2" is not parsed as a number.
        Value written;
        float speed;
    };
    // 1000 frames a frame: the floor of 0.001 frames.
    for (const Case& c : {Case{of_float(0.5f), 1.0f / 30.0f}, Case{Value::of_int(1), 1.0f / 60.0f},
                          Case{Value::of_int(0), 1.0f / 0.001f}, Case{Value{}, 1.0f / 0.001f},
                          Case{of_float(-3.0f), 1.0f / 0.001f}, Case{Value::string("2"), 1.0f / 0.001f}}) {
        write(vm, m, "period", c.written);
        EXPECT_EQ(m.t->speed, c.speed) << c.written.to_string();
    }
    // 1e30 seconds are 6e31 frames, so the speed is about 1.7e-32: tiny, but it must not become 0,
    // because reading the period inverts it again. The hundred steps below barely raise the cover,
    // so phase 0 holds.
    write(vm, m, "period", of_float(1e30f));
    EXPECT_GT(m.t->speed, 0.0f);
    EXPECT_LT(m.t->speed, 1e-30f);
    EXPECT_FLOAT_EQ(host(read(vm, m, "period")), 1e6f); // 1 / the floor of 1e-6 frames
    m.t->pan(0);
    for (int i = 0; i < 100; ++i) menu::step_transition(m.value);
    EXPECT_EQ(menu::transition_phase(m.value), 0);

    struct TypeCase {
        Value written;
        const char* read;
    };
    // Nil and the number 0 select "capture", as does that word itself; a nonzero number or another
    // word such as "fade" selects "opacity". Reading gives one of these two names, not the value
    // written.
    for (const TypeCase& c : {TypeCase{Value::of_int(0), "capture"}, TypeCase{Value::string("fade"), "opacity"},
                              TypeCase{Value::string("capture"), "capture"}, TypeCase{of_float(0.5f), "opacity"},
                              TypeCase{Value{}, "capture"}, TypeCase{Value::string(""), "opacity"}}) {
        write(vm, m, "type", c.written);
        EXPECT_EQ(read(vm, m, "type").as_string(), c.read) << c.written.to_string();
    }
    for (const char* name : {"range", "slope", "magnify_ratio", "magnify_diff", "with_black"}) {
        // The value comes back unchanged even for with_black, so the property keeps the number and
        // does not reduce it to 0 or 1.
        write(vm, m, name, of_float(0.75f));
        EXPECT_EQ(host(read(vm, m, name)), 0.75f) << name;
    }
}

TEST(MenuTransition, MembersTakeValuesOfEveryKind) {
    script::Vm vm;
    const auto other = std::make_shared<menu::Object>("MOther");
    const std::vector<Value> kinds{Value{},           Value::of_int(-5),         of_float(1e30f), of_float(-1e30f),
                                   Value::string("x"), Value::array({Value{}}), other->as_value()};
    for (const char* name : {"MColorTransition", "MCrossTransition", "MBlockTransition"}) {
        for (const Value& v : kinds) {
            const Made m = made(name);
            for (const char* member : {"period", "type", "range", "slope", "magnify_ratio", "magnify_diff", "with_black"})
                write(vm, m, member, v);
            // The three pans run on one object, and a very long period leaves the colour pan
            // unfinished after 40 steps. The next pan then starts on a transition that is still
            // running.
            for (const char* pan : {"panOut", "panOutIn", "panIn"}) {
                call_member(vm, m, pan);
                for (int i = 0; i < 40; ++i) {
                    menu::step_transition(m.value);
                    const TransitionPicture p = menu::transition_picture(m.value);
                    ASSERT_TRUE(std::isfinite(p.cover) && std::isfinite(p.page_alpha) && std::isfinite(p.page_scale))
                        << name << " " << v.to_string();
                    // The scale is 1 + cross * cross, so these limits hold as long as cross stays
                    // within 0 and 1 whatever was written to the members.
                    EXPECT_GE(p.page_scale, 1.0f);
                    EXPECT_LE(p.page_scale, 2.0f);
                    if (p.cells) {
                        EXPECT_LE(p.cells->size(), 768u);
                    }
                }
            }
            EXPECT_TRUE(std::isfinite(host(read(vm, m, "period"))));
        }
    }
}

TEST(MenuTransition, BlockCellsCarryTheGeneratorOverButNotAcrossObjects) {
    const Made a = made("MBlockTransition");
    const Made b = made("MBlockTransition");
    a.t->pan(0);
    const auto first = a.t->cells;
    // A second pan on the same object continues its random sequence and gives other cells, while a
    // new object starts from the same seed and repeats the first list. The copy in first is needed
    // because the pan replaces the list.
    a.t->pan(2);
    EXPECT_NE(a.t->cells, first);
    b.t->pan(0);
    EXPECT_EQ(b.t->cells, first);
    EXPECT_EQ(first.size(), 768u);
    for (const float c : first) {
        EXPECT_GE(c, 1.0f);
        EXPECT_LT(c, 1.0f + 0.125f + 2.0f);
    }
}

TEST(MenuTransition, Python3ComputesTheSameBlockCells) {
    ASSERT_TRUE(require_program("python3"));
    const Made m = made("MBlockTransition");
    std::vector<float> cells;
    m.t->pan(0);
    cells = m.t->cells;
    // The second batch uses another slope and continues from the seed the first one left, so the
    // script must produce both batches in this order, as its last two arguments do.
    m.t->slope = -2.0f;
    m.t->pan(2);
    cells.insert(cells.end(), m.t->cells.begin(), m.t->cells.end());
    TempDir dir;
    const auto out = dir / "cells.txt";
    ASSERT_EQ(run_command("python3 " KELV_MENU_ACTORS_TEST_DIR "/block_cells.py 0x12345678 0.125 2.0 -2.0 > '" +
                          out.string() + "'"),
              0);
    std::istringstream in(read_file(out));
    for (std::size_t i = 0; i < cells.size(); ++i) {
        double expected = 0;
        ASSERT_TRUE(in >> expected) << i;
        EXPECT_NEAR(cells[i], expected, 1e-6) << i;
    }
    // The seed follows the cells in the output and is compared exactly. It would differ if either
    // side drew a different count of random numbers, which the tolerance on the cells could not
    // show.
    std::uint64_t seed = 0;
    ASSERT_TRUE(in >> seed);
    EXPECT_EQ(seed, m.t->seed);
}

TEST(MenuTransition, EveryFunctionAcceptsValuesThatHoldNoTransition) {
    const auto other = std::make_shared<menu::Object>("MOther");
    const auto watcher = std::make_shared<menu::Watcher>();
    for (const Value& v : {Value{}, Value::of_int(1), Value::string("MColorTransition"), other->as_value(),
                           watcher->as_value(), Value::array({})}) {
        menu::step_transition(v);
        menu::transition_page_opened(v);
        EXPECT_EQ(menu::transition_cover(v), 0.0f);
        EXPECT_EQ(menu::transition_phase(v), -1);
        const TransitionPicture p = menu::transition_picture(v);
        EXPECT_EQ(p.cover, 0.0f);
        EXPECT_EQ(p.page_alpha, 1.0f);
        EXPECT_EQ(p.page_scale, 1.0f);
        EXPECT_EQ(p.cells, nullptr);
        EXPECT_FALSE(p.cells_fresh || p.magnify || p.with_black);
        EXPECT_EQ(p.magnify_alpha, 0.0f);
        EXPECT_EQ(p.magnify_inset, 0.0f);
    }
    script::Value f, a;
    EXPECT_FALSE(menu::step_watcher(*other));
    EXPECT_FALSE(menu::watcher_call(*other, f, a));
    menu::watcher_called(*other);
    const auto t = menu::make_transition("MColorTransition");
    // A transition is a menu object but not a watcher, so the watcher functions must refuse it
    // just as they refuse a plain object, and leave f at nil.
    EXPECT_FALSE(menu::step_watcher(*t));
    EXPECT_FALSE(menu::watcher_call(*t, f, a));
    EXPECT_EQ(f.kind, Kind::nil);
    // An unknown class name makes a colour transition.
    EXPECT_EQ(menu::make_transition("MOddTransition")->kind, 0);
}

// A task that calls one sync method of the transition it gets and then returns.
Value sync_function(menu::Runtime& rt, const std::string& sync) {
    // The function pushes its argument, fetches the named sync method from it, calls that with no
    // arguments and drops the result. Running the script defines the function, so it can then be
    // found by name under the root.
    const std::string image = assemble_adch("FUNCTION_DEFINE waiter_" + sync + "(t)\n"
                                            "  VARIABLE_PUSH t 0\n  EVAL\n  ATTRIBUTE_PUSH " + sync +
                                            "\n  CALL 0\n  POP\nend\n");
    const auto script = script::Script::parse(std::span(reinterpret_cast<const std::uint8_t*>(image.data()), image.size()));
    rt.vm().run(script.code);
    return rt.vm().root->find("waiter_" + sync)->value;
}

// The update after which the task ended, or -1 within `frames`.
int ended_after(menu::Runtime& rt, const Value& function, const Value& transition, int frames) {
    bool done = false;
    rt.run(function, {transition}, "waiter", [&](const Value&) { done = true; });
    // Lets the task run before the first update, so a sync that does not wait is reported as 0. A
    // result of n means the task ended after n updates.
    rt.pump();
    for (int frame = 0; frame <= frames; ++frame) {
        if (done) return frame;
        rt.update();
    }
    return -1;
}

TEST(MenuTransitionSync, ScriptTasksWaitForThePhaseToPass) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    auto context = give_render_context(*rt);
    struct Case {
        const char* sync;
        int pan;
        int steps_before;
        int ended;
    };
    // Colour: phase 0 for 15 steps, 1 at the 16th; out-in falls from the 17th to the 33rd.
    for (const Case& c : {Case{"syncOut", 0, 0, 16}, Case{"syncOut", 1, 0, 0}, Case{"syncWait", 0, 0, 0},
                          Case{"syncWait", 0, 15, 0}, Case{"syncWait", 0, 16, 1}, Case{"syncIn", 2, 16, 17}, Case{"syncIn", 1, 0, 17},
                          Case{"syncIn", 2, 0, 0}}) {
        const Made m = made("MColorTransition");
        // The runtime steps the transition held in this attribute, so without this line the
        // updates would leave the phase as it is and a waiting task would not end.
        context->set("transition", m.value);
        m.t->pan(c.pan);
        for (int i = 0; i < c.steps_before; ++i) rt->update();
        EXPECT_EQ(ended_after(*rt, sync_function(*rt, c.sync), m.value, 40), c.ended)
            << c.sync << " pan " << c.pan << " after " << c.steps_before;
    }
    // A transition that is not running, and a call outside a task, return at once.
    const Made idle = made("MColorTransition");
    EXPECT_EQ(ended_after(*rt, sync_function(*rt, "syncIn"), idle.value, 5), 0);
    const Made held = made("MColorTransition");
    held.t->pan(0);
    // The transition is in phase 0, where syncOut would hold a task back. Called directly there is
    // no task to suspend, so the call has to return, with no current task left behind.
    rt->vm().call(sync_function(*rt, "syncOut"), std::vector<Value>{held.value});
    EXPECT_EQ(rt->vm().current, nullptr);
}

TEST(MenuTransitionRuntime, TheRuntimeStepsTheAttributeAndOpeningAPageUncovers) {
    RuntimeKit kit;
    LayoutWidget first("RootWindow"), second("RootWindow");
    first.set("name", std::string("First"));
    second.set("name", std::string("Second"));
    kit.add_project("p", layout_root("Root", {first, second}));
    auto rt = kit.runtime();
    auto context = give_render_context(*rt);
    rt->start_project("p", "");
    const Made m = made("MColorTransition");
    context->set("transition", m.value);
    m.t->pan(0);
    // Fifteen updates cover, the sixteenth enters phase 1 and the seventeenth ends the pan. The
    // screen stays black after that until a page is opened.
    for (int i = 0; i < 17; ++i) rt->update();
    EXPECT_EQ(rt->fade_cover(), 1.0f);
    EXPECT_EQ(menu::transition_phase(m.value), -1);
    rt->open_page(rt->root()->child("Second"), true);
    EXPECT_EQ(rt->fade_cover(), 0.0f);
    // A transition kept elsewhere stays frozen.
    const Made kept = made("MColorTransition");
    kept.t->pan(0);
    // One update would raise the cover to 1/15 if this transition were stepped; the context still
    // holds the earlier one, so it stays at 0.
    rt->update();
    EXPECT_EQ(kept.t->cover, 0.0f);
}

} // namespace
} // namespace kelv::test
