/*
 * Builds small movies in memory with the StrbMovie and StrbCode builders, plays them in a
 * StrobePlayer and checks what can be seen from outside. A script leaves its result in a variable,
 * usually on the main timeline, and the test reads it back by path; calls that reach the host are
 * recorded by the host function passed in. The constructor already runs the scripts of frame 0, so
 * anything they touch, such as a log capture or a recorder, has to exist before the player. After
 * that, scripts run inside the calls that move or poke the movie (advance, go_to, key, restart),
 * each with its own budget of work. The tests go from the timeline to the script machine and then
 * to names and paths.
 */
#include "game/race/movie/strobe_player.h"

#include "tests/support/log_capture.h"
#include "tests/support/strb_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>

namespace kelv::test {
namespace {

using race::StrobeMovie;
using race::StrobePlayer;
using Value = StrobePlayer::Value;
using Kind = Value::Kind;

// The builder's movie is written out as file bytes and parsed again, so the tests that use this
// also go through the parser, and a layout mistake in the builder shows up as a failing player
// test.
std::shared_ptr<const StrobeMovie> movie_of(const StrbMovie& m) {
    return std::make_shared<const StrobeMovie>(StrobeMovie::parse(strb_file(m)));
}

// `end` is exclusive: a track made with 0 and 2 is present on frames 0 and 1. As the tests use
// them, kind 2 is a sprite, 5 a text and 6 a button. A sprite index counts from 1, so 1 means
// sprites[0], while text and button indexes count from 0.
StrbAnimator track(std::int16_t kind, std::int16_t index, std::int16_t first, std::int16_t end, std::string name = "") {
    StrbAnimator t;
    t.kind = kind;
    t.shape = index;
    t.start = first;
    t.third = end;
    t.name = std::move(name);
    return t;
}

// `_root.<name> = _root.<name> + text`
StrbCode& append(StrbCode& c, const std::string& name, const std::string& text) {
    // The name is pushed first because SetVariable takes the value from the top and the name from
    // beneath it. The `_root.` prefix lets scripts in child clips add to the same text as the main
    // timeline. No test sets the text beforehand: an undefined value joins as an empty text.
    return c.push("_root." + name).push("_root." + name).op(StrbCode::GetVariable).push(text).op(StrbCode::Add2).op(
        StrbCode::SetVariable);
}

// One Push of two texts.
StrbCode& push2(StrbCode& c, const std::string& a, const std::string& b) {
    // Each entry is a type byte 0 followed by a text ended by a zero byte. Sharing one action
    // matters to the callers that count units of work, since two separate pushes would cost one
    // more per round. `b` ends up on top of the stack.
    std::vector<std::uint8_t> o{0};
    o.insert(o.end(), a.begin(), a.end());
    o.push_back(0);
    o.push_back(0);
    o.insert(o.end(), b.begin(), b.end());
    o.push_back(0);
    return c.action(0x96, o);
}

// One action, then a five-action loop adding 1 to this._x whose assignment is its fourth; the
// read of the path this._x costs one unit more, so round k's assignment takes unit 6k and a
// call's 50,000 units hold 8,333 rounds.
StrbCode counting_loop() {
    StrbCode loop;
    // Play takes unit 1, the Push 2, the path read 3 and 4, Increment 5 and the first assignment
    // 6. The jump is unit 7 and the next assignment unit 12. The last one that fits is 8,333 * 6 =
    // 49,998.
    loop.op(StrbCode::Play).label("top");
    push2(loop, "this._x", "this._x").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable).jump("top");
    return loop;
}

// A movie whose main timeline runs `code` on its first frame.
StrbMovie running(const StrbCode& code, std::int32_t frames = 1) { return strb_running_movie(code, frames); }

// names[i] and args[i] belong to the same call. The function from host() keeps a pointer to this
// object, so the object must stay in place and outlive the player that holds the function.
struct Calls {
    std::vector<std::string> names;
    std::vector<std::vector<Value>> args;
    StrobePlayer::Host host() {
        return [this](const std::string& name, const std::vector<Value>& a) {
            names.push_back(name);
            // The returned text carries the name, so a test can tell that the host's answer came
            // back to the caller.
            args.push_back(a);
            return Value::of(std::string("host:") + name);
        };
    }
};

// The kind is checked as well as the value, so a text such as "3" does not pass for the number 3.
// The check is not fatal: after a mismatch the test goes on with whatever number the value holds.
double number(const StrobePlayer& p, const std::string& name) {
    const Value v = p.variable(name);
    EXPECT_EQ(v.kind, Kind::Number) << name;
    return v.number;
}

std::string text(const StrobePlayer& p, const std::string& name) {
    const Value v = p.variable(name);
    EXPECT_EQ(v.kind, Kind::String) << name;
    return v.text;
}

// --- timeline ---

TEST(StrobePlayer, FramesPlayAsTheTimeIsWorth) {
    StrbMovie m;
    // A long loop keeps the 603 frames played here from wrapping round, so frame() can be read as
    // a plain count.
    m.loop_frames = 1000;
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(p.frame(), 0);
    // Time is worth 30 frames a second: 2.5 frames' worth plays two and keeps a half, which the
    // next half completes.
    p.advance(2.5f / 30);
    EXPECT_EQ(p.frame(), 2);
    p.advance(0.5f / 30);
    EXPECT_EQ(p.frame(), 3); // the half frame was kept
    p.advance(1000.0f / 30);
    EXPECT_EQ(p.frame(), 603); // 600 played, the rest dropped
    p.advance(0.5f / 30);
    EXPECT_EQ(p.frame(), 603);
    // The halves are chosen so that rounding cannot decide: 0.5 + 0.6 is clearly more than one
    // frame, and about 0.1 remains for the steps after it.
    p.advance(0.6f / 30);
    EXPECT_EQ(p.frame(), 604);
    // A NaN would otherwise stop the movie for good.
    p.advance(NAN);
    p.advance(1.0f / 30);
    EXPECT_EQ(p.frame(), 605);
}

// go_to limits the frame to 0..9 here, stops the timeline, and queues the target's scripts even
// when the movie is already on that frame. They run before go_to returns, which is why `n` can be
// read without an advance.
TEST(StrobePlayer, GoToClampsStopsAndQueuesTheFrameEachTime) {
    StrbCode count;
    count.push("n").push("n").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    StrbMovie m;
    m.loop_frames = 10;
    m.actions = {count.bytes()};
    m.frame_actions = {{3, 0}};
    StrobePlayer p(movie_of(m), {});
    // The script only increments, so the count needs a number to start from.
    p.set("", "n", Value::of(0.0));
    p.go_to(-5);
    EXPECT_EQ(p.frame(), 0);
    p.advance(1.0f / 30);
    EXPECT_EQ(p.frame(), 0); // stopped
    p.go_to(3);
    p.go_to(3);
    EXPECT_EQ(number(p, "n"), 2);
    p.go_to(500);
    EXPECT_EQ(p.frame(), 9);
}

// The letters record the order of the first frame: the child's own frame script (C), its load
// event (L), then the parent's frame script (P). The next frame adds only the child's enter-frame
// event (E), as neither timeline has a script on its second frame.
TEST(StrobePlayer, ChildrenRunTheirFirstFrameAndLoadBeforeTheParent) {
    StrbCode parent, child, load, enter_frame;
    append(parent, "log", "P");
    append(child, "log", "C");
    append(load, "log", "L");
    append(enter_frame, "log", "E");
    StrbMovie m;
    m.loop_frames = 10;
    m.actions = {parent.bytes(), child.bytes(), load.bytes(), enter_frame.bytes()};
    m.frame_actions = {{0, 0}};
    StrbAnimator kid = track(2, 1, 0, 10, "kid");
    // Each pair is an event bit and the index of the list it runs: 0x0001 is load and 0x0002 is
    // enter-frame.
    kid.events = {{0x0001, 2}, {0x0002, 3}};
    m.animators = {kid};
    // The sprite's fields in order are its tracks, its frame scripts as frame and list, its labels
    // and its number of frames.
    m.sprites.push_back({{}, {{0, 1}}, {}, 5});
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(text(p, "log"), "CLP");
    p.advance(1.0f / 30);
    EXPECT_EQ(text(p, "log"), "CLPE");
    // `_currentframe` counts from 1, so 2 here is the same position that frame() would call 1.
    EXPECT_EQ(number(p, "kid._currentframe"), 2);
}

// The child appears when the main timeline reaches frame 1. It stays on its first frame for that
// tick, though its enter-frame event already runs, and starts to move on the tick after.
TEST(StrobePlayer, AChildMadeInAFrameIsNotTickedButItsEventsRun) {
    StrbCode enter_frame;
    append(enter_frame, "log", "E");
    StrbMovie m;
    m.loop_frames = 10;
    m.actions = {enter_frame.bytes()};
    StrbAnimator kid = track(2, 1, 1, 10, "kid");
    kid.events = {{0x0002, 0}};
    m.animators = {kid};
    m.sprites.push_back({{}, {}, {}, 5});
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(p.variable("kid").kind, Kind::Undefined);
    p.advance(1.0f / 30);
    EXPECT_EQ(number(p, "kid._currentframe"), 1);
    EXPECT_EQ(text(p, "log"), "E");
    p.advance(1.0f / 30);
    EXPECT_EQ(number(p, "kid._currentframe"), 2);
}

// The track covers frames 0 and 1 of a four-frame loop. Two frames on, the clip is gone; two more
// wrap to frame 0 and make a new one. It has the same name but another serial and none of the old
// variables.
TEST(StrobePlayer, ATrackPresentAgainGetsANewClipWithFreshVariables) {
    StrbMovie m;
    m.loop_frames = 4;
    m.animators = {track(2, 1, 0, 2, "kid")};
    m.sprites.push_back({{}, {}, {}, 1});
    StrobePlayer p(movie_of(m), {});
    ASSERT_TRUE(p.set("kid", "score", Value::of(5.0)));
    EXPECT_EQ(number(p, "kid.score"), 5);
    // This holds the clip by its serial, not by its name, so it must not turn into the new `kid`
    // later on.
    const Value old = p.variable("kid");
    p.advance(2.0f / 30);
    EXPECT_EQ(p.variable("kid").kind, Kind::Undefined);
    p.advance(2.0f / 30);
    EXPECT_EQ(p.frame(), 0);
    ASSERT_EQ(p.variable("kid").kind, Kind::Clip);
    EXPECT_EQ(p.variable("kid.score").kind, Kind::Undefined);
    EXPECT_NE(p.variable("kid").serial, old.serial);
    // The old clip is gone: a value naming it reads as undefined.
    p.set("", "old", old);
    EXPECT_EQ(p.variable("old").kind, Kind::Undefined);
    EXPECT_EQ(p.call("", "ask", {old}).kind, Kind::Undefined);
}

// A line gives the path, the kind, the index, the frame counted from 0, then the hidden mark and
// the text where they apply. A clip is listed before its children. Tracks of kinds 0 and 1 get no
// line.
TEST(StrobePlayer, TreeLinesFollowTheFormat) {
    StrbMovie m;
    m.animators = {track(2, 1, 0, 1, "menu"), track(0, 0, 0, 1)};
    StrbSprite menu;
    // An unnamed track is called # and its place in the list. The third track has no line but
    // still takes a place, so the last one is #3, not #2.
    menu.tracks = {track(5, 0, 0, 1, "title"), track(6, 0, 0, 1), track(1, 0, 0, 1), track(5, 2, 0, 1)};
    m.sprites.push_back(menu);
    m.sprites.push_back({});
    m.text_fields = {{{}, 0, 0, 240, 0, "Pause"}, {}, {{}, 0, 0, 240, 0, "Lap 1"}};
    m.buttons = {{2, 9, 2, 2, {}}};
    StrobePlayer p(movie_of(m), {});
    ASSERT_TRUE(p.set("menu.title", "_visible", Value::boolean(false)));
    const std::vector<std::string> expected{
        "menu  sprite 1 frame 0",
        "menu.title  text 0 frame 0 hidden \"Pause\"",
        "menu.#1  button 0 frame 0",
        "menu.#3  text 2 frame 0 \"Lap 1\"",
    };
    EXPECT_EQ(p.tree(), expected);
}

// The state is the nearest label at or before the current frame: frame 9 is still "intro". Where
// two labels share a frame the first one counts, and a movie without labels gives an empty text.
TEST(StrobePlayer, StateIsTheLabelInForce) {
    StrbMovie m;
    m.loop_frames = 20;
    m.labels = {{0, "intro"}, {10, "menu"}, {10, "second"}};
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(p.state(), "intro");
    p.go_to(9);
    EXPECT_EQ(p.state(), "intro");
    p.go_to(10);
    EXPECT_EQ(p.state(), "menu");
    StrobePlayer bare(movie_of(StrbMovie{}), {});
    EXPECT_EQ(bare.state(), "");
}

// --- machine ---

TEST(StrobeMachine, ArithmeticAndTextJoin) {
    // Add2 joins as soon as one side is a text, so "1" and 2 give "12", while Add always works on
    // numbers and gives 3. As a number, undefined is NaN and null is 0.
    StrbCode c;
    c.push("r1").push("1").push(2.0).op(StrbCode::Add2).op(StrbCode::SetVariable);
    c.push("r2").push("1").push(2.0).op(StrbCode::Add).op(StrbCode::SetVariable);
    c.push("r3").push_undefined().push(2.0).op(StrbCode::Add2).op(StrbCode::SetVariable);
    c.push("r4").push_null().push(2.0).op(StrbCode::Add2).op(StrbCode::SetVariable);
    // The statements above leave the stack empty, so this Pop has nothing to take and Add has no
    // operands. Neither may end the run: `r5` and `r6` are still set afterwards. The sum goes
    // through register 0 because its name has to lie beneath it on the stack.
    c.op(StrbCode::Pop).op(StrbCode::Add).store_register(0).op(StrbCode::Pop);
    c.push("r5").push_register(0).op(StrbCode::SetVariable);
    c.push("r6").push(7.0).push(2.0).op(StrbCode::Subtract).op(StrbCode::SetVariable);
    StrobePlayer p(movie_of(running(c)), {});
    EXPECT_EQ(text(p, "r1"), "12");
    EXPECT_EQ(number(p, "r2"), 3);
    EXPECT_TRUE(std::isnan(number(p, "r3")));
    EXPECT_EQ(number(p, "r4"), 2);
    EXPECT_TRUE(std::isnan(number(p, "r5"))); // Add on an empty stack
    EXPECT_EQ(number(p, "r6"), 5);
}

TEST(StrobeMachine, NumbersBecomeText) {
    // Numbers are written with at most 15 significant digits. 123456789012345 has exactly 15 and
    // stays whole, 1e15 would need 16 and turns to the exponent form, and negative zero loses its
    // sign.
    const struct {
        double n;
        const char* text;
    } cases[] = {{3.0, "3"},
                 {0.1, "0.1"},
                 {123456789012345.0, "123456789012345"},
                 {1e15, "1e+15"},
                 {1.0 / 3, "0.333333333333333"},
                 {9007199254740992.0, "9.00719925474099e+15"},
                 {-0.0, "0"},
                 {-42.0, "-42"},
                 {NAN, "NaN"},
                 {INFINITY, "inf"}};
    for (const auto& c : cases) EXPECT_EQ(Value::of(c.n).to_string(), c.text) << c.text;
    EXPECT_EQ(Value::null().to_string(), "null");
    EXPECT_EQ(Value::boolean(true).to_string(), "true");
    EXPECT_EQ(Value{}.to_string(), "");
}

// A text that reads as zero, or an empty one, is false; a text that is no number is true. That
// includes "nan", although the number NaN is false.
TEST(StrobeMachine, TruthAndNumbersOfTexts) {
    const struct {
        const char* text;
        bool truth;
    } cases[] = {{"0", false}, {"0.0", false}, {"", false}, {"abc", true}, {"nan", true}, {"2", true}, {" 0x10", true}};
    for (const auto& c : cases) EXPECT_EQ(Value::of(std::string(c.text)).truthy(), c.truth) << c.text;
    // Reading stops at the first character that does not belong to the number, and leading space
    // and hexadecimal are accepted. An empty text is NaN rather than 0.
    EXPECT_EQ(Value::of(std::string("12px")).to_number(), 12);
    EXPECT_EQ(Value::of(std::string(" 0x10")).to_number(), 16);
    EXPECT_TRUE(std::isnan(Value::of(std::string("")).to_number()));
    Value array;
    array.kind = Kind::Array;
    EXPECT_FALSE(array.truthy());
    EXPECT_FALSE(Value::of(NAN).truthy());
}

// Copies and moves carry the payload of the value's kind; assigning an element of the only
// array that holds it must read the element before the array goes.
TEST(StrobeMachine, ValuesCopyAndMoveAcrossKinds) {
    Value array;
    array.kind = Kind::Array;
    array.array = std::make_shared<std::vector<Value>>(std::vector<Value>{Value::of(std::string("inner"))});
    Value function;
    function.kind = Kind::Function;
    function.function = std::make_shared<StrobePlayer::Function>();
    // The first text is long enough to need its own allocation, so a payload freed twice or shared
    // by mistake has a chance to show.
    const Value kinds[] = {Value::of(std::string("a text longer than a small buffer holds")), Value::of(2.5),
                           array, function, Value::boolean(true), Value::null(), Value{}};
    for (const Value& from : kinds) {
        // Each of the seven kinds is assigned over each of the seven, by copy and by move. The
        // target always held another payload before, which the assignment has to let go of.
        for (const Value& to : kinds) {
            Value copy = to;
            copy = from;
            Value moved = to;
            // The temporary copy makes this a move assignment while `from` stays intact for the
            // next round.
            moved = Value(from);
            for (const Value* v : {&copy, &moved}) {
                EXPECT_EQ(v->kind, from.kind);
                EXPECT_EQ(v->number, from.number);
                EXPECT_EQ(v->to_string(), from.to_string());
                EXPECT_EQ(v->array, from.kind == Kind::Array ? array.array : nullptr);
                EXPECT_EQ(v->function, from.kind == Kind::Function ? function.function : nullptr);
            }
        }
    }
    // `holder` is the sole owner of the array whose element it is given. If the assignment let go
    // of the array first, the element would be destroyed before it was read.
    Value holder;
    holder.kind = Kind::Array;
    holder.array = std::make_shared<std::vector<Value>>(std::vector<Value>{Value::of(std::string("only here"))});
    holder = (*holder.array)[0];
    EXPECT_EQ(holder.kind, Kind::String);
    EXPECT_EQ(holder.text, "only here");
    // The assignment above turned the value into a text, so it is made an array again by hand,
    // this time to try the move.
    holder.kind = Kind::Array;
    holder.array = std::make_shared<std::vector<Value>>(std::vector<Value>{Value::of(7.0)});
    holder = std::move((*holder.array)[0]);
    EXPECT_EQ(holder.kind, Kind::Number);
    EXPECT_EQ(holder.number, 7);
    EXPECT_EQ(holder.array, nullptr);
}

TEST(StrobeMachine, LooseAndStrictEquality) {
    StrbCode c;
    c.function("f", {}, StrbCode{});
    // The name is pushed before the two operands so that the result of the comparison lies
    // directly above it for SetVariable.
    auto compare = [&](const std::string& name, auto pusha, auto pushb, std::uint8_t code) {
        c.push(name);
        pusha();
        pushb();
        c.op(code).op(StrbCode::SetVariable);
    };
    compare("e1", [&] { c.push_undefined(); }, [&] { c.push_null(); }, StrbCode::Equals2);
    compare("e2", [&] { c.push("1.0"); }, [&] { c.push(1.0); }, StrbCode::Equals2);
    // A boolean is compared as a number, so "1.0" equals true, but two texts are compared letter
    // by letter, so "1.0" does not equal "1".
    compare("e3", [&] { c.push("1.0"); }, [&] { c.push_bool(true); }, StrbCode::Equals2);
    compare("e4", [&] { c.push("1.0"); }, [&] { c.push("1"); }, StrbCode::Equals2);
    // A function does not equal itself, even when both operands are read from the same variable.
    compare("e5", [&] { c.push("f").op(StrbCode::GetVariable); }, [&] { c.push("f").op(StrbCode::GetVariable); },
            StrbCode::Equals2);
    compare("e6", [&] { c.push_undefined(); }, [&] { c.push_null(); }, StrbCode::StrictEquals);
    // The script runs on the main timeline, where `this` and `_root` name the same clip.
    compare("e7", [&] { c.push("this").op(StrbCode::GetVariable); }, [&] { c.push("_root").op(StrbCode::GetVariable); },
            StrbCode::StrictEquals);
    compare("e8", [&] { c.push(NAN); }, [&] { c.push(NAN); }, StrbCode::Equals2);
    StrobePlayer p(movie_of(running(c)), {});
    const bool expected[] = {true, true, true, false, false, false, true, false};
    for (int i = 0; i < 8; ++i) {
        const Value v = p.variable("e" + std::to_string(i + 1));
        EXPECT_EQ(v.kind, Kind::Boolean) << i + 1;
        EXPECT_EQ(v.truthy(), expected[i]) << i + 1;
    }
}

// The call asks for 100 arguments and gets 64, taken from the top of the stack: 100 is the first
// and 37 the last. The numbers 1 to 36 must stay where they are, and the array built next from
// exactly 36 entries shows that they do.
TEST(StrobeMachine, ArgumentListsStopAtSixtyFour) {
    StrbCode d;
    for (int i = 1; i <= 100; ++i) d.push(static_cast<double>(i));
    d.push(100.0).push("Report").op(StrbCode::CallFunction).op(StrbCode::Pop);
    // The array is parked in register 0 because its 36 entries were on the stack before the name
    // could be pushed beneath it.
    d.push(36.0).op(StrbCode::InitArray).store_register(0).op(StrbCode::Pop);
    d.push("left").push_register(0).op(StrbCode::SetVariable);
    Calls calls;
    StrobePlayer p(movie_of(running(d)), calls.host());
    ASSERT_EQ(calls.names, std::vector<std::string>{"Report"});
    ASSERT_EQ(calls.args[0].size(), 64u);
    EXPECT_EQ(calls.args[0][0].number, 100);
    EXPECT_EQ(calls.args[0][63].number, 37);
    EXPECT_EQ(number(p, "left.length"), 36);
    EXPECT_EQ(number(p, "left.0"), 36);
    EXPECT_EQ(number(p, "left.35"), 1);
}

// Each call has 50,000 units. The constructor spends them on the counting loop, the first advance
// on the self-jump, and only the second advance reaches the third list. A list that was cut is
// dropped and not resumed, so the count is still 8,333 at the end.
TEST(StrobeMachine, AnEndlessRunIsCutAtTheCallsBudgetAndTheNextListRunsLater) {
    const StrbCode loop = counting_loop();
    StrbCode self;
    self.label("here").jump("here");
    StrbCode after;
    after.set("after", 1.0);
    StrbMovie m;
    m.actions = {loop.bytes(), self.bytes(), after.bytes()};
    m.frame_actions = {{0, 0}, {0, 1}, {0, 2}};
    // The capture has to start before the player, since the first budget is already spent in the
    // constructor. Two calls run out here, but the message is logged once.
    LogCapture log;
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(number(p, "this._x"), 8333);
    EXPECT_EQ(p.variable("after").kind, Kind::Undefined);
    p.advance(1.0f / 30); // the jump onto itself spends this call
    EXPECT_EQ(p.variable("after").kind, Kind::Undefined);
    p.advance(1.0f / 30);
    EXPECT_EQ(number(p, "after"), 1);
    EXPECT_EQ(number(p, "this._x"), 8333);
    EXPECT_EQ(log.count_containing("Vector movie: a call spent its 50000 units of work"), 1);
}

TEST(StrobeMachine, UnknownCodesAreSteppedOverAndOddPushesEnd) {
    StrbCode c;
    // Codes from 0x80 up carry a length, so an unknown one can be skipped whole with its operand;
    // 0x3C is a single byte. `r` and 7 have to be untouched on the stack afterwards.
    c.push("r").push(7.0).op(0x3C).action(0x9E, {1, 2, 3}).action(0xE1, {}).action(0xE2, {9}).op(StrbCode::SetVariable);
    // Type 10 pushes undefined and ends the Push: 6 is never pushed.
    c.push("s").action(0x96, {7, 5, 0, 0, 0, 10, 7, 6, 0, 0, 0}).op(StrbCode::Pop).op(StrbCode::SetVariable);
    c.push("t").action(0x96, {4, 5}).op(StrbCode::SetVariable);             // register 5
    // The pool has indexes 0 and 1, so 2 reads as undefined. The same pool still serves the push
    // for `v` on the next line.
    c.pool({"a", "b"}).push("u").push_pool(2).op(StrbCode::SetVariable);   // index past the pool
    c.push("v").push_pool(1).op(StrbCode::SetVariable);
    StrobePlayer p(movie_of(running(c)), {});
    EXPECT_EQ(number(p, "r"), 7);
    EXPECT_EQ(number(p, "s"), 5);
    EXPECT_EQ(p.variable("t").kind, Kind::Undefined);
    EXPECT_EQ(p.variable("u").kind, Kind::Undefined);
    EXPECT_EQ(text(p, "v"), "b");
}

TEST(StrobeMachine, TruncatedOperandsEndTheRun) {
    // Each list sets a, then holds an action whose operand is shorter than its layout, then
    // sets b: b stays unset.
    const std::vector<std::vector<std::uint8_t>> cut{
        {0x96, 2, 0, 1, 0},          // a float entry of two bytes
        {0x99, 1, 0, 0},             // Jump with one byte
        {0x88, 1, 0, 0},             // ConstantPool with one byte of count
        {0x9B, 2, 0, 'f', 0},        // DefineFunction without its counts
        {0x96, 1, 0, 6},             // a double entry of no bytes
    };
    for (const auto& bad : cut) {
        StrbCode c;
        c.set("a", 1.0);
        std::vector<std::uint8_t> code = c.bytes();
        code.insert(code.end(), bad.begin(), bad.end());
        StrbCode tail;
        tail.set("b", 1.0);
        const auto t = tail.bytes();
        code.insert(code.end(), t.begin(), t.end());
        StrbMovie m;
        m.actions = {code};
        m.frame_actions = {{0, 0}};
        StrobePlayer p(movie_of(m), {});
        EXPECT_EQ(number(p, "a"), 1) << int(bad[0]);
        EXPECT_EQ(p.variable("b").kind, Kind::Undefined) << int(bad[0]);
    }
    // A long head that does not fit ends the run too, and a list cut inside it runs to there.
    StrbMovie m;
    StrbCode c;
    c.set("a", 2.0);
    auto code = c.bytes();
    // The code and one byte of the length are there, the second length byte is not.
    code.push_back(0x96);
    code.push_back(3);
    m.actions = {code};
    m.frame_actions = {{0, 0}};
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(number(p, "a"), 2);
}

// The jump is made by the script during construction. It behaves like go_to: 500 becomes the last
// frame, 9, and the timeline stops there.
TEST(StrobeMachine, GotoFrameClampsAndStops) {
    StrbCode c;
    c.goto_frame(500);
    StrbMovie m = running(c, 10);
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(p.frame(), 9);
    p.advance(1.0f / 30);
    EXPECT_EQ(p.frame(), 9);
}

// Function, parameter and variable names ignore case: `sum` is called as SUM, and its parameter X
// is read as x. A missing argument is undefined, which makes the sum NaN.
TEST(StrobeMachine, FunctionsTakeTheirParametersAndCallDepthIsBounded) {
    StrbCode body;
    body.push("x").op(StrbCode::GetVariable).push("y").op(StrbCode::GetVariable).op(StrbCode::Add2).op(StrbCode::Return);
    StrbCode deep;
    deep.push("_root.depth").push("_root.depth").op(StrbCode::GetVariable).op(StrbCode::Increment).op(
        StrbCode::SetVariable);
    // The function calls itself with no end. The queued run is level 1, so 63 nested calls fit
    // into 64 levels. The call beyond that gives undefined, and each Return hands it up to `r3`.
    deep.push(0.0).push("down").op(StrbCode::CallFunction).op(StrbCode::Return);
    StrbCode c;
    c.set("depth", 0.0).function("sum", {"X", "y"}, body).function("down", {}, deep);
    c.push("r1").push(2.0).push(1.0).push(2.0).push("SUM").op(StrbCode::CallFunction).op(StrbCode::SetVariable);
    c.push("r2").push(1.0).push(1.0).push("sum").op(StrbCode::CallFunction).op(StrbCode::SetVariable);
    c.push("r3").push(0.0).push("down").op(StrbCode::CallFunction).op(StrbCode::SetVariable);
    StrobePlayer p(movie_of(running(c)), {});
    EXPECT_EQ(number(p, "r1"), 3);
    EXPECT_TRUE(std::isnan(number(p, "r2"))); // y undefined
    EXPECT_EQ(number(p, "depth"), 63);        // the queued run is the first level
    EXPECT_EQ(p.variable("r3").kind, Kind::Undefined);
}

// The same list is queued eleven times, and each call on the player gets through one of them: the
// constructor, then key, then go_to. The count therefore grows by 8,333 per call, whichever
// function is called.
TEST(StrobeMachine, EachCallHasASharedBudget) {
    StrbMovie m;
    m.actions = {counting_loop().bytes()};
    m.frame_actions.assign(11, {0, 0});
    StrobePlayer p(movie_of(m), {});
    EXPECT_EQ(number(p, "this._x"), 8333); // the first list spends the budget; ten wait
    p.key(65);
    EXPECT_EQ(number(p, "this._x"), 16666);
    p.go_to(0); // queues the eleven lists again behind the nine still waiting
    EXPECT_EQ(number(p, "this._x"), 24999);
}

TEST(StrobeMachine, AListThatBranchesBackOnItselfCostsEachFrameOneBudget) {
    // this._x = this._x + 1, padded by a stepped-over action to 30 bytes: with the Push and the
    // If, the list is 40 bytes and ends 9d 02 00 d8 ff.
    StrbCode body;
    push2(body, "this._x", "this._x").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    // The 3 stands for the head of the padding action, its code and two length bytes. The body
    // holds 24 bytes before this, so three zero bytes bring it to 30.
    body.action(0x9E, std::vector<std::uint8_t>(30 - 3 - body.size(), 0));
    const StrbMovie m = strb_endless_loop_movie(body);
    const auto& code = m.actions[0];
    ASSERT_EQ(code.size(), 40u);
    // The last two bytes are the branch offset, low byte first: 0xffd8 is -40. It counts from the
    // end of the If, so in a list of 40 bytes it leads back to the first byte.
    EXPECT_EQ(std::vector<std::uint8_t>(code.end() - 5, code.end()),
              (std::vector<std::uint8_t>{0x9d, 0x02, 0x00, 0xd8, 0xff}));
    // Seven actions a round and one unit more for the path this._x read, the assignment its
    // fifth unit: the assignments within u units.
    const auto rounds = [](int units) { return (units - 5) / 8 + 1; };
    LogCapture log;
    StrobePlayer p(movie_of(m), {});
    // With 50,000 units this is 49,995 / 8 + 1 = 6,250 rounds; the unit lost to a frame's tick
    // does not change the result.
    int expected = rounds(50000);
    EXPECT_EQ(number(p, "this._x"), expected);
    for (int frame = 1; frame <= 4; ++frame) {
        p.advance(1.0f / 30);
        expected += rounds(50000 - 1); // the frame's tick of the main timeline is one unit
        EXPECT_EQ(p.frame(), frame % 2);
        EXPECT_EQ(number(p, "this._x"), expected) << frame;
    }
    // A restart resets `this._x`, so the count is that of one call and not the sum so far. The
    // message about the spent budget is not logged a second time.
    p.restart();
    EXPECT_EQ(number(p, "this._x"), rounds(50000));
    EXPECT_EQ(log.count_containing("Vector movie: a call spent its 50000 units of work"), 1);
}

TEST(StrobeMachine, LongTextsAndSelfHoldingArraysAreBounded) {
    // s doubles to 512 KiB on frame 0, t = s + s is 1 MiB on frame 1, u = t + t on frame 2 is
    // too long; each frame's texts cost a good part of one call's budget.
    const auto join = [](StrbCode& code, const char* into, const char* half) {
        code.push(into).push(half).op(StrbCode::GetVariable).push(half).op(StrbCode::GetVariable).op(StrbCode::Add2).op(
            StrbCode::SetVariable);
    };
    StrbCode c;
    c.set("s", "ab");
    // Two letters doubled 18 times make 2^19 bytes.
    for (int i = 0; i < 18; ++i) join(c, "s", "s");
    StrbCode t, u;
    join(t, "t", "s");
    join(u, "u", "t");
    // a = []; a.push(a); Keep(a)
    c.push("a").push(0.0).op(StrbCode::InitArray).op(StrbCode::SetVariable);
    // A method call takes its name from the top of the stack, then the object, the number of
    // arguments and the arguments. This one makes the array hold itself, a cycle that shared
    // ownership alone would never free.
    c.push("a").op(StrbCode::GetVariable).push(1.0).push("a").op(StrbCode::GetVariable).push("push").op(StrbCode::CallMethod).op(StrbCode::Pop);
    c.push("a").op(StrbCode::GetVariable).push(1.0).push("Keep").op(StrbCode::CallFunction).op(StrbCode::Pop);
    // A weak pointer does not keep the array alive, so it can tell whether the player let go of
    // it.
    std::weak_ptr<std::vector<Value>> kept;
    auto host = [&](const std::string&, const std::vector<Value>& args) {
        if (!args.empty()) kept = args[0].array;
        return Value{};
    };
    {
        StrbMovie m = running(c, 3);
        m.actions.push_back(t.bytes());
        m.actions.push_back(u.bytes());
        m.frame_actions.push_back({1, 1});
        m.frame_actions.push_back({2, 2});
        StrobePlayer p(movie_of(m), host);
        EXPECT_EQ(p.variable("s").text.size(), std::size_t{1} << 19);
        p.advance(1.0f / 30);
        p.advance(1.0f / 30);
        ASSERT_EQ(p.frame(), 2);
        EXPECT_EQ(p.variable("t").text.size(), std::size_t{1} << 20);
        // 2 MiB is over the limit for a text, so the join gives undefined instead of a shortened
        // text.
        EXPECT_EQ(p.variable("u").kind, Kind::Undefined);
        EXPECT_EQ(number(p, "a.length"), 1);
        ASSERT_FALSE(kept.expired());
    }
    // The player has been destroyed by now and must have broken the cycle.
    EXPECT_TRUE(kept.expired());
}

// The host asks for a restart in the middle of a script. The script has to finish first, so
// "after" is seen before the frame's list runs again from its start.
TEST(StrobeMachine, ARestartAskedInAHostCallWaitsForTheRun) {
    StrbCode c;
    c.call("", "again", {}).call("", "after", {});
    std::vector<std::string> seen;
    StrobePlayer* player = nullptr;
    bool restarted = false;
    StrbMovie m = running(c);
    auto movie = movie_of(m);
    StrobePlayer p(movie, [&](const std::string& name, const std::vector<Value>&) {
        seen.push_back(name);
        // While the player is being constructed `player` is still null, so the first run restarts
        // nothing. The flag keeps the second "again" from asking once more, which would go on
        // without end.
        if (name == "again" && player && !restarted) {
            restarted = true;
            player->restart();
        }
        return Value{};
    });
    player = &p;
    // Drops the two names recorded during construction.
    seen.clear();
    p.go_to(0);
    EXPECT_EQ(seen, (std::vector<std::string>{"again", "after", "again", "after"}));
}

// The sprite holds itself twice, so the number of clips would double with each level. Both the
// total and the depth are limited; the lower bound of 10 shows that nesting as such still works.
TEST(StrobeMachine, SelfContainingSpritesEnd) {
    StrbMovie m;
    m.animators = {track(2, 1, 0, 1, "a")};
    StrbSprite loop;
    loop.tracks = {track(2, 1, 0, 1, "a"), track(2, 1, 0, 1, "b"), track(6, 0, 0, 1, "c")};
    m.sprites.push_back(loop);
    m.buttons = {{1, 1, 1, 1, {}}};
    StrobePlayer p(movie_of(m), {});
    const auto lines = p.tree();
    EXPECT_LE(lines.size(), race::kStrobeMaxClips);
    std::size_t deepest = 0;
    // The path ends at the first space of a line, and its depth is the number of dots in it plus
    // one.
    for (const auto& l : lines) deepest = std::max<std::size_t>(deepest, std::count(l.begin(), l.begin() + l.find(' '), '.') + 1);
    EXPECT_LE(deepest, 64u);
    EXPECT_GE(deepest, 10u);
    p.advance(1.0f / 30);
    p.restart();
}

// A two-frame movie whose first list runs what `init` writes once and whose second, on both
// frames, runs `body` until each call's budget is spent.
template <typename Init>
StrbMovie storing_more_each_frame(Init init, const StrbCode& body) {
    StrbMovie m = strb_endless_loop_movie(body, 2);
    StrbCode once;
    // Frame 0 comes round again on every second frame, and without this check `init` would reset
    // what the movie has stored so far.
    once.push("done").op(StrbCode::GetVariable).if_true("skip");
    init(once);
    once.set("done", 1.0).label("skip");
    // Putting the list in front moves the endless loop from index 0 to 1, so the frame scripts are
    // written anew. On frame 0 the start-up list has to come first, because the loop leaves
    // nothing of the budget.
    m.actions.insert(m.actions.begin(), once.bytes());
    m.frame_actions = {{0, 0}, {0, 1}, {1, 1}};
    return m;
}

// Advances until a frame leaves `count` where it was (at most `limit` frames); the count then.
double advance_until_still(StrobePlayer& p, const std::string& count, int limit) {
    double last = number(p, count);
    for (int i = 0; i < limit; ++i) {
        p.advance(1.0f / 30);
        const double now = number(p, count);
        // Two equal counts in a row mean that no script ran in between. A count that is NaN never
        // equals itself and would run to the limit.
        if (now == last) return now;
        last = now;
    }
    ADD_FAILURE() << count << " still grows after " << limit << " frames";
    return last;
}

TEST(StrobeMachine, AMovieThatStoresMoreEachFrameStopsItsScriptsUntilARestart) {
    // v<n> = 1; n = n + 1: eleven units a round, a new variable each.
    StrbCode body;
    body.push("v").push("n").op(StrbCode::GetVariable).op(StrbCode::Add2).push(1.0).op(StrbCode::SetVariable);
    push2(body, "n", "n").op(StrbCode::GetVariable).op(StrbCode::Increment).op(StrbCode::SetVariable);
    const auto movie = movie_of(storing_more_each_frame([](StrbCode& c) { c.set("n", 0.0); }, body));
    LogCapture log;
    StrobePlayer p(movie, {});
    const double n = advance_until_still(p, "n", 400);
    // What the movie keeps: the variables v0 .. v(n-1), n and done.
    std::size_t kept = 2 * sizeof(Value) + 1 + 4;
    for (double k = 0; k < n; ++k) kept += sizeof(Value) + ("v" + std::to_string(static_cast<long>(k))).size();
    // The most one call can add, with 8 letters allowed for a name. The limit may be passed within
    // a call, but not by more than this.
    const std::size_t one_call = 50'000 / 11 * (sizeof(Value) + 8);
    EXPECT_GT(kept, race::kStrobeMaxHeld);
    EXPECT_LT(kept, race::kStrobeMaxHeld + one_call);
    EXPECT_EQ(log.count_containing("its scripts stop until it restarts"), 1);
    // The timeline still plays; no script runs.
    const int frame = p.frame();
    p.advance(1.0f / 30);
    // The movie has two frames, so the other frame is always 1 minus this one.
    EXPECT_EQ(p.frame(), 1 - frame);
    EXPECT_EQ(number(p, "n"), n);
    // A restart frees the values and runs the scripts again.
    p.restart();
    const double again = number(p, "n");
    EXPECT_GT(again, 0);
    EXPECT_LT(again, 50'000 / 11 + 1);
    // The highest variable from before the restart. One call does not get that far again, so it is
    // undefined only if the old values were freed.
    EXPECT_EQ(p.variable("v" + std::to_string(static_cast<long>(n) - 1)).kind, Kind::Undefined);
    p.advance(1.0f / 30);
    EXPECT_GT(number(p, "n"), again);
}

// The texts inside an array must count as well. If only its entries did, the array would grow far
// past the memory limit before anything stopped it.
TEST(StrobeMachine, ArraysOfTextsCountTowardsWhatAMovieKeeps) {
    // a.push(s) with s a 1 KiB text: an array below its 65,536 entries passes the limit.
    StrbCode body;
    body.push("s").op(StrbCode::GetVariable).push(1.0).push("a").op(StrbCode::GetVariable).push("push");
    body.op(StrbCode::CallMethod).op(StrbCode::Pop);
    const auto init = [](StrbCode& c) {
        c.set("s", std::string(1024, 'x'));
        c.push("a").push(0.0).op(StrbCode::InitArray).op(StrbCode::SetVariable);
    };
    LogCapture log;
    StrobePlayer p(movie_of(storing_more_each_frame(init, body)), {});
    const double length = advance_until_still(p, "a.length", 400);
    // The 1% leaves room for what else the movie keeps, such as `s` and the other variables. The
    // check on the length then shows that memory, not the array's own limit, stopped the scripts.
    EXPECT_GT(length * (sizeof(Value) + 1024), static_cast<double>(race::kStrobeMaxHeld) * 0.99);
    EXPECT_LT(length, 65'536);
    EXPECT_EQ(log.count_containing("its scripts stop until it restarts"), 1);
}

// --- names ---

TEST(StrobeNames, PathsFindOneClip) {
    StrbCode root, title;
    root.set("score", 2.0).set("menu.score", 1.0);
    // From the title clip, `../score` reads the main timeline's score, 2, while `_parent.score`
    // reads that of the menu, 1. The two spellings are not interchangeable.
    title.push("_root.got").push("../score").op(StrbCode::GetVariable).op(StrbCode::SetVariable);
    title.push("_root.parent").push("_parent.score").op(StrbCode::GetVariable).op(StrbCode::SetVariable);
    StrbMovie m;
    m.actions = {root.bytes(), title.bytes()};
    m.frame_actions = {{0, 0}};
    m.animators = {track(2, 1, 0, 1, "Menu")};
    StrbSprite menu;
    menu.tracks = {track(2, 2, 0, 1, "Title")};
    m.sprites.push_back(menu);
    // The title's script waits for its second frame. Children run before their parent on the first
    // frame, so the scores would not be set yet.
    m.sprites.push_back({{}, {{1, 1}}, {}, 2});
    StrobePlayer p(movie_of(m), {});
    const Value a = p.variable("_root.menu.title");
    ASSERT_EQ(a.kind, Kind::Clip);
    for (const char* path : {"_ROOT.Menu.Title", "/menu/title", "_root/menu/title", "menu.title"}) {
        const Value v = p.variable(path);
        EXPECT_EQ(v.kind, Kind::Clip) << path;
        EXPECT_EQ(v.serial, a.serial) << path;
    }
    p.advance(1.0f / 30);
    EXPECT_EQ(number(p, "got"), 2);
    EXPECT_EQ(number(p, "parent"), 1);
}

// Key names are found both as a member and as part of a path, in any case. Calls on the key object
// are answered by the player itself and do not reach the host.
TEST(StrobeNames, TheKeyObject) {
    StrbCode keyed;
    keyed.call("key", "getcode", {}, "_root.code");
    StrbCode c;
    c.push("enter").push("key").op(StrbCode::GetVariable).push("Enter").op(StrbCode::GetMember).op(StrbCode::SetVariable);
    c.push("left").push("key.LEFT").op(StrbCode::GetVariable).op(StrbCode::SetVariable);
    c.call("key", "isdown", {}, "down");
    StrbMovie m = running(c);
    m.actions.push_back(keyed.bytes());
    StrbAnimator kid = track(2, 1, 0, 1, "kid");
    // Event 0x0040 runs the list when a key arrives, and inside it getcode gives the key that was
    // passed to key().
    kid.events = {{0x0040, 1}};
    m.animators = {kid};
    m.sprites.push_back({});
    Calls calls;
    StrobePlayer p(movie_of(m), calls.host());
    EXPECT_EQ(number(p, "enter"), 13);
    EXPECT_EQ(number(p, "left"), 37);
    EXPECT_EQ(p.variable("down").kind, Kind::Undefined);
    EXPECT_TRUE(calls.names.empty());
    p.key(37);
    EXPECT_EQ(number(p, "code"), 37);
}

TEST(StrobeNames, ClipMethodsArraysAndTexts) {
    StrbCode c;
    c.push("a").push(0.0).push("Object").op(StrbCode::NewObject).op(StrbCode::SetVariable);
    // An Object acts as an array here. Index 1000 and index -1 change nothing, while 5 extends it
    // to six entries and leaves the ones before it undefined.
    c.push("a").op(StrbCode::GetVariable).push("1000").push(1.0).op(StrbCode::SetMember);
    c.push("a").op(StrbCode::GetVariable).push("-1").push(1.0).op(StrbCode::SetMember);
    c.push("a").op(StrbCode::GetVariable).push("5").push(1.0).op(StrbCode::SetMember);
    c.push("h").push("hello").op(StrbCode::SetVariable);
    // The argument pushed last is the first one, so `s2` is substr(1, 3). A negative start counts
    // from the end of the text, and a start past the end gives an empty text.
    c.push("s1").push(-3.0).push(1.0).push("h").op(StrbCode::GetVariable).push("substr").op(StrbCode::CallMethod).op(StrbCode::SetVariable);
    c.push("s2").push(3.0).push(1.0).push(2.0).push("h").op(StrbCode::GetVariable).push("substr").op(StrbCode::CallMethod).op(StrbCode::SetVariable);
    c.push("s3").push(10.0).push(1.0).push("h").op(StrbCode::GetVariable).push("substr").op(StrbCode::CallMethod).op(StrbCode::SetVariable);
    // `x` was never set; a method called on undefined still goes to the host under its own name.
    c.push(0.0).push("x").op(StrbCode::GetVariable).push("refresh").op(StrbCode::CallMethod).op(StrbCode::Pop);
    StrbMovie m = running(c);
    m.animators = {track(2, 1, 0, 1, "menu")};
    m.sprites.push_back({{}, {}, {{4, "Late"}}, 10});
    Calls calls;
    StrobePlayer p(movie_of(m), calls.host());
    EXPECT_EQ(number(p, "a.length"), 6);
    EXPECT_EQ(p.variable("a.4").kind, Kind::Undefined);
    EXPECT_EQ(text(p, "s1"), "llo");
    EXPECT_EQ(text(p, "s2"), "ell");
    EXPECT_EQ(text(p, "s3"), "");
    EXPECT_EQ(calls.names, std::vector<std::string>{"refresh"});

    // Numbers count from 1 and are limited to 1..10, and a text can be a label or a number. The
    // label sits on frame 4 counted from 0, hence 5. The order matters: "nowhere" must leave the
    // clip on 7, where the row before put it.
    const struct {
        Value arg;
        double frame;
    } gotos[] = {{Value::of(999.0), 10}, {Value::of(0.0), 1}, {Value::of(5.0), 5}, {Value::of(1.0), 1},
                 {Value::of(std::string("late")), 5}, {Value::of(std::string("7")), 7},
                 {Value::of(std::string("nowhere")), 7}, {Value::null(), 1}};
    for (const auto& g : gotos) {
        EXPECT_EQ(p.call("menu", "gotoAndStop", {g.arg}).kind, Kind::Undefined);
        EXPECT_EQ(number(p, "menu._currentframe"), g.frame) << g.arg.to_string();
    }
    // A method that the clip does not have goes to the host, and the host's answer is returned.
    EXPECT_EQ(p.call("menu", "Tell", {Value::of(1.0)}).text, "host:Tell");
    // set fails when its path does not lead to a clip: the first names nothing and `h` is a text.
    // An empty path means the main timeline.
    EXPECT_FALSE(p.set("nothing.here", "x", Value::of(1.0)));
    EXPECT_FALSE(p.set("h", "x", Value::of(1.0)));
    EXPECT_TRUE(p.set("", "flag", Value::of(3.0)));
    EXPECT_EQ(number(p, "flag"), 3);
    // Position overrides: undefined leaves _x, null sets 0.
    EXPECT_TRUE(p.set("menu", "_x", Value::of(4.0)));
    EXPECT_TRUE(p.set("menu", "_x", Value{}));
    EXPECT_EQ(number(p, "menu._x"), 4);
    EXPECT_TRUE(p.set("menu", "_x", Value::null()));
    EXPECT_EQ(number(p, "menu._x"), 0);
}

} // namespace
} // namespace kelv::test
