/*
 * Steps through the menu's self-running demonstrations and checks what each step plays, which
 * notes it leaves and how its counters move. Control passes through a script and back:
 * autodemo_step runs the script's setNextDemo, which calls the fixture's native "choose", and that
 * takes the next queued Choice and writes it into the shared DemoState. The step then turns this
 * state into a replay path, a menu sequence or nothing. A test must call start() before anything
 * else that uses the runtime, since the runtime, the demo pointer and the script objects are made
 * there.
 */
#include "game/menu_game/demonstration.h"

#include "engine/base/frame_clock.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/replay_natives.h"
#include "game/menu_game/saved_replays.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "tests/support/menu_runtime_kit.h"
#include "tests/support/script_listing.h"

#include <gtest/gtest.h>

#include <bit>
#include <deque>
#include <filesystem>

namespace kelv::test {
namespace {

using menu::DemoState;
using menu::DemoStep;
using script::Kind;
using script::Value;

// The scripts' choice: asks the test's "choose" with the index and answers its result.
const char* kSetNextDemo = R"(
FUNCTION_DEFINE setNextDemo(i)
  VARIABLE_PUSH main choose 1
  EVAL
  VARIABLE_PUSH i 0
  EVAL
  CALL 1
  POP
end
)";

const char* kThrowingSetNextDemo = R"(
FUNCTION_DEFINE setNextDemo(i)
  STRING_CONST "no demo"
  THROW
end
)";

struct Choice {
    std::int32_t type;
    std::string name;
    std::int32_t result = 1;
};

// A replay path takes precedence: when it is set, the menu sequence and its argument are not
// shown.
std::string describe(const std::optional<DemoStep>& step) {
    if (!step) return "none";
    if (!step->replay.empty()) return "replay " + step->replay;
    return "menu " + step->sequence + " " + step->arg;
}

class Demonstration : public testing::Test {
protected:
    // The clock must stand still: the seed test reads the time after its call and expects the
    // value the native saw during it.
    static void SetUpTestSuite() { torv::frame_clock::set_fixed(); }

    void SetUp() override {
        // A disc recording named d1 is looked up as replay/d1/d1, or under replay/JP in the
        // Forelap edition. No file is added for "gone", which the tests use as the missing one.
        kit.files.add("replay/d1/d1", std::string("recording"));
        kit.files.add("replay/JP/d1/d1", std::string("recording"));
    }
    // Builds the runtime (Forelap with the edition's config script) with a setNextDemo.
    void start(bool forelap = false, const char* listing = kSetNextDemo) {
        if (forelap) kit.files.add("config/config-forelap.adc", std::string("x"));
        menu::RuntimeConfig config = kit.config();
        config.card_code = "BAQXZV-20417";
        rt = kit.runtime(config);
        rt->vm().require("menu");
        game = rt->vm().call(rt->vm().lookup("MGame"));
        demo_object = member(game, "demonstration");
        // Points into the runtime's own state, so it is valid only while rt lives, and it sees
        // what scripts and natives write there.
        demo = &rt->state().demo;
        rt->vm().root->define("choose", rt->vm().native("choose", [this](script::Vm&, const Value&, std::span<const Value> a) {
            // Recorded before the queue is looked at, so indexes also counts calls that found no
            // choice left.
            indexes.push_back(a.empty() ? -1 : a[0].integer);
            // With an empty queue the answer is 0 and the demo state keeps its former type, name
            // and argument.
            if (choices.empty()) return Value::of_int(0);
            const Choice c = choices.front();
            choices.pop_front();
            demo->type = c.type;
            demo->name = c.name;
            demo->arg = "page_" + c.name;
            return Value::of_int(c.result);
        }));
        run_listing(rt->vm(), listing, "demo");
    }
    Value member(const Value& object, const std::string& name) {
        // A member that does not exist reads as an empty Value, unlike in set(), which needs the
        // name to exist.
        auto ref = object.heap->member(rt->vm(), object, name);
        return ref ? ref->get(rt->vm()) : Value();
    }
    void set(const std::string& name, const Value& v) {
        demo_object.heap->member(rt->vm(), demo_object, name)->set(rt->vm(), v);
    }
    Value call(const std::string& name, std::vector<Value> args = {}) {
        return rt->vm().call(member(demo_object, name), args);
    }
    std::vector<std::string> run(bool first, int steps) {
        std::vector<std::string> out;
        // Only the first step of a batch can carry the flag that starts a new run; the later ones
        // continue it. With run(false, n) no step starts one.
        for (int i = 0; i < steps; ++i) out.push_back(describe(menu::autodemo_step(*rt, first && i == 0)));
        return out;
    }
    std::vector<std::string> notes() const { return {rt->notes().begin(), rt->notes().end()}; }
    // The card's play list of the replay files named (empty when not on disk); their paths.
    std::vector<std::string> card_list(const std::vector<std::string>& names, const std::vector<bool>& on_disk) {
        std::vector<std::uint64_t> ids;
        std::vector<std::string> paths;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const std::filesystem::path path = kit.options.path() / "replays" / names[i];
            // The entry is added to the list even when the file is not written, which is how a
            // test gets a play list pointing at missing replays.
            if (on_disk[i]) write_file(path, "replay");
            ids.push_back(menu::replay_entry(*rt, path.string()));
            paths.push_back(path.string());
        }
        EXPECT_EQ(menu::replay_list_of(*rt).save(ids, "Replay list"), save::Result::OK);
        return paths;
    }

    RuntimeKit kit;
    std::unique_ptr<menu::Runtime> rt;
    Value game;
    Value demo_object;
    DemoState* demo = nullptr;
    std::deque<Choice> choices;
    std::vector<std::int32_t> indexes;
};

TEST_F(Demonstration, TheOpeningMovieComesEveryThirdDemonstration) {
    start();
    // Set before initialize, which copies the interval into the movie countdown.
    rt->state().options["demo_movie_interval"] = 3;
    call("initialize", {Value::of_int(5), Value::of_int(60), Value::of_int(10)});
    call("resetMovieCount");
    choices = {{2, "m0"}, {2, "m1"}, {2, "m2"}};
    EXPECT_EQ(run(true, 5), (std::vector<std::string>{"menu demo_movie opening", "menu m0 page_m0", "menu m1 page_m1",
                                                      "menu demo_movie opening", "menu m2 page_m2"}));
    // The movie steps do not ask the script: five steps played, but only three indexes were
    // requested and the index stands at 3.
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2}));
    EXPECT_EQ(demo->index, 3);
}

TEST_F(Demonstration, WithoutAnIntervalTheMovieNeverComes) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    // The first argument is the number of demonstrations, so with 2 the index wraps: 0, 1, 0, 1.
    call("initialize", {Value::of_int(2), Value::of_int(0), Value::of_int(10)});
    choices = {{2, "a"}, {2, "b"}, {2, "c"}, {2, "d"}};
    EXPECT_EQ(run(true, 4), (std::vector<std::string>{"menu a page_a", "menu b page_b", "menu c page_c", "menu d page_d"}));
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 0, 1}));
}

TEST_F(Demonstration, TheRunEndsAfterItsRepeats) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    call("initialize", {Value::of_int(9), Value::of_int(0), Value::of_int(3)});
    choices = {{2, "a"}, {2, "b"}, {2, "c"}, {2, "d"}};
    // The third demonstration is the run's last: it still plays, then nothing.
    EXPECT_EQ(run(true, 4), (std::vector<std::string>{"menu a page_a", "menu b page_b", "menu c page_c", "none"}));
    // The counter is back at its full 3 once the run is over, ready for another run.
    EXPECT_EQ(demo->repeats_left, 3);
    EXPECT_EQ(demo->active, 0);
}

TEST_F(Demonstration, AShortCardListEndsTheRunAfterItsReplay) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    // Two entries against four repeats make a short list: the run stops after one replay although
    // a second choice is queued. The card's replay is also played in place of the disc recording
    // d1 that the script named.
    const auto paths = card_list({"one.kelvrep", "two.kelvrep"}, {true, true});
    call("initialize", {Value::of_int(9), Value::of_int(0), Value::of_int(4)});
    choices = {{3, "d1"}, {3, "d1"}};
    EXPECT_EQ(run(true, 2), (std::vector<std::string>{"replay " + paths[0], "none"}));
    EXPECT_EQ(demo->play_list_counter, 1);
}

TEST_F(Demonstration, DiscRecordingsAndTheirNotes) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    call("initialize", {Value::of_int(9), Value::of_int(0), Value::of_int(20)});
    rt->clear_notes();
    // One step works through all six choices until something can be played. Type 3 without a name,
    // type 4 and type 1 leave a note each, as does the missing recording, while type 0 is passed
    // over silently.
    choices = {{3, "gone"}, {3, ""}, {4, "skip"}, {1, "auto"}, {0, "none"}, {3, "d1"}};
    EXPECT_EQ(run(true, 1), std::vector<std::string>{"replay replay/d1/d1"});
    EXPECT_EQ(notes(), (std::vector<std::string>{"the demonstration's recording replay/gone/gone is not on the disc",
                                                 "the demonstration's kind 3 () plays nothing here",
                                                 "the demonstration's kind 4 (skip) plays nothing here",
                                                 "the demonstration's kind 1 (auto) plays nothing here"}));
    // Six entries whose files were never written: the choice of type 1 now turns to the play list,
    // finds its replay missing and leaves a note, and the same step goes on to the menu choice.
    card_list({"a", "b", "c", "d", "e", "f"}, std::vector<bool>(6, false));
    demo->repeat_time = 6; // a list of six is not short
    rt->clear_notes();
    choices = {{1, "a"}, {2, "b"}};
    EXPECT_EQ(run(false, 1), std::vector<std::string>{"menu b page_b"});
    EXPECT_EQ(notes(), std::vector<std::string>{"the play list's replay is not on the card"});
}

TEST_F(Demonstration, AScriptErrorIsNotedAndEndsTheChoice) {
    start(false, kThrowingSetNextDemo);
    rt->state().options["demo_movie_interval"] = 0;
    call("initialize", {Value::of_int(2), Value::of_int(0), Value::of_int(3)});
    rt->clear_notes();
    EXPECT_EQ(run(true, 1), std::vector<std::string>{"none"});
    ASSERT_EQ(rt->notes().size(), 1u);
    EXPECT_EQ(rt->notes().front(), "setNextDemo stopped: setNextDemo:4: thrown: no demo");
    // The index has moved on although the script threw before choosing anything.
    EXPECT_EQ(demo->index, 1);
}

TEST_F(Demonstration, TheKindReadsByName) {
    start();
    // A script writes the kind by exact name: "MENU" in capitals and the number 7 both end up as
    // "none".
    for (const auto& [value, shown] : {std::pair{Value::string("menu"), "menu"}, {Value::of_int(7), "none"},
                                       {Value::string("skip_replay"), "skip_replay"}, {Value::string("MENU"), "none"},
                                       {Value::string("replay"), "replay"}}) {
        set("type", value);
        EXPECT_EQ(member(demo_object, "type").as_string(), shown) << value.to_string();
    }
    // Numbers stored directly in the state may lie outside the known kinds and must still read as
    // a name: -3 gives "none" and 9 gives "skip_replay".
    demo->type = -3;
    EXPECT_EQ(member(demo_object, "type").as_string(), "none");
    demo->type = 9;
    EXPECT_EQ(member(demo_object, "type").as_string(), "skip_replay");
    set("name", Value::string("n"));
    set("arg", Value::of_int(4));
    // Text fields take only strings, so the integer 4 leaves arg empty.
    EXPECT_EQ(demo->name, "n");
    EXPECT_EQ(demo->arg, "");
    set("repeat_time", menu::args::of_float(2.9f));
    set("skip_time", Value::string("5"));
    set("restart_from_beginning", menu::args::of_float(1e30f));
    // Number fields cut fractions (2.9 becomes 2), take text as 0 even when it looks like a
    // number, and hold a float too large for 32 bits at INT32_MAX.
    EXPECT_EQ(demo->repeat_time, 2);
    EXPECT_EQ(demo->skip_time, 0);
    EXPECT_EQ(demo->restart_from_beginning, INT32_MAX);
}

TEST_F(Demonstration, ANewRunGoesOnOrStartsOver) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    call("initialize", {Value::of_int(10), Value::of_int(0), Value::of_int(2)});
    choices = {{2, "a"}, {2, "b"}, {2, "c"}, {2, "d"}, {2, "e"}, {2, "f"}};
    // Two repeats are allowed, so the third step of each batch plays nothing and asks for no
    // index. The second batch then goes on with 2 and 3 instead of starting over.
    run(true, 3);
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1}));
    run(true, 3);
    EXPECT_EQ(indexes, (std::vector<std::int32_t>{0, 1, 2, 3}));
    set("restart_from_beginning", Value::of_int(1));
    // With restart_from_beginning set, a new run asks for index 0 again, though the last one asked
    // for was 3.
    run(true, 1);
    EXPECT_EQ(indexes.back(), 0);
}

TEST_F(Demonstration, TerminateEndsTheRun) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    call("initialize", {Value::of_int(10), Value::of_int(0), Value::of_int(9)});
    choices = {{2, "a"}, {2, "b"}};
    EXPECT_EQ(run(true, 1), std::vector<std::string>{"menu a page_a"});
    // Choice "b" is still queued, so the empty step comes from the menu result and not from a lack
    // of choices.
    rt->state().menu_result = "terminate";
    EXPECT_EQ(run(false, 1), std::vector<std::string>{"none"});
    EXPECT_EQ(demo->active, 0);
    // Clearing the result does not revive the run; a step without the first flag stays empty once
    // active is 0.
    rt->state().menu_result.clear();
    EXPECT_EQ(run(false, 1), std::vector<std::string>{"none"});
}

TEST_F(Demonstration, ARunOfDemonstrationsThatPlayNothingEnds) {
    start();
    rt->state().options["demo_movie_interval"] = 0;
    // With this many repeats the run would practically never use them up, so something else has to
    // end a step whose choices all play nothing. The test allows at most 1000 script calls out of
    // the 5000 queued.
    call("initialize", {Value::of_int(0), Value::of_int(0), Value::of_int(INT32_MAX)});
    for (int i = 0; i < 5000; ++i) choices.push_back({4, "x"});
    EXPECT_EQ(run(true, 1), std::vector<std::string>{"none"});
    EXPECT_EQ(demo->active, 0);
    EXPECT_LE(indexes.size(), 1000u);
}

TEST_F(Demonstration, SeedsStepTheProgramRandom) {
    start();
    auto natives = menu::natives_of(*rt);
    natives->random.state = 5;
    call("resetPlayListCounter");
    // One step of the generator from state 5: 5 * 17 + 17 = 102.
    const std::uint32_t state = 5u * 17u + 17u;
    const auto micros = static_cast<std::uint32_t>(torv::frame_clock::now_ns() / 1000u);
    EXPECT_EQ(natives->random.state, state);
    // The seed mixes the new state with itself rotated by 16 bits and adds the time in
    // microseconds, all in wrapping 32-bit arithmetic.
    EXPECT_EQ(demo->seed, (state ^ std::rotl(state, 16)) + micros);
    EXPECT_EQ(demo->play_list_counter, 0);
}

TEST_F(Demonstration, InitializeWithoutArguments) {
    start();
    // An extreme value shows that initialize copies the interval unchanged; the count of 4 below
    // shows that a missing argument overwrites the old value with 0.
    rt->state().options["demo_movie_interval"] = INT32_MIN;
    demo->count = 4;
    call("initialize");
    EXPECT_EQ(demo->count, 0);
    EXPECT_EQ(demo->wait, 0);
    EXPECT_EQ(demo->repeat_time, 0);
    EXPECT_EQ(demo->skip_time, 3);
    EXPECT_EQ(demo->movie_countdown, INT32_MIN);
    EXPECT_EQ(run(true, 2), (std::vector<std::string>{"none", "none"}));
}

TEST_F(Demonstration, TheForelapEditionLooksUnderJp) {
    start(true);
    call("initialize", {Value::of_int(3), Value::of_int(1), Value::of_int(99)});
    // The 99 passed as the third argument is not what ends up here: in this edition, with three
    // demonstrations, the field reads 4.
    EXPECT_EQ(demo->repeat_time, 4);
    rt->clear_notes();
    choices = {{3, "gone"}, {3, "d1"}, {2, "m"}};
    EXPECT_EQ(run(true, 2), (std::vector<std::string>{"replay replay/JP/d1/d1", "menu m page_m"}));
    EXPECT_EQ(notes(), std::vector<std::string>{"the demonstration's recording replay/JP/gone/gone is not on the disc"});
}

TEST_F(Demonstration, TheForelapEditionPassesScriptErrorsOn) {
    start(true, kThrowingSetNextDemo);
    call("initialize", {Value::of_int(3)});
    // The same throwing script that the other edition turns into a note leaves autodemo_step as an
    // exception here.
    EXPECT_THROW(menu::autodemo_step(*rt, true), script::ScriptError);
}

} // namespace
} // namespace kelv::test
