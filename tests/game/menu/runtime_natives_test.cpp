/*
 * Drives the natives that menu scripts call and checks their answers, both straight from C++ and
 * through small assembled listings. Most tests build a runtime from a kit, fetch a native as an
 * attribute of the render context, call it, and compare the result as text. Page and pack tests
 * share a kit that starts a four-page project first, because those natives work on the current
 * project and its stack of open pages. Scripts report back through a recorder function that
 * appends a line to a log, so the recorder has to be defined before they call it. The last test
 * runs the same path from a disc image, where boot queues events and a later update delivers them.
 */
#include "engine/vfs/vfs.h"
#include "game/disc/disc.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu_game/menu_libraries.h"
#include "game/menu_widgets/widgets.h"
#include "game/script/vm.h"
#include "tests/support/adch_assembler.h"
#include "tests/support/game_disc.h"
#include "tests/support/gpb_builder.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/spec_files.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>

namespace kelv::test {
namespace {

using menu::Key;
using menu::Runtime;
using script::Kind;
using script::Value;

Value float_value(float f) { return Value::of_float(std::bit_cast<std::uint32_t>(f)); }
const Value kNaN = Value::of_float(0x7FC00000u);

// Looks the method up on the render context at the time of the call and passes the arguments on
// unchanged, so a test can give too few, too many or the wrong kinds, just as a script could.
Value call(Runtime& rt, const std::string& method, std::vector<Value> args = {}) {
    return rt.vm().call(rt.vm().attribute(rt.render_context(), method), args);
}

// Puts the kind in front of numbers so that a comparison tells integer 1 ("int 1") from float 1
// ("float 1.000000"). Other kinds get no prefix, which means a string holding "nil" would read the
// same as a real nil.
std::string shown(const Value& v) {
    switch (v.kind) {
    case Kind::nil: return "nil";
    case Kind::integer: return "int " + v.to_string();
    case Kind::floating: return "float " + v.to_string();
    default: return v.to_string();
    }
}

// Classes expected to start with no members of their own and to give an object when called.
// MMovieFace is left out because it carries natives as members, and MManager and the event
// constructors because they are plain functions. Adding a name here also means changing the count
// checked in the test below.
const std::vector<std::string> kClasses = {
    "MBlurFace",       "MButton",          "MCarFace",           "MColorChipFace", "MColorFace",     "MColorWindow",
    "MComposite",      "MEyetoyFace",      "MFBox",              "MFlashFace",     "MFrameImageFace", "MGraphFace",
    "MHBox",           "MImageFace",       "MInputNumberFace",   "MInputTextFace", "MListBox",       "MLoggerFace",
    "MMBox",           "MModelFace",       "MOptionMenu",        "MPhotoMapWindow", "MPhotoRenderFace", "MPhotoViewFace",
    "MProgressFace",   "MProject",         "MRaceCourseMapFace", "MRootWindow",    "MScaleBar",      "MSceneViewFace",
    "MScrollArrow",    "MScrollBase",      "MScrollBox",         "MScrollPinch",   "MScrollWindow",  "MScrollable",
    "MSelectBar",      "MSelectBox",       "MSlideShowFace",     "MSliderBar",     "MTextBoxFace",   "MTextFace",
    "MToolTipFace",    "MVBox",            "MVirtualFace",       "MWidget"};

TEST(MenuNatives, RequiringMenuDefinesTheClassesInTheRequiringModule) {
    RuntimeKit kit;
    // Both requires stand inside the Sub module, before SET_STATE closes it. That is what lets the
    // test tell "defined in the requiring module" from "defined at the root".
    kit.add_main("MODULE_DEFINE Sub x\nSTRING_CONST \"menu\"\nREQUIRE\nSTRING_CONST \"vx4app\"\nREQUIRE\nSET_STATE 0\n");
    auto rt = kit.runtime();
    rt->boot();
    EXPECT_EQ(rt->notes(), std::deque<std::string>{});
    auto* sub = script::heap_as<script::Module>(rt->vm().root->find("Sub")->value);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->stub_missing, 1);
    ASSERT_EQ(kClasses.size(), 46u);
    for (const char* name : {"MScriptEvent", "MFunctionEvent", "MKeyPressEvent", "MKeyReleaseEvent",
                                    "MActivateEvent", "MKeyEvent", "MManager", "MScriptWatcher"}) {
        const auto v = sub->find(name);
        ASSERT_NE(v, nullptr) << name;
        EXPECT_EQ(v->value.kind, Kind::function) << name;
    }
    for (const std::string& name : kClasses) {
        const auto v = sub->find(name);
        ASSERT_NE(v, nullptr) << name;
        auto* cls = script::heap_as<script::Module>(v->value);
        ASSERT_NE(cls, nullptr) << name;
        EXPECT_EQ(cls->is_class, 1) << name;
        EXPECT_TRUE(cls->members.empty()) << name;
        EXPECT_EQ(rt->vm().call(v->value).kind, Kind::object) << name;
    }
    // The other half of the placement rule: had the provider ignored the requiring module, the
    // name would turn up here as well.
    EXPECT_EQ(rt->vm().root->find("MManager"), nullptr);

    const Value manager = rt->vm().call(sub->find("MManager")->value);
    EXPECT_EQ(menu::object_of(manager)->class_name, "MManager");
    // These methods take an argument and answer nil. An integer is passed even where a name
    // suggests some other kind, so the call must also cope with that.
    for (const char* method : {"registerClass", "registerPrototype", "registerPrototypes", "finishProject",
                               "loadPrototype", "loadWidget", "getPrototype"})
        EXPECT_EQ(rt->vm().call(rt->vm().attribute(manager, method), std::vector<Value>{Value::of_int(1)}).kind, Kind::nil)
            << method;
    // Comparing heap pointers checks identity: the manager has to hand out the runtime's own
    // context, not an equal copy, or events pushed through it would land elsewhere.
    EXPECT_EQ(rt->vm().call(rt->vm().attribute(manager, "getUpdateContext")).heap, rt->update_context().heap);

    const Value movie = sub->find("MMovieFace")->value;
    for (const char* method : {"initialize", "terminate", "preload", "loadIpic", "asyncSound", "setPause"})
        EXPECT_EQ(rt->vm().call(rt->vm().attribute(movie, method)).kind, Kind::nil) << method;
    // The switch follows the truth of the first argument, and a missing argument counts as false.
    // The calls alternate between on and off, so each check needs a real change and can't pass on
    // the value left by the one before.
    const Value expand = rt->vm().attribute(movie, "expandAlpha");
    rt->vm().call(expand, std::vector<Value>{Value::of_int(1)});
    EXPECT_TRUE(rt->expand_alpha());
    rt->vm().call(expand);
    EXPECT_FALSE(rt->expand_alpha());
    rt->vm().call(expand, std::vector<Value>{float_value(1.5f)});
    EXPECT_TRUE(rt->expand_alpha());
    rt->vm().call(expand, std::vector<Value>{float_value(0.5f)}); // truth of a script float: at least 1
    EXPECT_FALSE(rt->expand_alpha());

    // Each require runs the provider again; "vx4app" loads nothing.
    const auto before = sub->find("MManager")->value.heap;
    // The count is taken before both requires. The first is given Sub as its module and the second
    // loads nothing, so neither may add a name to the root.
    const std::size_t members = rt->vm().root->members.size();
    rt->vm().require("menu", sub->shared());
    EXPECT_NE(sub->find("MManager")->value.heap, before);
    EXPECT_NO_THROW(rt->vm().require("vx4app"));
    EXPECT_EQ(rt->vm().root->members.size(), members);
}

TEST(MenuNatives, TheEventConstructorsFillTheirMembers) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // With no module given, the definitions go to the root, which is where the helper below looks
    // them up.
    rt->vm().require("menu");
    const auto make = [&](const char* name, std::vector<Value> args) {
        return rt->vm().call(rt->vm().root->find(name)->value, args);
    };
    const auto member = [&](const Value& object, const char* name) { return shown(menu::object_of(object)->get(name)); };
    // Three arguments leave out the fourth, the argument list, so "args" has to read as nil. The
    // function name is the third argument, which is why "f" is expected and not "c" or "m".
    const Value script_event = make("MScriptEvent", {Value::string("c"), Value::string("m"), Value::string("f")});
    EXPECT_EQ(menu::object_of(script_event)->class_name, "MScriptEvent");
    EXPECT_EQ(member(script_event, "function"), "f");
    EXPECT_EQ(member(script_event, "args"), "nil");
    // The first argument is the function and the rest are gathered into an array: "f", 1, 2 gives
    // an array of two. The call without arguments further down must still produce an event object.
    const Value function_event = make("MFunctionEvent", {Value::string("f"), Value::of_int(1), Value::of_int(2)});
    EXPECT_EQ(menu::object_of(function_event)->get("args").items()->size(), 2u);
    EXPECT_EQ(make("MFunctionEvent", {}).kind, Kind::object);
    for (const char* name : {"MKeyPressEvent", "MKeyReleaseEvent", "MActivateEvent"}) {
        const Value e = make(name, {});
        EXPECT_EQ(menu::object_of(e)->class_name, name);
        EXPECT_EQ(member(e, "keysym"), "int 0") << name;
        EXPECT_EQ(member(e, "state"), "int 0") << name;
        EXPECT_EQ(member(e, "port"), "int 0") << name;
        EXPECT_EQ(member(e, "widget"), "nil") << name;
    }
    // Here the first argument becomes the keysym, and leaving it out gives 0, the same start value
    // the three constructors above have.
    const Value key_event = make("MKeyEvent", {Value::of_int(65293)});
    EXPECT_EQ(member(key_event, "keysym"), "int 65293");
    EXPECT_EQ(member(make("MKeyEvent", {}), "keysym"), "int 0");
}

TEST(MenuNatives, TheRenderContextStartsAsTheTableSays) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // One object serves as both contexts. Later tests depend on this when they push events through
    // the update context and read them back through the render context.
    ASSERT_EQ(rt->render_context().heap, rt->update_context().heap);
    const menu::Object* context = menu::object_of(rt->render_context());
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->class_name, "MRenderContext");
    // Values are written the way shown() prints them, so the kind is part of the expectation: a
    // repeat_start of 20.0 would fail against "int 20". The event mask starts at 2147483647, which
    // has all 31 value bits set.
    const std::vector<std::pair<const char*, std::string>> expected = {
        {"cursor_speed_ratio", "float 1.000000"}, {"repeat_start", "int 20"}, {"repeat_speed", "int 4"},
        {"enable", "int 1"}, {"event_mask", "int 2147483647"}, {"clear", "int 1"}, {"pause", "int 0"},
        {"transition", "nil"}, {"opacity", "float 1.000000"}, {"cursor", "nil"}, {"cursor_visible", "int 1"},
        {"follow_mode", "int 0"}, {"grab_widget", "nil"}, {"popup_widget", "nil"},
        {"time_after_last_input", "float 0.000000"}};
    for (const auto& [name, value] : expected) {
        // Membership is checked apart from the value, because a row expecting nil would not by
        // itself prove that the member exists.
        EXPECT_TRUE(context->members.contains(name)) << name;
        EXPECT_EQ(shown(context->get(name)), value) << name;
    }
    EXPECT_EQ(call(*rt, "getRenderContext").heap, rt->render_context().heap);
    EXPECT_EQ(call(*rt, "getUpdateContext").heap, rt->render_context().heap);
    EXPECT_TRUE(rt->keys_taken());
    EXPECT_TRUE(rt->cursor_visible());
}

TEST(MenuNatives, TimeAfterLastInputCountsFramesSinceTheLastQueuedKey) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    auto* context = menu::object_of(rt->render_context());
    // Reads the stored bits directly, so the member has to stay a script float; an integer there
    // would not give a meaningful number of seconds.
    const auto seconds = [&] { return std::bit_cast<float>(context->get("time_after_last_input").float_bits); };
    // Each update adds a sixtieth of a second, so six give 0.1. The sum is built up in float
    // steps, hence the tolerant comparison, while the reset to zero below can be compared exactly.
    for (int i = 0; i < 6; ++i) rt->update();
    EXPECT_FLOAT_EQ(seconds(), 6.0f / 60.0f);
    rt->key(Key::accept, false);
    EXPECT_EQ(seconds(), 0.0f);
    rt->update();
    EXPECT_FLOAT_EQ(seconds(), 1.0f / 60.0f);
    // With the mask at 0 the key must not restart the count. One update has passed since the
    // accepted key and another follows here, so the count stands at 2/60 and stays there after the
    // second key, where a reset would give 0.
    context->set("event_mask", Value::of_int(0));
    rt->update();
    rt->key(Key::accept, false);
    EXPECT_FLOAT_EQ(seconds(), 2.0f / 60.0f);
}

TEST(MenuNatives, PadAndPageNativesReadTheirArgumentsSafely) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    // Two states are set because the "last" natives answer with the one before: 0x4081 is 16513,
    // the current buttons, and 0x0011 is 17, the previous ones. The four analog values differ
    // between the calls for the same reason.
    rt->set_pad({0x0011, {0.1f, 0.2f, 0.3f, 0.4f}});
    rt->set_pad({0x4081, {-1.0f, -0.5f, 0.75f, 1.0f}});
    // Clears whatever the pad changes queued, so the empty queue checked at the end speaks for the
    // rows alone.
    rt->clear_events();
    struct Row {
        const char* method;
        std::vector<Value> args;
        std::string result;
    };
    // Port and channel are read as numbers, with the fraction dropped: port 0.5 is port 0, and
    // channel 3.9 is channel 3, which holds 1.0. A missing argument, a NaN or a string counts as
    // 0. Port -1.5 becomes -1, which doesn't exist and answers 0, as do numbers far beyond the
    // integer range. For translate the last argument is the key, and it comes back as text when no
    // entry matches, so 7 answers "7".
    const std::vector<Row> rows = {
        {"getPadButtonState", {Value::of_int(1)}, "int 0"},
        {"getPadButtonState", {}, "int 16513"},
        {"getPadButtonState", {Value::of_int(0)}, "int 16513"},
        {"getPadButtonState", {float_value(0.5f)}, "int 16513"},
        {"getPadButtonState", {kNaN}, "int 16513"},
        {"getPadButtonState", {Value::string("1")}, "int 16513"},
        {"getPadButtonState", {float_value(-1.5f)}, "int 0"},
        {"getPadButtonState", {float_value(1e30f)}, "int 0"},
        {"getLastPadButtonState", {}, "int 17"},
        {"getLastPadButtonState", {Value::of_int(2)}, "int 0"},
        {"getPadAnalogChannel", {Value::of_int(0), Value::of_int(4)}, "float 0.000000"},
        {"getPadAnalogChannel", {Value::of_int(0), Value::of_int(-1)}, "float 0.000000"},
        {"getPadAnalogChannel", {Value::of_int(0), Value::of_int(2)}, "float 0.750000"},
        {"getPadAnalogChannel", {Value::of_int(0), float_value(3.9f)}, "float 1.000000"},
        {"getPadAnalogChannel", {kNaN, kNaN}, "float -1.000000"},
        {"getPadAnalogChannel", {}, "float -1.000000"},
        {"getPadAnalogChannel", {Value::of_int(1), Value::of_int(0)}, "float 0.000000"},
        {"getPadAnalogChannel", {Value::of_int(0), float_value(-1e30f)}, "float 0.000000"},
        {"getLastPadAnalogChannel", {Value::of_int(0), Value::of_int(1)}, "float 0.200000"},
        {"closePage", {}, "nil"},
        {"closePage", {Value::of_int(3)}, "nil"},
        {"getCurrentPage", {}, "nil"},
        {"getPrelightWidget", {}, "nil"},
        {"getCursorProject", {}, "nil"},
        {"translate", {}, "nil"},
        {"translate", {Value{}}, "nil"},
        {"translate", {Value{}, Value::string("KEY")}, "KEY"},
        {"translate", {Value{}, Value::string("T"), Value::string("KEY")}, "KEY"},
        {"translate", {Value{}, Value::string("T"), Value::string("HELLO")}, "hi there"},
        {"translate", {Value{}, Value::of_int(5), Value::of_int(7)}, "7"},
        {"existGpbBinary", {Value::string("pic")}, "int 0"},
        {"existGpbBinary", {}, "int 0"},
        {"startPage", {Value::string("page")}, "nil"},
        {"pushPage", {}, "nil"},
        {"getCommonPage", {Value::of_int(5)}, "nil"},
        {"getCommonPage", {Value::string("ConfirmDialog")}, "nil"},
    };
    // The entry must be in place before the loop, since one row expects HELLO in table T to become
    // "hi there". KEY is not added, so its rows show the fallback to the key itself.
    rt->add_text("T", "HELLO", "hi there");
    for (const Row& row : rows) {
        std::string args;
        for (const auto& a : row.args) args += shown(a) + "; ";
        EXPECT_EQ(shown(call(*rt, row.method, row.args)), row.result) << row.method << "(" << args << ")";
    }
    // No project has been started, so the page rows had nothing to act on: they must leave the
    // queue and the page stack empty as well as answer nil.
    EXPECT_TRUE(rt->events().empty());
    EXPECT_TRUE(rt->pages().empty());
}

TEST(MenuNatives, EveryNativeTakesAnyArguments) {
    RuntimeKit kit;
    auto rt = kit.runtime();
    rt->vm().require("menu");
    // The sets cover no arguments, nils, numbers that don't fit an integer (NaN, infinity, -3e38)
    // and kinds that hold other things, such as an array, an object and a module. No answers are
    // compared; a call just must not throw.
    const std::vector<std::vector<Value>> argument_sets = {
        {},
        {Value{}, Value{}, Value{}, Value{}},
        {kNaN, float_value(std::numeric_limits<float>::infinity()), float_value(-3e38f), Value::of_int(-1)},
        {Value::string(""), Value::array({}), rt->render_context(), rt->vm().root->as_value()},
    };
    // The functions are gathered first and called afterwards. A native may add or change members,
    // and doing that while walking the same container could invalidate the loop.
    std::vector<Value> natives;
    for (const auto& [name, member] : menu::object_of(rt->render_context())->members) {
        const Value v = rt->vm().attribute(rt->render_context(), name);
        if (v.kind == Kind::function) natives.push_back(v);
    }
    for (const auto& [name, variable] : rt->vm().root->members)
        if (variable && variable->value.kind == Kind::function) natives.push_back(variable->value);
    const Value movie = rt->vm().root->find("MMovieFace")->value;
    for (const auto& [name, variable] : script::heap_as<script::Module>(movie)->members) natives.push_back(variable->value);
    // Guards against an empty or nearly empty list, with which the loops below would pass without
    // testing much.
    EXPECT_GE(natives.size(), 50u);
    for (const auto& args : argument_sets)
        for (const Value& native : natives) EXPECT_NO_THROW(rt->vm().call(native, args)) << native.to_string();
    // The calls share one runtime, so their leftovers pile up in it. This update has to get
    // through whatever they queued or changed.
    EXPECT_NO_THROW(rt->update());
}

// Both functions call sync on the context they are given and then record "after", so the log entry
// marks the moment the script goes on. The second passes no argument at all, which is a different
// case from passing nil.
const char* kSyncListing = R"(
FUNCTION_DEFINE wait_for(c, s)
  VARIABLE_PUSH c 0
  EVAL
  ATTRIBUTE_PUSH sync
  VARIABLE_PUSH s 1
  EVAL
  CALL 1
  POP
  VARIABLE_PUSH main record 2
  EVAL
  STRING_CONST "after"
  CALL 1
  POP
end
FUNCTION_DEFINE wait_bare(c)
  VARIABLE_PUSH c 0
  EVAL
  ATTRIBUTE_PUSH sync
  CALL 0
  POP
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "after"
  CALL 1
  POP
end
)";

TEST(MenuNatives, SyncWaitsItsSecondsInFramesAndAtLeastOne) {
    struct SyncCase {
        const char* name;
        std::optional<Value> seconds;
        int frames; // -1: still waiting after 200 frames
    };
    // Seconds are turned into frames at 60 a second, with a minimum of one: 0.5 gives 30, while
    // 0.01 is 0.6 of a frame and still waits 1. Negative, NaN, text and missing values also wait
    // 1. The two large rows watch for overflow: 2147483647 times 60 wraps to -60 in 32 bits, which
    // would end the wait after one frame when it should go on.
    const std::vector<SyncCase> cases = {
        {"half_second", float_value(0.5f), 30}, {"one_second", Value::of_int(1), 60},
        {"zero", Value::of_int(0), 1},          {"none", std::nullopt, 1},
        {"hundredth", float_value(0.01f), 1},   {"negative", float_value(-3.0f), 1},
        {"nan", kNaN, 1},                       {"text", Value::string("2"), 1},
        {"huge", float_value(1e30f), -1},       {"int_max", Value::of_int(2147483647), -1},
    };
    for (const auto& c : cases) {
        // Every case gets a fresh runtime, because the two longest waits are still pending when
        // their loop gives up and would otherwise carry over into the next case.
        RuntimeKit kit;
        kit.add_main(kSyncListing);
        auto rt = kit.runtime();
        std::vector<std::string> log;
        define_recorder(*rt, "record", log);
        rt->boot();
        // Some frames pass before the script starts, so the wait has to be measured from the sync
        // call and not from boot.
        for (int i = 0; i < 3; ++i) rt->update();
        if (c.seconds) rt->run(rt->vm().root->find("wait_for")->value, {rt->render_context(), *c.seconds}, "sync", {});
        else rt->run(rt->vm().root->find("wait_bare")->value, {rt->render_context()}, "sync", {});
        int frames = 0;
        // Stops at the first log entry or at 200 frames. If sync returned without suspending, the
        // log could be filled before any update and the count would be 0, which no row expects.
        while (log.empty() && frames < 200) {
            rt->update();
            ++frames;
        }
        EXPECT_EQ(log.empty() ? -1 : frames, c.frames) << c.name;
    }
}

TEST(MenuNatives, FlushEventRemovesOnlyKeyEvents) {
    for (const char* method : {"flushEvent", "flushKeyEvent"}) {
        RuntimeKit kit;
        auto rt = kit.runtime();
        // Key and pad input is mixed in between pushed objects and a queued function, so the flush
        // has to pick out entries from the middle of the queue and keep the order of the rest.
        rt->key(Key::up, false);
        rt->push_event(Value::string("first"));
        rt->set_pad({1, {}});
        rt->set_pad({0, {}});
        rt->queue_function(Value{}, {}, "second");
        rt->key(Key::down, true);
        call(*rt, "pushEvent", {Value::string("third")});
        // A push without an argument adds nothing; otherwise a fourth entry would show up below.
        call(*rt, "pushEvent");
        call(*rt, method);
        std::vector<std::string> left;
        // Each entry becomes its kind, a space, the object's text and the name. Pushed objects
        // have kind 1, and the queued function has kind 2 with a nil object, hence "2 nilsecond".
        for (const auto& e : rt->events()) left.push_back(std::to_string(e.kind) + " " + e.object.to_string() + e.name);
        EXPECT_EQ(left, (std::vector<std::string>{"1 first", "2 nilsecond", "1 third"})) << method;
    }
}

// The button is named after the page, so First holds FirstButton. It gives the page a widget that
// can be highlighted, which the page test looks for.
LayoutWidget named_page(const std::string& name) {
    LayoutWidget page("RootWindow");
    page.set("name", name).child(layout_button(name + "Button", 0, 0, 10, 10));
    return page;
}

// Call start() before page() or open(), since both go through a runtime that is null until then.
// The disc kit is declared ahead of the runtime and is therefore destroyed after it.
struct PageKit {
    RuntimeKit disc;
    std::unique_ptr<Runtime> rt;
    std::vector<std::string> log;

    // The project is added before the runtime is made, and the recorder is defined before the
    // project starts, so its script can already find "record". Starting opens First, the first
    // page in the layout.
    Runtime& start(const std::string& listing = {}) {
        disc.add_project("p", layout_root("Root", {named_page("First"), named_page("Second"), named_page("Third"),
                                                   named_page("ConfirmDialog")}),
                         listing);
        rt = disc.runtime();
        define_recorder(*rt, "record", log);
        rt->start_project("p", "");
        return *rt;
    }
    // The name must belong to a page in the layout, because the child is used without a null
    // check.
    Value page(const std::string& name) const { return rt->root()->child(name)->as_value(); }
    // Names run from the bottom of the stack to the top, so the last one is the current page.
    std::vector<std::string> open() const {
        std::vector<std::string> out;
        for (const auto& p : rt->pages()) out.push_back(p->name);
        return out;
    }
};

TEST(MenuNatives, PageNativesOpenCloseAndReplacePages) {
    PageKit k;
    Runtime& rt = k.start();
    ASSERT_EQ(k.open(), std::vector<std::string>{"First"});
    call(rt, "pushPage", {k.page("Second")});
    // A string is not a page object, even when it names an existing page, so this push leaves the
    // stack at First, Second.
    call(rt, "pushPage", {Value::string("Third")});
    EXPECT_EQ(k.open(), (std::vector<std::string>{"First", "Second"}));
    EXPECT_EQ(call(rt, "getCurrentPage").heap, k.page("Second").heap);
    EXPECT_EQ(call(rt, "getPrelightWidget").heap, rt.root()->child("Second")->child("SecondButton"));
    // startPage replaces the whole stack and not just its top: First and Second both go. Pushing
    // First on Third and then closing Third shows that a page can be closed from underneath, and
    // closePage without an argument takes the top one.
    call(rt, "startPage", {k.page("Third")});
    EXPECT_EQ(k.open(), std::vector<std::string>{"Third"});
    call(rt, "pushPage", {k.page("First")});
    call(rt, "closePage", {k.page("Third")});
    EXPECT_EQ(k.open(), std::vector<std::string>{"First"});
    call(rt, "closePage");
    EXPECT_TRUE(k.open().empty());
    call(rt, "finish");
    EXPECT_TRUE(rt.finished());
}

TEST(MenuNatives, GetCommonPageWrapsTheConfirmDialog) {
    PageKit k;
    // The functions sit in a module path that matches the layout, Root and then ConfirmDialog,
    // which ties them to that page. open() ends by pushing 9 and popping it, and that last value
    // is what the call answers.
    Runtime& rt = k.start(R"(
MODULE_DEFINE Root ConfirmDialog x
FUNCTION_DEFINE open(a, b, m)
  VARIABLE_PUSH main record 3
  EVAL
  STRING_CONST "open"
  VARIABLE_PUSH a 0
  EVAL
  VARIABLE_PUSH b 1
  EVAL
  VARIABLE_PUSH m 2
  EVAL
  CALL 4
  POP
  INT_CONST 9
  POP
end
FUNCTION_DEFINE forceCancel(a)
  VARIABLE_PUSH main record 1
  EVAL
  STRING_CONST "forceCancel"
  VARIABLE_PUSH a 0
  EVAL
  CALL 2
  POP
end
SET_STATE 0
)");
    // An ordinary page comes back as itself. An unknown name and a non-string both answer nil,
    // even with a project running.
    EXPECT_EQ(call(rt, "getCommonPage", {Value::string("Second")}).heap, k.page("Second").heap);
    EXPECT_EQ(call(rt, "getCommonPage", {Value::string("Missing")}).kind, Kind::nil);
    EXPECT_EQ(call(rt, "getCommonPage", {Value::of_int(5)}).kind, Kind::nil);
    const Value dialog = call(rt, "getCommonPage", {Value::string("ConfirmDialog")});
    ASSERT_NE(menu::object_of(dialog), nullptr);
    EXPECT_EQ(menu::object_of(dialog)->class_name, "ConfirmDialog");
    // The page's own "open" follows the native, so the call answers what it answers.
    EXPECT_EQ(shown(rt.vm().call(rt.vm().attribute(dialog, "open"),
                                std::vector<Value>{Value::of_int(1), Value::of_int(0), Value::string("Really?")})),
              "int 9");
    // Only one of three arguments is given, and the script still runs with nil for the others,
    // which the log shows as "open 4 nil nil".
    rt.vm().call(rt.vm().attribute(dialog, "open"), std::vector<Value>{Value::of_int(4)});
    rt.vm().call(rt.vm().attribute(dialog, "forceCancel"), std::vector<Value>{Value::string("now")});
    EXPECT_EQ(k.log, (std::vector<std::string>{"open 1 0 Really?", "open 4 nil nil", "forceCancel now"}));
}

TEST(MenuNatives, PacksAnswerThroughTheCurrentProject) {
    {
        // Without a current project a load fails with 0 and leaves a note naming folder and pack.
        // An integer for the folder and a missing pack name are both read as empty text, so the
        // second note ends in two spaces.
        RuntimeKit kit;
        auto rt = kit.runtime();
        EXPECT_EQ(shown(call(*rt, "loadGpb", {Value::string("menus"), Value::string("pics")})), "int 0");
        EXPECT_EQ(rt->notes().back(), "no pictures menus pics");
        EXPECT_EQ(shown(call(*rt, "loadGpb", {Value::of_int(3)})), "int 0");
        EXPECT_EQ(rt->notes().back(), "no pictures  ");
        EXPECT_EQ(shown(call(*rt, "existGpbBinary", {Value::string("pic")})), "int 0");
    }
    PageKit k;
    // Builds a pack with a single 16-byte entry. The bytes are turned into a string because that
    // is the form the kit's file list is given.
    const auto pack = [](const std::string& entry) {
        const auto bytes = gpb_pack({{entry, std::string(16, 'x')}}, 2);
        return std::string(bytes.begin(), bytes.end());
    };
    // This pack carries the name of a page and lies in the project's own folder, so it comes in
    // when Second opens. The other lies outside the project and has to be asked for by folder and
    // name. In both cases the US folder is part of the stored path but not of the call.
    k.disc.files.add("projects/p/US/Second.gpb", pack("pic"));
    k.disc.files.add("extra/US/more.gpb", pack("other"));
    Runtime& rt = k.start();
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("pic")})), "int 0");
    call(rt, "pushPage", {k.page("Second")});
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("pic")})), "int 1");
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("nope")})), "int 0");
    EXPECT_EQ(shown(call(rt, "existGpbBinary")), "int 0");
    // Third has no pack of its own, and opening it must not drop the one that came with Second,
    // which is still open below.
    call(rt, "pushPage", {k.page("Third")});
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("pic")})), "int 1");
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("other")})), "int 0");
    EXPECT_EQ(shown(call(rt, "loadGpb", {Value::string("extra"), Value::string("more")})), "int 1");
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("other")})), "int 1");
    // Unloading goes by pack name alone, without the folder. Afterwards its entry can't be found
    // any more.
    call(rt, "unloadGpb", {Value::string("more")});
    EXPECT_EQ(shown(call(rt, "existGpbBinary", {Value::string("other")})), "int 0");
    EXPECT_EQ(shown(call(rt, "loadGpb", {Value::string("extra"), Value::string("none")})), "int 0");
    EXPECT_EQ(rt.notes().back(), "no pictures extra none");
}

TEST(MenuNativesOverDisc, TheApplicationScriptPushesEventsAndReadsKeys) {
    // The disc image is made with an external program; where that is not installed, the test ends
    // here without checking anything.
    if (!require_program("xorriso")) return;
    TempDir dir;
    LayoutWidget start_page("RootWindow");
    start_page.set("name", std::string("StartPage")).child(layout_button("Go", 10, 10, 40, 20));
    // The script names the start project, requires the menu classes and defines App.hello, and
    // then queues two events from its top level. The first names the function as text inside a
    // module and carries an array of arguments; the second holds the function itself with its
    // arguments listed. The require has to come before the first use of MManager.
    const std::string app = R"(
VARIABLE_PUSH main StartProject 0
STRING_CONST "start"
ASSIGN
POP
STRING_CONST "menu"
REQUIRE
MODULE_DEFINE App x
FUNCTION_DEFINE hello(c, a, b)
  VARIABLE_PUSH main record 3
  EVAL
  STRING_CONST "hello"
  VARIABLE_PUSH c 0
  EVAL
  VARIABLE_PUSH a 1
  EVAL
  VARIABLE_PUSH b 2
  EVAL
  CALL 4
  POP
end
SET_STATE 0
VARIABLE_PUSH main MManager 1
EVAL
CALL 0
ATTRIBUTE_PUSH getUpdateContext
CALL 0
ATTRIBUTE_PUSH pushEvent
VARIABLE_PUSH main MScriptEvent 2
EVAL
NIL_CONST
VARIABLE_PUSH main App 3
EVAL
STRING_CONST "hello"
STRING_CONST "one"
ARRAY_PUSH 1
CALL 4
CALL 1
POP
VARIABLE_PUSH main MManager 1
EVAL
CALL 0
ATTRIBUTE_PUSH getUpdateContext
CALL 0
ATTRIBUTE_PUSH pushEvent
VARIABLE_PUSH main MFunctionEvent 4
EVAL
VARIABLE_PUSH main App hello 5
EVAL
STRING_CONST "x"
STRING_CONST "y"
STRING_CONST "z"
CALL 4
CALL 1
POP
)";
    // The handler lives in the module of the page, StartRoot and then StartPage, and records the
    // keysym it reads from the event, so the log shows which key arrived and that it reached this
    // page.
    const std::string start = R"(
MODULE_DEFINE StartRoot StartPage x
FUNCTION_DEFINE onKeyPress(c, e)
  VARIABLE_PUSH main record 2
  EVAL
  STRING_CONST "key"
  VARIABLE_PUSH e 1
  EVAL
  ATTRIBUTE_PUSH keysym
  EVAL
  CALL 2
  POP
end
SET_STATE 0
)";
    const std::vector<GameFile> files = {
        {"projects/VX4Application.adc", assemble_adch(app, "app"), false},
        {"projects/start/start.mproject", layout_root("StartRoot", {start_page}).text(), false},
        {"projects/start/start.adc", assemble_adch(start, "start"), true},
        {"specdb/DB/GENERIC_CAR.idi", [] {
             // The bytes are kept in a named variable because begin() and end() must come from the
             // same object; two separate calls to label_list would give iterators into different
             // ones.
             const DbBytes list = label_list({});
             return std::string(list.begin(), list.end());
         }(), false},
    };
    const std::filesystem::path iso = make_game_iso(dir / "game.iso", full_disc(files));
    std::unique_ptr<Disc> disc = Disc::open(iso.string());
    ASSERT_NE(disc, nullptr);
    // Order matters from here on: the file system reads through a raw pointer into the disc, and
    // the runtime's callbacks hold the file system by reference. Declared in this order, they are
    // destroyed in reverse, so nothing outlives what it reads from.
    torv::Vfs vfs(disc->volume.get());
    menu::RuntimeConfig config;
    config.list_folder = [&vfs](const std::string& folder) { return vfs.list_dir(folder); };
    kelv::menu::install_menu_libraries();
    Runtime rt([&vfs](const std::string& path) { return vfs.read(path); }, std::move(config));
    std::vector<std::string> log;
    define_recorder(rt, "record", log);
    EXPECT_EQ(rt.first_project(), "start");
    EXPECT_EQ(rt.notes(), std::deque<std::string>{});
    // Both events are waiting and nothing has been recorded, so pushing an event doesn't call its
    // function; that happens in the next update.
    EXPECT_EQ(rt.events().size(), 2u);
    EXPECT_TRUE(log.empty());
    rt.update();
    // A script event puts the context in front of its own arguments, so hello gets the context,
    // "one" and nil for the missing third. A function event passes its arguments as they are: x,
    // y, z. The lines also show that events run in the order they were pushed.
    EXPECT_EQ(log, (std::vector<std::string>{"hello <MRenderContext> one nil", "hello x y z"}));
    // Emptied so the last check sees the key handler's line alone, with nothing left from the boot
    // events.
    log.clear();
    rt.start_project("start", "");
    ASSERT_EQ(rt.pages().size(), 1u);
    rt.key(Key::accept, false);
    rt.update();
    EXPECT_EQ(log, std::vector<std::string>{"key 65293"});
}

} // namespace
} // namespace kelv::test
