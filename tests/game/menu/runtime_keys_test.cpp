/*
 * Follows a key from the pad or a key call through the event queue to the scripts' handlers and
 * the runtime's own reaction. A press goes to the focused widget and then to its parents until a
 * handler returns a non-zero number; if none does, the runtime moves the focus or runs the
 * activate or cancel handlers. A release runs its own chain with no such reaction. The tests
 * generate small handlers that write to a shared log, so the log shows who got the key and in
 * which order. Nothing runs before update().
 */
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/case_name.h"
#include "tests/support/menu_runtime_kit.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace kelv::test {
namespace {

using menu::Key;
using menu::Runtime;
using script::Value;

// of_float takes the bits of the number, not the number, hence the cast. This also keeps the sign
// of -0.0.
Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }

// A handler `name`(c, e, w) of the widget at `path` (names as MODULE_DEFINE takes them)
// that records "<tag> <e.keysym>", then runs `extra` and returns what `result` pushes.
std::string handler(const std::string& path, const std::string& name, const std::string& tag,
                    const std::string& result = "NIL_CONST", const std::string& extra = {}) {
    // `extra` comes after the recording, so a handler that changes the keysym still logs the one
    // it was given. `result` comes last because the value taken by the closing POP is what the
    // handler returns.
    return "MODULE_DEFINE " + path + " x\nFUNCTION_DEFINE " + name +
           "(c, e, w)\n"
           "  VARIABLE_PUSH main record 3\n  EVAL\n  STRING_CONST \"" + tag +
           "\"\n"
           "  VARIABLE_PUSH e 1\n  EVAL\n  ATTRIBUTE_PUSH keysym\n  EVAL\n  CALL 2\n  POP\n" +
           extra + "  " + result + "\n  POP\nend\nSET_STATE 0\n";
}

// A handler that records "<tag> <class of e> <e.widget>".
std::string event_handler(const std::string& path, const std::string& name, const std::string& tag,
                          const std::string& result = "NIL_CONST") {
    // Passes three values to the recorder: the tag, the event itself and its widget. The log
    // therefore shows which class of event arrived and which widget it names.
    return "MODULE_DEFINE " + path + " x\nFUNCTION_DEFINE " + name +
           "(c, e, w)\n"
           "  VARIABLE_PUSH main record 3\n  EVAL\n  STRING_CONST \"" + tag +
           "\"\n"
           "  VARIABLE_PUSH e 1\n  EVAL\n  VARIABLE_PUSH e 1\n  EVAL\n  ATTRIBUTE_PUSH widget\n  EVAL\n  CALL 3\n"
           "  POP\n  " + result + "\n  POP\nend\nSET_STATE 0\n";
}

// 65364 is the keysym of down, so a handler with this part turns whatever key it got into down.
const std::string kSetDown = "  VARIABLE_PUSH e 1\n  EVAL\n  ATTRIBUTE_PUSH keysym\n  INT_CONST 65364\n  ASSIGN\n  POP\n";

// Page "P" holding a window "W" with the buttons A, B and C in a column.
LayoutWidget column_page() {
    // The buttons stand at y = 0, 20 and 40, so up and down move between them one step at a time.
    LayoutWidget window("Window");
    window.set("name", std::string("W"))
        .set("geometry", "rect", {"0", "0", "100", "100"})
        .child(layout_button("A", 0, 0, 10, 10))
        .child(layout_button("B", 0, 20, 10, 10))
        .child(layout_button("C", 0, 40, 10, 10));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(window);
    return page;
}

// A page without anything that takes the focus.
LayoutWidget bare_page() {
    // The window has no children, so opening this page leaves the runtime without a focused
    // widget.
    LayoutWidget window("Window");
    window.set("name", std::string("W"));
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(window);
    return page;
}

// Runs one page named "P" and logs what its handlers record. The recorder writes straight into
// `log`, so the kit has to stay where it is once started.
struct KeyKit {
    RuntimeKit disc;
    std::unique_ptr<Runtime> rt;
    std::vector<std::string> log;

    Runtime& start(const LayoutWidget& page, const std::string& listing) {
        disc.add_project("p", layout_root("Root", {page}), listing);
        rt = disc.runtime();
        // The recorder comes before start_project() so that handlers run by the opening can find
        // it.
        define_recorder(*rt, "record", log);
        rt->start_project("p", "");
        // Runs the events that opening the page queued. Clearing the log afterwards leaves each
        // test with the entries of its own keys.
        rt->update();
        log.clear();
        return *rt;
    }
    // "P" and "W" name the page and its window; any other name is looked up among the window's
    // children. `rt` must have been started.
    std::shared_ptr<menu::LiveWidget> widget(const std::string& name) const {
        auto page = rt->root()->child("P");
        if (name == "P") return page;
        if (name == "W") return page->child("W");
        return page->child("W")->child(name);
    }
    void focus(const std::string& name) { rt->set_focus(*widget("P"), widget(name)); }
    std::string focused() const { return rt->focused() ? rt->focused()->name : std::string("none"); }
    // Queues a press, as false means not released, and then runs its handlers with update().
    void press(Key k) {
        rt->key(k, false);
        rt->update();
    }
};

TEST(MenuKeys, TheTableHoldsTheFourteenKeys) {
    const std::vector<std::pair<std::string, std::int32_t>> expected = {
        {"up", 65362},    {"down", 65364}, {"left", 65361}, {"right", 65363}, {"accept", 65293},
        {"cancel", 65307}, {"start", 65421}, {"select", 65379}, {"l1", 65480}, {"r1", 65490},
        {"l2", 65481},    {"r2", 65491},   {"square", 65535}, {"triangle", 65299}};
    ASSERT_EQ(menu::kKeys.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        // The index is cast to a Key, so the expected list has to follow the order of the enum.
        const auto k = static_cast<Key>(i);
        EXPECT_EQ(menu::key_name(k), expected[i].first);
        EXPECT_EQ(menu::keysym(k), expected[i].second);
        EXPECT_EQ(menu::key_by_name(expected[i].first), k);
        EXPECT_EQ(menu::key_of_code(expected[i].second), k);
    }
    // 14 is the first number past the table. Numbers outside it, negative ones included, give
    // keysym 0 and the name "?" instead of reading beyond the table.
    for (const int outside : {14, -1, 1000}) {
        EXPECT_EQ(menu::keysym(static_cast<Key>(outside)), 0);
        EXPECT_EQ(menu::key_name(static_cast<Key>(outside)), "?");
    }
    // "cross" is a second name for accept, and works in this direction only: key_name() gives
    // "accept".
    EXPECT_EQ(menu::key_by_name("cross"), Key::accept);
    // Names must match exactly, so capitals or a trailing space are refused. Even "?" does not
    // lead back to a key.
    for (const char* name : {"Accept", "", "?", "cross ", "UP"}) EXPECT_EQ(menu::key_by_name(name), std::nullopt) << name;
    EXPECT_EQ(menu::key_of_code(0), std::nullopt);
}

// Picks the key events, which have kind 0, out of the queue and keeps the key and whether it was a
// release.
std::vector<std::pair<Key, bool>> queued_keys(const Runtime& rt) {
    std::vector<std::pair<Key, bool>> out;
    for (const auto& e : rt.events())
        if (e.kind == 0) out.emplace_back(e.key, e.released);
    return out;
}

// Holding a button over four frames queues nothing through set_pad(). The release is queued in the
// frame where the bit goes away, and a further frame without it adds no second one.
TEST(MenuPad, AHeldButtonQueuesOneReleaseInTheFrameItIsLetGo) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    for (int frame = 0; frame < 4; ++frame) {
        rt->set_pad({0x0001, {}});
        EXPECT_TRUE(rt->events().empty()) << frame;
    }
    rt->set_pad({0, {}});
    EXPECT_EQ(queued_keys(*rt), (std::vector<std::pair<Key, bool>>{{Key::up, true}}));
    rt->clear_events();
    rt->set_pad({0, {}});
    EXPECT_TRUE(rt->events().empty());

    // Thirteen bits are let go at once and twelve releases follow in a fixed order. Cancel appears
    // twice, so releases are queued per bit and not merged per key.
    rt->set_pad({0x5FDF, {}});
    rt->set_pad({0, {}});
    EXPECT_EQ(queued_keys(*rt), (std::vector<std::pair<Key, bool>>{{Key::up, true},
                                                                   {Key::down, true},
                                                                   {Key::left, true},
                                                                   {Key::right, true},
                                                                   {Key::l1, true},
                                                                   {Key::l2, true},
                                                                   {Key::r1, true},
                                                                   {Key::r2, true},
                                                                   {Key::accept, true},
                                                                   {Key::cancel, true},
                                                                   {Key::cancel, true},
                                                                   {Key::start, true}}));
    EXPECT_EQ(rt->last_key_frame(), 0u);
}

// Keys are refused only when event_mask is a number equal to zero, which includes -0.0. NaN, nil
// and even the text "0" let them through.
TEST(MenuPad, EventMaskZeroRefusesKeysButKeepsThePad) {
    struct Mask {
        const char* name;
        Value value;
        bool taken;
    };
    const std::vector<Mask> masks = {
        {"integer_0", Value::of_int(0), false},          {"float_0", float_value(0.0f), false},
        {"float_minus_0", float_value(-0.0f), false},    {"integer_1", Value::of_int(1), true},
        {"float_half", float_value(0.5f), true},         {"float_nan", Value::of_float(0x7FC00000u), true},
        {"text_0", Value::string("0"), true},            {"nil", Value{}, true},
    };
    for (const auto& m : masks) {
        RuntimeKit kit;
        auto rt = kit.runtime();
        menu::object_of(rt->render_context())->set("event_mask", m.value);
        EXPECT_EQ(rt->keys_taken(), m.taken) << m.name;
        rt->set_frame(7);
        rt->key(Key::accept, false);
        // The 0x0010 button goes down here and up in the next call, so where keys are taken its
        // release is the second event, after the accept press.
        rt->set_pad({0x0010, {0.25f, 0, 0, 0}});
        rt->set_pad({0, {0.5f, 0, 0, 0}});
        EXPECT_EQ(rt->last_key_frame(), m.taken ? 7u : 0u) << m.name;
        EXPECT_EQ(rt->events().size(), m.taken ? 2u : 0u) << m.name;
        // Even with the keys refused, the pad and the previous pad are kept up to date. Otherwise
        // lifting the mask later would compare against an old state.
        EXPECT_EQ(rt->pad().channels[0], 0.5f);
        EXPECT_EQ(rt->last_pad().channels[0], 0.25f);
        EXPECT_EQ(rt->last_pad().buttons, 0x0010u);
    }
}

// Sends a press and a release of all fourteen keys with no page to take them. The queue must be
// emptied without starting a script or adding a note.
TEST(MenuKeyChain, AKeyWithNoPageOpenDoesNothing) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    for (int k = 0; k < 14; ++k) {
        rt->key(static_cast<Key>(k), false);
        rt->queue_event(Runtime::Event{0, static_cast<Key>(k), true});
    }
    const auto notes = rt->notes();
    rt->update();
    EXPECT_TRUE(rt->events().empty());
    EXPECT_TRUE(rt->running().empty());
    EXPECT_EQ(rt->notes(), notes);
}

// A key pressed with nothing focused: which edition is running, the key, and the full log expected
// from the page's handlers.
struct BareCase {
    std::string name;
    bool forelap;
    Key key;
    std::vector<std::string> log;
};

class MenuKeyWithoutFocus : public ::testing::TestWithParam<BareCase> {};

TEST_P(MenuKeyWithoutFocus, GoesToThePageAlone) {
    const BareCase& c = GetParam();
    KeyKit k;
    // The config must be in place before the start, as the edition is probed once and then
    // remembered. Alone, without the main config, it means forelap.
    if (c.forelap) k.disc.files.add("config/config-forelap.adc", "forelap");
    Runtime& rt = k.start(bare_page(), handler("Root P", "onKeyPress", "P") +
                                           event_handler("Root P", "onCancel", "P cancel") +
                                           event_handler("Root P", "onActivate", "P activate"));
    // Makes sure that the page really has no focus, as a focused widget would take the key first.
    ASSERT_EQ(rt.focused(), nullptr);
    ASSERT_EQ(rt.is_forelap(), c.forelap);
    k.press(c.key);
    EXPECT_EQ(k.log, c.log);
}

// Cancel reaches onCancel in both editions. Accept and start turn into an activate event for the
// page under forelap alone, and square stays a plain key press.
INSTANTIATE_TEST_SUITE_P(
    Keys, MenuKeyWithoutFocus,
    ::testing::Values(BareCase{"full_cancel", false, Key::cancel, {"P 65307", "P cancel <MCancelEvent> <RootWindow Root::P>"}},
                      BareCase{"full_accept", false, Key::accept, {"P 65293"}},
                      BareCase{"full_start", false, Key::start, {"P 65421"}},
                      BareCase{"forelap_cancel", true, Key::cancel, {"P 65307", "P cancel <MCancelEvent> <RootWindow Root::P>"}},
                      BareCase{"forelap_accept", true, Key::accept, {"P 65293", "P activate <MActivateEvent> <RootWindow Root::P>"}},
                      BareCase{"forelap_start", true, Key::start, {"P 65421", "P activate <MActivateEvent> <RootWindow Root::P>"}},
                      BareCase{"forelap_square", true, Key::square, {"P 65535"}}),
    [](const auto& info) { return case_name(info.param.name); });

// What A's handler returns, written as the instruction that pushes it, and the log that must
// follow.
struct ResultCase {
    std::string name;
    std::string result;
    std::vector<std::string> log;
};

class MenuKeyHandlerResult : public ::testing::TestWithParam<ResultCase> {};

// Square leads to no activate or cancel event, so the log holds nothing but the three key
// handlers.
TEST_P(MenuKeyHandlerResult, StopsTheKeyOrPassesItOn) {
    const ResultCase& c = GetParam();
    KeyKit k;
    k.start(column_page(), handler("Root P W A", "onKeyPress", "A", c.result) + handler("Root P W", "onKeyPress", "W") +
                               handler("Root P", "onKeyPress", "P"));
    ASSERT_EQ(k.focused(), "A");
    k.press(Key::square);
    EXPECT_EQ(k.log, c.log);
}

// The log when A lets the key pass: the focused button first, then its window, then the page.
const std::vector<std::string> kWholeChain = {"A 65535", "W 65535", "P 65535"};

// Any non-zero number claims the key, negative and fractional ones too. Zero, nil and text let it
// pass, and the text "1" is not read as a number.
INSTANTIATE_TEST_SUITE_P(Results, MenuKeyHandlerResult,
                         ::testing::Values(ResultCase{"one", "INT_CONST 1", {"A 65535"}},
                                           ResultCase{"minus_one", "INT_CONST -1", {"A 65535"}},
                                           ResultCase{"float_half", "FLOAT_CONST 0.5", {"A 65535"}},
                                           ResultCase{"zero", "INT_CONST 0", kWholeChain},
                                           ResultCase{"float_zero", "FLOAT_CONST 0", kWholeChain},
                                           ResultCase{"nil", "NIL_CONST", kWholeChain},
                                           ResultCase{"text", "STRING_CONST \"1\"", kWholeChain}),
                         [](const auto& info) { return case_name(info.param.name); });

// The first half is the plain case: up moves from B to A. In the second, B's handler changes the
// event, and both the later handlers and the final move use the new keysym, so the focus goes to
// C.
TEST(MenuKeyChain, AHandlerThatSetsKeysymTurnsUpIntoDown) {
    {
        KeyKit k;
        k.start(column_page(), handler("Root P", "onKeyPress", "P"));
        k.focus("B");
        k.press(Key::up);
        EXPECT_EQ(k.log, std::vector<std::string>{"P 65362"});
        EXPECT_EQ(k.focused(), "A");
    }
    KeyKit k;
    k.start(column_page(), handler("Root P W B", "onKeyPress", "B", "INT_CONST 0", kSetDown) +
                               handler("Root P W", "onKeyPress", "W") + handler("Root P", "onKeyPress", "P"));
    k.focus("B");
    k.press(Key::up);
    EXPECT_EQ(k.log, (std::vector<std::string>{"B 65362", "W 65364", "P 65364"}));
    EXPECT_EQ(k.focused(), "C");
}

TEST(MenuKeyChain, AWaitingHandlerContinuesTheChainInALaterPump) {
    KeyKit k;
    bool ready = false;
    // Set up without KeyKit::start, because `hold` has to be defined as well before the project
    // starts.
    k.disc.add_project("p", layout_root("Root", {column_page()}),
                       handler("Root P W A", "onKeyPress", "A", "INT_CONST 0",
                               "  VARIABLE_PUSH main hold 4\n  EVAL\n  CALL 0\n  POP\n") +
                           handler("Root P", "onKeyPress", "P"));
    k.rt = k.disc.runtime();
    define_recorder(*k.rt, "record", k.log);
    k.rt->vm().root->define("hold", k.rt->vm().native("hold", [&](script::Vm& vm, const Value&, std::span<const Value>) {
        // Suspends the calling script until the condition is true. `ready` is held by reference,
        // so the test decides when that happens.
        vm.wait([&] { return ready; });
        return Value{};
    }));
    k.rt->start_project("p", "");
    k.rt->update();
    k.log.clear();
    k.press(Key::down);
    // A second update with the condition still false must neither repeat A's handler nor go on to
    // the page. The focus waits too, because the move comes after the whole chain.
    k.rt->update();
    EXPECT_EQ(k.log, std::vector<std::string>{"A 65364"});
    EXPECT_EQ(k.focused(), "A");
    ready = true;
    // The chain picks up where it stopped: A is not logged again, P gets the key, and only then
    // does the focus move to B.
    k.rt->update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"A 65364", "P 65364"}));
    EXPECT_EQ(k.focused(), "B");
}

// The list box takes the focus but has no onKeyPress in the script, so the key has to reach the
// page, and to do so once.
TEST(MenuKeyChain, AListBoxWithoutAHandlerPassesTheKeyToItsParent) {
    LayoutWidget list("ListBox");
    list.set("name", std::string("L")).set("geometry", "rect", {"0", "0", "50", "50"});
    LayoutWidget page("RootWindow");
    page.set("name", std::string("P")).child(list);
    KeyKit k;
    Runtime& rt = k.start(page, handler("Root P", "onKeyPress", "P"));
    // The focus is set directly, as KeyKit::focus would look for "L" inside a window "W", which
    // this page does not have.
    rt.set_focus(*rt.pages().back(), rt.pages().back()->child("L"));
    ASSERT_EQ(k.focused(), "L");
    k.press(Key::square);
    EXPECT_EQ(k.log, std::vector<std::string>{"P 65535"});
}

TEST(MenuKeyChain, AReleaseRunsOnlyTheReleaseChain) {
    KeyKit k;
    Runtime& rt = k.start(column_page(), handler("Root P W A", "onKeyRelease", "A release") +
                                             handler("Root P W A", "onKeyPress", "A press") +
                                             handler("Root P", "onKeyRelease", "P release") +
                                             event_handler("Root P", "onCancel", "P cancel"));
    // 0x0012 holds down and cancel together, and both are let go in the next call. Each release
    // runs from A to the page before the next one starts.
    rt.set_pad({0x0012, {}});
    rt.set_pad({0, {}});
    rt.update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"A release 65364", "P release 65364", "A release 65307",
                                               "P release 65307"}));
    // A release neither moves the focus nor calls onCancel, which the log above would show.
    EXPECT_EQ(k.focused(), "A");
}

// No widget here has a key handler, so the press goes unclaimed and becomes an activate or cancel
// event. That event climbs from the focused button in the same way, and a handler returning 1 ends
// it: P stops accept before Root, and A stops cancel before P.
TEST(MenuKeyChain, AnUnclaimedAcceptOrCancelRunsUpTheFocusedChain) {
    KeyKit k;
    k.start(column_page(), event_handler("Root P W", "onActivate", "W activate") +
                               event_handler("Root P", "onActivate", "P activate", "INT_CONST 1") +
                               event_handler("Root", "onActivate", "Root activate") +
                               event_handler("Root P W A", "onCancel", "A cancel", "INT_CONST 1") +
                               event_handler("Root P", "onCancel", "P cancel"));
    k.press(Key::accept);
    // The event keeps naming the focused button A, whichever widget is handling it.
    EXPECT_EQ(k.log, (std::vector<std::string>{"W activate <MActivateEvent> <Button Root::P::W::A>",
                                               "P activate <MActivateEvent> <Button Root::P::W::A>"}));
    k.log.clear();
    k.press(Key::cancel);
    EXPECT_EQ(k.log, std::vector<std::string>{"A cancel <MCancelEvent> <Button Root::P::W::A>"});
}

// Scripts can build key events with any value as the keysym. Here 65293.7 is cut to 65293 and
// counts as accept, where rounding would give 65294. NaN, infinity, 3e9, which is beyond
// 2147483648, text and nil must be taken as no key at all.
TEST(MenuKeyChain, KeyEventObjectsReadTheirKeysymSafely) {
    struct Sym {
        const char* name;
        Value value;
        std::vector<std::string> log;
    };
    const std::vector<std::string> accepted = {"W activate <MActivateEvent> <Button Root::P::W::A>"};
    const std::vector<Sym> syms = {
        {"float_65293_7", float_value(65293.7f), accepted},
        {"integer", Value::of_int(65293), accepted},
        {"nan", Value::of_float(0x7FC00000u), {}},
        {"infinity", float_value(std::numeric_limits<float>::infinity()), {}},
        {"beyond_2_31", float_value(3e9f), {}},
        {"text", Value::string("65293"), {}},
        {"nil", Value{}, {}},
    };
    for (const auto& s : syms) {
        KeyKit k;
        k.start(column_page(), event_handler("Root P W", "onActivate", "W activate"));
        // Loads the module that defines the event classes. Without it the lookup in the next
        // statement would have nothing to read a value from.
        k.rt->vm().require("menu");
        const Value made = k.rt->vm().call(k.rt->vm().root->find("MKeyPressEvent")->value,
                                          std::vector<Value>{k.rt->render_context(), k.widget("B")->as_value(), s.value});
        k.rt->push_event(made);
        k.rt->update();
        EXPECT_EQ(k.log, s.log) << s.name; // the focused widget takes the activate event
    }
    KeyKit k;
    k.start(column_page(), handler("Root P W B", "onKeyRelease", "B release") + handler("Root P", "onKeyRelease", "P release"));
    k.rt->vm().require("menu");
    // This release names B while the focus is on A, and the log shows that its chain starts at B,
    // the widget in the event.
    k.rt->push_event(k.rt->vm().call(k.rt->vm().root->find("MKeyReleaseEvent")->value,
                                    std::vector<Value>{k.rt->render_context(), k.widget("B")->as_value(),
                                                       Value::of_int(65307)}));
    // An event object without any keysym or widget set. Pumping it must leave the log as it is.
    auto missing = std::make_shared<menu::Object>("MKeyPressEvent");
    k.rt->push_event(missing->as_value());
    k.rt->update();
    EXPECT_EQ(k.log, (std::vector<std::string>{"B release 65307", "P release 65307"}));
}

// A's handler closes its own page or finishes the project's run while the key is still on its way.
// The chain must keep its widgets alive, since W and P still get the key after the page has left
// the list.
TEST(MenuKeyChain, AChainSurvivesItsPageClosingMidway) {
    const std::string close_page = "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH closePage\n  CALL 0\n  POP\n";
    const std::string finish = "  VARIABLE_PUSH c 0\n  EVAL\n  ATTRIBUTE_PUSH finish\n  CALL 0\n  POP\n";
    for (const auto& [name, extra] : {std::pair{"close", close_page}, std::pair{"finish", finish}}) {
        KeyKit k;
        Runtime& rt = k.start(column_page(), handler("Root P W A", "onKeyPress", "A", "INT_CONST 0", extra) +
                                                 handler("Root P W", "onKeyPress", "W") +
                                                 handler("Root P", "onKeyPress", "P"));
        k.press(Key::down);
        EXPECT_EQ(k.log, (std::vector<std::string>{"A 65364", "W 65364", "P 65364"})) << name;
        EXPECT_TRUE(rt.pages().empty()) << name;
        // One more update after the page is gone shows that nothing left over from the chain makes
        // it throw.
        EXPECT_NO_THROW(rt.update());
    }
}

// The handler logs the key and then calls the integer 5. The error ends the whole key: the page
// does not get it and the focus does not move.
TEST(MenuKeyChain, ScriptErrorsInAHandlerEndTheKey) {
    KeyKit k;
    Runtime& rt = k.start(column_page(), handler("Root P W A", "onKeyPress", "A", "INT_CONST 0",
                                                 "  INT_CONST 5\n  CALL 0\n  POP\n") +
                                             handler("Root P", "onKeyPress", "P"));
    k.press(Key::down);
    EXPECT_EQ(k.log, std::vector<std::string>{"A 65364"});
    EXPECT_EQ(k.focused(), "A");
    // Checks only the start of the note, which names the widget's path and the handler that
    // failed.
    EXPECT_EQ(rt.notes().back().rfind("script error in Root::P::W::A::onKeyPress: ", 0), 0u) << rt.notes().back();
}

TEST(MenuKeyChain, TracedKeysAreNoted) {
    KeyKit k;
    Runtime& rt = k.start(column_page(), {});
    rt.set_trace_calls(true);
    // 20 lies outside the key table, so the trace has to use the name "?" for it instead of
    // reading past the end.
    rt.queue_event(Runtime::Event{0, static_cast<Key>(20)});
    rt.key(Key::triangle, false);
    rt.update();
    // Starting the project leaves notes of its own, so just the last two are compared, in the
    // order the keys were queued.
    const std::vector<std::string> tail(rt.notes().end() - 2, rt.notes().end());
    EXPECT_EQ(tail, (std::vector<std::string>{"key ?", "key triangle"}));
}

} // namespace
} // namespace kelv::test
