// The script class "MLoggerControl" and the logger face's frame and keys on a live page.

#include "game/menu/live_widget.h"
#include "game/menu/menu_services.h"
#include "game/menu/script_args.h"
#include "game/menu_game/native_helpers.h"
#include "game/menu_game/game_natives.h"
#include "game/menu_cars/menu_database.h"
#include "game/menu_race/logger.h"
#include "game/session/game_state.h"

#include "tests/game/menu_race/logger_kit.h"
#include "tests/game/menu_widgets/behaviour_fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace kelv::test {
namespace {

using menu::Key;
using script::Value;

// The tests drive the logger face on a live page, through script calls as a menu script would make
// them and through direct frame steps. Each test builds a FaceKit, which starts the page, puts the
// run data and speed unit into the game state, and only then makes the control and stores it on
// the face. From there, data goes from the source through the control's logger into widget texts
// and map properties. Script callbacks are queued first and run on a later runtime update, so
// tests check the queue, update, and then read the log that these recording functions fill.
const std::string kCallbacks = recording("Root P F", "onLoggerAnalyzeFinish", "finish", 0) +
                               recording("Root P F", "onLoggerPopup", "popup", 0) +
                               recording("Root P F", "onLoggerMenu", "menu", 0);

// Holds one page with its face and five plain widgets, the control under test and a progress
// object. The face finds its logger through its stored "control" value, so replacing that value
// changes what the helpers below reach.
struct FaceKit {
    PageKit k;
    std::shared_ptr<menu::LiveWidget> face, time_a, time_b, speed_a, speed_b, map;
    Value control;
    std::shared_ptr<menu::Object> progress;

    explicit FaceKit(std::shared_ptr<menu::LoggerSource> source, const std::string& unit = "KMH",
                     const std::function<void(RuntimeKit&)>& disc = {}) {
        // Extra files must be on the disc before the page starts, so this runs ahead of k.start.
        if (disc) disc(k.disc);
        LayoutWidget page("RootWindow");
        page.set("name", std::string("P"));
        // The fractional size is deliberate: the analysis test expects 640.4 by 273.6 to be
        // rounded to 640 by 274.
        page.child(rect_widget("LoggerFace", "F", 0, 100, 640.4, 273.6));
        for (const char* n : {"TA", "TB", "SA", "SB", "M"}) page.child(rect_widget("Window", n, 0, 0, 10, 10));
        k.start(page, kCallbacks);
        // The source and the unit must be in the game state before make(), because the new
        // control's logger is expected to hold this same source and the matching grid.
        k.rt->state().logger_data = std::move(source);
        k.rt->state().options["unit_velocity"] = unit;
        face = k.find("F");
        time_a = k.find("TA");
        time_b = k.find("TB");
        speed_a = k.find("SA");
        speed_b = k.find("SB");
        map = k.find("M");
        control = make();
        store("control", control);
        // A non-zero "grab" lets the face take keys and stick movement; tests store 0 to switch
        // both off.
        store("grab", Value::of_int(1));
        progress = std::make_shared<menu::Object>("Progress");
        store("progress", progress->as_value());
    }
    Value make() { return vm().call(vm().lookup("menu::MLoggerControl")); }
    script::Vm& vm() { return k.rt->vm(); }
    // Puts a fresh Variable under the name, replacing an earlier entry instead of writing through
    // it.
    void store(const std::string& name, const Value& v) { face->stored[name] = std::make_shared<script::Variable>(v); }
    Value call(const std::string& name, std::vector<Value> args = {}) {
        return vm().call(vm().attribute(control, name), args);
    }
    Value get(const std::string& name) { return vm().attribute(control, name); }
    // Writes through the member's own set, so a property reaches the state behind it: putting
    // load_track changes logger_track_request.
    void put(const std::string& name, const Value& v) { control.heap->member(vm(), control, name)->set(vm(), v); }
    // Valid only while the face's "control" holds a logger control; logger_of_face returns null
    // otherwise and this dereferences it.
    menu::Logger& logger() { return *menu::logger_of_face(*face); }
    std::string text(const std::shared_ptr<menu::LiveWidget>& w) const { return w->get("text").to_string(); }
    // Runs one face frame without the rest of the runtime update, so queued callbacks stay queued
    // and can be counted.
    void step() { menu::step_logger_face(*k.rt, *face); }
};

// The 50 in the first run is its speed in metres per second: 50 times 3.6 gives the 180km/h the
// face shows after the analysis. Tests may edit the returned source before handing it to FaceKit,
// which shares the pointer.
std::shared_ptr<menu::LoggerSource> two_runs() {
    return logger_source(steady_run(200, 0.25f, 50, 1, 0, 3), steady_run(150, 0.25f, 40, 0, 1, 3));
}

TEST(LoggerControl, TheClassMakesAControlOverTheGameStatesSource) {
    FaceKit f(two_runs());
    ASSERT_NE(menu::logger_of_face(*f.face), nullptr);
    EXPECT_EQ(menu::object_of(f.control)->class_name, "MLoggerControl");
    EXPECT_EQ(f.logger().source, f.k.rt->state().logger_data);
    EXPECT_TRUE(f.logger().metric);
    EXPECT_FLOAT_EQ(f.logger().tick_spacing, 25);
    EXPECT_EQ(f.get("mode").integer, 1);
    EXPECT_EQ(f.get("course_label").as_string(), "course");
    EXPECT_EQ(f.get("race_mode_label").as_string(), "mode");
    EXPECT_EQ(f.get("race_mode_subnumber").integer, 3);
    EXPECT_TRUE(f.logger().runs[0].present);
}

// The factor 1.60934 is kilometres to the mile, and the grid spacing changes along with it.
TEST(LoggerControl, MilesAnHourChangeTheGridAndTheFactor) {
    FaceKit f(two_runs(), "MPH");
    EXPECT_FALSE(f.logger().metric);
    EXPECT_FLOAT_EQ(f.logger().tick_spacing, 25.145937f);
    EXPECT_FLOAT_EQ(f.logger().speed_scale, 1.60934f);
}

// With a null source, load_track reads -1 and writes to it are dropped, text answers are empty
// rather than dashes, and analyze_start does not begin an analysis.
TEST(LoggerControl, WithoutASourceEveryAnswerIsEmpty) {
    FaceKit f(nullptr);
    EXPECT_EQ(f.get("load_track").integer, -1);
    f.put("load_track", Value::of_int(4));
    EXPECT_EQ(f.k.rt->state().logger_track_request, -1);
    EXPECT_EQ(f.get("course_label").as_string(), "");
    EXPECT_EQ(f.get("race_mode_subnumber").integer, -1);
    EXPECT_EQ(f.call("getCarName", {Value::of_int(0)}).as_string(), "");
    EXPECT_EQ(f.call("getPower", {Value::of_int(1)}).as_string(), "");
    f.call("analyze_start");
    EXPECT_FALSE(f.logger().analysing);
    EXPECT_FALSE(f.logger().speeds_ready);
}

TEST(LoggerControl, TheLoadTrackIsWhatTheRaceScreenReads) {
    FaceKit f(two_runs());
    // Numbers are cut towards zero, so 1.9 stores 1 and -2.7 stores -2. A string is not parsed:
    // "3" stores -1, replacing the -2 left by the case before it.
    const struct {
        Value v;
        std::int32_t stored;
    } cases[] = {{Value::of_int(2), 2}, {menu::args::of_float(1.9f), 1}, {menu::args::of_float(-2.7f), -2},
                 {Value::string("3"), -1}, {Value(), -1}};
    for (const auto& c : cases) {
        f.put("load_track", c.v);
        EXPECT_EQ(f.k.rt->state().logger_track_request, c.stored);
        EXPECT_EQ(f.get("load_track").integer, c.stored);
    }
}

TEST(LoggerControl, TheDisplayPropertiesAreTheGameStatesSwitchBytes) {
    FaceKit f(two_runs());
    menu::GameState& game = f.k.rt->state();
    const char* names[5] = {"display_TrackA", "display_TrackB", "display_speed", "display_accel", "display_brake"};
    // These are pointers into the game state, so a write on either side shows on the other.
    const auto bytes = menu::logger_display(*f.k.rt);
    EXPECT_EQ(bytes[0], &game.display_flags[0]);
    EXPECT_EQ(bytes[4], &game.display_flag);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(f.get(names[i]).integer, 1) << i;
        f.put(names[i], Value::of_int(0));
        EXPECT_EQ(*bytes[static_cast<std::size_t>(i)], 0) << i;
        EXPECT_EQ(f.get(names[i]).integer, 0) << i;
        *bytes[static_cast<std::size_t>(i)] = 7;
        // Reading gives 0 or 1 whatever the byte holds, so 7 reads as 1.
        EXPECT_EQ(f.get(names[i]).integer, 1) << i;
        // Here a string counts as on and stores 1, not 3, unlike load_track, where the same string
        // gives -1.
        f.put(names[i], Value::string("3"));
        EXPECT_EQ(*bytes[static_cast<std::size_t>(i)], 1) << i;
    }
    f.put("display_TrackB", Value::of_int(0));
    EXPECT_FALSE(f.logger().show_b);
}

TEST(LoggerControl, TrackArgumentsPickTheWidgetsOrChangeNothing) {
    FaceKit f(two_runs());
    menu::Logger& L = f.logger();
    f.call("setTotalTime", {Value::of_int(0), f.time_a->as_value()});
    EXPECT_EQ(L.time_widgets[0], f.time_a);
    // Track 2, a missing widget and a track given as a string are each ignored, leaving both slots
    // as they were.
    f.call("setTotalTime", {Value::of_int(2), f.time_b->as_value()});
    f.call("setTotalTime", {Value::of_int(0)});
    f.call("setTotalTime", {Value::string("1"), f.time_b->as_value()});
    EXPECT_EQ(L.time_widgets[0], f.time_a);
    EXPECT_EQ(L.time_widgets[1], nullptr);
    // A float track is cut to a whole number, so 1.7 selects track 1.
    f.call("setTotalTime", {menu::args::of_float(1.7f), f.time_b->as_value()});
    EXPECT_EQ(L.time_widgets[1], f.time_b);
    // A second argument that is present but not a widget clears the slot, whereas leaving it out
    // changes nothing.
    f.call("setTotalTime", {Value::of_int(0), Value::of_int(5)});
    EXPECT_EQ(L.time_widgets[0], nullptr);
    f.call("setSpeedCurrent", {Value::of_int(1), f.speed_b->as_value()});
    EXPECT_EQ(L.speed_widgets[1], f.speed_b);
    // The average call leaves the current-speed slot for track 0 empty.
    f.call("setSpeedAverage", {Value::of_int(0), f.speed_a->as_value()});
    EXPECT_EQ(L.speed_widgets[0], nullptr);
    f.call("setCourseMap", {f.map->as_value()});
    EXPECT_EQ(L.course_map, f.map);
    f.call("setCourseMap", {});
    EXPECT_EQ(L.course_map, f.map);
    // The control is an object but not a widget, so it clears the map.
    f.call("setCourseMap", {f.control});
    EXPECT_EQ(L.course_map, nullptr);
}

TEST(LoggerControl, PowerComesFromTheSourceOrShowsDashes) {
    auto source = two_runs();
    source->value_a = 280;
    source->value_b = -1; // no database car: no figures
    FaceKit f(source);
    const auto [factor, unit] = f.k.rt->state().power_unit();
    // The figure is scaled by the unit's factor, then rounded by adding a half and cutting.
    EXPECT_EQ(f.call("getPower", {Value::of_int(0)}).as_string(),
              std::to_string(static_cast<int>(280 * factor + 0.5f)) + unit);
    EXPECT_EQ(f.call("getPower", {Value::of_int(1)}).as_string(), "----");
    // Dashes mean a valid track with no known power; a bad or missing track gives an empty string.
    EXPECT_EQ(f.call("getPower", {Value::of_int(3)}).as_string(), "");
    EXPECT_EQ(f.call("getPower", {}).as_string(), "");
}

TEST(LoggerControl, CarNamesNeedATrackWithACarLabel) {
    auto source = two_runs();
    source->car_b.clear();
    FaceKit f(source);
    EXPECT_EQ(f.call("getCarName", {Value::of_int(1)}).as_string(), "");
    EXPECT_EQ(f.call("getCarName", {Value::of_int(-1)}).as_string(), "");
    EXPECT_EQ(f.call("getCarName", {Value::string("0")}).as_string(), "");
    // A label the database does not hold has no short name either.
    EXPECT_EQ(f.call("getCarName", {Value::of_int(0)}).as_string(), "");
}

// Unknown powers come from the stock figures unless the car row hides them (bit 3 of byte 18).
TEST(LoggerControl, UnknownPowersComeFromTheStockFiguresUnlessHidden) {
    auto source = two_runs();
    source->value_a = -1;
    source->value_b = -1;
    FaceKit f(source, "KMH", [](RuntimeKit& disc) {
        disc.files.add("specdb/DB/GENERIC_CAR.idi", label_list({{"car_a", 1}, {"car_b", 2}}));
        // The word at offset 16 puts its third byte at 18. Car 1 gets 0xF7, every bit but bit 3,
        // so its power shows; car 2 gets 0x08, bit 3 alone, so its power is hidden.
        disc.files.add("specdb/DB/GENERIC_CAR.dbt",
                       plain_table(24, {{1, db_row(24, {{16, 0xF70000}})}, {2, db_row(24, {{16, 0x080000}})}}));
    });
    auto natives = menu::natives_of(*f.k.rt);
    ASSERT_TRUE(natives);
    natives->database->get(natives->config);
    sim::ShowroomFigures figures;
    figures.power = torv::ee::from_host(301.75f);
    natives->database->stock["car_a"] = figures;
    natives->database->stock["car_b"] = figures;
    const auto [factor, unit] = f.k.rt->state().power_unit();
    // The stock power is cut to a whole number before scaling: 301.75 enters the sum as 301.
    EXPECT_EQ(f.call("getPower", {Value::of_int(0)}).as_string(),
              std::to_string(static_cast<int>(301 * factor + 0.5f)) + unit);
    EXPECT_EQ(f.call("getPower", {menu::args::of_float(1.5f)}).as_string(), "----");
}

TEST(LoggerFace, TheAnalysisRunsInFramesAndFinishesWithACall) {
    FaceKit f(two_runs());
    f.call("setTotalTime", {Value::of_int(0), f.time_a->as_value()});
    f.call("setTotalTime", {Value::of_int(1), f.time_b->as_value()});
    f.call("setSpeedCurrent", {Value::of_int(0), f.speed_a->as_value()});
    f.call("setCourseMap", {f.map->as_value()});
    f.call("analyze_start");
    menu::Logger& L = f.logger();
    double now = 0;
    // Each clock reading moves time on by 4 ms, so the frame's time budget runs out after the same
    // amount of work on any machine.
    L.clock = [&now] { return now += 0.004; };
    f.step();
    EXPECT_FLOAT_EQ(L.face_width, 640);
    EXPECT_FLOAT_EQ(L.face_height, 274);
    ASSERT_TRUE(L.analysing);
    EXPECT_EQ(L.progress, 127u);
    // The bar shows the work done as a fraction: 127 of 801 is about 0.159.
    EXPECT_FLOAT_EQ(menu::args::number_of(f.progress->get("value")).value_or(-1), 127.0f / 801.0f);
    EXPECT_EQ(f.text(f.time_a), "0'00.000");
    EXPECT_EQ(f.text(f.speed_a), "  0km/h");
    EXPECT_EQ(f.map->get("logger_a").integer, 0);
    EXPECT_TRUE(f.k.queued().empty());
    // With no test clock set, the next step finishes the remaining work.
    L.clock = nullptr;
    f.step();
    EXPECT_TRUE(L.speeds_ready);
    // The finish call is only queued by the step; the update below runs it.
    EXPECT_EQ(f.k.queued().size(), 1u);
    f.k.rt->update();
    EXPECT_EQ(f.k.log, (std::vector<std::string>{"finish"}));
    f.step();
    EXPECT_EQ(f.text(f.time_a), "1'01.234");
    EXPECT_EQ(f.text(f.time_b), "1:00'00.000");
    EXPECT_EQ(f.text(f.speed_a), "180km/h");
    EXPECT_EQ(f.map->get("logger_a").integer, 1);
    EXPECT_FLOAT_EQ(menu::args::number_of(f.map->get("logger_ax")).value_or(-1), 149); // the sample at 74.5 m
    EXPECT_FLOAT_EQ(menu::args::number_of(f.map->get("logger_point")).value_or(-1), L.view_centre);
    EXPECT_FLOAT_EQ(menu::args::number_of(f.map->get("logger_from")).value_or(-1), 0);
    EXPECT_FLOAT_EQ(menu::args::number_of(f.map->get("logger_to")).value_or(-1), L.length);
    // A track switched off shows 0 at (0, 0), every frame.
    f.put("display_TrackB", Value::of_int(0));
    f.step();
    EXPECT_EQ(f.map->get("logger_b").integer, 0);
    EXPECT_FLOAT_EQ(menu::args::number_of(f.map->get("logger_bx")).value_or(-1), 0);
}

TEST(LoggerFace, KeysOnAGrabbingFaceQueueThePopupAndTheMenu) {
    FaceKit f(two_runs());
    const struct {
        Key key;
        bool taken;
        const char* call;
    } cases[] = {{Key::accept, true, "popup"}, {Key::start, true, "popup"}, {Key::cancel, true, "menu"},
                 {Key::select, true, "menu"},  {Key::up, false, nullptr},    {Key::square, false, nullptr}};
    for (const auto& c : cases) {
        // Empties the log so that each key is judged on its own calls.
        f.k.clear();
        EXPECT_EQ(menu::menu_services().logger_face_key(*f.k.rt, *f.face, c.key), c.taken);
        f.k.rt->update();
        EXPECT_EQ(f.k.log, c.call ? std::vector<std::string>{c.call} : std::vector<std::string>{});
    }
    f.store("grab", Value::of_int(0));
    EXPECT_FALSE(menu::logger_face_key(*f.k.rt, *f.face, Key::accept));
}

TEST(LoggerFace, AFaceWithoutALoggerControlIsLeftAlone) {
    FaceKit f(two_runs());
    // Nil, a number, an object of another class and a widget must all be rejected without a crash,
    // both when stepping and on keys.
    const Value others[] = {Value(), Value::of_int(3), f.progress->as_value(), f.time_a->as_value()};
    for (const Value& v : others) {
        f.store("control", v);
        EXPECT_EQ(menu::logger_of_face(*f.face), nullptr);
        f.step();
        EXPECT_FALSE(menu::logger_face_key(*f.k.rt, *f.face, Key::accept));
    }
    // A missing entry must behave like a nil one, which face_value returns for it.
    f.face->stored.erase("control");
    f.step();
    EXPECT_EQ(menu::face_value(*f.face, "control").kind, script::Kind::nil);
    EXPECT_TRUE(f.k.queued().empty());
}

TEST(LoggerFace, TheWidgetPassStepsTheFaceAndTheSticksMoveTheView) {
    FaceKit f(two_runs());
    f.call("analyze_start");
    // No direct step here: the updates alone must carry the analysis to its end.
    f.k.rt->update();
    f.k.rt->update();
    menu::Logger& L = f.logger();
    ASSERT_TRUE(L.speeds_ready);
    const float centre = L.view_centre;
    menu::Runtime::Pad pad;
    pad.channels = {1, 0, 0, 0};
    f.k.rt->set_pads(pad, pad);
    f.step();
    // A full push moves the centre by 2 divided by the zoom in each step, so 0.5 at a zoom of 4.
    EXPECT_FLOAT_EQ(L.view_centre, centre + 2 / L.zoom);
    // The pad is still pushed, but without the grab the centre must stay where the first step left
    // it.
    f.store("grab", Value::of_int(0));
    f.step();
    EXPECT_FLOAT_EQ(L.view_centre, centre + 2 / L.zoom);
}

} // namespace
} // namespace kelv::test
