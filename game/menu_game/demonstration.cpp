/*
 * Turns the scripts' choices into steps that can be played. autodemo_step has "setNextDemo"
 * called, the script sets type, name and arg through the object's properties, and the loop reads
 * them back from the shared DemoState until one choice gives a step. The index, the counters and
 * the active flag stay in that state between calls, so a run must be opened with start true before
 * further steps are asked for. Forelap runs take their own loop, which counts repeats differently.
 * The object keeps raw pointers to the natives and the state, and both must outlive it.
 */
#include "game/menu_game/demonstration.h"

#include "engine/base/frame_clock.h"
#include "game/menu/card.h"
#include "game/menu/object.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_game/game_natives.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"

#include <array>
#include <bit>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;
using Args = std::span<const Value>;

// A kind's position is the number kept in DemoState::type, and the step loops compare against
// these numbers, so the order must not change.
constexpr std::array<const char*, 5> kKinds{"none", "autodemo", "menu", "replay", "skip_replay"};
// Demonstrations chosen in one step that all play nothing before the run gives up (the
// scripts may ask for a very long run of them).
constexpr int kMostSilent = 1000;

// Stops at the lowest value, where a further subtraction would overflow a signed integer.
std::int32_t minus_one(std::int32_t value) { return value == INT32_MIN ? INT32_MIN : value - 1; }

std::int32_t movie_interval(const GameState& game) { return game.option_int("demo_movie_interval", 3); }

// Advances the generator state shared through natives.random, then mixes it with the clock; the
// clock enters only the seed and not the generator. A state of 1 becomes 34, and 34 xor its
// rotation 2228224 gives 2228258, to which the microseconds are added.
void new_seed(GameNatives& natives, DemoState& demo) {
    std::uint32_t& state = natives.random.state;
    state = state * 17u + 17u;
    const auto micros = static_cast<std::uint32_t>(torv::frame_clock::now_ns() / 1000u);
    demo.seed = (state ^ std::rotl(state, 16)) + micros;
}

// An integer property: integers and floats (truncated) are stored, any other kind 0.
void integer_property(Object& object, const std::string& name, std::int32_t* value) {
    object.property(
        name, [value] { return Value::of_int(*value); },
        [value](const Value& v) { *value = args::integer_of(v).value_or(0); });
}

void text_property(Object& object, const std::string& name, std::string* value) {
    object.property(
        name, [value] { return Value::string(*value); },
        [value](const Value& v) { *value = v.kind == Kind::text ? v.as_string() : std::string(); });
}

void initialize(GameNatives& natives, DemoState& demo, Args a) {
    demo.count = args::integer(a, 0, 0);
    demo.wait = args::integer(a, 1, 0);
    demo.index = 0;
    // Forelap ignores the third argument, fixes the repeats at 4 and leaves the seed, the skip
    // time and the movie countdown as they were.
    if (natives.runtime->is_forelap()) {
        demo.repeat_time = 4;
        demo.repeats_left = 4;
        return;
    }
    demo.repeat_time = args::integer(a, 2, 0);
    demo.repeats_left = demo.repeat_time;
    demo.skip_time = 3;
    demo.spare = 0;
    demo.play_list_counter = 0;
    new_seed(natives, demo);
    // One below the interval, because the movie's own turn counts too. With an interval of 3 the
    // countdown starts at 2, two script choices bring it to 0, and the third turn is the movie.
    demo.movie_countdown = minus_one(movie_interval(natives.runtime->state()));
}

void advance_index(DemoState& demo) {
    // Goes through unsigned so that the step past the largest index wraps instead of overflowing.
    // With a count of 3 the index runs 0, 1, 2, 0.
    const auto next = static_cast<std::int32_t>(static_cast<std::uint32_t>(demo.index) + 1u);
    demo.index = next == demo.count ? 0 : next;
}

std::string nothing_note(const DemoState& demo) {
    return "the demonstration's kind " + std::to_string(demo.type) + " (" + demo.name + ") plays nothing here";
}

// The step of a recording on the disc, or a note.
std::optional<DemoStep> disc_replay(Runtime& runtime, const std::string& path) {
    bool found = false;
    try {
        // Tests that a reader is set before calling it. The bytes are dropped, since the step
        // carries only the path; a reader that throws counts as a missing recording.
        found = runtime.read_file() && runtime.read_file()(path).has_value();
    } catch (const std::exception&) {
        found = false;
    }
    if (found) return DemoStep{{}, {}, path};
    runtime.note("the demonstration's recording " + path + " is not on the disc");
    return std::nullopt;
}

std::optional<DemoStep> forelap_step(Runtime& runtime, DemoState& demo) {
    int silent = 0;
    while (demo.active) {
        const Value function = runtime.vm().lookup("setNextDemo");
        bool chosen = false;
        if (function.kind == Kind::function) {
            const Value arg[] = {Value::of_int(demo.index)};
            chosen = runtime.vm().call(function, arg).truthy();
        }
        advance_index(demo);
        const std::int32_t before = demo.repeats_left;
        demo.repeats_left = minus_one(demo.repeats_left);
        // The counter is tested before its decrease, so a repeat time of 4 allows five choices: 4,
        // 3, 2 and 1 go on, and 0 refills the counter and ends the run.
        if (before < 1) {
            demo.repeats_left = demo.repeat_time;
            demo.active = 0;
        } else {
            demo.active = chosen ? 1 : 0;
        }
        // Looked at after active is settled, so the choice that ends the run is still played. Kind
        // 0 passes without a note, while 1 and 4 leave one.
        if (demo.type == 0) {
        } else if (demo.type == 2) {
            return DemoStep{demo.name, demo.arg, {}};
        } else if (demo.type == 3) {
            if (auto step = disc_replay(runtime, "replay/JP/" + demo.name + "/" + demo.name)) return step;
        } else {
            runtime.note(nothing_note(demo));
        }
        if (++silent >= kMostSilent) demo.active = 0;
    }
    return std::nullopt;
}

} // namespace

void install_demonstration(GameNatives& natives, Object& game) {
    auto object = std::make_shared<Object>("MDemonstration");
    DemoState* demo = &natives.runtime->state().demo;
    GameNatives* n = &natives;
    object->method("initialize", [n, demo](script::Vm&, const Value&, Args a) {
        initialize(*n, *demo, a);
        return Value();
    });
    object->method("resetPlayListCounter", [n, demo](script::Vm&, const Value&, Args) {
        demo->play_list_counter = 0;
        new_seed(*n, *demo);
        return Value();
    });
    object->method("resetMovieCount", [demo](script::Vm&, const Value&, Args) {
        // A countdown below 1 makes the next turn the movie, provided the interval is above 0.
        demo->movie_countdown = 0;
        return Value();
    });
    object->property(
        "type",
        [demo] {
            // Clamped because the number indexes kKinds: a type of -1 reads as "none" and 9 as
            // "skip_replay".
            const std::int32_t kind = demo->type < 0 ? 0 : demo->type > 4 ? 4 : demo->type;
            return Value::string(kKinds[static_cast<std::size_t>(kind)]);
        },
        [demo](const Value& v) {
            // Set first, so a value that is not text or names no known kind chooses "none".
            demo->type = 0;
            if (v.kind != Kind::text) return;
            for (std::size_t i = 0; i < kKinds.size(); ++i)
                if (v.as_string() == kKinds[i]) demo->type = static_cast<std::int32_t>(i);
        });
    text_property(*object, "name", &demo->name);
    text_property(*object, "arg", &demo->arg);
    integer_property(*object, "repeat_time", &demo->repeat_time);
    integer_property(*object, "skip_time", &demo->skip_time);
    integer_property(*object, "restart_from_beginning", &demo->restart_from_beginning);
    game.set("demonstration", object->as_value());
}

std::int32_t next_demonstration(Runtime& runtime) {
    DemoState& demo = runtime.state().demo;
    const std::int32_t interval = movie_interval(runtime.state());
    bool goes_on = true;
    // An interval of 0 or less turns the movie off. On a movie turn the script is not called and
    // the index does not move, so the play list resumes where it was.
    if (interval > 0 && demo.movie_countdown < 1) {
        demo.type = 2;
        demo.name = "demo_movie";
        demo.arg = "opening";
    } else {
        goes_on = false;
        const Value function = runtime.vm().lookup("setNextDemo");
        if (function.kind == Kind::function) {
            try {
                const Value arg[] = {Value::of_int(demo.index)};
                goes_on = runtime.vm().call(function, arg).truthy();
            } catch (const std::exception& e) {
                runtime.note(std::string("setNextDemo stopped: ") + e.what());
                goes_on = false;
            }
        }
        advance_index(demo);
    }
    demo.movie_countdown = minus_one(demo.movie_countdown < 1 ? interval : demo.movie_countdown);
    // Unlike the Forelap loop, this ends at 1, so a repeat time of 4 gives four turns. The 0 only
    // stops later turns; the caller still plays what was chosen in this one.
    if (demo.repeats_left <= 1) {
        demo.repeats_left = demo.repeat_time;
        return 0;
    }
    --demo.repeats_left;
    return goes_on ? 1 : 0;
}

std::optional<DemoStep> autodemo_step(Runtime& runtime, bool start) {
    DemoState& demo = runtime.state().demo;
    const bool forelap = runtime.is_forelap();
    if (start) {
        demo.repeats_left = demo.repeat_time;
        if (!forelap && demo.restart_from_beginning) {
            demo.index = 0;
            demo.play_list_counter = 0;
            demo.movie_countdown = minus_one(movie_interval(runtime.state()));
            if (const std::shared_ptr<GameNatives> natives = natives_of(runtime)) new_seed(*natives, demo);
        }
        demo.active = 1;
    } else {
        if (runtime.state().menu_result == "terminate") {
            demo.active = 0;
            return std::nullopt;
        }
        // A finished run stays finished until a call with start sets active again.
        if (demo.active != 1) return std::nullopt;
    }
    if (forelap) return forelap_step(runtime, demo);

    int silent = 0;
    while (demo.active) {
        demo.active = next_demonstration(runtime) ? 1 : 0;
        const std::int32_t kind = demo.type;
        if (kind == 1 || kind == 3) {
            std::string path;
            const std::int32_t count = card_replay_pick(runtime, path);
            if (count > 0) {
                // A pick list shorter than the repeat time ends the run after this step: a count
                // of 2 against 4 repeats plays this replay and then stops.
                if (count < demo.repeat_time) demo.active = 0;
                if (!path.empty()) return DemoStep{{}, {}, path};
                runtime.note("the play list's replay is not on the card");
            } else if (kind == 3 && !demo.name.empty()) {
                if (auto step = disc_replay(runtime, "replay/" + demo.name + "/" + demo.name)) return step;
            } else {
                runtime.note(nothing_note(demo));
            }
        } else if (kind == 2) {
            return DemoStep{demo.name, demo.arg, {}};
        } else if (kind != 0) {
            runtime.note(nothing_note(demo));
        }
        // Clearing active ends both this loop and the run, so scripts that keep choosing nothing
        // cannot hold the caller here for ever.
        if (++silent >= kMostSilent) demo.active = 0;
    }
    return std::nullopt;
}

} // namespace kelv::menu
