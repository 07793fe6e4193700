/*
 * Plays a game by two means: key presses take the menus from power on to the map, and after that
 * results are booked straight into the runtime, without any race being driven. The stages run in
 * the fixed order set by play_progress, and each works on the game state the stage before it left
 * behind. They share one Driver, which reaches the scripts and collects the log. A stage that
 * finds the wrong page throws out of the whole run, so the save, which comes last, is reached only
 * when every stage before it returned.
 */
#include "game/menu_game/progress_player.h"

#include "engine/base/bytes.h"
#include "game/db/race_labels.h"
#include "game/menu/live_widget.h"
#include "game/menu/runtime.h"
#include "game/menu/script_args.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_game/option_object.h"
#include "game/menu_race/completion.h"
#include "game/save/game_save.h"
#include "game/save/save_result.h"
#include "game/script/vm.h"
#include "game/session/game_state.h"
#include "game/session/race_result.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace kelv::menu {

namespace {

using script::Kind;
using script::Value;

constexpr std::int32_t kSettleFrames = 600;
constexpr int kLanguageUpdates = 600;
constexpr int kFocusPresses = 6;
constexpr int kQuestionPresses = 24;
constexpr int kPresentPresses = 200;
constexpr int kPresentUpdates = 900;
// Booked in place of a medal time when medal_time finds none, or one of 100 ms or less: 30
// seconds.
constexpr std::int32_t kUnknownTestTime = 30'000;

// A stop by `fail`: the run ends with this text as its error.
struct Stop {
    // Stop does not derive from std::exception, so play_progress needs a handler of its own for
    // it.
    std::string message;
};

bool listed(const std::vector<std::string>& list, const std::string& text) {
    return std::find(list.begin(), list.end(), text) != list.end();
}

// A value that cannot be read as a number counts as 0. Since 0 is also a valid garage place,
// buy_cars has to test for nil before it uses this.
std::int32_t integer(const Value& value) { return args::integer_of(value).value_or(0); }

// The race-in-progress block as a new game state holds it.
void reset_race_in_progress(GameState& game) {
    game.best_rank = 15;
    game.sequence_name.clear();
    game.pending_day = 0;
    game.pending_event = DayEvent{};
    game.pending_best_time = kNoTime;
    game.pending_trial = 0;
    game.pending_trial_course = 0;
}

// Holds references only: the runtime and the report must outlive it. Values and functions are
// looked up afresh on each use instead of being kept.
class Driver {
public:
    Driver(Runtime& runtime, ProgressReport& report) : runtime_(runtime), report_(report) {}

    Runtime& runtime() { return runtime_; }
    GameState& state() { return runtime_.state(); }
    void log(std::string line) { report_.log.push_back(std::move(line)); }

    // The step count is set back to zero after the lookup, so steps used by earlier calls do not
    // count against this one. The other ways into the scripts below do the same.
    Value call(const Value& receiver, const std::string& name, std::vector<Value> arguments) {
        script::Vm& vm = runtime_.vm();
        const Value function = vm.attribute(receiver, name);
        vm.steps = 0;
        return vm.call(function, arguments);
    }
    Value game() { return runtime_.vm().lookup("game"); }
    // Names may be nested: project("EventData::AllEvents") looks up
    // "VXmodeProject::EventData::AllEvents".
    Value project(const std::string& name) { return runtime_.vm().lookup("VXmodeProject::" + name); }
    // A missing function throws a runtime_error, not a Stop, so its text reaches the report
    // without the page and focus that fail adds.
    Value script_call(const std::string& name, std::vector<Value> arguments) {
        const Value function = project(name);
        if (function.kind != Kind::function) throw std::runtime_error("VXmodeProject::" + name + " not found");
        runtime_.vm().steps = 0;
        return runtime_.vm().call(function, arguments);
    }
    bool won(const std::string& event) { return script_call("wonRace", {Value::string(event)}).truthy(); }
    std::int32_t win_event(const std::string& event, const std::string& car);
    // The member of an object or module; nil for values of other kinds.
    Value member(const Value& value, const std::string& name) {
        if (value.kind != Kind::object && value.kind != Kind::module) return {};
        return runtime_.vm().attribute(value, name);
    }

    // The last page is the one on top. With no page open this is an empty string, so comparisons
    // with a page name just fail.
    std::string page() const { return runtime_.pages().empty() ? std::string() : runtime_.pages().back()->name; }
    std::string focus() const {
        const LiveWidget* widget = runtime_.focused();
        return widget ? widget->name : std::string();
    }
    [[noreturn]] void fail(const std::string& message) const {
        throw Stop{message + " (page " + page() + ", focus " + focus() + ")"};
    }
    void settle() { runtime_.settle(kSettleFrames); }
    // Settling belongs to the key press: the stages read page() and focus() right afterwards and
    // need the result of the key, not a page still changing.
    void press(Key key) {
        runtime_.key(key, false);
        settle();
    }
    // The figure is in tenths of a percent, so 260 means 26.0 %.
    std::int32_t completion() {
        runtime_.vm().steps = 0;
        return completion_permille(runtime_);
    }

private:
    Runtime& runtime_;
    ProgressReport& report_;
};

// Books one result for each race code that extractSubRaceCode gives for the event, and returns how
// many were booked. An event that gives no array, or an empty one, books nothing and returns 0.
// For a championship of five races the result is 5, with the same series label on all five.
std::int32_t Driver::win_event(const std::string& event, const std::string& car) {
    const Value subs = script_call("extractSubRaceCode", {Value::string(event)});
    const std::vector<Value>* races = subs.kind == Kind::array ? subs.items() : nullptr;
    if (!races || races->empty()) return 0;
    // Copied: the booking runs scripts that may change the array.
    const std::vector<Value> codes = *races;
    const bool championship = script_call("isChampionship", {Value::string(event)}).truthy();
    std::int32_t count = 0;
    for (const Value& code : codes) {
        reset_race_in_progress(state());
        RaceResult result;
        result.kind = championship ? 4 : 0;
        result.race_label = code.to_string();
        if (championship) result.series_label = event;
        result.finished = true;
        result.place = 0;
        result.time_ms = 0;
        // All six finishers get the same car label and paint 0. The time is the slot number in
        // milliseconds, 0 to 5, so the order by time is the order of the slots, and slot 0 agrees
        // with the place and time set for the player above.
        for (std::int32_t slot = 0; slot < 6; ++slot) {
            RaceResult::Finisher finisher;
            finisher.entry = slot;
            finisher.car_label = car;
            finisher.paint = 0;
            finisher.finished = true;
            finisher.time_ms = slot;
            result.finishers.push_back(std::move(finisher));
        }
        runtime_.vm().steps = 0;
        runtime_.race_finished(result);
        ++count;
    }
    // Done once after the last race, not between the races of the series.
    if (championship) state().suspend_series(false);
    return count;
}

// Days since the start of a new game: on kNewGameDay itself the text is "0". The subtraction is
// unsigned because it may wrap there, while a signed overflow would be undefined.
std::string day_text(const GameState& game) {
    return std::to_string(static_cast<std::uint32_t>(game.day) - static_cast<std::uint32_t>(kNewGameDay));
}

// Power on, title and new game: ends on the map of the Pistaro mode project.
void start_new_game(Driver& d, const ProgressPlan& plan) {
    Runtime& rt = d.runtime();
    rt.boot();
    rt.start_project(rt.first_project(), "");
    d.settle();
    // The language page is optional. When it does not appear, the run goes straight to the check
    // for the data question.
    if (d.page() == "LanguageRoot") {
        d.press(Key::accept);
        for (int i = 0; i < kLanguageUpdates; ++i) {
            if (d.page() == "ConfirmDialog") break;
            // The wanted project is logged before advance, which moves the runtime on to it. The
            // loop then keeps updating until the dialog shows or the updates run out; the check
            // after it handles both.
            if (rt.finished()) {
                d.log("language chosen: the menus ask for " + rt.wanted_project());
                rt.advance();
            }
            rt.update();
        }
        d.settle();
    }
    if (d.page() != "ConfirmDialog")
        d.fail("power on: no question about the game's data (does the card hold a game already?)");
    // These keys are sent without looking at the page in between. If the dialogs change their
    // order or their starting choice, it only shows at the checks below.
    for (const Key key : {Key::left, Key::accept, Key::right, Key::accept}) d.press(key);
    if (d.page() == "MovieRoot") d.press(Key::start);
    // The order of the tests matters: advance does the actual move, and is called only when the
    // boot project has ended and asks for the title.
    if (!rt.finished() || rt.wanted_project() != "arcade" || !rt.advance())
        d.fail("power on: the boot project did not end at the title");
    d.settle();
    if (d.page() != "TopRoot") d.fail("power on: no title page");

    d.press(Key::down);
    if (d.focus() != "VXmode") d.fail("title: Pistaro mode not found");
    d.press(Key::accept);
    d.press(Key::accept);
    if (!rt.finished() || !rt.advance()) d.fail("new game: no project for making the game's data");
    for (const Key key : {Key::left, Key::accept, Key::left, Key::accept, Key::right, Key::right}) d.press(key);
    // Walks right until the enter key has the focus. If it is not found within the limit, accept
    // is pressed all the same, and the mistake comes to light when the questions do not end.
    for (int i = 0; i < kFocusPresses && d.focus() != "key_enter"; ++i) d.press(Key::right);
    d.press(Key::accept);
    // Stops as soon as the project has finished, so that no spare accept goes to whatever follows.
    for (int i = 0; i < kQuestionPresses && !rt.finished(); ++i) d.press(Key::accept);
    if (!rt.finished() || !rt.advance()) d.fail("new game: the questions did not end");
    for (int i = 0; i < kFocusPresses && d.focus() != "VXmode"; ++i) d.press(Key::down);
    d.press(Key::accept);
    if (!rt.finished() || rt.wanted_project() != "vxmode" || !rt.advance())
        d.fail("new game: Pistaro mode did not start");
    d.settle();
    // The map's page has the same name as the title's page. It is the wanted project "vxmode",
    // tested just before, that tells the two apart.
    if (d.page() != "TopRoot") d.fail("new game: no map");
    // The name is put straight into the state; the keys above do not type the plan's name.
    d.state().username = plan.player_name;
    d.log("new game for " + plan.player_name + " on day " + day_text(d.state()));
}

// Buys the plan's cars; the place of the last one bought, or -1.
std::int32_t buy_cars(Driver& d, const ProgressPlan& plan) {
    const std::shared_ptr<GameNatives> natives = natives_of(d.runtime());
    std::int32_t last = -1;
    for (const auto& [label, paint] : plan.cars) {
        std::int32_t place = -1;
        bool known = false;
        // The label is looked up before any script is called. An unknown label, or a runtime
        // without a database, leaves the car unbought and only costs a log line; the run goes on.
        if (natives && natives->database) {
            natives->database->get(natives->config);
            known = natives->database->code(kKindCar, label) != -1;
        }
        if (known) {
            const Value game = d.game();
            const Value got = d.call(d.member(game, "garage"), "addNewCar", {Value::string(label), Value::of_int(paint)});
            // The garage answers with the place of the new car. Nil or a negative number means it
            // took none, and then the calendar and the list of available cars must stay untouched
            // as well.
            if (got.kind != Kind::nil && integer(got) >= 0) {
                d.call(d.member(game, "calendar"), "putBuyNewCarEvent", {Value::string(label), Value::of_int(paint)});
                d.call(game, "setCarAvailable", {Value::string(label)});
                place = integer(got);
            }
        }
        if (place >= 0) {
            d.log("bought " + label + " (paint " + std::to_string(paint) + ") into place " + std::to_string(place));
            // Only a successful purchase moves this on: if the last car of the plan is refused,
            // the car before it is the one driven.
            last = place;
        } else {
            d.log("not bought: " + label);
        }
    }
    if (last >= 0) {
        const Value answer = d.call(d.member(d.game(), "garage"), "changeRidingCar", {Value::of_int(last)});
        d.log("driving place " + std::to_string(last) + ": " + (answer.kind == Kind::nil ? std::string() : answer.to_string()));
    }
    return last;
}

// The medal time of a test in milliseconds from its RACE row; 0 without one.
std::int32_t medal_time(GameNatives* natives, const std::string& code, std::size_t medal) {
    // The medal argument is a byte offset: 0 for gold, 2 for silver, 4 for bronze. It selects a
    // minute byte, the second byte after it and a 16-bit count of milliseconds elsewhere in the
    // row. Bytes 1 and 23 with 456 give 60,000 + 23,000 + 456 = 83,456.
    if (!natives || !natives->database) return 0;
    Database& database = *natives->database;
    for (const std::string& label : db::race_labels(code, natives->config.region)) {
        const auto row = database.row("RACE", label);
        // The first label with a filled row decides. If that row is too short the answer is 0, and
        // later labels are not tried.
        if (!row || row->empty()) continue;
        const std::span<const std::uint8_t> b = *row;
        // One check is enough: the seconds byte is the highest one read, and the milliseconds lie
        // well below it.
        if (b.size() <= 0x77 + medal) return 0;
        return b[0x76 + medal] * 60'000 + b[0x77 + medal] * 1'000 + (torv::ByteView(b).u16(0x1A + medal));
    }
    return 0;
}

void book_licenses(Driver& d, const ProgressPlan& plan, GameNatives* natives) {
    // A medal name other than silver or bronze reads the gold time, while the result booked below
    // still carries the plan's own text.
    const std::size_t medal = plan.medal == "silver" ? 2 : plan.medal == "bronze" ? 4 : 0;
    if (natives && natives->database) natives->database->get(natives->config);
    for (const std::string& prefix : plan.licenses) {
        std::int32_t count = 0;
        for (int n = 1; n <= 16; ++n) {
            char text[16];
            // Prefix "l0b" and number 3 give "l0b0003". The buffer has room for a prefix of up to
            // 11 characters; a longer one would be cut off.
            std::snprintf(text, sizeof text, "%s%04d", prefix.c_str(), n);
            const std::string code = text;
            // Numbers without a race unit are passed over, so a licence may have fewer than 16
            // tests. Without a database nothing can be checked, and all 16 are booked with the
            // substitute time.
            if (natives && natives->database && natives->database->race_unit(code) < 0) continue;
            const std::int32_t t = medal_time(natives, code, medal);
            RaceResult result;
            result.kind = 1;
            result.race_label = code;
            result.finished = true;
            result.place = 0;
            result.medal = plan.medal;
            // Beats the medal time by a tenth of a second: 83,456 becomes 83,356. The test also
            // keeps the booked time above zero.
            result.time_ms = t > 100 ? t - 100 : kUnknownTestTime;
            d.runtime().vm().steps = 0;
            d.runtime().race_finished(result);
            ++count;
        }
        // The scripts are asked whether the tests were enough. A licence not held is logged but
        // does not stop the run.
        const Value held = d.call(d.member(d.game(), "race_record"), "isLicensePassed", {Value::string(prefix)});
        d.log(prefix + ": " + std::to_string(count) + " tests " + plan.medal +
              (integer(held) != 0 ? ", license held" : ", NOT held"));
    }
}

// Works in two passes. The first wins the plan's lists whole, whatever the completion is; the
// second goes through all lists and stops at the target.
void win_events(Driver& d, const ProgressPlan& plan, const std::string& car) {
    for (const std::string& list : plan.event_lists) {
        const Value events = d.project("EventData::" + list);
        std::vector<std::string> codes;
        if (const std::vector<Value>* items = events.kind == Kind::array ? events.items() : nullptr; items && items->size() >= 2) {
            const std::vector<Value> elements = *items;
            // Element 0 of a list is its name, so events start at 1 and a list needs at least two
            // elements. The codes are gathered before the first booking, so scripts run by a
            // booking cannot disturb this walk.
            for (std::size_t i = 1; i < elements.size(); ++i)
                if (const Value code = d.member(elements[i], "race_code"); code.kind == Kind::text)
                    codes.push_back(code.as_string());
        }
        std::int32_t won = 0, races = 0;
        for (const std::string& code : codes) {
            // Skipped events and those already won still count in the total: with 10 codes, one
            // skipped and two won before, the log says 7 of 10.
            if (listed(plan.skip_events, code) || d.won(code)) continue;
            races += d.win_event(code, car);
            ++won;
        }
        d.log(list + ": " + std::to_string(won) + " of " + std::to_string(codes.size()) + " events won (" +
              std::to_string(races) + " races)");
    }

    std::int32_t permille = d.completion();
    // Returns a copy, so the loop over the lists stays valid while bookings run scripts. Values
    // that are no array give an empty list.
    const auto all_lists = [&d] {
        const Value all = d.project("EventData::AllEvents");
        const std::vector<Value>* items = all.kind == Kind::array ? all.items() : nullptr;
        return items ? *items : std::vector<Value>{};
    };
    std::string line;
    for (const Value& list : all_lists()) {
        const std::vector<Value>* items = list.kind == Kind::array ? list.items() : nullptr;
        if (!items || items->empty()) continue;
        line += " " + (*items)[0].to_string() + "(" + std::to_string(items->size() - 1) + ")";
    }
    d.log("event lists:" + line);

    // A target of 0 or less switches this pass off. The figure is measured again after each event,
    // so the last event may carry it past the target. If the events run out first, the run goes on
    // below the target without an error.
    if (plan.target_permille >= 1 && permille < plan.target_permille) {
        for (const Value& list : all_lists()) {
            if (permille >= plan.target_permille) break;
            const std::vector<Value>* items = list.kind == Kind::array ? list.items() : nullptr;
            if (!items || items->empty()) continue;
            const std::vector<Value> elements = *items;
            const std::string name = elements[0].to_string();
            if (listed(plan.skip_lists, name) || elements.size() < 2) continue;
            std::int32_t won = 0;
            for (std::size_t i = 1; i < elements.size() && permille < plan.target_permille; ++i) {
                const Value code = d.member(elements[i], "race_code");
                if (code.kind != Kind::text || listed(plan.skip_events, code.as_string()) || d.won(code.as_string()))
                    continue;
                d.win_event(code.as_string(), car);
                permille = d.completion();
                ++won;
            }
            if (won != 0) d.log("won " + std::to_string(won) + " events of " + name);
        }
    }
    // 263 is written as "26.3 %". A negative figure gives no line.
    if (permille >= 0)
        d.log("completion " + std::to_string(permille / 10) + "." + std::to_string(permille % 10) + " %");
}

void collect_presents(Driver& d) {
    Runtime& rt = d.runtime();
    // Counted before the project starts, because the number of presents is the difference from
    // this.
    const std::int32_t before = d.state().garage_count();
    rt.start_project("vxmode", "");
    d.settle();
    for (int i = 0; i < kPresentPresses; ++i) {
        const std::string page = d.page();
        if (page == "TopRoot") break;
        if (page == "PresentRoot") {
            // The present page gets its full 900 updates on each visit, and only then is it
            // settled and accepted.
            for (int u = 0; u < kPresentUpdates; ++u) rt.update();
            d.settle();
            d.press(Key::accept);
        } else {
            // Dialogs are accepted and other pages are cancelled, which is meant to lead back to
            // the map; the check after the loop makes sure that it did.
            d.press(page == "ConfirmDialog" ? Key::accept : Key::cancel);
        }
    }
    if (d.page() != "TopRoot") d.fail("presents: the map did not come back");
    d.log("presents: " + std::to_string(d.state().garage_count() - before) + " cars got; " +
          std::to_string(d.state().available_courses.size()) + " courses open in Arcade");
}

void finish(Driver& d, const ProgressPlan& plan, ProgressReport& report, GameNatives* natives) {
    GameState& s = d.state();
    if (!plan.drive_car.empty()) {
        // Takes the first used place with the wanted label, so of two equal cars the one in the
        // lower place is chosen. If there is none, the car chosen earlier stays and no line is
        // logged.
        for (std::size_t slot = 0; slot < s.garage.size(); ++slot) {
            const GarageEntry& entry = s.garage[slot];
            if (!entry.used || entry.label != plan.drive_car) continue;
            // The power is stored in hundredths: 55,050 is logged as 550 PS, the rest being
            // dropped.
            const std::uint32_t power = entry.shown_power / 100;
            d.call(d.member(d.game(), "garage"), "changeRidingCar", {Value::of_int(static_cast<std::int32_t>(slot))});
            d.log("driving " + plan.drive_car + " (place " + std::to_string(slot) + ", " + std::to_string(power) + " PS)");
            break;
        }
    }
    // Set after all purchases and bookings, so whatever they did to the money does not show in the
    // save.
    s.money = plan.credits;
    s.username = plan.player_name;
    if (!natives) {
        report.error = "save: " + save::result_name(save::Result::NO_CARD);
        return;
    }
    apply_monitor(*natives);
    const save::Result r = natives->card()->save(s);
    if (r != save::Result::OK) {
        report.error = "save: " + save::result_name(r);
        return;
    }
    d.log("saved: " + std::to_string(s.garage_count()) + " cars, " + std::to_string(s.money) + " credits, day " +
          day_text(s));
    // The only place that sets ok to true, reached only after the save returned OK.
    report.ok = true;
}

} // namespace

ProgressPlan default_progress_plan(Runtime&) {
    ProgressPlan plan;
    // The order matters: the last car that can be bought is used for the event wins, while
    // drive_car decides which one is being driven in the save.
    for (const char* label : {"panda_super_ie_90", "impreza_wrx_sti_02", "rx8_03", "nsx_r_02", "ford_gt_05",
                              "r390_race_98", "r34_gtr_v2_nur_02"})
        plan.cars.emplace_back(label, 0);
    plan.target_permille = 260;
    plan.skip_lists = {"ExtremeHall", "EnduranceHall"};
    plan.drive_car = "ford_gt_05";
    return plan;
}

ProgressReport play_progress(Runtime& runtime, const ProgressPlan& plan) {
    ProgressReport report;
    // Tested before the runtime is touched, so a run that could not save does not start at all.
    if (runtime.config().user_folder.empty()) {
        report.error = "the runtime has no data folder (no memory card)";
        return report;
    }
    Driver d(runtime, report);
    try {
        start_new_game(d, plan);
        const std::int32_t last = buy_cars(d, plan);
        // Kept for the rest of the run.
        const std::shared_ptr<GameNatives> natives = natives_of(runtime);
        book_licenses(d, plan, natives.get());
        const GameState& s = d.state();
        // The label is read back from the garage. If nothing was bought it is empty, and the
        // events are booked with an empty car label.
        const std::string car =
            last >= 0 && static_cast<std::size_t>(last) < s.garage.size() ? s.garage[static_cast<std::size_t>(last)].label
                                                                          : std::string();
        win_events(d, plan, car);
        collect_presents(d);
        finish(d, plan, report, natives.get());
    } catch (const Stop& stop) {
        report.error = stop.message;
        report.ok = false;
    } catch (const std::exception& e) {
        report.error = e.what();
        report.ok = false;
    }
    return report;
}

} // namespace kelv::menu
